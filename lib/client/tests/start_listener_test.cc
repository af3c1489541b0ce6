// ccxStartListener against a running queue manager: the LU 6.2 listener is
// not available, and a connection the call made for itself is ended.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/services/control_block.h"
#include "lib/remote/qm_ini.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykcomms.h"
#include "yk/ykmca.h"

namespace {

using yk::mca::testing::PaddedTextOf;
using yk::mca::testing::TextOf;

class StartListenerTest : public yk::testing::QMgrTest {
 protected:
  void SetUp() override {
    QMgrTest::SetUp();
    ASSERT_TRUE(yk::common::LoadCommonServices());
    yk::mca::ForgetQmIniPath();
    ASSERT_TRUE(StartQueueManager("QM1"));
  }
  void TearDown() override {
    yk::mca::ForgetQmIniPath();
    QMgrTest::TearDown();
    yk::common::UnloadCommonServices();
  }

  // The reason a new connect of this thread gets: 2002 while the thread
  // still holds a connection. The new connection is ended again.
  int32_t ReasonOfAnotherConnect() {
    YKHCONN hconn = -1;
    int32_t completion = 0;
    int32_t reason = 0;
    YKCONN("QM1", &hconn, &completion, &reason);
    if (reason != YKRC_ALREADY_CONNECTED) {
      int32_t c = 0;
      int32_t r = 0;
      YKDISC(&hconn, &c, &r);
    }
    return reason;
  }
};

TEST_F(StartListenerTest, TheLu62ListenerIsNotAvailableAndTheCallsOwnConnectionEnds) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM1");
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_LU62);
  EXPECT_EQ(ccxStartListener(&parms, &work), rrcE_NO_COMMS_MANAGER);
  EXPECT_EQ(work.Error.ReturnCode, rrcE_NO_COMMS_MANAGER);
  EXPECT_EQ(TextOf(work.Error.Text1, sizeof work.Error.Text1), "APPC");
  EXPECT_EQ(PaddedTextOf(parms.QMgrName, sizeof parms.QMgrName), "QM1");
  EXPECT_EQ(work.Hconn, -1);
  EXPECT_EQ(ReasonOfAnotherConnect(), 0);
}

TEST_F(StartListenerTest, ACallersOwnConnectionStays) {
  YKHCONN hconn = -1;
  int32_t completion = 0;
  int32_t reason = 0;
  YKCONN("QM1", &hconn, &completion, &reason);
  ASSERT_EQ(completion, YKCC_OK);
  rrxWorkArea work;
  // A blank name: the connected queue manager's own name is found.
  rrxPrepareWorkArea(&work, hconn);
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_LU62);
  EXPECT_EQ(ccxStartListener(&parms, &work), rrcE_NO_COMMS_MANAGER);
  EXPECT_EQ(PaddedTextOf(parms.QMgrName, sizeof parms.QMgrName), "QM1");
  EXPECT_EQ(work.Hconn, hconn);
  EXPECT_EQ(ReasonOfAnotherConnect(), YKRC_ALREADY_CONNECTED);
  YKDISC(&hconn, &completion, &reason);
}

TEST_F(StartListenerTest, AQueueManagerThatCannotBeReachedIsAConnectFailure) {
  ASSERT_TRUE(StopQueueManager());
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM1");
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_LU62);
  EXPECT_EQ(ccxStartListener(&parms, &work), 0x20009508u);
  EXPECT_NE(work.Error.Insert1, 0u);
  EXPECT_EQ(TextOf(work.Error.Text2, sizeof work.Error.Text2), "QM1");
}

}  // namespace
