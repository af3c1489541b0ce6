// Test support of the listener and responder programs: an installation
// with the control block and the CommBuffer held open, a listener started
// on a port the system chose, and probes of ports, sockets and processes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/os/descriptor.h"
#include "testing/yk_testing.h"

namespace yk::remote::testing {

using yk::testing::BusyPort;
using yk::testing::MakeBusyPort;

// True when a listener could open the port on every local address now: no
// socket listens there (connections that still use the port, such as a
// responder's, do not stand in the way of address reuse).
bool PortBinds(uint16_t port);

// The port a process listens on (the first listening TCP socket it holds),
// 0 when it holds none. A child that has not yet started its program still
// holds the test's descriptors.
uint16_t ListeningPort(int32_t pid);

// Connects to the port on the loopback address once its accept queue has
// room (a full queue drops the handshake, and the client would try again
// only a second later).
yk::os::UniqueDescriptor Connect(uint16_t port);

// The connections waiting in the accept queue of the socket that listens
// on `port` (0 when none listens there).
int AcceptQueued(uint16_t port);

// The bytes of a first segment `length` bytes long (at least a header): a
// segment header as a partner sends it, then zeros.
std::vector<uint8_t> FirstSegment(uint32_t length = 28);

// Starts a responder (with `options` before "-x n") on a connection of its
// own, handed over as the listener hands one, and gives the client's end in
// `*client`: a responder whose partner has not yet spoken, whatever the
// listener waits for. Its process id, 0 when it could not start.
uint32_t StartResponderOn(yk::os::UniqueDescriptor* client, const std::vector<std::string>& options);

// Waits up to `timeout_ms` for the peer to end the client's connection:
// true when it ended it (closed, or reset because bytes it was sent were
// left unread) without sending a byte.
bool EndedWithoutAWord(const yk::os::UniqueDescriptor& client, int64_t timeout_ms);

// The processes that own a channel window in this installation.
std::set<int32_t> ChannelProcesses();

// The responders this process has adopted (see yk::testing::AdoptOrphans),
// running or ended and not yet reaped: how many the listener has started
// since, however briefly each ran.
size_t RespondersAdopted();

// The descriptors a process holds, with what each names.
std::vector<std::pair<int, std::string>> Descriptors(int32_t pid);

// An installation with the queue manager QM1 registered as the default one
// (not running).
class ListenerTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the installation's qm.ini.
  void WriteQmIni(const std::string& text);

  // Starts a TCP listener with -p 0 (and `extra` arguments) and waits until
  // it listens; its port in `*port`.
  yk::testing::Child StartListener(uint16_t* port, const std::vector<std::string>& extra = {},
                                   const std::string& transport = "TCP");
};

}  // namespace yk::remote::testing
