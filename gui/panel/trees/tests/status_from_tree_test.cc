// The status dialog opened from the components page on components that
// change outside the program while the tree shows them: what the dialog
// holds is checked against what the installation really holds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/panel/model/connection.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/progress/dlg_component_status.h"
#include "gui/panel/trees/page_components.h"
#include "gui/panel/trees/tests/trees_test_support.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;

class StatusFromTreeTest : public TreesTest {
 protected:
  struct Shown {
    std::string name;
    std::string status;
    std::string action;
    std::vector<std::string> lines;
  };
  // Selects `path` in the page's tree, presses Status and reads the dialog.
  Shown StatusOf(Driver& page, const std::string& path) {
    Shown shown;
    EXPECT_TRUE(page.ClickTreeItem(CPagComp::kTree, path)) << path;
    WhenModal(kStatusDialogTemplate, [&](Driver& status) {
      shown.name = status.Text(646);
      shown.status = status.Text(742);
      shown.action = status.Text(743);
      shown.lines = status.Items(652);
      status.Cancel();
    });
    EXPECT_TRUE(page.Click(CPagComp::kStatus));
    return shown;
  }
  std::string Text(uint32_t id, const std::vector<std::string>& inserts) {
    return config::FormatMessage(*host.Language(), id, inserts);
  }
  // `back` brings the queue back, null when the test does not.
  void CheckQueueThatWentAway(const std::function<void()>& away, const std::function<void()>& back = {});
  // Starts CONN.A and runs `body` on the components page showing it; stops
  // the connection after.
  void OnPageWithConnectionA(const std::function<void(CYKConnection*, Driver&)>& body) {
    FakePanelMain main;
    CYKConnection* a = main.Model().FindConnection(Field("CONN.A"));
    main.StartConnection(a, nullptr, nullptr);
    ASSERT_TRUE(a->IsActive());
    CPagComp page(main);
    RunSheet({&page}, 0, [&](Driver&) {
      Driver d(page);
      body(a, d);
    });
    main.StopConnection(a, nullptr, nullptr);
  }
};

// A queue that held messages when its status was last shown, then went
// away by `away` (outside the program, no reload since): its status tells
// why its depth cannot be read, never the old depth, and its action what
// to do about a failure. Brought back by `back`, it shows its depth and
// that nothing needs doing again.
void StatusFromTreeTest::CheckQueueThatWentAway(const std::function<void()>& away,
                                                const std::function<void()>& back) {
  BuildWorld(true);
  ASSERT_EQ(Play("DEFINE QLOCAL(HELD.Q) DEFPSIST(YES)\n"), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Run("ykrun", {"put", "QMA", "HELD.Q", "held"}), 0);
  const std::string nothing_to_do = ModelText(562);
  OnPageWithConnectionA([&](CYKConnection* a, Driver& d) {
    const Shown first = StatusOf(d, "CONN.A/QMA/HELD.Q");
    EXPECT_EQ(first.status, Text(561, {"3"}));
    EXPECT_EQ(first.action, nothing_to_do);
    away();
    const CYKQueue* queue = a->GetQueueManager()->FindQueue(Field("HELD.Q"));
    ASSERT_NE(queue, nullptr);
    const Shown shown = StatusOf(d, "CONN.A/QMA/HELD.Q");
    EXPECT_EQ(shown.name, "HELD.Q");
    int32_t cc = 0, reason = 0;
    queue->GetLastReturnCodes(&cc, &reason);
    EXPECT_EQ(cc, 2);
    EXPECT_NE(reason, 0);
    EXPECT_EQ(shown.status, Text(560, {"2", std::to_string(reason)}));
    EXPECT_EQ(shown.action, ModelText(566));
    EXPECT_TRUE(shown.lines.empty());
    if (!back) return;
    back();
    const Shown again = StatusOf(d, "CONN.A/QMA/HELD.Q");
    EXPECT_EQ(again.status, Text(561, {"0"}));
    EXPECT_EQ(again.action, nothing_to_do);
  });
}

TEST_F(StatusFromTreeTest, ADeletedQueueShowsTheFailureNotItsOldDepth) {
  CheckQueueThatWentAway([this] {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Run("ykrun", {"get", "QMA", "HELD.Q"}), 0);
    ASSERT_EQ(Play("DELETE QLOCAL(HELD.Q)\n"), 0);
  }, [this] { ASSERT_EQ(Play("DEFINE QLOCAL(HELD.Q)\n"), 0); });
}

TEST_F(StatusFromTreeTest, AQueueOfAQueueManagerStoppedOutsideShowsTheFailureNotItsOldDepth) {
  CheckQueueThatWentAway([this] { ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0); });
}

// The queue manager stopped and started again by another program while
// the page shows it: the queue's status is its depth, read through a new
// connection, not a failure of the connection the program lost.
TEST_F(StatusFromTreeTest, AQueueOfAQueueManagerStartedAgainOutsideShowsItsDepth) {
  BuildWorld(true);
  ASSERT_EQ(Play("DEFINE QLOCAL(HELD.Q) DEFPSIST(YES)\n"), 0);
  ASSERT_EQ(Run("ykrun", {"put", "QMA", "HELD.Q", "held"}), 0);
  OnPageWithConnectionA([&](CYKConnection*, Driver& d) {
    EXPECT_EQ(StatusOf(d, "CONN.A/QMA/HELD.Q").status, Text(561, {"1"}));
    ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
    ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
    ASSERT_EQ(Run("ykrun", {"put", "QMA", "HELD.Q", "held"}), 0);
    const Shown shown = StatusOf(d, "CONN.A/QMA/HELD.Q");
    EXPECT_EQ(shown.status, Text(561, {"2"}));
    EXPECT_EQ(shown.action, ModelText(562));
  });
}

// A queue whose name and description are at their length limits: the
// dialog shows where each begins, and holds them whole.
TEST_F(StatusFromTreeTest, NamesAtTheirLimitShowFromTheirStart) {
  BuildWorld(true);
  const std::string name = "FIRST." + std::string(37, 'M') + ".LAST";
  const std::string description = "Begins here " + std::string(47, '-') + " ends";
  ASSERT_EQ(name.size(), 48u);
  ASSERT_EQ(description.size(), 64u);
  ASSERT_EQ(Play("DEFINE QLOCAL(" + name + ") DESCR('" + description + "')\n"), 0);
  OnPageWithConnectionA([&](CYKConnection*, Driver& d) {
    ASSERT_TRUE(d.ClickTreeItem(CPagComp::kTree, "CONN.A/QMA/" + name));
    WhenModal(kStatusDialogTemplate, [&](Driver& status) {
      EXPECT_EQ(status.Text(646), name);
      EXPECT_EQ(status.Text(648), description);
      ProcessEvents(100);
      for (uint32_t id : {646u, 648u}) {
        const auto* edit = status.window().Item<ui::Edit>(id);
        ASSERT_NE(edit, nullptr);
        const ui::Control::ScreenRect rect = edit->GetScreenRect();
        EXPECT_LE(edit->CharFromScreenPoint(rect.x + 6, rect.y + rect.height / 2), 1) << id;
      }
      status.Cancel();
    });
    ASSERT_TRUE(d.Click(CPagComp::kStatus));
  });
}

}  // namespace
}  // namespace yk::panel::testing
