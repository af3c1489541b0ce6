// ykconnstart and ykconnend as programs, each test in its own installation
// with its own program directory: the utilities and their language library
// copied, the other libraries linked, and "ykpanel" a stand-in that runs
// this test program's "fake_panel" role.
//
// The fake administration program answers as the real one does, by the
// CommBuffer's status words, with what the test scripted in "panel.script"
// of the installation ("start=<answer>", "stop=<answer>", an answer
// "none" ends it without answering), and writes each start and each
// message it gets as a line of "panel.log". Started by the test it
// publishes a window as CommBuffer.PanelWindow; started with "/H" or "/T" it
// answers the start or stop of the connection to start and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "gui/ui/resource_library.h"
#include "lib/api/qmgr_rpc_wire.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/installation.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "lib/os/window.h"
#include "testing/string_ids.h"
#include "testing/yk_testing.h"
#include "yk/ykcfg.h"

namespace {

namespace fs = std::filesystem;
using yk::testing::Child;

std::string PanelLog() { return yk::os::HomeDir() + "/panel.log"; }

void Log(const std::string& line) { std::ofstream(PanelLog(), std::ios::app) << line << "\n"; }

// The scripted answer for "start" or "stop": a number, or -1 for "none".
std::optional<int> Scripted(const std::string& what) {
  std::ifstream script(yk::os::HomeDir() + "/panel.script");
  for (std::string line; std::getline(script, line);) {
    if (line.rfind(what + "=", 0) != 0) continue;
    const std::string value = line.substr(what.size() + 1);
    return value == "none" ? -1 : std::stoi(value);
  }
  return std::nullopt;
}

std::atomic_ref<uint16_t> Half(uint16_t& field) { return std::atomic_ref<uint16_t>(field); }

// Answers a start (ConnStartStatus) or stop (ConnStopStatus, and the use
// count cleared, as the real program does); ends the process for "none".
void Answer(const std::string& what) {
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  const int answer = Scripted(what).value_or(what == "start" ? 1 : 0);
  if (answer < 0) std::_Exit(0);
  if (what == "start") {
    Half(buffer->ConnStartStatus).store(static_cast<uint16_t>(answer));
  } else {
    Half(buffer->ConnStopStatus).store(static_cast<uint16_t>(answer));
    Half(buffer->ConnUseCount).store(0);
  }
}

YK_CHILD_ROLE(fake_panel) {
  std::string line = "started";
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  Log(line);
  yk::ipc::OpenCommBuffer();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "/H") == 0) {
      uint16_t slot = 0;
      ZYKURegGetConnectionIndexToStart(0, &slot);
      Log("hidden start " + std::to_string(slot));
      Answer("start");
      return 0;
    }
    if (std::strcmp(argv[i], "/T") == 0) {
      Answer("stop");
      return 0;
    }
  }
  const uint32_t start = yk::os::RegisterWindowMessage("WM_ZYK_START_CONNECTION");
  const uint32_t stop = yk::os::RegisterWindowMessage("WM_ZYK_STOP_CONNECTION");
  const uint32_t subscribe = yk::os::RegisterWindowMessage("WM_ZYK_STATUS_MSGS_REQUIRED");
  yk::os::RegisterWindowClass("FakePanel", [=](yk::os::WindowHandle window, uint32_t message, uint32_t wParam,
                                               int32_t lParam) -> int32_t {
    if (message == start) {
      Log("start " + std::to_string(wParam));
      Answer("start");
      return 0;
    }
    if (message == stop) {
      Log("stop");
      Answer("stop");
      return 0;
    }
    if (message == subscribe) {
      Log("subscribe " + std::to_string(wParam) + " " + std::to_string(lParam));
      return 1;
    }
    return yk::os::DefaultWindowProcedure(window, message, wParam, lParam);
  });
  const yk::os::WindowHandle window = yk::os::CreateWindow("FakePanel", "Fake administration program");
  if (window == 0 || ZYKUSetPropertiesDlgWindowHandle(0, window) != 0) return 3;
  return yk::os::RunMessageLoop();
}

