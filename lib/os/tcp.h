// TCP over IPv4: the connections between queue managers and between a
// client and its server-connection channel.
//
// The transport library of the channels (platform/yktcpcomm) and, through
// its socket procedures, the TCP listener reach the network only through
// this unit, so that this header is all they see of sockets: descriptors
// are plain ints (or UniqueDescriptor), addresses and ports are numbers in
// host byte order.
//
// Every socket made here is close-on-exec (a descriptor handed to another
// program is handed over on purpose, by the one who starts it). Sends never
// raise SIGPIPE. Errors are errno values (0 = success). Calls may be made
// from any thread; a descriptor belongs to whoever holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/os/descriptor.h"

namespace yk::os {

// An IPv4 address and a port, both in host byte order.
struct TcpEndpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

inline constexpr uint32_t kTcpAnyAddress = 0;
inline constexpr uint32_t kTcpLoopbackAddress = 0x7F000001;

// Looks `host` up as a dotted IPv4 address or a host name with an IPv4
// address. False when the name is unknown or has no IPv4 address.
bool TcpResolve(const std::string& host, uint32_t* address);

// The port of `service` for `protocol` in the services database, or 0 when
// there is no such entry.
uint16_t TcpServicePort(const char* service, const char* protocol);

// "a.b.c.d" for an address in host byte order.
std::string TcpAddressText(uint32_t address);

// A new stream socket.
int TcpOpen(UniqueDescriptor* socket);
// Connects an open socket; ECONNREFUSED when nobody listens there.
int TcpConnect(int socket, TcpEndpoint peer);
// The same with a bound on the wait: a peer that never answers the connect
// (a host that is down, a firewall that drops, a listen queue that is full)
// ends it with ETIMEDOUT after `limit_ms`, where the system would retry for
// minutes. While it waits it calls `abandon` about once a second, and ends
// with ECANCELED as soon as that returns true. The socket is left blocking.
int TcpConnectWithin(int socket, TcpEndpoint peer, int64_t limit_ms, bool (*abandon)());
int TcpBind(int socket, TcpEndpoint local);
int TcpListen(int socket, int backlog);
// Accepts one connection (waiting for it on a blocking socket) and gives
// the peer's endpoint.
int TcpAccept(int socket, UniqueDescriptor* accepted, TcpEndpoint* peer);
int TcpLocalEndpoint(int socket, TcpEndpoint* local);
int TcpPeerEndpoint(int socket, TcpEndpoint* peer);
// Closes a descriptor that no UniqueDescriptor owns.
int TcpClose(int socket);

enum class TcpOption {
  ReuseAddress,  // SO_REUSEADDR
  KeepAlive,     // SO_KEEPALIVE
  NoDelay,       // TCP_NODELAY: small segments go out at once
};
int TcpSetOption(int socket, TcpOption option, bool on);
// SO_LINGER: with `on`, a close waits up to `seconds` for unsent data.
int TcpSetLinger(int socket, bool on, int seconds);
// Keep-alive on, with its timers: the first probe after `idle_seconds`
// without traffic, then one every `interval_seconds`, and the connection
// fails after `probes` unanswered ones.
int TcpSetKeepAlive(int socket, int idle_seconds, int interval_seconds, int probes);
// What a socket's keep-alive is: on or off, and its three timers.
struct TcpKeepAliveSettings {
  bool on = false;
  int idle_seconds = 0;
  int interval_seconds = 0;
  int probes = 0;
};
int TcpGetKeepAlive(int socket, TcpKeepAliveSettings* settings);
// How many segments the connection has sent again since it was opened, its
// connect's SYN included (one a full listen queue dropped is sent again a
// second later).
int TcpRetransmissions(int socket, uint32_t* count);
// The longest listen queue the system allows (what a listen asks for to
// have no connection that arrives in a burst dropped and retried).
int TcpLongestListenQueue();

// A listening socket of the system's IPv4 TCP table: its port, its inode
// and the connections waiting in its accept queue.
struct TcpListeningSocket {
  uint16_t port = 0;
  unsigned long inode = 0;
  int queued = 0;
};
std::vector<TcpListeningSocket> TcpListeningSockets();
// The ports the process `pid` listens on with sockets it holds open (none
// when it has ended or its descriptors cannot be read). A program that
// reports another's port from that program's own word learns here whether
// the port was really bound.
std::vector<uint16_t> TcpPortsListenedOnBy(int32_t pid);

// Ends both directions of a connection without closing the descriptor: a
// read that waits on it, in any thread, returns as at the end of the
// stream, and the peer sees the connection end.
int TcpShutdown(int socket);

// Makes accepts and reads on the socket return EAGAIN instead of waiting
// (`on`), or wait again. A listener that polls before it accepts needs it:
// a connection that goes away between the poll and the accept must not
// leave the accept waiting for the next one.
int TcpSetNonBlocking(int socket, bool on);

// Takes over a socket inherited under the number `socket` from the program
// that started this one: 0 once it is a connected IPv4 stream socket, made
// close-on-exec so that no program started from here inherits it again.
// EBADF when nothing is open under the number, ENOTSOCK for another kind of
// descriptor or socket, ENOTCONN when it is not connected; the descriptor
// is left as it was then.
int TcpAdoptInherited(int socket);

// Writes all `length` bytes. EPIPE or ECONNRESET when the peer has gone.
int TcpSend(int socket, const void* data, size_t length);
// The same for a peer that may stop reading: a write that makes no progress
// for `idle_ms` ends with ETIMEDOUT, and one that waits calls `abandon`
// about once a second and ends with ECANCELED as soon as that returns true.
// A write the socket takes at once costs what TcpSend costs. After either
// ending some of the bytes may have gone out.
int TcpSendWithin(int socket, const void* data, size_t length, int64_t idle_ms, bool (*abandon)());
// Reads until `length` bytes arrived or the peer ended the stream;
// `*received` says how many came (fewer than `length` only at the end of
// the stream). 0, or errno on a failed read.
int TcpReceive(int socket, void* data, size_t length, size_t* received);
// The same with bounded waits: the first byte may take `first_wait_ms`
// (-1: no limit), every later one `idle_ms`. A wait that runs out ends the
// read with ETIMEDOUT, `*received` saying how many came before it. A peer
// that stops inside a record so fails the read instead of holding the
// reader for as long as it keeps the connection open.
int TcpReceiveWithin(int socket, void* data, size_t length, size_t* received, int64_t first_wait_ms,
                     int64_t idle_ms);

// Copies up to `length` bytes that have arrived, without waiting and
// without taking them from the stream; `*peeked` says how many. 0, or errno.
int TcpPeek(int socket, void* data, size_t length, size_t* peeked);
// How many bytes have arrived and wait to be read.
int TcpReadableBytes(int socket, size_t* count);
// The socket counts as readable for the waits below only once `bytes` have
// arrived (or the stream ended or failed); 1 is the usual setting.
int TcpSetReadableAt(int socket, size_t bytes);

// Waits until the socket is readable (for a listening socket: a connection
// is pending). 1 ready, 0 on time-out (`timeout_ms` < 0: none), -1 when the
// wait itself failed (errno in `*error`).
int TcpWaitReadable(int socket, int64_t timeout_ms, int* error);
// The same for `count` sockets at once: `readable[i]` tells whether
// `sockets[i]` is readable. How many are, 0 on time-out, -1 when the wait
// itself failed (errno in `*error`).
int TcpWaitAnyReadable(const int* sockets, bool* readable, size_t count, int64_t timeout_ms, int* error);

// The number a Windows Sockets stack gives for the system error `error`
// (ECONNREFUSED is 10061): the channel library records transport failures
// with these numbers, which its status evaluation names and judges. A
// closed peer on send (EPIPE) counts as a reset connection (10054); an
// error without such a number is returned unchanged.
int TcpSocketsErrorNumber(int error);
// The Windows Sockets number for a host name that is not known.
inline constexpr int kTcpHostNotFoundNumber = 11001;

}  // namespace yk::os
