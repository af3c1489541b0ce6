// The agent's puts in process, on a queue manager of this installation: a
// cached target handle the queue manager no longer takes is opened again
// once for each message, and the data an exception report carries stops
// at headers whose lengths cannot be followed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/remote/message_put.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykobjects.h"

namespace {

using namespace yk::mca::testing;
using yk::qmsetup::Name48;

class MessagePutTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    StartQueueManagerWith(10000, "DEAD.A");
  }

  // rriAddMessage of `body` to `queue` at QM1 as a target put, outside
  // syncpoint, without a session (so nothing is retried), with the
  // descriptor `md` (the default one when none).
  uint32_t Put(const std::string& queue, const std::string& body, YKMD md = MakeDefaultYKMD()) {
    std::string qmgr = Name48("QM1");
    std::string name = Name48(queue);
    std::memcpy(md.format, "YKSTR   ", 8);
    return rriAddMessage(&work_, 1, 1, qmgr.data(), name.data(), &md, body.data(),
                         static_cast<uint32_t>(body.size()), rriPUTAUT_DEFAULT, 0, nullptr, 0, 0);
  }

  // Changes the usage of `queue` with force, which invalidates every
  // handle open on it (their next put gives 2041).
  void ChangeUsage(const char* queue, int32_t usage) {
    yk::LpiObjectSelector selector{};
    std::memcpy(selector.eyeCatcher, "LOS ", 4);
    selector.version = 1;
    selector.kind = yk::kSelectorKindLocal;
    std::memcpy(selector.name, Name48(queue).data(), 48);
    const int32_t selectors[] = {yk::sel::USAGE};
    int32_t error = 0;
    int32_t cc = 0;
    int32_t rc = 0;
    lpiSPISet1(hconn_, 0, &selector, 1, selectors, 1, &usage, 0, nullptr, &error, &cc, &rc);
    ASSERT_EQ(rc, lpiRC_FORCE_NEEDED) << "the queue is not held open";
    lpiSPISet1(hconn_, 1, &selector, 1, selectors, 1, &usage, 0, nullptr, &error, &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
  }

  std::vector<std::string> Bodies(const char* queue) {
    std::vector<std::string> bodies;
    for (const GotMessage& got : DrainQueue(hconn_, queue)) bodies.emplace_back(got.data.begin(), got.data.end());
    return bodies;
  }
};

TEST_F(MessagePutTest, EachPutThroughAChangedHandleOpensTheQueueAgain) {
  ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Define(hconn_, "TARGET"), 0);
  ASSERT_EQ(Put("TARGET", "first"), 0u);
  // Every later message finds its cached handle changed: each one opens
  // the queue again, not only the first that does.
  const struct {
    int32_t usage;
    const char* body;
  } changes[] = {{1, "second"}, {0, "third"}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.body);
    ChangeUsage("TARGET", change.usage);
    EXPECT_EQ(Put("TARGET", change.body), 0u);
    EXPECT_EQ(work_.Error.ReturnCode, 0u);
  }
  EXPECT_EQ(Bodies("TARGET"), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(DrainQueue(hconn_, "DEAD.A").empty());
}