// A caller's window that writes the status messages it gets to
// "caller.log" and its handle to "caller.window".
YK_CHILD_ROLE(caller_window) {
  const uint32_t status = yk::os::RegisterWindowMessage("WM_ZYK_CONNECTION_STATUS");
  yk::os::RegisterWindowClass("Caller", [=](yk::os::WindowHandle window, uint32_t message, uint32_t wParam,
                                            int32_t lParam) -> int32_t {
    if (message == status)
      std::ofstream(yk::os::HomeDir() + "/caller.log", std::ios::app)
          << "status " << wParam << " " << lParam << "\n";
    return yk::os::DefaultWindowProcedure(window, message, wParam, lParam);
  });
  const yk::os::WindowHandle window = yk::os::CreateWindow("Caller", "Caller");
  if (window == 0) return 3;
  std::ofstream(yk::os::HomeDir() + "/caller.window.tmp") << window;
  fs::rename(yk::os::HomeDir() + "/caller.window.tmp", yk::os::HomeDir() + "/caller.window");
  return yk::os::RunMessageLoop();
}

struct Output {
  int code = -1;
  std::string out;
};

class ConnectionUtilityTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    ASSERT_NE(yk::ipc::OpenCommBuffer(), nullptr);
    SetString("chLanguage", "E");
    bin_ = home() + "/bin";
    fs::create_directories(bin_);
    const std::string built = yk::testing::ProgramDir();
    for (const char* file : {"ykconnstart", "ykconnend", "libzyktktew.so"})
      fs::copy_file(built + "/" + file, bin_ + "/" + file);
    for (const fs::directory_entry& entry : fs::directory_iterator(built)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("lib", 0) == 0 && name.ends_with(".so") && !fs::exists(bin_ + "/" + name))
        fs::create_symlink(entry.path(), bin_ + "/" + name);
    }
    const std::string panel = bin_ + "/ykpanel";
    std::ofstream(panel) << "#!/bin/sh\nexec '" << yk::os::ProgramPath() << "' --yk-child=fake_panel \"$@\"\n";
    fs::permissions(panel, fs::perms::owner_all);
  }
  void TearDown() override {
    yk::ipc::CloseCommBuffer();
    InstallationTest::TearDown();
  }

  void SetString(const std::string& name, const std::string& value) {
    ASSERT_EQ(yk::os::RegistryKey::Create(yk::os::kProductKey).SetString(name, value), yk::os::RegStatus::Ok);
  }
  uint16_t AddConnection(const std::string& name) { return yk::config::testing::RegisterConnection(name, ""); }
  void SetActive(uint16_t index, uint16_t status) {
    ASSERT_EQ(ZYKURegSetActiveConnectionIndex(0, index), 0);
    ASSERT_EQ(ZYKURegSetActiveConnectionStatus(0, status), 0);
  }
  void Script(const std::string& text) { std::ofstream(home() + "/panel.script") << text; }
  CommBuffer& comm() { return *pCommBuffer; }

  // A fake administration program with a published window.
  Child StartPanel() {
    const uint32_t before = comm().PanelWindow;
    Child child = Child::StartRole("fake_panel");
    EXPECT_TRUE(yk::testing::WaitUntil(
        [&] { return comm().PanelWindow != before && comm().PanelWindow != 0 && yk::os::IsWindow(comm().PanelWindow); }));
    return child;
  }
  // A caller's window; its handle.
  uint32_t StartCaller(Child* child) {
    *child = Child::StartRole("caller_window");
    EXPECT_TRUE(yk::testing::WaitUntil([&] { return fs::exists(home() + "/caller.window"); }));
    uint32_t window = 0;
    std::ifstream(home() + "/caller.window") >> window;
    return window;
  }
  // A queue manager counts as running: the daemon's words name a live
  // process that holds the daemon's endpoint.
  void QueueManagerRuns() {
    if (!daemon_endpoint_) daemon_endpoint_.emplace(yk::qmgr_rpc::kEndpoint);
    ASSERT_TRUE(daemon_endpoint_->ok());
    comm().DaemonPid = static_cast<uint32_t>(yk::os::CurrentProcess().pid);
    comm().QMgrActive = 1;
  }

  Output Run(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& environment = {}) {
    Output output;
    ::testing::internal::CaptureStdout();
    output.code = Child::StartProgram(bin_ + "/" + program, args, environment).Wait(std::chrono::seconds(100));
    output.out = ::testing::internal::GetCapturedStdout();
    return output;
  }
  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> PanelLines() const { return Lines(home() + "/panel.log"); }
  static bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  std::string bin_;
  std::optional<yk::testing::EndpointHolder> daemon_endpoint_;
};

