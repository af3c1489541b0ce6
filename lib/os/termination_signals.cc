/*
 * A signal handler passes each SIGTERM or SIGINT as one byte through a pipe that
 * CatchTerminationSignals makes and TakeTerminationSignal drains, so the latter returns 0 until
 * the former has run. Separately, TerminationSignalsDeferred works on the calling thread's signal
 * mask and does not touch the pipe.
 */
#include "lib/os/termination_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace yk::os {

namespace {

int pipe_ends[2] = {-1, -1};

void OnTerminationSignal(int signal_number) {
  // The interrupted code may be about to read errno, which a failed write here would overwrite.
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signal_number);
  // A full pipe already holds a request: dropping this one loses nothing.
  [[maybe_unused]] ssize_t written = write(pipe_ends[1], &byte, 1);
  errno = saved;
}

}  // namespace

int CatchTerminationSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Both ends are non-blocking: the handler must not hang on a full pipe, nor a take on an empty
    // one. The handlers come after, so they find a valid descriptor.
    if (pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      pipe_ends[0] = pipe_ends[1] = -1;
      return;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  });
  return pipe_ends[0];
}

int TakeTerminationSignal() {
  if (pipe_ends[0] < 0) return 0;
  unsigned char byte = 0;
  ssize_t got = read(pipe_ends[0], &byte, 1);
  return got == 1 ? byte : 0;
}

namespace {
constexpr int kDeferredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
}  // namespace

TerminationSignalsDeferred::TerminationSignalsDeferred() {
  sigset_t deferred, previous;
  sigemptyset(&deferred);
  for (const int signal_number : kDeferredSignals) sigaddset(&deferred, signal_number);
  if (pthread_sigmask(SIG_BLOCK, &deferred, &previous) != 0) return;
  for (const int signal_number : kDeferredSignals) {
    // SIGTERM (15) sets bit 15. A nested object finds the signals already blocked, records none,
    // and so leaves them blocked when it ends.
    if (sigismember(&previous, signal_number) == 0) blocked_ |= 1ul << signal_number;
  }
}

TerminationSignalsDeferred::~TerminationSignalsDeferred() {
  sigset_t unblocked;
  sigemptyset(&unblocked);
  for (const int signal_number : kDeferredSignals) {
    if ((blocked_ & (1ul << signal_number)) != 0) sigaddset(&unblocked, signal_number);
  }
  pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
}

}  // namespace yk::os
