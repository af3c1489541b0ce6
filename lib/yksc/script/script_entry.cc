// RunScriptCommand: one command given as a text, carried out on the
// caller's connection, with its message taken from the caller's language
// library.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "lib/yksc/script/script_display.h"
#include "lib/yksc/script/script_execution.h"
#include "lib/yksc/script/script_parser.h"
#include "yk/ykscript.h"

namespace yk::script {
namespace {

// String ids of the report headers and of the message after a DISPLAY.
constexpr uint32_t kQMgrHeaderId = 847;
constexpr uint32_t kQueueHeaderId = 848;
constexpr uint32_t kChannelHeaderId = 849;
constexpr uint32_t kDisplayDoneId = 734;
// What a refused string's length message shows of the string.
constexpr size_t kShownStringLength = 15;

// The string id of a message number; 0 for none.
uint32_t StringId(int number) {
  struct Row {
    int number;
    uint32_t id;
  };
  static constexpr Row kRows[] = {
      {3500, 795}, {3501, 786}, {3502, 787}, {3503, 788}, {3504, 789}, {3505, 790}, {3506, 791}, {3507, 792},
      {3508, 793}, {3509, 794}, {3510, 796}, {3511, 797}, {3512, 798}, {3513, 799}, {3514, 800}, {3515, 801},
      {3516, 802}, {3517, 803}, {3518, 804}, {3519, 805}, {3521, 807}, {3522, 808}, {3523, 809}, {3524, 810},
      {3525, 811}, {3526, 812}, {3527, 783}, {3528, 813}, {3529, 814}, {3530, 815}, {3531, 816}, {3533, 818},
      {3534, 819}, {3535, 820}, {3536, 821}, {3537, 822}, {3538, 823}, {3539, 824}, {3540, 784}, {3541, 825},
      {3542, 826}, {3543, 827}, {3544, 785}, {3545, 828}, {3546, 831}, {3547, 832}, {3551, 834}, {3552, 843},
      {3553, 844}, {3554, 846}, {3555, 845},
  };
  for (const Row& row : kRows) {
    if (row.number == number) return row.id;
  }
  return 0;
}

std::string LoadedText(const LanguageLibrary* language, uint32_t id) {
  return language != nullptr && id != 0 ? language->Text(id) : std::string();
}

// The command text as the parser's only line; a continuation takes the rest
// of the text after its "+", and nothing is echoed.
class CommandText : public ScriptInput {
 public:
  LineRead ReadContinuation(std::string_view rest, ScriptLine* line) override {
    if (std::all_of(rest.begin(), rest.end(), [](char c) { return c == ' ' || c == '\t'; })) return LineRead::kEnd;
    line->content.assign(rest);
    line->too_long = false;
    return LineRead::kLine;
  }
  bool Echo(std::string_view) override { return true; }
};

// Copies `text` into the caller's buffer, cut to fit, NUL-ended.
void CopyMessage(std::string_view text, char* buffer) {
  const size_t length = std::min(text.size(), kScriptMessageSize - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

int32_t Run(YKHCONN hconn, const LanguageLibrary* language, const char* command, int32_t* success, char* message,
            int32_t* message_number, char** report) {
  DisplayHeaders headers{LoadedText(language, kQueueHeaderId), LoadedText(language, kQMgrHeaderId),
                         LoadedText(language, kChannelHeaderId)};
  ScriptExecutor executor(hconn, std::move(headers));
  CommandText input;
  ScriptLine line;
  line.content = command;
  CommandResult result = ProcessScriptCommand(line, input, executor);
  if (result.outcome == CommandOutcome::kEmpty) return 1;

  ScriptMessage shown = result.message;
  uint32_t id = StringId(shown.number);
  // The report goes out last, once nothing can fail any more, so that a
  // failure never leaves one with the caller beside a failure message.
  std::unique_ptr<char[]> area;
  if (result.outcome == CommandOutcome::kDone && !result.report.empty()) {
    area.reset(new (std::nothrow) char[result.report.size() + 1]());
    if (area == nullptr) {
      CopyMessage(FormatMessage(LoadedText(language, StringId(3553)), {}), message);
      *message_number = 3553;
      return 1;
    }
    std::memcpy(area.get(), result.report.data(), result.report.size());
    shown = ScriptMessage::Of(3500);
    id = kDisplayDoneId;
  }
  if (shown.number == 3547 && !shown.inserts.empty()) {
    std::string& insert = shown.inserts.front();
    insert.resize(std::min(insert.size(), kShownStringLength));
    insert += "...";
  }
  CopyMessage(FormatMessage(LoadedText(language, id), shown.inserts), message);
  *message_number = shown.number;
  if (result.outcome == CommandOutcome::kDone) *success = 1;
  if (area != nullptr && report != nullptr) *report = area.release();
  return result.outcome == CommandOutcome::kSyntaxError ? 0 : 1;
}

}  // namespace
}  // namespace yk::script

extern "C" int32_t RunScriptCommand(YKHCONN hconn, const yk::LanguageLibrary* language, const char* command,
                                    int32_t* success, char* message, int32_t* message_number, char** report) {
  if (command == nullptr || success == nullptr || message == nullptr || message_number == nullptr) return 0;
  try {
    return yk::script::Run(hconn, language, command, success, message, message_number, report);
  } catch (...) {
    // An allocation failed, or the language library threw. Its text of 3553
    // is an allocation too: without it the message stays empty.
    *message = '\0';
    try {
      yk::script::CopyMessage(yk::script::LoadedText(language, yk::script::StringId(3553)), message);
    } catch (...) {
    }
    *message_number = 3553;
    return 0;
  }
}

extern "C" void ReleaseScriptReport(char* report) { delete[] report; }
