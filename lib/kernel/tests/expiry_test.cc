// Expiry: messages count their expiry down while they wait, expired ones
// are removed when a get meets them (with an expiry report when asked), and
// the kernel's own transmission header counts down with its message.
#include "lib/kernel/tests/kernel_fixture.h"
#include "lib/os/clock.h"

namespace yk::kernel::testing {
namespace {

class ExpiryTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    os::SetClockForTests(os::Now());
    c_ = Connect();
    Define(LocalQueue("REPLY.Q"));
    ASSERT_EQ(Open(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED | YKOO_OUTPUT, &h_), kOk);
  }
  // The transmission queue XMIT.Q and the remote queue REMOTE.Q, which
  // names TARGET at QM2 through it.
  void DefineRemoteQueue() {
    LocalQueueRecord xmit = LocalQueue("XMIT.Q");
    xmit.USAGE = kUsageTransmission;
    Define(xmit);
    Define(RemoteQueue("REMOTE.Q", "TARGET", "QM2", "XMIT.Q"));
  }
  YKHCONN c_ = 0;
  YKHOBJ h_ = 0;
};

TEST_F(ExpiryTest, ExpiredMessageIsNotDeliveredAndReportsWhenAsked) {
  YKMD md = MakeDefaultYKMD();
  md.expiry = 1;  // a tenth of a second
  md.report = YKRO_EXPIRATION;
  YKSetField(md.replyToQ, "REPLY.Q");
  ASSERT_EQ(Put(c_, h_, "short-lived", &md), kOk);
  os::AdvanceClockForTests(std::chrono::seconds(2));
  EXPECT_EQ(Get(c_, h_), Codes(2, YKRC_NO_MSG_AVAILABLE));
  EXPECT_EQ(Depth(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 0);

  YKHOBJ reply;
  ASSERT_EQ(Open(c_, "REPLY.Q", YKOO_INPUT_SHARED, &reply), kOk);
  YKMD report = MakeDefaultYKMD();
  ASSERT_EQ(Get(c_, reply, nullptr, &report), kOk);
  EXPECT_EQ(report.msgType, YKMT_REPORT);
  EXPECT_EQ(report.feedback, YKFB_EXPIRATION);
  EXPECT_EQ(std::memcmp(report.correlId, md.msgId, 24), 0);
}

// A message that expires on its transmission queue is reported as the
// message the application put: the report's ids, format and data are those
// of that message, not those of the transmission message around it.
TEST_F(ExpiryTest, ExpiryReportOfATransmissionMessageIsAboutTheMessagePut) {
  DefineRemoteQueue();
  YKHOBJ remote, xmitq, reply;
  ASSERT_EQ(Open(c_, "REMOTE.Q", YKOO_OUTPUT, &remote), kOk);
  ASSERT_EQ(Open(c_, "XMIT.Q", YKOO_INPUT_SHARED, &xmitq), kOk);
  ASSERT_EQ(Open(c_, "REPLY.Q", YKOO_INPUT_SHARED, &reply), kOk);
  const std::string id(24, 'I'), correl(24, 'C');
  struct Case {
    uint32_t report;
    std::string msgId;   // empty: a new one
    std::string correlId;
    std::string data;
  };
  const Case cases[] = {
      {YKRO_EXPIRATION, "", id, ""},
      {YKRO_EXPIRATION | YKRO_EXPIRATION_WITH_DATA | YKRO_PASS_MSG_ID | YKRO_PASS_CORREL_ID, id, correl, "body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    YKMD md = MakeDefaultYKMD();
    md.expiry = 1;
    md.report = c.report;
    md.encoding = 273;
    md.codedCharSetId = 500;
    std::memcpy(md.format, "MYFMT   ", 8);
    std::memcpy(md.msgId, id.data(), 24);
    std::memcpy(md.correlId, correl.data(), 24);
    YKSetField(md.replyToQ, "REPLY.Q");
    ASSERT_EQ(Put(c_, remote, "body", &md), kOk);
    os::AdvanceClockForTests(std::chrono::seconds(2));
    EXPECT_EQ(Get(c_, xmitq), Codes(2, YKRC_NO_MSG_AVAILABLE));

    std::string data;
    YKMD report = MakeDefaultYKMD();
    ASSERT_EQ(Get(c_, reply, &data, &report), kOk);
    EXPECT_EQ(report.feedback, YKFB_EXPIRATION);
    const std::string msgId(reinterpret_cast<const char*>(report.msgId), 24);
    if (c.msgId.empty()) {
      EXPECT_NE(msgId, id);
    } else {
      EXPECT_EQ(msgId, c.msgId);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(report.correlId), 24), c.correlId);
    EXPECT_EQ(std::string(report.format, 8), "MYFMT   ");
    EXPECT_EQ(report.encoding, 273);
    EXPECT_EQ(report.codedCharSetId, 500);
    EXPECT_EQ(data, c.data);
  }
}

// The expiry report of a message that expires while a get looks through
// its queue may go to that same queue: the get takes it at once. A get that
// waits would otherwise wait out its interval (or for ever), as no arrival
// wakes it for a message added before its wait began.
TEST_F(ExpiryTest, AGetTakesTheExpiryReportPutOnItsOwnQueue) {
  for (uint32_t options : {YKGMO_WAIT, 0u}) {
    SCOPED_TRACE(options);
    YKMD md = MakeDefaultYKMD();
    md.expiry = 1;
    md.report = YKRO_EXPIRATION;
    YKSetField(md.replyToQ, "SYSTEM.DEFAULT.LOCAL.QUEUE");
    ASSERT_EQ(Put(c_, h_, "short-lived", &md), kOk);
    os::AdvanceClockForTests(std::chrono::seconds(2));
    YKMD report = MakeDefaultYKMD();
    EXPECT_EQ(Get(c_, h_, nullptr, &report, options, 1000), kOk);
    EXPECT_EQ(report.feedback, YKFB_EXPIRATION);
  }
}

TEST_F(ExpiryTest, RemainingExpiryCountsDownInWholeSeconds) {
  YKMD md = MakeDefaultYKMD();
  md.expiry = 100;  // ten seconds
  ASSERT_EQ(Put(c_, h_, "x", &md), kOk);
  os::AdvanceClockForTests(std::chrono::seconds(3));
  YKMD got = MakeDefaultYKMD();
  ASSERT_EQ(Get(c_, h_, nullptr, &got), kOk);
  EXPECT_EQ(got.expiry, 70);
}

// A wall clock set back (by hand, or by a time service) gives a waiting
// message no extra life: the remaining expiry never grows, in the
// descriptor or in the kernel's transmission header, and cannot overflow.
TEST_F(ExpiryTest, ClockSetBackNeverLengthensTheExpiry) {
  DefineRemoteQueue();
  YKHOBJ remote, in;
  ASSERT_EQ(Open(c_, "REMOTE.Q", YKOO_OUTPUT, &remote), kOk);
  ASSERT_EQ(Open(c_, "XMIT.Q", YKOO_INPUT_SHARED, &in), kOk);
  YKMD md = MakeDefaultYKMD();
  md.expiry = 100;
  ASSERT_EQ(Put(c_, h_, "local", &md), kOk);
  md = MakeDefaultYKMD();
  md.expiry = 2000000000;
  ASSERT_EQ(Put(c_, remote, "remote", &md), kOk);

  os::SetClockForTests(os::Now() - std::chrono::hours(24 * 365));
  YKMD got = MakeDefaultYKMD();
  ASSERT_EQ(Get(c_, h_, nullptr, &got), kOk);
  EXPECT_EQ(got.expiry, 100);
  std::string data;
  got = MakeDefaultYKMD();
  ASSERT_EQ(Get(c_, in, &data, &got, 0, 0, 4096), kOk);
  EXPECT_EQ(got.expiry, 2000000000);
  YKXQH xqh;
  std::memcpy(&xqh, data.data(), sizeof xqh);
  EXPECT_EQ(xqh.msgDesc.expiry, 2000000000);
}

TEST_F(ExpiryTest, TransmissionHeaderExpiryCountsDownOnlyInTheKernelsOwnHeader) {
  DefineRemoteQueue();
  YKHOBJ remote, in, out;
  ASSERT_EQ(Open(c_, "REMOTE.Q", YKOO_OUTPUT, &remote), kOk);
  ASSERT_EQ(Open(c_, "XMIT.Q", YKOO_INPUT_SHARED | YKOO_OUTPUT, &in), kOk);
  out = in;

  YKMD md = MakeDefaultYKMD();
  md.expiry = 100;
  ASSERT_EQ(Put(c_, remote, "payload", &md), kOk);

  // An application's own message that merely carries the transmission
  // format: its data must come back exactly as put.
  YKMD own = MakeDefaultYKMD();
  own.expiry = 100;
  std::memcpy(own.format, "YKXMIT  ", 8);
  std::string appData(200, 'A');
  ASSERT_EQ(Put(c_, out, appData, &own), kOk);

  os::AdvanceClockForTests(std::chrono::seconds(2));
  std::string data;
  YKMD got = MakeDefaultYKMD();
  ASSERT_EQ(Get(c_, in, &data, &got, 0, 0, 4096), kOk);
  EXPECT_EQ(got.expiry, 80);
  YKXQH xqh;
  std::memcpy(&xqh, data.data(), sizeof xqh);
  EXPECT_EQ(xqh.msgDesc.expiry, 80);
  got = MakeDefaultYKMD();
  ASSERT_EQ(Get(c_, in, &data, &got, 0, 0, 4096), kOk);
  EXPECT_EQ(got.expiry, 80);
  EXPECT_EQ(data, appData);
}

}  // namespace
}  // namespace yk::kernel::testing