TEST_F(MessagePutTest, APutToAQueueDeletedMeanwhileOpensItAgainAndDeadLettersWithWhatTheOpenSays) {
  // A temporary dynamic queue, deleted when the handle that made it closes;
  // the cache's handle keeps it delete-pending (its puts give 2052).
  ASSERT_EQ(DefineModelQueue(hconn_, "MODEL"), 0);
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, Name48("MODEL").data(), 48);
  std::memcpy(od.dynamicQName, Name48("DYNAMIC").data(), 48);
  YKHOBJ maker = YKHO_NONE;
  int32_t cc = 0;
  int32_t rc = 0;
  YKOPEN(hconn_, &od, YKOO_OUTPUT, &maker, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  ASSERT_EQ(Put("DYNAMIC", "kept"), 0u);
  YKCLOSE(hconn_, &maker, YKCO_NONE, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;

  // The queue is opened again once: it is gone now, so the message goes to
  // the dead-letter queue with the open's reason, not the stale handle's.
  EXPECT_EQ(Put("DYNAMIC", "orphan"), 0u);
  const std::vector<GotMessage> dead = DrainQueue(hconn_, "DEAD.A");
  ASSERT_EQ(dead.size(), 1u);
  YKDLH dlh;
  std::memcpy(&dlh, dead[0].data.data(), sizeof dlh);
  EXPECT_EQ(dlh.reason, YKRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(std::string(dlh.destQName, 48), Name48("DYNAMIC"));
  EXPECT_EQ(std::string(dead[0].data.begin() + sizeof dlh, dead[0].data.end()), "orphan");
}

// A message put to a remote queue may carry report options a local queue
// refuses (the reports with full data, the ones not supported): at the
// target they are dropped, and the message arrives with the reports it
// asked for, instead of going to the dead-letter queue (or, without one,
// stopping the channel).
TEST_F(MessagePutTest, ReportOptionsOnlyARemotePutTakesAreDroppedAtTheTarget) {
  ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Define(hconn_, "TARGET"), 0);
  ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Define(hconn_, "REPLY"), 0);
  const struct {
    uint32_t report;
    uint32_t arriving;  // the report options the message arrives with
    int32_t feedback;   // of the report its arrival or its get makes; 0: none
  } cases[] = {
      {YKRO_ARRIVAL | YKRO_ARRIVAL_WITH_FULL_DATA, YKRO_ARRIVAL, YKFB_ARRIVAL},
      {YKRO_DELIVERY | YKRO_DELIVERY_WITH_FULL_DATA, YKRO_DELIVERY, YKFB_DELIVERY},
      {YKRO_EXPIRATION | 0x4000, YKRO_EXPIRATION, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    YKMD md = MakeDefaultYKMD();
    md.report = c.report;
    std::memcpy(md.replyToQ, Name48("REPLY").data(), 48);
    std::memcpy(md.replyToQMgr, Name48("QM1").data(), 48);
    EXPECT_EQ(Put("TARGET", "reported", md), 0u);
    const std::vector<GotMessage> arrived = DrainQueue(hconn_, "TARGET");
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].descriptor.report, c.arriving);
    const std::vector<GotMessage> reports = DrainQueue(hconn_, "REPLY");
    ASSERT_EQ(reports.size(), c.feedback != 0 ? 1u : 0u);
    if (!reports.empty()) {
      EXPECT_EQ(reports[0].descriptor.feedback, c.feedback);
    }
  }
  EXPECT_TRUE(DrainQueue(hconn_, "DEAD.A").empty());
}

// A "YKH" header as the walk reads it: eye-catcher, version, its length,
// the encoding, CCSID and format of what follows, then filler.
std::vector<uint8_t> Header(uint32_t length, const char* nextFormat, uint32_t room = 0) {
  std::vector<uint8_t> header(std::max<uint32_t>(room, 28), 'h');
  std::memcpy(header.data(), "RFH ", 4);
  const uint32_t words[] = {2, length, YKENC_NATIVE, 0};
  std::memcpy(header.data() + 4, words, sizeof words);
  std::memcpy(header.data() + 20, nextFormat, 8);
  return header;
}

struct ExceptionDataCase {
  const char* name;
  const char* format;                // of the descriptor
  std::vector<std::vector<uint8_t>> parts;  // the data, part by part
  uint32_t requested;                // 0 (headers only) or 100
  uint32_t expected;
};

TEST(ExceptionDataLengthTest, TheWalkFollowsOnlyHeadersWhoseLengthsAreSound) {
  const std::vector<uint8_t> body(300, 'b');
  const ExceptionDataCase cases[] = {
      {"no header: the requested bytes", "YKSTR   ", {body}, 100, 100},
      {"no header, headers only", "YKSTR   ", {body}, 0, 0},
      {"never more than the data", "YKSTR   ", {std::vector<uint8_t>(40, 'b')}, 100, 40},
      {"one sound header", "YKHRF   ", {Header(36, "YKSTR   ", 36), body}, 0, 36},
      {"one sound header and 100 bytes", "YKHRF   ", {Header(36, "YKSTR   ", 36), body}, 100, 136},
      {"two chained headers", "YKHRF   ", {Header(36, "YKHRF   ", 36), Header(40, "YKSTR   ", 40), body}, 0, 76},
      {"a zero length ends the walk", "YKHRF   ", {Header(0, "YKSTR   "), body}, 0, 0},
      {"a length below 28 ends the walk", "YKHRF   ", {Header(27, "YKSTR   "), body}, 100, 100},
      {"a length past the data ends the walk", "YKHRF   ", {Header(400, "YKSTR   "), body}, 0, 0},
      {"a second header past the data stops there", "YKHRF   ",
       {Header(36, "YKHRF   ", 36), Header(1000, "YKSTR   "), body}, 0, 36},
      {"data shorter than a header", "YKHRF   ", {std::vector<uint8_t>(20, 'h')}, 0, 0},
  };
  for (const ExceptionDataCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data;
    for (const std::vector<uint8_t>& part : c.parts) data.insert(data.end(), part.begin(), part.end());
    YKMD md = MakeDefaultYKMD();
    std::memcpy(md.format, c.format, 8);
    md.encoding = YKENC_NATIVE;
    md.codedCharSetId = 0;
    uint32_t length = c.requested;
    EXPECT_EQ(rriExceptionDataLength(nullptr, &md, static_cast<uint32_t>(data.size()), data.data(), &length), 0u);
    EXPECT_EQ(length, c.expected);
  }
}

}  // namespace
