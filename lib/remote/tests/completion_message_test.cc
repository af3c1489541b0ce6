// The completion message body an initiator reads: the end code as "ZYK"
// and four hexadecimal digits, eight blanks after a normal end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/remote/completion_message.h"
#include "lib/remote/tests/mca_test_support.h"

namespace {

using yk::mca::testing::ChannelLibraryTest;

class CompletionMessageTest : public ChannelLibraryTest {};

TEST_F(CompletionMessageTest, TheEndCodeIsWrittenInUpperCaseHexadecimal) {
  const struct {
    uint32_t code;
    std::string field;  // the 8 bytes at offset 20
  } cases[] = {
      {0x20009519, std::string("ZYK9519", 8)},
      {0x2000950A, std::string("ZYK950A", 8)},
      {0x4000ABCF, std::string("ZYKABCF", 8)},
      {0x20009FE0, std::string("ZYK9FE0", 8)},
      {0, "        "},
      {0x10009544, "        "},  // a warning is no error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    rrxErrorBlock error{};
    error.ReturnCode = c.code;
    error.Insert1 = 7;
    uint8_t body[yk::mca::kCompletionBodyLength];
    std::memset(body, 0xEE, sizeof body);
    yk::mca::CompletionBody("A.TO.B", error, body);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body), 20), "A.TO.B              ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body) + 20, 8), c.field);
    rrxErrorBlock copied;
    std::memcpy(&copied, body + 60, sizeof copied);
    EXPECT_EQ(copied.ReturnCode, c.code);
    EXPECT_EQ(copied.Insert1, 7u);
  }
}

}  // namespace
