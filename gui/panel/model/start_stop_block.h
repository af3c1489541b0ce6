// The parameter block that the GUI thread, the start/stop progress dialog
// and the start/stop worker share while a connection starts or stops, and
// the progress notification the model sends through it.
//
// The application makes the block (Reset, then CreateEvents), the progress
// dialog fills in its window and message ids and resumes the worker
// (ResumeEvent: a thread cannot be created suspended here, so the worker
// waits for it first). The model's Start and Stop operations tell the
// dialog of each step with NotifyProgress: a synchronous message to the
// dialog's window, then a bounded wait for AckEvent, so the worker never
// waits without bound on the GUI thread.
//
// Threads: the worker writes CurrentComponent, the flags and the status
// text; the dialog reads them while it handles a notification. The status
// text is kept under the block's lock (SetStatusText, GetStatusText), so
// the dialog always reads a whole text even when a send timed out and the
// worker has gone on.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "lib/os/sync.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"

namespace yk::panel {

class CYKComponent;
class CYKConnection;

struct StartStopBlock {
  os::Thread* Thread = nullptr;       // the application's worker thread (joined by the dialog)
  os::Event AckEvent;                 // manual reset; the dialog sets it when it handled a message
  os::Event CancelEvent;              // manual reset; set when the user cancels
  os::WindowHandle ProgressWindow = 0;  // receives the worker's messages
  uint32_t NotifyMessage = 0;         // "WM_ZYK_START_STOP_NOTIFY"
  uint32_t DoneMessage = 0;           // "WM_ZYK_START_STOP_DONE"
  uint32_t RasMonitorMessage = 0;     // "WM_ZYK_ACTIVATE_RAS_MONITOR"
  int32_t Start = 0;                  // 1 start, 0 stop
  CYKConnection* Connection = nullptr;
  CYKComponent* CurrentComponent = nullptr;
  char StatusText[256] = {};          // through SetStatusText / GetStatusText only
  int32_t CancelEnabled = 0;
  int32_t DetailsEnabled = 0;
  int32_t DialogActive = 0;
  os::Event ResumeEvent;              // manual reset; the worker waits for it before its work

  // Clears every field (closing the events) for the next use.
  void Reset();
  // Makes the three unnamed manual-reset events, not signalled. False when
  // one cannot be made.
  bool CreateEvents();
  void SetStatusText(const std::string& text);
  std::string GetStatusText() const;

 private:
  mutable std::mutex text_lock_;
};

// Bounds of a notification: the send and the wait for AckEvent.
inline constexpr int64_t kNotifySendTimeoutMs = 5000;
inline constexpr int64_t kNotifyAckTimeoutMs = 5000;

// The progress notification. Only with a block: sets CurrentComponent to
// `component`, the status text, CancelEnabled and DetailsEnabled 1, resets
// AckEvent, sends NotifyMessage (wParam `after`: 0 before a step, 1 after
// it; lParam 0) to ProgressWindow and waits at most 5 s for the reply, then
// at most 5 s for AckEvent; it goes on whether or not they came. `module`
// names the caller in the trace lines around the send.
void NotifyProgress(StartStopBlock* block, CYKComponent* component, uint32_t after, const char* module,
                    int32_t cancel_enabled = 0, const std::string& status_text = "");

// Sends `message` (wParam, lParam 0) to the block's ProgressWindow after
// resetting AckEvent, and waits as NotifyProgress does. Without a block,
// nothing.
void SendAndWaitForAck(StartStopBlock* block, uint32_t message, uint32_t wparam, const char* module);

}  // namespace yk::panel
