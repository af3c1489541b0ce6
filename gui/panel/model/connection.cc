// A connection: its parts started and stopped as one unit, its status
// summed up, recorded and broadcast, and its tree items.
#include "gui/panel/model/connection.h"

#include <cstring>

#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/start_stop_block.h"
#include "yk/ykmca.h"

namespace yk::panel {
namespace {


// Runs a connection's optional parts (phone entry, queue manager, channel group) as one unit and
// boils their states down to one status with a cause. Start brings the parts up in dependency
// order and Stop takes them down in reverse. Both call UpdateStatus between parts, and at the end
// set the final status themselves. UpdateStatus is also the routine that polls a connection that
// is not stopped. While busy_ is set, listeners see only "in transition", so it must be cleared
// before the closing broadcast. Failures travel as the 999x reasons below, which also choose the
// text the user sees.
constexpr int32_t kQueueManagerFailed = 9992;
constexpr int32_t kGroupFailed = 9993;
constexpr int32_t kPhoneFailed = 9994;
constexpr int32_t kChannelsFailed = 9995;
// FailureText has no text for this reason. It is only compared with the group's own last reason,
// and UpdateStatus turns it into kGroupFailed with cause 8.
constexpr int32_t kListenerFailed = 9996;
// The two cause numbers equal kTypeChannel and kTypeListener, so a receiver can read every cause
// type as a component type code.
constexpr int32_t kCauseChannel = 4;
constexpr int32_t kCauseListener = 8;
constexpr const char* kModule = "ykconn";

// Gives 0 for a reason without a text of its own, which callers take as "keep the text already
// set". For example, 9993 gives 983 and 0 gives 0.
uint32_t FailureText(int32_t reason) {
  switch (reason) {
    case kQueueManagerFailed: return 982;
    case kGroupFailed: return 983;
    case kPhoneFailed: return 984;
    case kChannelsFailed: return 1069;
  }
  return 0;
}

// Guards each per-tree array below: with a bad tree number the setters do nothing and the getters
// return 0.
bool ValidTree(int tree) { return tree >= 0 && tree < CYKConnection::kTreeCount; }

}  // namespace

const RuntimeClass CYKConnection::kRuntimeClass = {"CYKConnection",
                                                    [] { return std::unique_ptr<CYKObject>(new CYKConnection); }};

CYKConnection::CYKConnection() : CYKComponent(&kRuntimeClass) { SetType(kTypeConnection); }

// Names are fixed-width fields, so the whole width is taken, padding included. The times go in
// through the Value setters, because SetStartTime and SetStopTime would stamp the present time and
// write it to the record. The record number and the parts are not set here; until SetRegistryIndex
// is called the index stays 0, and SaveAttributes would address record 0.
CYKConnection::CYKConnection(const ConnectionRecord& record) : CYKConnection() {
  SetName(std::string(record.Name, sizeof record.Name));
  SetDescription(std::string(record.Description, sizeof record.Description));
  run_command_server_ = static_cast<int32_t>(record.RunCommandServer);
  autostart_ = static_cast<int32_t>(record.Autostart);
  SetDisplayFlags(record.DisplayFlags);
  SetStartTimeValue(record.StartTime);
  SetStopTimeValue(record.StopTime);
}

CYKConnection::~CYKConnection() = default;

// ---- Tree items ---------------------------------------------------------------

#define YK_TREE_ITEM(Name, array)                                                       \
  void CYKConnection::Set##Name##Item(TreeItem item, int tree) {                        \
    if (ValidTree(tree)) array[tree] = item;                                            \
  }                                                                                     \
  CYKConnection::TreeItem CYKConnection::Get##Name##Item(int tree) const {              \
    return ValidTree(tree) ? array[tree] : 0;                                           \
  }
YK_TREE_ITEM(Connection, connection_items_)
YK_TREE_ITEM(QueueManager, qmgr_items_)
YK_TREE_ITEM(ChannelGroup, group_items_)
YK_TREE_ITEM(Listener, listener_items_)
YK_TREE_ITEM(PhoneEntry, phone_items_)
#undef YK_TREE_ITEM

