#include "lib/os/sync.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "testing/yk_testing.h"

namespace {

using yk::os::Event;
using yk::os::Mutex;
using yk::os::WaitResult;
using yk::testing::Child;

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Takes the named mutex argv[1] (twice, recursively), then reports through
// file argv[2] and waits to be killed while holding it.
YK_CHILD_ROLE(hold_mutex) {
  auto mutex = Mutex::Create(argv[1]);
  if (!mutex || mutex.Wait() != WaitResult::Acquired || mutex.Wait() != WaitResult::Acquired) return 2;
  std::ofstream(argv[2]) << "held";
  for (;;) pause();
}

// Exit code: 0 when the mutex argv[1] could be taken within 0 ms, 1 on
// time-out, 3 when a release without owning it was accepted.
YK_CHILD_ROLE(try_mutex) {
  auto mutex = Mutex::Create(argv[1], true);
  if (!mutex) return 2;
  if (!mutex.existed()) return 4;
  if (mutex.Release()) return 3;
  return mutex.Wait(0) == WaitResult::Timeout ? 1 : 0;
}

// Opens the named event argv[1], reports through file argv[2] that it is
// about to wait, then waits up to 60 s; 0 when it was signalled.
YK_CHILD_ROLE(wait_event) {
  auto event = Event::Open(argv[1]);
  if (!event) return 2;
  std::ofstream(argv[2]) << "waiting";
  return event.Wait(60000) == WaitResult::Acquired ? 0 : 1;
}

class SyncTest : public yk::testing::InstallationTest {
 protected:
  // Starts a process that takes the named mutex (twice) and holds it until
  // killed; returns once it holds it.
  Child StartMutexHolder(const std::string& name) {
    std::string ready = home() + "/ready." + name;
    auto holder = Child::StartRole("hold_mutex", {name, ready});
    EXPECT_TRUE(yk::testing::WaitUntil([&] { return FileExists(ready); })) << name;
    return holder;
  }
};

TEST_F(SyncTest, MutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
  for (const char* name : {"", "zykRECURSIVE"}) {
    SCOPED_TRACE(name);
    auto mutex = Mutex::Create(name);
    ASSERT_TRUE(mutex);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(mutex.Wait(yk::os::kWaitNone), WaitResult::Acquired);
    EXPECT_TRUE(mutex.OwnedByCurrentThread());

    std::thread other([&] {
      EXPECT_FALSE(mutex.Release());
      EXPECT_EQ(yk::os::LastSyncError(), EPERM);
      EXPECT_EQ(mutex.Wait(50), WaitResult::Timeout);
      EXPECT_FALSE(mutex.OwnedByCurrentThread());
    });
    other.join();

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(mutex.Release()) << i;
    EXPECT_FALSE(mutex.OwnedByCurrentThread());
    EXPECT_FALSE(mutex.Release());
  }
}

TEST_F(SyncTest, MutexOwnedByAnotherProcessTimesOutThenIsAbandonedWhenItsOwnerIsKilled) {
  auto holder = StartMutexHolder("zykABANDON");

  auto mutex = Mutex::Open("zykABANDON");
  ASSERT_TRUE(mutex) << mutex.error();
  EXPECT_EQ(mutex.Wait(yk::os::kWaitNone), WaitResult::Timeout);
  EXPECT_EQ(mutex.Wait(100), WaitResult::Timeout);

  std::atomic<WaitResult> result{WaitResult::Failed};
  std::thread waiter([&] {
    result = mutex.Wait(yk::os::kWaitForever);
    // The abandoned mutex is now an ordinary one held once by this thread.
    EXPECT_TRUE(mutex.OwnedByCurrentThread());
    EXPECT_EQ(mutex.Wait(0), WaitResult::Acquired);
    EXPECT_TRUE(mutex.Release());
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release());
  });
  holder.Kill(SIGKILL);
  waiter.join();
  EXPECT_EQ(result, WaitResult::Abandoned);
  EXPECT_EQ(mutex.Wait(0), WaitResult::Acquired);
  EXPECT_TRUE(mutex.Release());
}

TEST_F(SyncTest, MutexHeldByAThreadThatEndsIsAbandoned) {
  auto mutex = Mutex::Create("");
  std::thread([&] { ASSERT_EQ(mutex.Wait(), WaitResult::Acquired); }).join();
  EXPECT_EQ(mutex.Wait(1000), WaitResult::Abandoned);
  EXPECT_TRUE(mutex.Release());
}

