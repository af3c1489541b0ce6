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

}  // namespace yk::config
