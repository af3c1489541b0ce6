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
  LocalQueueRecord xmit = LocalQueue("XMIT.Q");
  xmit.USAGE = kUsageTransmission;
  Define(xmit);
  Define(RemoteQueue("REMOTE.Q", "TARGET", "QM2", "XMIT.Q"));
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
  LocalQueueRecord xmit = LocalQueue("XMIT.Q");
  xmit.USAGE = kUsageTransmission;
  Define(xmit);
  Define(RemoteQueue("REMOTE.Q", "TARGET", "QM2", "XMIT.Q"));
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