void CYKConnection::SetQueueItem(TreeItem item, int tree, size_t n) {
  if (!ValidTree(tree)) return;
  // The list grows on demand, with 0 for the gaps: setting n = 5 in an empty list makes six slots,
  // of which 0 to 4 read as "no item".
  if (queue_items_[tree].size() <= n) queue_items_[tree].resize(n + 1, 0);
  queue_items_[tree][n] = item;
}

CYKConnection::TreeItem CYKConnection::GetQueueItem(int tree, size_t n) const {
  return ValidTree(tree) && n < queue_items_[tree].size() ? queue_items_[tree][n] : 0;
}

void CYKConnection::SetChannelItem(TreeItem item, int tree, size_t n) {
  if (!ValidTree(tree)) return;
  if (channel_items_[tree].size() <= n) channel_items_[tree].resize(n + 1, 0);
  channel_items_[tree][n] = item;
}

CYKConnection::TreeItem CYKConnection::GetChannelItem(int tree, size_t n) const {
  return ValidTree(tree) && n < channel_items_[tree].size() ? channel_items_[tree][n] : 0;
}

// Zeroes the entries but keeps the list sizes, and leaves the expanded flags alone, so a rebuilt
// tree can still look up which branches were open.
void CYKConnection::ResetAllTreeItemHandles(int tree) {
  if (!ValidTree(tree)) return;
  connection_items_[tree] = qmgr_items_[tree] = group_items_[tree] = 0;
  std::fill(queue_items_[tree].begin(), queue_items_[tree].end(), 0);
  std::fill(channel_items_[tree].begin(), channel_items_[tree].end(), 0);
}

#define YK_EXPANDED(Name, array)                                   \
  void CYKConnection::Set##Name##Expanded(int32_t flag, int tree) { \
    if (ValidTree(tree)) array[tree] = flag;                        \
  }                                                                 \
  int32_t CYKConnection::Get##Name##Expanded(int tree) const { return ValidTree(tree) ? array[tree] : 0; }
YK_EXPANDED(Connection, connection_expanded_)
YK_EXPANDED(QueueManager, qmgr_expanded_)
YK_EXPANDED(ChannelGroup, group_expanded_)
#undef YK_EXPANDED

// ---- Start and stop -------------------------------------------------------------

int32_t CYKConnection::CountSteps(int32_t start) const {
  int32_t steps = qmgr_ != nullptr ? 1 : 0;
  if (group_ == nullptr) return steps;
  steps += 1;
  if (phone_ != nullptr) steps += 1;
  if (start == 0) return steps;
  if (group_->GetStartListener() != 0) steps += 1;
  if (qmgr_ != nullptr) {
    for (CYKChannel* channel : qmgr_->ChannelsSnapshot()) {
      const int32_t type = channel->GetChannelType();
      const bool startable = type == rrxCT_SENDER || type == rrxCT_SERVER || type == rrxCT_REQUESTER;
      if (startable && group_->IsChannelInGroup(channel->GetChannelName()) != 0) steps += 1;
    }
  }
  return steps;
}

