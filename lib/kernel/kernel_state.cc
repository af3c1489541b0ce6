#include "lib/kernel/kernel_state.h"

#include <chrono>

#include "lib/os/futex.h"
#include "lib/os/thread.h"

namespace yk::kernel {
namespace {

// The queue-list mutex's spin before a sleep: looks, and the pauses
// between two looks (some 10 to 30 microseconds in all). A look costs less
// than the failed try it replaced, so there are more of them for the same
// time.
constexpr int kLockSpins = 140;
constexpr int kPausesBetweenTries = 4;

// A number of this thread's own, never 0, for the queue-list mutex's owner.
uint32_t ThreadNumber() {
  static std::atomic<uint32_t> last{0};
  thread_local const uint32_t number = last.fetch_add(1, std::memory_order_relaxed) + 1;
  return number;
}

}  // namespace

// Only the holder writes its own number into `owner_`, and clears it before
// it lets the mutex go: a thread that reads its own number there holds it.
bool QueueListMutex::try_lock() {
  const uint32_t me = ThreadNumber();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return true;
  }
  uint32_t expected = kFree;
  if (!word_.compare_exchange_strong(expected, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
    return false;
  owner_.store(me, std::memory_order_relaxed);
  depth_ = 0;
  return true;
}

bool QueueListMutex::try_lock_for(std::chrono::milliseconds limit) {
  if (try_lock()) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  return Take(&deadline);
}

void QueueListMutex::lock() {
  if (!try_lock()) Take(nullptr);
}

bool QueueListMutex::Take(const std::chrono::steady_clock::time_point* deadline) {
  // A thread that sleeps marks the word first, so that the holder's unlock
  // knows to wake one; one that wakes marks it again as it takes it, as
  // others may still sleep.
  while (word_.exchange(kTakenWithSleepers, std::memory_order_acquire) != kFree) {
    if (deadline == nullptr) {
      os::WaitWhileEqual(word_, kTakenWithSleepers);
      continue;
    }
    const auto left = *deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    os::WaitWhileEqualFor(word_, kTakenWithSleepers, left);
  }
  owner_.store(ThreadNumber(), std::memory_order_relaxed);
  depth_ = 0;
  return true;
}

void QueueListMutex::unlock() {
  if (depth_ > 0) {
    --depth_;
    return;
  }
  owner_.store(0, std::memory_order_relaxed);
  if (word_.exchange(kFree, std::memory_order_release) == kTakenWithSleepers) os::WakeOne(word_);
}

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
    if (m.looks_free()) owns_ = m.try_lock();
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
