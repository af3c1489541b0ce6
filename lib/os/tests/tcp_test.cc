/*
 * Runs the TCP wrappers against real loopback sockets inside the test process. Most tests start
 * with a listener on a port the kernel picks, then connect a client to it, and the descriptors
 * close when their owners go out of scope or are reset. The calls checked here return 0 or an
 * errno value, and results come back through pointers. The remaining tests cover name lookup, the
 * table of listening ports, error number mapping and the readiness wait.
 */
#include "lib/os/tcp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace yk::os {
namespace {

// A listening socket on loopback with the port the system chose.
struct Listener {
  UniqueDescriptor socket;
  TcpEndpoint endpoint;
};

// Port 0 lets the kernel choose a free port, so the endpoint can be read only after the bind. The
// checks are EXPECT because gtest's ASSERT macros need a function that returns void.
Listener ListenOnLoopback() {
  Listener listener;
  EXPECT_EQ(TcpOpen(&listener.socket), 0);
  EXPECT_EQ(TcpBind(listener.socket.get(), {kTcpLoopbackAddress, 0}), 0);
  EXPECT_EQ(TcpListen(listener.socket.get(), 5), 0);
  EXPECT_EQ(TcpLocalEndpoint(listener.socket.get(), &listener.endpoint), 0);
  return listener;
}

// A connected pair: `client` connected to `server` over loopback.
struct Connection {
  UniqueDescriptor client;
  UniqueDescriptor server;
  TcpEndpoint client_seen_by_server;
};

// One thread can do both ends: the kernel completes the handshake into the listener's queue, so
// the connect returns before the accept is called.
Connection Connect(const Listener& listener) {
  Connection connection;
  EXPECT_EQ(TcpOpen(&connection.client), 0);
  EXPECT_EQ(TcpConnect(connection.client.get(), listener.endpoint), 0);
  EXPECT_EQ(TcpAccept(listener.socket.get(), &connection.server, &connection.client_seen_by_server), 0);
  return connection;
}

TEST(Tcp, ResolvesDottedAddressesAndNamesAndRefusesUnknownNames) {
  uint32_t address = 0;
  ASSERT_TRUE(TcpResolve("127.0.0.1", &address));
  EXPECT_EQ(address, kTcpLoopbackAddress);
  ASSERT_TRUE(TcpResolve("10.1.2.3", &address));
  EXPECT_EQ(address, 0x0A010203u);
  EXPECT_EQ(TcpAddressText(0x0A010203u), "10.1.2.3");
  ASSERT_TRUE(TcpResolve("localhost", &address));
  EXPECT_EQ(address >> 24, 127u);
  EXPECT_FALSE(TcpResolve("no-such-host.invalid", &address));
}

TEST(Tcp, AServiceWithoutAnEntryHasPortZero) {
  EXPECT_EQ(TcpServicePort("no-such-service-yk", "tcp"), 0);
}

TEST(Tcp, BindsPortZeroAndCarriesBytesBothWays) {
  Listener listener = ListenOnLoopback();
  ASSERT_NE(listener.endpoint.port, 0);
  Connection connection = Connect(listener);
  EXPECT_EQ(connection.client_seen_by_server.address, kTcpLoopbackAddress);
  TcpEndpoint peer;
  ASSERT_EQ(TcpPeerEndpoint(connection.client.get(), &peer), 0);
  EXPECT_EQ(peer.port, listener.endpoint.port);
  ASSERT_EQ(TcpSetOption(connection.client.get(), TcpOption::NoDelay, true), 0);
  ASSERT_EQ(TcpSetOption(connection.client.get(), TcpOption::KeepAlive, true), 0);
  ASSERT_EQ(TcpSetLinger(connection.server.get(), true, 10), 0);

  // Bigger than a socket buffer, so the send must wait for the reader.
  std::vector<unsigned char> out(4 << 20);
  // The pattern repeats only every 256 bytes (7 is odd), so lost, swapped or shifted bytes show up
  // in the final comparison.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 7);
  // The send needs its own thread: with both ends on one thread it would block on full buffers and
  // the receive would never start.
  std::thread writer([&] { EXPECT_EQ(TcpSend(connection.client.get(), out.data(), out.size()), 0); });
  std::vector<unsigned char> in(out.size());
  size_t received = 0;
  EXPECT_EQ(TcpReceive(connection.server.get(), in.data(), in.size(), &received), 0);
  writer.join();
  EXPECT_EQ(received, out.size());
  EXPECT_EQ(in, out);
}

TEST(Tcp, TheEndOfTheStreamShowsAsAShortReceive) {
  Listener listener = ListenOnLoopback();
  Connection connection = Connect(listener);
  ASSERT_EQ(TcpSend(connection.client.get(), "abc", 3), 0);
  // Closing the client does not discard the three bytes already sent; the server reads them first
  // and then meets the end of the stream.
  connection.client.Reset();
  char buffer[10];
  // Starts at a value no receive into this buffer can give, so the check proves that the count was
  // written.
  size_t received = 99;
  EXPECT_EQ(TcpReceive(connection.server.get(), buffer, sizeof buffer, &received), 0);
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(TcpReceive(connection.server.get(), buffer, sizeof buffer, &received), 0);
  EXPECT_EQ(received, 0u);
}

// Writing to a broken connection raises SIGPIPE by default, which would end the whole test run;
// the failure has to arrive as an error number instead.
TEST(Tcp, SendingToAClosedPeerFailsWithoutKillingTheProcess) {
  Listener listener = ListenOnLoopback();
  Connection connection = Connect(listener);
  connection.server.Reset();
  std::vector<char> block(64 * 1024, 'x');
  int error = 0;
  // The first send may still be taken by the system; later ones must fail.
  for (int i = 0; i < 100 && error == 0; ++i) error = TcpSend(connection.client.get(), block.data(), block.size());
  EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
}

TEST(Tcp, ConnectingWhereNobodyListensIsRefused) {
  TcpEndpoint unused;
  {
    // The listener lives only in this block, so its port was valid a moment ago but has no
    // listener when the connect runs.
    Listener listener = ListenOnLoopback();
    unused = listener.endpoint;
  }
  UniqueDescriptor socket;
  ASSERT_EQ(TcpOpen(&socket), 0);
  int error = TcpConnect(socket.get(), unused);
  EXPECT_EQ(error, ECONNREFUSED);
  EXPECT_EQ(TcpSocketsErrorNumber(error), 10061);
}

// Only a socket that listens counts, and only for the process that holds
// it: a port merely bound, or another process's, is not listened on.
TEST(Tcp, APortCountsAsListenedOnOnlyByTheProcessThatListens) {
  Listener listener = ListenOnLoopback();
  UniqueDescriptor bound;
  ASSERT_EQ(TcpOpen(&bound), 0);
  ASSERT_EQ(TcpBind(bound.get(), {kTcpLoopbackAddress, 0}), 0);
  TcpEndpoint bound_endpoint;
  ASSERT_EQ(TcpLocalEndpoint(bound.get(), &bound_endpoint), 0);
  Connection connection = Connect(listener);
  // This client connects but is never accepted, so it stays in the listener's queue for the count
  // at the end.
  Connection waiting;
  ASSERT_EQ(TcpOpen(&waiting.client), 0);
  ASSERT_EQ(TcpConnect(waiting.client.get(), listener.endpoint), 0);

  const std::vector<uint16_t> mine = TcpPortsListenedOnBy(getpid());
  EXPECT_NE(std::find(mine.begin(), mine.end(), listener.endpoint.port), mine.end());
  EXPECT_EQ(std::find(mine.begin(), mine.end(), bound_endpoint.port), mine.end());
  // The parent process does not hold this socket, which was opened here after the fork, so the
  // port must not be listed for it.
  const std::vector<uint16_t> parents = TcpPortsListenedOnBy(getppid());
  EXPECT_EQ(std::find(parents.begin(), parents.end(), listener.endpoint.port), parents.end());
  EXPECT_TRUE(TcpPortsListenedOnBy(-1).empty());
  // The system's table shows the connection not yet accepted.
  int queued = -1;
  // Two clients connected and one was accepted, which leaves 1 queued; a result of -1 would mean
  // the port was not in the table at all.
  for (const TcpListeningSocket& socket : TcpListeningSockets()) {
    if (socket.port == listener.endpoint.port) queued = socket.queued;
  }
  EXPECT_EQ(queued, 1);
}

TEST(Tcp, SystemErrorsHaveTheirSocketsNumbers) {
  EXPECT_EQ(TcpSocketsErrorNumber(EADDRINUSE), 10048);
  EXPECT_EQ(TcpSocketsErrorNumber(ENETDOWN), 10050);
  EXPECT_EQ(TcpSocketsErrorNumber(ECONNRESET), 10054);
  // A broken pipe shares its number with a reset connection, while ENOENT below, which has no
  // number of its own, comes back unchanged.
  EXPECT_EQ(TcpSocketsErrorNumber(EPIPE), 10054);
  EXPECT_EQ(TcpSocketsErrorNumber(ENOENT), ENOENT);
}

TEST(Tcp, TheReadinessWaitSeesAPendingConnection) {
  Listener listener = ListenOnLoopback();
  int error = 0;
  // The wait gives 0 on time-out, 1 when readable and -1 on failure with the reason in error; a
  // time-out of 0 only polls.
  EXPECT_EQ(TcpWaitReadable(listener.socket.get(), 0, &error), 0);
  UniqueDescriptor client;
  ASSERT_EQ(TcpOpen(&client), 0);
  ASSERT_EQ(TcpConnect(client.get(), listener.endpoint), 0);
  EXPECT_EQ(TcpWaitReadable(listener.socket.get(), 30000, &error), 1);
  // The number is saved before the reset because the owner gives it up then. Nothing opens a
  // descriptor in between, so the number is still unused and the wait reports EBADF.
  int closed = client.get();
  client.Reset();
  EXPECT_EQ(TcpWaitReadable(closed, 0, &error), -1);
  EXPECT_EQ(error, EBADF);
}

}  // namespace
}  // namespace yk::os
