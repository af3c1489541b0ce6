// The store's two chains: freed space (merged, first fit, never handed out
// twice) and the deferred records of a load (by map, stable).
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lib/kernel/store/free_chain.h"
#include "lib/kernel/store/remap_chain.h"
#include "lib/kernel/store/store_format.h"
#include "testing/yk_testing.h"

namespace yk::kernel {
namespace {

using Entries = std::map<uint32_t, uint32_t>;

TEST(FreeChain, AdjacentSpaceMergesInEveryOrder) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> adds;
    Entries expected;
  };
  const Case cases[] = {
      {{{100, 50}, {150, 50}}, {{100, 100}}},                  // behind an entry
      {{{150, 50}, {100, 50}}, {{100, 100}}},                  // in front of an entry
      {{{100, 50}, {200, 50}, {150, 50}}, {{100, 150}}},       // closes a gap
      {{{100, 50}, {300, 50}, {200, 10}}, {{100, 50}, {200, 10}, {300, 50}}},
  };
  for (const Case& c : cases) {
    FreeChain chain;
    for (auto [pos, len] : c.adds) EXPECT_TRUE(chain.Add(pos, len));
    EXPECT_EQ(chain.entries(), c.expected);
  }
}

TEST(FreeChain, OverlappingSpaceIsRefused) {
  FreeChain chain;
  ASSERT_TRUE(chain.Add(100, 100));
  EXPECT_FALSE(chain.Add(100, 100));
  EXPECT_FALSE(chain.Add(150, 10));
  EXPECT_FALSE(chain.Add(50, 51));
  EXPECT_FALSE(chain.Add(199, 10));
  EXPECT_EQ(chain.entries(), (Entries{{100, 100}}));
}

TEST(FreeChain, GetTakesExactFitsOrRoomForAHeaderFromTheRover) {
  struct Case {
    uint32_t entry;
    uint32_t wanted;
    bool fits;
  };
  const Case cases[] = {{200, 200, true}, {268, 200, true}, {1000, 200, true}, {201, 200, false}, {267, 200, false},
                        {199, 200, false}};
  for (const Case& c : cases) {
    FreeChain chain;
    chain.Add(1000, c.entry);
    uint32_t len = c.wanted;
    uint32_t pos = chain.Get(&len);
    EXPECT_EQ(pos, c.fits ? 1000u : 0u) << c.entry << " for " << c.wanted;
    EXPECT_EQ(len, c.fits ? c.entry : c.wanted);
    EXPECT_EQ(chain.empty(), c.fits);
  }
  // The search starts where the last change happened and wraps round.
  FreeChain chain;
  chain.Add(100, 80);
  chain.Add(1000, 80);
  uint32_t len = 80;
  EXPECT_EQ(chain.Get(&len), 100u);
  chain.Add(2000, 80);
  len = 80;
  EXPECT_EQ(chain.Get(&len), 1000u);
  len = 80;
  EXPECT_EQ(chain.Get(&len), 2000u);
  len = 80;
  EXPECT_EQ(chain.Get(&len), 0u);
}

