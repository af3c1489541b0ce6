// Memory for the kernel's messages and their index entries.
//
// A put makes one block (the message with its data behind it) and a get
// gives it back; with the C library's heap each of those grew or shrank its
// arenas a page at a time, under the kernel's mutex, and the start of a
// queue manager with many stored messages spent most of its time in page
// faults. The pool instead hands out blocks in size classes (four per
// doubling, 64 bytes to 64 KiB), carved from 4 MiB chunks whose pages are
// made present ahead of their use, mostly by a thread of the pool's own. A
// freed block is kept for the next block of its class: once the queue
// manager has held as many messages as it holds now, a put touches no fresh
// page and makes no system call.
// Larger blocks come from the heap.
//
// Each thread keeps a few blocks of each class of its own and trades them
// with the shared lists in batches, so threads putting at once meet on the
// shared lists' mutex once in many blocks. Any thread may allocate and any
// thread may free. The memory of the chunks stays with the process: a
// queue manager that once held many messages keeps their room for the next.
#pragma once

#include <cstddef>

namespace yk::kernel {

// A block of at least `bytes` bytes, aligned to 16 bytes; null when the
// system has no memory to give.
void* PoolAllocate(size_t bytes);
// Gives back a block of PoolAllocate; nothing for null.
void PoolFree(void* block);

// Test seam: where the pool's chunks come from (null: the system's memory,
// made present at once). Any thread may call the source, several at once.
void SetPoolChunkSourceForTests(void* (*source)(size_t bytes));

}  // namespace yk::kernel
