// ykpanel as a program: the real ykpanel (and, where a test must look
// inside, the program's start-up in this process) in a fresh installation
// with a trace collector, the real daemon, listener and channel programs,
// and a second installation B for the partner of QMA's sender.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cmd/servers/tests/peer_installation.h"
#include "cmd/servers/tests/ykscript_test_support.h"
#include "gui/panel/app/program_parts.h"
#include "gui/panel/app/set_dlg.h"
#include "gui/panel/app/settings_app.h"
#include "gui/panel/app/sheet.h"
#include "gui/panel/app/tests/app_test_support.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/model/tests/partner_support.h"
#include "gui/panel/pages/page_cmdserver.h"
#include "gui/panel/progress/dlg_start_stop.h"
#include "gui/panel/trees/page_components.h"
#include "gui/ui/testing/ykuitesting.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/api/daemon_status.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/clock.h"
#include "lib/os/message_loop.h"
#include "lib/os/registry.h"
#include "lib/os/sync.h"
#include "testing/yk_testing.h"
#include "yk/ykcfg.h"
#include "yk/ykmca.h"

namespace yk::panel::testing {
namespace {

using yk::testing::Child;
using yk::testing::WaitUntil;
using yk::ui::testing::Driver;
using yk::ui::testing::kAnyPropertySheet;
using std::chrono::seconds;

constexpr char kCaption[] = "Yarkon Properties";

class PanelProcessTest : public yk::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The status buffer of this test's installation, not a previous one's.
    yk::ipc::CloseCommBuffer();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    UseResources("ZYKSETEW.DLL");
    ASSERT_TRUE(collector_.Start());
  }
  void TearDown() override {
    peer_.reset();
    collector_.Stop();
    yk::testing::CloseInstallationViews();
    UiTest::TearDown();
  }

  static int Run(const std::string& program, const std::vector<std::string>& args) {
    return Child::StartProgram(yk::testing::ProgramDir() + "/" + program, args).Wait(seconds(60));
  }
  // A first instance: the program in a child role whose boxes are answered
  // and recorded (Boxes()).
  Child Panel(const std::vector<std::string>& args) {
    return Child::StartRole(kPanelRole, args, {"YK_PANEL_BOXES=" + home() + "/boxes"});
  }
  // A later instance: the real ykpanel.
  static Child Ykpanel(const std::vector<std::string>& args) {
    return Child::StartProgram(yk::testing::ProgramDir() + "/ykpanel", args);
  }
  // The string ids of the boxes the first instances showed.
  std::vector<uint32_t> Boxes() {
    std::ifstream in(home() + "/boxes");
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; in >> id;) ids.push_back(id);
    return ids;
  }
  int Play(const std::string& text) {
    const std::string path = home() + "/script.tst";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return Run("ykscript", {path});
  }

  // QMA, created and stopped again so the panel starts it; the connection
  // CA of QMA alone; its record number.
  uint16_t DefineQueueManagerOnly(bool run_command_server = false) {
    EXPECT_EQ(Run("ykrun", {"start", "QMA"}), 0);
    EXPECT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
    return AddConnection("CA", "QMA", "", false, run_command_server);
  }

  // B with QMB, TARGET and the receiver A.TO.B behind its listener; A with
  // QMA, the sender A.TO.B to B, the group GA (the sender and the listener
  // on a free port of A) and the connection CA; CA's record number.
  uint16_t DefineConnectionWithGroup(bool run_command_server) {
    peer_ = std::make_unique<yk::testing::PeerInstallation>(home());
    EXPECT_TRUE(peer_->StartQueueManager("QMB"));
    EXPECT_EQ(peer_->Play("DEFINE QLOCAL(TARGET)\nDEFINE CHANNEL(A.TO.B) CHLTYPE(RCVR) TRPTYPE(TCP)\n"), 0);
    const uint16_t b_port = FreePort();
    Child partner = Child::StartRole("partner_group", {std::to_string(b_port)}, {"YKHOME=" + peer_->home()});
    EXPECT_EQ(partner.Wait(seconds(60)), 0) << "B's group start";

    const std::string data = os::RegistryKey::Open(os::kProductKey).QueryString("DataDir").value_or("");
    std::ofstream(data + "/qm.ini", std::ios::app) << "TCP:\n   PORT=" << FreePort() << "\n";
    EXPECT_EQ(Run("ykrun", {"start", "QMA"}), 0);
    EXPECT_EQ(Play("DEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
                   "DEFINE QREMOTE(TO.B) RNAME(TARGET) RQMNAME(QMB) XMITQ(QMB)\n"
                   "DEFINE CHANNEL(A.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(QMB) CONNAME('127.0.0.1(" +
                   std::to_string(b_port) + ")')\n"),
              0);
    EXPECT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
    AddGroup("GA", "QMA", {"A.TO.B"}, true);
    return AddConnection("CA", "QMA", "GA", false, run_command_server);
  }

  // QMA with the objects of `script`, its group GA of `channels` without a
  // listener and the connection CA of both, recorded to start.
  void RecordGroupConnectionToStart(const std::string& script, const std::vector<std::string>& channels) {
    ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
    if (!script.empty()) {
      ASSERT_EQ(Play(script), 0);
    }
    ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
    AddGroup("GA", "QMA", channels, false);
    ZYKURegSetConnectionIndexToStart(0, AddConnection("CA", "QMA", "GA", false, false));
  }

  // The trace lines so far that contain `part`, in order.
  std::vector<std::string> TraceLines(const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : collector_.Lines())
      if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
  }
  // Index of the first trace line containing `part`; -1 none.
  int TraceIndex(const std::string& part) {
    const std::vector<std::string> lines = collector_.Lines();
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
    return -1;
  }

  static bool QueueManagerRuns() { return ZYKUIsQueueManagerActive(0) == 1; }
  static void SetTrayWindow(os::WindowHandle window) {
    if (CommBuffer* buffer = yk::ipc::OpenCommBuffer()) std::atomic_ref<uint32_t>(buffer->TrayWindow).store(window);
  }
  static void SetConnStopStatus(uint16_t value) {
    if (CommBuffer* buffer = yk::ipc::OpenCommBuffer())
      std::atomic_ref<uint16_t>(buffer->ConnStopStatus).store(value);
  }
  static uint16_t ConnUseCount() {
    CommBuffer* buffer = yk::ipc::OpenCommBuffer();
    return buffer != nullptr ? std::atomic_ref<uint16_t>(buffer->ConnUseCount).load() : 0xFFFF;
  }

  void CheckTreesFollowARestartOutside(uint16_t index);

  yk::trace::testing::TestCollector collector_;
  std::unique_ptr<yk::testing::PeerInstallation> peer_;
};

