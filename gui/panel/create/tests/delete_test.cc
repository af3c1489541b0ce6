// The delete dialogs with the real daemon: queues (with their messages only
// after a second question), channels, channel groups, queue managers and
// connections, one by one or all at once; and queue managers that run left
// as they are.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <filesystem>

#include "gui/panel/create/dlg_cg_crt.h"
#include "gui/panel/create/dlg_cq_crt.h"
#include "gui/panel/create/dlg_cq_dlt.h"
#include "gui/panel/create/dlg_nm_dlt.h"
#include "gui/panel/create/tests/create_test_support.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/tcp.h"
#include "yk/ykmca.h"
#include "yk/ykqi.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;

// Ids of the list in the object dialog, the list in the named dialog, and the Yes to all button in
// the confirmation.
constexpr uint32_t kObjects = 736;
constexpr uint32_t kNamed = 737;
constexpr uint32_t kYesToAll = 738;

class DeleteTest : public CreateDialogTest {
 protected:
  // `ended` runs when the dialog has ended, before it goes.
  int RunObjects(int type, std::function<void(Driver&)> action, std::function<void()> ended = {}) {
    // The action is registered first because DoModal blocks until the dialog ends; the driver runs
    // it once template 239 is open.
    WhenModal(239, std::move(action));
    CDlgCQDlt dialog(nullptr);
    dialog.SetSetDlg(&Main());
    dialog.SetObjectType(type);
    const int result = dialog.DoModal();
    // The dialog object still exists here and is destroyed on return, so a check placed in ended
    // excludes the work its destruction causes.
    if (ended) ended();
    return result;
  }
  int RunNamed(int type, std::function<void(Driver&)> action) {
    WhenModal(241, std::move(action));
    CDlgNmDlt dialog(nullptr);
    dialog.SetSetDlg(&Main());
    dialog.SetObjectType(type);
    return dialog.DoModal();
  }
  // The confirmation's next answer, checking whether it offers Yes to all.
  void Confirm(uint32_t button, bool offers_all) {
    // The values are captured by copy, since this runs long after Confirm has returned.
    // Confirmations queued by several calls are used up in the order of the calls.
    WhenModal(243, [=](Driver& d) {
      EXPECT_EQ(d.IsEnabled(kYesToAll), offers_all);
      if (button == ui::IDCANCEL) {
        d.Cancel();
      } else {
        // The dialog's result for Yes to all and the id of its button are separate constants, so
        // the result is translated to the button before the click.
        d.Click(button == static_cast<uint32_t>(CDlgDltCf::kYesToAll) ? kYesToAll : button);
      }
    });
  }
  static int Row(Driver& d, uint32_t list, const std::string& name) {
    const auto rows = d.Rows(list);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].empty() && rows[i][0] == name) return static_cast<int>(i);
    }
    // The failure is recorded without ending the test, and -1 goes back to the caller, who may
    // still use it as a row.
    ADD_FAILURE() << name << " is not listed";
    return -1;
  }
};