TEST_F(ConnectionUtilityTest, ArgumentsAndNamesThatStartNothing) {
  AddConnection("QM1");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"ykconnstart", {}, 82, {"Usage: ykconnstart", "case-sensitive"}},
      {"ykconnstart", {"/?"}, 0, {"ykconnstart - starts", "Usage: ykconnstart"}},
      {"ykconnstart", {"?"}, 0, {"ykconnstart - starts"}},
      {"ykconnstart", {"NOPE"}, 81, {"There is no connection named 'NOPE'."}},
      {"ykconnstart", {"qm1"}, 81, {"There is no connection named 'qm1'."}},
      {"ykconnstart", {""}, 82, {"Usage: ykconnstart"}},
      {"ykconnstart", {"   "}, 82, {"Usage: ykconnstart"}},
      {"ykconnstart", {"\t"}, 82, {"Usage: ykconnstart"}},
      {"ykconnstart", {" \t\n\v\f\r"}, 82, {"Usage: ykconnstart"}},
      // Control bytes, a lone C1 character and a stray byte reach the
      // terminal escaped; a backslash is escaped so that no escape is faked.
      {"ykconnstart",
       {"A\x1b]0;T\x07\tB\xc2\x9b\xff\\\xc3\xa9"},
       81,
       {"There is no connection named 'A\\x1B]0;T\\x07\\x09B\\xC2\\x9B\\xFF\\\\\xc3\xa9'."}},
      {"ykconnend", {"/?"}, 0, {"ykconnend - ends", "Usage: ykconnend"}},
  };
  for (const Case& c : cases) {
    const Output output = Run(c.program, c.args);
    const std::string shown = std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(output.code, c.code) << shown << "\n" << output.out;
    for (const std::string& text : c.texts) EXPECT_TRUE(Holds(output.out, text)) << shown << "\n" << output.out;
    for (const char control : {'\x1b', '\x07', '\t'}) EXPECT_FALSE(Holds(output.out, std::string(1, control))) << shown;
  }
  EXPECT_TRUE(PanelLines().empty());
}

// Asking for the usage, or giving no connection name, where no
// installation is yet makes none: no YKHOME, no registry, nothing in
// /dev/shm. The texts are those of the language a new installation gets.
TEST_F(ConnectionUtilityTest, TheUsageWithoutAnInstallationMakesNone) {
  const std::string nowhere = home() + "/nowhere";
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"ykconnstart", {"--help"}, 0, "ykconnstart - starts"},
      {"ykconnstart", {"/?"}, 0, "ykconnstart - starts"},
      {"ykconnstart", {"?"}, 0, "ykconnstart - starts"},
      {"ykconnstart", {}, 82, "Usage: ykconnstart"},
      {"ykconnstart", {" \t"}, 82, "Usage: ykconnstart"},
      {"ykconnend", {"-h"}, 0, "ykconnend - ends"},
      {"ykconnend", {"?"}, 0, "ykconnend - ends"},
  };
  for (const Case& c : cases) {
    const std::string shown = std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]);
    const Output output = Run(c.program, c.args, {"YKHOME=" + nowhere});
    EXPECT_EQ(output.code, c.code) << shown << "\n" << output.out;
    EXPECT_TRUE(Holds(output.out, c.text)) << shown << "\n" << output.out;
    EXPECT_FALSE(fs::exists(nowhere)) << shown;
    EXPECT_FALSE(fs::exists(yk::os::SharedObjectDirOf(nowhere))) << shown;
    fs::remove_all(nowhere);
  }
}

