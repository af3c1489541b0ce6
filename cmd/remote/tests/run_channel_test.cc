// The run-channel program as a real process in a fresh installation with a
// running queue manager QM2, while QM1 (not running) is the installation's
// default: its command line, the exit class of its run, the end of the run
// in the status table of the -m queue manager, and its stops. The program
// here is ykchanrun with a stand-in agent (agent_double.cc), so the test
// decides how each run goes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/remote/channel_program.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/tcp.h"
#include "lib/remote/qm_ini.h"
#include "lib/remote/status_table.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace {

using yk::mca::testing::MakeDefinition;
using yk::mca::testing::Name20;
using yk::testing::Child;
using yk::testing::Name48;
using yk::testing::ProgramDir;
using yk::testing::WaitUntil;

constexpr char kXmitQueue[] = "QM1.XMIT";

class RunChannelTest : public yk::testing::QMgrTest {
 protected:
  void SetUp() override {
    QMgrTest::SetUp();
    ASSERT_TRUE(StartQueueManager("QM2"));
    // Registered after QM2, QM1 becomes the default; it never runs.
    default_directory_ = yk::testing::RegisterQueueManager("QM1", 9, true);
    YKCONN(Name48("QM2").c_str(), &hconn_, &cc_, &rc_);
    ASSERT_EQ(cc_, YKCC_OK) << rc_;
    ASSERT_TRUE(DefineLocalQueue(hconn_, kXmitQueue));
    rrxPrepareWorkArea(&work_, hconn_, "QM2");
    // The table lasts while a process is attached: the test holds it, as
    // the administration program does, so the entries outlive the runs.
    ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  }

  void TearDown() override {
    if (work_.StatusTable != nullptr) rrxReleaseStatusTable(&work_);
    if (hconn_ != -1) YKDISC(&hconn_, &cc_, &rc_);
    QMgrTest::TearDown();
    // The next test's installation is another one.
    yk::mca::ForgetQmIniPath();
    yk::common::UnloadCommonServices();
  }

