// The TCP transport through the channel library's binding: segments
// between two processes over loopback, what a misbehaving peer gets, the
// failures of allocate, and the socket procedures of the listener.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "lib/client/transport_binding.h"
#include "lib/common/services/control_block.h"
#include "lib/os/tcp.h"
#include "lib/remote/tests/mca_test_support.h"
#include "testing/segment_bytes.h"
#include "yk/yktcpcomm.h"
#include "yk/ykwire.h"

namespace {

using yk::mca::testing::ChannelLibraryTest;
using yk::mca::testing::TextOf;
using yk::os::TcpEndpoint;
using yk::os::UniqueDescriptor;

const uint32_t kSegmentSizes[] = {28, 29, 48, 476, 1000, 4096, 4097, 32767, 32768};

// A segment of `size` bytes whose bytes after the header depend on size
// and position, so that a lost, doubled or shifted byte shows.
std::vector<unsigned char> PatternSegment(uint32_t size) {
  std::vector<unsigned char> segment = yk::testing::SegmentBytes(rfpTST_PING_DATA, size);
  for (uint32_t i = rfpTSH_LENGTH; i < size; ++i) segment[i] = static_cast<unsigned char>(i * 31 + size);
  return segment;
}

ccxConvParms TcpParms(const std::string& connection_name = "") {
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_TCP);
  std::memset(parms.ConnectionName, ' ', sizeof parms.ConnectionName);
  std::memcpy(parms.ConnectionName, connection_name.data(), connection_name.size());
  return parms;
}

// Sends one segment through the binding from a buffer of the conversation.
uint32_t SendSegment(ccxConv* conv, const std::vector<unsigned char>& segment) {
  void* buffer = nullptr;
  if (uint32_t rc = ccxAllocMem(conv, 0, static_cast<uint32_t>(segment.size()), &buffer)) return rc;
  std::memcpy(buffer, segment.data(), segment.size());
  uint32_t word = 0;
  uint32_t rc = ccxSend(conv, static_cast<uint32_t>(segment.size()), buffer, &word);
  ccxFreeMem(conv, buffer);
  return rc;
}

// Receives one segment; empty when the receive failed (its code in `*rc`).
std::vector<unsigned char> ReceiveSegment(ccxConv* conv, uint32_t* rc) {
  void* buffer = nullptr;
  uint32_t length = 0;
  uint32_t word = 0;
  *rc = ccxReceive(conv, &length, &buffer, &word);
  if (*rc != 0) return {};
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::vector<unsigned char> segment(bytes, bytes + length);
  ccxFreeMem(conv, buffer);
  return segment;
}

// The allocating side in a process of its own: connects to the port in
// argv[1], sends every segment size, and checks each echo.
YK_CHILD_ROLE(tcp_sender) {
  if (!yk::common::LoadCommonServices()) return 2;
  std::string name = std::string("127.0.0.1(") + argv[1] + ")";
  ccxConvParms parms = TcpParms(name);
  rrxErrorBlock block{};
  std::memcpy(block.EyeCatcher, "RERR", 4);
  ccxConv* conv = nullptr;
  uint32_t word = 0;
  if (ccxNetworkInit(&parms, &conv, &block, 0) != 0 || ccxAllocConv(&parms, conv, &word) != 0) return 3;
  if (std::string(conv->PartnerAddress) != name || conv->MaxSegmentSize != 32768) return 4;
  for (uint32_t size : kSegmentSizes) {
    std::vector<unsigned char> segment = PatternSegment(size);
    if (SendSegment(conv, segment) != 0) return 5;
    uint32_t rc = 0;
    if (ReceiveSegment(conv, &rc) != segment) return 6;
  }
  ccxFreeConv(conv, &word);
  return 0;
}

