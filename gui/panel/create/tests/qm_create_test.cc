// The queue-manager create dialog with the real daemon and script utility:
// scripts chosen, progress, the failure dialog's review, keep and undo.
#include <cstring>
#include <filesystem>
#include <functional>

#include "gui/panel/create/dlg_cg_crt.h"
#include "gui/panel/create/dlg_cn_crt.h"
#include "gui/panel/create/dlg_qm_crt.h"
#include "gui/panel/create/tests/create_test_support.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;

// Drives the create dialog through scripted actions and then checks what is left in the registry,
// in the panel's model and, in some tests, in a running queue manager. A test first queues its
// file choices, message box answers and dialog actions, because DoModal returns only when the
// dialog has closed. The ids of the boxes that appeared are compared afterwards, in order. The
// group and connection dialogs are run where their behaviour has to match or link up with a new
// queue manager.
class QMgrCreateTest : public CreateDialogTest {
 protected:
  // Runs the create dialog; `action` works it. Its result.
  int RunDialog(std::function<void(Driver&)> action, CDlgQMCrt* dialog = nullptr) {
    // Registered before DoModal, which blocks until the dialog closes; an action that leaves the
    // dialog open would therefore hang the test.
    WhenModal(188, std::move(action));
    CDlgQMCrt own(nullptr);
    // A caller passes its own dialog when it has to read it after closing, as the first test does
    // for the progress counters; otherwise a local one will do.
    CDlgQMCrt& used = dialog != nullptr ? *dialog : own;
    used.SetSetDlg(&Main());
    return used.DoModal();
  }
  static size_t QMgrCount() {
    // Starts at zero because the return code is not looked at.
    uint16_t count = 0;
    ZYKURegGetNoOfQueueManagers(0, &count);
    return count;
  }
};

TEST_F(QMgrCreateTest, AQueueManagerWithSamplesAndTwoScriptsIsCreatedAndEnteredInTheModel) {
  const std::string one = WriteFile("one.tst", "DEFINE QLOCAL(USER.ONE)\n");
  const std::string two = WriteFile("two.tst", "DEFINE QLOCAL(USER.TWO) DESCR('second')\n");
  // One answer for each of the three clicks on 688 below. The first file is offered twice on
  // purpose, to provoke the duplicate message.
  AnswerOpenFile(one);
  AnswerOpenFile(one);
  AnswerOpenFile(two);
  CDlgQMCrt dialog(nullptr);
  const int result = RunDialog(
      [&](Driver& d) {
        EXPECT_FALSE(d.IsEnabled(ui::IDOK));
        EXPECT_FALSE(d.IsEnabled(688));
        EXPECT_FALSE(d.IsEnabled(705));
        d.Type(675, "QM1");
        EXPECT_TRUE(d.IsEnabled(ui::IDOK));
        // 705 is the replace choice: it stays disabled because no QM1 exists yet, even though the
        // name is already good enough for OK.
        EXPECT_FALSE(d.IsEnabled(705));
        d.Type(676, "the first");
        d.Click(677);
        d.Click(681);
        // Ticking 681 opens up the script list, but 689 stays disabled while that list is empty.
        EXPECT_FALSE(d.IsEnabled(689));
        // The first click adds one.tst, the second brings it again and is answered with box 782,
        // the third adds two.tst. Three clicks thus leave two entries.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(d.Click(688));
        EXPECT_EQ(d.Items(685), (std::vector<std::string>{one, two}));
        EXPECT_TRUE(d.IsEnabled(689));
        // Cleared, the box guards the list; its scripts still run.
        d.Click(681);
        EXPECT_FALSE(d.IsEnabled(685));
        d.Click(ui::IDOK);
      },
      &dialog);
  EXPECT_EQ(result, ui::IDOK);
  EXPECT_EQ(dialog.progress_steps(), 5);
  // Reached must equal the planned steps, so a create that ends with its progress bar short fails
  // here.
  EXPECT_EQ(dialog.progress_reached(), 5);
  // 782 comes from the duplicate while choosing scripts and names that file; 890 comes after the
  // create and names the queue manager.
  ASSERT_EQ(BoxIds(), (std::vector<uint32_t>{782, 890}));
  EXPECT_EQ(boxes()[0].inserts, std::vector<std::string>{one});
  EXPECT_EQ(boxes()[1].inserts, std::vector<std::string>{"QM1"});
  ASSERT_EQ(file_dialogs().size(), 3u);
  EXPECT_EQ(file_dialogs()[1].request.directory, home() + "/");
  EXPECT_EQ(file_dialogs()[0].request.filters[0].second, "*.TST *.tst");
  EXPECT_EQ(file_dialogs()[0].request.file_name, "*.TST");
  EXPECT_EQ(file_dialogs()[0].request.title, Message(879, {}));
  EXPECT_EQ(file_dialogs()[0].request.accept_label, Message(880, {}));
  const QueueManagerRecord record = QMgr(QMgrIndex("QM1"));
  // Compared over the full 64 bytes of the field, so the padding after the text counts too.
  EXPECT_EQ(std::string(record.Description, 64), Field("the first", 64));
  EXPECT_EQ(record.DisplayFlags, 7);
  EXPECT_NE(Main().Model().FindQueueManager(Field("QM1")), nullptr);

  ASSERT_TRUE(StartWithYkrun("QM1"));
  // Opening the queues proves that the scripts really ran: USER.ONE comes only from one.tst and
  // USER.TWO only from two.tst. An empty list means that every open succeeded.
  EXPECT_EQ(OpenFailures("QM1", {"USER.ONE", "USER.TWO", "DEMO.QUEUE", "SYSTEM.DEFAULT.LOCAL.QUEUE"}),
            std::vector<int32_t>{});
  EXPECT_EQ(Run("ykrun", {"stop", "QM1"}), 0);
}

