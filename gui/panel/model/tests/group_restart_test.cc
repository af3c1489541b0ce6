// Channel groups and connections used as an operator uses them, against
// the real programs in two installations on loopback TCP: what the
// operator started from outside the administration program, a group
// started again, and what is left running once a stop has ended.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cmd/servers/tests/peer_installation.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/listener.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/tests/model_test_support.h"
#include "gui/panel/model/tests/partner_support.h"
#include "lib/api/daemon_status.h"
#include "lib/os/clock.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "testing/installation_processes.h"
#include "testing/process_probe.h"
#include "yk/ykcfg.h"
#include "yk/ykmca.h"

namespace yk::panel::testing {
namespace {

using yk::testing::WaitUntil;

// The programs (their names) that run for the installation `home` itself,
// not for one inside it.
std::vector<std::string> ProgramsOf(const std::string& home) {
  std::vector<std::string> names;
  for (pid_t pid : yk::testing::InstallationProcesses(home)) {
    const std::string environ = yk::testing::ReadProcFile(pid, "environ").value_or("");
    if (environ.find(std::string("YKHOME=") + home + '\0') == std::string::npos &&
        !environ.ends_with(std::string("YKHOME=") + home)) {
      continue;
    }
    names.push_back(yk::testing::ReadProcFile(pid, "comm").value_or("?") + ' ');
  }
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name;
  return text;
}

// Gives A's listener `port` in A's qm.ini.
void ListenOn(uint16_t port) {
  const auto key = os::RegistryKey::Open(os::kProductKey);
  std::ofstream(key.QueryString("DataDir").value_or("") + "/qm.ini", std::ios::app)
      << "TCP:\n   PORT=" << port << "\n";
}

// QMA's model with its channels, its group (with the listener) of
// `channels`, and the connection of both.
struct ConnectionModel {
  explicit ConnectionModel(const std::vector<std::string>& channels) : qmgr(ModelOf("QMA")) {
    qmgr->LoadChannels(0);
    group.SetOwningQueueManager(qmgr.get());
    group.SetStartListener(1);
    for (const std::string& name : channels) group.AddChannel(name);
    connection.SetQueueManager(qmgr.get());
    connection.SetChannelGroup(&group);
  }
  std::unique_ptr<CYKQueueManager> qmgr;
  CYKChannelGroup group;
  CYKConnection connection;
};

class RunningGroupTest : public GroupTest {
 protected:
  // B up with its listener; A's sender A.TO.B started with ykscript, as an
  // operator starts it from outside, and delivering.
  void SenderStartedOutside() {
    const uint16_t port = StartPartner();
    ASSERT_NE(port, 0);
    DefineA(port);
    ASSERT_EQ(Play("START CHANNEL(A.TO.B)\n"), 0) << ScriptLog("QMA");
    ASSERT_EQ(PutPersistent("TO.B", 3), 0);
    ASSERT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == 3; }, std::chrono::seconds(60)));
  }
};

// A group whose sender runs already: the group start counts it started,
// and it goes on delivering.
TEST_F(RunningGroupTest, AGroupWhoseSenderRunsAlreadyStartsCleanly) {
  ASSERT_NO_FATAL_FAILURE(SenderStartedOutside());
  auto qmgr = StartedModel("QMA");
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  group.AddChannel("A.TO.B");
  int32_t cc = -1, rc = -1;
  group.Start(&cc, &rc, nullptr);
  EXPECT_EQ(cc, 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(group.GetStatus(), kStatusRunning);
  EXPECT_EQ(qmgr->FindChannel("A.TO.B")->GetStatus(), kStatusRunning);
  // Started again: the same.
  group.Start(&cc, &rc, nullptr);
  EXPECT_EQ(cc, 0);
  EXPECT_EQ(group.GetStatus(), kStatusRunning);
  ASSERT_EQ(PutPersistent("TO.B", 2), 0);
  EXPECT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == 5; }, std::chrono::seconds(60)));
  group.Stop(&cc, &rc, nullptr);
  EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", 0), 0u);
  qmgr->Disconnect();
}

