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

void ClearQueuesAndConnections() {
  auto& s = State();
  s.queues.clear();
  s.highestConnection = 0;
  for (auto& c : s.connections) {
    c.claimed.store(false);
    c.nameList.reset();
    c.uncommitted = c.handles = 0;
    c.slot = 0;
  }
}

void ClaimKernelConnection() {
  auto& s = State();
  Connection& own = s.connections[0];
  own.threadId = 1;
  std::memset(own.userId, ' ', sizeof own.userId);
  std::memset(own.accountingToken, 0, sizeof own.accountingToken);
  std::memcpy(own.programName, s.qmgr.QMNAME, sizeof own.programName);
  own.applType = YKAT_QMGR;
  own.claimed.store(true);
}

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
    // The uncontended case takes the lock without reading the clock.
    owns_ = m.try_lock() || m.try_lock_for(std::chrono::milliseconds(timeout_ms));
  }
  return owns_;
}

}  // namespace yk::kernel
