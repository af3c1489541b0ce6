#include "lib/os/tcp.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/os/local_socket.h"

namespace yk::os {
namespace {

// The state /proc/net/tcp gives a listening socket (the kernel's TCP_LISTEN).
constexpr unsigned kTcpListenState = 0x0A;

sockaddr_in MakeAddress(TcpEndpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return address;
}

TcpEndpoint FromAddress(const sockaddr_in& address) {
  return TcpEndpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

using AddressQuery = int (*)(int, sockaddr*, socklen_t*);

int QueryEndpoint(AddressQuery query, int socket, TcpEndpoint* endpoint) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (query(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return errno;
  if (address.sin_family != AF_INET) return EAFNOSUPPORT;
  *endpoint = FromAddress(address);
  return 0;
}

int SetIntOption(int socket, int level, int name, int value) {
  return setsockopt(socket, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

}  // namespace

bool TcpResolve(const std::string& host, uint32_t* address) {
  in_addr numeric{};
  if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
    *address = ntohl(numeric.s_addr);
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

uint16_t TcpServicePort(const char* service, const char* protocol) {
  servent entry{};
  servent* result = nullptr;
  char buffer[1024];
  if (getservbyname_r(service, protocol, &entry, buffer, sizeof buffer, &result) != 0 || result == nullptr) {
    return 0;
  }
  return ntohs(static_cast<uint16_t>(result->s_port));
}

std::string TcpAddressText(uint32_t address) {
  in_addr value{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

int TcpOpen(UniqueDescriptor* socket) {
  socket->Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return socket->valid() ? 0 : errno;
}

int TcpConnect(int socket, TcpEndpoint peer) {
  sockaddr_in address = MakeAddress(peer);
  while (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // An interrupted connect goes on in the background; wait for its end.
    if (errno != EINTR) return errno;
    pollfd p{socket, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }
  return 0;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Waits until `socket` can be written: 0 then, ETIMEDOUT once `until` has
// passed, ECANCELED when `abandon` (asked every second while nothing
// happens) says to give up, or the poll's failure.
int AwaitWritable(int socket, SteadyClock::time_point until, bool (*abandon)()) {
  constexpr int64_t kAbandonCheckMs = 1000;
  for (;;) {
    const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{socket, POLLOUT, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min(left, kAbandonCheckMs)));
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
    if (abandon != nullptr && abandon()) return ECANCELED;
  }
}

}  // namespace

int TcpConnectWithin(int socket, TcpEndpoint peer, int64_t limit_ms, bool (*abandon)()) {
  if (int error = TcpSetNonBlocking(socket, true)) return error;
  sockaddr_in address = MakeAddress(peer);
  int result = 0;
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) result = errno;
  if (result == EINPROGRESS || result == EINTR) {
    result = AwaitWritable(socket, SteadyClock::now() + std::chrono::milliseconds(limit_ms), abandon);
    if (result == 0) {
      int error = 0;
      socklen_t length = sizeof error;
      result = getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ? errno : error;
    }
  }
  if (int error = TcpSetNonBlocking(socket, false); error != 0 && result == 0) result = error;
  return result;
}

int TcpBind(int socket, TcpEndpoint local) {
  sockaddr_in address = MakeAddress(local);
  return bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

int TcpListen(int socket, int backlog) { return listen(socket, backlog) == 0 ? 0 : errno; }

int TcpAccept(int socket, UniqueDescriptor* accepted, TcpEndpoint* peer) {
  for (;;) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int fd = accept4(socket, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd >= 0) {
      accepted->Reset(fd);
      if (peer != nullptr) *peer = FromAddress(address);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int TcpLocalEndpoint(int socket, TcpEndpoint* local) { return QueryEndpoint(getsockname, socket, local); }

int TcpPeerEndpoint(int socket, TcpEndpoint* peer) { return QueryEndpoint(getpeername, socket, peer); }

int TcpClose(int socket) { return close(socket) == 0 ? 0 : errno; }

int TcpSetOption(int socket, TcpOption option, bool on) {
  switch (option) {
    case TcpOption::ReuseAddress:
      return SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
    case TcpOption::KeepAlive:
      return SetIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0);
    case TcpOption::NoDelay:
      return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
  }
  return EINVAL;
}

int TcpSetLinger(int socket, bool on, int seconds) {
  linger value{on ? 1 : 0, seconds};
  return setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 ? 0 : errno;
}

int TcpSetKeepAlive(int socket, int idle_seconds, int interval_seconds, int probes) {
  if (int error = SetIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1)) return error;
  if (int error = SetIntOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, idle_seconds)) return error;
  if (int error = SetIntOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, interval_seconds)) return error;
  return SetIntOption(socket, IPPROTO_TCP, TCP_KEEPCNT, probes);
}

int TcpRetransmissions(int socket, uint32_t* count) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return errno;
  *count = info.tcpi_total_retrans;
  return 0;
}

// The kernel cuts a larger backlog to net.core.somaxconn itself, so asking
// for the most an int holds would do; the setting is read so that the
// figure is known (and traced) where the system allows more than SOMAXCONN.
int TcpLongestListenQueue() {
  int longest = SOMAXCONN;
  if (FILE* setting = std::fopen("/proc/sys/net/core/somaxconn", "re")) {
    int value = 0;
    if (std::fscanf(setting, "%d", &value) == 1 && value > longest) longest = value;
    std::fclose(setting);
  }
  return longest;
}

std::vector<TcpListeningSocket> TcpListeningSockets() {
  std::vector<TcpListeningSocket> found;
  FILE* table = std::fopen("/proc/net/tcp", "re");
  if (table == nullptr) return found;
  char line[512];
  // The heading, then a socket a line: slot, local address:port, remote
  // address:port, state, send:receive queues, ... and the inode tenth.
  if (std::fgets(line, sizeof line, table) != nullptr) {
    while (std::fgets(line, sizeof line, table) != nullptr) {
      unsigned port = 0;
      unsigned state = 0;
      unsigned queued = 0;
      unsigned long inode = 0;
      if (std::sscanf(line, " %*u: %*x:%x %*x:%*x %x %*x:%x %*x:%*x %*x %*u %*u %lu", &port, &state, &queued,
                      &inode) != 4 ||
          state != kTcpListenState) {
        continue;
      }
      found.push_back({static_cast<uint16_t>(port), inode, static_cast<int>(queued)});
    }
  }
  std::fclose(table);
  return found;
}

std::vector<uint16_t> TcpPortsListenedOnBy(int32_t pid) {
  std::vector<unsigned long> inodes;
  const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* fds = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(fds)) {
      char target[64];
      const ssize_t length = readlinkat(dirfd(fds), entry->d_name, target, sizeof target - 1);
      if (length <= 0) continue;
      target[length] = '\0';
      unsigned long inode = 0;
      if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.push_back(inode);
    }
    closedir(fds);
  }
  std::vector<uint16_t> ports;
  for (const TcpListeningSocket& socket : TcpListeningSockets()) {
    if (std::find(inodes.begin(), inodes.end(), socket.inode) != inodes.end()) ports.push_back(socket.port);
  }
  return ports;
}

int TcpGetKeepAlive(int socket, TcpKeepAliveSettings* settings) {
  int values[4] = {};
  const int options[4][2] = {
      {SOL_SOCKET, SO_KEEPALIVE}, {IPPROTO_TCP, TCP_KEEPIDLE}, {IPPROTO_TCP, TCP_KEEPINTVL}, {IPPROTO_TCP, TCP_KEEPCNT}};
  for (int i = 0; i < 4; ++i) {
    socklen_t length = sizeof values[i];
    if (getsockopt(socket, options[i][0], options[i][1], &values[i], &length) != 0) return errno;
  }
  settings->on = values[0] != 0;
  settings->idle_seconds = values[1];
  settings->interval_seconds = values[2];
  settings->probes = values[3];
  return 0;
}

int TcpShutdown(int socket) { return shutdown(socket, SHUT_RDWR) == 0 ? 0 : errno; }

int TcpSetNonBlocking(int socket, bool on) {
  int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return errno;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(socket, F_SETFL, flags) == 0 ? 0 : errno;
}

int TcpAdoptInherited(int socket) {
  if (socket < 0 || fcntl(socket, F_GETFD) < 0) return EBADF;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return errno == EBADF ? EBADF : ENOTSOCK;
  sockaddr_in local{};
  socklen_t local_length = sizeof local;
  if (type != SOCK_STREAM || getsockname(socket, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
      local.sin_family != AF_INET) {
    return ENOTSOCK;
  }
  TcpEndpoint peer;
  if (int error = TcpPeerEndpoint(socket, &peer)) return error == ENOTCONN ? ENOTCONN : error;
  return fcntl(socket, F_SETFD, FD_CLOEXEC) == 0 ? 0 : errno;
}

int TcpSend(int socket, const void* data, size_t length) { return SendAll(socket, data, length); }

int TcpSendWithin(int socket, const void* data, size_t length, int64_t idle_ms, bool (*abandon)()) {
  size_t done = 0;
  bool waiting = false;
  SteadyClock::time_point until;
  while (done < length) {
    const ssize_t sent =
        send(socket, static_cast<const char*>(data) + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
      waiting = false;
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    // The partner has not taken what was sent before: wait for room, at
    // most `idle_ms` from the last progress.
    if (!waiting) {
      until = SteadyClock::now() + std::chrono::milliseconds(idle_ms);
      waiting = true;
    }
    if (int error = AwaitWritable(socket, until, abandon)) return error;
  }
  return 0;
}

int TcpReceive(int socket, void* data, size_t length, size_t* received) {
  size_t done = 0;
  while (done < length) {
    ssize_t got = recv(socket, static_cast<char*>(data) + done, length - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      *received = done;
      return errno;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  *received = done;
  return 0;
}

int TcpPeek(int socket, void* data, size_t length, size_t* peeked) {
  *peeked = 0;
  ssize_t got;
  do {
    got = recv(socket, data, length, MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
  *peeked = static_cast<size_t>(got);
  return 0;
}

int TcpReadableBytes(int socket, size_t* count) {
  int waiting = 0;
  if (ioctl(socket, FIONREAD, &waiting) != 0) return errno;
  *count = static_cast<size_t>(waiting);
  return 0;
}

int TcpSetReadableAt(int socket, size_t bytes) {
  if (bytes == 0 || bytes > INT_MAX) return EINVAL;
  return SetIntOption(socket, SOL_SOCKET, SO_RCVLOWAT, static_cast<int>(bytes));
}

namespace {

// Polls for readability: how many are ready, 0 on time-out or a signal
// (no failure of the sockets: the caller just waits again), -1 when the
// wait failed or a descriptor is not open (errno in `*error`).
int PollReadable(pollfd* polled, size_t count, int64_t timeout_ms, int* error) {
  int wait = timeout_ms < 0 ? -1 : static_cast<int>(timeout_ms > INT_MAX ? INT_MAX : timeout_ms);
  int rc = poll(polled, count, wait);
  if (rc < 0) {
    if (errno == EINTR) return 0;
    *error = errno;
    return -1;
  }
  for (size_t i = 0; rc > 0 && i < count; ++i) {
    if ((polled[i].revents & POLLNVAL) != 0) {
      *error = EBADF;
      return -1;
    }
  }
  return rc;
}

}  // namespace

int TcpReceiveWithin(int socket, void* data, size_t length, size_t* received, int64_t first_wait_ms,
                     int64_t idle_ms) {
  using Clock = std::chrono::steady_clock;
  size_t done = 0;
  int result = 0;
  // Data already there is taken without a wait, so a whole record costs
  // no more calls than a blocking read; with no limit on the first byte,
  // the first read blocks, as a plain read would.
  auto deadline = [](int64_t ms) {
    return ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
  };
  Clock::time_point until = deadline(first_wait_ms);
  while (done < length) {
    const int flags = done == 0 && first_wait_ms < 0 ? 0 : MSG_DONTWAIT;
    ssize_t got = recv(socket, static_cast<char*>(data) + done, length - done, flags);
    if (got > 0) {
      done += static_cast<size_t>(got);
      until = deadline(idle_ms);
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      result = errno;
      break;
    }
    int64_t left = -1;
    if (until != Clock::time_point::max()) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) {
        result = ETIMEDOUT;
        break;
      }
    }
    pollfd polled{socket, POLLIN, 0};
    int error = 0;
    // A signal ends the poll early (0): the loop looks at the clock again.
    if (PollReadable(&polled, 1, left, &error) < 0) {
      result = error;
      break;
    }
  }
  *received = done;
  return result;
}

int TcpWaitReadable(int socket, int64_t timeout_ms, int* error) {
  pollfd polled{socket, POLLIN, 0};
  int rc = PollReadable(&polled, 1, timeout_ms, error);
  return rc > 0 ? 1 : rc;
}

int TcpWaitAnyReadable(const int* sockets, bool* readable, size_t count, int64_t timeout_ms, int* error) {
  std::vector<pollfd> polled(count);
  for (size_t i = 0; i < count; ++i) polled[i] = {sockets[i], POLLIN, 0};
  int rc = PollReadable(polled.data(), count, timeout_ms, error);
  for (size_t i = 0; i < count; ++i) readable[i] = rc > 0 && polled[i].revents != 0;
  return rc;
}

int TcpSocketsErrorNumber(int error) {
  struct Pair {
    int error;
    int number;
  };
  static constexpr Pair kNumbers[] = {
      {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},       {EFAULT, 10014},
      {EINVAL, 10022},       {EMFILE, 10024},          {EAGAIN, 10035},       {EINPROGRESS, 10036},
      {EALREADY, 10037},     {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
      {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},     {EPROTONOSUPPORT, 10043},
      {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},
      {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},     {ENETUNREACH, 10051},
      {ENETRESET, 10052},    {ECONNABORTED, 10053},    {ECONNRESET, 10054},   {EPIPE, 10054},
      {ENOBUFS, 10055},      {ENOMEM, 10055},          {EISCONN, 10056},      {ENOTCONN, 10057},
      {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},
      {ELOOP, 10062},        {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
      {ENOTEMPTY, 10066},    {EUSERS, 10068},          {EDQUOT, 10069},       {ESTALE, 10070},
      {EREMOTE, 10071},
  };
  for (const Pair& pair : kNumbers) {
    if (pair.error == error) return pair.number;
  }
  return error;
}

}  // namespace yk::os
