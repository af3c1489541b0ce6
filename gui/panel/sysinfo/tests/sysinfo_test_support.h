// The system-information page under test: a fresh installation with the
// English library, the model's and the configuration library's hosts, a
// stand-in main dialog whose start and stop run the model's on the GUI
// thread, and the page in a property sheet of its own beside a second page
// to leave it for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/panel/core/testing/fake_panel_main.h"
#include "gui/panel/model/tests/model_test_support.h"
#include "gui/panel/sysinfo/page_sysinfo.h"
#include "gui/ui/ui_host.h"
#include "gui/ui/testing/ykuitesting.h"

namespace yk::panel::testing {

class SysInfoTest : public ui::testing::UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the sheet with the page and runs `action` in it; the sheet is
  // cancelled afterwards unless the action ended it.
  void WithPage(const std::function<void(ui::testing::Driver&)>& action);

  // Runs a program of the build in this installation; its exit code.
  static int Run(const std::string& program, const std::vector<std::string>& args);
  // Plays `text` with ykscript against the default queue manager.
  int Play(const std::string& text);
  static void SetDword(const std::string& name, uint32_t value);
  static std::string DataDir();
  static std::string BaseDir();
  // The language library's text of `id`.
  static std::string Text(uint32_t id);

  // Fires the page's timer 998 once; false when it does not run.
  bool Fire();
  // Fires timer 998 until it no longer runs (at most `limit` ticks) and
  // returns the status shown after each tick.
  std::vector<std::string> RunToEnd(ui::testing::Driver& d, int limit = 12);

  FakeModelHost host;
  ui::GuiUiHost ui_host;
  std::unique_ptr<FakePanelMain> main;
  std::unique_ptr<CPagSInfo> page;
  std::unique_ptr<ui::PropertyPage> other;
  std::unique_ptr<ui::PropertySheet> sheet;
};

// Puts a datagram `text` (persistent or not) on `queue` of the default
// queue manager from a thread of its own; the reason of a failure, 0 when
// put.
int32_t PutText(const std::string& queue, const std::string& text, bool persistent = false);
// Gets every message of `queue` (from a thread of its own) and returns
// their texts in order.
std::vector<std::string> DrainTexts(const std::string& queue);

}  // namespace yk::panel::testing
