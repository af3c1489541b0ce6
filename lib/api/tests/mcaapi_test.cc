// The forwarding library, loaded by name as the channel agent loads it: its
// forwarders reach the application library's entries, YKCONNX connects
// nothing, and a failed connect leaves its marker handle.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/os/library.h"

namespace yk::testing {
namespace {

using ConnFn = void (*)(const char*, YKHCONN*, int32_t*, int32_t*);
using ConnxFn = void (*)(const char*, int32_t, YKHCONN*, int32_t*, int32_t*);
using OpenFn = void (*)(YKHCONN, YKOD*, int32_t, YKHOBJ*, int32_t*, int32_t*);
using GetFn = void (*)(YKHCONN, YKHOBJ, YKMD*, YKGMO*, int32_t, void*, int32_t*, int32_t*, int32_t*);
using PutFn = void (*)(YKHCONN, YKHOBJ, YKMD*, YKPMO*, int32_t, const void*, int32_t*, int32_t*);
using DiscFn = void (*)(YKHCONN*, int32_t*, int32_t*);

class ForwardingTest : public QMgrTest {
 protected:
  void SetUp() override {
    QMgrTest::SetUp();
    library_ = yk::os::Library::Load("ykmcaapi.dll");
    ASSERT_TRUE(library_) << library_.error_text();
  }
  template <typename Fn>
  Fn Entry(const char* name) {
    auto fn = reinterpret_cast<Fn>(library_.Symbol(name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  yk::os::Library library_;
};

TEST_F(ForwardingTest, ConnectXConnectsNothing) {
  YKHCONN hconn = 4242;
  int32_t cc = -1, rc = -1;
  Entry<ConnxFn>("YKCONNX")("QM1", 0, &hconn, &cc, &rc);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(hconn, 4242);
  Entry<ConnxFn>("zrtYKCONNX")("QM1", 0, &hconn, &cc, &rc);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(hconn, 4242);
}

TEST_F(ForwardingTest, FailedConnectLeavesTheMarkerHandle) {
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  Entry<ConnFn>("YKCONN")("", &hconn, &cc, &rc);
  EXPECT_EQ(cc, YKCC_FAILED);
  EXPECT_EQ(rc, YKRC_Q_MGR_NOT_AVAILABLE);
  EXPECT_EQ(hconn, 0x9999);
}

TEST_F(ForwardingTest, PutAndGetThroughTheForwarders) {
  ASSERT_TRUE(StartQueueManager());
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  // zrtYKCONN of the forwarding library reaches the application library's
  // YKCONN; a second connect on the thread sees that connection.
  Entry<ConnFn>("zrtYKCONN")("", &hconn, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  YKHCONN again = 0;
  Entry<ConnFn>("YKCONN")("", &again, &cc, &rc);
  EXPECT_EQ(rc, YKRC_ALREADY_CONNECTED);
  EXPECT_EQ(again, hconn);
  ASSERT_TRUE(DefineLocalQueue(hconn, "Q1"));

  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "Q1");
  YKHOBJ hobj = 0;
  Entry<OpenFn>("YKOPEN")(hconn, &od, YKOO_INPUT_SHARED | YKOO_OUTPUT, &hobj, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;

  YKMD md = MakeDefaultYKMD();
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_NO_SYNCPOINT;
  Entry<PutFn>("YKPUT")(hconn, hobj, &md, &pmo, 9, "forwarded", &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;

  YKMD got = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_NO_SYNCPOINT;
  char buffer[32] = {};
  int32_t length = 0;
  Entry<GetFn>("YKGET")(hconn, hobj, &got, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(std::string(buffer, length), "forwarded");
  EXPECT_EQ(std::memcmp(got.msgId, md.msgId, sizeof md.msgId), 0);

  Entry<DiscFn>("YKDISC")(&hconn, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK);
  EXPECT_EQ(hconn, -1);
}

}  // namespace
}  // namespace yk::testing