class TcpTransportTest : public ChannelLibraryTest {
 protected:
  void SetUp() override {
    ChannelLibraryTest::SetUp();
    ASSERT_EQ(yk::os::TcpOpen(&listener_), 0);
    ASSERT_EQ(yk::os::TcpBind(listener_.get(), {yk::os::kTcpLoopbackAddress, 0}), 0);
    ASSERT_EQ(yk::os::TcpListen(listener_.get(), 5), 0);
    ASSERT_EQ(yk::os::TcpLocalEndpoint(listener_.get(), &endpoint_), 0);
  }
  void TearDown() override {
    FreeConversation();
    ChannelLibraryTest::TearDown();
  }

  std::string Port() const { return std::to_string(endpoint_.port); }

  // Accepts the next connection on the listener and takes it over as a
  // conversation, as a responder does.
  void AcceptConversation() {
    UniqueDescriptor accepted;
    ASSERT_EQ(yk::os::TcpAccept(listener_.get(), &accepted, nullptr), 0);
    parms_ = TcpParms();
    parms_.TcpSocket = accepted.Release();
    ASSERT_EQ(ccxNetworkInit(&parms_, &conv_, &work_.Error, 0), 0u);
    ASSERT_EQ(ccxAcceptConv(&parms_, conv_), 0u);
  }

  // A raw peer connected to the listener, its conversation accepted into
  // conv_ with a fresh work area.
  void ConnectRawPeer(UniqueDescriptor* peer) {
    rrxPrepareWorkArea(&work_, -1);
    ASSERT_EQ(yk::os::TcpOpen(peer), 0);
    ASSERT_EQ(yk::os::TcpConnect(peer->get(), endpoint_), 0);
    AcceptConversation();
  }

  // Allocates a conversation to `connection_name`; the allocate's code.
  uint32_t AllocateConversation(const std::string& connection_name, int32_t port = -1) {
    parms_ = TcpParms(connection_name);
    parms_.TcpPort = port;
    EXPECT_EQ(ccxNetworkInit(&parms_, &conv_, &work_.Error, 0), 0u);
    uint32_t word = 0;
    return ccxAllocConv(&parms_, conv_, &word);
  }

  void FreeConversation() {
    if (conv_ == nullptr) return;
    uint32_t word = 0;
    ccxFreeConv(conv_, &word);
    conv_ = nullptr;
  }

  std::string Text1() const { return TextOf(work_.Error.Text1, sizeof work_.Error.Text1); }

  UniqueDescriptor listener_;
  TcpEndpoint endpoint_;
  ccxConvParms parms_;
  ccxConv* conv_ = nullptr;
};

TEST_F(TcpTransportTest, ConversationSocketsKeepAliveWithBoundedTimersUnlessTheStanzaSaysNo) {
  // Both sides of a conversation: the accepted one, then the allocated one.
  for (const char* stanza : {"", "TCP:\nKEEPALIVE=NO\n"}) {
    SCOPED_TRACE(stanza);
    WriteQmIni(stanza);
    const bool on = stanza[0] == '\0';
    UniqueDescriptor client;
    ASSERT_EQ(yk::os::TcpOpen(&client), 0);
    ASSERT_EQ(yk::os::TcpConnect(client.get(), endpoint_), 0);
    AcceptConversation();
    yk::os::TcpKeepAliveSettings accepted;
    ASSERT_EQ(yk::os::TcpGetKeepAlive(conv_->Socket, &accepted), 0);
    FreeConversation();
    ASSERT_EQ(AllocateConversation("127.0.0.1(" + Port() + ")"), 0u);
    yk::os::TcpKeepAliveSettings allocated;
    ASSERT_EQ(yk::os::TcpGetKeepAlive(conv_->Socket, &allocated), 0);
    FreeConversation();
    for (const yk::os::TcpKeepAliveSettings& settings : {accepted, allocated}) {
      EXPECT_EQ(settings.on, on);
      if (!on) continue;
      // A dead partner is noticed within a few minutes.
      EXPECT_LE(settings.idle_seconds + settings.interval_seconds * settings.probes, 180);
      EXPECT_GT(settings.probes, 0);
    }
    UniqueDescriptor pending;
    yk::os::TcpAccept(listener_.get(), &pending, nullptr);
  }
}

