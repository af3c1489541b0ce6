#include "lib/kernel/kernel_state.h"

#include <chrono>

#include "lib/os/thread.h"

namespace yk::kernel {
namespace {

// The queue-list mutex's spin before a sleep: tries, and the pauses
// between two tries (some 10 to 30 microseconds in all).
constexpr int kLockSpins = 100;
constexpr int kPausesBetweenTries = 4;

}  // namespace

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
  s.queuesByNumber.fill(nullptr);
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
  // A verb holds the mutex for a few microseconds, and a sleep on it with
  // the wake that ends it costs more than that: a thread that finds it
  // taken tries again for a while before it sleeps. Only a bounded number
  // of times, so that where threads outnumber the cores the spinners soon
  // leave the processor to the holder.
  owns_ = m.try_lock();
  for (int i = 0; !owns_ && i < kLockSpins; ++i) {
    for (int k = 0; k < kPausesBetweenTries; ++k) os::CpuRelax();
    owns_ = m.try_lock();
  }
  if (owns_) return true;
  if (timeout_ms < 0) {
    m.lock();
    owns_ = true;
  } else {
    owns_ = m.try_lock_for(std::chrono::milliseconds(timeout_ms));
  }
  return owns_;
}

}  // namespace yk::kernel
