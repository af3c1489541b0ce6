/*
 * Runs the applet from command line to shutdown and makes sure that one instance at a time owns
 * the taskbar icon. InitInstance reads the settings, loads the language library, and under a named
 * mutex either passes its request to a running applet or creates and publishes its own frame; then
 * it starts the administration program if that has no window. Applets find each other by window
 * title, so the language library must be loaded before the search. The shared CommBuffer carries
 * the frame's handle and the flag for a starting administration program, and its words are
 * accessed atomically.
 */
#include "gui/desktop/tray_app.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "gui/desktop/definition_check.h"
#include "gui/desktop/main_frame.h"
#include "gui/ui/application.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/shell.h"
#include "gui/ui/switches.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/installation.h"
#include "lib/os/message_loop.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"

namespace yk::tray {

namespace {

constexpr char kTraceName[] = "YKTRAY - YKWIN Taskbar Applet";
constexpr char kDirectTraceName[] = "YKTRAY";
// The language takes the place of %s: "E" gives ZYKTBREW.DLL.
constexpr char kLanguageLibrary[] = "ZYKTBR%sW.DLL";
constexpr uint16_t kTracePoint = 1;
// Longest definition-file path taken from the environment.
constexpr size_t kMaxPath = 260;
// How long an applet waits for another one that is starting.
constexpr int64_t kInstanceMutexWaitMs = 30000;
// The trace program gets this long to come up before the applet traces.
constexpr auto kTracerStartWait = std::chrono::milliseconds(3000);

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Other processes read and write the same buffer, so its words are accessed through atomic
// references instead of plain loads and stores.
std::atomic_ref<uint32_t> Word(uint32_t& field) { return std::atomic_ref<uint32_t>(field); }

// For trace lines only: switches are not quoted, so the result must not be used to start a
// program.
std::string JoinForTrace(const std::string& program, const std::vector<std::string>& switches) {
  std::string line = program;
  for (const std::string& s : switches) line += " " + s;
  return line;
}

}  // namespace

// --- Command line ------------------------------------------------------------

void CTrayCommandLineInfo::ParseParam(std::string_view text, bool is_switch, bool is_last) {
  (void)is_last;
  if (!is_switch) return;
  // The text may stand anywhere in the word, and the message test comes first, so a word holding
  // both texts sets only msg_id. If a switch is repeated, the last one wins.
  if (Contains(text, "MSG:") || Contains(text, "msg:"))
    msg_id = ui::NumberAfterLastColon(text);
  else if (Contains(text, "WP:") || Contains(text, "wp:"))
    wparam = static_cast<uint16_t>(ui::NumberAfterLastColon(text));
}

void CTrayCommandLineInfo::ParseCommandLine(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string_view word = arguments[i];
    // A lone "/" or "-" is not a switch; at least one character must follow.
    bool is_switch = word.size() > 1 && (word[0] == '/' || word[0] == '-');
    ParseParam(is_switch ? word.substr(1) : word, is_switch, i + 1 == arguments.size());
  }
}

// --- The application object ----------------------------------------------------

CTrayApp::CTrayApp(std::vector<std::string> arguments, std::string program_dir)
    : arguments_(std::move(arguments)),
      program_dir_(program_dir.empty() ? os::ProgramDir() : std::move(program_dir)),
      definition_check_(std::make_unique<CDefinitionFileCheck>(*this)) {
  // Registering the same name gives every process the same number, so one applet can send these
  // messages to another's frame.
  taskbar_message_ = os::RegisterWindowMessage("WM_ZYK_YKWIN_TASKBAR");
  conn_to_start_message_ = os::RegisterWindowMessage("WM_ZYK_CONN_TO_START");
  icon_notify_message_ = os::RegisterWindowMessage("WM_ZYK_ICON_NOTIFY");
  ipc::OpenCommBuffer();
}

// The frame goes first, while the buffer, trace and language library it may use still exist. An
// applet that ended early has no frame and no published handle, and skips those steps.
CTrayApp::~CTrayApp() {
  if (frame_) {
    frame_->DestroyWindow();
    frame_.reset();
  }
  // Only this applet's own handle is cleared: a second applet that handed
  // its request on must not unpublish the running one.
  if (CommBuffer* buffer = pCommBuffer; buffer != nullptr && published_window_ != 0) {
    // The word is cleared only if it still holds this applet's handle; if another applet has
    // published its own since, the exchange fails and leaves it alone.
    uint32_t expected = published_window_;
    Word(buffer->TrayWindow).compare_exchange_strong(expected, 0);
  }
  KvrtTrcTerm(kTraceName, &trace_handle_);
  // The application object holds a plain pointer to the library, so it must be reset before the
  // member is freed. Resources set by someone else are left alone.
  if (nls_library_ && ui::Application::Resources() == nls_library_.get())
    ui::Application::Instance()->SetResources(nullptr);
  ReleaseInstanceMutex();
}

