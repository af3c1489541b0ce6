// The run-channel program ykchanrun: the process in which the initiating
// side of one channel runs.
//
//   ykchanrun -c <channel> [-m <queue manager>]
//
// Each argument is taken as given: a padded -c or -m value is one argument
// whose trailing blanks are padding. The program runs the channel's
// initiating agent once on a worker thread between the channel library's
// job start and job end, records the end of the run in the channel's status
// entry (not running, state as the status evaluation sets it, process id 0)
// in the status table of the -m queue manager, and ends. Its hidden window
// ("zykChannelWindowClass", titled "Caller: <-c argument>") takes the stop
// requests "ZYKStopChannel" (mode 0 stop, 1 force, 2 quiesce: ignored,
// 3 kill) and WM_QUIT.
//
// Exit codes: the job-end class of the run (0, 10, 20): 10 for a command
// line without a channel name, with "?" alone, an unknown option or a stray
// word (0x10009501 with the program name is shown and logged); 20 when the
// program cannot start (common services, message registration, window,
// worker); 1 after a forced end (stop mode 1 or 3, a WM_QUIT from outside,
// a worker that did not end within 60 s of a stop); 4 after request 5 of
// the job pipe.
#pragma once

#include <cstdint>

#include "yk/ykmca.h"

namespace yk::channel_program {

// The channel agent's initiating side: runs the channel (20 characters) to
// its end and returns its end code (rriCallerEntry of the channel library).
using CallerEntry = uint32_t (*)(const char* channel_name, rrxWorkArea* work);

// The program: returns its exit code. `caller_entry` runs the channel.
int rrxYkchanrun(int argc, char** argv, CallerEntry caller_entry);

}  // namespace yk::channel_program
