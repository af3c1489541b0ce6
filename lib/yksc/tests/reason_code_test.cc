// pcmHandleReasonCodeError: which message number and insert each failure
// leaves in "CommandServerError".
#include <cstring>

#include "lib/os/registry.h"
#include "testing/yk_testing.h"
#include "yk/ykcmdsrv.h"

namespace {

using ReasonCodeTest = yk::testing::InstallationTest;

TEST_F(ReasonCodeTest, EachCodeLeavesItsNumber) {
  struct Row {
    uint32_t code;
    int32_t value1, value2;
    uint32_t number;
    int32_t insert;
  };
  const Row rows[] = {
      {0x20008507, 2, 2085, 3707, 2085},              // the dead-letter queue's name not inquired
      {0x20008507, 2085, 77, 3708, 0},                // unknown reply-to queue, no dead-letter put
      {0x20008507, 2053, 77, 3709, 2053},             // any other first reason
      {0x20008508, 2, 2101, 3711, 2101},              // a name list not deleted
      {0x20008509, 2, 2019, 3710, 2019},              // the reply-to queue not closed
      {0x40008506, 2, 2016, 3713, 0x40008506},        // any other code: the code itself
      {0, 0, 0, 3713, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    pcmHandleReasonCodeError(12345, row.code, row.value1, row.value2);
    const auto key = yk::os::RegistryKey::Open(yk::os::kProductKey);
    const auto value = key.QueryValue("CommandServerError");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, yk::os::RegType::Binary);
    ASSERT_EQ(value->bytes.size(), 8u);
    uint32_t number;
    int32_t insert;
    std::memcpy(&number, value->bytes.data(), 4);
    std::memcpy(&insert, value->bytes.data() + 4, 4);
    EXPECT_EQ(number, row.number);
    EXPECT_EQ(insert, row.insert);
  }
}

}  // namespace
