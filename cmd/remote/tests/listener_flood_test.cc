// The listener under a flood of connections that reset, stay silent, send
// part of their first segment, or send a few bytes and close: it lives,
// never runs more responders than MAXCHANNELS at once, starts none for a
// silent connection or one whose first segment is not whole, gives back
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
#include "testing/process_probe.h"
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
    // The responders the listener starts become this process's children,
    // so that even one that ends at once is counted.
    ASSERT_TRUE(yk::testing::AdoptOrphans());
    WriteQmIni("CHANNELS:\n  MAXCHANNELS=" + std::to_string(kMaxChannels) + "\n");
    listener_ = StartListener(&port_);
    ASSERT_TRUE(listener_.running());
  }
  void TearDown() override {
    if (CSCtrl != nullptr) CSCtrl->ListenerStop = 1;
    listener_.Wait();
    ListenerTest::TearDown();
  }

  // Sends a whole first segment on a new connection and waits until a
  // responder was started for it (with no queue manager running, it ends
  // the connection at once). False when none was.
  bool Served() {
    const size_t before = RespondersAdopted();
    UniqueDescriptor client = Connect(port_);
    const std::vector<uint8_t> first = FirstSegment();
    if (yk::os::TcpSend(client.get(), first.data(), first.size()) != 0) return false;
    return WaitUntil([&] { return RespondersAdopted() > before; }, kGenerous);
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
// responder, never more than MAXCHANNELS at once; silent ones and ones
// that sent part of their first segment get none and take no place under
// the cap, so a connection whose first segment is whole while a hundred of
// each are held is served; the listener closes the silent and the partial
// ones once their time has passed, and gives back every descriptor.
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
  // Done once the listener has taken every connection from its accept
  // queue (Connect leaves a few there) and handed on each it took: between
  // one responder's end and the next one's start none runs.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return AcceptQueued(port_) == 0 && Descriptors(listener_.pid()).size() == descriptors &&
               RespondersRunning() == 0;
      },
      kGenerous));
  flooding = false;
  watcher.Join();
  EXPECT_LE(most_running.load(), static_cast<size_t>(kMaxChannels));

  // A hundred silent connections and a hundred that sent part of their
  // first segment (of its header, or a header without the rest); one whose
  // first segment is whole after them is served, and only that one.
  const size_t started = RespondersAdopted();
  std::vector<UniqueDescriptor> held;
  const std::vector<uint8_t> first = FirstSegment(200);
  for (int i = 0; i < 200; ++i) {
    held.push_back(Connect(port_));
    const size_t part = i % 2 == 0 ? 10 : 100;
    if (i >= 100) {
      ASSERT_EQ(yk::os::TcpSend(held.back().get(), first.data(), part), 0);
    }
  }
  EXPECT_TRUE(Served());

  // The held ones are closed by the listener, none by a responder.
  EXPECT_TRUE(WaitUntil(
      [&] { return std::all_of(held.begin(), held.end(), [](const auto& client) { return Ended(client); }); },
      kGenerous));
  held.clear();
  EXPECT_EQ(RespondersAdopted(), started + 1);
  EXPECT_TRUE(WaitUntil([&] { return RespondersRunning() == 0; }, kGenerous));
  EXPECT_TRUE(listener_.running());
  EXPECT_TRUE(WaitUntil([&] { return Descriptors(listener_.pid()).size() == descriptors; }, kGenerous));

  // The next connection is served.
  EXPECT_TRUE(Served());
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

  // Done once the listener has taken the last of them from its accept
  // queue (Connect leaves a few there) and handed on each it took: until
  // then, responders for the last few could start while the next
  // connection is being served, and be taken for its one.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return AcceptQueued(port_) == 0 && Descriptors(listener_.pid()).size() == descriptors &&
               RespondersRunning() == 0;
      },
      kGenerous));
  EXPECT_TRUE(listener_.running());
  // The next connection is served.
  EXPECT_TRUE(Served());
}

}  // namespace
