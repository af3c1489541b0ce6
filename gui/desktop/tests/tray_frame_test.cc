// The frame: the status icon as other programs set it, the menu, the
// commands, the icon's mouse input and the start of a pending connection.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "gui/desktop/icon_tray.h"
#include "gui/desktop/tests/tray_test_support.h"
#include "gui/ui/resource_library.h"
#include "lib/os/message_loop.h"
#include "lib/os/window.h"
#include "yk/ykcfg.h"
#include "yk/ykresources.h"

namespace yk::tray::testing {
namespace {

// "tray_send <message name> <wParam> <lParam>": sends the registered
// message to the applet's published window; exits 0 when it was answered.
YK_CHILD_ROLE(tray_send) {
  // Exit codes tell the failures apart: 2 for too few arguments, 3 when no applet window is
  // published, 4 when the message was not answered. argv[1] to argv[3] are read below, so argc
  // must be at least 4.
  if (argc < 4) return 2;
  if (ipc::OpenCommBuffer() == nullptr || pCommBuffer->TrayWindow == 0) return 3;
  // Both sides register the message by name, which gives them the same number without sharing a
  // constant.
  const uint32_t message = os::RegisterWindowMessage(argv[1]);
  auto result = os::SendMessage(pCommBuffer->TrayWindow, message, static_cast<uint32_t>(std::stoul(argv[2])),
                                static_cast<int32_t>(std::stol(argv[3])), 20000);
  return result.status == os::MessageStatus::Ok ? 0 : 4;
}

class TrayFrameTest : public TrayTest {
 protected:
  // The applet ends while its installation is still there.
  void TearDown() override {
    // Left to the destructor, the applet would go only after the base TearDown had run.
    applet_.reset();
    TrayTest::TearDown();
  }

  // Sends WM_ZYK_YKWIN_TASKBAR (wParam, lParam) from another process.
  void SendSettings(uint32_t wParam, int32_t lParam) {
    auto sender = yk::testing::Child::StartRole(
        "tray_send", {"WM_ZYK_YKWIN_TASKBAR", std::to_string(wParam), std::to_string(lParam)});
    // The applet lives in this process, so it can answer only while the test serves its messages;
    // a plain wait would hold up the sender. The sender ends after the answer, so callers can
    // check the icon right away without polling.
    EXPECT_EQ(WaitServing(sender), 0);
  }
  const CIconTray& Icon() const { return applet_->frame()->TrayIcon(); }

  // The menu a right-click shows now.
  TrayMenuRecord RightClick() {
    // The call returns once the menu has been dealt with, so last_menu() is the menu of this click
    // and not an earlier one.
    applet_->frame()->OnIconNotify(kTrayIconId, WM_RBUTTONUP);
    return Icon().last_menu();
  }

