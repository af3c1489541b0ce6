/*
 * Creates a queue or a channel as a copy of an existing LIKE object, with IsQueue() choosing the
 * branch throughout one shared dialog. The selections cascade: the queue manager fills objects_,
 * the type filters it into the LIKE list, and the LIKE object supplies description and attributes.
 * A holder object carries the attributes, and changed_ tells whether it has edits of the user that
 * must not be overwritten from the LIKE object. OK fills the holder if needed and creates the
 * object: a queue in a single call, a channel by writing a copy and then saving the holder's
 * attributes over it.
 */
#include "gui/panel/create/dlg_cq_crt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/create/change_attributes.h"
#include "gui/panel/model/admin_calls.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/controls.h"
#include "gui/ui/shell.h"
#include "yk/ykapi.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace yk::panel {
namespace {

constexpr uint32_t kQMgrs = 662;
constexpr uint32_t kQMgrDescription = 676;
constexpr uint32_t kName = 680;
constexpr uint32_t kDescription = 684;
constexpr uint32_t kTypes = 708;
constexpr uint32_t kLike = 667;
constexpr uint32_t kReplace = 705;
constexpr uint32_t kReset = 709;
constexpr uint32_t kChange = 711;
constexpr uint32_t kNameLabel = 721;
constexpr uint32_t kLikeLabel = 722;

// The text is what the user sees, the number what is stored as item data. The queue type numbers
// do not follow the order of the table, so a type must never be derived from its position.
struct TypeEntry {
  const char* text;
  int32_t type;
};
constexpr TypeEntry kChannelTypes[] = {
    {"YKCHT_SENDER", 1}, {"YKCHT_SERVER", 2}, {"YKCHT_RECEIVER", 3}, {"YKCHT_REQUESTER", 4}};
constexpr TypeEntry kQueueTypes[] = {{"YKQT_ALIAS", 3}, {"YKQT_LOCAL", 1}, {"YKQT_MODEL", 2}, {"YKQT_REMOTE", 6}};

// Takes back the definition of `name20` just written: deletes it, or with
// `replaced` (the definition it was written over) writes that back.
void TakeBackChannelWrite(const std::string& qmgr48, const std::string& name20, std::vector<uint8_t>& replaced,
                          rrxWorkArea* work) {
  rrxChannelDefHandle* file = nullptr;
  // If the definitions cannot be opened, nothing is taken back and the caller is not told.
  if (rrxOpenChannelDef(2, qmgr48.c_str(), nullptr, &file, work) != 0) return;
  // The write and the delete act on the definition just read.
  std::vector<uint8_t> written(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
  uint16_t length = static_cast<uint16_t>(written.size());
  if (rrxReadChannelDef(file, name20.c_str(), 0, &length, written.data(), work) == 0) {
    // Empty means the name was new when it was written, so undoing the write is a delete.
    if (!replaced.empty()) {
      rrxWriteChannelDef(file, replaced.data(), work);
    } else {
      rriDeleteChannelDef(file, name20.c_str(), work);
    }
  }
  rrxCloseChannelDef(file, work);
}

}  // namespace

CDlgCQCrt::~CDlgCQCrt() {
  // The model object outlives the dialog, which loaded its channels with argument 1; they are
  // loaded with 0 again on leaving, the form the channel group dialogs use.
  if (qmgr_ != nullptr) qmgr_->LoadChannels(0);
}

bool CDlgCQCrt::OnInitDialog() {
  MethodTrace trace("dlgcqcrt", "OnInitDialog");
  name_edit_.Attach(*this, kName);
  name_edit_.SetValidator(new ui::CQMgrNameValidator);
  // The controls keep the texts of the template for a channel; a queue puts its own over them.
  if (IsQueue()) {
    SetWindowText(Text(864));
    SetItemText(kNameLabel, Text(868));
    SetItemText(kLikeLabel, Text(870));
    SetItemText(kReplace, Text(871));
  }
  // The limits match the padded lengths used later, 48 for a queue name and 20 for a channel name.
  if (auto* name = Item<ui::Edit>(kName)) name->SetLimitText(IsQueue() ? 48 : 20);
  if (auto* description = Item<ui::Edit>(kDescription)) description->SetLimitText(64);
  EnableItem(ui::IDOK, false);
  EnableItem(kReset, false);
  EnableItem(kReplace, false);

  qmgrs_ = ListQueueManagers(4);
  FillQueueManagerList(Item<ui::ComboBox>(kQMgrs), qmgrs_);
  if (auto* types = Item<ui::ComboBox>(kTypes)) {
    auto fill = [&](const auto& table) {
      for (const TypeEntry& entry : table) {
        const int index = types->AddString(entry.text);
        types->SetItemData(index, static_cast<uint64_t>(entry.type));
        // Preselects the type already held in current_type_; if no entry matches, nothing is
        // selected here.
        if (entry.type == current_type_) types->SetCurSel(index);
      }
    };
    if (IsQueue()) {
      fill(kQueueTypes);
    } else {
      fill(kChannelTypes);
    }
  }
  // Must follow the filling of the type list, because the handler goes on to the type handler,
  // which needs a selected type.
  if (ChooseFirst(Item<ui::ComboBox>(kQMgrs))) OnSelchangeComboQmname();
  return true;
}

bool CDlgCQCrt::OnCommand(uint32_t id, ui::Notification code) {
  if (code == ui::Notification::SelectionChanged) {
    switch (id) {
      case kQMgrs: OnSelchangeComboQmname(); return true;
      case kTypes: OnSelchangeComboCQtype(); return true;
      case kLike: OnSelchangeComboLikeCQname(); return true;
      default: break;
    }
  }
  if (id == kName && code == ui::Notification::Changed) {
    OnChangeEditCQName();
    return true;
  }
  if (code == ui::Notification::Clicked) {
    if (id == kReset) {
      OnButtonReset();
      return true;
    }
    if (id == kChange) {
      OnButtonChange();
      return true;
    }
  }
  return Dialog::OnCommand(id, code);
}

void CDlgCQCrt::OnSelchangeComboQmname() {
  MethodTrace trace("dlgcqcrt", "OnSelchangeComboQmname");
  const QueueManagerEntry* entry = ChosenQueueManager(Item<ui::ComboBox>(kQMgrs), qmgrs_);
  if (entry == nullptr) return;
  SetItemText(kQMgrDescription, entry->description);
  qmgr_ = ModelQueueManager(main_, entry->name48);
  // LIKE entries refer to positions in this list. After an early return below it stays empty, so
  // SelectedLike finds nothing and no object can be created from stale data.
  objects_.clear();
  {
    const auto use = UseOrEnd(*this, qmgr_);
    if (use == nullptr) return;
    if (IsQueue()) {
      qmgr_->LoadQueues(1);
      for (int32_t i = 0; i < qmgr_->GetQueueCount(); ++i) {
        CYKQueue* queue = qmgr_->GetQueue(i);
        // Names are kept at 48 characters for queues and channels alike, so channel lookups pad
        // them to 20 again.
        objects_.push_back({Pad(queue->GetName(), 48), Pad(queue->GetDescription(), 64), queue->GetQueueType()});
      }
    } else {
      qmgr_->LoadChannels(1);
      for (int32_t i = 0; i < qmgr_->GetChannelCount(); ++i) {
        CYKChannel* channel = qmgr_->GetChannel(i);
        objects_.push_back(
            {Pad(channel->GetChannelName(), 48), Pad(channel->GetDescription(), 64), channel->GetChannelType()});
      }
    }
    auto* types = Item<ui::ComboBox>(kTypes);
    // Still within the use of the queue manager; it filters the new objects_ and may select a LIKE
    // object.
    if (types != nullptr && types->GetCurSel() >= 0) OnSelchangeComboCQtype();
  }
  OnChangeEditCQName();
}

void CDlgCQCrt::OnSelchangeComboCQtype() {
  MethodTrace trace("dlgcqcrt", "OnSelchangeComboCQtype");
  auto* types = Item<ui::ComboBox>(kTypes);
  auto* like = Item<ui::ComboBox>(kLike);
  if (types == nullptr || like == nullptr || types->GetCurSel() < 0) return;
  current_type_ = static_cast<int32_t>(types->GetItemData(types->GetCurSel()));
  like->ResetContent();
  // Objects whose names begin with this prefix are preferred as LIKE object.
  const std::string system = IsQueue() ? "SYSTEM.DEFAULT." : "SYSTEM.DEF.";
  int chosen = -1;
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i].type != current_type_) continue;
    const int index = like->AddString(Trim(objects_[i].name));
    // Rows and objects_ positions differ because of the type filter. If the types are 1, 3, 3 and
    // type 3 is wanted, the two rows carry the positions 1 and 2.
    like->SetItemData(index, i);
    // The whole list is gone through, so the last match wins.
    if (objects_[i].name.compare(0, system.size(), system) == 0) chosen = index;
  }
  // Without a default object nothing is selected, and OK stays disabled until the user picks a
  // LIKE object.
  if (chosen >= 0) {
    like->SetCurSel(chosen);
    OnSelchangeComboLikeCQname();
  }
  OnChangeEditCQName();
}

