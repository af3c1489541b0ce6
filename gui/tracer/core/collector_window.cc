/*
 * Turns messages from traced processes into collector calls on the thread that owns the window.
 * Create obtains the numbers of the two registered messages, and Procedure compares each incoming
 * message with them. AcquireRunMutex needs no window and decides whether this viewer may run.
 */
#include "gui/tracer/core/collector_window.h"

#include <atomic>
#include <string>

#include "lib/common/trace/trace_mailbox.h"

namespace yk::tracer {
namespace {

constexpr char kRunMutexName[] = "zykTRACE_RUN_MUTEX";
constexpr char kClassName[] = "ykTraceCollector";

// Window classes are per process and registered once; tests make several
// collector windows one after another in one process.
std::atomic<int> g_class_counter{0};

}  // namespace

CollectorWindow::~CollectorWindow() {
  if (window_ != 0) os::DestroyWindow(window_);
}

int CollectorWindow::Create() {
  wakeup_message_ = os::RegisterWindowMessage(trace::kTraceWakeupMessage);
  if (wakeup_message_ == 0) return kExitNoWakeupMessage;
  pidtid_message_ = os::RegisterWindowMessage(trace::kTracePidTidMessage);
  if (pidtid_message_ == 0) return kExitNoPidTidMessage;
  // The counter makes each name new: the first window gets "ykTraceCollector1", the next
  // "ykTraceCollector2".
  const std::string class_name = kClassName + std::to_string(++g_class_counter);
  // The procedure captures this object, so it must stay at its address for as long as the window
  // can receive messages.
  if (!os::RegisterWindowClass(class_name, [this](os::WindowHandle w, uint32_t m, uint32_t wp,
                                                  int32_t lp) { return Procedure(w, m, wp, lp); })) {
    return kExitNoWakeupMessage;
  }
  window_ = os::CreateWindow(class_name, "Service Trace collector", false);
  return window_ != 0 ? 0 : kExitNoWakeupMessage;
}

int32_t CollectorWindow::Procedure(os::WindowHandle window, uint32_t message, uint32_t wParam,
                                   int32_t lParam) {
  if (message == wakeup_message_ || message == os::WM_USER) {
    collector_.ReadPass();
    return 0;
  }
  if (message == pidtid_message_) {
    collector_.OnThreadEnded(wParam, static_cast<uint32_t>(lParam));
    return 0;
  }
  if (message == os::WM_TIMER) {
    collector_.OnTimer();
    // The tick also reads, so a record whose wakeup got lost waits no longer than until the next
    // tick.
    collector_.ReadPass();
    return 0;
  }
  if (message == os::WM_CLOSE) return 0;  // only its owner ends it
  return os::DefaultWindowProcedure(window, message, wParam, lParam);
}

RunCheck AcquireRunMutex(os::Mutex* mutex) {
  os::Mutex run = os::Mutex::Create(kRunMutexName, false);
  if (!run) return RunCheck::Unavailable;
  // Without a wait, a mutex held elsewhere gives Timeout at once. On this and the other early
  // returns `*mutex` stays untouched.
  const os::WaitResult wait = run.Wait(os::kWaitNone);
  if (wait == os::WaitResult::Timeout) return RunCheck::OtherViewer;
  if (!os::Succeeded(wait)) return RunCheck::Unavailable;
  *mutex = std::move(run);
  return RunCheck::Acquired;
}

}  // namespace yk::tracer