  std::unique_ptr<TestTrayApp> applet_;
};

TEST_F(TrayFrameTest, TheIconShowsWhatAnotherProgramReports) {
  auto panel = StartPanelWindow();  // makes a recorded status count
  const uint16_t first = AddConnection("FIRST CONNECTION");
  const uint16_t second = AddConnection("SECOND");
  SetActiveConnection(first, 0);
  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  EXPECT_EQ(Icon().current_icon(), 1000u);
  EXPECT_EQ(Icon().tip(), Text(kNoConnectionText));

  struct Case {
    uint16_t active;
    uint16_t status;
    uint32_t wParam;
    int32_t lParam;
    uint32_t icon;
    std::string tip;
  };
  // With a connection found, the icon is 1000 plus the stored status: status 3 gives 1003. An
  // lParam of -1 takes the name of the active connection, while an index replaces only the name:
  // with first active at status 2 and second given, the icon is 1002 and the tip "SECOND". Status
  // 0 or an unknown index gives icon 1000 and the no-connection text.
  const Case cases[] = {
      {first, 1, 0, -1, 1001, "FIRST CONNECTION"},
      {first, 2, 1, -1, 1002, "FIRST CONNECTION"},
      {second, 3, 0, -1, 1003, "SECOND"},
      {first, 2, 1, second, 1002, "SECOND"},  // the index given
      {first, 0, 0, -1, 1000, Text(kNoConnectionText)},
      {999, 2, 0, -1, 1000, Text(kNoConnectionText)},  // names no connection
  };
  for (const Case& c : cases) {
    // The message carries no status, so the new one has to be stored before it is sent.
    SetActiveConnection(c.active, c.status);
    SendSettings(c.wParam, c.lParam);
    EXPECT_TRUE(Icon().shown()) << c.icon;
    EXPECT_EQ(Icon().current_icon(), c.icon);
    EXPECT_EQ(Icon().tip(), c.tip);
    // For the unknown index 999 the stored status 2 must not show through; the icon reports 0.
    EXPECT_EQ(Icon().conn_status(), c.active == 999 ? 0 : c.status);
  }
  // The frame carries the icon where there is no notification area.
  ASSERT_FALSE(TaskbarIcon::NotificationAreaAvailable());
  ui::testing::Driver frame(*applet_->frame());
  EXPECT_TRUE(applet_->frame()->IsWindowVisible());
  EXPECT_EQ(frame.Text(kFrameTipControl), Text(kNoConnectionText));

  // wParam 2 takes the icon away, and the frame that carries it is hidden too, whereas 0 and 1
  // above both show it.
  SendSettings(2, -1);
  EXPECT_FALSE(Icon().shown());
  EXPECT_FALSE(applet_->frame()->IsWindowVisible());
}

// A language library that lacks the no-connection tip: the tip names the
// text's number instead of keeping the name of the connection that ended.
TEST_F(TrayFrameTest, ALibraryLackingTheNoConnectionTipStillSaysSoByNumber) {
  auto panel = StartPanelWindow();  // makes a recorded status count
  const uint16_t only = AddConnection("ONLY");
  SetActiveConnection(only, 1);
  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  ASSERT_EQ(Icon().tip(), "ONLY");

  // The applet's library with its icons and menus but without texts.
  const ui::ResourceLibrary& full = *ui::Application::Resources();
  std::vector<resources::Icon> icons;
  for (uint32_t id : full.IconIds()) icons.push_back(*full.FindIcon(id));
  // Fields not set below stay zero or null, which is what leaves this library without texts. The
  // table points into the icons vector, so the vector is filled first and must not grow
  // afterwards.
  resources::Table table{};
  table.magic = resources::kTableMagic;
  table.version = resources::kTableVersion;
  table.language = "E";
  table.icons = icons.data();
  table.icon_count = icons.size();
  std::unique_ptr<ui::ResourceLibrary> textless = ui::ResourceLibrary::FromTable(&table);
  ASSERT_NE(textless, nullptr);
  ui::Application::Instance()->SetResources(textless.get());
  // Declared after textless and so destroyed before it: the application has its full library back
  // before the textless one goes, also when an ASSERT leaves the test early.
  struct Restore {
    const ui::ResourceLibrary* library;
    ~Restore() { ui::Application::Instance()->SetResources(library); }
  } restore{&full};
  const std::string missing = "Message " + std::to_string(kNoConnectionText) + " (not in the language library)";
  // Two ways to have no connection: a known one with status 0, and index 999, which names none,
  // with status 1. Each round first brings the tip back to "ONLY", so a tip that is merely left
  // unchanged fails the check.
  for (const auto& [active, status] : {std::pair<uint16_t, uint16_t>{only, 0}, {999, 1}}) {
    SetActiveConnection(only, 1);
    SendSettings(0, -1);
    ASSERT_EQ(Icon().tip(), "ONLY");
    SetActiveConnection(active, status);
    SendSettings(0, -1);
    EXPECT_EQ(Icon().current_icon(), 1000u) << active;
    EXPECT_EQ(Icon().tip(), missing) << active;
    EXPECT_EQ(ui::testing::Driver(*applet_->frame()).Text(kFrameTipControl), missing) << active;
  }
}

TEST_F(TrayFrameTest, TheIconIsShownExactlyWhileTheRegistrySaysSo) {
  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  EXPECT_TRUE(Icon().shown());  // "ShowStatusIcon" missing reads 1

  SetDword("ShowStatusIcon", 0);
  // wParam 0 shows the icon in the other tests; here the stored 0 outweighs it.
  SendSettings(0, -1);
  EXPECT_FALSE(Icon().shown());
  EXPECT_FALSE(applet_->frame()->IsWindowVisible());

  SetDword("ShowStatusIcon", 1);
  SendSettings(0, -1);
  EXPECT_TRUE(Icon().shown());
  EXPECT_EQ(Icon().current_icon(), 1000u);
}

TEST_F(TrayFrameTest, AnAppletStartedWithTheIconSwitchedOffShowsNone) {
  // Set before the start, because no settings message follows that could hide the icon later.
  SetDword("ShowStatusIcon", 0);
  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  EXPECT_FALSE(Icon().shown());
  EXPECT_FALSE(applet_->frame()->IsWindowVisible());
}

// TrayMenuEnabled works on the state alone, so these rows need neither an applet nor an
// installation.
TEST(TrayMenuStateTest, WhatTheMenuOffers) {
  struct Case {
    TrayMenuState state;
    std::vector<bool> enabled;  // 2001 to 2005
  };
  // The state is processing, starting, number of connections, connection status, panel window.
  // Starting leaves only 2005. Otherwise 2002 needs a connection at status 0 and no processing,
  // and 2003 follows status 2 even while processing. 2004 is offered only with status 0 and
  // nothing processing, starting or open: the last row loses it to the panel window alone.
  const Case cases[] = {
      {{false, false, 0, 0, false}, {true, false, false, true, true}},
      {{false, false, 1, 0, false}, {true, true, false, true, true}},
      {{false, false, 2, 2, false}, {true, false, true, false, true}},
      {{true, false, 1, 0, false}, {false, false, false, false, true}},   // processing
      {{true, false, 1, 2, false}, {false, false, true, false, true}},    // processing, connected
      {{false, true, 1, 2, false}, {false, false, false, false, true}},   // starting
      {{false, false, 1, 0, true}, {true, true, false, false, true}},     // panel window
  };
  for (const Case& c : cases) {
    auto items = TrayMenuEnabled(c.state);
    ASSERT_EQ(items.size(), 5u);
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].first, kCommandOpen + i);
      EXPECT_EQ(items[i].second, c.enabled[i]) << "command " << items[i].first << " processing "
                                               << c.state.processing << " starting " << c.state.starting
                                               << " connections " << c.state.connections << " status "
                                               << c.state.conn_status;
    }
  }
}

