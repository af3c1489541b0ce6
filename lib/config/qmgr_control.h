// Inside the configuration library: the stop of a queue manager that the
// create and ZYKUStopQM share.
#pragma once

#include <cstdint>

#include "lib/config/provisioning.h"

namespace yk::config {

// lpiStopQM, then waits for the queue manager to stop and the daemon to
// end, and writes "ActiveQueueManager" 0. True when both flags went down
// within the polls (whatever the codes say).
bool StopQueueManager(uint32_t trace, const char* name48, int32_t mode, int32_t* comp_code, int32_t* reason);

// True when the queue manager `name48` (48 characters) runs now: a queue
// manager runs, and a connection to this one by name is taken (and let go).
bool QMgrRunning(const char* name48);

}  // namespace yk::config
