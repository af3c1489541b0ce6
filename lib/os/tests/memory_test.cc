#include "lib/os/memory.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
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

// The mapping of /proc/self/smaps that holds `address`, its lines after
// the range; empty when none does.
std::string SmapsEntryOf(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::string line, entry;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t low = 0, high = 0;
    char dash = 0;
    std::istringstream range(line);
    // A range line starts "low-high " in hex; the field lines start with a
    // capital name, which the hex read refuses.
    if (range >> std::hex >> low >> dash >> high && dash == '-') {
      if (inside) return entry;
      inside = low <= at && at < high;
      continue;
    }
    if (inside) entry += line + "\n";
  }
  return inside ? entry : "";
}

// Blocks of a region and blocks mapped on their own may both take huge
// pages, so that their first touch is not paid page by page in the middle
// of whatever writes them first.
TEST(MemoryTest, BlocksLieInMemoryThatMayTakeHugePages) {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(enabled, modes) || modes.find("[never]") != std::string::npos) {
    GTEST_SKIP() << "this system has no transparent huge pages";
  }
  for (size_t bytes : {size_t{4} << 20, size_t{20} << 20}) {
    void* block = yk::os::MapPresentMemory(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    const std::string entry = SmapsEntryOf(block);
    ASSERT_FALSE(entry.empty()) << bytes;
    const size_t field = entry.find("THPeligible:");
    ASSERT_NE(field, std::string::npos) << entry;
    int eligible = -1;
    std::istringstream(entry.substr(field + std::strlen("THPeligible:"))) >> eligible;
    EXPECT_EQ(eligible, 1) << bytes << " bytes:\n" << entry;
  }
}

}  // namespace
