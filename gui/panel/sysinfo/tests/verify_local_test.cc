// The local installation verification, driven by its timer against the
// real daemon in a fresh installation.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/sysinfo/tests/sysinfo_test_support.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/message_loop.h"
#include "lib/os/registry.h"
#include "lib/os/window.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;

// Both names serve in two ways: as C strings in the library calls, and as blocks of 48 bytes
// copied into records, so each must hold at least 48 characters.
const std::string kConnection = Field("SYSTEM.LCLVFY.USER.CONNECTION");
const std::string kQueueManager = Field("SYSTEM.LCLVFY.USER.QUEUE.MANAGER");

// Exits 0 when it takes the installation's start/stop lock within 2 s.
YK_CHILD_ROLE(take_start_stop_lock) { return yk::ipc::LockStartStopConnWithin(2000) == 1 ? 0 : 1; }

// A test clicks 580 to begin a run and then either takes single timer steps with Fire() or lets
// RunToEnd() take them all and hand back the statuses shown on the way. Control 582 stops a run,
// 584 is the progress bar and 585 the status line. ExpectNothingLeft() comes after WithPage(),
// when the page has been closed.
class VerifyLocalTest : public SysInfoTest {
 protected:
  // Nothing of a local run is left: no record, no queue-manager folder,
  // no daemon, no active connection, and the lock is free for others.
  // `everything`: also no queue-manager folder and no daemon.
  void ExpectNothingLeft(bool everything = true) {
    // The library and the dialog's own model are asked separately, since a record could be gone
    // from one and still be held by the other.
    EXPECT_EQ(ZYKUDoesConnExist(0, kConnection.c_str()), 0);
    EXPECT_EQ(ZYKUDoesQMgrExist(0, kQueueManager.c_str()), 0);
    EXPECT_EQ(main->model->FindConnection(kConnection), nullptr);
    EXPECT_EQ(main->model->FindQueueManager(kQueueManager), nullptr);
    if (everything) {
      // Only folders count here: plain files, such as the default-object script, belong in QMGRS
      // and stay.
      for (const auto& entry : std::filesystem::directory_iterator(BaseDir() + "QMGRS"))
        EXPECT_FALSE(entry.is_directory()) << entry.path();
      // The daemon may need a moment to end after the run has finished, so this polls instead of
      // asking once.
      EXPECT_TRUE(yk::testing::WaitUntil([] { return ZYKUIsDaemonActive(0) == 0; })) << "ykdaemon still runs";
    }
    // The lock is tried from another process, which shows what another program would meet. The
    // child gives up after 2 s and exits with 1; the 30 s only bound the child itself.
    auto child = yk::testing::Child::StartRole("take_start_stop_lock");
    EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0) << "the start/stop lock is still taken";
  }
  // The installation's default-object script with `extra` appended.
  void AppendToDefaultScript(const std::string& extra) {
    // The leading newline puts `extra` on a line of its own even if the script does not end with
    // one. The temporary stream closes with the statement, so the text is on disk before the run
    // reads the script. Call this before clicking 580.
    std::ofstream(BaseDir() + "QMGRS/ZYKSCOMW.TST", std::ios::app) << "\n" << extra << "\n";
  }
  // Text 157 is a pattern for a failed run, into which the text of the failing step is put.
  // Failed(144), for instance, is text 157 around text 144.
  std::string Failed(uint32_t step_text) {
    const auto* resources = ui::Application::Resources();
    return resources->Format(157, {Text(step_text)});
  }
};

