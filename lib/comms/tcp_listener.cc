// cciTcpListenConv: the listening socket and the wait for one connection.
#include "lib/comms/tcp_listener.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/comms/listener_state.h"
#include "lib/comms/listener_trace.h"
#include "lib/common/services/control_block.h"
#include "lib/os/clock.h"
#include "lib/os/tcp.h"
#include "lib/os/thread.h"
#include "yk/yktcpcomm.h"
#include "yk/ykwire.h"

namespace yk::comms {
namespace {

constexpr char kProtocol[] = "TCP/IP";
constexpr uint16_t kListenConvFunction = 55;
constexpr int32_t kWaitMilliseconds = 1000;
// After a failed accept for want of descriptors or memory the next one
// would fail at once as well: give the responders time to end first.
constexpr int64_t kResourcePauseMilliseconds = 200;
// Connections accepted whose first segment is not yet whole: at most this
// many are held. A partner sends its first data as soon as it is connected,
// and the rest of its first segment right after; the limits leave a loaded
// machine ample time. One that began its segment has as long as a
// responder gives a partner to bind.
constexpr size_t kMostUnspokenConnections = 256;
constexpr uint64_t kFirstDataMilliseconds = 10000;
constexpr uint64_t kFirstSegmentMilliseconds = 30000;

// Windows Sockets numbers of the accept failures that concern one
// connection or a passing shortage, never the listening socket itself.
constexpr int32_t kInterrupted = 10004;
constexpr int32_t kTooManyOpenFiles = 10024;
constexpr int32_t kWouldBlock = 10035;
constexpr int32_t kConnectionAborted = 10053;
constexpr int32_t kConnectionReset = 10054;
constexpr int32_t kNoBufferSpace = 10055;
constexpr int32_t kSystemFileTableFull = 23;  // ENFILE, which has no Windows Sockets number
constexpr int32_t kInvalidArgument = 10022;

bool StopRequested() { return CSCtrl != nullptr && CSCtrl->ListenerStop != 0; }

// The listen queue: the longest the system allows. Connections that arrive
// together beyond the queue are dropped by the system and retried by their
// clients only a second later, while the listener hands each one over in
// milliseconds; partners do not depend on the queue's length.
int32_t ListenQueue() {
  const int32_t longest = yk::os::TcpLongestListenQueue();
  TraceLine("Listen queue length is: %i", longest);
  return longest;
}

// The port to listen on, in host byte order: TcpPort when given, else the
// services entry "Yarkon"/"tcp", else 1414. -1 for a TcpPort no port can
// have.
int32_t PortToListenOn(const ccxConvParms& parms) {
  if (parms.TcpPort == -1) {
    const ykServEnt* service = GetServbyNameProc("Yarkon", "tcp");
    return service != nullptr ? ntohsProc(static_cast<uint16_t>(service->s_port)) : kDefaultTcpPort;
  }
  if (parms.TcpPort < 0 || parms.TcpPort > 0xFFFF) return -1;
  return parms.TcpPort;
}

// Creates, binds and opens the listening socket into ListenSocket, and
// writes the port it got into TcpPort. On failure reports into the
// conversation and returns the code; ListenSocket may then hold a socket
// for the caller to close.
uint32_t OpenListeningSocket(ccxConv* conv, ccxConvParms* parms, int32_t port) {
  parms->ListenSocket = SocketProc(ykAF_INET, ykSOCK_STREAM, 0);
  TraceLine("Listener socket number is: %i", parms->ListenSocket);
  if (parms->ListenSocket == ykINVALID_SOCKET) {
    uint32_t error = static_cast<uint32_t>(WSAErrorProc());
    cciReportError(conv, rrcE_COMMUNICATIONS_ERROR, error, error, " (socket)", kProtocol, nullptr);
    return rrcE_COMMUNICATIONS_ERROR;
  }
  int32_t on = 1;
  if (SetSockOptProc(parms->ListenSocket, ykSOL_SOCKET, ykSO_REUSEADDR, &on, sizeof on) != 0) {
    TraceLine("setsockopt(SO_REUSEADDR) not supported.");
  }
  ykSockAddrIn address{};
  address.sin_family = ykAF_INET;
  address.sin_port = htonsProc(static_cast<uint16_t>(port));
  if (BindProc(parms->ListenSocket, &address, sizeof address) != 0 ||
      ListenProc(parms->ListenSocket, ListenQueue()) != 0) {
    cciReportError(conv, rrcE_LISTENER_BIND_FAILURE, static_cast<uint32_t>(port),
                   static_cast<uint32_t>(WSAErrorProc()), nullptr, nullptr, nullptr);
    return rrcE_LISTENER_BIND_FAILURE;
  }
  // Port 0 asks the system for a free port: the settings tell which.
  int32_t bound = GetSockPortProc(parms->ListenSocket);
  parms->TcpPort = bound >= 0 ? bound : port;
  uint32_t non_blocking = 1;
  if (IoctlSocketProc(parms->ListenSocket, ykFIONBIO, &non_blocking) != 0) {
    TraceLine("ioctlsocket(FIONBIO) failed %i", WSAErrorProc());
  }
  return 0;
}

uint32_t ReportAcceptFailure(ccxConv* conv, const ccxConvParms& parms, const char* call) {
  cciReportError(conv, rrcE_LISTENER_ACCEPT_FAILED, static_cast<uint32_t>(parms.ListenSocket),
                 static_cast<uint32_t>(WSAErrorProc()), nullptr, kProtocol, call);
  return rrcE_LISTENER_ACCEPT_FAILED;
}

// True for an accept failure after which the listener goes on waiting.
bool PassingAcceptFailure(int32_t error) {
  switch (error) {
    case kInterrupted:
    case kWouldBlock:
    case kConnectionAborted:
    case kConnectionReset:
      return true;
    case kTooManyOpenFiles:
    case kNoBufferSpace:
    case kSystemFileTableFull:
      yk::os::SleepMilliseconds(kResourcePauseMilliseconds);
      return true;
    default:
      return false;
  }
}

// Accepts one connection into the unspoken ones. When they are at their
// most, the oldest is closed to make room: it has had the longest to say
// something, and a crowd of silent connections must never keep a partner
// that speaks from being heard. 0, or the code of a failed accept.
uint32_t AcceptOne(ccxConv* conv, const ccxConvParms& parms, ListenerState& state) {
  ykSockAddrIn peer{};
  int32_t length = sizeof peer;
  int32_t accepted = AcceptProc(parms.ListenSocket, &peer, &length);
  TraceLine("Accepted socket number is: %i", accepted);
  if (accepted == ykINVALID_SOCKET) {
    int32_t error = WSAErrorProc();
    if (!PassingAcceptFailure(error)) return ReportAcceptFailure(conv, parms, "accept()");
    TraceLine("accept() failed %i: waiting on", error);
    return 0;
  }
  if (state.unspoken.size() >= kMostUnspokenConnections) {
    TraceLine("Socket %i silent among too many: closed", state.unspoken.front().socket);
    SoCloseProc(state.unspoken.front().socket);
    state.unspoken.erase(state.unspoken.begin());
  }
  state.unspoken.push_back({accepted, yk::os::MonotonicMilliseconds()});
  return 0;
}

// When a held connection is closed unless its first segment is whole.
uint64_t Deadline(const ListenerState::Unspoken& connection) {
  return connection.accepted_ms + (connection.awaited > 1 ? kFirstSegmentMilliseconds : kFirstDataMilliseconds);
}

// Closes the held connections whose first segment did not come whole
// within their limit.
void CloseLateConnections(ListenerState& state, uint64_t now) {
  std::erase_if(state.unspoken, [&](const ListenerState::Unspoken& connection) {
    if (now < Deadline(connection)) return false;
    TraceLine("Socket %i sent %s in time: closed", connection.socket,
              connection.awaited > 1 ? "no whole first segment" : "nothing");
    SoCloseProc(connection.socket);
    return true;
  });
}

// Looks at a held connection that became readable. True when it goes to a
// responder: its first segment is whole, its header names a length no
// segment has (the responder refuses it at once), or the partner ended the
// stream or it failed (readable with fewer bytes than awaited). Else the
// socket is set to become readable only once the rest of the header, then
// of the segment, has arrived, and false.
bool FirstSegmentDone(ListenerState::Unspoken& connection) {
  const int32_t socket = connection.socket;
  uint32_t arrived = 0;
  if (IoctlSocketProc(socket, ykFIONREAD, &arrived) != 0 || arrived < connection.awaited) return true;
  uint32_t awaited = rfpTSH_LENGTH;
  if (arrived >= rfpTSH_LENGTH) {
    rfpTSH header;
    if (RecvProc(socket, &header, sizeof header, ykMSG_PEEK) != static_cast<int32_t>(sizeof header)) return true;
    awaited = rfpGetSegmentLength(header);
    if (awaited < rfpTSH_LENGTH || awaited > ykTCP_LONGEST_SEGMENT || arrived >= awaited) return true;
  }
  if (SetSockOptProc(socket, ykSOL_SOCKET, ykSO_RCVLOWAT, &awaited, sizeof awaited) != 0) return true;
  connection.awaited = awaited;
  return false;
}

// Waits in steps of at most a second until an accepted connection has sent
// its whole first segment (or ended), and gives it in TcpSocket; meanwhile
// accepts the connections that come. Until then a connection has no
// responder and no place under the cap, however slowly it sends. Ends on
// the stop flag or a failed wait.
uint32_t AwaitSpokenConnection(ccxConv* conv, ccxConvParms* parms) {
  ListenerState& state = State();
  std::vector<int32_t> sockets;
  std::vector<uint8_t> readable;
  uint64_t checked_ms = yk::os::MonotonicMilliseconds();
  for (;;) {
    const uint64_t now = yk::os::MonotonicMilliseconds();
    CloseLateConnections(state, now);
    int32_t wait = kWaitMilliseconds;
    for (const ListenerState::Unspoken& connection : state.unspoken) {
      wait = static_cast<int32_t>(std::min<uint64_t>(wait, Deadline(connection) - now));
    }
    sockets.assign(1, parms->ListenSocket);
    for (const ListenerState::Unspoken& connection : state.unspoken) sockets.push_back(connection.socket);
    readable.assign(sockets.size(), 0);
    int32_t ready = WaitAnyReadableProc(sockets.data(), readable.data(), static_cast<int32_t>(sockets.size()), wait);
    if (StopRequested()) return kListenerStopped;
    // Responders still starting are looked at while no connection comes,
    // and at least once a second under a stream of silent ones.
    if (ready == 0 || now - checked_ms >= kWaitMilliseconds) {
      CheckStartingResponders(conv);
      checked_ms = now;
    }
    if (ready < 0) return ReportAcceptFailure(conv, *parms, "select()");
    if (ready == 0) continue;
    // A connection whose first segment is whole goes first, ahead of
    // accepting more. The responder gets its socket readable at every byte.
    for (size_t i = 1; i < readable.size(); ++i) {
      if (readable[i] == 0) continue;
      ListenerState::Unspoken& connection = state.unspoken[i - 1];
      if (!FirstSegmentDone(connection)) continue;
      const int32_t every_byte = 1;
      if (connection.awaited > 1) {
        SetSockOptProc(connection.socket, ykSOL_SOCKET, ykSO_RCVLOWAT, &every_byte, sizeof every_byte);
      }
      parms->TcpSocket = connection.socket;
      state.unspoken.erase(state.unspoken.begin() + static_cast<ptrdiff_t>(i - 1));
      return 0;
    }
    if (uint32_t rc = AcceptOne(conv, *parms, state)) return rc;
  }
}

void CloseUnspokenConnections(ListenerState& state) {
  for (const ListenerState::Unspoken& connection : state.unspoken) SoCloseProc(connection.socket);
  state.unspoken.clear();
}

}  // namespace

ListenerState& State() {
  static ListenerState state;
  return state;
}

}  // namespace yk::comms

