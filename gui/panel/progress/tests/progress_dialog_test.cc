// The start/stop progress dialog over a worker that starts and stops real
// connections: the bar over the steps the model reports, Details and its
// status tree, Cancel of a dial, the close box, and the worker joined
// before the dialog ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>

#include "gui/panel/core/testing/fake_panel_main.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/model/tests/partner_support.h"
#include "gui/panel/progress/dlg_start_stop.h"
#include "gui/panel/progress/tests/progress_test_support.h"
#include "gui/ui/application.h"
#include "lib/api/daemon_status.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"
#include "yk/ykmca.h"

namespace yk::panel::testing {
namespace {

using yk::panel::testing::FakePanelMain;
using yk::testing::WaitUntil;
using yk::ui::testing::Driver;

constexpr uint32_t kBar = 995;
constexpr uint32_t kStatusLine = 996;
constexpr uint32_t kDetails = 998;
constexpr uint32_t kLineTree = 999;
constexpr uint32_t kStatusTreeId = 1050;

std::optional<uint32_t> Dword(const std::string& name) {
  return os::RegistryKey::Open(os::kProductKey).QueryDword(name);
}

class ProgressDialogTest : public ProgressTest {
 protected:
  struct Outcome {
    int result = -1;
    int32_t cc = -1;
    int32_t reason = -1;
    int32_t range = -1;
    int max_position = -1;
    bool worker_ended_at_return = false;
  };
  // Starts (`start` 1) or stops `connection` with the dialog over a test
  // worker; `during` runs inside the dialog (after it opened) and the
  // dialog is then watched until it has handled the worker's done.
  Outcome StartStop(CYKConnection* connection, int32_t start, const std::function<void(Driver&, CDlgStSpC&)>& during = {},
                int64_t linger_ms = 0) {
    Outcome run;
    StartStopBlock block;
    EXPECT_TRUE(block.CreateEvents());
    TestWorker worker(&block, linger_ms);
    CDlgStSpC dialog(nullptr);
    dialog.SetImageList(main->SmallImages());
    dialog.SetConnection(connection, start, &block);
    dialog.SetSetDlg(main.get());
    WhenModal(kProgressDialogTemplate, [&](Driver& d) {
      run.range = dialog.StepCount();
      // Until the dialog has handled the done (it clears DialogActive
      // first): it then has ended, or in details mode OK ended it already.
      auto watch = [&] {
        if (!worker.done_posted()) run.max_position = std::max(run.max_position, d.ProgressPos(kBar));
        return worker.done_posted() && block.DialogActive == 0;
      };
      if (during) during(d, dialog);
      EXPECT_TRUE(ProcessEvents(180000, watch)) << "no done was handled";
    });
    run.result = dialog.DoModal();
    run.worker_ended_at_return = worker.ended();
    dialog.GetResult(&run.cc, &run.reason);
    return run;
  }
  // Runs the dialog's events until `done` holds (at most 2 minutes).
  bool Until(const std::function<bool()>& done) { return ProcessEvents(120000, done); }

  void SetUp() override {
    ProgressTest::SetUp();
    main = std::make_unique<FakePanelMain>();
  }
  void TearDown() override {
    main.reset();
    ProgressTest::TearDown();
  }
  bool Called(const std::string& call) const {
    return std::find(main->calls.begin(), main->calls.end(), call) != main->calls.end();
  }