void CTrayApp::Trace(const char* format, ...) const {
  // The handle stays 0 until FirstInstance has set up tracing, so calls before that, such as those
  // around the trace program's own start, write nothing.
  if (trace_handle_ == 0) return;
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintf(trace_handle_, kTracePoint, 0, format, args);
  va_end(args);
}

bool CTrayApp::InitInstance() {
  // Failure is the starting assumption; only a request handed on, or a close request with nothing
  // to close, changes it to 0 below.
  exit_code_ = 1;
  if (!arguments_.empty()) command_line_.ParseCommandLine(arguments_);
  ReadRegistry();
  if (!LoadLanguage()) return false;

  // The mutex is held from the search for a running applet until the new frame exists. Without it
  // two applets started together could both find none and both create an icon.
  if (!TakeInstanceMutex()) return false;
  if (!FirstInstance()) {
    // Does nothing if FirstInstance has already released the mutex before sending.
    ReleaseInstanceMutex();
    exit_code_ = 0;
    return false;
  }

  Trace("into InitInstance()");
  Trace("InitInstance - YKTRAY Registry Settings: Language = %s, Install Type = %s, Status Icon = %d",
        language_.c_str(), install_type_.c_str(), show_status_icon_ ? 1 : 0);
  // Comes after the instance check, so a second applet does not touch the registry, and before the
  // frame is created, so the first icon shows the cleaned state.
  ClearStaleConnection();

  bool created = CreateMainFrame();
  // Later applets can find the frame from here on, so they need not wait for the definition file
  // check or the administration program.
  ReleaseInstanceMutex();
  if (!created) {
    Trace("InitInstance - Couldn't create main application window");
    return false;
  }

  definition_check_->RunAtStartUp();

  bool result = true;
  // A failed start makes InitInstance return false although the frame exists; the destructor
  // removes it.
  if (LivePanelWindow() == 0) result = StartPanel({"/SS"}, kPanelNotStartedText, ui::BoxIcon::Error);
  Trace("leaving InitInstance(), RC = %d", result ? 1 : 0);
  return result;
}

int CTrayApp::Run() { return ui::Application::Instance()->Run(); }

void CTrayApp::EndApplet() {
  ended_ = true;
  ui::Application::Instance()->Quit(0);
}

void CTrayApp::ReadRegistry() {
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey);
  std::string data_dir = key.QueryStoredPath("DataDir").value_or("");
  // The run log lies in the data folder also when "DataDir" was written
  // without the closing '/'.
  if (!data_dir.empty() && data_dir.back() != '/') data_dir += '/';
  language_ = key.QueryString("chLanguage").value_or("");
  install_type_ = key.QueryString("InstallType").value_or("");
  // A missing "InstallType" is a full installation; a missing
  // "ShowStatusIcon" shows the icon.
  full_install_ = install_type_.empty() || install_type_ == "FULL";
  show_status_icon_ = key.QueryDword("ShowStatusIcon").value_or(1) != 0;

  // A path of 260 characters is still taken; one of 261 falls back to the file in the program
  // directory.
  const char* path = std::getenv("YKW_YKDPATH");
  if (path != nullptr && std::string_view(path).size() <= kMaxPath)
    definition_file_ = path;
  else
    definition_file_ = os::ProgramDir() + "/CREATEYK.YKD";
  definition_log_ = data_dir + "CREATEYK.LOG";
}

bool CTrayApp::LoadLanguage() {
  ui::ResourceLibrary::Status status = ui::ResourceLibrary::Status::Ok;
  std::string error;
  nls_library_ = ui::ResourceLibrary::LoadForLanguage(kLanguageLibrary, &status, &error);
  // Without the title there is nothing to find a running applet by.
  if (nls_library_ && nls_library_->Text(kTitleText).empty()) {
    // Dropping the library sends this case through the same failure path as a library that could
    // not be loaded.
    nls_library_.reset();
    error = "it has no window title (string 401)";
  }
  if (!nls_library_) {
    ui::Beep(ui::BeepKind::Exclamation);
    // Stores the switched-off icon in the registry, so it outlasts this process. The trace handle
    // is 0 because tracing has not begun.
    ZYKURegSetStatusIcon(0, 0);
    show_status_icon_ = false;
    std::fprintf(stderr, "yktray: the language library cannot be loaded: %s\n", error.c_str());
    return false;
  }
  // Only a pointer is handed over; nls_library_ must stay alive as long as it is set.
  ui::Application::Instance()->SetResources(nls_library_.get());
  caption_ = nls_library_->Text(kTitleText);
  return true;
}