const CDlgCQCrt::ObjectEntry* CDlgCQCrt::SelectedLike() const {
  auto* like = Item<ui::ComboBox>(kLike);
  if (like == nullptr || like->GetCurSel() < 0) return nullptr;
  const uint64_t index = like->GetItemData(like->GetCurSel());
  // The range check covers rows that outlived the objects_ they were made from, and yields null
  // for them.
  return index < objects_.size() ? &objects_[index] : nullptr;
}

bool CDlgCQCrt::Replace() const {
  auto* replace = Item<ui::Button>(kReplace);
  return replace != nullptr && replace->GetCheck() != 0;
}

void CDlgCQCrt::OnChangeEditCQName() {
  MethodTrace trace("dlgcqcrt", "OnChangeEditCQName");
  const std::string name = GetItemText(kName);
  // Without a LIKE object there is nothing to copy: the kernel refuses a
  // queue defined without one, and a channel would get the holder's
  // defaults. Without a queue manager there is nothing to create it on.
  EnableItem(ui::IDOK, !name.empty() && SelectedLike() != nullptr && qmgr_ != nullptr);
  bool exists = false;
  if (SelectedLike() != nullptr && qmgr_ != nullptr && !name.empty()) {
    // Looks in the lists the model last loaded, so an object defined elsewhere since then shows up
    // after the next reload.
    exists = IsQueue() ? qmgr_->FindQueue(Pad(name, 48)) != nullptr : qmgr_->FindChannel(Pad(name, 20)) != nullptr;
  }
  if (!exists) {
    // Replace() reads the check even when the box is disabled, so it is cleared along with the
    // reason for it.
    if (auto* replace = Item<ui::Button>(kReplace)) replace->SetCheck(0);
  }
  EnableItem(kReplace, exists);
}

