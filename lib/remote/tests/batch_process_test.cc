// Messages between two installations: a sender channel on QM1 (this
// process) moves persistent messages from its transmission queue to a
// receiver channel on QM2 (a child with its own YKHOME) over loopback TCP,
// in confirmed batches. Every message arrives once, in order, both sides'
// sync records end settled, each side puts its started and stopped events,
// and the sender's initiator learns of the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/client/transport_binding.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykobjects.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::Child;

constexpr uint32_t kBodyLength = 1024;

// The index numbers of the messages on `queue`, got in queue order.
std::vector<uint32_t> DrainIndexes(YKHCONN hconn, const char* queue) {
  std::vector<uint32_t> indexes;
  for (const GotMessage& got : DrainQueue(hconn, queue)) {
    uint32_t index = UINT32_MAX;
    if (got.data.size() == kBodyLength) std::memcpy(&index, got.data.data(), sizeof index);
    indexes.push_back(index);
  }
  return indexes;
}

// The messages on SYSTEM.CHANNEL.SYNCQ: one per sync record once its
// batches are settled (a record in doubt has a second one); -1 when the
// queue cannot be inquired.
int64_t SyncQueueDepth(YKHCONN hconn) {
  const std::vector<int32_t> depth = yk::qmsetup::InquireQueueNumbers(hconn, "SYSTEM.CHANNEL.SYNCQ", {yk::sel::CURDEPTH});
  return depth.size() == 1 ? depth[0] : -1;
}

// The receiving side in installation B: QM2 with the queue TARGET and the
// receiver channel A.TO.B (batch size argv[3]); it listens on a port it
// writes to argv[2], serves the connection it accepts with ccxResponder and
// then writes what arrived and its sync record to argv[1].
YK_CHILD_ROLE(receiving_side) {
  YKHCONN hconn = -1;
  if (!SecondInstallation("437", &hconn)) return 2;
  if (yk::qmsetup::LocalQueueAttributes().Define(hconn, "TARGET") != 0) return 3;
  rrxOldChannelDef receiver = AgentDefinition("A.TO.B", rrxCT_RECEIVER);
  std::memset(receiver.Def.XmitQName, ' ', sizeof receiver.Def.XmitQName);
  receiver.Def.BatchSize = static_cast<uint32_t>(std::stoul(argv[3]));
  if (DefineChannel(hconn, "QM2", receiver) != 0) return 4;
  ccxConvParms parms;
  if (!AcceptForResponder(argv[2], &parms)) return 5;
  Results results;
  results["responder"] = ccxResponder(&parms);

  const std::vector<uint32_t> indexes = DrainIndexes(hconn, "TARGET");
  results["count"] = static_cast<int64_t>(indexes.size());
  int64_t inOrder = 0;
  while (inOrder < static_cast<int64_t>(indexes.size()) && indexes[inOrder] == inOrder) ++inOrder;
  results["in_order"] = inOrder;
  const std::vector<GotMessage> events = DrainQueue(hconn, "SYSTEM.ADMIN.CHANNEL.EVENT");
  results["events"] = static_cast<int64_t>(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    const ChannelEvent event = ParseChannelEvent(events[i].data);
    const std::string key = "event" + std::to_string(i);
    results[key] = event.complete ? event.reason : -1;
    results[key + "_xmitq"] = event.strings.count(3505);
    if (event.integers.count(1020) != 0) results[key + "_qualifier"] = event.integers.at(1020);
  }
  rrxChannelSync record;
  if (ReadSyncRecord(hconn, "QM2", "", Name20("A.TO.B"), "", &record)) {
    results["in_doubt"] = record.InDoubt;
    results["last_seq"] = record.LastSeqNumber;
    results["listed"] = record.MsgIdCount;
  }
  results["sync_messages"] = SyncQueueDepth(hconn);
  return WriteResults(argv[1], results) ? 0 : 9;
}

// A batch size and the number of messages moved with it.
struct BatchCase {
  uint32_t batch;
  uint32_t messages;
};

class BatchProcessTest : public AgentTest, public ::testing::WithParamInterface<BatchCase> {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    StartQueueManagerWith(10000);
  }
  std::string ResultPath(const std::string& name) const { return home() + "/" + name + ".results"; }

  // Puts what a put to TARGET at QM2 leaves on the transmission queue: a
  // persistent message behind its transmission-queue header, its body
  // starting with its index.
  void FillTransmissionQueue() {
    ASSERT_EQ(PutTransmissionMessages(hconn_, "XQ", "TARGET", "QM2", GetParam().messages,
                                      [](uint32_t) { return true; }),
              "");
  }
};