// A connection whose group has the listener, a sender delivering to B, a
// sender whose partner is down (in retry) and a receiver that B's sender
// started through the listener: once its stop has ended, nothing of A runs
// any more, neither channel program nor listener nor daemon.
TEST_F(GroupTest, AStoppedConnectionLeavesNothingRunning) {
  const uint16_t b_port = StartPartner();
  ASSERT_NE(b_port, 0);
  DefineA(b_port);
  const uint16_t a_port = FreePort();
  ASSERT_EQ(Play("DEFINE QLOCAL(QMC) USAGE(XMITQ)\n"
                 "DEFINE CHANNEL(A.TO.C) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(QMC) SHORTRTY(10) SHORTTMR(600) +\n"
                 "  CONNAME('127.0.0.1(" + std::to_string(FreePort()) + ")')\n"),
            0)
      << ScriptLog("QMA");
  ListenOn(a_port);
  ConnectionModel model({"A.TO.B", "A.TO.C", "B.TO.A"});
  CYKQueueManager* qmgr = model.qmgr.get();
  CYKConnection& connection = model.connection;
  int32_t cc = -1, reason = -1;
  connection.Start(&cc, &reason, nullptr);
  ASSERT_EQ(cc, 0) << reason;
  ASSERT_EQ(peer_->Play("DEFINE QLOCAL(QMA) USAGE(XMITQ)\n"
                        "DEFINE CHANNEL(B.TO.A) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(QMA) +\n"
                        "  CONNAME('127.0.0.1(" + std::to_string(a_port) + ")')\n"
                        "START CHANNEL(B.TO.A)\n"),
            0)
      << peer_->Log();
  ASSERT_EQ(PutPersistent("TO.B", 2), 0);
  ASSERT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == 2; }, std::chrono::seconds(60)));
  CYKChannel* retrying = qmgr->FindChannel("A.TO.C");
  ASSERT_TRUE(WaitUntil(
      [&] {
        qmgr->GetChannelsStatus();
        CYKChannel* receiver = qmgr->FindChannel("B.TO.A");
        return receiver != nullptr && receiver->GetStatus() == kStatusRunning && retrying->GetRestartTime() != 0;
      },
      std::chrono::seconds(60)));
  qmgr->Disconnect();
  const std::string running = Joined(ProgramsOf(home()));
  for (const char* program : {"ykdaemon", "yklistener", "ykchanrun"}) {
    EXPECT_NE(running.find(program), std::string::npos) << program << " in " << running;
  }

  connection.Stop(&cc, &reason, nullptr);
  EXPECT_EQ(cc, 0) << reason;
  EXPECT_EQ(connection.GetStatus(), kStatusStopped);
  EXPECT_TRUE(WaitUntil([&] { return ProgramsOf(home()).empty(); }, std::chrono::seconds(60)))
      << Joined(ProgramsOf(home()));
}

// QMA with the sender A.TO.B (with `attributes`) to a port nobody listens
// on, in a group of its own; QMA's model.
class LoneSenderGroupTest : public GroupTest {
 protected:
  void DefineLoneSender(const std::string& attributes) {
    DefineA(FreePort(), attributes);
    qmgr_ = StartedModel("QMA");
    group_.SetOwningQueueManager(qmgr_.get());
    group_.AddChannel("A.TO.B");
    sender_ = qmgr_->FindChannel("A.TO.B");
    ASSERT_NE(sender_, nullptr);
  }
  void TearDown() override {
    os::ResetClockForTests();
    if (qmgr_) qmgr_->Disconnect();
    qmgr_.reset();
    GroupTest::TearDown();
  }
  static bool ProgramEnded() { return rrxGetHwndFromClass("zykChannelWindowClass", 0) == 0; }
  // With the clock held from now: the group started, its sender's program
  // tried and ended, and a poll planned the restart.
  void StartUntilARestartIsPlanned() {
    os::SetClockForTests(os::Now());
    int32_t cc = -1, rc = -1;
    group_.Start(&cc, &rc, nullptr);
    ASSERT_EQ(cc, 0) << rc;
    ASSERT_TRUE(WaitUntil(ProgramEnded, std::chrono::seconds(60)));
    ASSERT_EQ(qmgr_->GetChannelsStatus(), 1);
    ASSERT_NE(sender_->GetRestartTime(), 0);
  }

  std::unique_ptr<CYKQueueManager> qmgr_;
  CYKChannelGroup group_;
  CYKChannel* sender_ = nullptr;
};

