// Running scripts through the interpreter's file loop without a queue
// manager: the script's bytes in a temporary file, the log kept in memory
// write by write, and an executor that records what it is given.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "lib/yksc/script/script_file.h"
#include "lib/yksc/script/script_parser.h"

namespace yk::script::testing {

class MemoryLog : public ScriptLog {
 public:
  bool Write(std::string_view text) override {
    if (fail_after_ == 0) return false;
    if (fail_after_ > 0) --fail_after_;
    writes.emplace_back(text);
    return true;
  }
  std::string Text() const {
    std::string all;
    for (const std::string& write : writes) all += write;
    return all;
  }
  // Writes that succeed before every later one fails; -1: none fails.
  void FailAfter(int writes_left) { fail_after_ = writes_left; }

  std::vector<std::string> writes;

 private:
  int fail_after_ = -1;
};

// Records each command; carries it out with `message` when `succeed`.
class RecordingExecutor : public CommandExecutor {
 public:
  bool Execute(const ParsedCommand& command, ScriptMessage* message, std::string*) override {
    commands.push_back(command);
    *message = succeed ? Done() : Refused();
    return succeed;
  }
  static ScriptMessage Done() { return ScriptMessage::Of(3500, {"TEST", "COMMAND", "DONE"}); }
  static ScriptMessage Refused() { return ScriptMessage::Of(3503, {"TEST", "COMMAND", "REFUSED", "1"}); }
  std::vector<ParsedCommand> commands;
  bool succeed = true;
};

// The texts of RecordingExecutor's messages.
inline const std::string kDone = RecordingExecutor::Done().Text();
inline const std::string kRefused = RecordingExecutor::Refused().Text();

struct ScriptRun {
  int exit_code = -1;
  ScriptCounters counters;
  std::string log;
  std::vector<std::string> writes;
};

// Runs `script` (its bytes as a command file holds them).
inline ScriptRun RunScript(const std::string& script, CommandExecutor& executor, MemoryLog* log = nullptr) {
  MemoryLog own;
  if (log == nullptr) log = &own;
  std::FILE* file = std::tmpfile();
  ScriptRun run;
  if (file == nullptr) return run;
  std::fwrite(script.data(), 1, script.size(), file);
  std::rewind(file);
  FileLineSource lines(file);
  run.exit_code = ProcessScriptFile(lines, *log, executor, &run.counters);
  std::fclose(file);
  run.log = log->Text();
  run.writes = log->writes;
  return run;
}

}  // namespace yk::script::testing
