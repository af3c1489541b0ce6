// SIGTERM and SIGINT for programs that run a loop of their own (a GUI
// toolkit's): the signal handler only writes the signal's number to a
// self-pipe; the loop watches the pipe's read end and handles the request
// on its own thread, where anything may be done.
//
// CatchTerminationSignals installs the handlers once per process (later
// calls return the same descriptor) and returns the read end, non-blocking
// and close-on-exec; -1 when the pipe cannot be made. TakeTerminationSignal
// reads one pending signal number, 0 when none is pending. Thread-safe.
//
// TerminationSignalsDeferred is for a step that must not be cut in half by
// Ctrl-C (a queue manager half created): while it lives, SIGINT, SIGTERM,
// SIGHUP and SIGQUIT stay pending in the calling thread and in the threads
// it starts meanwhile; its end unblocks those of them it blocked, so that a
// signal that came meanwhile takes its effect then. Programs started
// meanwhile begin with nothing blocked (StartProcess). Make it before the
// process starts threads of its own: a thread started earlier still takes
// the signal at once.
#pragma once

namespace yk::os {

int CatchTerminationSignals();
int TakeTerminationSignal();

class TerminationSignalsDeferred {
 public:
  TerminationSignalsDeferred();
  ~TerminationSignalsDeferred();
  TerminationSignalsDeferred(const TerminationSignalsDeferred&) = delete;
  TerminationSignalsDeferred& operator=(const TerminationSignalsDeferred&) = delete;

 private:
  // The signals this object blocked (those not blocked already), as bits
  // by signal number.
  unsigned long blocked_ = 0;
};

}  // namespace yk::os
