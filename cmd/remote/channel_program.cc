/*
 * Ends a channel program's message loop and worker thread, and updates what other programs see of
 * its channel. PostProgramQuit leaves a flag that EndWasForced reads once the loop is over.
 * WalkOwnEntry finds this process's status entry by process id, to copy its details out or,
 * through RecordRunEnd, to mark it ended. Marking clears that process id, so the details must be
 * fetched no later than the marking walk.
 */
#include "cmd/remote/channel_program.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "yk/ykapi.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace yk::channel_program {

char QMgrName[49] = "                                                ";
yk::os::WindowHandle ChannelWindow = 0;
std::atomic<uint32_t> Closing{0};
yk::os::Thread ChannelThreadHandle;

bool TraceOn() { return rrxTraceHandle != 0; }

void TraceLine(const char* format, ...) {
  // Read once, so the handle tested is the handle used even if the global changes in between.
  const uint32_t handle = rrxTraceHandle;
  if (handle == 0) return;
  va_list arguments;
  va_start(arguments, format);
  KvrtTrcVPrintf(handle, 1, 0, format, arguments);
  va_end(arguments);
}

namespace {
// Once set it stays set: a forced request that follows a normal one does not make EndWasForced
// true.
bool normal_end_posted = false;
void (*OwnEntryFoundHook)() = nullptr;
}  // namespace

void SetOwnEntryFoundHookForTests(void (*hook)()) { OwnEntryFoundHook = hook; }

void PostProgramQuit(bool forced) {
  TraceLine("Posting WM_QUIT");
  if (!forced) normal_end_posted = true;
  yk::os::PostQuitMessage(forced ? kForcedEndExitCode : 0);
}

bool EndWasForced() { return !normal_end_posted; }

int WaitForChannelThread() {
  TraceLine("Waiting for channel thread to end...");
  if (!ChannelThreadHandle) {
    TraceLine("...it wasn't running");
    PostProgramQuit(false);
    return 0;
  }
  if (ChannelThreadHandle.Join(kWorkerWaitMs)) {
    // No quit is posted on this path; the caller learns from the 1 that the worker has ended.
    TraceLine("...it ended");
    return 1;
  }
  TraceLine("...it timed out");
  // The loop ends as forced; the end of the program decides what becomes of
  // the worker, which keeps its handle for that.
  PostProgramQuit(true);
  return 0;
}

void EndWorkerOrProcess(int exit_code) {
  if (!ChannelThreadHandle) return;
  // Set before the join, so that the agent can see the request during the grace period. A reason
  // already there is kept.
  if (rrxGetTerminate() == 0) rrxSetTerminate(rrcI_CHANNEL_CLOSED);
  if (ChannelThreadHandle.Join(kForcedEndGraceMs)) return;
  TraceLine("Channel thread still running; ending the process");
  std::_Exit(exit_code);
}

void InhibitXmitQueue(const char* name) {
  TraceLine("Inhibiting xmit queue %.48s", name);
  YKHCONN hconn = -1;
  int32_t completion = 0;
  int32_t reason = 0;
  YKCONN(QMgrName, &hconn, &completion, &reason);
  // YKCC_OK means this call made the connection. A warning, as when the thread is already
  // connected, still goes on with hconn, but that connection must outlive this function.
  const bool connected_here = completion == YKCC_OK;
  if (completion == YKCC_FAILED) {
    TraceLine("Connect for the inhibit failed: %d", reason);
    return;
  }
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, name, sizeof od.objectName);
  YKHOBJ hobj = YKHO_NONE;
  YKOPEN(hconn, &od, YKOO_SET, &hobj, &completion, &reason);
  if (completion != YKCC_OK) {
    TraceLine("Open of the xmit queue failed: %d", reason);
  } else {
    const int32_t selector = yk::sel::GET;
    const int32_t inhibited = 1;
    YKSET(hconn, hobj, 1, &selector, 1, &inhibited, 0, nullptr, &completion, &reason);
    // Traced before YKCLOSE, which overwrites completion and reason.
    if (completion != YKCC_OK) TraceLine("Inhibit of the xmit queue failed: %d", reason);
    YKCLOSE(hconn, &hobj, YKCO_NONE, &completion, &reason);
  }
  if (connected_here) YKDISC(&hconn, &completion, &reason);
}