void CDlgCQCrt::OnSelchangeComboLikeCQname() {
  MethodTrace trace("dlgcqcrt", "OnSelchangeComboLikeCQname");
  // Yes gives up the edits, and the holder is filled from the new LIKE object when next needed.
  // Any other answer keeps them, along with the LIKE name they were based on.
  if (changed_ && ui::MessageBox(this, IsQueue() ? 962 : 963, {}, ui::BoxButtons::YesNo, ui::BoxIcon::Question,
                                 1) == ui::IDYES) {
    changed_ = false;
    EnableItem(kReset, false);
  }
  // The description shown follows the LIKE object until the user types one.
  const ObjectEntry* like = SelectedLike();
  const std::string shown = Trim(GetItemText(kDescription));
  // The description is replaced if it is empty or still the one put there for the last LIKE
  // object. With "Default" put there, an unchanged "Default" gives way to the new text, while a
  // typed "Payroll" stays.
  if (like != nullptr && (shown.empty() || shown == like_description_)) {
    like_description_ = Trim(like->description);
    SetItemText(kDescription, like_description_);
  }
  OnChangeEditCQName();
}

void CDlgCQCrt::OnButtonReset() {
  MethodTrace trace("dlgcqcrt", "OnButtonReset");
  if (ui::MessageBox(this, IsQueue() ? 861 : 862, {}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) ==
      ui::IDYES) {
    // Clearing the flag is enough: the next Change or OK sees it and fills the holder afresh from
    // the LIKE object.
    changed_ = false;
    EnableItem(kReset, false);
  }
}

