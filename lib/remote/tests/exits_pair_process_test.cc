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
#include "lib/common/services/control_block.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykapi.h"

namespace {

using namespace yk::mca::testing;

constexpr auto kLongWait = std::chrono::seconds(300);
constexpr uint32_t kMessages = 3;

bool AllPersistent(uint32_t) { return true; }

// Defines at QM2, in the installation the role runs in, the receiver
// A.TO.B (batch size argv[1]) with the exits EXITLIB(argv[2]) of data
// argv[3] as its receive exit and EXITLIB(argv[4]) of data argv[5] as its
// message exit ("-": none).
YK_CHILD_ROLE(exit_receiver_define) {
  if (!yk::common::LoadCommonServices()) return 2;
  YKHCONN hconn = -1;
  int32_t cc = 0;
  int32_t rc = 0;
  YKCONN("QM2", &hconn, &cc, &rc);
  if (cc != YKCC_OK) return 3;
  rrxOldChannelDef receiver = AgentDefinition("A.TO.B", rrxCT_RECEIVER);
  receiver.Def.BatchSize = static_cast<uint32_t>(std::stoul(argv[1]));
  if (std::string(argv[2]) != "-") {
    SetField(receiver.Def.ReceiveExit, 128, ExitName(argv[2]));
    SetField(receiver.Def.ReceiveUserData, 32, argv[3]);
  }
  if (std::string(argv[4]) != "-") {
    SetField(receiver.Def.MsgExit, 128, ExitName(argv[4]));
    SetField(receiver.Def.MsgUserData, 32, argv[5]);
  }
  const uint32_t defined = DefineChannel(hconn, "QM2", receiver);
  YKDISC(&hconn, &cc, &rc);
  return defined == 0 ? 0 : 4;
}

class ExitPairTest : public ChannelPairTest {
 protected:
  void SetUp() override {
    ChannelPairTest::SetUp();
    ASSERT_TRUE(exits_.Install(home()));
  }

