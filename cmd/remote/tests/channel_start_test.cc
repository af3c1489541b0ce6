// Starts and stops through the channel library with the run-channel
// program's stand-in agent (agent_double.cc), which runs until it is asked
// to end: the program comes from the directory YKEXEC names (one with a
// blank in its path), two processes that start one channel at once start
// one program, and stop-all ends every program and the listener, each asked
// normally.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/remote/tests/listener_test_support.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/os/process.h"
#include "lib/remote/qm_ini.h"
#include "lib/remote/tests/mca_test_support.h"
#include "testing/process_probe.h"
#include "tools/qmgr_setup.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace {

using yk::mca::testing::MakeDefinition;
using yk::mca::testing::Name20;
using yk::remote::testing::ChannelProcesses;
using yk::testing::Child;
using yk::testing::Name48;
using yk::testing::ProgramDir;
using yk::testing::WaitUntil;

constexpr char kXmitQueue[] = "QM2.XMIT";

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// One of two processes that start the same channel at once: says it is
// ready (argv[2]), waits for the go (argv[3]) and writes the start's
// result to argv[4].
YK_CHILD_ROLE(racing_start) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM1");
  std::ofstream(argv[2]) << "ready";
  if (!WaitUntil([&] { return FileExists(argv[3]); }, std::chrono::seconds(120))) return 2;
  const uint32_t result = rrxStartChannel(Name20(argv[1]).c_str(), 1, &work);
  std::ofstream(std::string(argv[4]) + ".part") << result;
  std::filesystem::rename(std::string(argv[4]) + ".part", argv[4]);
  return 0;
}

// A program that is no listener: runs until the file argv[1] exists.
YK_CHILD_ROLE(wait_for_file) {
  return WaitUntil([&] { return FileExists(argv[1]); }, std::chrono::seconds(300)) ? 0 : 2;
}

class ChannelStartTest : public yk::testing::QMgrTest {
 protected:
  void SetUp() override {
    QMgrTest::SetUp();
    ASSERT_TRUE(yk::testing::AdoptOrphans());
    // Room for more channels than the defaults, read when the table is made.
    std::filesystem::create_directories(home() + "/data");
    std::ofstream(home() + "/data/qm.ini") << "CHANNELS:\n  MAXCHANNELS=40\n  MAXACTIVECHANNELS=40\n";
    ASSERT_TRUE(StartQueueManager("QM1"));
    YKCONN(Name48("QM1").c_str(), &hconn_, &cc_, &rc_);
    ASSERT_EQ(cc_, YKCC_OK) << rc_;
    ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Set(yk::sel::USAGE, 1).Define(hconn_, kXmitQueue), 0);
    ASSERT_NE(yk::ipc::OpenCommBuffer(), nullptr);
    // The program directory: the stand-in under the run-channel program's
    // name, in a directory with a blank in its path.
    exec_directory_ = home() + "/program files";
    std::filesystem::create_directories(exec_directory_);
    std::filesystem::create_symlink(ProgramDir() + "/ykchanrun_stand_in", exec_directory_ + "/ykchanrun");
    setenv("YKEXEC", exec_directory_.c_str(), 1);
    rrxPrepareWorkArea(&work_, hconn_, "QM1");
    ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  }

  void TearDown() override {
    unsetenv("YKEXEC");
    if (work_.StatusTable != nullptr) rrxReleaseStatusTable(&work_);
    if (hconn_ != -1) YKDISC(&hconn_, &cc_, &rc_);
    yk::ipc::CloseCommBuffer();
    QMgrTest::TearDown();
    yk::mca::ForgetQmIniPath();
    yk::common::UnloadCommonServices();
  }

  // A sender whose stand-in run goes on until it is asked to end.
  void Define(const std::string& name) {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QM1");
    rrxOldChannelDef definition = MakeDefinition(name, rrxCT_SENDER);
    YKSetField(definition.Def.Desc, "RUN");
    YKSetField(definition.Def.XmitQName, kXmitQueue);
    rrxChannelDefHandle* handle = nullptr;
    ASSERT_EQ(rrxOpenChannelDef(2, Name48("QM1").c_str(), nullptr, &handle, &work), 0u);
    EXPECT_EQ(rrxWriteOldChannelDef(handle, &definition, &work), 0u);
    rrxCloseChannelDef(handle, &work);
  }

  uint32_t Start(const std::string& name) {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QM1");
    return rrxStartChannel(Name20(name).c_str(), 1, &work);
  }

  // The process the channel's entry names; 0 when none.
  uint32_t ProgramOf(const std::string& name) {
    rrxStatusHandle* handle = nullptr;
    if (rrxAccessStatusEntry(Name20(name).c_str(), &handle, &work_) != 0) return 0;
    const uint32_t pid = handle->Entry->Status.Running != 0 ? handle->Entry->Status.Sync.ProcessId : 0;
    rrxReleaseStatusEntry(handle, &work_);
    return pid;
  }

  std::string exec_directory_;
  YKHCONN hconn_ = -1;
  int32_t cc_ = 0;
  int32_t rc_ = 0;
  rrxWorkArea work_{};
};