TEST_F(SyncTest, ClosingAMutexItsThreadStillHoldsLeavesItAbandonedAtThreadEnd) {
  auto mutex = Mutex::Create("zykCLOSED");
  std::thread([] {
    auto mine = Mutex::Open("zykCLOSED");
    ASSERT_EQ(mine.Wait(), WaitResult::Acquired);
    auto unnamed = Mutex::Create("", true);
  }).join();
  EXPECT_EQ(mutex.Wait(1000), WaitResult::Abandoned);
  EXPECT_TRUE(mutex.Release());
}

TEST_F(SyncTest, InitialOwnershipGoesOnlyToTheCreator) {
  auto mutex = Mutex::Create("zykOWNED", true);
  ASSERT_TRUE(mutex);
  EXPECT_FALSE(mutex.existed());
  EXPECT_TRUE(mutex.OwnedByCurrentThread());
  // The other process finds it existing, not owned by it, and cannot release it.
  EXPECT_EQ(Child::StartRole("try_mutex", {"zykOWNED"}).Wait(), 1);
  EXPECT_TRUE(mutex.Release());
  EXPECT_EQ(Child::StartRole("try_mutex", {"zykOWNED"}).Wait(), 0);
}

TEST_F(SyncTest, OpeningAMissingObjectFails) {
  EXPECT_EQ(Mutex::Open("zykNOMUTEX").error(), ENOENT);
  EXPECT_EQ(Event::Open("zykNOEVENT").error(), ENOENT);
  EXPECT_FALSE(Mutex().Release());
  EXPECT_EQ(Mutex().Wait(0), WaitResult::Failed);
}

TEST_F(SyncTest, EventResetModes) {
  struct Case {
    Event::ResetMode mode;
    bool second_wait_succeeds;
  };
  for (const Case& c : {Case{Event::ResetMode::Manual, true}, Case{Event::ResetMode::Auto, false}}) {
    for (const char* name : {"", "zykEVENT"}) {
      SCOPED_TRACE(std::string(name) + (c.mode == Event::ResetMode::Manual ? " manual" : " auto"));
      auto event = Event::Create(name, c.mode);
      ASSERT_TRUE(event);
      EXPECT_EQ(event.Wait(0), WaitResult::Timeout);
      event.Set();
      EXPECT_EQ(event.Wait(0), WaitResult::Acquired);
      EXPECT_EQ(event.Wait(0), c.second_wait_succeeds ? WaitResult::Acquired : WaitResult::Timeout);
      EXPECT_EQ(event.IsSet(), c.second_wait_succeeds);
      event.Reset();
      EXPECT_EQ(event.Wait(20), WaitResult::Timeout);
    }
  }
}

TEST_F(SyncTest, OneSetOfAnAutoResetEventReleasesExactlyOneWaiter) {
  auto event = Event::Create("", Event::ResetMode::Auto);
  std::atomic<int> released{0};
  std::atomic<int> waiting{0};
  auto wait = [&] {
    ++waiting;
    released += event.Wait(60000) == WaitResult::Acquired;
  };
  std::thread a(wait);
  std::thread b(wait);
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return waiting == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // both asleep in the wait, most likely
  event.Set();
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return released >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(released, 1);  // the other waiter was woken too, and went back to sleep
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(released, 2);
  EXPECT_FALSE(event.IsSet());
}

TEST_F(SyncTest, NamedEventWakesAWaiterInAnotherProcess) {
  auto event = Event::Create("zykWAKE", Event::ResetMode::Manual);
  ASSERT_TRUE(event);
  std::string ready = home() + "/ready";
  auto waiter = Child::StartRole("wait_event", {"zykWAKE", ready});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return FileExists(ready); }, std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into the wait, most likely
  EXPECT_TRUE(waiter.running());
  event.Set();
  EXPECT_EQ(waiter.Wait(), 0);

  auto opened = Event::Create("zykWAKE", Event::ResetMode::Auto);
  EXPECT_TRUE(opened.existed());
  EXPECT_TRUE(opened.IsSet());  // the creator's state and mode stay
  EXPECT_EQ(opened.Wait(0), WaitResult::Acquired);
  EXPECT_TRUE(opened.IsSet());
}

