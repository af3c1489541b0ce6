// Queue managers created, replaced, started, stopped and deleted by name
// against the real ykdaemon and ykscript of the program directory, each
// test in an installation of its own; and the utility's run on a small
// program whose end the test chooses.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "lib/config/provisioning.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/clock.h"
#include "lib/os/held_file.h"
#include "lib/os/process.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::config::testing {
namespace {

constexpr uint32_t kOwner = 5;

// The argument becomes the exit code, so a test sets how the run ends: "1" ends it with 1. Text
// without digits gives 0, because atoi reports no error.
YK_CHILD_ROLE(exit_with) { return std::atoi(argv[1]); }
// SIGKILL cannot be caught, so the process ends by the signal and has no exit code at all. The
// return is not reached; it only satisfies the signature.
YK_CHILD_ROLE(kill_itself) {
  std::raise(SIGKILL);
  return 0;
}
// Writes its pid into the file argv[1], then sleeps far past any bound.
YK_CHILD_ROLE(sleeper) {
  // The stream is a temporary, destroyed at the end of this statement, so the pid is flushed and
  // the file closed before the long sleep starts. With a named stream the pid could still sit in
  // the buffer when the process is killed.
  std::ofstream(argv[1]) << yk::os::CurrentPid();
  std::this_thread::sleep_for(std::chrono::minutes(10));
  return 0;
}

// Creates queue manager argv[1] with no messages shown; exit code: the
// library's result.
YK_CHILD_ROLE(create_qmgr) {
  // Two processes run this role with the same name in the test of simultaneous creates. The
  // results expected there, 0 and 10, both fit the eight bits an exit code has.
  QueueManagerRecord request = QMgrRequest(argv[1]);
  return ZYKUCreateQueueManager(0, &request, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
}

// Reads the file whole and in binary. A file that cannot be opened yields an empty string, just as
// an empty file does, so a caller that must tell the two apart has to check for existence itself.
std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The mark of a create tells one cut short only when no process holds it:
// a create still under way in another process is not finished by a start.
TEST(CreateMarkTest, OnlyAMarkNobodyHoldsTellsACreateCutShort) {
  const std::string home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(home.empty());
  const std::string folder = home + "/QMGRS/QM1";
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(CreateWasCutShort(folder));
  // This descriptor stands for the creating process. While it holds the mark, the check has to
  // answer false even though the mark lies in the folder.
  yk::os::UniqueDescriptor creating;
  ASSERT_EQ(yk::os::HoldFile(folder + "/" + kCreateUnfinishedMarkName, "creating", &creating), 0);
  EXPECT_FALSE(CreateWasCutShort(folder)) << "a create under way";
  // Releasing gives up the hold but leaves the mark in the folder, which is the state a creator
  // that died leaves behind. The next check must therefore turn to true.
  yk::os::ReleaseFile(&creating);
  EXPECT_TRUE(CreateWasCutShort(folder)) << "its creator ended";
  // Finishing the cut-short create takes the mark away, so the folder then looks like one that
  // never had a mark and the last check is false again.
  EXPECT_TRUE(EndCutShortCreate(folder));
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + kCreateUnfinishedMarkName));
  EXPECT_FALSE(CreateWasCutShort(folder));
}

TEST(PlayScriptTest, OnlyAnExitCodeOfZeroIsSuccess) {
  const std::string home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(home.empty());
  // The test program itself plays the part of the script utility: started with "--yk-child=" and a
  // role name, it runs that role instead of the tests.
  const std::string program = yk::os::ProgramPath();
  struct Run {
    const char* role;
    const char* argument;
    int32_t result;
  };
  // The result is the reverse of an exit code: 1 means the utility succeeded, 0 that it did not.
  // Exit code 0 gives 1, while 1, 255 and death by a signal give 0, so a killed utility is not
  // mistaken for one that ended well.
  for (const Run& run : {Run{"exit_with", "0", 1}, Run{"exit_with", "1", 0}, Run{"exit_with", "255", 0},
                         Run{"kill_itself", "", 0}}) {
    const std::string role = std::string("--yk-child=") + run.role;
    // The list ends with a null pointer, and its entries point into strings that must outlive the
    // call. That is why the role text is kept in a variable of its own.
    const char* arguments[] = {role.c_str(), run.argument, nullptr};
    EXPECT_EQ(ZYKUPlayYKSCFile(0, nullptr, program.c_str(), arguments), run.result) << run.role << run.argument;
  }
  // A program that cannot be started is reported with the same 0 as one that failed, and the empty
  // argument list still needs its closing null.
  const char* missing[] = {nullptr};
  EXPECT_EQ(ZYKUPlayYKSCFile(0, nullptr, (home + "/no-such-program").c_str(), missing), 0);
  yk::testing::RemoveInstallation(home);
}

