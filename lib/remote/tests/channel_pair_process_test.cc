// Channels between two installations run by their real programs (the
// daemons, ykchanrun, yklistener and ykresponder), driven as an
// administrator runs them: what arrives, what stays behind and how each
// run of the sending program ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/remote/tests/listener_test_support.h"
#include "lib/common/services/control_block.h"
#include "lib/remote/tests/channel_pair_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::Child;

constexpr auto kLongWait = std::chrono::seconds(300);

bool AllPersistent(uint32_t) { return true; }

// The channel events got off the event queue of the connection's queue
// manager, one line each: "reason qualifier code|channel|queue|partner|text1"
// (qualifier -1 and code 0 when the event has none, "-" for an absent
// string).
std::vector<std::string> EventLines(YKHCONN hconn) {
  std::vector<std::string> lines;
  for (const GotMessage& got : DrainQueue(hconn, "SYSTEM.ADMIN.CHANNEL.EVENT")) {
    ChannelEvent event = ParseChannelEvent(got.data);
    const auto text = [&](int32_t id) { return event.strings.count(id) != 0 ? event.strings[id] : std::string("-"); };
    std::ostringstream line;
    line << event.reason << ' ' << (event.integers.count(1020) != 0 ? event.integers[1020] : -1) << ' '
         << static_cast<uint32_t>(event.integers.count(1013) != 0 ? event.integers[1013] : 0) << '|' << text(3501)
         << '|' << text(3505) << '|' << text(3506) << '|' << text(3026);
    lines.push_back(line.str());
  }
  return lines;
}

// The channel events of QM2, got in its installation, to argv[1] as
// EventLines gives them.
YK_CHILD_ROLE(pair_receiving_events) {
  YKHCONN hconn = -1;
  if (!yk::common::LoadCommonServices()) return 2;
  int32_t cc = 0;
  int32_t rc = 0;
  YKCONN("QM2", &hconn, &cc, &rc);
  if (cc != YKCC_OK) return 3;
  std::ofstream out(std::string(argv[1]) + ".part");
  for (const std::string& line : EventLines(hconn)) out << line << '\n';
  out.close();
  YKDISC(&hconn, &cc, &rc);
  return std::rename((std::string(argv[1]) + ".part").c_str(), argv[1]) == 0 ? 0 : 4;
}

class ChannelPairProcessTest : public ChannelPairTest {
 protected:
  void TearDown() override {
    sendingListener_ = Child();
    ChannelPairTest::TearDown();
  }
  // Starts yklistener for QM1; its port.
  uint16_t ListenAtSendingSide() {
    sendingListener_ = Child::StartProgram("yklistener", {"-m", "QM1", "-t", "TCP", "-p", "0"});
    const int32_t pid = sendingListener_.pid();
    uint16_t port = 0;
    yk::testing::WaitUntil(
        [&] {
          if (!sendingListener_.running()) return true;
          // Until the program runs, the started process holds the test's
          // sockets, the relay's among them.
          std::error_code error;
          const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
          if (error || exe.filename() != "yklistener") return false;
          port = yk::remote::testing::ListeningPort(pid);
          return port != 0;
        },
        kLongWait);
    return port;
  }
  // Runs ykchanrun for `channel` at QM1 (`receivingSide` false) or QM2;
  // its exit code.
  int RunChannel(const std::string& channel, bool receivingSide) {
    Child run = receivingSide ? StartAtReceivingSide(channel)
                              : Child::StartProgram("ykchanrun", {"-c", Name20(channel), "-m", "QM1"});
    return run.Wait(kLongWait);
  }

  // The pair with a listener at QM1, the server S.TO.B there (with the
  // relay's address and `discInterval`) and its requester at QM2.
  void StartServerPair(uint32_t discInterval = 1) {
    ASSERT_NO_FATAL_FAILURE(StartPair(50));
    const uint16_t port = ListenAtSendingSide();
    ASSERT_NE(port, 0);
    rrxOldChannelDef server = AgentDefinition("S.TO.B", rrxCT_SERVER, RelayConnection());
    server.Def.DiscInterval = discInterval;
    Define(server);
    ASSERT_NO_FATAL_FAILURE(
        DefineAtReceivingSide("S.TO.B", rrxCT_REQUESTER, "127.0.0.1(" + std::to_string(port) + ")"));
  }