// A sender whose partner is down waits for its restart; the group is
// stopped and, long after that restart was due, started again. Its new
// program fails as the first did: the poll gives it its full retry
// interval, not the restart left over from before the stop.
TEST_F(LoneSenderGroupTest, AGroupStartedAgainWaitsTheFullIntervalBeforeARestart) {
  ASSERT_NO_FATAL_FAILURE(DefineLoneSender("SHORTRTY(5) SHORTTMR(600) LONGRTY(0)"));
  ASSERT_NO_FATAL_FAILURE(StartUntilARestartIsPlanned());
  const time_t first_due = sender_->GetRestartTime();
  const int32_t retries = sender_->ShortRetriesLeft;
  int32_t cc = -1, rc = -1;
  group_.Stop(&cc, &rc, nullptr);

  os::AdvanceClockForTests(std::chrono::seconds(700));
  const time_t now = static_cast<time_t>(os::NowSinceEpoch().seconds);
  ASSERT_GT(now, first_due);
  group_.Start(&cc, &rc, nullptr);
  ASSERT_EQ(cc, 0) << rc;
  ASSERT_TRUE(WaitUntil(ProgramEnded, std::chrono::seconds(60)));
  ASSERT_EQ(qmgr_->GetChannelsStatus(), 1);
  EXPECT_EQ(sender_->GetRestartTime(), now + 600);
  EXPECT_EQ(sender_->ShortRetriesLeft, retries);
  EXPECT_EQ(sender_->GetStatus(), kStatusInTransition);
  EXPECT_TRUE(ProgramEnded());
  group_.Stop(&cc, &rc, nullptr);
}

// A sender whose partner is down waits for its restart when the operator
// stops it, from outside with a command or from the administration
// program: however long after, no poll restarts it.
TEST_F(LoneSenderGroupTest, ASenderStoppedWhileItWaitsForItsRestartIsNeverRestarted) {
  ASSERT_NO_FATAL_FAILURE(DefineLoneSender("SHORTRTY(5) SHORTTMR(60) LONGRTY(0)"));
  const std::function<void()> stops[] = {
      [&] { ASSERT_EQ(Play("STOP CHANNEL(A.TO.B)\n"), 0) << ScriptLog("QMA"); },
      [&] {
        int32_t cc = -1, rc = -1;
        sender_->Stop(&cc, &rc);
        EXPECT_EQ(cc, 0) << rc;
      },
  };
  for (size_t way = 0; way < std::size(stops); ++way) {
    SCOPED_TRACE(way);
    ASSERT_NO_FATAL_FAILURE(StartUntilARestartIsPlanned());
    stops[way]();
    for (int poll = 0; poll < 3; ++poll) {
      os::AdvanceClockForTests(std::chrono::seconds(120));
      ASSERT_EQ(qmgr_->GetChannelsStatus(), 1);
      EXPECT_EQ(sender_->GetRestartTime(), 0);
      EXPECT_NE(sender_->GetStatus(), kStatusRunning);
      EXPECT_TRUE(ProgramEnded());
    }
    os::ResetClockForTests();
  }
}

// What a stop leaves after a start that went wrong: the queue manager
// would not start (its store is gone), or its daemon was killed under the
// running connection, leaving the listener and the channel programs. Once
// the stop has ended nothing of A runs.
TEST_F(GroupTest, AStopAfterAFailedStartOrAKilledDaemonLeavesNothingRunning) {
  const uint16_t b_port = StartPartner();
  ASSERT_NE(b_port, 0);
  DefineA(b_port);
  ListenOn(FreePort());
  const auto store_gone = [&] {
    ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
    char directory[261] = {};
    ASSERT_EQ(ZYKUIniGetQueueManagerPath(0, Field("QMA").c_str(), directory, sizeof directory), 0);
    std::filesystem::remove(std::string(directory) + "ykpers.yki");
    std::filesystem::remove(std::string(directory) + "ykpers.ykc");
  };
  const auto daemon_killed = [&] {
    const os::ProcessId daemon = os::ProcessFromPid(static_cast<int32_t>(yk::api::ActiveDaemonPid()));
    ASSERT_TRUE(daemon);
    ASSERT_EQ(os::TerminateProcess(daemon), 0);
    ASSERT_EQ(os::WaitForProcess(daemon, 60'000), os::ProcessWait::Ended);
  };
  struct Case {
    const char* name;
    std::function<void()> before_start;
    std::function<void()> after_start;
    int32_t start_cc;
  };
  const Case cases[] = {
      {"daemon killed", [] {}, daemon_killed, 0},
      {"store gone", store_gone, [] {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(c.before_start());
    ConnectionModel model({"A.TO.B"});
    CYKConnection& connection = model.connection;
    int32_t cc = -1, reason = -1;
    connection.Start(&cc, &reason, nullptr);
    ASSERT_EQ(cc, c.start_cc) << reason;
    ASSERT_NO_FATAL_FAILURE(c.after_start());
    connection.UpdateStatus();
    connection.Stop(&cc, &reason, nullptr);
    EXPECT_EQ(connection.GetStatus(), kStatusStopped);
    EXPECT_TRUE(WaitUntil([&] { return ProgramsOf(home()).empty(); }, std::chrono::seconds(60)))
        << Joined(ProgramsOf(home()));
  }
}

}  // namespace
}  // namespace yk::panel::testing
