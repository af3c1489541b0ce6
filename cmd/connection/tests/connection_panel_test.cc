// ykconnstart and ykconnend with the real administration program: the
// build's utilities, ykpanel (offscreen) and daemon in a fresh installation,
// with a queue manager the build's ykrun made and a connection of it, and a
// trace collector that shows which caller windows ykpanel took on.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/installation.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "lib/os/window.h"
#include "testing/yk_testing.h"
#include "yk/ykcfg.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using yk::testing::Child;
using yk::testing::WaitUntil;

constexpr char kPanelCaption[] = "Yarkon Properties";

class ConnectionPanelTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ASSERT_NE(yk::ipc::OpenCommBuffer(), nullptr);
    ASSERT_EQ(yk::os::RegistryKey::Create(yk::os::kProductKey).SetString("chLanguage", "E"), yk::os::RegStatus::Ok);
    ASSERT_EQ(Program("ykrun", {"start", "QM1"}), 0);
    ASSERT_EQ(Program("ykrun", {"stop", "QM1"}), 0);
    yk::config::testing::RegisterConnection("QM1", "QM1");
    ASSERT_TRUE(collector_.Start());
  }
  void TearDown() override {
    collector_.Stop();
    // A failed row may leave the queue manager running.
    if (QueueManagerRuns()) Program("ykrun", {"stop", "QM1"});
    yk::ipc::CloseCommBuffer();
    InstallationTest::TearDown();
  }

  static int Program(const std::string& name, const std::vector<std::string>& args) {
    return Child::StartProgram(yk::testing::ProgramDir() + "/" + name, args).Wait(seconds(180));
  }
  struct Output {
    int code = -1;
    std::string out;
  };
  static Output Run(const std::string& name, const std::vector<std::string>& args) {
    Output output;
    ::testing::internal::CaptureStdout();
    output.code = Program(name, args);
    output.out = ::testing::internal::GetCapturedStdout();
    return output;
  }
  static bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  static CommBuffer& comm() { return *pCommBuffer; }
  static bool QueueManagerRuns() { return ZYKUIsQueueManagerActive(0) == 1; }

  // The process of the published administration window, when it is live.
  static std::optional<yk::os::ProcessId> PanelProcess() {
    const std::optional<yk::os::WindowOwner> owner = yk::os::GetWindowOwner(comm().PanelWindow);
    if (!owner) return std::nullopt;
    return yk::os::ProcessFromPid(owner->pid);
  }
  // The trace lines so far that contain `part`.
  std::vector<std::string> TraceLines(const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : collector_.Lines())
      if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
  }
  // The trace text of ykpanel taking `window` on as a status subscriber.
  static std::string Subscription(uint32_t window) {
    char text[64];
    std::snprintf(text, sizeof text, "HandleStatusMsgsRequired, fAdd=1, hwnd=%08x", window);
    return text;
  }

  // A window that writes each WM_ZYK_CONNECTION_STATUS it gets to
  // "caller.log" (the role of connection_test.cc); its handle.
  uint32_t StartCaller(Child* child) {
    fs::remove(home() + "/caller.window");
    *child = Child::StartRole("caller_window");
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(home() + "/caller.window"); }));
    uint32_t window = 0;
    std::ifstream(home() + "/caller.window") >> window;
    return window;
  }
  std::vector<std::string> CallerLines() const {
    std::vector<std::string> lines;
    std::ifstream file(home() + "/caller.log");
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // A loopback port that nothing listens on (bound by the system, closed).
  static uint16_t DeadPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
    ::close(socket);
    return port;
  }
  // QM1's sender QM1.TO.QM2 to a partner that does not exist, in the group
  // QM1.CHANNELS (no listener) of the connection SENDING; the sender
  // waits ten minutes for its next try while the connection runs.
  void DefineRetryingSender() {
    ASSERT_EQ(Program("ykrun", {"start", "QM1"}), 0);
    const std::string script = home() + "/sender.tst";
    std::ofstream(script) << "DEFINE QLOCAL(QM2) REPLACE USAGE(XMITQ)\n"
                             "DEFINE CHANNEL(QM1.TO.QM2) CHLTYPE(SDR) TRPTYPE(TCP) REPLACE XMITQ(QM2) +\n"
                             "  CONNAME('127.0.0.1("
                          << DeadPort() << ")') SHORTRTY(10) SHORTTMR(600) LONGRTY(0)\n";
    ASSERT_EQ(Program("ykscript", {script}), 0);
    ASSERT_EQ(Program("ykrun", {"stop", "QM1"}), 0);
    ChannelGroupRecord group = yk::config::testing::GroupRequest("QM1.CHANNELS", "QM1");
    group.ChannelCount = 1;
    std::memcpy(group.Channels[0], yk::config::testing::Field("QM1.TO.QM2", 20).data(), 20);
    ASSERT_EQ(ZYKURegAddChannelGroup(0, &group), 0);
    yk::config::testing::RegisterConnection("SENDING", "QM1", "QM1.CHANNELS");
  }

  yk::trace::testing::TestCollector collector_;
};

