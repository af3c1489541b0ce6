// Large blocks of memory taken straight from the system, for allocators of
// the product's own (the kernel's message pool) that carve them up.
#pragma once

#include <cstddef>

namespace yk::os {

// `bytes` (rounded up to whole pages) of zeroed, readable and writable
// memory whose pages are already present: the page faults of its first
// touch happen here, in one system call, not one by one later. Null when
// the system has no memory to give. Any thread may call it, several at once:
// blocks of up to 16 MiB come from larger regions mapped once, so that
// callers make their pages present side by side. The memory may take
// transparent huge pages, so that where the system has them a first touch
// costs no more than a later one. Never given back.
void* MapPresentMemory(size_t bytes);

}  // namespace yk::os