TEST_F(QMgrCreateTest, AnExistingNameWithoutReplaceIsRefusedAndNothingChanges) {
  ASSERT_TRUE(MakeQueueManager("QM1"));
  // Index 1 holds because QM1 is the only queue manager made in this test. The copy is the
  // reference for the byte comparison at the end.
  const QueueManagerRecord before = QMgr(1);
  AnswerBox(ui::IDOK);   // 907
  AnswerBox(ui::IDYES);  // 960
  EXPECT_EQ(RunDialog([&](Driver& d) {
              d.Type(675, "QM1");
              EXPECT_TRUE(d.IsEnabled(705));
              // An existing name enables the replace choice but does not tick it, so OK has to
              // refuse.
              EXPECT_EQ(d.Check(705), 0);
              d.Click(ui::IDOK);
              // The refusal leaves the dialog open for another try, so the test must cancel it
              // itself, which brings up question 960.
              EXPECT_TRUE(d.window().IsOpen());
              d.Cancel();
            }),
            ui::IDCANCEL);
  ASSERT_EQ(BoxIds(), (std::vector<uint32_t>{907, 960}));
  EXPECT_EQ(boxes()[0].inserts, std::vector<std::string>{"QM1"});
  EXPECT_EQ(boxes()[0].icon, ui::BoxIcon::Error);
  EXPECT_EQ(QMgrCount(), 1u);
  const QueueManagerRecord after = QMgr(1);
  // The whole record is compared byte by byte, so a change to any field shows, not only one to the
  // name.
  EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
  EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);
}

