// RunScriptCommand: one command given as a text, carried out on the
// caller's connection, with its message taken from the caller's language
// library.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
      {3553, 844}, {3554, 846}, {3555, 845}, {3556, 835},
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
  const size_t length = CharacterBoundary(text, kScriptMessageSize - 1);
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
    insert.resize(CharacterBoundary(insert, kShownStringLength));
    insert += "...";
  }
  CopyMessage(FormatMessage(LoadedText(language, id), shown.inserts), message);
  *message_number = shown.number;
  if (result.outcome == CommandOutcome::kDone) *success = 1;
  if (area != nullptr && report != nullptr) *report = area.release();
  return result.outcome == CommandOutcome::kSyntaxError ? 0 : 1;
}

// The command text read as RunScriptCommand reads it, for its masks only:
// every continuation is a suffix of the text, so a range of a line is a
// range of the text at the line's offset.
class MaskingInput : public ScriptInput {
 public:
  explicit MaskingInput(std::string_view text) : text_(text) {}
  LineRead ReadContinuation(std::string_view rest, ScriptLine* line) override {
    const LineRead read = continuation_.ReadContinuation(rest, line);
    if (read == LineRead::kLine) {
      // The line just left ends where its continuation begins; what it
      // masked of the continuation is masked as that is parsed.
      line_offset_ = text_.size() - rest.size();
      ranges_.erase(std::remove_if(ranges_.begin() + static_cast<std::ptrdiff_t>(line_first_range_), ranges_.end(),
                                   [&](const auto& range) { return range.first >= line_offset_; }),
                    ranges_.end());
      for (size_t i = line_first_range_; i < ranges_.size(); ++i) {
        ranges_[i].second = std::min(ranges_[i].second, line_offset_);
      }
      line_first_range_ = ranges_.size();
    }
    return read;
  }
  bool Echo(std::string_view) override { return true; }
  void Masked(size_t begin, size_t end) override { ranges_.emplace_back(line_offset_ + begin, line_offset_ + end); }

  // The ranges of the text, overlapping ones (a value continued over a "+")
  // merged, in order.
  std::vector<std::pair<size_t, size_t>> Ranges() const {
    std::vector<std::pair<size_t, size_t>> sorted = ranges_;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<size_t, size_t>> merged;
    for (const auto& range : sorted) {
      if (!merged.empty() && range.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, range.second);
      } else {
        merged.push_back(range);
      }
    }
    return merged;
  }

 private:
  std::string_view text_;
  CommandText continuation_;
  size_t line_offset_ = 0;
  size_t line_first_range_ = 0;
  std::vector<std::pair<size_t, size_t>> ranges_;
};

class NoExecution : public CommandExecutor {
 public:
  bool Execute(const ParsedCommand&, ScriptMessage*, std::string*) override { return false; }
};

// The offset of the mask within `value` (a masked range: blanks, then the
// value) when the value is exactly the mask: quoted, or unquoted and ended
// by a blank, a ")" or the range's end. An unquoted mask is read as a
// comment, so such a command fails with its range running to the end of
// the line.
std::optional<size_t> MaskWithin(std::string_view value) {
  constexpr std::string_view kMask = "************";
  const size_t begin = value.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::nullopt;
  if (value[begin] == '\'') {
    const std::string_view quoted = value.substr(begin + 1);
    if (quoted.substr(0, kMask.size()) == kMask && quoted.size() > kMask.size() && quoted[kMask.size()] == '\'') {
      return begin + 1;
    }
    return std::nullopt;
  }
  const size_t end = value.find_first_not_of('*', begin);
  if (end - begin != kMask.size() && !(end == std::string_view::npos && value.size() - begin == kMask.size())) {
    return std::nullopt;
  }
  if (end != std::string_view::npos && value[end] != ' ' && value[end] != ')') return std::nullopt;
  return begin;
}

int32_t Mask(std::string_view text, char* masked, size_t size, int32_t* mask_offset) {
  MaskingInput input(text);
  NoExecution executor;
  ScriptLine line;
  line.content = text;
  ProcessScriptCommand(line, input, executor);
  std::string shown;
  size_t at = 0;
  int32_t offset = -1;
  for (const auto& [begin, end] : input.Ranges()) {
    if (begin < at || end > text.size()) continue;
    if (offset < 0) {
      if (auto within = MaskWithin(text.substr(begin, end - begin))) offset = static_cast<int32_t>(begin + *within);
    }
    shown.append(text.substr(at, begin - at));
    shown.append("************");
    at = end;
  }
  shown.append(text.substr(at));
  if (mask_offset != nullptr) *mask_offset = offset;
  if (size != 0 && masked != nullptr) {
    const size_t length = std::min(shown.size(), size - 1);
    std::memcpy(masked, shown.data(), length);
    masked[length] = '\0';
  }
  return static_cast<int32_t>(shown.size());
}

}  // namespace
}  // namespace yk::script

extern "C" int32_t MaskScriptCommand(const char* command, char* masked, size_t size, int32_t* mask_offset) {
  if (command == nullptr) return -1;
  try {
    return yk::script::Mask(command, masked, size, mask_offset);
  } catch (...) {
    // Nothing of the command is handed out when the masks could not be made.
    if (size != 0 && masked != nullptr) *masked = '\0';
    if (mask_offset != nullptr) *mask_offset = -1;
    return 0;
  }
}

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
