/*
 * Rounds the requested size up to whole pages, maps one page more, and hands out a buffer that
 * ends where that locked page begins.
 */
#include "testing/guarded_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace yk::testing {

GuardedMemory::GuardedMemory(size_t size) : size_(size) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t usable_pages = (size + page - 1) / page;
  mapping_size_ = (usable_pages + 1) * page;
  void* mapping = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
  if (mapping == MAP_FAILED) return;
  char* guard = static_cast<char*>(mapping) + usable_pages * page;
  if (mprotect(guard, page, PROT_NONE) != 0) {
    munmap(mapping, mapping_size_);
    return;
  }
  mapping_ = mapping;
  // With 4096-byte pages, size 5000 puts guard at offset 8192 and data_ at 3192.
  data_ = guard - size;
}

GuardedMemory::~GuardedMemory() {
  if (mapping_ != nullptr) munmap(mapping_, mapping_size_);
}

}  // namespace yk::testing
