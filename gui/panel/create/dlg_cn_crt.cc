/*
 * Builds a connection record from the user's choices, has the configuration library create it, and
 * updates the model. The connection kind steers the dialog: 0 takes a queue manager, 1 adds one of
 * its channel groups, and 2 adds a phone-book entry as well. A change of kind or queue manager
 * refills the group list from the library's records, and OnOK then checks that the parts needed by
 * the kind are selected. If the connection is to start at logon, the flag is taken from all
 * connections after creation and set again on the new one.
 */
#include "gui/panel/create/dlg_cn_crt.h"

#include <algorithm>
#include <cstring>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/replaced_record.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/controls.h"
#include "gui/ui/shell.h"
#include "platform/dialup/ras_connection.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel {
namespace {

constexpr uint32_t kName = 646;
constexpr uint32_t kDescription = 648;
constexpr uint32_t kKind = 661;
constexpr uint32_t kQMgrs = 693;
constexpr uint32_t kGroups = 694;
constexpr uint32_t kEntries = 695;
constexpr uint32_t kAutostart = 704;
constexpr uint32_t kReplace = 705;
constexpr uint32_t kCommandServer = 748;

// The phone book's entry names, through the application's dial-up object.
std::vector<std::string> PhoneBookEntries() {
  // There may be no installed host, or a host without a dial-up object; in both cases the phone
  // book is read directly.
  dialup::RasConnection* dial_up = InstalledModelHost() != nullptr ? InstalledModelHost()->DialUp() : nullptr;
  if (dial_up == nullptr) return dialup::ReadPhoneBook();
  std::vector<std::string> entries;
  // Get(1) begins the enumeration, Get(0) moves on, and null ends it. Each name is copied into a
  // string before the next call.
  for (const char* entry = dial_up->Get(1); entry != nullptr; entry = dial_up->Get(0)) entries.push_back(entry);
  return entries;
}

// Sets the scroll width to the widest entry, so that long names can be scrolled into view; an
// empty list gives 0.
void SetExtent(ui::ListBox* list) {
  int widest = 0;
  for (int i = 0; i < list->GetCount(); ++i) widest = std::max(widest, list->TextWidth(list->GetItemText(i)));
  list->SetHorizontalExtent(widest);
}

}  // namespace

bool CDlgCNCrt::Checked(uint32_t id) const {
  auto* check = Item<ui::Button>(id);
  return check != nullptr && check->GetCheck() != 0;
}

int CDlgCNCrt::Kind() const {
  auto* kind = Item<ui::ComboBox>(kKind);
  // The kind is the item data stored in OnInitDialog, not the position in the box. A missing box
  // or no selection counts as kind 0, the one needing neither group nor phone-book entry.
  return kind != nullptr && kind->GetCurSel() >= 0 ? static_cast<int>(kind->GetItemData(kind->GetCurSel())) : 0;
}

bool CDlgCNCrt::OnInitDialog() {
  MethodTrace trace("dlgcncrt", "OnInitDialog");
  name_edit_.Attach(*this, kName);
  name_edit_.SetValidator(new ui::CQMgrNameValidator);
  if (auto* description = Item<ui::Edit>(kDescription)) description->SetLimitText(64);
  EnableItem(ui::IDOK, false);
  EnableItem(kReplace, false);
  if (auto* kind = Item<ui::ComboBox>(kKind)) {
    // Texts 891, 892 and 893 get the kinds 0, 1 and 2 as item data.
    for (int i = 0; i < 3; ++i) kind->SetItemData(kind->AddString(Text(891 + i)), static_cast<uint64_t>(i));
    kind->SetCurSel(0);
  }
  qmgrs_ = ListQueueManagers(4);
  auto* qmgrs = Item<ui::ListBox>(kQMgrs);
  FillQueueManagerList(qmgrs, qmgrs_);
  if (qmgrs != nullptr && qmgrs->GetCount() > 0) qmgrs->SetCurSel(0);
  if (auto* entries = Item<ui::ListBox>(kEntries)) {
    for (const std::string& entry : PhoneBookEntries()) entries->AddString(entry);
    SetExtent(entries);
    if (entries->GetCount() > 0) {
      entries->SetCurSel(0);
    } else {
      // With no entries nothing can be selected here, so OnOK refuses kind 2.
      entries->Enable(false);
    }
  }
  return true;
}

bool CDlgCNCrt::OnCommand(uint32_t id, ui::Notification code) {
  if (id == kName && code == ui::Notification::Changed) {
    OnChangeEditName();
    return true;
  }
  if (id == kKind && code == ui::Notification::SelectionChanged) {
    OnSelchangeComboCntype();
    return true;
  }
  if (id == kQMgrs && code == ui::Notification::SelectionChanged) {
    OnSelchangeListQm();
    return true;
  }
  return Dialog::OnCommand(id, code);
}

