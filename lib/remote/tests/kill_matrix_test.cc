// The kill matrix: while persistent messages flow from QM1 to QM2, the
// sending agent, the receiving agent or either daemon is killed (SIGKILL),
// at exact points of a batch (the relay holds the confirm request, or its
// answer) and at random moments; what died is started again until the
// transmission queue is empty. No persistent message may be lost or arrive
// twice.
//
// By default each side is killed once with the request held and once with
// the answer held, and the random test runs two rounds. Longer runs:
// YK_KILL_POINTS=n holds n batches of each kind per side (each later in the
// flow than the one before), YK_KILL_ROUNDS=n runs n random rounds,
// YK_KILL_SEED=s repeats the rounds of a seed a run printed and
// YK_KILL_BATCHSZ=n runs both with another batch size than 50.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/remote/batch.h"
#include "lib/remote/tests/channel_pair_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykmca.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::HoldPoint;
using yk::testing::RelayDirection;
using yk::testing::RelayedSegment;

constexpr uint32_t kMessages = 2000;
constexpr uint32_t kResyncLength = 44;
constexpr uint8_t kFirstSegment = 0x10;

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// The batch whose confirmation the relay held: its connection and the
// sequence numbers of its first and last message.
struct HeldBatch {
  HoldPoint point;
  int connection = 0;
  uint32_t first = 0;
  uint32_t last = 0;
};

// The flow the exact-point kills need: the hold of point p lets 2 + p
// batches pass on its connection and holds the next, so the holds of
// `points` points of both kinds use at most 2 * (3 + p) batches each; two
// more stay behind the last. Never less than the default flow.
uint32_t ExactPointFlow(int points, uint32_t batch) {
  const uint32_t full = std::min<uint32_t>(batch, rrxSyncMaxMsgIds);
  uint32_t batches = 2;
  for (int p = 0; p < points; ++p) batches += 2 * (3 + static_cast<uint32_t>(p));
  return std::max(kMessages, batches * full);
}

// The flow the random kills need: each round waits for at most 160 more
// segments to pass (a message is at least one), so the flow outlasts every
// round asked. Never less than the default flow.
uint32_t RandomRoundFlow(int rounds) { return std::max<uint32_t>(kMessages, 160 * static_cast<uint32_t>(rounds) + 500); }

HeldBatch FindHeld(const std::vector<RelayedSegment>& log, HoldPoint point) {
  HeldBatch held{point};
  size_t at = log.size();
  while (at > 0 && !log[at - 1].held) --at;
  if (at == 0) return held;
  held.connection = log[at - 1].connection;
  std::vector<uint32_t> current;
  std::vector<uint32_t> batch;
  for (size_t i = 0; i < at; ++i) {
    const RelayedSegment& segment = log[i];
    if (segment.connection != held.connection || segment.direction != RelayDirection::kToReceiver) continue;
    if (segment.type == 4 && (segment.flags & kFirstSegment) != 0) current.push_back(segment.sequence);
    if (yk::testing::IsBatchConfirmation(segment)) {
      batch.swap(current);
      current.clear();
    }
  }
  if (!batch.empty()) {
    held.first = batch.front();
    held.last = batch.back();
  }
  return held;
}

class KillMatrixTest : public ChannelPairTest {
 protected:
  // Ends with every message moved and both sync records settled; the
  // arrivals compared with what was sent.
  Tally FinishAndCount(uint32_t count, const std::function<bool(uint32_t)>& persistent) {
    EXPECT_TRUE(RunUntilEmpty());
    rrxChannelSync record;
    EXPECT_TRUE(SenderSync(&record));
    EXPECT_EQ(record.InDoubt, 'N');
    EXPECT_EQ(record.MsgIdCount, 0u);
    int64_t receiverDoubt = 0;
    const std::vector<Arrival> arrivals = DrainTarget(&receiverDoubt);
    EXPECT_EQ(receiverDoubt, 'N');
    return Compare(arrivals, count, persistent);
  }

