// The channel operations of the control commands, each taking the channel
// name as the command's 20-character field. Delete and resolve are the
// channel library's; start and stop run channel programs that the library
// does not start yet: until it does, each refuses with
// kChannelOperationMissing, which the commands answer as the library's
// unexpected code (2195 with the code in parameter 1013).
#pragma once

#include <cstdint>

#include "yk/ykmca.h"

namespace yk::cmdsrv {

inline constexpr uint32_t kChannelOperationMissing = rrcE_UNEXPECTED_RETURN_CODE;

// Deletes the definition `name` of the queue manager's definition file with
// its saved status, leaving its status entry stopped; a channel whose
// program runs is refused (rrcE_CHANNEL_IN_USE), and so is one with a batch
// in doubt.
uint32_t DeleteChannelDefinition(const char* name, rrxWorkArea* work);
// Starts the named channel's program.
uint32_t StartChannelCall(const char* name, rrxWorkArea* work);
// Asks the named channel to stop: mode 0 at the end of its batch, 1 at once.
uint32_t StopChannelCall(const char* name, int32_t mode, rrxWorkArea* work);
// Commits (1) or backs out (0) the channel's in-doubt batch.
uint32_t ResolveChannelCall(const char* name, int32_t commit, rrxWorkArea* work);

}  // namespace yk::cmdsrv
