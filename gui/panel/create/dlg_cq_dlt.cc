/*
 * Fills a list with the objects of one type that belong to the chosen queue manager and deletes
 * the selected ones. Choosing a queue manager stores its padded name and model object and rebuilds
 * the list; OK then hands the selected rows to DeleteSelectedRows, whose callback picks the delete
 * method by object type. Queue and channel deletes share one held use of the queue manager, opened
 * by the first and released when the rows are done, while channel groups need only the stored
 * name. One successful delete is enough to close the dialog; with none it stays open for another
 * try.
 */
#include "gui/panel/create/dlg_cq_dlt.h"

#include <memory>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/create/dlg_nm_dlt.h"
#include "gui/panel/model/admin_calls.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/controls.h"
#include "gui/ui/shell.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"
#include "yk/ykmca.h"
#include "yk/ykqi.h"

namespace yk::panel {
namespace {

constexpr uint32_t kQMgrs = 662;
constexpr uint32_t kQMgrDescription = 676;
constexpr uint32_t kList = 736;
constexpr uint32_t kListLabel = 721;
constexpr int kListWidthUnits = 253;

}  // namespace

// The pointer is still null when no queue manager was ever chosen. The reload runs whatever the
// object type and however the dialog was closed.
CDlgCQDlt::~CDlgCQDlt() {
  if (qmgr_ != nullptr) qmgr_->LoadQueues(1);
}

std::string CDlgCQDlt::QMgrName48() const { return qmgr48_; }

bool CDlgCQDlt::OnInitDialog() {
  MethodTrace trace("dlgcqdlt", "OnInitDialog");
  if (object_type_ == kQueue) {
    SetWindowText(Text(865));
    SetItemText(kListLabel, Text(868));
  } else if (object_type_ == kChannelGroup) {
    SetWindowText(Text(866));
    SetItemText(kListLabel, Text(869));
  }
  // The entries are kept in a member because the selection handler looks the chosen one up in
  // them, so they must be filled before the first choice is made below.
  qmgrs_ = ListQueueManagers(2);
  FillQueueManagerList(Item<ui::ComboBox>(kQMgrs), qmgrs_);
  // The columns must exist before any row is added, since the rows write their description into
  // column 1.
  AddNameColumns(*this, kList, kListWidthUnits);
  // OK and the list stay disabled until a chosen queue manager turns out to have at least one row.
  EnableItem(ui::IDOK, false);
  EnableItem(kList, false);
  if (ChooseFirst(Item<ui::ComboBox>(kQMgrs))) OnSelchangeComboQmname();
  return true;
}

bool CDlgCQDlt::OnCommand(uint32_t id, ui::Notification code) {
  if (id == kQMgrs && code == ui::Notification::SelectionChanged) {
    OnSelchangeComboQmname();
    return true;
  }
  return Dialog::OnCommand(id, code);
}

void CDlgCQDlt::OnSelchangeComboQmname() {
  MethodTrace trace("dlgcqdlt", "OnSelchangeComboQmname");
  auto* view = Item<ui::ListView>(kList);
  const QueueManagerEntry* entry = ChosenQueueManager(Item<ui::ComboBox>(kQMgrs), qmgrs_);
  if (entry == nullptr || view == nullptr) return;
  SetItemText(kQMgrDescription, entry->description);
  qmgr48_ = entry->name48;
  qmgr_ = ModelQueueManager(main_, entry->name48);
  view->DeleteAllItems();
  // The item data travels with the row to the delete callback. Only queues use it, for their type;
  // channels and groups store 0.
  auto add_row = [&](const std::string& name, const std::string& description, uint64_t data) {
    const int row = view->InsertItem(-1, name);
    view->SetItemText(row, 1, description);
    view->SetItemData(row, data);
  };
  if (object_type_ == kChannelGroup) {
    uint16_t index = 0;
    QueueManagerRecord record{};
    // Groups come from the registration records, so the queue manager need not be used for them.
    // If either lookup fails, the list stays empty and OK is disabled.
    if (ZYKURegGetQueueManagerIndex(0, qmgr48_.c_str(), &index) == 0 &&
        ZYKURegGetQueueManager(0, index, &record) == 0) {
      // Reads no more than 16 ids whatever the record's count says: a count of 3 reads ids 0 to 2,
      // a count of 20 stops after id 15.
      for (uint16_t i = 0; i < record.ChannelGroupCount && i < 16; ++i) {
        ChannelGroupRecord group{};
        // An id whose record cannot be read is skipped, and the remaining groups are still listed.
        if (ZYKURegGetChannelGroup(0, record.ChannelGroupIds[i], &group) != 0) continue;
        const std::string description = Trim(std::string(group.Description, sizeof group.Description));
        add_row(Trim(std::string(group.Name, sizeof group.Name)), description.empty() ? Text(225) : description, 0);
      }
    }
  } else {
    // Held in a local so that the use lasts until the rows are read and ends with this block. It
    // is separate from use_, which serves the deletes.
    const auto use = UseOrEnd(*this, qmgr_);
    if (use == nullptr) return;
    if (object_type_ == kQueue) {
      qmgr_->LoadQueues(0);
      for (int32_t i = 0; i < qmgr_->GetQueueCount(); ++i) {
        CYKQueue* queue = qmgr_->GetQueue(i);
        // The type is widened here and narrowed again in OnOK; the round trip keeps the value,
        // even a negative one.
        add_row(queue->GetTrimmedName(), queue->GetTrimmedDescription(), static_cast<uint64_t>(queue->GetQueueType()));
      }
    } else {
      qmgr_->LoadChannels(0);
      for (int32_t i = 0; i < qmgr_->GetChannelCount(); ++i) {
        CYKChannel* channel = qmgr_->GetChannel(i);
        add_row(channel->GetTrimmedChannelName(), channel->GetTrimmedDescription(), 0);
      }
    }
  }
  const bool any = view->GetItemCount() > 0;
  EnableItem(kList, any);
  EnableItem(ui::IDOK, any);
}

void CDlgCQDlt::OnOK() {
  MethodTrace trace("dlgcqdlt", "OnOK");
  int answer = 0;
  const int deleted = DeleteSelectedRows(
      *this, kList,
      [&](const std::string& name, uint64_t data, int given) {
        switch (object_type_) {
          case kQueue:
            // A plain Yes to a queue gets a second question, and declining it counts as not
            // deleted. After Yes to all this question is skipped.
            if (given == CDlgDltCf::kYes &&
                ui::MessageBox(this, 939, {name}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 1) != ui::IDYES) {
              return false;
            }
            return DeleteQueue(name, static_cast<int32_t>(data), given);
          case kChannel:
            if (!DeleteChannel(name, given)) return false;
            // The model is changed only after the library has deleted the channel. It is given the
            // name padded to 20 characters, whereas the channel library gets 48.
            if (main_ != nullptr) main_->Model().RemoveChannel(QMgrName48(), Pad(name, 20));
            return true;
          default:
            return DeleteChnGrp(name, given);
        }
      },
      &answer);
  // Releases the queue manager before the closing messages, so that it is not held while a box
  // waits for the user.
  use_.reset();
  if (deleted > 0) {
    // Yes to all suppresses the box for each object, so one total replaces them. With answers Yes,
    // No, Yes to all on five rows and no failures, the total is 1 + 3 = 4, as the earlier Yes
    // counts too.
    if (answer == CDlgDltCf::kYesToAll) {
      const uint32_t summary = object_type_ == kQueue ? 1064 : object_type_ == kChannel ? 1065 : 1068;
      ui::MessageBox(this, summary, {std::to_string(deleted)}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
    }
    EndDialog(ui::IDOK);
    return;
  }
  // Reached when nothing was selected, the user declined or cancelled, or the deletes failed.
  const uint32_t none = object_type_ == kQueue ? 940 : object_type_ == kChannel ? 941 : 942;
  ui::MessageBox(this, none, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
  SetFocusItem(kList);
}

bool CDlgCQDlt::UseQueueManager() {
  // Later rows of the same OK reuse the use that the first one opened.
  if (use_ && use_->ok()) return true;
  use_.reset();
  use_.emplace(qmgr_);
  if (use_->ok()) return true;
  // A failed use is dropped, so the next row tries again instead of finding a dead one.
  use_.reset();
  ui::MessageBox(this, 863, {qmgr_->GetTrimmedName()}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
  return false;
}

bool CDlgCQDlt::DeleteQueue(const std::string& name, int32_t queue_type, int answer) {
  MethodTrace trace("dlgcqdlt", "DeleteQueue");
  if (!UseQueueManager()) return false;
  const LpiObjectSelector selector = MakeSelector(QueueSelectorKind(queue_type), Pad(name, 48));
  // Starts as failed, so a call that left these untouched would not pass for a success.
  int32_t cc = 2, rc = 0;
  lpiSPIDelete(use_->handle(), &selector, 0, &cc, &rc);
  // The first call passes 0 and so refuses a queue that holds messages; only after a Yes is the
  // call repeated with 1. The repeat overwrites cc and rc, so the check below judges the last
  // attempt: 2 with not empty, then 0, ends as a success.
  if (cc != 0 && rc == YKRC_Q_NOT_EMPTY) {
    if (ui::MessageBox(this, 926, {name}, ui::BoxButtons::YesNo, ui::BoxIcon::Question, 0) != ui::IDYES) {
      return false;
    }
    lpiSPIDelete(use_->handle(), &selector, 1, &cc, &rc);
  }
  if (cc != 0) {
    ui::MessageBox(this, 927, {name, std::to_string(cc), std::to_string(qmgr_->MapLPIReason(rc))},
                   ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return false;
  }
  if (answer != CDlgDltCf::kYesToAll) {
    ui::MessageBox(this, 928, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Information);
  }
  return true;
}

bool CDlgCQDlt::DeleteChannel(const std::string& name, int answer) {
  MethodTrace trace("dlgcqdlt", "DeleteChannel");
  if (!UseQueueManager()) return false;
  rrxWorkArea work;
  // The work area ties the delete to the connection held in use_, so UseQueueManager must have
  // succeeded first.
  rrxPrepareWorkArea(&work, use_->handle(), QMgrName48().c_str());
  const uint32_t code = rrxDeleteChannel(nullptr, Pad(name, 48).c_str(), &work);
  if (code != 0) {
    ui::MessageBox(this, 929, {name, std::to_string(qmgr_->MapChannelReason(code))}, ui::BoxButtons::Ok,
                   ui::BoxIcon::Error);
    return false;
  }
  if (answer != CDlgDltCf::kYesToAll) {
    ui::MessageBox(this, 930, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Information);
  }
  return true;
}

bool CDlgCQDlt::DeleteChnGrp(const std::string& name, int answer) {
  MethodTrace trace("dlgcqdlt", "DeleteChnGrp");
  const std::string group48 = Pad(name, 48);
  // Here 0 means failure, unlike the registration lookups above, where 0 means success.
  if (ZYKUDeleteChnG(0, QMgrName48().c_str(), group48.c_str(), Language(), nullptr, handle(), 1) == 0) {
    return false;
  }
  if (main_ != nullptr) main_->Model().RemoveChannelGroup(QMgrName48(), group48);
  if (answer != CDlgDltCf::kYesToAll) {
    ui::MessageBox(this, 933, {name}, ui::BoxButtons::Ok, ui::BoxIcon::Information);
  }
  return true;
}

void CDlgCQDlt::OnHelp() {
  // Each object type has its own block of help ids with the same offsets: for queues the list is
  // 4304 and OK 4306, for channels 4404 and 4406.
  const uint32_t x = object_type_ == kQueue ? 4300 : object_type_ == kChannel ? 4400 : 4100;
  ShowHelp(*this, x,
           {{kQMgrs, x + 2}, {kQMgrDescription, x + 3}, {kList, x + 4}, {ui::IDOK, x + 6}, {ui::IDCANCEL, x + 7},
            {ui::IDHELP, x + 8}});
}

}  // namespace yk::panel
