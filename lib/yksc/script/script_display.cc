/*
 * Builds the text of a DISPLAY report in three steps: choose the selectors, fetch their values,
 * append one part per object. DisplayObjects branches on the object kind; queues and the queue
 * manager are inquired over the connection, while channels come from the definition file. The
 * sorted selector list ties the steps together: it sizes the value areas, fixes where each value
 * lies in them and orders the entries, so the same list must go to Inquire and to
 * AppendObjectPart. Keyword tables turn selectors and values into text. An empty report means that
 * nothing matched, and failures leave it empty.
 */
#include "lib/yksc/script/script_display.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "yk/ykapi.h"
#include "yk/ykmca.h"

namespace yk::script {
namespace {

// The line break stands in front of an entry, so an entry does not end its own line; kPartEnd
// closes the last one and leaves a blank line behind it.
constexpr std::string_view kEntry = "\r\n   ";
constexpr std::string_view kPartEnd = "\r\n\r\n";
// The name selectors (2016, 2015 and 3501) are added to a list of given attributes so that a part
// tells which object it is about. The type selectors (20 and 1511) stand in when a generic name
// comes without attributes.
constexpr int32_t kSelectorQueueName = 2016;
constexpr int32_t kSelectorQMgrName = 2015;
constexpr int32_t kSelectorQueueType = 20;
constexpr int32_t kSelectorChannelName = 3501;
constexpr int32_t kSelectorChannelType = 1511;
// The name-list object's selectors: the queue kind, the count, the names.
constexpr int32_t kListKind = 1;
constexpr int32_t kListCount = 2;
constexpr int32_t kListNames = 2001;
constexpr int32_t kAllChannelTypes = 1001;

// The order here is free, because InquiryList sorts the list before use. A selector added here
// also needs a row in kTextKeywords or kIntegerKeywords, otherwise its entry reads "Unknown
// selector".
constexpr int32_t kDefaultQueueList[] = {
    2016, 2013, 2019, 2004, 2005, 2008, 2012, 2017, 2018, 2002, 2023, 2024, 22, 3,  6,  5,  4,  7,  9,  8,  17,
    15,   13,   16,   18,   10,   40,   41,   43,   44,   42,   46,   54,   20,   21, 45, 23, 29, 24, 26, 28, 12,
};
constexpr int32_t kDefaultQMgrList[] = {2015, 2014, 2003, 2006, 2025, 47, 2,  31, 48, 49,
                                        11,   13,   14,   33,   53,   32, 50, 52, 30, 25};
// One list serves all channel types: AppendChannelEntry drops the entries that the type at hand
// does not show. A selector without a row in kChannelKeywords would vanish from the report without
// a word.
constexpr int32_t kDefaultChannelList[] = {1510, 1511, 1501, 1502, 1509, 1503, 1508, 1505, 1504, 1507, 1506,
                                           1515, 1517, 1562, 3501, 3502, 3505, 3506, 3527, 3508, 3509, 3510,
                                           3511, 3513, 3514, 3515, 3516, 3503, 3518, 3504, 3517, 3507};

// Holds for both numbering ranges in use here: 20 and 1511 are integers, 2016 and 3501 are texts.
// Sizing, slicing and ordering of values all rest on this one test.
bool IsText(int32_t selector) { return selector > 2000; }

// ---- queue and queue-manager entries ----

struct TextKeyword {
  int32_t selector;
  const char* keyword;
};
// Rows are found by selector, so a keyword may occur twice: DESCR belongs to 2013 in the queue
// list and to 2014 in the queue manager list.
constexpr TextKeyword kTextKeywords[] = {
    {2002, "TARGQ"}, {2003, "COMMANDQ"}, {2004, "CRDATA"},  {2005, "CRTIME"},  {2006, "DEADQ"},
    {2008, "INITQ"}, {2012, "PROCESS"},  {2013, "DESCR"},   {2014, "DESCR"},   {2015, "QMNAME"},
    {2016, "QUEUE"}, {2017, "RQMNAME"},  {2018, "RNAME"},   {2019, "BOQNAME"}, {2023, "TRIGDATA"},
    {2024, "XMITQ"}, {2025, "DEFXMITQ"},
};

// kNumber prints the value in decimal, kNamed looks it up in the row's names, and kFlag prints the
// bare keyword, with NO in front when the value is 0.
enum class IntegerForm { kNumber, kNamed, kFlag };

// Each of these tables ends with a null keyword, because AppendNamed walks them without knowing
// their length; a table without that row would be read past its end.
constexpr ChoiceValue kShareOptionNames[] = {{"EXCL", 4}, {"SHARED", 2}, {nullptr, 0}};
constexpr ChoiceValue kNoYesNames[] = {{"NO", 0}, {"YES", 1}, {nullptr, 0}};
constexpr ChoiceValue kDefinitionTypeNames[] = {{"PREDEFINED", 1}, {"PERMDYN", 2}, {"TEMPDYN", 3}, {nullptr, 0}};
// Here 0 is ENABLED, while in kEventNames 0 is DISABLED. The two tables hold the same words and
// must not be exchanged: GET with 1 has to read GET(DISABLED), but QDPHIEV with 1
// QDPHIEV(ENABLED).
constexpr ChoiceValue kEnabledNames[] = {{"ENABLED", 0}, {"DISABLED", 1}, {nullptr, 0}};
constexpr ChoiceValue kUsageNames[] = {{"NORMAL", 0}, {"XMITQ", 1}, {nullptr, 0}};
constexpr ChoiceValue kSequenceNames[] = {{"PRIORITY", 0}, {"FIFO", 1}, {nullptr, 0}};
// The values have a gap between 3 and 6, which does no harm as names are matched by value and not
// by position.
constexpr ChoiceValue kQueueTypeNames[] = {{"QLOCAL", 1}, {"QMODEL", 2}, {"QALIAS", 3}, {"QREMOTE", 6}, {nullptr, 0}};
constexpr ChoiceValue kTriggerTypeNames[] = {{"NONE", 0}, {"FIRST", 1}, {"EVERY", 2}, {"DEPTH", 3}, {nullptr, 0}};
constexpr ChoiceValue kPlatformNames[] = {{"WINDOWSNT", 11}, {nullptr, 0}};
constexpr ChoiceValue kEventNames[] = {{"DISABLED", 0}, {"ENABLED", 1}, {nullptr, 0}};
constexpr ChoiceValue kScopeNames[] = {{"QMGR", 1}, {"CELL", 2}, {nullptr, 0}};
constexpr ChoiceValue kServiceEventNames[] = {{"NONE", 0}, {"HIGH", 1}, {"OK", 2}, {nullptr, 0}};

struct IntegerKeyword {
  int32_t selector;
  const char* keyword;
  IntegerForm form;
  const ChoiceValue* names;  // kNamed
};
// The names column is read for kNamed rows alone; the other forms pass no table on. A kNamed row
// left with nullptr would print its plain number.
constexpr IntegerKeyword kIntegerKeywords[] = {
    {2, "CCSID", IntegerForm::kNumber, nullptr},
    {3, "CURDEPTH", IntegerForm::kNumber, nullptr},
    {4, "DEFSOPT", IntegerForm::kNamed, kShareOptionNames},
    {5, "DEFPSIST", IntegerForm::kNamed, kNoYesNames},
    {6, "DEFPRTY", IntegerForm::kNumber, nullptr},
    {7, "DEFTYPE", IntegerForm::kNamed, kDefinitionTypeNames},
    {8, "HARDENBO", IntegerForm::kFlag, nullptr},
    {9, "GET", IntegerForm::kNamed, kEnabledNames},
    {10, "PUT", IntegerForm::kNamed, kEnabledNames},
    {11, "MAXHANDS", IntegerForm::kNumber, nullptr},
    {12, "USAGE", IntegerForm::kNamed, kUsageNames},
    {13, "MAXMSGL", IntegerForm::kNumber, nullptr},
    {14, "MAXPRTY", IntegerForm::kNumber, nullptr},
    {15, "MAXDEPTH", IntegerForm::kNumber, nullptr},
    {16, "MSGDLVSQ", IntegerForm::kNamed, kSequenceNames},
    {17, "IPPROCS", IntegerForm::kNumber, nullptr},
    {18, "OPPROCS", IntegerForm::kNumber, nullptr},
    {20, "TYPE", IntegerForm::kNamed, kQueueTypeNames},
    {21, "RETINTVL", IntegerForm::kNumber, nullptr},
    {22, "BOTHRESH", IntegerForm::kNumber, nullptr},
    {23, "SHARE", IntegerForm::kFlag, nullptr},
    {24, "TRIGGER", IntegerForm::kFlag, nullptr},
    {25, "TRIGINT", IntegerForm::kNumber, nullptr},
    {26, "TRIGMPRI", IntegerForm::kNumber, nullptr},
    {28, "TRIGTYPE", IntegerForm::kNamed, kTriggerTypeNames},
    {29, "TRIGDPTH", IntegerForm::kNumber, nullptr},
    {30, "SYNCPT", IntegerForm::kFlag, nullptr},
    {31, "CMDLEVEL", IntegerForm::kNumber, nullptr},
    {32, "PLATFORM", IntegerForm::kNamed, kPlatformNames},
    {33, "MAXUMSGS", IntegerForm::kNumber, nullptr},
    {40, "QDEPTHHI", IntegerForm::kNumber, nullptr},
    {41, "QDEPTHLO", IntegerForm::kNumber, nullptr},
    {42, "QDPMAXEV", IntegerForm::kNamed, kEventNames},
    {43, "QDPHIEV", IntegerForm::kNamed, kEventNames},
    {44, "QDPLOEV", IntegerForm::kNamed, kEventNames},
    {45, "SCOPE", IntegerForm::kNamed, kScopeNames},
    {46, "QSVCIEV", IntegerForm::kNamed, kServiceEventNames},
    {47, "AUTHOREV", IntegerForm::kNamed, kEventNames},
    {48, "INHIBTEV", IntegerForm::kNamed, kEventNames},
    {49, "LOCALEV", IntegerForm::kNamed, kEventNames},
    {50, "REMOTEEV", IntegerForm::kNamed, kEventNames},
    {52, "STRSTPEV", IntegerForm::kNamed, kEventNames},
    {53, "PERFMEV", IntegerForm::kNamed, kEventNames},
    {54, "QSVCINT", IntegerForm::kNumber, nullptr},
};

// "KEYWORD(value)" with the value named from `names` when it has a name.
void AppendNamed(std::string* out, const char* keyword, const ChoiceValue* names, int32_t value) {
  out->append(kEntry).append(keyword).push_back('(');
  // A null table ends the walk at once, which is how plain numbers come through here. With
  // kQueueTypeNames, the value 6 passes three rows and gives TYPE(QREMOTE); 5 runs to the closing
  // row and gives TYPE(5).
  const ChoiceValue* name = names;
  while (name != nullptr && name->keyword != nullptr && name->value != value) ++name;
  // The walk stops at a match, at the closing row or on a null table; a non-null keyword is what
  // tells the match from the other two.
  if (name != nullptr && name->keyword != nullptr) {
    out->append(name->keyword);
  } else {
    out->append(std::to_string(value));
  }
  out->push_back(')');
}

// A text value without its trailing blanks (and anything from a NUL on).
std::string_view Trimmed(std::string_view value) {
  // find gives npos when there is no NUL, and the minimum turns that into the full size, so a
  // field filled to its last character is kept whole.
  value = value.substr(0, std::min(value.size(), value.find('\0')));
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value;
}

void AppendQueueText(std::string* out, int32_t selector, std::string_view value) {
  // Inquire fills the text area with asterisks before the call, so a slice still made up of them
  // counts as not supplied and gets no entry. all_of is true for an empty range, hence the
  // separate test: an empty value goes on to the lookup.
  if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c == '*'; })) return;
  const TextKeyword* row = std::find_if(std::begin(kTextKeywords), std::end(kTextKeywords),
                                        [&](const TextKeyword& r) { return r.selector == selector; });
  if (row == std::end(kTextKeywords)) {
    out->append(kEntry).append("Unknown selector ").append(std::to_string(selector));
    return;
  }
  // A description of nothing but blanks trims to an empty view, and its first blank is then put
  // back: the entry reads DESCR( ), not DESCR().
  std::string_view shown = Trimmed(value);
  // At least one character of the value stays.
  if (shown.empty()) shown = value.substr(0, std::min<size_t>(value.size(), 1));
  out->append(kEntry).append(row->keyword).push_back('(');
  out->append(shown).push_back(')');
}