void CDlgCNCrt::OnChangeEditName() {
  MethodTrace trace("dlgcncrt", "OnChangeEditName");
  const std::string name = GetItemText(kName);
  auto* qmgrs = Item<ui::ListBox>(kQMgrs);
  // Without a queue manager there is nothing to connect to.
  EnableItem(ui::IDOK, !name.empty() && qmgrs != nullptr && qmgrs->GetCurSel() >= 0);
  // Answers for the name as typed now; OnOK asks again before it creates anything.
  const bool exists = !name.empty() && ZYKUDoesConnExist(0, Pad(name, 48).c_str()) != 0;
  EnableItem(kReplace, exists);
  if (!exists) {
    // OnOK reads the check even when the box is disabled, so it must not outlive the name it was
    // set for.
    if (auto* replace = Item<ui::Button>(kReplace)) replace->SetCheck(0);
  }
}

void CDlgCNCrt::OnSelchangeComboCntype() {
  MethodTrace trace("dlgcncrt", "OnSelchangeComboCntype");
  const int kind = Kind();
  // The group list is not refreshed while the kind is 0, so it may belong to an earlier queue
  // manager. It is refilled before it is shown.
  if (kind != 0) OnSelchangeListQm();
  ShowListBoxes(kind != 0, kind == 2);
}

void CDlgCNCrt::ShowListBoxes(bool show_groups, bool show_entries) {
  ShowItem(kGroups, show_groups);
  // Controls 696 to 698 are visible exactly when the group list is hidden, and 699 to 703 when the
  // entry list is. Kind 1 thus shows the groups and 699 to 703, and hides the entries and 696 to
  // 698.
  for (uint32_t id = 696; id <= 698; ++id) ShowItem(id, !show_groups);
  ShowItem(kEntries, show_entries);
  for (uint32_t id = 699; id <= 703; ++id) ShowItem(id, !show_entries);
}

void CDlgCNCrt::OnSelchangeListQm() {
  MethodTrace trace("dlgcncrt", "OnSelchangeListQm");
  if (Kind() == 0) return;
  auto* qmgrs = Item<ui::ListBox>(kQMgrs);
  auto* groups = Item<ui::ListBox>(kGroups);
  if (qmgrs == nullptr || groups == nullptr) return;
  // Emptied before the lookups, so that a failed one leaves a disabled empty list and not the
  // groups of another queue manager.
  groups->ResetContent();
  const int selected = qmgrs->GetCurSel();
  uint16_t index = 0;
  QueueManagerRecord record{};
  // Goes from the selected row to the entry in qmgrs_, from its name to the record index, and from
  // there to the record. The chain stops at the first step that fails.
  if (selected >= 0 && ZYKURegGetQueueManagerIndex(0, qmgrs_[qmgrs->GetItemData(selected)].name48.c_str(),
                                                   &index) == 0 &&
      ZYKURegGetQueueManager(0, index, &record) == 0) {
    // Reads at most 16 group ids, whatever count the record holds.
    for (uint16_t i = 0; i < record.ChannelGroupCount && i < 16; ++i) {
      ChannelGroupRecord group{};
      // A group that cannot be read or lacks display bit 4 is passed over, and the rest are still
      // listed. Groups made in the channel group dialog carry flags 7 and so appear.
      if (ZYKURegGetChannelGroup(0, record.ChannelGroupIds[i], &group) != 0 || (group.DisplayFlags & 4) == 0) {
        continue;
      }
      groups->AddString(Trim(std::string(group.Name, sizeof group.Name)));
    }
  }
  if (groups->GetCount() > 0) {
    SetExtent(groups);
    groups->SetCurSel(0);
    groups->Enable(true);
  } else {
    groups->SetHorizontalExtent(0);
    groups->Enable(false);
  }
}

