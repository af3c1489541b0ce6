// Resetting a channel's sequence numbers between two installations: a
// sender channel on QM1 (this process) and a receiver channel on QM2 (a
// child with its own YKHOME), either or both with a reset pending in their
// stored definitions. A reset on the sender reaches the receiver before the
// first message; a reset on the receiver alone is a sequence error that
// loses nothing; a reset applied by a confirmed batch is cleared.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykobjects.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::Child;

constexpr uint32_t kMessages = 30;
constexpr uint32_t kBatch = 10;

// The pending reset of A.TO.B in the definition file of `qmgr`, read back
// through the library; -1 when it cannot be read.
int64_t PendingReset(const std::string& qmgr, rrxWorkArea* work) {
  rrxChannelDefHandle* handle = nullptr;
  if (rrxOpenChannelDef(1, qmgr.c_str(), nullptr, &handle, work) != 0) return -1;
  rrxOldChannelDef read;
  uint16_t length = sizeof read;
  const uint32_t rc = rrxReadOldChannelDef(handle, Name20("A.TO.B").c_str(), 0, &length, &read, work);
  rrxCloseChannelDef(handle, work);
  return rc == 0 ? static_cast<int64_t>(read.PendingResetSeq) : -1;
}

// The receiving side in installation B: QM2 with TARGET and the receiver
// channel A.TO.B, reset to argv[3] unless that is 0; it serves one
// connection on the port it writes to argv[2], then writes to argv[1] what
// arrived, its sync record and the reset still pending.
YK_CHILD_ROLE(resetting_receiver) {
  YKHCONN hconn = -1;
  if (!SecondInstallation("437", &hconn)) return 2;
  if (yk::qmsetup::LocalQueueAttributes().Define(hconn, "TARGET") != 0) return 3;
  rrxOldChannelDef receiver = AgentDefinition("A.TO.B", rrxCT_RECEIVER);
  std::memset(receiver.Def.XmitQName, ' ', sizeof receiver.Def.XmitQName);
  receiver.Def.BatchSize = kBatch;
  if (DefineChannel(hconn, "QM2", receiver) != 0) return 4;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM2");
  const uint32_t reset = static_cast<uint32_t>(std::stoul(argv[3]));
  if (reset != 0 && rrxResetChannel(Name20("A.TO.B").c_str(), reset, &work) != 0) return 5;
  ccxConvParms parms;
  if (!AcceptForResponder(argv[2], &parms)) return 6;
  Results results;
  results["responder"] = ccxResponder(&parms);
  results["count"] = static_cast<int64_t>(DrainQueue(hconn, "TARGET").size());
  rrxChannelSync record;
  if (ReadSyncRecord(hconn, "QM2", "", Name20("A.TO.B"), "", &record)) {
    results["in_doubt"] = record.InDoubt;
    results["last_seq"] = record.LastSeqNumber;
  }
  results["pending"] = PendingReset("QM2", &work);
  return WriteResults(argv[1], results) ? 0 : 9;
}

// The resets pending at the start on either side, and the sequence number
// the first message is to carry (0: the receiver refuses it).
struct ResetCase {
  const char* name;
  uint32_t senderReset;
  uint32_t receiverReset;
  uint32_t firstSequence;
};

class SequenceResetTest : public AgentTest, public ::testing::WithParamInterface<ResetCase> {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    StartQueueManagerWith(10000);
  }
  std::string ResultPath(const std::string& name) const { return home() + "/" + name + ".results"; }
  // The depth of XQ; -1 when it cannot be asked.
  int64_t XmitDepth() {
    const std::vector<int32_t> depth = yk::qmsetup::InquireQueueNumbers(hconn_, "XQ", {yk::sel::CURDEPTH});
    return depth.size() == 1 ? depth[0] : -1;
  }
};

TEST_P(SequenceResetTest, PendingResetsMeetOnTheWire) {
  const ResetCase& test = GetParam();
  Child receiving = Child::StartRole(
      "resetting_receiver", {ResultPath("receiver"), ResultPath("port"), std::to_string(test.receiverReset)});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return ReadResults(ResultPath("port")).count("port") == 1; },
                                     std::chrono::seconds(120)));
  const std::string connection = "127.0.0.1(" + std::to_string(ReadResults(ResultPath("port"))["port"]) + ")";
  rrxOldChannelDef sender = AgentDefinition("A.TO.B", rrxCT_SENDER, connection);
  sender.Def.BatchSize = kBatch;
  sender.Def.DiscInterval = 2;
  sender.Def.HeartbeatInterval = 0;
  Define(sender);
  if (test.senderReset != 0) {
    ASSERT_EQ(rrxResetChannel(Name20("A.TO.B").c_str(), test.senderReset, &work_), 0u);
  }
  ASSERT_EQ(PutTransmissionMessages(hconn_, "XQ", "TARGET", "QM2", kMessages, [](uint32_t) { return true; }), "");

  MessageCapture capture;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM1");
  const uint32_t rc = rriCallerEntry(Name20("A.TO.B").c_str(), &work);
  const std::vector<ShownMessage> shown = capture.Messages();
  ASSERT_EQ(receiving.Wait(std::chrono::seconds(300)), 0);
  Results results = ReadResults(ResultPath("receiver"));
  if (test.firstSequence != 0) {
    EXPECT_EQ(rc, 0u);
    rrxChannelSync record;
    ASSERT_TRUE(ReadSyncRecord(hconn_, "QM1", "XQ", Name20("A.TO.B"), connection, &record));
    EXPECT_EQ(record.InDoubt, 'N');
    EXPECT_EQ(results["in_doubt"], 'N');
    EXPECT_EQ(XmitDepth(), 0);
    EXPECT_EQ(results["count"], kMessages);
    // Both sides numbered the messages on from the reset.
    EXPECT_EQ(record.LastSeqNumber, test.firstSequence + kMessages - 1);
    EXPECT_EQ(results["last_seq"], test.firstSequence + kMessages - 1);
    // Applied, so cleared on both sides.
    EXPECT_EQ(PendingReset("QM1", &work_), 0);
    EXPECT_EQ(results["pending"], 0);
    return;
  }
  // The receiver expected its reset's number and got the sender's first.
  EXPECT_NE(rc, 0u);
  bool sequenceError = false;
  for (const ShownMessage& message : shown) {
    if (message.code != rrcE_MSG_SEQUENCE_ERROR) continue;
    sequenceError = true;
    EXPECT_EQ(message.insert1, 1u);
    EXPECT_EQ(message.insert2, test.receiverReset);
  }
  EXPECT_TRUE(sequenceError);
  // Nothing lost: the persistent messages wait on the transmission queue,
  // and the receiver's reset is still to be applied.
  EXPECT_EQ(XmitDepth(), kMessages);
  EXPECT_EQ(results["count"], 0);
  EXPECT_EQ(results["pending"], test.receiverReset);
  EXPECT_EQ(PendingReset("QM1", &work_), test.senderReset);
}

INSTANTIATE_TEST_SUITE_P(Resets, SequenceResetTest,
                         ::testing::Values(ResetCase{"Sender", 500, 0, 500}, ResetCase{"ReceiverAlone", 0, 700, 0},
                                           ResetCase{"Both", 300, 300, 300},
                                           ResetCase{"SenderBeyondWrap", 1000000000, 0, 1}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.name; });

}  // namespace
