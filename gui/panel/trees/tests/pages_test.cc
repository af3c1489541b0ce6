// The connections and components pages in a sheet over a real
// installation: Start and Stop under the start/stop lock, double clicks,
// select mode, the New and Delete menus by the registry's contents, and
// what Properties and Status open.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/progress/dlg_component_status.h"
#include "gui/panel/trees/component_trees.h"
#include "gui/panel/trees/page_components.h"
#include "gui/panel/trees/page_connections.h"
#include "gui/panel/trees/tests/trees_test_support.h"
#include "gui/ui/menu.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"
#include "yk/ykqi.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;

// Holds the start/stop lock for two seconds; argv[1] is a file written
// once the lock is held.
YK_CHILD_ROLE(hold_start_stop_lock) {
  // The exit code tells the parent which step failed: 1 when the lock was not had, 2 when giving
  // it back failed, 0 when both worked.
  if (ZYKULockStartStopConn() == 0) return 1;
  // The file must be written after the lock is taken, because its existence is the signal the
  // parent waits for. The temporary stream closes at the end of this statement, so the file is
  // there before the sleep begins.
  std::ofstream(argv[1]) << "held\n";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return ZYKUUnlockStartStopConn() != 0 ? 0 : 2;
}

// Exits 0 when the start/stop lock can be had at once.
YK_CHILD_ROLE(take_start_stop_lock) { return ipc::LockStartStopConnWithin(0) != 0 ? 0 : 1; }

bool QmaRuns() { return ZYKUIsQueueManagerActive(0) != 0; }  // QMA is the only one that can run

// A missing value reads as 0, so a caller cannot tell "never written" from a stored 0.
uint32_t ActiveConnectionValue() {
  return os::RegistryKey::Open(os::kProductKey).QueryDword("ActiveConnection").value_or(0);
}

class ConnectionsPageTest : public TreesTest {
 protected:
  // Looks the item up by path on every call, so it stays right after a rebuild has replaced the
  // items. The image is a base for the kind plus an offset for the status: CONN.D has base 0, so
  // it reads 0 when stopped and 1 when running.
  int ImageOf(CPagConn& page, const std::string& path) {
    Driver d(page);
    return page.Item<ui::TreeView>(CPagConn::kTree)->GetItemImage(d.FindTreeItem(CPagConn::kTree, path));
  }
};

// Follows one connection through Start and Stop by the buttons, checking the queue manager, the
// registry, the tree image and the button states against each other at both ends.
TEST_F(ConnectionsPageTest, StartRunsTheQueueManagerAndStopEndsIt) {
  BuildWorld(false);
  FakePanelMain main;
  CPagConn page(main);
  RunSheet({&page}, 0, [&](Driver&) {
    Driver d(page);
    EXPECT_FALSE(d.IsVisible(CPagConn::kSelectHint));
    ASSERT_TRUE(d.ClickTreeItem(CPagConn::kTree, "CONN.D"));
    EXPECT_TRUE(d.IsEnabled(CPagConn::kStart));
    EXPECT_FALSE(d.IsEnabled(CPagConn::kStop));
    ASSERT_TRUE(d.Click(CPagConn::kStart));
    EXPECT_TRUE(QmaRuns());
    // The registry must name the same connection that was selected, not merely show that some
    // queue manager runs.
    EXPECT_EQ(ActiveConnectionValue(), ConnectionIndex("CONN.D"));
    // The image is read after an explicit refresh, so the check does not depend on whether the
    // click has already updated the tree.
    page.RefreshConnectionTree();
    EXPECT_EQ(ImageOf(page, "CONN.D"), 0 + 1);
    EXPECT_FALSE(d.IsEnabled(CPagConn::kStart));
    EXPECT_TRUE(d.IsEnabled(CPagConn::kStop));
    // Another connection cannot start while one is active.
    ASSERT_TRUE(d.ClickTreeItem(CPagConn::kTree, "CONN.B"));
    EXPECT_FALSE(d.IsEnabled(CPagConn::kStart));
    EXPECT_FALSE(d.IsEnabled(CPagConn::kStop));

    // The buttons act on the selection, and Stop is off for CONN.B, so CONN.D has to be selected
    // again first.
    ASSERT_TRUE(d.ClickTreeItem(CPagConn::kTree, "CONN.D"));
    ASSERT_TRUE(d.Click(CPagConn::kStop));
    EXPECT_FALSE(QmaRuns());
    page.RefreshConnectionTree();
    EXPECT_EQ(ImageOf(page, "CONN.D"), 0);
    EXPECT_TRUE(d.IsEnabled(CPagConn::kStart));
  });
  // A beep is how the page refuses a start, as the double click test shows, so none may have
  // sounded here.
  EXPECT_TRUE(beeps().empty());
}

