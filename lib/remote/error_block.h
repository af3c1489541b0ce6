// The library's side of the error block (ykmca.h has rrxError and
// rrxReportError): recording with NUL-terminated texts, taking over a
// conversation's error, and the message display that rrxReportError calls.
#pragma once

#include <cstdint>

#include "lib/common/services/first_failure.h"
#include "yk/ykmca.h"

namespace yk::mca {

// rrxError with NUL-terminated texts (null: none). Returns `code`, so that a
// caller can record and return in one step.
uint32_t RecordError(rrxErrorBlock* block, uint32_t code, uint32_t insert1 = 0,
                     uint32_t insert2 = 0, const char* text1 = nullptr,
                     const char* text2 = nullptr, const char* text3 = nullptr);

// The display switch with which the agent shows a code (rrxReportError).
inline constexpr uint32_t kDisplay = 0xf0000002;

// The message display rrxReportError hands a code to: (pool, code, inserts,
// display type) -> the display's result. The default is the common
// services' xcsDisplayMessageForSubpool (message_display.h), which keeps the
// message in the caller's status entry and appends it to the channel log.
using MessageDisplay = uint32_t (*)(uint32_t pool, uint32_t code, MessageInserts inserts,
                                    uint32_t type);

// Replaces the message display (null restores the default). For tests; not
// for concurrent use with rrxReportError.
void SetMessageDisplay(MessageDisplay display);

// Shows the work area's recorded code and clears it (rrxReportError with
// `display`) for an agent that goes on after the failure.
void ReportAndGoOn(rrxWorkArea* work, uint32_t display);

// The copy of rriCommsError: when the work area holds no code or a warning
// and `conversation` is another block, copies all of `conversation` into
// the work area's block, then clears the conversation block's code and sets
// its TakenOver. `conversation` may be null (nothing happens). Returns 0.
uint32_t TakeOverCommsError(rrxWorkArea* work, rrxErrorBlock* conversation);

}  // namespace yk::mca

extern "C" {
// Takes over the error recorded for the work area's session conversation
// (TakeOverCommsError with the conversation's block; nothing without a
// session or conversation). Returns 0.
uint32_t rriCommsError(rrxWorkArea* work);
}