TEST_F(ChannelStartTest, TheProgramComesFromTheProgramDirectoryBlanksAndAll) {
  Define("FROM.EXEC");
  ASSERT_EQ(Start("FROM.EXEC"), 0u);
  const uint32_t pid = ProgramOf("FROM.EXEC");
  ASSERT_NE(pid, 0u);
  const std::vector<std::string> words = yk::testing::CommandLine(static_cast<int32_t>(pid));
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0], exec_directory_ + "/ykchanrun");

  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  EXPECT_EQ(rrxStopChannel(Name20("FROM.EXEC").c_str(), rrxFORCE_CHANNEL, 0, 0, &work), 0u);
  EXPECT_EQ(yk::testing::AdoptedExitCode(static_cast<int32_t>(pid)), 1) << "a forced end";
}

// A starter whose output a shell reads (ykscript ... | tail) sees it end
// with its own end, not the channel's: the program keeps the starter's
// standard error alone.
TEST_F(ChannelStartTest, TheProgramKeepsNoneOfTheStartersOutputOpen) {
  Define("PIPED");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  std::fflush(stdout);
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  const uint32_t started = Start("PIPED");
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ASSERT_EQ(started, 0u);
  const uint32_t pid = ProgramOf("PIPED");
  ASSERT_NE(pid, 0u);

  pollfd reader{ends[0], POLLIN, 0};
  char byte = 0;
  const bool ended = ::poll(&reader, 1, 30000) == 1 && ::read(ends[0], &byte, 1) == 0;
  ::close(ends[0]);
  EXPECT_TRUE(ended) << "the running program holds the starter's standard output";
  EXPECT_TRUE(yk::os::IsAlive(yk::os::ProcessFromPid(static_cast<int32_t>(pid))));
  const std::string own = "/proc/self/fd/2";
  const std::string its = "/proc/" + std::to_string(pid) + "/fd/2";
  EXPECT_EQ(std::filesystem::read_symlink(its), std::filesystem::read_symlink(own))
      << "its errors still reach the starter's standard error";

  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  EXPECT_EQ(rrxStopChannel(Name20("PIPED").c_str(), rrxFORCE_CHANNEL, 0, 0, &work), 0u);
  EXPECT_EQ(yk::testing::AdoptedExitCode(static_cast<int32_t>(pid)), 1);
}

TEST_F(ChannelStartTest, TwoProcessesStartingOneChannelAtOnceStartOneProgram) {
  Define("RACE");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string base = home() + "/round" + std::to_string(round);
    Child first = Child::StartRole("racing_start", {"RACE", base + ".ready1", base + ".go", base + ".result1"});
    Child second = Child::StartRole("racing_start", {"RACE", base + ".ready2", base + ".go", base + ".result2"});
    ASSERT_TRUE(WaitUntil([&] { return FileExists(base + ".ready1") && FileExists(base + ".ready2"); }));
    std::ofstream(base + ".go") << "go";
    ASSERT_EQ(first.Wait(), 0);
    ASSERT_EQ(second.Wait(), 0);
    std::vector<uint32_t> results;
    for (const char* suffix : {".result1", ".result2"}) {
      uint32_t result = 0;
      std::ifstream(base + suffix) >> result;
      results.push_back(result);
    }
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<uint32_t>{0, rrcE_CHANNEL_IN_USE}));
    EXPECT_EQ(ChannelProcesses().size(), 1u);

    const uint32_t pid = ProgramOf("RACE");
    ASSERT_NE(pid, 0u);
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QM1");
    ASSERT_EQ(rrxStopChannel(Name20("RACE").c_str(), rrxFORCE_CHANNEL, 0, 0, &work), 0u);
    EXPECT_EQ(yk::testing::AdoptedExitCode(static_cast<int32_t>(pid)), 1);
    EXPECT_TRUE(ChannelProcesses().empty());
  }
}

