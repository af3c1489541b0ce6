// The completion message: how a channel ended, for the initiator that
// started it (rriWriteCompMsg, called by the session end).
#pragma once

#include <cstdint>

#include "yk/ykmca.h"

namespace yk::mca {

inline constexpr uint32_t kCompletionBodyLength = 852;

// The completion message body: the channel name (20), "ZYK" and the four
// low hexadecimal digits of an error's code with a NUL (eight blanks
// without an error), the process text (32, NUL-padded) and a copy of the
// error block.
void CompletionBody(const char* channelName, const rrxErrorBlock& error, uint8_t body[kCompletionBodyLength]);

}  // namespace yk::mca

extern "C" {

// Decides whether the ended channel is to be retried (kept in the session's
// TransportWord; a sender or server with a CONNAME then goes to RETRY with
// its next start time), resets the retry counts of a closing channel, and
// puts the completion message to the initiator the status table names
// (`*initiatorTookMessage` 1 then). A channel left waiting has its
// transmission queue's gets inhibited and triggering off. Returns 0; a put
// that fails loses the message.
uint32_t rriWriteCompMsg(rrxWorkArea* work, const char* channelName, uint32_t* initiatorTookMessage);

}  // extern "C"
