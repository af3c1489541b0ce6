// Inside the channel library: the confirmation of a batch on both sides, the
// commit and back-out of the agent's queue work (batch_confirm.cc). The
// loops of message_loops.cc call them.
#pragma once

#include <cstdint>

#include "yk/ykmca.h"
#include "yk/ykqi.h"
#include "yk/ykwire.h"

inline constexpr uint32_t rrcE_NOT_CONFIRMED = 0x20009506;
inline constexpr uint32_t rrcE_TRANS_Q_INHIBITED = 0x20009549;

// How a confirmed batch's messages are taken off the transmission queue by
// their ids (after a resynchronisation, or by a resolve): under syncpoint,
// without their data (a truncated message is accepted), fail if quiescing.
inline constexpr uint32_t kBatchMessageGetOptions =
    YKGMO_SYNCPOINT | YKGMO_ACCEPT_TRUNCATED_MSG | YKGMO_FAIL_IF_QUIESCING;

extern "C" {

// Commits the work area's unit of work: 0, or rrcE_COMMIT_FAILED recorded
// with the reason and `text` (the side tag, channel and connection and the
// unit of work, NUL-terminated). Nothing without a connection.
uint32_t rriCommit(rrxWorkArea* work, const char* text);
// Backs the unit of work out: 0 or the reason of the failed back-out (not
// recorded).
uint32_t rriRollback(rrxWorkArea* work);
// Saves the status of the work area's session channel. Returns 0.
uint32_t rriSaveChannelStatus(rrxWorkArea* work);

// The sending side's end of a batch: records a batch that listed messages
// as in doubt, sends `segment` (`length` bytes; with `buildHeader` a bare
// status or heartbeat header is built in it, which needs 28 bytes of room)
// with the confirm request, reads the answer and, once the partner
// confirmed, records the batch as done and commits. An empty batch that is
// no heartbeat only commits. The buffer stays the caller's. 0 or the
// recorded code.
uint32_t rriConfirm(rrxWorkArea* work, void* segment, uint32_t length, uint32_t buildHeader,
                    uint32_t heartbeat);
// The receiving side's answer to a confirm request whose header is
// `request`: records and commits the batch unless an error is recorded,
// and answers with a status segment (with the error's status data and the
// close request after an error). 0 or the failing code.
uint32_t rriConfirmAccept(rrxWorkArea* work, const rfpTSH* request);
// The sending side after a record found in doubt: asks the partner how the
// batch ended and settles the transmission queue. 0 or the recorded code.
uint32_t rriResyncChannel(rrxWorkArea* work, rrxChannelSync* record);

}  // extern "C"
