// The component status dialog.
#include "gui/panel/progress/dlg_component_status.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "gui/panel/model/channel.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/progress/panel_files.h"
#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/shell.h"
#include "lib/common/services/help_id.h"

namespace yk::panel {
namespace {

constexpr uint32_t kName = 646;
constexpr uint32_t kKind = 647;
constexpr uint32_t kDescription = 648;
constexpr uint32_t kUserStatus = 742;
constexpr uint32_t kUserAction = 743;
constexpr uint32_t kLines = 652;
constexpr uint32_t kExplanation = 655;
constexpr uint32_t kValue = 656;
constexpr uint32_t kValueList = 781;
// Disabled as a group when there is no row to show.
constexpr uint32_t kStatusArea[] = {749, 750, 751};

constexpr uint16_t kText = 0, kSigned = 1, kYesNo = 2, kUnsigned = 3, kList = 4;
// The two kList rows are told apart by field: OnSelChange fills the list from IdList for this one
// and from DialLog for the next.
constexpr uint16_t kIdListField = 532;
constexpr uint16_t kDialLogField = 9998;

constexpr uint32_t kHelpContext = 3300;
// kValue and kValueList share a topic because they show the same thing, a row's value, and
// OnSelChange shows only one of them at a time. A control not listed here gets kHelpContext.
const std::map<uint32_t, uint32_t> kHelpMap = {
    {kName, 3303},  {kDescription, 3304}, {kKind, 3305},  {kUserStatus, 3306}, {kUserAction, 3308},
    {kLines, 3309}, {kExplanation, 3310}, {kValue, 3311}, {kValueList, 3311},  {ui::IDOK, 3312},
    {ui::IDHELP, 3313},
};

// The status lines of a channel: field, explanation, format, the channel
// types that show it (1 sender, 2 server, 4 receiver, 8 requester) and how
// its value is read.
struct ChannelLine {
  uint16_t field;
  uint16_t help;
  uint16_t format;
  // Bits as returned by ChannelMask. For example, 3 shows the line for channel types 1 and 2 only,
  // and 15 for all four.
  uint16_t mask;
  // A plain function pointer, so the lambdas in the table must not capture anything. It fills
  // Value or ValueText, whichever the line's format reads.
  void (*value)(const CYKChannel& channel, CYKStatus& row);
};

// The cast to 32 bits keeps the bit pattern, so a kUnsigned line still prints correctly:
// 3000000000 is stored as -1294967296 and "%u" turns it back.
#define YK_NUMBER(member) [](const CYKChannel& c, CYKStatus& r) { r.Value = static_cast<int32_t>(c.member); }
#define YK_TEXT(member) [](const CYKChannel& c, CYKStatus& r) { r.ValueText = c.member; }
#define YK_TIME(member, format) \
  [](const CYKChannel& c, CYKStatus& r) { r.ValueText = StatusTimeText(c.member, format); }

// Load walks this table from top to bottom, so its order is the order of the lines in the dialog.
// Field and help are string ids, for the label and for its explanation.
const ChannelLine kChannelLines[] = {
    {472, 473, kText, 15, YK_TIME(LastMessageTime, "%X")},
    {474, 475, kText, 15, YK_TIME(LastMessageTime, "%x")},
    {476, 477, kSigned, 15, YK_NUMBER(MessageCount)},
    {478, 479, kSigned, 15, YK_NUMBER(BytesSent)},
    {480, 481, kSigned, 15, YK_NUMBER(BytesReceived)},
    {482, 483, kSigned, 15, YK_NUMBER(BatchCount)},
    {484, 485, kText, 15, YK_TIME(ChannelStartTime, "%X")},
    {486, 487, kText, 15, YK_TIME(ChannelStartTime, "%x")},
    {488, 489, kSigned, 15, YK_NUMBER(BuffersSent)},
    {490, 491, kSigned, 15, YK_NUMBER(BuffersReceived)},
    {492, 493, kSigned, 3, YK_NUMBER(LongRetriesLeft)},
    {494, 495, kSigned, 3, YK_NUMBER(ShortRetriesLeft)},
    {496, 497, kText, 15, YK_TEXT(AgentStatusText)},
    {498, 499, kText, 15, YK_TEXT(StopRequestedText)},
    {500, 501, kYesNo, 15, YK_NUMBER(FailedActive)},
    {502, 503, kSigned, 15, YK_NUMBER(CurrentBatchSize)},
    {504, 505, kText, 15, YK_TEXT(SyncConnectionName)},
    {506, 507, kSigned, 15, YK_NUMBER(SyncValue1)},
    {508, 509, kSigned, 15, YK_NUMBER(SyncValue2)},
    {510, 511, kText, 15, YK_TEXT(InDoubtText)},
    {512, 513, kSigned, 15, YK_NUMBER(LastSequenceNumber)},
    {514, 515, kText, 15, YK_TEXT(LastLuwId)},
    {516, 517, kSigned, 15, YK_NUMBER(CurrentBatchMessages)},
    {518, 519, kSigned, 15, YK_NUMBER(CurrentSequenceNumber)},
    {520, 521, kText, 15, YK_TEXT(CurrentLuwId)},
    {524, 525, kText, 15, YK_TEXT(StateText)},
    {526, 527, kUnsigned, 15, YK_NUMBER(AgentProcessId)},
    {528, 529, kUnsigned, 15, YK_NUMBER(AgentThreadId)},
    {530, 531, kSigned, 15, YK_NUMBER(IdCount)},
    {kIdListField, 533, kList, 15, [](const CYKChannel&, CYKStatus&) {}},
    {395, 396, kSigned, 15, YK_NUMBER(MaxMsgLength)},
    {461, 462, kText, 15,
     [](const CYKChannel& c, CYKStatus& r) {
       r.ValueText = c.NonPersistentMsgSpeed == 2 ? "YKNPMS_FAST" : "YKNPMS_NORMAL";
     }},
};

#undef YK_NUMBER
#undef YK_TEXT
#undef YK_TIME

// Leaves the value for the caller to fill in. A row that is not shown stays in Rows but gets no
// line in the list box.
CYKStatus Row(uint16_t field, uint16_t help, uint16_t format, bool shown) {
  CYKStatus row;
  row.FieldId = field;
  row.HelpId = help;
  row.Format = format;
  row.Shown = shown ? 1 : 0;
  return row;
}

// Returns the string id of the component's kind, or 0 when there is none, in which case Load
// leaves kind_ alone. The casts rely on GetType telling the real class, so a new type must be
// added under the matching case.
uint32_t KindText(const CYKComponent& component) {
  switch (component.GetType()) {
    case kTypeConnection: return 189;
    case kTypeQueueManager: return 191;
    case kTypeChannelGroup: return 201;
    case kTypePhoneEntry: return 567;
    case kTypeListener: return 860;
    case kTypeQueue:
      switch (static_cast<const CYKQueue&>(component).GetQueueType()) {
        case 1: return 193;
        case 2: return 195;
        case 3: return 197;
        case 6: return 199;
        default: return 0;
      }
    case kTypeChannel:
      switch (static_cast<const CYKChannel&>(component).GetChannelType()) {
        case 1: return 207;
        case 2: return 206;
        case 3: return 203;
        case 4: return 204;
        default: return 0;
      }
    default: return 0;
  }
}

// Turns the channel type into a single bit to test against ChannelLine's mask: type 3 gives 4,
// type 4 gives 8. A channel that is not in the status table gets 0, which matches no line, so the
// dialog opens without a list.
uint16_t ChannelMask(const CYKChannel& channel) {
  if (channel.IsInStatusTable() == 0) return 0;
  switch (channel.GetChannelType()) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    default: return 0;
  }
}

}  // namespace

