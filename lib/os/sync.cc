// Mutexes are glibc robust, recursive, process-shared pthread mutexes: the
// kernel's robust list marks a mutex whose owning thread ends while holding
// it, and the next locker gets EOWNERDEAD (reported as Abandoned).
//
// Events are a flag and a sequence number on which waiters sleep with a
// shared futex. Setting bumps the sequence and wakes everyone; an auto-reset
// event is consumed by whichever waiter clears the flag first. There is no
// lock inside an event, so nothing a dying process leaves behind can block it.
#include "lib/os/sync.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>

#include "lib/os/section.h"

namespace yk::os {
namespace {

constexpr uint32_t kMutexMagic = 0x594b4d58;  // "YKMX"
constexpr uint32_t kEventMagic = 0x594b4556;  // "YKEV"

thread_local int last_error = 0;

struct SharedMutex {
  std::atomic<uint32_t> magic;
  // Set when a combined wait took the mutex from a dead owner but gave it
  // back because the event was down: the next owner must still hear that
  // what the mutex guards may be half-changed.
  std::atomic<uint32_t> abandoned;
  pthread_mutex_t mutex;
};

struct SharedEvent {
  std::atomic<uint32_t> magic;
  uint32_t manual_reset;
  std::atomic<uint32_t> signaled;
  std::atomic<uint32_t> sequence;  // futex word: changes on every Set
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

int32_t Tid() { return static_cast<int32_t>(syscall(SYS_gettid)); }

// Longer waits are the same as this one (about 100 years): it keeps the
// deadline arithmetic below far from overflowing time_t.
constexpr int64_t kLongestWaitMs = int64_t{100} * 365 * 24 * 3600 * 1000;

timespec Deadline(int64_t timeout_ms) {
  if (timeout_ms > kLongestWaitMs) timeout_ms = kLongestWaitMs;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t ns = now.tv_nsec + (timeout_ms % 1000) * 1000000;
  timespec d{};
  d.tv_sec = now.tv_sec + static_cast<time_t>(timeout_ms / 1000) + static_cast<time_t>(ns / 1000000000);
  d.tv_nsec = static_cast<long>(ns % 1000000000);
  return d;
}

int64_t RemainingMs(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t ms = (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
  return ms < 0 ? 0 : ms;
}

bool InitMutex(pthread_mutex_t* m, bool process_shared) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_setpshared(
                &attr, process_shared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE) == 0 &&
            pthread_mutex_init(m, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

WaitResult LockMutex(SharedMutex* shared, int64_t timeout_ms) {
  pthread_mutex_t* m = &shared->mutex;
  int rc;
  if (timeout_ms < 0) {
    rc = pthread_mutex_lock(m);
  } else if (timeout_ms == 0) {
    rc = pthread_mutex_trylock(m);
  } else {
    timespec deadline = Deadline(timeout_ms);
    rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
  }
  switch (rc) {
    case 0:
      // Only the first owner after a combined wait handed it back finds the
      // flag; a recursive take cannot, as the flag is set only while free.
      return shared->abandoned.exchange(0, std::memory_order_acq_rel) != 0 ? WaitResult::Abandoned
                                                                          : WaitResult::Acquired;
    case EOWNERDEAD:
      // The previous owner ended while holding it; what it guarded may be
      // half-changed, which the caller learns from Abandoned.
      pthread_mutex_consistent(m);
      shared->abandoned.store(0, std::memory_order_release);
      return WaitResult::Abandoned;
    case EBUSY:
    case ETIMEDOUT:
      return WaitResult::Timeout;
    default:
      last_error = rc;
      return WaitResult::Failed;
  }
}

// Futex wait on a word of a shared mapping until it differs from `expected`,
// a wake, or the absolute monotonic deadline (nullptr: none).
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* deadline) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET, expected, deadline, nullptr,
          FUTEX_BITSET_MATCH_ANY);
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool TryTake(SharedEvent* e, bool consume) {
  if (!consume || e->manual_reset != 0) return e->signaled.load(std::memory_order_acquire) != 0;
  uint32_t expected = 1;
  return e->signaled.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

// Waits until the event is signalled (and consumes it when asked and the
// event is auto-reset). Acquired or Timeout.
WaitResult WaitEvent(SharedEvent* e, int64_t timeout_ms, bool consume) {
  timespec deadline{};
  if (timeout_ms > 0) deadline = Deadline(timeout_ms);
  for (;;) {
    // Read the sequence before testing the flag: a Set after the test
    // changes the sequence, so the futex wait below returns at once.
    uint32_t sequence = e->sequence.load(std::memory_order_acquire);
    if (TryTake(e, consume)) return WaitResult::Acquired;
    if (timeout_ms == 0 || (timeout_ms > 0 && RemainingMs(deadline) == 0)) return WaitResult::Timeout;
    FutexWait(&e->sequence, sequence, timeout_ms > 0 ? &deadline : nullptr);
  }
}

bool HeldByThreadOfThisProcess(const pthread_mutex_t& m) {
  int owner = m.__data.__owner;
  if (owner == 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d", owner);
  return access(path, F_OK) == 0;
}

// The memory of a mutex or an event: a section when it is named, a private
// allocation when not.
template <typename Shared>
struct ObjectMemory {
  SharedSection section;
  std::unique_ptr<Shared> private_;
  Shared* shared = nullptr;
};

// Sets up the memory of a mutex or event. With `init`: creates the object
// (private when `name` is empty) or opens the named one that exists; `init`
// runs on new memory only, told whether other processes may share it.
// Without: opens the named object only. A named object's creator must have
// finished initialising it (its magic). 0 or an errno value; `*existed`
// tells whether the object was there before.
template <typename Shared>
int SetUpMemory(std::string_view name, std::string_view kind, uint32_t magic,
                const std::function<bool(Shared*, bool process_shared)>* init, ObjectMemory<Shared>* memory,
                bool* existed) {
  if (name.empty() && init != nullptr) {
    memory->private_ = std::make_unique<Shared>();
    memory->shared = memory->private_.get();
    *existed = false;
    return (*init)(memory->shared, false) ? 0 : ENOMEM;
  }
  bool init_ok = true;
  if (init != nullptr) {
    memory->section = SharedSection::CreateOrOpen(
        name, sizeof(Shared),
        [&](void* data, size_t) { init_ok = (*init)(static_cast<Shared*>(data), true); }, kind);
  } else {
    memory->section = SharedSection::OpenExisting(name, sizeof(Shared), kind);
  }
  if (!memory->section) return memory->section.error();
  memory->shared = static_cast<Shared*>(memory->section.data());
  if (!init_ok || memory->shared->magic.load(std::memory_order_acquire) != magic) return EIO;
  *existed = !memory->section.created();
  return 0;
}

}  // namespace

struct Mutex::State : ObjectMemory<SharedMutex> {
  ~State() {
    // A thread of ours that still holds the mutex has it on its robust list,
    // which the kernel walks (and writes to) when that thread ends: the
    // memory must stay. It is kept for the rest of the process.
    if (shared != nullptr && HeldByThreadOfThisProcess(shared->mutex)) {
      new SharedSection(std::move(section));
      private_.release();
    }
  }
};

struct Event::State : ObjectMemory<SharedEvent> {};

Mutex::Mutex() = default;
Mutex::Mutex(Mutex&&) noexcept = default;
Mutex& Mutex::operator=(Mutex&&) noexcept = default;
Mutex::~Mutex() = default;

Mutex Mutex::Create(std::string_view name, bool initially_owned) {
  Mutex m;
  auto state = std::make_unique<State>();
  std::function<bool(SharedMutex*, bool)> init = [&](SharedMutex* shared, bool process_shared) {
    if (!InitMutex(&shared->mutex, process_shared)) return false;
    // Taken before any other process can open it.
    if (initially_owned) LockMutex(shared, kWaitForever);
    shared->magic.store(kMutexMagic, std::memory_order_release);
    return true;
  };
  m.error_ = SetUpMemory(name, "mutex", kMutexMagic, &init, state.get(), &m.existed_);
  if (m.error_ == 0) m.state_ = std::move(state);
  return m;
}

Mutex Mutex::Open(std::string_view name) {
  Mutex m;
  auto state = std::make_unique<State>();
  m.error_ = SetUpMemory<SharedMutex>(name, "mutex", kMutexMagic, nullptr, state.get(), &m.existed_);
  if (m.error_ == 0) m.state_ = std::move(state);
  return m;
}

WaitResult Mutex::Wait(int64_t timeout_ms) {
  if (!state_) {
    last_error = EINVAL;
    return WaitResult::Failed;
  }
  return LockMutex(state_->shared, timeout_ms);
}

bool Mutex::Release() {
  if (!state_) {
    last_error = EINVAL;
    return false;
  }
  int rc = pthread_mutex_unlock(&state_->shared->mutex);
  if (rc != 0) {
    last_error = rc;
    return false;
  }
  return true;
}

bool Mutex::OwnedByCurrentThread() const {
  if (!state_) return false;
  // glibc keeps the owner's thread id in the mutex itself.
  return state_->shared->mutex.__data.__owner == Tid();
}

Event::Event() = default;
Event::Event(Event&&) noexcept = default;
Event& Event::operator=(Event&&) noexcept = default;
Event::~Event() = default;

Event Event::Create(std::string_view name, ResetMode mode, bool initially_set) {
  Event e;
  auto state = std::make_unique<State>();
  std::function<bool(SharedEvent*, bool)> init = [&](SharedEvent* shared, bool) {
    shared->manual_reset = mode == ResetMode::Manual ? 1 : 0;
    shared->signaled.store(initially_set ? 1 : 0);
    shared->sequence.store(0);
    shared->magic.store(kEventMagic, std::memory_order_release);
    return true;
  };
  e.error_ = SetUpMemory(name, "event", kEventMagic, &init, state.get(), &e.existed_);
  if (e.error_ == 0) e.state_ = std::move(state);
  return e;
}

Event Event::Open(std::string_view name) {
  Event e;
  auto state = std::make_unique<State>();
  e.error_ = SetUpMemory<SharedEvent>(name, "event", kEventMagic, nullptr, state.get(), &e.existed_);
  if (e.error_ == 0) e.state_ = std::move(state);
  return e;
}

void Event::Set() {
  if (!state_) return;
  state_->shared->signaled.store(1, std::memory_order_release);
  state_->shared->sequence.fetch_add(1, std::memory_order_acq_rel);
  FutexWakeAll(&state_->shared->sequence);
}

void Event::Reset() {
  if (state_) state_->shared->signaled.store(0, std::memory_order_release);
}

bool Event::IsSet() const {
  return state_ && state_->shared->signaled.load(std::memory_order_acquire) != 0;
}

WaitResult Event::Wait(int64_t timeout_ms) {
  if (!state_) {
    last_error = EINVAL;
    return WaitResult::Failed;
  }
  return WaitEvent(state_->shared, timeout_ms, true);
}

WaitResult WaitMutexAndEvent(Mutex& mutex, Event& event, int64_t timeout_ms) {
  if (!mutex || !event) {
    last_error = EINVAL;
    return WaitResult::Failed;
  }
  timespec deadline{};
  if (timeout_ms > 0) deadline = Deadline(timeout_ms);
  auto remaining = [&]() -> int64_t { return timeout_ms > 0 ? RemainingMs(deadline) : timeout_ms; };
  bool abandoned = false;
  for (;;) {
    // First the event without consuming it, so the mutex is not held while
    // the event is down; then the mutex; then the event again under the
    // mutex, taking it only if it is still set at that moment.
    if (WaitEvent(event.state_->shared, remaining(), false) != WaitResult::Acquired) return WaitResult::Timeout;
    WaitResult got = mutex.Wait(remaining());
    if (!Succeeded(got)) return got;
    abandoned = abandoned || got == WaitResult::Abandoned;
    if (TryTake(event.state_->shared, true)) return abandoned ? WaitResult::Abandoned : WaitResult::Acquired;
    // Handing back a mutex found abandoned: the next owner is told instead.
    if (abandoned) mutex.state_->shared->abandoned.store(1, std::memory_order_release);
    abandoned = false;
    mutex.Release();
    if (timeout_ms == 0 || (timeout_ms > 0 && RemainingMs(deadline) == 0)) return WaitResult::Timeout;
  }
}

int LastSyncError() { return last_error; }

}  // namespace yk::os
