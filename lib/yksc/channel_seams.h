// The channel operations the command server needs beyond what the channel
// library offers so far. Start, stop and resolve run channel programs that
// the library does not start yet: until it does, each refuses with
// kChannelOperationMissing, which the commands answer as the library's
// unexpected code (2195 with the code in parameter 1013). Delete removes
// the definition through the library's file calls.
#pragma once

#include <cstdint>

#include "yk/ykmca.h"

namespace yk::cmdsrv {

inline constexpr uint32_t kChannelOperationMissing = rrcE_UNEXPECTED_RETURN_CODE;

// Deletes the definition `name` (20 characters) of the queue manager's
// definition file; a channel whose program is running is refused
// (rrcE_CHANNEL_IN_USE). Its status entry and saved status stay.
uint32_t DeleteChannelDefinition(const char* name, rrxWorkArea* work);
// Starts the named channel's program.
uint32_t StartChannelCall(const char* name, rrxWorkArea* work);
// Asks the named channel to stop: mode 0 at the end of its batch, 1 at once.
uint32_t StopChannelCall(const char* name, int32_t mode, rrxWorkArea* work);
// Commits (1) or backs out (0) the channel's in-doubt batch.
uint32_t ResolveChannelCall(const char* name, int32_t commit, rrxWorkArea* work);

}  // namespace yk::cmdsrv