TEST_F(DeleteTest, AQueueWithMessagesGoesOnlyAfterTheSecondQuestion) {
  ASSERT_TRUE(MakeQueueManager("QM1", "DEFINE QLOCAL(FULL.Q) DESCR('holds one')\n"));
  ASSERT_TRUE(StartWithYkrun("QM1"));
  ASSERT_EQ(Run("ykrun", {"put", "QM1", "FULL.Q", "one"}), 0);
  // Stopped again so that the dialog meets a queue manager that is not running, with one message
  // left on the queue.
  ASSERT_EQ(Run("ykrun", {"stop", "QM1"}), 0);

  // Two rounds are queued ahead: the first keeps the queue at the second question, the second
  // deletes it.
  Confirm(CDlgDltCf::kYes, false);
  Confirm(CDlgDltCf::kYes, false);
  AnswerBox(ui::IDYES);  // 939
  AnswerBox(ui::IDNO);   // 926: kept
  AnswerBox(ui::IDOK);   // 940
  AnswerBox(ui::IDYES);  // 939
  AnswerBox(ui::IDYES);  // 926
  EXPECT_EQ(RunObjects(CDlgCQDlt::kQueue,
                       [&](Driver& d) {
                         EXPECT_EQ(d.window().GetWindowText(), Message(865, {}));
                         const int row = Row(d, kObjects, "FULL.Q");
                         EXPECT_EQ(d.Rows(kObjects)[row][1], "holds one");
                         d.ClickRow(kObjects, row);
                         d.Click(ui::IDOK);
                         // Nothing was deleted in the first round, so the dialog stays open and
                         // the row can be chosen again.
                         EXPECT_TRUE(d.window().IsOpen());
                         d.ClickRow(kObjects, row);
                         d.Click(ui::IDOK);
                       }),
            ui::IDOK);
  // The first three boxes are the declined round, ending with 940, and the last three the accepted
  // one, ending with 928.
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{939, 926, 940, 939, 926, 928}));
  ASSERT_TRUE(StartWithYkrun("QM1"));
  // A queue that still existed would open and add no entry, so this one reason shows that it is
  // gone.
  EXPECT_EQ(OpenFailures("QM1", {"FULL.Q"}), std::vector<int32_t>{YKRC_UNKNOWN_OBJECT_NAME});
  EXPECT_EQ(Run("ykrun", {"stop", "QM1"}), 0);
}

TEST_F(DeleteTest, YesToAllDeletesTheRestWithOneSummaryAndCancelDeletesNothing) {
  ASSERT_TRUE(MakeQueueManager("QM1", "DEFINE QLOCAL(ONE.Q)\nDEFINE QLOCAL(TWO.Q)\nDEFINE QLOCAL(THREE.Q)\n"));
  // The first confirmation is cancelled and must delete nothing; the second covers both rows with
  // a single answer. Yes to all is offered because two rows are selected.
  Confirm(ui::IDCANCEL, true);
  Confirm(CDlgDltCf::kYesToAll, true);
  EXPECT_EQ(RunObjects(CDlgCQDlt::kQueue,
                       [&](Driver& d) {
                         d.ClickRow(kObjects, Row(d, kObjects, "ONE.Q"));
                         // A click selects one row alone, and a toggle adds another to it.
                         d.ToggleRow(kObjects, Row(d, kObjects, "TWO.Q"));
                         d.Click(ui::IDOK);
                         EXPECT_TRUE(d.window().IsOpen());
                         d.Click(ui::IDOK);
                       }),
            ui::IDOK);
  ASSERT_EQ(BoxIds(), (std::vector<uint32_t>{940, 1064}));
  // The summary counts the deleted queues: ONE.Q and TWO.Q make 2.
  EXPECT_EQ(boxes()[1].inserts, std::vector<std::string>{"2"});
  ASSERT_TRUE(StartWithYkrun("QM1"));
  // Three queues are tried and two reasons come back, so THREE.Q, which was not selected, still
  // opens.
  EXPECT_EQ(OpenFailures("QM1", {"ONE.Q", "TWO.Q", "THREE.Q"}),
            (std::vector<int32_t>{YKRC_UNKNOWN_OBJECT_NAME, YKRC_UNKNOWN_OBJECT_NAME}));
  EXPECT_EQ(Run("ykrun", {"stop", "QM1"}), 0);
}

// The daemon's pid as the status buffer shows it; 0 none.
uint32_t CurrentDaemon() {
  CommBuffer* comm = ipc::OpenCommBuffer();
  // The daemon is another process that may write the pid during the read, hence the atomic access
  // to the shared field.
  return comm != nullptr ? std::atomic_ref<uint32_t>(comm->DaemonPid).load() : 0;
}