// --- Modes ---------------------------------------------------------------------------

// Switches that expect no user end at once; with nothing defined to do
// what they ask, a start ends with 2, and a stop finds nothing running.
TEST_F(PanelProcessTest, ModesThatEndAtOnce) {
  const uint32_t conn_to_start = os::RegisterWindowMessage("WM_ZYK_CONN_TO_START");
  struct Row {
    const char* what;
    std::vector<std::string> args;
    bool connections;
    uint32_t prompt;
    uint32_t to_start_after;  // 1: the autostart connection's index
    size_t conn_to_start_posts;
    int exit_code;
  };
  const Row rows[] = {
      {"SS without connections", {"/SS"}, false, 0, 0, 0, 2},
      {"ss without connections", {"/ss"}, false, 0, 0, 0, 2},
      {"H without connections", {"/H"}, false, 0, 0, 0, 2},
      {"T without connections, nothing running", {"/T"}, false, 0, 0, 0, 0},
      {"MSG:16 with none running", {"/MSG:16"}, true, 1, 0, 0, 0},
      {"SS, prompt 0, an autostart connection", {"/SS"}, true, 0, 1, 1, 0},
  };
  bool defined = false;
  uint16_t autostart = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.connections && !defined) {
      AddConnection("C0", "");
      autostart = AddConnection("CA", "", "", true);
      defined = true;
    }
    ZYKURegSetPromptConn(0, row.prompt);
    ZYKURegSetConnectionIndexToStart(0, 0);
    MessageRecorder top_level;
    Child panel = Panel(row.args);
    EXPECT_EQ(panel.Wait(seconds(60)), row.exit_code);
    EXPECT_EQ(Dword("ConnectionToStart").value_or(0), row.to_start_after ? autostart : 0u);
    // Whatever the program posted is queued before a marker posted after its end.
    const uint32_t marker = os::WM_USER + 7;
    os::PostMessage(top_level.window(), marker, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !top_level.Received(marker).empty(); }));
    EXPECT_EQ(top_level.Received(conn_to_start).size(), row.conn_to_start_posts);
    EXPECT_EQ(PanelWindow(), 0u);
  }
  // No box waited for a user that none of these runs expects.
  EXPECT_EQ(Boxes().size(), 0u);
}

// A stop request with no connection defined, while a queue manager runs
// (started by the queue-manager utility): no box, the queue manager is
// stopped and the daemon ends with it.
TEST_F(PanelProcessTest, AStopWithNothingDefinedStopsTheQueueManagerThatRuns) {
  ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
  ASSERT_TRUE(QueueManagerRuns());
  Child panel = Panel({"/T"});
  EXPECT_EQ(panel.Wait(seconds(120)), 0);
  EXPECT_FALSE(QueueManagerRuns());
  EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(PanelWindow(), 0u);
}

TEST_F(PanelProcessTest, WithoutItsLanguageLibraryTheProgramEndsWithOneAndNoWindow) {
  AddConnection("C1", "");
  ASSERT_EQ(os::RegistryKey::Create(os::kProductKey).SetString("chLanguage", "Q"), os::RegStatus::Ok);
  EXPECT_EQ(Ykpanel({}).Wait(seconds(60)), 1);
  EXPECT_EQ(PanelWindow(), 0u);
  EXPECT_EQ(os::FindWindow("", kCaption), 0u);
}

// A library without the main dialog's template: the program can show
// nothing, so it ends as without a library instead of ending with 0.
TEST_F(PanelProcessTest, ALanguageLibraryWithoutTheMainDialogEndsTheProgramWithOne) {
  namespace fs = std::filesystem;
  AddConnection("C1", "");
  const std::string bin = home() + "/bin";
  fs::create_directories(bin);
  const std::string built = yk::testing::ProgramDir();
  fs::copy_file(built + "/ykpanel", bin + "/ykpanel");
  fs::copy_file(built + "/libykemptylanguage.so", bin + "/libzyksetlw.so");
  for (const fs::directory_entry& entry : fs::directory_iterator(built)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("lib", 0) == 0 && name.ends_with(".so") && !fs::exists(bin + "/" + name)) {
      fs::create_symlink(entry.path(), bin + "/" + name);
    }
  }
  ASSERT_EQ(os::RegistryKey::Create(os::kProductKey).SetString("chLanguage", "L"), os::RegStatus::Ok);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"/T"}}) {
    EXPECT_EQ(Child::StartProgram(bin + "/ykpanel", args).Wait(seconds(60)), 1);
  }
  EXPECT_EQ(PanelWindow(), 0u);
}

TEST_F(PanelProcessTest, AMixedCaseSwitchIsIgnoredAndTheFullSheetRuns) {
  AddConnection("C1", "");
  Child panel = Panel({"/Ss"});
  ASSERT_TRUE(WaitUntil([] { return PanelWindow() != 0; }, seconds(60)));
  EXPECT_EQ(PanelWindow(), os::FindWindow("", kCaption));
  EXPECT_TRUE(panel.running());
  os::SendMessage(os::FindWindow("", kCaption), os::WM_CLOSE, 0, 0);
  EXPECT_EQ(panel.Wait(seconds(60)), 0);
  EXPECT_EQ(PanelWindow(), 0u);
}

TEST_F(PanelProcessTest, TenInstancesAtOnceLeaveOneRunning) {
  std::vector<Child> panels;
  AddConnection("C1", "");
  for (int i = 0; i < 10; ++i) panels.push_back(Ykpanel({}));
  ASSERT_TRUE(WaitUntil(
      [&] { return std::count_if(panels.begin(), panels.end(), [](Child& c) { return c.running(); }) == 1; },
      seconds(40)));
  const os::WindowHandle sheet = os::FindWindow("", kCaption);
  ASSERT_NE(sheet, 0u);
  EXPECT_EQ(PanelWindow(), sheet);
  os::SendMessage(sheet, os::WM_CLOSE, 0, 0);
  for (Child& panel : panels) EXPECT_EQ(panel.Wait(seconds(60)), 0);
}

// A first instance that holds the program's place but shows no sheet in
// time (as when a box of its start-up waits for the user): a later one
// gives up, says so and ends with 2, whatever it was asked.
TEST_F(PanelProcessTest, ARequestNoFirstInstanceTakesInTimeEndsWithTwo) {
  AddConnection("C1", "");
  os::Mutex first = os::Mutex::Create(kPanelInstanceMutexName);
  ASSERT_TRUE(first);
  ASSERT_TRUE(os::Succeeded(first.Wait(0)));
  std::vector<Child> later;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"/T"}, {"/MSG:16"}, {"/SS"}, {"/H"}})
    later.push_back(Ykpanel(args));
  for (Child& panel : later) EXPECT_EQ(panel.Wait(seconds(120)), 2);
  EXPECT_EQ(os::FindWindow("", kCaption), 0u);
  EXPECT_EQ(PanelWindow(), 0u);
  first.Release();
}