// A child process holds the lock while Start is clicked. The click has to wait for the lock and
// then succeed, not fail or run beside the holder.
TEST_F(ConnectionsPageTest, StartWaitsForTheLockThatAnotherProgramHolds) {
  BuildWorld(false);
  FakePanelMain main;
  CPagConn page(main);
  RunSheet({&page}, 0, [&](Driver&) {
    Driver d(page);
    ASSERT_TRUE(d.ClickTreeItem(CPagConn::kTree, "CONN.D"));
    const std::string held = home() + "/held";
    yk::testing::Child holder = yk::testing::Child::StartRole("hold_start_stop_lock", {held});
    // Without this wait the click could take the lock before the child does, and the test would
    // pass without any contention.
    ASSERT_TRUE(yk::testing::WaitUntil([&] { return std::ifstream(held).good(); }));
    ASSERT_TRUE(d.Click(CPagConn::kStart));
    // The start ran only once the holder had let go.
    EXPECT_EQ(holder.Wait(std::chrono::seconds(30)), 0);
    EXPECT_TRUE(QmaRuns());
    // Asked from another process and with no waiting time, so a lock that Start had failed to give
    // back would make the child exit with 1.
    EXPECT_EQ(yk::testing::Child::StartRole("take_start_stop_lock").Wait(std::chrono::seconds(30)), 0);
    ASSERT_TRUE(d.Click(CPagConn::kStop));
  });
  EXPECT_TRUE(beeps().empty());
}

TEST_F(ConnectionsPageTest, ADoubleClickStartsOrStopsAndBeepsWhenItCannot) {
  BuildWorld(false);
  FakePanelMain main;
  CPagConn page(main);
  RunSheet({&page}, 0, [&](Driver&) {
    Driver d(page);
    // The outcome of a double click is awaited while events are processed, so the test does not
    // assume that the start is done when the call returns.
    ASSERT_TRUE(d.DoubleClickTreeItem(CPagConn::kTree, "CONN.D"));
    EXPECT_TRUE(ProcessEvents(60000, [] { return QmaRuns(); }));
    ASSERT_TRUE(d.DoubleClickTreeItem(CPagConn::kTree, "CONN.B"));
    // CONN.D is active, so starting CONN.B is refused with a beep. The next check makes sure that
    // the refusal left CONN.D as the active connection.
    EXPECT_TRUE(ProcessEvents(10000, [this] { return !beeps().empty(); }));
    EXPECT_EQ(main.Model().GetActiveConnection(), main.Model().FindConnection(Field("CONN.D")));
    ASSERT_TRUE(d.DoubleClickTreeItem(CPagConn::kTree, "CONN.D"));
    EXPECT_TRUE(ProcessEvents(60000, [] { return !QmaRuns(); }));
  });
  // One beep in all: the refused CONN.B. The double clicks that started and stopped CONN.D must
  // have been silent.
  EXPECT_EQ(beeps().size(), 1u);
}