  // Starts ykchanrun for `channel` at QM2 without waiting for it.
  Child StartAtReceivingSide(const std::string& channel) {
    return Child::StartProgram("ykchanrun", {"-c", Name20(channel), "-m", "QM2"}, {"YKHOME=" + bHome_});
  }
  // Whether the status entry of `channel` at QM1 says that its program runs.
  bool ChannelRuns(const std::string& channel) {
    rrxStatusHandle* handle = nullptr;
    if (rrxAccessStatusEntry(Name20(channel).c_str(), &handle, &work_) != 0) return false;
    const bool running = handle->Entry->Status.Running != 0;
    rrxReleaseStatusEntry(handle, &work_);
    return running;
  }
  // Drains TARGET until `count` messages came in all (false when they did
  // not within the long wait); what came is added to `*arrivals`.
  bool AwaitArrivals(size_t count, std::vector<Arrival>* arrivals) {
    return yk::testing::WaitUntil(
        [&] {
          const std::vector<Arrival> more = DrainTarget();
          arrivals->insert(arrivals->end(), more.begin(), more.end());
          if (arrivals->size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(500));
          return arrivals->size() >= count;
        },
        kLongWait);
  }

  // The channel events put since the last look, at QM1 (`receivingSide`
  // false) or QM2, as EventLines gives them.
  std::vector<std::string> TakeEvents(bool receivingSide) {
    if (!receivingSide) return EventLines(hconn_);
    const std::string path = home() + "/b.events";
    std::filesystem::remove(path);
    Child take = Child::StartRole("pair_receiving_events", {path}, {"YKHOME=" + bHome_});
    EXPECT_EQ(take.Wait(kLongWait), 0);
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  Child sendingListener_;
};

// How long an idle sending channel in the tests below would wait for its
// next message: far beyond every wait of the test, so that only its
// partner's end can end it.
constexpr uint32_t kLongDiscInterval = 3000;
// How long an idle sending channel may take to see its partner's end: its
// look comes within a second, the rest is a loaded machine.
constexpr auto kSeesPartnerEnd = std::chrono::seconds(120);

// A server with a partner address of its own and its requester: either side
// may start the channel, and the server numbers its messages on from the
// same sync record whichever did.
TEST_F(ChannelPairProcessTest, AServerNumbersOnWhicheverSideStartedIt) {
  ASSERT_NO_FATAL_FAILURE(StartServerPair());

  // Started by the requester, the server sends until its queue stays empty;
  // then started by itself, and by the requester again.
  const uint32_t count = 20;
  for (const bool byRequester : {true, false, true}) {
    SCOPED_TRACE(byRequester ? "started by the requester" : "started by the server");
    ASSERT_NO_FATAL_FAILURE(Fill(count, AllPersistent));
    EXPECT_EQ(RunChannel("S.TO.B", byRequester), 0);
    // A requester's run ends when its partner closes, after the server
    // committed its last batch.
    EXPECT_EQ(XmitDepth(), 0);
    const Tally tally = Compare(DrainTarget(), count, AllPersistent);
    EXPECT_EQ(tally.lost, 0u);
    EXPECT_EQ(tally.duplicated, 0u);
  }
}

// A stopped server refuses its requester, and the refused session leaves
// the transmission queue as the stop left it: gets inhibited, every message
// there, until the server is started again.
TEST_F(ChannelPairProcessTest, AStoppedServerRefusesItsRequesterAndKeepsItsQueueInhibited) {
  ASSERT_NO_FATAL_FAILURE(StartServerPair());
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  ASSERT_EQ(rrxStopChannel(Name20("S.TO.B").c_str(), rrxSTOP_CHANNEL, 0, 0, &work), 0u);
  ASSERT_EQ(XmitAttribute(yk::sel::GET), 1);

  const uint32_t count = 10;
  ASSERT_NO_FATAL_FAILURE(Fill(count, AllPersistent));
  EXPECT_NE(RunChannel("S.TO.B", true), 0) << "the requester's run is refused";
  EXPECT_EQ(XmitAttribute(yk::sel::GET), 1) << "the refused session enabled gets";
  EXPECT_EQ(XmitDepth(), static_cast<int32_t>(count));

  // Started again, the server sends them all, once.
  EXPECT_EQ(RunChannel("S.TO.B", false), 0);
  EXPECT_EQ(XmitDepth(), 0);
  const Tally tally = Compare(DrainTarget(), count, AllPersistent);
  EXPECT_EQ(tally.lost, 0u);
  EXPECT_EQ(tally.duplicated, 0u);
}

// A receiver stopped while its sender waits idle: the sender sees its
// partner's end at once rather than at its next message, which would go
// into the dead connection and be left in doubt. What is put meanwhile
// waits on the transmission queue, out of doubt, and arrives once the
// receiver is started again.
TEST_F(ChannelPairProcessTest, AnIdleSenderEndsWhenItsReceiverIsStopped) {
  ASSERT_NO_FATAL_FAILURE(StartPair(50));
  rrxOldChannelDef sender = AgentDefinition("A.TO.B", rrxCT_SENDER, RelayConnection());
  sender.Def.DiscInterval = kLongDiscInterval;
  Define(sender);
  ASSERT_NO_FATAL_FAILURE(Fill(1, AllPersistent));
  ASSERT_NO_FATAL_FAILURE(StartSender());
  std::vector<Arrival> arrivals;
  ASSERT_TRUE(AwaitArrivals(1, &arrivals));

  ASSERT_TRUE(ControlAtReceivingSide("A.TO.B", true));
  ASSERT_NE(sender_.Wait(kSeesPartnerEnd), -1) << "the idle sender runs on after its receiver's stop";
  ASSERT_NO_FATAL_FAILURE(Fill(1, AllPersistent));
  EXPECT_EQ(XmitDepth(), 1);
  rrxChannelSync record;
  ASSERT_TRUE(SenderSync(&record));
  EXPECT_EQ(record.InDoubt, 'N');

  // Runs to the end of its queue from here on.
  sender.Def.DiscInterval = 2;
  Define(sender);
  ASSERT_TRUE(ControlAtReceivingSide("A.TO.B", false));
  ASSERT_TRUE(RunUntilEmpty());
  const std::vector<Arrival> later = DrainTarget();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].index, 0u);
}

