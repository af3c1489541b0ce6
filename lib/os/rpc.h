// Local RPC: numbered procedures called over a Unix stream socket.
//
// An endpoint is a name (the daemon's is "YarkonService") of a stream socket
// in RunDir(). One server holds a name at a time: it keeps a file lock
// beside the socket while it listens, so a second server is refused while
// the first lives and the endpoint of a server that died (even by SIGKILL)
// is taken over by the next one.
//
// One client connection is one session: the connection is the context. The
// server makes a session object when a client connects, runs every call of
// that connection with it and runs its rundown when the connection ends
// (the client unbinds, exits or dies). All session state lives in the
// server; nothing a client sends can name another session.
//
// Calls: a request is a procedure number, bytes and optionally file
// descriptors (passed with SCM_RIGHTS); a reply is a 32-bit status and bytes.
// Every length is checked against kRpcMaxMessageBytes before anything is
// allocated; a peer that breaks the framing loses its connection. A request
// is read as it arrives, without waiting: a client that sends part of one
// and stalls holds no call thread meanwhile.
//
// While a call runs, its connection is watched: when the client hangs up,
// the session hears of it at once (RpcSession::PeerGone) and the call can
// ask (RpcCallerGone), so that a call waiting for something can stop and
// take nothing that the client would then lose.
//
// Call threads: the server starts kRpcMinCallThreads and grows to
// kRpcMaxCallThreads when all are busy (a thread once started stays until
// the server stops); no more calls than that run at once (a further call
// waits for a free call thread). Calls of one session never run at once: a
// client connection is used by one thread at a time. Accepting clients and
// opening their sessions also happens on call threads.
//
// Peers of another user are refused on both sides (SO_PEERCRED: same user
// or root).
//
// Shared call area (rpc_call_area.h): a client may attach one to its
// connection; its calls without descriptors then go through shared memory
// and a futex each way instead of the socket (up to kRpcMaxCallAreaThreads
// areas; past that a client keeps the socket). A few threads serve all the
// areas, in groups of areas that a thread serves together (at most one
// group a core; rpc_area_groups.h says which a new area joins), and a call
// that waits long lets another thread serve the rest of its group (see
// RpcCallWaits and rpc.cc); where the kernel cannot sleep on several futex
// words at once, or the environment variable YK_CALL_AREA_POOL is 0, each
// area has a thread of its own instead. YK_CALL_AREA_GROUPS=N sets the
// largest number of groups (tests use 1, so that every area shares its
// threads). The socket stays for the connect and its credentials,
// descriptors, replies too long for the area, and the hang-up: a client
// that goes ends its session (PeerGone, then Rundown) whichever way its
// calls came. Calls of one session still never run at once: a client that
// starts one while the other path runs a call breaks the protocol and
// loses its connection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/os/process.h"
#include "lib/os/section.h"

namespace yk::os {

inline constexpr size_t kRpcMaxMessageBytes = 8u << 20;
inline constexpr size_t kRpcMaxDescriptorsPerCall = 8;
inline constexpr int kRpcMinCallThreads = 5;
inline constexpr int kRpcMaxCallThreads = 65;
// Areas attached at once; their serving threads are at most as many, and
// one a group more.
inline constexpr int kRpcMaxCallAreaThreads = 256;

enum class RpcStatus {
  Ok,
  ServerUnavailable,  // no server listens at the endpoint
  ConnectionLost,     // the server closed the connection or died during the call
  TooLarge,           // a request or reply longer than kRpcMaxMessageBytes, or too many fds
  ProtocolError,      // the peer broke the framing; the connection is closed
  PeerRefused,        // the peer runs as another user (not root)
  NotBound,           // a call on a client that is not bound
  EndpointInUse,      // Listen: a live server holds the endpoint
  Failed,             // a system failure (socket, path too long, threads)
};

const char* RpcStatusText(RpcStatus status);

// The server that last took `endpoint` (its process id with its start
// time), or an empty one when none ever did in this installation. It may
// have ended since: ask IsAlive.
ProcessId RpcEndpointHolder(std::string_view endpoint);

// The reply of a call. The caller keeps one and passes it to every call, so
// that its buffer is reused.
struct RpcReply {
  int32_t status = 0;  // the server procedure's result
  // Its reply bytes: the first `length` bytes of `buffer`.
  std::span<const std::byte> bytes() const { return {buffer.data(), length}; }

  // Storage that only grows, so that calls after the first allocate nothing.
  std::vector<std::byte> buffer;
  size_t length = 0;
};

// The client side of one connection. Not thread-safe: one thread uses a
// client at a time (the product keeps one connection per thread).
class RpcClient {
 public:
  RpcClient() = default;
  ~RpcClient();  // unbinds
  RpcClient(RpcClient&& other) noexcept;
  RpcClient& operator=(RpcClient&& other) noexcept;
  RpcClient(const RpcClient&) = delete;
  RpcClient& operator=(const RpcClient&) = delete;