TEST_F(ConnectionsPageTest, SelectModePicksTheConnectionAndPressesOk) {
  BuildWorld(false);
  const uint16_t c = ConnectionIndex("CONN.C");
  ConnectionRecord record{};
  // The record is read, changed in one field and written back, so the rest of the connection keeps
  // what BuildWorld gave it. This happens before the page is built, so the page can find the
  // autostart connection when it opens.
  ASSERT_EQ(ZYKURegGetConnection(0, c, &record), 0);
  record.Autostart = 1;
  ASSERT_EQ(ZYKURegUpdateConnection(0, c, &record), 0);
  FakePanelMain main;
  CPagConn page(main);
  // The mode is set before the sheet runs, so the page already opens with the hint shown and with
  // Start and Stop hidden.
  page.SetSelectMode(true);
  RunSheet({&page}, 0, [&](Driver&) {
    Driver d(page);
    // The autostart connection is selected at first.
    EXPECT_EQ(d.TreeSelection(CPagConn::kTree), "CONN.C");
    EXPECT_TRUE(d.IsVisible(CPagConn::kSelectHint));
    EXPECT_FALSE(d.IsVisible(CPagConn::kStart));
    EXPECT_FALSE(d.IsVisible(CPagConn::kStop));
    ASSERT_TRUE(d.ClickTreeItem(CPagConn::kTree, "CONN.B"));
    EXPECT_EQ(page.GetSelectedConnection(), ConnectionIndex("CONN.B"));
    // Earlier calls would satisfy the wait below at once and spoil the exact comparison, so the
    // list is emptied just before the double click.
    main.calls.clear();
    ASSERT_TRUE(d.DoubleClickTreeItem(CPagConn::kTree, "CONN.D"));
    EXPECT_TRUE(ProcessEvents(10000, [&] { return !main.calls.empty(); }));
    EXPECT_EQ(main.calls, std::vector<std::string>{"PressSheetButton 3 0"});
    EXPECT_EQ(page.GetSelectedConnection(), ConnectionIndex("CONN.D"));
  });
  // In select mode the double click chooses a connection and must not start it, unlike in the
  // normal mode.
  EXPECT_FALSE(QmaRuns());
}

TEST_F(ConnectionsPageTest, HelpTellsThePageOrTheControlWithTheFocusByMode) {
  FakePanelMain main;
  for (bool select_mode : {false, true}) {
    // A new page for each mode, since the mode has to be set before the sheet opens. No world is
    // built, so help must work without any connections.
    CPagConn page(main);
    page.SetSelectMode(select_mode);
    RunSheet({&page}, 0, [&](Driver& sheet) {
      ASSERT_TRUE(sheet.Click(ui::IDHELP));
      page.Item(CPagConn::kTree)->SetFocus();
      sheet.Help();
    });
  }
  std::vector<uint32_t> contexts;
  for (const auto& call : help_calls()) contexts.push_back(call.context);
  // Two calls per pass, in order: the normal mode gives 1500 for the Help button and 1502 with the
  // focus on the tree, then select mode gives 1400 and 1402.
  EXPECT_EQ(contexts, (std::vector<uint32_t>{1500, 1502, 1400, 1402}));
}

// An active connection is selected when the pages open.
TEST_F(ConnectionsPageTest, BothPagesOpenOnTheActiveConnection) {
  BuildWorld(false);
  FakePanelMain main;
  // Started through the panel main before either page exists, so the selection found below comes
  // from how the pages open and not from a click.
  main.StartConnection(main.Model().FindConnection(Field("CONN.D")), nullptr, nullptr);
  ASSERT_TRUE(QmaRuns());
  CPagConn connections(main);
  CPagComp components(main);
  RunSheet({&connections, &components}, 0, [&](Driver& sheet) {
    EXPECT_EQ(Driver(connections).TreeSelection(CPagConn::kTree), "CONN.D");
    ASSERT_TRUE(sheet.ClickPage(1));
    EXPECT_EQ(Driver(components).TreeSelection(CPagComp::kTree), "CONN.D");
  });
  main.StopConnection(main.Model().FindConnection(Field("CONN.D")), nullptr, nullptr);
}

