// The TCP listener library in the test's own process: the argument lists of
// the programs it starts, and the listen entry through the channel library
// (a port the system chose, the socket kept across calls, the stop flag,
// an address in use).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/common/services/control_block.h"
#include "lib/comms/tcp_listener.h"
#include "lib/os/tcp.h"
#include "lib/os/thread.h"
#include "lib/remote/tests/mca_test_support.h"
#include "testing/segment_bytes.h"
#include "testing/yk_testing.h"
#include "yk/ykcomms.h"

namespace {

using yk::mca::testing::ChannelLibraryTest;
using yk::os::UniqueDescriptor;

// The words of an argument list (NUL-separated, ended by an empty word).
std::vector<std::string> Words(const std::string& list) {
  std::vector<std::string> words;
  EXPECT_TRUE(list.size() >= 2 && list.ends_with(std::string(2, '\0')));
  for (size_t start = 0; start + 1 < list.size();) {
    size_t end = list.find('\0', start);
    words.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

ccxConvParms Parms(const std::string& qmgr_field, int32_t port, int32_t socket) {
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_TCP);
  std::memcpy(parms.QMgrName, qmgr_field.data(), std::min(qmgr_field.size(), sizeof parms.QMgrName));
  parms.TcpPort = port;
  parms.TcpSocket = socket;
  return parms;
}

TEST(ListenerArgumentLists, NameTheQueueManagerPortAndSocketOnlyWhenKnown) {
  const std::string name48(48, 'Q');
  struct Case {
    std::string qmgr_field;  // written over the blank name
    int32_t port;
    int32_t socket;
    std::vector<std::string> listener;
    std::vector<std::string> responder;
  };
  const Case cases[] = {
      {"QM1", 1414, 7, {"yklistener", "-m", "QM1", "-t", "TCP", "-p", "1414"}, {"ykresponder", "-m", "QM1", "-x", "7"}},
      {name48, 0, 12, {"yklistener", "-m", name48, "-t", "TCP", "-p", "0"}, {"ykresponder", "-m", name48, "-x", "12"}},
      {"", -1, -1, {"yklistener", "-t", "TCP"}, {"ykresponder"}},
      {std::string("\0QM1", 4), -1, 5, {"yklistener", "-t", "TCP"}, {"ykresponder", "-x", "5"}},
      {std::string("QM.A\0junk", 9), 65535, -1, {"yklistener", "-m", "QM.A", "-t", "TCP", "-p", "65535"},
       {"ykresponder", "-m", "QM.A"}},
      {" QM1", -1, -1, {"yklistener", "-t", "TCP"}, {"ykresponder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.qmgr_field + "] " + std::to_string(c.port) + " " + std::to_string(c.socket));
    ccxConvParms parms = Parms(c.qmgr_field, c.port, c.socket);
    EXPECT_EQ(Words(yk::comms::ListenerArgumentList(parms)), c.listener);
    EXPECT_EQ(Words(yk::comms::ResponderArgumentList(parms)), c.responder);
  }
}

// A first segment `length` bytes long that names `claimed` bytes (its own
// length when 0).
std::vector<uint8_t> FirstSegment(uint32_t length, uint32_t claimed = 0) {
  return yk::testing::SegmentBytes(rfpTST_INITIAL_DATA, length, claimed);
}

void SendPart(const UniqueDescriptor& client, const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  ASSERT_EQ(yk::os::TcpSend(client.get(), bytes.data() + from, to - from), 0);
}

class ListenConvTest : public ChannelLibraryTest {
 protected:
  void SetUp() override {
    ChannelLibraryTest::SetUp();
    error_ = rrxErrorBlock{};
    ccxPrepareConvParms(&parms_, rrxTT_TCP);
  }
  void TearDown() override {
    if (parms_.ListenSocket != -1) yk::os::TcpClose(parms_.ListenSocket);
    ChannelLibraryTest::TearDown();
  }

  // The conversation of a listener, through the channel library.
  ccxConv* Listener() {
    ccxConv* conv = nullptr;
    EXPECT_EQ(ccxNetworkInit(&parms_, &conv, &error_, 1), 0u);
    return conv;
  }

  rrxErrorBlock error_{};
  alignas(8) ccxConvParms parms_{};
};

TEST_F(ListenConvTest, AcceptsOnThePortTheSystemChoseAndKeepsTheSocketAcrossCalls) {
  ccxConv* conv = Listener();
  ASSERT_NE(conv, nullptr);
  parms_.TcpPort = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::atomic<uint32_t> rc{0xFFFFFFFF};
    int32_t listen_socket_before = parms_.ListenSocket;
    yk::os::Thread listen = yk::os::Thread::Start([&] { rc = ccxListenConv(&parms_, conv); });
    // The port is written back before the wait begins.
    ASSERT_TRUE(yk::testing::WaitUntil([&] {
      return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(&parms_.TcpPort)).load() > 0;
    }));
    UniqueDescriptor client;
    ASSERT_EQ(yk::os::TcpOpen(&client), 0);
    ASSERT_EQ(yk::os::TcpConnect(client.get(), {yk::os::kTcpLoopbackAddress, static_cast<uint16_t>(parms_.TcpPort)}),
              0);
    // A connection is given once its first segment is whole.
    const std::vector<uint8_t> first = FirstSegment(28);
    SendPart(client, first, 0, first.size());
    ASSERT_TRUE(listen.Join(60000));
    EXPECT_EQ(rc.load(), 0u);
    EXPECT_NE(parms_.TcpSocket, -1);
    if (round == 1) {
      EXPECT_EQ(parms_.ListenSocket, listen_socket_before);
    }
    yk::os::TcpEndpoint local;
    EXPECT_EQ(yk::os::TcpLocalEndpoint(parms_.TcpSocket, &local), 0);
    EXPECT_EQ(local.port, parms_.TcpPort);
    yk::os::TcpClose(parms_.TcpSocket);
    parms_.TcpSocket = -1;
  }

  // The stop flag ends the wait, and the listening socket is closed.
  CSCtrl->ListenerStop = 1;
  EXPECT_EQ(ccxListenConv(&parms_, conv), yk::comms::kListenerStopped);
  EXPECT_EQ(parms_.ListenSocket, -1);
  EXPECT_EQ(error_.ReturnCode, 0u);
  CSCtrl->ListenerStop = 0;
}

// Connections that have not spoken are held aside, at most a few hundred
// (the oldest closed first to make room); the one that speaks is given
// however many silent ones came before it.
TEST_F(ListenConvTest, GivesTheConnectionThatSpokeAheadOfSilentOnes) {
  ccxConv* conv = Listener();
  ASSERT_NE(conv, nullptr);
  parms_.TcpPort = 0;
  std::atomic<uint32_t> rc{0xFFFFFFFF};
  yk::os::Thread listen = yk::os::Thread::Start([&] { rc = ccxListenConv(&parms_, conv); });
  ASSERT_TRUE(yk::testing::WaitUntil([&] {
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(&parms_.TcpPort)).load() > 0;
  }));
  const yk::os::TcpEndpoint listener{yk::os::kTcpLoopbackAddress, static_cast<uint16_t>(parms_.TcpPort)};
  std::vector<UniqueDescriptor> silent(600);
  for (UniqueDescriptor& client : silent) {
    ASSERT_EQ(yk::os::TcpOpen(&client), 0);
    ASSERT_EQ(yk::os::TcpConnect(client.get(), listener), 0);
  }
  // The oldest silent ones are closed once too many wait.
  auto ended = [](const UniqueDescriptor& client) {
    int error = 0;
    return yk::os::TcpWaitReadable(client.get(), 0, &error) != 0;
  };
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return ended(silent.front()); }, std::chrono::seconds(120)));
  UniqueDescriptor speaking;
  ASSERT_EQ(yk::os::TcpOpen(&speaking), 0);
  ASSERT_EQ(yk::os::TcpConnect(speaking.get(), listener), 0);
  const std::vector<uint8_t> first = FirstSegment(28);
  SendPart(speaking, first, 0, first.size());
  ASSERT_TRUE(listen.Join(120000));
  EXPECT_EQ(rc.load(), 0u);
  yk::os::TcpEndpoint given;
  yk::os::TcpEndpoint own;
  EXPECT_EQ(yk::os::TcpPeerEndpoint(parms_.TcpSocket, &given), 0);
  EXPECT_EQ(yk::os::TcpLocalEndpoint(speaking.get(), &own), 0);
  EXPECT_EQ(given.port, own.port);
  yk::os::TcpClose(parms_.TcpSocket);
  parms_.TcpSocket = -1;

  // A stop closes what the listener still holds with its listening socket.
  CSCtrl->ListenerStop = 1;
  EXPECT_EQ(ccxListenConv(&parms_, conv), yk::comms::kListenerStopped);
  CSCtrl->ListenerStop = 0;
  EXPECT_TRUE(ended(silent.back()));
}

