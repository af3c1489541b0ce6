#include "lib/common/services/code_text.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "lib/common/names/names.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/services/utf8_text.h"

namespace yk::common {
namespace {

struct NamedCode {
  uint32_t code;
  const char* name;
};

// Codes of the channel programs that the name tables do not hold.
constexpr NamedCode kMoreNames[] = {
    {0x00009234, "rrcI_LISTENER_STOPPED"},
    {0x20009181, "rrcE_EXIT_BAD_RESPONSE"},
    {0x20009182, "rrcE_EXIT_BAD_RESPONSE"},
    {0x20009184, "rrcE_EXIT_NO_BUFFER"},
    {0x20009189, "rrcE_EXIT_BAD_DATA_LENGTH"},
    {0x20009190, "rrcE_EXIT_FAILED"},
    {0x20009196, "rrcE_EXIT_ABOVE_AGENT_BUFFER"},
    {0x20009197, "rrcE_EXIT_ABOVE_EXIT_BUFFER"},
    {0x20009228, "rrcE_RESPONDER_FAILED"},
    {0x20009402, "rrcE_EXIT_LOAD_FAILED"},
    {0x20009555, "rrcE_NOT_DEFINITION_FILE"},
    {0x20009556, "rrcE_SYNC_INDEX_LOST"},
    {0x20009557, "rrcE_USER_INIT_FAILED"},
    {0x20009558, "rrcE_REMOTE_CHANNEL_UNAVAILABLE"},
    {0x20009565, "rrcE_NO_DLQ_DEFINED"},
    {0x20009566, "rrcE_BAD_YKSERVER_VALUE"},
    {0x20009573, "rrcE_CHANNEL_NOT_ACTIVATED"},
    {0x20809701, "rrcE_NO_JOB_CALLBACK"},
};

// Abbreviations of the names, written out; a word not here is shown in
// lower case.
struct Word {
  std::string_view abbreviation;
  std::string_view text;
};
constexpr Word kWords[] = {
    {"Q", "queue"},          {"MGR", "manager"},          {"QM", "queue manager"},
    {"MSG", "message"},      {"MSGS", "messages"},        {"PARM", "parameter"},
    {"COMMS", "communications"}, {"DLQ", "dead-letter queue"}, {"XMIT", "transmission"},
    {"INI", "qm.ini"},       {"CONNS", "connections"},    {"ATTR", "attribute"},
    {"ATTRS", "attributes"}, {"CHAR", "character"},       {"INT", "integer"},
    {"INDOUBT", "in doubt"}, {"DISCINTERVAL", "disconnect interval"}, {"CCSID", "CCSID"},
    {"ID", "id"},            {"UOW", "unit of work"},     {"BO", "backout"},
};

// The name without its family prefix ("rrcE_", "lrcE_", "YKRC_", ...): the
// prefix is the part before the first '_' when it holds a lower-case
// letter or is one of the upper-case families.
std::string_view WithoutPrefix(std::string_view name) {
  const size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return name;
  const std::string_view prefix = name.substr(0, underscore);
  bool lower = false;
  for (char c : prefix) lower = lower || std::islower(static_cast<unsigned char>(c));
  if (!lower && prefix != "YKRC" && prefix != "YKRCCF") return name;
  name = name.substr(underscore + 1);
  // A severity letter after the family ("lrcE_S_Q_MGR_RUNNING",
  // "xecF_E_FAIL") says nothing a person needs.
  if (name.size() > 2 && name[1] == '_' && std::string_view("EWIS").find(name[0]) != std::string_view::npos) {
    name = name.substr(2);
  }
  return name;
}

std::string Words(std::string_view name) {
  std::string text;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('_', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view word = name.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (!text.empty()) text += ' ';
    bool written = false;
    for (const Word& known : kWords) {
      if (word == known.abbreviation) {
        text += known.text;
        written = true;
        break;
      }
    }
    // The verbs of the queue interface (YKCONN, YKGET, ...) keep their case.
    if (!written && word.substr(0, 2) == "YK") {
      text += word;
    } else if (!written) {
      for (char c : word) text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return text;
}

}  // namespace

std::string CodeText(uint32_t code) {
  for (const NamedCode& named : kMoreNames) {
    if (named.code == code) return Words(WithoutPrefix(named.name));
  }
  char component[names::kNameBufferSize], function[names::kNameBufferSize], name[names::kNameBufferSize];
  if (xcsGetInternalNames(0, 0, code, component, function, name) != 0) return "";
  const std::string_view found(name);
  // A code without a name comes back as its hexadecimal fallback.
  if (found.empty() || found.substr(0, 2) == "0x") return "";
  return Words(WithoutPrefix(found));
}

std::string MessageText(uint32_t code, uint32_t insert1) {
  std::string text = CodeText(code);
  if (code == kUnexpectedReturnCode && insert1 != 0) {
    char inner[16];
    std::snprintf(inner, sizeof inner, "0x%08X", static_cast<unsigned>(insert1));
    const std::string inner_text = CodeText(insert1);
    text += std::string(" ") + inner + (inner_text.empty() ? "" : ": " + inner_text);
  }
  return text;
}

std::string CodeWithText(uint32_t code, uint32_t insert1) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  const std::string text = MessageText(code, insert1);
  return text.empty() ? hex : std::string(hex) + " (" + text + ")";
}

std::string MessageLine(uint32_t code, uint32_t insert1, uint32_t insert2,
                        std::initializer_list<std::string_view> texts) {
  std::string line = CodeWithText(code, insert1) + "; inserts ";
  // The unexpected-return-code message shows its first insert as a code.
  if (code != kUnexpectedReturnCode) line += std::to_string(insert1) + ", ";
  line += std::to_string(insert2);
  for (std::string_view text : texts) {
    if (!text.empty()) line.append(", ").append(TerminalText(text));
  }
  return line;
}

std::string TerminalText(std::string_view data) {
  std::string shown;
  for (size_t at = 0; at < data.size();) {
    const auto lead = static_cast<unsigned char>(data[at]);
    if (lead >= 0x20 && lead <= 0x7E) {
      shown += data[at++];
      continue;
    }
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    bool whole = length != 0 && at + length <= data.size();
    for (size_t k = 1; whole && k < length; ++k) whole = IsUtf8Continuation(data[at + k]);
    if (whole) {
      // U+0080 to U+009F are the C1 controls; the other bounds leave out
      // overlong forms, surrogates and code points past U+10FFFF.
      const auto second = static_cast<unsigned char>(data[at + 1]);
      whole = !((lead == 0xC2 && second < 0xA0) || (lead == 0xE0 && second < 0xA0) ||
                (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
                (lead == 0xF4 && second >= 0x90));
    }
    if (!whole) {
      shown += '?';
      ++at;
      continue;
    }
    shown.append(data.substr(at, length));
    at += length;
  }
  return shown;
}

}  // namespace yk::common
