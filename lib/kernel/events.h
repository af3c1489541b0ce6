// Event messages: queue-manager events on SYSTEM.ADMIN.QMGR.EVENT and
// performance events on SYSTEM.ADMIN.PERFM.EVENT, in PCF form.
//
// Callers check the queue manager's switch (LOCALEV, REMOTEEV, INHIBTEV,
// STRSTPEV) before they call a builder; the performance checks test PERFMEV
// and the queue's arming attributes themselves. An event is put with the
// put-one path on the kernel's own connection 0, with all six switches off
// for the length of that put so that it cannot raise an event itself. Its
// outcome is not looked at: without the event queue there is no event.
// The caller holds the queue-list mutex.
#pragma once

#include <cstdint>

#include "lib/kernel/kernel_state.h"

namespace yk::kernel {

inline constexpr char kQMgrEventQueue[] = "SYSTEM.ADMIN.QMGR.EVENT";
inline constexpr char kPerfEventQueue[] = "SYSTEM.ADMIN.PERFM.EVENT";

// Queue-manager events of a failing call of connection `conn`. Names are 48
// characters; `objectQMgr` may be null or blank.
void EvtQType(int32_t conn, int32_t reason, const char* qname, const char* objectQMgr);
void EvtQType2(int32_t conn, int32_t reason, const char* qname, int32_t nameParameter,
               const char* baseName, int32_t baseType, const char* objectQMgr);
void EvtQUsage(int32_t conn, int32_t reason, const char* qname, int32_t nameParameter,
               const char* baseName, const char* objectQMgr);
void EvtQMgrStart();
void EvtQMgrStop(int32_t qualifier);

// Performance events of local queue `q` (PERFMEV is checked by the callers
// of the After* functions, as for the queue-full one).
void PerfQueueFull(Queue* q);
void PerfAfterPut(Queue* q);
void PerfAfterGet(Queue* q);
void EvtPerform(int32_t reason, Queue* q);
void EvtResetQueueStatistics(Queue* q);

}  // namespace yk::kernel