  // Defines a channel of QM2 whose stand-in run does what `description` says.
  void Define(const std::string& name, const std::string& description,
              uint32_t type = rrxCT_SENDER, const std::string& connection = "partner.example(1414)") {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1);
    rrxOldChannelDef definition = MakeDefinition(name, type, connection);
    YKSetField(definition.Def.Desc, description.c_str());
    YKSetField(definition.Def.XmitQName, kXmitQueue);
    rrxChannelDefHandle* handle = nullptr;
    ASSERT_EQ(rrxOpenChannelDef(2, Name48("QM2").c_str(), nullptr, &handle, &work), 0u);
    EXPECT_EQ(rrxWriteOldChannelDef(handle, &definition, &work), 0u);
    rrxCloseChannelDef(handle, &work);
  }

  Child Run(const std::vector<std::string>& args) const {
    return Child::StartProgram(ProgramDir() + "/" + program_, args);
  }
  // The command line the channel library builds: padded -c and -m.
  Child RunChannel(const std::string& name) const {
    return Run({"-c", Name20(name), "-m", Name48("QM2")});
  }

  // A copy of the channel's entry in QM2's status table (the table of a
  // connected caller); false when there is none.
  bool Entry(const std::string& name, rrxChannelStatus* status) {
    rrxStatusHandle* handle = nullptr;
    if (rrxAccessStatusEntry(Name20(name).c_str(), &handle, &work_) != 0) return false;
    std::memcpy(status, &handle->Entry->Status, sizeof *status);
    rrxReleaseStatusEntry(handle, &work_);
    return true;
  }

  // Waits until the program runs the channel: its window is up and its
  // claim of the channel's entry is in QM2's table.
  void AwaitRunning(Child& program, const std::string& name) {
    const uint32_t pid = static_cast<uint32_t>(program.pid());
    rrxChannelStatus status;
    ASSERT_TRUE(WaitUntil([&] {
      return xcsCheckProcess(pid) == 0 && Entry(name, &status) && status.Sync.ProcessId == pid &&
             status.Running == 1;
    })) << "the program never ran " << name;
  }

  // Expects the channel's run recorded as ended: not running, no process,
  // and the state the status evaluation gives a channel that stopped.
  void ExpectRunEnded(const std::string& name) {
    rrxChannelStatus status;
    ASSERT_TRUE(Entry(name, &status));
    EXPECT_EQ(status.Running, 0u);
    EXPECT_EQ(status.Sync.ProcessId, 0u);
    EXPECT_TRUE(status.State == rrxCS_RETRY || status.State == rrxCS_STOPPED)
        << static_cast<int>(status.State);
  }

  static void PostStop(Child& program, uint32_t mode) {
    const uint32_t window =
        rrxGetHwndFromClass("zykChannelWindowClass", static_cast<uint32_t>(program.pid()));
    ASSERT_NE(window, 0u);
    ASSERT_EQ(yk::os::PostMessage(window, yk::os::RegisterWindowMessage("ZYKStopChannel"), mode, 0),
              yk::os::MessageStatus::Ok);
  }

  int32_t GetInhibited() {
    YKHOBJ hobj = OpenQueue(hconn_, kXmitQueue, YKOO_INQUIRE);
    const int32_t selector = yk::sel::GET;
    int32_t value = -1;
    YKINQ(hconn_, hobj, 1, &selector, 1, &value, 0, nullptr, &cc_, &rc_);
    EXPECT_EQ(cc_, YKCC_OK) << rc_;
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc_, &rc_);
    return value;
  }

  std::string ChannelLog() const {
    std::ifstream file(default_directory_ + "/channel.log", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  std::string program_ = "ykchanrun_stand_in";
  std::string default_directory_;
  YKHCONN hconn_ = -1;
  int32_t cc_ = 0;
  int32_t rc_ = 0;
  rrxWorkArea work_{};
};

TEST_F(RunChannelTest, AnUnusableCommandLineEndsWithTheUsageWarning) {
  Define("CHAN", "END 0");
  const std::vector<std::vector<std::string>> command_lines = {
      {"?"},
      {},
      {"-m", Name48("QM2")},
      {"-c", Name20("CHAN"), "-x"},
      {"-c", Name20("CHAN"), "stray"},
      {"-c", "", "-m", "QM2"},
      {"-c"},
  };
  size_t logged = 0;
  for (const auto& args : command_lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Child program = Run(args);
    EXPECT_EQ(program.Wait(), 10);
    const std::string log = ChannelLog();
    EXPECT_EQ(Count(log, "0x10009501"), ++logged);
    EXPECT_EQ(Count(log, program_), 2 * logged);  // the record's name and its text insert
  }
  rrxChannelStatus status;
  EXPECT_FALSE(Entry("CHAN", &status)) << "no command line may have run the channel";
}

TEST_F(RunChannelTest, AnUndefinedChannelEndsWithTwenty) {
  Define("OTHER", "END 0");
  Child program = RunChannel("NOSUCHCHANNEL");
  EXPECT_EQ(program.Wait(), 20);
  EXPECT_EQ(Count(ChannelLog(), "0x20009519"), 1u) << ChannelLog();
}

TEST_F(RunChannelTest, ALongChannelNameRunsTheChannelOfItsFirstTwentyCharacters) {
  Define("ABCDEFGHIJKLMNOPQRST", "END 0");
  Child program = Run({"-c", "ABCDEFGHIJKLMNOPQRSTUVWXY", "-m", "QM2"});
  EXPECT_EQ(program.Wait(), 0) << ChannelLog();
  ExpectRunEnded("ABCDEFGHIJKLMNOPQRST");
}

TEST_F(RunChannelTest, TheRunsEndCodeGivesTheExitClassAndTheEntryIsReleased) {
  struct Case {
    const char* channel;
    const char* end_code;
    int exit_code;
  };
  const Case cases[] = {
      {"NORMAL", "0x00009001", 0},
      {"CLOSED", "0x10009528", 10},
      {"ABNORMAL", "0x20009999", 20},
      {"COMMS", "0x20009213", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    Define(c.channel, std::string("END ") + c.end_code);
    Child program = RunChannel(c.channel);
    EXPECT_EQ(program.Wait(), c.exit_code);
    ExpectRunEnded(c.channel);
  }
}

TEST_F(RunChannelTest, AStopEndsTheRunNormallyAndInhibitsTheTransmissionQueue) {
  Define("SENDER", "RUN");
  Child program = RunChannel("SENDER");
  ASSERT_NO_FATAL_FAILURE(AwaitRunning(program, "SENDER"));

  // A quiesce is only noted: sent, so that its handling is over when the
  // send returns, and the run goes on.
  const uint32_t window = rrxGetHwndFromClass("zykChannelWindowClass",
                                              static_cast<uint32_t>(program.pid()));
  const uint32_t stop = yk::os::RegisterWindowMessage("ZYKStopChannel");
  yk::os::SendResult quiesce = yk::os::SendMessage(window, stop, 2, 0);
  ASSERT_EQ(quiesce.status, yk::os::MessageStatus::Ok);
  EXPECT_EQ(quiesce.result, 1);
  EXPECT_TRUE(program.running());
  EXPECT_EQ(GetInhibited(), 0);

  PostStop(program, 0);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(GetInhibited(), 1);
  ExpectRunEnded("SENDER");
}

TEST_F(RunChannelTest, ForcedEndsExitWithOneEveryTime) {
  Define("SENDER", "RUN");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Child program = RunChannel("SENDER");
    ASSERT_NO_FATAL_FAILURE(AwaitRunning(program, "SENDER"));
    switch (round % 3) {
      case 0: PostStop(program, 1); break;
      case 1: PostStop(program, 3); break;
      default: {
        const uint32_t pid = static_cast<uint32_t>(program.pid());
        ASSERT_EQ(xcsKillProgram(&pid), 0u);
      }
    }
    ASSERT_EQ(program.Wait(), 1);  // 128 + n would be a signal
  }
}

TEST_F(RunChannelTest, AnAgentThatDoesNotLeaveEndsWithTheProcess) {
  Define("STUCK", "STUCK");
  Child program = RunChannel("STUCK");
  ASSERT_NO_FATAL_FAILURE(AwaitRunning(program, "STUCK"));
  PostStop(program, 1);
  EXPECT_EQ(program.Wait(), 1);
  // Nobody recorded the end of the run: the evaluation finds the process
  // gone and corrects the entry.
  rrxChannelStatus status;
  ASSERT_TRUE(Entry("STUCK", &status));
  EXPECT_EQ(status.Running, 0u);
}

// A start that comes while a program records the end of its run: the
// agent has ended, so the entry no longer runs and may be claimed anew. Run
// in this process, so that the claim comes exactly when the end walk has
// found the entry. The claimer attaches to QM2's table beforehand (the
// attach takes the status mutex) and never waits for the mutex: its claim
// is either refused while the walk holds the mutex, or made and must then
// survive the walk.
class Claimer {
 public:
  Claimer() : thread_([this] { Run(); }) { attached_.get_future().wait(); }
  ~Claimer() {
    if (thread_.joinable()) {
      go_.set_value(false);
      thread_.join();
    }
  }
  // Tries the claim on the claimer's thread and returns whether it was made.
  bool Claim() {
    go_.set_value(true);
    thread_.join();
    return claimed_;
  }

 private:
  void Run() {
    YKHCONN hconn = -1;
    int32_t completion = 0;
    int32_t reason = 0;
    YKCONN(Name48("QM2").c_str(), &hconn, &completion, &reason);
    EXPECT_EQ(completion, YKCC_OK) << reason;
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn, "QM2");
    EXPECT_EQ(rrxAccessStatusTable(1, &work), 0u);
    attached_.set_value();
    if (go_.get_future().get() && xcsRequestMutexSem(work.StatusMutex, 0) == 0) {
      ++work.StatusMutexDepth;
      const rrxOldChannelDef definition = MakeDefinition("ENDING", rrxCT_SENDER, "partner.example(1414)");
      rrxStatusEntry* entry = nullptr;
      EXPECT_EQ(rriAddStatusEntry(&definition, 1, &entry, &work), 0u);
      claimed_ = true;
      --work.StatusMutexDepth;
      xcsReleaseMutexSem(work.StatusMutex);
    }
    rrxReleaseStatusTable(&work);
    YKDISC(&hconn, &completion, &reason);
  }

  std::promise<void> attached_;
  std::promise<bool> go_;
  bool claimed_ = false;
  std::thread thread_;
};