// A replace removes for good the queue manager it replaced and nothing
// else that is marked: a connection that another program's definition-file
// run, still open, has replaced comes back when that run is discarded.
TEST_F(QMgrCreateTest, AReplaceLeavesTheMarksOfAnOpenDefinitionRun) {
  ASSERT_TRUE(MakeQueueManager("QM1"));
  ASSERT_TRUE(AddConnection("RUNC", "QM1"));
  const uint16_t replaced = QMgrIndex("QM1");
  const uint16_t run_connection = ConnectionIndex("RUNC");
  // Called for its effect alone: the panel has to be up before the definition run changes the
  // connection.
  Main();
  YkdWorkArea work;
  // The same work area goes through save, process and discard; it ties the later discard to this
  // run.
  ASSERT_EQ(ZYKUSaveYKDConfig(0, &work), 0);
  const std::string file =
      WriteFile("run.ykd", "[Component_1]\nComponentType=CONNECTION\nName=RUNC\nQueueManagerName=QM1\nReplace=YES\n");
  uint16_t sections = 0;
  ASSERT_EQ(ZYKUProcessYKDFile(0, &work, nullptr, 0, nullptr, file.c_str(), nullptr, &sections), 0);
  // The replacement has an index of its own, so the old record can still come back under its
  // former one.
  ASSERT_NE(ConnectionIndex("RUNC"), run_connection);

  AnswerBox(ui::IDYES);  // 964: replace it
  EXPECT_EQ(RunDialog([](Driver& d) {
              d.Type(675, "QM1");
              // Has to follow the typing of the name, since 705 is enabled only once the name is
              // that of an existing queue manager.
              d.Click(705);
              d.Click(ui::IDOK);
            }),
            ui::IDOK);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{964, 890}));
  EXPECT_NE(QMgrIndex("QM1"), replaced);
  QueueManagerRecord old{};
  // The old index must no longer be readable: the replaced record is gone and not merely marked.
  // The structure starts zeroed, so the name check shows that the failed call filled nothing in.
  EXPECT_NE(ZYKURegGetQueueManager(0, replaced, &old), 0);
  EXPECT_EQ(old.Name[0], '\0');

  ASSERT_EQ(ZYKUDiscardYKDChanges(0, &work, nullptr, 0, nullptr), 0);
  // The same index as before the run means that the original record came back, not a copy made
  // anew.
  EXPECT_EQ(ConnectionIndex("RUNC"), run_connection);
}