TEST_F(ConnectionsPageTest, AQueueManagerWhoseDaemonWasKilledShowsInErrorUntilStartBringsItBack) {
  BuildWorld(false);
  FakePanelMain main;
  // These pointers are used until the end of the test, across the failure and the restart, so the
  // refreshes have to update the components in place.
  CYKConnection* connection = main.Model().FindConnection(Field("CONN.A"));
  CYKQueueManager* qmgr = connection->GetQueueManager();
  CYKChannelGroup* group = connection->GetChannelGroup();
  CPagConn connections(main);
  CPagComp components(main);
  RunSheet({&connections, &components}, 0, [&](Driver& sheet) {
    Driver d(connections);
    ASSERT_TRUE(d.ClickTreeItem(CPagConn::kTree, "CONN.A"));
    ASSERT_TRUE(d.Click(CPagConn::kStart));
    ASSERT_TRUE(QmaRuns());
    ASSERT_EQ(qmgr->GetStatus(), kStatusRunning);
    // The components page is visited while the queue manager runs so that its queues get into the
    // tree. The later check that XQ stays shown depends on this.
    ASSERT_TRUE(sheet.ClickPage(1));
    Driver c(components);
    ASSERT_TRUE(c.ClickTreeItem(CPagComp::kTree, "CONN.A/QMA/XQ")) << "the queues are shown";
    ASSERT_TRUE(sheet.ClickPage(0));

    // The daemon dies without a stop.
    const pid_t daemon = static_cast<pid_t>(pCommBuffer->DaemonPid);
    // This guard matters: kill with a pid of 0 would signal the test's own process group, and a
    // negative one would signal other processes.
    ASSERT_GT(daemon, 0);
    // SIGKILL cannot be caught, so the daemon gets no chance to record an orderly stop.
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    // Refreshing before the death is noticed could still find the queue manager active, so the
    // test waits for that first.
    ASSERT_TRUE(ProcessEvents(30000, [] { return !QmaRuns(); }));

    // A refresh finds it ended: the queue manager in error with its reason,
    // its group and channels with it, the connection failed by its queue
    // manager; Start is offered again.
    connections.RefreshConnectionTree();
    EXPECT_EQ(qmgr->GetStatus(), kStatusError);
    int32_t cc = 0, reason = 0;
    qmgr->GetLastReturnCodes(&cc, &reason);
    EXPECT_EQ(cc, 2);
    EXPECT_EQ(reason, YKRC_Q_MGR_NOT_AVAILABLE);
    // Message 560 takes the completion code and the reason as text, here "2" and "2059", matching
    // the two codes checked above.
    EXPECT_EQ(qmgr->GetUserStatus(), config::FormatMessage(*host.Language(), 560, {"2", "2059"}));
    EXPECT_EQ(group->GetStatus(), kStatusError);
    for (int32_t i = 0; i < qmgr->GetChannelCount(); ++i) EXPECT_EQ(qmgr->GetChannel(i)->GetStatus(), kStatusError);
    EXPECT_EQ(connection->GetStatus(), kStatusError);
    connection->GetLastReturnCodes(&cc, &reason);
    // The connection carries a reason of its own and does not repeat the queue manager's 2059.
    EXPECT_EQ(reason, 9992) << "failed by its queue manager";
    EXPECT_EQ(ImageOf(connections, "CONN.A"), kImageConnectionGroup + 3);
    EXPECT_TRUE(d.IsEnabled(CPagConn::kStart));
    // In error both buttons are on, whereas a running or a stopped connection offers just one of
    // them.
    EXPECT_TRUE(d.IsEnabled(CPagConn::kStop));

    ASSERT_TRUE(sheet.ClickPage(1));
    components.RefreshComponentTree();
    auto image = [&](const std::string& path) {
      return components.Item<ui::TreeView>(CPagComp::kTree)->GetItemImage(c.FindTreeItem(CPagComp::kTree, path));
    };
    // Each image is the base of its kind plus 3, the offset for an error. With the bases that
    // trees_test.cc expects, that is 12 + 3 = 15 here, then 16 + 3 = 19 for the group and 25 + 3 =
    // 28 for the channel.
    EXPECT_EQ(image("CONN.A/QMA"), kImageQueueManager + 3);
    EXPECT_EQ(image("CONN.A/QMA/QMA.GROUP"), kImageChannelGroup + 3);
    EXPECT_EQ(image("CONN.A/QMA/QMA.GROUP/TO.B"), kImageChannel + 3);
    // The queues it had stay shown.
    EXPECT_NE(c.FindTreeItem(CPagComp::kTree, "CONN.A/QMA/XQ"), 0u);
    // Its status dialog tells the error and when it was found stopped.
    ASSERT_TRUE(c.ClickTreeItem(CPagComp::kTree, "CONN.A/QMA"));
    std::vector<std::string> lines;
    std::string status;
    // The handler has to be set before the click, because a modal dialog holds up the click until
    // it closes. It must also end the dialog, or the test would not get past the click.
    WhenModal(kStatusDialogTemplate, [&](Driver& dialog) {
      lines = dialog.Items(652);
      status = dialog.Text(742);
      dialog.Cancel();
    });
    ASSERT_TRUE(c.Click(CPagComp::kStatus));
    EXPECT_EQ(lines, std::vector<std::string>{ui::Application::LoadString(470)});
    EXPECT_EQ(status, qmgr->GetUserStatus());

    // Start brings it back.
    ASSERT_TRUE(sheet.ClickPage(0));
    ASSERT_TRUE(d.ClickTreeItem(CPagConn::kTree, "CONN.A"));
    ASSERT_TRUE(d.Click(CPagConn::kStart));
    EXPECT_TRUE(QmaRuns());
    EXPECT_EQ(qmgr->GetStatus(), kStatusRunning);
    EXPECT_FALSE(qmgr->HasEnded());
    connections.RefreshConnectionTree();
    // Only the error is ruled out, since a started connection may be in transition while its
    // sender retries and so need not count as running yet.
    EXPECT_NE(connection->GetStatus(), kStatusError);
    EXPECT_FALSE(d.IsEnabled(CPagConn::kStart));
    ASSERT_TRUE(d.Click(CPagConn::kStop));
    EXPECT_FALSE(QmaRuns());
  });
}

