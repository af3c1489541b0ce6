#include "lib/yksc/script/script_file.h"

namespace yk::script {
namespace {

// The parser's view of the file: continuation lines come from the same
// source, and every echo goes to the log as an "Input: " line.
class FileInput : public ScriptInput {
 public:
  FileInput(LineSource& lines, ScriptLog& log) : lines_(lines), log_(log) {}
  LineRead ReadContinuation(std::string_view, ScriptLine* line) override { return lines_.Read(line); }
  bool Echo(std::string_view text) override {
    std::string line = "Input: ";
    line.append(text);
    return log_.Write(line);
  }

 private:
  LineSource& lines_;
  ScriptLog& log_;
};

}  // namespace

LineRead FileLineSource::Read(ScriptLine* line) {
  line->content.clear();
  line->too_long = false;
  if (stopped_) return LineRead::kEnd;
  bool any = false;
  for (;;) {
    const int c = std::getc(file_);
    if (c == EOF) {
      if (std::ferror(file_)) {
        stopped_ = true;
        return LineRead::kFailed;
      }
      if (!any) return LineRead::kEnd;
      break;
    }
    any = true;
    if (c == '\n') break;
    line->content.push_back(static_cast<char>(c));
    // The longest line and a CR of its line end: one byte more is too long.
    if (line->content.size() > kMaxLineLength + 1) break;
  }
  ++line_number_;
  if (!line->content.empty() && line->content.back() == '\r') line->content.pop_back();
  if (line->content.size() > kMaxLineLength) {
    line->content.resize(kMaxLineLength);
    line->too_long = true;
    stopped_ = true;
  }
  return LineRead::kLine;
}

int ProcessScriptFile(LineSource& lines, ScriptLog& log, CommandExecutor& executor, ScriptCounters* counters) {
  int exit_code = 0;
  FileInput input(lines, log);
  auto note_failure = [&](long line_number) {
    exit_code = 1;
    if (counters->first_failing_line == 0) counters->first_failing_line = line_number;
  };
  // The command before left a PASSWORD value open: this line may go on with it.
  bool password_may_go_on = false;
  for (;;) {
    ScriptLine line;
    const LineRead read = lines.Read(&line);
    if (read == LineRead::kEnd) break;
    if (read == LineRead::kFailed) {
      // Said in the log, whose counters alone would show a clean run.
      note_failure(lines.line_number() + 1);
      log.Write(ReadFailedText(lines.line_number() + 1));
      break;
    }
    const long line_number = lines.line_number();
    if (line.too_long) {
      ++counters->commands_read;
      ++counters->syntax_errors;
      note_failure(line_number);
      if (log.Write("Input: " + MaskUnparsedLine(line.content, password_may_go_on))) {
        log.Write(Message(3548) + "\n");
      }
      break;
    }
    const CommandResult result = ProcessScriptCommand(line, input, executor, password_may_go_on);
    password_may_go_on = result.password_may_go_on;
    if (result.echo_failed) {
      note_failure(line_number);
      break;
    }
    if (result.outcome != CommandOutcome::kEmpty) ++counters->commands_read;
    if (result.outcome == CommandOutcome::kSyntaxError) {
      ++counters->syntax_errors;
      note_failure(line_number);
    } else if (result.outcome == CommandOutcome::kNotProcessed) {
      ++counters->not_processed;
      note_failure(line_number);
    }
    // A DISPLAY's report follows the command's lines. A command without a
    // message (an empty one, a DISPLAY carried out) leaves the message a
    // single blank.
    if (!result.report.empty() && !log.Write(result.report)) {
      note_failure(line_number);
      break;
    }
    const std::string text = result.message.Text();
    if (!log.Write((text.empty() ? " " : text) + "\n")) {
      note_failure(line_number);
      break;
    }
    if (result.stop_file) break;
  }
  return exit_code;
}

std::string BannerText(std::string_view qmgr_name) {
  std::string text = "\nYKSC - YK command script processor\nYarkon for Linux, ykscript\n\n... Queue Manager name - ";
  text.append(qmgr_name);
  text.push_back('\n');
  return text;
}

std::string OpenFailedText(std::string_view command_file) {
  return "\n*** Error - Open of command file '" + std::string(command_file) + "' failed\n";
}

std::string ReadFailedText(long line_number) {
  return "\n*** Error - Read of command file failed at line " + std::to_string(line_number) + "\n";
}

std::string ReadingText(std::string_view command_file) {
  return "\n... Reading from command file '" + std::string(command_file) + "'...\n\n";
}

std::string CountersText(const ScriptCounters& counters) {
  return std::to_string(counters.commands_read) + " YKSC commands read.\n" +
         std::to_string(counters.syntax_errors) + " commands have a syntax error.\n" +
         std::to_string(counters.not_processed) + " commands cannot be processed.\n";
}

}  // namespace yk::script
