// The name checks and the validator of typed characters.
#include "lib/config/tests/config_test_support.h"

namespace yk::config::testing {
namespace {

TEST(NameChecks, Names) {
  const std::pair<std::string, int> cases[] = {
      {"QM1", 1},
      {"QM.1", 1},
      {"A/B%C_2", 1},
      {std::string(48, 'z'), 1},
      {"QM 1", 0},
      {" QM", 0},
      {"", 0},  // all blanks
      {"QM!", 0},
      {"Q\xe9", 0},
  };
  // Field pads each name with blanks, so "QM1" is valid with trailing blanks while " QM" and "QM
  // 1" are refused for a leading or inner one.
  for (const auto& [name, valid] : cases) EXPECT_EQ(ZYKUValidateQueueManagerName(Field(name).c_str()), valid) << name;
  // "QM1" fills positions 0 to 2, so the NUL at 5 lands in the padding: a name that passes with
  // blanks fails once one of them is a NUL.
  std::string with_nul = Field("QM1");
  with_nul[5] = '\0';
  EXPECT_EQ(ZYKUValidateQueueManagerName(with_nul.c_str()), 0);
  EXPECT_EQ(ZYKUValidateQueueManagerName(nullptr), 0);
}

TEST(NameChecks, Characters) {
  const CQMgrNameValidator validator;
  const CCharValidator& as_base = validator;
  // Running past 0xFF catches a check that narrows its argument to a byte, which would take 0x141
  // for 'A'.
  for (unsigned int c = 0; c < 0x200; ++c) {
    const bool name_char = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '%' || c == '.' || c == '/' || c == '_';
    // Code 8, the backspace, passes the typing validator but is no name character, so the two
    // checks differ there.
    EXPECT_EQ(as_base.IsValid(c), name_char || c == 8) << c;
    if (c < 0x100) {
      const char character = static_cast<char>(c);
      EXPECT_EQ(ZYKUValidateQueueManagerNameChar(&character), name_char ? 1 : 0) << c;
    }
  }
  for (unsigned int refused : {unsigned{' '}, unsigned{'!'}, 0xE9u}) EXPECT_FALSE(validator.IsValid(refused));
  for (unsigned int taken : {8u, unsigned{'.'}, unsigned{'%'}, unsigned{'/'}, unsigned{'_'}}) {
    EXPECT_TRUE(validator.IsValid(taken));
  }
}

}  // namespace
}  // namespace yk::config::testing
