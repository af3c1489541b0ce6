// The free chain: the space of deleted records, kept in memory only.
//
// Entries are kept in ascending position order and adjacent entries are
// merged, so one entry can span several freed records (each of which still
// carries its own free-record header in the file). Space is handed out first
// fit, starting from a rover that stays where the last change happened, and
// only when it fits exactly or leaves room for a free-record header behind
// the new record. The chain is emptied at every load, since the copy holds
// no freed space. Not thread-safe: the store's caller holds a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace yk::kernel {

class FreeChain {
 public:
  // FreeChainInit / FreeChainTerm: forget every entry.
  void Clear();
  // FreeChainAdd: gives [pos, pos+len) back. A range that overlaps an entry
  // already in the chain is ignored (it would hand the same bytes out twice)
  // and false is returned.
  bool Add(uint32_t pos, uint32_t len);
  // FreeChainGet: the position of the first entry (from the rover, once
  // round) whose length equals `*len` or is at least `*len` + 68; the entry
  // is removed and its whole length passed out in `*len`. 0 when none fits.
  uint32_t Get(uint32_t* len);

  bool empty() const { return entries_.empty(); }
  // Position -> length of every entry, ascending.
  const std::map<uint32_t, uint32_t>& entries() const { return entries_; }
  // Calls `line` with one trace line per entry ("FreeChainEntry at ..."),
  // or "NULL FreeChainPtr" for an empty chain.
  void Describe(const std::function<void(const std::string&)>& line) const;

 private:
  std::map<uint32_t, uint32_t> entries_;
  uint32_t rover_ = 0;  // position of the entry the next search starts from
};

}  // namespace yk::kernel
