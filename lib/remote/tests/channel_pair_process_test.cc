// Channels between two installations run by their real programs (the
// daemons, ykchanrun, yklistener and ykresponder), driven as an
// administrator runs them: what arrives, what stays behind and how each
// run of the sending program ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cmd/remote/tests/listener_test_support.h"
#include "lib/remote/tests/channel_pair_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::Child;

constexpr auto kLongWait = std::chrono::seconds(300);

bool AllPersistent(uint32_t) { return true; }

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
