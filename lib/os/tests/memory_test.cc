#include "lib/os/memory.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "testing/yk_testing.h"

namespace {

// Threads take blocks at once, of sizes that fill regions unevenly and of
// one too large for a region: each block is zeroed, stays apart from every
// other, and keeps what its owner wrote.
TEST(MemoryTest, BlocksTakenAtOnceAreZeroedApartAndKeepTheirContent) {
  constexpr size_t kSizes[] = {4 << 20, 5000, 12 << 20, 3 << 20, 20 << 20};
  constexpr int kThreads = 6;
  std::vector<std::vector<std::pair<unsigned char*, size_t>>> taken(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &taken, &failures, &kSizes] {
      for (int round = 0; round < 2; ++round) {
        for (size_t bytes : kSizes) {
          auto* block = static_cast<unsigned char*>(yk::os::MapPresentMemory(bytes));
          if (block == nullptr) {
            ++failures[t];
            continue;
          }
          for (size_t at = 0; at < bytes; at += 512) {
            if (block[at] != 0) ++failures[t];
          }
          std::memset(block, t + 1, bytes);
          taken[t].emplace_back(block, bytes);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
    for (const auto& [block, bytes] : taken[t]) {
      for (size_t at = 0; at < bytes; at += 512) ASSERT_EQ(block[at], t + 1) << "thread " << t;
      ASSERT_EQ(block[bytes - 1], t + 1) << "thread " << t;
    }
  }
}

}  // namespace