  // A second channel of the same transmission queue may not start while
  // A.TO.B has a batch in doubt: it would send that batch's messages.
  void ExpectSecondChannelRefused() {
    rrxOldChannelDef second =
        AgentDefinition("A.TO.B.TWO", rrxCT_SENDER, "127.0.0.1(" + std::to_string(listenerPort_.load()) + ")");
    second.Def.BatchSize = batchSize_;
    second.Def.DiscInterval = 2;
    second.Def.HeartbeatInterval = 0;
    Define(second);
    MessageCapture capture;
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1, "QM1");
    EXPECT_NE(rriCallerEntry(Name20("A.TO.B.TWO").c_str(), &work), 0u);
    bool refused = false;
    for (const ShownMessage& message : capture.Messages()) {
      if (message.code == rrcE_CHANNEL_INDOUBT) {
        refused = true;
        EXPECT_EQ(message.text1, "A.TO.B");
      }
    }
    EXPECT_TRUE(refused);
    rrxSetTerminate(0);
    ASSERT_NO_FATAL_FAILURE(Recover());
  }
};

class ExactPointKillTest : public KillMatrixTest, public ::testing::WithParamInterface<Victim> {};

TEST_P(ExactPointKillTest, ABatchHeldAtItsConfirmationIsResentOrRemovedAfterTheKill) {
  const Victim victim = GetParam();
  const uint32_t batch = static_cast<uint32_t>(std::max(1, Setting("YK_KILL_BATCHSZ", 50)));
  const int points = std::max(1, Setting("YK_KILL_POINTS", 1));
  const uint32_t messages = ExactPointFlow(points, batch);
  ASSERT_NO_FATAL_FAILURE(StartPair(batch));
  ASSERT_NO_FATAL_FAILURE(Fill(messages, AllPersistent));
  std::vector<HeldBatch> heldBatches;
  for (int p = 0; p < points; ++p) {
    for (HoldPoint point : {HoldPoint::kConfirmRequest, HoldPoint::kConfirmAnswer}) {
      SCOPED_TRACE(std::string(point == HoldPoint::kConfirmRequest ? "request" : "answer") + " held, point " +
                   std::to_string(p));
      // A few batches of the run pass first.
      relay_->Hold(point, 2 + p);
      ASSERT_NO_FATAL_FAILURE(StartSender());
      ASSERT_TRUE(relay_->WaitHeld()) << "no batch was held";
      heldBatches.push_back(FindHeld(relay_->Log(), point));
      ASSERT_NE(heldBatches.back().last, 0u);
      ASSERT_TRUE(Kill(victim));
      relay_->Cut();
      ASSERT_NO_FATAL_FAILURE(Recover());
      if (p == 0 && point == HoldPoint::kConfirmRequest) {
        rrxChannelSync record;
        ASSERT_TRUE(SenderSync(&record));
        EXPECT_EQ(record.InDoubt, 'Y');
        EXPECT_EQ(record.MsgIdCount, batch);
        ASSERT_NO_FATAL_FAILURE(ExpectSecondChannelRefused());
      }
    }
  }
  const Tally tally = FinishAndCount(messages, AllPersistent);
  EXPECT_EQ(tally.lost, 0u);
  EXPECT_EQ(tally.duplicated, 0u);

  // The restarted sender asked how each held batch ended: a batch whose
  // answer was held had been committed by the receiver and is removed; one
  // whose request was held is sent again.
  const std::vector<RelayedSegment> log = relay_->Log();
  for (const HeldBatch& held : heldBatches) {
    const bool answerHeld = held.point == HoldPoint::kConfirmAnswer;
    SCOPED_TRACE(std::string(answerHeld ? "answer" : "request") + " held on connection " +
                 std::to_string(held.connection));
    const Resync resync = FindResync(log, held.connection);
    ASSERT_TRUE(resync.found);
    EXPECT_EQ(resync.length, kResyncLength);
    EXPECT_EQ(resync.answerFlags, answerHeld ? 0 : rfpTCF_ERROR);
    EXPECT_EQ(resync.nextSequence, answerHeld ? held.last + 1 : held.first);
  }
}

