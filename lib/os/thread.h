// Threads: starting, joining with a time-out, and the hooks a library needs
// to clean up per-thread state when a thread ends.
//
// Thread-exit hooks stand in for the Windows "thread detach" notification.
// A hook added with AddThreadExitHook runs on every attached thread as it
// ends (on that thread, after its function returned or it called
// ExitCurrentThread). A thread is attached once it calls AttachCurrentThread
// (idempotent and cheap) or was started by Thread::Start; a library that
// keeps per-thread state attaches the thread when it first creates that
// state, which covers threads that existed before the library was loaded.
// OnCurrentThreadExit registers a one-shot callback for the calling thread
// only. The main thread's hooks run when the process exits normally.
//
// A library that adds hooks must remove them (RemoveThreadExitHook) before
// it is unloaded. For the "process detach" notification a library defines
// YK_ON_LIBRARY_UNLOAD (library.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace yk::os {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Detaches a thread that was not joined (the thread runs on).
  ~Thread();

  // Starts `body` on a new thread (default stack size). On failure the
  // object is empty and error() holds an errno value. Returns once the new
  // thread's id is known. An exception that leaves `body` ends the process
  // (std::terminate), as on any thread.
  static Thread Start(std::function<void()> body);

  explicit operator bool() const { return state_ != nullptr; }
  int error() const { return error_; }
  // Kernel thread id of the started thread.
  int32_t tid() const;

  // Waits at most `timeout_ms` (any negative time, or one beyond about 100
  // years: forever) for the thread to end. True when it ended (the thread
  // is then joined and the object empty). One thread joins a Thread at a
  // time.
  bool Join(int64_t timeout_ms = -1);
  // Lets the thread run on by itself; the object becomes empty.
  void Detach();

  struct State;

 private:
  std::shared_ptr<State> state_;
  int error_ = 0;
};

// Ends the calling thread (thread-exit hooks run). Never returns.
[[noreturn]] void ExitCurrentThread();

// Marks the calling thread so that the thread-exit hooks run when it ends.
void AttachCurrentThread();

using ThreadExitHookId = uint64_t;
// Adds a hook that runs on each attached thread as it ends. Returns an id
// for RemoveThreadExitHook (never 0).
ThreadExitHookId AddThreadExitHook(std::function<void()> hook);
// Removes a hook; waits for no running hook, so call it only when no thread
// can end inside the hook's code (e.g. from the library's unload).
void RemoveThreadExitHook(ThreadExitHookId id);

// Runs `callback` once when the calling thread ends, after the global hooks.
void OnCurrentThreadExit(std::function<void()> callback);

// Sleeps the calling thread.
void SleepMilliseconds(int64_t ms);

// Tells the processor that the calling thread spins, waiting for another:
// a short pause that leaves the core's resources to its sibling thread.
void CpuRelax();

}  // namespace yk::os
