#include "lib/kernel/store/remap_chain.h"

#include <algorithm>
#include <new>

namespace yk::kernel {

void RemapChain::Clear() {
  entries_ = {};
  next_ = sorted_ = 0;
  total_ = remaining_ = 0;
}

int RemapChain::Add(uint32_t map, uint32_t pos) {
  try {
    entries_.push_back({map, pos});  // goes behind entries of equal map
  } catch (const std::bad_alloc&) {
    return 31;
  }
  ++total_;
  ++remaining_;
  return 0;
}

uint32_t RemapChain::Get(uint32_t* percent) {
  if (next_ == entries_.size()) {
    *percent = 100;
    return 0;
  }
  if (sorted_ < entries_.size()) {
    // Entries added after the last take go among those not yet taken.
    std::stable_sort(entries_.begin() + static_cast<std::ptrdiff_t>(next_), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.map < b.map; });
    sorted_ = entries_.size();
  }
  *percent = static_cast<uint32_t>(uint64_t{total_ - remaining_} * 100 / total_);
  --remaining_;
  return entries_[next_++].pos;
}

}  // namespace yk::kernel
