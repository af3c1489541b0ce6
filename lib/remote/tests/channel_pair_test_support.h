// Test support of channels between two installations, each side in its own
// real processes, so that any of them can be killed:
//
// - installation A is the test's own: QM1 in its daemon (the fixture's
//   daemon_), the transmission queue XQ and the sending channel A.TO.B, run
//   by the ykchanrun program;
// - installation B lives inside A's directory: QM2 in its own daemon, the
//   queue TARGET and the receiving channels A.TO.B and A.TO.B.TWO, served by
//   the yklistener program and the ykresponder it starts per connection.
//
// The sender's connection name is the port of a SegmentRelay in the test
// process, which joins each connection to the listener's current port, so
// the sender keeps its sync key while the receiving side is restarted.
// Every wait is bounded and generous: the tests run on loaded machines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/os/process.h"
#include "lib/remote/tests/agent_test_support.h"
#include "testing/segment_relay.h"
#include "testing/yk_testing.h"

namespace yk::mca::testing {

// The process a kill matrix kills.
enum class Victim { kSendingAgent, kReceivingAgent, kSendingDaemon, kReceivingDaemon };
const char* VictimName(Victim victim);

// A message that arrived on TARGET: the index its body starts with.
struct Arrival {
  uint32_t index;
  bool persistent;
};

// How the arrivals compare with what was sent.
struct Tally {
  uint32_t lost = 0;        // persistent messages that never arrived
  uint32_t duplicated = 0;  // arrivals of a message beyond its first
  uint32_t lostNonPersistent = 0;
  uint32_t duplicatedNonPersistent = 0;
};

// Every message persistent, for Fill and Compare.
bool AllPersistent(uint32_t index);

// The first resynchronisation on a connection after connection `after` in
// a relay's log: the request's length, its answer's flags and the sequence
// number of the next message sent on that connection (0 when none was).
struct Resync {
  bool found = false;
  uint32_t length = 0;
  int answerFlags = -1;
  uint32_t nextSequence = 0;
};
Resync FindResync(const std::vector<yk::testing::RelayedSegment>& log, int after);

class ChannelPairTest : public AgentTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets up both installations with channels of `batchSize`, the relay and
  // the listener.
  void StartPair(uint32_t batchSize);
  // Puts `count` messages for TARGET at QM2 on XQ, message i (its body
  // starting with i) persistent when `persistent(i)`.
  void Fill(uint32_t count, const std::function<bool(uint32_t)>& persistent);
  // Starts ykchanrun for A.TO.B.
  void StartSender();
  // Kills the victim with SIGKILL; false when it was not running (no
  // responder runs between two sessions).
  bool Kill(Victim victim);
  // Waits until the sender and every responder have ended, then starts
  // again what died: either daemon with its queue manager, the listener.
  void Recover();
  // Runs the sender until a run ends normally (its disconnect interval)
  // with the transmission queue empty; false after ten runs that did not.
  bool RunUntilEmpty();
  // Defines at QM2 the channel `name` of `type` whose partner is at
  // `connection`.
  void DefineAtReceivingSide(const std::string& name, uint32_t type, const std::string& connection);
  // Stops (mode 0) or starts the channel `name` at QM2 through the channel
  // library; true when the call gave 0.
  bool ControlAtReceivingSide(const std::string& name, bool stop);
  // Waits until no process of installation B runs `program`; false when
  // one still runs after the long wait.
  bool ReceivingSideProgramsEnded(const std::string& program);
  // Gets every message off TARGET at QM2 and, through `*inDoubt`, whether
  // the receiver's sync record is in doubt ('Y' / 'N', 0 when none).
  std::vector<Arrival> DrainTarget(int64_t* inDoubt = nullptr);
  static Tally Compare(const std::vector<Arrival>& arrivals, uint32_t count,
                       const std::function<bool(uint32_t)>& persistent);
  // The depth of XQ; -1 when it cannot be asked.
  int32_t XmitDepth();
  // A whole-number attribute of XQ (yk::sel::GET, ...); -1 when it cannot
  // be asked.
  int32_t XmitAttribute(int32_t selector);
  // The sender's sync record on QM1; false when there is none.
  bool SenderSync(rrxChannelSync* record);
  std::string RelayConnection() const;

  std::string bHome_;
  std::unique_ptr<yk::testing::SegmentRelay> relay_;
  yk::testing::Child sender_;
  yk::testing::Child listener_;
  std::atomic<uint16_t> listenerPort_{0};
  yk::os::ProcessId bDaemon_{};
  uint32_t batchSize_ = 50;

 private:
  std::string Path(const std::string& name) const { return home() + "/" + name; }
  void StartListener();
  void RestartSendingSide();
  void RestartReceivingSide();
  void Reconnect();
};

}  // namespace yk::mca::testing
