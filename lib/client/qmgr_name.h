// The connected queue manager's own name, for the calls that need it
// before anything else of the agent runs (the listener start).
#pragma once

#include <cstdint>

#include "yk/ykmca.h"

// Inquires the name of the queue manager the work area is connected to
// (its Hconn) and writes its 48 characters into the work area's QMgrName.
// Returns 0, or records and returns rrcE_YKOPEN_FAILED (0x20009509) when
// the queue manager object cannot be opened for inquiry, rrcE_YKINC_FAILED
// (0x20009530) when the inquiry fails, each with the reason as insert 1 and
// the work area's queue manager name as text 2.
uint32_t rriGetQMName(rrxWorkArea* workArea);
