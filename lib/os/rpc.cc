#include "lib/os/rpc.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "lib/os/local_socket.h"

namespace yk::os {
namespace {

// Frames on the wire, in host byte order (they never leave the machine).
// Each frame is its header followed by `length` bytes; descriptors travel
// with the first byte of a request.
#pragma pack(push, 1)
struct RequestHeader {
  uint32_t length;            // 0: request bytes that follow
  uint32_t procedure;         // 4
  uint32_t descriptor_count;  // 8: descriptors sent with this request
  uint32_t reserved;          // 12
};
static_assert(sizeof(RequestHeader) == 16);

struct ReplyHeader {
  uint32_t length;  // 0: reply bytes that follow
  int32_t status;   // 4: the procedure's result
};
static_assert(sizeof(ReplyHeader) == 8);
#pragma pack(pop)

// Answered by the run time itself: the "is the server listening" probe.
constexpr uint32_t kProbeProcedure = 0xFFFFFFFFu;

// Buffers start this large, so that small calls never reallocate.
constexpr size_t kInitialBuffer = 4096;

std::string EndpointPath(std::string_view endpoint) { return LocalSocketPath("rpc", endpoint); }

// Reads one frame: a header of `header_size` bytes whose first 4 bytes are
// the length of the body, then the body into `buffer` (which only grows;
// `*length` tells how much of it is the body). Header and body are read
// together as far as the buffer reaches, so a frame that fits costs one
// system call. A sender that writes past its frame breaks the protocol (it
// must wait for our answer first).
int ReceiveFrame(int fd, void* header, size_t header_size, std::vector<std::byte>& buffer, size_t* length,
                 std::span<int> descriptors, size_t* descriptor_count) {
  if (buffer.size() < kInitialBuffer) buffer.resize(kInitialBuffer);
  *length = 0;
  *descriptor_count = 0;
  alignas(cmsghdr) char control[CMSG_SPACE((kRpcMaxDescriptorsPerCall + 1) * sizeof(int))];
  size_t got_header = 0;
  size_t got_body = 0;
  size_t body_length = SIZE_MAX;
  auto fail = [&](int error) {
    for (size_t i = 0; i < *descriptor_count; ++i) close(descriptors[i]);
    *descriptor_count = 0;
    return error;
  };
  for (;;) {
    iovec pieces[2];
    size_t count = 0;
    if (got_header < header_size) {
      pieces[count++] = {static_cast<char*>(header) + got_header, header_size - got_header};
    }
    size_t body_room = (body_length == SIZE_MAX ? buffer.size() : body_length) - got_body;
    if (body_room > 0) pieces[count++] = {buffer.data() + got_body, body_room};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bool overflow = !CollectDescriptors(message, descriptors, descriptor_count);
    if (overflow) return fail(EMSGSIZE);
    if (got == 0) return fail(got_header == 0 ? ECONNRESET : EPIPE);
    auto n = static_cast<size_t>(got);
    size_t to_header = std::min(n, header_size - got_header);
    got_header += to_header;
    got_body += n - to_header;
    if (got_header < header_size) continue;
    if (body_length == SIZE_MAX) {
      uint32_t declared;
      std::memcpy(&declared, header, sizeof declared);
      if (declared > kRpcMaxMessageBytes) return fail(EFBIG);
      body_length = declared;
      if (got_body > body_length) return fail(EPROTO);
      if (buffer.size() < body_length) buffer.resize(body_length);
    }
    if (got_body > body_length) return fail(EPROTO);
    if (got_body == body_length) {
      *length = body_length;
      return 0;
    }
  }
}

RpcStatus StatusOfReceiveError(int error) {
  switch (error) {
    case EFBIG:
    case EMSGSIZE:
      return RpcStatus::TooLarge;
    case EPROTO:
      return RpcStatus::ProtocolError;
    default:
      return RpcStatus::ConnectionLost;
  }
}

}  // namespace

const char* RpcStatusText(RpcStatus status) {
  switch (status) {
    case RpcStatus::Ok: return "ok";
    case RpcStatus::ServerUnavailable: return "server unavailable";
    case RpcStatus::ConnectionLost: return "connection lost";
    case RpcStatus::TooLarge: return "message too large";
    case RpcStatus::ProtocolError: return "protocol error";
    case RpcStatus::PeerRefused: return "peer refused";
    case RpcStatus::NotBound: return "not bound";
    case RpcStatus::EndpointInUse: return "endpoint in use";
    case RpcStatus::Failed: return "failed";
  }
  return "unknown";
}

// ---------------------------------------------------------------- client

RpcClient::~RpcClient() { Unbind(); }

RpcClient::RpcClient(RpcClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RpcClient& RpcClient::operator=(RpcClient&& other) noexcept {
  if (this != &other) {
    Unbind();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

RpcStatus RpcClient::Bind(std::string_view endpoint) {
  Unbind();
  UniqueDescriptor socket;
  int error = ConnectLocal(EndpointPath(endpoint), false, &socket);
  if (error == ENOENT || error == ECONNREFUSED) return RpcStatus::ServerUnavailable;
  if (error != 0) return RpcStatus::Failed;
  PeerCredentials peer;
  if (!GetPeerCredentials(socket.get(), &peer)) return RpcStatus::Failed;
  if (!PeerUserAllowed(peer.uid)) return RpcStatus::PeerRefused;
  fd_ = socket.Release();
  return RpcStatus::Ok;
}

bool RpcClient::IsServerListening() {
  RpcReply reply;
  return Call(kProbeProcedure, {}, &reply) == RpcStatus::Ok && reply.status == 0;
}

RpcStatus RpcClient::Call(uint32_t procedure, std::span<const std::byte> request, RpcReply* reply,
                          std::span<const int> descriptors) {
  if (fd_ < 0) return RpcStatus::NotBound;
  if (request.size() > kRpcMaxMessageBytes || descriptors.size() > kRpcMaxDescriptorsPerCall) {
    return RpcStatus::TooLarge;
  }
  RequestHeader header{static_cast<uint32_t>(request.size()), procedure,
                       static_cast<uint32_t>(descriptors.size()), 0};
  iovec pieces[2] = {{&header, sizeof header}, {const_cast<std::byte*>(request.data()), request.size()}};
  if (SendAll(fd_, std::span<const iovec>(pieces, 2), descriptors) != 0) {
    Unbind();
    return RpcStatus::ConnectionLost;
  }
  ReplyHeader reply_header;
  size_t descriptor_count = 0;
  int error = ReceiveFrame(fd_, &reply_header, sizeof reply_header, reply->buffer, &reply->length, {},
                           &descriptor_count);
  if (error != 0) {
    Unbind();
    return StatusOfReceiveError(error);
  }
  reply->status = reply_header.status;
  return RpcStatus::Ok;
}

void RpcClient::Unbind() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// ---------------------------------------------------------------- server

namespace {

struct Connection {
  UniqueDescriptor socket;
  std::unique_ptr<RpcSession> session;
  std::vector<std::byte> request;  // grows only; see ReceiveFrame
  std::vector<std::byte> reply;
};

}  // namespace

struct RpcServer::State {
  explicit State(RpcInterface& i) : interface(i) {}

  RpcInterface& interface;
  LocalListener listener;
  UniqueDescriptor epoll;
  UniqueDescriptor wake;  // eventfd: readable once listening stops

  // `lock` guards the thread list, `started` and the listening state; the
  // per-call bookkeeping (`idle`, reading `stopping`) is atomic, so a call
  // takes the lock only when it starts a thread.
  std::mutex lock;
  std::condition_variable changed;
  bool listening = false;
  std::atomic<bool> stopping{false};  // written under `lock`
  int min_threads = kRpcMinCallThreads;
  int max_threads = kRpcMaxCallThreads;
  int started = 0;            // call threads started
  std::atomic<int> idle{0};   // call threads waiting for work
  std::vector<std::thread> threads;
  std::unordered_map<Connection*, std::unique_ptr<Connection>> connections;

  std::mutex join_lock;
  bool joined = false;

  // Markers of the two descriptors in epoll that are not connections.
  char listener_marker = 0;
  char wake_marker = 0;

  void StartThreadLocked();
  void CallThread();
  void AcceptClients();
  void Serve(Connection* connection);
  void Rearm(int fd, void* marker);
  void EndConnection(Connection* connection);
};

void RpcServer::State::StartThreadLocked() {
  try {
    threads.emplace_back([this] { CallThread(); });
    ++started;
  } catch (const std::system_error&) {
    // Out of threads: the running ones go on serving.
  }
}

void RpcServer::State::Rearm(int fd, void* marker) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.ptr = marker;
  epoll_ctl(epoll.get(), EPOLL_CTL_MOD, fd, &event);
}

// Call threads wait in epoll together; each event (a readable connection, a
// pending client) goes to one of them (EPOLLONESHOT keeps the descriptor
// with that thread until it re-arms it). The thread that takes the last idle
// place starts another, up to the maximum, so a call never waits for a
// thread while fewer than the maximum run.
void RpcServer::State::CallThread() {
  for (;;) {
    if (stopping.load()) break;
    idle.fetch_add(1);
    epoll_event event;
    int n = epoll_wait(epoll.get(), &event, 1, -1);
    const int still_idle = idle.fetch_sub(1) - 1;
    if (stopping.load()) break;
    if (n <= 0) continue;
    if (still_idle == 0) {
      std::lock_guard<std::mutex> guard(lock);
      if (!stopping.load() && started < max_threads) StartThreadLocked();
    }
    if (event.data.ptr == &wake_marker) continue;
    if (event.data.ptr == &listener_marker) {
      AcceptClients();
    } else {
      Serve(static_cast<Connection*>(event.data.ptr));
    }
  }
  changed.notify_all();
}

void RpcServer::State::AcceptClients() {
  for (;;) {
    UniqueDescriptor socket;
    int error = AcceptLocal(listener.socket.get(), &socket);
    if (error == EAGAIN) break;
    if (error != 0) {
      if (error == ECONNABORTED || error == EINTR) continue;
      // EMFILE and the like: leave the client queued and try again a little
      // later, rather than spin on a listener that stays readable.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      break;
    }
    PeerCredentials peer;
    if (!GetPeerCredentials(socket.get(), &peer) || !PeerUserAllowed(peer.uid)) continue;
    std::unique_ptr<RpcSession> session;
    try {
      session = interface.OpenSession(RpcPeer{peer.pid, peer.uid, peer.gid});
    } catch (...) {
      session = nullptr;
    }
    if (session == nullptr) continue;
    auto connection = std::make_unique<Connection>();
    connection->socket = std::move(socket);
    connection->session = std::move(session);
    connection->reply.reserve(kInitialBuffer);
    Connection* raw = connection.get();
    {
      std::lock_guard<std::mutex> guard(lock);
      connections.emplace(raw, std::move(connection));
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = raw;
    if (epoll_ctl(epoll.get(), EPOLL_CTL_ADD, raw->socket.get(), &event) != 0) EndConnection(raw);
  }
  // A descriptor re-armed just after the stop is harmless: every thread
  // leaves once it sees `stopping`, whatever event woke it.
  if (!stopping.load()) Rearm(listener.socket.get(), &listener_marker);
}

void RpcServer::State::Serve(Connection* connection) {
  RequestHeader header;
  int received[kRpcMaxDescriptorsPerCall];
  size_t received_count = 0;
  size_t length = 0;
  int error = ReceiveFrame(connection->socket.get(), &header, sizeof header, connection->request, &length,
                           std::span<int>(received, kRpcMaxDescriptorsPerCall), &received_count);
  if (error == 0 && header.descriptor_count != received_count) {
    for (size_t i = 0; i < received_count; ++i) close(received[i]);
    error = EPROTO;
  }
  if (error != 0) {
    // The client closed, died or broke the framing: its session ends.
    EndConnection(connection);
    return;
  }
  connection->reply.clear();
  int32_t status = 0;
  bool failed = false;
  if (header.procedure != kProbeProcedure) {
    RpcRequest request{header.procedure, std::span<const std::byte>(connection->request.data(), length),
                       std::span<int>(received, received_count)};
    try {
      status = connection->session->Call(request, connection->reply);
    } catch (...) {
      failed = true;  // the client sees its connection end
    }
  }
  for (size_t i = 0; i < received_count; ++i) {
    if (received[i] >= 0) close(received[i]);
  }
  if (failed || connection->reply.size() > kRpcMaxMessageBytes) {
    EndConnection(connection);
    return;
  }
  ReplyHeader reply_header{static_cast<uint32_t>(connection->reply.size()), status};
  iovec pieces[2] = {{&reply_header, sizeof reply_header},
                     {connection->reply.data(), connection->reply.size()}};
  if (SendAll(connection->socket.get(), std::span<const iovec>(pieces, 2)) != 0) {
    EndConnection(connection);
    return;
  }
  if (!stopping.load()) Rearm(connection->socket.get(), connection);
}

namespace {

void RunDown(RpcSession& session) {
  try {
    session.Rundown();
  } catch (...) {
    // Nothing is left to tell: the client has gone.
  }
}

}  // namespace

void RpcServer::State::EndConnection(Connection* connection) {
  epoll_ctl(epoll.get(), EPOLL_CTL_DEL, connection->socket.get(), nullptr);
  RunDown(*connection->session);
  std::unique_ptr<Connection> owned;
  {
    std::lock_guard<std::mutex> guard(lock);
    auto it = connections.find(connection);
    if (it != connections.end()) {
      owned = std::move(it->second);
      connections.erase(it);
    }
  }
}

RpcServer::RpcServer(RpcInterface& interface) : state_(std::make_unique<State>(interface)) {}

RpcServer::~RpcServer() {
  StopListening();
  WaitUntilStopped();
  // No call thread runs any more: end the remaining sessions here.
  std::unordered_map<Connection*, std::unique_ptr<Connection>> remaining;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    remaining.swap(state_->connections);
  }
  for (auto& [raw, connection] : remaining) RunDown(*connection->session);
  remaining.clear();
  CloseListener(&state_->listener);
}

RpcStatus RpcServer::Listen(std::string_view endpoint, int min_call_threads, int max_call_threads) {
  State& s = *state_;
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.listening || s.stopping) return RpcStatus::Failed;
  int error = ListenLocal(EndpointPath(endpoint), SOMAXCONN, &s.listener);
  if (error == EADDRINUSE) return RpcStatus::EndpointInUse;
  if (error != 0) return RpcStatus::Failed;
  s.epoll.Reset(epoll_create1(EPOLL_CLOEXEC));
  s.wake.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  epoll_event listen_event{};
  listen_event.events = EPOLLIN | EPOLLONESHOT;
  listen_event.data.ptr = &s.listener_marker;
  epoll_event wake_event{};
  wake_event.events = EPOLLIN;  // level-triggered: wakes every waiting thread
  wake_event.data.ptr = &s.wake_marker;
  if (!s.epoll.valid() || !s.wake.valid() ||
      epoll_ctl(s.epoll.get(), EPOLL_CTL_ADD, s.listener.socket.get(), &listen_event) != 0 ||
      epoll_ctl(s.epoll.get(), EPOLL_CTL_ADD, s.wake.get(), &wake_event) != 0) {
    CloseListener(&s.listener);
    return RpcStatus::Failed;
  }
  s.min_threads = std::clamp(min_call_threads, 1, kRpcMaxCallThreads);
  s.max_threads = std::clamp(max_call_threads, s.min_threads, kRpcMaxCallThreads);
  for (int i = 0; i < s.min_threads; ++i) s.StartThreadLocked();
  if (s.started == 0) {
    CloseListener(&s.listener);
    return RpcStatus::Failed;
  }
  s.listening = true;
  return RpcStatus::Ok;
}

void RpcServer::StopListening() {
  State& s = *state_;
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.stopping) return;
  s.stopping = true;
  if (!s.listening) return;
  // New clients find no socket at once; the name itself (the lock) is given
  // up when the server is destroyed.
  unlink(s.listener.path.c_str());
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(s.wake.get(), &one, sizeof one);
  s.changed.notify_all();
}

void RpcServer::WaitUntilStopped() {
  State& s = *state_;
  std::lock_guard<std::mutex> join_guard(s.join_lock);
  if (s.joined) return;
  {
    std::unique_lock<std::mutex> guard(s.lock);
    s.changed.wait(guard, [&] { return s.stopping.load(); });
  }
  // No thread is started once stopping is set, so the list is final.
  for (auto& thread : s.threads) thread.join();
  s.joined = true;
  // Nobody serves the connections any more: a client that waits for a reply
  // or sends a new call sees its connection end instead of hanging. The
  // sessions stay until the server is destroyed, which runs their rundown.
  std::lock_guard<std::mutex> guard(s.lock);
  for (auto& [raw, connection] : s.connections) shutdown(connection->socket.get(), SHUT_RDWR);
}

int RpcServer::call_threads() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->started;
}

}  // namespace yk::os