// Starts phone entry, queue manager and group in that order. `step` holds the last part's result
// and gates the next one, so the first failure or cancel ends the sequence; parts already up are
// left as they are. The phone entry is skipped without a group, and the group is not started
// without a queue manager. `cc` becomes 0, 2 or kCancelled, and either out pointer may be null.
void CYKConnection::Start(int32_t* cc, int32_t* reason, StartStopBlock* block) {
  ModelTrace(4, "ykconn - into    Start");
  busy_ = 1;
  SetStatus(kStatusInTransition);
  int32_t completion = 0, failure = 0, step = 0, part_reason = 0;
  uint32_t action = 0;
  SetCause(0, 0);
  if (phone_ != nullptr && group_ != nullptr) {
    ModelTrace(0, "ykconn - starting phone entry...");
    NotifyProgress(block, phone_, 0, kModule, 1);
    phone_->Start(&step, &part_reason, block);
    // A cancel is not a failure: it stays in `step`, skips the queue manager block and is handled
    // after it.
    if (step != 0 && step != kCancelled) {
      completion = 2;
      failure = kPhoneFailed;
      SetStatus(kStatusError);
      action = 566;
      // This cause lasts only until the UpdateStatus below, which clears it and works it out again
      // from the parts' own states. The same holds for the other SetCause calls between parts.
      SetCause(kTypePhoneEntry, 0);
    }
    if (step != kCancelled) {
      UpdateStatus();
      NotifyProgress(block, phone_, 1, kModule);
    }
  }
  bool qmgr_reached = false;
  if (step == 0 && qmgr_ != nullptr) {
    ModelTrace(0, "ykconn - starting queue manager...");
    NotifyProgress(block, qmgr_, 0, kModule);
    qmgr_->Start(&step, &part_reason, 1);
    qmgr_reached = true;
    if (step != 0) {
      completion = 2;
      failure = kQueueManagerFailed;
      SetStatus(kStatusError);
      action = 566;
      SetCause(kTypeQueueManager, qmgr_->GetRegistryIndex());
    }
    UpdateStatus();
    NotifyProgress(block, qmgr_, 1, kModule);
    if (step == 0 && group_ != nullptr) {
      ModelTrace(0, "ykconn - starting channel group...");
      NotifyProgress(block, group_, 0, kModule);
      group_->Start(&step, &part_reason, block);
      if (step != 0) {
        completion = 2;
        failure = kGroupFailed;
        SetStatus(kStatusError);
        action = 566;
        SetCause(kTypeChannelGroup, group_->GetRegistryIndex());
      }
      UpdateStatus();
      NotifyProgress(block, group_, 1, kModule);
    }
  }
  // A cancel may also come from the group, whose block has by then set completion 2 and 9993; both
  // are replaced here. The caller gets the part's own reason, and neither the start time nor the
  // last codes are touched.
  if (step == kCancelled) {
    ModelTrace(0, "ykconn - cancelled");
    completion = kCancelled;
    failure = part_reason;
    SetStatus(kStatusStopped);
    ZYKURegSetActiveConnectionStatus(0, 0);
    ZYKURegSetActiveConnectionIndex(0, 0);
  } else {
    // A phone failure leaves qmgr_reached false, so a queue manager this call never started is not
    // disconnected.
    if (qmgr_reached && qmgr_->IsActive()) qmgr_->Disconnect();
    // The final status comes from the results of the start calls, not from the last UpdateStatus.
    // A connection without parts therefore ends as running.
    const int32_t status = completion == 0 ? kStatusRunning : kStatusError;
    if (completion == 0) action = 562;
    SetStartTime();
    // The codes must be stored before SetStatus, because the error status builds text 560 with the
    // last codes as inserts. The specific text must come after it, or SetStatus would overwrite
    // it: 9992 ends up showing 982.
    SetLastReturnCodes(completion, failure);
    SetStatus(status);
    if (const uint32_t text = FailureText(failure); text != 0) SetUserStatus(text);
    ZYKURegSetActiveConnectionStatus(0, static_cast<uint16_t>(status));
    ZYKURegSetActiveConnectionIndex(0, static_cast<uint16_t>(GetRegistryIndex()));
  }
  if (action != 0) SetUserAction(action);
  // Cleared before the broadcast, which would otherwise report "in transition" instead of the
  // final status.
  busy_ = 0;
  BroadcastStatusIfChanged();
  if (cc != nullptr) *cc = completion;
  if (reason != nullptr) *reason = failure;
  ModelTrace(8, "ykconn - leaving Start, retcode=%ld/%ld", static_cast<long>(completion), static_cast<long>(failure));
}

