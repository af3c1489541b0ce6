// The channel status poll of a queue manager: the status table read into
// the channels, the liveness of each channel program, and the automatic
// restart of halted senders and servers after their retry interval.
#include <cstdio>
#include <cstring>

#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/queue_manager.h"
#include "lib/common/services/process_services.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/clock.h"
#include "yk/ykcfg_provisioning.h"
#include "yk/ykmca.h"

namespace yk::panel {
namespace {


// The buffer each entry is copied into: the status copy and room for one
// identifier of the batch after it.
constexpr size_t kEntryBufferSize = 2248;
// The identifiers are read by this byte offset because they run on past the end of the fixed
// status structure; the offset is the sum of the two member offsets.
constexpr size_t kIdListOffset = offsetof(rrxChannelStatus, Sync) + offsetof(rrxChannelSync, MsgIds);
constexpr size_t kIdLength = 24;
// These two checks tie the code to the entry's layout: the byte count sits at 2220 and the list
// follows 2 bytes later. A changed structure then stops the build instead of shifting the
// identifiers that are read.
static_assert(offsetof(rrxChannelStatus, Sync) + offsetof(rrxChannelSync, MsgIdBytes) == 2220);
static_assert(kIdListOffset == 2222);

// Two digits per byte, high half first and with no separator, so the bytes 3F 0A give "3F0A" and a
// 24-byte identifier gives 48 characters.
std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

// State 5 is the one value whose text depends on the program: it reads as stopping while the
// program runs and as stopped afterwards. Unknown values read as stopped.
const char* StateText(uint8_t state, bool running) {
  switch (state) {
    case 0: return "YKCHS_STOPPED";
    case 1: return "YKCHS_BINDING";
    case 2: return "YKCHS_RUNNING";
    case 3: return "YKCHS_STOPPING";
    case 4: return "YKCHS_RETRYING";
    case 5: return running ? "YKCHS_STOPPING" : "YKCHS_STOPPED";
    case 6: return "YKCHS_REQUESTING";
    case 7: return "YKCHS_STARTING";
    case 8: return "YKCHS_PAUSED";
    default: return "YKCHS_STOPPED";
  }
}

// Copies the status values of the entry into the channel.
void CopyStatus(const uint8_t* buffer, const rrxChannelStatus& status, CYKChannel* channel) {
  const rrxChannelSync& sync = status.Sync;
  channel->LastMessageTime = sync.LastMsgTime;
  channel->MessageCount = static_cast<int32_t>(sync.Counters[0]);
  channel->BytesSent = static_cast<int32_t>(sync.Counters[1]);
  channel->BytesReceived = static_cast<int32_t>(sync.Counters[2]);
  channel->BatchCount = static_cast<int32_t>(sync.Counters[3]);
  channel->ChannelStartTime = sync.StartTime;
  channel->BuffersSent = static_cast<int32_t>(sync.SegmentsSent);
  channel->BuffersReceived = static_cast<int32_t>(sync.SegmentsReceived);
  channel->LongRetriesLeft = static_cast<int32_t>(sync.LongRetriesLeft);
  channel->ShortRetriesLeft = static_cast<int32_t>(sync.ShortRetriesLeft);
  channel->AgentStatusText = status.Running != 0 ? "YKMCAS_RUNNING" : "YKMCAS_STOPPED";
  channel->StopRequestedText = status.StopRequested != 0 ? "YKCHSR_STOP_REQUESTED" : "YKCHSR_STOP_NOT_REQUESTED";
  channel->FailedActive = static_cast<int32_t>(status.NotActivated);
  channel->CurrentBatchSize = static_cast<int32_t>(status.NegotiatedBatchSize);
  // The length is bounded by the field because a name that fills it completely has no NUL to stop
  // at.
  channel->SyncConnectionName = std::string(sync.ConnectionName, strnlen(sync.ConnectionName, sizeof sync.ConnectionName));
  channel->SyncValue1 = static_cast<int32_t>(sync.MsgNumber);
  channel->SyncValue2 = static_cast<int32_t>(sync.Format);
  // Only 'Y' counts as in doubt; a blank or zero byte reads as not in doubt.
  channel->InDoubtText = sync.InDoubt == 'Y' ? "YKCHIDS_INDOUBT" : "YKCHIDS_NOT_INDOUBT";
  channel->LastSequenceNumber = static_cast<int32_t>(sync.LastSeqNumber);
  channel->LastLuwId = Hex(sync.LastLuwId, sizeof sync.LastLuwId);
  channel->CurrentBatchMessages = static_cast<int32_t>(sync.MsgIdCount);
  channel->CurrentSequenceNumber = static_cast<int32_t>(sync.CurrentSeqNumber);
  channel->CurrentLuwId = Hex(sync.CurrentLuwId, sizeof sync.CurrentLuwId);
  channel->SyncShortValue = sync.StatusWord416;
  channel->StateText = StateText(status.State, status.Running != 0);
  channel->AgentProcessId = static_cast<int32_t>(sync.ProcessId);
  channel->AgentThreadId = static_cast<int32_t>(sync.ThreadId);
  // Only identifiers that lie wholly inside the copy are read, whatever
  // length the entry claims.
  const size_t claimed = sync.MsgIdBytes / kIdLength;
  // The buffer leaves 2248 - 2222 = 26 bytes after the offset, and 26 / 24 gives room for 1
  // identifier. An entry that claims 72 bytes (3 identifiers) therefore yields a count of 1.
  const size_t room = (kEntryBufferSize - kIdListOffset) / kIdLength;
  const size_t count = std::min(claimed, room);
  channel->IdCount = static_cast<int32_t>(count);
  // The channel object lives on from poll to poll, so the old list must go first or identifiers
  // would pile up.
  channel->IdList.clear();
  for (size_t i = 0; i < count; ++i) channel->IdList.push_back(Hex(buffer + kIdListOffset + i * kIdLength, kIdLength));
  channel->MaxMsgLength = static_cast<int32_t>(status.Def.Def.MaxMsgLength);
  channel->NonPersistentMsgSpeed = static_cast<int32_t>(status.Def.Def.NonPersistentMsgSpeed);
}

}  // namespace

// Handles one table entry: finds or creates its channel, copies the values, then either runs the
// restart timing or maps the state to a status, and sets the user texts last. The reference must
// point to the start of a buffer of kEntryBufferSize bytes, as GetChannelsStatus passes it,
// because CopyStatus reads beyond the structure itself.
void CYKQueueManager::PollEntry(const rrxChannelStatus& status, rrxWorkArea* work) {
  const uint8_t* buffer = reinterpret_cast<const uint8_t*>(&status);
  const std::string entry_name(status.Def.Def.ChannelName, sizeof status.Def.Def.ChannelName);
  if (const uint32_t handle = ModelTraceHandle(); handle != 0) {
    char title[80];
    std::snprintf(title, sizeof title, "ykqmgr - Channel status for %.20s: ", entry_name.c_str());
    KvrtTrcDump(buffer + 1564, 230, title, 2, 0, handle);
    KvrtTrcDump(buffer + 1792, 456, "ykqmgr - rrxSYNC: ", 2, 0, handle);
  }
  CYKChannel* channel = FindChannel(entry_name);
  // An entry with no matching channel object gets one here, so a poll can add channels to the
  // queue manager.
  if (channel == nullptr) {
    auto spawned = std::make_unique<CYKChannel>();
    spawned->SetName(std::string(entry_name) + std::string(27, ' '));
    // The description is taken by byte offset, not through a member, so a change in the entry's
    // layout has to be carried over here by hand.
    const char* description = reinterpret_cast<const char*>(buffer + 36);
    spawned->SetDescription(std::string(description, strnlen(description, 63)));
    spawned->SetOwningQueueManager(this);
    spawned->SetChannelType(static_cast<int32_t>(status.Def.Def.ChannelType));
    // The flag set here is what admits a channel to the restart branch below; a channel created
    // here with another type does not get it.
    if (status.Def.Def.ChannelType == rrxCT_SENDER || status.Def.Def.ChannelType == rrxCT_SERVER) {
      spawned->SetRestartEligible(1);
    }
    // The plain pointer is taken before the move, since spawned can no longer be relied on after
    // it.
    channel = spawned.get();
    AddChannel(std::move(spawned));
  }
  // GetChannelsStatus cleared this mark on the known channels before reading the table, so a
  // channel still at 0 after the poll has no entry.
  channel->SetInStatusTable(1);
  CopyStatus(buffer, status, channel);

  // A channel program counts as alive only when its process runs and owns
  // its channel window, so a reused process id never passes for it.
  const bool halted = channel->AgentProcessId == 0 || xcsCheckProcess(static_cast<uint32_t>(channel->AgentProcessId)) != 0;
  // The call takes a pointer it may write through, so it gets a copy and the entry stays as it was
  // read.
  rrxChannelStatus evaluated = status;
  uint32_t error_flag = 0, message_id = 0, action_id = 0;
  char code_text[16] = {}, insert1[72] = {}, insert2[72] = {};
  rrxGetChanErrStat(&evaluated, &error_flag, &message_id, &action_id, code_text, insert1, insert2);

  const uint8_t state = status.State;
  ModelHost* host = InstalledModelHost();
  // Taken when the program is gone although the table still shows a state other than stopped or
  // disabled. The restart spans several polls: one sets the restart time, later ones wait, and the
  // first at or after that time restarts the channel.
  if (halted && state != rrxCS_STOPPED && state != rrxCS_DISABLED && channel->GetRestartEligible() != 0) {
    const time_t now = static_cast<time_t>(os::NowSinceEpoch().seconds);
    int32_t new_status = -1;
    // No restart is pending yet, so this poll only sets the time, using the short interval while
    // short retries are left and the long one after that. With an interval of 60 seeen at second
    // 1000 the time is 1060: a poll at 1030 waits, one at 1060 restarts.
    if (channel->GetRestartTime() == 0) {
      if (channel->ShortRetriesLeft != 0) {
        channel->SetRestartTime(now + static_cast<time_t>(status.Def.Def.ShortRetryInterval));
        new_status = kStatusInTransition;
      } else if (channel->LongRetriesLeft != 0) {
        channel->SetRestartTime(now + static_cast<time_t>(status.Def.Def.LongRetryInterval));
        new_status = kStatusInTransition;
      } else {
        // With both retry counts used up the restart time stays 0, so later polls come here again
        // and the channel stays in error.
        new_status = kStatusError;
      }
    } else if (channel->GetRestartTime() <= now) {
      // Cleared before the restart, so a channel that is still halted at the next poll begins a
      // new interval. The result of the restart is only traced.
      channel->SetRestartTime(0);
      const uint32_t restarted = rrxRestartChannel(entry_name.c_str(), 1, work);
      ModelTrace(0, "ykqmgr - rrxRestartChannel ret %08lx", static_cast<unsigned long>(restarted));
      new_status = kStatusInTransition;
    }
    // Moves the next refresh forward so that it falls at the restart time. With a limit of 60 and
    // 20 seconds left, the count becomes 40 and 20 ticks remain; a longer wait leaves the count
    // alone.
    if (channel->GetRestartTime() != 0) {
      const auto left = static_cast<int64_t>(channel->GetRestartTime() - now);
      if (host != nullptr && left < host->RefreshTickLimit()) {
        host->SetRefreshTickCount(static_cast<int32_t>(host->RefreshTickLimit() - left));
      }
      new_status = kStatusInTransition;
    }
    if (new_status >= 0) channel->SetStatus(new_status);
  } else {
    // Drops any pending restart, so a later halt begins with a full interval.
    channel->SetRestartTime(0);
    int32_t new_status = kStatusStopped;
    switch (state) {
      // A stopped channel shows as error when rrxGetChanErrStat raised its error flag.
      case rrxCS_STOPPED: new_status = error_flag != 0 ? kStatusError : kStatusStopped; break;
      case rrxCS_READY: new_status = kStatusRunning; break;
      // A disabled channel whose program still runs is on its way down; once the program has ended
      // it shows as error.
      case rrxCS_DISABLED: new_status = status.Running != 0 ? kStatusInTransition : kStatusError; break;
      case rrxCS_PAUSED:
      case rrxCS_STARTED:
      case rrxCS_NO_STATUS: new_status = kStatusError; break;
      case rrxCS_BINDING:
      case rrxCS_CLOSING:
      case rrxCS_RETRY:
      case rrxCS_REQUESTING:
      case rrxCS_STARTING: new_status = kStatusInTransition; break;
      default: new_status = kStatusStopped; break;
    }
    channel->SetStatus(new_status);
  }
  const LanguageLibrary* language = host != nullptr ? host->Language() : nullptr;
  // Comes after SetStatus, because CYKComponent::SetStatus writes general texts that these
  // replace. Without a language library the general ones remain.
  if (language != nullptr) {
    std::string user_status = config::FormatMessage(
        *language, message_id,
        {std::string(code_text, strnlen(code_text, sizeof code_text)), std::string(insert1, strnlen(insert1, 64)),
         std::string(insert2, strnlen(insert2, 64))});
    std::string user_action = language->Text(action_id);
    channel->SetUserStatus(user_status.substr(0, std::min<size_t>(80, user_status.size())));
    channel->SetUserAction(user_action.substr(0, std::min<size_t>(272, user_action.size())));
  }
}

// Returns 1 when the table was read and 0 when it was not. All channels are set to stopped when
// there is no connection, and to error when the table cannot be opened.
int32_t CYKQueueManager::GetChannelsStatus() {
  ModelTrace(4, "ykqmgr - into    GetChannelsStatus");
  // Found ended: the channels stay in error with it until the next start.
  if (HasEnded()) return 0;
  // Noted before the handle is requested with 1 below, so that finish disconnects only when there
  // was no connection before this poll.
  const bool had_connection = IsActive() && GetConnectionHandle(0) != 0;
  const int32_t handle = IsActive() ? GetConnectionHandle(1) : 0;
  if (handle == 0) {
    SetStatusOfAllChannels(kStatusStopped);
    return 0;
  }
  const auto finish = [&](int32_t result) {
    if (!had_connection) Disconnect();
    ModelTrace(8, "ykqmgr - leaving GetChannelsStatus %d", result);
    return result;
  };
  rrxWorkArea work;
  const std::string name = PadField(GetName(), 48);
  rrxPrepareWorkArea(&work, handle, name.c_str());
  if (rrxAccessStatusTable(1, &work) != 0) {
    SetStatusOfAllChannels(kStatusError);
    return finish(0);
  }
  // Must come before the loop, where PollEntry sets the mark again for each channel it meets.
  for (CYKChannel* channel : ChannelsSnapshot()) channel->SetInStatusTable(0);
  alignas(rrxChannelStatus) uint8_t buffer[kEntryBufferSize];
  rrxStatusHandle* cursor = nullptr;
  for (;;) {
    // Zeroed for each entry so that nothing of the previous channel remains behind a shorter one.
    std::memset(buffer, 0, sizeof buffer);
    rrxStatusHandle* previous = cursor;
    const uint32_t got = rrxGetNextStatusEntry(&cursor, reinterpret_cast<rrxChannelStatus*>(buffer), &work);
    // An entry is released only after the next was requested from it. With two entries, the second
    // call releases the first, and the third call, which fails, still releases the second before
    // the loop ends.
    if (previous != nullptr) rrxReleaseStatusEntry(previous, &work);
    if (got != 0) break;
    PollEntry(*reinterpret_cast<const rrxChannelStatus*>(buffer), &work);
  }
  rrxReleaseStatusTable(&work);
  return finish(1);
}

// Reduces the active channels outside the group to one status; a null group leaves none out. The
// result starts as running, which is also the answer when no channel counts, and can only get
// worse: running, stopped, error gives running, in transition, error.
int32_t CYKQueueManager::GetStatusOfChannelsNotInGroup(CYKChannelGroup* group) {
  int32_t result = kStatusRunning;
  for (CYKChannel* channel : ChannelsSnapshot()) {
    if (!channel->IsActive()) continue;
    if (group != nullptr && group->IsChannelInGroup(channel->GetChannelName()) != 0) continue;
    const int32_t status = channel->GetStatus();
    if (channel->IsInStatusTable() != 0) {
      if (status == kStatusError && (result == kStatusRunning || result == kStatusInTransition)) {
        // Error outranks the rest, while a single stopped channel only lowers running to in
        // transition.
        result = kStatusError;
      } else if ((status == kStatusStopped || status == kStatusInTransition) && result == kStatusRunning) {
        result = kStatusInTransition;
      }
    } else if (channel->GetChannelType() != rrxCT_RECEIVER) {
      if (channel->GetNotStarted() != nullptr) {
        result = kStatusError;
      } else if (result == kStatusRunning) {
        result = kStatusInTransition;
      }
    }
  }
  return result;
}

}  // namespace yk::panel
