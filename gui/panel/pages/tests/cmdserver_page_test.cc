// The command-server page against a real queue manager: requests put by a
// child process are answered without a user action, before and after
// Start; Stop leaves them on the queue; inhibited gets are retried by the
// timer; a truncated request is answered; failures recorded by the command
// server become log lines; closing the page stops the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "gui/panel/pages/page_cmdserver.h"
#include "gui/panel/pages/tests/pages_test_support.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;
using ui::testing::kAnyPropertySheet;

constexpr uint32_t kStart = 730;
constexpr uint32_t kStop = 729;
constexpr uint32_t kLog = 726;
constexpr uint32_t kRetryTimer = 1926;
constexpr char kCommandQueue[] = "SYSTEM.ADMIN.COMMAND.QUEUE";

class CommandServerPageTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    ASSERT_TRUE(StartConnection());
    page_ = std::make_unique<CPagCmdSrv>(*main_);
  }
  void TearDown() override {
    page_.reset();
    PagesTest::TearDown();
  }

  std::string Log() {
    std::string text;
    for (const TreeLine& line : TreeLines(*page_, kLog)) text += std::to_string(line.data) + " " + line.text + "\n";
    return text;
  }
  std::vector<uint64_t> Numbers() {
    std::vector<uint64_t> numbers;
    for (const TreeLine& line : TreeLines(*page_, kLog)) numbers.push_back(line.data);
    return numbers;
  }
  size_t Count(uint64_t number) {
    const auto numbers = Numbers();
    return static_cast<size_t>(std::count(numbers.begin(), numbers.end(), number));
  }
  // Runs the GUI's events until the log has `count` lines of `number`.
  bool WaitForLines(uint64_t number, size_t count) {
    return ProcessEvents(30000, [&] { return Count(number) >= count; });
  }
  // The last icon the page put on a tab.
  std::string LastTabIcon() {
    for (auto call = main_->calls.rbegin(); call != main_->calls.rend(); ++call) {
      if (call->rfind("SetTabIcon", 0) == 0) return *call;
    }
    return "";
  }
  static std::optional<uint32_t> CmdServerActive() {
    return os::RegistryKey::Open(os::kProductKey).QueryDword("CmdServerActive");
  }
  // Runs a sheet with the page and `action` inside it, then OK.
  void RunSheet(const std::function<void(Driver&)>& action) {
    ui::PropertySheet sheet("Command server");
    sheet.AddPage(page_.get());
    WhenModal(kAnyPropertySheet, [&](Driver& d) {
      action(d);
      d.Ok();
    });
    sheet.DoModal();
  }

  std::unique_ptr<CPagCmdSrv> page_;
};

TEST_F(CommandServerPageTest, AnswersRequestsWhileRunningAndLeavesThemAfterStop) {
  // Put before the server starts: answered at Start.
  yk::testing::Child early = PutRequest("EARLY.Q", 60000);
  ASSERT_TRUE(ProcessEvents(30000, [&] { return Inquire(kCommandQueue, 3) == 1; }));
  RunSheet([&](Driver& d) {
    EXPECT_TRUE(d.IsEnabled(kStart));
    EXPECT_FALSE(d.IsEnabled(kStop));
    EXPECT_FALSE(page_->IsRunning());
    ASSERT_TRUE(d.Click(kStart));
    ASSERT_FALSE(Numbers().empty());
    EXPECT_EQ(Numbers().front(), 3700u);
    EXPECT_NE(TreeLines(*page_, kLog).front().text.find("QM1"), std::string::npos);
    EXPECT_EQ(TreeLines(*page_, kLog).front().image, 29);
    EXPECT_TRUE(page_->IsRunning());
    EXPECT_EQ(page_->GetTabIconIndex(), 29);
    EXPECT_FALSE(d.IsEnabled(kStart));
    EXPECT_TRUE(d.IsEnabled(kStop));
    EXPECT_EQ(CmdServerActive(), 1u);
    EXPECT_EQ(WaitChild(early), kAnswered);
    EXPECT_TRUE(QueueExists("EARLY.Q"));
    EXPECT_TRUE(page_->TakeCommandsProcessed());
    EXPECT_FALSE(page_->CommandsProcessed());

    // Put while it runs: answered with no user action, through the signal.
    yk::testing::Child request = PutRequest("PAGE.CS.Q", 60000);
    EXPECT_EQ(WaitChild(request), kAnswered);
    EXPECT_TRUE(QueueExists("PAGE.CS.Q"));
    EXPECT_TRUE(page_->CommandsProcessed());

    ASSERT_TRUE(d.Click(kStop));
    EXPECT_EQ(Numbers().back(), 3701u);
    EXPECT_EQ(LastTabIcon(), "SetTabIcon 4 -1");
    EXPECT_EQ(CmdServerActive(), 0u);
    EXPECT_FALSE(page_->IsRunning());
    EXPECT_EQ(page_->GetTabIconIndex(), -1);
    EXPECT_TRUE(d.IsEnabled(kStart));
    EXPECT_FALSE(d.IsEnabled(kStop));

    // Stopped: nothing takes the request.
    yk::testing::Child late = PutRequest("LATE.Q", 3000);
    EXPECT_EQ(WaitChild(late), kNoReply);
    EXPECT_EQ(Inquire(kCommandQueue, 3), 1);
    EXPECT_FALSE(QueueExists("LATE.Q"));
    // A second Stop logs nothing more.
    const size_t lines = Numbers().size();
    page_->Activate(false);
    EXPECT_EQ(Numbers().size(), lines);
  });
}

