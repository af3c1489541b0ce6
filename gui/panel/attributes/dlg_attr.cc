/*
 * Runs the modal dialog that shows and edits the attributes of one component. DisplayDialog reads
 * the component, builds the rows and opens the dialog; the user picks a group, then a row, and
 * SelectRow shows the value control that fits the row's kind. Edits go through TrackText or
 * TrackNumber into the row's current value, while the initial value stays for comparison and for
 * Reset. The component is written to after the dialog has closed with OK and at least one row
 * differs. The counter filling_ keeps the dialog's own filling of controls from being taken for
 * edits.
 */
#include "gui/panel/attributes/dlg_attr.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "gui/panel/attributes/attr_tables.h"
#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/component.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/shell.h"

namespace yk::panel {

namespace {

constexpr uint32_t kNameField = 646;
constexpr uint32_t kTypeField = 647;
constexpr uint32_t kDescriptionField = 648;
// The three ids must stay consecutive: the button of group g is this id plus g, and OnCommand
// turns a click back into a group by subtracting.
constexpr uint32_t kFirstGroupButton = 649;  // 649, 650, 651
constexpr uint32_t kAttributeList = 652;
constexpr uint32_t kSpin = 653;
constexpr uint32_t kValueEdit = 654;
constexpr uint32_t kExplanation = 655;
constexpr uint32_t kValueText = 656;
constexpr uint32_t kNumberEdit = 657;
constexpr uint32_t kResetButton = 658;
constexpr uint32_t kChoiceList = 659;
constexpr uint32_t kPhoneList = 665;
constexpr uint32_t kChannelList = 668;
constexpr uint32_t kRangeMessage = 669;
// SelectRow hides this whole set before it shows what the new row needs. A value control left out
// of it would stay visible beside the next row's.
constexpr uint32_t kValueControls[] = {kValueText,  kValueEdit, kNumberEdit,  kChoiceList,
                                       kSpin,       kPhoneList, kChannelList, kRangeMessage};

// Said when the queue manager did not take the changes.
constexpr uint32_t kNotSavedText = 1073;

constexpr char kHelpFile[] = "ykpanel.hlp";
// The longest number text.
constexpr size_t kMaxNumberText = 19;

struct HelpEntry {
  uint32_t control;
  uint32_t context;
};
// Gives the help context of the control that has the focus. The controls that can hold a value
// share context 3027, as they take turns in the same role.
constexpr HelpEntry kHelpMap[] = {
    {1, 3015},    {2, 3016},    {9, 3017},    {646, 3012},  {648, 3013},  {647, 3014},  {649, 3021},
    {650, 3022},  {651, 3023},  {652, 3024},  {655, 3026},  {658, 3025},  {591, 3011},  {592, 3020},
    {653, 3027},  {654, 3027},  {656, 3027},  {657, 3027},  {659, 3027},  {665, 3027},  {668, 3027},
};

std::string Text(uint32_t id) { return ui::Application::LoadString(id); }

// The group (0 changeable main, 1 read-only main, 2 further) of a row.
int GroupOf(const CYKAttribute& row) {
  // A row that is not a main attribute goes to group 2 whether it is editable or not; Editable
  // only separates groups 0 and 1.
  if (row.MainAttribute == 0) return 2;
  return row.Editable != 0 ? 0 : 1;
}

// What a text row shows: the text without trailing blanks; a password
// twelve "*" when it is set, nothing when it is empty.
std::string ShownValue(const CYKAttribute& row) {
  // The emptiness test uses the real text, but what is returned for a password is the row's
  // ShownText, so the password itself does not reach the control.
  if (row.ValueType == kTextPassword) return TrimRight(row.CurrentText).empty() ? std::string() : row.ShownText();
  return TrimRight(row.CurrentText);
}

// Whether digits typed after a number of `magnitude` (negative: after its
// "-") can still bring it within [minimum, maximum].
bool DigitsCanReach(int64_t magnitude, bool negative, int64_t minimum, int64_t maximum) {
  // Each turn stands for one more digit. With "1" and the range 100 to 999999999 the first turn
  // covers 10 to 19 and misses, the second covers 100 to 199 and succeeds. With "20" and 0 to 9
  // the reachable numbers start at 200 and only grow, so the answer is false. The arithmetic is
  // 64-bit because the products pass the 32-bit limit.
  for (int64_t scale = 10; magnitude * scale <= int64_t{10} * INT32_MAX + 9; scale *= 10) {
    const int64_t low = magnitude * scale, high = low + scale - 1;
    if (negative ? -high <= maximum && -low >= minimum : low <= maximum && high >= minimum) return true;
  }
  return false;
}

}  // namespace

CDlgAttr::CDlgAttr(ui::Window* parent, PanelMain* main) : Dialog(179, parent), main_(main) {}
CDlgAttr::~CDlgAttr() = default;

// Returns 1 only when WriteBack reported success, and 0 after Cancel, after OK without changes and
// after a failed write. A null component still opens the dialog, with type 0 and no rows.
int CDlgAttr::DisplayDialog(CYKComponent* component) {
  ModelTrace(4, "dlgattr - into    DisplayDialog %08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(component)));
  component_ = component;
  type_ = component != nullptr ? component->GetType() : 0;
  // The object can be displayed more than once, so the rows, counter, selection and closing flag
  // of the previous run are cleared first.
  rows_.clear();
  changed_count_ = 0;
  selected_ = -1;
  ending_ = false;
  if (component_ != nullptr && !attributes_loaded_) {
    // What cannot be read cannot be changed: a queue manager or queue that
    // does not run opens view-only. One that was stopped and started again
    // by another program since this thread connected is read through a new
    // connection, not shown with what the lost one last read.
    if (type_ == kTypeQueueManager) {
      auto* qmgr = static_cast<CYKQueueManager*>(component_);
      // The replacement has to come before the load, which would otherwise go through the lost
      // connection.
      qmgr->ReplaceLostConnection();
      if (qmgr->LoadYKAttributes() == 0) read_only_ = true;
    }
    if (type_ == kTypeQueue) {
      auto* queue = static_cast<CYKQueue*>(component_);
      CYKQueueManager* owner = queue->GetOwningQueueManager();
      if (owner != nullptr) owner->ReplaceLostConnection();
      // A queue is read through the connection of its queue manager. Without an owner or a
      // connection handle the load is skipped and the dialog only shows values.
      if (owner == nullptr || owner->GetConnectionHandle(1) == 0) {
        read_only_ = true;
      } else {
        queue->LoadYKAttributes();
      }
    }
    if (type_ == kTypeChannel) static_cast<CYKChannel*>(component_)->LoadYKAttributes();
  }
  if (type_ == kTypeChannelGroup) {
    CYKQueueManager* owner = static_cast<CYKChannelGroup*>(component_)->GetOwningQueueManager();
    // The channels are loaded before BuildRows and before the channel list is filled, and this
    // happens even when the attributes count as loaded already.
    if (owner != nullptr) owner->LoadChannels(0);
  }
  if (component_ != nullptr) {
    // The cuts at 48 and 64 match the limits TextLimit gives for subkinds 17 and 18; shorter texts
    // pass unchanged.
    name_text_ = component_->GetTrimmedName().substr(0, 48);
    description_text_ = component_->GetTrimmedDescription().substr(0, 64);
    type_text_ = TypeText().substr(0, 48);
    BuildRows();
  }
  group_ = 0;
  const int result = DoModal();
  bool written = false;
  // The edits live in the rows until this point, so Cancel needs no undo: the rows are just not
  // written.
  if (result == static_cast<int>(ui::IDOK) && changed_count_ != 0) {
    written = WriteBack();
    // The queue manager may have stopped, or the object gone (a connection
    // or a channel group deleted or replaced by another administrator),
    // while the dialog was open: changes not taken are said, not passed over.
    if (!written)
      ui::MessageBox(parent(), kNotSavedText, {name_text_}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
  }
  // Restarted only after the write, and only if OnInitDialog found the timer running, so no
  // refresh by the timer falls into the editing or the write-back.
  if (main_ != nullptr && timer_was_active_) main_->StartRefreshTimer();
  timer_was_active_ = false;
  ModelTrace(8, "dlgattr - leaving DisplayDialog, fAttrsChanged=%d", written ? 1 : 0);
  return written ? 1 : 0;
}

// Prepares the controls from the rows that DisplayDialog built. The read-only conversion must come
// before the rows are counted, because GroupOf looks at Editable.
bool CDlgAttr::OnInitDialog() {
  if (main_ != nullptr) {
    timer_was_active_ = main_->IsRefreshTimerActive();
    main_->StopRefreshTimer();
  }
  value_edit_.Attach(*this, kValueEdit);
  SetItemText(kNameField, name_text_);
  SetItemText(kTypeField, type_text_);
  SetItemText(kDescriptionField, description_text_);
  // In a read-only dialog main rows move from group 0 to group 1. Range rows become text rows, so
  // a number appears in the plain text control without editor or arrows, and the number checks,
  // which ask for kKindRange, leave it alone.
  if (read_only_) {
    for (auto& row : rows_) {
      row->Editable = 0;
      if (row->Kind == kKindRange) {
        row->Kind = kKindText;
        row->CurrentText = row->InitialText = std::to_string(row->CurrentNumber);
      }
    }
  }
  if (auto* number = Item<ui::Edit>(kNumberEdit)) {
    // Nineteen characters are as many digits as the largest 64-bit number has, which is the type
    // ReadNumber parses into.
    number->SetLimitText(static_cast<int>(kMaxNumberText));
    number->SetEnterHook([this] {
      int32_t value = 0;
      // The hook answers true only after it has put up the range message; with a valid number or
      // no selected row it answers false.
      if (Selected() == nullptr || ReadNumber(&value) == NumberText::kInRange) return false;
      ShowRangeMessage(true);
      return true;
    });
  }
  int counts[3] = {0, 0, 0};
  for (const auto& row : rows_) ++counts[GroupOf(*row)];
  group_ = 2;
  // Counting down leaves group_ at the lowest group that has rows: counts of 0, 3 and 5 end with
  // group 1. If all three are empty it stays 2 and no button is checked.
  for (int g = 2; g >= 0; --g) {
    auto* button = Item<ui::Button>(kFirstGroupButton + g);
    if (button != nullptr) button->SetCheck(0);
    EnableItem(kFirstGroupButton + g, counts[g] != 0);
    if (counts[g] != 0) group_ = g;
  }
  if (auto* button = Item<ui::Button>(kFirstGroupButton + group_); button != nullptr && counts[group_] != 0)
    button->SetCheck(1);
  EnableItem(kResetButton, false);
  ShowGroup(group_);
  return true;
}

// Fills the list with the rows of one group and selects the first. The list holds a part of rows_,
// so each entry carries its index into rows_ as item data, and code that handles a selection must
// use that and not the list position.
void CDlgAttr::ShowGroup(int group) {
  group_ = group;
  auto* list = Item<ui::ListBox>(kAttributeList);
  if (list == nullptr) return;
  list->ResetContent();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (GroupOf(*rows_[i]) != group) continue;
    const int index = list->AddString(Text(LabelStringId(rows_[i]->LabelId)));
    list->SetItemData(index, i);
  }
  if (list->GetCount() > 0) {
    list->SetCurSel(0);
    SelectRow(static_cast<int>(list->GetItemData(0)));
  } else {
    // An empty group has no selected row. Selected() then gives null, which the edit handlers test
    // for before they touch a row.
    selected_ = -1;
    for (uint32_t id : kValueControls) ShowItem(id, false);
    SetItemText(kExplanation, "");
  }
}

CYKAttribute* CDlgAttr::Selected() const {
  return selected_ >= 0 && static_cast<size_t>(selected_) < rows_.size() ? rows_[selected_].get() : nullptr;
}

const AttributeRange* CDlgAttr::RangeOf(const CYKAttribute& row) const {
  return static_cast<const AttributeRange*>(row.Range);
}

// Brings one row into the value area. It reads from the row's current value, so it also serves
// OnReset to redraw the row after the values went back.
void CDlgAttr::SelectRow(int index) {
  selected_ = index;
  // A number left unfinished in the previous row is dropped here. That row keeps its last number
  // within range, since others are not tracked, and so OK can be enabled again below.
  number_pending_ = false;
  CYKAttribute* row = Selected();
  if (row == nullptr) return;
  // Raised after the null test, so the early return cannot leave it unbalanced. While it is above
  // zero OnCommand ignores the change notices that filling the controls causes.
  ++filling_;
  EnableItem(ui::IDOK, true);
  SetItemText(kExplanation, Text(row->HelpId));
  for (uint32_t id : kValueControls) ShowItem(id, false);
  if (read_only_) {
    for (uint32_t id : {kChoiceList, kPhoneList, kChannelList}) EnableItem(id, false);
  }
  switch (row->Kind) {
    case kKindText:
      if (row->Editable != 0) {
        // Name rows get a validator; the other text rows pass null so that the validator of a name
        // row shown before does not stay in force.
        value_edit_.SetValidator(row->ValueType == kTextName ? new ui::CQMgrNameValidator() : nullptr);
        if (ui::Edit* edit = value_edit_.edit()) edit->SetLimitText(TextLimit(row->ValueType));
        SetItemText(kValueEdit, ShownValue(*row));
        ShowItem(kValueEdit);
      } else {
        SetItemText(kValueText, ShownValue(*row));
        ShowItem(kValueText);
      }
      break;
    case kKindList:
      FillChoiceList(*row);
      ShowItem(kChoiceList);
      break;
    case kKindRange:
      SetItemText(kNumberEdit, std::to_string(row->CurrentNumber));
      if (auto* spin = Item<ui::SpinButton>(kSpin)) {
        // The control's own position stays in the middle: the dialog moves
        // the number by the step of each increment the control reports.
        spin->SetRange(1, 100);
        spin->SetPos(50);
        std::vector<ui::SpinAcceleration> accelerations;
        if (const AttributeRange* range = RangeOf(*row)) {
          // The increments handed over are indexes, not amounts. OnSpin looks up the amount in the
          // range's step table, so an increment of 3 moves the number by 51.
          for (int32_t i = 0; i < range->accelerator_count; ++i)
            accelerations.push_back({range->accelerators[i].seconds, range->accelerators[i].increment});
        }
        spin->SetAccelerations(std::move(accelerations));
      }
      ShowItem(kNumberEdit);
      ShowItem(kSpin);
      break;
    case kKindSpecial:
      if (row->ValueType == kSpecialChannels) {
        FillChannelList(*row);
        ShowItem(kChannelList);
      } else if (row->ValueType == kSpecialPhoneEntry) {
        FillPhoneList(*row);
        ShowItem(kPhoneList);
      }
      break;
  }
  --filling_;
}

// Fills the box from one of three sources: the queue managers, the channel groups of the chosen
// queue manager, or a fixed list. If nothing matches the current value, the selection stays -1.
void CDlgAttr::FillChoiceList(CYKAttribute& row) {
  auto* combo = Item<ui::ComboBox>(kChoiceList);
  if (combo == nullptr) return;
  combo->ResetContent();
  CYKSettings* model = main_ != nullptr ? &main_->Model() : nullptr;
  const std::string current = TrimRight(row.CurrentText);
  int selection = -1;
  auto add_text = [&](const std::string& text) {
    const int index = combo->AddString(text);
    if (text == current) selection = index;
  };
  if (row.ValueType == kListQueueManagers) {
    for (size_t i = 0; model != nullptr && i < model->GetQueueManagerCount(); ++i) {
      CYKQueueManager* qmgr = model->GetQueueManager(i);
      if (qmgr->IsSelectable()) add_text(qmgr->GetTrimmedName());
    }
  } else if (row.ValueType == kListChannelGroups) {
    std::string qmgr_name;
    for (const auto& other : rows_) {
      // The name comes from the current text of the queue manager row, so a choice made in this
      // dialog but not yet saved already decides which groups are offered.
      if (other->ValueType == kListQueueManagers && other->Kind == kKindList) qmgr_name = TrimRight(other->CurrentText);
    }
    for (size_t i = 0; model != nullptr && i < model->GetChannelGroupCount(); ++i) {
      CYKChannelGroup* group = model->GetChannelGroup(i);
      CYKQueueManager* owner = group->GetOwningQueueManager();
      if (group->IsSelectable() && owner != nullptr && owner->GetTrimmedName() == qmgr_name)
        add_text(group->GetTrimmedName());
    }
    // String 225 is offered after the groups and stands for having none. OnChoiceChanged writes
    // the same text into the row, which is how it is found as the selection here.
    add_text(Text(225));
  } else {
    const std::span<const ListEntry> entries = FixedList(row.ValueType);
    for (size_t i = 0; i < entries.size(); ++i) {
      const int index = combo->AddString(entries[i].text != nullptr ? entries[i].text : Text(entries[i].string_id));
      // The item data is the index into the fixed list. OnChoiceChanged uses it to get the entry's
      // number back.
      combo->SetItemData(index, i);
      const bool chosen = row.ValueType == kListYesNo ? (entries[i].number != 0) == (row.CurrentNumber != 0)
                                                      : entries[i].number == row.CurrentNumber;
      if (chosen && selection < 0) selection = index;
    }
  }
  combo->SetCurSel(selection);
}

// The row's text is a string with one character for each selectable channel, in the order of
// SelectableChannels. With three channels "101" selects the first and third, and channels beyond
// the end of the text count as not selected.
void CDlgAttr::FillChannelList(CYKAttribute& row) {
  auto* list = Item<ui::ListBox>(kChannelList);
  if (list == nullptr) return;
  list->ResetContent();
  const std::vector<std::string> names = SelectableChannels();
  for (size_t i = 0; i < names.size(); ++i) {
    const bool selected = i < row.CurrentText.size() && row.CurrentText[i] == '1';
    // A read-only list leaves out the unselected channels, so its positions no longer match those
    // in the text. For that reason OnChannelsChanged must not rebuild the text from such a list.
    if (read_only_ && !selected) continue;
    const int index = list->AddString(names[i]);
    list->SetSel(index, selected);
  }
}

// The first entry means no phone entry and has item data 0; the entry at index i of the model
// carries i + 1. OnPhoneChanged subtracts the 1 again.
void CDlgAttr::FillPhoneList(CYKAttribute& row) {
  auto* list = Item<ui::ListBox>(kPhoneList);
  if (list == nullptr) return;
  list->ResetContent();
  const int none = list->AddString(Text(225));
  list->SetItemData(none, 0);
  int selection = none;
  int widest = list->TextWidth(Text(225));
  CYKSettings* model = main_ != nullptr ? &main_->Model() : nullptr;
  // The row's entry, when it has one, by its whole name.
  const std::string current = phone_entry_ != nullptr ? TrimRight(row.CurrentText) : std::string();
  for (size_t i = 0; model != nullptr && i < model->GetPhoneEntryCount(); ++i) {
    const std::string name = model->GetPhoneEntry(i)->GetTrimmedName();
    const int index = list->AddString(name);
    list->SetItemData(index, i + 1);
    widest = std::max(widest, list->TextWidth(name));
    // The first entry with the name wins; without a match the selection stays on the first line.
    if (!current.empty() && name == current && selection == none) selection = index;
  }
  list->SetHorizontalExtent(widest);
  list->SetCurSel(selection);
}

// --- Change tracking -------------------------------------------------------

void CDlgAttr::MarkChanged(CYKAttribute& row, bool differs) {
  if (differs) {
    EnableItem(kResetButton, true);
    if (row.Changed == 0) {
      row.Changed = 1;
      ++changed_count_;
    }
  } else if (row.Changed != 0) {
    row.Changed = 0;
    --changed_count_;
    if (changed_count_ == 0) EnableItem(kResetButton, false);
  }
}

void CDlgAttr::TrackText(CYKAttribute& row, const std::string& text) {
  // Trailing blanks do not count as a change, so adding one to "abc" leaves the row untouched. The
  // second comparison is against the initial text, which is what lets typing the old value again
  // undo the mark.
  if (TrimRight(text) == TrimRight(row.CurrentText)) return;
  row.CurrentText = text;
  MarkChanged(row, TrimRight(text) != TrimRight(row.InitialText));
}

void CDlgAttr::TrackNumber(CYKAttribute& row, int32_t number) {
  if (number == row.CurrentNumber) return;
  row.CurrentNumber = number;
  MarkChanged(row, number != row.InitialNumber);
}

// Routes the control notices to their handlers. Group buttons, Reset and Help come before the
// filling_ test and work regardless of it; the value controls come after it and are heard only
// when the user changes them.
bool CDlgAttr::OnCommand(uint32_t id, ui::Notification code) {
  using ui::Notification;
  if (id >= kFirstGroupButton && id < kFirstGroupButton + 3 && code == Notification::Clicked) {
    ShowGroup(static_cast<int>(id - kFirstGroupButton));
    return true;
  }
  if (id == kResetButton && code == Notification::Clicked) {
    OnReset();
    return true;
  }
  if (id == ui::IDHELP && code == Notification::Clicked) {
    uint32_t context = 3000;
    switch (type_) {
      case kTypeConnection: context = 3001; break;
      case kTypeQueueManager: context = 3002; break;
      case kTypeQueue: context = 3003; break;
      case kTypeChannelGroup: context = 3004; break;
      case kTypeChannel: context = 3005; break;
    }
    ui::Help(kHelpFile, context);
    return true;
  }
  if (filling_ > 0) return Dialog::OnCommand(id, code);
  if (id == kAttributeList && code == Notification::SelectionChanged) {
    auto* list = Item<ui::ListBox>(kAttributeList);
    const int index = list != nullptr ? list->GetCurSel() : -1;
    if (index >= 0) SelectRow(static_cast<int>(list->GetItemData(index)));
    return true;
  }
  if (id == kValueEdit && code == Notification::Changed) {
    OnValueEdited();
    return true;
  }
  if (id == kNumberEdit && code == Notification::Changed) {
    OnNumberEdited();
    return true;
  }
  if (id == kNumberEdit && code == Notification::KillFocus) {
    // An unfinished number is reported when the field is left, but not when the focus goes to the
    // closing question, which sets ending_ first.
    if (number_pending_ && !ending_) ShowRangeMessage(false);
    return true;
  }
  if (id == kChoiceList && code == Notification::SelectionChanged) {
    OnChoiceChanged();
    return true;
  }
  if (id == kChannelList && code == Notification::SelectionChanged) {
    OnChannelsChanged();
    return true;
  }
  if (id == kPhoneList && code == Notification::SelectionChanged) {
    OnPhoneChanged();
    return true;
  }
  return Dialog::OnCommand(id, code);
}

bool CDlgAttr::OnNotify(uint32_t id, const ui::NotifyInfo& info) {
  if (id == kSpin && info.code == ui::NotifyCode::SpinDelta) {
    // The difference between the new and the old position is the signed increment from the
    // acceleration table.
    OnSpin(info.index - info.old_index);
    return true;  // the control's position stays; the number moved
  }
  return Dialog::OnNotify(id, info);
}

void CDlgAttr::OnValueEdited() {
  CYKAttribute* row = Selected();
  if (row == nullptr || row->Kind != kKindText || row->Editable == 0) return;
  // The editor's limit is the row's field width: the text is taken whole
  // (a connection name fills up to 264 bytes, its port at the end).
  const std::string text = GetItemText(kValueEdit);
  TrackText(*row, text);
  // The row at index 1 of rows_ is the description, so the field at the top follows the typing.
  // OnReset restores that field.
  if (selected_ == 1) SetItemText(kDescriptionField, text);
}

void CDlgAttr::OnChoiceChanged() {
  CYKAttribute* row = Selected();
  auto* combo = Item<ui::ComboBox>(kChoiceList);
  if (row == nullptr || combo == nullptr || row->Kind != kKindList || row->Editable == 0) return;
  const int index = combo->GetCurSel();
  if (index < 0) return;
  if (row->Numeric != 0) {
    const std::span<const ListEntry> entries = FixedList(row->ValueType);
    const uint64_t entry = combo->GetItemData(index);
    // The index is checked against the list before use, so item data that points past the end
    // changes nothing.
    if (entry < entries.size()) TrackNumber(*row, entries[entry].number);
    return;
  }
  const std::string before = TrimRight(row->CurrentText);
  TrackText(*row, combo->GetItemText(index));
  // If the same queue manager was picked again, TrackText left the row alone and the two texts
  // agree, so the chosen group is kept.
  if (type_ != kTypeConnection || row->ValueType != kListQueueManagers || TrimRight(row->CurrentText) == before)
    return;
  // Another queue manager: the group chosen belonged to the old one.
  const std::string none = Text(225);
  bool reset = false;
  for (auto& other : rows_) {
    if (other->ValueType != kListChannelGroups || TrimRight(other->CurrentText) == none) continue;
    // Going through TrackText keeps the change count right. The group box needs no refilling now,
    // because the queue manager row is the one on display; selecting the group row builds its list
    // afresh.
    TrackText(*other, none);
    reset = true;
  }
  if (reset) ui::MessageBox(this, 556, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
}

// Sorts the typed text into in range, still on its way or refused, and writes the result only when
// it is in range. A row without a range is held to the 32-bit limits.
CDlgAttr::NumberText CDlgAttr::ReadNumber(int32_t* number) const {
  const CYKAttribute* row = Selected();
  const AttributeRange* range = row != nullptr ? RangeOf(*row) : nullptr;
  const int64_t minimum = range != nullptr ? range->minimum : INT32_MIN;
  const int64_t maximum = range != nullptr ? range->maximum : INT32_MAX;
  const std::string text = GetItemText(kNumberEdit);
  if (text.empty()) return NumberText::kOnItsWay;  // emptied to type anew
  // A lone minus sign can only lead somewhere when the range has negative numbers.
  if (text == "-") return minimum < 0 ? NumberText::kOnItsWay : NumberText::kRefused;
  if (text.size() > kMaxNumberText) return NumberText::kRefused;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text that is not a number to its last character is refused, as is one that overflows 64 bits.
  // The parser takes no leading blank or plus sign either.
  if (error != std::errc() || end != text.data() + text.size()) return NumberText::kRefused;
  if (value >= minimum && value <= maximum) {
    *number = static_cast<int32_t>(value);
    return NumberText::kInRange;
  }
  // "1" of "150": digits still to come may bring it within the range.
  const bool negative = text[0] == '-';
  // Further digits only move a number further from zero, so one already beyond 32 bits cannot come
  // back into a range.
  if (value < INT32_MIN || value > INT32_MAX) return NumberText::kRefused;
  return DigitsCanReach(negative ? -value : value, negative, minimum, maximum) ? NumberText::kOnItsWay
                                                                               : NumberText::kRefused;
}

// Blocks OK and shows the limits beside the field. With select the typed text is marked so that
// the next key replaces it; during typing this is left off so the cursor is not disturbed.
void CDlgAttr::ShowRangeMessage(bool select) {
  const CYKAttribute* row = Selected();
  const AttributeRange* range = row != nullptr ? RangeOf(*row) : nullptr;
  if (range == nullptr) return;
  number_pending_ = false;
  EnableItem(ui::IDOK, false);
  if (select) {
    if (auto* edit = Item<ui::Edit>(kNumberEdit)) edit->SetSel(0, -1);
  }
  ui::Control* message = Item(kRangeMessage);
  // Once the message is visible it is neither formatted again nor does the beep sound at each
  // further key. Blocking OK comes before this return, so it happens in both cases.
  if (message == nullptr || message->IsVisible()) return;
  const ui::ResourceLibrary* resources = ui::Application::Resources();
  SetItemText(kRangeMessage,
              resources != nullptr
                  ? resources->Format(1070, {std::to_string(range->minimum), std::to_string(range->maximum)})
                  : std::string());
  ShowItem(kRangeMessage);
  ui::Beep(ui::BeepKind::Exclamation);
}

// Follows each key in the number field. With the range 1 to 10000, "150" is tracked at once, an
// empty field waits with OK disabled, and "10001" is refused because more digits only lead further
// away.
void CDlgAttr::OnNumberEdited() {
  CYKAttribute* row = Selected();
  if (row == nullptr || row->Kind != kKindRange) return;
  int32_t number = 0;
  switch (ReadNumber(&number)) {
    case NumberText::kInRange:
      number_pending_ = false;
      ShowItem(kRangeMessage, false);
      TrackNumber(*row, number);
      EnableItem(ui::IDOK, true);
      break;
    case NumberText::kOnItsWay:
      // Reported when the field is left or OK is asked for.
      number_pending_ = true;
      ShowItem(kRangeMessage, false);
      EnableItem(ui::IDOK, false);
      break;
    case NumberText::kRefused:
      // Said beside the field, which keeps the focus and every key typed.
      ShowRangeMessage(false);
      break;
  }
}

// The last test before OK goes on. Here a number still on its way counts as wrong too, since no
// further digits will come.
bool CDlgAttr::CheckPendingNumber() {
  CYKAttribute* row = Selected();
  if (row == nullptr || row->Kind != kKindRange) return true;
  int32_t number = 0;
  if (ReadNumber(&number) == NumberText::kInRange) return true;
  ShowRangeMessage(true);
  SetFocusItem(kNumberEdit);
  return false;
}

// Moves the number by the step that belongs to the reported increment. From 100 in a depth row,
// increment 3 leads to 100 + 51 = 151 and increment -2 to 100 - 5 = 95.
void CDlgAttr::OnSpin(int increment) {
  CYKAttribute* row = Selected();
  const AttributeRange* range = row != nullptr ? RangeOf(*row) : nullptr;
  if (range == nullptr || row->Kind != kKindRange || increment == 0) return;
  // The step table ends at index 14, so larger increments are cut to that.
  const int magnitude = std::min(std::abs(increment), 14);
  int64_t number = row->CurrentNumber;
  const std::string text = GetItemText(kNumberEdit);
  int64_t typed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), typed);
  // What stands in the field takes precedence over the row, because a typed number outside the
  // range has not been tracked. Text that is not a number falls back to the last tracked one.
  if (error == std::errc() && end == text.data() + text.size() && !text.empty()) number = typed;
  number += increment > 0 ? range->steps[magnitude] : -static_cast<int64_t>(range->steps[magnitude]);
  // The result stops at the nearer limit: in a priority row an arrow up at 9 stays at 9.
  number = std::clamp<int64_t>(number, range->minimum, range->maximum);
  SetItemText(kNumberEdit, std::to_string(number));  // tracked as an edit
  EnableItem(ui::IDOK, true);
}

void CDlgAttr::OnChannelsChanged() {
  CYKAttribute* row = Selected();
  auto* list = Item<ui::ListBox>(kChannelList);
  if (row == nullptr || list == nullptr || row->ValueType != kSpecialChannels || read_only_) return;
  std::string selection;
  // Rebuilds the selection text by position, so the list must show the channels in the order
  // FillChannelList added them.
  for (int i = 0; i < list->GetCount(); ++i) selection += list->GetSel(i) ? '1' : '0';
  TrackText(*row, selection);
}

void CDlgAttr::OnPhoneChanged() {
  CYKAttribute* row = Selected();
  auto* list = Item<ui::ListBox>(kPhoneList);
  if (row == nullptr || list == nullptr || row->ValueType != kSpecialPhoneEntry || read_only_) return;
  const int index = list->GetCurSel();
  if (index < 0) return;
  const uint64_t entry = list->GetItemData(index);
  CYKSettings* model = main_ != nullptr ? &main_->Model() : nullptr;
  // The entry itself is kept beside its name in the row. It is null for the first line, and
  // FillPhoneList relies on that to select the line again.
  phone_entry_ = entry != 0 && model != nullptr ? model->GetPhoneEntry(entry - 1) : nullptr;
  TrackText(*row, list->GetItemText(index));
}

// Puts each row back to its initial value, not just the one on display. The phone entry must be
// restored before SelectRow, which may fill the phone list from it.
void CDlgAttr::OnReset() {
  for (auto& row : rows_) {
    row->CurrentText = row->InitialText;
    row->CurrentNumber = row->InitialNumber;
    row->Changed = 0;
  }
  changed_count_ = 0;
  phone_entry_ = initial_phone_entry_;
  SetItemText(kDescriptionField, description_text_);
  EnableItem(kResetButton, false);
  EnableItem(ui::IDOK, true);
  SelectRow(selected_);
}

// --- Closing ----------------------------------------------------------------

void CDlgAttr::OnOK() {
  // The number is checked first, so neither the group test nor the question appears while the
  // field holds something that cannot be taken.
  if (!CheckPendingNumber()) return;
  if (type_ == kTypeChannelGroup && !read_only_) {
    // A group that starts neither a listener nor a channel does nothing.
    bool listener = false, channels = false;
    for (const auto& row : rows_) {
      // Labels 233 and 236 are the channel group's yes/no row and its channel selection in the
      // descriptor table. A selection of only "0" characters means no channel, so one "1" is
      // enough to pass.
      if (row->LabelId == 233) listener = row->CurrentNumber != 0;
      if (row->LabelId == 236) channels = row->CurrentText.find('1') != std::string::npos;
    }
    if (!listener && !channels) {
      ui::Beep(ui::BeepKind::Exclamation);
      ui::MessageBox(this, 1055, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
      return;
    }
  }
  EndAfterQuestion(ui::IDOK, !no_confirm_ok_, 226);
}

// The question is asked here too when there are changes, unless it is switched off; DisplayDialog
// then writes nothing because the result is not OK.
void CDlgAttr::OnCancel() { EndAfterQuestion(ui::IDCANCEL, !no_confirm_cancel_, 227); }

void CDlgAttr::EndAfterQuestion(uint32_t result, bool ask, uint32_t question) {
  // While the question is open, the number field losing the focus to it is
  // no reason for a range message.
  ending_ = true;
  // Without changes the dialog closes at once. Any answer but Yes returns to the dialog with the
  // rows as they were.
  if (changed_count_ != 0 && ask &&
      ui::MessageBox(this, question, {}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) != static_cast<int>(ui::IDYES)) {
    // Cleared again so that leaving the number field later reports an unfinished number as before.
    ending_ = false;
    return;
  }
  EndDialog(static_cast<int>(result));
}

// Opens the help for the focused control, or, if the map does not list it, the same page as the
// Help button, chosen by component type.
void CDlgAttr::OnHelp() {
  const uint32_t focused = FocusedItem();
  for (const HelpEntry& entry : kHelpMap) {
    if (entry.control == focused) {
      ui::Help(kHelpFile, entry.context);
      return;
    }
  }
  OnCommand(ui::IDHELP, ui::Notification::Clicked);
}

}  // namespace yk::panel