void AppendQueueInteger(std::string* out, int32_t selector, int32_t value) {
  // The counterpart of the asterisks for texts: Inquire presets integers to -1, and an integer
  // that is -1 afterwards gets no entry.
  if (value == -1) return;
  const IntegerKeyword* row = std::find_if(std::begin(kIntegerKeywords), std::end(kIntegerKeywords),
                                           [&](const IntegerKeyword& r) { return r.selector == selector; });
  if (row == std::end(kIntegerKeywords)) {
    out->append(kEntry).append(" Unknown selector  ").append(std::to_string(value));
    return;
  }
  switch (row->form) {
    case IntegerForm::kNumber: AppendNamed(out, row->keyword, nullptr, value); return;
    case IntegerForm::kNamed: AppendNamed(out, row->keyword, row->names, value); return;
    case IntegerForm::kFlag:
      // SHARE with 0 gives NOSHARE and with 1 gives SHARE. A value outside the two is shown as a
      // number, such as SHARE(2), rather than passed off as a set flag.
      if (value == 0 || value == 1) {
        out->append(kEntry).append(value == 0 ? "NO" : "").append(row->keyword);
      } else {
        AppendNamed(out, row->keyword, nullptr, value);
      }
      return;
  }
}

// The selectors in ascending order: integers, then texts.
std::vector<int32_t> Sorted(std::vector<int32_t> list) {
  // Plain numeric order is enough, since text selectors lie above 2000 and integers at or below
  // it. Duplicates stay in: a selector given twice takes two places in the value area and makes
  // two entries.
  std::stable_sort(list.begin(), list.end());
  return list;
}

