// ykpanel's application object: what the administration program does from
// its start to its end, and the ModelHost its model uses.
//
// One administration program runs per installation. InitInstance parses the
// switches, opens the trace, loads "ZYKSET%sW.DLL", and takes the named
// instance mutex, which the first instance holds for its whole life; a
// later instance waits at most 20 s for the first one's sheet (found by its
// caption, string 112) or for the mutex, then hands its request to that
// sheet and ends, or becomes the first. The first instance runs the hidden
// main dialog CSetDlg (set_dlg.h), which runs the property sheet.
//
// Switches, one an argument, each starting with "/" or "-" (exact case, upper
// or lower): "MSG:<n>", "SS", "SM", "T", "H", "HWND:<n>"; others are ignored.
// A run whose switches expect no user never waits on a box: until it has a
// sheet to show, what a box would say goes to standard error, and a stop
// or start with nothing defined to do it ends at once (exit code 2).
//
// Threads: the GUI thread, but for the ModelHost calls, which the start/stop
// worker makes too: the tick values are atomic and the status subscribers
// and the last status are guarded by a lock, the posts made after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gui/panel/model/model_host.h"
#include "lib/os/sync.h"
#include "lib/os/window.h"

namespace yk::dialup {
class RasConnection;
}
namespace yk::ui {
class ResourceLibrary;
}
namespace yk::config {
class UiHost;
}

namespace yk::panel {

class CSetDlg;
class PanelParts;

// The switches of the command line.
class CSettingsCommandLineInfo {
 public:
  // One argument, without its "/" or "-" when it is a switch.
  void ParseParam(std::string_view text, bool is_switch, bool is_last);
  // Every argument after the program's name.
  void ParseCommandLine(const std::vector<std::string>& arguments);
  // True when the switches ask for a run that no user watches: a stop
  // ("T"), a hidden start ("H"), a close request ("MSG:16") or the start-up
  // at logon ("SS"); a start from the menu ("SM") has its user.
  bool ExpectsNoUser() const;

  int32_t StartRequested = 0;
  int32_t StartFromMenu = 0;
  int32_t StopRequested = 0;
  int32_t StartHidden = 0;
  uint32_t ForwardedMessage = 0;
  uint32_t SubscriberWindow = 0;
};

// The name of the mutex the first instance holds.
inline constexpr char kPanelInstanceMutexName[] = "zykPANEL_INSTANCE";
// How long a later instance waits for the first one's sheet or its end.
inline constexpr int64_t kFirstInstanceWaitMs = 20000;
// Sheet caption; main dialog template; application icon.
inline constexpr uint32_t kSheetCaption = 112;
inline constexpr uint32_t kMainDialogTemplate = 102;

class CSettingsApp : public ModelHost {
 public:
  // `arguments`: the command line after the program's name. Installs itself
  // as the process's ModelHost; a yk::ui::Application must exist.
  explicit CSettingsApp(std::vector<std::string> arguments);
  CSettingsApp(const CSettingsApp&) = delete;
  CSettingsApp& operator=(const CSettingsApp&) = delete;
  ~CSettingsApp() override;

  // The whole run with these parts; the program's exit code: 0, 1 when
  // the language library could not be loaded or has no main dialog, 2 when a run that expects
  // no user could not do what it was asked (CSetDlg::RequestFailed) or a
  // later instance found no first one to take its request in time.
  int InitInstance(PanelParts& parts);
  // True when this instance goes on (it then holds the instance mutex);
  // false when its request went to the first instance, or there is nothing
  // to do. Needs the resources loaded.
  bool FirstInstance();

  // Subscribes (add 1) or unsubscribes a window to connection status messages.
  bool HandleStatusMsgsRequired(uint32_t add, os::WindowHandle window);

  // Stops the active connection (SIGTERM, session end); on the GUI thread.
  void StopActiveConnection();
  // SIGTERM while the open sheet's start or stop runs: the sheet is asked
  // to close instead, which stops the connection and ends the program once
  // that start or stop has ended. False when the program may end at once.
  bool CloseWhenStartStopEnds();

  // From here on the configuration library's boxes are shown to the user
  // (a run that expects none, once it has a sheet to show). GUI thread.
  void ShowBoxesToUser();

  // --- ModelHost ------------------------------------------------------------
  const LanguageLibrary* Language() const override;
  uint32_t TraceHandle() const override { return trace_handle_; }
  int32_t RefreshTickCount() const override { return RefreshTickCount_.load(); }
  void SetRefreshTickCount(int32_t count) override { RefreshTickCount_.store(count); }
  int32_t RefreshTickLimit() const override { return RefreshTickLimit_.load(); }
  void SetRefreshTickLimit(int32_t limit) override { RefreshTickLimit_.store(limit); }
  void BroadcastConnectionStatus(int32_t status, int32_t cause) override;
  dialup::RasConnection* DialUp() override { return DialUp_.get(); }

  // A trace line on trace point 1 (the timer's on 15).
  void Trace(uint16_t point, const char* format, ...) const __attribute__((format(printf, 3, 4)));

  // The switches.
  CSettingsCommandLineInfo command_line;
  // The main dialog while it runs; null otherwise.
  CSetDlg* MainDialog = nullptr;
  // Never anything but 0: no program here hands the foreground back.
  os::WindowHandle StartForegroundWindow = 0;
  std::string CommandReferenceHelpFile;
  std::string ChannelHelpFile;
  std::string ApplicationHelpFile;

  // The subscribers and the last status broadcast (copies, under the lock).
  std::vector<os::WindowHandle> StatusSubscribers() const;
  int32_t LastConnectionStatus() const;
  int32_t LastConnectionCause() const;

 private:
  std::vector<std::string> arguments_;
  std::unique_ptr<ui::ResourceLibrary> resources_;
  std::unique_ptr<dialup::RasConnection> DialUp_;
  uint32_t trace_handle_ = 0;
  std::atomic<int32_t> RefreshTickCount_{0};
  std::atomic<int32_t> RefreshTickLimit_{0};
  mutable std::mutex status_lock_;
  std::vector<os::WindowHandle> subscribers_;
  int32_t last_status_ = 0;
  int32_t last_cause_ = 0;
  os::Mutex instance_mutex_;
  bool holds_instance_ = false;
  // No first instance took the request in time (FirstInstance).
  bool forward_failed_ = false;
  // The box host of the user while InitInstance runs the main dialog.
  config::UiHost* user_boxes_ = nullptr;
};

// The program: makes the application (toolkit, SIGTERM hook) and the
// program's parts and runs CSettingsApp::InitInstance. main() and the tests'
// child roles call it.
int RunPanel(int argc, char** argv);
// The same with the parts given (tests).
int RunPanelWith(int argc, char** argv, PanelParts& parts);

}  // namespace yk::panel