TEST_F(VerifyLocalTest, ARunCreatesStartsPutsGetsAndRemovesEverything) {
  WithPage([&](Driver& d) {
    EXPECT_EQ(d.Text(585), Text(127));
    EXPECT_FALSE(d.IsEnabled(582));
    ASSERT_TRUE(d.Click(580));
    // The click itself already shows the first status, so it is collected here, before a timer
    // step can replace it.
    std::vector<std::string> statuses = {d.Text(585)};
    EXPECT_FALSE(d.IsEnabled(580));
    EXPECT_TRUE(d.IsEnabled(582));
    // Steps 1 to 3: started, opened, put.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(Fire());
      statuses.push_back(d.Text(585));
    }
    // The run is halted by hand between two steps here, which is the only point where its queue
    // manager can be looked at while alive.
    EXPECT_EQ(ZYKUIsQueueManagerActive(0), 1u);
    QueueManagerRecord record{};
    uint16_t index = 0;
    // Records are read by index, so the name is turned into one first. Both calls are asserted
    // because `record` starts zeroed: after a failed read the flag check below would pass without
    // having tested anything.
    ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, kQueueManager.c_str(), &index), 0);
    ASSERT_EQ(ZYKURegGetQueueManager(0, index, &record), 0);
    EXPECT_EQ(record.DisplayFlags & 1, 0) << "shown in the trees";
    // Leaving the page now beeps and keeps it.
    ClearRecords();
    // The records were cleared just before, so the single beep counted below can come only from
    // this attempt to change pages.
    EXPECT_FALSE(d.ClickPage(1));
    EXPECT_EQ(d.ActivePage(), 0);
    ASSERT_EQ(beeps().size(), 1u);
    EXPECT_EQ(beeps()[0], ui::BeepKind::Exclamation);

    const auto rest = RunToEnd(d);
    statuses.insert(statuses.end(), rest.begin(), rest.end());
    // Texts 128 to 136 make nine statuses: one from the click, three from the loop above and five
    // from RunToEnd(). The lists are compared whole, so a status that is skipped, repeated or out
    // of order fails the test.
    std::vector<std::string> expected;
    for (uint32_t id = 128; id <= 136; ++id) expected.push_back(Text(id));
    EXPECT_EQ(statuses, expected);
    int low = 0, high = 0;
    // A full run has eight steps after the status shown by the click, and the bar must end exactly
    // at its upper limit.
    page->Item<ui::ProgressBar>(584)->GetRange(&low, &high);
    EXPECT_EQ(high, 8);
    EXPECT_EQ(d.ProgressPos(584), 8);
    EXPECT_TRUE(d.IsEnabled(580));
    EXPECT_FALSE(d.IsEnabled(582));
    EXPECT_FALSE(page->IsVerifying());
    EXPECT_TRUE(d.ClickPage(1));
  });
  ExpectNothingLeft();
  // The value 99 is one the call is not expected to give, so a call that leaves `active` untouched
  // is caught as well.
  uint16_t active = 99;
  ZYKURegGetActiveConnectionIndex(0, &active);
  EXPECT_EQ(active, 0);
}

// A run on its own timer, as a user starts it, ends verified; a step waits
// for nothing but the window's painting after the one before (the timer's
// pause is short). How long each status stood is printed (figures, not
// bounds).
TEST_F(VerifyLocalTest, ARunOnItsOwnTimerEndsVerifiedWithoutPausesBetweenItsSteps) {
  WithPage([&](Driver& d) {
    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(d.Click(580));
    EXPECT_LT(page->TimerInterval(CPagSInfo::kVerifyTimer), 100u);
    const auto start = Clock::now();
    auto since = start;
    std::string status = d.Text(585);
    // The predicate is checked while events are handled, for at most 300000 ms. At each change it
    // prints the status that has just ended and how long it stood, then takes the new one as the
    // start of the next span.
    ProcessEvents(300000, [&] {
      if (d.Text(585) != status) {
        const auto now = Clock::now();
        std::printf("[ figure   ] %-45s %6.2f s\n", status.c_str(), std::chrono::duration<double>(now - since).count());
        status = d.Text(585);
        since = now;
      }
      return !page->IsVerifying();
    });
    std::printf("[ figure   ] local verification: %.2f s\n",
                std::chrono::duration<double>(Clock::now() - start).count());
    // The result of ProcessEvents() is not looked at; a run that exceeds the time limit shows up
    // here, as a wrong status and a page still verifying.
    EXPECT_EQ(d.Text(585), Text(136));
    EXPECT_FALSE(page->IsVerifying());
  });
  ExpectNothingLeft();
}

