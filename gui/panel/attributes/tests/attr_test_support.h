// Test support for the attribute dialog: the layer's fixture (a fresh
// installation, offscreen) with the model's hosts speaking the English
// library's texts, a stand-in main dialog, and a world of real queue
// managers, queues and channels made with the real programs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/panel/core/testing/fake_panel_main.h"
#include "gui/panel/model/tests/model_test_support.h"
#include "gui/ui/testing/ykuitesting.h"
#include "platform/dialup/ras_connection.h"

namespace yk::panel {
class CYKQueueManager;
}

namespace yk::panel::testing {

// The model's host with the texts of the library the test loaded.
class LibraryModelHost : public FakeModelHost {
 public:
  const LanguageLibrary* Language() const override { return library; }
  const LanguageLibrary* library = nullptr;
};

class AttrTest : public ui::testing::UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a program of the build in this installation; its exit code (-1
  // when it did not end within 60 s).
  static int Run(const std::string& program, const std::vector<std::string>& args);
  // Plays `text` with ykscript against the running queue manager `qmgr`
  // and returns what it added to that queue manager's script log.
  std::string Play(const std::string& text, const std::string& qmgr = "QMA");

  // QMA running with the local queues ORDERS (MAXDEPTH 1000) and XQ (a
  // transmission queue), the model queue MODELQ, the remote queue REMOTEQ,
  // the alias ALIASQ; the sender TO.B (with a user id and a password), the
  // server SVR.B, the receiver RCV.A and the requester REQ.A.
  void BuildWorld();
  // The stand-in main dialog with its model read from the registry now.
  FakePanelMain& Main();
  // The model's `name`, started through the model (a running one counts as
  // started) with its queues and channels loaded.
  CYKQueueManager* Started(const std::string& name);

  // In the open attribute dialog: shows the view that holds the row of
  // attribute `label` and selects the row; false when no view holds it.
  static bool ChooseRow(ui::testing::Driver& d, uint16_t label);
  // The labels listed in view `button` (649-651).
  static size_t RowsInView(ui::testing::Driver& d, uint32_t button);

  LibraryModelHost host;
  FakeUiHost ui_host;
  dialup::RasConnection dialer;
  std::unique_ptr<FakePanelMain> main;
};

}  // namespace yk::panel::testing
