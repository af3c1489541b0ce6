// One applet per installation: later starts of the real program hand their
// request to the first applet and end.
#include <chrono>
#include <csignal>

#include "gui/desktop/tests/tray_test_support.h"
#include "lib/os/window.h"

namespace yk::tray::testing {
namespace {

class TrayInstancesTest : public TrayTest {};

TEST_F(TrayInstancesTest, ASecondStartHandsItsRequestToTheFirstApplet) {
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  RecordingFrame* frame = applet->recording_frame();
  const os::WindowHandle first = frame->handle();
  // The second program gets the registered message as a decimal number on its command line.
  const std::string conn_to_start = std::to_string(applet->conn_to_start_message());

  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::pair<uint32_t, int32_t>> settings;
    int connections_to_start;
  };
  // Without switches the request is (0, -1), and "/WP:" replaces the 0. The switch is also taken
  // with a dash and in lower case, and further words are ignored. A "/MSG:" number that is not
  // known, such as 9, falls back to (0, -1); the registered one arrives as a connection request
  // and brings no settings.
  const Case cases[] = {
      {{}, {{0, -1}}, 0},
      {{"/WP:1"}, {{1, -1}}, 0},
      {{"-wp:2", "other", "words"}, {{2, -1}}, 0},
      {{"/MSG:9"}, {{0, -1}}, 0},
      {{"/MSG:" + conn_to_start}, {}, 1},
  };
  for (const Case& c : cases) {
    frame->settings.clear();
    frame->connections_to_start = 0;
    auto second = StartTray(c.arguments);
    EXPECT_EQ(WaitServing(second), 0);
    // Either kind of request ends the wait. If none comes, it ends after the time limit and the
    // comparisons below report it.
    ProcessEvents(10000, [&] { return frame->settings.size() + frame->connections_to_start > 0; });
    EXPECT_EQ(frame->settings, c.settings) << (c.arguments.empty() ? "" : c.arguments[0]);
    EXPECT_EQ(frame->connections_to_start, c.connections_to_start);
    // The later start must neither publish its own window nor leave one behind.
    EXPECT_EQ(comm().TrayWindow, first);
    EXPECT_EQ(CountWindowsTitled(Text(kTitleText)), 1u);
    EXPECT_FALSE(applet->ended());
  }
}

TEST_F(TrayInstancesTest, ACloseRequestEndsTheFirstApplet) {
  // The second form shows that 16 also counts in the second place, after a number that means
  // nothing by itself.
  for (const char* request : {"/MSG:16", "/MSG:9:16"}) {
    auto applet = StartApplet();
    ASSERT_NE(applet, nullptr);
    auto second = StartTray({request});
    EXPECT_EQ(WaitServing(second), 0) << request;
    EXPECT_TRUE(ProcessEvents(10000, [&] { return applet->ended(); })) << request;
    // Ending the applet does not yet withdraw its window; the handle stays published until the
    // applet object is destroyed.
    EXPECT_NE(comm().TrayWindow, 0u);
    applet.reset();
    EXPECT_EQ(comm().TrayWindow, 0u) << request;
    EXPECT_EQ(CountWindowsTitled(Text(kTitleText)), 0u);
  }
}

TEST_F(TrayInstancesTest, ARunningProgramEndsOnACloseRequestOrATermSignal) {
  auto panel = StartPanelWindow();
  for (bool by_signal : {false, true}) {
    auto first = StartTray({});
    ASSERT_TRUE(yk::testing::WaitUntil([&] { return comm().TrayWindow != 0; }));
    auto owner = os::GetWindowOwner(comm().TrayWindow);
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->pid, first.pid());

    // Both applets are processes of their own here, so plain waits suffice and the test serves no
    // messages.
    if (by_signal) {
      first.Kill(SIGTERM);
      // An end by signal is reported as 128 plus its number, 143 for SIGTERM, which is 15. The
      // published handle must be cleared in this case too.
      EXPECT_EQ(first.Wait(std::chrono::seconds(20)), 128 + SIGTERM);
    } else {
      auto second = StartTray({"/MSG:16"});
      EXPECT_EQ(second.Wait(std::chrono::seconds(20)), 0);
      EXPECT_EQ(first.Wait(std::chrono::seconds(20)), 0);
    }
    EXPECT_EQ(comm().TrayWindow, 0u) << by_signal;
    EXPECT_EQ(CountWindowsTitled(Text(kTitleText)), 0u);
  }
}

TEST_F(TrayInstancesTest, TenAppletsStartedAtOnceGiveOne) {
  auto panel = StartPanelWindow();  // so that no administration program starts
  std::vector<yk::testing::Child> trays;
  for (int i = 0; i < 10; ++i) trays.push_back(StartTray({}));

  std::vector<yk::testing::Child*> running;
  ASSERT_TRUE(yk::testing::WaitUntil(
      [&] {
        // Rebuilt on every poll. The pointers stay valid because trays no longer grows.
        running.clear();
        for (auto& tray : trays)
          if (tray.running()) running.push_back(&tray);
        // Accepting zero as well ends the wait at once if all have ended, and the ASSERT below
        // then reports it.
        return running.size() <= 1;
      },
      std::chrono::seconds(60)));
  ASSERT_EQ(running.size(), 1u);
  for (auto& tray : trays) {
    if (&tray == running[0]) continue;
    // These have already ended, so a wait of zero seconds is enough to get the exit code.
    EXPECT_EQ(tray.Wait(std::chrono::seconds(0)), 0);
  }

  EXPECT_EQ(CountWindowsTitled(Text(kTitleText)), 1u);
  auto owner = os::GetWindowOwner(comm().TrayWindow);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->pid, running[0]->pid());
}

}  // namespace
}  // namespace yk::tray::testing
