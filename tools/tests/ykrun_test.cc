// ykrun as a user runs it: each test starts the real program (and through
// it the real daemon) in a fresh installation and reads what it prints.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/api/daemon_status.h"
#include "lib/api/qmgr_rpc_wire.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/channel_log.h"
#include "lib/os/clock.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/rpc.h"
#include "lib/os/thread.h"
#include "yk/ykapi.h"
#include "lib/os/registry.h"
#include "testing/installation_processes.h"
#include "testing/process_probe.h"
#include "testing/yk_testing.h"
#include "tools/qmgr_setup.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::testing {
namespace {

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The rest of the line that starts with `prefix`, or "" when none does.
std::string LineAfter(const std::string& text, const std::string& prefix) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, prefix.size(), prefix) == 0) return text.substr(at + prefix.size(), end - at - prefix.size());
    at = end + 1;
  }
  return "";
}

class YkrunTest : public InstallationTest {
 protected:
  void TearDown() override {
    // A failed test may have left the queue manager running.
    if (yk::api::ActiveDaemonPid() != 0) Run({"stop", "QM1"});
    InstallationTest::TearDown();
  }

  // Runs ykrun to its end; its output (and that of anything it leaves
  // running) is captured while it runs.
  static RunResult Run(const std::vector<std::string>& args) { return RunProgram("ykrun", args); }
  // The same for any program of this build, with `environment` added.
  static RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment = {}) {
    RunResult result;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    result.code = Child::StartProgram(ProgramDir() + "/" + program, args, environment).Wait(std::chrono::seconds(60));
    result.out = ::testing::internal::GetCapturedStdout();
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
  }

  // Plays the shipped sample objects (DEMO.QUEUE) as scripts/run does.
  static void PlaySamples() {
    const int code =
        Child::StartProgram(ProgramDir() + "/ykscript", {ProgramDir() + "/SAMPLES/ZYKSCOSW.TST", "/A"}).Wait();
    ASSERT_EQ(code, 0);
  }
  // Defines a local queue through a script.
  void DefineQueue(const std::string& queue) {
    const std::string script = home() + "/define.tst";
    FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "DEFINE QLOCAL(%s) REPLACE\n", queue.c_str());
    std::fclose(file);
    ASSERT_EQ(Child::StartProgram(ProgramDir() + "/ykscript", {script}).Wait(), 0);
  }

  static bool Alive(uint32_t pid) { return yk::os::IsAlive(yk::os::ProcessFromPid(static_cast<int32_t>(pid))); }
};