TEST_F(CommandServerPageTest, InhibitedGetsAreRetriedByTheTimer) {
  RunSheet([&](Driver&) {
    page_->Activate(true);
    ASSERT_TRUE(page_->IsRunning()) << Log();
    // Gets inhibited while the server waits: the signal reports the change.
    EXPECT_EQ(Play("ALTER QLOCAL(SYSTEM.ADMIN.COMMAND.QUEUE) GET(DISABLED)\n"), 0);
    ASSERT_TRUE(WaitForLines(3714, 1));
    EXPECT_EQ(TreeLines(*page_, kLog).back().image, 30);
    EXPECT_EQ(page_->TimerInterval(kRetryTimer), 30000u);
    ASSERT_TRUE(Driver(*page_).FireTimer(kRetryTimer));
    EXPECT_EQ(Count(3714), 2u);
    EXPECT_EQ(page_->TimerInterval(kRetryTimer), 30000u);
    EXPECT_EQ(Count(3715), 0u);

    EXPECT_EQ(Play("ALTER QLOCAL(SYSTEM.ADMIN.COMMAND.QUEUE) GET(ENABLED)\n"), 0);
    ProcessEvents(200);
    EXPECT_EQ(Count(3715), 0u);
    ASSERT_TRUE(Driver(*page_).FireTimer(kRetryTimer));
    EXPECT_EQ(Count(3715), 1u);
    EXPECT_EQ(Count(3714), 2u);
    EXPECT_FALSE(page_->HasTimer(kRetryTimer));
    EXPECT_TRUE(page_->IsRunning());

    yk::testing::Child request = PutRequest("AFTER.Q", 60000);
    EXPECT_EQ(WaitChild(request), kAnswered);
    EXPECT_EQ(Count(3715), 1u);
    EXPECT_TRUE(QueueExists("AFTER.Q"));

    // After Stop a tick or a late signal does nothing.
    page_->Activate(false);
    const size_t lines = Numbers().size();
    EXPECT_FALSE(Driver(*page_).FireTimer(kRetryTimer));
    yk::testing::Child stopped = PutRequest("STOPPED.Q", 3000);
    EXPECT_EQ(WaitChild(stopped), kNoReply);
    EXPECT_EQ(Numbers().size(), lines);
  });
}

