// What the run-channel and responder programs share: the process-wide state
// of a channel program (its queue manager, its hidden window, its worker
// thread and how its message loop was asked to end), the wait for the
// worker, the end of a run that was forced, and the get-inhibit of a
// sending channel's transmission queue.
//
// A channel program has two threads: the main thread owns the hidden
// window of the class "zykChannelWindowClass" and runs the message loop;
// the worker runs the channel agent. Everything here is called on the main
// thread unless it says otherwise.
#pragma once

#include <atomic>
#include <cstdint>

#include "lib/os/thread.h"
#include "lib/os/window.h"
#include "yk/ykmca.h"

namespace yk::channel_program {

inline constexpr char kChannelWindowClass[] = "zykChannelWindowClass";
inline constexpr char kStopChannelMessage[] = "ZYKStopChannel";
inline constexpr char kStatusChangeMessage[] = "ZYKChannelStatusChange";
// WM_USER + 0x1001: the conversation was lost; WM_USER + 0x1005: the
// channel library's notice that the channel started.
inline constexpr uint32_t WM_SOCKET = 0x0400 + 0x1001;
inline constexpr uint32_t WM_CHANNEL = 0x0400 + 0x1005;

// Exit codes (all below 256) of a program whose run did not decide it: a
// start-up failure (no channel was run), and a forced end (a stop of mode
// 1 or 3, a WM_QUIT from outside, a worker that did not end in time),
// which is also the wParam of the WM_QUIT that xcsKillProgram posts.
inline constexpr int kStartupFailureExitCode = 20;
inline constexpr int kForcedEndExitCode = 1;

// How long a forced end gives the worker to leave the channel agent before
// the process ends at once, and how long a stop waits for the worker.
inline constexpr int64_t kForcedEndGraceMs = 5000;
inline constexpr int64_t kWorkerWaitMs = 60000;

// The queue manager the program was started for: 48 characters,
// blank-padded (blank: the default queue manager), NUL-terminated. Set once
// from the command line before the worker starts.
extern char QMgrName[49];
// The hidden window (0 until created).
extern yk::os::WindowHandle ChannelWindow;
// Set by every request to close or stop; read by the window procedure.
extern std::atomic<uint32_t> Closing;
// The worker thread; empty when none runs or it has been waited for.
extern yk::os::Thread ChannelThreadHandle;

// Ends the message loop: the end is normal when the worker's run has ended
// (or is ending on request and will be waited for), forced otherwise.
void PostProgramQuit(bool forced);
// After the loop: true unless the program itself asked for a normal end (a
// WM_QUIT that came from outside is a forced end).
bool EndWasForced();

// Waits at most kWorkerWaitMs for the worker. 1 when it ended; 0 when there
// was no worker (the loop is then ended normally: the run was already
// waited for) or it did not end in time (the loop is then ended as forced).
// The handle is given up in every case.
int WaitForChannelThread();

// After a forced end: asks the channel agent to end (rrxTerminate becomes
// rrcI_CHANNEL_CLOSED when it is 0), gives the worker kForcedEndGraceMs,
// and when it is still inside the agent ends the process at once with
// `exit_code`, so that no process clean-up runs under it; the queue manager
// backs out its open unit of work when the connection goes. Returns when
// there is no worker left.
void EndWorkerOrProcess(int exit_code);

// Inhibits gets on the transmission queue `name` (48 characters) of the
// queue manager QMgrName, so that a sending channel's waiting get ends.
// Connects for the call when the thread has no connection yet, and ends
// only a connection made here. A failed open or set is traced.
void InhibitXmitQueue(const char* name);

// Connects the calling thread to QMgrName and disconnects again: ends a
// connection the thread still holds.
void EndThreadConnection();

// A formatted line on the channel trace (rrxTraceHandle), written only while
// that trace is open. Any thread.
bool TraceOn();
void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What a channel program learns of its channel from its own entry in the
// status table (the entry whose process id is this process's).
struct OwnChannel {
  char ChannelName[20];
  uint32_t ChannelType;  // rrxCT_*
  char XmitQName[48];
};

// Walks the status table of QMgrName (the table the agent used: the one of
// a connected caller) for the own entry, into a copy of its own. With
// `mark_ended` marks the entry found as ended: not running, the state the
// status evaluation sets, process id 0. The walk holds the status mutex
// from the look-up to the change. Connects for the walk and ends only a
// connection made here. True, with `*found` (may be null) filled, when
// the entry was found. Any thread.
bool WalkOwnEntry(bool mark_ended, OwnChannel* found);

// For tests: `hook` is called by a walk that marks the own entry as ended,
// once it has found the entry and before it changes it; null removes it.
void SetOwnEntryFoundHookForTests(void (*hook)());

// The worker's last step: marks the own entry as ended, or traces that
// there was none ("No channel status available").
void RecordRunEnd();

// Posts "ZYKChannelStatusChange" (0, 0) to the administration program's
// window, when it runs. Any thread.
void NotifyStatusChange();

}  // namespace yk::channel_program
