/*
 * Collects a channel group in one dialog and its channels in a second, then has the configuration
 * library create it. Choosing a queue manager drives the rest: it sets the padded name used for
 * library calls and the model object used for reading channels, empties the chosen channels and
 * refreshes the controls that depend on them. The second dialog reads that same model object
 * through its owner and hands the selected names back through AddChannel. OK turns this state into
 * one ChannelGroupRecord, and the model is told of the group after the library has created it.
 */
#include "gui/panel/create/dlg_cg_crt.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/create/dlg_nm_dlt.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/replaced_record.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/controls.h"
#include "gui/ui/shell.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel {
namespace {

constexpr uint32_t kName = 679;
constexpr uint32_t kDescription = 683;
constexpr uint32_t kQMgrs = 662;
constexpr uint32_t kQMgrDescription = 676;
constexpr uint32_t kAdd = 688;
constexpr uint32_t kReplace = 705;
constexpr uint32_t kListener = 717;
constexpr uint32_t kAllUserChannels = 723;
constexpr uint32_t kChannelList = 724;
constexpr int kChannelListWidthUnits = 246;
constexpr int32_t kReceiver = 3;

// A channel slot of the group record: 20 characters blank-padded, then 0.
void PutSlot(ChannelGroupRecord* record, const std::string& name) {
  // Takes the next free slot and counts it in one step, with no bound of its own. Callers must
  // keep the count below kMaxChannels: OnOK tests it in its loop, and channels_ is limited by
  // AddChannel.
  char* slot = record->Channels[record->ChannelCount++];
  const std::string field = Pad(name, 20);
  std::memcpy(slot, field.data(), 20);
  slot[20] = '\0';
}

}  // namespace

bool CDlgCGCrt::AddChannel(const std::string& name) {
  MethodTrace trace("dlgcgcrt", "AddChannel");
  const std::string field = Pad(name, 20);
  // Names are compared in their padded form, so the trimmed name from the list matches the stored
  // one. The duplicate test comes before the limit, so a name already held succeeds even when the
  // list is full.
  if (std::find(channels_.begin(), channels_.end(), field) != channels_.end()) return true;
  if (channels_.size() >= kMaxChannels) return false;
  channels_.push_back(field);
  return true;
}

bool CDlgCGCrt::Checked(uint32_t id) const {
  auto* check = Item<ui::Button>(id);
  return check != nullptr && check->GetCheck() != 0;
}

bool CDlgCGCrt::OnInitDialog() {
  MethodTrace trace("dlgcgcrt", "OnInitDialog");
  name_edit_.Attach(*this, kName);
  name_edit_.SetValidator(new ui::CQMgrNameValidator);
  if (auto* description = Item<ui::Edit>(kDescription)) description->SetLimitText(64);
  EnableItem(ui::IDOK, false);
  EnableItem(kReplace, false);
  EnableItem(kAdd, false);
  EnableItem(kAllUserChannels, false);
  qmgrs_ = ListQueueManagers(4);
  FillQueueManagerList(Item<ui::ComboBox>(kQMgrs), qmgrs_);
  // With a first queue manager chosen, its handler is run here so that description, channels and
  // buttons match the selection from the start.
  if (ChooseFirst(Item<ui::ComboBox>(kQMgrs))) OnSelchangeComboQmname();
  return true;
}

bool CDlgCGCrt::OnCommand(uint32_t id, ui::Notification code) {
  if (id == kQMgrs && code == ui::Notification::SelectionChanged) {
    OnSelchangeComboQmname();
    return true;
  }
  if (id == kName && code == ui::Notification::Changed) {
    OnChangeEditCgname();
    return true;
  }
  if (code == ui::Notification::Clicked && id == kAllUserChannels) {
    OnCheckAllUserChls();
    return true;
  }
  if (code == ui::Notification::Clicked && id == kAdd) {
    OnButtonAdd();
    return true;
  }
  return Dialog::OnCommand(id, code);
}