using namespace yk::comms;

extern "C" __attribute__((visibility("default"))) uint32_t cciTcpListenConv(ccxConv* conv, ccxConvParms* parms) {
  TracedFunction traced(kTraceComponentComms, kListenConvFunction, __FILE__);
  ListenerState& state = State();
  if (!state.sockets_started && !state.listen_socket_created) {
    Sock_InitProc(0x0101, nullptr);
    state.sockets_started = true;
  }
  uint32_t rc = 0;
  if (!state.listen_socket_created) {
    int32_t port = PortToListenOn(*parms);
    if (port < 0) {
      cciReportError(conv, rrcE_LISTENER_BIND_FAILURE, static_cast<uint32_t>(parms->TcpPort), kInvalidArgument,
                     nullptr, nullptr, nullptr);
      rc = rrcE_LISTENER_BIND_FAILURE;
    } else {
      parms->TcpPort = port;
      rc = OpenListeningSocket(conv, parms, port);
      state.listen_socket_created = rc == 0;
    }
  }
  if (rc == 0) rc = AwaitSpokenConnection(conv, parms);
  if (rc != 0 && parms->ListenSocket != ykINVALID_SOCKET) {
    TraceLine("Closing socket %i", parms->ListenSocket);
    SoCloseProc(parms->ListenSocket);
    parms->ListenSocket = ykINVALID_SOCKET;
    state.listen_socket_created = false;
    CloseUnspokenConnections(state);
  }
  return traced.Return(rc);
}
