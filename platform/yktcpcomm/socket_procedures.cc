// The socket procedures of libyktcpcomm (yk/yktcpcomm.h) over the platform
// layer's TCP unit.
#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>

#include "lib/os/tcp.h"
#include "yk/yktcpcomm.h"

namespace {

// Kept per thread and not reset by success, so WSAErrorProc is meaningful only straight after a
// failure, on the thread that saw it.
thread_local int32_t last_error = 0;

// Records the failure `error` (a system error) and returns -1.
int32_t Fail(int error) {
  last_error = yk::os::TcpSocketsErrorNumber(error);
  return -1;
}

// This is a system error number and has to pass through Fail to be translated. The four constants
// after it are already Windows Sockets numbers and are stored in last_error directly; sending them
// through Fail would translate them a second time.
constexpr int kInvalidArgument = 22;        // EINVAL on this system
constexpr int32_t kNoSuchOption = 10042;    // WSAENOPROTOOPT
constexpr int32_t kFamilyNotSupported = 10047;
constexpr int32_t kTypeNotSupported = 10044;
constexpr int32_t kOperationNotSupported = 10045;

// Between host and network byte order (most significant byte first).
uint16_t SwapOnLittleEndian(uint16_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    // Port 1414 is 0x0586 and becomes 0x8605. The shift works on a promoted int, so the cast is
    // what drops the bits above 16.
    return static_cast<uint16_t>((value >> 8) | (value << 8));
  }
  return value;
}

uint32_t SwapOnLittleEndian(uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
  }
  return value;
}

}  // namespace