TEST_P(BatchProcessTest, PersistentMessagesArriveOnceInOrderAndBothSyncRecordsEndSettled) {
  const uint32_t batch = GetParam().batch;
  const uint32_t messages = GetParam().messages;
  Child receiving = Child::StartRole("receiving_side",
                                     {ResultPath("receiver"), ResultPath("port"), std::to_string(batch)});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return ReadResults(ResultPath("port")).count("port") == 1; },
                                     std::chrono::seconds(120)));
  const std::string connection = "127.0.0.1(" + std::to_string(ReadResults(ResultPath("port"))["port"]) + ")";
  rrxOldChannelDef sender = AgentDefinition("A.TO.B", rrxCT_SENDER, connection);
  sender.Def.BatchSize = batch;
  sender.Def.DiscInterval = 2;
  sender.Def.HeartbeatInterval = 0;
  Define(sender);
  FillTransmissionQueue();
  ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Define(hconn_, "INITQ"), 0);
  rrxWorkArea initiator;
  ASSERT_NE(FillInitiatorSlot(hconn_, "QM1", "INITQ", &initiator), nullptr);

  // The sender ends when the queue stayed empty for DISCINT.
  MessageCapture capture;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM1");
  EXPECT_EQ(rriCallerEntry(Name20("A.TO.B").c_str(), &work), 0u);
  rrxReleaseStatusTable(&initiator);
  std::vector<uint32_t> codes = capture.Codes();
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes[0], rrcI_CHANNEL_START);
  EXPECT_EQ(codes[1], rrcI_DISCINTERVAL_EXPIRED);
  EXPECT_EQ(codes[2], rrcI_NORMAL_CHANNEL_END);

  EXPECT_TRUE(DrainIndexes(hconn_, "XQ").empty());
  rrxChannelSync record;
  ASSERT_TRUE(ReadSyncRecord(hconn_, "QM1", "XQ", Name20("A.TO.B"), connection, &record));
  EXPECT_EQ(record.InDoubt, 'N');
  EXPECT_EQ(record.LastSeqNumber, messages);
  EXPECT_EQ(record.MsgIdCount, 0u);
  EXPECT_EQ(SyncQueueDepth(hconn_), 1);

  // Started and stopped normally, with the transmission queue and the
  // connection.
  const std::vector<GotMessage> events = DrainQueue(hconn_, "SYSTEM.ADMIN.CHANNEL.EVENT");
  ASSERT_EQ(events.size(), 2u);
  const ChannelEvent started = ParseChannelEvent(events[0].data);
  ChannelEvent stopped = ParseChannelEvent(events[1].data);
  EXPECT_TRUE(started.complete && stopped.complete);
  EXPECT_EQ(started.reason, 2282);
  EXPECT_EQ(stopped.reason, 2283);
  EXPECT_EQ(stopped.integers[1020], 7);
  EXPECT_EQ(stopped.integers[1013], static_cast<int32_t>(rrcI_DISCINTERVAL_EXPIRED));
  EXPECT_EQ(stopped.strings[3501], "A.TO.B");
  EXPECT_EQ(stopped.strings[3505], "XQ");
  EXPECT_EQ(stopped.strings[3506], connection);

  // The initiator learns of the normal end.
  const std::vector<GotMessage> completions = DrainQueue(hconn_, "INITQ");
  ASSERT_EQ(completions.size(), 1u);
  const GotMessage& completion = completions[0];
  EXPECT_EQ(std::string(completion.descriptor.format, 8), "YKCHCOM ");
  EXPECT_EQ(completion.descriptor.msgType, YKMT_REPORT);
  EXPECT_EQ(completion.descriptor.feedback, 262);
  ASSERT_EQ(completion.data.size(), 852u);
  EXPECT_EQ(std::string(completion.data.begin(), completion.data.begin() + 28), Name20("A.TO.B") + "        ");

  ASSERT_EQ(receiving.Wait(std::chrono::seconds(300)), 0);
  Results results = ReadResults(ResultPath("receiver"));
  // The receiver's events: no transmission queue.
  EXPECT_EQ(results["events"], 2);
  EXPECT_EQ(results["event0"], 2282);
  EXPECT_EQ(results["event1"], 2283);
  EXPECT_EQ(results["event1_qualifier"], 7);
  EXPECT_EQ(results["event0_xmitq"] + results["event1_xmitq"], 0);
  EXPECT_EQ(results["responder"], 0);
  EXPECT_EQ(results["count"], messages);
  EXPECT_EQ(results["in_order"], messages);
  EXPECT_EQ(results["in_doubt"], 'N');
  EXPECT_EQ(results["last_seq"], messages);
  EXPECT_EQ(results["listed"], 0);
  EXPECT_EQ(results["sync_messages"], 1);
}

// A batch size above what a sync record can list ends each batch at 2712
// messages.
INSTANTIATE_TEST_SUITE_P(BatchSizes, BatchProcessTest,
                         ::testing::Values(BatchCase{1, 1000}, BatchCase{50, 1000}, BatchCase{9999, 3000}),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                           return "Batch" + std::to_string(info.param.batch);
                         });

}  // namespace
