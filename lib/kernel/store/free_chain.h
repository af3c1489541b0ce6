// The free chain: the space of deleted records, kept in memory only.
//
// Entries are kept in ascending position order and adjacent entries are
// merged, so one entry can span several freed records (each of which still
// carries its own free-record header in the file). Space is handed out first
// fit, starting from a rover that stays where the last change happened, and
// only when it fits exactly or leaves room for a free-record header behind
// the new record. The chain is emptied at every load, since the copy holds
// no freed space. Not thread-safe: the store's caller holds a lock.
//
// A search costs a logarithm of the chain's size, not a walk over entries
// that cannot hold the record: beside the position order the chain keeps the
// entries indexed by length (for the exact fits) and a tree by position that
// knows the largest length under each node (for the fits with room to
// spare). It still picks the entry the walk from the rover would pick, so a
// store's file layout is the same for the same history.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
  // The entry that ends at `end`, as {position, length}; {0, 0} when none.
  std::pair<uint32_t, uint32_t> EndingAt(uint32_t end) const;
  // Takes the entry at `pos` out of the chain (as Get would hand it out).
  void Take(uint32_t pos);

  bool empty() const { return entries_.empty(); }
  // Position -> length of every entry, ascending.
  const std::map<uint32_t, uint32_t>& entries() const { return entries_; }
  // Calls `line` with one trace line per entry ("FreeChainEntry at ..."),
  // or "NULL FreeChainPtr" for an empty chain.
  void Describe(const std::function<void(const std::string&)>& line) const;

 private:
  // The entries by position, each node knowing the largest length of its
  // subtree, so the first entry at or after a position that is long enough is
  // found in one descent. A treap in a pool of nodes: no allocation per
  // entry once the pool has grown.
  class LongestBelow {
   public:
    void Clear();
    void Insert(uint32_t pos, uint32_t len);
    void Erase(uint32_t pos);
    // The entry at `pos` now spans `len` bytes.
    void Resize(uint32_t pos, uint32_t len);
    // The lowest position at or after `from` whose length is at least
    // `least`, or false.
    bool FirstFrom(uint32_t from, uint64_t least, uint32_t* pos) const;

   private:
    static constexpr int32_t kNone = -1;
    struct Node {
      uint32_t pos;
      uint32_t len;
      uint32_t longest;  // the largest len in this node's subtree
      uint32_t priority;
      int32_t left;
      int32_t right;
    };
    void Refresh(int32_t node);
    // Splits `node` into the positions below `pos` and the rest.
    void Split(int32_t node, uint32_t pos, int32_t* below, int32_t* rest);
    int32_t Merge(int32_t below, int32_t rest);
    int32_t Erase(int32_t node, uint32_t pos);
    bool Resize(int32_t node, uint32_t pos, uint32_t len);
    bool FirstFrom(int32_t node, uint32_t from, uint64_t least, uint32_t* pos) const;

    std::vector<Node> nodes_;
    std::vector<int32_t> unused_;
    int32_t root_ = kNone;
    uint32_t random_ = 0x9e3779b9u;
  };

  void Insert(uint32_t pos, uint32_t len);
  void Erase(uint32_t pos, uint32_t len);
  void Resize(uint32_t pos, uint32_t old_len, uint32_t len);

  std::map<uint32_t, uint32_t> entries_;
  std::set<std::pair<uint32_t, uint32_t>> by_length_;  // (length, position)
  LongestBelow by_position_;
  uint32_t rover_ = 0;  // position of the entry the next search starts from
};

}  // namespace yk::kernel
