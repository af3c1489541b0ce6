// Channels started, stopped, resolved and deleted by scripts, and the
// status they keep once their programs ended: a sender in the test's own
// installation, its receiver and the listener in a second one, the
// messages crossing over loopback TCP.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>
#include <string>

#include "cmd/remote/tests/listener_test_support.h"
#include "cmd/servers/tests/peer_installation.h"
#include "cmd/servers/tests/ykscript_test_support.h"
#include "yk/ykmca.h"

namespace yk::testing {
namespace {

using yk::remote::testing::ChannelProcesses;

constexpr std::chrono::seconds kArrival{120};

// The saved status records of `channel` in the sync store of the queue
// manager of `hconn`; -1 when the store could not be read.
int SavedStatusRecords(YKHCONN hconn, const std::string& channel) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn);
  int32_t pool = 0, cc = 0, rc = 0;
  lpiQueryHpool(hconn, &pool, &cc, &rc);
  work.Hpool = pool;
  std::string name = channel;
  name.resize(20, ' ');
  rrxSyncHandle* sync = nullptr;
  int records = -1;
  if (rrxOpenSync(1, 0, &sync, &work) == 0) {
    records = 0;
    rrxSyncIndexRecord key{};
    uint8_t record[sizeof(rrxChannelSync) + rrxSyncMsgIdLength];
    for (;;) {
      uint16_t length = sizeof record;
      const uint32_t code = rrxReadSync(sync, 1, sizeof key, &key, name.c_str(), 0, &length, record, &work);
      if (code == rrcE_NOT_FOUND) break;
      if (code != 0 && code != rrcW_TRUNCATED) {
        records = -1;
        break;
      }
      ++records;
    }
    rrxCloseSync(sync, &work);
  }
  rrxReleaseStatusTable(&work);
  return records;
}

ChannelsOutput Channels() { return YkrunChannels("QM1"); }

// The line `ykrun channels` printed for `channel`, or "" when none.
std::string LineOf(const std::string& out, const std::string& channel) {
  std::string prefix = "channel " + channel;
  prefix.resize(std::string("channel ").size() + 21, ' ');
  const size_t at = out.find(prefix);
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ChannelControlTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    if (HasFatalFailure()) return;
    PlayDefaultObjects();
    connection_ = std::make_unique<Connection>();
    hold_ = std::make_unique<StatusTableHold>(connection_->handle());
    peer_ = std::make_unique<PeerInstallation>(home());
    ASSERT_TRUE(peer_->StartQueueManager("QMB"));
    ASSERT_EQ(peer_->Play("DEFINE QLOCAL(TARGET)\nDEFINE CHANNEL(A.TO.B) CHLTYPE(RCVR)\n"), 0) << peer_->Log();
    const uint16_t port = peer_->StartListener();
    ASSERT_NE(port, 0);
    ASSERT_EQ(Play("DEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
                   "DEFINE QREMOTE(TO.B) RNAME(TARGET) RQMNAME(QMB) XMITQ(QMB) DEFPSIST(YES)\n"
                   "DEFINE CHANNEL(A.TO.B) CHLTYPE(SDR) CONNAME('127.0.0.1(" +
                   std::to_string(port) + ")') XMITQ(QMB)\n"),
              0)
        << Log();
  }
  void TearDown() override {
    peer_.reset();
    hold_.reset();
    connection_.reset();
    ScriptTest::TearDown();
  }
  bool Logged(const std::string& line) const { return Log().find("\n" + line + "\n") != std::string::npos; }
  // Puts `count` persistent messages for the receiving side.
  void PutMessages(int count) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(connection_->Put("TO.B", "message " + std::to_string(i)), 0);
  }
  bool Arrived(int32_t depth) {
    return WaitUntil([&] { return peer_->QueueDepth("TARGET") == depth; }, kArrival);
  }
  // Stops the channel and waits until its program has ended.
  void Stop() {
    ASSERT_EQ(Play("STOP CHANNEL(A.TO.B)\n"), 0) << Log();
    EXPECT_TRUE(Logged("ZYK3500: STOP CHANNEL A.TO.B was successful.")) << Log();
    EXPECT_TRUE(WaitUntil([] { return ChannelProcesses().empty(); }, kArrival));
  }

  std::unique_ptr<Connection> connection_;
  std::unique_ptr<StatusTableHold> hold_;
  std::unique_ptr<PeerInstallation> peer_;
};