void CDlgCGCrt::OnSelchangeComboQmname() {
  MethodTrace trace("dlgcgcrt", "OnSelchangeComboQmname");
  const QueueManagerEntry* entry = ChosenQueueManager(Item<ui::ComboBox>(kQMgrs), qmgrs_);
  if (entry == nullptr) return;
  SetItemText(kQMgrDescription, entry->description);
  // The two forms go together: qmgr48_ is the key for the library calls, qmgr_ the model object
  // whose channels are read.
  qmgr48_ = entry->name48;
  qmgr_ = ModelQueueManager(main_, entry->name48);
  // The channels chosen belong to the queue manager they were chosen from.
  channels_.clear();
  {
    // The braces end the use of the queue manager as soon as its channels are read, before the
    // controls are updated.
    const auto use = UseOrEnd(*this, qmgr_);
    if (use == nullptr) return;
    qmgr_->LoadChannels(0);
    has_user_channels_ = false;
    for (int32_t i = 0; i < qmgr_->GetChannelCount(); ++i) {
      // One channel that is not a receiver is enough: types 3, 3, 1 give true, while 3, 3 or an
      // empty list give false.
      has_user_channels_ |= qmgr_->GetChannel(i)->GetChannelType() != kReceiver;
    }
  }
  EnableItem(kAllUserChannels, has_user_channels_);
  if (!has_user_channels_) {
    // OnOK reads the check without asking whether the box is enabled, so a check left from the
    // previous queue manager would still count.
    if (auto* all = Item<ui::Button>(kAllUserChannels)) all->SetCheck(0);
  }
  // Comes after the flag and the check box are settled, because it derives the Add button from
  // both.
  OnCheckAllUserChls();
  OnChangeEditCgname();
}

void CDlgCGCrt::OnChangeEditCgname() {
  MethodTrace trace("dlgcgcrt", "OnChangeEditCgname");
  const std::string name = GetItemText(kName);
  EnableItem(ui::IDOK, !name.empty() && !qmgr48_.empty());
  // The library is asked only when both names are there; an empty one means there is no such
  // group.
  const bool exists =
      !name.empty() && !qmgr48_.empty() && ZYKUDoesChnGExist(0, qmgr48_.c_str(), Pad(name, 48).c_str()) != 0;
  EnableItem(kReplace, exists);
  if (!exists) {
    // A check left over from an earlier name would let OnOK replace a group the user never agreed
    // to replace.
    if (auto* replace = Item<ui::Button>(kReplace)) replace->SetCheck(0);
  }
}

void CDlgCGCrt::OnCheckAllUserChls() {
  MethodTrace trace("dlgcgcrt", "OnCheckAllUserChls");
  // Picking single channels has no effect once all are taken, as OnOK then ignores channels_.
  EnableItem(kAdd, has_user_channels_ && !Checked(kAllUserChannels));
}

void CDlgCGCrt::OnButtonAdd() {
  MethodTrace trace("dlgcgcrt", "OnButtonAdd");
  CDlgChAdd add(this);
  add.SetCreateDialog(this);
  add.DoModal();
}

