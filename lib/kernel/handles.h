// Object handles: the resolution of a queue name at open, finding a handle
// again on later calls, and closing it.
//
// The caller holds the queue-list mutex. A handle value is (number of the
// named entry << 16) + the handle's number within its final target; both
// numbers skip values still in use, so a value names at most one open
// handle, and the value -1 (a closed handle) is never handed out.
#pragma once

#include <cstdint>
#include <memory>

#include "lib/kernel/kernel_state.h"

namespace yk::kernel {

struct Access {
  Queue* named = nullptr;
  Queue* target = nullptr;
  std::shared_ptr<Handle> handle;
  Outcome out;
};

// Finds the handle of value `hobj` owned by `conn`. Failures: 2019 (unknown
// or another connection's); 2052 (target delete pending) and 2041
// (invalidated) come with the handle still returned.
Access AccessQ(int32_t conn, YKHOBJ hobj);

// AccessQ at the start of a verb that has just taken `lock`: first 2071 when
// the lock was not had, 2059 when the queue manager does not run.
Access AccessQLocked(const QueueListLock& lock, int32_t conn, YKHOBJ hobj);

// The base queue of an alias (cached in the alias's target), or none.
Queue* ResolveAliasQ(Queue* alias);

// A transmission queue by name: codes 2087 (blank name), 2196 (none), 2091
// (not local; the entry is still returned), 2092 (USAGE not transmission).
Queue* ResolveXmitQ(const char* name48, Outcome* out);

// The body of an open of a queue (object type 1) after the verb's checks:
// resolves the names in `od`, makes the handle and returns its value.
Outcome OpenQueueResolution(int32_t conn, YKOD* od, uint32_t options, YKHOBJ* hobj);

// Closes a handle on final target `target` with close options 0, 1 or 2
// (or 1024 internally). On failure the handle stays open.
Outcome CloseQHandle(Queue* target, const std::shared_ptr<Handle>& h, int options);

}  // namespace yk::kernel
