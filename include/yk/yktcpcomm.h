// libyktcpcomm: the TCP transport of the channels.
//
// Besides the transport entries the channel library resolves by name
// (cciTcpAllocConv, cciTcpSend, ... see yk/ykcomms.h), the library exports
// the socket procedures the TCP listener library uses, so that the listener
// needs no socket header of its own. They behave like the socket calls of
// the same names on the system the product was first written for: sockets
// are 32-bit numbers, -1 (or null) reports a failure whose number
// WSAErrorProc gives (the Windows Sockets numbers, such as 10048 for an
// address in use), ports in addresses are in network byte order.
//
// All sockets are IPv4 stream sockets and close-on-exec. Any thread may
// call; WSAErrorProc gives the last failure of the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// An IPv4 socket address, 16 bytes.
struct ykSockAddrIn {
  uint16_t sin_family;          // 0 ykAF_INET
  uint16_t sin_port;            // 2 network byte order
  uint32_t sin_addr;            // 4 network byte order; 0 = any local address
  unsigned char sin_zero[8];    // 8
};
// A socket option value for ykSO_LINGER.
struct ykLinger {
  uint16_t l_onoff;
  uint16_t l_linger;  // seconds
};
#pragma pack(pop)
static_assert(sizeof(ykSockAddrIn) == 16 && offsetof(ykSockAddrIn, sin_addr) == 4);
static_assert(sizeof(ykLinger) == 4);

// A services-database entry; valid until the calling thread's next
// GetServbyNameProc.
struct ykServEnt {
  const char* s_name;
  const char* const* s_aliases;  // none: a list holding only null
  int16_t s_port;                // network byte order
  const char* s_proto;
};

inline constexpr int32_t ykAF_INET = 2;
inline constexpr int32_t ykSOCK_STREAM = 1;
inline constexpr int32_t ykSOL_SOCKET = 0xFFFF;
inline constexpr int32_t ykSO_REUSEADDR = 4;
inline constexpr int32_t ykSO_KEEPALIVE = 8;
inline constexpr int32_t ykSO_LINGER = 0x80;
inline constexpr int32_t ykSO_RCVLOWAT = 0x1004;
inline constexpr uint32_t ykFIONBIO = 0x8004667E;
inline constexpr uint32_t ykFIONREAD = 0x4004667F;
inline constexpr int32_t ykMSG_PEEK = 2;
// The longest segment a TCP conversation carries, its header included.
inline constexpr uint32_t ykTCP_LONGEST_SEGMENT = 32768;
inline constexpr int32_t ykINVALID_SOCKET = -1;
inline constexpr int32_t ykSOCKET_ERROR = -1;

extern "C" {

// Starts the socket layer: nothing to do on this system. `data` may be
// null. Returns 0.
int32_t Sock_InitProc(uint16_t version, void* data);
// A new socket of `family` ykAF_INET and `type` ykSOCK_STREAM (protocol 0),
// or -1.
int32_t SocketProc(int32_t family, int32_t type, int32_t protocol);
// Level ykSOL_SOCKET with ykSO_REUSEADDR or ykSO_KEEPALIVE (a 32-bit value,
// non-zero = on), ykSO_LINGER (a ykLinger) or ykSO_RCVLOWAT (a 32-bit
// count: the socket is readable for WaitReadableProc and
// WaitAnyReadableProc once that many bytes have arrived, or the stream
// ended). 0, or -1 (other options: 10042).
int32_t SetSockOptProc(int32_t socket, int32_t level, int32_t option, const void* value, int32_t length);
int32_t BindProc(int32_t socket, const ykSockAddrIn* address, int32_t length);
int32_t ListenProc(int32_t socket, int32_t backlog);
// Command ykFIONBIO: `*argument` non-zero makes the socket non-blocking
// (an accept with no connection waiting fails with 10035), 0 blocking again.
// Command ykFIONREAD: `*argument` becomes the count of bytes that have
// arrived and wait to be read. 0, or -1 (other commands: 10045).
int32_t IoctlSocketProc(int32_t socket, uint32_t command, uint32_t* argument);
// The accepted socket, or -1. `address` and `length` may be null; else
// `*length` must be at least 16 and becomes 16.
int32_t AcceptProc(int32_t socket, ykSockAddrIn* address, int32_t* length);
int32_t SoCloseProc(int32_t socket);
// With `flags` ykMSG_PEEK only: copies up to `length` bytes that have
// arrived into `buffer` without taking them from the stream and without
// waiting. How many, or -1 (other flags: 10045).
int32_t RecvProc(int32_t socket, void* buffer, int32_t length, int32_t flags);
// The entry of `name` for `protocol`, or null when there is none.
const ykServEnt* GetServbyNameProc(const char* name, const char* protocol);
uint16_t htonsProc(uint16_t value);
uint16_t ntohsProc(uint16_t value);
// The last failure of the calling thread's socket procedures.
int32_t WSAErrorProc();
// In place of select on one socket: 1 when it is readable (a listening
// socket: a connection is waiting), 0 when `timeout_ms` passed first, -1
// when the wait failed.
int32_t WaitReadableProc(int32_t socket, int32_t timeout_ms);
// The same for `count` sockets at once, in place of select on several:
// `readable[i]` becomes 1 when `sockets[i]` is readable, else 0. How many
// are, 0 when `timeout_ms` passed first, -1 when the wait failed.
int32_t WaitAnyReadableProc(const int32_t* sockets, uint8_t* readable, int32_t count, int32_t timeout_ms);
// The port a bound socket got (host byte order), or -1: how a listener
// that asked for port 0 learns the one the system chose.
int32_t GetSockPortProc(int32_t socket);

}  // extern "C"
