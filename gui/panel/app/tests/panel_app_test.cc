// ykpanel's core in this process, offscreen, in a fresh installation: the
// switches, the status subscribers, the main dialog's refresh timer and its
// start/stop bookkeeping around the real worker, and the sheet's OK,
// Cancel and close box with a real queue manager behind an active
// connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/panel/app/set_dlg.h"
#include "gui/panel/app/settings_app.h"
#include "gui/panel/app/sheet.h"
#include "gui/panel/app/tests/app_test_support.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/testing/ykuitesting.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/api/daemon_status.h"
#include "lib/os/message_loop.h"
#include "testing/yk_testing.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {
namespace {

using yk::testing::WaitUntil;
using yk::ui::testing::Driver;
using yk::ui::testing::kAnyPropertySheet;

// --- Switches ---------------------------------------------------------------------

struct SwitchCase {
  // Switches as they would follow the program name. One case may hold several, and the first also
  // labels a failure.
  std::vector<std::string> arguments;
  // Expected values of StartRequested, StartFromMenu, StopRequested and StartHidden, in that
  // order, as 0 or 1.
  int32_t start, menu, stop, hidden;
  // Expected ForwardedMessage and SubscriberWindow, the numbers given after "/MSG:" and "/HWND:".
  // 0 means that none was given or that it was not a number.
  uint32_t forwarded, subscriber;
};

// Table-driven: a switch is accepted all in upper or all in lower case, behind "/" or "-", while
// the mixed "/Ss" sets nothing. "-sm" sets both the start and the menu flag, so code that asks for
// a start need not look at the menu flag as well.
TEST(PanelSwitchesTest, EachSwitchSetsItsFlagsInExactCaseOnly) {
  const SwitchCase cases[] = {
      {{"/SS"}, 1, 0, 0, 0, 0, 0},
      {{"/ss"}, 1, 0, 0, 0, 0, 0},
      {{"/Ss"}, 0, 0, 0, 0, 0, 0},
      {{"-sm"}, 1, 1, 0, 0, 0, 0},
      {{"/T"}, 0, 0, 1, 0, 0, 0},
      {{"/h", "/HWND:4711"}, 0, 0, 0, 1, 0, 4711},
      {{"/MSG:16"}, 0, 0, 0, 0, 16, 0},
      {{"/x/msg:16"}, 0, 0, 0, 0, 16, 0},
      {{"SS", "T"}, 0, 0, 0, 0, 0, 0},  // not switches
      {{"/HWND:abc"}, 0, 0, 0, 0, 0, 0},
  };
  for (const SwitchCase& c : cases) {
    // A new object for each case, so that flags set by one row cannot leak into the next.
    CSettingsCommandLineInfo info;
    info.ParseCommandLine(c.arguments);
    std::string where = c.arguments[0];
    EXPECT_EQ(info.StartRequested, c.start) << where;
    EXPECT_EQ(info.StartFromMenu, c.menu) << where;
    EXPECT_EQ(info.StopRequested, c.stop) << where;
    EXPECT_EQ(info.StartHidden, c.hidden) << where;
    EXPECT_EQ(info.ForwardedMessage, c.forwarded) << where;
    EXPECT_EQ(info.SubscriberWindow, c.subscriber) << where;
  }
}

// --- The application and the main dialog -------------------------------------------

class PanelAppTest : public yk::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The status buffer of this test's installation, not a previous one's.
    yk::ipc::CloseCommBuffer();
    UseResources("ZYKSETEW.DLL");
  }
  void TearDown() override {
    yk::testing::CloseInstallationViews();
    UiTest::TearDown();
  }
  // Runs the program's start-up in this process with `arguments` and the
  // stand-in parts; WhenModal actions reach the main dialog as main().
  int RunPanel(const std::vector<std::string>& arguments) {
    // The application lives on this stack frame and InitInstance returns once the sheet has ended.
    // An action must therefore be registered with WhenModal before this call, and it has to end
    // the sheet itself.
    CSettingsApp settings(arguments);
    app_ = &settings;
    const int code = settings.InitInstance(parts);
    // Cleared because the application is destroyed on return. A later run in the same test sets it
    // again.
    app_ = nullptr;
    return code;
  }
  // Valid only while RunPanel is inside InitInstance, as app_ is null before and after. A test
  // that builds its own CSettingsApp must not call it.
  CSetDlg& main() { return *app_->MainDialog; }

  // Belongs to the fixture, not to a run: the counters can be read after RunPanel has returned,
  // and they carry on into a second run of the same test.
  StandInParts parts;
  CSettingsApp* app_ = nullptr;
};