TEST_F(ConnectionUtilityTest, AMissingLanguageLibraryIsAFailure) {
  SetString("chLanguage", "Q");
  for (const char* program : {"ykconnstart", "ykconnend"}) {
    const Output output = Run(program, {"QM1"});
    EXPECT_EQ(output.code, 1) << program;
    EXPECT_TRUE(Holds(output.out, "Unable to load NLS resources file 'ZYKTKTAW.DLL', (ZYK3950)")) << output.out;
  }
}

// A library without their texts still tells what happened: each message
// names its number and the connection, and the exit code is unchanged.
TEST_F(ConnectionUtilityTest, ALibraryLackingTheTextsStillSaysWhatHappened) {
  fs::copy_file(yk::testing::ProgramDir() + "/libykemptylanguage.so", bin_ + "/libzyktktlw.so");
  SetString("chLanguage", "L");
  AddConnection("QM1");
  const Output unknown = Run("ykconnstart", {"NOPE"});
  EXPECT_EQ(unknown.code, 81);
  EXPECT_TRUE(Holds(unknown.out, "Message 109 (not in the language library): NOPE")) << unknown.out;
  const Output none = Run("ykconnend", {});
  EXPECT_TRUE(Holds(none.out, "Message 123 (not in the language library)")) << none.out;
}

TEST_F(ConnectionUtilityTest, TheActiveConnectionIsAlreadyStartedUnlessAStartOrStopRuns) {
  const uint16_t qm1 = AddConnection("QM1");
  const uint16_t qm2 = AddConnection("QM2");
  Child panel = StartPanel();
  struct Case {
    uint16_t active;
    uint16_t status;
    bool start_stop_runs;  // another program holds the start/stop lock
    int code;
    std::string text;
    uint16_t count;  // after the run, from 1
    const char* name = "QM1";
  };
  const Case cases[] = {
      {qm2, 2, false, 80, "Another connection, 'QM2', is active.", 1},
      // A name of white space only is no name, whatever is active.
      {qm2, 2, false, 82, "Usage: ykconnstart", 1, "\t"},
      {qm1, 2, false, 0, "Connection 'QM1' is already started.", 2},
      // A channel that retries keeps it in transition, one that failed in
      // error: started all the same.
      {qm1, 1, false, 0, "Connection 'QM1' is already started.", 2},
      {qm1, 3, false, 0, "Connection 'QM1' is already started.", 2},
      {qm1, 1, true, 86, "Another start or stop of a connection is in progress", 1},
  };
  for (const Case& c : cases) {
    SetActive(c.active, c.status);
    comm().ConnUseCount = 1;
    // The status word a finished start left says nothing of a running one.
    comm().ConnStartStatus = 255;
    if (c.start_stop_runs) {
      ASSERT_EQ(ZYKULockStartStopConn(), 1);
    }
    const Output output = Run("ykconnstart", {c.name});
    if (c.start_stop_runs) ZYKUUnlockStartStopConn();
    EXPECT_EQ(output.code, c.code) << c.text << "\n" << output.out;
    EXPECT_TRUE(Holds(output.out, c.text)) << output.out;
    EXPECT_EQ(comm().ConnUseCount, c.count) << c.text;
  }
  // Nothing was asked of the administration program.
  EXPECT_EQ(PanelLines(), std::vector<std::string>{"started"});
}

