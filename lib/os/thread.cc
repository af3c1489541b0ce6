#include "lib/os/thread.h"

#include <pthread.h>

#include <cerrno>

namespace yk::os {

struct Thread::State {};
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&&) noexcept = default;
Thread::~Thread() = default;
Thread Thread::Start(std::function<void()>) { Thread t; t.error_ = ENOSYS; return t; }
int32_t Thread::tid() const { return 0; }
bool Thread::Join(int64_t) { return false; }
void Thread::Detach() { state_.reset(); }
void ExitCurrentThread() { pthread_exit(nullptr); }
void AttachCurrentThread() {}
ThreadExitHookId AddThreadExitHook(std::function<void()>) { return 1; }
void RemoveThreadExitHook(ThreadExitHookId) {}
void OnCurrentThreadExit(std::function<void()>) {}
void SleepMilliseconds(int64_t) {}

}  // namespace yk::os