Claimer* ClaimerInWindow = nullptr;
std::atomic<int> ClaimsInWindow{0};
std::atomic<int> WindowsSeen{0};

void ClaimWhileTheEndWalkHasTheEntry() {
  ++WindowsSeen;
  if (ClaimerInWindow->Claim()) ++ClaimsInWindow;
}

TEST_F(RunChannelTest, AStartDuringTheEndOfARunKeepsItsClaim) {
  Define("ENDING", "END 0");
  std::memcpy(yk::channel_program::QMgrName, Name48("QM2").c_str(), 48);
  const rrxOldChannelDef definition = MakeDefinition("ENDING", rrxCT_SENDER, "partner.example(1414)");
  rrxStatusEntry* entry = nullptr;
  ASSERT_EQ(rriAddStatusEntry(&definition, 1, &entry, &work_), 0u);
  entry->Status.Running = 0;  // as the agent leaves it at its end

  {
    Claimer claimer;
    ClaimerInWindow = &claimer;
    yk::channel_program::SetOwnEntryFoundHookForTests(ClaimWhileTheEndWalkHasTheEntry);
    // On a thread of its own, as the program's worker: this one's
    // connection is to QM2 already.
    std::thread([] { yk::channel_program::RecordRunEnd(); }).join();
    yk::channel_program::SetOwnEntryFoundHookForTests(nullptr);
    ClaimerInWindow = nullptr;
  }
  ASSERT_EQ(WindowsSeen, 1) << "the end walk never found the entry";

  rrxChannelStatus status;
  ASSERT_TRUE(Entry("ENDING", &status));
  if (ClaimsInWindow == 1) {
    EXPECT_EQ(status.Running, 1u) << "the end of the old run overwrote the new claim";
    EXPECT_EQ(status.Sync.ProcessId, static_cast<uint32_t>(yk::os::CurrentPid()));
  } else {
    EXPECT_EQ(status.Running, 0u);
    EXPECT_EQ(status.Sync.ProcessId, 0u);
    // Once the walk is over the start goes through.
    EXPECT_TRUE(Claimer().Claim());
  }
}