TEST(PlayScriptTest, AUtilityStillRunningAfterTheBoundFailsAndIsEndedAndReaped) {
  const std::string home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(home.empty());
  // The bound is shortened so that it runs out long before the sleeper's ten minutes do. The call
  // below can then return only because the bound was reached, not because the child ended by
  // itself.
  SetScriptWaitForTests(200);
  const std::string pid_file = home + "/sleeper.pid";
  const std::string program = yk::os::ProgramPath();
  const char* arguments[] = {"--yk-child=sleeper", pid_file.c_str(), nullptr};
  EXPECT_EQ(ZYKUPlayYKSCFile(0, nullptr, program.c_str(), arguments), 0);
  // Raised again before any check that could fail, because the setting outlives this test and
  // later tests in the same process play scripts with the real utility.
  SetScriptWaitForTests(15000);
  const std::string pid = Contents(pid_file);
  // Ended and reaped: not even a zombie is left. (A pid that never got
  // written means the sleeper was ended before it started: gone as well.)
  if (!pid.empty()) {
    // A killed child keeps its entry under /proc until its parent has waited for it. A missing
    // entry therefore proves both steps, the kill and the wait.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid));
  }
  yk::testing::RemoveInstallation(home);
}

// Fixture for tests that run the real create, delete and undo calls. Create passes the members
// below to the library, and the tests then compare the counters, the run log, the recorded message
// boxes and the registry snapshot. A test that starts a queue manager other than QM0 has to stop
// it itself, because TearDown knows only that name.
class CreateTest : public ConfigTest {
 protected:
  void SetUp() override {
    // The base class goes first, since the log's path is built from home(), the folder of this
    // test's installation.
    ConfigTest::SetUp();
    log_path_ = home() + "/run.log";
    ASSERT_TRUE(log.Open(log_path_));
  }
  void TearDown() override {
    // Undoes the fixed time one of the tests sets, so that the next test sees the running clock
    // again.
    yk::os::ResetClockForTests();
    int32_t cc, rc;
    // Stops QM0 if a daemon is still active, which happens when a test leaves it running or gives
    // up halfway at a failed ASSERT. It comes before the base class's TearDown, and the outcome is
    // not checked.
    if (ZYKUIsDaemonActive(0) != 0) ZYKUStopQM(0, Field("QM0").c_str(), 0, &cc, &rc);
    ConfigTest::TearDown();
  }

  std::vector<std::string> Logged() {
    // Closing comes first so that the lines can be read back from the file. Call this after the
    // operations whose lines are wanted, since the log stays closed afterwards.
    log.Close();
    return LogLines(log_path_);
  }

  // Creates `name`: the library's result.
  uint16_t Create(const std::string& name, bool replace = false, bool samples = false,
                  const std::vector<std::string>& scripts = {}) {
    // Goes through the full library call with every output connected: counters, message source,
    // run log and the list of failing logs. Results the tests expect are 0 for a complete create,
    // 8 when the kernel refuses, 9 when a script stops the playing and 10 when the name exists.
    QueueManagerRecord request = QMgrRequest(name);
    request.Replace = replace ? 1 : 0;
    request.LoadSamples = samples ? 1 : 0;
    return ZYKUCreateQueueManager(0, &request, &scripts, &errors, &warnings, &language, &log, kOwner, nullptr,
                                  &failing_logs);
  }

  std::string WriteScript(const std::string& file, const std::string& text) {
    const std::string path = home() + "/" + file;
    // The temporary stream closes the file at the end of the statement, so the script is complete
    // on disk before its path is handed to another process.
    std::ofstream(path) << text;
    return path;
  }

  // Reads the record anew on each call, so the slot must still hold one. Tests that delete a queue
  // manager for good fetch the folder beforehand. The path ends in a slash, and file names are
  // appended to it directly.
  static std::string Directory(uint16_t index) { return QMgrAt(index).Directory; }

