// Answers to a sending channel's confirm request that do not confirm its
// batch, given by the partner in place of the real one (a relay between
// the two installations answers the request and ends the connection, so
// the receiving side never sees the request and backs the batch out): the
// partner's close, the confirmation of the batch before given again, and
// the answer a heartbeat gets.
// The sender keeps the batch in doubt, and the next start asks how it
// ended and sends it again: every message arrives once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "lib/remote/batch.h"
#include "lib/remote/tests/channel_pair_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykmca.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::HoldPoint;

constexpr uint32_t kMessages = 300;
constexpr uint32_t kBatch = 20;

struct WrongAnswer {
  const char* name;
  yk::testing::StandInAnswer answer;
};
void PrintTo(const WrongAnswer& answer, std::ostream* out) { *out << answer.name; }

class PartnerAnswerTest : public ChannelPairTest, public ::testing::WithParamInterface<WrongAnswer> {};

TEST_P(PartnerAnswerTest, AnAnswerThatConfirmsNothingLeavesTheBatchInDoubtAndItArrivesOnce) {
  ASSERT_NO_FATAL_FAILURE(StartPair(kBatch));
  ASSERT_NO_FATAL_FAILURE(Fill(kMessages, AllPersistent));
  // Two batches are confirmed first, so that there is a confirmation to give
  // again.
  relay_->Hold(HoldPoint::kConfirmRequest, 2);
  ASSERT_NO_FATAL_FAILURE(StartSender());
  ASSERT_TRUE(relay_->WaitHeld()) << "no batch was held";
  const int held = relay_->Log().back().connection;
  relay_->AnswerHeldAndCut(GetParam().answer);
  ASSERT_NO_FATAL_FAILURE(Recover());
  EXPECT_NE(sender_.Wait(std::chrono::seconds(180)), 0) << "the run ended as if nothing had gone wrong";

  rrxChannelSync record;
  ASSERT_TRUE(SenderSync(&record));
  EXPECT_EQ(record.InDoubt, 'Y') << "the batch was taken as confirmed";
  EXPECT_EQ(record.MsgIdCount, kBatch);
  EXPECT_EQ(XmitDepth(), static_cast<int32_t>(kMessages - 2 * kBatch)) << "its messages left the queue";

  ASSERT_TRUE(RunUntilEmpty());
  ASSERT_TRUE(SenderSync(&record));
  EXPECT_EQ(record.InDoubt, 'N');
  int64_t receiverDoubt = 0;
  const Tally tally = Compare(DrainTarget(&receiverDoubt), kMessages, AllPersistent);
  EXPECT_EQ(receiverDoubt, 'N');
  EXPECT_EQ(tally.lost, 0u);
  EXPECT_EQ(tally.duplicated, 0u);

  // The next start asked, and heard that the batch was never committed.
  const Resync resync = FindResync(relay_->Log(), held);
  EXPECT_TRUE(resync.found);
  EXPECT_EQ(resync.answerFlags, rfpTCF_ERROR);
}

// Each names the held batch's unit of work but the repeated confirmation.
INSTANTIATE_TEST_SUITE_P(
    Answers, PartnerAnswerTest,
    ::testing::Values(WrongAnswer{"PartnersClose", {rfpTST_STATUS_DATA, rfpTCF_CLOSE_CHANNEL, false}},
                      WrongAnswer{"CloseAskedForAlso",
                                  {rfpTST_STATUS_DATA, rfpTCF_CLOSE_CHANNEL | rfpTCF_REQUEST_CLOSE, false}},
                      WrongAnswer{"PreviousBatchConfirmedAgain", {rfpTST_STATUS_DATA, 0, true}},
                      WrongAnswer{"HeartbeatAnswer", {rfpTST_HEARTBEAT, 0, false}}),
    [](const ::testing::TestParamInfo<WrongAnswer>& info) { return info.param.name; });

}  // namespace
