// The relay talks to the system directly, as the rest of the test harness
// does, so that a channel test does not lean on the code it tests.
#include "testing/segment_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

namespace yk::testing {
namespace {

constexpr uint32_t kHeaderLength = 28;
constexpr size_t kLuwOffset = 12;
constexpr uint32_t kLongestSegment = 1 << 20;
constexpr uint8_t kMessageType = 4;
constexpr uint8_t kStatusType = 5;
constexpr uint8_t kConfirmRequest = 0x01;
constexpr uint8_t kFirstSegment = 0x10;
constexpr uint8_t kBigEndian = 1;

bool ReadAll(int fd, uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = read(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would by
    // default end the whole test process.
    const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

uint32_t Word(const uint8_t* field, bool bigEndian) {
  return bigEndian ? (uint32_t{field[0]} << 24) | (uint32_t{field[1]} << 16) | (uint32_t{field[2]} << 8) | field[3]
                   : (uint32_t{field[3]} << 24) | (uint32_t{field[2]} << 16) | (uint32_t{field[1]} << 8) | field[0];
}

int LoopbackSocket() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

bool IsBatchConfirmation(const RelayedSegment& segment) {
  return segment.direction == RelayDirection::kToReceiver && (segment.flags & kConfirmRequest) != 0 &&
         (segment.type == kMessageType || segment.type == kStatusType);
}

struct SegmentRelay::Connection {
  int id = 0;
  int sender = -1;    // the side that connected to the relay
  int receiver = -1;  // the side the relay connected to
  std::atomic<bool> shut{false};
  // The last status segment passed to the sending side (under the relay's
  // lock).
  std::vector<uint8_t> lastAnswer;

  // Ends both sides; the descriptors stay open (and unused) until the relay
  // goes, so that no later close hits a number reused meanwhile.
  void Shut() {
    if (shut.exchange(true)) return;
    shutdown(sender, SHUT_RDWR);
    shutdown(receiver, SHUT_RDWR);
  }
  ~Connection() {
    close(sender);
    close(receiver);
  }
};

SegmentRelay::SegmentRelay(std::function<uint16_t()> target) : target_(std::move(target)) {
  listener_ = LoopbackSocket();
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  // Binding to port 0 let the system choose, so the number is read back; on failure port_ stays 0
  // and no thread starts.
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Shutting the sockets down wakes threads blocked in accept or read, and stopping_ wakes a pump
// that holds a segment. The acceptor is joined before the pumps because it alone adds to pumps_;
// the listener is closed last, when no thread uses its descriptor any more.
SegmentRelay::~SegmentRelay() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    for (auto& connection : connections_) connection->Shut();
  }
  changed_.notify_all();
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& pump : pumps_) pump.join();
  if (listener_ >= 0) close(listener_);
}

void SegmentRelay::AcceptLoop() {
  for (;;) {
    const int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int on = 1;
    setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const uint16_t port = target_();
    const int onward = LoopbackSocket();
    sockaddr_in address = Loopback(port);
    if (port == 0 || onward < 0 || connect(onward, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (onward >= 0) close(onward);
      close(accepted);
      continue;
    }
    auto connection = std::make_shared<Connection>();
    connection->sender = accepted;
    connection->receiver = onward;
    std::lock_guard<std::mutex> hold(lock_);
    // The destructor has already shut the listed connections, so one added now would keep its
    // pumps blocked and the join waiting.
    if (stopping_) return;  // the connection closes with its object
    connection->id = next_connection_++;
    connections_.push_back(connection);
    pumps_.emplace_back([this, connection] { Pump(connection, RelayDirection::kToReceiver); });
    pumps_.emplace_back([this, connection] { Pump(connection, RelayDirection::kToSender); });
  }
}

// Runs the armed hold as a small state machine shared by the pumps. With pass 1 and kConfirmAnswer
// the first confirm request lowers pass_ to 0 and goes through, the second sets answer_connection_
// and goes through, and the next status segment back on that connection is held. Holding disarms,
// so one Hold() stops one segment.
bool SegmentRelay::ShouldHold(const Connection& connection, const RelayedSegment& segment) {
  if (!armed_) return false;
  if (IsBatchConfirmation(segment) && answer_connection_ == 0) {
    if (pass_ > 0) {
      --pass_;
      return false;
    }
    if (point_ == HoldPoint::kConfirmRequest) {
      armed_ = false;
      return true;
    }
    answer_connection_ = connection.id;
    return false;
  }
  if (segment.direction == RelayDirection::kToSender && answer_connection_ == connection.id &&
      segment.type == kStatusType) {
    armed_ = false;
    answer_connection_ = 0;
    return true;
  }
  return false;
}

// Runs on one thread per connection and direction: it reads a whole segment, decides its fate
// under the lock, then forwards it with the lock released, so that a slow reader does not stall
// the other pumps.
void SegmentRelay::Pump(const std::shared_ptr<Connection>& connection, RelayDirection direction) {
  const int from = direction == RelayDirection::kToReceiver ? connection->sender : connection->receiver;
  const int to = direction == RelayDirection::kToReceiver ? connection->receiver : connection->sender;
  std::vector<uint8_t> segment;
  for (;;) {
    segment.resize(kHeaderLength);
    if (!ReadAll(from, segment.data(), kHeaderLength)) break;
    const uint32_t length = Word(segment.data() + 4, true);
    // Checked before the resize: the lower bound keeps length - kHeaderLength from wrapping
    // around, the upper one limits the allocation.
    if (length < kHeaderLength || length > kLongestSegment) break;
    segment.resize(length);
    if (!ReadAll(from, segment.data() + kHeaderLength, length - kHeaderLength)) break;

    RelayedSegment passed;
    passed.connection = connection->id;
    passed.direction = direction;
    passed.type = segment[9];
    passed.flags = segment[10];
    passed.length = length;
    // The sequence number fills bytes 32 to 35, hence the 36, and follows the byte order named in
    // byte 8, unlike the length, which is read as big-endian in either case.
    if (passed.type == kMessageType && length >= 36) passed.sequence = Word(&segment[32], segment[8] == kBigEndian);
    bool swallowed = false;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (direction == RelayDirection::kToSender) {
        // answers_left_ is compared before it is lowered: after SwallowAnswersAfter(2) two status
        // segments pass (at 2, then 1) and the third finds 0, which makes its connection the black
        // hole. From then on whatever comes back on that connection is dropped, heartbeats
        // included.
        if (black_hole_ == connection->id) {
          swallowed = true;
        } else if (answers_left_ >= 0 && passed.type == kStatusType && answers_left_-- == 0) {
          answers_left_ = -1;
          black_hole_ = connection->id;
          swallowed = true;
        }
      }
      if (swallowed) {
        passed.held = true;
      } else if (ShouldHold(*connection, passed)) {
        passed.held = true;
        log_.push_back(passed);
        // Published before the wait, so WaitHeld() returns while the segment is still held here.
        held_connection_ = connection->id;
        cut_ = false;
        answer_held_ = false;
        changed_.notify_all();
        // The wait gives up the lock, so the other pumps run on meanwhile; Cut() or the destructor
        // ends it, CutAll() does not.
        changed_.wait(hold, [&] { return cut_ || stopping_; });
        if (answer_held_ && !stopping_) {
          // Written before the shutdown, so it arrives ahead of the end.
          std::vector<uint8_t> answer(segment.begin(), segment.begin() + kHeaderLength);
          // The copied header keeps the held segment's byte order and unit of work; the length
          // becomes 0, 0, 0, 28, big-endian.
          answer[4] = answer[5] = answer[6] = 0;
          answer[7] = kHeaderLength;
          answer[9] = held_answer_.type;
          answer[10] = held_answer_.flags;
          // While no status segment has come back yet, lastAnswer is empty and the held request's
          // own unit of work stays.
          if (held_answer_.lastConfirmed && connection->lastAnswer.size() >= kHeaderLength) {
            std::copy(connection->lastAnswer.begin() + kLuwOffset, connection->lastAnswer.begin() + kLuwOffset + 8,
                      answer.begin() + kLuwOffset);
          }
          WriteAll(connection->sender, answer.data(), answer.size());
        }
        // Shut before held_connection_ returns to 0, because Cut() takes that 0 to mean that both
        // sides are down.
        connection->Shut();
        held_connection_ = 0;
        cut_ = false;
        answer_held_ = false;
        break;
      }
      if (direction == RelayDirection::kToSender && passed.type == kStatusType) connection->lastAnswer = segment;
      // Logged before it is written, so Log() and WaitForwarded() can show a segment a moment
      // before the other side has it.
      log_.push_back(passed);
    }
    changed_.notify_all();
    if (swallowed) continue;
    if (!WriteAll(to, segment.data(), segment.size())) {
      // The sending side is gone: what the receiving side still sends is
      // dropped while its side stays open.
      if (direction == RelayDirection::kToSender && KeepsReceiverSide()) continue;
      break;
    }
  }
  // With the receiver's side kept open only the sender's socket is shut: the opposite pump goes on
  // reading, finds its writes failing and drops what it reads.
  if (direction == RelayDirection::kToReceiver && KeepsReceiverSide()) {
    shutdown(connection->sender, SHUT_RDWR);
  } else {
    connection->Shut();
  }
  // A Cut() waits for the held segment to be let go.
  changed_.notify_all();
}

// Takes lock_ itself, which is not recursive, so Pump() calls it only outside its locked block. It
// gives false once the relay stops, so that the pumps can end.
bool SegmentRelay::KeepsReceiverSide() {
  std::lock_guard<std::mutex> hold(lock_);
  return keep_receiver_open_ && !stopping_;
}

void SegmentRelay::KeepReceiverSideOpen() {
  std::lock_guard<std::mutex> hold(lock_);
  keep_receiver_open_ = true;
}

void SegmentRelay::SwallowAnswersAfter(int answers) {
  std::lock_guard<std::mutex> hold(lock_);
  answers_left_ = answers;
}

void SegmentRelay::Hold(HoldPoint point, int pass) {
  std::lock_guard<std::mutex> hold(lock_);
  armed_ = true;
  point_ = point;
  pass_ = pass;
  answer_connection_ = 0;
}

bool SegmentRelay::WaitHeld(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, timeout, [&] { return held_connection_ != 0; });
}

void SegmentRelay::Cut() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (held_connection_ == 0) return;
    cut_ = true;
  }
  changed_.notify_all();
  // The held pump shuts its connection before it lets go of the segment.
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return held_connection_ == 0; });
}