CYKComponent* CDlgCQCrt::Holder() {
  CYKComponent* holder = IsQueue() ? static_cast<CYKComponent*>(&queue_holder_) : &channel_holder_;
  // Name and description come from the edit fields. Filling the holder from a LIKE object
  // overwrites both, so this has to be called again afterwards, as OnOK does.
  holder->SetName(GetItemText(kName));
  holder->SetDescription(GetItemText(kDescription));
  return holder;
}

bool CDlgCQCrt::LoadCQAttributes(CYKComponent* object) {
  MethodTrace trace("dlgcqcrt", "LoadCQAttributes");
  // Held until the function returns, as the attributes are read while the queue manager is in use.
  QueueManagerUse use(qmgr_);
  if (!use.ok()) {
    ui::MessageBox(this, 863, {qmgr_->GetTrimmedName()}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
    return false;
  }
  if (IsQueue()) {
    auto* queue = static_cast<CYKQueue*>(object);
    // Loading fills the model's own object, and the holder is copied from it after that. A copy
    // taken earlier would lack the attributes just read.
    queue->LoadYKAttributes();
    queue_holder_ = *queue;
  } else {
    auto* channel = static_cast<CYKChannel*>(object);
    channel->LoadYKAttributes();
    channel_holder_ = *channel;
  }
  return true;
}

bool CDlgCQCrt::FillHolderFromLike() {
  const ObjectEntry* like = SelectedLike();
  if (like == nullptr || qmgr_ == nullptr) return false;
  // Remembers the object the holder is based on, which may differ from the one now selected if the
  // user keeps edits after choosing another. CreateQueue and CreateChannel copy from this name.
  like_name48_ = like->name;
  if (IsQueue()) {
    CYKQueue* queue = qmgr_->FindQueue(like->name);
    if (queue == nullptr) return false;
    queue_holder_ = *queue;
    return LoadCQAttributes(queue);
  }
  CYKChannel* channel = qmgr_->FindChannel(Pad(like->name, 20));
  if (channel == nullptr) return false;
  channel_holder_ = *channel;
  return LoadCQAttributes(channel);
}

void CDlgCQCrt::OnButtonChange() {
  MethodTrace trace("dlgcqcrt", "OnButtonChange");
  if (SelectedLike() == nullptr) return;
  // The pointer stays good when the holder is filled next, because that assigns into the same
  // member object.
  CYKComponent* holder = Holder();
  // Filled only while there are no edits; a later Change carries on from those already made.
  if (!changed_ && !FillHolderFromLike()) return;
  // A second Change that is cancelled keeps what the first one changed.
  changed_ = ChangeAttributes(this, main_, holder) == 1 || changed_;
  if (changed_) {
    EnableItem(kReset, true);
    // Text 225 takes the place of an empty description, and must not end up in the edit field as
    // if the user had typed it.
    SetItemText(kDescription, holder->GetTrimmedDescription() == Text(225) ? std::string()
                                                                           : holder->GetTrimmedDescription());
  }
}

void CDlgCQCrt::OnOK() {
  MethodTrace trace("dlgcqcrt", "OnOK");
  Holder();
  // With edits the holder is complete already. Otherwise it is filled now, and the name and
  // description typed by the user are put back over those of the LIKE object.
  if (!changed_) {
    if (SelectedLike() == nullptr || !FillHolderFromLike()) return;
    Holder();
  }
  if (IsQueue() ? CreateQueue() : CreateChannel()) {
    EndDialog(ui::IDOK);
    return;
  }
  // The object list was read again: a name another administrator defined
  // meanwhile now offers Replace.
  OnChangeEditCQName();
  SetFocusItem(kName);
}

bool CDlgCQCrt::CreateChannel() {
  MethodTrace trace("dlgcqcrt", "CreateChannel");
  const std::string name = Trim(GetItemText(kName));
  const std::string name20 = Pad(name, 20);
  channel_holder_.SetName(name20);
  channel_holder_.SetDescription(Pad(GetItemText(kDescription), 64));
  const bool replace = Replace();
  // A first check against the loaded list, which spares the user a connection; the definitions
  // themselves are checked again before the write.
  if (!replace && qmgr_->FindChannel(name20) != nullptr) {
    ui::MessageBox(this, 905, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return false;
  }
  const int32_t type = channel_holder_.GetChannelType();
  // Types 1 and 4 need a connection name, types 1 and 2 a transmission queue. So a sender needs
  // both, a server just the queue, a requester just the connection name, and a receiver neither.
  if ((type == 1 || type == 4) && Trim(channel_holder_.ConnectionName).empty()) {
    ui::MessageBox(this, 931, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return false;
  }
  if ((type == 1 || type == 2) && Trim(channel_holder_.XmitQueue).empty()) {
    ui::MessageBox(this, 932, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return false;
  }
  QueueManagerUse use(qmgr_);
  if (!use.ok()) {
    ui::MessageBox(this, 863, {qmgr_->GetTrimmedName()}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
    return false;
  }
  // The LIKE definition is copied whole, in the definition form (every
  // exit of its lists, heartbeat and batch interval), under the new name;
  // a pending sequence reset belongs to the LIKE channel's partner and is
  // not copied.
  rrxWorkArea work;
  const std::string qmgr48 = Pad(qmgr_->GetName(), 48);
  rrxPrepareWorkArea(&work, use.handle(), qmgr48.c_str());
  rrxChannelDefHandle* file = nullptr;
  // Any result but 0 in code stops the steps that follow and is what the error message shows.
  uint32_t code = rrxOpenChannelDef(2, qmgr48.c_str(), nullptr, &file, &work);
  bool exists = false;
  // The definition a Replace writes over, put back when the changed
  // attributes cannot be stored after it.
  std::vector<uint8_t> replaced;
  if (code == 0) {
    std::vector<uint8_t> definition(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
    // Passed in as the size of the buffer; for the existing definition the value that comes back
    // is used as its length.
    uint16_t length = static_cast<uint16_t>(definition.size());
    code = rrxReadChannelDef(file, Pad(like_name48_, 20).c_str(), 0, &length, definition.data(), &work);
    // The existing definition of the new name is read last, so that with
    // Replace the write replaces it. Without Replace there must be none:
    // another administrator may have defined the name since the dialog
    // read the channel list, and the write would put the copy over it.
    if (code == 0) {
      std::vector<uint8_t> existing(definition.size());
      uint16_t existing_length = static_cast<uint16_t>(existing.size());
      const uint32_t read = rrxReadChannelDef(file, name20.c_str(), 0, &existing_length, existing.data(), &work);
      if (read == 0 && !replace) {
        exists = true;
      } else if (read == 0) {
        // Keeps the old definition for a later undo, cut to the length read and never beyond the
        // buffer.
        replaced.assign(existing.begin(), existing.begin() + std::min<size_t>(existing_length, existing.size()));
      } else if (read != 0 && read != 0x20009519u) {
        code = read;  // a missing one is simply written
      }
    }
    if (code == 0 && !exists) {
      // Changed in place within the bytes just read, so whatever is not assigned here stays as in
      // the LIKE definition.
      auto* stored = reinterpret_cast<rrxStoredChannelDef*>(definition.data());
      std::memcpy(stored->Def.ChannelName, name20.data(), sizeof stored->Def.ChannelName);
      const std::string description = Pad(channel_holder_.GetDescription(), 64);
      std::memcpy(stored->Def.Desc, description.data(), sizeof stored->Def.Desc);
      stored->Def.StrucLength = 1540;
      stored->PendingResetSeq = 0;
      code = rrxWriteChannelDef(file, definition.data(), &work);
    }
    // Closed before the attributes are saved; TakeBackChannelWrite opens a handle of its own.
    rrxCloseChannelDef(file, &work);
  }
  bool created = false;
  if (exists) {
    ui::MessageBox(this, 905, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
  } else if (code != 0) {
    ui::MessageBox(this, 904, {name, CodeText(code)}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
  } else {
    // The holder was copied from the LIKE channel as well, so its pending reset is cleared too, or
    // the save could bring it in again.
    channel_holder_.PendingResetSeq = 0;
    // The holder was filled from the LIKE channel of the queue manager
    // chosen then; changes kept over a later choice belong to this one.
    channel_holder_.SetOwningQueueManager(qmgr_);
    // The second half of the creation: until this succeeds the new channel has the LIKE channel's
    // attributes, not the user's.
    if (channel_holder_.SaveYKAttributes() == 1) {
      ui::MessageBox(this, 906, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Information);
      created = true;
    } else {
      // The copy of the LIKE channel stands without the attributes the user
      // gave it: it is taken back (the replaced definition put back), and
      // the failure is shown, not a channel created.
      TakeBackChannelWrite(qmgr48, name20, replaced, &work);
      ui::MessageBox(this, 904, {name, CodeText(channel_holder_.LastSaveCode())}, ui::BoxButtons::Ok,
                     ui::BoxIcon::Error);
    }
  }
  // Read again after success and failure alike, since OnOK then decides from this list whether
  // Replace can be offered.
  qmgr_->LoadChannels(1);
  return created;
}

bool CDlgCQCrt::CreateQueue() {
  MethodTrace trace("dlgcqcrt", "CreateQueue");
  const std::string name = Trim(GetItemText(kName));
  const std::string name48 = Pad(name, 48);
  queue_holder_.SetName(name48);
  const bool replace = Replace();
  if (!replace && qmgr_->FindQueue(name48) != nullptr) {
    ui::MessageBox(this, 902, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return false;
  }
  // Replacing a queue needs a confirmation of its own, on top of the check box; for anything but
  // Yes nothing is defined.
  if (replace && ui::MessageBox(this, 965, {name}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) != ui::IDYES) {
    return false;
  }
  QueueManagerUse use(qmgr_);
  if (!use.ok()) {
    ui::MessageBox(this, 863, {qmgr_->GetTrimmedName()}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
    return false;
  }
  // The queue is defined with its attributes in one call: values the
  // queue manager refuses leave no queue behind (nor replace one) with the
  // LIKE queue's values in their place.
  queue_holder_.SetDescription(Pad(GetItemText(kDescription), 64));
  // Preset so that the error message has values to show even if the call sets neither.
  int32_t cc = 2, rc = 0;
  // Takes the LIKE name stored when the holder was filled, so that attributes and LIKE queue
  // belong together.
  const bool defined = queue_holder_.DefineLike(use.handle(), replace, like_name48_, &cc, &rc);
  if (!defined) {
    ui::MessageBox(this, 901, {name, std::to_string(cc), std::to_string(rc)}, ui::BoxButtons::Ok,
                   ui::BoxIcon::Error);
  } else {
    ui::MessageBox(this, 903, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Information);
  }
  // Done while the queue manager is still in use, so that the list includes the new queue.
  qmgr_->LoadQueues(1);
  return defined;
}

void CDlgCQCrt::OnCancel() {
  MethodTrace trace("dlgcqcrt", "OnCancel");
  if (ui::MessageBox(this, IsQueue() ? 957 : 958, {}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) ==
      ui::IDYES) {
    EndDialog(ui::IDCANCEL);
    return;
  }
  SetFocusItem(kName);
}

void CDlgCQCrt::OnHelp() {
  // Queue and channel topics share their offsets from two bases: the name field is 3708 for a
  // queue and 3808 for a channel. A topic added for one needs its counterpart for the other.
  const uint32_t x = IsQueue() ? 3700 : 3800;
  ShowHelp(*this, x,
           {{kQMgrs, x + 2}, {kQMgrDescription, x + 3}, {ui::IDOK, x + 5}, {ui::IDCANCEL, x + 6},
            {ui::IDHELP, x + 7}, {kName, x + 8}, {kDescription, x + 9}, {kTypes, x + 10}, {kReset, x + 11},
            {kChange, x + 12}, {kLike, x + 13}, {687, x + 14}, {kReplace, x + 15}});
}

}  // namespace yk::panel