bool CTrayApp::TakeInstanceMutex() {
  instance_mutex_ = os::Mutex::Create(kInstanceMutexName);
  // Gives up after 30 seconds, and the program then ends with exit code 1.
  if (!instance_mutex_ || !os::Succeeded(instance_mutex_.Wait(kInstanceMutexWaitMs))) {
    std::fprintf(stderr, "yktray: another applet is still starting; this one ends\n");
    return false;
  }
  // The flag makes ReleaseInstanceMutex harmless to call twice, which InitInstance relies on.
  holds_instance_mutex_ = true;
  return true;
}

void CTrayApp::ReleaseInstanceMutex() {
  if (!holds_instance_mutex_) return;
  instance_mutex_.Release();
  holds_instance_mutex_ = false;
}

// Returns true only if this process should go on and become the applet. False means the request
// was delivered or there was nothing to close.
bool CTrayApp::FirstInstance() {
  const uint32_t msg_id = command_line_.msg_id;
  os::WindowHandle target = os::FindWindow("", caption_);
  if (target != 0) {
    // The running applet's frame is its own last active pop-up. Sends to it
    // go without the mutex, so that applets started together do not queue
    // behind one another's sends.
    ReleaseInstanceMutex();
    // The normal trace is set up only for a first applet, so this short message opens and closes a
    // direct trace of its own.
    uint16_t direct = 0;
    KvrtTrcInitDirect(kDirectTraceName, &direct);
    KvrtTrcPrintfDirect(direct, kDirectTraceName, 0, "YKTRAY - applet found, hwnd=%08x, MsgId=%u, wParam=%u",
                        target, msg_id, command_line_.wparam);
    // Any other message number is not forwarded: the frame gets the taskbar message with the
    // wparam. "/WP:1" thus arrives as wparam 1 and lParam -1. The test against 0 keeps a missing
    // number from matching a message that could not be registered.
    if (msg_id == os::WM_CLOSE) {
      os::SendMessage(target, os::WM_CLOSE, 0, 0);
    } else if (msg_id != 0 && msg_id == conn_to_start_message_) {
      // Posted, not sent, so this process does not wait while the running applet handles the
      // connection.
      os::PostMessage(target, conn_to_start_message_, 0, 0);
    } else {
      os::SendMessage(target, taskbar_message_, command_line_.wparam, -1);
    }
    KvrtTrcTermDirect(kDirectTraceName, &direct);
    return false;
  }
  // A close request with no applet to close: nothing to start, not even the
  // trace program.
  if (msg_id == os::WM_CLOSE) return false;

  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey);
  // The trace program must be up before KvrtTrcInit below. The sleep happens while the mutex is
  // held, so it adds three seconds to the wait of other starting applets, well within their 30.
  if (key.QueryDword("StartSrvTrace").value_or(0) != 0) {
    if (ExecProgram("yktracer", {}))
      std::this_thread::sleep_for(kTracerStartWait);
    else
      ui::MessageBox(nullptr, kTracerNotStartedText, {}, ui::BoxButtons::Ok, ui::BoxIcon::Warning);
  }
  char point_names[16][20] = {"~Init & Term"};
  KvrtTrcInit(kTraceName, point_names, 0xFFFF, 0, &trace_handle_);
  return true;
}

bool CTrayApp::ExecProgram(std::string_view program, const std::vector<std::string>& switches,
                           os::ProcessId* started) {
  Trace("into ExecProgram()");
  os::ProcessStart start;
  start.program = program_dir_ + "/" + std::string(program);
  // By convention the first argument is the program itself; the switches follow it.
  start.arguments.push_back(start.program);
  start.arguments.insert(start.arguments.end(), switches.begin(), switches.end());
  // The program outlives the applet's output streams' readers.
  start.null_stdio = true;
  Trace("ExecProgram() - CreateProcess() '%s'", JoinForTrace(start.program, switches).c_str());
  os::ProcessId process;
  // Success means that the process was created, not that it has finished starting. On failure
  // *started is left as it was.
  bool success = os::StartProcess(start, &process) == 0;
  if (success && started != nullptr) *started = process;
  Trace("leaving ExecProgram(), fSuccess = %d", success ? 1 : 0);
  return success;
}

