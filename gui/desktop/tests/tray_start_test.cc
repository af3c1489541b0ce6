// The applet's start: its command line, its language library, the state a
// crash left behind, the trace program and the administration program.
#include <cstring>
#include <filesystem>

#include "gui/desktop/tests/tray_test_support.h"
#include "lib/os/installation.h"
#include "lib/os/window.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::tray::testing {
namespace {

// One row of the table: the words of a command line and the two numbers the parser must leave
// behind. Rows are filled in member order, so the message number comes before the wparam.
struct CommandLineCase {
  std::vector<std::string> arguments;
  uint32_t msg_id;
  uint16_t wparam;
};

TEST(TrayCommandLineTest, TheNumberAfterTheLastColonOfASwitchIsTaken) {
  const CommandLineCase cases[] = {
      {{}, 0, 0},
      {{"/MSG:16"}, 16, 0},
      {{"-msg:16"}, 16, 0},
      {{"/MSG:9:16"}, 16, 0},
      {{"/WP:1"}, 0, 1},
      {{"/wp:2", "/MSG:5"}, 5, 2},
      {{"MSG:16"}, 0, 0},         // not a switch
      {{"/Msg:16"}, 0, 0},        // neither spelling
      {{"/MSG:"}, 0, 0},          // no number
      {{"/MSG:x1"}, 0, 0},        // not a number
      {{"/XMSG:7"}, 7, 0},        // contains the text
      {{"/WP:70000"}, 0, 70000 & 0xFFFF},
  };
  // Each row gets a fresh CTrayCommandLineInfo, so nothing carries over from the row before. In
  // "/MSG:9:16" the text after the last colon is 16. For "/WP:70000" the cast to 16 bits leaves
  // 70000 - 65536 = 4464.
  for (const CommandLineCase& c : cases) {
    CTrayCommandLineInfo info;
    info.ParseCommandLine(c.arguments);
    std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(info.msg_id, c.msg_id) << shown;
    EXPECT_EQ(info.wparam, c.wparam) << shown;
  }
}

class TrayStartTest : public TrayTest {};

// LoadLanguage fails before the instance mutex is taken, so no frame, trace program or
// administration program follows. The failure is told by a beep and a line on stderr, not by a
// box, and the exit code is the 1 that InitInstance sets first.
TEST_F(TrayStartTest, ALanguageWithoutLibraryEndsTheProgramAndSwitchesTheIconOff) {
  SetString("chLanguage", "Q");
  auto applet = MakeApplet();
  EXPECT_FALSE(applet->InitInstance());
  EXPECT_EQ(applet->exit_code(), 1);
  EXPECT_EQ(Dword("ShowStatusIcon"), 0u);
  EXPECT_EQ(beeps().size(), 1u);
  EXPECT_EQ(boxes().size(), 0u);
  EXPECT_EQ(comm().TrayWindow, 0u);
  EXPECT_TRUE(Started().empty());
}

TEST_F(TrayStartTest, TheFirstAppletPublishesItsFrameAndStartsTheAdministrationProgram) {
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  const os::WindowHandle frame = applet->frame()->handle();
  EXPECT_NE(frame, 0u);
  EXPECT_EQ(os::FindWindow("", Text(kTitleText)), frame);
  EXPECT_EQ(comm().TrayWindow, frame);
  ASSERT_TRUE(WaitForStarts(1));
  EXPECT_EQ(Started(), std::vector<std::string>{"ykpanel /SS"});
  EXPECT_EQ(comm().PanelStarting, 1u);

  // The destructor destroys the frame and then takes its handle out of the shared buffer, which
  // the next two lines check from both sides.
  applet.reset();
  EXPECT_EQ(comm().TrayWindow, 0u);
  EXPECT_EQ(os::FindWindow("", Text(kTitleText)), 0u);
}

TEST_F(TrayStartTest, ARunningAdministrationProgramIsNotStartedAgain) {
  auto panel = StartPanelWindow();
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  ProcessEvents(300);
  EXPECT_TRUE(Started().empty());
  EXPECT_EQ(comm().PanelStarting, 0u);
}

TEST_F(TrayStartTest, AnAdministrationProgramThatCannotStartIsReportedAndTheAppletEnds) {
  // A value that is neither empty nor "FULL" makes PanelProgram() return "settings".
  SetString("InstallType", "CUSTOM");  // "settings", which is not installed
  auto applet = MakeApplet();
  // The frame already exists and is published when the program start fails, so InitInstance
  // returns false with TrayWindow still set. The destructor has to withdraw it, which the end of
  // the test checks.
  EXPECT_FALSE(applet->InitInstance());
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].string_id, kPanelNotStartedText);
  EXPECT_EQ(boxes()[0].icon, ui::BoxIcon::Error);
  EXPECT_EQ(comm().PanelStarting, 0u);
  applet.reset();
  EXPECT_EQ(comm().TrayWindow, 0u);
}