// The program itself, with the channel library's initiating agent, on
// channels whose run ends at once.
class ChannelAgentRunTest : public RunChannelTest {
 protected:
  ChannelAgentRunTest() { program_ = "ykchanrun"; }
};

TEST_F(ChannelAgentRunTest, ARunThatEndsAtOnceGivesItsClass) {
  Define("RECEIVER", "", rrxCT_RECEIVER);
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {{"?"}, 10},
      {{"-c", Name20("NOSUCHCHANNEL"), "-m", Name48("QM2")}, 20},
      {{"-c", Name20("RECEIVER"), "-m", Name48("QM2")}, 20},  // a receiver cannot initiate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Child program = Run(c.args);
    EXPECT_EQ(program.Wait(), c.exit_code);
  }
}

// The messages a channel program writes to standard error carry its text
// inserts (a channel name, a partner's words); no control byte of them
// reaches the terminal, while the channel log keeps them as they came.
TEST_F(ChannelAgentRunTest, ItsMessagesOnStandardErrorCannotDriveTheTerminal) {
  Define("OTHER", "", rrxCT_SENDER);
  const std::string name = "AB\x1b]0;t\x07\x1b[2JZ";
  ::testing::internal::CaptureStderr();
  const int code = Run({"-c", name, "-m", Name48("QM2")}).Wait();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 20);
  EXPECT_NE(said.find("0x20009519 (channel not found); inserts 1000, 0, AB?]0;t??[2JZ"), std::string::npos) << said;
  EXPECT_EQ(said.find_first_of("\x1b\x07"), std::string::npos) << said;
  EXPECT_NE(ChannelLog().find(name), std::string::npos);
}

TEST_F(ChannelAgentRunTest, ASenderWhosePartnerDoesNotListenRunsOnceAndIsLeftForItsRetry) {
  // A port of this machine that nobody listens on while the test runs.
  yk::os::UniqueDescriptor silent;
  ASSERT_EQ(yk::os::TcpOpen(&silent), 0);
  ASSERT_EQ(yk::os::TcpBind(silent.get(), {yk::os::kTcpLoopbackAddress, 0}), 0);
  yk::os::TcpEndpoint bound;
  ASSERT_EQ(yk::os::TcpLocalEndpoint(silent.get(), &bound), 0);
  Define("SENDER", "", rrxCT_SENDER, "127.0.0.1(" + std::to_string(bound.port) + ")");

  Child program = RunChannel("SENDER");
  EXPECT_EQ(program.Wait(), 20);
  ExpectRunEnded("SENDER");
  // A sender with retries left is left for the administration program to
  // restart, with the failure kept as its last message.
  rrxChannelStatus status;
  ASSERT_TRUE(Entry("SENDER", &status));
  EXPECT_EQ(status.State, rrxCS_RETRY);
  EXPECT_TRUE(rrxIsErrorOrSevere(status.LastCode)) << std::hex << status.LastCode;
}

// A partner that never answers the connect, as a host that is down: a stop
// while the sender waits for it ends the run as a stop, and the program ends
// by itself with its run recorded as ended, not killed when its wait for
// the run is over.
TEST_F(ChannelAgentRunTest, AStopReachesASenderWhoseConnectIsNeverAnswered) {
  const yk::testing::UnansweredPort unanswered = yk::testing::MakeUnansweredPort();
  Define("SENDER", "", rrxCT_SENDER, "127.0.0.1(" + std::to_string(unanswered.port) + ")");

  Child program = RunChannel("SENDER");
  ASSERT_NO_FATAL_FAILURE(AwaitRunning(program, "SENDER"));
  PostStop(program, rrxSTOP_CHANNEL);
  EXPECT_EQ(program.Wait(), 0);
  ExpectRunEnded("SENDER");
  rrxChannelStatus status;
  ASSERT_TRUE(Entry("SENDER", &status));
  EXPECT_EQ(status.LastCode, rrcI_CHANNEL_CLOSED) << std::hex << status.LastCode;
}

}  // namespace