void CDlgCGCrt::OnOK() {
  MethodTrace trace("dlgcgcrt", "OnOK");
  const std::string name = GetItemText(kName);
  const std::string name48 = Pad(name, 48);
  // Zero-initialised, so the channel count starts at 0 for PutSlot and unused slots stay empty.
  ChannelGroupRecord record{};
  std::memcpy(record.Name, name48.data(), sizeof record.Name);
  const std::string description = Pad(GetItemText(kDescription), 64);
  std::memcpy(record.Description, description.data(), sizeof record.Description);
  std::memcpy(record.QMgrName, qmgr48_.data(), std::min(qmgr48_.size(), sizeof record.QMgrName));
  const bool replace = Checked(kReplace);
  const bool listener = Checked(kListener);
  const bool all = Checked(kAllUserChannels);
  // Asked again, since the group may have been created after the name was last edited.
  if (!replace && ZYKUDoesChnGExist(0, qmgr48_.c_str(), name48.c_str()) != 0) {
    ui::MessageBox(this, 908, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return;
  }
  // A group must start something: the listener alone will do, with no channel chosen.
  if (!all && channels_.empty() && !listener) {
    ui::MessageBox(this, 910, {}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return;
  }
  record.Replace = replace ? 1 : 0;
  record.StartListener = listener ? 1 : 0;
  record.AllUserChannels = all ? 1 : 0;
  // The value includes bit 4, without which the connection dialog leaves a group out of its list.
  record.DisplayFlags = 7;
  if (all) {
    // Without its channels the group would be made other than asked for
    // (the listener's alone): nothing is made, and the user may try again.
    QueueManagerUse use(qmgr_);
    if (!use.ok()) {
      ui::MessageBox(this, 863, {Trim(qmgr48_)}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
      SetFocusItem(kName);
      return;
    }
    qmgr_->LoadChannels(0);
    for (int32_t i = 0; i < qmgr_->GetChannelCount(); ++i) {
      CYKChannel* channel = qmgr_->GetChannel(i);
      // A receiver is started by its partner, never by a group.
      if (channel->GetChannelType() == kReceiver) continue;
      // Tested after receivers are skipped, so they use up no slot. With nine other channels the
      // first eight are stored, the ninth brings the warning, and the group is still created with
      // eight.
      if (record.ChannelCount == kMaxChannels) {
        ui::MessageBox(this, 899, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
        break;
      }
      PutSlot(&record, channel->GetChannelName());
    }
    // Possible when the queue manager has nothing but receivers, or no channels at all, by the
    // time OK is pressed.
    if (record.ChannelCount == 0 && !listener) {
      ui::MessageBox(this, 910, {}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
      return;
    }
  } else {
    for (const std::string& channel : channels_) PutSlot(&record, channel);
  }
  uint16_t replaced = 0;
  // The index is fetched before the create call, while the name can only mean the old record.
  // Without Replace it stays 0.
  if (replace) ZYKURegGetChannelGroupIndex(0, qmgr48_.c_str(), name48.c_str(), &replaced);
  // Here 0 means failure, and the dialog stays open for another try.
  if (ZYKUCreateChnG(0, &record, Language(), nullptr, handle()) == 0) {
    SetFocusItem(kName);
    return;
  }
  RemoveReplaced<ChannelGroupRecord>(0, replaced, name48, ZYKURegGetChannelGroup, ZYKURegDeleteChannelGroup);
  if (main_ != nullptr) {
    if (replace) {
      main_->Model().ReplaceChannelGroup(qmgr48_, name48);
    } else {
      main_->Model().AddChannelGroup(qmgr48_, name48);
    }
  }
  ui::MessageBox(this, 895, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Information);
  EndDialog(ui::IDOK);
}

void CDlgCGCrt::OnCancel() {
  MethodTrace trace("dlgcgcrt", "OnCancel");
  if (ui::MessageBox(this, 961, {}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) == ui::IDYES) {
    EndDialog(ui::IDCANCEL);
    return;
  }
  SetFocusItem(kName);
}

void CDlgCGCrt::OnHelp() {
  ShowHelp(*this, 3500,
           {{kName, 3502}, {kDescription, 3503}, {kAdd, 3506}, {ui::IDOK, 3507}, {ui::IDCANCEL, 3508},
            {ui::IDHELP, 3509}, {kListener, 3510}, {kAllUserChannels, 3511}, {kReplace, 3512}});
}

// --- Adding channels ----------------------------------------------------------------

bool CDlgChAdd::OnInitDialog() {
  MethodTrace trace("dlgchadd", "OnInitDialog");
  AddNameColumns(*this, kChannelList, kChannelListWidthUnits);
  CYKQueueManager* qmgr = owner_ != nullptr ? owner_->queue_manager() : nullptr;
  auto* view = Item<ui::ListView>(kChannelList);
  if (view == nullptr) return true;
  {
    const auto use = UseOrEnd(*this, qmgr);
    if (use == nullptr) return true;
    qmgr->LoadChannels(0);
    for (int32_t i = 0; i < qmgr->GetChannelCount(); ++i) {
      CYKChannel* channel = qmgr->GetChannel(i);
      // The same filter as for all user channels, so both ways offer the same channels.
      if (channel->GetChannelType() == kReceiver) continue;
      const int row = view->InsertItem(-1, channel->GetTrimmedChannelName());
      view->SetItemText(row, 1, channel->GetTrimmedDescription());
    }
  }
  if (view->GetItemCount() > 0) {
    view->SetSelected(0);
    view->SetFocus();
  }
  return false;
}

void CDlgChAdd::OnOK() {
  MethodTrace trace("dlgchadd", "OnOK");
  auto* view = Item<ui::ListView>(kChannelList);
  if (view != nullptr && owner_ != nullptr) {
    // The search starts before the first row at -1, continues from the row last found, and ends at
    // a negative result.
    for (int row = view->GetNextSelected(-1); row >= 0; row = view->GetNextSelected(row)) {
      // Fails when the list is full and the name is new. With seven channels held and three new
      // rows selected, the first is added, the second brings the warning, and the third is not
      // tried. Channels added so far stay, and the dialog still closes with OK.
      if (!owner_->AddChannel(view->GetItemText(row, 0))) {
        ui::MessageBox(this, 899, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
        break;
      }
    }
  }
  EndDialog(ui::IDOK);
}

void CDlgChAdd::OnHelp() {
  ShowHelp(*this, 3550, {{kChannelList, 3553}, {ui::IDOK, 3555}, {ui::IDCANCEL, 3556}, {ui::IDHELP, 3557}});
}

}  // namespace yk::panel
