// Changes that affect open handles: whether a change of a queue's or the
// queue manager's attributes needs force, and what a forced change does to
// the handles it affects. The caller holds the queue-list mutex.
#pragma once

#include <cstdint>

#include "lib/kernel/kernel_state.h"

namespace yk::kernel {

// Force results of a queue change (0: no force needed).
inline constexpr int kForceShareWhileInput = 1;       // local: SHARE 1 -> 0 with input handles
inline constexpr int kForceUsageInUse = 2;            // local: USAGE changes while open or not empty
inline constexpr int kForceAliasTarget = 3;           // alias: TARGQ changes while open
inline constexpr int kForceQMgrAlias = 4;             // queue-manager alias changes while open
inline constexpr int kForceRemoteXmitQ = 5;           // remote queue: XMITQ changes while open

// Compares a queue's current record with its replacement (same type) given
// the queue's open count.
int CheckQForceOption(const uint8_t* current, const uint8_t* replacement, int32_t openCount);

// True when DEFXMITQ changes while the current default transmission queue
// has a handle that reached it as the default transmission queue.
bool CheckQMgrForceOption(const QMgrRecord& current, const QMgrRecord& replacement);

// Marks those handles changed and wakes their waits.
void QMgrForceOption();

// Marks changed every handle whose resolution passed through `q` and wakes
// its wait.
void InvalidateQueueHandles(Queue* q);

// Marks changed every handle that was resolved through queue-manager
// alias `q` (their waits are not woken).
void InvalidateQMAliasHandles(Queue* q);

}  // namespace yk::kernel
