// Probes a test takes of its own process: the descriptors it holds open
// and the heap it has in use, so that a long run can show it leaks neither.
#pragma once

#include <cstddef>

namespace yk::testing {

// The number of file descriptors the process has open.
int OpenDescriptorCount();
// Bytes of the heap in use by the process (allocated and not freed).
size_t HeapInUse();

}  // namespace yk::testing
