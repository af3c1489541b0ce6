#include "lib/os/thread.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "lib/os/process.h"
#include "testing/yk_testing.h"

namespace {

using yk::os::Thread;

// A number that names the calling thread for the whole run. Kernel thread
// ids are reused once a thread is gone, so they cannot tell apart threads
// that did not live at the same time.
int ThreadSerial() {
  static std::atomic<int> next{1};
  thread_local const int serial = next++;
  return serial;
}

// Records the threads (ThreadSerial) whose exit hooks ran while it is installed.
class ExitRecorder {
 public:
  ExitRecorder()
      : id_(yk::os::AddThreadExitHook([this] {
          std::lock_guard<std::mutex> guard(lock_);
          ended_.insert(ThreadSerial());
        })) {}
  ~ExitRecorder() { yk::os::RemoveThreadExitHook(id_); }
  bool Saw(int32_t tid) {
    std::lock_guard<std::mutex> guard(lock_);
    return ended_.count(tid) != 0;
  }

 private:
  std::mutex lock_;
  std::set<int32_t> ended_;
  yk::os::ThreadExitHookId id_;
};

TEST(ThreadTest, StartedThreadRunsAndJoins) {
  std::atomic<int32_t> seen{0};
  auto thread = Thread::Start([&] { seen = yk::os::CurrentTid(); });
  ASSERT_TRUE(thread);
  int32_t tid = thread.tid();
  EXPECT_NE(tid, 0);
  EXPECT_NE(tid, yk::os::CurrentTid());
  EXPECT_TRUE(thread.Join());
  EXPECT_EQ(seen, tid);
  EXPECT_FALSE(thread);
}

TEST(ThreadTest, JoinTimesOutWhileTheThreadRuns) {
  std::atomic<bool> go{false};
  auto thread = Thread::Start([&] {
    while (!go) yk::os::SleepMilliseconds(1);
  });
  EXPECT_FALSE(thread.Join(0));
  EXPECT_FALSE(thread.Join(50));
  EXPECT_TRUE(thread);
  go = true;
  EXPECT_TRUE(thread.Join(10000));

  // The longest time-out waits as long as needed, it does not end at once.
  go = false;
  auto later = Thread::Start([&] {
    while (!go) yk::os::SleepMilliseconds(1);
  });
  std::thread releaser([&] {
    yk::os::SleepMilliseconds(50);
    go = true;
  });
  EXPECT_TRUE(later.Join(std::numeric_limits<int64_t>::max()));
  releaser.join();
}

TEST(ThreadTest, ExitHooksRunOnAttachedThreadsOnly) {
  ExitRecorder recorder;
  int32_t started = 0, exited = 0, attached = 0, plain = 0;

  auto thread = Thread::Start([&] { started = ThreadSerial(); });
  ASSERT_TRUE(thread.Join());
  EXPECT_TRUE(recorder.Saw(started));  // seen by the time Join returns

  auto leaving = Thread::Start([&] {
    exited = ThreadSerial();
    yk::os::ExitCurrentThread();
  });
  ASSERT_TRUE(leaving.Join());
  EXPECT_TRUE(recorder.Saw(exited));

  // Threads not started here: only once they attach.
  std::thread([&] {
    attached = ThreadSerial();
    yk::os::AttachCurrentThread();
  }).join();
  std::thread([&] { plain = ThreadSerial(); }).join();
  EXPECT_TRUE(recorder.Saw(attached));
  EXPECT_FALSE(recorder.Saw(plain));
}

TEST(ThreadTest, PerThreadCallbacksRunOnceOnTheirThreadAfterTheHooks) {
  std::vector<std::string> order;
  std::mutex lock;
  auto add = [&](std::string what) {
    std::lock_guard<std::mutex> guard(lock);
    order.push_back(std::move(what));
  };
  auto hook = yk::os::AddThreadExitHook([&] { add("hook"); });
  std::thread([&] {
    int32_t tid = yk::os::CurrentTid();
    yk::os::OnCurrentThreadExit([&, tid] { add(tid == yk::os::CurrentTid() ? "callback" : "wrong thread"); });
  }).join();
  yk::os::RemoveThreadExitHook(hook);
  std::thread([&] { yk::os::AttachCurrentThread(); }).join();  // removed hook stays silent
  EXPECT_EQ(order, (std::vector<std::string>{"hook", "callback"}));
}

}  // namespace
