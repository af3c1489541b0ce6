#include "lib/kernel/kernel_state.h"

#include <chrono>

namespace yk::kernel {

KernelState& State() {
  // Never destroyed: call threads and signal threads may still be ending
  // when the process exits.
  static KernelState* state = new KernelState;
  return *state;
}

bool Running() { return State().started.load(std::memory_order_acquire) != 0; }

QueueListLock::QueueListLock(int64_t timeout_ms) { relock(timeout_ms); }

QueueListLock::~QueueListLock() { unlock(); }

void QueueListLock::unlock() {
  if (owns_) State().queueListMutex.unlock();
  owns_ = false;
}

bool QueueListLock::relock(int64_t timeout_ms) {
  if (owns_) return true;
  auto& m = State().queueListMutex;
  if (timeout_ms < 0) {
    m.lock();
    owns_ = true;
  } else {
    owns_ = m.try_lock_for(std::chrono::milliseconds(timeout_ms));
  }
  return owns_;
}

}  // namespace yk::kernel
