// Definition-file runs that create queue managers, against the real
// ykdaemon and ykscript of the program directory, each test in an
// installation of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/config/messages.h"
#include "lib/os/message_loop.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"
#include "lib/config/tests/config_test_support.h"
#include "testing/process_probe.h"
#include "testing/yk_testing.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"
#include "yk/ykmca.h"

namespace yk::config::testing {
namespace {

// The base class installs the host when it is constructed and removes it when it is destroyed, so
// declaring one in a test is enough. It keeps what the library proposed and asked, and gives back
// the answer the test has set.
class NamingUiHost : public RecordingUiHost {
 public:
  bool PromptForName(std::string* name, const std::string& prompt, const std::string& information) override {
    // Taken before the answer overwrites the name, so a test can check what the library proposed.
    proposed = *name;
    texts = prompt + "|" + information;
    // Without an answer the prompt returns false and the proposed name stays as it was.
    if (!answer) return false;
    *name = *answer;
    return true;
  }
  std::optional<std::string> answer;
  std::string proposed;
  std::string texts;
};

class DefinitionDaemonTest : public ConfigTest {
 protected:
  // Runs after a failed assertion too, so it cannot assume how far the test came: the thread's
  // connection goes first, then a queue manager that may still run, then the views of the
  // installation, and the base class comes last.
  void TearDown() override {
    yk::testing::EndThreadConnection();
    int32_t cc, rc;
    // The name is blank because the fixture does not know which queue manager the test started.
    // The outcome in cc and rc is not looked at, since this is cleanup.
    if (ZYKUIsDaemonActive(0) != 0) ZYKUStopQM(0, Field("").c_str(), 0, &cc, &rc);
    yk::testing::CloseInstallationViews();
    ConfigTest::TearDown();
  }

  // The unnamed stream closes at the end of its statement, so the text is on disk before the path
  // is returned. An existing file of that name is replaced, and binary mode leaves the line ends
  // as given.
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = home() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Saves the configuration before the run, so a later discard goes back to the state just before
  // the latest call of this method, not to the start of the test. The run is left open: the test
  // itself commits or discards it.
  int32_t Process(const std::string& text, uint16_t* sections = nullptr) {
    EXPECT_EQ(ZYKUSaveYKDConfig(0, &work), 0);
    uint16_t applied = 0;
    // The local count stands in when the caller does not ask for the number of sections.
    return ZYKUProcessYKDFile(0, &work, &language, 0, nullptr, WriteFile("run.ykd", text).c_str(), LogPath().c_str(),
                              sections != nullptr ? sections : &applied);
  }

  std::string LogPath() const { return home() + "/run.log"; }

  // The ids of the message lines of the run log, in order.
  std::vector<std::string> MessageIds() const {
    std::vector<std::string> ids;
    for (const std::string& line : LogLines(LogPath())) {
      // Message lines are indented by two blanks, so the id starts at position 2 and ends before
      // the next blank: "  9117 QM1|2" gives "9117". The digit test passes over the rules of
      // underscores and other text.
      if (line.size() > 6 && line[2] >= '0' && line[2] <= '9') ids.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return ids;
  }

  // Gives predictable texts, so expected log lines can be built with Shown instead of depending on
  // a real language library.
  FakeLanguage language;
  // Ties one run together: the save, the run, the listing of failing script logs and the commit or
  // discard must all get this same area.
  YkdWorkArea work;
};

// Goes the whole way from a definition file to a running queue manager: the log, the stored
// records and finally the objects that the scripts defined.
TEST_F(DefinitionDaemonTest, AFileBuildsAQueueManagerGroupAndConnectionThatStart) {
  // The receiver stands between the two senders, so the group's channel list further down shows
  // both that it is left out and that no gap remains in its place.
  const std::string script = WriteFile(
      "objects.tst",
      "DEFINE QLOCAL(APP.IN)\n"
      "DEFINE QLOCAL(XMIT.B) USAGE(XMITQ)\n"
      "DEFINE CHANNEL(A.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('localhost(1)') XMITQ(XMIT.B)\n"
      "DEFINE CHANNEL(B.FROM.A) CHLTYPE(RCVR) TRPTYPE(TCP)\n"
      "DEFINE CHANNEL(C.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('localhost(1)') XMITQ(XMIT.B)\n");
  uint16_t sections = 0;
  // The group names no queue manager, and the connection names neither a queue manager nor a
  // group. Both are expected to take the ones made earlier in the same file, which the checks on
  // CN confirm.
  const int32_t result = Process(
      "[Process]\nRefreshRate=30\nShowIcon=YES\nPassword=pw1\n"
      "[Component_1]\nComponentType=QUEUEMANAGER\nName=QMA\nLoadSamplesYKSC=YES\nLoadUserYKSC_1=" + script + "\n"
      "[Component_2]\nComponentType=CHANNELGROUP\nName=CG\nAllUserChannels=YES\nStartListener=YES\n"
      "[Component_3]\nComponentType=CONNECTION\nName=CN\nHasChannelGroup=YES\nAutostart=YES\n",
      &sections);
  EXPECT_EQ(result, 0) << ::testing::PrintToString(LogLines(LogPath()));
  // The [Process] section counts as well: one and three components make 4.
  EXPECT_EQ(sections, 4);
  std::vector<std::string> components;
  for (const std::string& id : MessageIds()) {
    // Other messages may stand in between, so the log is reduced to these ids before the order is
    // compared. 9063 is let through although it is not expected, so that its appearance fails the
    // comparison; the group test at the end gets it for a receiver channel.
    if (id == "9003" || id == "9004" || id == "9005" || id == "9006" || id == "9001" || id == "9002" ||
        id == "9063") {
      components.push_back(id);
    }
  }
  EXPECT_EQ(components, (std::vector<std::string>{"9003", "9004", "9005", "9006", "9001", "9002"}));
  const std::string ok = FormatMessage(language, 9017, {});
  EXPECT_NE(std::find(LogLines(LogPath()).begin(), LogLines(LogPath()).end(), "  " + Shown(9004, {ok, "0", "0"})),
            LogLines(LogPath()).end());
  EXPECT_EQ(ZYKUCommitYKDChanges(0, &work), 0);

  uint16_t group = 0;
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QMA").c_str(), Field("CG").c_str(), &group), 0);
  const ChannelGroupRecord record = GroupAt(group);
  EXPECT_EQ(record.StartListener, 1u);
  ASSERT_EQ(record.ChannelCount, 2);
  // Channel names are padded to 20 characters, not to the 48 of the other names.
  EXPECT_STREQ(record.Channels[0], Field("A.TO.B", 20).c_str());
  EXPECT_STREQ(record.Channels[1], Field("C.TO.B", 20).c_str());
  uint16_t connection = 0;
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field("CN").c_str(), &connection), 0);
  EXPECT_EQ(Trimmed(ConnectionAt(connection).QMgrName), "QMA");
  EXPECT_EQ(Trimmed(ConnectionAt(connection).ChannelGroupName), "CG");
  EXPECT_EQ(ConnectionAt(connection).Autostart, 1u);
  // The file's 30 is stored as 30000, a thousand times the number given.
  EXPECT_EQ(Dword("RefreshRate"), 30000u);

