#include "lib/kernel/store/free_chain.h"

#include <cstdio>
#include <iterator>

#include "lib/kernel/store/store_format.h"

namespace yk::kernel {

void FreeChain::Clear() {
  entries_.clear();
  rover_ = 0;
}

bool FreeChain::Add(uint32_t pos, uint32_t len) {
  if (len == 0) return true;
  uint64_t end = uint64_t{pos} + len;
  auto next = entries_.lower_bound(pos);
  if (next != entries_.end() && next->first < end) return false;
  auto previous = next == entries_.begin() ? entries_.end() : std::prev(next);
  if (previous != entries_.end() && uint64_t{previous->first} + previous->second > pos) return false;

  if (previous != entries_.end() && uint64_t{previous->first} + previous->second == pos) {
    previous->second += len;
    if (next != entries_.end() && next->first == end) {
      previous->second += next->second;
      entries_.erase(next);
    }
    rover_ = previous->first;
    return true;
  }
  if (next != entries_.end() && next->first == end) {
    uint32_t merged = next->second + len;
    entries_.erase(next);
    entries_.emplace(pos, merged);
  } else {
    entries_.emplace(pos, len);
  }
  rover_ = previous != entries_.end() ? previous->first : pos;
  return true;
}

uint32_t FreeChain::Get(uint32_t* len) {
  if (entries_.empty()) return 0;
  uint64_t needed = *len;
  auto start = entries_.lower_bound(rover_);
  if (start == entries_.end()) start = entries_.begin();
  auto it = start;
  do {
    if (it->second == needed || it->second >= needed + kRecordHeaderSize) {
      uint32_t pos = it->first;
      *len = it->second;
      auto previous = it == entries_.begin() ? std::prev(entries_.end()) : std::prev(it);
      rover_ = previous->first;
      entries_.erase(it);
      if (entries_.empty()) rover_ = 0;
      return pos;
    }
    if (++it == entries_.end()) it = entries_.begin();
  } while (it != start);
  return 0;
}

void FreeChain::Describe(const std::function<void(const std::string&)>& line) const {
  if (entries_.empty()) {
    line("NULL FreeChainPtr");
    return;
  }
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    auto next = std::next(it) == entries_.end() ? entries_.begin() : std::next(it);
    auto prev = it == entries_.begin() ? std::prev(entries_.end()) : std::prev(it);
    char text[128];
    std::snprintf(text, sizeof text, "FreeChainEntry at %lx: Next=%lx Prev=%lx Pos=%lx Len=%lx",
                  static_cast<unsigned long>(it->first), static_cast<unsigned long>(next->first),
                  static_cast<unsigned long>(prev->first), static_cast<unsigned long>(it->first),
                  static_cast<unsigned long>(it->second));
    line(text);
  }
}

}  // namespace yk::kernel