// Live is a running process with a published window. Dead is the same process killed, which leaves
// its window handle published. None never publishes one.
enum class Panel { None, Live, Dead };

// One row of the test below. The text in what is also the suffix of the test's name, so it must be
// unique and hold only letters, digits or underscores.
struct MenuCase {
  const char* what;
  bool starting;
  int connections;
  uint16_t status;
  Panel panel;
  std::vector<bool> enabled;  // 2001 to 2005
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.what; }

class TrayMenuTest : public TrayFrameTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(TrayMenuTest, TheMenuFollowsTheState) {
  const MenuCase& c = GetParam();
  uint16_t first = 0;
  // Only the first connection becomes the active one. An index of 0 stands for no connection, so
  // the row without connections stores no status.
  for (int i = 0; i < c.connections; ++i) {
    uint16_t index = AddConnection("CONN" + std::to_string(i));
    if (i == 0) first = index;
  }
  if (first != 0) SetActiveConnection(first, c.status);
  yk::testing::Child panel;
  if (c.panel != Panel::None) panel = StartPanelWindow();
  if (c.panel == Panel::Dead) {
    panel.Kill();
    // Waiting makes sure that the process is gone before the applet looks at its window; otherwise
    // the row could still see a live panel.
    panel.Wait();
  }
  // Must come before the applet starts, since the applet launches the program as it starts and
  // this makes that program stay.
  if (c.starting) Linger("ykpanel");

  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  // Without a live panel window the applet launches the program itself with "/SS". Waiting for
  // that launch keeps it from arriving in the middle of the checks.
  if (c.panel != Panel::Live) {
    ASSERT_TRUE(WaitForStarts(1));  // "/SS"
  }
  // While that program still counts as starting, the menu offers only 2005, so the other rows wait
  // until it has ended.
  if (!c.starting) {
    ASSERT_TRUE(ProcessEvents(10000, [&] { return !applet_->PanelIsStarting(); }));
  }

  TrayMenuRecord menu = RightClick();
  ASSERT_EQ(menus().size(), 1u);
  EXPECT_EQ(menus()[0].menu_id, kTrayMenuId);
  ASSERT_EQ(menu.items.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(menu.items[i].command, kCommandOpen + i);
    EXPECT_EQ(menu.items[i].enabled, c.enabled[i]) << "command " << menu.items[i].command;
  }
  EXPECT_EQ(menu.default_command, kCommandOpen);
  // Menu texts are recorded without the ampersands that mark access keys, so these are taken out
  // of the library's texts before comparing.
  auto plain = [](std::string text) {
    std::erase(text, '&');
    return text;
  };
  EXPECT_EQ(menu.items[0].text, plain(Text(300)));
  // The plural text 3010 needs at least two connections; none and one both use 301.
  EXPECT_EQ(menu.items[1].text, plain(Text(c.connections > 1 ? 3010 : 301)));
  EXPECT_EQ(menu.items[4].text, plain(Text(305)));
}