// Names: what a name cannot hold never reaches the field, in each dialog
// that takes one; nothing is created.
TEST_F(QMgrCreateTest, ANameTakesOnlyNameCharactersAndAtMost48) {
  struct Row {
    uint32_t dialog;
    uint32_t edit;
    std::function<int()> run;
  };
  const Row rows[] = {
      {188, 675, [&] { return CDlgQMCrt(nullptr).DoModal(); }},
      {213, 679, [&] {
         CDlgCGCrt dialog(nullptr);
         dialog.SetSetDlg(&Main());
         return dialog.DoModal();
       }},
      {205, 646, [&] {
         CDlgCNCrt dialog(nullptr);
         dialog.SetSetDlg(&Main());
         return dialog.DoModal();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dialog);
    // Drops what earlier rows recorded, so that the beep check at the end of the loop speaks for
    // this row.
    ClearRecords();
    AnswerBox(ui::IDYES);  // the question of Cancel
    WhenModal(row.dialog, [&](Driver& d) {
      d.Paste(row.edit, "My QM!");
      // The blank and the exclamation mark are dropped one by one and the rest is kept; the paste
      // as a whole is not refused.
      EXPECT_EQ(d.Text(row.edit), "MyQM");
      d.Clear(row.edit);
      // One character more than fits: of 49 typed, 48 stay. The field is cleared first so that the
      // count starts from nothing.
      d.Type(row.edit, std::string(49, 'A'));
      EXPECT_EQ(d.Text(row.edit), std::string(48, 'A'));
      d.Cancel();
    });
    EXPECT_EQ(row.run(), ui::IDCANCEL);
    EXPECT_FALSE(beeps().empty());
  }
  uint16_t count = 0;
  EXPECT_EQ(ZYKURegGetNoOfConnections(0, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(QMgrCount(), 0u);
}

// A failing script: Review opens the log in the editor; Continue keeps the
// queue manager; Cancel undoes the create, also a replace, after which the
// old queue manager is there with its queues, messages and connection.
TEST_F(QMgrCreateTest, AFailedScriptIsReviewedThenKeptOrUndone) {
  const std::string opened = InstallRecordingEditor();
  const std::string bad = WriteFile("bad.tst", "DEFINE QLOCAL(USER.ONE) NOSUCHKEYWORD\n");
  // Runs one create with the failing script. `failure` works the failure dialog 989, and `undone`
  // tells whether the create dialog is still open afterwards and must be cancelled.
  auto create = [&](const std::string& name, bool replace, std::function<void(Driver&)> failure, bool undone) {
    AnswerOpenFile(bad);
    if (replace) AnswerBox(ui::IDYES);  // 964: replace it
    WhenModal(989, std::move(failure));
    return RunDialog([&](Driver& d) {
      d.Type(675, name);
      if (replace) d.Click(705);
      d.Click(681);
      d.Click(688);
      d.Click(ui::IDOK);
      if (undone) d.Cancel();  // after an undo the dialog stays open
    });
  };

  AnswerBox(ui::IDYES);  // 960 after the undo
  EXPECT_EQ(create("QM1", false,
                   [&](Driver& d) {
                     EXPECT_TRUE(d.Click(993));
                     // The editor is a separate program, so its record may appear only some time
                     // after the click.
                     EXPECT_TRUE(yk::testing::WaitUntil([&] { return !ReadFile(opened).empty(); }));
                     d.Cancel();
                   },
                   true),
            ui::IDCANCEL);
  const std::string directory = home() + "/QMGRS/QM1/";
  EXPECT_EQ(ReadFile(opened), directory + "yksc.log\n");
  EXPECT_EQ(QMgrIndex("QM1"), 0);
  // Undo has to remove the directory as well as the registry entry and the model's object.
  EXPECT_FALSE(std::filesystem::exists(directory));
  EXPECT_EQ(Main().Model().FindQueueManager(Field("QM1")), nullptr);

  EXPECT_EQ(create("QM2", false, [](Driver& d) { d.Click(CYKSCErrorDlg::kContinue); }, false), ui::IDOK);
  EXPECT_NE(QMgrIndex("QM2"), 0);
  EXPECT_NE(Main().Model().FindQueueManager(Field("QM2")), nullptr);

  // The queue manager to be replaced, with a queue, a message and a connection.
  ASSERT_TRUE(MakeQueueManager("QM3", "DEFINE QLOCAL(OLD.Q)\n"));
  ASSERT_TRUE(AddConnection("CN3", "QM3"));
  ASSERT_TRUE(StartWithYkrun("QM3"));
  ASSERT_EQ(Run("ykrun", {"put", "QM3", "OLD.Q", "kept"}), 0);
  ASSERT_EQ(Run("ykrun", {"stop", "QM3"}), 0);
  const uint16_t old_index = QMgrIndex("QM3");
  // QM3 and CN3 were made outside the dialogs, so the panel has to read them in before the
  // replace.
  ReloadModel();
  // Queued ahead of the answer for 964, although 960 appears later; the order does not matter here
  // because both answers are Yes.
  AnswerBox(ui::IDYES);  // 960
  EXPECT_EQ(create("QM3", true, [](Driver& d) { d.Cancel(); }, true), ui::IDCANCEL);
  EXPECT_EQ(QMgrIndex("QM3"), old_index);
  // The connection refers to its queue manager by index, so it is whole again only if the old
  // record returns under the same index.
  EXPECT_EQ(Connection(ConnectionIndex("CN3")).QMgrIndex, old_index);
  ASSERT_TRUE(StartWithYkrun("QM3"));
  // Succeeds only if the queue's data was restored along with its definition, since the message
  // was put before the replace.
  EXPECT_EQ(Run("ykrun", {"get", "QM3", "OLD.Q", "0"}), 0);
  EXPECT_EQ(Run("ykrun", {"stop", "QM3"}), 0);
}


// Another program deletes a queue manager with its group and connection
// while the panel shows them; made again in the dialogs, each is shown
// once, as its new record, and the new parts are linked to each other.
TEST_F(QMgrCreateTest, WhatAnotherProgramDeletedIsShownOnceWhenMadeAgain) {
  ASSERT_TRUE(MakeQueueManager("QM1"));
  ASSERT_TRUE(AddGroup("QM1", "CG1", {}, true));
  ASSERT_TRUE(AddConnection("CN1", "QM1", "CG1"));
  // Brings the panel up while the three records still exist, so that its model holds objects which
  // the deletion then makes stale.
  Main();
  // Dependents go first: the connection, then its group, then the queue manager that both refer
  // to.
  const std::string deletion = WriteFile(
      "delete.ykd",
      "[Component_1]\nComponentType=CONNECTION\nName=CN1\nDelete=YES\nConfirmDelete=YES\n"
      "[Component_2]\nComponentType=CHANNELGROUP\nName=CG1\nQueueManagerName=QM1\nDelete=YES\nConfirmDelete=YES\n"
      "[Component_3]\nComponentType=QUEUEMANAGER\nName=QM1\nDelete=YES\nConfirmDelete=YES\n");
  ASSERT_EQ(Run("ykrun", {"apply", deletion}), 0);
  ASSERT_EQ(QMgrIndex("QM1"), 0);

  EXPECT_EQ(RunDialog([](Driver& d) {
              d.Type(675, "QM1");
              d.Click(ui::IDOK);
            }),
            ui::IDOK);
  CDlgCGCrt group(nullptr);
  group.SetSetDlg(&Main());
  WhenModal(213, [](Driver& d) {
    d.Type(679, "CG1");
    d.Click(717);
    d.Click(ui::IDOK);
  });
  EXPECT_EQ(group.DoModal(), ui::IDOK);
  CDlgCNCrt connection(nullptr);
  connection.SetSetDlg(&Main());
  WhenModal(205, [](Driver& d) {
    d.Type(646, "CN1");
    // Entry 1 is the one that links the connection to CG1, as the last check of the test confirms.
    d.Choose(661, 1);
    d.Click(ui::IDOK);
  });
  EXPECT_EQ(connection.DoModal(), ui::IDOK);
  EXPECT_EQ(BoxIds(), (std::vector<uint32_t>{890, 895, 894}));

  const CYKSettings& model = Main().Model();
  // Counts the entries bearing any of the three names. A stale object left beside its new one
  // would give 2 instead of 1.
  auto count = [](size_t size, auto get) {
    int named = 0;
    for (size_t i = 0; i < size; ++i) named += get(i)->GetTrimmedName() == "QM1" || get(i)->GetTrimmedName() == "CG1" ||
                                               get(i)->GetTrimmedName() == "CN1";
    return named;
  };
  EXPECT_EQ(count(model.GetQueueManagerCount(), [&](size_t i) { return model.GetQueueManager(i); }), 1);
  EXPECT_EQ(count(model.GetChannelGroupCount(), [&](size_t i) { return model.GetChannelGroup(i); }), 1);
  EXPECT_EQ(count(model.GetConnectionCount(), [&](size_t i) { return model.GetConnection(i); }), 1);
  CYKQueueManager* qmgr = model.FindQueueManager(Field("QM1"));
  CYKChannelGroup* cg = model.FindChannelGroup(Field("QM1"), Field("CG1"));
  CYKConnection* cn = model.FindConnection(Field("CN1"));
  ASSERT_NE(qmgr, nullptr);
  ASSERT_NE(cg, nullptr);
  ASSERT_NE(cn, nullptr);
  // The indexes show that the single entry left is the new record and not the old object under the
  // same name.
  EXPECT_EQ(qmgr->GetRegistryIndex(), QMgrIndex("QM1"));
  EXPECT_EQ(cg->GetRegistryIndex(), GroupIndex("QM1", "CG1"));
  EXPECT_EQ(cn->GetRegistryIndex(), ConnectionIndex("CN1"));
  // Pointers are compared, so a link to a leftover object with an equal name would fail.
  EXPECT_EQ(cg->GetOwningQueueManager(), qmgr);
  EXPECT_EQ(cn->GetQueueManager(), qmgr);
  EXPECT_EQ(cn->GetChannelGroup(), cg);
}

}  // namespace
}  // namespace yk::panel::testing