TEST_F(PanelProcessTest, OneConnectionFromTheMenuStartsHiddenAndAStopRequestEndsIt) {
  const uint16_t index = DefineQueueManagerOnly();
  Child panel = Panel({"/SM"});
  ASSERT_TRUE(WaitUntil([] { return ConnStartStatus() == 1; }, seconds(120)));
  EXPECT_TRUE(QueueManagerRuns());
  EXPECT_EQ(Dword("ActiveConnection"), index);
  EXPECT_TRUE(WaitUntil([] { return Dword("ConnectionToStart").value_or(0) == 0; }));
  ASSERT_TRUE(WaitUntil([] { return PanelWindow() != 0; }));
  EXPECT_TRUE(panel.running());

  // A second instance's stop: the first stops the connection and ends.
  SetConnStopStatus(255);
  EXPECT_EQ(Ykpanel({"/T"}).Wait(seconds(120)), 0);
  EXPECT_EQ(panel.Wait(seconds(120)), 0);
  EXPECT_FALSE(QueueManagerRuns());
  EXPECT_EQ(ConnStopStatus(), 0);
  EXPECT_EQ(ConnUseCount(), 0);
  EXPECT_EQ(PanelWindow(), 0u);
}

TEST_F(PanelProcessTest, AHiddenStartThatFailsIsRecordedAndTheProgramRunsOn) {
  const uint16_t index = DefineQueueManagerOnly();
  // QMA's store is gone: its start fails.
  char directory[261] = {};
  ASSERT_EQ(ZYKUIniGetQueueManagerPath(0, config::testing::Field("QMA").c_str(), directory, sizeof directory), 0);
  std::error_code error;
  std::filesystem::remove_all(directory, error);
  ZYKURegSetConnectionIndexToStart(0, index);
  Child panel = Panel({"/H"});
  ASSERT_TRUE(WaitUntil([] { return ConnStartStatus() == 2; }, seconds(120)));
  EXPECT_EQ(Dword("ActiveConnectionStatus"), 3u);
  ASSERT_TRUE(WaitUntil([] { return PanelWindow() != 0; }));
  EXPECT_TRUE(panel.running());
  os::SendMessage(PanelWindow(), os::WM_CLOSE, 0, 0);
  EXPECT_EQ(panel.Wait(seconds(60)), 0);
}

// --- Start and stop --------------------------------------------------------------------

TEST_F(PanelProcessTest, AHiddenStartRunsTheConnectionInlineAndAStopEndsItInReverse) {
  const uint16_t index = DefineConnectionWithGroup(true);
  ZYKURegSetConnectionIndexToStart(0, index);
  const uint32_t status_message = os::RegisterWindowMessage("WM_ZYK_CONNECTION_STATUS");
  const uint32_t taskbar_message = os::RegisterWindowMessage("WM_ZYK_YKWIN_TASKBAR");
  MessageRecorder subscriber("subscriber"), tray("tray");
  SetTrayWindow(tray.window());

  Child panel = Panel({"/H", "/HWND:" + std::to_string(subscriber.window())});
  ASSERT_TRUE(WaitUntil([] { return ConnStartStatus() == 1; }, seconds(120)));
  EXPECT_TRUE(QueueManagerRuns());
  EXPECT_EQ(ZYKUIsListenerActive(0), 1u);
  EXPECT_EQ(Dword("ActiveConnection"), index);
  EXPECT_TRUE(WaitUntil([] { return Dword("ConnectionToStart").value_or(0) == 0; }));

  // The subscriber hears of the state before the start, then of each change.
  // (A top-level subscriber hears each broadcast twice: as a top-level
  // window and as a subscriber.)
  auto statuses = [&] {
    std::vector<uint32_t> changes;
    for (const auto& m : subscriber.Received(status_message))
      if (changes.empty() || changes.back() != m.wparam) changes.push_back(m.wparam);
    return changes;
  };
  ASSERT_TRUE(WaitUntil([&] { return statuses().size() >= 3; }));
  EXPECT_EQ(statuses(), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(subscriber.Received(status_message)[0].lparam, 0);
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& m : tray.Received(taskbar_message))
      if (m.wparam == 1 && m.lparam == index) return true;
    return false;
  }));

  ASSERT_EQ(PutPersistent("TO.B", 10), 0);
  EXPECT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == 10; }, seconds(60)));

  // The queue manager starts before the group; the command server 10 s
  // later (tracing).
  ASSERT_TRUE(WaitUntil([&] { return TraceIndex("ykconn - starting channel group...") >= 0; }));
  const int qmgr = TraceIndex("ykconn - starting queue manager...");
  const int group = TraceIndex("ykconn - starting channel group...");
  ASSERT_GE(qmgr, 0);
  EXPECT_GT(group, qmgr);
  EXPECT_TRUE(WaitUntil([&] { return TraceIndex("setdlg - start the cmd server...") > group; }, seconds(60)));
  // The hidden sheet's command-server page runs it.
  EXPECT_TRUE(WaitUntil([] { return ZYKURegIsCmdServerActive(0) == 1; }));

  SetConnStopStatus(255);
  EXPECT_EQ(Ykpanel({"/T"}).Wait(seconds(120)), 0);
  EXPECT_EQ(panel.Wait(seconds(120)), 0);
  ASSERT_TRUE(WaitUntil([&] { return TraceIndex("ykconn - stopping queue manager...") >= 0; }));
  const int stop_group = TraceIndex("ykconn - stopping channel group...");
  const int stop_qmgr = TraceIndex("ykconn - stopping queue manager...");
  ASSERT_GE(stop_group, 0);
  EXPECT_GT(stop_qmgr, stop_group);
  EXPECT_FALSE(QueueManagerRuns());
  EXPECT_EQ(ZYKUIsListenerActive(0), 0u);
  EXPECT_EQ(ZYKURegIsCmdServerActive(0), 0);
  EXPECT_EQ(ConnStopStatus(), 0);
  EXPECT_EQ(ConnUseCount(), 0);
  EXPECT_EQ(Dword("ActiveConnection").value_or(0), 0u);
  EXPECT_EQ(PanelWindow(), 0u);
}

