// The start/stop block and the progress notification.
#include "gui/panel/model/start_stop_block.h"

#include <cstring>

#include "gui/panel/model/model_host.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/message_loop.h"

namespace yk::panel {
namespace {

void TraceStep(const char* module, const char* step) {
  const uint32_t handle = ModelTraceHandle();
  // A zero handle means there is no trace to write to, so the step is dropped without any output.
  if (handle != 0) KvrtTrcPrintf(handle, 1, 0, "%s - %s", module, step);
}

// Sends and then waits for the dialog's acknowledgement, each bounded, so
// a dialog that hangs or has gone never holds the worker for long.
void SendBounded(StartStopBlock* block, uint32_t message, uint32_t wparam, const char* module) {
  TraceStep(module, "sending notify...");
  // The results of this send and of the wait below are both ignored, so with a dialog that never
  // answers one call costs up to 5000 + 5000 ms and then returns normally.
  os::SendMessage(block->ProgressWindow, message, wparam, 0, kNotifySendTimeoutMs);
  TraceStep(module, "...waiting on event...");
  block->AckEvent.Wait(kNotifyAckTimeoutMs);
  TraceStep(module, "...continuing");
}

}  // namespace

// Only the status text is cleared under a lock; the other fields are plain writes, so no worker or
// dialog may still be using the block.
void StartStopBlock::Reset() {
  Thread = nullptr;
  AckEvent = os::Event();
  CancelEvent = os::Event();
  ProgressWindow = 0;
  NotifyMessage = DoneMessage = RasMonitorMessage = 0;
  Start = 0;
  Connection = nullptr;
  CurrentComponent = nullptr;
  {
    std::lock_guard<std::mutex> hold(text_lock_);
    std::memset(StatusText, 0, sizeof StatusText);
  }
  CancelEnabled = DetailsEnabled = DialogActive = 0;
  ResumeEvent = os::Event();
}

// All three are attempted even if one fails; after a false return, those that were made stay in
// the block until Reset or another call replaces them.
bool StartStopBlock::CreateEvents() {
  AckEvent = os::Event::Create("", os::Event::ResetMode::Manual, false);
  CancelEvent = os::Event::Create("", os::Event::ResetMode::Manual, false);
  ResumeEvent = os::Event::Create("", os::Event::ResetMode::Manual, false);
  return AckEvent && CancelEvent && ResumeEvent;
}

void StartStopBlock::SetStatusText(const std::string& text) {
  std::lock_guard<std::mutex> hold(text_lock_);
  // Keeps at most 255 bytes, so a 300-byte text loses its last 45 and one byte is always left for
  // the NUL.
  const size_t length = std::min(text.size(), sizeof StatusText - 1);
  std::memcpy(StatusText, text.data(), length);
  // Clears the whole tail, which both ends the text and removes what a longer earlier text left
  // behind.
  std::memset(StatusText + length, 0, sizeof StatusText - length);
}

std::string StartStopBlock::GetStatusText() const {
  std::lock_guard<std::mutex> hold(text_lock_);
  return std::string(StatusText, strnlen(StatusText, sizeof StatusText));
}

void NotifyProgress(StartStopBlock* block, CYKComponent* component, uint32_t after, const char* module,
                    int32_t cancel_enabled, const std::string& status_text) {
  if (block == nullptr) return;
  block->CurrentComponent = component;
  block->SetStatusText(status_text);
  // Must come before the send: the event is manual-reset, and resetting it afterwards could erase
  // an acknowledgement set while the dialog handled the message, making the wait run its full
  // time.
  block->AckEvent.Reset();
  block->CancelEnabled = cancel_enabled;
  block->DetailsEnabled = 1;
  SendBounded(block, block->NotifyMessage, after, module);
}

// Leaves the component, status text and flags as the last NotifyProgress set them.
void SendAndWaitForAck(StartStopBlock* block, uint32_t message, uint32_t wparam, const char* module) {
  if (block == nullptr) return;
  block->AckEvent.Reset();
  SendBounded(block, message, wparam, module);
}

}  // namespace yk::panel