// The list a queue or queue-manager DISPLAY inquires: the default list, or
// the attributes given with the object's name added.
bool InquiryList(const ParsedCommand& command, bool use_default, std::span<const int32_t> default_list,
                 int32_t name_selector, std::vector<int32_t>* list, ScriptMessage* message) {
  // The built-in lists already hold the name selector, so nothing is added to them and the two
  // limits below are not applied.
  if (use_default) {
    *list = Sorted({default_list.begin(), default_list.end()});
    return true;
  }
  // The name is added to a copy, because the command belongs to the caller and is read again
  // afterwards.
  std::vector<int32_t> given = command.selectors;
  // The test is >= because the name still has to fit: kMaxSelectors - 1 given attributes plus the
  // name reach the limit exactly, one more is refused.
  if (given.size() >= kMaxSelectors) {
    *message = ScriptMessage::Of(3543);
    return false;
  }
  // The width of the name is counted in before it is added, so the text area asked for later stays
  // within kMaxTextArea, with equality allowed.
  if (command.display_text_length + DisplayTextWidth(name_selector) > kMaxTextArea) {
    *message = ScriptMessage::Of(3531);
    return false;
  }
  given.push_back(name_selector);
  *list = Sorted(std::move(given));
  return true;
}

// One inquiry of `list` on an object: its values, integers and texts apart.
struct Inquiry {
  // Values follow the order of their selectors in the list. The text holds the values end to end
  // with no separators, so it can be taken apart only with the same list and the same
  // DisplayTextWidth.
  std::vector<int32_t> integers;
  std::string text;
  // Starts as failed, so that an Inquiry does not pass for a success before the call has set it.
  int32_t comp_code = YKCC_FAILED;
  int32_t reason = 0;
};