TEST_F(SyncTest, CombinedWaitNeedsTheMutexAndTheEventAtOnce) {
  auto mutex = Mutex::Create("zykMAILBOX_MUTEX");
  auto event = Event::Create("zykMAILBOX_FREE", Event::ResetMode::Auto);
  ASSERT_TRUE(mutex && event);

  // Event down: time-out, and the mutex is not kept.
  EXPECT_EQ(yk::os::WaitMutexAndEvent(mutex, event, 50), WaitResult::Timeout);
  EXPECT_FALSE(mutex.OwnedByCurrentThread());

  // Event up but mutex held elsewhere: the wait ends when the holder releases.
  event.Set();
  std::atomic<bool> holder_done{false};
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    mutex.Wait();
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder_done = true;
    mutex.Release();
  });
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return holding.load(); }));
  EXPECT_EQ(yk::os::WaitMutexAndEvent(mutex, event, 0), WaitResult::Timeout);
  EXPECT_EQ(yk::os::WaitMutexAndEvent(mutex, event, 60000), WaitResult::Acquired);
  EXPECT_TRUE(holder_done);
  EXPECT_TRUE(mutex.OwnedByCurrentThread());
  EXPECT_FALSE(event.IsSet());  // the auto-reset signal was consumed
  holder.join();

  // Held mutex, event down: another thread must wait for both.
  std::atomic<bool> got{false};
  std::thread second([&] {
    got = yk::os::Succeeded(yk::os::WaitMutexAndEvent(mutex, event, 60000));
    mutex.Release();
  });
  mutex.Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  event.Set();
  second.join();
  EXPECT_TRUE(got);
}

TEST_F(SyncTest, CombinedWaitReportsAnAbandonedMutex) {
  auto holder = StartMutexHolder("zykCOMBINED");
  auto mutex = Mutex::Open("zykCOMBINED");
  auto event = Event::Create("zykCOMBINED", Event::ResetMode::Manual, true);
  ASSERT_TRUE(mutex && event);
  holder.Kill(SIGKILL);
  EXPECT_EQ(yk::os::WaitMutexAndEvent(mutex, event, 60000), WaitResult::Abandoned);
  EXPECT_TRUE(event.IsSet());  // a manual-reset event stays set
  EXPECT_TRUE(mutex.Release());
}

TEST_F(SyncTest, ACombinedWaitThatGivesUpLeavesTheAbandonedMutexToBeReported) {
  auto holder = StartMutexHolder("zykHANDBACK");
  auto mutex = Mutex::Open("zykHANDBACK");
  auto event = Event::Create("", Event::ResetMode::Manual, true);
  ASSERT_TRUE(mutex && event);
  // The combined wait sees the event up and sleeps on the held mutex; then
  // the event goes down and the holder dies: the wait takes the mutex from
  // its dead owner, finds the event down, hands the mutex back and times out.
  std::atomic<WaitResult> combined{WaitResult::Failed};
  std::thread waiter([&] { combined = yk::os::WaitMutexAndEvent(mutex, event, 1000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // asleep on the mutex, most likely
  event.Reset();
  holder.Kill(SIGKILL);
  ASSERT_EQ(holder.Wait(), 128 + SIGKILL);
  waiter.join();
  EXPECT_EQ(combined, WaitResult::Timeout);
  // Whoever takes it next still learns that its owner died holding it, once.
  EXPECT_EQ(mutex.Wait(0), WaitResult::Abandoned);
  EXPECT_EQ(mutex.Wait(0), WaitResult::Acquired);
  EXPECT_TRUE(mutex.Release());
  EXPECT_TRUE(mutex.Release());
  EXPECT_EQ(mutex.Wait(0), WaitResult::Acquired);
  EXPECT_TRUE(mutex.Release());
}

TEST_F(SyncTest, TheLongestTimeOutsWaitInsteadOfEndingAtOnce) {
  constexpr int64_t kLongest = std::numeric_limits<int64_t>::max();
  auto mutex = Mutex::Create("");
  auto event = Event::Create("", Event::ResetMode::Manual);
  ASSERT_TRUE(mutex && event);
  std::atomic<bool> holding{false};
  std::thread helper([&] {
    mutex.Wait();
    holding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mutex.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    event.Set();
  });
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return holding.load(); }));
  EXPECT_EQ(mutex.Wait(kLongest), WaitResult::Acquired);
  EXPECT_TRUE(mutex.Release());
  EXPECT_EQ(event.Wait(kLongest), WaitResult::Acquired);
  helper.join();

  event.Reset();
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    event.Set();
  });
  EXPECT_EQ(yk::os::WaitMutexAndEvent(mutex, event, kLongest), WaitResult::Acquired);
  EXPECT_TRUE(mutex.Release());
  setter.join();
}

}  // namespace
