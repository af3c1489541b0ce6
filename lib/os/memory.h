// Large blocks of memory taken straight from the system, for allocators of
// the product's own (the kernel's message pool) that carve them up.
#pragma once

#include <cstddef>

namespace yk::os {

// `bytes` (a multiple of the page size is best) of zeroed, readable and
// writable memory whose pages are already present: the page faults of its
// first touch happen here, in one system call, not one by one later. Null
// when the system has no memory to give. Any thread may call it.
void* MapPresentMemory(size_t bytes);

}  // namespace yk::os
