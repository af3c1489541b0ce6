/*
 * Prepares an installation in which the applet can start programs without the real ones being
 * there, and offers the tests ways to set its state and watch the effects. SetUp writes small
 * scripts that lead back into this test program; the child role they name adds a line to a log,
 * and Started() and WaitForStarts() read that log. A second role owns a real window and publishes
 * it in the shared buffer, as the administration program would. Registry values and the
 * environment must be set before an applet's InitInstance, which reads them.
 */
#include "gui/desktop/tests/tray_test_support.h"

#include "lib/config/tests/config_test_support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gui/desktop/definition_check.h"
#include "gui/ui/application.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "lib/os/window.h"
#include "yk/ykcfg.h"

namespace yk::tray::testing {

namespace {

// Both the child that writes and the test that reads build the path here, so they must see the
// same home directory.
std::string StartedLog() { return os::HomeDir() + "/started.log"; }

}  // namespace

// "tray_stand_in <program> <switches...>": records its start; stays while
// "<program>.linger" exists in the installation.
YK_CHILD_ROLE(tray_stand_in) {
  if (argc < 2) return 2;
  // The line is the program and its switches joined by blanks: a start with "/SS" gives "ykpanel
  // /SS".
  std::string line = argv[1];
  for (int i = 2; i < argc; ++i) line += std::string(" ") + argv[i];
  {
    std::ofstream log(StartedLog(), std::ios::app);
    log << line << "\n";
  }
  const std::string linger = os::HomeDir() + "/" + argv[1] + ".linger";
  while (std::filesystem::exists(linger)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}

// Publishes a window of its own as CommBuffer.PanelWindow and waits to be
// killed.
YK_CHILD_ROLE(tray_panel_window) {
  os::RegisterWindowClass("TrayTestPanel", os::DefaultWindowProcedure);
  os::WindowHandle window = os::CreateWindow("TrayTestPanel", "Stand-in administration program");
  // Exit code 3 means that nothing was published; StartPanelWindow then runs into its time limit.
  if (window == 0 || ZYKUSetPropertiesDlgWindowHandle(0, window) != 0) return 3;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void TrayTest::SetUp() {
  UiTest::SetUp();
  SetString("chLanguage", "E");
  // The applet loads its own library too; this one lets Text() and the tests look up strings
  // before an applet exists or after it has gone.
  ASSERT_NE(UseResources("ZYKTBREW.DLL"), nullptr);
  // Has to succeed before comm() is used, which dereferences the buffer pointer unchecked.
  ASSERT_NE(ipc::OpenCommBuffer(), nullptr);
  stand_in_dir_ = home() + "/programs";
  std::filesystem::create_directory(stand_in_dir_);
  for (const char* program : {"ykpanel", "yktracer"}) {
    const std::string path = stand_in_dir_ + "/" + program;
    std::ofstream(path) << "#!/bin/sh\nexec '" << os::ProgramPath() << "' --yk-child=tray_stand_in " << program
                        << " \"$@\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  definition_file_ = home() + "/CREATEYK.YKD";
  std::ofstream(definition_file_) << "[Process]\nRefreshRate=30\n";
  setenv("YKW_YKDPATH", definition_file_.c_str(), 1);
  // Recorded after the file is written, because the record is made from its contents.
  CDefinitionFileCheck::Record(*ReadDefinitionFile(definition_file_));
}

void TrayTest::TearDown() {
  // The applet's lib/os windows and the status buffer belong to this
  // installation: close the buffer so the next test opens its own.
  ipc::CloseCommBuffer();
  unsetenv("YKW_YKDPATH");
  UiTest::TearDown();
}

// InitInstance is left to the caller, so tests can check a start that is meant to fail.
std::unique_ptr<TestTrayApp> TrayTest::MakeApplet(std::vector<std::string> arguments) {
  return std::make_unique<TestTrayApp>(std::move(arguments), stand_in_dir_);
}

std::unique_ptr<TestTrayApp> TrayTest::StartApplet(std::vector<std::string> arguments) {
  auto applet = MakeApplet(std::move(arguments));
  // False also comes from an applet that handed its request to a running one, so this helper suits
  // only first applets.
  if (!applet->InitInstance()) {
    ADD_FAILURE() << "the applet did not start";
    return nullptr;
  }
  return applet;
}

// A log that does not exist yet gives an empty list, which tests use as "nothing was started".
std::vector<std::string> TrayTest::Started() const {
  std::vector<std::string> lines;
  std::ifstream log(StartedLog());
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

bool TrayTest::WaitForStarts(size_t count, int ms) {
  return ProcessEvents(ms, [&] { return Started().size() >= count; });
}

void TrayTest::Linger(const std::string& program) { std::ofstream(home() + "/" + program + ".linger") << "\n"; }

void TrayTest::SetString(const std::string& name, const std::string& value) {
  ASSERT_EQ(os::RegistryKey::Create(os::kProductKey).SetString(name, value), os::RegStatus::Ok);
}

void TrayTest::SetDword(const std::string& name, uint32_t value) {
  ASSERT_EQ(os::RegistryKey::Create(os::kProductKey).SetDword(name, value), os::RegStatus::Ok);
}

std::optional<uint32_t> TrayTest::Dword(const std::string& name) const {
  return os::RegistryKey::Open(os::kProductKey).QueryDword(name);
}

uint16_t TrayTest::AddConnection(const std::string& name) { return config::testing::RegisterConnection(name, ""); }

void TrayTest::SetActiveConnection(uint16_t index, uint16_t status) {
  ASSERT_EQ(ZYKURegSetActiveConnectionIndex(0, index), 0);
  ASSERT_EQ(ZYKURegSetActiveConnectionStatus(0, status), 0);
}

yk::testing::Child TrayTest::StartPanelWindow() {
  const uint32_t before = comm().PanelWindow;
  auto child = yk::testing::Child::StartRole("tray_panel_window");
  EXPECT_TRUE(yk::testing::WaitUntil([&] {
    return comm().PanelWindow != before && comm().PanelWindow != 0 && os::IsWindow(comm().PanelWindow);
  }));
  return child;
}

std::string TrayTest::Text(uint32_t id) { return ui::Application::LoadString(id); }

int TrayTest::WaitServing(yk::testing::Child& child, int ms) {
  // Events are served meanwhile because the child may send a message to an applet in this process
  // and wait for the answer; a plain wait would block both.
  if (!ProcessEvents(ms, [&] { return !child.running(); })) return -1;
  return child.Wait(std::chrono::milliseconds(0));
}

yk::testing::Child StartTray(const std::vector<std::string>& arguments) {
  return yk::testing::Child::StartProgram("yktray", arguments);
}

// Compares whole titles, so it counts 0 when no applet's frame exists.
size_t CountWindowsTitled(const std::string& title) {
  size_t count = 0;
  for (const os::WindowInfo& window : os::EnumerateTopLevelWindows())
    if (window.title == title) ++count;
  return count;
}

}  // namespace yk::tray::testing
