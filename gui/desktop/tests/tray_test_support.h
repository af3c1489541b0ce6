// What the applet's tests share: a fixture that runs the applet's classes in
// the test program (offscreen, fresh installation, its language library),
// stand-ins for the programs the applet starts, and a stand-in for the
// administration program's window.
//
// Stand-in programs: the fixture's program directory (stand_in_dir()) holds
// "ykpanel" and "yktracer" scripts that run this test program's role
// "tray_stand_in", which appends "<program> <switches...>" to started.log in
// the installation and then ends, or, while "<program>.linger" exists in the
// installation, stays (a program still starting). "settings" is not there:
// starting it fails, as where it is not installed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/desktop/main_frame.h"
#include "gui/desktop/tray_app.h"
#include "gui/ui/testing/ykuitesting.h"
#include "lib/common/ipc/comm_buffer.h"
#include "testing/yk_testing.h"

namespace yk::tray::testing {

// A frame that records the requests it gets before it handles them.
class RecordingFrame : public CMainFrame {
 public:
  using CMainFrame::CMainFrame;
  int32_t OnSettings(uint32_t wParam, int32_t lParam) override {
    settings.emplace_back(wParam, lParam);
    return CMainFrame::OnSettings(wParam, lParam);
  }
  int32_t OnConnectionToStart() override {
    ++connections_to_start;
    return CMainFrame::OnConnectionToStart();
  }
  std::vector<std::pair<uint32_t, int32_t>> settings;
  int connections_to_start = 0;
};

class TestTrayApp : public CTrayApp {
 public:
  using CTrayApp::CTrayApp;
  RecordingFrame* recording_frame() const { return static_cast<RecordingFrame*>(frame()); }

 protected:
  std::unique_ptr<CMainFrame> MakeFrame() override { return std::make_unique<RecordingFrame>(*this); }
};

// Each test's definition file is "CREATEYK.YKD" of its installation,
// given by YKW_YKDPATH (definition_file()), and starts out recorded as
// applied, so that an applet's start applies nothing unless a test changes
// it or its record.
class TrayTest : public ui::testing::UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new applet object whose programs start from the stand-in directory.
  std::unique_ptr<TestTrayApp> MakeApplet(std::vector<std::string> arguments = {});
  // A started applet (InitInstance true), or null with a test failure.
  std::unique_ptr<TestTrayApp> StartApplet(std::vector<std::string> arguments = {});

  const std::string& stand_in_dir() const { return stand_in_dir_; }
  const std::string& definition_file() const { return definition_file_; }
  // The lines of started.log: each start of a stand-in program.
  std::vector<std::string> Started() const;
  // Waits (serving the applet's messages) until started.log has `count` lines.
  bool WaitForStarts(size_t count, int ms = 10000);
  // Makes "<program>.linger" so that the stand-in stays running.
  void Linger(const std::string& program);

  // Registry values of the product key.
  void SetString(const std::string& name, const std::string& value);
  void SetDword(const std::string& name, uint32_t value);
  std::optional<uint32_t> Dword(const std::string& name) const;
  // Adds a connection without queue manager; its index.
  uint16_t AddConnection(const std::string& name);
  // "ActiveConnection" and "ActiveConnectionStatus".
  void SetActiveConnection(uint16_t index, uint16_t status);

  // A process whose lib/os window is published as CommBuffer.PanelWindow;
  // returns once it is published.
  yk::testing::Child StartPanelWindow();

  CommBuffer& comm() const { return *pCommBuffer; }
  // The text of string `id` of the applet's library.
  static std::string Text(uint32_t id);

  // Serves the GUI's events until `child` ended; its exit code, -1 when it
  // still runs after `ms`.
  int WaitServing(yk::testing::Child& child, int ms = 20000);

 private:
  std::string stand_in_dir_;
  std::string definition_file_;
};

// Starts the real yktray with `arguments`.
yk::testing::Child StartTray(const std::vector<std::string>& arguments);

// Windows of the installation titled `title`.
size_t CountWindowsTitled(const std::string& title);

}  // namespace yk::tray::testing