// The queue manager ended and started again while the sheet stays open,
// in each way a user does it: the sheet's Stop and Start, the daemon
// killed and the sheet's Start, the sheet's Stop and `ykrun start` from
// outside. Each time the sender started afterwards delivers to B, and
// `ykrun channels` reads the status table the running daemon holds.
TEST_F(PanelProcessTest, ChannelsRunAfterTheQueueManagerRestartsUnderTheOpenSheet) {
  const uint16_t index = DefineConnectionWithGroup(false);
  Child panel = Panel({});
  ASSERT_TRUE(WaitUntil([] { return PanelWindow() != 0; }, seconds(60)));
  const uint32_t start_message = os::RegisterWindowMessage("WM_ZYK_START_CONNECTION");
  const uint32_t stop_message = os::RegisterWindowMessage("WM_ZYK_STOP_CONNECTION");
  // The sheet answers a request once its start or stop has ended.
  const auto ask = [&](uint32_t message) {
    EXPECT_EQ(os::SendMessage(PanelWindow(), message, index, 0, 240000).status, os::MessageStatus::Ok);
    if (message == start_message) {
      EXPECT_EQ(ConnStartStatus(), 1) << "the connection started up";
    }
  };
  int delivered = 0;
  const auto delivers = [&](const std::string& how) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(QueueManagerRuns());
    ASSERT_EQ(PutPersistent("TO.B", 5), 0);
    delivered += 5;
    EXPECT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == delivered; }, seconds(120)));
    const yk::testing::ChannelsOutput channels = yk::testing::YkrunChannels("QMA");
    EXPECT_EQ(channels.code, 0) << channels.out;
    EXPECT_NE(channels.out.find("A.TO.B"), std::string::npos) << channels.out;
  };
  ask(start_message);
  delivers("the first start");

  ask(stop_message);
  ASSERT_FALSE(QueueManagerRuns());
  ask(start_message);
  delivers("the sheet's stop and start");

  const uint32_t daemon = api::ActiveDaemonPid();
  ASSERT_NE(daemon, 0u);
  ASSERT_EQ(kill(static_cast<pid_t>(daemon), SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([] { return api::ActiveDaemonPid() == 0; }, seconds(60)));
  ask(start_message);
  delivers("the daemon killed, then the sheet's start");

  ask(stop_message);
  ASSERT_FALSE(QueueManagerRuns());
  ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
  ASSERT_EQ(Play("START CHANNEL(A.TO.B)\n"), 0);
  delivers("ykrun start from outside");

  os::SendMessage(PanelWindow(), os::WM_CLOSE, 0, 0);
  EXPECT_EQ(panel.Wait(seconds(120)), 0);
}

// A start asked of the connection that runs (a second "/SM" while the
// first instance runs it): its running sender and listener count as
// started, so the connection stays running, its record says so, and the
// utility's answer is "started".
TEST_F(PanelProcessTest, AStartOfTheRunningConnectionLeavesItRunning) {
  const uint16_t index = DefineConnectionWithGroup(false);
  Child panel = Panel({"/SM"});
  ASSERT_TRUE(WaitUntil([] { return ConnStartStatus() == 1 && ZYKUIsListenerActive(0) == 1; }, seconds(120)));
  EXPECT_EQ(Dword("ActiveConnection"), index);
  ASSERT_EQ(PutPersistent("TO.B", 2), 0);
  ASSERT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == 2; }, seconds(60)));
  ASSERT_TRUE(WaitUntil([] { return PanelWindow() != 0; }));

  if (CommBuffer* buffer = yk::ipc::OpenCommBuffer()) std::atomic_ref<uint16_t>(buffer->ConnStartStatus).store(255);
  EXPECT_EQ(Ykpanel({"/SM"}).Wait(seconds(120)), 0);
  ASSERT_TRUE(WaitUntil([] { return ConnStartStatus() != 255; }, seconds(120)));
  EXPECT_EQ(ConnStartStatus(), 1);
  EXPECT_EQ(Dword("ActiveConnectionStatus"), 2u);
  ASSERT_EQ(PutPersistent("TO.B", 3), 0);
  EXPECT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == 5; }, seconds(60)));

  SetConnStopStatus(255);
  EXPECT_EQ(Ykpanel({"/T"}).Wait(seconds(120)), 0);
  EXPECT_EQ(panel.Wait(seconds(120)), 0);
  EXPECT_EQ(ConnStopStatus(), 0);
  EXPECT_FALSE(QueueManagerRuns());
  EXPECT_EQ(ZYKUIsListenerActive(0), 0u);
}

TEST_F(PanelProcessTest, AStopSoonAfterTheStartCancelsTheCommandServer) {
  const uint16_t index = DefineQueueManagerOnly(true);
  ZYKURegSetConnectionIndexToStart(0, index);
  Child panel = Panel({"/H"});
  ASSERT_TRUE(WaitUntil([] { return ConnStartStatus() == 1; }, seconds(120)));
  ASSERT_TRUE(WaitUntil([&] { return TraceIndex("setdlg - starting cmd server (after delay)...") >= 0; }))
      << collector_.Lines().size() << (collector_.Lines().empty() ? "" : collector_.Lines().back());
  EXPECT_EQ(Ykpanel({"/T"}).Wait(seconds(120)), 0);
  EXPECT_EQ(panel.Wait(seconds(120)), 0);
  EXPECT_EQ(TraceIndex("setdlg - start the cmd server..."), -1);
  EXPECT_FALSE(QueueManagerRuns());
}

TEST_F(PanelProcessTest, AStopWithoutAFirstInstanceFindsWhatRuns) {
  const uint16_t index = DefineConnectionWithGroup(false);
  ZYKURegSetConnectionIndexToStart(0, index);
  Child panel = Panel({"/H"});
  ASSERT_TRUE(WaitUntil([] { return ConnStartStatus() == 1 && ZYKUIsListenerActive(0) == 1; }, seconds(120)));
  panel.Kill(9);
  EXPECT_NE(panel.Wait(seconds(30)), 0);

  SetConnStopStatus(255);
  EXPECT_EQ(Ykpanel({"/T"}).Wait(seconds(120)), 0);
  EXPECT_FALSE(QueueManagerRuns());
  EXPECT_EQ(ZYKUIsListenerActive(0), 0u);
  EXPECT_EQ(ConnStopStatus(), 0);
  EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", 0), 0u);
}

TEST_F(PanelProcessTest, AStopThatFailsIsReportedAsFailed) {
  const uint16_t index = DefineQueueManagerOnly();
  ZYKURegSetConnectionIndexToStart(0, index);
  Child panel = Panel({"/H"});
  ASSERT_TRUE(WaitUntil([] { return ConnStartStatus() == 1; }, seconds(120)));
  // The queue manager is ended behind the program's back.
  ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
  SetConnStopStatus(255);
  EXPECT_EQ(Ykpanel({"/T"}).Wait(seconds(120)), 0);
  EXPECT_EQ(panel.Wait(seconds(120)), 0);
  EXPECT_EQ(ConnStopStatus(), 2);
  EXPECT_TRUE(WaitUntil([&] { return !TraceLines("leaving Stop, retcode=2/9992").empty(); }));
}

