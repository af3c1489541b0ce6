#include "gui/panel/app/settings_app.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "gui/panel/app/panel_parts.h"
#include "gui/panel/app/set_dlg.h"
#include "gui/panel/app/sheet.h"
#include "gui/panel/model/settings.h"
#include "gui/ui/application.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/shell.h"
#include "gui/ui/ui_host.h"
#include "gui/ui/switches.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/message_loop.h"
#include "lib/os/registry.h"
#include "platform/dialup/ras_connection.h"
#include "yk/ykcfg.h"

namespace yk::panel {

namespace {

constexpr char kTraceName[] = "ykpanel - Yarkon Properties";
constexpr uint16_t kTracePoint = 1;
// A send to the first instance waits this long; a time-out is no failure
// (the first instance may be busy starting or stopping a connection).
constexpr int64_t kForwardSendTimeoutMs = 5000;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::atomic_ref<uint32_t> Word(uint32_t& field) { return std::atomic_ref<uint32_t>(field); }

void ClearPanelStarting() {
  if (CommBuffer* buffer = yk::ipc::OpenCommBuffer()) Word(buffer->PanelStarting).store(0);
}

// The exit code of a run that expects no user and could not do its work.
constexpr int kRequestFailed = 2;

// The boxes of a run that no user watches: the text goes to standard
// error, and every question is answered as a program without a host
// answers it (No, Cancel).
class StandardErrorBoxes : public config::UiHost {
 public:
  void ShowMessageBox(uint32_t, const std::string&, const std::string& text) override {
    std::fprintf(stderr, "ykpanel: %s\n", text.c_str());
  }
};

}  // namespace

// --- Command line -------------------------------------------------------------

void CSettingsCommandLineInfo::ParseParam(std::string_view text, bool is_switch, bool is_last) {
  (void)is_last;
  if (!is_switch) return;
  if (Contains(text, "MSG:") || Contains(text, "msg:")) {
    ForwardedMessage = ui::NumberAfterLastColon(text);
  } else if (text == "SS" || text == "ss") {
    StartRequested = 1;
  } else if (text == "SM" || text == "sm") {
    StartRequested = 1;
    StartFromMenu = 1;
  } else if (text == "T" || text == "t") {
    StopRequested = 1;
  } else if (text == "H" || text == "h") {
    StartHidden = 1;
  } else if (Contains(text, "HWND:") || Contains(text, "hwnd:")) {
    SubscriberWindow = ui::NumberAfterLastColon(text);
  }
}

bool CSettingsCommandLineInfo::ExpectsNoUser() const {
  return StopRequested != 0 || StartHidden != 0 || ForwardedMessage == os::WM_CLOSE ||
         (StartRequested != 0 && StartFromMenu == 0);
}

void CSettingsCommandLineInfo::ParseCommandLine(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    bool is_switch = !argument.empty() && (argument[0] == '/' || argument[0] == '-');
    if (is_switch) argument.remove_prefix(1);
    ParseParam(argument, is_switch, i + 1 == arguments.size());
  }
}

// --- Application -----------------------------------------------------------------

CSettingsApp::CSettingsApp(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)), DialUp_(std::make_unique<dialup::RasConnection>()) {
  InstallModelHost(this);
}

CSettingsApp::~CSettingsApp() {
  if (InstalledModelHost() == this) InstallModelHost(nullptr);
  if (trace_handle_ != 0) KvrtTrcTerm(kTraceName, &trace_handle_);
  if (resources_ && ui::Application::Resources() == resources_.get())
    ui::Application::Instance()->SetResources(nullptr);
  if (holds_instance_) instance_mutex_.Release();
}

const LanguageLibrary* CSettingsApp::Language() const {
  return resources_ ? resources_.get() : ui::Application::Resources();
}

void CSettingsApp::Trace(uint16_t point, const char* format, ...) const {
  if (trace_handle_ == 0) return;
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintf(trace_handle_, point, 0, format, args);
  va_end(args);
}