// Uses the application object without InitInstance, so no dialog or sheet exists. The first
// argument of HandleStatusMsgsRequired adds the window when 1 and removes it when 0.
TEST_F(PanelAppTest, SubscribersGetTheLastStatusAtOnceAndEveryBroadcastWhileTheyLive) {
  const uint32_t status_message = os::RegisterWindowMessage("WM_ZYK_CONNECTION_STATUS");
  CSettingsApp settings({});
  MessageRecorder first;
  auto second = std::make_unique<MessageRecorder>();
  // Sent before anyone subscribes. The later checks can find 3 and 0x00020004 only if the
  // application keeps the last status and cause for newcomers.
  settings.BroadcastConnectionStatus(3, 0x00020004);
  ASSERT_TRUE(settings.HandleStatusMsgsRequired(1, first.window()));
  ASSERT_TRUE(settings.HandleStatusMsgsRequired(1, second->window()));
  // Two messages are awaited because this recorder was already open at the broadcast: it hears
  // that as a top-level window, and the status again on subscribing. Both carry the same values.
  ASSERT_TRUE(WaitUntil([&] { return first.Received(status_message).size() >= 2; }));
  EXPECT_EQ(first.Received(status_message).back().wparam, 3u);
  EXPECT_EQ(first.Received(status_message).back().lparam, 0x00020004);

  // A window that went stays in the list and is passed over.
  const os::WindowHandle gone = second->window();
  // The handle is copied first, since the recorder that could tell it is destroyed here without
  // having unsubscribed.
  second.reset();
  // Removing reports whether the window was in the list: false for one that never subscribed, true
  // for the first removal, false for its repetition.
  EXPECT_FALSE(settings.HandleStatusMsgsRequired(0, 12345));
  EXPECT_TRUE(settings.HandleStatusMsgsRequired(0, first.window()));
  EXPECT_FALSE(settings.HandleStatusMsgsRequired(0, first.window()));
  EXPECT_EQ(settings.StatusSubscribers(), std::vector<os::WindowHandle>{gone});
  // The list now holds nothing but the dead window. The broadcast must get past it and still
  // record the new status and cause.
  settings.BroadcastConnectionStatus(2, 0);
  EXPECT_EQ(settings.LastConnectionStatus(), 2);
  EXPECT_EQ(settings.LastConnectionCause(), 0);
}

