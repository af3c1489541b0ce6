// The applet with the real administration program: the applet's classes in
// the test program start the build's ykpanel, which starts and stops a
// connection of a queue manager the build's ykrun made.
#include <functional>
#include <optional>

#include "gui/desktop/icon_tray.h"
#include "gui/desktop/tests/tray_test_support.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/window.h"
#include "yk/ykcfg.h"

namespace yk::tray::testing {
namespace {

using std::chrono::seconds;

constexpr char kPanelCaption[] = "Yarkon Properties";
constexpr int kConnectionWaitMs = 120000;

class TrayPanelTest : public TrayTest {
 protected:
  void TearDown() override {
    // Whatever a failed row left running ends before the installation goes.
    if (QueueManagerRuns()) yk::testing::Child::StartProgram("ykrun", {"stop", queue_manager_}).Wait(seconds(120));
    applet_.reset();
    TrayTest::TearDown();
  }

  // An applet whose programs are the build's own.
  void StartRealApplet() {
    applet_ = std::make_unique<TestTrayApp>(std::vector<std::string>{}, yk::testing::ProgramDir());
    ASSERT_TRUE(applet_->InitInstance());
  }

  // A queue manager made and stopped again, and a connection of it; the
  // connection's index. "ShowConnection" 0: the log-on start asks nothing.
  uint16_t DefineConnection(const std::string& name, bool autostart) {
    EXPECT_EQ(yk::testing::Child::StartProgram("ykrun", {"start", queue_manager_}).Wait(seconds(120)), 0);
    EXPECT_EQ(yk::testing::Child::StartProgram("ykrun", {"stop", queue_manager_}).Wait(seconds(120)), 0);
    ConnectionRecord record = config::testing::ConnectionRequest(name, queue_manager_);
    record.HasQMgr = 1;
    record.Autostart = autostart ? 1 : 0;
    EXPECT_EQ(ZYKURegAddConnection(0, &record), 0);
    uint16_t index = 0;
    EXPECT_EQ(ZYKURegGetConnectionIndex(0, config::testing::Field(name).c_str(), &index), 0);
    EXPECT_EQ(ZYKURegSetPromptConn(0, 0), 0);
    return index;
  }

  static bool QueueManagerRuns() { return ZYKUIsQueueManagerActive(0) == 1; }

  // Serves the applet until `condition` holds.
  bool Serve(const std::function<bool()>& condition, int ms = kConnectionWaitMs) {
    return ProcessEvents(ms, condition);
  }

  // The process of the published administration window, when it is live.
  std::optional<os::ProcessId> PanelProcess() {
    const std::optional<os::WindowOwner> owner = os::GetWindowOwner(comm().PanelWindow);
    if (!owner) return std::nullopt;
    return os::ProcessFromPid(owner->pid);
  }
  // Serves the applet until `panel` has ended and its window is no longer
  // published.
  bool PanelEnded(const os::ProcessId& panel) {
    return Serve([&] { return !os::IsAlive(panel) && comm().PanelWindow == 0; });
  }

  const CIconTray& Icon() const { return applet_->frame()->TrayIcon(); }

  std::string queue_manager_ = "TRAYQM";
  std::unique_ptr<TestTrayApp> applet_;
};

TEST_F(TrayPanelTest, OpenShowsTheRealAdministrationProgram) {
  DefineConnection("ONE", false);
  StartRealApplet();
  // The log-on start ("/SS") finds nothing to start and ends.
  ASSERT_TRUE(Serve([&] { return !applet_->PanelIsStarting(); }));
  ASSERT_EQ(comm().PanelWindow, 0u);

  applet_->frame()->SendCommand(kCommandOpen);
  ASSERT_TRUE(Serve([&] { return comm().PanelWindow != 0 && os::IsWindow(comm().PanelWindow); }));
  EXPECT_EQ(os::FindWindow("", kPanelCaption), comm().PanelWindow);
  EXPECT_TRUE(Serve([&] { return !applet_->PanelIsStarting(); }));
  EXPECT_TRUE(boxes().empty());

  const std::optional<os::ProcessId> panel = PanelProcess();
  ASSERT_TRUE(panel.has_value());
  os::SendMessage(comm().PanelWindow, os::WM_CLOSE, 0, 0);
  EXPECT_TRUE(PanelEnded(*panel));
}

TEST_F(TrayPanelTest, StartAndStopRunTheConnectionThroughTheRealAdministrationProgram) {
  const uint16_t index = DefineConnection("ONE", false);
  StartRealApplet();
  ASSERT_TRUE(Serve([&] { return !applet_->PanelIsStarting(); }));

  // One connection: the program starts it hidden and stays for its stop.
  applet_->frame()->SendCommand(kCommandStart);
  ASSERT_TRUE(Serve([&] { return QueueManagerRuns() && Icon().current_icon() == 1002u; }))
      << "icon " << Icon().current_icon();
  EXPECT_EQ(Icon().tip(), "ONE");
  EXPECT_EQ(ZYKURegGetActiveConnectionStatus(0), 2);
  uint16_t active = 0;
  ZYKURegGetActiveConnectionIndex(0, &active);
  EXPECT_EQ(active, index);
  ASSERT_TRUE(Serve([&] { return os::IsWindow(comm().PanelWindow); }));
  const std::optional<os::ProcessId> panel = PanelProcess();
  ASSERT_TRUE(panel.has_value());

  applet_->frame()->SendCommand(kCommandStop);
  EXPECT_TRUE(Serve([&] { return !QueueManagerRuns(); }));
  EXPECT_TRUE(PanelEnded(*panel)) << "the hidden program ends with its connection";
  EXPECT_TRUE(Serve([&] { return Icon().current_icon() == 1000u; })) << "icon " << Icon().current_icon();
  EXPECT_EQ(ZYKURegGetActiveConnectionStatus(0), 0);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(TrayPanelTest, TheLogOnStartRunsTheAutostartConnectionHidden) {
  const uint16_t index = DefineConnection("LOGON", true);
  StartRealApplet();
  // "/SS" names the connection to start and asks the applet to start it
  // once the program has ended; the applet starts it with "/H".
  ASSERT_TRUE(Serve([&] { return QueueManagerRuns() && Icon().current_icon() == 1002u; }))
      << "icon " << Icon().current_icon() << ", requests " << applet_->recording_frame()->connections_to_start;
  EXPECT_EQ(applet_->recording_frame()->connections_to_start, 1);
  EXPECT_EQ(Icon().tip(), "LOGON");
  EXPECT_EQ(Icon().conn_status(), 2);
  uint16_t active = 0;
  ZYKURegGetActiveConnectionIndex(0, &active);
  EXPECT_EQ(active, index);
  EXPECT_TRUE(Serve([] {
    uint16_t to_start = 99;
    ZYKURegGetConnectionIndexToStart(0, &to_start);
    return to_start == 0;
  }));
  ASSERT_TRUE(Serve([&] { return os::IsWindow(comm().PanelWindow); }));
  const std::optional<os::ProcessId> panel = PanelProcess();
  ASSERT_TRUE(panel.has_value());
  EXPECT_TRUE(boxes().empty());

  // The hidden program ends with the connection's stop.
  yk::testing::Child stop = yk::testing::Child::StartProgram("ykpanel", {"/T"});
  EXPECT_EQ(WaitServing(stop, kConnectionWaitMs), 0);
  EXPECT_TRUE(PanelEnded(*panel));
  EXPECT_FALSE(QueueManagerRuns());
}

}  // namespace
}  // namespace yk::tray::testing