// RunningWithPanel and StaleWithDeadPanel store the same status 2 and differ only in the panel's
// process. With it alive, stop is offered; with it dead, the status no longer counts and the menu
// equals that of OneStopped.
INSTANTIATE_TEST_SUITE_P(
    States, TrayMenuTest,
    ::testing::Values(MenuCase{"NoConnection", false, 0, 0, Panel::None, {true, false, false, true, true}},
                      MenuCase{"OneStopped", false, 1, 0, Panel::None, {true, true, false, true, true}},
                      MenuCase{"TwoStopped", false, 2, 0, Panel::None, {true, true, false, true, true}},
                      MenuCase{"Starting", true, 1, 0, Panel::None, {false, false, false, false, true}},
                      MenuCase{"RunningWithPanel", false, 1, 2, Panel::Live, {true, false, true, false, true}},
                      MenuCase{"TwoRunningWithPanel", false, 2, 2, Panel::Live, {true, false, true, false, true}},
                      MenuCase{"StoppedWithPanel", false, 1, 0, Panel::Live, {true, true, false, false, true}},
                      MenuCase{"StaleWithDeadPanel", false, 1, 2, Panel::Dead, {true, true, false, true, true}}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.what); });

TEST_F(TrayFrameTest, CommandsThatCannotStartTheProgramSayWhyAndClearTheStartingFlag) {
  SetString("InstallType", "CUSTOM");  // "settings", which is not installed
  auto panel = StartPanelWindow();
  const uint16_t connection = AddConnection("ONE");
  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  struct Case {
    uint16_t status;  // of the connection, so that the menu offers the command
    uint32_t command;
    uint32_t text;
  };
  const Case cases[] = {{0, kCommandOpen, kPanelNotStartedText},
                        {0, kCommandStart, kPanelNotStartedText},
                        {2, kCommandStop, kPanelNotStoppedText}};
  for (const Case& c : cases) {
    SetActiveConnection(connection, c.status);
    // Makes the frame take up the status just stored. ClearRecords follows it, so the one box
    // expected below can come only from the command.
    applet_->frame()->OnSettings(0, -1);
    ClearRecords();
    // The answer is set before the click because the menu is answered while RightClick is still
    // running.
    AnswerMenu(c.command);
    RightClick();
    ASSERT_EQ(boxes().size(), 1u) << c.command;
    EXPECT_EQ(boxes()[0].string_id, c.text);
    EXPECT_EQ(boxes()[0].icon, ui::BoxIcon::Warning);
    EXPECT_EQ(boxes()[0].owner, applet_->frame());
    // The failed start must leave the published flag at 0; a start that works leaves it at 1, as
    // the next test checks.
    EXPECT_EQ(comm().PanelStarting, 0u);
  }
}

TEST_F(TrayFrameTest, TheCommandsStartTheAdministrationProgramWithTheirSwitches) {
  // With a live panel window the applet launches nothing at its own start, so the three starts
  // counted below are those of the commands.
  auto panel = StartPanelWindow();
  AddConnection("ONE");
  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  for (uint32_t command : {kCommandOpen, kCommandStart, kCommandStop}) {
    // Sent directly and not through the menu, so the stop command goes out although no connection
    // runs.
    applet_->frame()->SendCommand(command);
    EXPECT_EQ(comm().PanelStarting, 1u);
  }
  ASSERT_TRUE(WaitForStarts(3));
  auto started = Started();
  // The started programs are separate processes and may record themselves in any order.
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"ykpanel", "ykpanel /SM", "ykpanel /T"}));
  EXPECT_TRUE(boxes().empty());
}

TEST_F(TrayFrameTest, ADoubleClickOpensTheProgramUnlessItIsStarting) {
  Linger("ykpanel");
  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  ASSERT_TRUE(WaitForStarts(1));  // "/SS", still starting
  EXPECT_EQ(applet_->frame()->OnIconNotify(kTrayIconId, WM_LBUTTONDBLCLK), 1);
  EXPECT_EQ(beeps(), std::vector<ui::BeepKind>{ui::BeepKind::Exclamation});
  // Gives a wrongly started second program time to show up before the count is checked.
  ProcessEvents(300);
  EXPECT_EQ(Started().size(), 1u);

  // The started program ends without clearing the flag: it no longer counts.
  std::filesystem::remove(home() + "/ykpanel.linger");
  ASSERT_TRUE(ProcessEvents(10000, [&] { return !applet_->PanelIsStarting(); }));
  EXPECT_EQ(comm().PanelStarting, 0u);

  // A real double-click on the frame, which carries the icon here.
  ui::testing::Driver frame(*applet_->frame());
  ASSERT_TRUE(frame.DoubleClick(kFrameIconControl));
  ASSERT_TRUE(WaitForStarts(2));
  EXPECT_EQ(Started()[1], "ykpanel");
  // Still the one beep from the refused double-click; the accepted one adds none.
  EXPECT_EQ(beeps().size(), 1u);
}