// A requester stopped while its server waits idle, and started again: the
// server has seen its partner's end and given the channel up, so the new
// start runs instead of being refused as a channel in use for as long as
// the server's disconnect interval.
TEST_F(ChannelPairProcessTest, ARequesterStartsItsIdleServerAgainAfterItsStop) {
  ASSERT_NO_FATAL_FAILURE(StartServerPair(kLongDiscInterval));
  ASSERT_NO_FATAL_FAILURE(Fill(1, AllPersistent));
  Child requester = StartAtReceivingSide("S.TO.B");
  std::vector<Arrival> arrivals;
  ASSERT_TRUE(AwaitArrivals(1, &arrivals));
  ASSERT_TRUE(ControlAtReceivingSide("S.TO.B", true));
  ASSERT_NE(requester.Wait(kLongWait), -1) << "the stopped requester runs on";
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return !ChannelRuns("S.TO.B"); }, kSeesPartnerEnd))
      << "the idle server runs on after its requester's stop";

  // The start runs the requester's program.
  ASSERT_TRUE(ControlAtReceivingSide("S.TO.B", false));
  ASSERT_NO_FATAL_FAILURE(Fill(1, AllPersistent));
  EXPECT_TRUE(AwaitArrivals(2, &arrivals)) << "the requester's new start did not run";
  ASSERT_TRUE(ControlAtReceivingSide("S.TO.B", true));
  EXPECT_TRUE(ReceivingSideProgramsEnded("ykchanrun"));
  // Each of the two messages came once.
  EXPECT_EQ(XmitDepth(), 0);
  EXPECT_EQ(arrivals.size(), 2u);
  EXPECT_TRUE(DrainTarget().empty());
}