TEST_F(ConnectionPanelTest, AHiddenAdministrationProgramRunsTheConnectionUntilItsLastUserEndsIt) {
  // A caller window that is gone is not handed on.
  Child gone;
  const uint32_t dead = StartCaller(&gone);
  gone.Kill();
  gone.Wait();
  ASSERT_TRUE(WaitUntil([&] { return !yk::os::IsWindow(dead); }));

  const Output started = Run("ykconnstart", {"QM1", "/HWND:" + std::to_string(dead)});
  ASSERT_EQ(started.code, 0) << started.out;
  EXPECT_TRUE(Holds(started.out, "Connection 'QM1' has started.")) << started.out;
  EXPECT_TRUE(QueueManagerRuns());
  EXPECT_EQ(comm().ConnUseCount, 1);
  EXPECT_EQ(ZYKURegGetActiveConnectionStatus(0), 2);
  ASSERT_TRUE(WaitUntil([] { return yk::os::IsWindow(comm().PanelWindow); }));
  const std::optional<yk::os::ProcessId> panel = PanelProcess();
  ASSERT_TRUE(panel.has_value());
  // The program's start traced before its connection's start: by now it
  // would have taken the window on.
  ASSERT_TRUE(WaitUntil([&] { return !TraceLines("setdlg - starting connection...").empty(); }));
  EXPECT_TRUE(TraceLines(Subscription(dead)).empty());

  // A second user: already started; a live caller hears the running state.
  Child caller;
  const uint32_t window = StartCaller(&caller);
  const Output again = Run("ykconnstart", {"QM1", "/HWND:" + std::to_string(window)});
  EXPECT_EQ(again.code, 0) << again.out;
  EXPECT_TRUE(Holds(again.out, "Connection 'QM1' is already started.")) << again.out;
  EXPECT_EQ(comm().ConnUseCount, 2);
  EXPECT_TRUE(WaitUntil([&] {
    for (const std::string& line : CallerLines())
      if (line.rfind("status 2 ", 0) == 0) return true;
    return false;
  })) << CallerLines().size();
  EXPECT_TRUE(WaitUntil([&] { return TraceLines(Subscription(window)).size() == 1; }));

  // The first end leaves it to the other user.
  const Output first_end = Run("ykconnend", {});
  EXPECT_EQ(first_end.code, 0) << first_end.out;
  EXPECT_EQ(comm().ConnUseCount, 1);
  EXPECT_TRUE(QueueManagerRuns());
  EXPECT_TRUE(yk::os::IsAlive(*panel));

  // The last end stops it, and the hidden program ends with it.
  const Output last_end = Run("ykconnend", {});
  EXPECT_EQ(last_end.code, 0) << last_end.out;
  EXPECT_TRUE(Holds(last_end.out, "Connection 'QM1' has ended.")) << last_end.out;
  EXPECT_FALSE(QueueManagerRuns());
  EXPECT_EQ(comm().ConnUseCount, 0);
  EXPECT_EQ(ZYKURegGetActiveConnectionStatus(0), 0);
  EXPECT_TRUE(WaitUntil([&] { return !yk::os::IsAlive(*panel) && comm().PanelWindow == 0; }, seconds(60)));
}

TEST_F(ConnectionPanelTest, AConnectionWhoseSenderRetriesHasStartedAndIsThenAlreadyStarted) {
  DefineRetryingSender();
  const Output started = Run("ykconnstart", {"SENDING"});
  EXPECT_EQ(started.code, 0) << started.out;
  EXPECT_TRUE(Holds(started.out, "Connection 'SENDING' has started.")) << started.out;
  EXPECT_TRUE(QueueManagerRuns());
  EXPECT_EQ(comm().ConnUseCount, 1);
  // Up, with its sender still retrying: in transition. A sender program
  // that has not yet tried its partner counts as running until the next
  // refresh of the status.
  EXPECT_TRUE(WaitUntil([] { return ZYKURegGetActiveConnectionStatus(0) == 1; }, seconds(60)))
      << ZYKURegGetActiveConnectionStatus(0);

  // Nothing starts or stops now: the second start finds it started.
  const Output again = Run("ykconnstart", {"SENDING"});
  EXPECT_EQ(again.code, 0) << again.out;
  EXPECT_TRUE(Holds(again.out, "Connection 'SENDING' is already started.")) << again.out;
  EXPECT_EQ(comm().ConnUseCount, 2);

  EXPECT_EQ(Run("ykconnend", {}).code, 0);
  const Output ended = Run("ykconnend", {});
  EXPECT_EQ(ended.code, 0) << ended.out;
  EXPECT_TRUE(Holds(ended.out, "Connection 'SENDING' has ended.")) << ended.out;
  EXPECT_FALSE(QueueManagerRuns());
}

