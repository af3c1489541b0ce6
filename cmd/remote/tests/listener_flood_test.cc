// The listener under a flood of connections that reset, stay silent or
// send a few bytes and close: it lives, never runs more responders than
// MAXCHANNELS at once, gives back every descriptor, and serves the next
// connection; and a responder whose partner stays silent ends by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/control_block.h"
#include "lib/os/tcp.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"
#include "cmd/remote/tests/listener_test_support.h"
#include "testing/yk_testing.h"

namespace {

using namespace yk::remote::testing;
using yk::os::UniqueDescriptor;
using yk::testing::Child;
using yk::testing::WaitUntil;

constexpr int kMaxChannels = 4;

size_t RespondersRunning() { return ChannelProcesses().size(); }

class ListenerFloodTest : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    WriteQmIni("CHANNELS:\n  MAXCHANNELS=" + std::to_string(kMaxChannels) + "\n");
    listener_ = StartListener(&port_);
    ASSERT_TRUE(listener_.running());
  }
  void TearDown() override {
    if (CSCtrl != nullptr) CSCtrl->ListenerStop = 1;
    listener_.Wait();
    ListenerTest::TearDown();
  }

  uint16_t port_ = 0;
  Child listener_;
};

TEST_F(ListenerFloodTest, ResetsSilentAndShortConnectionsLeaveItServing) {
  size_t descriptors = Descriptors(listener_.pid()).size();
  std::atomic<bool> flooding{true};
  std::atomic<size_t> most_running{0};
  yk::os::Thread watcher = yk::os::Thread::Start([&] {
    while (flooding) {
      size_t running = RespondersRunning();
      if (running > most_running) most_running = running;
      yk::os::SleepMilliseconds(2);
    }
  });

  for (int i = 0; i < 500; ++i) {
    UniqueDescriptor client = Connect(port_);
    yk::os::TcpSetLinger(client.get(), true, 0);  // the close resets the connection
  }
  for (int i = 0; i < 100; ++i) {
    UniqueDescriptor client = Connect(port_);
    EXPECT_EQ(yk::os::TcpSend(client.get(), "abc", 3), 0);
  }
  // The silent ones come once the others' responders ended, so they meet
  // the cap.
  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 0; }));
  std::vector<UniqueDescriptor> silent;
  for (int i = 0; i < 100; ++i) silent.push_back(Connect(port_));
  // Those beyond the cap are closed by the listener at once.
  EXPECT_TRUE(WaitUntil([&] {
    size_t ended = 0;
    for (const auto& client : silent) {
      int error = 0;
      if (yk::os::TcpWaitReadable(client.get(), 0, &error) != 0) ++ended;
    }
    return ended >= silent.size() - kMaxChannels;
  }));
  EXPECT_EQ(RespondersRunning(), static_cast<size_t>(kMaxChannels));
  silent.clear();

  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 0; }));
  flooding = false;
  watcher.Join();
  EXPECT_LE(most_running.load(), static_cast<size_t>(kMaxChannels));
  EXPECT_TRUE(listener_.running());
  EXPECT_TRUE(WaitUntil([&] { return Descriptors(listener_.pid()).size() == descriptors; }));

  // The next connection is served.
  UniqueDescriptor next = Connect(port_);
  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 1; }));
}

TEST_F(ListenerFloodTest, AResponderWhosePartnerStaysSilentEnds) {
  UniqueDescriptor silent = Connect(port_);
  ASSERT_TRUE(WaitUntil([&] { return RespondersRunning() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 0; }, std::chrono::seconds(90)));
  // The responder closed its end without a word.
  int error = 0;
  EXPECT_EQ(yk::os::TcpWaitReadable(silent.get(), 60000, &error), 1);
  char byte = 0;
  size_t received = 1;
  EXPECT_EQ(yk::os::TcpReceive(silent.get(), &byte, 1, &received), 0);
  EXPECT_EQ(received, 0u);
}

// Connections that connect and close at once: each is handed to a
// responder without the listener waiting for the one before to start, and
// the listen queue holds a burst, so all of them pass, every responder ends
// and the listener gives back every descriptor. How long they take is a
// figure printed here, not a bound: a slow machine must not fail the test.
TEST_F(ListenerFloodTest, ConnectAndCloseConnectionsPassWithoutWaitingInLine) {
  const size_t descriptors = Descriptors(listener_.pid()).size();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 500; ++i) Connect(port_);
  const auto took = std::chrono::steady_clock::now() - start;
  const double seconds = std::chrono::duration<double>(took).count();
  RecordProperty("seconds_for_500", std::to_string(seconds));
  std::printf("500 connect-and-close connections in %.2f s\n", seconds);

  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 0; }));
  EXPECT_TRUE(listener_.running());
  EXPECT_TRUE(WaitUntil([&] { return Descriptors(listener_.pid()).size() == descriptors; }));
  // The next connection is served.
  UniqueDescriptor next = Connect(port_);
  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 1; }));
}

}  // namespace
