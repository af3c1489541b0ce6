#include "lib/os/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace yk::os {
namespace {

std::mutex hooks_lock;
std::map<ThreadExitHookId, std::function<void()>>& Hooks() {
  static auto* hooks = new std::map<ThreadExitHookId, std::function<void()>>;  // outlives every thread
  return *hooks;
}
ThreadExitHookId next_hook_id = 1;

// The per-thread record whose destructor is the thread's exit notification.
// It exists on a thread only once the thread attached (touching a
// thread_local constructs it and registers its destructor).
struct ThreadRecord {
  bool ran = false;
  std::vector<std::function<void()>> callbacks;

  void RunExitHooks() {
    if (ran) return;
    ran = true;
    std::vector<std::function<void()>> hooks;
    {
      std::lock_guard<std::mutex> guard(hooks_lock);
      for (auto& [id, hook] : Hooks()) hooks.push_back(hook);
    }
    for (auto& hook : hooks) hook();
    // A callback may register another one; run until none is left.
    while (!callbacks.empty()) {
      auto pending = std::move(callbacks);
      callbacks.clear();
      for (auto& callback : pending) callback();
    }
  }
  ~ThreadRecord() { RunExitHooks(); }
};

ThreadRecord& CurrentRecord() {
  thread_local ThreadRecord record;
  return record;
}

}  // namespace

struct Thread::State {
  std::function<void()> body;
  pthread_t handle{};
  std::atomic<int32_t> tid{0};
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  bool done = false;
};

namespace {

// Marks the thread as ended after its exit hooks ran, also when the body
// leaves through ExitCurrentThread (pthread_exit unwinds the stack).
struct EndOfThread {
  Thread::State* state;
  ~EndOfThread() {
    CurrentRecord().RunExitHooks();
    std::lock_guard<std::mutex> guard(state->lock);
    state->done = true;
    state->changed.notify_all();
  }
};

void* ThreadMain(void* arg) {
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*holder);
  delete holder;
  AttachCurrentThread();
  {
    std::lock_guard<std::mutex> guard(state->lock);
    state->tid = static_cast<int32_t>(syscall(SYS_gettid));
    state->started = true;
    state->changed.notify_all();
  }
  EndOfThread end{state.get()};
  auto body = std::move(state->body);
  body();
  return nullptr;
}

}  // namespace

Thread::Thread(Thread&& other) noexcept : state_(std::move(other.state_)), error_(other.error_) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Detach();
    state_ = std::move(other.state_);
    error_ = other.error_;
  }
  return *this;
}

Thread::~Thread() { Detach(); }

Thread Thread::Start(std::function<void()> body) {
  Thread t;
  auto state = std::make_shared<State>();
  state->body = std::move(body);
  auto* holder = new std::shared_ptr<State>(state);
  int rc = pthread_create(&state->handle, nullptr, ThreadMain, holder);
  if (rc != 0) {
    delete holder;
    t.error_ = rc;
    return t;
  }
  std::unique_lock<std::mutex> guard(state->lock);
  state->changed.wait(guard, [&] { return state->started; });
  guard.unlock();
  t.state_ = std::move(state);
  return t;
}

int32_t Thread::tid() const { return state_ ? state_->tid.load() : 0; }

bool Thread::Join(int64_t timeout_ms) {
  if (!state_) return false;
  {
    std::unique_lock<std::mutex> guard(state_->lock);
    auto ended = [&] { return state_->done; };
    // Beyond about 100 years a time-out is forever; the clock arithmetic of
    // a timed wait that long would overflow.
    constexpr int64_t kLongestWaitMs = int64_t{100} * 365 * 24 * 3600 * 1000;
    if (timeout_ms < 0 || timeout_ms > kLongestWaitMs) {
      state_->changed.wait(guard, ended);
    } else if (!state_->changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), ended)) {
      return false;
    }
  }
  // The thread has finished its work and its hooks; the join only waits for
  // its stack to be released.
  pthread_join(state_->handle, nullptr);
  state_.reset();
  return true;
}

void Thread::Detach() {
  if (!state_) return;
  pthread_detach(state_->handle);
  state_.reset();
}

void ExitCurrentThread() { pthread_exit(nullptr); }

void AttachCurrentThread() { CurrentRecord(); }

ThreadExitHookId AddThreadExitHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(hooks_lock);
  ThreadExitHookId id = next_hook_id++;
  Hooks().emplace(id, std::move(hook));
  return id;
}

void RemoveThreadExitHook(ThreadExitHookId id) {
  std::lock_guard<std::mutex> guard(hooks_lock);
  Hooks().erase(id);
}

void OnCurrentThreadExit(std::function<void()> callback) {
  CurrentRecord().callbacks.push_back(std::move(callback));
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void SleepMilliseconds(int64_t ms) {
  if (ms <= 0) return;
  struct timespec left {static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace yk::os