TEST_F(CommandServerPageTest, ATruncatedRequestIsAnsweredAndTheServerGoesOn) {
  ASSERT_EQ(Play("DEFINE QLOCAL(SYSTEM.ADMIN.COMMAND.QUEUE) MAXMSGL(4096) REPLACE\n"), 0);
  RunSheet([&](Driver&) {
    page_->Activate(true);
    ASSERT_TRUE(page_->IsRunning()) << Log();
    // The buffer was sized for 4096-byte messages (at least 6076 bytes).
    EXPECT_EQ(Play("ALTER QLOCAL(SYSTEM.ADMIN.COMMAND.QUEUE) MAXMSGL(20000)\n"), 0);
    yk::testing::Child big = PutRequest("BIG.Q", 60000, "PAGE.REPLY", 10000);
    EXPECT_EQ(WaitChild(big), kAnsweredTruncated);
    EXPECT_FALSE(QueueExists("BIG.Q"));
    yk::testing::Child next = PutRequest("NEXT.Q", 60000);
    EXPECT_EQ(WaitChild(next), kAnswered);
    EXPECT_TRUE(QueueExists("NEXT.Q"));
    EXPECT_TRUE(page_->IsRunning());
    EXPECT_EQ(Count(3712), 0u);
  });
}

TEST_F(CommandServerPageTest, ARecordedFailureIsALogLineAndClosingThePageStopsTheServer) {
  RunSheet([&](Driver&) {
    page_->Activate(true);
    ASSERT_TRUE(page_->IsRunning()) << Log();
    const size_t lines = Numbers().size();
    yk::testing::Child lost = PutRequest("LOST.Q", 0, "NO.SUCH.REPLY.Q");
    EXPECT_EQ(WaitChild(lost), kPutOnly);
    ASSERT_TRUE(ProcessEvents(30000, [&] { return Numbers().size() > lines; }));
    const auto error = os::RegistryKey::Open(os::kProductKey).QueryValue("CommandServerError");
    ASSERT_TRUE(error.has_value());
    ASSERT_EQ(error->bytes.size(), 8u);
    uint32_t number = 0;
    std::memcpy(&number, error->bytes.data(), 4);
    EXPECT_GE(number, 3707u);
    EXPECT_LE(number, 3713u);
    const TreeLine line = TreeLines(*page_, kLog).back();
    EXPECT_EQ(line.data, number);
    EXPECT_EQ(line.image, 30);
    EXPECT_FALSE(line.text.empty());
    EXPECT_EQ(LastTabIcon(), "SetTabIcon 4 30");
    EXPECT_FALSE(page_->CommandsProcessed());
    EXPECT_TRUE(page_->IsRunning());
  });
  // The sheet closed with the server running: it stopped with the page.
  EXPECT_FALSE(page_->IsRunning());
  EXPECT_EQ(CmdServerActive(), 0u);
  yk::testing::Child late = PutRequest("LATE.Q", 3000);
  EXPECT_EQ(WaitChild(late), kNoReply);
  EXPECT_EQ(Inquire(kCommandQueue, 3), 1);
}

// Stopped and started again by another program, the queue manager runs
// on without the page's connection: the server ends with a failure line,
// and Start serves again on a new connection.
TEST_F(CommandServerPageTest, AQueueManagerRestartedBehindThePageIsServedAgainAtStart) {
  const auto ykrun = [&](const char* verb) {
    yk::testing::Child child = yk::testing::Child::StartProgram(yk::testing::ProgramDir() + "/ykrun", {verb, "QM1"});
    return WaitChild(child);
  };
  RunSheet([&](Driver& d) {
    ASSERT_TRUE(d.Click(kStart));
    ASSERT_TRUE(page_->IsRunning()) << Log();
    ASSERT_EQ(ykrun("stop"), 0);
    ASSERT_TRUE(ProcessEvents(30000, [&] { return !page_->IsRunning(); })) << Log();
    EXPECT_EQ(Count(3712), 1u) << Log();
    EXPECT_EQ(CmdServerActive(), 0u);
    ASSERT_EQ(ykrun("start"), 0);

    ASSERT_TRUE(d.Click(kStart));
    EXPECT_TRUE(page_->IsRunning()) << Log();
    EXPECT_EQ(Count(3700), 2u) << Log();
    EXPECT_EQ(Count(3703), 0u) << Log();
    yk::testing::Child request = PutRequest("AGAIN.Q", 60000);
    EXPECT_EQ(WaitChild(request), kAnswered) << Log();
    ASSERT_TRUE(d.Click(kStop));
    EXPECT_EQ(Numbers().back(), 3701u);
  });
}

}  // namespace
}  // namespace yk::panel::testing