// ---- Components page ----------------------------------------------------------

// What the page opened, instead of the dialogs.
class RecordingComponentsPage : public CPagComp {
 public:
  using CPagComp::CPagComp;
  // One entry per opening, in order, so a test can compare the whole sequence at once.
  std::vector<std::string> opened;

 protected:
  // Answering IDCANCEL makes the page act as if the user had backed out, so no command reaches the
  // registry or triggers a rebuild.
  int RunCreateOrDelete(uint32_t command) override {
    opened.push_back("menu " + std::to_string(command));
    return ui::IDCANCEL;
  }
  bool RunAttributes(CYKComponent* component, bool view_only) override {
    opened.push_back("attributes " + component->GetTrimmedName() + (view_only ? " view-only" : " editable"));
    return false;
  }
  void RunStatus(CYKComponent* component) override { opened.push_back("status " + component->GetTrimmedName()); }
};

class ComponentsPageTest : public TreesTest {};

// The enabled items of the New (popup 0) and Delete (popup 1) menus.
std::vector<uint32_t> EnabledItems(bool delete_menu) {
  ui::PopupMenu menu(CPagComp::kMenu, delete_menu ? 1 : 0);
  EXPECT_TRUE(menu.IsValid());
  // SetMenuStates is called on the class, without a page, so the states can come only from what is
  // registered and which menu is asked for.
  CPagComp::SetMenuStates(menu, delete_menu);
  std::vector<uint32_t> on;
  // The whole range is asked of either menu, although New holds 850 to 854 and Delete 855 to 859.
  // An item enabled in the wrong menu would therefore show up in the result.
  for (uint32_t id = 850; id <= 859; ++id)
    if (menu.IsItemEnabled(id)) on.push_back(id);
  return on;
}

