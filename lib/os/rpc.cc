#include "lib/os/rpc.h"

#include <sched.h>
#include <sys/epoll.h>
#include <sys/sysinfo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <linux/futex.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>

#include "lib/os/futex.h"
#include "lib/os/local_socket.h"
#include "lib/os/rpc_area_groups.h"
#include "lib/os/rpc_call_area.h"
#include "lib/os/thread.h"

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

// Reads one frame in as many pieces as it comes: a header of `header_size`
// bytes whose first 4 bytes are the length of the body, then the body into
// `buffer` (which only grows; `length()` tells how much of it is the body).
// Header and body are read together as far as the buffer reaches, so a frame
// that fits costs one system call. A sender that writes past its frame
// breaks the protocol (it must wait for our answer first).
//
// The server reads without blocking and keeps the reader with the
// connection between pieces, so that a client that sends half a frame and
// stalls holds no call thread; the client reads blocking.
class FrameReader {
 public:
  FrameReader(void* header, size_t header_size, std::span<int> descriptors)
      : header_(static_cast<char*>(header)), header_size_(header_size), descriptors_(descriptors) {}
  ~FrameReader() { Reset(); }
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Reads what the socket holds (with `flags` MSG_DONTWAIT: without
  // waiting). 0 when the frame is complete, EAGAIN when more must come, or
  // the error that ends the connection (the descriptors received are then
  // closed): ECONNRESET when the peer closed between frames, EPIPE within a
  // frame, EFBIG or EMSGSIZE for a frame or descriptors beyond the limits,
  // EPROTO for bytes past the frame.
  int Continue(int fd, std::vector<std::byte>& buffer, int flags) {
    if (buffer.size() < kInitialBuffer) buffer.resize(kInitialBuffer);
    alignas(cmsghdr) char control[CMSG_SPACE((kRpcMaxDescriptorsPerCall + 1) * sizeof(int))];
    for (;;) {
      iovec pieces[2];
      size_t count = 0;
      if (got_header_ < header_size_) pieces[count++] = {header_ + got_header_, header_size_ - got_header_};
      size_t body_room = (body_length_ == SIZE_MAX ? buffer.size() : body_length_) - got_body_;
      if (body_room > 0) pieces[count++] = {buffer.data() + got_body_, body_room};
      msghdr message{};
      message.msg_iov = pieces;
      message.msg_iovlen = count;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC | flags);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return EAGAIN;
        return Fail(errno);
      }
      if (!CollectDescriptors(message, descriptors_, &descriptor_count_)) return Fail(EMSGSIZE);
      if (got == 0) return Fail(got_header_ == 0 && got_body_ == 0 ? ECONNRESET : EPIPE);
      auto n = static_cast<size_t>(got);
      size_t to_header = std::min(n, header_size_ - got_header_);
      got_header_ += to_header;
      got_body_ += n - to_header;
      if (got_header_ < header_size_) continue;
      if (body_length_ == SIZE_MAX) {
        uint32_t declared;
        std::memcpy(&declared, header_, sizeof declared);
        if (declared > kRpcMaxMessageBytes) return Fail(EFBIG);
        body_length_ = declared;
        if (got_body_ > body_length_) return Fail(EPROTO);
        if (buffer.size() < body_length_) buffer.resize(body_length_);
      }
      if (got_body_ > body_length_) return Fail(EPROTO);
      if (got_body_ == body_length_) return 0;
    }
  }

  // The body's length of a complete frame.
  size_t length() const { return body_length_; }
  size_t descriptor_count() const { return descriptor_count_; }
  // Whether part of a frame has arrived.
  bool started() const { return got_header_ > 0 || got_body_ > 0; }

  // Ready for the next frame; closes descriptors that are still held (a
  // call that keeps one replaces it by -1).
  void Reset() {
    CloseDescriptors();
    got_header_ = 0;
    got_body_ = 0;
    body_length_ = SIZE_MAX;
  }

 private:
  int Fail(int error) {
    CloseDescriptors();
    return error;
  }
  void CloseDescriptors() {
    for (size_t i = 0; i < descriptor_count_; ++i) {
      if (descriptors_[i] >= 0) close(descriptors_[i]);
    }
    descriptor_count_ = 0;
  }

  char* header_;
  size_t header_size_;
  std::span<int> descriptors_;
  size_t descriptor_count_ = 0;
  size_t got_header_ = 0;
  size_t got_body_ = 0;
  size_t body_length_ = SIZE_MAX;
};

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

// ------------------------------------------------ the shared call area

// An atomic view of a word of the call area, which the other process
// writes and reads concurrently.
template <typename Integer>
std::atomic_ref<Integer> Word(Integer& word) {
  return std::atomic_ref<Integer>(word);
}

// How long a side spins at most for the other's word before it sleeps: a
// call's reply on a machine with a free core comes back within that, and
// sleeping then waking costs two context switches. How long a wait takes
// depends on the call: a put's reply comes within microseconds, a commit's
// only after the store's flush, a waiting get's perhaps never; and the
// request that follows a reply comes at once from a client that spun for
// it, but only after its wake-up from one that slept. So each side learns
// a budget per procedure (the one waited for, or the one just answered):
// a wait that ended within the longest spin (spinning, or soon after
// falling asleep) sets it to the longest spin again, a longer wait halves
// it, down to none at all. A call that always sleeps then costs no
// spinning (nor a spin turn that another waiter could have used), and
// waiters do not keep a loaded machine busier.
constexpr std::chrono::nanoseconds kLongestSpin = std::chrono::microseconds(30);
// The server's longest spin for the next request is longer, for two
// reasons. After a reply that woke a sleeping client (a commit's caller
// always sleeps for its flush), that client's next call comes only once it
// is back on a processor, often more than 30 µs later: a server that slept
// meanwhile paid a sleep and a wake for each such call. And a server that
// once learnt not to spin (a client that paused) learns to spin again only
// from a wait that ends within the longest spin; one that sleeps at once
// waits at least a sleep and a wake, which on a virtual machine often took
// longer than 30 µs, so it never spun again and each call of even a
// back-to-back client cost a wake. Idle areas still cost nothing: each
// wait longer than the spin halves the next.
constexpr std::chrono::nanoseconds kLongestServerSpin = std::chrono::microseconds(150);
// The halvings after which a waiter does not spin at all (below 1 µs).
constexpr uint8_t kNoSpin = 5;
// How long every waiter looks before it takes a spin turn, and all that one
// that finds every turn taken looks before it sleeps.
constexpr std::chrono::nanoseconds kSpinWithoutTurn = std::chrono::microseconds(2);
// A sleeper wakes this often to check that its peer is still there.
constexpr long kSleepCheckNanoseconds = 100'000'000;