  std::unique_ptr<FakePanelMain> main;
};

TEST(QMStartProgress, TheLineGrowsWithPhaseAndPercentWithinItsLength) {
  const struct {
    int32_t phase, percent;
    size_t length;
  } cases[] = {{1, 0, 0}, {1, 100, 25}, {2, 50, 37}, {2, 100, 50}, {3, 100, 50}, {-1, 0, 0}, {1, -300, 0},
               {INT32_MAX, INT32_MAX, 50}, {INT32_MIN, INT32_MIN, 0}};
  for (const auto& c : cases) {
    const std::string text = QMStartProgressText(c.phase, c.percent);
    EXPECT_EQ(text.size(), c.length) << c.phase << " " << c.percent;
    EXPECT_EQ(text, std::string(" * * * * * * * * * * * * * * * * * * * * * * * * *").substr(0, c.length));
  }
}

// A connection of QMA, its group with the listener, the sender to B and
// the receiver from B: the bar completes on the steps the model reports.
TEST_F(ProgressDialogTest, AConnectionStartsAndStopsWithABarThatCompletes) {
  const uint16_t port = StartPartner();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(DefineA(port));
  SetListenerPort(FreePort());
  ASSERT_EQ(ProgressTest::Run("ykrun", {"stop", "QMA"}), 0);
  const uint16_t index = AddConnection("CA", "GA", true, {"A.TO.B", "B.TO.A"});
  main->Reload();
  CYKConnection* connection = main->Model().FindConnection(index);
  ASSERT_NE(connection, nullptr);

  Outcome run = StartStop(connection, 1, [&](Driver& d, CDlgStSpC&) {
    EXPECT_FALSE(d.IsVisible(yk::ui::IDCANCEL));  // no phone entry
    EXPECT_FALSE(d.IsVisible(kStatusTreeId));
    EXPECT_FALSE(d.IsEnabled(kLineTree));
  });
  EXPECT_EQ(run.result, yk::ui::IDOK);
  EXPECT_EQ(run.cc, 0) << run.reason;
  // Queue manager, group, listener and the sender (a receiver is not started).
  EXPECT_EQ(run.range, 4);
  EXPECT_EQ(run.range, connection->CountSteps(1));
  EXPECT_EQ(run.max_position, run.range);
  EXPECT_TRUE(run.worker_ended_at_return);
  EXPECT_EQ(connection->GetStatus(), kStatusRunning);
  EXPECT_NE(ZYKUIsQueueManagerActive(0), 0u);
  EXPECT_NE(ZYKUIsListenerActive(0), 0u);
  CYKQueueManager* qmgr = connection->GetQueueManager();
  qmgr->GetChannelsStatus();
  CYKChannel* sender = qmgr->FindChannel("A.TO.B");
  ASSERT_NE(sender, nullptr);
  EXPECT_NE(sender->IsInStatusTable(), 0);
  EXPECT_TRUE(Called("RefreshConnectionTree"));
  const int32_t agent = sender->AgentProcessId;

  run = StartStop(connection, 0);
  EXPECT_EQ(run.cc, 0) << run.reason;
  EXPECT_EQ(run.range, 2);  // group and queue manager
  EXPECT_EQ(run.max_position, 2);
  EXPECT_TRUE(WaitUntil([] { return yk::api::ActiveDaemonPid() == 0; }));
  EXPECT_EQ(ZYKUIsQueueManagerActive(0), 0u);
  EXPECT_TRUE(WaitUntil([] { return ZYKUIsListenerActive(0) == 0; }));
  if (agent > 0) {
    EXPECT_TRUE(WaitUntil([&] { return ::kill(agent, 0) != 0; }));
  }
  EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", 0), 0u);

  // Nothing left to stop: nothing to count.
  run = StartStop(connection, 0);
  EXPECT_EQ(run.cc, 0);
  EXPECT_EQ(run.range, 0);
}

// Details before the done keeps the dialog open with OK; the close box
// during a step only beeps without a phone entry; OK ends at the next tick.
TEST_F(ProgressDialogTest, DetailsKeepTheDialogUntilOkAndTheCloseBoxOnlyBeeps) {
  ASSERT_TRUE(CreateStopped("QMA"));
  const uint16_t index = AddConnection("CQ", "", false, {});
  main->Reload();
  CYKConnection* connection = main->Model().FindConnection(index);
  ASSERT_NE(connection, nullptr);

  const Outcome run = StartStop(connection, 1, [&](Driver& d, CDlgStSpC& dialog) {
    ASSERT_TRUE(Until([&] { return d.IsEnabled(kDetails); })) << "no step reported";
    EXPECT_FALSE(d.TreePaths(kLineTree).empty());
    d.Close();
    ASSERT_EQ(beeps().size(), 1u);
    EXPECT_EQ(beeps()[0], yk::ui::BeepKind::Exclamation);
    EXPECT_TRUE(dialog.IsOpen());
    main->calls.clear();

    EXPECT_TRUE(d.Click(kDetails));
    EXPECT_FALSE(d.IsEnabled(kDetails));
    EXPECT_TRUE(d.IsVisible(kStatusTreeId));
    EXPECT_TRUE(d.IsVisible(585));
    EXPECT_FALSE(d.IsEnabled(585));  // the worker is using the model
    ASSERT_TRUE(Until([&] { return d.IsEnabled(yk::ui::IDOK); })) << "no done";
    EXPECT_TRUE(dialog.IsOpen());
    EXPECT_TRUE(d.HasFocus(yk::ui::IDOK));
    EXPECT_EQ(d.ProgressPos(kBar), 1);
    // At each step the tree as it stands; after the done brought up to date.
    const auto& calls = main->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "PopulateTree 3 0"), calls.end());
    EXPECT_EQ(calls.back(), "PopulateTree 3 2");
    EXPECT_EQ(d.TreePaths(kLineTree), std::vector<std::string>{"CQ"});
    const std::vector<std::string> paths = d.TreePaths(kStatusTreeId);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "CQ/QMA"), paths.end());