TEST_F(ChannelControlTest, StartMovesMessagesAndStopHoldsThem) {
  ASSERT_EQ(Play("START CHANNEL(A.TO.B)\n"), 0) << Log();
  EXPECT_TRUE(Logged("ZYK3500: START CHANNEL A.TO.B was successful.")) << Log();
  PutMessages(100);
  ASSERT_TRUE(Arrived(100)) << peer_->Log();

  // A running channel is neither started twice, resolved nor deleted.
  EXPECT_EQ(Play("START CHANNEL(A.TO.B)\nRESOLVE CHANNEL(A.TO.B) ACTION(COMMIT)\nDELETE CHANNEL(A.TO.B)\n"), 1);
  EXPECT_TRUE(Logged("ZYK3503: START CHANNEL A.TO.B failed.  Return code = 4031")) << Log();
  EXPECT_TRUE(Logged("ZYK3503: RESOLVE CHANNEL A.TO.B failed.  Return code = 4031")) << Log();
  EXPECT_TRUE(Logged("ZYK3503: DELETE CHANNEL A.TO.B failed.  Return code = 4031")) << Log();

  Stop();
  PutMessages(10);
  int32_t waiting = -1;
  ASSERT_EQ(connection_->InquireInteger(kSelectorKindLocal, "QMB", 3, &waiting), 0);
  EXPECT_EQ(waiting, 10) << "held on the transmission queue";
  EXPECT_EQ(peer_->QueueDepth("TARGET"), 100);

  // Stopped: a second stop has nothing to stop; nothing is in doubt.
  EXPECT_EQ(Play("STOP CHANNEL(A.TO.B)\nRESOLVE CHANNEL(A.TO.B) ACTION(BACKOUT)\n"), 1);
  EXPECT_TRUE(Logged("ZYK3503: STOP CHANNEL A.TO.B failed.  Return code = 4064")) << Log();
  EXPECT_TRUE(Logged("ZYK3500: RESOLVE CHANNEL A.TO.B was successful.")) << Log();

  ASSERT_EQ(Play("START CHANNEL(A.TO.B)\n"), 0) << Log();
  ASSERT_TRUE(Arrived(110)) << peer_->Log();
  ASSERT_EQ(connection_->InquireInteger(kSelectorKindLocal, "QMB", 3, &waiting), 0);
  EXPECT_EQ(waiting, 0);
  Stop();
}

// A stop followed at once by a start, in one script: the program that saw
// the stop may already be ending when the start comes, and the start must
// still leave a sender that moves what is put after it.
TEST_F(ChannelControlTest, AStopFollowedAtOnceByAStartLeavesASenderThatRuns) {
  ASSERT_EQ(Play("START CHANNEL(A.TO.B)\n"), 0) << Log();
  int32_t delivered = 0;
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(Play("STOP CHANNEL(A.TO.B)\nSTART CHANNEL(A.TO.B)\n"), 0) << Log();
    EXPECT_TRUE(Logged("ZYK3500: STOP CHANNEL A.TO.B was successful.")) << Log();
    EXPECT_TRUE(Logged("ZYK3500: START CHANNEL A.TO.B was successful.")) << Log();
    PutMessages(5);
    delivered += 5;
    ASSERT_TRUE(Arrived(delivered)) << peer_->Log();
    // The program that saw the stop may still be on its way out.
    EXPECT_TRUE(WaitUntil([] { return ChannelProcesses().size() == 1u; }, kArrival))
        << ChannelProcesses().size() << " channel programs";
  }
  Stop();
}

TEST_F(ChannelControlTest, DeleteRemovesTheDefinitionAndItsSavedStatus) {
  ASSERT_EQ(Play("START CHANNEL(A.TO.B)\n"), 0) << Log();
  PutMessages(5);
  ASSERT_TRUE(Arrived(5)) << peer_->Log();
  Stop();
  EXPECT_EQ(SavedStatusRecords(connection_->handle(), "A.TO.B"), 1);

  ASSERT_EQ(Play("DELETE CHANNEL(A.TO.B)\n"), 0) << Log();
  EXPECT_TRUE(Logged("ZYK3500: DELETE CHANNEL A.TO.B was successful.")) << Log();
  EXPECT_EQ(SavedStatusRecords(connection_->handle(), "A.TO.B"), 0);
  EXPECT_EQ(Play("START CHANNEL(A.TO.B)\nDELETE CHANNEL(A.TO.B)\n"), 1);
  EXPECT_TRUE(Logged("ZYK3503: START CHANNEL A.TO.B failed.  Return code = 4032")) << Log();
  EXPECT_TRUE(Logged("ZYK3503: DELETE CHANNEL A.TO.B failed.  Return code = 4032")) << Log();
  EXPECT_TRUE(ChannelProcesses().empty());
}