  // Connects to the endpoint's server and checks that it runs as this user
  // or root. Ok, ServerUnavailable, PeerRefused or Failed.
  RpcStatus Bind(std::string_view endpoint);

  // Round trip to the server's run time (no procedure runs): true when the
  // server accepts and answers calls on this connection.
  bool IsServerListening();

  // Calls `procedure` with the request bytes and, optionally, descriptors
  // that the server receives as its own copies (ours stay open). Blocks until
  // the reply arrives or the connection fails. On ConnectionLost,
  // ProtocolError or TooLarge (of the reply) the connection is closed and
  // the client is no longer bound.
  RpcStatus Call(uint32_t procedure, std::span<const std::byte> request, RpcReply* reply,
                 std::span<const int> descriptors = {});

  // Gives the connection a shared call area, unless the environment
  // variable YK_CALL_SOCKET is 1 (every call then takes the socket, for
  // comparison). True when the server serves it; otherwise calls go on over
  // the socket. One round trip on the socket.
  bool AttachCallArea();
  bool has_call_area() const { return static_cast<bool>(area_); }

  // Closes the connection and unmaps its call area; the server runs the
  // session's rundown.
  void Unbind();

  bool is_bound() const { return fd_ >= 0; }

 private:
  RpcStatus CallOnSocket(uint32_t procedure, std::span<const std::byte> request, RpcReply* reply,
                         std::span<const int> descriptors);
  RpcStatus CallThroughArea(uint32_t procedure, std::span<const std::byte> request, RpcReply* reply);
  RpcStatus ReceiveReply(RpcReply* reply);

  int fd_ = -1;
  SharedSection area_;
  uint32_t sequence_ = 0;  // of the latest request through the area
  // How long to spin for the reply of each procedure (by its number modulo
  // the table's size) before sleeping, learnt from the calls before: the
  // longest spin halved this many times (see rpc.cc).
  std::array<uint8_t, 32> spin_halvings_{};
};

struct RpcPeer {
  int32_t pid = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// One call as a session sees it.
struct RpcRequest {
  uint32_t procedure = 0;
  std::span<const std::byte> bytes;
  // Descriptors that came with the call. A call that keeps one replaces it
  // by -1; the run time closes the rest when the call returns.
  std::span<int> descriptors;
};

// The server's state of one client connection.
class RpcSession {
 public:
  virtual ~RpcSession() = default;
  // Runs one call on a call thread. `reply` is empty on entry (its buffer
  // reused); what the call appends is sent back with the returned status.
  // A call that throws ends the client's connection (and the session).
  virtual int32_t Call(const RpcRequest& request, std::vector<std::byte>& reply) = 0;
  // Called on another thread while a call of this session runs, when its
  // client hangs up (exits, dies or closes the connection): the reply will
  // reach nobody, so a call that waits should stop waiting and take nothing
  // the client would lose. Must return soon and not call into the server.
  virtual void PeerGone() {}
  // Runs once when the connection ends (client closed, died, or the server
  // is destroyed), after the session's last call returned. The session is
  // destroyed afterwards.
  virtual void Rundown() {}
};

// What a server serves: it opens a session for each client.
class RpcInterface {
 public:
  virtual ~RpcInterface() = default;
  // Called on a call thread for each accepted client; null refuses it.
  virtual std::unique_ptr<RpcSession> OpenSession(const RpcPeer& peer) = 0;
};

// For a procedure running on a call thread: true when its client has hung
// up meanwhile (exited, died or closed the connection), so that its reply
// would reach nobody. False on any other thread. One system call.
bool RpcCallerGone();

// For a procedure running on a call thread that is about to wait for
// something that may take long (another client's call, the disk): lets the
// server serve its other clients on other threads meanwhile. Cheap where
// there is nothing to do, and does nothing on any other thread.
void RpcCallWaits();

class RpcServer {
 public:
  // `interface` must outlive the server.
  explicit RpcServer(RpcInterface& interface);
  // Stops listening, waits for the calls in progress, ends every remaining
  // connection (running its rundown) and gives the endpoint up. Must not be
  // called from a call thread.
  ~RpcServer();
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  // Takes the endpoint and starts the call threads; returns without waiting.
  // Ok, EndpointInUse or Failed. A server listens once: after it stopped,
  // Listen fails; make a new server.
  RpcStatus Listen(std::string_view endpoint, int min_call_threads = kRpcMinCallThreads,
                   int max_call_threads = kRpcMaxCallThreads);

  // Stops accepting clients and calls; calls in progress finish and send
  // their replies. May be called from inside a call.
  void StopListening();

  // Waits until listening has stopped and no call runs any more; clients
  // still connected then see their connection end (ConnectionLost). Their
  // sessions run down when the server is destroyed. Must not be called from
  // a call thread.
  void WaitUntilStopped();

  // Number of call threads now started (for tests and diagnostics).
  int call_threads() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace yk::os
