/*
 * Carries a byte stream between a server and one client at a time over a local stream socket whose
 * path is derived from the pipe name. The server listens and takes a lock in Create, accepts a
 * single client in WaitForClient, and needs Disconnect before it can accept the next. Server and
 * client share the same read and write helpers, and keep descriptors as plain ints where -1 means
 * closed. Peers are checked by user on both ends before any byte is exchanged.
 */
#include "lib/os/pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "lib/os/local_socket.h"

namespace yk::os {
namespace {

// Pipes serve one client at a time, so a short queue of waiting clients is
// enough; more wait in connect.
constexpr int kPipeBacklog = 16;

std::string PipePath(std::string_view name) { return LocalSocketPath("pipe", name); }

PipeTransfer ReadSome(int fd, void* buffer, size_t length) {
  if (fd < 0) return {EBADF, 0};
  for (;;) {
    ssize_t got = recv(fd, buffer, length, 0);
    // Zero bytes is passed on as success: for a stream socket it is how the peer's close shows up.
    if (got >= 0) return {0, static_cast<size_t>(got)};
    // The receive time-out of a client opened with one.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {ETIMEDOUT, 0};
    if (errno != EINTR) return {errno, 0};
  }
}

// Makes a socket connected without waiting blocking again, with reads that
// wait at most `timeout_ms`.
int LimitReads(int fd, int64_t timeout_ms) {
  const int flags = fcntl(fd, F_GETFL);
  // Left non-blocking, recv would give EAGAIN at once, and ReadSome would report ETIMEDOUT without
  // having waited.
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  // A zero time-out would mean none at all.
  const int64_t limit = timeout_ms > 0 ? timeout_ms : 1;
  // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
  timeval wait{static_cast<time_t>(limit / 1000), static_cast<suseconds_t>(limit % 1000 * 1000)};
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0 ? 0 : errno;
}

PipeTransfer WriteAll(int fd, const void* buffer, size_t length) {
  if (fd < 0) return {EBADF, 0};
  int error = SendAll(fd, buffer, length);
  // SendAll reports only an error code, so after a failure the count is 0 even if part of the
  // buffer went out.
  return {error, error == 0 ? length : 0};
}

void CloseFd(int* fd) {
  // Resetting to -1 afterwards makes a second close harmless, which matters because the
  // destructors call Close again.
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

NamedPipeServer::~NamedPipeServer() { Close(); }

// The source is left with -1 in each descriptor, so its destructor neither closes them nor unlinks
// the socket path now owned here.
NamedPipeServer::NamedPipeServer(NamedPipeServer&& other) noexcept
    : listen_fd_(std::exchange(other.listen_fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      client_fd_(std::exchange(other.client_fd_, -1)),
      path_(std::move(other.path_)) {}

NamedPipeServer& NamedPipeServer::operator=(NamedPipeServer&& other) noexcept {
  if (this != &other) {
    // Gives up this object's own pipe first; overwriting the members would leak its descriptors
    // and keep its name held.
    Close();
    listen_fd_ = std::exchange(other.listen_fd_, -1);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    client_fd_ = std::exchange(other.client_fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int NamedPipeServer::Create(std::string_view name) {
  if (is_open()) return EISCONN;
  LocalListener listener;
  if (int error = ListenLocal(PipePath(name), kPipeBacklog, &listener)) return error;
  // Ownership passes from the listener to the plain members only after success, so a failed Create
  // leaves this object closed.
  listen_fd_ = listener.socket.Release();
  lock_fd_ = listener.lock.Release();
  path_ = listener.path;
  return 0;
}

int NamedPipeServer::WaitForClient(int64_t timeout_ms) {
  if (!is_open()) return EBADF;
  if (has_client()) return EISCONN;
  // Fixed once before the loop, so clients that are dropped or vanish do not lengthen the total
  // wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int64_t left = -1;
    if (timeout_ms >= 0) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                 .count();
      if (left < 0) left = 0;
    }
    if (!WaitReadable(listen_fd_, left)) return ETIMEDOUT;
    UniqueDescriptor client;
    int error = AcceptLocal(listen_fd_, &client);
    // The waiting connection was gone by the time it was accepted; wait again for the time left.
    if (error == EAGAIN || error == ECONNABORTED) continue;
    if (error != 0) return error;
    PeerCredentials peer;
    if (!GetPeerCredentials(client.get(), &peer) || !PeerUserAllowed(peer.uid)) continue;  // dropped
    client_fd_ = client.Release();
    return 0;
  }
}

PipeTransfer NamedPipeServer::Read(void* buffer, size_t length) { return ReadSome(client_fd_, buffer, length); }

PipeTransfer NamedPipeServer::Write(const void* buffer, size_t length) {
  return WriteAll(client_fd_, buffer, length);
}

void NamedPipeServer::Disconnect() { CloseFd(&client_fd_); }

void NamedPipeServer::Close() {
  Disconnect();
  // The files go while the lock is still held. Were the lock released first, a new server could
  // take the name and lose its own socket to this unlink.
  if (listen_fd_ >= 0) unlink(path_.c_str());
  if (!path_.empty()) RemoveHeldLockFile(path_, lock_fd_);
  CloseFd(&listen_fd_);
  CloseFd(&lock_fd_);
  path_.clear();
}

void WithdrawPipeName(std::string_view name) {
  const std::string path = PipePath(name);
  // Works from the path alone and touches no NamedPipeServer, so it can run while another thread
  // is using that object.
  if (LocalNameHolder(path) != CurrentProcess()) return;
  unlink(path.c_str());
  // This process holds the lock on that file, so no other can have put one
  // in its place.
  unlink((path + ".lock").c_str());
}

NamedPipeClient::~NamedPipeClient() { Close(); }

NamedPipeClient::NamedPipeClient(NamedPipeClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NamedPipeClient& NamedPipeClient::operator=(NamedPipeClient&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int NamedPipeClient::Open(std::string_view name, int64_t timeout_ms) {
  // Any earlier connection ends here, so a failed Open leaves the client closed.
  Close();
  UniqueDescriptor socket;
  if (int error = ConnectLocal(PipePath(name), timeout_ms >= 0, &socket)) return error;
  PeerCredentials peer;
  if (!GetPeerCredentials(socket.get(), &peer) || !PeerUserAllowed(peer.uid)) return EACCES;
  if (timeout_ms >= 0) {
    if (int error = LimitReads(socket.get(), timeout_ms)) return error;
  }
  // Stored only once every check has passed; on the earlier returns the local descriptor closes
  // the socket.
  fd_ = socket.Release();
  return 0;
}

PipeTransfer NamedPipeClient::Read(void* buffer, size_t length) { return ReadSome(fd_, buffer, length); }

PipeTransfer NamedPipeClient::Write(const void* buffer, size_t length) { return WriteAll(fd_, buffer, length); }

void NamedPipeClient::Close() { CloseFd(&fd_); }

}  // namespace yk::os
