// The message pool: blocks that stay apart while handed out, keep what was
// written into them, and come back for the next allocation, whichever
// thread freed them.
#include "lib/kernel/message_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "lib/os/memory.h"
#include "lib/os/thread.h"

namespace yk::kernel::testing {
namespace {

// Sizes across the classes (small, between two classes, the largest) and
// past them (taken from the heap).
constexpr size_t kSizes[] = {1, 48, 49, 100, 1024, 1500, 4000, 40000, 65520, 65521, 200000};

// Fills a block with a pattern of `owner`, and checks it.
void Stamp(void* block, size_t bytes, uint8_t owner) { std::memset(block, owner, bytes); }
bool StampIntact(const void* block, size_t bytes, uint8_t owner) {
  const auto* p = static_cast<const uint8_t*>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i] != owner) return false;
  return true;
}

TEST(MessagePoolTest, BlocksAreAlignedAndKeepTheirContentWhileOthersComeAndGo) {
  // Eight threads allocate, stamp and free blocks of every size at once; a
  // block handed to two threads, or overlapping another, loses a stamp.
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      const auto owner = static_cast<uint8_t>(t + 1);
      std::vector<std::pair<void*, size_t>> held;
      for (int round = 0; round < kRounds; ++round) {
        for (size_t bytes : kSizes) {
          void* block = PoolAllocate(bytes);
          if (block == nullptr || reinterpret_cast<uintptr_t>(block) % 16 != 0) {
            ++failures[t];
            continue;
          }
          Stamp(block, bytes, owner);
          held.emplace_back(block, bytes);
        }
        // Free every other block now, the rest later: the lists mix.
        for (size_t i = round % 2; i < held.size(); i += 2) {
          if (!StampIntact(held[i].first, held[i].second, owner)) ++failures[t];
          PoolFree(held[i].first);
          held[i].first = nullptr;
        }
        std::erase_if(held, [](const auto& h) { return h.first == nullptr; });
      }
      for (auto& [block, bytes] : held) {
        if (!StampIntact(block, bytes, owner)) ++failures[t];
        PoolFree(block);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(MessagePoolTest, BlocksFreedByAnEndedThreadAreHandedOutAgain) {
  // One thread allocates (the putting connection), another frees and ends
  // (the getting connection): the next allocations reuse those blocks
  // instead of taking fresh memory, however many there were.
  constexpr int kBlocks = 20000;
  constexpr size_t kBytes = 1500;
  std::vector<void*> first(kBlocks);
  for (auto& block : first) {
    block = PoolAllocate(kBytes);
    ASSERT_NE(block, nullptr);
  }
  std::thread([&] {
    for (void* block : first) PoolFree(block);
  }).join();
  const std::set<void*> freed(first.begin(), first.end());
  int reused = 0;
  std::vector<void*> second(kBlocks);
  for (auto& block : second) {
    block = PoolAllocate(kBytes);
    ASSERT_NE(block, nullptr);
    reused += freed.count(block) ? 1 : 0;
  }
  // A thread keeps at most a batch of a class (some tens of blocks) of its
  // own, taken before: the rest of the second round is the first's.
  EXPECT_GE(reused, kBlocks - 64);
  for (void* block : second) PoolFree(block);
}

// How many of `freed` (blocks of `bytes`) a new thread gets back when it
// allocates blocks of that size until it has `count` of them (it frees
// them all again as it ends). Blocks that earlier tests of this program
// left on the shared lists may come first, so it allocates up to
// kMostAllocations before it gives up: a block that was lost never comes.
int ReusedByANewThread(const std::set<void*>& freed, int count, size_t bytes) {
  constexpr int kMostAllocations = 512;
  int reused = 0;
  std::thread([&] {
    std::vector<void*> again;
    while (reused < count && again.size() < kMostAllocations) {
      void* block = PoolAllocate(bytes);
      if (block == nullptr) break;
      again.push_back(block);
      reused += freed.count(block) ? 1 : 0;
    }
    for (void* block : again) PoolFree(block);
  }).join();
  return reused;
}

TEST(MessagePoolTest, BlocksFreedByAThreadExitHookAreNotLost) {
  // A thread-exit hook registered before the thread's first block (as a
  // connection's end is) runs after the thread's own cache has ended; the
  // blocks it frees must still reach the next thread that asks. Few blocks
  // of a size no other test uses, so that none would move on in a batch.
  constexpr int kBlocks = 4;
  constexpr size_t kBytes = 50000;
  std::vector<void*> blocks(kBlocks);
  std::thread([&] {
    os::OnCurrentThreadExit([&] {
      for (void* block : blocks) PoolFree(block);
    });
    for (auto& block : blocks) block = PoolAllocate(kBytes);
  }).join();
  const std::set<void*> freed(blocks.begin(), blocks.end());
  ASSERT_EQ(freed.count(nullptr), 0u);
  EXPECT_EQ(ReusedByANewThread(freed, kBlocks, kBytes), kBlocks);
}

TEST(MessagePoolTest, AnAllocationAfterTheCacheEndedTakesOneBlockOfABatchAndLeavesTheRest) {
  // Freed blocks wait on the shared lists in batches. A thread-exit hook
  // that allocates after its thread's cache ended takes one block of such
  // a batch; the rest of that batch stays for the next thread. A size no
  // other test uses (its batches are two blocks).
  constexpr int kBlocks = 9;
  constexpr size_t kBytes = 30000;
  std::vector<void*> blocks(kBlocks);
  std::thread([&] {
    for (auto& block : blocks) block = PoolAllocate(kBytes);
    for (void* block : blocks) PoolFree(block);
  }).join();
  const std::set<void*> freed(blocks.begin(), blocks.end());
  ASSERT_EQ(freed.count(nullptr), 0u);
  void* late = nullptr;
  std::thread([&] {
    os::OnCurrentThreadExit([&] { late = PoolAllocate(kBytes); });
    PoolFree(PoolAllocate(64));  // the cache starts after the hook, so ends before it
  }).join();
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(freed.count(late), 1u);
  EXPECT_EQ(ReusedByANewThread(freed, kBlocks - 1, kBytes), kBlocks - 1);
  PoolFree(late);
}

// A chunk source that counts the callers inside it at once and can be
// made to fail; the seam is put back as the test ends.
class MessagePoolChunkTest : public ::testing::Test {
 protected:
  // Holds each caller until another is inside as well (or, for a caller
  // alone, a generous while), so that callers that may overlap do.
  static void* OverlapSource(size_t bytes) {
    {
      std::unique_lock lock(mutex_);
      ++inside_;
      most_inside_ = std::max(most_inside_, inside_);
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(5), [] { return inside_ >= 2; });
    }
    void* chunk = failing_ ? nullptr : os::MapPresentMemory(bytes);
    std::lock_guard lock(mutex_);
    --inside_;
    return chunk;
  }
  static void* PlainSource(size_t bytes) { return failing_ ? nullptr : os::MapPresentMemory(bytes); }
  void TearDown() override {
    failing_ = false;
    SetPoolChunkSourceForTests(nullptr);
  }

  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline int inside_ = 0;
  static inline int most_inside_ = 0;
  static inline std::atomic<bool> failing_{false};
};

TEST_F(MessagePoolChunkTest, AThreadThatFindsNoChunkReadyDoesNotWaitForAnotherThreadToMakeOne) {
  // Threads that run out of room at once (and the pool's own thread, which
  // makes chunks ahead) make chunks side by side: none waits for another's
  // to be made present. Blocks worth several chunks each, of a size no
  // other test takes; every block stays apart from the others.
  SetPoolChunkSourceForTests(OverlapSource);
  constexpr size_t kBytes = 20000;
  constexpr int kThreads = 4;
  constexpr int kBlocks = 2 * (4 << 20) / kBytes + 10;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      const auto owner = static_cast<uint8_t>(t + 1);
      std::vector<void*> blocks;
      for (int i = 0; i < kBlocks; ++i) {
        void* block = PoolAllocate(kBytes);
        if (block == nullptr) {
          ++failures[t];
          continue;
        }
        Stamp(block, kBytes, owner);
        blocks.push_back(block);
      }
      for (void* block : blocks) {
        if (!StampIntact(block, kBytes, owner)) ++failures[t];
        PoolFree(block);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  std::lock_guard lock(mutex_);
  EXPECT_GE(most_inside_, 2);
}

TEST_F(MessagePoolChunkTest, WithoutMemoryAnAllocationFailsAndTheNextOneOnceThereIsSomeSucceeds) {
  // Threads ask while the system has no memory: each gets null rather
  // than waiting for a chunk that never comes; once memory is there again,
  // they get blocks.
  SetPoolChunkSourceForTests(PlainSource);
  constexpr size_t kBytes = 12000;
  constexpr int kMost = 3 * (4 << 20) / kBytes + 10;  // past the chunk carved and any made ahead
  failing_ = true;
  std::vector<void*> held;
  std::vector<std::thread> threads;
  std::mutex held_mutex;
  std::atomic<int> refused{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kMost; ++i) {
        void* block = PoolAllocate(kBytes);
        if (block == nullptr) {
          ++refused;
          return;
        }
        std::lock_guard lock(held_mutex);
        held.push_back(block);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused.load(), 4);
  failing_ = false;
  void* block = PoolAllocate(kBytes);
  EXPECT_NE(block, nullptr);
  PoolFree(block);
  for (void* b : held) PoolFree(b);
}

}  // namespace
}  // namespace yk::kernel::testing