// With a connection of the user's already active, the run must create, start and stop nothing. It
// borrows the default local queue, and the user's own message there must survive the run's put and
// get.
TEST_F(VerifyLocalTest, OnAnActiveConnectionOnlyTheQueueIsUsedAndAUsersMessageStays) {
  ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
  ConnectionRecord request{};
  // Record fields have a fixed width and are copied as whole blocks: 48 bytes for names and 64 for
  // the description.
  std::memcpy(request.Name, Field("USER").data(), 48);
  std::memcpy(request.Description, Field("", 64).data(), 64);
  std::memcpy(request.QMgrName, Field("QMA").data(), 48);
  std::memcpy(request.ChannelGroupName, Field("").data(), 48);
  request.HasQMgr = 1;
  request.DisplayFlags = 7;
  // Success is 1 for this call, unlike the calls around it, which give 0.
  ASSERT_EQ(ZYKUCreateConn(0, &request, nullptr, nullptr, 0), 1);
  ASSERT_EQ(PutText("SYSTEM.DEFAULT.LOCAL.QUEUE", "M"), 0);
  // The connection was created through the library, not through the model, so the model is
  // reloaded before it is searched.
  main->Reload();
  CYKConnection* user = main->model->FindConnection(Field("USER"));
  ASSERT_NE(user, nullptr);
  ASSERT_TRUE(main->StartConnection(user, nullptr, nullptr));
  ZYKURegSetActiveConnectionStatus(0, 2);
  // The user's own start has gone through the main dialog. Clearing the list here makes the check
  // for no calls, after the run, speak of the run alone.
  main->calls.clear();

  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.Click(580));
    int low = 0, high = 0;
    page->Item<ui::ProgressBar>(584)->GetRange(&low, &high);
    // The bar goes to 4 and not to 8, as the steps that create, start, stop and delete fall away.
    EXPECT_EQ(high, 4);
    const auto statuses = RunToEnd(d);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), Text(136));
    EXPECT_EQ(d.ProgressPos(584), 4);
  });
  // The call to front() is evaluated only when the expectation fails, that is, when the list has
  // at least one entry.
  EXPECT_TRUE(main->calls.empty()) << main->calls.front();
  EXPECT_EQ(ZYKUDoesConnExist(0, kConnection.c_str()), 0);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, kQueueManager.c_str()), 0);
  EXPECT_EQ(main->model->GetActiveConnection(), user);
  EXPECT_EQ(ZYKUIsQueueManagerActive(0), 1u);
  user->GetQueueManager()->Disconnect();
  // Exactly one message, "M", may come back: a second one would be left over from the run, and an
  // empty list would mean that the run took the user's message.
  EXPECT_EQ(DrainTexts("SYSTEM.DEFAULT.LOCAL.QUEUE"), std::vector<std::string>{"M"});
}

TEST_F(VerifyLocalTest, APutThatFailsClosesStopsAndDeletes) {
  // The script runs when the queue manager is created, and the appended ALTER takes effect after
  // the definitions before it. Create, start and open therefore succeed, and the put is the first
  // step to fail.
  AppendToDefaultScript("ALTER QLOCAL(SYSTEM.DEFAULT.LOCAL.QUEUE) PUT(DISABLED)");
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.Click(580));
    const auto statuses = RunToEnd(d);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), Failed(144));
    EXPECT_TRUE(d.IsEnabled(580));
    EXPECT_FALSE(d.IsEnabled(582));
  });
  bool stopped = false;
  // A recorded call begins with its name, so rfind() at position 0 serves as a test for the
  // prefix.
  for (const auto& call : main->calls) stopped = stopped || call.rfind("StopConnection", 0) == 0;
  EXPECT_TRUE(stopped);
  ExpectNothingLeft();
}

TEST_F(VerifyLocalTest, ACreateWhoseScriptFailsLeavesNothing) {
  // The unknown keyword makes the script fail, so the run ends within its create step and one
  // failure status is all that follows.
  AppendToDefaultScript("DEFINE QLOCAL(BAD.QUEUE) NOSUCHKEYWORD(1)");
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.Click(580));
    const auto statuses = RunToEnd(d);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses.back(), Failed(141));
  });
  ExpectNothingLeft();
}

TEST_F(VerifyLocalTest, AStoreThatCannotBeLoadedFailsTheStartAndFreesTheLock) {
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.Click(580));
    char directory[261] = {};
    // The click has already created the queue manager, so its folder exists here, while the start
    // waits for the next timer step. The store is spoilt in between.
    ASSERT_EQ(ZYKUIniGetQueueManagerPath(0, kQueueManager.c_str(), directory, sizeof directory), 0);
    // The file name is appended without a separator, so this relies on the returned path ending in
    // one.
    const std::string store = std::string(directory) + "ykpers.yki";
    ASSERT_TRUE(std::filesystem::remove(store));
    // A directory under the store's name cannot be opened as a file, so the load fails.
    std::filesystem::create_directory(store);
    const auto statuses = RunToEnd(d);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), Failed(142));
  });
  // The folder keeps the directory put there.
  ExpectNothingLeft(false);
}

