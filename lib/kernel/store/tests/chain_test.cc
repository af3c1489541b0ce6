// The store's two chains: freed space (merged, first fit, never handed out
// twice) and the deferred records of a load (by map, stable).
#include <map>
#include <vector>

#include "lib/kernel/store/free_chain.h"
#include "lib/kernel/store/remap_chain.h"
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

}  // namespace
}  // namespace yk::kernel
