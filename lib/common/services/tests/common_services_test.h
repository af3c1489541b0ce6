// The fixture of the common-services tests: a fresh installation (YKHOME)
// with ykcommon loaded before each test and unloaded after it, so that no
// test sees the control block, mutex table or memory sets of another. A
// fixture that adds its own SetUp calls this one first and returns when it
// failed (HasFatalFailure()).
#pragma once

#include <gtest/gtest.h>

#include "lib/common/services/control_block.h"
#include "testing/yk_testing.h"

namespace yk::common::testing {

class CommonServicesTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    ASSERT_TRUE(LoadCommonServices());
  }
  void TearDown() override {
    UnloadCommonServices();
    InstallationTest::TearDown();
  }
};

}  // namespace yk::common::testing