void EndThreadConnection() {
  YKHCONN hconn = -1;
  int32_t completion = 0;
  int32_t reason = 0;
  YKCONN(QMgrName, &hconn, &completion, &reason);
  // A warning leads to the disconnect here too, unlike in the other functions: that is how a
  // connection the thread already held gets ended.
  if (completion != YKCC_FAILED) YKDISC(&hconn, &completion, &reason);
}

bool WalkOwnEntry(bool mark_ended, OwnChannel* found) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, QMgrName);
  YKHCONN hconn = -1;
  int32_t completion = 0;
  int32_t reason = 0;
  YKCONN(QMgrName, &hconn, &completion, &reason);
  const bool connected_here = completion == YKCC_OK;
  if (completion != YKCC_FAILED) work.Hconn = hconn;

  const uint32_t pid = static_cast<uint32_t>(yk::os::CurrentPid());
  bool own = false;
  if (rrxAccessStatusTable(1, &work) == 0) {
    // The status mutex is held from the look-up to the last change, through
    // the work area's depth so that the walk's calls neither take nor give it
    // back: once the agent has ended, its entry no longer runs, and a start
    // or a delete in between could claim or free it and then see its claim
    // overwritten by this end.
    const uint32_t taken = xcsRequestMutexSem(work.StatusMutex, -1);
    // When the previous owner died the mutex still passes to this thread, so it counts as held and
    // is released below. With other results the walk is skipped and the function returns false.
    const bool held = taken == xecOK || taken == xecL_W_SEM_OWNER_DIED;
    if (held) ++work.StatusMutexDepth;
    rrxStatusHandle* handle = nullptr;
    rrxChannelStatus copy;
    for (; held;) {
      // Kept so that the entry stepped from is released only after the next one has been fetched.
      rrxStatusHandle* previous = handle;
      const uint32_t code = rrxGetNextStatusEntry(&handle, &copy, &work);
      rrxReleaseStatusEntry(previous, &work);
      if (code != 0) {
        handle = nullptr;
        break;
      }
      if (copy.Sync.ProcessId == pid) {
        own = true;
        break;
      }
    }
    if (own) {
      TraceLine("Found channel %.20s", copy.Def.Def.ChannelName);
      if (found != nullptr) {
        std::memcpy(found->ChannelName, copy.Def.Def.ChannelName, sizeof found->ChannelName);
        found->ChannelType = copy.Def.Def.ChannelType;
        std::memcpy(found->XmitQName, copy.Def.Def.XmitQName, sizeof found->XmitQName);
      }
      if (mark_ended) {
        if (OwnEntryFoundHook != nullptr) OwnEntryFoundHook();
        // The local copy is only a snapshot, so the changes go through the handle to the table's
        // own entry. Once the process id is 0, a further walk by this process no longer matches
        // it.
        rrxChannelStatus& status = handle->Entry->Status;
        status.Running = 0;
        rrxGetChanErrStat(&status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        status.Sync.ProcessId = 0;
      }
      rrxReleaseStatusEntry(handle, &work);
    }
    if (held) {
      // The depth drops before the mutex is given back, so the work area never claims a mutex that
      // this thread has released.
      --work.StatusMutexDepth;
      xcsReleaseMutexSem(work.StatusMutex);
    }
    rrxReleaseStatusTable(&work);
  }
  if (connected_here) YKDISC(&hconn, &completion, &reason);
  return own;
}

void RecordRunEnd() {
  if (!WalkOwnEntry(true, nullptr)) TraceLine("No channel status available");
}

void NotifyStatusChange() {
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  if (buffer == nullptr || buffer->PanelWindow == 0) return;
  // Programs that register the same text get the same message number. A 0 means the registration
  // failed, and nothing is posted.
  if (uint32_t message = yk::os::RegisterWindowMessage(kStatusChangeMessage); message != 0) {
    yk::os::PostMessage(buffer->PanelWindow, message, 0, 0);
  }
}

}  // namespace yk::channel_program