TEST_F(PanelProcessTest, SigtermStopsTheActiveConnectionBeforeTheProgramEnds) {
  const uint16_t index = DefineQueueManagerOnly();
  ZYKURegSetConnectionIndexToStart(0, index);
  Child panel = Panel({"/H"});
  ASSERT_TRUE(WaitUntil([] { return ConnStartStatus() == 1 && PanelWindow() != 0; }, seconds(120)));
  panel.Kill(15);
  panel.Wait(seconds(120));
  EXPECT_FALSE(panel.running());
  EXPECT_FALSE(QueueManagerRuns());
  EXPECT_EQ(Dword("ActiveConnectionStatus").value_or(0), 0u);
  EXPECT_EQ(PanelWindow(), 0u);
}

// SIGTERM while the sheet's start runs on the worker: the program ends
// once the start has ended, with the connection stopped.
TEST_F(PanelProcessTest, SigtermDuringAStartStopsTheConnectionOnceItStarted) {
  const uint16_t index = DefineQueueManagerOnly();
  Child panel = Panel({});
  ASSERT_TRUE(WaitUntil([] { return PanelWindow() != 0; }, seconds(60)));
  os::PostMessage(PanelWindow(), os::RegisterWindowMessage("WM_ZYK_START_CONNECTION"), index, 0);
  // The daemon starts early in the start; the worker goes on for seconds.
  ASSERT_TRUE(WaitUntil([] { return api::ActiveDaemonPid() != 0; }, seconds(60)));
  panel.Kill(15);
  panel.Wait(seconds(120));
  EXPECT_FALSE(panel.running());
  EXPECT_TRUE(WaitUntil([] { return !QueueManagerRuns(); }, seconds(60)));
  EXPECT_EQ(Dword("ActiveConnectionStatus").value_or(0), 0u);
  EXPECT_EQ(PanelWindow(), 0u);
}

// SIGTERM while the box that says no connection is defined is open: the
// program ends, without opening its sheet after the box.
TEST_F(PanelProcessTest, SigtermWhileTheNoConnectionBoxIsOpenEndsTheProgram) {
  Child panel = Ykpanel({});
  ASSERT_TRUE(collector_.WaitForText("yksets - no connections defined", seconds(60)));
  panel.Kill(15);
  panel.Wait(seconds(60));
  EXPECT_FALSE(panel.running());
  EXPECT_EQ(PanelWindow(), 0u);
}

// --- The first instance in this process ------------------------------------------------------

TEST_F(PanelProcessTest, ACloseRequestReachesTheSheetUnderAnOpenDialog) {
  const uint16_t index = DefineQueueManagerOnly();
  ZYKURegSetConnectionIndexToStart(0, index);
  StandInParts parts;
  bool request_done = false;
  WhenModal(200, [&](Driver& dialog) {
    Child second = Ykpanel({"/MSG:16"});
    ProcessEvents(120000, [&] { return !second.running() || !dialog.window().IsOpen(); });
    ProcessEvents(120000, [&] { return !second.running(); });
    request_done = second.Wait(seconds(5)) == 0;
  });
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    EXPECT_TRUE(QueueManagerRuns());
    ui::Dialog over(200, &sheet.window());
    over.DoModal();
  });
  CSettingsApp settings({"/H"});
  EXPECT_EQ(settings.InitInstance(parts), 0);
  EXPECT_TRUE(request_done);
  EXPECT_FALSE(QueueManagerRuns());
  EXPECT_EQ(ConnStopStatus(), 0);
  EXPECT_EQ(PanelWindow(), 0u);
}

TEST_F(PanelProcessTest, TheProgramsSheetStartsOnTheWorkerUnderTheProgressDialog) {
  const uint16_t index = DefineQueueManagerOnly();
  ProgramParts parts;
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    EXPECT_EQ(static_cast<ui::PropertySheet&>(sheet.window()).GetPageCount(), 6);
    EXPECT_EQ(sheet.ActivePage(), 0);
    // The request returns once the start has ended on the worker.
    os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_START_CONNECTION"), index, 0,
                    120000);
    EXPECT_TRUE(QueueManagerRuns());
    EXPECT_EQ(ConnStartStatus(), 1);
    EXPECT_EQ(Dword("ActiveConnection"), index);
    EXPECT_TRUE(WaitUntil([&] { return TraceIndex("setdlg - leaving StartStopThread, retcode=0") >= 0; }));
    os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_STOP_CONNECTION"), 0, 0, 120000);
    EXPECT_FALSE(QueueManagerRuns());
    EXPECT_EQ(ConnStopStatus(), 0);
    sheet.Close();
  });
  CSettingsApp settings({});
  EXPECT_EQ(settings.InitInstance(parts), 0);
  EXPECT_EQ(PanelWindow(), 0u);
}

// A connection, its group and the group's sender that another program
// defines while the sheet is open, on a queue manager registered meanwhile
// too (false) or one the sheet knows from the start (true): a start asked
// for by the new connection's number brings in the queue manager with its
// channels and groups, or reads the known one's channels again, so the
// group's sender runs and delivers.
class DefinedWhileTheSheetIsOpenTest : public PanelProcessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DefinedWhileTheSheetIsOpenTest, TheNewConnectionStartsItsGroupsChannels) {
  if (GetParam()) {
    ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
    ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
    AddConnection("EARLIER", "QMA");
  } else {
    AddConnection("EARLIER", "");
  }
  ProgramParts parts;
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    const uint16_t index = DefineConnectionWithGroup(false);
    os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_START_CONNECTION"), index, 0,
                    120000);
    EXPECT_EQ(ConnStartStatus(), 1);
    EXPECT_EQ(Dword("ActiveConnection"), index);
    EXPECT_EQ(ZYKUIsListenerActive(0), 1u);
    ASSERT_EQ(PutPersistent("TO.B", 3), 0);
    EXPECT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == 3; }, seconds(60)));
    os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_STOP_CONNECTION"), 0, 0, 120000);
    EXPECT_FALSE(QueueManagerRuns());
    sheet.Close();
  });
  CSettingsApp settings({});
  EXPECT_EQ(settings.InitInstance(parts), 0);
}

INSTANTIATE_TEST_SUITE_P(QueueManager, DefinedWhileTheSheetIsOpenTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "KnownBefore" : "RegisteredMeanwhile"; });

