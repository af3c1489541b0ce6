// Wait semaphores: posted values, unknown ids, and the end of every wait at
// queue-manager stop.
#include <future>
#include <thread>

#include "lib/kernel/tests/kernel_fixture.h"
#include "lib/kernel/wait_semaphore.h"

namespace yk::kernel::testing {
namespace {

using SemaphoreTest = KernelTest;

TEST_F(SemaphoreTest, PostBeforeWaitAndUnknownIds) {
  const uint32_t id = CreateSharedEventSem();
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(PostEventSem(id, kPostMessageArrived).wasSet);
  EXPECT_TRUE(PostEventSem(id, kPostChanged).wasSet);
  EXPECT_EQ(WaitEventSem(id, 1000), kPostChanged);  // the last value posted
  EXPECT_EQ(WaitEventSem(id, 0), kWaitNothing);     // auto-reset
  EXPECT_EQ(WaitEventSem(id, 20), kWaitTimedOut);
  EXPECT_TRUE(CloseEventSem(id));
  EXPECT_EQ(WaitEventSem(id, 1000), kWaitNothing);
  EXPECT_FALSE(PostEventSem(id, 3).known);
  // A new semaphore never takes a closed one's id.
  EXPECT_NE(CreateSharedEventSem(), id);
}

TEST_F(SemaphoreTest, CloseWhileWaitingKeepsTheSemaphoreForTheWaiter) {
  const uint32_t id = CreateSharedEventSem();
  auto waiter = std::async(std::launch::async, [id] { return WaitEventSem(id, 30000); });
  ASSERT_TRUE(yk::testing::WaitUntil([] { return EventSemWaiters() == 1; }));
  PostEventSem(id, kPostHandleClosed);
  CloseEventSem(id);
  EXPECT_EQ(waiter.get(), kPostHandleClosed);
}

TEST_F(SemaphoreTest, StopWakesEveryWaiterBeforeItReturns) {
  std::vector<std::future<int32_t>> waiters;
  for (int i = 0; i < 3; ++i) {
    const uint32_t id = CreateSharedEventSem();
    waiters.push_back(std::async(std::launch::async, [id] { return WaitEventSem(id, -1); }));
  }
  // Every thread is inside its wait (on a busy machine one may start late).
  ASSERT_TRUE(yk::testing::WaitUntil([] { return EventSemWaiters() == 3; }));
  StopQueueManager();
  // Every thread has left its wait when the stop returns (its future is set
  // a moment later, once the thread's function has returned).
  EXPECT_EQ(EventSemWaiters(), 0);
  for (auto& w : waiters) EXPECT_EQ(w.get(), kPostEnding);
}

}  // namespace
}  // namespace yk::kernel::testing
