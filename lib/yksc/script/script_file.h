// The file loop of the command-script interpreter: every line of a command
// file echoed to the log, each command parsed and carried out, its message
// logged, and the three counters kept.
//
// The loop stops early, with exit code 1, at a line longer than the
// language allows (first or continuation line), at a line that cannot be
// read (a line in the log says so), and at a log write that fails.
// Otherwise its exit code is 1 when any command failed and 0 when every one
// was carried out.
//
// A command refused with a PASSWORD value left open at the end of its line
// may have the rest of the value on the next line, which the language reads
// as a command of its own: that command (and the empty or comment lines
// before it) is run as such, but its echo and message show only the mask.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "lib/yksc/script/script_parser.h"

namespace yk::script {

// Where the log's text goes.
class ScriptLog {
 public:
  virtual ~ScriptLog() = default;
  // False when the text could not be written.
  virtual bool Write(std::string_view text) = 0;
};

// Lines of a command file.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual LineRead Read(ScriptLine* line) = 0;
  // The number of the line last read, from 1.
  virtual long line_number() const = 0;
};

// The lines of an open stdio stream. A line ends at LF, and a CR right
// before the LF belongs to the line end; a last line without a line end is
// a line. A line longer than kMaxLineLength is returned cut, with
// `too_long` set, and the rest of the stream is not read.
class FileLineSource : public LineSource {
 public:
  explicit FileLineSource(std::FILE* file) : file_(file) {}
  LineRead Read(ScriptLine* line) override;
  long line_number() const override { return line_number_; }

 private:
  std::FILE* file_;
  long line_number_ = 0;
  bool stopped_ = false;
};

struct ScriptCounters {
  long commands_read = 0;
  long syntax_errors = 0;
  long not_processed = 0;
  long first_failing_line = 0;  // 0: no command failed
};

// Runs every command of `lines`, writing "Input: " lines and messages to
// `log`. Returns the exit code (0 or 1).
int ProcessScriptFile(LineSource& lines, ScriptLog& log, CommandExecutor& executor, ScriptCounters* counters);

// The log's texts around the loop.
std::string BannerText(std::string_view qmgr_name);
std::string OpenFailedText(std::string_view command_file);
// The line that ends the loop when line `line_number` cannot be read.
std::string ReadFailedText(long line_number);
std::string ReadingText(std::string_view command_file);
std::string CountersText(const ScriptCounters& counters);

}  // namespace yk::script