TEST_F(ConnectionUtilityTest, TheRunningAdministrationProgramIsAskedAndItsAnswerCounts) {
  AddConnection("OTHER");
  const uint16_t qm1 = AddConnection("QM1");
  Child panel = StartPanel();
  struct Case {
    std::string answer;
    int code;
    std::string text;
    uint16_t count;
  };
  const Case cases[] = {
      {"1", 0, "Connection 'QM1' has started.", 1},
      {"3", 85, "The start of connection 'QM1' was cancelled.", 0},
      {"2", 84, "Connection 'QM1' failed to start.", 0},
  };
  for (const Case& c : cases) {
    Script("start=" + c.answer + "\n");
    comm().ConnUseCount = 0;
    // The last start's answer must not be taken for this one's.
    comm().ConnStartStatus = 1;
    // The name with trailing blanks, as a quoted argument gives it.
    const Output output = Run("ykconnstart", {"QM1  "});
    EXPECT_EQ(output.code, c.code) << output.out;
    EXPECT_TRUE(Holds(output.out, "Starting connection 'QM1' .")) << output.out;
    EXPECT_TRUE(Holds(output.out, c.text)) << output.out;
    EXPECT_EQ(comm().ConnUseCount, c.count);
    EXPECT_EQ(PanelLines().back(), "start " + std::to_string(qm1)) << "the connection's registry index";
  }
}

TEST_F(ConnectionUtilityTest, AnAdministrationProgramThatEndsUnansweredFailsThePollAtOnce) {
  AddConnection("QM1");
  Child panel = StartPanel();
  Script("start=none\n");
  comm().ConnStartStatus = 1;
  const Output output = Run("ykconnstart", {"QM1"});
  EXPECT_EQ(output.code, 84) << output.out;
  EXPECT_TRUE(Holds(output.out, "Connection 'QM1' failed to start.")) << output.out;
  EXPECT_EQ(comm().ConnUseCount, 0);
}

TEST_F(ConnectionUtilityTest, WithoutAdministrationProgramItIsStartedHidden) {
  AddConnection("QM0");
  const uint16_t qm1 = AddConnection("QM1");
  Child caller;
  const uint32_t window = StartCaller(&caller);
  Script("start=1\n");
  const Output output = Run("ykconnstart", {"QM1", "/HWND:" + std::to_string(window)});
  EXPECT_EQ(output.code, 0) << output.out;
  EXPECT_EQ(PanelLines(), (std::vector<std::string>{"started /H /HWND:" + std::to_string(window),
                                                    "hidden start " + std::to_string(qm1)}));
  EXPECT_EQ(comm().ConnUseCount, 1);

  // A stand-in that ends without answering: failed at once.
  Script("start=none\n");
  const Output unanswered = Run("ykconnstart", {"QM1"});
  EXPECT_EQ(unanswered.code, 84) << unanswered.out;
  EXPECT_EQ(PanelLines().at(2), "started /H");
}

TEST_F(ConnectionUtilityTest, ASubscriptionIsAskedOnlyForALiveCallerWindow) {
  AddConnection("QM1");
  Child panel = StartPanel();
  Child caller;
  const uint32_t window = StartCaller(&caller);
  Script("start=1\n");
  ASSERT_EQ(Run("ykconnstart", {"QM1", "/HWND:" + std::to_string(window)}).code, 0);
  caller.Kill();
  caller.Wait();
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return !yk::os::IsWindow(window); }));
  ASSERT_EQ(Run("ykconnstart", {"QM1", "/hwnd:" + std::to_string(window)}).code, 0);
  const std::vector<std::string> lines = PanelLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "subscribe 1 " + std::to_string(window)), 1) << lines.size();
}