extern "C" {

int32_t Sock_InitProc(uint16_t, void*) { return 0; }

int32_t SocketProc(int32_t family, int32_t type, int32_t protocol) {
  if (family != ykAF_INET) {
    last_error = kFamilyNotSupported;
    return ykINVALID_SOCKET;
  }
  if (type != ykSOCK_STREAM || protocol != 0) {
    last_error = kTypeNotSupported;
    return ykINVALID_SOCKET;
  }
  yk::os::UniqueDescriptor socket;
  if (int error = yk::os::TcpOpen(&socket)) return Fail(error);
  // Release gives up ownership, so the descriptor stays open when the wrapper is destroyed; the
  // caller then has to end it with SoCloseProc.
  return socket.Release();
}

int32_t SetSockOptProc(int32_t socket, int32_t level, int32_t option,
                                                              const void* value, int32_t length) {
  if (level != ykSOL_SOCKET || value == nullptr) {
    last_error = kNoSuchOption;
    return ykSOCKET_ERROR;
  }
  int error = 0;
  if (option == ykSO_LINGER) {
    if (length < static_cast<int32_t>(sizeof(ykLinger))) return Fail(kInvalidArgument);
    ykLinger linger;
    // Copied rather than read through a cast pointer, because the caller's untyped value need not
    // be aligned for the structure.
    std::memcpy(&linger, value, sizeof linger);
    error = yk::os::TcpSetLinger(socket, linger.l_onoff != 0, linger.l_linger);
  } else if (option == ykSO_RCVLOWAT) {
    if (length < static_cast<int32_t>(sizeof(int32_t))) return Fail(kInvalidArgument);
    int32_t bytes;
    std::memcpy(&bytes, value, sizeof bytes);
    // Checked before the cast to size_t, which would turn a negative count into a huge one.
    if (bytes < 1) return Fail(kInvalidArgument);
    error = yk::os::TcpSetReadableAt(socket, static_cast<size_t>(bytes));
  } else if (option == ykSO_REUSEADDR || option == ykSO_KEEPALIVE) {
    if (length < static_cast<int32_t>(sizeof(int32_t))) return Fail(kInvalidArgument);
    int32_t on;
    std::memcpy(&on, value, sizeof on);
    auto which = option == ykSO_REUSEADDR ? yk::os::TcpOption::ReuseAddress : yk::os::TcpOption::KeepAlive;
    error = yk::os::TcpSetOption(socket, which, on != 0);
  } else {
    last_error = kNoSuchOption;
    return ykSOCKET_ERROR;
  }
  return error == 0 ? 0 : Fail(error);
}

int32_t BindProc(int32_t socket, const ykSockAddrIn* address, int32_t length) {
  if (address == nullptr || length < static_cast<int32_t>(sizeof(ykSockAddrIn))) return Fail(kInvalidArgument);
  if (address->sin_family != ykAF_INET) {
    last_error = kFamilyNotSupported;
    return ykSOCKET_ERROR;
  }
  // The caller's structure holds address and port in network order, while TcpEndpoint takes them
  // in host order.
  yk::os::TcpEndpoint local{SwapOnLittleEndian(address->sin_addr), SwapOnLittleEndian(address->sin_port)};
  int error = yk::os::TcpBind(socket, local);
  return error == 0 ? 0 : Fail(error);
}

int32_t ListenProc(int32_t socket, int32_t backlog) {
  int error = yk::os::TcpListen(socket, backlog);
  return error == 0 ? 0 : Fail(error);
}

int32_t IoctlSocketProc(int32_t socket, uint32_t command, uint32_t* argument) {
  if ((command != ykFIONBIO && command != ykFIONREAD) || argument == nullptr) {
    last_error = kOperationNotSupported;
    return ykSOCKET_ERROR;
  }
  // The argument is an output for ykFIONREAD but an input for ykFIONBIO, where any nonzero value
  // turns non-blocking mode on.
  if (command == ykFIONREAD) {
    size_t count = 0;
    if (int error = yk::os::TcpReadableBytes(socket, &count)) return Fail(error);
    *argument = static_cast<uint32_t>(count);
    return 0;
  }
  int error = yk::os::TcpSetNonBlocking(socket, *argument != 0);
  return error == 0 ? 0 : Fail(error);
}

int32_t AcceptProc(int32_t socket, ykSockAddrIn* address, int32_t* length) {
  // Checked before the accept, so that a bad address buffer does not cost a connection already
  // taken from the queue. A null address is allowed and means the caller does not want the peer.
  if (address != nullptr && (length == nullptr || *length < static_cast<int32_t>(sizeof(ykSockAddrIn)))) {
    return Fail(kInvalidArgument);
  }
  yk::os::UniqueDescriptor accepted;
  yk::os::TcpEndpoint peer;
  if (int error = yk::os::TcpAccept(socket, &accepted, &peer)) return Fail(error);
  if (address != nullptr) {
    std::memset(address, 0, sizeof *address);
    address->sin_family = ykAF_INET;
    address->sin_port = SwapOnLittleEndian(peer.port);
    address->sin_addr = SwapOnLittleEndian(peer.address);
    *length = sizeof(ykSockAddrIn);
  }
  return accepted.Release();
}

int32_t SoCloseProc(int32_t socket) {
  int error = yk::os::TcpClose(socket);
  return error == 0 ? 0 : Fail(error);
}

int32_t RecvProc(int32_t socket, void* buffer, int32_t length, int32_t flags) {
  // Only a pure peek is served: flags of 0, or ykMSG_PEEK combined with another flag, are refused.
  if (flags != ykMSG_PEEK) {
    last_error = kOperationNotSupported;
    return ykSOCKET_ERROR;
  }
  if (buffer == nullptr || length < 0) return Fail(kInvalidArgument);
  size_t peeked = 0;
  if (int error = yk::os::TcpPeek(socket, buffer, static_cast<size_t>(length), &peeked)) return Fail(error);
  return static_cast<int32_t>(peeked);
}

// The result points into storage of the calling thread: the caller must not free it, and the next
// successful call on that thread overwrites it. A null result leaves last_error unchanged.
const ykServEnt* GetServbyNameProc(const char* name, const char* protocol) {
  thread_local char kept_name[64];
  thread_local char kept_protocol[16];
  thread_local const char* const no_aliases[] = {nullptr};
  thread_local ykServEnt entry;
  if (name == nullptr || protocol == nullptr) return nullptr;
  uint16_t port = yk::os::TcpServicePort(name, protocol);
  if (port == 0) return nullptr;
  // At most 63 characters are copied, and the last byte stays zero from the static initialisation,
  // so a longer name is cut but still terminated. For a shorter name strncpy fills the rest with
  // zeros.
  std::strncpy(kept_name, name, sizeof kept_name - 1);
  std::strncpy(kept_protocol, protocol, sizeof kept_protocol - 1);
  entry.s_name = kept_name;
  entry.s_aliases = no_aliases;
  // The field is signed, so a swapped port may look negative: 1414 becomes 0x8605, stored as
  // -31227. Converting it back to uint16_t before ntohsProc recovers the port.
  entry.s_port = static_cast<int16_t>(SwapOnLittleEndian(port));
  entry.s_proto = kept_protocol;
  return &entry;
}

uint16_t htonsProc(uint16_t value) { return SwapOnLittleEndian(value); }

uint16_t ntohsProc(uint16_t value) { return SwapOnLittleEndian(value); }

int32_t WSAErrorProc() { return last_error; }

int32_t WaitReadableProc(int32_t socket, int32_t timeout_ms) {
  int error = 0;
  int ready = yk::os::TcpWaitReadable(socket, timeout_ms, &error);
  return ready >= 0 ? ready : Fail(error);
}

int32_t WaitAnyReadableProc(const int32_t* sockets, uint8_t* readable, int32_t count, int32_t timeout_ms) {
  static_assert(std::is_same_v<int32_t, int>, "the sockets are passed on as they are");
  if (count < 0) return Fail(kInvalidArgument);
  // The wait fills an array of bool while the caller supplies bytes, hence the separate array. The
  // caller's bytes are written only when the wait succeeds; after a failure they keep their old
  // contents.
  std::unique_ptr<bool[]> ready(new bool[static_cast<size_t>(count)]);
  int error = 0;
  int rc = yk::os::TcpWaitAnyReadable(sockets, ready.get(), static_cast<size_t>(count), timeout_ms, &error);
  if (rc < 0) return Fail(error);
  for (int32_t i = 0; i < count; ++i) readable[i] = ready[i] ? 1 : 0;
  return rc;
}

int32_t GetSockPortProc(int32_t socket) {
  yk::os::TcpEndpoint local;
  if (int error = yk::os::TcpLocalEndpoint(socket, &local)) return Fail(error);
  // In host order, unlike sin_port in the address structures, so it must not be passed through
  // ntohsProc. A 16-bit port is never negative, which keeps -1 free for failure.
  return local.port;
}

}  // extern "C"