// A part that fails to stop is reported to the caller (cc 2 and the last
// failing part's reason): a stop that left a part running must not pass
// for a clean one.
void CYKConnection::Stop(int32_t* cc, int32_t* reason, StartStopBlock* block) {
  ModelTrace(4, "ykconn - into    Stop");
  busy_ = 1;
  SetStatus(kStatusInTransition);
  int32_t completion = 0, failure = 0, step = 0, part_reason = 0;
  SetCause(0, 0);
  if (group_ != nullptr && group_->IsActive()) {
    ModelTrace(0, "ykconn - stopping channel group...");
    NotifyProgress(block, group_, 0, kModule);
    group_->Stop(&step, &part_reason, block);
    if (step != 0) {
      completion = 2;
      failure = kGroupFailed;
      SetCause(kTypeChannelGroup, group_->GetRegistryIndex());
    }
    UpdateStatus();
    NotifyProgress(block, group_, 1, kModule);
  }
  if (qmgr_ != nullptr && qmgr_->IsActive()) {
    ModelTrace(0, "ykconn - stopping queue manager...");
    NotifyProgress(block, qmgr_, 0, kModule);
    qmgr_->Stop(&step, &part_reason);
    if (step != 0) {
      completion = 2;
      failure = kQueueManagerFailed;
      SetCause(kTypeQueueManager, qmgr_->GetRegistryIndex());
    }
    UpdateStatus();
    NotifyProgress(block, qmgr_, 1, kModule);
  }
  if (phone_ != nullptr && phone_->IsActive()) {
    ModelTrace(0, "ykconn - stopping phone entry...");
    NotifyProgress(block, phone_, 0, kModule);
    phone_->Stop(&step, &part_reason, block);
    if (step != 0) {
      completion = 2;
      failure = kPhoneFailed;
      SetCause(kTypePhoneEntry, 0);
    }
    UpdateStatus();
    NotifyProgress(block, phone_, 1, kModule);
  }
  // Set only after all parts are done: UpdateStatus returns at once for a stopped connection, so
  // an earlier change would switch off the updates between parts. The status becomes stopped even
  // when a part failed; the codes and texts carry the failure.
  SetStatus(kStatusStopped);
  SetStopTime();
  SetLastReturnCodes(completion, failure);
  uint32_t action = 562;
  if (completion == 2) {
    // Has to follow SetStatus, which puts in the plain stopped texts. With completion 2 the reason
    // is 9992, 9993 or 9994, so a text is always found.
    SetUserStatus(FailureText(failure));
    action = 566;
  }
  ZYKURegSetActiveConnectionStatus(0, 0);
  ZYKURegSetActiveConnectionIndex(0, 0);
  SetUserAction(action);
  busy_ = 0;
  BroadcastStatusIfChanged();
  if (cc != nullptr) *cc = completion;
  if (reason != nullptr) *reason = failure;
  ModelTrace(8, "ykconn - leaving Stop, retcode=%ld/%ld", static_cast<long>(completion), static_cast<long>(failure));
}