  // Gives messages a predictable form, the number followed by the inserts, as in "9126 QM1|2|".
  // Tests can so compare whole messages without depending on their wording.
  FakeLanguage language;
  // Collects message boxes instead of showing them. The number of boxes tells whether a failure
  // was put before the user or only written to the log.
  RecordingUiHost ui;
  RunLog log;
  uint16_t errors = 0;
  uint16_t warnings = 0;
  std::vector<std::string> failing_logs;

 private:
  std::string log_path_;
};

// Opens each queue on the default queue manager; the reasons of those that
// did not open.
std::vector<int32_t> OpenFailures(const std::vector<std::string>& queues) {
  YKHCONN hconn = 0;
  int32_t cc = 0, rc = 0;
  YKCONN(Field("").c_str(), &hconn, &cc, &rc);
  // A failed connect returns its own reason as the single entry. An empty result therefore proves
  // both that the connection was made and that no queue failed to open.
  if (cc == YKCC_FAILED) return {rc};
  std::vector<int32_t> failures;
  for (const std::string& queue : queues) {
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, queue.c_str());
    YKHOBJ hobj = 0;
    YKOPEN(hconn, &od, YKOO_INPUT_SHARED, &hobj, &cc, &rc);
    // Only a failed completion counts; an open that ends with a warning still has a handle and is
    // closed below. After a failure there is no handle, so the close is skipped and the next queue
    // is tried.
    if (cc == YKCC_FAILED) {
      failures.push_back(rc);
      continue;
    }
    YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  }
  YKDISC(&hconn, &cc, &rc);
  return failures;
}

TEST_F(CreateTest, ACreatedQueueManagerHoldsTheDefaultSampleAndUserObjects) {
  const auto created = yk::os::WallTime(std::chrono::seconds(1800000000));
  // Fixed before the create so that the record's time stamp is exact: 1800000000 seconds must come
  // back unchanged in Created.
  yk::os::SetClockForTests(created);
  const std::string one = WriteScript("one.tst", "DEFINE QLOCAL(USER.ONE)\n");
  const std::string two = WriteScript("two.tst", "DEFINE QLOCAL(USER.TWO) DESCR('second')\n");

  EXPECT_EQ(Create("QM1", false, true, {one, two}), 0);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(warnings, 0);
  EXPECT_TRUE(Logged().empty());
  EXPECT_TRUE(failing_logs.empty());
  const QueueManagerRecord record = QMgrAt(1);
  EXPECT_EQ(record.DisplayFlags, 7);
  EXPECT_EQ(record.Created, 1800000000u);
  EXPECT_EQ(std::string(record.Directory), home() + "/QMGRS/QM1/");
  EXPECT_TRUE(std::filesystem::exists(home() + "/QMGRS/QM1/ykpers.yki"));
  const std::string script_log = Contents(home() + "/QMGRS/QM1/yksc.log");
  // The utility's log names each script it played, so the positions of the four paths show the
  // order: defaults, samples, then the user's scripts in the order given.
  const size_t defaults = script_log.find(home() + "/QMGRS/ZYKSCOMW.TST");
  const size_t samples = script_log.find(home() + "/SAMPLES/ZYKSCOSW.TST");
  const size_t first = script_log.find(one);
  const size_t second = script_log.find(two);
  EXPECT_NE(defaults, std::string::npos) << script_log;
  EXPECT_LT(defaults, samples);
  EXPECT_LT(samples, first);
  EXPECT_LT(first, second);
  // This check is needed on its own. find returns npos, the largest value, for a path that is
  // absent, so the comparison "first < second" would hold even if the second script had never been
  // played.
  EXPECT_NE(second, std::string::npos);
  // A create needs a running kernel to play the scripts but leaves none behind: the daemon is gone
  // and no queue manager is recorded as active.
  EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);
  EXPECT_EQ(Dword("ActiveQueueManager"), 0u);

  ASSERT_EQ(ZYKUStartDaemon(0, Field("QM1").c_str()), 1);
  // Starting from -1 makes sure that the 0 checked below was written by the call and is not left
  // over.
  int32_t cc = -1, rc = -1;
  ZYKUStartQM(0, Field("QM1").c_str(), &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  // The value holds the slot number of the queue manager, not a flag. QM1 is the first one in this
  // installation, so it is 1.
  EXPECT_EQ(Dword("ActiveQueueManager"), 1u);
  // Opening the queues shows that the scripts took effect and that the objects outlived the kernel
  // that ran them. USER.ONE and USER.TWO come from the two files written above.
  EXPECT_EQ(OpenFailures({"SYSTEM.DEFAULT.LOCAL.QUEUE", "SYSTEM.ADMIN.COMMAND.QUEUE",
                          "SYSTEM.ADMIN.QMGR.EVENT", "SYSTEM.ADMIN.PERFM.EVENT", "SYSTEM.ADMIN.CHANNEL.EVENT",
                          "SYSTEM.CHANNEL.INITQ", "SYSTEM.CHANNEL.SYNCQ", "DEMO.QUEUE", "USER.ONE", "USER.TWO"}),
            std::vector<int32_t>{});
  // Stopping the queue manager also ends its daemon and sets the active slot back to 0.
  ZYKUStopQM(0, Field("QM1").c_str(), 0, &cc, &rc);
  EXPECT_EQ(cc, 0) << rc;
  EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);
  EXPECT_EQ(Dword("ActiveQueueManager"), 0u);
}