std::string StatusTimeText(time_t t, const char* format) {
  // 0 is a time never set, whatever the time zone makes of it.
  if (t == 0) return "";
  // The year test blanks any time in local 1970. It would not catch 0 itself in a zone behind UTC,
  // where that falls in 1969 (tm_year 69), which is why 0 is tested first.
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr || local.tm_year == 70) return "";
  char text[128];
  // strftime returns 0 when the result does not fit, which gives an empty string here, not a cut
  // one.
  const size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

CDlgCStat::CDlgCStat(ui::Window* parent) : Dialog(kStatusDialogTemplate, parent) {}

CDlgCStat::~CDlgCStat() = default;

// Loading comes before DoModal because OnInitDialog only copies what Load has gathered. With a
// null component nothing is loaded by this call.
int CDlgCStat::ShowStatus(CYKComponent* component) {
  if (component != nullptr) Load(*component);
  return DoModal();
}

void CDlgCStat::AddTimeRows(const CYKComponent& component) {
  // A component in error that ended after its last start (a queue manager
  // whose daemon died) shows when it stopped, not when it started.
  const bool active = component.IsActive() && component.GetStopTime() <= component.GetStartTime();
  // Both rows are added and exactly one is shown. With start 100 and stop 50 an active component
  // shows its start; with stop 120 it shows its stop, although IsActive still says yes.
  CYKStatus start = Row(468, 469, kText, active);
  start.ValueText = StatusTimeText(component.GetStartTime(), "%c");
  CYKStatus stop = Row(470, 471, kText, !active);
  stop.ValueText = StatusTimeText(component.GetStopTime(), "%c");
  Rows.push_back(start);
  Rows.push_back(stop);
}