// The daemons that ran while it lived, by their pids as the status buffer
// showed them (sampled every millisecond).
class DaemonWatch {
 public:
  DaemonWatch() : thread_([this] {
    while (!stop_.load()) {
      // A pid of 0 is not recorded, and the set holds a daemon once however many samples see it.
      if (const uint32_t pid = CurrentDaemon(); pid != 0) {
        std::lock_guard lock(mutex_);
        pids_.insert(pid);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }) {}
  ~DaemonWatch() { Stop(); }
  std::set<uint32_t> Stop() {
    stop_.store(true);
    // Stop can run twice, from the test and again from the destructor; the second time the thread
    // is no longer joinable and the same pids are returned.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return pids_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::set<uint32_t> pids_;
  // Declared last so that the flag, the mutex and the set are constructed before the thread starts
  // to use them.
  std::thread thread_;
};

// Many queues with Yes to all, the queue manager stopped and running: all
// go with one summary, and one daemon serves them all (a stopped queue
// manager is started once for the whole run, not for each queue). The time
// each run took is printed (a figure, not a bound).
TEST_F(DeleteTest, YesToAllDeletesManyQueuesWithOneStartOfTheQueueManager) {
  constexpr int kQueues = 200;
  std::string script;
  for (int i = 0; i < kQueues; ++i) script += "DEFINE QLOCAL(MANY." + std::to_string(i) + ")\n";
  ASSERT_TRUE(MakeQueueManager("QM1", script));
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "stopped");
    if (running) {
      ASSERT_TRUE(StartWithYkrun("QM1"));
      // The first pass deleted the queues, so the same script defines them again in the queue
      // manager that now runs.
      ASSERT_EQ(Play(script), 0);
    }
    // Each pass checks the boxes from index 0, so those of the pass before have to go.
    ClearRecords();
    Confirm(CDlgDltCf::kYesToAll, true);
    const auto start = std::chrono::steady_clock::now();
    // Left empty until the action starts it: watching from here would also catch the daemon that
    // runs to list the queues.
    std::optional<DaemonWatch> watch;
    uint32_t before = 0;
    std::set<uint32_t> daemons;
    EXPECT_EQ(RunObjects(CDlgCQDlt::kQueue,
                         [&](Driver& d) {
                           const auto rows = d.Rows(kObjects);
                           bool first = true;
                           for (size_t i = 0; i < rows.size(); ++i) {
                             // The list may hold other queues than those the script made; only
                             // names that begin with MANY. are selected.
                             if (rows[i][0].rfind("MANY.", 0) != 0) continue;
                             // The first match is clicked, which sets the selection, and the later
                             // ones are toggled to extend it.
                             if (first) d.ClickRow(kObjects, static_cast<int>(i));
                             else d.ToggleRow(kObjects, static_cast<int>(i));
                             first = false;
                           }
                           // The daemon that runs now (a running queue manager's, or
                           // the one that listed the queues, still ending) is not new.
                           before = CurrentDaemon();
                           // The watch starts after the current pid is noted and before OK, so
                           // that the deletes fall wholly inside it.
                           watch.emplace();
                           d.Click(ui::IDOK);
                         },
                         // Not the reload of the queue list when the dialog goes.
                         [&] { daemons = watch->Stop(); }),
              ui::IDOK);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // If no daemon ran before, this erases 0, which the watch does not record, and the set is
    // unchanged.
    daemons.erase(before);
    // A running queue manager must be served by the daemon it has, giving 0 new pids; a stopped
    // one is started once, giving 1. A start for each queue would show as more.
    EXPECT_EQ(daemons.size(), running ? 0u : 1u) << "daemons started for the deletes";
    std::printf("[ figure   ] %d queues deleted with Yes to all, queue manager %s: %.2f s\n", kQueues,
                running ? "running" : "stopped", seconds);
    ASSERT_EQ(BoxIds(), std::vector<uint32_t>{1064});
    EXPECT_EQ(boxes()[0].inserts, std::vector<std::string>{std::to_string(kQueues)});
  }
  std::vector<std::string> names;
  // A sample stands for the 200: steps of 37 give 0, 37, 74, 111, 148 and 185, so six names and
  // six expected reasons.
  for (int i = 0; i < kQueues; i += 37) names.push_back("MANY." + std::to_string(i));
  EXPECT_EQ(OpenFailures("QM1", names), std::vector<int32_t>(names.size(), YKRC_UNKNOWN_OBJECT_NAME));
  EXPECT_EQ(Run("ykrun", {"stop", "QM1"}), 0);
}

TEST_F(DeleteTest, AChannelLeavesTheFileAndItsGroupAndAGroupGoesWithItsRecord) {
  ASSERT_TRUE(MakeQueueManager("QM1",
                               "DEFINE QLOCAL(XQ) USAGE(XMITQ)\n"
                               "DEFINE CHANNEL(S1) CHLTYPE(SDR) CONNAME('127.0.0.1(1414)') XMITQ(XQ)\n"
                               "DEFINE CHANNEL(S2) CHLTYPE(SDR) CONNAME('127.0.0.1(1414)') XMITQ(XQ)\n"));
  // S2 is in both groups and S1 in one, so deleting S1 must change CG1 and leave it a member.
  ASSERT_TRUE(AddGroup("QM1", "CG1", {"S1", "S2"}));
  ASSERT_TRUE(AddGroup("QM1", "CG2", {"S2"}));
  Confirm(CDlgDltCf::kYes, false);
  EXPECT_EQ(RunObjects(CDlgCQDlt::kChannel,
                       [&](Driver& d) {
                         EXPECT_EQ(d.Rows(kObjects).size(), 2u);
                         d.ClickRow(kObjects, Row(d, kObjects, "S1"));
                         d.Click(ui::IDOK);
                       }),
            ui::IDOK);
  ASSERT_EQ(BoxIds(), std::vector<uint32_t>{930});
  // The record is read from the registry again, apart from the model, which is checked on its own
  // below.
  const ChannelGroupRecord group = Group(GroupIndex("QM1", "CG1"));
  ASSERT_EQ(group.ChannelCount, 1);
  // S2 has moved up to slot 0 after S1 was removed. The 21 bytes compared are the 20 of the padded
  // name and the zero that ends it.
  EXPECT_EQ(std::string(group.Channels[0], 21), Field("S2", 20) + std::string(1, '\0'));
  CYKChannelGroup* model_group = Main().Model().FindChannelGroup(Field("QM1"), Field("CG1"));
  ASSERT_NE(model_group, nullptr);
  EXPECT_FALSE(model_group->IsChannelInGroup(Field("S1", 20)));

  ClearRecords();
  Confirm(CDlgDltCf::kYes, false);
  EXPECT_EQ(RunObjects(CDlgCQDlt::kChannelGroup,
                       [&](Driver& d) {
                         EXPECT_EQ(d.window().GetWindowText(), Message(866, {}));
                         d.ClickRow(kObjects, Row(d, kObjects, "CG2"));
                         d.Click(ui::IDOK);
                       }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{933});
  // Index 0 means the record is gone, while CG1 must keep its own: deleting one group must not
  // touch the other.
  EXPECT_EQ(GroupIndex("QM1", "CG2"), 0);
  EXPECT_NE(GroupIndex("QM1", "CG1"), 0);
  EXPECT_EQ(Main().Model().FindChannelGroup(Field("QM1"), Field("CG2")), nullptr);
}

// A queue manager another program registered while the panel runs: its
// queues and channels are offered and deleted.
TEST_F(DeleteTest, ObjectsOfAQueueManagerRegisteredSinceThePanelStartedAreDeleted) {
  // Called for its effect: the model is read now, before QM1 exists, as it would be in a panel
  // that was already open.
  Main();
  ASSERT_TRUE(MakeQueueManager("QM1",
                               "DEFINE QLOCAL(GONE.Q) DESCR('to go')\n"
                               "DEFINE CHANNEL(S1) CHLTYPE(RCVR)\n"));
  // Confirms the starting point, as the test would prove nothing if the model already knew QM1.
  ASSERT_EQ(Main().Model().FindQueueManager(Field("QM1")), nullptr);
  Confirm(CDlgDltCf::kYes, false);
  AnswerBox(ui::IDYES);  // 939
  EXPECT_EQ(RunObjects(CDlgCQDlt::kQueue,
                       [&](Driver& d) {
                         // The dialog offers QM1 although the model did not have it, so its list
                         // does not rest on what the model read at the start.
                         EXPECT_EQ(d.Text(662), "QM1");
                         d.ClickRow(kObjects, Row(d, kObjects, "GONE.Q"));
                         d.Click(ui::IDOK);
                       }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{939, 928}));
  ASSERT_TRUE(StartWithYkrun("QM1"));
  EXPECT_EQ(OpenFailures("QM1", {"GONE.Q"}), std::vector<int32_t>{YKRC_UNKNOWN_OBJECT_NAME});
  EXPECT_EQ(Run("ykrun", {"stop", "QM1"}), 0);

  ClearRecords();
  Confirm(CDlgDltCf::kYes, false);
  EXPECT_EQ(RunObjects(CDlgCQDlt::kChannel,
                       [&](Driver& d) {
                         d.ClickRow(kObjects, Row(d, kObjects, "S1"));
                         d.Click(ui::IDOK);
                       }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{930});
  // The channel is looked for in the definition file itself, so the check depends on neither the
  // dialog nor the model.
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, Field("QM1").c_str());
  rrxChannelDefHandle* file = nullptr;
  ASSERT_EQ(rrxOpenChannelDef(1, Field("QM1").c_str(), nullptr, &file, &work), 0u);
  std::vector<uint8_t> definition(sizeof(rrxStoredChannelDef) + rrxMaxExitListsLen);
  // The length goes in as the size of the buffer, which has room for a stored definition with the
  // longest exit lists.
  uint16_t length = static_cast<uint16_t>(definition.size());
  EXPECT_EQ(rrxReadChannelDef(file, Field("S1", 20).c_str(), 0, &length, definition.data(), &work),
            rrcE_CHANNEL_NOT_FOUND);
  rrxCloseChannelDef(file, &work);
  const CYKQueueManager* qmgr = Main().Model().FindQueueManager(Field("QM1"));
  ASSERT_NE(qmgr, nullptr);
  // The model has learned of QM1 in the meantime, and its index must agree with the registry's.
  EXPECT_EQ(qmgr->GetRegistryIndex(), QMgrIndex("QM1"));
}

TEST_F(DeleteTest, AQueueManagerGoesUnlessAConnectionUsesItOrItRuns) {
  ASSERT_TRUE(MakeQueueManager("QM1"));
  ASSERT_TRUE(MakeQueueManager("USED"));
  ASSERT_TRUE(MakeQueueManager("RUNS"));
  // Of the three queue managers, QM1 is free to go, USED is held by this connection, and RUNS is
  // started below.
  ASSERT_TRUE(AddConnection("CN1", "USED"));
  // The directories are noted now, because the record that holds QM1's is deleted along with it.
  const std::string qm1 = QMgr(QMgrIndex("QM1")).Directory;
  const std::string runs = QMgr(QMgrIndex("RUNS")).Directory;
  ASSERT_TRUE(StartWithYkrun("RUNS"));
  // Yes is answered for each name in turn, so each of the three brings its own 938 and its own
  // result box.
  for (int i = 0; i < 3; ++i) Confirm(CDlgDltCf::kYes, true);
  for (int i = 0; i < 3; ++i) {
    AnswerBox(ui::IDYES);  // 938
    AnswerBox(ui::IDOK);   // 935, 9027, 9117
  }
  EXPECT_EQ(RunNamed(CDlgNmDlt::kQueueManager,
                     [&](Driver& d) {
                       EXPECT_EQ(d.window().GetWindowText(), Message(867, {}));
                       EXPECT_EQ(d.Rows(kNamed).size(), 3u);
                       d.ClickRow(kNamed, 0);
                       d.ToggleRow(kNamed, 1);
                       d.ToggleRow(kNamed, 2);
                       d.Click(ui::IDOK);
                     }),
            ui::IDOK);
  // The pairs follow the rows: QM1 deleted with 935, then USED and RUNS refused. The refusals come
  // from the configuration library, whose texts carry id 0 and are therefore compared as text.
  ASSERT_EQ(BoxIds(), (std::vector<uint32_t>{938, 935, 938, 0, 938, 0}));
  EXPECT_EQ(boxes()[3].text, Message(9027, {"USED", "CN1"}));
  EXPECT_EQ(boxes()[5].text, Message(9117, {"RUNS", "2", "28677"}));
  EXPECT_EQ(QMgrIndex("QM1"), 0);
  // The directory must be gone as well as the registry entry, while the refused RUNS keeps its
  // files and its index.
  EXPECT_FALSE(std::filesystem::exists(qm1));
  EXPECT_EQ(Main().Model().FindQueueManager(Field("QM1")), nullptr);
  EXPECT_NE(Main().Model().FindQueueManager(Field("USED")), nullptr);
  EXPECT_TRUE(std::filesystem::exists(runs + "ykpers.yki"));
  EXPECT_NE(QMgrIndex("RUNS"), 0);
  EXPECT_EQ(Run("ykrun", {"stop", "RUNS"}), 0);

  ClearRecords();
  Confirm(CDlgDltCf::kYes, false);
  EXPECT_EQ(RunNamed(CDlgNmDlt::kConnection,
                     [&](Driver& d) {
                       EXPECT_EQ(d.Rows(kNamed), (std::vector<std::vector<std::string>>{{"CN1", Message(225, {})}}));
                       // OK is pressed without choosing a row, yet CN1 is deleted, so the single
                       // entry must be selected when the dialog opens.
                       d.Click(ui::IDOK);
                     }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{936});
  EXPECT_EQ(ConnectionIndex("CN1"), 0);
  EXPECT_EQ(Main().Model().FindConnection(Field("CN1")), nullptr);
}

// A sender whose partner took its connection and never answers: its
// program runs, so its definition is not deleted.
TEST_F(DeleteTest, ARunningChannelIsNotDeleted) {
  os::UniqueDescriptor listening;
  ASSERT_EQ(os::TcpOpen(&listening), 0);
  // Port 0 lets the system choose a free port; it is read back below and written into the
  // channel's CONNAME.
  ASSERT_EQ(os::TcpBind(listening.get(), {os::kTcpLoopbackAddress, 0}), 0);
  ASSERT_EQ(os::TcpListen(listening.get(), 4), 0);
  // With a non-blocking socket the accept returns at once when nobody has connected, so WaitUntil
  // can keep its limit of 60 seconds.
  ASSERT_EQ(os::TcpSetNonBlocking(listening.get(), true), 0);
  os::TcpEndpoint local;
  ASSERT_EQ(os::TcpLocalEndpoint(listening.get(), &local), 0);
  ASSERT_TRUE(MakeQueueManager("QM1", "DEFINE QLOCAL(XQ) USAGE(XMITQ)\n"
                                      "DEFINE CHANNEL(S1) CHLTYPE(SDR) XMITQ(XQ) SHORTRTY(0) LONGRTY(0) "
                                      "CONNAME('127.0.0.1(" + std::to_string(local.port) + ")')\n"));
  ASSERT_TRUE(StartWithYkrun("QM1"));
  ASSERT_EQ(Play("START CHANNEL(S1)\n"), 0);
  os::UniqueDescriptor accepted;
  os::TcpEndpoint peer;
  // An accepted connection shows that the channel's program is running. The test holds the socket
  // open and sends nothing, which keeps the program waiting for its partner.
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return os::TcpAccept(listening.get(), &accepted, &peer) == 0; },
                                     std::chrono::seconds(60)));
  Confirm(CDlgDltCf::kYes, false);
  AnswerBox(ui::IDOK);  // 929
  AnswerBox(ui::IDOK);  // 941
  EXPECT_EQ(RunObjects(CDlgCQDlt::kChannel,
                       [&](Driver& d) {
                         d.ClickRow(kObjects, Row(d, kObjects, "S1"));
                         d.Click(ui::IDOK);
                         // The one deletion was refused, so the dialog remains open and has to be
                         // closed by hand, which gives IDCANCEL.
                         EXPECT_TRUE(d.window().IsOpen());
                         d.Close();
                       }),
            ui::IDCANCEL);
  ASSERT_EQ(BoxIds(), (std::vector<uint32_t>{929, 941}));
  EXPECT_EQ(boxes()[0].inserts, (std::vector<std::string>{"S1", "4031"}));
  // The partner's end is closed before the stop, so the channel is no longer held by a connection
  // that does not answer.
  accepted.Reset();
  Run("ykrun", {"stop", "QM1"});
}