Inquiry Inquire(YKHCONN hconn, const LpiObjectSelector& object, const std::vector<int32_t>& list) {
  Inquiry inquiry;
  // The first walk adds up what the call will return. For the list {20, 2016} that is one integer
  // and a text as wide as DisplayTextWidth(2016).
  size_t integer_count = 0;
  size_t text_length = 0;
  for (const int32_t selector : list) {
    if (IsText(selector)) {
      text_length += DisplayTextWidth(selector);
    } else {
      ++integer_count;
    }
  }
  // Never-null areas, also when a kind is not asked for.
  inquiry.integers.assign(integer_count + 1, -1);
  inquiry.text.assign(text_length + 1, '*');
  // The counts passed leave out the spare element of each area, so the queue manager is told the
  // exact room that the selectors need.
  lpiSPIInq1(hconn, &object, static_cast<int32_t>(list.size()), list.data(), static_cast<int32_t>(integer_count),
             inquiry.integers.data(), static_cast<int32_t>(text_length), inquiry.text.data(), &inquiry.comp_code,
             &inquiry.reason);
  // Drops the spare elements again, so the sizes match the selectors asked for.
  inquiry.integers.resize(integer_count);
  inquiry.text.resize(text_length);
  return inquiry;
}

// A part of a queue or queue-manager report from the values of `list`.
void AppendObjectPart(std::string* report, const std::string& header, const std::vector<int32_t>& list,
                      const Inquiry& values) {
  report->append(header);
  // The list has integers first but the report shows texts first, hence two walks, each with its
  // own position in its own area.
  size_t at = 0;
  for (const int32_t selector : list) {
    if (!IsText(selector)) continue;
    const size_t width = DisplayTextWidth(selector);
    AppendQueueText(report, selector, std::string_view(values.text).substr(at, width));
    // Moves on even when AppendQueueText wrote nothing, or the later values would be read from the
    // wrong place. With texts 48 and 64 wide, the slices begin at 0 and 48, and a third at 112.
    at += width;
  }
  size_t next = 0;
  for (const int32_t selector : list) {
    if (IsText(selector)) continue;
    // The index advances for each integer selector, also when the value is -1 and gets no entry.
    AppendQueueInteger(report, selector, values.integers[next++]);
  }
  report->append(kPartEnd);
}

// A failed inquiry: the queue manager gone (its daemon cannot be reached, the
// connection broke, or the connection is no longer valid after that) is
// told as such; anything else is an internal error.
ScriptMessage InternalError(int32_t reason) {
  // Both messages carry the reason number as their insert, so the exact cause is still told when
  // several reasons share message 3556.
  const bool gone = reason == YKRC_Q_MGR_NOT_AVAILABLE || reason == YKRC_CONNECTION_BROKEN || reason == YKRC_HCONN_ERROR;
  return ScriptMessage::Of(gone ? 3556 : 3552, {std::to_string(reason)});
}

// The connection's name list of the queues a DISPLAY names, deleted again
// when it goes out of scope once it was defined.
class QueueNameList {
 public:
  // Makes no call yet; it only builds the selector that Define, Names and the destructor share.
  // Define has to succeed before Names is called.
  explicit QueueNameList(YKHCONN hconn) : hconn_(hconn), object_(ObjectSelector(kSelectorKindNameList, "QUEUES")) {}
  ~QueueNameList() {
    // When Define failed or was not reached, there is no list of this object's own to delete.
    if (!defined_) return;
    int32_t cc = 0, rc = 0;
    // The outcome is not looked at: the result of the DISPLAY is settled by now, and a destructor
    // has no way to return a failure.
    lpiSPIDelete(hconn_, &object_, 1, &cc, &rc);
  }
  // A copy would share the defined list and delete it a second time.
  QueueNameList(const QueueNameList&) = delete;
  QueueNameList& operator=(const QueueNameList&) = delete;