  // The sender A.TO.B of the pair with the send exit named `exit`
  // ("LIBRARY(Function)") and `data` as the exit's data (no exit when
  // `exit` is empty), or with it as its message exit.
  void DefineSender(const std::string& exit, const std::string& data, bool message = false) {
    rrxOldChannelDef sender = AgentDefinition("A.TO.B", rrxCT_SENDER, RelayConnection());
    sender.Def.BatchSize = batchSize_;
    sender.Def.DiscInterval = 2;
    sender.Def.HeartbeatInterval = 0;
    if (!exit.empty()) {
      SetField(message ? sender.Def.MsgExit : sender.Def.SendExit, 128, exit);
      SetField(message ? sender.Def.MsgUserData : sender.Def.SendUserData, 32, data);
    }
    Define(sender);
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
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

  // Whether every message is back on XQ: a process that died leaves its
  // unit of work to its queue manager, which backs it out a moment later.
  bool BatchBackedOut() {
    return yk::testing::WaitUntil([&] { return XmitDepth() == static_cast<int32_t>(kMessages); }, kLongWait);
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

  // The receiver A.TO.B at QM2 with the exits (see exit_receiver_define).
  void DefineReceiver(const std::string& receive, const std::string& receiveData, const std::string& message,
                      const std::string& messageData) {
    yk::testing::Child define = yk::testing::Child::StartRole(
        "exit_receiver_define", {std::to_string(batchSize_), receive, receiveData, message, messageData},
        {"YKHOME=" + bHome_});
    ASSERT_EQ(define.Wait(kLongWait), 0);
  }

  TestExits exits_;
  TestExits receivingExits_;
};

// A send exit that hands back a segment longer than the session's segments,
// or shorter than a segment header, ends the channel with its own error,
// naming the exit, rather than a transport's refusal; the batch is backed
// out and goes again later.
TEST_F(ExitPairTest, ASendExitThatLeavesNoSendableSegmentEndsTheChannelNamingIt) {
  struct Case {
    const char* data;
    const char* shown;  // the exit's own code, shown before 0x20009190
  };
  ASSERT_NO_FATAL_FAILURE(StartPair(50));
  ASSERT_NO_FATAL_FAILURE(Fill(kMessages, AllPersistent));
  for (const Case& c : {Case{"BIG40000", "0x20009196"}, Case{"TINY", "0x20009189"}}) {
    SCOPED_TRACE(c.data);
    DefineSender("EXITLIB(Misbehave)", c.data);
    const std::string before = SendingLog();
    ASSERT_NO_FATAL_FAILURE(StartSender());
    EXPECT_EQ(sender_.Wait(kLongWait), 20);
    const std::string log = SendingLog();
    for (const char* logged : {c.shown, "0x20009190", "EXITLIB(Misbehave)"}) {
      EXPECT_GT(Count(log, logged), Count(before, logged)) << logged << " in " << log;
    }
    EXPECT_EQ(Count(log, "0x20809700"), 0u) << "no transport refusal: " << log;
    EXPECT_TRUE(BatchBackedOut());
    ASSERT_NO_FATAL_FAILURE(Recover());
  }
  ExpectEveryMessageOnceWithoutTheExit();
}

// A message exit that leaves a message shorter than its transmission
// header ends the channel naming the exit; the batch goes again later.
TEST_F(ExitPairTest, AMessageExitThatCutsTheTransmissionHeaderEndsTheChannelNamingIt) {
  ASSERT_NO_FATAL_FAILURE(StartPair(50));
  DefineSender("EXITLIB(Misbehave)", "SHORT", true);
  ASSERT_NO_FATAL_FAILURE(Fill(kMessages, AllPersistent));
  ASSERT_NO_FATAL_FAILURE(StartSender());
  EXPECT_EQ(sender_.Wait(kLongWait), 20);
  const std::string log = SendingLog();
  const size_t failed = log.find("0x20009190");
  ASSERT_NE(failed, std::string::npos) << log;
  EXPECT_NE(log.find("EXITLIB(Misbehave)", failed), std::string::npos) << log;
  EXPECT_TRUE(BatchBackedOut());
  ASSERT_NO_FATAL_FAILURE(Recover());
  ExpectEveryMessageOnceWithoutTheExit();
}

// A send exit that cannot be loaded ends the channel's start with the exit
// named; the messages stay on the transmission queue.
TEST_F(ExitPairTest, ASendExitThatCannotBeLoadedEndsTheStartNamingIt) {
  ASSERT_NO_FATAL_FAILURE(StartPair(50));
  ASSERT_NO_FATAL_FAILURE(Fill(kMessages, AllPersistent));
  for (const std::string name : {"../exits/EXITLIB(Misbehave)", "EXITLIB(NoSuchFunction)", "EXITLIB(abort)",
                                 "/nonexistent/EXITLIB.so(Misbehave)", "EXITLIB"}) {
    SCOPED_TRACE(name);
    DefineSender(name, "CRASH");
    ASSERT_NO_FATAL_FAILURE(StartSender());
    EXPECT_EQ(sender_.Wait(kLongWait), 20);
    const std::string log = SendingLog();
    EXPECT_NE(log.find("0x20009535"), std::string::npos) << log;
    EXPECT_NE(log.find(name), std::string::npos) << log;
    EXPECT_TRUE(BatchBackedOut());
    ASSERT_NO_FATAL_FAILURE(Recover());
  }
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
    DefineSender("EXITLIB(Misbehave)", c.data);
    ASSERT_NO_FATAL_FAILURE(StartSender());
    EXPECT_EQ(sender_.Wait(kLongWait), c.code);
    EXPECT_TRUE(BatchBackedOut());
    ASSERT_NO_FATAL_FAILURE(Recover());
  }
  ExpectEveryMessageOnceWithoutTheExit();
}

// Receiving exits that fail or end the responder: the sending program
// ends with an error each time, the batch stays on the transmission queue
// and nothing is put; once they are gone every message arrives once.
TEST_F(ExitPairTest, AReceivingExitThatFailsOrEndsItsProcessLosesAndDoublesNothing) {
  struct Case {
    const char* receive;
    const char* receiveData;
    const char* message;
    const char* messageData;
  };
  ASSERT_NO_FATAL_FAILURE(StartPair(50));
  ASSERT_TRUE(receivingExits_.Install(bHome_));
  ASSERT_NO_FATAL_FAILURE(Fill(kMessages, AllPersistent));
  const Case cases[] = {
      {"Misbehave", "BIG40000", "-", ""},  // a segment that no longer fits its message
      {"Misbehave", "CRASH", "-", ""},
      {"Misbehave", "QUIT", "-", ""},
      {"-", "", "Misbehave", "CRASH"},
      {"-", "", "Misbehave", "QUIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.receive) + " " + c.receiveData + " " + c.message + " " + c.messageData);
    ASSERT_NO_FATAL_FAILURE(DefineReceiver(c.receive, c.receiveData, c.message, c.messageData));
    ASSERT_NO_FATAL_FAILURE(StartSender());
    EXPECT_EQ(sender_.Wait(kLongWait), 20);
    EXPECT_TRUE(BatchBackedOut());
    ASSERT_NO_FATAL_FAILURE(Recover());
    EXPECT_TRUE(DrainTarget().empty()) << "nothing of the failed batch was put";
  }
  ASSERT_NO_FATAL_FAILURE(DefineReceiver("-", "", "-", ""));
  ExpectEveryMessageOnceWithoutTheExit();
}

}  // namespace
