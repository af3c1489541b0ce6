// Channel exits that misbehave, run by the real programs of two
// installations (ykchanrun at QM1, yklistener and ykresponder at QM2): how
// the channel ends, what the channel log says and that no message is lost
// or doubled once the channel runs again without the exit.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/remote/tests/channel_pair_test_support.h"
#include "lib/remote/tests/exit_test_support.h"
#include "lib/remote/tests/mca_test_support.h"

namespace {

using namespace yk::mca::testing;

constexpr auto kLongWait = std::chrono::seconds(300);
constexpr uint32_t kMessages = 3;

bool AllPersistent(uint32_t) { return true; }

class ExitPairTest : public ChannelPairTest {
 protected:
  void SetUp() override {
    ChannelPairTest::SetUp();
    ASSERT_TRUE(exits_.Install(home()));
  }

  // The sender A.TO.B of the pair with `exit` as its send exit and `data`
  // as the exit's data (no exit when `exit` is empty).
  void DefineSender(const std::string& exit, const std::string& data) {
    rrxOldChannelDef sender = AgentDefinition("A.TO.B", rrxCT_SENDER, RelayConnection());
    sender.Def.BatchSize = batchSize_;
    sender.Def.DiscInterval = 2;
    sender.Def.HeartbeatInterval = 0;
    if (!exit.empty()) {
      SetField(sender.Def.SendExit, 128, ExitName(exit));
      SetField(sender.Def.SendUserData, 32, data);
    }
    Define(sender);
  }

  // The channel logs of installation A, one after the other.
  std::string SendingLog() const {
    std::string text;
    for (const auto& file : std::filesystem::recursive_directory_iterator(home())) {
      if (file.path().filename() != "channel.log" || file.path().string().rfind(bHome_, 0) == 0) continue;
      std::ifstream in(file.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      text += bytes.str();
    }
    return text;
  }

  // Runs the sender again without exits until XQ is empty, then checks that
  // every message arrived once.
  void ExpectEveryMessageOnceWithoutTheExit() {
    DefineSender("", "");
    ASSERT_TRUE(RunUntilEmpty());
    const Tally tally = Compare(DrainTarget(), kMessages, AllPersistent);
    EXPECT_EQ(tally.lost, 0u);
    EXPECT_EQ(tally.duplicated, 0u);
  }

  TestExits exits_;
};

// A send exit that hands back a segment longer than the session's segments
// ends the channel with its own error, naming the exit, rather than a
// transport's refusal; the batch is backed out and goes again later.
TEST_F(ExitPairTest, ASendExitThatGrowsASegmentPastTheSessionsSizeEndsTheChannelNamingIt) {
  ASSERT_NO_FATAL_FAILURE(StartPair(50));
  DefineSender("Misbehave", "BIG40000");
  ASSERT_NO_FATAL_FAILURE(Fill(kMessages, AllPersistent));
  ASSERT_NO_FATAL_FAILURE(StartSender());
  EXPECT_EQ(sender_.Wait(kLongWait), 20);
  const std::string log = SendingLog();
  EXPECT_NE(log.find("0x20009196"), std::string::npos) << log;
  EXPECT_NE(log.find("0x20009190"), std::string::npos) << log;
  EXPECT_NE(log.find("EXITLIB(Misbehave)"), std::string::npos) << log;
  EXPECT_EQ(log.find("0x20809700"), std::string::npos) << "no transport refusal: " << log;
  EXPECT_EQ(XmitDepth(), static_cast<int32_t>(kMessages)) << "the batch was backed out";
  ASSERT_NO_FATAL_FAILURE(Recover());
  ExpectEveryMessageOnceWithoutTheExit();
}

// An exit that ends the process it runs in: the sending program does not
// claim success, and the batch it was sending goes again later, once.
TEST_F(ExitPairTest, ASendExitThatEndsItsProcessLeavesAFailedRunAndItsBatch) {
  struct Case {
    const char* data;
    int code;
  };
  ASSERT_NO_FATAL_FAILURE(StartPair(50));
  ASSERT_NO_FATAL_FAILURE(Fill(kMessages, AllPersistent));
  for (const Case& c : {Case{"QUIT", 20}, Case{"CRASH", 128 + SIGABRT}}) {
    SCOPED_TRACE(c.data);
    DefineSender("Misbehave", c.data);
    ASSERT_NO_FATAL_FAILURE(StartSender());
    EXPECT_EQ(sender_.Wait(kLongWait), c.code);
    EXPECT_EQ(XmitDepth(), static_cast<int32_t>(kMessages)) << "the batch was backed out";
    ASSERT_NO_FATAL_FAILURE(Recover());
  }
  ExpectEveryMessageOnceWithoutTheExit();
}

}  // namespace