  // Defines the list of the queues of `type` named by `padded_name`;
  // the reason of a failure, else 0.
  int32_t Define(int32_t type, const std::string& padded_name) {
    // No like-object: one blank followed by zeros.
    char like[48] = {' '};
    // The order of the two selectors goes with the values passed below: the single integer is the
    // queue type, the single text the padded name, which may hold a star.
    const int32_t selectors[2] = {kListKind, kListNames};
    int32_t errors[2] = {0, 0};
    int32_t cc = YKCC_FAILED, rc = 0;
    lpiSPIDefine(hconn_, 1, &object_, like, 2, selectors, 1, &type, static_cast<int32_t>(padded_name.size()),
                 padded_name.data(), errors, &cc, &rc);
    // Only a failed completion code counts as a failure; a call that completes with a warning
    // still sets defined_, so the list is deleted later.
    if (cc == YKCC_FAILED) return rc;
    defined_ = true;
    return 0;
  }
  // The names, 48 characters each; the reason of a failure, else 0.
  int32_t Names(std::vector<std::string>* names) {
    // Two inquiries are needed: the first fetches the number of names, from which the area for the
    // second is sized.
    const int32_t count_selector = kListCount;
    int32_t count = 0;
    char none[1] = {0};
    int32_t cc = YKCC_FAILED, rc = 0;
    lpiSPIInq1(hconn_, &object_, 1, &count_selector, 1, &count, 0, none, &cc, &rc);
    if (cc == YKCC_FAILED) return rc;
    names->clear();
    // An empty list is no failure here: the caller gets 0 with no names and turns that into the
    // 3555 message.
    if (count <= 0) return 0;
    const int32_t names_selector = kListNames;
    // The count is widened before the multiplication, so the product is not formed in 32-bit
    // signed arithmetic. Three names of 48 characters take 144, and the loop below cuts them at 0,
    // 48 and 96.
    std::string text(static_cast<size_t>(count) * kQueueNameLength, ' ');
    // No integers are asked for, but the call still gets a valid address, as it does with `none`
    // in the first inquiry.
    int32_t no_integer = 0;
    lpiSPIInq1(hconn_, &object_, 1, &names_selector, 0, &no_integer, static_cast<int32_t>(text.size()),
               text.data(), &cc, &rc);
    if (cc == YKCC_FAILED) return rc;
    for (size_t at = 0; at < text.size(); at += kQueueNameLength) names->push_back(text.substr(at, kQueueNameLength));
    return 0;
  }

 private:
  YKHCONN hconn_;
  LpiObjectSelector object_;
  bool defined_ = false;
};

bool DisplayQueues(YKHCONN hconn, const ParsedCommand& command, const DisplayHeaders& headers, std::string* report,
                   ScriptMessage* message) {
  const bool generic = command.padded_name.find('*') != std::string::npos;
  // ALL takes the default list for any name. Without ALL, a single name with no attributes does
  // too, while a generic one such as A* shows just the name and type of each match.
  const bool use_default = command.all || (!generic && command.selectors.empty());
  ParsedCommand asked = command;
  // Selector 20 is an integer, so display_text_length, copied from the command, needs no change
  // for the width check in InquiryList.
  if (!use_default && generic && asked.selectors.empty()) asked.selectors.push_back(kSelectorQueueType);
  std::vector<int32_t> list;
  // The selector list is settled before the name list is defined, so a command refused for its
  // size makes no call to the queue manager.
  if (!InquiryList(asked, use_default, kDefaultQueueList, kSelectorQueueName, &list, message)) return false;

  // Lives until the function returns, so each return below also deletes the defined list.
  QueueNameList names_list(hconn);
  if (const int32_t reason = names_list.Define(command.display_type, command.padded_name); reason != 0) {
    *message = InternalError(reason);
    return false;
  }
  std::vector<std::string> names;
  if (const int32_t reason = names_list.Names(&names); reason != 0) {
    *message = InternalError(reason);
    return false;
  }
  if (names.empty()) {
    *message = ScriptMessage::Of(3555, {command.name});
    return false;
  }
  for (const std::string& name : names) {
    const Inquiry values = Inquire(hconn, ObjectSelector(kSelectorKindAnyQueue, name), list);
    if (values.comp_code == YKCC_FAILED) {
      // Deleted since it was listed: it is no longer there to report.
      if (values.reason == YKRC_UNKNOWN_OBJECT_NAME) continue;
      // The parts of the queues before this one are thrown away: a failure on the third queue does
      // not leave a report of two.
      report->clear();
      *message = InternalError(values.reason);
      return false;
    }
    AppendObjectPart(report, headers.queue, list, values);
  }
  // Reached with names listed when all of those queues were deleted before their inquiry. A part
  // adds at least kPartEnd, so an empty report means that no part was written.
  if (report->empty()) {
    *message = ScriptMessage::Of(3555, {command.name});
    return false;
  }
  return true;
}

bool DisplayQMgr(YKHCONN hconn, const ParsedCommand& command, const DisplayHeaders& headers, std::string* report,
                 ScriptMessage* message) {
  // Unlike for queues there is no generic case: there is one object, and without attributes it
  // shows everything in the default list.
  const bool use_default = command.all || command.selectors.empty();
  std::vector<int32_t> list;
  if (!InquiryList(command, use_default, kDefaultQMgrList, kSelectorQMgrName, &list, message)) return false;
  const Inquiry values = Inquire(hconn, ObjectSelector(kSelectorKindQMgr, ""), list);
  if (values.comp_code == YKCC_FAILED) {
    *message = InternalError(values.reason);
    return false;
  }
  AppendObjectPart(report, headers.qmgr, list, values);
  return true;
}

// ---- channel entries ----