// The command server of the program's own sheet, started by the delay
// timer after a start of CA (QMA alone, asking for the server).
class CommandServerUnderTheSheetTest : public PanelProcessTest {
 protected:
  // Runs `action` inside the sheet with the server serving.
  void RunWithCommandServer(const std::function<void(Driver&, CSetDlg&, CPagCmdSrv&)>& action) {
    index_ = DefineQueueManagerOnly(true);
    ProgramParts parts;
    CSettingsApp settings({});
    WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
      ASSERT_TRUE(Start(sheet, index_));
      CSetDlg& main = *settings.MainDialog;
      ASSERT_TRUE(Driver(main).FireTimer(kCommandServerTimer));
      auto& page = *static_cast<CPagCmdSrv*>(parts.CommandServerPage());
      ASSERT_TRUE(page.IsRunning());
      ASSERT_TRUE(Serves(page));
      action(sheet, main, page);
      os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_STOP_CONNECTION"), 0, 0, 120000);
      sheet.Close();
    });
    EXPECT_EQ(settings.InitInstance(parts), 0);
    EXPECT_FALSE(QueueManagerRuns());
    EXPECT_EQ(Dword("CmdServerActive").value_or(0), 0u);
  }
  static bool Start(Driver& sheet, uint16_t index) {
    os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_START_CONNECTION"), index, 0, 120000);
    return QueueManagerRuns() && ConnStartStatus() == 1;
  }
  static size_t LogLines(const CPagCmdSrv& page) {
    size_t count = 0;
    if (auto* log = page.Item<ui::TreeView>(726)) {
      for (ui::TreeItem item = log->GetRootItem(); item != 0; item = log->GetNextSiblingItem(item)) ++count;
    }
    return count;
  }
  // A message put on the command queue from outside is taken and answered
  // (not a request: the page logs that it could not be handled).
  bool Serves(const CPagCmdSrv& page) {
    const size_t before = LogLines(page);
    if (Run("ykrun", {"put", "QMA", "SYSTEM.ADMIN.COMMAND.QUEUE", "not a request"}) != 0) return false;
    return ProcessEvents(60000, [&] { return LogLines(page) > before; });
  }

  uint16_t index_ = 0;
};

// The queue manager killed under a serving command server: the stop of
// the connection stops the server as well, and the next start of the
// connection starts it again on the new queue manager.
TEST_F(CommandServerUnderTheSheetTest, AKilledQueueManagersServerStopsWithTheConnectionAndServesAfterTheNextStart) {
  RunWithCommandServer([&](Driver& sheet, CSetDlg& main, CPagCmdSrv& page) {
    ASSERT_EQ(::kill(static_cast<pid_t>(api::ActiveDaemonPid()), SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([] { return !QueueManagerRuns(); }, seconds(60)));
    os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_STOP_CONNECTION"), 0, 0, 120000);
    EXPECT_FALSE(page.IsRunning());
    EXPECT_EQ(Dword("CmdServerActive"), 0u);

    ASSERT_TRUE(Start(sheet, index_));
    ASSERT_TRUE(Driver(main).FireTimer(kCommandServerTimer));
    EXPECT_TRUE(page.IsRunning());
    EXPECT_EQ(Dword("CmdServerActive"), 1u);
    EXPECT_TRUE(Serves(page));
  });
}

// A second start of the connection that runs (another instance's "/SM"):
// the server goes on serving, and the record says it runs.
TEST_F(CommandServerUnderTheSheetTest, AStartOfTheRunningConnectionLeavesItsServerServing) {
  RunWithCommandServer([&](Driver& sheet, CSetDlg& main, CPagCmdSrv& page) {
    ASSERT_TRUE(Start(sheet, index_));
    EXPECT_EQ(Dword("CmdServerActive"), 1u);
    Driver(main).FireTimer(kCommandServerTimer);
    EXPECT_TRUE(page.IsRunning());
    EXPECT_EQ(Dword("CmdServerActive"), 1u);
    EXPECT_TRUE(Serves(page));
  });
}

// WM_CLOSE from another program (the uninstall hook's "/MSG:16") while the
// sheet's start runs on the worker: the stop and the end wait for the
// start, then the connection stops and the program ends.
TEST_F(PanelProcessTest, ACloseAskedDuringAStartStopsTheConnectionOnceItStarted) {
  const uint16_t index = DefineQueueManagerOnly();
  ProgramParts parts;
  bool asked = false;
  WhenModal(kProgressDialogTemplate, [&](Driver& progress) {
    os::PostMessage(PanelWindow(), os::WM_CLOSE, 0, 0);
    asked = progress.window().IsOpen();
  });
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_START_CONNECTION"), index, 0,
                    120000);
    EXPECT_EQ(ConnStartStatus(), 1);
  });
  CSettingsApp settings({});
  EXPECT_EQ(settings.InitInstance(parts), 0);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(QueueManagerRuns());
  EXPECT_EQ(ConnStopStatus(), 0);
  EXPECT_EQ(Dword("ActiveConnectionStatus").value_or(0), 0u);
  EXPECT_EQ(PanelWindow(), 0u);
}

// A sender of the group whose partner is down: the refresh that finds its
// program ended plans the restart and brings the next refresh forward to
// when the restart is due, instead of a whole refresh period later; that
// refresh restarts the sender.
TEST_F(PanelProcessTest, TheRefreshThatPlansARestartComesBackWhenItIsDue) {
  ASSERT_NO_FATAL_FAILURE(RecordGroupConnectionToStart(
      "DEFINE QLOCAL(QMC) USAGE(XMITQ)\n"
      "DEFINE CHANNEL(A.TO.C) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(QMC) SHORTRTY(5) SHORTTMR(30) LONGRTY(0) +\n"
      "  CONNAME('127.0.0.1(" + std::to_string(FreePort()) + ")')\n",
      {"A.TO.C"}));
  ProgramParts parts;
  CSettingsApp settings({"/H"});
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    CSetDlg& main = *settings.MainDialog;
    CYKConnection* connection = main.Model().GetActiveConnection();
    ASSERT_NE(connection, nullptr);
    CYKChannel* sender = connection->GetQueueManager()->FindChannel("A.TO.C");
    ASSERT_NE(sender, nullptr);
    os::SetClockForTests(os::Now());
    Driver timer(main);
    const int32_t limit = settings.RefreshTickLimit();
    EXPECT_EQ(limit, 900);
    // The first program tries once and ends; whichever refresh finds it so
    // (one may have run already) plans its restart, which a later refresh
    // makes.
    ASSERT_TRUE(WaitUntil([] { return rrxGetHwndFromClass("zykChannelWindowClass", 0) == 0; }, seconds(60)));
    for (int tick = 0; tick <= limit && sender->GetRestartTime() == 0; ++tick)
      ASSERT_TRUE(timer.FireTimer(kRefreshTimer));
    ASSERT_NE(sender->GetRestartTime(), 0);
    os::AdvanceClockForTests(std::chrono::seconds(31));
    for (int tick = 0; tick <= limit && sender->GetRestartTime() != 0; ++tick) timer.FireTimer(kRefreshTimer);
    ASSERT_EQ(sender->GetRestartTime(), 0);

    // The restarted program ends too. The timer's refresh that finds it so
    // plans the next restart and brings the refresh after it to its time.
    ASSERT_TRUE(WaitUntil([] { return rrxGetHwndFromClass("zykChannelWindowClass", 0) == 0; }, seconds(60)));
    for (int tick = 0; tick <= limit && sender->GetRestartTime() == 0; ++tick)
      ASSERT_TRUE(timer.FireTimer(kRefreshTimer));
    const time_t planned = sender->GetRestartTime();
    ASSERT_EQ(planned, static_cast<time_t>(os::NowSinceEpoch().seconds) + 30);
    EXPECT_EQ(settings.RefreshTickCount(), limit - 30);
    os::AdvanceClockForTests(std::chrono::seconds(31));
    for (int tick = 0; tick <= 30 && sender->GetRestartTime() == planned; ++tick) timer.FireTimer(kRefreshTimer);
    EXPECT_EQ(sender->GetRestartTime(), 0);
    os::ResetClockForTests();
    os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_STOP_CONNECTION"), 0, 0, 120000);
  });
  EXPECT_EQ(settings.InitInstance(parts), 0);
  EXPECT_FALSE(QueueManagerRuns());
}