void CDlgCNCrt::OnOK() {
  MethodTrace trace("dlgcncrt", "OnOK");
  const std::string name = GetItemText(kName);
  const std::string name48 = Pad(name, 48);
  ConnectionRecord record{};
  // Text fields are filled with blanks, not zeros, so a part the kind does not use stays blank,
  // such as the group name for kind 0.
  std::memset(record.Name, ' ', sizeof record.Name);
  std::memset(record.Description, ' ', sizeof record.Description);
  std::memset(record.QMgrName, ' ', sizeof record.QMgrName);
  std::memset(record.ChannelGroupName, ' ', sizeof record.ChannelGroupName);
  std::memset(record.PhoneEntryName, ' ', 256);
  std::memcpy(record.Name, name48.data(), sizeof record.Name);
  const std::string description = Pad(GetItemText(kDescription), 64);
  std::memcpy(record.Description, description.data(), sizeof record.Description);
  const bool replace = Checked(kReplace);
  // Repeated at this point because the connection may have come into being since the name was
  // typed.
  if (!replace && ZYKUDoesConnExist(0, name48.c_str()) != 0) {
    ui::MessageBox(this, 909, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return;
  }
  const int kind = Kind();
  auto* qmgrs = Item<ui::ListBox>(kQMgrs);
  auto* groups = Item<ui::ListBox>(kGroups);
  auto* entries = Item<ui::ListBox>(kEntries);
  // No selection yields an empty string, which the checks below take as nothing chosen.
  const std::string group = groups != nullptr && groups->GetCurSel() >= 0 ? groups->GetItemText(groups->GetCurSel())
                                                                          : std::string();
  const std::string entry =
      entries != nullptr && entries->GetCurSel() >= 0 ? entries->GetItemText(entries->GetCurSel()) : std::string();
  if (kind != 0 && group.empty()) {
    ui::MessageBox(this, 896, {}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return;
  }
  if (kind == 2 && entry.empty()) {
    ui::MessageBox(this, 945, {}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return;
  }
  if (qmgrs == nullptr || qmgrs->GetCurSel() < 0) return;
  record.HasQMgr = 1;
  // The item data is the position in qmgrs_, the same way OnSelchangeListQm finds the entry.
  const std::string& qmgr48 = qmgrs_[qmgrs->GetItemData(qmgrs->GetCurSel())].name48;
  std::memcpy(record.QMgrName, qmgr48.data(), sizeof record.QMgrName);
  if (kind != 0) {
    record.HasChannelGroup = 1;
    const std::string group48 = Pad(group, 48);
    std::memcpy(record.ChannelGroupName, group48.data(), sizeof record.ChannelGroupName);
  }
  if (kind == 2) {
    record.HasPhoneEntry = 1;
    // Written over the blanks and cut at 256 characters: a name of 4 characters is followed by 252
    // blanks. The terminator goes in separately, at index 256.
    std::memcpy(record.PhoneEntryName, entry.data(), std::min<size_t>(entry.size(), 256));
  }
  record.PhoneEntryName[256] = '\0';
  const bool autostart = Checked(kAutostart);
  record.Autostart = autostart ? 1 : 0;
  record.Replace = replace ? 1 : 0;
  record.RunCommandServer = Checked(kCommandServer) ? 1 : 0;
  record.DisplayFlags = 7;
  uint16_t replaced = 0;
  // Must precede the create call, as the name leads to the old record only until then.
  if (replace) ZYKURegGetConnectionIndex(0, name48.c_str(), &replaced);
  // Returns 0 on failure, unlike the registry reads in this dialog, where 0 is success.
  if (ZYKUCreateConn(0, &record, Language(), nullptr, handle()) == 0) {
    SetFocusItem(kName);
    return;
  }
  RemoveReplaced<ConnectionRecord>(0, replaced, name48, ZYKURegGetConnection, ZYKURegDeleteConnection);
  if (autostart) {
    // At most one connection starts at logon: the new one.
    ZYKURegRemoveAutostartFromAllConnections(0);
    uint16_t index = 0;
    ConnectionRecord created{};
    // Clearing the flag everywhere also took it from the connection just created. Its record is
    // therefore found by name, read back, and stored with the flag set again.
    if (ZYKURegGetConnectionIndex(0, name48.c_str(), &index) == 0 &&
        ZYKURegGetConnection(0, index, &created) == 0) {
      created.Autostart = 1;
      ZYKURegUpdateConnection(0, index, &created);
    }
    // The model clears its flags before the new connection is added or replaced below, so that the
    // clearing does not reach the new one.
    if (main_ != nullptr) main_->Model().RemoveAutostartFromAllConnections();
  }
  if (main_ != nullptr) {
    if (replace) {
      main_->Model().ReplaceConnection(name48);
    } else {
      main_->Model().AddConnection(name48);
    }
  }
  ui::MessageBox(this, 894, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Information);
  EndDialog(ui::IDOK);
}

void CDlgCNCrt::OnCancel() {
  MethodTrace trace("dlgcncrt", "OnCancel");
  // Any answer but Yes keeps the dialog and its input, with the focus back on the name.
  if (ui::MessageBox(this, 959, {}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) == ui::IDYES) {
    EndDialog(ui::IDCANCEL);
    return;
  }
  SetFocusItem(kName);
}

void CDlgCNCrt::OnHelp() {
  ShowHelp(*this, 3600,
           {{kName, 3602}, {kDescription, 3603}, {kKind, 3604}, {ui::IDOK, 3605}, {ui::IDCANCEL, 3606},
            {ui::IDHELP, 3607}, {kQMgrs, 3608}, {kGroups, 3609}, {kEntries, 3610}, {kAutostart, 3611},
            {kCommandServer, 3612}, {kReplace, 3613}});
}

}  // namespace yk::panel
