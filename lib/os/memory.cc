#include "lib/os/memory.h"

#include <errno.h>
#include <sys/mman.h>

#include <mutex>

namespace yk::os {
namespace {

// Chunks are carved from regions mapped this large, untouched, and made
// present one by one. Making a fresh mapping present (MAP_POPULATE) holds
// the process's memory-map lock against the next mapping: threads that
// each mapped a chunk of their own at once waited for one another's pages,
// several milliseconds each. A region is mapped once for many chunks, and
// making a chunk present (MADV_POPULATE_WRITE) only shares that lock.
constexpr size_t kRegionBytes = size_t{64} << 20;
constexpr size_t kPageBytes = 4096;

std::mutex region_lock;
char* region_next = nullptr;  // the region's part not yet handed out
char* region_end = nullptr;

// Makes the pages of [block, block + bytes) present; false when the system
// has no memory for them. Kernels without MADV_POPULATE_WRITE (before 5.14)
// get each page touched.
bool MakePresent(char* block, size_t bytes) {
  if (madvise(block, bytes, MADV_POPULATE_WRITE) == 0) return true;
  if (errno != EINVAL) return false;
  for (size_t at = 0; at < bytes; at += kPageBytes) static_cast<volatile char*>(block)[at] = 0;
  return true;
}

}  // namespace

void* MapPresentMemory(size_t bytes) {
  bytes = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
  if (bytes == 0 || bytes > kRegionBytes / 4) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
  }
  char* block;
  {
    std::lock_guard<std::mutex> guard(region_lock);
    if (static_cast<size_t>(region_end - region_next) < bytes) {
      void* region = mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (region == MAP_FAILED) return nullptr;
      // The rest of the last region (smaller than this block) is left
      // unused; it was never touched, so it holds no memory.
      region_next = static_cast<char*>(region);
      region_end = region_next + kRegionBytes;
    }
    block = region_next;
    region_next += bytes;
  }
  if (MakePresent(block, bytes)) return block;
  // No memory now: the pages made present stay with the block, which is
  // handed out by the next call if no other took the space after it.
  std::lock_guard<std::mutex> guard(region_lock);
  if (region_next == block + bytes) region_next = block;
  return nullptr;
}

}  // namespace yk::os