TEST_F(ComponentsPageTest, MenuItemsFollowWhatTheRegistryHolds) {
  // Each row adds to the registry, then both menus are built.
  struct Row {
    const char* what;
    std::function<void()> add;
    std::vector<uint32_t> new_on;
    std::vector<uint32_t> delete_on;
  };
  // The order of the rows matters because they add up. Delete's 855 comes on with the connection
  // LONE and is still on in the later rows, while 857 waits for the last row, which adds the first
  // channel group.
  const std::vector<Row> rows = {
      {"nothing defined", [] {}, {851}, {}},
      {"a connection without a queue manager", [] { config::testing::RegisterConnection("LONE", ""); }, {851}, {855}},
      {"a queue manager",
       [] {
         QueueManagerRecord qmgr = config::testing::QMgrRequest("QMA");
         ASSERT_EQ(ZYKURegAddQueueManager(0, &qmgr), 0);
       },
       {850, 851, 852, 853, 854},
       {855, 856, 858, 859}},
      {"a channel group and a connection of it",
       [] {
         // The group names QMA and the connection names both, so each is added after what it
         // refers to.
         ChannelGroupRecord group = config::testing::GroupRequest("G", "QMA");
         ASSERT_EQ(ZYKURegAddChannelGroup(0, &group), 0);
         config::testing::RegisterConnection("C", "QMA", "G");
       },
       {850, 851, 852, 853, 854},
       {855, 856, 857, 858, 859}},
  };
  for (const Row& row : rows) {
    // A failed ASSERT inside the function leaves that function alone, so the checks below still
    // run and report the row by name.
    row.add();
    EXPECT_EQ(EnabledItems(false), row.new_on) << row.what;
    EXPECT_EQ(EnabledItems(true), row.delete_on) << row.what;
  }
}

TEST_F(ComponentsPageTest, NewAndDeleteAreOffWhileAConnectionIsActive) {
  BuildWorld(false);
  FakePanelMain main;
  CYKConnection* d_connection = main.Model().FindConnection(Field("CONN.D"));
  RecordingComponentsPage page(main);
  RunSheet({&page}, 0, [&](Driver&) {
    Driver d(page);
    for (const char* path : {"CONN.B", "CONN.D/QMA"}) {
      ASSERT_TRUE(d.ClickTreeItem(CPagComp::kTree, path));
      EXPECT_TRUE(d.IsEnabled(CPagComp::kNew)) << path;
      EXPECT_TRUE(d.IsEnabled(CPagComp::kDelete)) << path;
      EXPECT_TRUE(d.IsEnabled(CPagComp::kStatus)) << path;
    }
    main.StartConnection(d_connection, nullptr, nullptr);
    ASSERT_TRUE(d_connection->IsActive());
    // The connection was started through the panel main and not through this page, so the tree is
    // rebuilt before its items are used.
    page.PopulateComponentTree();
    // CONN.B is not active itself, yet New and Delete are off for it too: one active connection
    // anywhere is enough.
    for (const char* path : {"CONN.B", "CONN.D/QMA", "CONN.D"}) {
      ASSERT_TRUE(d.ClickTreeItem(CPagComp::kTree, path));
      EXPECT_FALSE(d.IsEnabled(CPagComp::kNew)) << path;
      EXPECT_FALSE(d.IsEnabled(CPagComp::kDelete)) << path;
      EXPECT_TRUE(d.IsEnabled(CPagComp::kStatus)) << path;
      EXPECT_TRUE(d.IsEnabled(CPagComp::kProperties)) << path;
    }
    // The arrow buttons draw their arrow greyed while off.
    EXPECT_EQ(page.Item<ui::Button>(CPagComp::kNew)->TrailingIcon(), CIconButton::kDisabledArrowIcon);
    main.StopConnection(d_connection, nullptr, nullptr);
    ASSERT_TRUE(d.ClickTreeItem(CPagComp::kTree, "CONN.B"));
    EXPECT_EQ(page.Item<ui::Button>(CPagComp::kNew)->TrailingIcon(), CIconButton::kArrowIcon);
  });
}

TEST_F(ComponentsPageTest, WithoutConnectionsNewIsOnAndDeleteOnlyWithAQueueManager) {
  QueueManagerRecord qmgr = config::testing::QMgrRequest("QMA");
  ASSERT_EQ(ZYKURegAddQueueManager(0, &qmgr), 0);
  FakePanelMain main;
  RecordingComponentsPage page(main);
  RunSheet({&page}, 0, [&](Driver&) {
    Driver d(page);
    // The tree shows queue managers beneath their connections, so QMA alone leaves it empty. New
    // and Delete must work without a selection here, while Status needs one.
    EXPECT_TRUE(d.TreePaths(CPagComp::kTree).empty());
    EXPECT_TRUE(d.IsEnabled(CPagComp::kNew));
    EXPECT_TRUE(d.IsEnabled(CPagComp::kDelete));
    EXPECT_FALSE(d.IsEnabled(CPagComp::kStatus));
  });
}