  // Success is 1 here, unlike the calls that return 0. The daemon has to be up before the queue
  // manager is started, whose outcome comes back in cc and rc instead of a return value.
  ASSERT_EQ(ZYKUStartDaemon(0, Field("QMA").c_str()), 1);
  int32_t cc = -1, rc = -1;
  ZYKUStartQM(0, Field("QMA").c_str(), &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  YKHCONN hconn = 0;
  YKCONN(Field("").c_str(), &hconn, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  // The user script defines the first two queues. DEMO.QUEUE is not in it and comes from
  // LoadSamplesYKSC=YES, so opening all three shows that both kinds of script ran.
  for (const char* queue : {"APP.IN", "XMIT.B", "DEMO.QUEUE"}) {
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, queue);
    YKHOBJ hobj = 0;
    YKOPEN(hconn, &od, YKOO_INPUT_SHARED, &hobj, &cc, &rc);
    // Checked before the close below, which overwrites cc and rc.
    EXPECT_EQ(cc, YKCC_OK) << queue << " " << rc;
    if (cc == YKCC_OK) YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  }
  YKDISC(&hconn, &cc, &rc);
}

// A script that fails does not stop the create: the run returns 4 and the queue manager exists,
// with its script log on offer until the discard removes both. The second run covers a prompt that
// is not answered.
TEST_F(DefinitionDaemonTest, AFailingScriptIsHandedOutAndADiscardRemovesTheQueueManager) {
  ZYKURegGetRefreshRate(0);  // the first call sets the installation up
  const auto before = Snapshot();
  const std::string script = WriteFile("bad.tst", "THIS IS NOT A COMMAND\n");
  // Has to exist before the run, because Name=? makes the library ask the installed host for the
  // name.
  NamingUiHost host;
  host.answer = "Asked";
  const int32_t result = Process(
      "[Component_1]\nComponentType=QUEUEMANAGER\nName=?\nNamePrompt=Which?\nNameInformationText=Info\n"
      "LoadUserYKSC_1=" + script + "\n");
  EXPECT_EQ(result, 4);
  EXPECT_EQ(host.proposed, "QueueManager");
  EXPECT_EQ(host.texts, "Which?|Info");
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("Asked").c_str()), 1);
  const std::string directory = home() + "/QMGRS/Asked/";
  EXPECT_TRUE(std::filesystem::exists(directory));

  // The cursor carries the position from call to call. The first call gives the one failing log
  // and returns 0; the next finds no more, returns 2 and leaves an empty path.
  uint16_t cursor = 0;
  char path[300];
  EXPECT_EQ(ZYKUGetNextFailingYKSCLog(0, &work, &cursor, path, sizeof path), 0);
  EXPECT_EQ(std::string(path), directory + "yksc.log");
  EXPECT_EQ(ZYKUGetNextFailingYKSCLog(0, &work, &cursor, path, sizeof path), 2);
  EXPECT_STREQ(path, "");

  EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(directory));
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("Asked").c_str()), 0);
  // The highest slot given stays raised, and the stop of the create wrote
  // the status value "ActiveQueueManager" (0: none runs).
  auto after = Snapshot();
  after.erase("LastQueueManagerIndex");
  EXPECT_EQ(Dword("ActiveQueueManager"), 0u);
  after.erase("ActiveQueueManager");
  // The same names are taken out of both snapshots, since either may lack a value that the other
  // has.
  auto expected = before;
  expected.erase("LastQueueManagerIndex");
  EXPECT_EQ(after, expected);
  // Back to the beginning, so that the 2 below means the list is empty and not merely that the old
  // position was at its end.
  cursor = 0;
  EXPECT_EQ(ZYKUGetNextFailingYKSCLog(0, &work, &cursor, path, sizeof path), 2);

  // The host now refuses the prompt. The run still succeeds and creates the queue manager under
  // the proposed name.
  host.answer.reset();
  EXPECT_EQ(Process("[Component_1]\nComponentType=QUEUEMANAGER\nName=?\n"), 0);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QueueManager").c_str()), 1);
  EXPECT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
  cursor = 0;
  EXPECT_EQ(ZYKUGetNextFailingYKSCLog(0, &work, &cursor, path, sizeof path), 2);
}

// One run that changes every kind of thing, then a discard: the registry
// is as the save found it and the created queue manager's folder is gone.
TEST_F(DefinitionDaemonTest, ADiscardUndoesEveryKindOfChangeOfOneRun) {
  AddQMgr("QM1");
  AddGroup("G1", "QM1");
  const uint16_t keep = AddConnection("Keep", "QM1");
  AddConnection("Old", "QM1", "G1");
  AddConnection("Gone", "QM1");
  // Keep starts at logon before the run. Component_5 asks for Autostart=YES on another connection,
  // which takes the flag from Keep, and the discard has to give it back.
  MakeConnectionToStart(keep);
  // The value is removed so that the run has to create it. The discard must then delete it again,
  // which is a different case from putting an old value back; the missing Password is another such
  // case.
  ASSERT_TRUE(Key().DeleteValue("ChannelLogSize") == os::RegStatus::Ok);
  ASSERT_FALSE(HasValue("Password"));
  // The highest slots given stay raised (a slot is never given twice), and
  // the create's stop writes "ActiveQueueManager" (0: none runs).
  const auto comparable = [] {
    auto values = Snapshot();
    for (const char* left : {"LastQueueManagerIndex", "LastChannelGroupIndex", "LastConnectionIndex",
                             "ActiveQueueManager"}) {
      values.erase(left);
    }
    return values;
  };
  const auto before = comparable();
  const size_t folders = FoldersIn(home() + "/QMGRS");

  uint16_t sections = 0;
  // The sections cover new and changed settings, a created queue manager, a replaced group, a
  // replaced connection, a deleted one and a new one that takes over the start at logon.
  const int32_t result = Process(
      "[Process]\nPassword=new\nRefreshRate=60\nShowIcon=YES\nUseSmallIcons=YES\nEnableLANVerify=YES\n"
      "PromptForConnection=YES\nChannelLogSize=5\n"
      "[Component_1]\nComponentType=QUEUEMANAGER\nName=QMN\n"
      "[Component_2]\nComponentType=CHANNELGROUP\nName=G1\nQueueManagerName=QM1\nStartListener=YES\nReplace=YES\n"
      "[Component_3]\nComponentType=CONNECTION\nName=Old\nQueueManagerName=QM1\nHasChannelGroup=YES\n"
      "ChannelGroupName=G1\nReplace=YES\n"
      "[Component_4]\nComponentType=CONNECTION\nDelete=YES\nConfirmDelete=YES\nName=Gone\n"
      "[Component_5]\nComponentType=CONNECTION\nName=New\nQueueManagerName=QMN\nAutostart=YES\n",
      &sections);
  // The group's queue manager has no channel definitions: a warning.
  EXPECT_EQ(result, 4) << ::testing::PrintToString(LogLines(LogPath()));
  // [Process] and five components.
  EXPECT_EQ(sections, 6);
  // Makes sure that the run did change something; otherwise the same comparison after the discard
  // would prove nothing.
  EXPECT_NE(comparable(), before);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QMN").c_str()), 1);
  EXPECT_EQ(ZYKUDoesConnExist(0, Field("Gone").c_str()), 0);
  EXPECT_EQ(ConnectionAt(keep).Autostart, 0u);
  EXPECT_TRUE(HasValue("Password"));
  EXPECT_EQ(FoldersIn(home() + "/QMGRS"), folders + 1);

  EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);
  EXPECT_EQ(comparable(), before);
  // Left out of the comparison above, so it is checked by itself; a missing value counts as 0.
  EXPECT_EQ(Dword("ActiveQueueManager").value_or(0), 0u);
  EXPECT_EQ(FoldersIn(home() + "/QMGRS"), folders);
  EXPECT_FALSE(std::filesystem::exists(home() + "/QMGRS/QMN"));
  const auto log = LogLines(LogPath());
  // Guards the positions counted from the end below, which would wrap around in a shorter log.
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[log.size() - 1], std::string(80, '_'));
  // The discard closes the log with a block of its own: a rule of 80 underscores, the message two
  // lines further on and another rule two lines after that. The lines in between are not checked.
  EXPECT_EQ(log[log.size() - 3], "  " + Shown(9051));
  EXPECT_EQ(log[log.size() - 5], std::string(80, '_'));
}