TEST_F(TrayFrameTest, AStartingFlagNoStartedProgramOwnsIsIgnored) {
  auto panel = StartPanelWindow();
  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  // The flag is set by hand, with no program started by this applet behind it. The double-click
  // must therefore open the program without a beep, unlike in the test above.
  comm().PanelStarting = 1;
  EXPECT_EQ(applet_->frame()->OnIconNotify(kTrayIconId, WM_LBUTTONDBLCLK), 1);
  ASSERT_TRUE(WaitForStarts(1));
  EXPECT_EQ(Started()[0], "ykpanel");
  EXPECT_TRUE(beeps().empty());
  // Mouse messages of another icon, or other mouse messages, are not ours.
  EXPECT_EQ(applet_->frame()->OnIconNotify(kTrayIconId + 1, WM_LBUTTONDBLCLK), 0);
  EXPECT_EQ(applet_->frame()->OnIconNotify(kTrayIconId, 0x0201), 0);
}

TEST_F(TrayFrameTest, APendingConnectionStartsOnceTheAdministrationProgramHasEnded) {
  auto panel = StartPanelWindow();
  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  const uint32_t message = applet_->conn_to_start_message();
  ASSERT_EQ(os::PostMessage(applet_->frame()->handle(), message, 0, 0), os::MessageStatus::Ok);
  ASSERT_TRUE(ProcessEvents(10000, [&] { return applet_->recording_frame()->connections_to_start == 1; }));
  // The request has arrived, and the panel is still alive. The extra time lets a start that does
  // not wait for the panel's end show itself.
  ProcessEvents(600);
  EXPECT_TRUE(applet_->frame()->WaitingForPanelToEnd());
  EXPECT_TRUE(Started().empty());

  // The window's process is killed: its handle stays published but is dead.
  panel.Kill();
  panel.Wait();
  // The handle is still set, so what ends the wait must be the death of its process and not a
  // cleared handle.
  ASSERT_NE(comm().PanelWindow, 0u);
  ASSERT_TRUE(WaitForStarts(1));
  EXPECT_EQ(Started()[0], "ykpanel /H");
  EXPECT_FALSE(applet_->frame()->WaitingForPanelToEnd());
}

TEST_F(TrayFrameTest, APendingConnectionWithADeadPanelWindowStartsAtOnce) {
  auto panel = StartPanelWindow();
  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  panel.Kill();
  panel.Wait();
  // The message is sent and not posted, so once the sender has ended the applet has handled it,
  // and the checks below need no further waiting.
  auto sender = yk::testing::Child::StartRole("tray_send", {"WM_ZYK_CONN_TO_START", "0", "0"});
  EXPECT_EQ(WaitServing(sender), 0);
  // Started at once, not after a poll.
  EXPECT_FALSE(applet_->frame()->WaitingForPanelToEnd());
  EXPECT_EQ(comm().PanelStarting, 1u);
  ASSERT_TRUE(WaitForStarts(1));
  EXPECT_EQ(Started()[0], "ykpanel /H");
}

TEST_F(TrayFrameTest, TheAboutBoxOpensFromTheMenu) {
  applet_ = StartApplet();
  ASSERT_NE(applet_, nullptr);
  bool shown = false;
  // Registered before the click: the box is modal, so RightClick returns only after this function
  // has closed it with Ok.
  WhenModal(kAboutTemplate, [&](ui::testing::Driver& about) {
    shown = true;
    EXPECT_EQ(about.window().GetWindowText(), "About " + Text(kTitleText));
    about.Ok();
  });
  AnswerMenu(kCommandAbout);
  RightClick();
  EXPECT_TRUE(shown);
  // Closing the box must not close the frame that owns the icon.
  EXPECT_TRUE(applet_->frame()->IsOpen());
}

}  // namespace
}  // namespace yk::tray::testing