void SegmentRelay::AnswerHeldAndCut(const StandInAnswer& answer) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (held_connection_ == 0) return;
    answer_held_ = true;
    held_answer_ = answer;
  }
  // Cut() locks again, so the lock had to be released first; the answer is stored before cut_ is
  // set, so the pump finds it when it wakes.
  Cut();
}

void SegmentRelay::CutAll() {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& connection : connections_) connection->Shut();
}

bool SegmentRelay::WaitForwarded(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, timeout, [&] { return log_.size() >= count; });
}

std::vector<RelayedSegment> SegmentRelay::Log() const {
  std::lock_guard<std::mutex> hold(lock_);
  return log_;
}

std::vector<uint32_t> MessagesPerBatch(const std::vector<RelayedSegment>& log) {
  std::map<int, uint32_t> open;
  std::vector<uint32_t> batches;
  for (const RelayedSegment& segment : log) {
    if (segment.direction != RelayDirection::kToReceiver) continue;
    // Counted before the confirmation test, so a segment that both begins a message and asks to
    // confirm falls in its own batch. Three one-segment messages with the request on the third
    // give 3; a confirming status segment right after gives 0. Messages not yet confirmed when the
    // log ends are left out.
    if (segment.type == kMessageType && (segment.flags & kFirstSegment) != 0) ++open[segment.connection];
    if (IsBatchConfirmation(segment)) {
      batches.push_back(open[segment.connection]);
      open[segment.connection] = 0;
    }
  }
  return batches;
}

}  // namespace yk::testing
