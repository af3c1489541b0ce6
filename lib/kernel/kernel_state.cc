#include "lib/kernel/kernel_state.h"

#include <chrono>

#include "lib/os/futex.h"
#include "lib/os/thread.h"

namespace yk::kernel {
namespace {

// A kernel mutex's spin before a sleep: looks, and the pauses
// between two looks (some 10 to 30 microseconds in all). A look costs less
// than the failed try it replaced, so there are more of them for the same
// time.
constexpr int kLockSpins = 140;
constexpr int kPausesBetweenTries = 4;

// An exclusive taker of the queue-list mutex that finds shared holders in
// looks at their counters this many times before it sleeps: a shared
// holder holds it for a put, a microsecond or two.
constexpr int kDrainSpins = 400;

// A number of this thread's own, never 0, for a kernel mutex's owner.
uint32_t ThreadNumber() {
  static std::atomic<uint32_t> last{0};
  thread_local const uint32_t number = last.fetch_add(1, std::memory_order_relaxed) + 1;
  return number;
}

}  // namespace

// Only the holder writes its own number into `owner_`, and clears it before
// it lets the mutex go: a thread that reads its own number there holds it.
bool KernelMutex::try_lock() {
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

bool KernelMutex::try_lock_for(std::chrono::milliseconds limit) {
  if (try_lock()) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  return Take(&deadline);
}

void KernelMutex::lock() {
  if (!try_lock()) Take(nullptr);
}

bool KernelMutex::Take(const std::chrono::steady_clock::time_point* deadline) {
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

void KernelMutex::unlock() {
  if (depth_ > 0) {
    --depth_;
    return;
  }
  owner_.store(0, std::memory_order_relaxed);
  if (word_.exchange(kFree, std::memory_order_release) == kTakenWithSleepers) os::WakeOne(word_);
}

bool KernelMutex::held_by_me() const { return owner_.load(std::memory_order_relaxed) == ThreadNumber(); }

bool KernelMutex::lock_spinning(int64_t timeout_ms) {
  // Only a bounded number of looks, so that where threads outnumber the
  // cores the spinners soon leave the processor to the holder.
  bool owns = try_lock();
  for (int i = 0; !owns && i < kLockSpins; ++i) {
    for (int k = 0; k < kPausesBetweenTries; ++k) os::CpuRelax();
    if (looks_free()) owns = try_lock();
  }
  if (owns) return true;
  if (timeout_ms < 0) {
    lock();
    return true;
  }
  return try_lock_for(std::chrono::milliseconds(timeout_ms));
}

// A shared holder adds itself to its counter and then reads the exclusive
// side's word; an exclusive taker writes that word and then reads the
// counters. Both in sequentially consistent order, so at least one of the
// two sees the other: either the shared taker finds the word taken and
// leaves again, or the exclusive taker finds its count and waits for it.
QueueListMutex::Shard& QueueListMutex::MyShard() { return shards_[ThreadNumber() % kShards]; }

bool QueueListMutex::SharedHoldersGone() const {
  for (const Shard& shard : shards_)
    if (shard.holders.load(std::memory_order_seq_cst) != 0) return false;
  return true;
}

void QueueListMutex::AwaitSharedHolders() {
  if (SharedHoldersGone()) return;
  for (int i = 0; i < kDrainSpins; ++i) {
    os::CpuRelax();
    if (SharedHoldersGone()) return;
  }
  // The last shared holder to leave sees drainerWaiting_ and changes
  // drained_, so a sleep that began after the look below ends at once. The
  // time limit only bounds a sleep that no change ends (it cannot, as
  // shared holders never wait for anything).
  for (;;) {
    const uint32_t seen = drained_.load(std::memory_order_seq_cst);
    drainerWaiting_.store(1, std::memory_order_seq_cst);
    if (SharedHoldersGone()) break;
    os::WaitWhileEqualFor(drained_, seen, std::chrono::milliseconds(10));
  }
  drainerWaiting_.store(0, std::memory_order_relaxed);
}

bool QueueListMutex::Drained(bool taken) {
  if (taken && NewlyTaken()) AwaitSharedHolders();
  return taken;
}

bool QueueListMutex::try_lock() { return Drained(KernelMutex::try_lock()); }

bool QueueListMutex::try_lock_for(std::chrono::milliseconds limit) {
  return Drained(KernelMutex::try_lock_for(limit));
}

void QueueListMutex::lock() {
  KernelMutex::lock();
  Drained(true);
}

bool QueueListMutex::lock_spinning(int64_t timeout_ms) { return Drained(KernelMutex::lock_spinning(timeout_ms)); }

bool QueueListMutex::lock_shared(int64_t timeout_ms) {
  Shard& mine = MyShard();
  mine.holders.fetch_add(1, std::memory_order_seq_cst);
  if (word_.load(std::memory_order_seq_cst) == kFree) return true;
  unlock_shared();
  // Held exclusively (or being taken so): the shared taker waits its turn
  // on the exclusive side, as an exclusive taker does, and counts itself in
  // while it holds that side, so no exclusive taker comes between. Holding
  // it only that long, it need not wait for the shared holders itself.
  if (!KernelMutex::lock_spinning(timeout_ms)) return false;
  mine.holders.fetch_add(1, std::memory_order_seq_cst);
  KernelMutex::unlock();
  return true;
}

void QueueListMutex::unlock_shared() {
  MyShard().holders.fetch_sub(1, std::memory_order_seq_cst);
  if (drainerWaiting_.load(std::memory_order_seq_cst) != 0) {
    drained_.fetch_add(1, std::memory_order_seq_cst);
    os::WakeOne(drained_);
  }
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

QueueListLock::QueueListLock(SharedLockTag, int64_t timeout_ms) {
  // A thread that holds the mutex exclusively (a verb inside a verb) takes
  // it once more the same way: a shared take would wait for itself.
  shared_ = !State().queueListMutex.held_by_me();
  relock(timeout_ms);
}

QueueListLock::~QueueListLock() { unlock(); }

void QueueListLock::unlock() {
  if (owns_) {
    if (shared_)
      State().queueListMutex.unlock_shared();
    else
      State().queueListMutex.unlock();
  }
  owns_ = false;
}

bool QueueListLock::relock(int64_t timeout_ms) {
  if (owns_) return true;
  auto& m = State().queueListMutex;
  owns_ = shared_ ? m.lock_shared(timeout_ms) : m.lock_spinning(timeout_ms);
  return owns_;
}

bool QueueListLock::relockExclusive(int64_t timeout_ms) {
  if (shared()) unlock();
  shared_ = false;
  return relock(timeout_ms);
}

}  // namespace yk::kernel