TEST_F(ComponentsPageTest, PropertiesIsViewOnlyWhereAChangeCannotApplyAndStatusOpensOnTheSelection) {
  BuildWorld(false);
  FakePanelMain main;
  CYKConnection* d_connection = main.Model().FindConnection(Field("CONN.D"));
  RecordingComponentsPage page(main);
  RunSheet({&page}, 0, [&](Driver&) {
    Driver d(page);
    ASSERT_TRUE(d.ClickTreeItem(CPagComp::kTree, "CONN.D/QMA"));
    ASSERT_TRUE(d.Click(CPagComp::kProperties));
    main.StartConnection(d_connection, nullptr, nullptr);
    ASSERT_TRUE(QmaRuns());
    page.PopulateComponentTree();
    ASSERT_TRUE(d.ClickTreeItem(CPagComp::kTree, "CONN.D/QMA"));
    ASSERT_TRUE(d.Click(CPagComp::kProperties));
    ASSERT_TRUE(d.ClickTreeItem(CPagComp::kTree, "CONN.D"));
    ASSERT_TRUE(d.Click(CPagComp::kProperties));
    ASSERT_TRUE(d.ClickTreeItem(CPagComp::kTree, "CONN.D/QMA/TO.C"));
    ASSERT_TRUE(d.Click(CPagComp::kStatus));
    main.StopConnection(d_connection, nullptr, nullptr);
  });
  // QMA is view-only while stopped and editable once it runs; the connection CONN.D is view-only
  // while active. The three Properties entries follow in that order, then Status on the channel.
  EXPECT_EQ(page.opened, (std::vector<std::string>{"attributes QMA view-only", "attributes QMA editable",
                                                   "attributes CONN.D view-only", "status TO.C"}));
}

// The attribute dialog itself: its changeable view (649) is off when it
// opens view-only.
TEST_F(ComponentsPageTest, PropertiesOpensTheAttributeDialogViewOnlyOnAStoppedQueueManager) {
  BuildWorld(false);
  FakePanelMain main;
  CYKConnection* d_connection = main.Model().FindConnection(Field("CONN.D"));
  CPagComp page(main);
  std::vector<bool> changeable;
  // Used twice, once stopped and once running. Each use appends one value to `changeable`, so the
  // vector's order is the order of the calls.
  auto properties = [&](Driver& d) {
    ASSERT_TRUE(d.ClickTreeItem(CPagComp::kTree, "CONN.D/QMA"));
    WhenModal(179, [&](Driver& attributes) {
      changeable.push_back(attributes.IsEnabled(649));
      attributes.Cancel();
    });
    ASSERT_TRUE(d.Click(CPagComp::kProperties));
  };
  RunSheet({&page}, 0, [&](Driver&) {
    Driver d(page);
    properties(d);
    main.StartConnection(d_connection, nullptr, nullptr);
    ASSERT_TRUE(QmaRuns());
    page.PopulateComponentTree();
    properties(d);
    main.StopConnection(d_connection, nullptr, nullptr);
  });
  // False comes from the stopped queue manager and true from the running one.
  EXPECT_EQ(changeable, (std::vector<bool>{false, true}));
}

TEST_F(ComponentsPageTest, StatusShowsTheSelectedChannelInTheStatusDialog) {
  BuildWorld(false);
  FakePanelMain main;
  CYKConnection* d_connection = main.Model().FindConnection(Field("CONN.D"));
  CPagComp page(main);
  RunSheet({&page}, 0, [&](Driver&) {
    Driver d(page);
    main.StartConnection(d_connection, nullptr, nullptr);
    ASSERT_TRUE(QmaRuns());
    // Brings the tree up to date with the start before the channel's item is looked up.
    page.PopulateComponentTree();
    ASSERT_TRUE(d.ClickTreeItem(CPagComp::kTree, "CONN.D/QMA/TO.C"));
    std::string shown;
    WhenModal(kStatusDialogTemplate, [&](Driver& status) {
      shown = status.Text(646);
      status.Cancel();
    });
    ASSERT_TRUE(d.Click(CPagComp::kStatus));
    EXPECT_EQ(shown, "TO.C");
    main.StopConnection(d_connection, nullptr, nullptr);
  });
}

