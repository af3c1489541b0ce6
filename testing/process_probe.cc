// Test harness code: talks to the system directly, like yk_testing.cc.
#include "testing/process_probe.h"

#include <malloc.h>

#include <filesystem>

namespace yk::testing {

int OpenDescriptorCount() {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
    ++count;
  return count - 1;  // the iterator's own descriptor
}

size_t HeapInUse() { return mallinfo2().uordblks; }

}  // namespace yk::testing
