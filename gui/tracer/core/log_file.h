// The trace log files on disk: recognising a trace log, appending lines,
// deleting a log, reading its header and reading it back line by line.
//
// A path may name anything a user typed, so a file is only ever emptied,
// deleted or written when it is missing, empty, a trace log (its first two
// lines are a log header: a type letter 'C' or 'F' or a blank, a sequence
// number, blanks to column 17; then 17 blanks and "Path "), or the very
// file this viewer wrote before. Any other file is left as it is. Files
// are opened without following a symbolic link in the last component and
// created owner-only (0600); missing directories are created 0700.
//
// Plain functions and one reader class; one thread uses a reader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/os/file_system.h"

namespace yk::tracer {

// True when `head` (the start of a file) begins with a trace log header.
bool StartsLikeTraceLog(std::string_view head);
// True when `line` can be the first line of a log header.
bool IsHeaderFirstLine(std::string_view line);

enum class LogWrite {
  Written,
  Foreign,  // the file is not a trace log: nothing written
  Failed,   // it could not be opened or written (see the status)
};

// Appends `lines`, each followed by a newline, to the log at `path`,
// creating it (and its missing directories) when needed. `ours` is the
// identity of the file this viewer wrote last; it is updated on success.
// A log whose last line has no newline (cut short) gets one first, so that
// the new lines start lines of their own; `*ended` tells it was added.
// When the file is empty (new, or made again after the log was deleted)
// and `lines` do not begin with a header, the lines of `header` (when
// given) go first, so that every log this viewer writes is known as a trace
// log when it is erased or read back later.
LogWrite AppendLogLines(const std::string& path, const std::vector<std::string>& lines,
                        os::FileIdentity* ours, os::FileStatus* status, bool* ended = nullptr,
                        const std::function<std::vector<std::string>()>& header = {});

enum class LogRemove {
  Removed,  // the log was there and is gone
  Missing,  // nothing at the path
  Foreign,  // a file that is not a trace log: kept
  Failed,   // not a regular file, or the delete failed (see the status)
};

// Deletes the log at `path` when it may be deleted (see above).
LogRemove RemoveLogFile(const std::string& path, const os::FileIdentity& ours,
                        os::FileStatus* status);

// What the first line of a log says: "%c%d" of its first 13 characters.
struct LogHeader {
  char letter = 0;
  int64_t number = -1;  // -1 when the line has no number
};

// The header of the file at `path`; nullopt when it cannot be read or is
// empty. `trace_log` (when given) tells whether the file starts like a
// trace log.
std::optional<LogHeader> ReadLogHeader(const std::string& path, bool* trace_log = nullptr);

// Reads a log back one line at a time.
class LogReader {
 public:
  bool Open(const std::string& path, os::FileStatus* status);
  bool is_open() const { return file_ != nullptr; }
  void Close() { file_.reset(); }

  enum class Result { Line, End, Error };
  // The next line without its newline, cut to the viewer's line length (the
  // rest of a longer line is skipped); `bytes` receives the bytes it took
  // in the file, newline included.
  Result Next(std::string* line, uint64_t* bytes);

 private:
  bool Fill();

  std::unique_ptr<os::File> file_;
  uint64_t offset_ = 0;
  std::string buffer_;
  size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace yk::tracer