TEST_F(YkrunTest, StartDemoStopRegistersCreatesServesAndLeavesNothingRunning) {
  const RunResult start = Run({"start", "QM1"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  EXPECT_TRUE(Contains(start.out, "created queue manager QM1 in " + home() + "/QMGRS/QM1\n")) << start.out;
  EXPECT_TRUE(Contains(start.out, "started queue manager QM1")) << start.out;
  EXPECT_TRUE(Contains(start.out, "defined the default objects from " + home() + "/QMGRS/ZYKSCOMW.TST"))
      << start.out;
  const uint32_t pid = static_cast<uint32_t>(std::atoi(LineAfter(start.out, "started ykdaemon (pid ").c_str()));
  ASSERT_NE(pid, 0u) << start.out;
  EXPECT_EQ(yk::api::ActiveDaemonPid(), pid);
  EXPECT_TRUE(yk::api::IsQMgrActive());
  // The record is the configuration library's.
  uint16_t slot = 0;
  EXPECT_EQ(ZYKURegGetQueueManagerIndex(0, yk::qmsetup::Name48("QM1").c_str(), &slot), 0);
  EXPECT_EQ(slot, 1);
  QueueManagerRecord record{};
  EXPECT_EQ(ZYKURegGetQueueManager(0, slot, &record), 0);
  EXPECT_EQ(record.DisplayFlags, 7);
  EXPECT_NE(record.Created, 0u);
  auto key = yk::os::RegistryKey::Open(yk::os::kProductKey);
  EXPECT_EQ(key.QueryDword("ActiveQueueManager"), 1u);
  EXPECT_EQ(key.QueryDword("NumberOfQueueManagers"), 1u);

  const RunResult status = Run({"status"});
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(Contains(status.out, "ykdaemon: pid " + std::to_string(pid) + ", listening")) << status.out;
  EXPECT_TRUE(Contains(status.out, "queue manager: running")) << status.out;

  // The demo defines nothing: its queue is one of the sample objects.
  const RunResult undefined = Run({"demo", "QM1"});
  EXPECT_EQ(undefined.code, 1);
  EXPECT_TRUE(Contains(undefined.err, "queue DEMO.QUEUE is not defined")) << undefined.err;
  PlaySamples();
  for (int round = 0; round < 2; ++round) {
    const RunResult demo = Run({"demo", "QM1"});
    ASSERT_EQ(demo.code, 0) << demo.out << demo.err;
    const std::string put = LineAfter(demo.out, "put persistent message: ");
    EXPECT_TRUE(put.starts_with("Hello from ykrun, ")) << demo.out;
    EXPECT_EQ(LineAfter(demo.out, "got message: "), put) << demo.out;
  }

  const RunResult again = Run({"start", "QM1"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(Contains(again.out, "queue manager QM1 is already running")) << again.out;
  EXPECT_EQ(yk::api::ActiveDaemonPid(), pid) << "a second daemon was started";

  const RunResult stop = Run({"stop", "QM1"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  EXPECT_TRUE(Contains(stop.out, "stopped queue manager QM1")) << stop.out;
  EXPECT_FALSE(Alive(pid));
  EXPECT_EQ(yk::api::ActiveDaemonPid(), 0u);
  EXPECT_FALSE(yk::api::IsQMgrActive());

  // A restart uses the record and the store that are there: the queue the
  // demo defined is still known.
  const RunResult restart = Run({"start", "QM1"});
  ASSERT_EQ(restart.code, 0) << restart.out << restart.err;
  EXPECT_FALSE(Contains(restart.out, "registered")) << restart.out;
  EXPECT_FALSE(Contains(restart.out, "created")) << restart.out;
  const RunResult demo = Run({"demo", "QM1"});
  EXPECT_EQ(demo.code, 0) << demo.err;
  EXPECT_FALSE(Contains(restart.out, "defined the default objects")) << restart.out;
  const uint32_t second = yk::api::ActiveDaemonPid();
  EXPECT_EQ(Run({"stop", "QM1"}).code, 0);
  EXPECT_FALSE(Alive(second));
}

TEST_F(YkrunTest, BadCommandLinesFailBeforeTouchingTheInstallation) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"launch", "QM1"},
      {"start"},
      {"start", "QM1", "extra"},
      {"start", ""},
      {"start", "bad name"},
      {"start", "QM-1"},
      {"start", std::string(49, 'Q')},
      {"demo", "QM1", "BAD QUEUE"},
      {"demo", "QM1", std::string(49, 'Q')},
      {"stop", "QM;1"},
      {"status", "QM1"},
      {"apply"},
      {"apply", "a.ykd", "a.log", "extra"},
      {"log"},
      {"log", "QM1", "extra"},
      {"log", "QM;1"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += "[" + a + "]";
    const RunResult result = Run(args);
    EXPECT_EQ(result.code, 2) << line;
    EXPECT_FALSE(result.err.empty()) << line;
    EXPECT_TRUE(result.out.empty()) << line << result.out;
  }
  EXPECT_FALSE(yk::os::RegistryKey::Open(yk::os::kProductKey).QueryValue("QueueManager_1"));
  EXPECT_EQ(yk::api::ActiveDaemonPid(), 0u);
}

// The channel log as a shell reads it: the written records only, oldest
// first, the seconds in two digits, and no control byte of a text insert
// reaching the terminal.
TEST_F(YkrunTest, LogPrintsTheWrittenChannelLogRecordsOldestFirst) {
  uint16_t index = 0;
  bool added = false;
  ASSERT_EQ(yk::qmsetup::RegisterQueueManager("QM1", &index, &added), 0);
  ASSERT_EQ(ZYKURegSetChannelLogSize(0, 10), 0);
  RunResult empty = Run({"log", "QM1"});
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(empty.out, "the channel log of QM1 holds no record\n");
  os::CalendarTime time;
  time.year = 2026, time.month = 12, time.day = 15, time.hour = 19, time.minute = 7, time.second = 5;
  for (const char* name : {"FIRST", "SECOND"}) {
    MessageInserts inserts{{'X', 'M', 'S', 'A'}, 1, 2, "text\x1b[2J", nullptr, nullptr};
    common::AppendChannelLogRecord(common::FormatChannelLogRecord(time, name, 0x20009213, inserts));
  }
  const RunResult result = Run({"log", "QM1"});
  EXPECT_EQ(result.code, 0) << result.err;
  std::string record;
  for (const char* name : {"FIRST", "SECOND"}) {
    record += std::string("2026/12/15 19:07:05 ") + name + "\n  0x20009213 0x00000001 0x00000002\n  text?[2J\n  -\n  communications error\n";
  }
  EXPECT_EQ(result.out, record);
  const RunResult unknown = Run({"log", "NOPE"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_TRUE(Contains(unknown.err, "NOPE has no channel log")) << unknown.err;
}

// A log that cannot be read is refused with its own reason, not taken for a
// queue manager that does not exist; what a link names is left alone.
TEST_F(YkrunTest, LogSaysWhyTheChannelLogCannotBeRead) {
  uint16_t index = 0;
  bool added = false;
  ASSERT_EQ(yk::qmsetup::RegisterQueueManager("QM1", &index, &added), 0);
  const std::string log = home() + "/QMGRS/QM1/channel.log";
  const std::string elsewhere = home() + "/elsewhere.txt";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* said;
  };
  const Case cases[] = {
      {"a link", [&] { ASSERT_EQ(symlink(elsewhere.c_str(), log.c_str()), 0); }, "is a symbolic link"},
      {"a directory", [&] { ASSERT_EQ(mkdir(log.c_str(), 0700), 0); }, "cannot be opened: not a regular file"},
      {"a size of 0", [&] { ASSERT_EQ(ZYKURegSetChannelLogSize(0, 0), 0); }, "the channel log size is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(elsewhere) << "not a log"; }
    ASSERT_EQ(ZYKURegSetChannelLogSize(0, 10), 0);
    std::filesystem::remove_all(log);
    c.make();
    const RunResult result = Run({"log", "QM1"});
    EXPECT_EQ(result.code, 1);
    EXPECT_TRUE(Contains(result.err, "QM1 has no channel log: ")) << result.err;
    EXPECT_TRUE(Contains(result.err, c.said)) << result.err;
    EXPECT_FALSE(Contains(result.err, "no such queue manager")) << result.err;
    std::ifstream kept(elsewhere);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a log");
  }
  const RunResult unknown = Run({"log", "NOPE"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_TRUE(Contains(unknown.err, "NOPE has no channel log: no such queue manager")) << unknown.err;
}

// Names may hold "/", "." and "%": the queue manager's folder stays one
// folder of QMGRS, its own.
TEST_F(YkrunTest, NamesWithPathCharactersGetAFolderOfTheirOwnUnderQMGRS) {
  const RunResult start = Run({"start", "../QM1"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  EXPECT_TRUE(Contains(start.out, "created queue manager ../QM1 in " + home() + "/QMGRS/..%2FQM1")) << start.out;
  EXPECT_TRUE(yk::qmsetup::StoreExists(home() + "/QMGRS/..%2FQM1"));
  EXPECT_FALSE(yk::qmsetup::StoreExists(home() + "/QM1"));
  EXPECT_EQ(Run({"stop", "../QM1"}).code, 0);
}

TEST_F(YkrunTest, LongestNameIsTaken) {
  const std::string name = "A.b/C_9%" + std::string(40, 'z');
  ASSERT_EQ(name.size(), 48u);
  const RunResult start = Run({"start", name});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  DefineQueue(std::string(48, 'Q'));
  const RunResult demo = Run({"demo", name, std::string(48, 'Q')});
  EXPECT_EQ(demo.code, 0) << demo.out << demo.err;
  EXPECT_EQ(Run({"stop", name}).code, 0);
  EXPECT_EQ(yk::api::ActiveDaemonPid(), 0u);
}

// A relative YKHOME names the installation from the current directory. The
// programs ykrun starts run in other directories (the daemon in the
// installation) and belong to the same installation all the same: the
// queue manager is created there, serves and stops, and no installation
// is made inside the first by a program that read the text from elsewhere.
TEST_F(YkrunTest, ARelativeYkhomeIsOneInstallationForEveryProgramStarted) {
  const std::filesystem::path installation(home());
  struct CurrentDirectory {
    std::filesystem::path before = std::filesystem::current_path();
    ~CurrentDirectory() { std::filesystem::current_path(before); }
  } restored;
  std::filesystem::current_path(installation.parent_path());
  const std::vector<std::string> relative = {"YKHOME=" + installation.filename().string()};
  const RunResult start = RunProgram("ykrun", {"start", "QM1"}, relative);
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  EXPECT_TRUE(Contains(start.out, "created queue manager QM1 in " + home() + "/QMGRS/QM1\n")) << start.out;
  EXPECT_NE(yk::api::ActiveDaemonPid(), 0u) << "the daemon serves another installation";
  const RunResult put = RunProgram("ykrun", {"put", "QM1", "SYSTEM.DEFAULT.LOCAL.QUEUE", "one"}, relative);
  EXPECT_EQ(put.code, 0) << put.out << put.err;
  const RunResult get = Run({"get", "QM1", "SYSTEM.DEFAULT.LOCAL.QUEUE", "0"});
  EXPECT_EQ(LineAfter(get.out, "got message: "), "one") << get.out << get.err;
  const RunResult stop = RunProgram("ykrun", {"stop", "QM1"}, relative);
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  EXPECT_EQ(yk::api::ActiveDaemonPid(), 0u);
  EXPECT_FALSE(std::filesystem::exists(installation / installation.filename()));
}

// A default objects script that fails fails the start: the queue manager
// is made, the script's log named, and nothing is left running.
TEST_F(YkrunTest, AFailingDefaultObjectsScriptFailsTheStart) {
  uint16_t count = 0;
  ASSERT_EQ(ZYKURegGetNoOfQueueManagers(0, &count), 0);  // the first run puts the shipped scripts in place
  FILE* script = std::fopen((home() + "/QMGRS/ZYKSCOMW.TST").c_str(), "w");
  ASSERT_NE(script, nullptr);
  std::fputs("DEFINE QLOCAL(BROKEN) NOSUCHKEYWORD\n", script);
  std::fclose(script);
  const RunResult start = Run({"start", "QM1"});
  EXPECT_EQ(start.code, 1) << start.out;
  EXPECT_TRUE(Contains(start.err, "a command script failed; see " + home() + "/QMGRS/QM1/yksc.log")) << start.err;
  EXPECT_EQ(yk::api::ActiveDaemonPid(), 0u);
}

// Ctrl-C while `ykrun start` creates the queue manager: the create and the
// start are carried to their end before the signal ends ykrun, so the queue
// manager has its default objects and runs (a stop ends it), rather than
// staying registered without them beside a ykdaemon that serves nothing.
TEST_F(YkrunTest, CtrlCInTheMiddleOfACreateEndsYkrunOnceTheStartIsDone) {
  ::testing::internal::CaptureStdout();
  Child start = Child::StartProgram(ProgramDir() + "/ykrun", {"start", "QM1"});
  const bool creating = WaitUntil([&] { return std::filesystem::exists(home() + "/QMGRS/QM1"); },
                                  std::chrono::seconds(60));
  start.Kill(SIGINT);
  const int code = start.Wait(std::chrono::seconds(60));
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(creating);
  EXPECT_EQ(code, 128 + SIGINT) << out;
  EXPECT_TRUE(Contains(out, "started queue manager QM1\n")) << out;
  EXPECT_TRUE(yk::api::IsQMgrActive());
  DefineQueue("Q");  // copies the default local queue
  const RunResult again = Run({"start", "QM1"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(Contains(again.out, "queue manager QM1 is already running")) << again.out;
  const uint32_t pid = yk::api::ActiveDaemonPid();
  EXPECT_EQ(Run({"stop", "QM1"}).code, 0);
  EXPECT_FALSE(Alive(pid));
}

// The machine fails while `ykrun start` creates the queue manager: every
// process of the installation dies while the default objects are being
// defined, or (cut shorter still) before the store was made. The next start
// finishes the create, so the queue manager it hands out has its default
// objects (a DEFINE copies the default local queue) and a store, rather
// than being started and marked created without them.
TEST_F(YkrunTest, ACreateCutShortByAMachineFailureIsFinishedByTheNextStart) {
  namespace fs = std::filesystem;
  uint16_t count = 0;
  ASSERT_EQ(ZYKURegGetNoOfQueueManagers(0, &count), 0);  // the first run puts the shipped scripts in place
  const std::string defaults = home() + "/QMGRS/ZYKSCOMW.TST";
  std::ifstream shipped(defaults);
  const std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
  ASSERT_NE(text.find("DEFINE QLOCAL(SYSTEM.DEFAULT.LOCAL.QUEUE)"), std::string::npos);
  const auto put_back_defaults = [&] {
    fs::remove(defaults);
    std::ofstream(defaults) << text;
  };
  const std::string directory = home() + "/QMGRS/QM1/";

  struct Case {
    const char* what;
    bool without_store;
  };
  for (const Case& c : {Case{"killed while the default objects are defined", false},
                        Case{"killed before the store was made", true}}) {
    SCOPED_TRACE(c.what);
    if (!c.without_store) {
      // The default objects reach ykscript through a FIFO, so the failure
      // comes while the create plays them, with the first one sent.
      fs::remove(defaults);
      ASSERT_EQ(mkfifo(defaults.c_str(), 0600), 0);
      Child start = Child::StartProgram(ProgramDir() + "/ykrun", {"start", "QM1"});
      int fifo = -1;
      ASSERT_TRUE(WaitUntil([&] { return (fifo = ::open(defaults.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
                            std::chrono::seconds(60)));
      const std::string first = text.substr(0, text.find("DEFINE QMODEL"));
      EXPECT_EQ(::write(fifo, first.data(), first.size()), static_cast<ssize_t>(first.size()));
      KillInstallationProcesses(home());
      ::close(fifo);
      EXPECT_EQ(start.Wait(), 128 + SIGKILL);
      put_back_defaults();
      EXPECT_TRUE(fs::exists(directory + yk::config::kCreateUnfinishedMarkName));
    } else {
      // What a create leaves when its process dies between the record and
      // the store: the record, the folder and the mark.
      fs::remove(directory + "ykpers.yki");
      fs::remove(directory + yk::qmsetup::kCreatedMarkName);
      std::ofstream(directory + yk::config::kCreateUnfinishedMarkName).flush();
    }
    ASSERT_TRUE(WaitUntil([&] { return InstallationProcesses(home()).empty(); }));
    EXPECT_FALSE(fs::exists(directory + yk::qmsetup::kCreatedMarkName));

    const RunResult again = Run({"start", "QM1"});
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_FALSE(Contains(again.out, "created queue manager")) << again.out;
    EXPECT_TRUE(Contains(again.out, "started queue manager QM1\nfinished the create of queue manager QM1, cut short "
                                    "before: defined the default objects from " + defaults + "\n"))
        << again.out;
    EXPECT_FALSE(fs::exists(directory + yk::config::kCreateUnfinishedMarkName));
    EXPECT_TRUE(fs::exists(directory + yk::qmsetup::kCreatedMarkName));
    DefineQueue("Q");
    EXPECT_EQ(Run({"put", "QM1", "Q", "after the failure"}).code, 0);
    ASSERT_EQ(Run({"stop", "QM1"}).code, 0);

    // Finished, it starts as any other: nothing is played again.
    const RunResult later = Run({"start", "QM1"});
    EXPECT_EQ(later.code, 0) << later.err;
    EXPECT_FALSE(Contains(later.out, "finished the create")) << later.out;
    const RunResult got = Run({"get", "QM1", "Q", "5"});
    EXPECT_TRUE(Contains(got.out, "got message: after the failure")) << got.out << got.err;
    ASSERT_EQ(Run({"stop", "QM1"}).code, 0);
  }
}

// A queue manager of another installation is not seen: every answer that
// one does not run names the installation ykrun looked in.
TEST_F(YkrunTest, WithoutARunningQueueManagerEachAnswerNamesTheInstallation) {
  const std::string where = "queue manager QM1 is not running in installation " + home();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"demo", "QM1"}, {"put", "QM1", "Q", "text"}, {"get", "QM1", "Q", "0"}, {"channels", "QM1"}}) {
    const RunResult refused = Run(args);
    EXPECT_EQ(refused.code, 1) << args[0];
    EXPECT_TRUE(Contains(refused.err, where + " (ykrun start QM1 starts it there")) << refused.err;
  }
  const RunResult stop = Run({"stop", "QM1"});
  EXPECT_EQ(stop.code, 0) << stop.err;
  EXPECT_TRUE(Contains(stop.out, where + " (no ykdaemon)")) << stop.out;
  const RunResult status = Run({"status"});
  EXPECT_TRUE(Contains(status.out, "installation: " + home() + "\n")) << status.out;
  EXPECT_TRUE(Contains(status.out, "queue manager: not running")) << status.out;
}

// A message longer than get's first buffer (as one a channel brought in
// can be) is taken off the queue whole: a get that printed part of it and
// left it there would hand the same message out again and again.
TEST_F(YkrunTest, GetTakesEveryMessageOffTheQueueWholeWhateverItsLength) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  DefineQueue("Q");
  const std::vector<std::string> texts = {"short", std::string(4096, 'a'), std::string(4097, 'b'),
                                          std::string(20000, 'c')};
  for (const std::string& text : texts) {
    const RunResult put = Run({"put", "QM1", "Q", text});
    ASSERT_EQ(put.code, 0) << put.err;
  }
  for (const std::string& text : texts) {
    const RunResult get = Run({"get", "QM1", "Q", "0"});
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(LineAfter(get.out, "got message: "), text) << text.size() << " bytes";
  }
  const RunResult empty = Run({"get", "QM1", "Q", "0"});
  EXPECT_EQ(empty.code, 1) << empty.out;
  EXPECT_TRUE(Contains(empty.err, "no message arrived on Q")) << empty.err;
  EXPECT_EQ(Run({"stop", "QM1"}).code, 0);
}

// A message's data is shown on one line that cannot drive the terminal:
// printable ASCII and well-formed UTF-8 text as they are, every other byte
// (a NUL, an escape sequence, a bell, a line end, a C1 control alone or in
// UTF-8, a stray or overlong byte) as '?'. The message is taken all the same.
TEST_F(YkrunTest, GetShowsMessageDataThatCannotDriveTheTerminal) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  DefineQueue("Q");
  const struct {
    std::string data;
    std::string shown;
  } cases[] = {
      {"order 1", "order 1"},
      {"caf\xC3\xA9 \xE2\x82\xAC" "5 \xF0\x9F\x93\xA6", "caf\xC3\xA9 \xE2\x82\xAC" "5 \xF0\x9F\x93\xA6"},
      {"title\x1B]0;owned\x07 red\x1B[31m", "title?]0;owned? red?[31m"},
      {"line\r\nnext\tend\x7F", "line??next?end?"},
      {std::string("before\0after", 12), "before?after"},
      {"csi\x9B" "2J utf8 csi\xC2\x9B" "2J", "csi?2J utf8 csi??2J"},
      {"stray\x80 cut\xE2\x82 overlong\xC0\xAF\xE0\x80\xAF surrogate\xED\xA0\x80",
       "stray? cut?? overlong????? surrogate???"},
  };
  YKHCONN hconn = -1;
  int32_t cc = -1, rc = -1;
  YKCONN("QM1", &hconn, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  for (const auto& c : cases) {
    YKOD od = MakeDefaultYKOD();
    std::strncpy(od.objectName, "Q", sizeof od.objectName);
    YKMD md = MakeDefaultYKMD();
    YKPMO pmo = MakeDefaultYKPMO();
    YKPUT1(hconn, &od, &md, &pmo, static_cast<int32_t>(c.data.size()), const_cast<char*>(c.data.data()), &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
  }
  YKDISC(&hconn, &cc, &rc);
  for (const auto& c : cases) {
    const RunResult get = Run({"get", "QM1", "Q", "0"});
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(get.out, "got message: " + c.shown + "\n") << c.shown;
  }
  EXPECT_EQ(Run({"get", "QM1", "Q", "0"}).code, 1);
  EXPECT_EQ(Run({"stop", "QM1"}).code, 0);
}

TEST_F(YkrunTest, AnotherQueueManagerIsNeitherTakenForOursNorStopped) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  const uint32_t pid = yk::api::ActiveDaemonPid();

  const std::string installation = "installation " + home();
  const RunResult start = Run({"start", "QM2"});
  EXPECT_EQ(start.code, 1) << start.out;
  EXPECT_TRUE(Contains(start.err, "queue manager QM1 runs in " + installation +
                                      "; one queue manager runs per installation: stop it first"))
      << start.err;
  const RunResult stop = Run({"stop", "QM2"});
  EXPECT_EQ(stop.code, 1) << stop.out;
  EXPECT_TRUE(Contains(stop.err, "queue manager QM2 is not running in " + installation +
                                     ": queue manager QM1 runs there; nothing stopped"))
      << stop.err;
  const RunResult put = Run({"put", "QM2", "Q", "text"});
  EXPECT_EQ(put.code, 1) << put.out;
  EXPECT_TRUE(Contains(put.err, "queue manager QM2 is not running in " + installation +
                                    ": queue manager QM1 runs there (one queue manager runs per installation)"))
      << put.err;
  EXPECT_TRUE(Alive(pid));
  EXPECT_TRUE(yk::api::IsQMgrActive());

  EXPECT_EQ(Run({"stop", "QM1"}).code, 0);
  EXPECT_FALSE(Alive(pid));
}

// The daemon outlives ykrun: it must not keep ykrun's output open, or
// `$(ykrun start QM1)` would wait for the daemon to end.
TEST_F(YkrunTest, TheDaemonDoesNotHoldTheStartersOutput) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  const uint32_t pid = yk::api::ActiveDaemonPid();
  ASSERT_NE(pid, 0u);
  for (int fd = 0; fd <= 2; ++fd) {
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), "/dev/null") << fd;
  }
}

// A clean start and stop leaves nothing in /dev/shm: every named section
// and mutex goes with its last user, even one that keeps it to its exit.
// (This test process opens none itself before the check.)
TEST_F(YkrunTest, ACleanStopLeavesNoSharedObjectsBehind) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  PlaySamples();
  ASSERT_EQ(Run({"demo", "QM1"}).code, 0);
  ASSERT_EQ(Run({"stop", "QM1"}).code, 0);
  std::vector<std::string> left;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(yk::os::SharedObjectDir(), error)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
  EXPECT_FALSE(std::filesystem::exists(yk::os::SharedObjectDir()));
}

// A listener killed by a signal leaves its objects in /dev/shm; the queue
// manager's stop, the last of the installation's users, takes them with
// its own, so nothing stays there once the installation is removed.
TEST_F(YkrunTest, AKilledListenersSharedObjectsGoWithTheStop) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  const RunResult listen = Run({"listen", "QM1"});
  ASSERT_EQ(listen.code, 0) << listen.err;
  const std::string said = LineAfter(listen.out + listen.err, "started yklistener (pid ");
  const int32_t listener = std::atoi(said.c_str());
  ASSERT_GT(listener, 0) << listen.out << listen.err;
  ASSERT_EQ(kill(listener, SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return !Alive(static_cast<uint32_t>(listener)); }));
  ASSERT_EQ(Run({"stop", "QM1"}).code, 0);
  std::vector<std::string> left;
  EXPECT_TRUE(WaitUntil([&] {
    left.clear();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(yk::os::SharedObjectDir(), error)) {
      left.push_back(entry.path().filename().string());
    }
    return !std::filesystem::exists(yk::os::SharedObjectDir());
  })) << ::testing::PrintToString(left);
}

// Each way a listener can end at once gets its own answer, not a list of
// guesses.
TEST_F(YkrunTest, ListenSaysTheOneReasonItsListenerEnded) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  ASSERT_EQ(Run({"stop", "QM1"}).code, 0);
  const RunResult stopped = Run({"listen", "QM1"});
  EXPECT_EQ(stopped.code, 1);
  EXPECT_TRUE(Contains(stopped.err, "queue manager QM1 is not running in installation " + home() +
                                        ", and the listener needs it (ykrun start QM1 starts it)"))
      << stopped.err;

  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  // A port another socket listens on.
  BusyPort taken = MakeBusyPort();
  const std::string port = std::to_string(taken.port);
  const RunResult in_use = Run({"listen", "QM1", port});
  taken.socket.Reset();
  EXPECT_EQ(in_use.code, 1);
  EXPECT_TRUE(Contains(in_use.err, "yklistener cannot listen on port " + port +
                                       ": it is in use or not allowed (0x20009218 (listener bind failure), "
                                       "socket error 10048)"))
      << in_use.err;

  const RunResult first = Run({"listen", "QM1"});
  ASSERT_EQ(first.code, 0) << first.err;
  const std::string pid = LineAfter(first.err, "started yklistener (pid ");
  const RunResult second = Run({"listen", "QM1"});
  EXPECT_EQ(second.code, 1);
  EXPECT_TRUE(Contains(second.err, "another listener (pid " + pid.substr(0, pid.find(')')) +
                                       ") runs in installation " + home() + "; one listener runs per installation"))
      << second.err;
  EXPECT_EQ(Run({"stop", "QM1"}).code, 0);
}

// A channel that ended shows why with the code's text, both in the status
// ykrun shows and on the run-channel program's standard error.
TEST_F(YkrunTest, AChannelsEndShowsItsCodeBesideTheCodesText) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  const std::string script = home() + "/nowhere.tst";
  FILE* file = std::fopen(script.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fprintf(file,
               "DEFINE QLOCAL(QM2) REPLACE USAGE(XMITQ)\n"
               "DEFINE CHANNEL(TO.NOWHERE) CHLTYPE(SDR) TRPTYPE(TCP) REPLACE CONNAME('localhost(%u)') XMITQ(QM2)\n",
               MakeBusyPort().port);  // let go at once: nothing listens there
  std::fclose(file);
  ASSERT_EQ(Child::StartProgram(ProgramDir() + "/ykscript", {script}).Wait(), 0);

  const RunResult run = RunProgram("ykchanrun", {"-c", "TO.NOWHERE", "-m", "QM1"});
  EXPECT_EQ(run.code, 20);
  EXPECT_TRUE(Contains(run.err, "ykchanrun: 0x20009204 (connection refused); inserts 10061, 0, TCP/IP")) << run.err;
  // Standard error a pipe whose reader has gone: the run still ends as a
  // run, not by SIGPIPE (bash's 141).
  const int piped = Child::StartProgram("/bin/bash",
                                        {"-c", "set -o pipefail; \"$0\" -c TO.NOWHERE -m QM1 2>&1 | true",
                                         ProgramDir() + "/ykchanrun"})
                        .Wait(std::chrono::seconds(60));
  EXPECT_EQ(piped, 20);
  const RunResult usage = RunProgram("ykchanrun", {"-x"});
  EXPECT_EQ(usage.code, 10);
  EXPECT_TRUE(Contains(usage.err, "ykchanrun: ended with 0x10009501 (bad caller parameter format)")) << usage.err;

  const RunResult channels = Run({"channels", "QM1"});
  EXPECT_EQ(channels.code, 0);
  EXPECT_TRUE(Contains(LineAfter(channels.out, "channel TO.NOWHERE"),
                       "no program, last code 0x20009204 (connection refused)"))
      << channels.out;
}

// The sockets of an installation must have paths the system takes: a
// YKHOME one character too long is refused with the limit; one of the
// limit's length runs a queue manager and a listener (whose job pipe has
// the longest socket name).
TEST_F(YkrunTest, AYkhomeTooLongForItsSocketsIsRefusedWithTheLimit) {
  const std::string longest = home() + "/" + std::string(yk::os::kMaxHomeLength - home().size() - 1, 'h');
  const std::string too_long = longest + "h";
  // Every program a user runs by hand, and those that are started for
  // it, refuses it, rather than saying that no queue manager runs there
  // (or that its language library is missing) after making folders in it.
  const std::string script = home() + "/one.tst";
  std::ofstream(script) << "DEFINE QLOCAL(A)\n";
  struct Refusal {
    std::string program;
    std::vector<std::string> args;
    int code;
  };
  for (const Refusal& program :
       {Refusal{"ykrun", {"start", "QM1"}, 1}, Refusal{"ykscript", {script}, 253},
        Refusal{"yklistener", {"-t", "TCP", "-p", "0"}, 20}, Refusal{"ykdaemon", {"QM1"}, 3},
        Refusal{"ykchanrun", {"-c", "TO.QM2", "-m", "QM1"}, 20}, Refusal{"ykresponder", {"-m", "QM1", "-x", "0"}, 20},
        Refusal{"ykconnstart", {"ONE"}, 84}, Refusal{"ykconnend", {}, 91}}) {
    const RunResult refused = RunProgram(program.program, program.args, {"YKHOME=" + too_long});
    EXPECT_EQ(refused.code, program.code) << program.program;
    EXPECT_TRUE(Contains(refused.err, program.program + ": refusing the installation: " + too_long +
                                          " is too long: 63 characters, and YKHOME may have at most 62"))
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(too_long)) << program.program;
  }

  const RunResult start = RunProgram("ykrun", {"start", "QM1"}, {"YKHOME=" + longest});
  ASSERT_EQ(start.code, 0) << start.err;
  const RunResult listen = RunProgram("ykrun", {"listen", "QM1"}, {"YKHOME=" + longest});
  EXPECT_EQ(listen.code, 0) << listen.err;
  EXPECT_EQ(RunProgram("ykrun", {"stop", "QM1"}, {"YKHOME=" + longest}).code, 0);
}

// A daemon caught in its stop, as another program's start meets it: it
// holds the endpoint and its flags (the kernel has cleared QMgrActive) and
// refuses a connect or a start with 2059, as the stopping daemon does;
// after its first refusal it ends as the daemon does, its flags cleared
// first.
YK_CHILD_ROLE(stopping_daemon) {
  struct Session : yk::os::RpcSession {
    std::atomic<bool>* refused;
    int32_t Call(const yk::os::RpcRequest& request, std::vector<std::byte>& reply) override {
      const yk::qmgr_rpc::Codes refusal{YKCC_FAILED, YKRC_Q_MGR_NOT_AVAILABLE};
      yk::qmgr_rpc::WireWriter out(reply);
      if (request.procedure == yk::qmgr_rpc::kYKCONN) {
        out.Put(yk::qmgr_rpc::ConnReply{0, refusal});
      } else if (request.procedure == yk::qmgr_rpc::kStartQM) {
        out.Put(refusal);
      } else {
        return yk::qmgr_rpc::kWireUnknownProcedure;
      }
      refused->store(true);
      return yk::qmgr_rpc::kWireOk;
    }
  };
  struct Interface : yk::os::RpcInterface {
    std::atomic<bool> refused{false};
    std::unique_ptr<yk::os::RpcSession> OpenSession(const yk::os::RpcPeer&) override {
      auto session = std::make_unique<Session>();
      session->refused = &refused;
      return session;
    }
  } interface;
  CommBuffer* comm = yk::ipc::OpenCommBuffer();
  if (comm == nullptr) return 2;
  yk::os::RpcServer server(interface);
  if (server.Listen(yk::qmgr_rpc::kEndpoint) != yk::os::RpcStatus::Ok) return 3;
  comm->DaemonPid = static_cast<uint32_t>(yk::os::CurrentPid());
  comm->DaemonActive = 1;
  comm->QMgrActive = 0;
  while (!interface.refused) yk::os::SleepMilliseconds(10);
  server.StopListening();
  comm->QMgrActive = 0;
  comm->DaemonActive = 0;
  comm->DaemonPid = 0;
  return 0;
}

// A start that meets its queue manager stopping (refused with 2059 while
// its daemon ends) waits for that daemon to end and starts it anew, instead
// of failing with "not available" or saying that the queue manager runs.
TEST_F(YkrunTest, AStartDuringAStopWaitsForTheDaemonToEndAndStartsAgain) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  ASSERT_EQ(Run({"stop", "QM1"}).code, 0);
  Child stopping = Child::StartRole("stopping_daemon");
  ASSERT_TRUE(WaitUntil([&] { return yk::api::ActiveDaemonPid() == static_cast<uint32_t>(stopping.pid()); }));
  const RunResult start = Run({"start", "QM1"});
  EXPECT_EQ(start.code, 0) << start.out << start.err;
  EXPECT_TRUE(Contains(start.out, "started queue manager QM1")) << start.out;
  EXPECT_EQ(stopping.Wait(), 0);
  const uint32_t daemon = yk::api::ActiveDaemonPid();
  EXPECT_NE(daemon, 0u);
  EXPECT_TRUE(yk::api::IsQMgrActive());
  EXPECT_EQ(Run({"stop", "QM1"}).code, 0);
  EXPECT_FALSE(Alive(daemon));
}

// Holds every connection entry of the queue manager until killed.
YK_CHILD_ROLE(all_connections) {
  std::vector<std::thread> threads;
  std::atomic<int> connected{0};
  for (int i = 0; i < 64; ++i) {
    threads.emplace_back([&] {
      // The test's own probe may hold an entry for a moment, so a refused
      // connect is tried again until this thread holds one.
      YKHCONN hconn = 0;
      int32_t cc = YKCC_FAILED, rc = 0;
      while (cc != YKCC_OK) {
        YKCONN("QM1", &hconn, &cc, &rc);
        if (cc != YKCC_OK) yk::os::SleepMilliseconds(20);
      }
      ++connected;
      yk::os::SleepMilliseconds(120000);
    });
  }
  for (auto& t : threads) t.join();
  return 0;
}

// A stop that cannot connect says so, rather than that another queue
// manager runs.
TEST_F(YkrunTest, StopTellsCannotConnectFromAnotherQueueManager) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  Child holder = Child::StartRole("all_connections");
  ASSERT_TRUE(WaitUntil([&] {
    YKHCONN hconn = 0;
    int32_t cc, rc;
    std::thread([&] { YKCONN("QM1", &hconn, &cc, &rc); if (cc == YKCC_OK) YKDISC(&hconn, &cc, &rc); }).join();
    return rc == YKRC_MAX_CONNS_LIMIT_REACHED;
  }));
  const RunResult stop = Run({"stop", "QM1"});
  EXPECT_EQ(stop.code, 1);
  EXPECT_TRUE(Contains(stop.err, "cannot connect to queue manager QM1")) << stop.err;
  EXPECT_TRUE(Contains(stop.err, "2025")) << stop.err;
  EXPECT_FALSE(Contains(stop.err, "runs there")) << stop.err;
  holder.Kill(9);
  holder.Wait();
}

