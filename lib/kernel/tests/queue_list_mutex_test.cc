// The queue-list mutex: taken again by its holder, let go as often, timed
// out for others meanwhile, and never held by two threads at once; its
// shared side held by many at once but never beside an exclusive holder.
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

TEST(QueueListMutexTest, SharedHoldersHoldItTogetherAndKeepAnExclusiveTakerOut) {
  QueueListMutex m;
  ASSERT_TRUE(m.lock_shared(0));
  // Another shared holder comes in at once; an exclusive taker does not.
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                if (!m.lock_shared(0)) return false;
                m.unlock_shared();
                return true;
              }).get());
  auto exclusive = std::async(std::launch::async, [&] {
    m.lock();  // waits for the shared holder below
    m.unlock();
    return true;
  });
  EXPECT_EQ(exclusive.wait_for(milliseconds(50)), std::future_status::timeout);
  m.unlock_shared();
  EXPECT_TRUE(exclusive.get());

  // Held exclusively, a shared taker waits its turn, and times out.
  m.lock();
  auto shared = std::async(std::launch::async, [&] {
    if (m.lock_shared(20)) return false;  // the holder lets go only below
    if (!m.lock_shared(-1)) return false;
    m.unlock_shared();
    return true;
  });
  EXPECT_EQ(shared.wait_for(milliseconds(50)), std::future_status::timeout);
  m.unlock();
  EXPECT_TRUE(shared.get());
  EXPECT_TRUE(m.looks_free());
}

TEST(QueueListMutexTest, ExclusiveHoldersNeverMeetSharedOnes) {
  // Shared holders each raise their own counter, as puts onto queues of
  // their own do; exclusive holders (taken every way, some twice over) read
  // and change all counters, as a verb on the whole list does. An exclusive
  // holder that meets a shared one sees one inside or a counter move under
  // it.
  constexpr int kShared = 6;
  constexpr int kExclusive = 2;
  constexpr int kRounds = 20000;
  QueueListMutex m;
  std::atomic<int> inside{0};        // shared holders in now
  std::atomic<int> overlaps{0};      // an exclusive holder met another holder
  long counters[kShared]{};
  long exclusiveCounter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kShared; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(m.lock_shared(-1));
        inside.fetch_add(1);
        ++counters[t];
        inside.fetch_sub(1);
        m.unlock_shared();
      }
    });
  }
  for (int t = 0; t < kExclusive; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds / 4; ++i) {
        if ((i + t) % 3 == 0)
          m.lock();
        else if ((i + t) % 3 == 1)
          ASSERT_TRUE(m.lock_spinning(-1));
        else
          while (!m.try_lock_for(milliseconds(5))) {
          }
        const bool twice = i % 5 == 0;
        if (twice) m.lock();
        long before = 0;
        for (long c : counters) before += c;
        if (inside.load() != 0) overlaps.fetch_add(1);
        ++exclusiveCounter;
        for (int k = 0; k < 50; ++k) std::atomic_signal_fence(std::memory_order_seq_cst);
        long after = 0;
        for (long c : counters) after += c;
        if (after != before || inside.load() != 0) overlaps.fetch_add(1);
        if (twice) m.unlock();
        m.unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  for (long c : counters) EXPECT_EQ(c, kRounds);
  EXPECT_EQ(exclusiveCounter, static_cast<long>(kExclusive) * (kRounds / 4));
  EXPECT_TRUE(m.looks_free());
}

TEST(QueueListMutexTest, ASharedLockAskedForByTheExclusiveHolderTakesItAgain) {
  // A verb that holds the list exclusively and makes a put of its own (a
  // report, an event) must not wait for itself.
  QueueListLock outer;
  ASSERT_TRUE(outer.owns());
  ASSERT_FALSE(outer.shared());
  {
    QueueListLock inner(kShared, 0);
    EXPECT_TRUE(inner.owns());
    EXPECT_FALSE(inner.shared());
  }
  EXPECT_TRUE(State().queueListMutex.held_by_me());
  outer.unlock();
  EXPECT_FALSE(State().queueListMutex.held_by_me());
  QueueListLock shared(kShared, 0);
  EXPECT_TRUE(shared.shared());
  ASSERT_TRUE(shared.relockExclusive(0));
  EXPECT_FALSE(shared.shared());
  EXPECT_TRUE(State().queueListMutex.held_by_me());
}

}  // namespace
}  // namespace yk::kernel::testing
