// Loading a queue manager's queues and persistent messages from its store
// at start.
#pragma once

#include <cstdint>
#include <string>

namespace yk::kernel {

// Reads the store's remaining records (after the queue-manager record) until
// the load is complete, and rebuilds each queue and each persistent message
// in memory: queues keep their stored creation date and their store record,
// messages go onto their queue in the order they were put, as messages of
// the kernel's own connection, without counting as enqueued and without
// raising arrival reports again. A message is reloaded even where its queue's
// MAXDEPTH or MAXMSGL was lowered below it since it was put: the store holds
// it, so it must not be lost.
//
// The caller holds the connection-table and queue-list mutexes, the queue
// manager is marked starting (Running() is true) and the store is loading.
// A message whose queue is not defined (a damaged queue name, say) is not
// loaded but stays in the store, and the other messages load: one damaged
// record must not stop the queue manager. A message found before its
// queue's record (whose map word was damaged, say) waits for it and loads
// once the queue is defined. Each message whose queue never comes, and the
// record that stops a load, is reported (ReportStartProblem).
//
// Result: 0, or the reason of the first record that could not be loaded
// (2208 the store failed, 2192 the store found no space for its copy, 2195
// a record of the wrong type or shape, 2071 out of memory, or the queue
// creation's and the put's reasons). The caller closes the store on failure.
int32_t InitQueues();

// Tells the operator about a store record that was not loaded, or why the
// start failed: on the kernel's trace and on standard error (the daemon's
// log), prefixed "queue manager: ".
void ReportStartProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A stored 48-byte name as text for such a report, trailing blanks and NULs
// dropped and bytes that are not printable shown as "\xNN" (a damaged name
// may hold anything).
std::string PrintableName(const char name[48]);

}  // namespace yk::kernel