// A queue manager that ykrun started is used as it stands and runs on; one
// that runs while another is chosen makes the dialog end with 900.
TEST_F(DeleteTest, ARunningQueueManagerIsLeftRunning) {
  ASSERT_TRUE(MakeQueueManager("QM1", "DEFINE QLOCAL(Q1)\n"));
  ASSERT_TRUE(MakeQueueManager("QM2"));
  ASSERT_TRUE(StartWithYkrun("QM1"));
  // The pid is the witness for the whole test: a restart of the queue manager would change it even
  // if the queues still opened.
  const int daemon = DaemonPid();
  ASSERT_NE(daemon, 0);
  EXPECT_EQ(RunObjects(CDlgCQDlt::kQueue,
                       [&](Driver& d) {
                         // Called for its check alone: it fails the test when Q1 is not listed,
                         // and the row number is not needed.
                         Row(d, kObjects, "Q1");
                         d.Close();
                       }),
            ui::IDCANCEL);
  EXPECT_EQ(DaemonPid(), daemon);
  EXPECT_EQ(OpenFailures("QM1", {"Q1"}), std::vector<int32_t>{});
  // The create dialogs read its objects as it stands, too.
  WhenModal(209, [](Driver& d) {
    EXPECT_EQ(d.Text(667), "SYSTEM.DEFAULT.LOCAL.QUEUE");
    d.Close();
  });
  // Closing the create dialog brings a question, and Yes lets it end; the channel group dialog
  // below does the same with 961.
  AnswerBox(ui::IDYES);  // 957
  CDlgCQCrt queues(nullptr);
  queues.SetSetDlg(&Main());
  queues.SetObjectType(CDlgCQCrt::kQueue);
  EXPECT_EQ(queues.DoModal(), ui::IDCANCEL);
  WhenModal(213, [](Driver& d) { d.Close(); });
  AnswerBox(ui::IDYES);  // 961
  CDlgCGCrt groups(nullptr);
  groups.SetSetDlg(&Main());
  EXPECT_EQ(groups.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(DaemonPid(), daemon);
  EXPECT_EQ(OpenFailures("QM1", {"Q1"}), std::vector<int32_t>{});
  // The questions of the two create dialogs are dropped, so that 900 is the sole box expected at
  // the end.
  ClearRecords();

  WhenModal(239, [](Driver& d) {
    d.ChooseText(662, "QM2");
    // Choosing QM2 while QM1 runs may already have ended the dialog, so it is closed only if it is
    // still open.
    if (d.window().IsOpen()) d.Close();
  });
  CDlgCQDlt dialog(nullptr);
  dialog.SetSetDlg(&Main());
  dialog.SetObjectType(CDlgCQDlt::kChannel);
  EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(BoxIds(), std::vector<uint32_t>{900});
  // Refusing QM2 must not have stopped or replaced the daemon that serves QM1.
  EXPECT_EQ(DaemonPid(), daemon);
  EXPECT_EQ(Run("ykrun", {"stop", "QM1"}), 0);
}

}  // namespace
}  // namespace yk::panel::testing
