// The TCP transport entries of libyktcpcomm, which the channel library
// resolves by the prefix "cciTcp" (yk/ykcomms.h).
//
// A conversation is one TCP connection over IPv4; its socket is kept in
// the conversation record's Socket. Segments travel as they are: a
// receiver reads the 28-byte header, takes the length from its bytes 4 to 7
// (big-endian), and reads the rest into a buffer from ccxAllocMem.
//
// Failures are recorded through cciReportError with the protocol name
// "TCP/IP" as first text and the failing call as second; the numeric
// insert of a socket failure is its Windows Sockets number, which the
// channel library's status evaluation names and judges.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/os/library.h"
#include "lib/os/tcp.h"
#include "yk/ykcomms.h"
#include "yk/ykmca.h"
#include "yk/yktcpcomm.h"
#include "yk/ykwire.h"

namespace {

constexpr const char* kProtocol = "TCP/IP";
constexpr uint16_t kDefaultPort = 1414;
constexpr uint32_t kConnectionReset = 10054;            // WSAECONNRESET
constexpr uint32_t kInterrupted = 10004;                // WSAEINTR
// How long a begun segment may pause before the receive gives it up, and
// how long a send may wait for a partner that takes nothing more.
constexpr int64_t kSegmentIdleLimitMs = 30000;
// How long a connect may wait for its partner's answer. The system would
// retry for about two minutes, longer than a channel program waits for its
// channel to end on a stop before it ends the process.
constexpr int64_t kConnectLimitMs = 30000;
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 6;

uint32_t Report(ccxConv* conv, uint32_t code, uint32_t insert1, const char* call, const char* text3 = nullptr) {
  cciReportError(conv, code, insert1, 0, kProtocol, call, text3);
  return code;
}

uint32_t ReportSocketError(ccxConv* conv, uint32_t code, int error, const char* call) {
  return Report(conv, code, static_cast<uint32_t>(yk::os::TcpSocketsErrorNumber(error)), call);
}

// The connection name without its padding (blanks and NULs at the end).
std::string TrimmedConnectionName(const ccxConvParms& parms) {
  std::string_view name(parms.ConnectionName, strnlen(parms.ConnectionName, sizeof parms.ConnectionName));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

// "host" or "host(port)". False when the form is wrong or the port is not
// 1 to 65535; `*port` stays 0 when the name gives none.
bool SplitConnectionName(const std::string& name, std::string* host, uint16_t* port) {
  *port = 0;
  size_t open = name.find('(');
  if (open == std::string::npos) {
    *host = name;
    return !host->empty() && name.find(')') == std::string::npos;
  }
  if (name.back() != ')' || open == 0) return false;
  *host = name.substr(0, open);
  std::string digits = name.substr(open + 1, name.size() - open - 2);
  while (!digits.empty() && digits.front() == ' ') digits.erase(0, 1);
  while (!digits.empty() && digits.back() == ' ') digits.pop_back();
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// The port when CONNAME gives none: TcpPort when given, else the services
// entry, else 1414.
uint16_t DefaultPort(const ccxConvParms& parms) {
  if (parms.TcpPort > 0 && parms.TcpPort <= 65535) return static_cast<uint16_t>(parms.TcpPort);
  uint16_t port = yk::os::TcpServicePort("Yarkon", "tcp");
  return port != 0 ? port : kDefaultPort;
}

// A connect, or a send to a partner that no longer reads, is given up once
// the program asks its channel to end.
bool ChannelEnding() { return rrxGetTerminate() != 0; }

void SetPartnerAddress(ccxConv* conv, const std::string& address) {
  std::memset(conv->PartnerAddress, 0, sizeof conv->PartnerAddress);
  std::memcpy(conv->PartnerAddress, address.data(), std::min(address.size(), sizeof conv->PartnerAddress - 1));
}

// The options every conversation socket gets. Confirm flows are small
// segments answered at once: they must not wait for Nagle's algorithm.
uint32_t PrepareSocket(ccxConv* conv, const ccxConvParms& parms, int socket) {
  if (int error = yk::os::TcpSetOption(socket, yk::os::TcpOption::NoDelay, true)) {
    return ReportSocketError(conv, rrcE_COMMUNICATIONS_ERROR, error, "setsockopt()");
  }
  if (parms.TcpKeepAlive == 1) {
    // A partner whose machine or network is gone fails the conversation
    // after about two minutes of unanswered probes, not the system's hours.
    if (int error = yk::os::TcpSetKeepAlive(socket, kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds,
                                            kKeepAliveProbes)) {
      return ReportSocketError(conv, rrcE_COMMUNICATIONS_ERROR, error, "setsockopt()");
    }
  }
  return 0;
}

// Reads exactly `length` bytes. The end of the stream before the first
// byte of a segment (`at_boundary`) is the partner closing the
// conversation; anywhere else the segment is lost. The first byte of a
// segment may be long in coming (an idle partner); once a segment has begun,
// a partner that sends nothing more of it for kSegmentIdleLimitMs fails
// the receive (10060), or it would hold the agent, deaf to a stop, for as
// long as it keeps the connection open.
uint32_t ReceiveBytes(ccxConv* conv, void* data, size_t length, bool at_boundary) {
  size_t received = 0;
  if (int error = yk::os::TcpReceiveWithin(conv->Socket, data, length, &received,
                                           at_boundary ? -1 : kSegmentIdleLimitMs, kSegmentIdleLimitMs)) {
    return ReportSocketError(conv, rrcE_RECEIVE_FAILED, error, "recv()");
  }
  if (received == length) return 0;
  if (received == 0 && at_boundary) return Report(conv, rrcE_CONNECTION_CLOSED, 0, "recv()");
  return Report(conv, rrcE_RECEIVE_FAILED, kConnectionReset, "recv()");
}

}  // namespace

extern "C" {

uint32_t cciTcpLoadDLLs(ccxConvParms*, ccxConv*) { return 0; }

uint32_t cciTcpAllocConv(ccxConvParms* parms, ccxConv* conv, uint32_t*) {
  std::string name = TrimmedConnectionName(*parms);
  std::string host;
  uint16_t port = 0;
  if (!SplitConnectionName(name, &host, &port)) {
    return Report(conv, rrcE_INVALID_CONFIGURATION, 0, "CONNAME", name.c_str());
  }
  if (port == 0) port = DefaultPort(*parms);
  uint32_t address = 0;
  if (!yk::os::TcpResolve(host, &address)) {
    return Report(conv, rrcE_HOST_NOT_AVAILABLE, yk::os::kTcpHostNotFoundNumber, "gethostbyname()", host.c_str());
  }
  yk::os::UniqueDescriptor socket;
  if (int error = yk::os::TcpOpen(&socket)) return ReportSocketError(conv, rrcE_COMMUNICATIONS_ERROR, error, "socket()");
  if (uint32_t rc = PrepareSocket(conv, *parms, socket.get())) return rc;
  if (int error = yk::os::TcpConnectWithin(socket.get(), {address, port}, kConnectLimitMs, ChannelEnding)) {
    // Ended by a stop: the channel closes as asked rather than fail.
    if (error == ECANCELED) return Report(conv, rrcI_CHANNEL_CLOSED, 0, "connect()");
    uint32_t code = error == ECONNREFUSED ? rrcE_CONNECTION_REFUSED : rrcE_ALLOCATE_FAILED;
    return ReportSocketError(conv, code, error, "connect()");
  }
  conv->Socket = socket.Release();
  conv->MaxSegmentSize = ykTCP_LONGEST_SEGMENT;
  SetPartnerAddress(conv, name);
  return 0;
}

uint32_t cciTcpAcceptConv(ccxConvParms* parms, ccxConv* conv) {
  if (parms->TcpSocket < 0) return Report(conv, rrcE_COMMUNICATIONS_ERROR, 0, "accept()");
  conv->Socket = parms->TcpSocket;
  if (uint32_t rc = PrepareSocket(conv, *parms, conv->Socket)) return rc;
  // The address without the port: a partner's port is a new ephemeral one
  // on every connection, and the receiving side keys its sync data by it.
  yk::os::TcpEndpoint peer;
  if (int error = yk::os::TcpPeerEndpoint(conv->Socket, &peer)) {
    return ReportSocketError(conv, rrcE_COMMUNICATIONS_ERROR, error, "getpeername()");
  }
  conv->MaxSegmentSize = ykTCP_LONGEST_SEGMENT;
  SetPartnerAddress(conv, yk::os::TcpAddressText(peer.address));
  return 0;
}

uint32_t cciTcpSend(ccxConv* conv, uint32_t length, void* segment, uint32_t*) {
  if (int error = yk::os::TcpSendWithin(conv->Socket, segment, length, kSegmentIdleLimitMs, ChannelEnding)) {
    if (error == ETIMEDOUT || error == ECANCELED) {
      // Part of the segment may have gone: nothing more can follow it on
      // this connection, and the partner sees it end.
      yk::os::TcpShutdown(conv->Socket);
    }
    // A send given up on a stop fails as an interrupted one, an error like
    // any lost connection, so that what the partner has not confirmed is
    // settled as after one, never taken as confirmed.
    if (error == ECANCELED) return Report(conv, rrcE_SEND_FAILED, kInterrupted, "send()");
    return ReportSocketError(conv, rrcE_SEND_FAILED, error, "send()");
  }
  return 0;
}

uint32_t cciTcpReceive(ccxConv* conv, uint32_t* length, void** segment, uint32_t*) {
  *length = 0;
  *segment = nullptr;
  rfpTSH header;
  if (uint32_t rc = ReceiveBytes(conv, &header, sizeof header, true)) return rc;
  // Bounded before anything is allocated: the length comes from outside.
  uint32_t total = rfpGetSegmentLength(header);
  if (total < sizeof header || total > conv->MaxSegmentSize) {
    return Report(conv, rrcE_BAD_SEGMENT_LENGTH, total, "recv()");
  }
  void* buffer = nullptr;
  if (uint32_t rc = ccxAllocMem(conv, 0, total, &buffer)) return rc;
  std::memcpy(buffer, &header, sizeof header);
  if (uint32_t rc = ReceiveBytes(conv, static_cast<char*>(buffer) + sizeof header, total - sizeof header, false)) {
    ccxFreeMem(conv, buffer);
    return rc;
  }
  *length = total;
  *segment = buffer;
  return 0;
}

uint32_t cciTcpFreeConv(ccxConv* conv, uint32_t*) {
  if (conv->Socket >= 0) yk::os::TcpClose(conv->Socket);
  conv->Socket = -1;
  return 0;
}

uint32_t cciTcpSetBuffers(ccxConv*, uint32_t) { return 0; }

// Resolved by the channel library but never called.
uint32_t cciTcpAllocMem() { return 0; }
uint32_t cciTcpFreeMem() { return 0; }
uint32_t cciTcpGetUniversalAddress() { return 0; }
uint32_t cciTcpGetNameandAddress() { return 0; }
uint32_t cciTcpCheckComms() { return 0; }
uint32_t cciTcpCheckConfig() { return 0; }

}  // extern "C"

YK_LIBRARY_ENTRY(cciTcpLoadDLLs);
