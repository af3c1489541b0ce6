// Test support of ykpanel's core: stand-in parts (one small page for the
// sheet, a progress window over the real worker), a recorder of a top-level
// window's messages, and the registry records the tests build on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/panel/app/panel_parts.h"
#include "gui/ui/dialog.h"
#include "gui/ui/property_sheet.h"
#include "lib/os/window.h"

namespace yk::panel::testing {

// A page of the sheet without controls of its own (the main dialog's
// template): it stands for the connections page.
class StandInPage : public ui::PropertyPage {
 public:
  StandInPage() : ui::PropertyPage(102) { SetTitle("Connections"); }
};

// The parts of a run: one stand-in page, and a progress window over the
// real start/stop worker that acknowledges every message. Records calls.
class StandInParts : public PanelParts {
 public:
  std::vector<ui::PropertyPage*> MakePages(PanelMain& main, bool select_mode, bool connections_only) override;
  bool HasConnectionsWindow() const override { return page_ && page_->IsCreated(); }
  void RefreshChannelLog() override { ++refreshes; }
  void MarkProgressChanged() override { ++progress_changes; }
  void HidePages() override { calls.push_back("HidePages"); }
  void FocusAndUpdate() override { calls.push_back("FocusAndUpdate"); }
  uint16_t SelectedConnection() const override { return selected; }
  void RunProgress(PanelMain& main, StartStopBlock& block, CYKConnection* connection, bool start) override;

  // Runs on the GUI thread at the worker's first notification, while the
  // start or stop is in progress.
  std::function<void()> during_progress;
  // HandleRefreshTick's runs (it always asks the system-information page).
  int refreshes = 0;
  // The progress window never opens (as when it cannot be shown): the worker
  // is never resumed.
  bool never_resume = false;
  int progress_runs = 0;
  int progress_changes = 0;
  int notifications = 0;
  bool select_mode = false;
  bool connections_only = false;
  uint16_t selected = 0;
  std::vector<std::string> calls;

 private:
  std::unique_ptr<StandInPage> page_;
};

// A top-level lib/os window on a thread of its own that records every
// message it receives.
class MessageRecorder {
 public:
  explicit MessageRecorder(const std::string& title = "yk test recorder");
  ~MessageRecorder();
  os::WindowHandle window() const { return window_.load(); }
  struct Message {
    uint32_t message;
    uint32_t wparam;
    int32_t lparam;
  };
  std::vector<Message> Received(uint32_t message) const;

 private:
  std::atomic<os::WindowHandle> window_{0};
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<Message> messages_;
};

// Registers a connection record of `qmgr` (empty: none) and `group` (empty:
// none), with the autostart and command-server flags; its record number.
uint16_t AddConnection(const std::string& name, const std::string& qmgr, const std::string& group = "",
                       bool autostart = false, bool run_command_server = false);
// Registers a channel group record of `qmgr` listing `channels`, with the
// listener when `listener`.
void AddGroup(const std::string& name, const std::string& qmgr, const std::vector<std::string>& channels,
              bool listener);

// The child role "panel" runs the program (RunPanel with the program's own
// parts) with its arguments; every box is answered by its default button
// (IDYES/IDNO for yes-or-no boxes, by the position given) and its string id
// appended as a line to the file that YK_PANEL_BOXES names, when set.
inline constexpr char kPanelRole[] = "panel";

// Registry values of the product key; nullopt when missing.
std::optional<uint32_t> Dword(const std::string& name);
// CommBuffer fields.
uint32_t PanelWindow();
uint16_t ConnStartStatus();
uint16_t ConnStopStatus();

}  // namespace yk::panel::testing
