// The collector's window: the lib/os window whose handle the mailbox
// publishes, so that writers in other processes can wake the collector
// ("zykTRACE_WAKEUP") and tell it that a thread or process ended
// ("zykTRACE_PIDTID").
//
// Its procedure runs on the thread that created it, which must serve its
// lib/os messages (the GUI bridge in the program, a lib/os message loop in
// tests). A wakeup, WM_USER (a retry) and WM_TIMER run one read pass of the
// collector; WM_TIMER first runs the collector's timer work.
//
// Also here: the run mutex that keeps a second viewer from starting.
#pragma once

#include <cstdint>

#include "gui/tracer/core/collector.h"
#include "lib/os/sync.h"
#include "lib/os/window.h"

namespace yk::tracer {

// Exit codes of a viewer whose window messages cannot be registered.
inline constexpr int kExitNoWakeupMessage = -1;
inline constexpr int kExitNoPidTidMessage = -2;

class CollectorWindow {
 public:
  explicit CollectorWindow(Collector& collector) : collector_(collector) {}
  // Destroys the window.
  ~CollectorWindow();
  CollectorWindow(const CollectorWindow&) = delete;
  CollectorWindow& operator=(const CollectorWindow&) = delete;

  // Registers the two messages and creates the window on the calling
  // thread. 0, kExitNoWakeupMessage, kExitNoPidTidMessage, or
  // kExitNoWakeupMessage also when the window cannot be created.
  int Create();
  os::WindowHandle handle() const { return window_; }

 private:
  int32_t Procedure(os::WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam);

  Collector& collector_;
  os::WindowHandle window_ = 0;
  uint32_t wakeup_message_ = 0;
  uint32_t pidtid_message_ = 0;
};

// The single-viewer check: takes the mutex "zykTRACE_RUN_MUTEX" of the
// installation without waiting. Acquired: `*mutex` holds it (owned by the
// calling thread until released or the process ends). OtherViewer: another
// viewer holds it. Unavailable: the mutex cannot be made; the viewer must
// not start then either, since two collectors would corrupt each other's
// sessions.
enum class RunCheck { Acquired, OtherViewer, Unavailable };
RunCheck AcquireRunMutex(os::Mutex* mutex);

}  // namespace yk::tracer
