/*
 * Tracks the free ranges of the store and hands them out again. The same entries are held three
 * ways: a map by position, a set by length and position, and a tree by position that knows the
 * longest entry below each node. Insert, Erase and Resize change all three together, and Add, Get
 * and Take go through them. Add joins touching ranges, Get searches onward from the rover, and Add
 * and Take move the rover.
 */
#include "lib/kernel/store/free_chain.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "lib/kernel/store/store_format.h"

namespace yk::kernel {

void FreeChain::Clear() {
  entries_.clear();
  by_length_.clear();
  by_position_.Clear();
  rover_ = 0;
}

void FreeChain::Insert(uint32_t pos, uint32_t len) {
  entries_.emplace(pos, len);
  by_length_.emplace(len, pos);
  by_position_.Insert(pos, len);
}

// The length must be the entry's current one: it is part of the key in by_length_, and a wrong one
// would leave a stale pair there.
void FreeChain::Erase(uint32_t pos, uint32_t len) {
  entries_.erase(pos);
  by_length_.erase({len, pos});
  by_position_.Erase(pos);
}

// The position stays, so only by_length_ needs a new key; the tree keeps its shape.
void FreeChain::Resize(uint32_t pos, uint32_t old_len, uint32_t len) {
  entries_[pos] = len;
  by_length_.erase({old_len, pos});
  by_length_.emplace(len, pos);
  by_position_.Resize(pos, len);
}

// Refuses a range that overlaps an entry, before anything is changed; an empty range is accepted
// and ignored.
bool FreeChain::Add(uint32_t pos, uint32_t len) {
  if (len == 0) return true;
  // Computed in 64 bits so that a range reaching the top of the 32-bit positions does not wrap to
  // a small end.
  uint64_t end = uint64_t{pos} + len;
  auto next = entries_.lower_bound(pos);
  if (next != entries_.end() && next->first < end) return false;
  auto previous = next == entries_.begin() ? entries_.end() : std::prev(next);
  if (previous != entries_.end() && uint64_t{previous->first} + previous->second > pos) return false;

  if (previous != entries_.end() && uint64_t{previous->first} + previous->second == pos) {
    uint32_t merged = previous->second + len;
    // The new range may close the gap between two entries. With 100+50 and 200+40 present, adding
    // 150+50 leaves the single entry 100+140.
    if (next != entries_.end() && next->first == end) {
      merged += next->second;
      Erase(next->first, next->second);
    }
    Resize(previous->first, previous->second, merged);
    rover_ = previous->first;
    return true;
  }
  rover_ = previous != entries_.end() ? previous->first : pos;
  if (next != entries_.end() && next->first == end) {
    uint32_t merged = next->second + len;
    // The joined entry starts lower, so its key changes and it must be erased and inserted anew.
    // The merged length is computed first, as the erase invalidates next.
    Erase(next->first, next->second);
    Insert(pos, merged);
  } else {
    Insert(pos, len);
  }
  return true;
}

// On entry *len is the length needed, on success the full length of the entry taken, which may be
// more. 0 means nothing fits, and *len is then unchanged.
uint32_t FreeChain::Get(uint32_t* len) {
  if (entries_.empty()) return 0;
  const uint32_t needed = *len;
  // The walk this replaces went once round the chain from the first entry at
  // or after the rover and took the first entry that fits exactly or leaves
  // room for a free-record header: the lowest fitting position from there,
  // else the lowest fitting position of all.
  auto start = entries_.lower_bound(rover_);
  if (start == entries_.end()) start = entries_.begin();
  auto first_fit_from = [&](uint32_t from, uint32_t* found) {
    // An entry only slightly too long is passed over, since its remainder could not hold a record
    // header. The 64-bit sum keeps a very large request from wrapping.
    bool any = by_position_.FirstFrom(from, uint64_t{needed} + kRecordHeaderSize, found);
    // Pairs sort by length, then position, so this finds the lowest exact fit at or after `from`,
    // or a longer entry, which the length test below rejects.
    auto exact = by_length_.lower_bound({needed, from});
    if (exact != by_length_.end() && exact->first == needed && (!any || exact->second < *found)) {
      *found = exact->second;
      any = true;
    }
    return any;
  };
  uint32_t pos = 0;
  // The second search covers the whole chain, but it runs only when nothing fits from the start
  // entry on, so it can only find an entry before that one.
  if (!first_fit_from(start->first, &pos) && !first_fit_from(0, &pos)) return 0;

  *len = entries_.find(pos)->second;
  // Erases the entry, so its length had to be read first.
  Take(pos);
  return pos;
}

std::pair<uint32_t, uint32_t> FreeChain::EndingAt(uint32_t end) const {
  auto it = entries_.lower_bound(end);
  if (it == entries_.begin()) return {0, 0};
  // The last entry that starts before `end` is the only candidate: entries do not overlap, so an
  // earlier one must stop before this one begins.
  --it;
  if (uint64_t{it->first} + it->second != end) return {0, 0};
  return *it;
}

void FreeChain::Take(uint32_t pos) {
  auto it = entries_.find(pos);
  if (it == entries_.end()) return;
  // The chain is circular: with entries 100, 200 and 300, taking 200 sets the rover to 100, and
  // taking 100 sets it to 300. A sole entry is its own predecessor, hence the reset to 0 below.
  auto previous = it == entries_.begin() ? std::prev(entries_.end()) : std::prev(it);
  rover_ = previous->first;
  Erase(pos, it->second);
  if (entries_.empty()) rover_ = 0;
}

void FreeChain::LongestBelow::Clear() {
  nodes_.clear();
  unused_.clear();
  root_ = kNone;
}

// Relies on the children's values being right already, so callers refresh from the bottom up.
void FreeChain::LongestBelow::Refresh(int32_t node) {
  Node& n = nodes_[node];
  n.longest = n.len;
  if (n.left != kNone) n.longest = std::max(n.longest, nodes_[n.left].longest);
  if (n.right != kNone) n.longest = std::max(n.longest, nodes_[n.right].longest);
}

// Cuts a subtree in two: positions less than `pos` go to `below`, the others to `rest`.
void FreeChain::LongestBelow::Split(int32_t node, uint32_t pos, int32_t* below, int32_t* rest) {
  if (node == kNone) {
    *below = *rest = kNone;
    return;
  }
  if (nodes_[node].pos < pos) {
    // The recursion writes straight into the child link that is being cut, so nodes_ must not grow
    // during a split.
    Split(nodes_[node].right, pos, &nodes_[node].right, rest);
    *below = node;
  } else {
    Split(nodes_[node].left, pos, below, &nodes_[node].left);
    *rest = node;
  }
  Refresh(node);
}

// Every position in `below` must be less than those in `rest`. The root with the higher priority
// stays on top, which keeps the tree shallow on average.
int32_t FreeChain::LongestBelow::Merge(int32_t below, int32_t rest) {
  if (below == kNone) return rest;
  if (rest == kNone) return below;
  if (nodes_[below].priority > nodes_[rest].priority) {
    nodes_[below].right = Merge(nodes_[below].right, rest);
    Refresh(below);
    return below;
  }
  nodes_[rest].left = Merge(below, nodes_[rest].left);
  Refresh(rest);
  return rest;
}

void FreeChain::LongestBelow::Insert(uint32_t pos, uint32_t len) {
  // xorshift: priorities only need to be spread, and a fixed seed keeps the
  // tree's shape the same from run to run.
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  const Node fresh{pos, len, len, random_, kNone, kNone};
  int32_t node;
  if (unused_.empty()) {
    node = static_cast<int32_t>(nodes_.size());
    nodes_.push_back(fresh);
  } else {
    // Reuses an erased slot; nodes link by index, so slots are never moved or closed up.
    node = unused_.back();
    unused_.pop_back();
    nodes_[node] = fresh;
  }
  int32_t below, rest;
  // Splitting at `pos` leaves a gap in the order exactly where the new node belongs.
  Split(root_, pos, &below, &rest);
  root_ = Merge(Merge(below, node), rest);
}

void FreeChain::LongestBelow::Erase(uint32_t pos) { root_ = Erase(root_, pos); }

int32_t FreeChain::LongestBelow::Erase(int32_t node, uint32_t pos) {
  if (node == kNone) return kNone;
  Node& n = nodes_[node];
  if (pos == n.pos) {
    unused_.push_back(node);
    // The slot is already listed as unused, but its links stay readable until a later Insert
    // overwrites it.
    return Merge(n.left, n.right);
  }
  if (pos < n.pos) n.left = Erase(n.left, pos);
  else n.right = Erase(n.right, pos);
  Refresh(node);
  return node;
}

void FreeChain::LongestBelow::Resize(uint32_t pos, uint32_t len) { Resize(root_, pos, len); }

bool FreeChain::LongestBelow::Resize(int32_t node, uint32_t pos, uint32_t len) {
  if (node == kNone) return false;
  Node& n = nodes_[node];
  bool found = true;
  if (pos < n.pos) found = Resize(n.left, pos, len);
  else if (pos > n.pos) found = Resize(n.right, pos, len);
  else nodes_[node].len = len;
  // Each ancestor is refreshed on the way back up, since the changed length may have been, or may
  // now be, its longest.
  if (found) Refresh(node);
  return found;
}

bool FreeChain::LongestBelow::FirstFrom(uint32_t from, uint64_t least, uint32_t* pos) const {
  return FirstFrom(root_, from, least, pos);
}

bool FreeChain::LongestBelow::FirstFrom(int32_t node, uint32_t from, uint64_t least, uint32_t* pos) const {
  // Only the path to `from` and one descent towards the answer are visited:
  // a subtree whose longest entry is too short is passed over whole.
  if (node == kNone || nodes_[node].longest < least) return false;
  const Node& n = nodes_[node];
  // Everything to the left lies before this node, and so before `from` too.
  if (n.pos < from) return FirstFrom(n.right, from, least, pos);
  // Left comes first to get the lowest position. With 100+20, 200+80 and 300+90, asking for 50
  // from 150 gives 200, not the longer 300.
  if (FirstFrom(n.left, from, least, pos)) return true;
  if (n.len >= least) {
    *pos = n.pos;
    return true;
  }
  return FirstFrom(n.right, from, least, pos);
}

void FreeChain::Describe(const std::function<void(const std::string&)>& line) const {
  if (entries_.empty()) {
    line("NULL FreeChainPtr");
    return;
  }
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // Neighbours wrap round at both ends, so a sole entry is shown as its own next and previous.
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