// The timer is fired by hand, so no real time passes. The limit is the rate in seconds and the
// count has to exceed it: with 5000 ms five ticks do nothing and the sixth refreshes. With the
// rate off the limit is 900, so the 901st tick refreshes.
TEST_F(PanelAppTest, TheRefreshRunsWhenTheTickCountPassesTheRateAndOffIsTheSlowPoll) {
  AddConnection("CP", "");
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    Driver timer(main());
    main().Model().SetRefreshRate(5000);
    main().StartRefreshTimer();
    EXPECT_EQ(parts.refreshes, 0);
    for (int tick = 1; tick <= 5; ++tick) ASSERT_TRUE(timer.FireTimer(kRefreshTimer));
    EXPECT_EQ(parts.refreshes, 0);
    timer.FireTimer(kRefreshTimer);
    EXPECT_EQ(parts.refreshes, 1);
    // Six more ticks are needed, not one, which shows that a refresh sets the count back to the
    // beginning.
    for (int tick = 1; tick <= 6; ++tick) timer.FireTimer(kRefreshTimer);
    EXPECT_EQ(parts.refreshes, 2);

    main().Model().SetRefreshRate(0);
    main().ApplyNewRefreshRate();
    // Switching the refresh off does not stop the timer. It goes on ticking every second, and just
    // the number of ticks to a refresh grows.
    EXPECT_EQ(timer.window().TimerInterval(kRefreshTimer), 1000u);
    // The preceding refresh left the count at its start, so all 900 ticks belong to the new limit:
    // 15 minutes at one tick a second.
    for (int tick = 1; tick <= 900; ++tick) timer.FireTimer(kRefreshTimer);
    EXPECT_EQ(parts.refreshes, 2);
    timer.FireTimer(kRefreshTimer);
    EXPECT_EQ(parts.refreshes, 3);
    // Without an active connection OK ends the program.
    sheet.Ok();
  });
  EXPECT_EQ(RunPanel({}), 0);
  EXPECT_EQ(boxes().size(), 0u);
}

TEST_F(PanelAppTest, TheSheetShownAgainComesBackWhereItWasAndFromAnIcon) {
  AddConnection("CP", "");
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    CShtSet& shown = *main().Sheet();
    ui::Placement moved = shown.GetPlacement();
    EXPECT_TRUE(moved.x != 0 || moved.y != 0) << "centred, not at the corner";
    // An offset from the centred position, so that a sheet centred anew when it is shown again
    // would fail the comparison below.
    moved.x += 40;
    moved.y += 30;
    shown.SetPlacement(moved);
    // While a connection is recorded active, OK hides the sheet.
    ZYKURegSetActiveConnectionStatus(0, 2);
    sheet.Ok();
    EXPECT_FALSE(shown.IsWindowVisible());
    // Called directly here; another program reaches the same sheet through the
    // WM_ZYK_OPEN_PROPERTIES message.
    shown.OnOpenProperties();
    EXPECT_TRUE(shown.IsWindowVisible());
    EXPECT_EQ(shown.GetPlacement().x, moved.x);
    EXPECT_EQ(shown.GetPlacement().y, moved.y);
    // A minimised sheet is restored by the next Open.
    ui::Placement icon = shown.GetPlacement();
    icon.minimized = true;
    shown.SetPlacement(icon);
    // Makes sure the sheet really is an icon, as otherwise the check after the next open would
    // prove nothing.
    ASSERT_TRUE(shown.GetPlacement().minimized);
    shown.OnOpenProperties();
    EXPECT_FALSE(shown.GetPlacement().minimized);
    // With no connection recorded active, the next OK ends the sheet. Without this line it would
    // hide it again and RunPanel would not return.
    ZYKURegSetActiveConnectionStatus(0, 0);
    sheet.Ok();
  });
  EXPECT_EQ(RunPanel({}), 0);
}