TEST_F(ConnectionPanelTest, AnAdministrationProgramTheUserOpenedStaysAfterTheEnd) {
  Child panel = Child::StartProgram(yk::testing::ProgramDir() + "/ykpanel");
  ASSERT_TRUE(WaitUntil([] { return yk::os::IsWindow(comm().PanelWindow); }, seconds(60)));
  const uint32_t sheet = comm().PanelWindow;
  EXPECT_EQ(yk::os::FindWindow("", kPanelCaption), sheet);

  const Output started = Run("ykconnstart", {"QM1"});
  ASSERT_EQ(started.code, 0) << started.out;
  EXPECT_TRUE(QueueManagerRuns());
  const Output ended = Run("ykconnend", {});
  EXPECT_EQ(ended.code, 0) << ended.out;
  EXPECT_TRUE(Holds(ended.out, "Connection 'QM1' has ended.")) << ended.out;
  EXPECT_FALSE(QueueManagerRuns());

  EXPECT_TRUE(panel.running());
  EXPECT_EQ(comm().PanelWindow, sheet);
  EXPECT_TRUE(yk::os::IsWindow(sheet));
  yk::os::SendMessage(sheet, yk::os::WM_CLOSE, 0, 0);
  EXPECT_EQ(panel.Wait(seconds(60)), 0);
}

// A definition file applied by another program while the connection runs
// does not delete it: the utilities go on naming it, and once it has ended
// the same file deletes it.
TEST_F(ConnectionPanelTest, TheConnectionThatRunsIsNotDeletedByADefinitionFile) {
  yk::config::testing::RegisterConnection("OTHER", "QM1");
  const Output started = Run("ykconnstart", {"QM1"});
  ASSERT_EQ(started.code, 0) << started.out;
  const std::string file = home() + "/delete.ykd";
  std::ofstream(file) << "[Component_1]\nComponentType=CONNECTION\nName=QM1\nDelete=YES\nConfirmDelete=YES\n";
  const Output refused = Run("ykrun", {"apply", file, home() + "/delete.log"});
  EXPECT_EQ(refused.code, 1) << refused.out;
  EXPECT_TRUE(Holds(refused.out, "Connection QM1 could not be deleted (code 6).")) << refused.out;
  EXPECT_NE(ZYKUDoesConnExist(0, yk::config::testing::Field("QM1").c_str()), 0);

  const Output other = Run("ykconnstart", {"OTHER"});
  EXPECT_EQ(other.code, 80) << other.out;
  EXPECT_TRUE(Holds(other.out, "'QM1'")) << other.out;
  const Output again = Run("ykconnstart", {"QM1"});
  EXPECT_EQ(again.code, 0) << again.out;
  EXPECT_TRUE(Holds(again.out, "Connection 'QM1' is already started.")) << again.out;
  EXPECT_EQ(Run("ykconnend", {}).code, 0);
  const Output ended = Run("ykconnend", {});
  EXPECT_EQ(ended.code, 0) << ended.out;
  EXPECT_TRUE(Holds(ended.out, "Connection 'QM1' has ended.")) << ended.out;

  ASSERT_TRUE(WaitUntil([] { return ZYKURegGetActiveConnectionStatus(0) == 0 && !QueueManagerRuns(); }));
  const Output deleted = Run("ykrun", {"apply", file, home() + "/delete.log"});
  EXPECT_EQ(deleted.code, 0) << deleted.out;
  EXPECT_EQ(ZYKUDoesConnExist(0, yk::config::testing::Field("QM1").c_str()), 0);
}

TEST_F(ConnectionPanelTest, AStopThatFailsBehindTheProgramIsReportedAsNotEnded) {
  const Output started = Run("ykconnstart", {"QM1"});
  ASSERT_EQ(started.code, 0) << started.out;
  ASSERT_TRUE(WaitUntil([] { return yk::os::IsWindow(comm().PanelWindow); }));
  const std::optional<yk::os::ProcessId> panel = PanelProcess();
  ASSERT_TRUE(panel.has_value());

  // The queue manager is ended behind the program's back: its stop fails.
  ASSERT_EQ(Program("ykrun", {"stop", "QM1"}), 0);
  const Output ended = Run("ykconnend", {});
  EXPECT_EQ(ended.code, 91) << ended.out;
  EXPECT_TRUE(Holds(ended.out, "Connection 'QM1' could not be ended.")) << ended.out;
  EXPECT_EQ(comm().ConnStopStatus, 2);
  EXPECT_TRUE(WaitUntil([&] { return !yk::os::IsAlive(*panel); }, seconds(60)));
}

}  // namespace