// Starts from "running" and lets each part lower the result. An error is set unconditionally,
// while "in transition" replaces only "running" and so never hides an error. The result is never
// "stopped"; that status comes only from Stop or a cancelled Start.
void CYKConnection::UpdateStatus() {
  ModelTrace(4, "ykconn - into    UpdateStatus");
  // Keeps a poll from reviving a stopped connection: its parts are not asked and nothing is
  // recorded or broadcast.
  if (GetStatus() == kStatusStopped) return;
  int32_t status = kStatusRunning;
  int32_t codes_cc = 0, codes_reason = 0;
  SetCause(0, 0);
  // A later call replaces the reason and cause of an earlier one, so the last failing check is the
  // one reported.
  const auto fail = [&](int32_t reason, int32_t cause_type, int32_t cause_id) {
    status = kStatusError;
    codes_cc = 2;
    codes_reason = reason;
    SetCause(cause_type, cause_id);
  };
  // The phone entry counts only where Start dials it: with a channel group.
  const bool dialed = phone_ != nullptr && group_ != nullptr;
  if (dialed) {
    phone_->UpdateStatus();
    const int32_t phone_status = phone_->GetStatus();
    ModelTrace(0, "ykconn - phone entry status = %d", phone_status);
    if (phone_status == kStatusError) {
      fail(kPhoneFailed, kTypePhoneEntry, 0);
    } else if (phone_status != kStatusRunning) {
      status = kStatusInTransition;
    }
  }
  // Behind a dialed phone entry that is not running, the queue manager and group are not examined,
  // and the phone entry alone decides the status.
  if (!dialed || phone_->GetStatus() == kStatusRunning) {
    if (qmgr_ != nullptr) {
      // A queue manager whose daemon ended without a stop takes its group
      // with it.
      if (qmgr_->CheckStillRunning() && group_ != nullptr) {
        int32_t ended_cc = 0, ended_reason = 0;
        qmgr_->GetLastReturnCodes(&ended_cc, &ended_reason);
        group_->ShowQueueManagerEnded(ended_cc, ended_reason);
      }
      // One that another program stopped and started again runs on, but
      // the connection this thread kept was lost with the old one: the
      // status poll and the reloads of the trees that follow need a new one.
      if (qmgr_->GetStatus() == kStatusRunning) qmgr_->ReplaceLostConnection();
      const int32_t qmgr_status = qmgr_->GetStatus();
      ModelTrace(0, "ykconn - qmgr status = %d", qmgr_status);
      if (qmgr_status == kStatusError) {
        fail(kQueueManagerFailed, kTypeQueueManager, qmgr_->GetRegistryIndex());
      } else if (qmgr_status != kStatusRunning && status == kStatusRunning) {
        status = kStatusInTransition;
      }
      if (qmgr_status == kStatusRunning) {
        if (group_ != nullptr) {
          qmgr_->GetChannelsStatus();
          group_->UpdateStatus();
          const int32_t group_status = group_->GetStatus();
          ModelTrace(0, "ykconn - chng status = %d", group_status);
          if (group_status == kStatusError) {
            int32_t group_cc = 0, group_reason = 0;
            group_->GetLastReturnCodes(&group_cc, &group_reason);
            // The connection's reason is 9993 in all three cases; the group's own reason only
            // refines the cause. For 9995 the cause is a channel and for 9996 the listener, both
            // with id 0, otherwise the group with its record number.
            if (group_reason == kChannelsFailed) {
              fail(kGroupFailed, kCauseChannel, 0);
            } else if (group_reason == kListenerFailed) {
              fail(kGroupFailed, kCauseListener, 0);
            } else {
              fail(kGroupFailed, kTypeChannelGroup, group_->GetRegistryIndex());
            }
          } else if (group_status != kStatusRunning && status == kStatusRunning) {
            status = kStatusInTransition;
          }
        }
        // Also asked when there is no group, with a null pointer. An error here overrides a group
        // error found just above: 9993 becomes 9995, with a channel as the cause.
        const int32_t others = qmgr_->GetStatusOfChannelsNotInGroup(group_);
        ModelTrace(0, "ykconn - chans not in group status = %d", others);
        if (others == kStatusError) {
          fail(kChannelsFailed, kCauseChannel, 0);
        } else if (others != kStatusRunning && status == kStatusRunning) {
          status = kStatusInTransition;
        }
      }
    }
  }
  // Stored before SetStatus so that text 560 shows the new codes. Without an error the previous
  // codes stay.
  if (status == kStatusError) SetLastReturnCodes(codes_cc, codes_reason);
  SetStatus(status);
  if (status == kStatusError) {
    SetUserStatus(560u);
    SetUserAction(566u);
    if (const uint32_t text = FailureText(codes_reason); text != 0) SetUserStatus(text);
  } else if (status == kStatusInTransition) {
    SetUserStatus(558u);
    SetUserAction(562u);
  }
  ZYKURegSetActiveConnectionStatus(0, static_cast<uint16_t>(status));
  ZYKURegSetActiveConnectionIndex(0, static_cast<uint16_t>(GetRegistryIndex()));
  BroadcastStatusIfChanged();
  ModelTrace(8, "ykconn - leaving UpdateStatus, status=%d", status);
}