// A connection is given only once its first segment is whole: one that
// sent part of it (part of the header, then a header without the rest)
// waits while later ones are given; once the rest arrives it is given too,
// readable again at every byte. A header that names a length no segment
// has, or a partner that ends its stream early, is given at once: the
// responder refuses it without waiting.
TEST_F(ListenConvTest, GivesAConnectionOnceItsFirstSegmentIsWhole) {
  ccxConv* conv = Listener();
  ASSERT_NE(conv, nullptr);
  parms_.TcpPort = 0;
  yk::os::TcpEndpoint listener{yk::os::kTcpLoopbackAddress, 0};
  // One listen while `send` connects and sends: the port of the connection
  // given, whose socket stays in parms_.TcpSocket.
  auto given_while = [&](const std::function<void()>& send) -> uint16_t {
    std::atomic<uint32_t> rc{0xFFFFFFFF};
    yk::os::Thread listen = yk::os::Thread::Start([&] { rc = ccxListenConv(&parms_, conv); });
    EXPECT_TRUE(yk::testing::WaitUntil([&] {
      return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(&parms_.TcpPort)).load() > 0;
    }));
    listener.port = static_cast<uint16_t>(parms_.TcpPort);
    send();
    EXPECT_TRUE(listen.Join(120000));
    EXPECT_EQ(rc.load(), 0u);
    yk::os::TcpEndpoint peer;
    EXPECT_EQ(yk::os::TcpPeerEndpoint(parms_.TcpSocket, &peer), 0);
    return peer.port;
  };
  auto connect = [&](UniqueDescriptor* client) {
    ASSERT_EQ(yk::os::TcpOpen(client), 0);
    ASSERT_EQ(yk::os::TcpConnect(client->get(), listener), 0);
  };
  auto port_of = [](const UniqueDescriptor& client) {
    yk::os::TcpEndpoint own;
    EXPECT_EQ(yk::os::TcpLocalEndpoint(client.get(), &own), 0);
    return own.port;
  };
  auto close_given = [&] {
    yk::os::TcpClose(parms_.TcpSocket);
    parms_.TcpSocket = -1;
  };

  const std::vector<uint8_t> slow = FirstSegment(200);
  const std::vector<uint8_t> whole = FirstSegment(28);
  const std::vector<uint8_t> too_long = FirstSegment(28, 32769);
  UniqueDescriptor partial, later, wrong_length, ended;
  uint16_t given = given_while([&] {
    connect(&partial);
    SendPart(partial, slow, 0, 10);
    connect(&later);
    SendPart(later, whole, 0, whole.size());
  });
  EXPECT_EQ(given, port_of(later));
  close_given();
  given = given_while([&] {
    SendPart(partial, slow, 10, 100);
    connect(&wrong_length);
    SendPart(wrong_length, too_long, 0, too_long.size());
  });
  EXPECT_EQ(given, port_of(wrong_length));
  close_given();
  given = given_while([&] {
    connect(&ended);
    SendPart(ended, slow, 0, 100);
    yk::os::TcpShutdown(ended.get());
  });
  EXPECT_EQ(given, port_of(ended));
  close_given();
  given = given_while([&] { SendPart(partial, slow, 100, slow.size()); });
  EXPECT_EQ(given, port_of(partial));

  // The whole segment is there, and after it every byte makes the socket
  // readable again.
  std::vector<uint8_t> received(slow.size());
  size_t count = 0;
  ASSERT_EQ(yk::os::TcpReceive(parms_.TcpSocket, received.data(), received.size(), &count), 0);
  EXPECT_EQ(received, slow);
  SendPart(partial, slow, 0, 1);
  int error = 0;
  EXPECT_EQ(yk::os::TcpWaitReadable(parms_.TcpSocket, 60000, &error), 1);
  close_given();

  CSCtrl->ListenerStop = 1;
  EXPECT_EQ(ccxListenConv(&parms_, conv), yk::comms::kListenerStopped);
  CSCtrl->ListenerStop = 0;
}