INSTANTIATE_TEST_SUITE_P(Victims, ExactPointKillTest,
                         ::testing::Values(Victim::kSendingAgent, Victim::kReceivingAgent, Victim::kSendingDaemon,
                                           Victim::kReceivingDaemon),
                         [](const ::testing::TestParamInfo<Victim>& info) { return VictimName(info.param); });

// Every fourth message is non-persistent on a fast channel: it may be lost
// with a daemon (the losses are printed) but never arrives twice.
TEST_F(KillMatrixTest, KillsAtRandomMomentsLoseNoPersistentMessageAndDuplicateNone) {
  const auto persistent = [](uint32_t i) { return i % 4 != 3; };
  const int rounds = std::max(0, Setting("YK_KILL_ROUNDS", 2));
  const uint32_t messages = RandomRoundFlow(rounds);
  const unsigned seed = static_cast<unsigned>(Setting("YK_KILL_SEED", static_cast<int>(std::random_device()() >> 1)));
  std::printf("kill rounds %d, YK_KILL_SEED=%u\n", rounds, seed);
  SCOPED_TRACE("YK_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  ASSERT_NO_FATAL_FAILURE(StartPair(static_cast<uint32_t>(std::max(1, Setting("YK_KILL_BATCHSZ", 50)))));
  ASSERT_NO_FATAL_FAILURE(Fill(messages, persistent));
  ASSERT_NO_FATAL_FAILURE(StartSender());
  for (int round = 0; round < rounds; ++round) {
    const Victim victim = static_cast<Victim>(random() % 4);
    const size_t at = relay_->Log().size() + 10 + random() % 150;
    const int pause = static_cast<int>(random() % 20);
    bool reached = false;
    while (!reached && sender_.running()) reached = relay_->WaitForwarded(at, std::chrono::seconds(1));
    if (!reached) break;  // the sender moved everything first
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    if (!Kill(victim)) continue;  // between two sessions: no responder runs
    std::printf("round %d: %s killed after %zu segments\n", round, VictimName(victim), at);
    ASSERT_NO_FATAL_FAILURE(Recover());
    ASSERT_NO_FATAL_FAILURE(StartSender());
  }
  const Tally tally = FinishAndCount(messages, persistent);
  EXPECT_EQ(tally.lost, 0u);
  EXPECT_EQ(tally.duplicated, 0u);
  EXPECT_EQ(tally.duplicatedNonPersistent, 0u);
  std::printf("non-persistent messages lost: %u\n", tally.lostNonPersistent);
}

// However large BATCHSZ is, a batch lists at most the ids one sync record
// holds.
TEST_F(KillMatrixTest, ABatchOfBatchSize9999EndsAtTheIdsOneSyncRecordHolds) {
  constexpr uint32_t kMany = 3000;
  ASSERT_NO_FATAL_FAILURE(StartPair(9999));
  ASSERT_NO_FATAL_FAILURE(Fill(kMany, AllPersistent));
  ASSERT_TRUE(RunUntilEmpty());
  const std::vector<uint32_t> batches = yk::testing::MessagesPerBatch(relay_->Log());
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches.front(), rrxSyncMaxMsgIds);
  uint32_t sent = 0;
  for (uint32_t batch : batches) {
    EXPECT_LE(batch, rrxSyncMaxMsgIds);
    sent += batch;
  }
  EXPECT_EQ(sent, kMany);
  const Tally tally = Compare(DrainTarget(), kMany, AllPersistent);
  EXPECT_EQ(tally.lost, 0u);
  EXPECT_EQ(tally.duplicated, 0u);
}

}  // namespace