    // The connection node's expansion is kept for the status tree.
    EXPECT_TRUE(d.ExpandTreeItem(kStatusTreeId, "CQ", false));
    EXPECT_EQ(connection->GetConnectionExpanded(kStatusTree), 0);
    EXPECT_TRUE(d.ExpandTreeItem(kStatusTreeId, "CQ", true));
    EXPECT_EQ(connection->GetConnectionExpanded(kStatusTree), 1);
    EXPECT_EQ(connection->GetConnectionExpanded(kConnectionTree), 0);

    // Status shows the selected component.
    EXPECT_TRUE(d.ClickTreeItem(kStatusTreeId, "CQ/QMA"));
    WhenModal(245, [](Driver& status) {
      EXPECT_EQ(status.Text(646), "QMA");
      EXPECT_EQ(status.Text(647), yk::ui::Application::LoadString(191));
      EXPECT_EQ(status.Items(652), std::vector<std::string>{yk::ui::Application::LoadString(468)});
      status.Ok();
    });
    EXPECT_TRUE(d.Click(585));

    // A status change meanwhile refreshes the tree at the next tick.
    main->calls.clear();
    dialog.SetStatusChanged();
    EXPECT_TRUE(d.FireTimer(kProgressTimer));
    EXPECT_EQ(main->calls, std::vector<std::string>{"PopulateTree 3 2"});
    EXPECT_TRUE(d.FireTimer(kProgressTimer));
    EXPECT_EQ(main->calls.size(), 1u);

    EXPECT_TRUE(d.Ok());
    for (uint32_t id : {kDetails, yk::ui::IDCANCEL, yk::ui::IDOK, yk::ui::IDHELP}) EXPECT_FALSE(d.IsEnabled(id)) << id;
    EXPECT_TRUE(dialog.IsOpen());
    EXPECT_TRUE(d.FireTimer(kProgressTimer));  // ends it
  });
  EXPECT_EQ(run.result, yk::ui::IDOK);
  EXPECT_EQ(run.cc, 0) << run.reason;
  EXPECT_EQ(run.range, 1);
  EXPECT_NE(ZYKUIsQueueManagerActive(0), 0u);
}

// A phone entry whose dial waits: Cancel is offered, the close box cancels
// the dial, and nothing else starts.
TEST_F(ProgressDialogTest, TheCloseBoxCancelsAWaitingDial) {
  HoldingDialer dialer({1, 2, 3});
  host.dialup = &dialer;
  ASSERT_TRUE(CreateStopped("QMA"));
  ZYKURegSetActiveConnectionStatus(0, 5);
  ZYKURegSetActiveConnectionIndex(0, 5);
  auto qmgr = ModelOf("QMA");
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  CYKPhoneEntry phone;
  phone.SetName("HOME");
  CYKConnection connection;
  connection.SetName("CP");
  connection.SetQueueManager(qmgr.get());
  connection.SetChannelGroup(&group);
  connection.SetPhoneEntry(&phone);

  const Outcome run = StartStop(&connection, 1, [&](Driver& d, CDlgStSpC&) {
    EXPECT_TRUE(d.IsVisible(yk::ui::IDCANCEL));
    // The monitor is started on this thread, for the dial.
    ASSERT_TRUE(Until([&] { return dialer.start_monitors == 1; })) << "the dial did not begin";
    EXPECT_TRUE(d.IsEnabled(yk::ui::IDCANCEL));
    EXPECT_EQ(d.TreePaths(kLineTree), std::vector<std::string>{"HOME"});
    d.Close();
    EXPECT_FALSE(d.IsEnabled(yk::ui::IDCANCEL));
    EXPECT_TRUE(beeps().empty());
  });
  EXPECT_EQ(run.cc, kCancelled);
  EXPECT_EQ(dialer.stop_monitors, 1);
  EXPECT_EQ(ZYKUIsQueueManagerActive(0), 0u);
  EXPECT_EQ(qmgr->GetStatus(), kStatusStopped);
  EXPECT_EQ(connection.GetStatus(), kStatusStopped);
  EXPECT_EQ(Dword("ActiveConnectionStatus"), 0u);
  EXPECT_EQ(Dword("ActiveConnection"), 0u);
}

// The dialog ends only once its worker has: the block goes with the
// caller's frame right after DoModal.
TEST_F(ProgressDialogTest, TheDialogEndsOnlyAfterItsWorker) {
  CYKConnection empty;
  empty.SetName("NOTHING");
  const Outcome run = StartStop(&empty, 1, {}, 3000);
  EXPECT_EQ(run.result, yk::ui::IDOK);
  EXPECT_EQ(run.range, 0);
  EXPECT_EQ(run.cc, 0);
  EXPECT_TRUE(run.worker_ended_at_return);
}

}  // namespace
}  // namespace yk::panel::testing