TEST_F(CreateTest, AnExistingNameIsLeftAloneWithAWarning) {
  AddQMgr("QM1");
  // Taken before the call, so that the comparison covers counters as well as records: a refused
  // create must not even use up a slot number.
  const auto before = Snapshot();
  EXPECT_EQ(Create("QM1"), 10);
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Logged(), std::vector<std::string>{Shown(9123, {"QM1"})});
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, Shown(9123, {"QM1"}));
  EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);

  // The same refusal without a message source, counters or owner's messages: the result is still
  // 10, but the number of boxes stays at one.
  QueueManagerRecord request = QMgrRequest("QM1");
  EXPECT_EQ(ZYKUCreateQueueManager(0, &request, nullptr, nullptr, nullptr, nullptr, &log, kOwner, nullptr, nullptr),
            10);
  EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(CreateTest, AMissingDefaultScriptStopsThePlayingAfterTheQueueManagerIsMade) {
  uint16_t count = 0;
  ZYKURegGetNoOfQueueManagers(0, &count);  // the first run copies the shipped scripts
  ASSERT_TRUE(std::filesystem::remove(home() + "/QMGRS/ZYKSCOMW.TST"));
  const std::string user = WriteScript("user.tst", "DEFINE QLOCAL(USER.ONE)\n");
  // The missing default script ends the playing before anything is run. The utility's log does not
  // exist afterwards, so neither the samples nor the user's script was tried, yet the store of the
  // queue manager is there and stays.
  EXPECT_EQ(Create("QM1", false, true, {user}), 9);
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(Logged(), std::vector<std::string>{Shown(9028, {home() + "/QMGRS/ZYKSCOMW.TST"})});
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(home() + "/QMGRS/QM1/yksc.log"));
  EXPECT_TRUE(std::filesystem::exists(home() + "/QMGRS/QM1/ykpers.yki"));
  EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);
  EXPECT_EQ(Dword("ActiveQueueManager"), 0u);
}

TEST_F(CreateTest, AFailingUserScriptEndsThePlayingAndNamesTheUtilitysLog) {
  // The unknown keyword makes the utility report failure for this file. The second script is
  // correct, so its absence from the log can only come from the playing having stopped.
  const std::string bad = WriteScript("bad.tst", "DEFINE QLOCAL(USER.ONE) NOSUCHKEYWORD\n");
  const std::string later = WriteScript("later.tst", "DEFINE QLOCAL(USER.LATER)\n");
  EXPECT_EQ(Create("QM1", false, false, {bad, later}), 9);
  const std::string directory = home() + "/QMGRS/QM1/";
  EXPECT_EQ(warnings, 1);
  // Two lines for one failure: the first names the script, the second the folder and file where
  // the utility wrote its details. Only one warning is counted for both.
  EXPECT_EQ(Logged(), (std::vector<std::string>{Shown(9033, {bad}), Shown(9022, {directory, "yksc.log"})}));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(failing_logs, std::vector<std::string>{directory + "yksc.log"});
  const std::string script_log = Contents(directory + "yksc.log");
  // The utility's log must name the failing script and not the one after it.
  EXPECT_NE(script_log.find(bad), std::string::npos);
  EXPECT_EQ(script_log.find(later), std::string::npos);
  EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);
}