TEST_F(PanelAppTest, AVisibleStartRunsOnTheWorkerAndWhatComesMeanwhileWaitsOrIsRefused) {
  const uint16_t index = AddConnection("CP", "");
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    Driver timer(main());
    // A rate of 1000 ms gives a limit of one tick, so the second of the two ticks fired during the
    // start is the one that passes it.
    main().Model().SetRefreshRate(1000);
    main().StartRefreshTimer();
    CYKConnection* connection = main().Model().FindConnection(index);
    ASSERT_NE(connection, nullptr);
    // Starts as true so that the false expected later can only come from the refused call made
    // during the start.
    bool second_start = true;
    parts.during_progress = [&] {
      // A tick past the limit only notes the refresh; a second start is refused.
      timer.FireTimer(kRefreshTimer);
      timer.FireTimer(kRefreshTimer);
      EXPECT_TRUE(main().RefreshDue());
      EXPECT_EQ(parts.refreshes, 0);
      // Two further starts are tried while the first is running, one by a direct call and one by
      // the window message other programs send. Both must be refused.
      second_start = main().StartConnection(connection, nullptr, nullptr);
      os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_START_CONNECTION"), index, 0);
      EXPECT_TRUE(main().StartStopBusy());
    };
    int32_t completion = -1, reason = -1;
    main().StartConnection(connection, &completion, &reason);
    EXPECT_EQ(parts.progress_runs, 1);
    EXPECT_GE(parts.notifications, 1);
    EXPECT_FALSE(second_start);
    // One beep for each of the two refused starts.
    EXPECT_EQ(beeps().size(), 2u);
    EXPECT_FALSE(main().StartStopBusy());
    // The noted refresh ran once the start had ended.
    EXPECT_EQ(parts.refreshes, 1);
    EXPECT_FALSE(main().RefreshDue());
    // 255 stands for a request not answered yet. The check asks for an answer, not for a
    // particular result.
    EXPECT_NE(ConnStartStatus(), 255);
    main().StopConnection(connection, nullptr, nullptr);
    EXPECT_EQ(parts.progress_runs, 2);
    sheet.Close();
  });
  EXPECT_EQ(RunPanel({}), 0);
}

TEST_F(PanelAppTest, EachRefreshRequestRefreshesAtOnceOrAfterTheStartInProgress) {
  const uint16_t index = AddConnection("CP", "");
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    const os::WindowHandle window = sheet.window().handle();
    // Three ways to ask for a refresh: two registered messages and a command of the sheet. The
    // functions hold `window` by reference, so they may be used only within this action.
    const std::vector<std::function<void()>> requests = {
        [&] { os::SendMessage(window, os::RegisterWindowMessage("WM_ZYK_REFRESH_NOW"), 0, 0); },
        [&] { os::SendMessage(window, os::RegisterWindowMessage("ZYKChannelStatusChange"), 0, 0); },
        [&] { sheet.window().SendCommand(571); },
    };
    for (const auto& request : requests) {
      const int before = parts.refreshes;
      request();
      // The count can be read at once because the request is handled before the call returns.
      EXPECT_EQ(parts.refreshes, before + 1);
    }
    // During a start each only notes the refresh; a channel's change marks
    // the progress window. One refresh runs when the start has ended.
    parts.during_progress = [&] {
      for (const auto& request : requests) request();
    };
    const int before = parts.refreshes;
    main().StartConnection(index, nullptr, nullptr);
    // Of the three requests just the channel's status change reaches the progress window.
    EXPECT_EQ(parts.progress_changes, 1);
    // The request is noted as a flag, not counted: three requests during the start give a single
    // refresh after it.
    EXPECT_EQ(parts.refreshes, before + 1);
    // The callback refers to locals of this action and must not outlive them. Clearing it before
    // the stop also keeps the requests out of that.
    parts.during_progress = nullptr;
    main().StopConnection(main().Model().FindConnection(index), nullptr, nullptr);
    sheet.Ok();
  });
  EXPECT_EQ(RunPanel({}), 0);
}