TEST_F(TcpTransportTest, SegmentsCrossProcessesByteIdenticalBothWays) {
  yk::testing::Child sender = yk::testing::Child::StartRole("tcp_sender", {Port()});
  AcceptConversation();
  // The accepting side names its partner without the partner's port, which
  // is a new one on every connection.
  EXPECT_STREQ(conv_->PartnerAddress, "127.0.0.1");
  EXPECT_EQ(conv_->MaxSegmentSize, 32768u);
  for (uint32_t size : kSegmentSizes) {
    SCOPED_TRACE(size);
    uint32_t rc = 0;
    std::vector<unsigned char> segment = ReceiveSegment(conv_, &rc);
    ASSERT_EQ(rc, 0u);
    ASSERT_EQ(segment, PatternSegment(size));
    ASSERT_EQ(SendSegment(conv_, segment), 0u);
  }
  EXPECT_EQ(sender.Wait(), 0);
  // The sender ended its conversation between segments.
  uint32_t rc = 0;
  ReceiveSegment(conv_, &rc);
  EXPECT_EQ(rc, rrcE_CONNECTION_CLOSED);
  EXPECT_EQ(Text1(), "TCP/IP");
}

TEST_F(TcpTransportTest, ARawPeersBadLengthsAndLostSegmentsAreReported) {
  struct Case {
    const char* name;
    uint32_t length;     // in the header's bytes 4 to 7
    size_t bytes_sent;   // of the segment, before the peer closes
    uint32_t code;
    uint32_t insert1;
  };
  const Case cases[] = {
      {"length 0", 0, 28, rrcE_BAD_SEGMENT_LENGTH, 0},
      {"length 27", 27, 28, rrcE_BAD_SEGMENT_LENGTH, 27},
      {"length 32769", 32769, 28, rrcE_BAD_SEGMENT_LENGTH, 32769},
      {"length 0xFFFFFFFF", 0xFFFFFFFF, 28, rrcE_BAD_SEGMENT_LENGTH, 0xFFFFFFFF},
      {"closed inside the header", 100, 10, rrcE_RECEIVE_FAILED, 10054},
      {"closed inside the data", 100, 60, rrcE_RECEIVE_FAILED, 10054},
      {"closed between segments", 100, 0, rrcE_CONNECTION_CLOSED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueDescriptor peer;
    ASSERT_NO_FATAL_FAILURE(ConnectRawPeer(&peer));
    std::vector<unsigned char> segment = PatternSegment(100);
    rfpTSH tsh;
    std::memcpy(&tsh, segment.data(), sizeof tsh);
    rfpSetSegmentLength(tsh, c.length);
    std::memcpy(segment.data(), &tsh, sizeof tsh);
    ASSERT_EQ(yk::os::TcpSend(peer.get(), segment.data(), c.bytes_sent), 0);
    peer.Reset();
    uint32_t rc = 0;
    ReceiveSegment(conv_, &rc);
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(work_.Error.ReturnCode, c.code);
    EXPECT_EQ(work_.Error.Insert1, c.insert1);
    EXPECT_EQ(Text1(), "TCP/IP");
    FreeConversation();
  }
}

// A peer that begins a segment and then sends nothing more while it keeps
// the connection open: the receive gives the segment up (10060) rather
// than wait for as long as the peer likes. A peer that sends nothing at
// all between segments is only idle, and is waited for.
TEST_F(TcpTransportTest, ASegmentLeftUnfinishedOnAnOpenConnectionFailsItsReceive) {
  struct Case {
    const char* name;
    size_t bytes_sent;  // of a 100-byte segment
  };
  const Case cases[] = {{"stopped inside the header", 10}, {"stopped inside the data", 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueDescriptor peer;
    ASSERT_NO_FATAL_FAILURE(ConnectRawPeer(&peer));
    const std::vector<unsigned char> segment = PatternSegment(100);
    ASSERT_EQ(yk::os::TcpSend(peer.get(), segment.data(), c.bytes_sent), 0);
    std::future<uint32_t> received = std::async(std::launch::async, [this] {
      uint32_t rc = 0;
      ReceiveSegment(conv_, &rc);
      return rc;
    });
    // The limit with room for a loaded machine; past it the peer's close
    // ends a receive that would otherwise never end.
    const bool ended = received.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    if (!ended) yk::os::TcpShutdown(peer.get());
    EXPECT_TRUE(ended) << "the receive still waits for the rest of the segment";
    EXPECT_EQ(received.get(), rrcE_RECEIVE_FAILED);
    if (ended) {
      EXPECT_EQ(work_.Error.Insert1, 10060u);
      EXPECT_EQ(Text1(), "TCP/IP");
    }
    FreeConversation();
  }

  // Between segments the partner may be silent for longer than the limit;
  // what it sends then arrives whole.
  UniqueDescriptor peer;
  ASSERT_NO_FATAL_FAILURE(ConnectRawPeer(&peer));
  const std::vector<unsigned char> segment = PatternSegment(100);
  std::future<std::vector<unsigned char>> received = std::async(std::launch::async, [this] {
    uint32_t rc = 0;
    return ReceiveSegment(conv_, &rc);
  });
  EXPECT_EQ(received.wait_for(std::chrono::seconds(35)), std::future_status::timeout);
  ASSERT_EQ(yk::os::TcpSend(peer.get(), segment.data(), segment.size()), 0);
  EXPECT_EQ(received.get(), segment);
}

TEST_F(TcpTransportTest, SendingToAClosedPeerFailsAndTheProcessLives) {
  ASSERT_EQ(AllocateConversation("127.0.0.1(" + Port() + ")"), 0u);
  {
    UniqueDescriptor accepted;
    ASSERT_EQ(yk::os::TcpAccept(listener_.get(), &accepted, nullptr), 0);
  }
  std::vector<unsigned char> segment = PatternSegment(32768);
  uint32_t rc = 0;
  // The system may take the first segments before it learns of the close.
  for (int i = 0; i < 100 && rc == 0; ++i) rc = SendSegment(conv_, segment);
  EXPECT_EQ(rc, rrcE_SEND_FAILED);
  EXPECT_EQ(work_.Error.Insert1, 10054u);
  EXPECT_EQ(Text1(), "TCP/IP");
}

TEST_F(TcpTransportTest, ThePortComesFromTheConnectionNameElseTcpPort) {
  ASSERT_EQ(AllocateConversation("127.0.0.1", endpoint_.port), 0u);
  EXPECT_STREQ(conv_->PartnerAddress, "127.0.0.1");
  FreeConversation();
  ASSERT_EQ(AllocateConversation("localhost( " + Port() + " )", 1), 0u);
  EXPECT_EQ(std::string(conv_->PartnerAddress), "localhost( " + Port() + " )");
}

TEST_F(TcpTransportTest, AllocateFailuresNameTheirCause) {
  TcpEndpoint closed;
  {
    UniqueDescriptor unused;
    ASSERT_EQ(yk::os::TcpOpen(&unused), 0);
    ASSERT_EQ(yk::os::TcpBind(unused.get(), {yk::os::kTcpLoopbackAddress, 0}), 0);
    ASSERT_EQ(yk::os::TcpLocalEndpoint(unused.get(), &closed), 0);
  }
  struct Case {
    std::string connection_name;
    uint32_t code;
    uint32_t insert1;
  };
  const Case cases[] = {
      {"no-such-host.invalid", rrcE_HOST_NOT_AVAILABLE, 11001},
      {"127.0.0.1(" + std::to_string(closed.port) + ")", rrcE_CONNECTION_REFUSED, 10061},
      {"127.0.0.1(0)", rrcE_INVALID_CONFIGURATION, 0},
      {"127.0.0.1(65536)", rrcE_INVALID_CONFIGURATION, 0},
      {"127.0.0.1(14x)", rrcE_INVALID_CONFIGURATION, 0},
      {"(1414)", rrcE_INVALID_CONFIGURATION, 0},
      {"", rrcE_INVALID_CONFIGURATION, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection_name);
    rrxPrepareWorkArea(&work_, -1);
    EXPECT_EQ(AllocateConversation(c.connection_name), c.code);
    EXPECT_EQ(work_.Error.Insert1, c.insert1);
    EXPECT_EQ(Text1(), "TCP/IP");
    EXPECT_EQ(conv_->Socket, -1);
    FreeConversation();
  }
}

// A partner that never answers the connect: the allocate gives up at its
// limit, well before the system's own retries (about two minutes) would end
// it, and at once when the program asks its channel to end meanwhile; a
// connect that is answered goes through whatever the program asks.
TEST_F(TcpTransportTest, AConnectNobodyAnswersEndsAtItsLimitOrWhenTheChannelIsAskedToEnd) {
  const yk::testing::UnansweredPort unanswered = yk::testing::MakeUnansweredPort();
  const std::string name = "127.0.0.1(" + std::to_string(unanswered.port) + ")";

  rrxSetTerminate(rrcI_CHANNEL_CLOSED);
  EXPECT_EQ(AllocateConversation("127.0.0.1(" + Port() + ")"), 0u);
  FreeConversation();
  EXPECT_EQ(AllocateConversation(name), rrcI_CHANNEL_CLOSED);
  rrxSetTerminate(0);
  EXPECT_EQ(Text1(), "TCP/IP");
  EXPECT_EQ(conv_->Socket, -1);
  FreeConversation();

  rrxPrepareWorkArea(&work_, -1);
  std::future<uint32_t> allocated = std::async(std::launch::async, [&] { return AllocateConversation(name); });
  EXPECT_EQ(allocated.wait_for(std::chrono::seconds(100)), std::future_status::ready)
      << "the connect waits for as long as the system retries";
  EXPECT_EQ(allocated.get(), rrcE_ALLOCATE_FAILED);
  EXPECT_EQ(work_.Error.Insert1, 10060u);
  EXPECT_EQ(conv_->Socket, -1);
}

// A partner that takes the connection and then reads nothing: once the
// system's buffers are full, a send gives up after its limit, and at once
// when the program asks its channel to end meanwhile, failing as an
// interrupted send rather than holding the channel for as long as the
// partner likes.
TEST_F(TcpTransportTest, ASendThePartnerNeverTakesEndsAtItsLimitOrWhenTheChannelIsAskedToEnd) {
  struct Case {
    const char* name;
    uint32_t terminate;  // rrxTerminate while the segments go out
    uint32_t insert1;
  };
  const Case cases[] = {{"asked to end", rrcI_CHANNEL_CLOSED, 10004}, {"at the limit", 0, 10060}};
  const std::vector<unsigned char> segment = PatternSegment(32768);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueDescriptor peer;
    ASSERT_NO_FATAL_FAILURE(ConnectRawPeer(&peer));
    rrxSetTerminate(c.terminate);
    std::future<uint32_t> sent = std::async(std::launch::async, [&] {
      uint32_t rc = 0;
      while (rc == 0) rc = SendSegment(conv_, segment);
      return rc;
    });
    const bool ended = sent.wait_for(std::chrono::seconds(100)) == std::future_status::ready;
    // Past the bound the peer's end lets a send that still waits go.
    if (!ended) yk::os::TcpShutdown(peer.get());
    EXPECT_TRUE(ended) << "the send waits for as long as the partner keeps the connection";
    const uint32_t rc = sent.get();
    rrxSetTerminate(0);
    if (ended) {
      EXPECT_EQ(rc, rrcE_SEND_FAILED);
      EXPECT_EQ(work_.Error.Insert1, c.insert1);
      EXPECT_EQ(Text1(), "TCP/IP");
      // The partner sees the conversation end after what reached it.
      uint8_t drained[65536];
      size_t received = 0;
      do {
        ASSERT_EQ(yk::os::TcpReceive(peer.get(), drained, sizeof drained, &received), 0);
      } while (received == sizeof drained);
    }
    FreeConversation();
  }
}

// ---- Socket procedures of the listener -----------------------------------

TEST(SocketProcedures, AListenerAcceptsThroughThemAlone) {
  ASSERT_EQ(Sock_InitProc(0x0101, nullptr), 0);
  int32_t listener = SocketProc(ykAF_INET, ykSOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  int32_t on = 1;
  EXPECT_EQ(SetSockOptProc(listener, ykSOL_SOCKET, ykSO_REUSEADDR, &on, sizeof on), 0);
  ykSockAddrIn address{};
  address.sin_family = ykAF_INET;
  address.sin_port = htonsProc(0);
  ASSERT_EQ(BindProc(listener, &address, sizeof address), 0);
  ASSERT_EQ(ListenProc(listener, 5), 0);
  int32_t port = GetSockPortProc(listener);
  ASSERT_GT(port, 0);
  EXPECT_EQ(WaitReadableProc(listener, 0), 0);

  UniqueDescriptor client;
  ASSERT_EQ(yk::os::TcpOpen(&client), 0);
  ASSERT_EQ(yk::os::TcpConnect(client.get(), {yk::os::kTcpLoopbackAddress, static_cast<uint16_t>(port)}), 0);
  EXPECT_EQ(WaitReadableProc(listener, 30000), 1);
  ykSockAddrIn peer{};
  int32_t length = sizeof peer;
  int32_t accepted = AcceptProc(listener, &peer, &length);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(peer.sin_family, ykAF_INET);
  const unsigned char loopback[4] = {127, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&peer.sin_addr, loopback, 4), 0);
  ykLinger linger{1, 10};
  EXPECT_EQ(SetSockOptProc(accepted, ykSOL_SOCKET, ykSO_LINGER, &linger, sizeof linger), 0);
  EXPECT_EQ(SetSockOptProc(accepted, ykSOL_SOCKET, ykSO_KEEPALIVE, &on, sizeof on), 0);
  EXPECT_EQ(SoCloseProc(accepted), 0);

  // A second socket on the same port: the address is in use.
  int32_t second = SocketProc(ykAF_INET, ykSOCK_STREAM, 0);
  ASSERT_GE(second, 0);
  address.sin_port = htonsProc(static_cast<uint16_t>(port));
  EXPECT_EQ(BindProc(second, &address, sizeof address), ykSOCKET_ERROR);
  EXPECT_EQ(WSAErrorProc(), 10048);
  EXPECT_EQ(SoCloseProc(second), 0);
  EXPECT_EQ(SoCloseProc(listener), 0);
}

TEST(SocketProcedures, WhatTheyRefuse) {
  EXPECT_EQ(SocketProc(23, ykSOCK_STREAM, 0), ykINVALID_SOCKET);
  EXPECT_EQ(WSAErrorProc(), 10047);
  int32_t socket = SocketProc(ykAF_INET, ykSOCK_STREAM, 0);
  ASSERT_GE(socket, 0);
  int32_t on = 1;
  EXPECT_EQ(SetSockOptProc(socket, 6, 1, &on, sizeof on), ykSOCKET_ERROR);
  EXPECT_EQ(WSAErrorProc(), 10042);
  EXPECT_EQ(SetSockOptProc(socket, ykSOL_SOCKET, 0x20, &on, sizeof on), ykSOCKET_ERROR);
  EXPECT_EQ(SetSockOptProc(socket, ykSOL_SOCKET, ykSO_LINGER, &on, 2), ykSOCKET_ERROR);
  EXPECT_EQ(WSAErrorProc(), 10022);
  EXPECT_EQ(SoCloseProc(socket), 0);
  EXPECT_EQ(SoCloseProc(socket), ykSOCKET_ERROR);
  EXPECT_EQ(WSAErrorProc(), 10009);
  EXPECT_EQ(GetServbyNameProc("no-such-service-yk", "tcp"), nullptr);
  EXPECT_EQ(htonsProc(0x1234), 0x3412);
  EXPECT_EQ(ntohsProc(0x3412), 0x1234);
}

}  // namespace