TEST_F(CreateTest, TheKernelRefusingLeavesTheRegistryAsItWas) {
  // QM0 takes slot 1 and is started, so that the kernel is occupied when the next create asks for
  // it.
  ASSERT_EQ(Create("QM0"), 0);
  ASSERT_EQ(ZYKUStartDaemon(0, Field("QM0").c_str()), 1);
  int32_t cc = -1, rc = -1;
  ZYKUStartQM(0, Field("QM0").c_str(), &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  auto before = Snapshot();

  // The create has already taken slot 2 when the kernel refuses, and has to take back its record
  // and folder. Only the counter of slots given out may differ afterwards.
  EXPECT_EQ(Create("QM1"), 8);
  EXPECT_EQ(errors, 1);
  auto after = Snapshot();
  // The slot is spent: slots are never given twice.
  before.erase("LastQueueManagerIndex");
  after.erase("LastQueueManagerIndex");
  EXPECT_EQ(after, before);
  EXPECT_FALSE(std::filesystem::exists(home() + "/QMGRS/QM1"));
  const auto lines = Logged();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 tests for a prefix. The message's last insert is left open, so the test
  // does not depend on the exact reason.
  EXPECT_EQ(lines[0].rfind("9126 QM1|2|", 0), 0u) << lines[0];
  EXPECT_EQ(ui.boxes.size(), 1u);

  // A start the kernel refuses does not make its queue manager the default,
  // although a queue manager runs.
  AddQMgr("QM2");
  // The refused start must leave the active slot at 1, which is QM0, instead of changing it to the
  // slot of QM2.
  ZYKUStartQM(0, Field("QM2").c_str(), &cc, &rc);
  EXPECT_NE(cc, 0);
  EXPECT_EQ(Dword("ActiveQueueManager"), 1u);

  // The daemon the failed create found ends with QM0; the next create
  // starts one again.
  ZYKUStopQM(0, Field("QM0").c_str(), 0, &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  EXPECT_EQ(Create("QM1"), 0);
}

// Two processes creating one new name at once: one creates it, the other
// finds it there. The one that comes second never takes the first one's
// record for its own, so the queue manager keeps its folder and store.
TEST_F(CreateTest, TwoCreatesOfOneNameAtOnceMakeOneQueueManager) {
  // Both children are started before either is waited for; otherwise the second create would begin
  // after the first had ended and nothing would overlap.
  yk::testing::Child first = yk::testing::Child::StartRole("create_qmgr", {"QMR"});
  yk::testing::Child second = yk::testing::Child::StartRole("create_qmgr", {"QMR"});
  // A multiset, since either process may win: 0 and 10 are accepted in both orders, but two
  // successes or two refusals are not.
  std::multiset<int> results = {first.Wait(), second.Wait()};
  EXPECT_EQ(results, (std::multiset<int>{0, 10}));
  std::vector<std::string> folders;
  uint16_t cursor = 0;
  QueueManagerRecord record{};
  while (ZYKURegGetNextQM(0, &cursor, &record, 0) == 0) {
    // Names in records are padded with blanks to their full width, so they are trimmed before the
    // comparison. Collecting folders shows a duplicate record as a second entry.
    if (Trimmed(record.Name) == "QMR") folders.push_back(record.Directory);
  }
  EXPECT_EQ(folders, std::vector<std::string>{home() + "/QMGRS/QMR/"});
  EXPECT_TRUE(std::filesystem::exists(home() + "/QMGRS/QMR/ykpers.yki"));
  // A folder with this suffix would mean that the second create had found the first one's folder
  // and made another beside it.
  EXPECT_FALSE(std::filesystem::exists(home() + "/QMGRS/QMR.000"));
}

TEST_F(CreateTest, AReplacedQueueManagerIsSoftDeletedUntilTheRunIsCommitted) {
  ASSERT_EQ(Create("QM1"), 0);
  AddConnection("CN1", "QM1");
  EXPECT_EQ(Create("QM1", true), 0);
  // The old record stays in slot 1 with its mark, while the new queue manager of the same name
  // gets slot 2. The lookup by name passes over the marked one and returns 2.
  EXPECT_EQ(QMgrAt(1).Deleted, 1u);
  uint16_t fresh = 0;
  ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QM1").c_str(), &fresh), 0);
  EXPECT_EQ(fresh, 2);
  // The connection now points to slot 2 and remembers slot 1. The remembered slot is what allows
  // the replacement to be undone.
  EXPECT_EQ(ConnectionAt(1).QMgrIndex, 2u);
  EXPECT_EQ(ConnectionAt(1).OldQMgrIndex, 1u);
  const std::string old_directory = Directory(1);
  const std::string new_directory = Directory(2);
  EXPECT_NE(old_directory, new_directory);

  // This is the commit: the marked record and its folder go, and the new queue manager keeps its
  // own.
  ZYKURegDeleteMarkedComponents(0);
  EXPECT_FALSE(HasValue("QueueManager_1"));
  EXPECT_FALSE(std::filesystem::exists(old_directory));
  EXPECT_TRUE(std::filesystem::exists(new_directory + "ykpers.yki"));
}

TEST_F(CreateTest, DeleteRefusesAQueueManagerInUseAndRemovesAnUnusedOne) {
  // Three cases: one queue manager a connection uses, one with nothing but a channel group, and
  // one that will only be marked. A group does not count as use; it is removed with its owner.
  const uint16_t used = AddQMgr("USED");
  AddConnection("CN1", "USED");
  const uint16_t unused = AddQMgr("UNUSED");
  AddGroup("CG1", "UNUSED");
  const uint16_t marked = AddQMgr("MARKED");
  const std::string used_directory = Directory(used);
  const std::string unused_directory = Directory(unused);

  // The last argument chooses the kind of delete: 1 removes at once, 0 only marks the record. The
  // result is 1 for done and 0 for refused.
  EXPECT_EQ(ZYKUDeleteQueueManager(0, Field("USED").c_str(), &language, &log, kOwner, 1), 0);
  EXPECT_EQ(QMgrAt(used).Deleted, 0u);
  EXPECT_TRUE(std::filesystem::exists(used_directory));
  EXPECT_EQ(ZYKUDeleteQueueManager(0, Field("UNUSED").c_str(), &language, &log, kOwner, 1), 1);
  EXPECT_FALSE(HasValue("QueueManager_" + std::to_string(unused)));
  EXPECT_FALSE(HasValue("ChannelGroup_1"));
  EXPECT_FALSE(std::filesystem::exists(unused_directory));
  EXPECT_EQ(ZYKUDeleteQueueManager(0, Field("MARKED").c_str(), &language, &log, kOwner, 0), 1);
  EXPECT_EQ(QMgrAt(marked).Deleted, 1u);
  EXPECT_TRUE(std::filesystem::exists(Directory(marked)));
  EXPECT_EQ(ZYKUDeleteQueueManager(0, Field("NONE").c_str(), &language, &log, kOwner, 1), 0);
  // The refusal names the connection that stands in the way, and the unknown name is reported with
  // lookup code 8. Two refusals make two lines and two boxes; the successful deletes add none.
  EXPECT_EQ(Logged(), (std::vector<std::string>{Shown(9027, {"USED", "CN1"}), Shown(9118, {"NONE", "8"})}));
  EXPECT_EQ(ui.boxes.size(), 2u);
}

// A definition run that deletes a queue manager that runs fails with 9117
// and marks nothing, so that not even a commit of it removes the queue
// manager's files.
TEST_F(CreateTest, ADefinitionRunDoesNotDeleteARunningQueueManager) {
  ASSERT_EQ(Create("QM1"), 0);
  uint16_t index = 0;
  ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QM1").c_str(), &index), 0);
  const std::string directory = Directory(index);
  int32_t cc = 0, rc = 0;
  ASSERT_EQ(ZYKUStartDaemon(0, Field("QM1").c_str()), 1);
  ZYKUStartQM(0, Field("QM1").c_str(), &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  const std::string file = WriteScript(
      "delete.ykd", "[Component_1]\nComponentType=QUEUEMANAGER\nDelete=YES\nConfirmDelete=YES\nName=QM1\n");
  const std::string run_log = home() + "/delete.log";

  YkdWorkArea work;
  // The state is saved before the run, and the commit below works with the same work area.
  ASSERT_EQ(ZYKUSaveYKDConfig(0, &work), 0);
  EXPECT_EQ(ZYKUProcessYKDFile(0, &work, &language, kOwner, nullptr, file.c_str(), run_log.c_str(), nullptr), 8);
  EXPECT_EQ(QMgrAt(index).Deleted, 0u);
  // Committing after a failed run is deliberate: had the run left its mark on the record, this
  // step would remove the folder of a running queue manager.
  EXPECT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
  EXPECT_TRUE(std::filesystem::exists(directory + "ykpers.yki"));
  EXPECT_EQ(QMgrAt(index).Deleted, 0u);
  bool refused = false;
  // The lines are searched instead of compared whole, and the results are gathered over all of
  // them, so other lines may surround the refusal.
  for (const std::string& line : LogLines(run_log)) refused |= line.find("9117 QM1|2|2222") != std::string::npos;
  EXPECT_TRUE(refused);
  // Needed here because TearDown stops only QM0; without it this test's daemon would go on
  // running.
  ZYKUStopQM(0, Field("QM1").c_str(), 0, &cc, &rc);
}

// The hard delete of the queue manager that runs is refused before anything
// is removed, so its store is never unlinked under its kernel; stopped, it
// goes.
TEST_F(CreateTest, AHardDeleteRefusesTheRunningQueueManager) {
  ASSERT_EQ(Create("QM1"), 0);
  uint16_t index = 0;
  ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QM1").c_str(), &index), 0);
  const std::string directory = Directory(index);
  int32_t cc = 0, rc = 0;
  ASSERT_EQ(ZYKUStartDaemon(0, Field("QM1").c_str()), 1);
  ZYKUStartQM(0, Field("QM1").c_str(), &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;

  // The store file is checked right after the refusal, since a delete that removed files first and
  // failed later would also return 0.
  EXPECT_EQ(ZYKUDeleteQueueManager(0, Field("QM1").c_str(), &language, &log, kOwner, 1), 0);
  EXPECT_TRUE(std::filesystem::exists(directory + "ykpers.yki"));
  EXPECT_EQ(QMgrAt(index).Deleted, 0u);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, Shown(9117, {"QM1", "2", "28677"}));

  // The same delete with the same arguments succeeds once the queue manager is stopped, which
  // shows that only its running stood in the way.
  ZYKUStopQM(0, Field("QM1").c_str(), 0, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(ZYKUDeleteQueueManager(0, Field("QM1").c_str(), &language, &log, kOwner, 1), 1);
  EXPECT_FALSE(std::filesystem::exists(directory));
}

// A create whose scripts failed, undone: the registry is as before it,
// with or without a queue manager it replaced.
TEST_F(CreateTest, UndoingACreateRestoresTheQueueManagerItReplaced) {
  ASSERT_EQ(Create("QM1"), 0);
  AddConnection("CN1", "QM1");
  const std::string old_directory = Directory(1);
  // Taken after the connection is added, so the comparison also covers the connection's link to
  // slot 1, which the replacement changes.
  const auto before = Snapshot();
  const std::string bad = WriteScript("bad.tst", "DEFINE QLOCAL(USER.ONE) NOSUCHKEYWORD\n");
  ASSERT_EQ(Create("QM1", true, false, {bad}), 9);
  // Confirms that the failed create really moved the connection to slot 2. Otherwise the undo
  // would have nothing to move back and the test would prove little.
  ASSERT_EQ(ConnectionAt(1).QMgrIndex, 2u);
  const std::string new_directory = Directory(2);

  // The 1 says that the create replaced a queue manager, whose record and connections are then to
  // be restored; the call further down passes 0 for a plain create.
  EXPECT_EQ(ZYKUUndoCreateQueueManager(0, Field("QM1").c_str(), 1, &language, &log, kOwner), 1);
  auto after = Snapshot();
  // The slot used by the undone create is not given back, so the counter is left out of both
  // sides.
  after.erase("LastQueueManagerIndex");
  auto expected = before;
  expected.erase("LastQueueManagerIndex");
  EXPECT_EQ(after, expected);
  EXPECT_FALSE(std::filesystem::exists(new_directory));
  EXPECT_TRUE(std::filesystem::exists(old_directory + "ykpers.yki"));
  uint16_t index = 0;
  EXPECT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QM1").c_str(), &index), 0);
  EXPECT_EQ(index, 1);

  // Without a replaced one, the new queue manager just goes; a second undo
  // finds nothing to undo.
  ASSERT_EQ(Create("QM2", false, false, {bad}), 9);
  EXPECT_EQ(ZYKUUndoCreateQueueManager(0, Field("QM2").c_str(), 0, &language, &log, kOwner), 1);
  EXPECT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QM2").c_str(), &index), 8);
  EXPECT_FALSE(std::filesystem::exists(home() + "/QMGRS/QM2"));
  EXPECT_EQ(ZYKUUndoCreateQueueManager(0, Field("QM2").c_str(), 0, &language, &log, kOwner), 0);
  EXPECT_EQ(ui.boxes.back().text, Shown(9118, {"QM2", "8"}));
}

}  // namespace
}  // namespace yk::config::testing
