// The queue-list mutex: taken again by its holder, let go as often, timed
// out for others meanwhile, and never held by two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "lib/kernel/kernel_state.h"

namespace yk::kernel::testing {
namespace {

using std::chrono::milliseconds;

// Whether another thread can take `m` now (and lets it go again).
bool OtherThreadTakes(QueueListMutex& m, milliseconds limit) {
  return std::async(std::launch::async, [&] {
           if (!m.try_lock_for(limit)) return false;
           m.unlock();
           return true;
         }).get();
}

TEST(QueueListMutexTest, TheHolderTakesItAgainAndOthersWaitUntilItLetItGoAsOften) {
  QueueListMutex m;
  ASSERT_TRUE(m.looks_free());
  m.lock();
  ASSERT_TRUE(m.try_lock());
  ASSERT_TRUE(m.try_lock_for(milliseconds(1)));
  EXPECT_FALSE(m.looks_free());
  for (int held = 3; held > 0; --held) {
    EXPECT_FALSE(OtherThreadTakes(m, milliseconds(20))) << "held " << held << " times";
    m.unlock();
  }
  EXPECT_TRUE(m.looks_free());
  EXPECT_TRUE(OtherThreadTakes(m, milliseconds(0)));
}

TEST(QueueListMutexTest, AWaiterThatSleptTakesItOnceTheHolderLetsItGo) {
  QueueListMutex m;
  m.lock();
  auto waiter = std::async(std::launch::async, [&] {
    m.lock();  // sleeps: the holder lets go only below
    m.unlock();
    return true;
  });
  EXPECT_EQ(waiter.wait_for(milliseconds(50)), std::future_status::timeout);
  m.unlock();
  EXPECT_TRUE(waiter.get());
  EXPECT_TRUE(m.looks_free());
}

TEST(QueueListMutexTest, ThreadsThatTakeItAtOnceNeverHoldItTogether) {
  // Each thread takes it in turn by lock, try_lock and try_lock_for, some
  // times twice over, and counts both inside and in a plain counter: a
  // second holder shows as an inside count above one or a lost increment.
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  QueueListMutex m;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        switch ((i + t) % 3) {
          case 0: m.lock(); break;
          case 1:
            while (!m.try_lock()) std::this_thread::yield();
            break;
          default:
            while (!m.try_lock_for(milliseconds(5))) {
            }
        }
        const bool twice = i % 7 == 0;
        if (twice) m.lock();
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        ++counter;
        inside.fetch_sub(1);
        if (twice) m.unlock();
        m.unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
  EXPECT_TRUE(m.looks_free());
}

}  // namespace
}  // namespace yk::kernel::testing
