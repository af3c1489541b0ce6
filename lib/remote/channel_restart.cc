// Restarting a channel whose retry interval has run out: one retry of the
// channel is spent (a short one first, then a long one) and the channel is
// started again; a channel whose program still runs, that is not worth
// retrying or that has no retry left is not started.
#include <cstring>

#include "lib/common/services/process_services.h"
#include "lib/remote/admin_call.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/status_table.h"

#define YK_EXPORT __attribute__((visibility("default")))

using namespace yk::mca;

namespace {

constexpr uint16_t kFunctionRestartChannel = 139;

// The decision for the channel's live entry, given the iteration's copy of
// it: true to start. Spends the retry and sets the state on the way.
bool SpendRetry(rrxStatusEntry* entry, const rrxChannelStatus& copy) {
  rrxChannelStatus& status = entry->Status;
  bool start = false;
  if (xcsCheckProcess(copy.Sync.ProcessId) != 0) {
    status.Running = 0;
    status.Sync.ProcessId = 0;
    start = rrxGetChanErrStat(&status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0;
  }
  TraceLine("ShortRetries: %i", static_cast<int>(status.Sync.ShortRetriesLeft));
  TraceLine("LongRetries: %i", static_cast<int>(status.Sync.LongRetriesLeft));
  if (!start) return false;
  if (status.Sync.ShortRetriesLeft > 0) {
    --status.Sync.ShortRetriesLeft;
  } else if (status.Sync.LongRetriesLeft > 0) {
    --status.Sync.LongRetriesLeft;
  } else {
    status.State = rrxCS_STOPPED;
    return false;
  }
  status.State = rrxCS_RETRY;
  return true;
}

// Walks the table to the first entry whose definition copy bears the name
// (20 characters, blank-padded) and decides on it. The status mutex is held
// through the work area's depth count from the walk to the last change of
// the entry, so no channel program can claim it in between. A channel
// without an entry, or whose entry cannot be read, is started.
bool DecideRestart(const char* name, rrxWorkArea* work) {
  StatusMutexHold hold;
  if (hold.Acquire(work, 0) != 0) return true;
  rrxStatusHandle* handle = nullptr;
  rrxChannelStatus copy;
  for (;;) {
    rrxStatusHandle* previous = handle;
    const uint32_t rc = rrxGetNextStatusEntry(&handle, &copy, work);
    rrxReleaseStatusEntry(previous, work);
    if (rc != 0) return true;
    if (std::memcmp(copy.Def.Def.ChannelName, name, 20) == 0) break;
  }
  const bool start = SpendRetry(handle->Entry, copy);
  rrxReleaseStatusEntry(handle, work);
  return start;
}

}  // namespace

extern "C" {

YK_EXPORT uint32_t rrxRestartChannel(const char* channel_name, int32_t start_flag, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionRestartChannel, __FILE__);
  // The entries hold the name blank-padded; a caller may end it with a NUL
  // within its 20 characters, as for the channel start.
  char name[20];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, channel_name, strnlen(channel_name, sizeof name));
  TraceLine("Channel <%.20s>", name);
  // Connected, the walk sees the status table that the channel programs of
  // the work area's queue manager use.
  CallConnection connection;
  if (uint32_t rc = connection.Open(work); rc != 0) return traced.Return(rc);
  // The start runs without the status mutex: it takes the start lock first
  // and the mutex after it, and its program must be able to claim the entry.
  if (!DecideRestart(name, work)) return traced.Return(0);
  return traced.Return(rrxStartChannel(name, start_flag, work));
}

}  // extern "C"