TEST_F(ConnectionUtilityTest, TheEndComesWithTheLastUserAndTheAnswerCounts) {
  const uint16_t qm1 = AddConnection("QM1");
  struct Case {
    const char* what;
    bool panel;            // a live administration window (else a queue manager runs)
    uint16_t status;       // registry status of QM1 (0: none active)
    uint16_t count;
    std::string answer;
    int code;
    std::string text;
    uint16_t count_after;
    std::string asked;     // the last line of panel.log afterwards
  };
  const Case cases[] = {
      {"none active", true, 0, 0, "0", 90, "No connection is active.", 0, "started"},
      {"still in use", true, 2, 2, "0", 0, "Connection 'QM1' has ended.", 1, "started"},
      {"ended", true, 2, 1, "0", 0, "Connection 'QM1' has ended.", 0, "stop"},
      {"cancelled", true, 2, 0, "3", 93, "The end of connection 'QM1' was cancelled.", 0, "stop"},
      {"failed", true, 2, 0, "2", 91, "Connection 'QM1' could not be ended.", 0, "stop"},
      {"no window", false, 2, 0, "0", 0, "Connection 'QM1' has ended.", 0, "started /T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(home() + "/panel.log");
    Child panel;
    if (c.panel)
      panel = StartPanel();
    else
      QueueManagerRuns();
    Script("stop=" + c.answer + "\n");
    SetActive(c.status == 0 ? 0 : qm1, c.status);
    comm().ConnUseCount = c.count;
    const Output output = Run("ykconnend", {});
    EXPECT_EQ(output.code, c.code) << output.out;
    EXPECT_TRUE(Holds(output.out, c.text)) << output.out;
    EXPECT_EQ(comm().ConnUseCount, c.count_after);
    ASSERT_FALSE(PanelLines().empty());
    EXPECT_EQ(PanelLines().back(), c.asked);
    comm().QMgrActive = 0;
  }
}

TEST_F(ConnectionUtilityTest, AStaleActiveConnectionWithoutDaemonIsNoneActive) {
  const uint16_t qm1 = AddConnection("QM1");
  SetActive(qm1, 2);
  const Output output = Run("ykconnend", {});
  EXPECT_EQ(output.code, 90) << output.out;
  EXPECT_TRUE(PanelLines().empty());
}

TEST_F(ConnectionUtilityTest, AnEndThatLeavesTheConnectionToOthersTellsALiveCaller) {
  const uint16_t qm1 = AddConnection("QM1");
  Child panel = StartPanel();
  Child caller;
  const uint32_t window = StartCaller(&caller);
  SetActive(qm1, 2);
  comm().ConnUseCount = 2;
  const Output output = Run("ykconnend", {"/HWND:" + std::to_string(window)});
  EXPECT_EQ(output.code, 0) << output.out;
  EXPECT_TRUE(yk::testing::WaitUntil([&] { return Lines(home() + "/caller.log").size() >= 2; }));
  EXPECT_EQ(Lines(home() + "/caller.log"), (std::vector<std::string>{"status 1 0", "status 0 0"}));
  EXPECT_EQ(PanelLines().back(), "subscribe 0 " + std::to_string(window));

  // A caller window that is gone gets nothing, and nothing is asked for it.
  caller.Kill();
  caller.Wait();
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return !yk::os::IsWindow(window); }));
  comm().ConnUseCount = 2;
  const size_t asked = PanelLines().size();
  EXPECT_EQ(Run("ykconnend", {"/HWND:" + std::to_string(window)}).code, 0);
  EXPECT_EQ(PanelLines().size(), asked);
  EXPECT_EQ(Lines(home() + "/caller.log").size(), 2u);
}

// Every message the utilities print has its text in their library, and
// a text takes the connection's name only where the code gives it.
TEST(ConnectionTextsTest, TheLibraryHasEveryMessageTheUtilitiesPrint) {
  std::string error;
  auto library = yk::ui::ResourceLibrary::Load("ZYKTKTEW.DLL", nullptr, &error);
  ASSERT_NE(library, nullptr) << error;
  const std::vector<yk::testing::LoadedId> ids = yk::testing::ScanLoadedStringIds(
      {"cmd/connection"}, {{"Print", 0, yk::testing::InsertUse::kArgument, 1, ""}});
  EXPECT_GE(ids.size(), 20u);
  for (const std::string& fault : yk::testing::MissingOrMisformatted(ids, *library)) ADD_FAILURE() << fault;
}

}  // namespace