// The group's start asks for the next refresh a few seconds after it, to
// see what became of its channels: the refresh timer started at the end of
// the start keeps that, rather than waiting a whole refresh period.
TEST_F(PanelProcessTest, TheFirstRefreshComesAFewSecondsAfterTheGroupStarted) {
  ASSERT_NO_FATAL_FAILURE(RecordGroupConnectionToStart("", {}));
  StandInParts parts;
  CSettingsApp settings({"/H"});
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    CSetDlg& main = *settings.MainDialog;
    ASSERT_NE(main.Model().GetActiveConnection(), nullptr);
    EXPECT_EQ(settings.RefreshTickLimit(), 900);
    Driver timer(main);
    const int before = parts.refreshes;
    for (int tick = 0; tick < 6; ++tick) ASSERT_TRUE(timer.FireTimer(kRefreshTimer));
    EXPECT_EQ(parts.refreshes, before + 1);
    os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_STOP_CONNECTION"), 0, 0, 120000);
  });
  EXPECT_EQ(settings.InitInstance(parts), 0);
  EXPECT_FALSE(QueueManagerRuns());
}

TEST_F(PanelProcessTest, TheConnectionRecordedToStartStartsBeforeTheSheetShows) {
  const uint16_t index = DefineQueueManagerOnly();
  ZYKURegSetConnectionIndexToStart(0, index);
  StandInParts parts;
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    EXPECT_TRUE(sheet.window().IsWindowVisible());
    EXPECT_TRUE(QueueManagerRuns());
    EXPECT_EQ(Dword("ConnectionToStart").value_or(0), 0u);
    EXPECT_EQ(Dword("ActiveConnection"), index);
    EXPECT_EQ(ConnStartStatus(), 1);
    // No sheet was shown yet: the start ran inline.
    EXPECT_EQ(parts.progress_runs, 0);
    AnswerBox(ui::IDYES);
    sheet.Close();
  });
  CSettingsApp settings({});
  EXPECT_EQ(settings.InitInstance(parts), 0);
  EXPECT_FALSE(QueueManagerRuns());
  // Nothing is left to start for the applet.
  EXPECT_EQ(Dword("ConnectionToStart").value_or(0), 0u);
}

TEST_F(PanelProcessTest, AChannelTheLibraryCouldNotStartIsMarkedInTheModel) {
  const uint16_t index = DefineQueueManagerOnly();
  ASSERT_EQ(Run("ykrun", {"start", "QMA"}), 0);
  ASSERT_EQ(Play("DEFINE CHANNEL(A.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(SYSTEM.DEFAULT.LOCAL.QUEUE) "
                 "CONNAME('127.0.0.1(1)')\n"),
            0);
  ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
  ZYKURegSetConnectionIndexToStart(0, index);
  StandInParts parts;
  CSettingsApp settings({"/H"});
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    CYKQueueManager* qmgr = settings.MainDialog->Model().FindQueueManager(config::testing::Field("QMA"));
    ASSERT_NE(qmgr, nullptr);
    qmgr->LoadChannels(0);
    CYKChannel* channel = qmgr->FindChannel("A.TO.B");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetNotStarted(), nullptr);
    CommBuffer* buffer = yk::ipc::OpenCommBuffer();
    ASSERT_NE(buffer, nullptr);
    std::snprintf(buffer->NotStartedChannel, sizeof buffer->NotStartedChannel, "%-20s", "A.TO.B");
    os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("ZYKChannelNotStarted"), 0, 0);
    EXPECT_NE(channel->GetNotStarted(), nullptr);
    os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_STOP_CONNECTION"), 0, 0, 120000);
  });
  EXPECT_EQ(settings.InitInstance(parts), 0);
  EXPECT_FALSE(QueueManagerRuns());
}

TEST_F(PanelProcessTest, OkAndCancelHideAnActiveSheetAndTheCloseBoxAsksBeforeItStops) {
  const uint16_t index = DefineQueueManagerOnly();
  StandInParts parts;
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    auto& window = static_cast<CShtSet&>(sheet.window());
    // A start asked of the visible sheet runs on the worker behind the
    // progress window, and the request returns when it has ended.
    os::SendMessage(window.handle(), os::RegisterWindowMessage("WM_ZYK_START_CONNECTION"), index, 0, 120000);
    EXPECT_EQ(parts.progress_runs, 1);
    ASSERT_TRUE(QueueManagerRuns());
    EXPECT_EQ(ConnStartStatus(), 1);
    parts.calls.clear();
    sheet.Ok();
    EXPECT_FALSE(window.IsWindowVisible());
    EXPECT_EQ(window.Shown, 0);
    EXPECT_EQ(parts.calls, std::vector<std::string>{"HidePages"});
    os::SendMessage(window.handle(), os::RegisterWindowMessage("WM_ZYK_OPEN_PROPERTIES"), 0, 0);
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_EQ(window.Shown, 1);
    sheet.Cancel();
    EXPECT_FALSE(window.IsWindowVisible());
    os::SendMessage(window.handle(), os::RegisterWindowMessage("WM_ZYK_OPEN_PROPERTIES"), 0, 0);

    AnswerBox(ui::IDNO);
    sheet.Close();
    EXPECT_TRUE(window.IsOpen());
    EXPECT_TRUE(QueueManagerRuns());
    AnswerBox(ui::IDYES);
    sheet.Close();
  });
  CSettingsApp settings({});
  EXPECT_EQ(settings.InitInstance(parts), 0);
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[0].string_id, 946u);
  EXPECT_EQ(boxes()[0].default_button, 1);
  EXPECT_FALSE(QueueManagerRuns());
  EXPECT_EQ(Dword("ActiveConnectionStatus").value_or(0), 0u);
  EXPECT_EQ(ConnStopStatus(), 0);
}

