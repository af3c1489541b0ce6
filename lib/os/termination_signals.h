// SIGTERM and SIGINT for programs that run a loop of their own (a GUI
// toolkit's): the signal handler only writes the signal's number to a
// self-pipe; the loop watches the pipe's read end and handles the request
// on its own thread, where anything may be done.
//
// CatchTerminationSignals installs the handlers once per process (later
// calls return the same descriptor) and returns the read end, non-blocking
// and close-on-exec; -1 when the pipe cannot be made. TakeTerminationSignal
// reads one pending signal number, 0 when none is pending. Thread-safe.
#pragma once

namespace yk::os {

int CatchTerminationSignals();
int TakeTerminationSignal();

}  // namespace yk::os