// The real create dialog through New's first item: OK registers the queue
// manager and rebuilds the trees; Cancel changes nothing.
TEST_F(ComponentsPageTest, NewQueueManagerRegistersItAndCancelLeavesEverything) {
  BuildWorld(false);
  FakePanelMain main;
  CPagComp page(main);
  RunSheet({&page}, 0, [&](Driver&) {
    Driver d(page);
    const std::vector<std::string> before = d.TreePaths(CPagComp::kTree);
    main.calls.clear();
    // Answers are prepared before the click, since the menu, the dialog and the question all come
    // up while the click is being handled.
    AnswerMenu(CPagComp::kNewQueueManager);
    AnswerBox(ui::IDYES);  // really cancel
    WhenModal(188, [](Driver& create) { EXPECT_TRUE(create.Click(ui::IDCANCEL)); });
    ASSERT_TRUE(d.Click(CPagComp::kNew));
    EXPECT_EQ(d.TreePaths(CPagComp::kTree), before);
    // A cancelled create must not even ask for a rebuild, which would otherwise be recorded as
    // PopulateAllTrees.
    EXPECT_TRUE(main.calls.empty());
    uint16_t none = 0;
    // A result other than 0 means that no index was found, so the cancelled dialog registered
    // nothing.
    EXPECT_NE(ZYKURegGetQueueManagerIndex(0, Field("QM.NEW").c_str(), &none), 0);

    AnswerMenu(CPagComp::kNewQueueManager);
    WhenModal(188, [](Driver& create) {
      create.Type(675, "QM.NEW");
      create.Click(ui::IDOK);
    });
    ASSERT_TRUE(d.Click(CPagComp::kNew));
    // The page asks the panel main for the rebuild, so the connections tree is covered as well as
    // its own. Exactly one request is expected.
    EXPECT_EQ(main.calls, std::vector<std::string>{"PopulateAllTrees"});
  });
  uint16_t index = 0;
  EXPECT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QM.NEW").c_str(), &index), 0);
  // The registry and the model are checked separately, because a new record alone would not show
  // that the panel knows the queue manager.
  EXPECT_NE(main.Model().FindQueueManager(Field("QM.NEW")), nullptr);
}

TEST_F(ComponentsPageTest, MenuCommandsOpenTheirDialogsAndCancelLeavesTheTrees) {
  BuildWorld(false);
  FakePanelMain main;
  RecordingComponentsPage page(main);
  RunSheet({&page}, 0, [&](Driver&) {
    Driver d(page);
    const std::vector<std::string> before = d.TreePaths(CPagComp::kTree);
    main.calls.clear();
    // One item from each menu: 851 belongs to New and 857 to Delete. The latter needs a channel
    // group, which the built world has.
    AnswerMenu(851);
    ASSERT_TRUE(d.Click(CPagComp::kNew));
    AnswerMenu(857);
    ASSERT_TRUE(d.Click(CPagComp::kDelete));
    EXPECT_EQ(d.TreePaths(CPagComp::kTree), before);
    EXPECT_TRUE(main.calls.empty());
  });
  // An ASSERT, because the lines below index into the list and would read past its end if a menu
  // had not opened.
  ASSERT_EQ(menus().size(), 2u);
  EXPECT_EQ(menus()[0].menu_id, CPagComp::kMenu);
  EXPECT_EQ(menus()[0].submenu, 0);
  // The submenu tells the two apart: 0 is New and 1 is Delete, both from the same menu resource.
  EXPECT_EQ(menus()[1].submenu, 1);
  EXPECT_EQ(page.opened, (std::vector<std::string>{"menu 851", "menu 857"}));
}

}  // namespace
}  // namespace yk::panel::testing
