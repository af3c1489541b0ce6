// Channels between two installations run by their real programs (the
// daemons, ykchanrun, yklistener and ykresponder), driven as an
// administrator runs them: what arrives, what stays behind and how each
// run of the sending program ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/remote/tests/channel_pair_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykmca.h"

namespace {

using namespace yk::mca::testing;

bool AllPersistent(uint32_t) { return true; }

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