// A queue manager that a run creates and a later section of the same run
// deletes or replaces carries the delete mark when the run is discarded:
// the discard takes it away all the same, so clearing the marks does not
// bring it back.
TEST_F(DefinitionDaemonTest, ADiscardRemovesQueueManagersTheRunCreatedAndThenDeletedOrReplaced) {
  // Starts at 99 so that the 0 checked below must have been written by the call.
  uint16_t count = 99;
  ASSERT_EQ(ZYKURegGetNoOfQueueManagers(0, &count), 0);  // sets the installation up
  ASSERT_EQ(count, 0);
  const size_t folders = FoldersIn(home() + "/QMGRS");

  const int32_t result = Process(
      "[Component_1]\nComponentType=QUEUEMANAGER\nName=GONE\n"
      "[Component_2]\nComponentType=QUEUEMANAGER\nName=GONE\nDelete=YES\nConfirmDelete=YES\n"
      "[Component_3]\nComponentType=QUEUEMANAGER\nName=TWICE\n"
      "[Component_4]\nComponentType=QUEUEMANAGER\nName=TWICE\nReplace=YES\n");
  ASSERT_EQ(result, 0) << ::testing::PrintToString(LogLines(LogPath()));
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("GONE").c_str()), 0);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("TWICE").c_str()), 1);
  // Nothing is removed from disk before the commit or discard: GONE accounts for one folder, and
  // TWICE for two, the replaced one and its successor.
  EXPECT_EQ(FoldersIn(home() + "/QMGRS"), folders + 3);

  EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("GONE").c_str()), 0);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("TWICE").c_str()), 0);
  // Three creates took three slots, and none of them may remain, whether its queue manager was
  // deleted, replaced or still in use by name.
  for (const char* slot : {"QueueManager_1", "QueueManager_2", "QueueManager_3"}) EXPECT_FALSE(HasValue(slot)) << slot;
  EXPECT_EQ(Dword("NumberOfQueueManagers").value_or(0), 0u);
  EXPECT_EQ(FoldersIn(home() + "/QMGRS"), folders);
}