void CDlgCStat::Load(CYKComponent& component) {
  loaded_ = true;
  name_ = component.GetTrimmedName();
  description_ = component.GetTrimmedDescription();
  ComponentType = component.GetType();
  if (const uint32_t kind = KindText(component); kind != 0) kind_ = ui::Application::LoadString(kind);
  user_status_ = component.GetUserStatus();
  user_action_ = component.GetUserAction();
  // Emptied first, so that loading a second component does not append to the rows of the first.
  Rows.clear();
  switch (ComponentType) {
    case kTypeConnection:
    case kTypeQueueManager:
    case kTypeChannelGroup:
    case kTypeListener:
      AddTimeRows(component);
      break;
    case kTypePhoneEntry:
      AddTimeRows(component);
      // Has to run before the next row is built, since that row is shown only if a log was
      // accepted.
      LoadDialLog(name_);
      Rows.push_back(Row(kDialLogField, 9999, kList, !DialLog.empty()));
      break;
    case kTypeChannel: {
      const auto& channel = static_cast<const CYKChannel&>(component);
      const uint16_t mask = ChannelMask(channel);
      for (const ChannelLine& line : kChannelLines) {
        // Skipped lines get no row at all here, unlike the time rows, which are kept but hidden.
        if ((line.mask & mask) == 0) continue;
        CYKStatus row = Row(line.field, line.help, line.format, true);
        line.value(channel, row);
        Rows.push_back(row);
      }
      // The row for kIdListField carries no value of its own; OnSelChange takes the names from
      // these two members.
      IdCount = channel.IdCount;
      IdList = channel.IdList;
      break;
    }
    default:
      break;
  }
}

// The log belongs to the entry when its first line is the entry's name (the
// dial writes it first); a missing, empty, foreign or oversized log is not
// shown.
void CDlgCStat::LoadDialLog(const std::string& entry_name) {
  // Cleared before the first early return, so each rejected log leaves DialLog empty and its row
  // hidden.
  DialLog.clear();
  const std::string path = DialLogPath();
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string text;
  // One byte more than allowed is requested, so a file of exactly kMaxDialLogBytes is accepted
  // while a larger one fills the extra byte and is rejected, without reading the rest of it.
  text.resize(kMaxDialLogBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.empty() || text.size() > kMaxDialLogBytes) return;
  const std::string first = text.substr(0, text.find('\n'));
  // The comparison is exact, so a name followed by blanks or a carriage return does not match. An
  // empty first line is refused even for an entry whose name is empty.
  if (first.empty() || first != entry_name) return;
  DialLog = std::move(text);
}

bool CDlgCStat::OnInitDialog() {
  if (!loaded_) return true;
  SetItemText(kName, name_);
  SetItemText(kDescription, description_);
  SetItemText(kKind, kind_);
  SetItemText(kUserStatus, user_status_);
  SetItemText(kUserAction, user_action_);

  auto* lines = Item<ui::ListBox>(kLines);
  int shown = 0;
  if (lines != nullptr) {
    for (size_t i = 0; i < Rows.size(); ++i) {
      if (Rows[i].Shown == 0) continue;
      std::string label = ui::Application::LoadString(Rows[i].FieldId);
      if (label.empty() && Rows[i].FieldId == kDialLogField) label = "zykdialw.log";
      const int index = lines->AddString(label);
      lines->SetItemData(index, i);
      ++shown;
    }
  }
  // A count above 0 also means that lines is not null, as it only grows inside the check above.
  if (shown > 0) {
    lines->SetCurSel(0);
    // Called directly so that the explanation and value of the first line are filled in when the
    // dialog opens.
    OnSelChange();
  } else {
    ShowItem(kLines, false);
    ShowItem(kValue, false);
    for (uint32_t id : kStatusArea) EnableItem(id, false);
  }
  // With the focus here, F1 on a channel goes straight to the message code lookup in OnHelp.
  SetFocusItem(kUserStatus);
  return false;
}

bool CDlgCStat::OnCommand(uint32_t id, ui::Notification code) {
  if (id == kLines && code == ui::Notification::SelectionChanged) {
    OnSelChange();
    return true;
  }
  if (id == ui::IDHELP && code == ui::Notification::Clicked) {
    ui::Help(PanelHelpFile(), kHelpContext);
    return true;
  }
  return Dialog::OnCommand(id, code);
}

