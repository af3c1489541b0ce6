// A channel group: its names, its record, the start and stop of its
// listener and channels, and its status summary.
#include "gui/panel/model/channel_group.h"

#include <algorithm>
#include <cstring>

#include "gui/panel/model/channel.h"
#include "gui/panel/model/listener.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/start_stop_block.h"
#include "lib/os/clock.h"
#include "lib/os/thread.h"
#include "yk/ykmca.h"

namespace yk::panel {
namespace {


// Both codes are handed out as the group's reason, and Start and UpdateStatus pick the user status
// from them at their end.
constexpr int32_t kChannelFailed = 9995;
constexpr int32_t kListenerFailed = 9996;
// A stored slot is 20 name characters and a closing NUL.
constexpr size_t kSlotWidth = 21;

// These are the same types that CYKChannel::Start passes to the library. It would report any other
// type as started without doing anything, so the group leaves those out.
bool Startable(int32_t type) { return type == rrxCT_SENDER || type == rrxCT_SERVER || type == rrxCT_REQUESTER; }

}  // namespace

const RuntimeClass CYKChannelGroup::kRuntimeClass = {"CYKChannelGroup",
                                                      [] { return std::unique_ptr<CYKObject>(new CYKChannelGroup); }};

CYKChannelGroup::CYKChannelGroup() : CYKComponent(&kRuntimeClass) { SetType(kTypeChannelGroup); }

// Name and description are taken at full field width, padding included. The record's channel names
// are not taken over here; they come in through AddChannel. The listener flag is set directly, so
// no listener object exists until SetStartListener or Start makes one, and the listener times are
// kept for that moment.
CYKChannelGroup::CYKChannelGroup(const ChannelGroupRecord& record) : CYKChannelGroup() {
  SetName(std::string(record.Name, sizeof record.Name));
  SetDescription(std::string(record.Description, sizeof record.Description));
  start_listener_ = static_cast<int32_t>(record.StartListener);
  SetDisplayFlags(record.DisplayFlags);
  SetStartTimeValue(record.StartTime);
  SetStopTimeValue(record.StopTime);
  listener_start_time_ = record.ListenerStartTime;
  listener_stop_time_ = record.ListenerStopTime;
}

CYKChannelGroup::~CYKChannelGroup() = default;

// The group owns the listener: zero destroys it, and a repeated nonzero flag keeps the present one
// with its status. A new listener takes the queue manager and times the group holds at that
// moment.
void CYKChannelGroup::SetStartListener(int32_t flag) {
  start_listener_ = flag;
  if (flag == 0) {
    listener_.reset();
  } else if (listener_ == nullptr) {
    listener_ = std::make_unique<CYKListener>();
    listener_->SetOwningQueueManager(owning_qmgr_);
    listener_->SetChannelGroup(this);
    listener_->SetStartTimeFrom(listener_start_time_);
    listener_->SetStopTimeFrom(listener_stop_time_);
  }
}

// Names are kept in the 20-character comparison form, so the searches below can use plain
// equality: a three-letter name is held with 17 blanks. Duplicates are not refused.
void CYKChannelGroup::AddChannel(const std::string& name) { channels_.push_back(ChannelCompareName(name)); }

void CYKChannelGroup::DeleteAllChannels() { channels_.clear(); }

// A null name turns the call into a test of whether the index exists.
int32_t CYKChannelGroup::GetChannel(int32_t index, std::string* name) const {
  if (index < 0 || static_cast<size_t>(index) >= channels_.size()) return 0;
  if (name != nullptr) *name = channels_[index];
  return 1;
}

int32_t CYKChannelGroup::IsChannelInGroup(const std::string& name) const {
  const std::string wanted = ChannelCompareName(name);
  return std::find(channels_.begin(), channels_.end(), wanted) != channels_.end() ? 1 : 0;
}

// Only the first match is removed. The registry entry goes at once, whereas a name added by
// AddChannel is not stored until SaveAttributes.
void CYKChannelGroup::DeleteChannel(const std::string& name) {
  const std::string wanted = ChannelCompareName(name);
  const auto found = std::find(channels_.begin(), channels_.end(), wanted);
  if (found == channels_.end()) return;
  channels_.erase(found);
  ZYKURegDeleteChannelFromChannelGroup(ModelTraceHandle(), static_cast<uint16_t>(GetRegistryIndex()), wanted.c_str());
}

// The record is rewritten only after it was read without fault, so a
// record that cannot be read is never replaced by a zeroed one.
bool CYKChannelGroup::SaveAttributes() {
  // The stored record is read first so that fields not set below, such as the start and stop
  // times, are written back unchanged.
  ChannelGroupRecord record{};
  const auto index = static_cast<uint16_t>(GetRegistryIndex());
  if (ZYKURegGetChannelGroup(0, index, &record) != 0) return false;
  const std::string description = GetDescription();
  std::memset(record.Description, ' ', sizeof record.Description);
  std::memcpy(record.Description, description.data(), std::min(description.size(), sizeof record.Description));
  record.StartListener = static_cast<uint32_t>(start_listener_);
  record.ChannelCount = 0;
  // Emptying every slot first keeps names from a formerly longer list from staying behind the new
  // count.
  for (auto& slot : record.Channels) slot[0] = '\0';
  for (const std::string& name : channels_) {
    // Names beyond the record's room stay in memory but are not stored.
    if (record.ChannelCount >= kMaxStoredChannels) break;
    char* slot = record.Channels[record.ChannelCount];
    std::memcpy(slot, PadField(name, kSlotWidth - 1).data(), kSlotWidth - 1);
    slot[kSlotWidth - 1] = '\0';
    ++record.ChannelCount;
  }
  return ZYKURegUpdateChannelGroup(0, index, &record) == 0;
}

// The listener is started before the channels, and a failure does not end the run: the remaining
// channels are still tried. One failure code is kept, the latest. If the listener fails and then a
// channel does, the reason is 9995 and the user status 986; if only the listener fails, they are
// 9996 and 985.
void CYKChannelGroup::Start(int32_t* cc, int32_t* reason, StartStopBlock* block) {
  ModelTrace(4, "ykchng - into    Start");
  int32_t completion = 0, failure = 0;
  SetStatus(kStatusInTransition);
  if (start_listener_ != 0) {
    // The flag can be set without a listener when the group was built from a record.
    if (listener_ == nullptr) SetStartListener(1);
    listener_->SetOwningQueueManager(owning_qmgr_);
    listener_->SetChannelGroup(this);
    ModelTrace(0, "ykchng - starting listener...");
    NotifyProgress(block, listener_.get(), 0, "ykchng");
    int32_t listener_cc = 0, listener_reason = 0;
    listener_->Start(&listener_cc, &listener_reason);
    if (listener_cc != 0) {
      completion = 2;
      failure = kListenerFailed;
    }
    NotifyProgress(block, listener_.get(), 1, "ykchng");
  }
  if (owning_qmgr_ != nullptr) {
    for (CYKChannel* channel : owning_qmgr_->ChannelsSnapshot()) {
      // This reset comes before the group test, so it reaches every channel in the snapshot,
      // members or not.
      channel->SetStatus(kStatusStopped);
      if (IsChannelInGroup(channel->GetChannelName()) == 0 || !Startable(channel->GetChannelType())) continue;
      ModelTrace(0, "ykchng - starting channel %08lx...", static_cast<unsigned long>(channel->GetId()));
      NotifyProgress(block, channel, 0, "ykchng");
      int32_t channel_cc = 0, channel_reason = 0;
      channel->Start(&channel_cc, &channel_reason);
      if (channel_cc != 0) {
        completion = 2;
        failure = kChannelFailed;
      }
      NotifyProgress(block, channel, 1, "ykchng");
      // The pause follows each channel tried, failed ones too, so a group of ten startable
      // channels takes at least ten seconds here.
      os::SleepMilliseconds(1000);
    }
  }
  // The next status refresh comes a few seconds after the start.
  if (ModelHost* host = InstalledModelHost(); host != nullptr) host->SetRefreshTickCount(host->RefreshTickLimit() - 5);
  // The start time is set even when something failed.
  SetStartTime();
  SetLastReturnCodes(completion, failure);
  if (completion == 0) {
    SetStatus(kStatusRunning);
    SetUserAction(562u);
  } else {
    SetStatus(kStatusError);
    SetUserAction(564u);
  }
  if (failure == kChannelFailed) SetUserStatus(986u);
  if (failure == kListenerFailed) SetUserStatus(985u);
  if (cc != nullptr) *cc = completion;
  if (reason != nullptr) *reason = failure;
  ModelTrace(8, "ykchng - leaving Start, retcode =%ld/%ld", static_cast<long>(completion),
             static_cast<long>(failure));
}

// The library call is not limited to this group, which is why the status of all the queue
// manager's channels is set afterwards. The listener is only marked as stopped, and the block is
// not used, so no progress is reported.
void CYKChannelGroup::Stop(int32_t* cc, int32_t* reason, StartStopBlock*) {
  ModelTrace(4, "ykchng - into    Stop");
  SetStatus(kStatusInTransition);
  ModelTrace(0, "ykchng - stopping all active channels/listener...");
  rrxStopAllChannels(1);
  if (start_listener_ != 0 && listener_ != nullptr) {
    listener_->SetStatus(kStatusStopped);
    listener_->SetStopTime();
  }
  if (owning_qmgr_ != nullptr) owning_qmgr_->SetStatusOfAllChannels(kStatusStopped);
  RecordCleanStop(cc, reason);
  ModelTrace(8, "ykchng - leaving Stop");
}

// The status is worked out anew: it begins as running and can only get worse, to in transition or
// to error, as the listener and then the member channels are looked at.
void CYKChannelGroup::UpdateStatus() {
  ModelTrace(4, "ykchng - into   UpdateStatus");
  // A stopped group stays stopped here, whatever its listener and channels show; Start is what
  // moves it on.
  if (GetStatus() == kStatusStopped) {
    SetStatus(kStatusStopped);
    return;
  }
  int32_t status = kStatusRunning;
  int32_t failure = 0;
  if (start_listener_ != 0 && listener_ != nullptr) {
    listener_->UpdateStatus();
    const int32_t listener_status = listener_->GetStatus();
    ModelTrace(0, "ykchng - listener status = %d", listener_status);
    if (listener_status == kStatusError) {
      status = kStatusError;
      failure = kListenerFailed;
      SetLastReturnCodes(2, kListenerFailed);
    } else if (listener_status != kStatusRunning && GetStatus() == kStatusInTransition) {
      status = kStatusInTransition;
    }
  }
  if (owning_qmgr_ != nullptr) {
    for (CYKChannel* channel : owning_qmgr_->ChannelsSnapshot()) {
      if (IsChannelInGroup(channel->GetChannelName()) == 0) continue;
      const int32_t channel_status = channel->GetStatus();
      ModelTrace(0, "ykchng - channel status = %d", channel_status);
      if (channel->IsInStatusTable() != 0) {
        // An inactive receiver does not count against the group.
        if (channel->GetChannelType() == rrxCT_RECEIVER && !channel->IsActive()) continue;
        // The first failure stays, unlike in Start: with the listener already in error, a failed
        // channel changes nothing, and the codes remain 9996 and 985.
        if ((status == kStatusRunning || status == kStatusInTransition) && channel_status == kStatusError) {
          status = kStatusError;
          failure = kChannelFailed;
          SetLastReturnCodes(2, kChannelFailed);
        } else if (status == kStatusRunning &&
                   (channel_status == kStatusStopped || channel_status == kStatusInTransition)) {
          status = kStatusInTransition;
        }
      } else {
        // For a channel outside the status table, only an active one that is not a receiver
        // matters. With a not-started marker it makes the group an error but sets no failure code;
        // without one the group is merely in transition.
        if (channel->GetChannelType() == rrxCT_RECEIVER || !channel->IsActive()) continue;
        if (channel->GetNotStarted() != nullptr) {
          status = kStatusError;
        } else if (status == kStatusRunning) {
          status = kStatusInTransition;
        }
      }
    }
  }
  SetStatus(status);
  // The general user status goes first so that the more exact 986 or 985 below can replace it. It
  // remains when the only fault was a not-started marker.
  if (status == kStatusError) {
    SetUserStatus(560u);
    SetUserAction(565u);
  }
  if (failure == kChannelFailed) SetUserStatus(986u);
  if (failure == kListenerFailed) SetUserStatus(985u);
  ModelTrace(8, "ykchng - leaving UpdateStatus, status=%d", status);
}

// The group and its listener take over the queue manager's codes; the channels are not touched
// here.
void CYKChannelGroup::ShowQueueManagerEnded(int32_t completion, int32_t reason) {
  SetLastReturnCodes(completion, reason);
  SetStatus(kStatusError);
  if (listener_ != nullptr) {
    listener_->SetLastReturnCodes(completion, reason);
    listener_->SetStatus(kStatusError);
  }
}

}  // namespace yk::panel