// Tries the failure on a start and then on a stop. In both cases the caller gets completion 2 with
// reason 2195, the shared status buffer says 2 for failed, and the connection's state, its record
// and the refresh timer stay as they were before the call.
TEST_F(PanelAppTest, AWorkerThatNeverRunsLeavesTheConnectionAsItWasAndSaysSo) {
  const uint16_t index = AddConnection("CP", "");
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    CYKConnection* connection = main().Model().FindConnection(index);
    ASSERT_NE(connection, nullptr);
    parts.never_resume = true;
    int32_t completion = -1, reason = -1;
    EXPECT_FALSE(main().StartConnection(connection, &completion, &reason));
    EXPECT_EQ(completion, 2);
    EXPECT_EQ(reason, 2195);
    EXPECT_EQ(ConnStartStatus(), 2);
    EXPECT_EQ(connection->GetStatus(), kStatusStopped);
    EXPECT_EQ(Dword("ActiveConnectionStatus").value_or(0), 0u);
    EXPECT_FALSE(main().IsRefreshTimerActive());

    parts.never_resume = false;
    ASSERT_TRUE(main().StartConnection(connection, nullptr, nullptr));
    // The state and the record are kept to compare after the failed stop, so the test does not
    // depend on their exact values.
    const int32_t running = connection->GetStatus();
    const uint32_t recorded = Dword("ActiveConnectionStatus").value_or(0);
    // A record of 0 would make the later comparison pass without a running connection.
    ASSERT_NE(recorded, 0u);
    parts.never_resume = true;
    EXPECT_FALSE(main().StopConnection(connection, &completion, &reason));
    EXPECT_EQ(completion, 2);
    EXPECT_EQ(reason, 2195);
    EXPECT_EQ(ConnStopStatus(), 2);
    EXPECT_EQ(connection->GetStatus(), running);
    EXPECT_EQ(Dword("ActiveConnectionStatus"), recorded);
    EXPECT_EQ(main().Model().GetActiveConnection(), connection);
    EXPECT_TRUE(main().IsRefreshTimerActive());

    // The worker may run again, so the stop can succeed and closing the sheet finds no active
    // connection.
    parts.never_resume = false;
    EXPECT_TRUE(main().StopConnection(connection, nullptr, nullptr));
    EXPECT_EQ(ConnStopStatus(), 0);
    sheet.Close();
  });
  EXPECT_EQ(RunPanel({}), 0);
}

TEST_F(PanelAppTest, AStartOfAConnectionThatIsNotDefinedFailsAndSaysSo) {
  const uint16_t index = AddConnection("CP", "");
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    // Marks a start as asked for and unanswered, the way a waiting utility leaves it. The 2 found
    // below must then come from this start.
    if (CommBuffer* buffer = yk::ipc::OpenCommBuffer()) buffer->ConnStartStatus = 255;
    int32_t completion = -1, reason = -1;
    // A fresh installation holds just the one connection added above, so the number after it has
    // no record.
    EXPECT_FALSE(main().StartConnection(static_cast<uint16_t>(index + 1), &completion, &reason));
    EXPECT_EQ(completion, 2);
    EXPECT_EQ(reason, 2085);
    // The utility that asked is told at once, not left to its time-out.
    EXPECT_EQ(ConnStartStatus(), 2);
    // The start is refused before a progress window opens or a worker is involved.
    EXPECT_EQ(parts.progress_runs, 0);
    sheet.Ok();
  });
  EXPECT_EQ(RunPanel({}), 0);
}

