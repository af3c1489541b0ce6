#include "lib/os/memory.h"

#include <errno.h>
#include <sys/mman.h>

#include <cstdint>
#include <mutex>

namespace yk::os {
namespace {

// Chunks are carved from regions mapped this large, untouched, and made
// present one by one. Making a fresh mapping present (MAP_POPULATE) holds
// the process's memory-map lock against the next mapping: threads that
// each mapped a chunk of their own at once waited for one another's pages,
// several milliseconds each. A region is mapped once for many chunks, and
// making a chunk present (MADV_POPULATE_WRITE) only shares that lock.
//
// Regions start on a huge-page boundary and may take transparent huge
// pages. On a virtual machine whose host keeps page tables of its own
// beside the guest's, a small page made present costs far more again at
// its first touch (some 4.7 µs a page against 0.9 µs for making it
// present, on the machine these figures come from), and that touch falls
// to whichever thread first writes the block: a serving thread in the
// middle of a put. A huge page is made whole when it is made present (5.5
// µs for each 4 KiB of it there, and 0.14 µs at the first touch), so the
// cost stays with the thread that makes the chunk, ahead of the puts.
// Where huge pages are off or none is free, small pages are used as
// before.
constexpr size_t kRegionBytes = size_t{64} << 20;
constexpr size_t kHugePageBytes = size_t{2} << 20;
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

// Maps `bytes` (whole huge pages) untouched, starting on a huge-page
// boundary, and lets the kernel back it with huge pages; null when the
// system has no address space or memory to give.
char* MapHugeAligned(size_t bytes) {
  void* mapped = mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char* start = static_cast<char*>(mapped);
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kHugePageBytes - 1) &
                                          ~uintptr_t{kHugePageBytes - 1});
  char* const end = start + bytes + kHugePageBytes;
  if (aligned != start) munmap(start, static_cast<size_t>(aligned - start));
  if (aligned + bytes != end) munmap(aligned + bytes, static_cast<size_t>(end - (aligned + bytes)));
  // Refused only where the kernel has no huge pages at all: small ones
  // serve then.
  madvise(aligned, bytes, MADV_HUGEPAGE);
  return aligned;
}

}  // namespace

void* MapPresentMemory(size_t bytes) {
  bytes = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
  if (bytes == 0) return nullptr;
  if (bytes > kRegionBytes / 4) {
    const size_t whole = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (whole < bytes) return nullptr;
    char* block = MapHugeAligned(whole);
    if (block == nullptr) return nullptr;
    if (MakePresent(block, bytes)) return block;
    munmap(block, whole);
    return nullptr;
  }
  char* block;
  {
    std::lock_guard<std::mutex> guard(region_lock);
    if (static_cast<size_t>(region_end - region_next) < bytes) {
      char* region = MapHugeAligned(kRegionBytes);
      if (region == nullptr) return nullptr;
      // The rest of the last region (smaller than this block) is left
      // unused; it was never touched, so it holds no memory.
      region_next = region;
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