// A bit per channel type; the definition file may hold types beyond the
// four that scripts define (client and server connections), which show
// every entry that is not kept to particular types.
constexpr uint32_t TypeBit(uint32_t type) { return type < 31 ? 1u << type : 1u << 31; }
// TypeBit gives all types from 31 up the top bit, since shifting a 32-bit value by 32 or more is
// undefined. A type of 6 gives 0x40.
constexpr uint32_t kSdr = TypeBit(rrxCT_SENDER);
constexpr uint32_t kSvr = TypeBit(rrxCT_SERVER);
constexpr uint32_t kRcvr = TypeBit(rrxCT_RECEIVER);
constexpr uint32_t kRqstr = TypeBit(rrxCT_REQUESTER);
// This and kNotRcvr also cover types that have no constant here, as all other bits are set; a mask
// such as kSdr | kSvr leaves those types out.
constexpr uint32_t kAnyChannel = ~0u;
constexpr uint32_t kNotRcvr = ~kRcvr;

constexpr ChoiceValue kChannelTypeNames[] = {{"SDR", 1}, {"SVR", 2}, {"RCVR", 3}, {"RQSTR", 4}, {nullptr, 0}};
constexpr ChoiceValue kTransportNames[] = {{"TCP", 2}, {nullptr, 0}};
constexpr ChoiceValue kPutAuthorityNames[] = {{"DEF", 1}, {"CTX", 2}, {nullptr, 0}};
constexpr ChoiceValue kConversionNames[] = {{"NO", 0}, {"YES", 1}, {nullptr, 0}};
constexpr ChoiceValue kMcaTypeNames[] = {{"PROCESS", 1}, {"THREAD", 2}, {nullptr, 0}};
constexpr ChoiceValue kSpeedNames[] = {{"NORMAL", 1}, {"FAST", 2}, {nullptr, 0}};

// The offset and width let one routine print any field of the definition. A width of 0 marks an
// integer, so a text row must state its real width.
struct ChannelKeyword {
  int32_t selector;
  const char* keyword;
  size_t offset;              // in rrxChannelDef
  size_t width;               // 0: a 32-bit integer
  const ChoiceValue* names;   // named integers
  uint32_t types;             // the channel types that show it
};

// The widths are written out by hand and must agree with the fields of rrxChannelDef: one too
// large shows part of the next field, one too small cuts the value. The types column decides the
// entry, so XMITQ does not appear for a receiver.
constexpr ChannelKeyword kChannelKeywords[] = {
    {3501, "CHANNEL", offsetof(rrxChannelDef, ChannelName), 20, nullptr, kAnyChannel},
    {3502, "DESCR", offsetof(rrxChannelDef, Desc), 64, nullptr, kAnyChannel},
    {3503, "MODENAME", offsetof(rrxChannelDef, ModeName), 8, nullptr, kNotRcvr},
    {3504, "TPNAME", offsetof(rrxChannelDef, TpName), 64, nullptr, kNotRcvr},
    {3505, "XMITQ", offsetof(rrxChannelDef, XmitQName), 48, nullptr, kSdr | kSvr},
    {3506, "CONNAME", offsetof(rrxChannelDef, ConnectionName), 264, nullptr, kNotRcvr},
    {3507, "MCANAME", offsetof(rrxChannelDef, MCAName), 20, nullptr, kAnyChannel},
    {3508, "SCYEXIT", offsetof(rrxChannelDef, SecurityExit), 128, nullptr, kAnyChannel},
    {3509, "MSGEXIT", offsetof(rrxChannelDef, MsgExit), 128, nullptr, kAnyChannel},
    {3510, "SENDEXIT", offsetof(rrxChannelDef, SendExit), 128, nullptr, kAnyChannel},
    {3511, "RCVEXIT", offsetof(rrxChannelDef, ReceiveExit), 128, nullptr, kAnyChannel},
    {3513, "SCYDATA", offsetof(rrxChannelDef, SecurityUserData), 32, nullptr, kAnyChannel},
    {3514, "MSGDATA", offsetof(rrxChannelDef, MsgUserData), 32, nullptr, kAnyChannel},
    {3515, "SENDDATA", offsetof(rrxChannelDef, SendUserData), 32, nullptr, kAnyChannel},
    {3516, "RCVDATA", offsetof(rrxChannelDef, ReceiveUserData), 32, nullptr, kAnyChannel},
    {3517, "USERID", offsetof(rrxChannelDef, UserIdentifier), 12, nullptr, kNotRcvr},
    {3518, "PASSWORD", offsetof(rrxChannelDef, Password), 12, nullptr, kNotRcvr},
    {3527, "MCAUSER", offsetof(rrxChannelDef, MCAUserIdentifier), 12, nullptr, kAnyChannel},
    {1501, "TRPTYPE", offsetof(rrxChannelDef, TransportType), 0, kTransportNames, kAnyChannel},
    {1502, "BATCHSZ", offsetof(rrxChannelDef, BatchSize), 0, nullptr, kAnyChannel},
    {1503, "DISCINT", offsetof(rrxChannelDef, DiscInterval), 0, nullptr, kSdr | kSvr},
    {1504, "SHORTTMR", offsetof(rrxChannelDef, ShortRetryInterval), 0, nullptr, kSdr | kSvr},
    {1505, "SHORTRTY", offsetof(rrxChannelDef, ShortRetryCount), 0, nullptr, kSdr | kSvr},
    {1506, "LONGTMR", offsetof(rrxChannelDef, LongRetryInterval), 0, nullptr, kSdr | kSvr},
    {1507, "LONGRTY", offsetof(rrxChannelDef, LongRetryCount), 0, nullptr, kSdr | kSvr},
    {1508, "PUTAUT", offsetof(rrxChannelDef, PutAuthority), 0, kPutAuthorityNames, kRcvr | kRqstr},
    {1509, "SEQWRAP", offsetof(rrxChannelDef, SeqNumberWrap), 0, nullptr, kAnyChannel},
    {1510, "MAXMSGL", offsetof(rrxChannelDef, MaxMsgLength), 0, nullptr, kAnyChannel},
    {1511, "CHLTYPE", offsetof(rrxChannelDef, ChannelType), 0, kChannelTypeNames, kAnyChannel},
    {1515, "CONVERT", offsetof(rrxChannelDef, DataConversion), 0, kConversionNames, kSdr | kSvr},
    {1517, "MCATYPE", offsetof(rrxChannelDef, MCAType), 0, kMcaTypeNames, kNotRcvr},
    {1562, "NPMSPEED", offsetof(rrxChannelDef, NonPersistentMsgSpeed), 0, kSpeedNames, kAnyChannel},
};