// A killed daemon leaves its process id in the status buffer while another
// process keeps the buffer open, and in time another program runs under
// that id. That program is not taken for the daemon: the status says that
// none runs, a start starts one and the queue manager, the stop ends that
// one, and the other program is left alone.
TEST_F(YkrunTest, AnotherProgramUnderAKilledDaemonsIdIsNotTakenForTheDaemon) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  CommBuffer* comm = yk::ipc::OpenCommBuffer();  // kept open, as a running program would
  ASSERT_NE(comm, nullptr);
  struct CloseAtEnd {
    ~CloseAtEnd() { yk::ipc::CloseCommBuffer(); }
  } closed;
  const uint32_t killed = yk::api::ActiveDaemonPid();
  ASSERT_NE(killed, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(killed), SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return !Alive(killed); }));
  Child other = Child::StartProgram("/bin/sleep", {"600"});
  ASSERT_TRUE(other.running());
  comm->DaemonPid = static_cast<uint32_t>(other.pid());  // as when the id is given out again
  ASSERT_NE(comm->DaemonActive, 0u);
  ASSERT_NE(comm->QMgrActive, 0u);

  const RunResult status = Run({"status"});
  EXPECT_TRUE(Contains(status.out, "ykdaemon: not running\n")) << status.out;
  EXPECT_TRUE(Contains(status.out, "queue manager: not running\n")) << status.out;
  const RunResult start = Run({"start", "QM1"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  EXPECT_TRUE(Contains(start.out, "started queue manager QM1")) << start.out;
  const uint32_t daemon = yk::api::ActiveDaemonPid();
  EXPECT_NE(daemon, 0u);
  EXPECT_NE(daemon, static_cast<uint32_t>(other.pid()));
  EXPECT_EQ(Run({"put", "QM1", "SYSTEM.DEFAULT.LOCAL.QUEUE", "after"}).code, 0);
  const RunResult stop = Run({"stop", "QM1"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  EXPECT_FALSE(Alive(daemon));
  EXPECT_TRUE(other.running());
}

// A daemon that never answers (here stopped by SIGSTOP, as a hung one
// would be) does not hold the stop for ever: ykrun says so and that it
// left the daemon alone, and ends with 1. Continued, the daemon stops.
TEST_F(YkrunTest, StopEndsWhenTheDaemonDoesNotAnswer) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  const uint32_t pid = yk::api::ActiveDaemonPid();
  ASSERT_NE(pid, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
  struct ContinueAtEnd {
    uint32_t pid;
    ~ContinueAtEnd() { ::kill(static_cast<pid_t>(pid), SIGCONT); }
  } continued{pid};
  // Stopped only once every thread took the stop; until then it answers.
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return yk::testing::AllThreadsStopped(static_cast<int32_t>(pid)); }));

  const RunResult stop = Run({"stop", "QM1"});
  EXPECT_EQ(stop.code, 1) << stop.out << stop.err;
  EXPECT_TRUE(Contains(stop.err, "ykdaemon (pid " + std::to_string(pid) + ") did not answer")) << stop.err;
  EXPECT_TRUE(Contains(stop.err, "it was left as it is")) << stop.err;
  EXPECT_TRUE(Alive(pid));

  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
  const RunResult again = Run({"stop", "QM1"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_FALSE(Alive(pid));
}

// A queue manager that lost its store is refused, not created anew and
// empty; a complete store moved to the copy's name is used, as the store's
// rule says; a FIFO in the store's place fails the start at once.
TEST_F(YkrunTest, ALostStoreIsRefusedAndADamagedOneFailsWithoutHanging) {
  namespace fs = std::filesystem;
  RunResult start = Run({"start", "QM1"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  const std::string directory = LineAfter(start.out, "created queue manager QM1 in ") + "/";
  ASSERT_NE(directory, "/") << start.out;
  PlaySamples();
  ASSERT_EQ(Run({"demo", "QM1"}).code, 0);
  ASSERT_EQ(Run({"stop", "QM1"}).code, 0);
  const std::string live = directory + "ykpers.yki";
  EXPECT_TRUE(fs::exists(directory + yk::qmsetup::kCreatedMarkName));
  EXPECT_FALSE(fs::exists(directory + yk::config::kCreateUnfinishedMarkName));

  fs::rename(live, directory + "ykpers.ykc");
  start = Run({"start", "QM1"});
  EXPECT_EQ(start.code, 0) << start.out << start.err;
  EXPECT_FALSE(Contains(start.out, "created queue manager")) << start.out;
  ASSERT_EQ(Run({"stop", "QM1"}).code, 0);
  EXPECT_TRUE(fs::exists(live));

  fs::remove(live);
  start = Run({"start", "QM1"});
  EXPECT_EQ(start.code, 1) << start.out;
  EXPECT_TRUE(Contains(start.err, "queue manager QM1 was created, but its store " + directory)) << start.err;
  EXPECT_FALSE(fs::exists(live));
  EXPECT_EQ(yk::api::ActiveDaemonPid(), 0u);

  ASSERT_EQ(mkfifo(live.c_str(), 0600), 0);
  start = Run({"start", "QM1"});
  EXPECT_EQ(start.code, 1) << start.out;
  EXPECT_TRUE(Contains(start.err, "cannot start queue manager QM1")) << start.err;
  const RunResult stop = Run({"stop", "QM1"});
  EXPECT_EQ(stop.code, 0) << stop.err;
}

// The record's directory is input: one that leads out of the installation
// (written elsewhere, up through "..", out through a link in QMGRS) starts
// nothing and gets no store, mark or log; put back, the queue manager
// starts again.
TEST_F(YkrunTest, ARecordDirectoryLeadingOutOfTheInstallationIsRefused) {
  namespace fs = std::filesystem;
  RunResult start = Run({"start", "QM1"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  ASSERT_EQ(Run({"stop", "QM1"}).code, 0);
  const std::string name48 = yk::qmsetup::Name48("QM1");
  uint16_t slot = 0;
  ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, name48.c_str(), &slot), 0);
  QueueManagerRecord record{};
  ASSERT_EQ(ZYKURegGetQueueManager(0, slot, &record), 0);
  const QueueManagerRecord own = record;

  const std::string outside = home() + ".outside";
  const std::string outside_name = outside.substr(outside.rfind('/') + 1);
  ASSERT_TRUE(fs::create_directories(outside + "/QM1"));
  fs::create_directory_symlink(outside, home() + "/QMGRS/out");
  for (const std::string& elsewhere : {outside + "/QM1/", home() + "/QMGRS/../../" + outside_name + "/QM1/",
                                       home() + "/QMGRS/out/QM1/"}) {
    SCOPED_TRACE(elsewhere);
    std::memset(record.Directory, 0, sizeof record.Directory);
    std::memcpy(record.Directory, elsewhere.data(), elsewhere.size());
    ASSERT_EQ(ZYKURegUpdateQueueManager(0, slot, &record), 0);
    start = Run({"start", "QM1"});
    EXPECT_EQ(start.code, 1) << start.out;
    EXPECT_TRUE(Contains(start.err, "names no usable directory")) << start.err;
    EXPECT_EQ(yk::api::ActiveDaemonPid(), 0u);
    EXPECT_TRUE(fs::is_empty(outside + "/QM1"));
  }
  ASSERT_EQ(ZYKURegUpdateQueueManager(0, slot, &own), 0);
  start = Run({"start", "QM1"});
  EXPECT_EQ(start.code, 0) << start.out << start.err;
  EXPECT_EQ(Run({"stop", "QM1"}).code, 0);
  EXPECT_TRUE(fs::is_empty(outside + "/QM1"));
  fs::remove_all(outside);
}

// A QMGRS that is a link out of the installation gets no queue manager's
// folder, store or script log: the create is refused and nothing appears
// where the link leads.
TEST_F(YkrunTest, AQMGRSLeadingOutOfTheInstallationGetsNoQueueManager) {
  namespace fs = std::filesystem;
  const std::string outside = home() + ".outside";
  ASSERT_TRUE(fs::create_directories(outside));
  fs::create_directory_symlink(outside, home() + "/QMGRS");
  const RunResult start = Run({"start", "QM1"});
  EXPECT_EQ(start.code, 1) << start.out << start.err;
  EXPECT_FALSE(yk::api::IsQMgrActive());
  EXPECT_TRUE(fs::is_empty(outside));
  fs::remove_all(outside);
}

// Directories that are not ours are refused before the store is touched:
// another user's QMGRS or YKHOME, a queue-manager folder reached through a
// link. Our own folder that others may enter is closed and used.
TEST_F(YkrunTest, DirectoriesThatAreNotOursAreRefused) {
  namespace fs = std::filesystem;
  if (geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
  constexpr uid_t kOther = 65534;
  const std::string qmgrs = home() + "/QMGRS";
  RunResult start = Run({"start", "QM1"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  const std::string directory = LineAfter(start.out, "created queue manager QM1 in ") + "/";
  ASSERT_EQ(directory.rfind(qmgrs + "/", 0), 0u) << start.out;
  ASSERT_EQ(Run({"stop", "QM1"}).code, 0);

  ASSERT_EQ(chown(qmgrs.c_str(), kOther, kOther), 0);
  start = Run({"start", "QM1"});
  EXPECT_EQ(start.code, 1) << start.out;
  EXPECT_TRUE(Contains(start.err, "refusing the directory of queue manager QM1: " + qmgrs + " belongs to user 65534"))
      << start.err;
  ASSERT_EQ(chown(qmgrs.c_str(), 0, 0), 0);

  const std::string elsewhere = home() + "/elsewhere";
  fs::rename(directory, elsewhere);
  fs::create_directory_symlink(elsewhere, directory.substr(0, directory.size() - 1));
  start = Run({"start", "QM1"});
  EXPECT_EQ(start.code, 1) << start.out;
  EXPECT_TRUE(Contains(start.err, "is a symbolic link")) << start.err;
  EXPECT_EQ(yk::api::ActiveDaemonPid(), 0u);
  fs::remove(directory.substr(0, directory.size() - 1));
  fs::rename(elsewhere, directory);

  ASSERT_EQ(chown(home().c_str(), kOther, kOther), 0);
  const RunResult status = Run({"status"});
  EXPECT_EQ(status.code, 1);
  EXPECT_TRUE(Contains(status.err, "refusing the installation: " + home() + " belongs to user 65534")) << status.err;
  ASSERT_EQ(chown(home().c_str(), 0, 0), 0);

  ASSERT_EQ(chmod(qmgrs.c_str(), 0777), 0);
  start = Run({"start", "QM1"});
  EXPECT_EQ(start.code, 0) << start.out << start.err;
  struct stat st;
  ASSERT_EQ(stat(qmgrs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Run({"stop", "QM1"}).code, 0);
}

}  // namespace
}  // namespace yk::testing

namespace yk::testing {
namespace {

// A definition file is kept when it applies, and discarded (its settings
// back as they were) when it does not; the log is printed either way.
TEST_F(YkrunTest, ApplyKeepsAGoodRunAndDiscardsAFailedOne) {
  const std::string good = home() + "/good.ykd";
  std::FILE* file = std::fopen(good.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("[Process]\nRefreshRate=30\n", file);
  std::fclose(file);
  const RunResult kept = Run({"apply", good});
  EXPECT_EQ(kept.code, 0) << kept.out << kept.err;
  EXPECT_TRUE(Contains(kept.out, "30")) << kept.out;
  EXPECT_TRUE(Contains(kept.out, "result 0, 1 sections applied, kept")) << kept.out;
  EXPECT_EQ(yk::os::RegistryKey::Open(yk::os::kProductKey).QueryDword("RefreshRate"), 30000u);

  const std::string bad = home() + "/bad.ykd";
  file = std::fopen(bad.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("[Process]\nRefreshRate=60\n[Component_1]\nComponentType=CONNECTION\nName=C\n", file);
  std::fclose(file);
  const std::string log = home() + "/bad.log";
  const RunResult discarded = Run({"apply", bad, log});
  EXPECT_EQ(discarded.code, 1) << discarded.out;
  EXPECT_TRUE(Contains(discarded.out, "result 8, 2 sections applied, discarded")) << discarded.out;
  EXPECT_EQ(yk::os::RegistryKey::Open(yk::os::kProductKey).QueryDword("RefreshRate"), 30000u);
  EXPECT_TRUE(std::filesystem::exists(log));
}

// A definition file that cannot be read (a mistyped name, a folder) is
// said to be so, with nothing applied and no log beside it; a run whose log
// cannot be written is kept as its result says, and the missing log said.
TEST_F(YkrunTest, ApplyTellsAFileItCannotReadAndALogItCannotWrite) {
  // A file one byte over the most a definition file may hold, whose first
  // section is one that would apply.
  const std::string too_large = home() + "/large.ykd";
  const std::string section = "[Process]\nRefreshRate=30\n;";
  std::ofstream(too_large) << section << std::string((size_t{1} << 20) + 1 - section.size(), 'x');
  ASSERT_EQ(std::filesystem::file_size(too_large), (size_t{1} << 20) + 1);
  for (const std::string& unreadable : {home() + "/missing.ykd", home(), too_large}) {
    const RunResult refused = Run({"apply", unreadable});
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_TRUE(Contains(refused.err, "cannot read the definition file " + unreadable + ": ")) << refused.err;
    EXPECT_FALSE(Contains(refused.out, "result")) << refused.out;
    EXPECT_FALSE(std::filesystem::exists(unreadable + ".log"));
  }
  EXPECT_TRUE(Contains(Run({"apply", too_large}).err, "1048577 bytes, more than the 1048576")) << too_large;
  EXPECT_FALSE(yk::os::RegistryKey::Open(yk::os::kProductKey).QueryDword("RefreshRate").has_value());

  const std::string good = home() + "/good.ykd";
  std::ofstream(good) << "[Process]\nRefreshRate=60\n";
  const std::string no_log = home() + "/no/such/folder/run.log";
  const RunResult kept = Run({"apply", good, no_log});
  EXPECT_EQ(kept.code, 0) << kept.err;
  EXPECT_TRUE(Contains(kept.out, "result 0, 1 sections applied, kept")) << kept.out;
  EXPECT_TRUE(Contains(kept.err, "the run log " + no_log + " could not be written")) << kept.err;
  EXPECT_EQ(yk::os::RegistryKey::Open(yk::os::kProductKey).QueryDword("RefreshRate"), 60000u);
}

// What a ykrun run started by RunToFile left in its file: its output, then
// "exit N".
struct SaidInFile {
  bool ended = false;
  int code = -1;
  std::string text;
};

SaidInFile ReadSaid(const std::string& path) {
  std::ifstream file(path);
  SaidInFile said;
  said.text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  const size_t exit_line = said.text.rfind("exit ");
  if (exit_line != std::string::npos && said.text.ends_with("\n")) {
    said.ended = true;
    said.code = std::atoi(said.text.c_str() + exit_line + 5);
  }
  return said;
}

// A put or get whose commit is done before the queue manager stops has
// done its work, and says so (exit 0) also when the disconnect after it
// fails; one that failed left the queue as it was, and says that the
// queue manager is stopping rather than that it runs. Puts and gets race a
// stop for some rounds: afterwards the store holds exactly the messages
// put with exit 0 and not got with exit 0, each once.
TEST_F(YkrunTest, PutsAndGetsRacingAStopSayWhatTheStoreHas) {
  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  DefineQueue("Q");
  constexpr int kRounds = 12;
  constexpr int kPutters = 3;
  constexpr int kGetters = 2;
  constexpr int kEach = 6;  // runs of each putter and getter in a round
  std::set<std::string> put, got;
  int between_commit_and_disconnect = 0;
  for (int round = 0; round < kRounds && between_commit_and_disconnect < 2; ++round) {
    if (round > 0) {
      ASSERT_EQ(Run({"start", "QM1"}).code, 0);
    }
    std::vector<Child> workers;
    std::vector<std::string> outputs;
    // Each worker runs ykrun one command after another, so that some of
    // them are in their commit when the stop comes; run i of worker TAG
    // writes its output to home()/TAG.i.
    auto start_worker = [&](const std::string& tag, bool putting) {
      std::string loop = "i=0; while [ $i -lt " + std::to_string(kEach) + " ]; do i=$((i+1)); \"$0\" ";
      loop += putting ? "put QM1 Q \"$2.$i\"" : "get QM1 Q 0";
      loop += " >\"$1/$2.$i\" 2>&1; echo \"exit $?\" >>\"$1/$2.$i\"; done";
      workers.push_back(Child::StartProgram("/bin/sh", {"-c", loop, ProgramDir() + "/ykrun", home(), tag}));
      for (int i = 1; i <= kEach; ++i) outputs.push_back(home() + "/" + tag + "." + std::to_string(i));
    };
    const std::string prefix = "r" + std::to_string(round);
    for (int p = 0; p < kPutters; ++p) start_worker(prefix + "p" + std::to_string(p), true);
    for (int g = 0; g < kGetters; ++g) start_worker(prefix + "g" + std::to_string(g), false);
    // The stop comes once the first put is done, while the rest run.
    ASSERT_TRUE(WaitUntil([&] { return ReadSaid(outputs.front()).ended; }, std::chrono::seconds(60)));
    const RunResult stop = Run({"stop", "QM1"});
    EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
    for (Child& worker : workers) ASSERT_EQ(worker.Wait(std::chrono::seconds(90)), 0);
    for (const std::string& output : outputs) {
      const SaidInFile said = ReadSaid(output);
      ASSERT_TRUE(said.ended) << output;
      if (Contains(said.text, "disconnecting from QM1 failed")) ++between_commit_and_disconnect;
      const std::string put_text = LineAfter(said.text, "put persistent message: ");
      const std::string got_text = LineAfter(said.text, "got message: ");
      if (said.code != 0) {
        EXPECT_TRUE(put_text.empty() && got_text.empty()) << "failed, but said it was done: " << said.text;
        // Refused by the stopping queue manager, not by another one.
        EXPECT_FALSE(Contains(said.text, "queue manager QM1 runs")) << said.text;
        continue;
      }
      if (!put_text.empty()) put.insert(put_text);
      if (!got_text.empty()) {
        EXPECT_TRUE(got.insert(got_text).second) << "got twice: " << got_text;
      }
    }
  }

  ASSERT_EQ(Run({"start", "QM1"}).code, 0);
  std::set<std::string> left;
  for (;;) {
    const RunResult get = Run({"get", "QM1", "Q", "0"});
    if (get.code != 0) {
      EXPECT_TRUE(Contains(get.err, "no message arrived on Q")) << get.err;
      break;
    }
    const std::string text = LineAfter(get.out, "got message: ");
    EXPECT_TRUE(left.insert(text).second) << "in the store twice: " << text;
  }
  EXPECT_EQ(Run({"stop", "QM1"}).code, 0);
  std::set<std::string> expected;
  for (const std::string& text : put) {
    if (got.count(text) == 0) expected.insert(text);
  }
  for (const std::string& text : got) EXPECT_EQ(put.count(text), 1u) << text << " got, but never said put";
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace yk::testing