// Another program changes the connection records while the program runs:
// a start finds a connection created (or replaced) since the model was
// built, and one deleted since is refused with a box and leaves nothing
// recorded as running.
TEST_F(PanelAppTest, AStartFollowsTheRecordsAnotherProgramChangedMeanwhile) {
  // Both connections exist before the program starts and so are in its model. The first is
  // replaced during the run, the second deleted near its end.
  const uint16_t kept = AddConnection("CP", "");
  const uint16_t doomed = AddConnection("CQ", "");
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    // Created after the model was built.
    const uint16_t created = AddConnection("CNEW", "");
    int32_t completion = -1, reason = -1;
    EXPECT_TRUE(main().StartConnection(created, &completion, &reason));
    EXPECT_EQ(completion, 0);
    EXPECT_EQ(ConnStartStatus(), 1);
    EXPECT_EQ(Dword("ActiveConnection").value_or(0), created);
    ASSERT_NE(main().Model().FindConnection(created), nullptr);
    // Every start here is followed by a stop, as the next case needs to begin with no connection
    // active.
    EXPECT_TRUE(main().StopConnection(main().Model().FindConnection(created), nullptr, nullptr));

    // Replaced: the record of the name moved to a new slot. Asked for by
    // the new number, or started from the stale one the trees still show.
    ASSERT_EQ(ZYKURegDeleteConnection(0, kept, 1), 0);
    const uint16_t replaced = AddConnection("CP", "");
    // The name must have moved to another number. With the same number the model's old entry would
    // fit by chance.
    ASSERT_NE(replaced, kept);
    EXPECT_TRUE(main().StartConnection(replaced, &completion, &reason));
    EXPECT_EQ(Dword("ActiveConnection").value_or(0), replaced);
    EXPECT_EQ(main().Model().FindConnection(kept), nullptr) << "the stale one gave way";
    EXPECT_TRUE(main().StopConnection(main().Model().FindConnection(replaced), nullptr, nullptr));
    // The model's own object for a record that the next line deletes. It is passed to one start
    // and not used after it; the connection is then looked up again by its new number.
    CYKConnection* stale = main().Model().FindConnection(replaced);
    ASSERT_EQ(ZYKURegDeleteConnection(0, replaced, 1), 0);
    const uint16_t again = AddConnection("CP", "");
    EXPECT_TRUE(main().StartConnection(stale, &completion, &reason));
    EXPECT_EQ(Dword("ActiveConnection").value_or(0), again);
    ASSERT_NE(main().Model().FindConnection(again), nullptr);
    EXPECT_EQ(main().Model().GetActiveConnection(), main().Model().FindConnection(again));
    EXPECT_TRUE(main().StopConnection(main().Model().FindConnection(again), nullptr, nullptr));

    // While a start runs its worker uses the model: the connection being
    // started is not replaced under it, and the start asked for meanwhile
    // is refused.
    CYKConnection* starting = main().Model().FindConnection(again);
    // Doubles as the mark that the callback has done its work: while it is 0 the record is
    // replaced, and a further call returns at once instead of replacing it again.
    uint16_t during = 0;
    bool second_start = true;
    parts.during_progress = [&] {
      if (during != 0) return;
      ASSERT_EQ(ZYKURegDeleteConnection(0, again, 1), 0);
      during = AddConnection("CP", "");
      second_start = main().StartConnection(during, nullptr, nullptr);
      // The same object must still be in the model, since the worker is using it. The new record
      // is not taken in either, because the start that would have done so was refused.
      EXPECT_EQ(main().Model().FindConnection(again), starting);
      EXPECT_EQ(main().Model().FindConnection(during), nullptr);
    };
    parts.notifications = 0;
    main().StartConnection(starting, nullptr, nullptr);
    parts.during_progress = nullptr;
    EXPECT_FALSE(second_start);
    EXPECT_TRUE(main().StopConnection(starting, nullptr, nullptr));

    // Deleted after the model was built.
    CYKConnection* gone = main().Model().FindConnection(doomed);
    // The model still lists the connection, as nothing has told it of the deletion that follows.
    ASSERT_NE(gone, nullptr);
    ASSERT_EQ(ZYKURegDeleteConnection(0, doomed, 1), 0);
    // Earlier steps may have shown boxes, so just the increase is checked.
    const size_t boxes_before = boxes().size();
    EXPECT_FALSE(main().StartConnection(gone, &completion, &reason));
    EXPECT_EQ(completion, 2);
    EXPECT_EQ(reason, 2085);
    EXPECT_EQ(ConnStartStatus(), 2);
    // The refused start leaves the object alive in the model, marked as stopped, so this pointer
    // may still be read.
    EXPECT_EQ(gone->GetStatus(), kStatusStopped);
    EXPECT_EQ(main().Model().GetActiveConnection(), nullptr);
    EXPECT_EQ(Dword("ActiveConnection").value_or(0), 0u);
    EXPECT_EQ(Dword("ActiveConnectionStatus").value_or(0), 0u);
    ASSERT_EQ(boxes().size(), boxes_before + 1);
    EXPECT_NE(boxes().back().text.find("CQ"), std::string::npos) << boxes().back().text;
    // Four starts and four stops make 8: the created, the replaced, the stale and the last
    // connection. The start refused as busy and the one of the deleted connection add nothing.
    EXPECT_EQ(parts.progress_runs, 8) << "only the four starts and stops ran";
    sheet.Ok();
  });
  EXPECT_EQ(RunPanel({}), 0);
}