void FutexWake(uint32_t& word) { syscall(SYS_futex, &word, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0); }
void FutexWake(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// Sleeps while `word` holds `value`, at most kSleepCheckNanoseconds.
void FutexWait(uint32_t& word, uint32_t value) {
  timespec limit{0, kSleepCheckNanoseconds};
  syscall(SYS_futex, &word, FUTEX_WAIT, value, &limit, nullptr, 0);
}

// Stores `value` in `word` and wakes the other side if it said it sleeps.
// Sequentially consistent on both sides (here and in AwaitWord): the
// store of the word and the load of the sleeper's flag must not pass each
// other, or a wake could be missed.
void Publish(uint32_t& word, uint32_t value, uint32_t& peer_sleeping) {
  Word(word).store(value, std::memory_order_seq_cst);
  if (Word(peer_sleeping).load(std::memory_order_seq_cst) != 0) FutexWake(word);
}

// The processors this process may run on.
size_t UsableCores() {
  cpu_set_t cpus;
  const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : get_nprocs();
  return static_cast<size_t>(std::max(1, usable));
}

// 1 + the processor this thread runs on now (0 when unknown), for the
// area's `*_cpu` words.
uint32_t ThisProcessor() {
  const int cpu = sched_getcpu();
  return cpu < 0 ? 0 : static_cast<uint32_t>(cpu) + 1;
}

// Whether the peer noted `here` (from ThisProcessor) in its `*_cpu` word.
bool NotedHere(uint32_t& word, uint32_t here) {
  return here != 0 && Word(word).load(std::memory_order_relaxed) == here;
}

// Whether a waiter may spin. Spinning pays only while the peer it waits
// for runs on another core; once spinners outnumber the cores, they take
// the processor from the threads with work (the peer, or the holder of the
// queue's lock the peer waits for), and waiting gets slower the more
// threads wait: 16 client threads and their 16 serving threads on 8 cores
// (or 2) did. So at most half the cores this process may run on spin at
// once (the peer process spins too), past the short look every waiter
// takes; a waiter that finds them all taken sleeps after that look. A held
// SpinTurn is one of this process's spinners. The counter has a cache line
// of its own, and a waiter whose look caught its word never touches it.
struct alignas(64) SpinnerCount {
  std::atomic<int> count{0};
};

class SpinTurn {
 public:
  SpinTurn() : held_(Take()) {}
  ~SpinTurn() {
    if (held_) spinners_.count.fetch_sub(1, std::memory_order_relaxed);
  }
  SpinTurn(const SpinTurn&) = delete;
  SpinTurn& operator=(const SpinTurn&) = delete;
  explicit operator bool() const { return held_; }

 private:
  static bool Take() {
    thread_local const int allowed = std::max(1, static_cast<int>(UsableCores()) / 2);
    // Looked at before it is changed: with every turn taken (many more
    // waiters than cores) a waiter then leaves the shared counter's cache
    // line alone instead of writing it twice.
    if (spinners_.count.load(std::memory_order_relaxed) >= allowed) return false;
    if (spinners_.count.fetch_add(1, std::memory_order_relaxed) < allowed) return true;
    spinners_.count.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }

  static inline SpinnerCount spinners_;
  const bool held_;
};

// Waits until `arrived()`: spins for up to kLongestSpin halved `*halvings`
// times (adapted afterwards, see kLongestSpin), then calls `sleep()` (which
// sleeps until something may have changed) until it has; before each sleep
// `give_up()` is asked whether to stop waiting. False when it said so.
// With `peer_here` (the peer last ran on this processor) it sleeps at once
// and learns nothing from the wait: spinning would only keep the peer from
// running, and a wait that ends on this processor says nothing of one that
// ends on another.
template <typename Arrived, typename Sleep, typename GiveUp>
bool SpinThenSleep(const Arrived& arrived, const Sleep& sleep, uint8_t* halvings, const GiveUp& give_up,
                   std::chrono::nanoseconds longest = kLongestSpin, bool peer_here = false) {
  if (arrived()) return true;
  if (peer_here) {
    do {
      if (give_up()) return false;
      sleep();
    } while (!arrived());
    return true;
  }
  const auto start = std::chrono::steady_clock::now();
  // Every waiter first looks for a short while, without a turn: a peer
  // that answers at once (a client calling again straight after its
  // reply) is then caught without the two context switches of a sleep,
  // for no more processor time than the sleep and its wake would have
  // cost, and without writing the turns' shared counter. Only a waiter
  // that expects more and still waits takes a turn for the rest; one that
  // expects a long wait does not look at all.
  bool got = false;
  if (*halvings < kNoSpin) {
    const auto budget = longest / (1 << *halvings);
    const auto spin_until = [&](std::chrono::steady_clock::time_point until) {
      for (int i = 1; !(got = arrived()); ++i) {
        if (i % 16 == 0 && std::chrono::steady_clock::now() >= until) return;
        CpuRelax();
      }
    };
    spin_until(start + std::min(budget, kSpinWithoutTurn));
    if (!got && budget > kSpinWithoutTurn) {
      if (const SpinTurn turn; turn) spin_until(start + budget);
    }
  }
  while (!got) {
    if (give_up()) return false;
    sleep();
    got = arrived();
  }
  const bool soon = std::chrono::steady_clock::now() - start <= longest;
  *halvings = soon ? 0 : std::min<uint8_t>(*halvings + 1, kNoSpin);
  return true;
}

// Waits until `word` holds `wanted` (the client waiting for its reply) or,
// with `wanted` empty, until it differs from `*seen` (the server waiting for
// a request, which then finds the new value in `*seen`), spinning as
// SpinThenSleep does, then sleeping on the futex, announcing it in
// `sleeping`. False when `give_up()` said to stop waiting.
template <typename GiveUp>
bool AwaitWord(uint32_t& word, std::optional<uint32_t> wanted, uint32_t* seen, uint32_t& sleeping,
               uint8_t* halvings, const GiveUp& give_up, std::chrono::nanoseconds longest = kLongestSpin,
               bool peer_here = false) {
  uint32_t now = 0;
  const auto arrived = [&] {
    now = Word(word).load(std::memory_order_acquire);
    return wanted ? now == *wanted : now != *seen;
  };
  const auto sleep = [&] {
    Word(sleeping).store(1, std::memory_order_seq_cst);
    now = Word(word).load(std::memory_order_seq_cst);
    if (wanted ? now != *wanted : now == *seen) FutexWait(word, now);
    Word(sleeping).store(0, std::memory_order_relaxed);
  };
  if (!SpinThenSleep(arrived, sleep, halvings, give_up, longest, peer_here)) return false;
  if (seen != nullptr) *seen = now;
  return true;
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

RpcClient::RpcClient(RpcClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      area_(std::move(other.area_)),
      sequence_(other.sequence_),
      spin_halvings_(other.spin_halvings_) {}

RpcClient& RpcClient::operator=(RpcClient&& other) noexcept {
  if (this != &other) {
    Unbind();
    fd_ = std::exchange(other.fd_, -1);
    area_ = std::move(other.area_);
    sequence_ = other.sequence_;
    spin_halvings_ = other.spin_halvings_;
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

bool RpcClient::AttachCallArea() {
  if (fd_ < 0 || area_) return static_cast<bool>(area_);
  const char* forced = std::getenv("YK_CALL_SOCKET");
  if (forced != nullptr && std::strcmp(forced, "1") == 0) return false;
  SharedSection area = SharedSection::CreateAnonymous(kCallAreaBytes);
  if (!area) return false;
  const int fd = area.fd();
  RpcReply reply;
  if (CallOnSocket(kAttachCallAreaProcedure, {}, &reply, std::span<const int>(&fd, 1)) != RpcStatus::Ok ||
      reply.status != kCallAreaAttached) {
    return false;
  }
  area_ = std::move(area);
  sequence_ = 0;
  return true;
}

RpcStatus RpcClient::Call(uint32_t procedure, std::span<const std::byte> request, RpcReply* reply,
                          std::span<const int> descriptors) {
  if (fd_ < 0) return RpcStatus::NotBound;
  if (request.size() > kRpcMaxMessageBytes || descriptors.size() > kRpcMaxDescriptorsPerCall) {
    return RpcStatus::TooLarge;
  }
  if (area_ && descriptors.empty() && request.size() <= kCallAreaRequestBytes) {
    return CallThroughArea(procedure, request, reply);
  }
  return CallOnSocket(procedure, request, reply, descriptors);
}

RpcStatus RpcClient::CallOnSocket(uint32_t procedure, std::span<const std::byte> request, RpcReply* reply,
                                  std::span<const int> descriptors) {
  RequestHeader header{static_cast<uint32_t>(request.size()), procedure,
                       static_cast<uint32_t>(descriptors.size()), 0};
  iovec pieces[2] = {{&header, sizeof header}, {const_cast<std::byte*>(request.data()), request.size()}};
  if (SendAll(fd_, std::span<const iovec>(pieces, 2), descriptors) != 0) {
    Unbind();
    return RpcStatus::ConnectionLost;
  }
  return ReceiveReply(reply);
}

RpcStatus RpcClient::ReceiveReply(RpcReply* reply) {
  ReplyHeader reply_header;
  FrameReader reader(&reply_header, sizeof reply_header, {});
  reply->length = 0;
  int error = reader.Continue(fd_, reply->buffer, 0);
  if (error != 0) {
    Unbind();
    return StatusOfReceiveError(error);
  }
  reply->length = reader.length();
  reply->status = reply_header.status;
  return RpcStatus::Ok;
}

RpcStatus RpcClient::CallThroughArea(uint32_t procedure, std::span<const std::byte> request, RpcReply* reply) {
  auto* words = static_cast<CallAreaWords*>(area_.data());
  auto* bytes = static_cast<std::byte*>(area_.data());
  if (!request.empty()) std::memcpy(bytes + kCallAreaRequestOffset, request.data(), request.size());
  Word(words->procedure).store(procedure, std::memory_order_relaxed);
  Word(words->request_length).store(static_cast<uint32_t>(request.size()), std::memory_order_relaxed);
  const uint32_t here = ThisProcessor();
  Word(words->client_cpu).store(here, std::memory_order_relaxed);
  const uint32_t sequence = ++sequence_;
  Publish(words->request_sequence, sequence, words->server_sleeping);
  const bool server_here = NotedHere(words->server_cpu, here);

  // The server's socket stays quiet while it owes a reply through the area:
  // anything readable on it (its end, an error) means it has gone.
  const auto server_gone = [this] {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0;
  };
  uint8_t* halvings = &spin_halvings_[procedure % spin_halvings_.size()];
  if (!AwaitWord(words->reply_sequence, sequence, nullptr, words->client_sleeping, halvings, server_gone, kLongestSpin,
                 server_here)) {
    Unbind();
    return RpcStatus::ConnectionLost;
  }
  const int32_t status = Word(words->status).load(std::memory_order_relaxed);
  const uint32_t length = Word(words->reply_length).load(std::memory_order_relaxed);
  if (length == kReplyOnSocket) return ReceiveReply(reply);
  if (length > kCallAreaReplyBytes) {
    Unbind();
    return RpcStatus::ProtocolError;
  }
  if (reply->buffer.size() < length) reply->buffer.resize(std::max<size_t>(length, kInitialBuffer));
  if (length > 0) std::memcpy(reply->buffer.data(), bytes + kCallAreaReplyOffset, length);
  reply->length = length;
  reply->status = status;
  return RpcStatus::Ok;
}

void RpcClient::Unbind() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  area_ = SharedSection();
}

// ---------------------------------------------------------------- server

namespace {

struct AreaGroup;

struct Connection {
  Connection() : reader(&header, sizeof header, std::span<int>(received, kRpcMaxDescriptorsPerCall)) {}

  UniqueDescriptor socket;
  std::unique_ptr<RpcSession> session;
  uint64_t id = 0;  // names the connection in the watch set; never reused
  // The request being read: it may come in pieces, between which the
  // connection holds no call thread.
  RequestHeader header{};
  int received[kRpcMaxDescriptorsPerCall];
  FrameReader reader;
  std::vector<std::byte> request;  // grows only; see FrameReader
  std::vector<std::byte> reply;

  // Held by a call of either path while it runs: a session runs one call at
  // a time even when a client starts one on each path.
  std::mutex call_lock;
  // The shared call area once attached, with its own request and reply
  // buffers, and what serves it: a group of the area pool, or (without the
  // pool) a thread of its own.
  SharedSection area;
  std::thread area_thread;
  std::vector<std::byte> area_request;
  std::vector<std::byte> area_reply;
  std::mutex area_state;  // guards area_call_running and the setting of area_stop
  bool area_call_running = false;
  // Set when the area is no longer served: the connection ends, or its
  // client broke the area's protocol.
  std::atomic<bool> area_stop{false};
  // Under the group's lock: the request_sequence of the latest request
  // taken, and whether a thread runs it now.
  AreaGroup* group = nullptr;
  uint32_t area_seen = 0;
  bool area_in_call = false;
};

// The socket of the call running on this thread, for RpcCallerGone.
thread_local int current_call_socket = -1;

}  // namespace

bool RpcCallerGone() {
  if (current_call_socket < 0) return false;
  pollfd p{current_call_socket, POLLRDHUP, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// ------------------------------------------------ the area pool
//
// A few threads serve every call area of the server, in groups: each group
// of areas has at most one poller, a thread that takes the next request of
// any of its areas, runs it and writes its reply, and spins, then sleeps on
// all its areas' request words at once (futex_waitv), only when none of
// them has a request. With a client per core or more, a poller then finds
// more work where a thread of one area's own would sleep, and a single
// area is served as by a thread of its own. Which group a new area joins
// depends on how many clients and pollers the cores can run at once (see
// AreaGroupToJoin).
//
// A call may wait long (a get waiting for a put, a commit for its flush)
// and must not leave the other areas of its group unserved meanwhile, since
// the put a waiting get needs may come through one of them. So the poller
// role moves on:
//  - a call that is about to wait says so (RpcCallWaits): its thread gives
//    up the role of a group with other areas at once, and a spare thread
//    (or a new one) takes it; in a group of its area alone it keeps the
//    role, noted, and gives it up as soon as an area joins;
//  - a call that waits without saying so is caught by the monitor thread,
//    which looks every kStuckCall while a poller of a group with several
//    areas is awake and takes the role from one whose call has run for
//    kStuckCall or more.
// A thread whose role was taken finishes its call, writes the reply, tells
// the group's new poller that the area is free again, and becomes a spare.
// So no area of a group waits behind a call of another for much longer than
// kStuckCall, and no set of waiting calls can hold up the call that ends
// their waits; a call's connection is still served by one thread at a time.
// The threads are bounded: calls that run (one an area at most) plus one
// poller a group, so kRpcMaxCallAreaThreads areas need at most that many
// threads and one a group more; the spares sleep until the server stops.
// Nothing spins or wakes while every area is idle: the pollers and the
// monitor sleep.
namespace {

constexpr auto kStuckCall = std::chrono::milliseconds(2);
// futex_waitv's limit, less the group's own word.
constexpr size_t kAreasPerGroup = FUTEX_WAITV_MAX - 1;
// No more groups than areas: an empty group is used before a new one.
constexpr size_t kMostGroups = kRpcMaxCallAreaThreads;

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How many groups the areas may be spread over: a poller for each core this
// process may run on (see AreaGroupToJoin for how they fill).
size_t AreaGroupsWanted() {
  if (const char* wanted = std::getenv("YK_CALL_AREA_GROUPS"); wanted != nullptr && std::atoi(wanted) > 0) {
    return static_cast<size_t>(std::atoi(wanted));
  }
  return UsableCores();
}

// Whether this kernel can sleep on several futex words at once.
bool FutexWaitvWorks() {
  return !(syscall(SYS_futex_waitv, nullptr, 0, 0, nullptr, CLOCK_MONOTONIC) < 0 && errno == ENOSYS);
}

struct AreaGroup {
  // Guards every field but `changed` (written only under it) and
  // `scanning`, and the membership and scheduling fields of the group's
  // connections.
  std::mutex lock;
  std::condition_variable calls_ended;  // an area's call ended (for Remove)
  std::vector<Connection*> areas;
  // Bumped (and woken) whenever the poller must look again without a
  // request: an area joined or left, an area's call on another thread
  // ended, the pool stops. On a cache line of its own with `scanning`, which
  // the spinning poller writes and reads without the lock, away from the
  // lock's line that every thread of the group writes.
  alignas(64) std::atomic<uint32_t> changed{0};
  // Set while the poller reads its areas' words without the lock (see
  // AwaitRequest): Remove waits until it is clear before the area may go.
  std::atomic<uint32_t> scanning{0};
  alignas(64) bool has_poller = false;
  uint64_t poller_epoch = 0;   // the role's number: a poller holds it while it matches
  bool poller_awake = false;   // not asleep in futex_waitv
  int64_t call_started = 0;    // steady ns when the poller's call began, 0 when none
  bool call_waits = false;     // the poller's call said it waits (an area alone)
  bool watched = false;        // counted in AreaPool::watched_
  bool awaiting_poller = false;  // in the pool's orphans (under the pool's lock)
  // How long to spin for a request after the answer to each procedure (by
  // its number modulo the table's size; see kLongestServerSpin). The poller's.
  std::array<uint8_t, 32> halvings{};
  size_t next = 0;  // where the next scan for a request starts
};

class AreaPool;

// The pool call that runs on this thread, for RpcCallWaits.
struct PoolCall {
  AreaPool* pool;
  AreaGroup* group;
  uint64_t epoch;
  bool handed_off = false;
};
thread_local PoolCall* current_pool_call = nullptr;

class AreaPool {
 public:
  // Runs the request the area announced with `sequence` and writes its
  // reply; stores the request's procedure. False when the area is no
  // longer to be served.
  using Answer = std::function<bool(Connection*, uint32_t sequence, uint32_t* procedure)>;

  AreaPool(Answer answer, size_t groups)
      : answer_(std::move(answer)), target_groups_(std::min(groups, kMostGroups)), cores_(UsableCores()) {}
  ~AreaPool() { Join(); }
  AreaPool(const AreaPool&) = delete;
  AreaPool& operator=(const AreaPool&) = delete;

  bool Start() {
    try {
      monitor_ = std::thread([this] { Monitor(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // Serves the connection's area (mapped already) in the group that
  // AreaGroupToJoin picks.
  bool Add(Connection* connection) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return false;
    AreaGroup* group = nullptr;
    std::array<size_t, kMostGroups> sizes;
    const size_t known = std::min(groups_.size(), sizes.size());
    for (size_t i = 0; i < known; ++i) {
      std::lock_guard<std::mutex> group_guard(groups_[i]->lock);
      sizes[i] = groups_[i]->areas.size();
    }
    const size_t pick = AreaGroupToJoin(std::span(sizes.data(), known), target_groups_, cores_);
    if (pick < known) group = groups_[pick].get();
    if (group == nullptr) {
      try {
        group = groups_.emplace_back(std::make_unique<AreaGroup>()).get();
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    bool needs_poller;
    {
      std::lock_guard<std::mutex> group_guard(group->lock);
      auto* words = static_cast<CallAreaWords*>(connection->area.data());
      // The client may have bumped its word already: only a change from
      // what is there now is a request.
      connection->area_seen = Word(words->request_sequence).load(std::memory_order_acquire);
      connection->area_in_call = false;
      connection->group = group;
      group->areas.push_back(connection);
      // What the group learnt of its former clients' pace need not hold
      // for the new one; a group that learnt never to spin would otherwise
      // not learn again while each wake takes longer than the spin.
      group->halvings.fill(0);
      // A call that said it waits held the role while it had nobody else
      // to serve.
      if (group->has_poller && group->call_waits) RevokeLocked(*group);
      needs_poller = !group->has_poller;
      UpdateWatchedLocked(*group);
      group->changed.fetch_add(1);
    }
    FutexWake(group->changed);
    if (needs_poller) OrphanLocked(*group);
    return true;
  }

  // Stops serving the connection's area once its call (if one runs) has
  // ended. Its area_stop is set already.
  void Remove(Connection* connection) {
    AreaGroup& group = *connection->group;
    {
      std::unique_lock<std::mutex> group_guard(group.lock);
      group.calls_ended.wait(group_guard, [&] { return !connection->area_in_call; });
      std::erase(group.areas, connection);
      UpdateWatchedLocked(group);
      group.changed.fetch_add(1);
    }
    FutexWake(group.changed);
    // A poller that looked at the group before the change may still be
    // reading this area's word without the lock; it has stopped once
    // `scanning` is clear (sequentially consistent with AwaitRequest's
    // store of it and load of `changed`: one of the two sees the other).
    while (group.scanning.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    connection->group = nullptr;
  }

  // Takes no more requests; calls that run finish. May be called from a
  // call.
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) return;
      stopping_ = true;
      for (auto& group : groups_) {
        group->changed.fetch_add(1);
        FutexWake(group->changed);
      }
    }
    spare_.notify_all();
    // The count means nothing once stopping: the bump wakes the monitor.
    watched_.fetch_add(1);
    WakeOne(watched_);
  }

  // Stops and waits until every thread of the pool has ended.
  void Join() {
    Stop();
    if (monitor_.joinable()) monitor_.join();
    // No thread starts once stopping is set, so the list is final.
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

  // The hook of a call that is about to wait (see above).
  static void CallWaits() {
    PoolCall* call = current_pool_call;
    if (call == nullptr || call->handed_off) return;
    AreaGroup& group = *call->group;
    {
      std::lock_guard<std::mutex> group_guard(group.lock);
      if (group.poller_epoch != call->epoch) {
        call->handed_off = true;  // the monitor took the role already
        return;
      }
      // Only an area without a call can bring a request; while there is
      // none, the thread of the next call that ends takes the role.
      if (!AnyAreaFreeLocked(group)) {
        group.call_waits = true;
        call->pool->UpdateWatchedLocked(group);
        return;
      }
      call->pool->RevokeLocked(group);
    }
    call->handed_off = true;
    call->pool->Orphan(group);
  }

 private:
  // Takes the poller role from the thread that holds it (in a call).
  void RevokeLocked(AreaGroup& group) {
    ++group.poller_epoch;
    group.has_poller = false;
    group.call_started = 0;
    group.call_waits = false;
    UpdateWatchedLocked(group);
  }

  // Keeps watched_ the number of groups whose poller the monitor must look
  // at, and wakes the monitor when it becomes 1.
  void UpdateWatchedLocked(AreaGroup& group) {
    const bool watched = group.has_poller && group.poller_awake && !group.call_waits && group.areas.size() > 1;
    if (watched == group.watched) return;
    group.watched = watched;
    if (!watched) {
      watched_.fetch_sub(1);
    } else if (watched_.fetch_add(1) == 0 && monitor_sleeping_.load() != 0) {
      WakeOne(watched_);
    }
  }

  void Orphan(AreaGroup& group) {
    std::lock_guard<std::mutex> guard(lock_);
    OrphanLocked(group);
  }

  // Finds the group a poller: a spare, or a new thread.
  void OrphanLocked(AreaGroup& group) {
    if (stopping_ || group.awaiting_poller) return;
    group.awaiting_poller = true;
    orphans_.push_back(&group);
    if (spares_ >= orphans_.size()) {
      spare_.notify_one();
      return;
    }
    // Out of threads (or at the bound), the group waits for the next
    // thread whose call ends.
    if (threads_.size() >= static_cast<size_t>(kRpcMaxCallAreaThreads) + groups_.size()) return;
    try {
      threads_.emplace_back([this] { Thread(); });
    } catch (const std::system_error&) {
    }
  }

  // A thread of the pool: polls the group it is given until its role is
  // taken, then waits as a spare for the next.
  void Thread() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      ++spares_;
      spare_.wait(guard, [&] { return stopping_ || !orphans_.empty(); });
      --spares_;
      if (stopping_) return;
      AreaGroup& group = *orphans_.front();
      orphans_.pop_front();
      group.awaiting_poller = false;
      guard.unlock();
      uint64_t epoch = 0;
      {
        std::lock_guard<std::mutex> group_guard(group.lock);
        if (!group.has_poller) {
          group.has_poller = true;
          group.poller_awake = true;
          epoch = ++group.poller_epoch;
          UpdateWatchedLocked(group);
        }
      }
      if (epoch != 0) Poll(group, epoch);
      guard.lock();
    }
  }

  // The first area from the group's scan position with a request that no
  // thread runs, marked as in a call; null when none has one.
  Connection* TakeRequestLocked(AreaGroup& group, uint32_t* sequence) {
    const size_t count = group.areas.size();
    for (size_t i = 0; i < count; ++i) {
      Connection* area = group.areas[(group.next + i) % count];
      if (area->area_in_call || area->area_stop.load(std::memory_order_relaxed)) continue;
      auto* words = static_cast<CallAreaWords*>(area->area.data());
      const uint32_t now = Word(words->request_sequence).load(std::memory_order_acquire);
      if (now == area->area_seen) continue;
      area->area_seen = now;
      area->area_in_call = true;
      group.next = (group.next + i + 1) % count;
      *sequence = now;
      return area;
    }
    return nullptr;
  }

  static bool AnyAreaFreeLocked(const AreaGroup& group) {
    for (const Connection* area : group.areas) {
      if (!area->area_in_call && !area->area_stop.load(std::memory_order_relaxed)) return true;
    }
    return false;
  }

  bool AnyRequestLocked(const AreaGroup& group) const {
    for (Connection* area : group.areas) {
      if (area->area_in_call || area->area_stop.load(std::memory_order_relaxed)) continue;
      auto* words = static_cast<CallAreaWords*>(area->area.data());
      if (Word(words->request_sequence).load(std::memory_order_acquire) != area->area_seen) return true;
    }
    return false;
  }

  void Poll(AreaGroup& group, uint64_t epoch) {
    PoolCall call{this, &group, epoch};
    uint32_t procedure = kProbeProcedure;
    for (;;) {
      Connection* area;
      uint32_t sequence = 0;
      {
        std::lock_guard<std::mutex> group_guard(group.lock);
        if (stopping_.load() || group.poller_epoch != epoch) {
          if (group.poller_epoch == epoch) {
            group.has_poller = false;
            UpdateWatchedLocked(group);
          }
          return;
        }
        area = TakeRequestLocked(group, &sequence);
        if (area != nullptr) group.call_started = SteadyNanoseconds();
      }
      if (area == nullptr) {
        AwaitRequest(group, procedure);
        continue;
      }
      call.handed_off = false;
      current_pool_call = &call;
      const bool served = answer_(area, sequence, &procedure);
      current_pool_call = nullptr;
      bool still_poller;
      {
        std::lock_guard<std::mutex> group_guard(group.lock);
        if (!served) area->area_stop = true;
        area->area_in_call = false;
        still_poller = group.poller_epoch == epoch;
        if (!still_poller && (!group.has_poller || group.call_waits)) {
          // The group waits for a poller, or its poller runs a call that
          // waits: this thread polls again, sparing a spare's wake.
          if (group.has_poller) RevokeLocked(group);
          group.has_poller = true;
          group.poller_awake = true;
          epoch = ++group.poller_epoch;
          call.epoch = epoch;
          still_poller = true;
        }
        if (still_poller) {
          group.call_started = 0;
          if (group.call_waits) {
            group.call_waits = false;
          }
          UpdateWatchedLocked(group);
        } else {
          // The poller left this area alone while its call ran.
          group.changed.fetch_add(1);
        }
        group.calls_ended.notify_all();
      }
      if (!still_poller) {
        FutexWake(group.changed);
        return;
      }
    }
  }

  // Spins, then sleeps on every area of the group that no thread runs a
  // call of (and the group's own word), until one has a request or the
  // group changed.
  void AwaitRequest(AreaGroup& group, uint32_t procedure) {
    // What the spin looks at: the request words of the areas that no thread
    // runs a call of, as of the group's `changed` count. Read without the
    // lock, which the spin would otherwise take on every look; any change
    // that could make the list wrong (an area joins or leaves, a call on
    // another thread ends) bumps the count, and the list is then taken
    // again under the lock.
    struct Watched {
      uint32_t* word;
      uint32_t seen;
      uint32_t* client_cpu;
    };
    std::array<Watched, kAreasPerGroup> watched;
    size_t watched_count = 0;
    uint32_t watched_as_of = 0;
    const auto look_locked = [&] {
      watched_as_of = group.changed.load(std::memory_order_relaxed);
      watched_count = 0;
      for (Connection* area : group.areas) {
        if (area->area_in_call || area->area_stop.load(std::memory_order_relaxed)) continue;
        auto* words = static_cast<CallAreaWords*>(area->area.data());
        watched[watched_count++] = {&words->request_sequence, area->area_seen, &words->client_cpu};
      }
      return AnyRequestLocked(group);
    };
    // Whether every client the group waits for last called from this
    // processor: none of them can call while this thread spins here.
    bool clients_here = false;
    {
      std::lock_guard<std::mutex> group_guard(group.lock);
      if (look_locked()) return;
      const uint32_t here = ThisProcessor();
      clients_here = watched_count > 0;
      for (size_t i = 0; clients_here && i < watched_count; ++i) clients_here = NotedHere(*watched[i].client_cpu, here);
    }
    const auto arrived = [&] {
      if (stopping_.load(std::memory_order_relaxed)) return true;
      // Sequentially consistent with Remove's bump of `changed` and its
      // load of `scanning`: an area is unmapped only after this look, or
      // this look sees the change and reads no word.
      group.scanning.store(1, std::memory_order_seq_cst);
      const bool current = group.changed.load(std::memory_order_seq_cst) == watched_as_of;
      bool got = false;
      for (size_t i = 0; current && !got && i < watched_count; ++i) {
        got = Word(*watched[i].word).load(std::memory_order_acquire) != watched[i].seen;
      }
      group.scanning.store(0, std::memory_order_release);
      if (current) return got;
      std::lock_guard<std::mutex> group_guard(group.lock);
      return look_locked() || stopping_.load();
    };
    const auto sleep = [&] {
      std::array<futex_waitv, FUTEX_WAITV_MAX> waiters{};
      unsigned count = 0;
      {
        std::lock_guard<std::mutex> group_guard(group.lock);
        if (stopping_.load()) return;
        waiters[count++] = {group.changed.load(), reinterpret_cast<uintptr_t>(&group.changed), FUTEX_32, 0};
        for (Connection* area : group.areas) {
          if (area->area_in_call || area->area_stop.load(std::memory_order_relaxed)) continue;
          auto* words = static_cast<CallAreaWords*>(area->area.data());
          // Sequentially consistent with the client's Publish: its store of
          // the word and its load of this flag must not pass ours.
          Word(words->server_sleeping).store(1, std::memory_order_seq_cst);
          waiters[count++] = {area->area_seen, reinterpret_cast<uintptr_t>(&words->request_sequence), FUTEX_32, 0};
        }
        group.poller_awake = false;
        UpdateWatchedLocked(group);
      }
      // Returns at once when a word no longer holds its value. With areas
      // to serve, wakes every kSleepCheckNanoseconds as a thread of one
      // area does, for a client that does not wake its server; a group
      // without any sleeps until it changes.
      timespec limit;
      clock_gettime(CLOCK_MONOTONIC, &limit);
      limit.tv_nsec += kSleepCheckNanoseconds;
      if (limit.tv_nsec >= 1'000'000'000) {
        limit.tv_sec += 1;
        limit.tv_nsec -= 1'000'000'000;
      }
      syscall(SYS_futex_waitv, waiters.data(), count, 0, count > 1 ? &limit : nullptr, CLOCK_MONOTONIC);
      std::lock_guard<std::mutex> group_guard(group.lock);
      for (Connection* area : group.areas) {
        Word(static_cast<CallAreaWords*>(area->area.data())->server_sleeping).store(0, std::memory_order_relaxed);
      }
      group.poller_awake = true;
      UpdateWatchedLocked(group);
    };
    SpinThenSleep(arrived, sleep, &group.halvings[procedure % group.halvings.size()],
                  [&] { return stopping_.load(); }, kLongestServerSpin, clients_here);
  }

  // Looks every kStuckCall at the groups while a poller of a group with
  // several areas is awake, and gives the group of a call that has run
  // that long another poller; sleeps otherwise.
  void Monitor() {
    for (;;) {
      if (stopping_.load()) return;
      if (watched_.load() == 0) {
        monitor_sleeping_.store(1);
        if (watched_.load() == 0 && !stopping_.load()) WaitWhileEqual(watched_, 0);
        monitor_sleeping_.store(0);
        continue;
      }
      std::this_thread::sleep_for(kStuckCall);
      const int64_t stuck_before = SteadyNanoseconds() - std::chrono::nanoseconds(kStuckCall).count();
      {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& group : groups_) {
          std::lock_guard<std::mutex> group_guard(group->lock);
          if (group->has_poller && group->call_started != 0 && group->call_started <= stuck_before &&
              group->areas.size() > 1) {
            RevokeLocked(*group);
            OrphanLocked(*group);
          }
        }
      }
    }
  }

  const Answer answer_;
  const size_t target_groups_;
  const size_t cores_;
  // Guards the groups' list, the orphans, the threads and the spares.
  std::mutex lock_;
  std::condition_variable spare_;
  std::atomic<bool> stopping_{false};
  std::vector<std::unique_ptr<AreaGroup>> groups_;  // never shrinks: groups stay until the pool ends
  std::deque<AreaGroup*> orphans_;  // groups that wait for a poller
  size_t spares_ = 0;
  std::vector<std::thread> threads_;
  std::atomic<uint32_t> watched_{0};
  std::atomic<uint32_t> monitor_sleeping_{0};
  std::thread monitor_;
};

}  // namespace

void RpcCallWaits() { AreaPool::CallWaits(); }

size_t AreaGroupToJoin(std::span<const size_t> areas_of_groups, size_t target, size_t cores) {
  const size_t count = areas_of_groups.size();
  size_t areas = 1;  // with the new one
  size_t occupied = 0;
  size_t empty = count;
  for (size_t i = 0; i < count; ++i) {
    areas += areas_of_groups[i];
    if (areas_of_groups[i] > 0) {
      ++occupied;
    } else if (empty == count) {
      empty = i;
    }
  }
  // The group with the fewest areas that has room, among the occupied ones
  // or all; `count` when none has.
  const auto fewest = [&](bool occupied_only) {
    size_t best = count;
    for (size_t i = 0; i < count; ++i) {
      const size_t n = areas_of_groups[i];
      if ((occupied_only && n == 0) || n >= kAreasPerGroup) continue;
      if (best == count || n < areas_of_groups[best]) best = i;
    }
    return best;
  };
  const bool clients_fit = areas <= cores && target > 1;
  if (clients_fit && occupied > 0 && areas + occupied + 1 > cores) {
    if (const size_t shared = fewest(true); shared < count) return shared;
  }
  if (empty < count) return empty;
  if (count < target) return count;
  return fewest(false);
}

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
  uint64_t next_connection_id = 1;  // under `lock`

  // The watch set: the connections whose call runs now, watched for their
  // client's hang-up by one watcher thread, which tells the session
  // (RpcSession::PeerGone). An event names a connection by its id, looked
  // up under `watch_lock`, so an event that comes after its call ended
  // finds nothing instead of a connection that may have been freed.
  UniqueDescriptor watch_epoll;
  UniqueDescriptor watch_wake;  // eventfd: readable once the watcher must end
  std::thread watcher;
  std::mutex watch_lock;
  std::unordered_map<uint64_t, Connection*> in_call;

  std::mutex join_lock;
  bool joined = false;

  // Markers of the two descriptors in epoll that are not connections.
  char listener_marker = 0;
  char wake_marker = 0;

  void StartThreadLocked();
  void CallThread();
  void WatchThread();
  void AcceptClients();
  void Serve(Connection* connection);
  void RunCall(Connection* connection);
  void Watch(Connection* connection);
  void Unwatch(Connection* connection);
  void Rearm(int fd, void* marker);
  void EndConnection(Connection* connection);
  int32_t AttachArea(Connection* connection);
  void ServeArea(Connection* connection, uint32_t seen);
  bool AnswerArea(Connection* connection, uint32_t sequence, uint32_t* procedure);
  void StopArea(Connection* connection, bool peer_gone);

  std::atomic<int> areas{0};  // attached, at most kRpcMaxCallAreaThreads
  // Serves the areas, unless the environment variable YK_CALL_AREA_POOL
  // is 0 or the kernel lacks futex_waitv: each area then has a thread of
  // its own.
  std::unique_ptr<AreaPool> pool;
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
      connection->id = next_connection_id++;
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

// Reads what has arrived of the connection's next request; runs the call
// once it is complete. A request that is still incomplete leaves the
// connection armed for more and the thread free.
void RpcServer::State::Serve(Connection* connection) {
  int error = connection->reader.Continue(connection->socket.get(), connection->request, MSG_DONTWAIT);
  if (error == EAGAIN) {
    if (!stopping.load()) Rearm(connection->socket.get(), connection);
    return;
  }
  if (error == 0 && connection->header.descriptor_count != connection->reader.descriptor_count()) error = EPROTO;
  if (error != 0) {
    // The client closed, died or broke the framing: its session ends.
    EndConnection(connection);
    return;
  }
  RunCall(connection);
}

void RpcServer::State::RunCall(Connection* connection) {
  connection->reply.clear();
  int32_t status = 0;
  bool failed = false;
  const RequestHeader& header = connection->header;
  if (header.procedure == kAttachCallAreaProcedure) {
    status = AttachArea(connection);
  } else if (header.procedure != kProbeProcedure) {
    std::unique_lock<std::mutex> one_call(connection->call_lock, std::try_to_lock);
    if (!one_call.owns_lock()) {
      // A call on the socket while the client's call through the area runs:
      // a client that waits for its replies never does that.
      EndConnection(connection);
      return;
    }
    RpcRequest request{header.procedure,
                       std::span<const std::byte>(connection->request.data(), connection->reader.length()),
                       std::span<int>(connection->received, connection->reader.descriptor_count())};
    Watch(connection);
    current_call_socket = connection->socket.get();
    try {
      status = connection->session->Call(request, connection->reply);
    } catch (...) {
      failed = true;  // the client sees its connection end
    }
    current_call_socket = -1;
    Unwatch(connection);
  }
  connection->reader.Reset();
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

// The attach call: maps the area the client sent (sealed, of the full size,
// or refused) and has it served. kCallAreaAttached, or 0 when the client
// must go on with the socket.
int32_t RpcServer::State::AttachArea(Connection* connection) {
  if (connection->area || connection->reader.descriptor_count() != 1 || stopping.load()) return 0;
  if (areas.fetch_add(1) >= kRpcMaxCallAreaThreads) {
    areas.fetch_sub(1);
    return 0;
  }
  SharedSection area = SharedSection::FromDescriptor(std::exchange(connection->received[0], -1), kCallAreaBytes);
  if (!area) {
    areas.fetch_sub(1);
    return 0;
  }
  connection->area = std::move(area);
  if (pool != nullptr) {
    if (pool->Add(connection)) return kCallAreaAttached;
    connection->area = SharedSection();
    areas.fetch_sub(1);
    return 0;
  }
  // The client may have bumped its word already: only a change from what
  // is there now is a request.
  auto* words = static_cast<CallAreaWords*>(connection->area.data());
  const uint32_t seen = Word(words->request_sequence).load(std::memory_order_acquire);
  try {
    connection->area_thread = std::thread([this, connection, seen] { ServeArea(connection, seen); });
  } catch (const std::system_error&) {
    connection->area = SharedSection();
    areas.fetch_sub(1);
    return 0;
  }
  return kCallAreaAttached;
}

// The thread of one area, without the pool: waits for the client's
// requests and answers each.
void RpcServer::State::ServeArea(Connection* connection, uint32_t seen) {
  auto* words = static_cast<CallAreaWords*>(connection->area.data());
  const auto leave = [&] { return stopping.load() || connection->area_stop.load(); };
  // How long to spin for the request that follows the answer to each
  // procedure (by its number modulo the table's size; see kLongestServerSpin).
  std::array<uint8_t, 32> halvings{};
  uint32_t procedure = kProbeProcedure;
  while (AwaitWord(words->request_sequence, std::nullopt, &seen, words->server_sleeping,
                   &halvings[procedure % halvings.size()], leave, kLongestServerSpin,
                   NotedHere(words->client_cpu, ThisProcessor())) &&
         !leave() && AnswerArea(connection, seen, &procedure)) {
  }
}

// Answers the request the area's word announced as `sequence`: copies it
// out of the shared memory before it looks at it, runs it and writes the
// reply. A request that breaks the protocol shuts the socket, so the
// connection ends the usual way (EndConnection on a call thread, which
// stops serving the area first); false then, and when the area is being
// stopped.
bool RpcServer::State::AnswerArea(Connection* connection, uint32_t sequence, uint32_t* procedure_out) {
  auto* words = static_cast<CallAreaWords*>(connection->area.data());
  auto* bytes = static_cast<std::byte*>(connection->area.data());
  const auto broken = [&] {
    shutdown(connection->socket.get(), SHUT_RDWR);
    return false;
  };
  const uint32_t procedure = Word(words->procedure).load(std::memory_order_relaxed);
  *procedure_out = procedure;
  const uint32_t length = Word(words->request_length).load(std::memory_order_relaxed);
  if (length > kCallAreaRequestBytes) return broken();
  connection->area_request.assign(bytes + kCallAreaRequestOffset, bytes + kCallAreaRequestOffset + length);
  connection->area_reply.clear();
  int32_t status = 0;
  if (procedure != kProbeProcedure && procedure != kAttachCallAreaProcedure) {
    std::unique_lock<std::mutex> one_call(connection->call_lock, std::try_to_lock);
    if (!one_call.owns_lock()) return broken();  // a call of the socket's runs
    {
      std::lock_guard<std::mutex> guard(connection->area_state);
      if (connection->area_stop.load()) return false;
      connection->area_call_running = true;
    }
    bool failed = false;
    current_call_socket = connection->socket.get();
    try {
      status = connection->session->Call(RpcRequest{procedure, connection->area_request, {}},
                                         connection->area_reply);
    } catch (...) {
      failed = true;
    }
    current_call_socket = -1;
    {
      std::lock_guard<std::mutex> guard(connection->area_state);
      connection->area_call_running = false;
    }
    if (failed || connection->area_reply.size() > kRpcMaxMessageBytes) return broken();
  }
  const size_t reply_length = connection->area_reply.size();
  // Written with the reply, not when the request is taken: the client spins
  // on this line, and a write before the reply's would cost it one more
  // transfer of the line.
  Word(words->server_cpu).store(ThisProcessor(), std::memory_order_relaxed);
  Word(words->status).store(status, std::memory_order_relaxed);
  if (reply_length <= kCallAreaReplyBytes) {
    if (reply_length > 0) std::memcpy(bytes + kCallAreaReplyOffset, connection->area_reply.data(), reply_length);
    Word(words->reply_length).store(static_cast<uint32_t>(reply_length), std::memory_order_relaxed);
    Publish(words->reply_sequence, sequence, words->client_sleeping);
    return true;
  }
  Word(words->reply_length).store(kReplyOnSocket, std::memory_order_relaxed);
  Publish(words->reply_sequence, sequence, words->client_sleeping);
  ReplyHeader reply_header{static_cast<uint32_t>(reply_length), status};
  iovec pieces[2] = {{&reply_header, sizeof reply_header}, {connection->area_reply.data(), reply_length}};
  if (SendAll(connection->socket.get(), std::span<const iovec>(pieces, 2)) != 0) return broken();
  return true;
}

// Stops serving the connection's area, after the call it runs: with
// `peer_gone` that call hears that its client has gone (PeerGone), as a
// call on the socket hears it from the watcher.
void RpcServer::State::StopArea(Connection* connection, bool peer_gone) {
  if (!connection->area) return;
  {
    std::lock_guard<std::mutex> guard(connection->area_state);
    connection->area_stop = true;
    if (peer_gone && connection->area_call_running) {
      try {
        connection->session->PeerGone();
      } catch (...) {
        // The call ends as it can.
      }
    }
  }
  if (connection->group != nullptr) {
    pool->Remove(connection);
  } else if (connection->area_thread.joinable()) {
    FutexWake(static_cast<CallAreaWords*>(connection->area.data())->request_sequence);
    connection->area_thread.join();
  }
  connection->area = SharedSection();
  areas.fetch_sub(1);
}

void RpcServer::State::Watch(Connection* connection) {
  {
    std::lock_guard<std::mutex> guard(watch_lock);
    in_call.emplace(connection->id, connection);
  }
  epoll_event event{};
  event.events = EPOLLRDHUP | EPOLLONESHOT;
  event.data.u64 = connection->id;
  epoll_ctl(watch_epoll.get(), EPOLL_CTL_ADD, connection->socket.get(), &event);
}

void RpcServer::State::Unwatch(Connection* connection) {
  epoll_ctl(watch_epoll.get(), EPOLL_CTL_DEL, connection->socket.get(), nullptr);
  // Once erased under the lock, the watcher can no longer reach the
  // connection, and a PeerGone it is running has returned.
  std::lock_guard<std::mutex> guard(watch_lock);
  in_call.erase(connection->id);
}

void RpcServer::State::WatchThread() {
  for (;;) {
    epoll_event events[16];
    int n = epoll_wait(watch_epoll.get(), events, 16, -1);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == 0) return;  // watch_wake: the server has stopped
      std::lock_guard<std::mutex> guard(watch_lock);
      auto it = in_call.find(events[i].data.u64);
      if (it == in_call.end()) continue;
      try {
        it->second->session->PeerGone();
      } catch (...) {
        // The call ends as it can; its reply will find no reader.
      }
    }
  }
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
  StopArea(connection, true);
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

ProcessId RpcEndpointHolder(std::string_view endpoint) { return LocalNameHolder(EndpointPath(endpoint)); }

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
  s.watch_epoll.Reset(epoll_create1(EPOLL_CLOEXEC));
  s.watch_wake.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  epoll_event watch_wake_event{};
  watch_wake_event.events = EPOLLIN;
  watch_wake_event.data.u64 = 0;  // connection ids start at 1
  if (!s.watch_epoll.valid() || !s.watch_wake.valid() ||
      epoll_ctl(s.watch_epoll.get(), EPOLL_CTL_ADD, s.watch_wake.get(), &watch_wake_event) != 0) {
    CloseListener(&s.listener);
    return RpcStatus::Failed;
  }
  try {
    s.watcher = std::thread([&s] { s.WatchThread(); });
  } catch (const std::system_error&) {
    CloseListener(&s.listener);
    return RpcStatus::Failed;
  }
  const char* pool_wanted = std::getenv("YK_CALL_AREA_POOL");
  if ((pool_wanted == nullptr || std::strcmp(pool_wanted, "0") != 0) && FutexWaitvWorks()) {
    s.pool = std::make_unique<AreaPool>(
        [&s](Connection* connection, uint32_t sequence, uint32_t* procedure) {
          return s.AnswerArea(connection, sequence, procedure);
        },
        AreaGroupsWanted());
    if (!s.pool->Start()) s.pool.reset();
  }
  s.min_threads = std::clamp(min_call_threads, 1, kRpcMaxCallThreads);
  s.max_threads = std::clamp(max_call_threads, s.min_threads, kRpcMaxCallThreads);
  for (int i = 0; i < s.min_threads; ++i) s.StartThreadLocked();
  if (s.started == 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(s.watch_wake.get(), &one, sizeof one);
    s.watcher.join();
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
  if (s.pool != nullptr) s.pool->Stop();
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
  // No call runs any more: nothing is left to watch.
  if (s.watcher.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(s.watch_wake.get(), &one, sizeof one);
    s.watcher.join();
  }
  // Calls through the areas end as calls on the sockets did. No call thread
  // runs, so no connection ends meanwhile; the lock is not held while an
  // area's call finishes, since that call may take it (StopListening).
  if (s.pool != nullptr) s.pool->Join();
  std::vector<Connection*> with_areas;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto& [raw, connection] : s.connections) with_areas.push_back(raw);
  }
  for (Connection* connection : with_areas) s.StopArea(connection, false);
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