// A partner killed with -9 in the middle of a session, and the side that is
// left: its started event, then one stopped event that names the channel,
// its queue and partner and the connection's loss (0x20009209 with
// "TCP/IP", qualifier 8: an error). The killed side puts nothing more.
TEST_F(ChannelPairProcessTest, ThePartnerOfAChannelKilledMidSessionPutsOneStoppedEventForTheLostConnection) {
  ASSERT_NO_FATAL_FAILURE(StartPair(50));
  rrxOldChannelDef sender = AgentDefinition("A.TO.B", rrxCT_SENDER, RelayConnection());
  sender.Def.DiscInterval = kLongDiscInterval;
  Define(sender);
  const std::string started = "2282 -1 0|A.TO.B|XQ|" + RelayConnection() + "|-";
  // The receiver's definition at QM2 names XQ too (the definitions of these
  // tests are made alike).
  const std::string receiverStarted = "2282 -1 0|A.TO.B|XQ|127.0.0.1|-";
  const std::string lost = " 8 " + std::to_string(rrcE_CONNECTION_CLOSED) + "|A.TO.B|";
  for (const Victim victim : {Victim::kReceivingAgent, Victim::kSendingAgent}) {
    SCOPED_TRACE(VictimName(victim));
    ASSERT_NO_FATAL_FAILURE(Fill(1, AllPersistent));
    ASSERT_NO_FATAL_FAILURE(StartSender());
    std::vector<Arrival> arrivals;
    ASSERT_TRUE(AwaitArrivals(1, &arrivals));
    // Both agents run their loops: each has put its started event.
    std::vector<std::string> sending = TakeEvents(false);
    std::vector<std::string> receiving = TakeEvents(true);
    ASSERT_EQ(sending, std::vector<std::string>{started});
    ASSERT_EQ(receiving, std::vector<std::string>{receiverStarted});

    ASSERT_TRUE(Kill(victim));
    ASSERT_NE(sender_.Wait(kLongWait), -1);
    ASSERT_TRUE(ReceivingSideProgramsEnded("ykresponder"));
    sending = TakeEvents(false);
    receiving = TakeEvents(true);
    if (victim == Victim::kReceivingAgent) {
      EXPECT_EQ(sending, std::vector<std::string>{"2283" + lost + "XQ|" + RelayConnection() + "|TCP/IP"});
      EXPECT_EQ(receiving, std::vector<std::string>{});
    } else {
      EXPECT_EQ(sending, std::vector<std::string>{});
      EXPECT_EQ(receiving, std::vector<std::string>{"2283" + lost + "XQ|127.0.0.1|TCP/IP"});
    }
    ASSERT_NO_FATAL_FAILURE(Recover());
  }
}

class LargestBatchTest : public ChannelPairTest, public ::testing::WithParamInterface<uint32_t> {};

// The largest batch sizes list as many message ids as a sync record holds.
// A run that finds the channel's record from an earlier run reads it into
// the buffer of a whole batch, and fills that buffer with the ids of the
// batch it sends.
TEST_P(LargestBatchTest, RunsAgainOnItsOwnSyncRecord) {
  ASSERT_NO_FATAL_FAILURE(StartPair(GetParam()));
  // The first run makes the sync record.
  ASSERT_NO_FATAL_FAILURE(Fill(1, AllPersistent));
  ASSERT_NO_FATAL_FAILURE(StartSender());
  ASSERT_EQ(sender_.Wait(std::chrono::seconds(300)), 0);
  ASSERT_EQ(DrainTarget().size(), 1u);

  // The second reads it and sends more than one full batch.
  const uint32_t count = rrxSyncMaxMsgIds + 100;
  ASSERT_NO_FATAL_FAILURE(Fill(count, AllPersistent));
  ASSERT_NO_FATAL_FAILURE(StartSender());
  EXPECT_EQ(sender_.Wait(std::chrono::seconds(300)), 0);
  EXPECT_EQ(XmitDepth(), 0);
  rrxChannelSync record;
  ASSERT_TRUE(SenderSync(&record));
  EXPECT_EQ(record.InDoubt, 'N');
  EXPECT_EQ(record.LastSeqNumber, count + 1);
  const Tally tally = Compare(DrainTarget(), count, AllPersistent);
  EXPECT_EQ(tally.lost, 0u);
  EXPECT_EQ(tally.duplicated, 0u);
}

INSTANTIATE_TEST_SUITE_P(BatchSizes, LargestBatchTest, ::testing::Values(rrxSyncMaxMsgIds, 9999u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Batch" + std::to_string(info.param);
                         });

}  // namespace
