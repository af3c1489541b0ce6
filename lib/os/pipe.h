// Named pipes: a byte stream between a server and one client at a time.
//
// A pipe name such as "\\.\PIPE\Yarkon\1234" is the name of a Unix stream
// socket in RunDir() (the name escaped by SharedObjectFileName("pipe", ...)).
// The server holds the name while it lives (a file lock beside the socket),
// so a second server of the same name is refused and the name of a server
// that died is taken over by the next one.
//
// Peers of another user are refused on both sides (SO_PEERCRED: same user or
// root); a refused client is dropped and the server goes on waiting.
//
// Objects are movable, not copyable, and close what they hold when they go
// away. One thread uses an object at a time. Failures are errno values (0 is
// success); writes never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace yk::os {

// The result of a read or write: `error` 0 and the bytes moved, or an errno
// value. A read of 0 bytes without error means the peer closed its end.
struct PipeTransfer {
  int error = 0;
  size_t bytes = 0;
};

class NamedPipeServer {
 public:
  NamedPipeServer() = default;
  ~NamedPipeServer();
  NamedPipeServer(NamedPipeServer&& other) noexcept;
  NamedPipeServer& operator=(NamedPipeServer&& other) noexcept;
  NamedPipeServer(const NamedPipeServer&) = delete;
  NamedPipeServer& operator=(const NamedPipeServer&) = delete;

  // Creates the pipe and starts accepting clients. Returns 0, EADDRINUSE
  // when a live server holds the name, ENAMETOOLONG, or another errno.
  int Create(std::string_view name);

  // Waits for a client (one that connected before the call counts) and
  // makes it the current client. `timeout_ms` < 0 waits for ever. Returns 0,
  // ETIMEDOUT, EISCONN when a client is still connected, or another errno.
  int WaitForClient(int64_t timeout_ms = -1);

  // Read at most / write all of `length` bytes with the current client.
  // Read blocks until some bytes arrive or the client closes.
  PipeTransfer Read(void* buffer, size_t length);
  PipeTransfer Write(const void* buffer, size_t length);

  // Ends the current client's connection; the pipe keeps accepting.
  void Disconnect();

  // Stops accepting and gives the name up.
  void Close();

  bool is_open() const { return listen_fd_ >= 0; }
  bool has_client() const { return client_fd_ >= 0; }

 private:
  int listen_fd_ = -1;
  int lock_fd_ = -1;
  int client_fd_ = -1;
  std::string path_;
};

// Removes the socket and lock files of the pipe `name` when this process
// holds the name, so that no file of it outlives the process: for a process that ends
// while another of its threads still waits on the pipe's server, which
// cannot be closed from the ending thread. Clients can no longer connect;
// the server's descriptors stay until the process has ended. Does nothing
// for a name another process holds.
void WithdrawPipeName(std::string_view name);

class NamedPipeClient {
 public:
  NamedPipeClient() = default;
  ~NamedPipeClient();
  NamedPipeClient(NamedPipeClient&& other) noexcept;
  NamedPipeClient& operator=(NamedPipeClient&& other) noexcept;
  NamedPipeClient(const NamedPipeClient&) = delete;
  NamedPipeClient& operator=(const NamedPipeClient&) = delete;

  // Connects to the pipe's server. Returns 0, ENOENT or ECONNREFUSED when no
  // server holds the name, EACCES when the server is another user's, or
  // another errno. A server serves one client at a time, and a client that
  // holds it without a word keeps the others waiting: with `timeout_ms` >= 0
  // Open does not wait when the server's queue of waiting clients is full
  // (EAGAIN), and a Read that waits that long fails with ETIMEDOUT.
  int Open(std::string_view name, int64_t timeout_ms = -1);

  PipeTransfer Read(void* buffer, size_t length);
  PipeTransfer Write(const void* buffer, size_t length);
  void Close();

  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace yk::os