void AppendChannelEntry(std::string* out, int32_t selector, const rrxChannelDef& definition) {
  const ChannelKeyword* row = std::find_if(std::begin(kChannelKeywords), std::end(kChannelKeywords),
                                           [&](const ChannelKeyword& r) { return r.selector == selector; });
  // An unknown selector is passed over in silence here, while the queue entries report it.
  if (row == std::end(kChannelKeywords)) return;
  if ((row->types & TypeBit(definition.ChannelType)) == 0) return;
  const char* field = reinterpret_cast<const char*>(&definition) + row->offset;
  if (row->width == 0) {
    int32_t value = 0;
    // Copied out rather than read through a cast pointer, which keeps clear of alignment and
    // aliasing rules.
    std::memcpy(&value, field, sizeof value);
    AppendNamed(out, row->keyword, row->names, value);
    return;
  }
  // An all-blank field is shown with nothing in the parentheses, as XMITQ(); the one-character
  // minimum of the queue texts does not apply. A password that is set becomes twelve asterisks
  // whatever its length, and one that is not set shows as PASSWORD().
  std::string_view value = Trimmed(std::string_view(field, row->width));
  // A password is never shown.
  if (selector == kSelectorPassword && !value.empty()) value = "************";
  out->append(kEntry).append(row->keyword).push_back('(');
  out->append(value).push_back(')');
}

void AppendChannelPart(std::string* report, const std::string& header, const std::vector<int32_t>& list,
                       const rrxChannelDef& definition) {
  report->append(header);
  // Texts before integers, as in AppendObjectPart, but with no running position: each value is
  // found in the definition by its offset.
  for (const int32_t selector : list) {
    if (IsText(selector)) AppendChannelEntry(report, selector, definition);
  }
  for (const int32_t selector : list) {
    if (!IsText(selector)) AppendChannelEntry(report, selector, definition);
  }
  report->append(kPartEnd);
}

// Closes the definition file when the DISPLAY ends, whichever way.
class DefinitionReader {
 public:
  // The work area is prepared first and then given the connection's pool, because Open, Read and
  // Next all pass it on.
  explicit DefinitionReader(YKHCONN hconn) {
    rrxPrepareWorkArea(&work_, hconn);
    int32_t pool = 0, cc = 0, rc = 0;
    lpiQueryHpool(hconn, &pool, &cc, &rc);
    work_.Hpool = pool;
  }
  ~DefinitionReader() {
    // The handle stays null until Open sets it. The file is closed before the status table is
    // released, since closing still uses the work area; the release also runs when nothing was
    // opened.
    if (handle_ != nullptr) rrxCloseChannelDef(handle_, &work_);
    rrxReleaseStatusTable(&work_);
  }
  // A copy would hold the same handle and close it twice.
  DefinitionReader(const DefinitionReader&) = delete;
  DefinitionReader& operator=(const DefinitionReader&) = delete;

  uint32_t Open() { return rrxOpenChannelDef(1, nullptr, nullptr, &handle_, &work_); }
  uint32_t Read(const std::string& name, rrxOldChannelDef* form) {
    // Set anew for each call, because the length is passed by address along with the form.
    uint16_t length = sizeof *form;
    return rrxReadOldChannelDef(handle_, name.c_str(), 0, &length, form, &work_);
  }
  uint32_t Next(bool first, rrxOldChannelDef* form) {
    uint16_t length = sizeof *form;
    // The first call must have `first` true, to start the walk that later calls continue on the
    // same handle.
    return first ? rrxGetFirstOldChannelDef(handle_, nullptr, &length, form, &work_)
                 : rrxGetNextOldChannelDef(handle_, &length, form, &work_);
  }

 private:
  rrxWorkArea work_;
  rrxChannelDefHandle* handle_ = nullptr;
};

bool TypePasses(int32_t filter, uint32_t type) {
  // The filter is signed and the stored type unsigned; the cast makes the comparison one of like
  // types.
  return filter == kAllChannelTypes || static_cast<uint32_t>(filter) == type;
}

