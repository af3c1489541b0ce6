// The segment relay between two plain sockets: what it forwards and logs,
// the batch points it holds, and how a cut or a closing side ends both.
#include "testing/segment_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "testing/yk_testing.h"

namespace {

using yk::testing::HoldPoint;
using yk::testing::RelayDirection;
using yk::testing::SegmentRelay;

constexpr uint8_t kMessage = 4;
constexpr uint8_t kStatus = 5;
constexpr uint8_t kHeartbeat = 9;
constexpr uint8_t kResync = 2;
constexpr uint8_t kConfirm = 0x01;
constexpr uint8_t kFirst = 0x10;
constexpr uint8_t kLast = 0x20;

// A segment of `type`: a message segment carries `sequence` in the byte
// order `order` (1 big, 2 little) and `extra` bytes of data.
std::vector<uint8_t> Segment(uint8_t type, uint8_t flags, uint32_t sequence = 0, uint8_t order = 2,
                             size_t extra = 0) {
  std::vector<uint8_t> segment(type == kMessage ? 48 + extra : 28, 0);
  std::memcpy(segment.data(), "TSH ", 4);
  const uint32_t length = static_cast<uint32_t>(segment.size());
  for (int i = 0; i < 4; ++i) segment[4 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  segment[8] = order;
  segment[9] = type;
  segment[10] = flags;
  if (type == kMessage) {
    for (int i = 0; i < 4; ++i) {
      segment[32 + i] = static_cast<uint8_t>(order == 1 ? sequence >> (24 - 8 * i) : sequence >> (8 * i));
    }
  }
  return segment;
}

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

  bool Send(const std::vector<uint8_t>& segment) const {
    return send(fd_, segment.data(), segment.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(segment.size());
  }
  // The next segment, or nullopt at the end of the stream or after 30 s.
  std::optional<std::vector<uint8_t>> Receive() const {
    std::vector<uint8_t> segment(28);
    if (!ReadAll(segment.data(), 28)) return std::nullopt;
    const uint32_t length = (uint32_t{segment[4]} << 24) | (uint32_t{segment[5]} << 16) |
                            (uint32_t{segment[6]} << 8) | segment[7];
    segment.resize(length);
    if (!ReadAll(segment.data() + 28, length - 28)) return std::nullopt;
    return segment;
  }
  // True when the peer ended the stream (or reset it) within 30 s.
  bool Ended() const {
    uint8_t byte;
    struct pollfd p {fd_, POLLIN, 0};
    return poll(&p, 1, 30000) == 1 && recv(fd_, &byte, 1, 0) <= 0;
  }
  // True when nothing arrives within a short look (a held segment stays
  // away however long one looks; this only keeps the test short).
  bool Quiet() const {
    struct pollfd p {fd_, POLLIN, 0};
    return poll(&p, 1, 200) == 0;
  }

 private:
  bool ReadAll(uint8_t* data, size_t length) const {
    while (length > 0) {
      struct pollfd p {fd_, POLLIN, 0};
      if (poll(&p, 1, 30000) != 1) return false;
      const ssize_t n = recv(fd_, data, length, 0);
      if (n <= 0) return false;
      data += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }
  int fd_;
};

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A receiving side listening on a free loopback port, a relay in front of
// it and a sending side connected through the relay.
class SegmentRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = Socket(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener_.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_.fd(), 4), 0);
    ASSERT_EQ(getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    target_ = ntohs(address.sin_port);
    relay_ = std::make_unique<SegmentRelay>([this] { return target_.load(); });
    ASSERT_NE(relay_->port(), 0);
  }

  // Connects a sender through the relay and accepts its onward connection.
  void Connect(Socket* sender, Socket* receiver) {
    *sender = Socket(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(relay_->port());
    ASSERT_EQ(connect(sender->fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct pollfd p {listener_.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    *receiver = Socket(accept(listener_.fd(), nullptr, nullptr));
    ASSERT_GE(receiver->fd(), 0);
  }

  Socket listener_;
  std::atomic<uint16_t> target_{0};
  std::unique_ptr<SegmentRelay> relay_;
};

TEST_F(SegmentRelayTest, ForwardsSegmentsBothWaysUnchangedAndLogsThem) {
  Socket sender, receiver;
  ASSERT_NO_FATAL_FAILURE(Connect(&sender, &receiver));
  const std::vector<std::vector<uint8_t>> outbound = {
      Segment(kMessage, kFirst | kLast, 7, 2, 5000), Segment(kMessage, kFirst, 0x01020304, 1, 100),
      Segment(kMessage, kLast | kConfirm, 0x01020304, 1, 3)};
  for (const auto& segment : outbound) {
    ASSERT_TRUE(sender.Send(segment));
    EXPECT_EQ(receiver.Receive(), segment);
  }
  const std::vector<uint8_t> answer = Segment(kStatus, 0);
  ASSERT_TRUE(receiver.Send(answer));
  EXPECT_EQ(sender.Receive(), answer);

  const auto log = relay_->Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].sequence, 7u);
  EXPECT_EQ(log[0].length, 5048u);
  EXPECT_EQ(log[1].sequence, 0x01020304u);
  EXPECT_EQ(log[2].flags, kLast | kConfirm);
  EXPECT_EQ(log[3].direction, RelayDirection::kToSender);
  EXPECT_EQ(log[3].type, kStatus);
  for (const auto& segment : log) {
    EXPECT_EQ(segment.connection, 1);
    EXPECT_FALSE(segment.held);
  }
  EXPECT_EQ(yk::testing::MessagesPerBatch(log), std::vector<uint32_t>{2});
}

TEST_F(SegmentRelayTest, HoldsTheChosenBatchPointAndCutsBothSides) {
  for (HoldPoint point : {HoldPoint::kConfirmRequest, HoldPoint::kConfirmAnswer}) {
    SCOPED_TRACE(point == HoldPoint::kConfirmRequest ? "request" : "answer");
    Socket sender, receiver;
    ASSERT_NO_FATAL_FAILURE(Connect(&sender, &receiver));
    relay_->Hold(point, 1);
    // Heartbeats and resynchronisation ask for confirmation too but end no
    // batch: they pass and are not counted.
    for (uint8_t type : {kHeartbeat, kResync}) {
      ASSERT_TRUE(sender.Send(Segment(type, kConfirm)));
      ASSERT_TRUE(receiver.Receive().has_value());
      ASSERT_TRUE(receiver.Send(Segment(kStatus, 0)));
      ASSERT_TRUE(sender.Receive().has_value());
    }
    // The first batch passes whole.
    ASSERT_TRUE(sender.Send(Segment(kMessage, kFirst | kLast | kConfirm, 1)));
    ASSERT_TRUE(receiver.Receive().has_value());
    ASSERT_TRUE(receiver.Send(Segment(kStatus, 0)));
    ASSERT_TRUE(sender.Receive().has_value());
    // The second batch is held at the chosen point.
    ASSERT_TRUE(sender.Send(Segment(kMessage, kFirst | kLast, 2)));
    ASSERT_TRUE(receiver.Receive().has_value());
    ASSERT_TRUE(sender.Send(Segment(kStatus, kConfirm)));
    if (point == HoldPoint::kConfirmRequest) {
      ASSERT_TRUE(relay_->WaitHeld());
      EXPECT_TRUE(receiver.Quiet());
    } else {
      ASSERT_TRUE(receiver.Receive().has_value());
      ASSERT_TRUE(receiver.Send(Segment(kStatus, 0)));
      ASSERT_TRUE(relay_->WaitHeld());
      EXPECT_TRUE(sender.Quiet());
    }
    const auto log = relay_->Log();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().held);
    EXPECT_EQ(log.back().direction,
              point == HoldPoint::kConfirmRequest ? RelayDirection::kToReceiver : RelayDirection::kToSender);
    relay_->Cut();
    EXPECT_TRUE(sender.Ended());
    EXPECT_TRUE(receiver.Ended());
  }
}

// A held confirm request answered in the receiving side's place: the
// request's header with the type and flags asked for, naming the request's
// unit of work or the last answer's; then both sides end, and the receiving
// side never saw the request.
TEST_F(SegmentRelayTest, AnswersAHeldRequestInTheReceivingSidesPlace) {
  const std::vector<uint8_t> lastLuw = {'L', 'A', 'S', 'T', 'L', 'U', 'W', '1'};
  const std::vector<uint8_t> heldLuw = {'H', 'E', 'L', 'D', 'L', 'U', 'W', '2'};
  for (const bool lastConfirmed : {false, true}) {
    SCOPED_TRACE(lastConfirmed ? "the last answer's unit of work" : "the request's unit of work");
    Socket sender, receiver;
    ASSERT_NO_FATAL_FAILURE(Connect(&sender, &receiver));
    relay_->Hold(HoldPoint::kConfirmRequest, 1);
    ASSERT_TRUE(sender.Send(Segment(kMessage, kFirst | kLast | kConfirm, 1)));
    ASSERT_TRUE(receiver.Receive().has_value());
    std::vector<uint8_t> confirmation = Segment(kStatus, 0);
    std::copy(lastLuw.begin(), lastLuw.end(), confirmation.begin() + 12);
    ASSERT_TRUE(receiver.Send(confirmation));
    ASSERT_TRUE(sender.Receive().has_value());

    std::vector<uint8_t> request = Segment(kMessage, kFirst | kLast | kConfirm, 2, 2, 10);
    std::copy(heldLuw.begin(), heldLuw.end(), request.begin() + 12);
    request[24] = 0x35;  // the sending side's CCSID
    ASSERT_TRUE(sender.Send(request));
    ASSERT_TRUE(relay_->WaitHeld());
    relay_->AnswerHeldAndCut({kHeartbeat, 0x0C, lastConfirmed});

    std::vector<uint8_t> expected(request.begin(), request.begin() + 28);
    expected[4] = expected[5] = expected[6] = 0;
    expected[7] = 28;
    expected[9] = kHeartbeat;
    expected[10] = 0x0C;
    const std::vector<uint8_t>& luw = lastConfirmed ? lastLuw : heldLuw;
    std::copy(luw.begin(), luw.end(), expected.begin() + 12);
    EXPECT_EQ(sender.Receive(), expected);
    EXPECT_TRUE(sender.Ended());
    EXPECT_TRUE(receiver.Ended()) << "the request reached the receiving side";
  }
}

TEST_F(SegmentRelayTest, ASideThatClosesEndsTheOtherAndTheNextConnectionGoesToTheCurrentTarget) {
  Socket sender, receiver;
  ASSERT_NO_FATAL_FAILURE(Connect(&sender, &receiver));
  { Socket gone = std::move(receiver); }
  EXPECT_TRUE(sender.Ended());

  // With no receiving side the relay turns a connection away.
  const uint16_t port = target_;
  target_ = 0;
  Socket refused(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = Loopback(relay_->port());
  ASSERT_EQ(connect(refused.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(refused.Ended());

  target_ = port;
  Socket second, onward;
  ASSERT_NO_FATAL_FAILURE(Connect(&second, &onward));
  ASSERT_TRUE(second.Send(Segment(kStatus, kConfirm)));
  ASSERT_TRUE(onward.Receive().has_value());
  EXPECT_EQ(relay_->Log().back().connection, 2);
}

}  // namespace
