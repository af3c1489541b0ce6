// The listener under a flood of connections that reset, stay silent or
// send a few bytes and close: it lives, never runs more responders than
// MAXCHANNELS at once, starts none for a silent connection, gives back
// every descriptor, and serves the next connection.
#include <gtest/gtest.h>

#include <algorithm>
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
// Ample for what a loaded machine takes.
constexpr auto kGenerous = std::chrono::seconds(180);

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

// Whether the listener has closed the client's connection: its end of the
// stream (or a reset) has arrived.
bool Ended(const UniqueDescriptor& client) {
  int error = 0;
  return yk::os::TcpWaitReadable(client.get(), 0, &error) != 0;
}

// Connections that reset or send a few bytes and close each get a
// responder, never more than MAXCHANNELS at once; silent ones get none and
// take no place under the cap, so a connection that speaks while a hundred
// of them are held is served; the listener closes the silent ones once
// their time for a first word has passed, and gives back every descriptor.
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
  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 0; }, kGenerous));
  flooding = false;
  watcher.Join();
  EXPECT_LE(most_running.load(), static_cast<size_t>(kMaxChannels));

  // A hundred silent connections; one that speaks after them is served:
  // its responder holds it.
  std::vector<UniqueDescriptor> silent;
  for (int i = 0; i < 100; ++i) silent.push_back(Connect(port_));
  UniqueDescriptor speaking = Connect(port_);
  ASSERT_EQ(yk::os::TcpSend(speaking.get(), "T", 1), 0);
  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 1; }, kGenerous));
  EXPECT_FALSE(Ended(speaking));
  speaking.Reset();

  // The silent ones are closed by the listener, none by a responder.
  EXPECT_TRUE(WaitUntil(
      [&] { return std::all_of(silent.begin(), silent.end(), [](const auto& client) { return Ended(client); }); },
      kGenerous));
  silent.clear();
  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 0; }, kGenerous));
  EXPECT_TRUE(listener_.running());
  EXPECT_TRUE(WaitUntil([&] { return Descriptors(listener_.pid()).size() == descriptors; }, kGenerous));

  // The next connection is served.
  UniqueDescriptor next = Connect(port_);
  ASSERT_EQ(yk::os::TcpSend(next.get(), "T", 1), 0);
  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 1; }, kGenerous));
}

// A connection that never says a word is closed by the listener within its
// limit for a first word, and no responder ever runs for it.
TEST_F(ListenerFloodTest, ASilentConnectionIsClosedWithoutAResponder) {
  std::atomic<bool> waiting{true};
  std::atomic<size_t> most_running{0};
  yk::os::Thread watcher = yk::os::Thread::Start([&] {
    while (waiting) {
      most_running = std::max(most_running.load(), RespondersRunning());
      yk::os::SleepMilliseconds(2);
    }
  });
  UniqueDescriptor silent = Connect(port_);
  EXPECT_TRUE(EndedWithoutAWord(silent, 120000));
  waiting = false;
  watcher.Join();
  EXPECT_EQ(most_running.load(), 0u);
  EXPECT_TRUE(listener_.running());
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

  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 0; }, kGenerous));
  EXPECT_TRUE(listener_.running());
  EXPECT_TRUE(WaitUntil([&] { return Descriptors(listener_.pid()).size() == descriptors; }, kGenerous));
  // The next connection is served.
  UniqueDescriptor next = Connect(port_);
  ASSERT_EQ(yk::os::TcpSend(next.get(), "T", 1), 0);
  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 1; }, kGenerous));
}

}  // namespace