// Other programs find the sheet in two ways, by its caption and by the handle it publishes, and
// both must give the same window. The handle goes back to 0 when the program ends.
TEST_F(PanelAppTest, TheSheetIsFoundByItsCaptionAndPublishedWhileItRuns) {
  AddConnection("CP", "");
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    const os::WindowHandle window = sheet.window().handle();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(os::FindWindow("", "Yarkon Properties"), window);
    EXPECT_EQ(PanelWindow(), window);
    EXPECT_EQ(sheet.window().GetWindowText(), "Yarkon Properties");
    // Another program's request arrives through the window.
    os::SendMessage(window, os::RegisterWindowMessage("WM_ZYK_OPEN_PROPERTIES"), 0, 0);
    EXPECT_TRUE(sheet.window().IsWindowVisible());
    os::SendMessage(window, os::WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(RunPanel({}), 0);
  EXPECT_EQ(PanelWindow(), 0u);
}

TEST_F(PanelAppTest, ProgramsStartFromAnArgumentVectorWithoutAShell) {
  AddConnection("CP", "");
  // A shell would split this name at the semicolon and run a second command that creates
  // "injected". Passed as one argument it is a single odd file name.
  const std::string marker = home() + "/started; touch injected";
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    EXPECT_TRUE(main().ExecProgram({"/usr/bin/touch", marker}));
    EXPECT_FALSE(main().ExecProgram({"no-such-program"}));
    // An empty vector names no program and is refused like one that cannot be found.
    EXPECT_FALSE(main().ExecProgram({}));
    sheet.Ok();
  });
  EXPECT_EQ(RunPanel({}), 0);
  // The argument is one file name, whatever it holds.
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker); }));
  EXPECT_FALSE(std::filesystem::exists("injected"));
}

// On its way out the program withdraws the published window handle only if it is still its own.
// Here 4242 has taken its place and must survive.
TEST_F(PanelAppTest, AnInstanceEndingLateLeavesItsSuccessorsWindowPublished) {
  AddConnection("CP", "");
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    // A successor published its window meanwhile.
    ZYKUSetPropertiesDlgWindowHandle(0, 4242);
    sheet.Close();
  });
  EXPECT_EQ(RunPanel({}), 0);
  EXPECT_EQ(PanelWindow(), 4242u);
}

TEST_F(PanelAppTest, SelectModeShowsOnlyTheConnectionsPageAndRecordsTheChoice) {
  AddConnection("C1", "");
  const uint16_t second = AddConnection("C2", "");
  ASSERT_EQ(ZYKURegSetPromptConn(0, 1), 0);
  // Neither of the two connections is meant by 7. It is a mark that shows whether a run touched
  // the value: OK leaves it, Cancel sets it to 0.
  ZYKURegSetActiveConnectionIndex(0, 7);
  parts.selected = second;
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    EXPECT_EQ(sheet.window().IsWindowVisible(), true);
    sheet.Ok();
  });
  EXPECT_EQ(RunPanel({"/SS"}), 0);
  EXPECT_TRUE(parts.select_mode);
  EXPECT_TRUE(parts.connections_only);
  EXPECT_EQ(Dword("ConnectionToStart"), second);
  EXPECT_EQ(Dword("ActiveConnection"), 7u);

  // Cancel records nothing and clears the active connection.
  ZYKURegSetConnectionIndexToStart(0, 0);
  // The second run needs its own action, registered before it starts, and it relies on the prompt
  // setting and the 7 left from the first.
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) { sheet.Cancel(); });
  EXPECT_EQ(RunPanel({"/SM"}), 0);
  EXPECT_EQ(Dword("ConnectionToStart").value_or(0), 0u);
  EXPECT_EQ(Dword("ActiveConnection").value_or(0), 0u);
}

}  // namespace
}  // namespace yk::panel::testing