TEST_F(ListenConvTest, AnAddressInUseIsReportedWithThePort) {
  UniqueDescriptor busy;
  ASSERT_EQ(yk::os::TcpOpen(&busy), 0);
  ASSERT_EQ(yk::os::TcpBind(busy.get(), {yk::os::kTcpAnyAddress, 0}), 0);
  ASSERT_EQ(yk::os::TcpListen(busy.get(), 1), 0);
  yk::os::TcpEndpoint local;
  ASSERT_EQ(yk::os::TcpLocalEndpoint(busy.get(), &local), 0);

  ccxConv* conv = Listener();
  ASSERT_NE(conv, nullptr);
  parms_.TcpPort = local.port;
  EXPECT_EQ(ccxListenConv(&parms_, conv), yk::comms::rrcE_LISTENER_BIND_FAILURE);
  EXPECT_EQ(error_.ReturnCode, yk::comms::rrcE_LISTENER_BIND_FAILURE);
  EXPECT_EQ(error_.Insert1, local.port);
  EXPECT_EQ(error_.Insert2, 10048u);
  EXPECT_EQ(parms_.ListenSocket, -1);

  // The next call tries again: once the port is free it listens there.
  busy.Reset();
  error_ = rrxErrorBlock{};
  CSCtrl->ListenerStop = 1;
  EXPECT_EQ(ccxListenConv(&parms_, conv), yk::comms::kListenerStopped);
  EXPECT_EQ(error_.ReturnCode, 0u);
  CSCtrl->ListenerStop = 0;
}

}  // namespace
