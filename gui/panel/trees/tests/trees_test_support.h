// Test support for the trees and the connections and components pages: the
// layer's fixture (a fresh installation, offscreen) with the model's hosts,
// the registry world of the tests and the real programs (ykrun, ykscript).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/panel/core/testing/fake_panel_main.h"
#include "gui/panel/model/tests/model_test_support.h"
#include "gui/ui/testing/ykuitesting.h"
#include "platform/dialup/ras_connection.h"

namespace yk::panel::testing {

class TreesTest : public ui::testing::UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a program of the build in this installation; its exit code (-1
  // when it did not end within 60 s).
  static int Run(const std::string& program, const std::vector<std::string>& args);
  // Plays `text` with ykscript against the running queue manager QMA.
  int Play(const std::string& text);

  // The world of the tree tests:
  // - QMA (created; running when `running`) with the transmission queue XQ,
  //   the senders TO.B and TO.C and the channel group QMA.GROUP listing
  //   TO.B alone;
  // - QMB (registered only) and QM.HIDDEN (display flags 2);
  // - CONN.A (QMA, group), CONN.B (QMB), CONN.C (QMA, group, phone entry
  //   HOME), CONN.D (QMA, phone entry HOME, no group), CONN.E (QM.HIDDEN),
  //   CONN.F (QMA, the group HIDDEN.GROUP of display flags 2, phone entry
  //   HOME) and CONN.HIDDEN (QMA, display flags 2);
  // - a phone book with HOME.
  void BuildWorld(bool running);
  // Record number of a connection.
  static uint16_t ConnectionIndex(const std::string& name);

  // Runs `action` in a sheet of `pages` opened on page `start_page`, then
  // ends the sheet if the action left it open.
  void RunSheet(const std::vector<ui::PropertyPage*>& pages, int start_page,
                const std::function<void(ui::testing::Driver&)>& action);

  FakeModelHost host;
  FakeUiHost ui_host;
  dialup::RasConnection dialer;
};

}  // namespace yk::panel::testing
