// A transport library without one of the entries the binding resolves is
// refused, naming the entry. Runs from a program directory whose
// "yktcpcomm" is fake_tcpcomm.cc.
#include <gtest/gtest.h>

#include "lib/client/transport_binding.h"
#include "lib/remote/tests/mca_test_support.h"

namespace {

using yk::mca::testing::ChannelLibraryTest;
using yk::mca::testing::TextOf;

class MissingEntryTest : public ChannelLibraryTest {};

TEST_F(MissingEntryTest, ATransportWithoutCheckConfigIsRefusedNamingIt) {
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_TCP);
  ccxConv* conv = nullptr;
  EXPECT_EQ(ccxNetworkInit(&parms, &conv, &work_.Error, 0), rrcE_NO_COMMS_LIBRARY);
  EXPECT_EQ(conv, nullptr);
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_NO_COMMS_LIBRARY);
  EXPECT_NE(work_.Error.Insert1, 0u);
  EXPECT_EQ(TextOf(work_.Error.Text1, sizeof work_.Error.Text1), "cciTcpCheckConfig");
  EXPECT_EQ(TextOf(work_.Error.Text2, sizeof work_.Error.Text2), "TCP/IP");
}

TEST_F(MissingEntryTest, ATransportLibraryThatIsNotThereIsRefusedNamingIt) {
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_LU62);
  ccxConv* conv = nullptr;
  EXPECT_EQ(ccxNetworkInit(&parms, &conv, &work_.Error, 0), rrcE_NO_COMMS_LIBRARY);
  EXPECT_EQ(conv, nullptr);
  EXPECT_EQ(TextOf(work_.Error.Text1, sizeof work_.Error.Text1), "ykappccomm");
  EXPECT_EQ(TextOf(work_.Error.Text2, sizeof work_.Error.Text2), "APPC");
}

}  // namespace