TEST_F(VerifyLocalTest, StopEndsTheRunAndCleansUp) {
  SetDword("EnableLANVerify", 1);
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.Click(580));
    ASSERT_TRUE(Fire());  // started
    // Choosing LAN now changes nothing of the local run.
    ASSERT_TRUE(d.Click(579));
    ASSERT_TRUE(Fire());  // opened
    // The click shows 128 and the two steps lead to 129 and 130, just as they would without the
    // LAN choice in between.
    EXPECT_EQ(d.Text(585), Text(130));
    ASSERT_TRUE(d.Click(582));
    EXPECT_EQ(d.Text(585), Text(127));
    EXPECT_EQ(d.ProgressPos(584), 0);
    // No timer is left to fire, so the stopped run cannot take another step.
    EXPECT_FALSE(Fire());
    EXPECT_TRUE(d.IsEnabled(580));
    EXPECT_FALSE(d.IsEnabled(582));
    EXPECT_TRUE(d.ClickPage(1));
  });
  ExpectNothingLeft();
}

TEST_F(VerifyLocalTest, AStartThatGivesNoHandleIsStoppedAndFreesTheLock) {
  // The main dialog reports a start without starting anything: the queue
  // manager gives no connection handle.
  main->run_connections = false;
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.Click(580));
    const auto statuses = RunToEnd(d);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses.back(), Failed(142));
  });
  std::vector<std::string> connection_calls;
  for (const auto& call : main->calls) {
    // Other recorded calls are passed over, and each name is cut at its first space to drop the
    // arguments. The comparison below then asks for one start followed by one stop.
    if (call.rfind("StartConnection", 0) == 0 || call.rfind("StopConnection", 0) == 0)
      connection_calls.push_back(call.substr(0, call.find(' ')));
  }
  EXPECT_EQ(connection_calls, (std::vector<std::string>{"StartConnection", "StopConnection"}));
  ExpectNothingLeft();
}

TEST_F(VerifyLocalTest, ASignalWithoutAnOutstandingGetIsIgnored) {
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.Click(580));
    RunToEnd(d);
    ASSERT_EQ(d.Text(585), Text(136));
      ASSERT_EQ(os::PostMessage(page->handle(), os::RegisterWindowMessage("WM_ZYK_RemoteYKGET"), 2, 0), os::MessageStatus::Ok);
    // Here the wait is meant to run out: for a whole second the stray message must not bring the
    // timer back.
    EXPECT_FALSE(ProcessEvents(1000, [&] { return page->HasTimer(CPagSInfo::kVerifyTimer); }));
    EXPECT_EQ(d.Text(585), Text(136));
    EXPECT_TRUE(d.IsEnabled(580));
  });
}

// A main dialog whose model access lets timer 998 tick, as a nested loop
// (a box, a progress dialog) inside a step would.
class TickingMain : public FakePanelMain {
 public:
  // The guard `ticking` is needed because the step fired here may ask for the model again, which
  // would otherwise recurse without end. Only ticks that reached a timer are counted, and with
  // `page` null this is the plain base class.
  CYKSettings& Model() override {
    if (page && !ticking) {
      ticking = true;
      ui::testing::Driver page_driver(*page);
      if (page_driver.FireTimer(CPagSInfo::kVerifyTimer)) ++ticks;
      ticking = false;
    }
    return FakePanelMain::Model();
  }
  CPagSInfo* page = nullptr;
  bool ticking = false;
  int ticks = 0;
};