int CSettingsApp::InitInstance(PanelParts& parts) {
  if (!arguments_.empty()) command_line.ParseCommandLine(arguments_);

  char point_names[16][20] = {};
  std::snprintf(point_names[0], 20, "~Pages");
  std::snprintf(point_names[1], 20, "~Components");
  std::snprintf(point_names[4], 20, "Dialogs");
  std::snprintf(point_names[15], 20, "~Timer");
  KvrtTrcInit(kTraceName, point_names, 0x13, 0, &trace_handle_);

  // The library's name comes from "chLanguage"; without the library no text
  // can be shown, so a beep is all the user gets.
  ui::ResourceLibrary::Status status = ui::ResourceLibrary::Status::Ok;
  std::string error;
  resources_ = ui::ResourceLibrary::LoadForLanguage("ZYKSET%sW.DLL", &status, &error);
  // Everything the program does runs inside its main dialog: a library
  // without that template is as unusable as none.
  if (resources_ && resources_->FindTemplate(kMainDialogTemplate) == nullptr) {
    error = resources_->path() + " has no main dialog (template " + std::to_string(kMainDialogTemplate) + ")";
    resources_.reset();
  }
  if (!resources_) {
    ui::Beep(ui::BeepKind::Exclamation);
    std::fprintf(stderr, "ykpanel: the language library cannot be loaded: %s\n", error.c_str());
    return 1;
  }
  ui::Application::Instance()->SetResources(resources_.get());
  yk::ipc::OpenCommBuffer();

  if (!FirstInstance()) return forward_failed_ ? kRequestFailed : 0;

  std::string base_dir;
  std::string letter;
  {
    os::RegistryKey key = os::RegistryKey::Open(os::kProductKey);
    base_dir = key.QueryStoredPath("BaseDir").value_or("");
    letter = key.QueryString("chLanguage").value_or("");
  }
  CommandReferenceHelpFile = base_dir + "ZYKMST" + letter + "W.HLP";
  ChannelHelpFile = base_dir + "ZYKCHLUW.HLP";
  ApplicationHelpFile = base_dir + "ZYKC00" + letter + "W.HLP";
  Trace(kTracePoint, "settings - Cmd Ref filename=%s", CommandReferenceHelpFile.c_str());
  Trace(kTracePoint, "settings - Channel Help filename=%s", ChannelHelpFile.c_str());
  Trace(kTracePoint, "settings - Help filename=%s", ApplicationHelpFile.c_str());

  // The configuration library's boxes and prompts show as the program's
  // own, unless no user is expected to answer them.
  ui::GuiUiHost ui_host;
  StandardErrorBoxes no_user;
  user_boxes_ = &ui_host;
  config::InstallUiHost(command_line.ExpectsNoUser() ? static_cast<config::UiHost*>(&no_user) : &ui_host);

  if (command_line.SubscriberWindow != 0 && os::IsWindow(command_line.SubscriberWindow)) {
    HandleStatusMsgsRequired(1, command_line.SubscriberWindow);
    command_line.SubscriberWindow = 0;
  }

  // The common services and the channel library trace as part of the program.
  xtrTraceInit(0);
  uint32_t published = 0;
  bool request_failed = false;
  {
    CSetDlg dialog(*this, parts);
    MainDialog = &dialog;
    dialog.DoModal();
    if (dialog.Sheet() != nullptr) published = dialog.Sheet()->published();
    request_failed = dialog.RequestFailed();
    MainDialog = nullptr;
  }
  xtrTraceTerm(0);

  uint16_t to_start = 0;
  ZYKURegGetConnectionIndexToStart(trace_handle_, &to_start);
  if (to_start != 0) {
    Trace(kTracePoint, "settings - posting wm_ConnectionToStart");
    os::PostMessage(os::HWND_BROADCAST, os::RegisterWindowMessage("WM_ZYK_CONN_TO_START"), 0, 0);
  }

  // Only this instance's own window is unpublished: an instance ending late
  // must not clear the window of the one that runs after it.
  if (CommBuffer* buffer = yk::ipc::OpenCommBuffer(); buffer != nullptr && published != 0) {
    uint32_t expected = published;
    Word(buffer->PanelWindow).compare_exchange_strong(expected, 0);
  }
  ClearPanelStarting();
  config::InstallUiHost(nullptr);
  user_boxes_ = nullptr;
  return request_failed ? kRequestFailed : 0;
}

void CSettingsApp::ShowBoxesToUser() {
  if (user_boxes_ != nullptr) config::InstallUiHost(user_boxes_);
}

bool CSettingsApp::FirstInstance() {
  const std::string caption = ui::Application::LoadString(kSheetCaption);
  instance_mutex_ = os::Mutex::Create(kPanelInstanceMutexName);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstInstanceWaitMs);
  os::WindowHandle sheet = 0;
  for (;;) {
    sheet = caption.empty() ? 0 : os::FindWindow("", caption);
    if (sheet != 0) break;
    // The first instance holds the mutex for its life; it may not show its
    // sheet (a stop, or a start-up that ends at once), so its end is waited
    // for as well as its window.
    if (instance_mutex_ && os::Succeeded(instance_mutex_.Wait(200))) {
      holds_instance_ = true;
      if (command_line.ForwardedMessage == os::WM_CLOSE) return false;  // nothing to close
      return true;
    }
    if (!instance_mutex_) os::SleepMilliseconds(200);
    if (std::chrono::steady_clock::now() >= deadline) {
      // The first instance is busy before its sheet (a box it shows at
      // start-up): the request is lost, and the caller is told so.
      Trace(kTracePoint, "settings - no first instance answered in time");
      std::fprintf(stderr,
                   "ykpanel: the running administration program did not answer; "
                   "the request was not handed on\n");
      forward_failed_ = true;
      return false;
    }
  }

  // The request goes to the sheet itself: a dialog open over it would take
  // WM_CLOSE as its own Cancel and drop the request. This instance shows no
  // window of the first one; "WM_ZYK_OPEN_PROPERTIES" makes it show itself.
  auto send = [sheet](const char* name) {
    os::SendMessage(sheet, os::RegisterWindowMessage(name), 0, 0, kForwardSendTimeoutMs);
  };
  if (command_line.ForwardedMessage == os::WM_CLOSE) {
    send("WM_ZYK_STOP_CONNECTION");
    os::SendMessage(sheet, os::WM_CLOSE, 0, 0, kForwardSendTimeoutMs);
  } else if (command_line.StartRequested) {
    send("WM_ZYK_START_CONNECTION");
  } else if (command_line.StopRequested) {
    send("WM_ZYK_STOP_CONNECTION");
  } else {
    send("WM_ZYK_OPEN_PROPERTIES");
  }
  return false;
}