bool DisplayChannels(YKHCONN hconn, const ParsedCommand& command, const DisplayHeaders& headers,
                     std::string* report, ScriptMessage* message) {
  const std::string& name = command.padded_name;
  const size_t star = name.find('*');
  const bool generic = star != std::string::npos;
  std::vector<int32_t> list;
  // The same choice as in DisplayQueues: the default list for ALL or for a single name without
  // attributes, else the attributes given, or the channel type alone for a generic name.
  if (command.all || (!generic && command.channel_selectors.empty())) {
    list.assign(std::begin(kDefaultChannelList), std::end(kDefaultChannelList));
  } else {
    list = command.channel_selectors;
    if (generic && list.empty()) list.push_back(kSelectorChannelType);
    // Leaves room for the channel name added below, so the final list holds at most
    // kMaxChannelSelectors.
    if (list.size() >= kMaxChannelSelectors) {
      *message = ScriptMessage::Of(3543);
      return false;
    }
    list.push_back(kSelectorChannelName);
  }
  list = Sorted(std::move(list));

  DefinitionReader file(hconn);
  if (const uint32_t opened = file.Open(); opened != 0) {
    // The file is made by the first channel defined: a queue manager
    // without it has no channels, which is no problem with the file.
    *message = opened == rrcE_FILE_NOT_FOUND ? ScriptMessage::Of(3555, {command.name}) : ScriptMessage::Of(3517);
    return false;
  }
  rrxOldChannelDef form;
  if (!generic) {
    const uint32_t read = file.Read(name, &form);
    // A channel that exists with another type than the one asked for is reported as not found. The
    // type is looked at only after a read that returned 0, as otherwise the form holds no
    // definition to judge.
    if (read == rrcE_CHANNEL_NOT_FOUND || (read == 0 && !TypePasses(command.display_type, form.Def.ChannelType))) {
      *message = ScriptMessage::Of(3555, {command.name});
      return false;
    }
    if (read != 0) {
      *message = ScriptMessage::Of(3518);
      return false;
    }
    AppendChannelPart(report, headers.channel, list, form.Def);
    return true;
  }
  // One walk of the file: definitions that others add meanwhile make the
  // report longer, never overrun it.
  const std::string_view prefix(name.data(), star);
  for (bool first = true;; first = false) {
    const uint32_t read = file.Next(first, &form);
    // Ends the walk after the last definition, and at once for a file that holds none; other
    // nonzero codes are real read failures.
    if (read == rrcE_NOT_FOUND) break;
    if (read != 0) {
      report->clear();
      *message = ScriptMessage::Of(3518);
      return false;
    }
    // Only the characters before the first star are compared: AB* takes the names that begin with
    // AB, and a lone * has an empty prefix, which fits any name.
    if (std::string_view(form.Def.ChannelName, prefix.size()) != prefix) continue;
    if (!TypePasses(command.display_type, form.Def.ChannelType)) continue;
    AppendChannelPart(report, headers.channel, list, form.Def);
  }
  // Either no name had the prefix or none of those that did had the type asked for; both give the
  // same message.
  if (report->empty()) {
    *message = ScriptMessage::Of(3555, {command.name});
    return false;
  }
  return true;
}

}  // namespace

LpiObjectSelector ObjectSelector(uint32_t kind, std::string_view name) {
  // Value-initialised, so the members not set below are zero rather than left over from the stack.
  LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = kind;
  // The blanks go in first and the name over them: QUEUES keeps its six characters and blanks fill
  // the rest. A name longer than the field is cut, and an empty one leaves it blank.
  std::memset(selector.name, ' ', sizeof selector.name);
  std::memcpy(selector.name, name.data(), std::min(name.size(), sizeof selector.name));
  return selector;
}

DisplayHeaders DisplayHeaders::Utility() {
  // The texts are assigned by position, so their order must stay that of the members: queue, queue
  // manager, channel.
  return {MessageText(8409), MessageText(8408), MessageText(8414)};
}

bool DisplayObjects(YKHCONN hconn, const ParsedCommand& command, const DisplayHeaders& headers,
                    std::string* report, ScriptMessage* message) {
  // The helpers append to the report and take an empty one for "no match", so text left from an
  // earlier call would hide that result.
  report->clear();
  // If an allocation fails midway, unwinding runs the destructors of QueueNameList and
  // DefinitionReader, so the name list is deleted and the file closed on this path too.
  try {
    bool done = false;
    // command.object is used without a test and must point to an object entry. A kind other than
    // queue or queue manager is handled as a channel.
    switch (command.object->object) {
      case kObjectQueue: done = DisplayQueues(hconn, command, headers, report, message); break;
      case kObjectQMgr: done = DisplayQMgr(hconn, command, headers, report, message); break;
      default: done = DisplayChannels(hconn, command, headers, report, message); break;
    }
    if (!done) report->clear();
    return done;
  } catch (const std::bad_alloc&) {
    report->clear();
    // clear keeps the storage, so this asks for it to be given back before the message is built,
    // which may itself need memory.
    report->shrink_to_fit();
    *message = ScriptMessage::Of(3553);
    return false;
  }
}

}  // namespace yk::script
