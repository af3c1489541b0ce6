// The remap chain: during a load, the records written into reused space
// since the previous load (those with a non-zero map number), deferred to a
// second pass so that the new store holds every record in the order it was
// written. Sorted by map number ascending; records of equal map keep the
// order in which they were added (file order). Not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace yk::kernel {

class RemapChain {
 public:
  // RemapChainInit: empty, counts 0.
  void Clear();
  // RemapChainAdd: 0, or 31 when memory runs out.
  int Add(uint32_t map, uint32_t pos);
  // RemapChainGet: removes the first entry and returns its position, with
  // the share of entries taken so far in `*percent` (counted before this
  // one). An empty chain gives 0 and 100.
  uint32_t Get(uint32_t* percent);

 private:
  struct Entry {
    uint32_t map;
    uint32_t pos;
  };
  // Taken from next_ on; those from sorted_ on are in the order added, and
  // are sorted (stably) when the first of them is taken. One array instead
  // of a tree node per record: a start with many records in reused space
  // made as many allocations, and most of them fresh pages.
  std::vector<Entry> entries_;
  size_t next_ = 0;
  size_t sorted_ = 0;
  uint32_t total_ = 0;
  uint32_t remaining_ = 0;
};

}  // namespace yk::kernel