// Puts `count` persistent messages of `size` bytes on `queue` of the
// running queue manager, committed a hundred at a time.
void PutMessages(const char* queue, int count, size_t size) {
  int32_t cc = -1, rc = -1;
  YKHCONN hconn = 0;
  YKCONN(Field("").c_str(), &hconn, &cc, &rc);
  // A failed ASSERT leaves this function but not the test that called it; the connection is then
  // ended in TearDown.
  ASSERT_EQ(cc, YKCC_OK) << rc;
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue);
  YKHOBJ hobj = 0;
  YKOPEN(hconn, &od, YKOO_OUTPUT, &hobj, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  std::string body(size, 'm');
  for (int n = 0; n < count; ++n) {
    YKMD md = MakeDefaultYKMD();
    // The messages have to survive a stop and a new start of the queue manager, which is what the
    // caller counts on.
    md.persistence = YKPER_PERSISTENT;
    YKPMO pmo = MakeDefaultYKPMO();
    // Puts the message in the unit of work, so it counts only once YKCMIT has succeeded.
    pmo.options = YKPMO_SYNCPOINT;
    YKPUT(hconn, hobj, &md, &pmo, static_cast<int32_t>(body.size()), body.data(), &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    // A count of 250 commits after messages 100, 200 and 250; the second condition takes care of a
    // remainder below a hundred.
    if (n % 100 == 99 || n + 1 == count) {
      YKCMIT(hconn, &cc, &rc);
      ASSERT_EQ(cc, YKCC_OK) << rc;
    }
  }
  YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  YKDISC(&hconn, &cc, &rc);
}

// A start spends a while loading the store before the queue manager counts
// as running. A delete in that while, by hand or by a definition file, is
// refused as for a queue manager that runs: the start goes on and finds its
// record, its directory and every message.
TEST_F(DefinitionDaemonTest, AQueueManagerStillLoadingItsStoreIsNotDeleted) {
  ASSERT_EQ(Process("[Component_1]\nComponentType=QUEUEMANAGER\nName=QM1\nLoadSamplesYKSC=YES\n"), 0);
  ASSERT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
  ASSERT_EQ(ZYKUStartDaemon(0, Field("QM1").c_str()), 1);
  int32_t cc = -1, rc = -1;
  ZYKUStartQM(0, Field("QM1").c_str(), &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  constexpr int kMessages = 3000;  // 12 MB: a load long enough to be caught in
  PutMessages("DEMO.QUEUE", kMessages, 4096);
  // The stop leaves the messages in the store, so each later start has to load them again.
  ZYKUStopQM(0, Field("QM1").c_str(), 0, &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;

  // The start's progress reaches the administration window as the load
  // begins; the daemon is held there.
  static const bool registered = os::RegisterWindowClass("LoadWatch", &os::DefaultWindowProcedure);  // once a process
  ASSERT_TRUE(registered);
  const os::WindowHandle panel = os::CreateWindow("LoadWatch", "panel");
  ASSERT_NE(panel, 0u);
  // Progress messages go to this window, and this thread reads them from its queue in the loop
  // below.
  ASSERT_EQ(ZYKUSetPropertiesDlgWindowHandle(0, panel), 0);
  const uint32_t progress = os::RegisterWindowMessage("WM_ZYK_QMSTART_PROGRESS");
  const std::string directory = home() + "/QMGRS/QM1";
  bool caught = false;
  // Whether a start is caught in its load is a matter of timing, so there are up to 20 tries. A
  // try that misses stops the queue manager again and starts over.
  for (int round = 0; round < 20 && !caught; ++round) {
    ASSERT_EQ(ZYKUStartDaemon(0, Field("QM1").c_str()), 1);
    const auto daemon = static_cast<pid_t>(ipc::OpenCommBuffer()->DaemonPid);
    // A process id of 0 would make kill signal the test's own process group.
    ASSERT_GT(daemon, 0);
    int32_t start_cc = -1, start_rc = -1;
    // The start returns when the load is done, so it runs in a thread of its own while this one
    // watches for progress. It writes start_cc and start_rc by reference, so they are read only
    // after the join.
    std::thread start([&] { ZYKUStartQM(0, Field("QM1").c_str(), &start_cc, &start_rc); });
    os::WindowMessage m;
    bool loading = false;
    // An empty queue costs a sleep of a millisecond, so the wait gives up after roughly 30
    // seconds. Messages other than the progress message are taken and dropped.
    for (int polls = 0; polls < 30000 && !loading; ++polls) {
      if (os::PeekMessage(&m)) {
        loading = m.message == progress;
      } else {
        os::SleepMilliseconds(1);
      }
    }
    if (loading) {
      // SIGSTOP cannot be caught or ignored, so the load stays where it is while the deletes are
      // tried.
      ASSERT_EQ(kill(daemon, SIGSTOP), 0);
      // Stopped only once every thread took the stop; until then it loads on.
      ASSERT_TRUE(yk::testing::WaitUntil([&] { return yk::testing::AllThreadsStopped(daemon); }));
    }
    // The load may have ended between the progress message and the stop. The try counts only if
    // the queue manager is still not reported as active.
    caught = loading && ZYKUIsQueueManagerActive(0) == 0;
    if (caught) {
      // First way to delete: a definition file. The run must fail and log 9117, and the commit
      // after it must not carry out the delete late.
      EXPECT_NE(Process("[Component_1]\nComponentType=QUEUEMANAGER\nDelete=YES\nConfirmDelete=YES\nName=QM1\n"), 0);
      const auto ids = MessageIds();
      EXPECT_NE(std::find(ids.begin(), ids.end(), "9117"), ids.end()) << ::testing::PrintToString(ids);
      EXPECT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
      EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QM1").c_str()), 1);
      EXPECT_TRUE(std::filesystem::exists(directory));
      // Second way: the direct call. It returns 0 here although nothing is deleted, so the two
      // checks after it decide, not the return value.
      EXPECT_EQ(ZYKUDeleteQueueManager(0, Field("QM1").c_str(), &language, nullptr, 0, 1), 0);
      EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QM1").c_str()), 1);
      EXPECT_TRUE(std::filesystem::exists(directory));
    }
    if (loading) {
      // Needed whether or not the try counted: a daemon left stopped would never finish the start,
      // and the join would wait forever.
      ASSERT_EQ(kill(daemon, SIGCONT), 0);
    }
    start.join();
    ASSERT_EQ(start_cc, 0) << start_rc;
    // Empties the queue, because a progress message left from this start would be taken for the
    // beginning of the next load.
    while (os::PeekMessage(&m)) {
    }
    // Only a missed try stops the queue manager, so that the next one has a store to load. After a
    // caught try it keeps running for the count of messages below.
    if (!caught) {
      ZYKUStopQM(0, Field("QM1").c_str(), 0, &cc, &rc);
      ASSERT_EQ(cc, 0) << rc;
    }
  }
  // The handle is withdrawn before the window goes, so that no later progress is sent to a
  // destroyed window.
  ZYKUSetPropertiesDlgWindowHandle(0, 0);
  os::DestroyWindow(panel);
  // Without a caught start the test has shown nothing either way, so it is skipped instead of
  // passed or failed.
  if (!caught) GTEST_SKIP() << "no start was caught while it loaded its store";

  YKHCONN hconn = 0;
  YKCONN(Field("").c_str(), &hconn, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "DEMO.QUEUE");
  YKHOBJ hobj = 0;
  YKOPEN(hconn, &od, YKOO_INQUIRE, &hobj, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  // Starts at -1, a depth no queue has, so a call that writes nothing cannot look like a result.
  int32_t selector = sel::CURDEPTH, depth = -1;
  YKINQ(hconn, hobj, 1, &selector, 1, &depth, 0, nullptr, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(depth, kMessages);
  YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  YKDISC(&hconn, &cc, &rc);
}

// A discard takes back the queue managers its run created, but not one
// that another administrator has started since: its store is in use, so it
// stays, and the log says why.
TEST_F(DefinitionDaemonTest, ADiscardLeavesACreatedQueueManagerThatRunsSinceInPlace) {
  // Not committed, so the run is still open for the discard below.
  ASSERT_EQ(Process("[Component_1]\nComponentType=QUEUEMANAGER\nName=QMN\n"), 0);
  ASSERT_EQ(ZYKUStartDaemon(0, Field("QMN").c_str()), 1);
  int32_t cc = -1, rc = -1;
  ZYKUStartQM(0, Field("QMN").c_str(), &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;

  // Leaving the queue manager in place does not make the discard fail: it returns 0, and the 9117
  // line in the log is the sign of it.
  EXPECT_EQ(ZYKUDiscardYKDChanges(0, &work, &language, 0, LogPath().c_str()), 0);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, Field("QMN").c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(home() + "/QMGRS/QMN/ykpers.yki"));
  const auto lines = LogLines(LogPath());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  " + Shown(9117, {"QMN", "2", "28677"})), lines.end())
      << ::testing::PrintToString(lines);
  // The record and the store file alone could outlast a queue manager that was brought down, so a
  // connection shows that it still runs.
  YKHCONN hconn = 0;
  YKCONN(Field("").c_str(), &hconn, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << rc;
  YKDISC(&hconn, &cc, &rc);
}

// A channel a section names more than once is in the group once, so
// removing it from the group removes it.
TEST_F(DefinitionDaemonTest, AChannelNamedTwiceIsInTheGroupOnce) {
  const std::string path = WriteFile(
      "channels.tst",
      "DEFINE QLOCAL(XMIT.B) USAGE(XMITQ)\n"
      "DEFINE CHANNEL(S.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('localhost(1)') XMITQ(XMIT.B)\n"
      "DEFINE CHANNEL(T.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('localhost(1)') XMITQ(XMIT.B)\n");
  std::string names;
  // Channel_5 names T.TO.B and the other eight name S.TO.B. Nine entries are more than the eight
  // channels a group takes, so the result 0 also shows that repeats use up no places.
  for (int n = 1; n <= 9; ++n) names += "Channel_" + std::to_string(n) + "=" + (n == 5 ? "T.TO.B" : "S.TO.B") + "\n";
  const int32_t result = Process("[Component_1]\nComponentType=QUEUEMANAGER\nName=QMD\nLoadUserYKSC_1=" + path +
                                 "\n[Component_2]\nComponentType=CHANNELGROUP\nName=CG\n" + names);
  EXPECT_EQ(result, 0) << ::testing::PrintToString(LogLines(LogPath()));
  EXPECT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
  uint16_t group = 0;
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QMD").c_str(), Field("CG").c_str(), &group), 0);
  ASSERT_EQ(GroupAt(group).ChannelCount, 2);
  EXPECT_STREQ(GroupAt(group).Channels[0], Field("S.TO.B", 20).c_str());
  EXPECT_STREQ(GroupAt(group).Channels[1], Field("T.TO.B", 20).c_str());

  EXPECT_EQ(ZYKURegDeleteChannelFromChannelGroup(0, group, Field("S.TO.B", 20).c_str()), 0);
  // One removal has to be enough, and T.TO.B moves up to the first place.
  ASSERT_EQ(GroupAt(group).ChannelCount, 1);
  EXPECT_STREQ(GroupAt(group).Channels[0], Field("T.TO.B", 20).c_str());
}

// A quoted name of blanks alone is no name: each section takes the name it
// proposes for a section without one, never a name field of blanks.
TEST_F(DefinitionDaemonTest, ANameOfBlanksTakesTheProposedName) {
  // Three forms of a blank name: double quotes, single quotes, and blanks that fill the whole 48
  // characters of a name field.
  const int32_t result = Process(
      "[Component_1]\nComponentType=QUEUEMANAGER\nName=\"   \"\n"
      "[Component_2]\nComponentType=CHANNELGROUP\nName=' '\nStartListener=YES\n"
      "[Component_3]\nComponentType=CONNECTION\nName=\"" + std::string(48, ' ') + "\"\nHasChannelGroup=YES\n");
  // The queue manager loads no script and so has no channel definitions for its group, the same
  // warning as in the discard test above.
  EXPECT_EQ(result, 4) << ::testing::PrintToString(LogLines(LogPath()));
  EXPECT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
  EXPECT_NE(ZYKUDoesQMgrExist(0, Field("QueueManager").c_str()), 0);
  uint16_t group = 0, connection = 0;
  // Found under the proposed names, which shows that the later sections also refer to the queue
  // manager and the group by those names and not by blanks.
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QueueManager").c_str(), Field("ChannelGroup").c_str(), &group), 0);
  EXPECT_EQ(GroupAt(group).StartListener, 1u);
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, Field("Connection").c_str(), &connection), 0);
  EXPECT_EQ(Trimmed(ConnectionAt(connection).ChannelGroupName), "ChannelGroup");
  const std::string blank = Field("");
  EXPECT_EQ(ZYKUDoesQMgrExist(0, blank.c_str()), 0);
  EXPECT_EQ(ZYKUDoesChnGExist(0, Field("QueueManager").c_str(), blank.c_str()), 0);
  EXPECT_EQ(ZYKUDoesConnExist(0, blank.c_str()), 0);
}

// A channel whose exit lists are longer than the 1560-byte form holds is
// still a channel of the queue manager, and so are those after it: a group
// names them all.
TEST_F(DefinitionDaemonTest, AGroupNamesChannelsAfterOneWithLongExitLists) {
  const std::string path = WriteFile(
      "channels.tst",
      "DEFINE QLOCAL(XMIT.B) USAGE(XMITQ)\n"
      "DEFINE CHANNEL(A.LONG) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('localhost(1)') XMITQ(XMIT.B) MSGEXIT('first')\n"
      "DEFINE CHANNEL(B.AFTER) CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('localhost(1)') XMITQ(XMIT.B)\n");
  ASSERT_EQ(Process("[Component_1]\nComponentType=QUEUEMANAGER\nName=QMC\nLoadUserYKSC_1=" + path + "\n"), 0);
  {
    // Eleven more message exits of 120 bytes after the first.
    rrxWorkArea work;
    // This work area hides the fixture's `work` up to the end of the block, and the handle opened
    // with it is closed before the next run reads the channels.
    rrxPrepareWorkArea(&work, -1);
    rrxChannelDefHandle* handle = nullptr;
    ASSERT_EQ(rrxOpenChannelDef(2, "QMC", nullptr, &handle, &work), 0u);
    // Room for the fixed part and the longest exit lists. `length` goes in as the size of the
    // buffer and comes back as the length of the record, to which the buffer is then cut.
    std::vector<uint8_t> record(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
    uint16_t length = static_cast<uint16_t>(record.size());
    ASSERT_EQ(rrxReadChannelDef(handle, Field("A.LONG", 20).c_str(), 0, &length, record.data(), &work), 0u);
    record.resize(length);
    // The exit lists follow the fixed part directly, so they can be taken out, extended and put
    // back as plain bytes.
    std::vector<uint8_t> lists(record.begin() + sizeof(rrxStoredChannelDef), record.end());
    std::vector<uint8_t> entries;
    // Each entry is 120 characters and an end mark, so eleven of them add 1331 bytes.
    for (int n = 0; n < 11; ++n) {
      entries.insert(entries.end(), 120, 'x');
      entries.push_back(rrxExitEntryEnd);
    }
    // Goes in before the first list's end mark, so the new entries join that list behind the
    // existing "first" and the lists after it only move along.
    lists.insert(std::find(lists.begin(), lists.end(), rrxExitListEnd), entries.begin(), entries.end());
    record.resize(sizeof(rrxStoredChannelDef));
    record.insert(record.end(), lists.begin(), lists.end());
    // The stored length has to match the longer lists. It is set after the insert, because growing
    // the vector may move its data and leave an earlier pointer invalid.
    reinterpret_cast<rrxStoredChannelDef*>(record.data())->ExitListsLen = static_cast<uint32_t>(lists.size());
    ASSERT_EQ(rrxWriteChannelDef(handle, record.data(), &work), 0u);
    // The 1560-byte form's reader takes it, with the first exit.
    rrxOldChannelDef form{};
    // Reused as the size going in, now that of the old form.
    length = sizeof form;
    EXPECT_EQ(rrxReadOldChannelDef(handle, Field("A.LONG", 20).c_str(), 0, &length, &form, &work), 0u);
    EXPECT_EQ(std::string(form.Def.MsgExit, 5), "first");
    rrxCloseChannelDef(handle, &work);
  }
  // Result 0 means that neither channel was reported as unknown: the long one is found, and it
  // does not end the search for the one after it.
  EXPECT_EQ(Process("[Component_1]\nComponentType=CHANNELGROUP\nName=BOTH\nQueueManagerName=QMC\n"
                    "Channel_1=A.LONG\nChannel_2=B.AFTER\n"),
            0)
      << ::testing::PrintToString(LogLines(LogPath()));
  uint16_t group = 0;
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QMC").c_str(), Field("BOTH").c_str(), &group), 0);
  const ChannelGroupRecord record = GroupAt(group);
  ASSERT_EQ(record.ChannelCount, 2);
  EXPECT_STREQ(record.Channels[0], Field("A.LONG", 20).c_str());
  EXPECT_STREQ(record.Channels[1], Field("B.AFTER", 20).c_str());
}

// One run makes four groups that test the limits on channels: a receiver alone, ten senders, an
// unknown name beside a known one, and a name that is too long. A refused group does not stop the
// sections after it.
TEST_F(DefinitionDaemonTest, GroupsTakeAtMostEightSendersAndNoReceiver) {
  std::string script = "DEFINE QLOCAL(XMIT.B) USAGE(XMITQ)\nDEFINE CHANNEL(IN.RCVR) CHLTYPE(RCVR) TRPTYPE(TCP)\n"
                       "DEFINE CHANNEL(TWENTY.CHARACTERS.20) CHLTYPE(SDR) CONNAME('localhost(1)') XMITQ(XMIT.B)\n";
  std::string senders;
  // Ten senders, S0.TO.B to S9.TO.B, listed as Channel_1 to Channel_10, two more than a group
  // takes.
  for (int n = 0; n < 10; ++n) {
    const std::string channel = "S" + std::to_string(n) + ".TO.B";
    script += "DEFINE CHANNEL(" + channel + ") CHLTYPE(SDR) TRPTYPE(TCP) CONNAME('localhost(1)') XMITQ(XMIT.B)\n";
    senders += "Channel_" + std::to_string(n + 1) + "=" + channel + "\n";
  }
  const std::string path = WriteFile("channels.tst", script);
  const int32_t result = Process(
      "[Component_1]\nComponentType=QUEUEMANAGER\nName=QMC\nLoadUserYKSC_1=" + path + "\n"
      "[Component_2]\nComponentType=CHANNELGROUP\nName=ONLYIN\nChannel_1=IN.RCVR\n"
      "[Component_3]\nComponentType=CHANNELGROUP\nName=TEN\n" + senders +
      "[Component_4]\nComponentType=CHANNELGROUP\nName=SOME\nChannel_1=NO.SUCH.CHANNEL\nChannel_2=S9.TO.B\n"
      "[Component_5]\nComponentType=CHANNELGROUP\nName=CUT\nChannel_1=TWENTY.CHARACTERS.20.AND.MORE\n"
      "Channel_2=S9.TO.B\n");
  // The refused group raises the result above the 4 that runs with only warnings return.
  EXPECT_EQ(result, 8);
  const auto lines = LogLines(LogPath());
  // Counts whole lines with their indent of two blanks, so a message that is logged twice fails a
  // check for 1.
  const auto holds = [&](const std::string& message) {
    return std::count(lines.begin(), lines.end(), "  " + message);
  };
  EXPECT_EQ(holds(Shown(9063, {"IN.RCVR"})), 1);
  EXPECT_EQ(holds(Shown(413)), 1);
  // Numbering starts at S0, so S8.TO.B is the ninth sender and the first without a place.
  EXPECT_EQ(holds(Shown(9045, {"S8.TO.B"})), 1);
  EXPECT_EQ(ZYKUDoesChnGExist(0, Field("QMC").c_str(), Field("ONLYIN").c_str()), 0);
  // A channel the queue manager does not have is a warning; the group is
  // made of the others.
  EXPECT_EQ(holds(Shown(9031, {"NO.SUCH.CHANNEL"})), 1);
  const auto unknown = std::find(lines.begin(), lines.end(), "  " + Shown(9031, {"NO.SUCH.CHANNEL"}));
  // Both checks are needed before the line after the warning is read below; either position could
  // be the end of the log.
  ASSERT_NE(unknown, lines.end());
  ASSERT_NE(unknown + 1, lines.end());
  // The group's own line follows the warning directly. The text of 9017 is itself an insert of
  // 9006, so it is formatted here instead of being spelled out.
  EXPECT_EQ(unknown[1], "  " + Shown(9006, {FormatMessage(language, 9017, {}), "0", "1"}));
  uint16_t some = 0;
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QMC").c_str(), Field("SOME").c_str(), &some), 0);
  ASSERT_EQ(GroupAt(some).ChannelCount, 1);
  EXPECT_STREQ(GroupAt(some).Channels[0], Field("S9.TO.B", 20).c_str());
  uint16_t group = 0;
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QMC").c_str(), Field("TEN").c_str(), &group), 0);
  const ChannelGroupRecord record = GroupAt(group);
  ASSERT_EQ(record.ChannelCount, 8);
  // The first eight are kept in the order of the file.
  for (int n = 0; n < 8; ++n) {
    EXPECT_STREQ(record.Channels[n], Field("S" + std::to_string(n) + ".TO.B", 20).c_str()) << n;
  }
  // A name longer than a channel's is not found, though its first 20
  // characters name a channel.
  EXPECT_EQ(holds(Shown(9031, {"TWENTY.CHARACTERS.20.AND.MORE"})), 1);
  uint16_t cut = 0;
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QMC").c_str(), Field("CUT").c_str(), &cut), 0);
  ASSERT_EQ(GroupAt(cut).ChannelCount, 1);
  EXPECT_STREQ(GroupAt(cut).Channels[0], Field("S9.TO.B", 20).c_str());
  // The groups were read before this, as a run's changes are visible at once; the commit ends the
  // run.
  EXPECT_EQ(ZYKUCommitYKDChanges(0, &work), 0);
}

}  // namespace
}  // namespace yk::config::testing
