// Test support for the create and delete dialogs: a fixture with the
// toolkit offscreen in a fresh installation, the English library, the
// layer's UI host for the configuration library's boxes, a model host
// over the same library, and helpers that make queue managers, channel
// groups and connections with the real programs (ykdaemon, ykscript,
// ykrun).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/panel/core/testing/fake_panel_main.h"
#include "gui/panel/model/model_host.h"
#include "gui/ui/testing/ykuitesting.h"
#include "gui/ui/ui_host.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {

// The model's texts from the program's language library.
class ResourcesModelHost : public ModelHost {
 public:
  const LanguageLibrary* Language() const override;
  uint32_t TraceHandle() const override { return 0; }
  int32_t RefreshTickCount() const override { return 0; }
  void SetRefreshTickCount(int32_t) override {}
  int32_t RefreshTickLimit() const override { return 300; }
  void SetRefreshTickLimit(int32_t) override {}
  void BroadcastConnectionStatus(int32_t, int32_t) override {}
  dialup::RasConnection* DialUp() override { return nullptr; }
};

class CreateDialogTest : public ui::testing::UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The main dialog's stand-in, its model read from the registry when first
  // asked for, and again by ReloadModel (no box for a model without
  // connections: that one is the model's, not a dialog's).
  FakePanelMain& Main();
  void ReloadModel();

  // Creates a queue manager with its default objects (and `script`, a
  // command text, when given); true when the library created it.
  bool MakeQueueManager(const std::string& name, const std::string& script = {});
  // Runs a program of the build in this installation: its exit code.
  int Run(const std::string& program, const std::vector<std::string>& args);
  // Starts the queue manager with ykrun (it runs on after the call).
  bool StartWithYkrun(const std::string& name);
  // Plays `text` with ykscript into the running queue manager; exit code.
  int Play(const std::string& text);
  // Writes a file in the installation; its path.
  std::string WriteFile(const std::string& name, const std::string& text);
  std::string ReadFile(const std::string& path) const;
  // The pid of the running daemon, 0 when none.
  static int DaemonPid();

  // Records.
  static uint16_t QMgrIndex(const std::string& name);
  static QueueManagerRecord QMgr(uint16_t index);
  static uint16_t GroupIndex(const std::string& qmgr, const std::string& group);
  static ChannelGroupRecord Group(uint16_t index);
  static uint16_t ConnectionIndex(const std::string& name);
  static ConnectionRecord Connection(uint16_t index);
  // Adds a channel group / connection record through the library.
  static bool AddGroup(const std::string& qmgr, const std::string& group, const std::vector<std::string>& channels,
                       bool listener = false);
  static bool AddConnection(const std::string& name, const std::string& qmgr, const std::string& group = {},
                            bool autostart = false);

  // The ids of the boxes shown (0 for a configuration-library text).
  std::vector<uint32_t> BoxIds() const;
  // The text of string `id` with inserts, as a box shows it.
  static std::string Message(uint32_t id, const std::vector<std::string>& inserts);
  // Makes the text editor a script that appends its arguments, a line per
  // start, to the file whose path it returns.
  std::string InstallRecordingEditor();

 private:
  ResourcesModelHost model_host_;
  ui::GuiUiHost ui_host_;
  std::unique_ptr<FakePanelMain> main_;
};

// `text` cut or blank-padded to `width`.
std::string Field(const std::string& text, size_t width = 48);

}  // namespace yk::panel::testing

namespace yk::panel::testing {
// Opens each queue of the running queue manager `qmgr`; the reasons of
// those that did not open (one reason alone when the connect failed).
std::vector<int32_t> OpenFailures(const std::string& qmgr, const std::vector<std::string>& queues);
}  // namespace yk::panel::testing
