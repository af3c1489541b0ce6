#include "lib/kernel/store/remap_chain.h"

#include <new>

namespace yk::kernel {

void RemapChain::Clear() {
  entries_.clear();
  total_ = remaining_ = 0;
}

int RemapChain::Add(uint32_t map, uint32_t pos) {
  try {
    entries_.emplace(map, pos);  // goes behind entries of equal map
  } catch (const std::bad_alloc&) {
    return 31;
  }
  ++total_;
  ++remaining_;
  return 0;
}

uint32_t RemapChain::Get(uint32_t* percent) {
  if (entries_.empty()) {
    *percent = 100;
    return 0;
  }
  *percent = static_cast<uint32_t>(uint64_t{total_ - remaining_} * 100 / total_);
  --remaining_;
  auto first = entries_.begin();
  uint32_t pos = first->second;
  entries_.erase(first);
  return pos;
}

}  // namespace yk::kernel