// Tells the host about a change of status only; a new cause under the same status is not sent.
// While busy, "in transition" goes out once, whatever UpdateStatus computes between parts. The
// last status is remembered even without a host, so a host installed later hears nothing until the
// next change.
void CYKConnection::BroadcastStatusIfChanged() {
  ModelHost* host = InstalledModelHost();
  if (busy_ != 0) {
    if (last_broadcast_status_ != kStatusInTransition) {
      ModelTrace(0, "ykconn - broadcasting change: Status=%d, CauseType=%d, CauseId=%d", 1, 0, 0);
      if (host != nullptr) host->BroadcastConnectionStatus(kStatusInTransition, 0);
    }
    last_broadcast_status_ = kStatusInTransition;
    return;
  }
  const int32_t status = GetStatus();
  if (status != last_broadcast_status_) {
    ModelTrace(0, "ykconn - broadcasting change: Status=%d, CauseType=%d, CauseId=%d", status, cause_type_, cause_id_);
    // The cause type sits in the low 16 bits and the id above them: queue manager (2) with record
    // 3 gives 3 * 65536 + 2 = 196610. The unsigned casts keep the shift and the mask free of sign
    // effects.
    const int32_t cause = static_cast<int32_t>((static_cast<uint32_t>(cause_id_) << 16) |
                                               (static_cast<uint32_t>(cause_type_) & 0xFFFF));
    if (host != nullptr) host->BroadcastConnectionStatus(status, cause);
  }
  last_broadcast_status_ = status;
}

// The record is rewritten only after it was read without fault.
bool CYKConnection::SaveAttributes() {
  ConnectionRecord record{};
  const auto index = static_cast<uint16_t>(GetRegistryIndex());
  // Reading first also preserves the fields not set below, such as the name, display flags and
  // times, since the whole record is written back.
  if (ZYKURegGetConnection(0, index, &record) != 0) return false;
  // Fills a fixed-width field with blanks and no terminator, cutting a text that is too long:
  // "ABC" in a field of 8 becomes "ABC" and five blanks.
  const auto put = [](char* field, size_t width, const std::string& text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(text.size(), width));
  };
  put(record.Description, sizeof record.Description, GetDescription());
  record.HasQMgr = qmgr_ != nullptr ? 1 : 0;
  put(record.QMgrName, sizeof record.QMgrName, qmgr_ != nullptr ? qmgr_->GetName() : std::string());
  // Index 0 is also what an absent part gets, so a reader has to look at HasQMgr first; the same
  // goes for the channel group.
  record.QMgrIndex = qmgr_ != nullptr ? static_cast<uint32_t>(qmgr_->GetRegistryIndex()) : 0;
  record.HasChannelGroup = group_ != nullptr ? 1 : 0;
  put(record.ChannelGroupName, sizeof record.ChannelGroupName, group_ != nullptr ? group_->GetName() : std::string());
  record.ChannelGroupIndex = group_ != nullptr ? static_cast<uint32_t>(group_->GetRegistryIndex()) : 0;
  record.HasPhoneEntry = phone_ != nullptr ? 1 : 0;
  if (phone_ != nullptr) {
    // Unlike the blank-padded fields, this name is NUL-terminated: at most size - 1 bytes are
    // copied, so the last byte stays 0. An absent phone entry is stored as blanks with a closing
    // NUL.
    std::memset(record.PhoneEntryName, 0, sizeof record.PhoneEntryName);
    const std::string name = phone_->GetName();
    std::memcpy(record.PhoneEntryName, name.data(), std::min(name.size(), sizeof record.PhoneEntryName - 1));
  } else {
    std::memset(record.PhoneEntryName, ' ', sizeof record.PhoneEntryName - 1);
    record.PhoneEntryName[sizeof record.PhoneEntryName - 1] = '\0';
  }
  record.RunCommandServer = static_cast<uint32_t>(run_command_server_);
  record.Autostart = static_cast<uint32_t>(autostart_);
  return ZYKURegUpdateConnection(0, index, &record) == 0;
}

}  // namespace yk::panel