TEST_F(VerifyLocalTest, ATickDuringAStepDoesNotRunTheNextStep) {
  // The sheet holds a plain pointer to the page and the page a reference to the main dialog, so
  // they are taken down in that order and built up again in reverse.
  sheet.reset();
  page.reset();
  auto ticking = std::make_unique<TickingMain>();
  // `main` is not declared as a TickingMain, so this pointer is kept to reach `page` and `ticks`
  // after the move.
  TickingMain* ticking_main = ticking.get();
  main = std::move(ticking);
  page = std::make_unique<CPagSInfo>(*main);
  sheet = std::make_unique<ui::PropertySheet>("Settings");
  sheet->AddPage(page.get());
  sheet->AddPage(other.get());
  WithPage([&](Driver& d) {
    ticking_main->page = page.get();
    ASSERT_TRUE(d.Click(580));
    EXPECT_GT(ticking_main->ticks, 0);
    // The create went on undisturbed: the run goes through.
    EXPECT_EQ(d.Text(585), Text(128));
    // From here on the model access no longer ticks, and RunToEnd() drives the remaining steps
    // alone.
    ticking_main->page = nullptr;
    const auto statuses = RunToEnd(d);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), Text(136));
  });
  ExpectNothingLeft();
}

TEST_F(VerifyLocalTest, ClosingTheSheetDuringARunCleansUp) {
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.Click(580));
    ASSERT_TRUE(Fire());
    ASSERT_TRUE(Fire());
    // Two steps are done, so the run is as far as the opened queue; closing the sheet has to undo
    // that without a further timer step.
    d.Cancel();
  });
  ExpectNothingLeft();
}

// A run that never ended (the program was killed) leaves its connection
// and queue manager registered. The next run replaces them, and once it
// has ended nothing of either is left: no record, marked or not, and no
// folder. A record another program marked deleted stays as it was.
TEST_F(VerifyLocalTest, ARunOverTheLeftOversOfOneThatNeverEndedLeavesNothingOfEither) {
  QueueManagerRecord marked{};
  std::memcpy(marked.Name, Field("MARKED").data(), 48);
  std::memcpy(marked.Description, Field("", 64).data(), 64);
  ASSERT_EQ(ZYKURegAddQueueManager(0, &marked), 0);
  uint16_t marked_index = 0;
  // The index is looked up while the record is still unmarked, and is needed below to find it
  // again.
  ASSERT_EQ(ZYKURegGetQueueManagerIndex(0, Field("MARKED").c_str(), &marked_index), 0);
  ASSERT_EQ(ZYKURegDeleteQueueManager(0, marked_index, 0), 0);
  QueueManagerRecord qmgr{};
  std::memcpy(qmgr.Name, kQueueManager.data(), 48);
  std::memcpy(qmgr.Description, Field("", 64).data(), 64);
  // Bit 0 is clear, as in the record of a real run, so the left-over is hidden from the trees too.
  qmgr.DisplayFlags = 2;
  ASSERT_EQ(ZYKUCreateQueueManager(0, &qmgr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
  ConnectionRecord connection{};
  std::memcpy(connection.Name, kConnection.data(), 48);
  std::memcpy(connection.Description, Field("", 64).data(), 64);
  std::memcpy(connection.QMgrName, kQueueManager.data(), 48);
  std::memcpy(connection.ChannelGroupName, Field("").data(), 48);
  connection.HasQMgr = 1;
  connection.DisplayFlags = 2;
  ASSERT_EQ(ZYKUCreateConn(0, &connection, nullptr, nullptr, 0), 1);
  main->Reload();
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.Click(580));
    const auto statuses = RunToEnd(d);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), Text(136));
  });
  // ExpectNothingLeft() accepts no folder at all, so the one of the marked record is removed
  // first. remove() takes a directory only when it is empty.
  const std::string marked_folder = marked.Directory;
  ASSERT_TRUE(std::filesystem::remove(marked_folder));
  ExpectNothingLeft();
  const auto key = os::RegistryKey::Open(os::kProductKey);
  // Registry values are named by index: with index 3 the one to pass over is "QueueManager_3".
  const std::string marked_value = "QueueManager_" + std::to_string(marked_index);
  for (const std::string& name : key.EnumValues()) {
    if (name == marked_value) continue;
    EXPECT_NE(name.rfind("QueueManager_", 0), 0u) << name << " is left";
    EXPECT_NE(name.rfind("Connection_", 0), 0u) << name << " is left";
  }
  // Reading a marked record does not give 0, yet it still fills the structure, from which the mark
  // is then checked.
  EXPECT_NE(ZYKURegGetQueueManager(0, marked_index, &marked), 0);
  EXPECT_EQ(marked.Deleted, 1u) << "another program's mark was committed";
}

}  // namespace
}  // namespace yk::panel::testing