bool CSettingsApp::HandleStatusMsgsRequired(uint32_t add, os::WindowHandle window) {
  Trace(kTracePoint, "settings - into HandleStatusMsgsRequired, fAdd=%u, hwnd=%08x", add, window);
  bool result = false;
  if (add != 0) {
    int32_t status = 0, cause = 0;
    {
      std::lock_guard<std::mutex> guard(status_lock_);
      subscribers_.push_back(window);
      status = last_status_;
      cause = last_cause_;
    }
    os::PostMessage(window, os::RegisterWindowMessage("WM_ZYK_CONNECTION_STATUS"), static_cast<uint32_t>(status),
                    cause);
    result = true;
  } else {
    std::lock_guard<std::mutex> guard(status_lock_);
    for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it) {
      if (*it == window) {
        subscribers_.erase(it);
        result = true;
        break;
      }
    }
  }
  Trace(kTracePoint, "settings - leaving HandleStatusMsgsRequired, fRC=%d", result ? 1 : 0);
  return result;
}

void CSettingsApp::BroadcastConnectionStatus(int32_t status, int32_t cause) {
  const uint32_t message = os::RegisterWindowMessage("WM_ZYK_CONNECTION_STATUS");
  std::vector<os::WindowHandle> subscribers;
  {
    std::lock_guard<std::mutex> guard(status_lock_);
    subscribers = subscribers_;
    last_status_ = status;
    last_cause_ = cause;
  }
  os::PostMessage(os::HWND_BROADCAST, message, static_cast<uint32_t>(status), cause);
  for (os::WindowHandle window : subscribers) {
    if (!os::IsWindow(window)) {
      Trace(kTracePoint, "settings - ingnoring invalid hwnd %08x", window);
      continue;
    }
    os::PostMessage(window, message, static_cast<uint32_t>(status), cause);
  }
}

std::vector<os::WindowHandle> CSettingsApp::StatusSubscribers() const {
  std::lock_guard<std::mutex> guard(status_lock_);
  return subscribers_;
}

int32_t CSettingsApp::LastConnectionStatus() const {
  std::lock_guard<std::mutex> guard(status_lock_);
  return last_status_;
}

int32_t CSettingsApp::LastConnectionCause() const {
  std::lock_guard<std::mutex> guard(status_lock_);
  return last_cause_;
}

void CSettingsApp::StopActiveConnection() {
  if (MainDialog != nullptr && MainDialog->Sheet() != nullptr && MainDialog->Sheet()->IsOpen())
    MainDialog->Sheet()->OnEndSession();
  else if (MainDialog != nullptr)
    MainDialog->StopActiveConnection();
}

bool CSettingsApp::CloseWhenStartStopEnds() {
  if (MainDialog == nullptr || !MainDialog->StartStopBusy() || MainDialog->Sheet() == nullptr ||
      !MainDialog->Sheet()->IsOpen())
    return false;
  os::PostMessage(MainDialog->Sheet()->handle(), os::WM_CLOSE, 0, 0);
  return true;
}

// --- The program ------------------------------------------------------------------

namespace {

// SIGTERM ends the session of the program: the active connection stops
// before the sheet and the main dialog are cancelled. Under a start or stop
// the stop would be refused and the program would end with the connection
// up: the end waits for it instead.
class PanelApplication : public ui::Application {
 public:
  PanelApplication(int& argc, char** argv) : ui::Application(argc, argv) {}
  CSettingsApp* settings = nullptr;

 protected:
  void OnTermination(int signal) override {
    if (settings != nullptr && settings->CloseWhenStartStopEnds()) return;
    if (settings != nullptr) settings->StopActiveConnection();
    ui::Application::OnTermination(signal);
  }
};

// A stop ("T") or a close request ("MSG:16") shows no window of its own
// and ends: where the environment names no display (a shell over a remote
// login, the uninstall hook on a server), it runs on the offscreen platform
// instead of failing to connect to one. A platform the caller names stays.
void RunOffscreenWithoutDisplay(const std::vector<std::string>& arguments) {
  CSettingsCommandLineInfo command_line;
  command_line.ParseCommandLine(arguments);
  if (command_line.StopRequested == 0 && command_line.ForwardedMessage != os::WM_CLOSE) return;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return;
  }
  ui::Application::PreferOffscreen();
}

}  // namespace

int RunPanelWith(int argc, char** argv, PanelParts& parts) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  RunOffscreenWithoutDisplay(arguments);
  PanelApplication application(argc, argv);
  CSettingsApp settings(std::move(arguments));
  application.settings = &settings;
  int exit_code = settings.InitInstance(parts);
  application.settings = nullptr;
  return exit_code;
}

}  // namespace yk::panel
