// The messages of carried-out commands, without a queue manager: warnings
// fail, and channel-library codes are reported through their map.
#include <gtest/gtest.h>

#include "lib/yksc/script/script_execution.h"

namespace yk::script {
namespace {

// Fills only the verb, object and name; all other fields keep the defaults of ParsedCommand, so
// padded_name stays empty. Short object words are enough: QL and CHL come out as QLOCAL and
// CHANNEL in the expected messages.
ParsedCommand Command(uint32_t verb, const char* object, const char* name) {
  ParsedCommand command;
  command.verb = verb;
  command.object = FindObject(object);
  command.name = name;
  return command;
}

TEST(ScriptExecutionTest, WarningOfAnAdministrationCallFails) {
  ScriptMessage message;
  const ParsedCommand command = Command(kVerbAlter, "QL", "A");
  // The 1 marks a warning, yet the call must return false and report 2068 just as a failure would;
  // the pair 0, 0 below gives the success message.
  EXPECT_FALSE(QueueCommandOutcome(command, 1, 2068, &message));
  EXPECT_EQ(message.Text(), "ZYK3503: ALTER QLOCAL A failed.  Return code = 2068");
  EXPECT_TRUE(QueueCommandOutcome(command, 0, 0, &message));
  EXPECT_EQ(message.Text(), "ZYK3500: ALTER QLOCAL A was successful.");
}

TEST(ScriptExecutionTest, ChannelLibraryCodes) {
  const ParsedCommand command = Command(kVerbStart, "CHL", "TO.B");
  const struct {
    // Different codes may share one reported number, as the first two do with 4032, while 3008
    // passes through unchanged. The last two are reported as internal errors, in hex without a
    // prefix.
    uint32_t code;
    const char* message;
  } cases[] = {
      {0x20009519, "ZYK3503: START CHANNEL TO.B failed.  Return code = 4032"},
      {0x20809901, "ZYK3503: START CHANNEL TO.B failed.  Return code = 4032"},
      {0x20009205, "ZYK3503: START CHANNEL TO.B failed.  Return code = 4013"},
      {0x10009533, "ZYK3503: START CHANNEL TO.B failed.  Return code = 4064"},
      {0x20009516, "ZYK3503: START CHANNEL TO.B failed.  Return code = 2208"},
      {3008, "ZYK3503: START CHANNEL TO.B failed.  Return code = 3008"},
      {0x20006026, "ZYK3545: Internal error number = 20006026."},
      {0x2000abcd, "ZYK3545: Internal error number = 2000abcd."},
  };
  for (const auto& c : cases) {
    // On a mismatch the code is printed in hex, so 3008 shows as bc0.
    EXPECT_EQ(ChannelFailureMessage(command, c.code).Text(), c.message) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace yk::script
