#include "lib/os/sync.h"

#include <cerrno>

namespace yk::os {

struct Mutex::State {};
struct Event::State {};

Mutex::Mutex() = default;
Mutex::Mutex(Mutex&&) noexcept = default;
Mutex& Mutex::operator=(Mutex&&) noexcept = default;
Mutex::~Mutex() = default;
Mutex Mutex::Create(std::string_view, bool) { Mutex m; m.error_ = ENOSYS; return m; }
Mutex Mutex::Open(std::string_view) { Mutex m; m.error_ = ENOSYS; return m; }
WaitResult Mutex::Wait(int64_t) { return WaitResult::Failed; }
bool Mutex::Release() { return false; }
bool Mutex::OwnedByCurrentThread() const { return false; }

Event::Event() = default;
Event::Event(Event&&) noexcept = default;
Event& Event::operator=(Event&&) noexcept = default;
Event::~Event() = default;
Event Event::Create(std::string_view, ResetMode, bool) { Event e; e.error_ = ENOSYS; return e; }
Event Event::Open(std::string_view) { Event e; e.error_ = ENOSYS; return e; }
void Event::Set() {}
void Event::Reset() {}
bool Event::IsSet() const { return false; }
WaitResult Event::Wait(int64_t) { return WaitResult::Failed; }

WaitResult WaitMutexAndEvent(Mutex&, Event&, int64_t) { return WaitResult::Failed; }
int LastSyncError() { return ENOSYS; }

}  // namespace yk::os