// More programs than the sixteen a fixed list would hold: every one is
// asked to stop normally and waited for, none is ended as unknown.
TEST_F(ChannelStartTest, StopAllAsksEveryProgramAndTheListenerAndWaitsForThem) {
  std::vector<uint32_t> programs;
  for (int i = 1; i <= 20; ++i) {
    const std::string name = "ALL." + std::to_string(i);
    Define(name);
    ASSERT_EQ(Start(name), 0u) << name;
    programs.push_back(ProgramOf(name));
    ASSERT_NE(programs.back(), 0u) << name;
  }
  ASSERT_EQ(ChannelProcesses().size(), 20u);
  Child listener = Child::StartProgram("yklistener", {"-m", "QM1", "-t", "TCP", "-p", "0"});
  ASSERT_TRUE(WaitUntil([&] { return pCommBuffer->ListenerActive == 1; }));

  EXPECT_EQ(rrxStopAllChannels(1), 1u);
  EXPECT_TRUE(ChannelProcesses().empty()) << "stop-all returns once every program has ended";
  EXPECT_EQ(listener.Wait(), 0) << "and the listener";
  for (uint32_t pid : programs) {
    EXPECT_EQ(yk::testing::AdoptedExitCode(static_cast<int32_t>(pid)), 0) << pid << " was asked normally";
  }
  EXPECT_EQ(pCommBuffer->ListenerActive, 0u);
  EXPECT_EQ(pCommBuffer->ListenerPid, 0u);
  EXPECT_EQ(pCommBuffer->ListenerWindow, 0u);
  // Each entry is left not running, with its retry counts for a restart.
  rrxStatusHandle* handle = nullptr;
  rrxChannelStatus status;
  int entries = 0;
  for (;;) {
    rrxStatusHandle* previous = handle;
    if (rrxGetNextStatusEntry(&handle, &status, &work_) != 0) break;
    rrxReleaseStatusEntry(previous, &work_);
    ++entries;
    EXPECT_EQ(status.Running, 0u);
    EXPECT_EQ(status.Sync.ProcessId, 0u);
  }
  rrxReleaseStatusEntry(handle, &work_);
  EXPECT_EQ(entries, 20);
}

// A listener killed with SIGKILL leaves its process id in the status
// buffer, and by the time of a stop-all that id may name another program:
// stop-all waits only for the listener, never for that program.
TEST_F(ChannelStartTest, StopAllDoesNotWaitForAProgramThatTookADeadListenersProcessId) {
  Child listener = Child::StartProgram("yklistener", {"-m", "QM1", "-t", "TCP", "-p", "0"});
  ASSERT_TRUE(WaitUntil([&] { return pCommBuffer->ListenerActive == 1; }));
  listener.Kill();
  listener.Wait();
  ASSERT_EQ(pCommBuffer->ListenerActive, 1u) << "a killed listener withdraws nothing";
  // The id now names a program that is no listener and runs on.
  const std::string go = home() + "/other.go";
  Child other = Child::StartRole("wait_for_file", {go});
  ASSERT_TRUE(other.running());
  pCommBuffer->ListenerPid = static_cast<uint32_t>(other.pid());

  std::atomic<bool> returned{false};
  std::thread stop_all([&] {
    rrxStopAllChannels(0);
    returned = true;
  });
  // Far less than stop-all's wait for a listener that does not end.
  const bool waited_for_none = WaitUntil([&] { return returned.load(); }, std::chrono::seconds(60));
  std::ofstream(go) << "go";
  stop_all.join();
  EXPECT_TRUE(waited_for_none) << "stop-all waited for a program that is not the listener";
  EXPECT_EQ(other.Wait(), 0) << "and it ran on unharmed";
}

}  // namespace