// The status a channel keeps once its program has ended, read from outside
// as a user reads it (`ykrun channels`), with nothing but the queue manager
// attached to the status table: it lasts while the queue manager runs, and
// it is read at once after a channel program or the daemon was killed.
class EndedChannelStatusTest : public ChannelControlTest {
 protected:
  void SetUp() override {
    ChannelControlTest::SetUp();
    if (HasFatalFailure()) return;
    hold_.reset();
    // Port 1 (privileged, unused): the connect is refused.
    ASSERT_EQ(Play("DEFINE QLOCAL(NOWHERE) USAGE(XMITQ)\n"
                   "DEFINE CHANNEL(A.TO.NOWHERE) CHLTYPE(SDR) SHORTRTY(0) LONGRTY(0) CONNAME('127.0.0.1(1)') "
                   "XMITQ(NOWHERE)\n"),
              0)
        << Log();
  }
  // Starts the sender and waits until 5 messages put after it arrived.
  void StartAndDeliver() {
    ASSERT_EQ(Play("START CHANNEL(A.TO.B)\n"), 0) << Log();
    PutMessages(5);
    ASSERT_TRUE(Arrived(5)) << peer_->Log();
  }
  static bool NoChannelProgram() {
    return WaitUntil([] { return ChannelProcesses().empty(); }, kArrival);
  }
};

// Nothing but the queue manager runs when the status is read: the stopped
// channel and the one that could not connect still show their state and
// the code they ended with, and a second stop finds the channel stopped.
TEST_F(EndedChannelStatusTest, AChannelThatEndedShowsItsStatusWhileTheQueueManagerRuns) {
  StartAndDeliver();
  ASSERT_EQ(Play("STOP CHANNEL(A.TO.B)\nSTART CHANNEL(A.TO.NOWHERE)\n"), 0) << Log();
  ASSERT_TRUE(NoChannelProgram());

  const ChannelsOutput channels = Channels();
  ASSERT_EQ(channels.code, 0) << channels.out;
  const std::string stopped = LineOf(channels.out, "A.TO.B");
  EXPECT_TRUE(Has(stopped, "sender") && Has(stopped, "DISABLED") && Has(stopped, "no program") &&
              Has(stopped, "last code 0x10009528"))
      << channels.out;
  const std::string failed = LineOf(channels.out, "A.TO.NOWHERE");
  EXPECT_TRUE(Has(failed, "sender") && Has(failed, "no program") && Has(failed, "last code 0x2000920"))
      << channels.out;

  EXPECT_EQ(Play("STOP CHANNEL(A.TO.B)\n"), 1);
  EXPECT_TRUE(Has(Log(), "ZYK3503: STOP CHANNEL A.TO.B failed.  Return code = 4064")) << Log();
}

// A channel program killed while it runs: its entry reads as not running
// at once, without waiting for anything to detach.
TEST_F(EndedChannelStatusTest, AKilledChannelProgramReadsAsNotRunningAtOnce) {
  StartAndDeliver();
  const std::set<int32_t> programs = ChannelProcesses();
  ASSERT_EQ(programs.size(), 1u);
  ASSERT_EQ(kill(*programs.begin(), SIGKILL), 0);
  ASSERT_TRUE(NoChannelProgram());

  const ChannelsOutput channels = Channels();
  ASSERT_EQ(channels.code, 0) << channels.out;
  const std::string line = LineOf(channels.out, "A.TO.B");
  EXPECT_TRUE(Has(line, "sender") && Has(line, "no program")) << channels.out;
}

// The daemon killed while an administration program (here the test) holds
// the status table and a channel runs: once the queue manager is started
// again, the table is read at once and the channel shows not running.
TEST_F(EndedChannelStatusTest, AfterTheDaemonWasKilledTheStatusIsReadAtOnce) {
  StartAndDeliver();
  {
    const StatusTableHold hold(connection_->handle());
    connection_.reset();
    daemon_.Kill(SIGKILL);
    ASSERT_NE(daemon_.Wait(), -1);
    ASSERT_TRUE(NoChannelProgram());
    ASSERT_TRUE(StartDaemon("QM1"));
    int32_t cc = -1, rc = -1;
    lpiStartQM(Name48("QM1").c_str(), &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;

    const ChannelsOutput channels = Channels();
    ASSERT_EQ(channels.code, 0) << channels.out;
    const std::string line = LineOf(channels.out, "A.TO.B");
    EXPECT_TRUE(Has(line, "sender") && Has(line, "no program")) << channels.out;
  }
  const ChannelsOutput channels = Channels();
  ASSERT_EQ(channels.code, 0) << channels.out;
  EXPECT_TRUE(Has(LineOf(channels.out, "A.TO.B"), "no program")) << channels.out;
}

}  // namespace
}  // namespace yk::testing