using ProductValues = std::map<std::string, std::pair<os::RegType, std::string>>;

// Every value of the product key, as type and bytes.
ProductValues ReadProductValues() {
  ProductValues values;
  const os::RegistryKey key = os::RegistryKey::Open(os::kProductKey);
  for (const std::string& name : key.EnumValues()) {
    const auto value = key.QueryValue(name);
    if (value) values[name] = {value->type, value->bytes};
  }
  return values;
}

// The names of the values written, added or removed since `before`.
std::vector<std::string> ChangedSince(const ProductValues& before) {
  const ProductValues now = ReadProductValues();
  std::vector<std::string> changed;
  for (const auto& [name, value] : now) {
    const auto found = before.find(name);
    if (found == before.end() || found->second != value) changed.push_back(name);
  }
  for (const auto& [name, value] : before) {
    if (now.count(name) == 0) changed.push_back(name);
  }
  return changed;
}

// Looking at the sheet changes no setting: every page visited, then Apply
// and OK, leave the product key as it was, with and without the applet's
// record of a definition file, and with the settings the user never set
// missing (as after `ykrun apply`).
TEST_F(PanelProcessTest, PagesTheUserDidNotChangeWriteNothing) {
  DefineQueueManagerOnly();
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite);
  for (bool applet_ran : {false, true}) {
    SCOPED_TRACE(applet_ran ? "the applet applied a definition file" : "no definition file applied");
    for (const char* name : {"ShowStatusIcon", "RefreshRate", "ShowConnection", "ShowSmallIcons", "StartSrvTrace"})
      key.DeleteValue(name);
    if (applet_ran) {
      ASSERT_EQ(key.SetBinary("CreateYKDDate", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)),
                os::RegStatus::Ok);
    }
    ProgramParts parts;
    ProductValues before;
    WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
      before = ReadProductValues();
      const int pages = static_cast<ui::PropertySheet&>(sheet.window()).GetPageCount();
      for (int page = 0; page < pages; ++page) {
        ASSERT_TRUE(sheet.ClickPage(page));
        if (page == 2) {  // the options page shows a missing "ShowStatusIcon" as the applet reads it,
                          // unchecked before the applet has ever run
          EXPECT_EQ(sheet.Check(576), applet_ran ? 1 : 0);
          EXPECT_EQ(sheet.IsEnabled(576), applet_ran);
        }
      }
      EXPECT_FALSE(sheet.IsEnabled(ui::ID_APPLY_NOW));
      sheet.Click(ui::ID_APPLY_NOW);
      EXPECT_EQ(ChangedSince(before), std::vector<std::string>{});
      sheet.Ok();
    });
    CSettingsApp settings({});
    EXPECT_EQ(settings.InitInstance(parts), 0);
    EXPECT_EQ(ChangedSince(before), std::vector<std::string>{});
    EXPECT_EQ(boxes().size(), 0u);
  }
}

// QMA stopped and started again by another program while the sheet shows
// the running connection `name` of record `index`: the refresh finds the
// connection running, and the components page, shown again, lists the
// queues the queue manager holds now (one defined after the restart among
// them) and reads a queue's depth through the new connection.
void PanelProcessTest::CheckTreesFollowARestartOutside(uint16_t index) {
  ProgramParts parts;
  CSettingsApp settings({});
  WhenModal(kAnyPropertySheet, [&](Driver& sheet) {
    const auto stop_and_close = [&] {
      os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_STOP_CONNECTION"), 0, 0, 120000);
      sheet.Close();
    };
    if (!QueueManagerRuns())
      os::SendMessage(sheet.window().handle(), os::RegisterWindowMessage("WM_ZYK_START_CONNECTION"), index, 0,
                      120000);
    CSetDlg& main = *settings.MainDialog;
    CYKConnection* connection = main.Model().GetActiveConnection();
    if (!QueueManagerRuns() || connection == nullptr) {
      ADD_FAILURE() << "the connection did not start";
      return stop_and_close();
    }
    CYKQueueManager* qmgr = connection->GetQueueManager();
    EXPECT_TRUE(sheet.ClickPage(1));
    EXPECT_NE(sheet.FindTreeItem(CPagComp::kTree, "CA/QMA/SYSTEM.ADMIN.COMMAND.QUEUE"), 0u);

    EXPECT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
    EXPECT_EQ(Run("ykrun", {"start", "QMA"}), 0);
    EXPECT_EQ(Play("DEFINE QLOCAL(AFTER.Q)\n"), 0);
    EXPECT_EQ(Run("ykrun", {"put", "QMA", "AFTER.Q", "one"}), 0);

    main.HandleRefreshTick();
    EXPECT_EQ(qmgr->GetStatus(), kStatusRunning);
    EXPECT_NE(connection->GetStatus(), kStatusError);
    EXPECT_TRUE(sheet.ClickPage(0));
    EXPECT_TRUE(sheet.ClickPage(1));
    EXPECT_NE(sheet.FindTreeItem(CPagComp::kTree, "CA/QMA/AFTER.Q"), 0u)
        << ::testing::PrintToString(sheet.TreePaths(CPagComp::kTree));
    if (CYKQueue* queue = qmgr->FindQueue(PadField("AFTER.Q", 48)); queue != nullptr) {
      queue->LoadYKAttributes();
      EXPECT_EQ(queue->CurrentDepth, 1);
    }
    stop_and_close();
  });
  EXPECT_EQ(settings.InitInstance(parts), 0);
  EXPECT_FALSE(QueueManagerRuns());
}

TEST_F(PanelProcessTest, TheTreesFollowAQueueManagerStartedAgainByAnotherProgram) {
  CheckTreesFollowARestartOutside(DefineQueueManagerOnly());
}

TEST_F(PanelProcessTest, TheTreesOfAGroupConnectionFollowAQueueManagerStartedAgainByAnotherProgram) {
  ASSERT_NO_FATAL_FAILURE(RecordGroupConnectionToStart("", {}));
  CheckTreesFollowARestartOutside(0);
}

}  // namespace
}  // namespace yk::panel::testing
