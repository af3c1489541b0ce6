#include "lib/os/memory.h"

#include <sys/mman.h>

namespace yk::os {

void* MapPresentMemory(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

}  // namespace yk::os