TEST_F(TrayStartTest, ACloseRequestWithNoAppletEndsAtOnceWithoutTracer) {
  SetDword("StartSrvTrace", 1);
  // 16 is WM_CLOSE. With no frame to find, FirstInstance returns false before it reads
  // "StartSrvTrace" and before KvrtTrcInit, so the trace handle stays 0. InitInstance then turns
  // the exit code into 0.
  auto applet = MakeApplet({"/MSG:16"});
  EXPECT_FALSE(applet->InitInstance());
  EXPECT_EQ(applet->exit_code(), 0);
  EXPECT_EQ(applet->TraceHandle(), 0u);
  EXPECT_EQ(applet->frame(), nullptr);
  EXPECT_EQ(CountWindowsTitled(Text(kTitleText)), 0u);
  ProcessEvents(300);
  EXPECT_TRUE(Started().empty());

  // The program itself likewise.
  auto tray = StartTray({"/MSG:16"});
  EXPECT_EQ(tray.Wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(CountWindowsTitled(Text(kTitleText)), 0u);
  EXPECT_EQ(comm().TrayWindow, 0u);
}

TEST_F(TrayStartTest, TheTraceProgramStartsBeforeTheFirstApplet) {
  SetDword("StartSrvTrace", 1);
  auto panel = StartPanelWindow();
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  // No wait is needed: after starting the trace program the applet sleeps three seconds, long
  // enough for the line to be written. The panel window keeps "ykpanel /SS" out of the list.
  EXPECT_EQ(Started(), std::vector<std::string>{"yktracer"});
}

TEST_F(TrayStartTest, ATraceProgramThatCannotStartIsReportedAndTheAppletGoesOn) {
  SetDword("StartSrvTrace", 1);
  // Without the script the process start fails. FirstInstance shows a warning and carries on,
  // unlike the failed administration program, which ends the applet.
  std::filesystem::remove(stand_in_dir() + "/yktracer");
  auto panel = StartPanelWindow();
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].string_id, kTracerNotStartedText);
  EXPECT_EQ(boxes()[0].icon, ui::BoxIcon::Warning);
  EXPECT_NE(comm().TrayWindow, 0u);
}

TEST_F(TrayStartTest, TheDefinitionFileIsTheEnvironmentsOrTheOneInTheProgramDirectory) {
  auto panel = StartPanelWindow();
  const std::string base = os::ProgramDir() + "/";
  const std::string given = home() + "/mine.ykd";
  // The slash and 260 letters make 261 characters, one more than the longest path taken from the
  // environment, so the default is used.
  const std::string too_long = "/" + std::string(260, 'x');
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, base + "CREATEYK.YKD"}, {given.c_str(), given}, {too_long.c_str(), base + "CREATEYK.YKD"}};
  // The variable must be set before StartApplet, because InitInstance reads it. The applet dies at
  // the end of each pass; if it lived on, the next one would find its window and hand over instead
  // of starting.
  for (const auto& [variable, expected] : cases) {
    if (variable != nullptr)
      setenv("YKW_YKDPATH", variable, 1);
    else
      unsetenv("YKW_YKDPATH");
    auto applet = StartApplet();
    ASSERT_NE(applet, nullptr);
    EXPECT_EQ(applet->definition_file(), expected);
    EXPECT_EQ(applet->definition_log(), home() + "/data/CREATEYK.LOG");
  }
  unsetenv("YKW_YKDPATH");
}