void CDlgCStat::OnSelChange() {
  auto* lines = Item<ui::ListBox>(kLines);
  if (lines == nullptr || lines->GetCurSel() < 0) return;
  const size_t index = static_cast<size_t>(lines->GetItemData(lines->GetCurSel()));
  // Guards the access below, as the index comes back from the list box and not from Rows itself.
  if (index >= Rows.size()) return;
  SelectedRow = static_cast<int32_t>(index);
  const CYKStatus& row = Rows[index];
  SetItemText(kExplanation, ui::Application::LoadString(row.HelpId));
  // Both value controls are hidden first, and the branch for the row's format then brings back the
  // one it filled. They would otherwise overlap in use when moving between a list row and a text
  // row.
  ShowItem(kValue, false);
  ShowItem(kValueList, false);
  char number[32];
  switch (row.Format) {
    case kText:
      SetItemText(kValue, TrimRight(row.ValueText));
      break;
    case kSigned:
      std::snprintf(number, sizeof number, "%d", static_cast<int>(row.Value));
      SetItemText(kValue, number);
      break;
    case kYesNo:
      SetItemText(kValue, ui::Application::LoadString(row.Value != 0 ? 240 : 242));
      break;
    case kUnsigned:
      std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(row.Value));
      SetItemText(kValue, number);
      break;
    case kList: {
      auto* list = Item<ui::ListBox>(kValueList);
      if (list == nullptr) return;
      list->ResetContent();
      int widest = 0;
      auto add = [&](const std::string& text) {
        list->AddString(text);
        widest = std::max(widest, list->TextWidth(text));
      };
      if (row.FieldId == kIdListField) {
        // The smaller of the two counts wins, and a negative IdCount counts as 0. With IdCount 5
        // and three names, three are listed; with -1, none.
        const size_t count = std::min(IdList.size(), static_cast<size_t>(std::max(IdCount, 0)));
        for (size_t i = 0; i < count; ++i) add(IdList[i]);
      } else if (row.FieldId == kDialLogField) {
        // Whole lines only: the text after the last line feed is not one.
        for (size_t begin = 0, end; (end = DialLog.find('\n', begin)) != std::string::npos; begin = end + 1)
          add(DialLog.substr(begin, end - begin));
      }
      // Set to the widest entry, measured while adding, so that long lines can be scrolled into
      // view.
      list->SetHorizontalExtent(widest);
      ShowItem(kValueList, true);
      // Leaves before the common ending, which would show the single-value control as well.
      return;
    }
    default:
      break;
  }
  ShowItem(kValue, true);
}

// F1 on a channel's user status asks for the topic of the message code
// under the mouse pointer (at the caret when the pointer is elsewhere);
// elsewhere the control's topic.
void CDlgCStat::OnHelp() {
  const uint32_t focused = FocusedItem();
  if (focused == kUserStatus && ComponentType == kTypeChannel) {
    if (auto* edit = Item<ui::Edit>(kUserStatus)) {
      int x = 0, y = 0;
      ui::GetCursorScreenPos(&x, &y);
      int at = edit->CharFromScreenPoint(x, y);
      // A negative position means that the pointer is not over the text, so the start of the
      // selection is used instead.
      if (at < 0) edit->GetSel(&at, nullptr);
      const std::string text = edit->GetText();
      // The line under it, at most 100 characters, and the place in it.
      const size_t place = std::min(static_cast<size_t>(std::max(at, 0)), text.size());
      size_t line_start = 0;
      // At place 0, place - 1 would wrap round and rfind would search the whole text from its end.
      if (place > 0) {
        // Searching from place - 1 keeps a position on a line feed in the line it ends. In "ab",
        // line feed, "cd", place 2 gives the line "ab" and place 4 gives "cd" with offset 1.
        const size_t feed = text.rfind('\n', place - 1);
        if (feed != std::string::npos) line_start = feed + 1;
      }
      const size_t line_end = std::min(text.find('\n', line_start), text.size());
      const std::string line = text.substr(line_start, std::min<size_t>(line_end - line_start, 100));
      // The position is passed relative to the line, not to the whole text. A topic of 0 means no
      // code was found, and the control's own topic is shown below.
      const uint32_t topic = xcsConvertTextToHelpId(line.c_str(), static_cast<int32_t>(place - line_start));
      if (topic != 0) {
        ui::Help(ChannelHelpFile(), topic);
        return;
      }
    }
  }
  const auto found = kHelpMap.find(focused);
  ui::Help(PanelHelpFile(), found != kHelpMap.end() ? found->second : kHelpContext);
}

}  // namespace yk::panel