std::string CTrayApp::PanelProgram() const { return full_install_ ? "ykpanel" : "settings"; }

bool CTrayApp::StartPanel(const std::vector<std::string>& switches, uint32_t failure_text, ui::BoxIcon icon) {
  CommBuffer* buffer = pCommBuffer;
  // Set before the process exists, so that this store cannot overwrite a change the new program
  // makes to the flag.
  if (buffer != nullptr) Word(buffer->PanelStarting).store(1);
  os::ProcessId started;
  if (ExecProgram(PanelProgram(), switches, &started)) {
    started_panel_ = started;
    return true;
  }
  // Withdrawn before the box is shown; otherwise the flag would claim a starting program for as
  // long as the box stays open.
  if (buffer != nullptr) Word(buffer->PanelStarting).store(0);
  ui::MessageBox(frame_.get(), failure_text, {}, ui::BoxButtons::Ok, icon);
  return false;
}

bool CTrayApp::PanelIsStarting() {
  CommBuffer* buffer = pCommBuffer;
  if (buffer == nullptr || Word(buffer->PanelStarting).load() == 0) return false;
  // Only the process this applet started last is known here, so the flag is believed just while
  // that process lives. Asking can therefore change the shared buffer.
  if (started_panel_ && os::IsAlive(started_panel_)) return true;
  // The program that was starting has ended (or none was started by this
  // applet): the flag would grey the menu for good.
  Word(buffer->PanelStarting).store(0);
  return false;
}

os::WindowHandle CTrayApp::LivePanelWindow() {
  uint32_t window = 0;
  if (ZYKUGetPropertiesDlgWindowHandle(0, &window) != 0 || window == 0) return 0;
  // A program that crashed may leave its handle behind, so a published handle counts only while
  // its window exists.
  return os::IsWindow(window) ? window : 0;
}

// Gives the recorded status only while something can stand behind it: an active queue manager or
// the administration program's window. With status 2 recorded and neither running it returns 0,
// but leaves the registry unchanged.
uint16_t CTrayApp::ActiveConnectionStatus() const {
  uint16_t status = ZYKURegGetActiveConnectionStatus(trace_handle_);
  if (status == 0) return 0;
  if (ZYKUIsQueueManagerActive(trace_handle_) == 1 || LivePanelWindow() != 0) return status;
  return 0;
}

void CTrayApp::ClearStaleConnection() {
  // Acts only if the registry holds a status that the check above does not accept; a connection
  // that is really in use is kept.
  if (ZYKURegGetActiveConnectionStatus(trace_handle_) == 0 || ActiveConnectionStatus() != 0) return;
  Trace("InitInstance - clearing the active connection a crash left behind");
  ZYKURegSetActiveConnectionStatus(trace_handle_, 0);
  ZYKURegSetActiveConnectionIndex(trace_handle_, 0);
}

void CTrayApp::RereadShowStatusIcon() {
  show_status_icon_ = os::RegistryKey::Open(os::kProductKey).QueryDword("ShowStatusIcon").value_or(1) != 0;
  // Switching off acts on the icon at once, if there is a frame. Switching on changes only the
  // flag here.
  if (!show_status_icon_ && frame_) frame_->TrayIcon().SetIcon(0);
}

// Can be overridden to supply another frame class. It is called during InitInstance, not in the
// constructor, where an override would not be reached.
std::unique_ptr<CMainFrame> CTrayApp::MakeFrame() { return std::make_unique<CMainFrame>(*this); }

bool CTrayApp::CreateMainFrame() {
  frame_ = MakeFrame();
  // A half-made frame is destroyed and forgotten here, so the rest of the class can treat a
  // non-null frame_ as a complete one.
  if (!frame_->CreateFrame() || frame_->handle() == 0) {
    frame_->DestroyWindow();
    frame_.reset();
    return false;
  }
  // Kept separately because the destructor needs the handle after the frame has gone, to clear the
  // shared word.
  published_window_ = frame_->handle();
  if (CommBuffer* buffer = pCommBuffer; buffer != nullptr) Word(buffer->TrayWindow).store(published_window_);
  return true;
}

}  // namespace yk::tray
