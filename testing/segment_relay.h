// A TCP relay for channel tests: it sits on loopback between a sending and
// a receiving channel agent, forwards whole segments both ways, keeps a log
// of what passed, and can hold a chosen segment of a batch so that the test
// acts (kills a process) at an exact point of the batch's confirmation.
//
// The relay listens on one loopback port for its whole life, so a sender
// whose connection name points at it keeps its sync key across restarts of
// either side. Each connection it accepts is joined to the port `target`
// gives at that moment (the receiving side may have been restarted on
// another port). A side that closes or dies ends its connection: the relay
// then closes the other side too, as a broken network would.
//
// Segments are read by their 28-byte header (the length at offset 4, big
// endian); a segment longer than 1 MiB or shorter than its header ends the
// connection. Every method may be called from any thread; the relay's own
// threads end when it is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace yk::testing {

enum class RelayDirection : uint8_t {
  kToReceiver,  // from the side that connected to the relay
  kToSender,    // from the side the relay connected to
};

// One segment as it passed (or was held).
struct RelayedSegment {
  int connection = 0;  // 1, 2, ... in the order accepted
  RelayDirection direction = RelayDirection::kToReceiver;
  uint8_t type = 0;
  uint8_t flags = 0;
  uint32_t length = 0;
  uint32_t sequence = 0;  // SeqNumber of a message segment, else 0
  bool held = false;      // held by a rule and never forwarded
};

// The points of a batch at which the relay can hold it.
enum class HoldPoint {
  kConfirmRequest,  // the sender's segment that asks to confirm a batch
  kConfirmAnswer,   // the receiver's answer to that request
};

// A bare 28-byte answer the relay gives in the receiving side's place: the
// held request's header with `type` and `flags`, naming the held request's
// unit of work, or (`lastConfirmed`) that of the last status segment that
// passed to the sending side on the connection: the batch confirmed
// before, so that flags 0 give its confirmation a second time.
struct StandInAnswer {
  uint8_t type = 5;
  uint8_t flags = 0;
  bool lastConfirmed = false;
};

class SegmentRelay {
 public:
  // Listens on a free loopback port; `target` names the receiving side's
  // port for each new connection (0: none, the connection is closed).
  explicit SegmentRelay(std::function<uint16_t()> target);
  ~SegmentRelay();
  SegmentRelay(const SegmentRelay&) = delete;
  SegmentRelay& operator=(const SegmentRelay&) = delete;

  // The relay's port; 0 when it could not listen.
  uint16_t port() const { return port_; }

  // Holds the next batch whose confirmation is asked for after `pass` more
  // batch confirmations went through: its confirm request, or the answer to
  // it. A batch confirmation is a message or status segment from the sender
  // that carries the confirm-request flag (heartbeats and resynchronisation
  // do not count). Replaces a hold armed before.
  void Hold(HoldPoint point, int pass = 0);
  // Waits until a segment is held; false after the time-out.
  bool WaitHeld(std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // Drops the held segment and closes both sides of its connection.
  void Cut();
  // Answers a held confirm request in the receiving side's place before the
  // cut: the sending side gets `answer`, and then the connection ends as
  // with Cut(). The receiving side never sees the request, so it confirms
  // nothing.
  void AnswerHeldAndCut(const StandInAnswer& answer);

  // From now on a side that connected to the relay and goes away leaves the
  // other side open, as a half-open connection or a relay that keeps it
  // would: what the receiving side sends then is read and dropped.
  void KeepReceiverSideOpen();
  // The next connection on which `answers` status segments have passed to
  // the sending side (the negotiation's acceptance counts) passes none
  // after them: its partner no longer answers, while everything else goes
  // on. Later connections pass everything again.
  void SwallowAnswersAfter(int answers);

  // Waits until at least `count` segments have passed in all; false after
  // the time-out.
  bool WaitForwarded(size_t count, std::chrono::milliseconds timeout);
  // Closes every open connection (both sides).
  void CutAll();

  std::vector<RelayedSegment> Log() const;

 private:
  struct Connection;
  void AcceptLoop();
  void Pump(const std::shared_ptr<Connection>& connection, RelayDirection direction);
  bool KeepsReceiverSide();
  // Decides under the lock whether the segment is held.
  bool ShouldHold(const Connection& connection, const RelayedSegment& segment);

  std::function<uint16_t()> target_;
  int listener_ = -1;
  uint16_t port_ = 0;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<RelayedSegment> log_;
  std::vector<std::shared_ptr<Connection>> connections_;
  int next_connection_ = 1;
  // The armed hold.
  bool armed_ = false;
  HoldPoint point_ = HoldPoint::kConfirmRequest;
  int pass_ = 0;
  int answer_connection_ = 0;  // the connection whose next answer is held
  // The held segment's connection (0: nothing held).
  int held_connection_ = 0;
  bool cut_ = false;
  // The answer the held pump sends before the cut, when one is asked for.
  bool answer_held_ = false;
  StandInAnswer held_answer_;
  bool keep_receiver_open_ = false;
  // Answers still to pass before the black hole (-1: none armed), and the
  // connection that became one (0: none).
  int answers_left_ = -1;
  int black_hole_ = 0;

  std::thread acceptor_;
  std::vector<std::thread> pumps_;
};

// True for a sender's segment that asks to confirm a batch: a message or
// status segment with the confirm-request flag.
bool IsBatchConfirmation(const RelayedSegment& segment);

// Counts of messages per batch confirmation of the sending side in `log`:
// message segments that begin a message, up to and with each confirm
// request of a batch, per connection.
std::vector<uint32_t> MessagesPerBatch(const std::vector<RelayedSegment>& log);

}  // namespace yk::testing
