// Mutexes and events shared between processes, with the behaviour the
// product expects of Windows mutexes and events.
//
// Mutex: recursive (the owning thread may take it again; it must release it
// as often as it took it), shared between processes, and robust: when the
// owning thread or process ends without releasing it (a crash, SIGKILL), the
// next wait takes it and reports WaitResult::Abandoned. Only the owning
// thread may release it. A named mutex lives as long as one process has it
// open (see section.h); an unnamed one is private to the objects that share
// it within this process.
//
// Event: a signalled/non-signalled flag that threads of any process wait
// for. A manual-reset event stays signalled until Reset; an auto-reset event
// releases one waiter and clears itself as that waiter returns. Events hold
// no internal lock, so a process that dies at any point never blocks or
// corrupts an event.
//
// Names belong to the installation (YKHOME) and keep their case. Mutexes
// and events have separate name spaces.
//
// Objects are movable, not copyable; closing (destruction) never releases a
// mutex the thread still holds (as on Windows, it is abandoned when the
// thread ends). All member functions are thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace yk::os {

// Wait times in milliseconds. Any negative time waits forever, as does one
// beyond about 100 years.
inline constexpr int64_t kWaitForever = -1;
inline constexpr int64_t kWaitNone = 0;

enum class WaitResult {
  Acquired,   // taken (mutex) or signalled (event)
  Abandoned,  // mutex taken, but its previous owner ended without releasing it
  Timeout,
  Failed,     // invalid object or system failure
};

// Either Acquired or Abandoned: the caller now owns the mutex / saw the event.
inline bool Succeeded(WaitResult r) { return r == WaitResult::Acquired || r == WaitResult::Abandoned; }

class Event;

class Mutex {
 public:
  Mutex();
  Mutex(Mutex&&) noexcept;
  Mutex& operator=(Mutex&&) noexcept;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex();

  // Creates the named mutex, or opens it when it exists. `initially_owned`
  // makes the calling thread its owner only when this call created it
  // (existed() tells which happened). An empty name creates an unnamed mutex.
  // On failure the object is empty and error() holds an errno value.
  static Mutex Create(std::string_view name, bool initially_owned = false);
  // Opens an existing named mutex; ENOENT when none exists.
  static Mutex Open(std::string_view name);

  explicit operator bool() const { return state_ != nullptr; }
  int error() const { return error_; }
  // True when Create found the mutex already there.
  bool existed() const { return existed_; }

  // Takes the mutex, waiting at most `timeout_ms` (kWaitForever, kWaitNone
  // or a number of milliseconds).
  WaitResult Wait(int64_t timeout_ms = kWaitForever);
  // Releases one hold. False (errno EPERM) when the calling thread does not
  // own the mutex.
  bool Release();
  // True when the calling thread owns the mutex.
  bool OwnedByCurrentThread() const;

  struct State;  // platform details, in sync.cc

 private:
  friend WaitResult WaitMutexAndEvent(Mutex&, Event&, int64_t);
  std::unique_ptr<State> state_;
  int error_ = 0;
  bool existed_ = false;
};

class Event {
 public:
  enum class ResetMode { Manual, Auto };

  Event();
  Event(Event&&) noexcept;
  Event& operator=(Event&&) noexcept;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();

  // Creates the named event, or opens it when it exists (then `mode` and
  // `initially_set` are ignored and existed() is true). An empty name creates
  // an unnamed event.
  static Event Create(std::string_view name, ResetMode mode, bool initially_set = false);
  // Opens an existing named event; ENOENT when none exists.
  static Event Open(std::string_view name);

  explicit operator bool() const { return state_ != nullptr; }
  int error() const { return error_; }
  bool existed() const { return existed_; }

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until the event is signalled; an auto-reset event is cleared by the
  // returning waiter. Acquired, Timeout or Failed.
  WaitResult Wait(int64_t timeout_ms = kWaitForever);

  struct State;

 private:
  friend WaitResult WaitMutexAndEvent(Mutex&, Event&, int64_t);
  std::unique_ptr<State> state_;
  int error_ = 0;
  bool existed_ = false;
};

// Waits until the calling thread holds `mutex` AND `event` is signalled at
// the same moment (Windows wait-all), at most `timeout_ms`. On success the
// mutex is owned (Abandoned when its previous owner died) and an auto-reset
// event has been cleared; on Timeout/Failed neither is held or consumed. A
// mutex this wait took from a dead owner but had to give back (the event
// went down meanwhile) is still reported Abandoned to its next owner.
WaitResult WaitMutexAndEvent(Mutex& mutex, Event& event, int64_t timeout_ms);

// The errno value of the last failed Wait/Release on this thread; for
// trace lines that show the system's error.
int LastSyncError();

}  // namespace yk::os