// A connection recorded as active by a program that crashed.
class TrayStaleStateTest : public TrayTest {
 protected:
  // The base class comes first, since it prepares the installation whose registry the connection
  // is written to.
  void SetUp() override {
    TrayTest::SetUp();
    index_ = AddConnection("LOGON");
    SetActiveConnection(index_, 2);
  }
  uint16_t index_ = 0;
};

TEST_F(TrayStaleStateTest, WithoutARunningQueueManagerTheStateIsCleared) {
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  EXPECT_EQ(ZYKURegGetActiveConnectionStatus(0), 0);
  // The start value 99 shows that the call really wrote the 0 checked below.
  uint16_t active = 99;
  ZYKURegGetActiveConnectionIndex(0, &active);
  EXPECT_EQ(active, 0);
  const CIconTray& icon = applet->frame()->TrayIcon();
  EXPECT_EQ(icon.current_icon(), 1000u);
  EXPECT_EQ(icon.tip(), Text(kNoConnectionText));
  EXPECT_EQ(icon.conn_status(), 0);
}

TEST_F(TrayStaleStateTest, WithTheAdministrationProgramRunningTheStateIsKept) {
  auto panel = StartPanelWindow();
  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  EXPECT_EQ(ZYKURegGetActiveConnectionStatus(0), 2);
  EXPECT_EQ(applet->frame()->TrayIcon().current_icon(), 1002u);
  EXPECT_EQ(applet->frame()->TrayIcon().tip(), "LOGON");

  // Once its window has gone the same status no longer counts.
  panel.Kill();
  panel.Wait();
  // What counts is whether the window still exists, not whether a handle is still published. The
  // check makes sure the process's window is gone before the frame looks again.
  ASSERT_FALSE(os::IsWindow(comm().PanelWindow));
  // The same arguments that a second applet without switches sends: wparam 0 and lParam -1.
  applet->frame()->OnSettings(0, -1);
  EXPECT_EQ(applet->frame()->TrayIcon().current_icon(), 1000u);
  EXPECT_EQ(applet->frame()->TrayIcon().tip(), Text(kNoConnectionText));
}

TEST_F(TrayStaleStateTest, WithARunningQueueManagerTheStateIsKeptAndShown) {
  QueueManagerRecord request{};
  // The name and description fields have a fixed width and are filled up with blanks, without a
  // closing null.
  std::memset(request.Name, ' ', sizeof(request.Name));
  std::memcpy(request.Name, "TRAYQM", 6);
  std::memset(request.Description, ' ', sizeof(request.Description));
  ASSERT_EQ(ZYKUCreateQueueManager(0, &request, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
            0);
  // Built with the full field width, so the blanks belong to the name passed to the calls below.
  const std::string name(request.Name, sizeof(request.Name));
  ASSERT_EQ(ZYKUStartDaemon(0, name.c_str()), 1);
  // Started at -1 so that codes the call leaves unset cannot pass for success.
  int32_t cc = -1, reason = -1;
  ZYKUStartQM(0, name.c_str(), &cc, &reason);
  ASSERT_EQ(cc, 0) << reason;
  ASSERT_EQ(ZYKUIsQueueManagerActive(0), 1u);
  // Written again after the queue manager's start, so the applet meets status 2 whatever that
  // start did to the registry.
  SetActiveConnection(index_, 2);

  auto applet = StartApplet();
  ASSERT_NE(applet, nullptr);
  EXPECT_EQ(ZYKURegGetActiveConnectionStatus(0), 2);
  EXPECT_EQ(applet->frame()->TrayIcon().current_icon(), 1002u);
  EXPECT_EQ(applet->frame()->TrayIcon().tip(), "LOGON");
  EXPECT_EQ(applet->frame()->TrayIcon().conn_status(), 2);
  applet.reset();

  ZYKUStopQM(0, name.c_str(), 0, &cc, &reason);
  EXPECT_EQ(cc, 0) << reason;
}

}  // namespace
}  // namespace yk::tray::testing