// The reuse rule as a plain walk: once round the chain from the first entry
// at or after the rover, the first entry that fits exactly or leaves room for
// a free-record header. The chain must choose what this chooses.
class WalkedChain {
 public:
  bool Add(uint32_t pos, uint32_t len) {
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
  uint32_t Get(uint32_t* len) {
    if (entries_.empty()) return 0;
    auto start = entries_.lower_bound(rover_);
    if (start == entries_.end()) start = entries_.begin();
    auto it = start;
    do {
      if (it->second == *len || it->second >= uint64_t{*len} + kRecordHeaderSize) {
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
  const Entries& entries() const { return entries_; }

 private:
  Entries entries_;
  uint32_t rover_ = 0;
};

// A store's use of its chain: a put takes reused space (its rest goes back
// behind it) or the end of the data, a delete gives a record's space back,
// and a commit group gives back its log region, which no record fits.
template <typename Chain>
class StoreModel {
 public:
  uint32_t Put(uint32_t size) {
    uint32_t len = size;
    uint32_t pos = chain_.Get(&len);
    if (pos == 0) {
      pos = end_;
      end_ += size;
    } else if (uint64_t{pos} + len == end_) {
      end_ = pos + size;
    } else if (len > size) {
      chain_.Add(pos + size, len - size);
    }
    live_.emplace(pos, size);
    return pos;
  }
  // Deletes the live record `index` places from the first (wrapping).
  uint32_t Delete(size_t index) {
    if (live_.empty()) return 0;
    auto it = std::next(live_.begin(), static_cast<long>(index % live_.size()));
    uint32_t pos = it->first;
    chain_.Add(pos, it->second);
    live_.erase(it);
    return pos;
  }
  // A log region at the end of the data, given back once its group applied.
  uint32_t Region(uint32_t size) {
    uint32_t pos = end_;
    end_ += size;
    chain_.Add(pos, size);
    return pos;
  }
  const Entries& entries() const { return chain_.entries(); }

 private:
  Chain chain_;
  uint32_t end_ = 4096;
  std::map<uint32_t, uint32_t> live_;
};

struct Step {
  enum Kind { kPut, kDelete, kRegion } kind;
  uint32_t value;  // the size of a put or region, the index of a delete
};

// Runs `steps` on a store over each chain and compares every offset chosen
// and the chains left behind.
void ExpectSameLayout(const std::string& name, const std::vector<Step>& steps) {
  StoreModel<FreeChain> indexed;
  StoreModel<WalkedChain> walked;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    uint32_t got = 0, want = 0;
    switch (s.kind) {
      case Step::kPut: got = indexed.Put(s.value), want = walked.Put(s.value); break;
      case Step::kDelete: got = indexed.Delete(s.value), want = walked.Delete(s.value); break;
      case Step::kRegion: got = indexed.Region(s.value), want = walked.Region(s.value); break;
    }
    ASSERT_EQ(got, want) << name << ": step " << i;
    ASSERT_EQ(indexed.entries(), walked.entries()) << name << ": step " << i;
  }
}

TEST(FreeChain, ChoosesTheOffsetsOfTheWalkFromTheRover) {
  using S = Step;
  const S put200{S::kPut, 200}, put300{S::kPut, 300}, put1000{S::kPut, 1000}, region{S::kRegion, 100};
  const std::pair<std::string, std::vector<Step>> cases[] = {
      {"nothing free", {put200, put300, put200}},
      {"exact fit reused", {put200, put200, put200, {S::kDelete, 1}, put200, put200}},
      {"rest goes back behind the record", {put1000, put200, {S::kDelete, 0}, put300, put300, put300, put200}},
      {"too small for the rest's header", {put300, put200, {S::kDelete, 0}, {S::kPut, 250}, {S::kPut, 232}}},
      {"regions no record fits, then a fit far behind them",
       {put200, put200, region, put200, region, put200, region, put200, {S::kDelete, 0}, put200, region, put200}},
      {"an exact fit before a roomy one, and after",
       {put300, put200, put1000, put200, put200, {S::kDelete, 2}, {S::kDelete, 0}, put300, put300, put300}},
      {"the search wraps behind the rover",
       {put200, put200, put200, put200, put200, {S::kDelete, 0}, {S::kDelete, 3}, {S::kDelete, 1}, put200, put200,
        put200, put200}},
      {"merged neighbours fit what neither did",
       {put200, put200, put200, put200, {S::kDelete, 1}, {S::kDelete, 1}, {S::kPut, 400}, {S::kPut, 400}}},
      {"free space at the end of the data", {put200, put300, {S::kDelete, 1}, put200, put1000}},
  };
  for (const auto& [name, steps] : cases) ExpectSameLayout(name, steps);
}

TEST(FreeChain, ChoosesTheOffsetsOfTheWalkOverALongMixedHistory) {
  // Commit groups, puts of a few sizes (equal sizes give exact fits) and
  // deletes anywhere, the way a queue fills and drains.
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    const auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    std::vector<Step> steps;
    for (int i = 0; i < 20000; ++i) {
      const uint32_t roll = below(100);
      const uint32_t sizes[] = {180, 200, 268, 468, 1100, 4000};
      if (roll < 45) steps.push_back({Step::kPut, sizes[below(6)] + (roll < 5 ? below(100) : 0)});
      else if (roll < 85) steps.push_back({Step::kDelete, below(1u << 30)});
      else steps.push_back({Step::kRegion, 40 + below(100)});
    }
    ExpectSameLayout("seed " + std::to_string(seed), steps);
  }
}

TEST(RemapChain, DeferredRecordsComeByMapThenInTheOrderAdded) {
  RemapChain chain;
  const std::pair<uint32_t, uint32_t> adds[] = {{2, 500}, {1, 900}, {2, 100}, {1, 300}, {3, 50}};
  for (auto [map, pos] : adds) ASSERT_EQ(chain.Add(map, pos), 0);
  std::vector<uint32_t> positions, percents;
  uint32_t percent = 0;
  while (uint32_t pos = chain.Get(&percent)) {
    positions.push_back(pos);
    percents.push_back(percent);
  }
  EXPECT_EQ(percent, 100u);
  EXPECT_EQ(positions, (std::vector<uint32_t>{900, 300, 500, 100, 50}));
  EXPECT_EQ(percents, (std::vector<uint32_t>{0, 20, 40, 60, 80}));
}

// Entries added once some were taken go among those left, by map number,
// behind those of their map already there; a cleared chain starts afresh.
TEST(RemapChain, EntriesAddedAfterATakeGoAmongThoseLeft) {
  RemapChain chain;
  uint32_t percent = 0;
  for (auto [map, pos] : {std::pair<uint32_t, uint32_t>{5, 10}, {2, 20}, {5, 30}}) ASSERT_EQ(chain.Add(map, pos), 0);
  EXPECT_EQ(chain.Get(&percent), 20u);
  for (auto [map, pos] : {std::pair<uint32_t, uint32_t>{5, 40}, {1, 50}, {9, 60}, {3, 70}}) {
    ASSERT_EQ(chain.Add(map, pos), 0);
  }
  std::vector<uint32_t> positions;
  while (uint32_t pos = chain.Get(&percent)) positions.push_back(pos);
  EXPECT_EQ(positions, (std::vector<uint32_t>{50, 70, 10, 30, 40, 60}));
  chain.Clear();
  EXPECT_EQ(chain.Get(&percent), 0u);
  EXPECT_EQ(percent, 100u);
  ASSERT_EQ(chain.Add(4, 80), 0);
  EXPECT_EQ(chain.Get(&percent), 80u);
  EXPECT_EQ(percent, 0u);
}

}  // namespace
}  // namespace yk::kernel
