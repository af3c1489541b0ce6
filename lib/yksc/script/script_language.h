// The command-script language: its verbs, objects and attribute keywords,
// and the texts of the interpreter's messages.
//
// A command is a verb, an object (with its name in parentheses, unless the
// object is the queue manager) and attributes. Verbs and objects are bits,
// so that a keyword's row can say for which verbs and objects it is valid;
// once a channel command names its CHLTYPE it also carries a channel-type
// bit. The tables are constant and may be read from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace yk::script {

// Verb bits.
inline constexpr uint32_t kVerbAlter = 1;
inline constexpr uint32_t kVerbDefine = 2;
inline constexpr uint32_t kVerbDelete = 4;
inline constexpr uint32_t kVerbStart = 8;
inline constexpr uint32_t kVerbStop = 16;
inline constexpr uint32_t kVerbClear = 32;
inline constexpr uint32_t kVerbReset = 64;
inline constexpr uint32_t kVerbResolve = 128;
inline constexpr uint32_t kVerbDisplay = 256;

// Object bits, and the channel-type bits a channel command gains with CHLTYPE.
inline constexpr uint32_t kObjectQAlias = 1;
inline constexpr uint32_t kObjectQLocal = 2;
inline constexpr uint32_t kObjectQModel = 4;
inline constexpr uint32_t kObjectQRemote = 8;
inline constexpr uint32_t kObjectChannel = 16;
inline constexpr uint32_t kObjectQMgr = 32;
inline constexpr uint32_t kObjectQueue = 1024;
inline constexpr uint32_t kChannelSender = 64;
inline constexpr uint32_t kChannelServer = 128;
inline constexpr uint32_t kChannelRequester = 256;
inline constexpr uint32_t kChannelReceiver = 512;

inline constexpr uint32_t kQueueObjects = kObjectQAlias | kObjectQLocal | kObjectQModel | kObjectQRemote;
inline constexpr uint32_t kChannelTypes = kChannelSender | kChannelServer | kChannelRequester | kChannelReceiver;

// Longest keyword, number and line of the language.
inline constexpr size_t kMaxKeywordLength = 10;
inline constexpr size_t kMaxNumberDigits = 9;
inline constexpr size_t kMaxLineLength = 254;
// Longest value an attribute's string scan takes.
inline constexpr size_t kMaxValueScan = 264;
// Limits of one command's attributes.
inline constexpr size_t kMaxSelectors = 256;
inline constexpr size_t kMaxTextArea = 2000;
inline constexpr size_t kMaxChannelSelectors = 35;
// Object name widths.
inline constexpr size_t kQueueNameLength = 48;
inline constexpr size_t kChannelNameLength = 20;

struct VerbRow {
  const char* keyword;
  uint32_t verb;
};
// The verb of a keyword (upper case), or null.
const VerbRow* FindVerb(std::string_view keyword);
// The full keyword of a verb bit ("ALTER" for ALT).
const char* VerbName(uint32_t verb);

struct ObjectRow {
  const char* keyword;
  const char* full_keyword;  // QLOCAL for QL
  uint32_t object;
  uint32_t verbs;
  size_t name_length;        // 0: the object has no name
};
const ObjectRow* FindObject(std::string_view keyword);

enum class ValueKind { kFlag, kInteger, kString, kChoice };

struct ChoiceValue {
  const char* keyword;
  int32_t value;
};

struct AttributeRow {
  const char* keyword;
  int32_t selector;
  ValueKind kind;
  int32_t low;    // flag: its value; integer: the range; string: the length range
  int32_t high;
  const ChoiceValue* choices;  // kChoice: the value group, ended by a null keyword
  uint32_t verbs;
  uint32_t objects;
};

// The row of an attribute keyword of every verb but DISPLAY, or null.
const AttributeRow* FindAttribute(std::string_view keyword);

struct DisplayRow {
  const char* keyword;
  int32_t selector;
  uint32_t objects;
};
// The first row of a DISPLAY keyword, or null.
const DisplayRow* FindDisplayAttribute(std::string_view keyword);
// The value of a DISPLAY TYPE keyword, or -1 when it names none.
int32_t DisplayTypeValue(std::string_view keyword);
inline constexpr int32_t kDisplaySelectorType = 1568;
inline constexpr int32_t kDisplaySelectorAll = 1567;

// Attribute selectors the parser treats on their own.
inline constexpr int32_t kSelectorLike = 4001;
inline constexpr int32_t kSelectorForce = 4002;
inline constexpr int32_t kSelectorNoReplace = 4003;
inline constexpr int32_t kSelectorReplace = 4004;
inline constexpr int32_t kSelectorPurge = 4005;
inline constexpr int32_t kSelectorDescr = 2013;
inline constexpr int32_t kSelectorQMgrDescr = 2014;
inline constexpr int32_t kSelectorChannelType = 1511;
inline constexpr int32_t kSelectorConnectionName = 3506;
inline constexpr int32_t kSelectorXmitQ = 2024;
inline constexpr int32_t kSelectorPassword = 3518;
inline constexpr int32_t kSelectorDeadQ = 2006;
inline constexpr int32_t kSelectorMcaName = 3507;
inline constexpr int32_t kSelectorStopMode = 1565;
inline constexpr int32_t kSelectorSequenceNumber = 1514;
inline constexpr int32_t kSelectorAction = 1566;
// Whether a string value of the selector must be a valid object name.
bool IsNameValued(int32_t selector);

// `value` cut to `width` characters and blank-padded to it.
std::string BlankPadded(std::string_view value, size_t width);

// The width of a queue or queue-manager text attribute as an inquiry
// returns it: 12 for CRDATE, 8 for CRTIME, 64 for the descriptions and
// TRIGDATA, 48 for every other.
size_t DisplayTextWidth(int32_t selector);

// The message texts, by number; "%s", "%c", "%d", "%ld" and "%lx" mark the
// inserts. Message() fills them in order with the texts given: a text is
// copied as it stands, never read as a format.
const char* MessageText(int number);
std::string Message(int number, std::initializer_list<std::string_view> inserts = {});
// What a message quotes of a text is cut between characters, never inside
// one (texts are UTF-8): the bytes of the character that begins at `at`
// (one byte where no well-formed sequence begins), and the length of the
// longest start of `text` of at most `limit` bytes.
std::string_view CharacterAt(std::string_view text, size_t at);
size_t CharacterBoundary(std::string_view text, size_t limit);
// `format` with its inserts filled in order, as Message() does for the
// built-in texts ("%%" is one "%"; an insert mark without a text left
// becomes nothing). Used for texts loaded from a language library too.
std::string FormatMessage(std::string_view format, const std::vector<std::string>& inserts);

// A command's message as its number and its inserts, so that it can be
// shown in the utility's text or in a loaded one. Number 0: no message.
struct ScriptMessage {
  int number = 0;
  std::vector<std::string> inserts;

  static ScriptMessage Of(int number, std::initializer_list<std::string_view> inserts = {});
  // The utility's text; empty for no message.
  std::string Text() const;
};

}  // namespace yk::script
