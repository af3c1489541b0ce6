// The taskbar applet's application object: what yktray does from its start
// to its end.
//
// One applet runs per installation. InitInstance loads the language library
// "ZYKTBR%sW.DLL", looks for a running applet by its window title (string
// 401) and, when there is one, hands it the request of the command line and
// ends; otherwise it clears a connection state that a crash left behind,
// creates the frame (main_frame.h) with the status icon, publishes it as
// CommBuffer.TrayWindow and starts the administration program with "/SS".
// The lookup and the publication run under one named mutex, so that applets
// started together give one.
//
// Programs (the administration program, the trace program) start detached
// from the program directory by absolute path, with one argument per
// switch, never through a shell.
//
// Threads: everything runs on the GUI thread (the thread that made the
// yk::ui::Application, which must exist before the object is made).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/os/process.h"
#include "lib/os/sync.h"
#include "lib/os/window.h"

namespace yk::ui {
class ResourceLibrary;
enum class BoxIcon;
}  // namespace yk::ui

namespace yk::tray {

class CMainFrame;
class CDefinitionFileCheck;

// The command ids of the applet's menu and frame.
inline constexpr uint32_t kCommandOpen = 2001;
inline constexpr uint32_t kCommandStart = 2002;
inline constexpr uint32_t kCommandStop = 2003;
inline constexpr uint32_t kCommandRun = 2004;
inline constexpr uint32_t kCommandAbout = 2005;

// String ids.
inline constexpr uint32_t kTitleText = 401;
inline constexpr uint32_t kNoConnectionText = 402;
inline constexpr uint32_t kPanelNotStartedText = 407;
inline constexpr uint32_t kTracerNotStartedText = 408;
inline constexpr uint32_t kPanelNotStoppedText = 411;

// The name of the mutex under which an applet looks for another and
// publishes its own window.
inline constexpr char kInstanceMutexName[] = "zykTRAY_INSTANCE";

// The command line's request for a running applet. Each switch is one
// argument that starts with "/" or "-"; other arguments are not used.
class CTrayCommandLineInfo {
 public:
  // One word: a switch that contains "MSG:" or "msg:" sets msg_id, one that
  // contains "WP:" or "wp:" sets wparam, each to the decimal number after
  // the switch's last ":" (0 when there is none).
  void ParseParam(std::string_view text, bool is_switch, bool is_last);
  // Every argument after the program's name.
  void ParseCommandLine(const std::vector<std::string>& arguments);

  uint32_t msg_id = 0;
  uint16_t wparam = 0;
};

class CTrayApp {
 public:
  // `arguments`: the command line after the program's name. `program_dir`:
  // where the administration and trace programs are started from (the
  // installation's program directory unless a test gives another).
  explicit CTrayApp(std::vector<std::string> arguments, std::string program_dir = {});
  CTrayApp(const CTrayApp&) = delete;
  CTrayApp& operator=(const CTrayApp&) = delete;
  // Closes the frame, clears CommBuffer.TrayWindow when it still names this
  // applet's frame, closes the trace and frees the language library.
  virtual ~CTrayApp();

  // True: run the message loop (Run); false: the program ends.
  bool InitInstance();
  // The message loop until the frame closes; the program's exit code.
  int Run();
  // The frame was closed: Run returns (the frame calls this).
  void EndApplet();
  bool ended() const { return ended_; }
  // The exit code of a program whose InitInstance gave false: 0 when the
  // request was handed on or there was nothing to do, 1 after a failure.
  int exit_code() const { return exit_code_; }

  // True when this is the first applet and it should go on; false when the
  // request went to a running applet or there is nothing to do. Called by
  // InitInstance with the instance mutex held; releases it before it sends.
  bool FirstInstance();

  // Starts `program` of the program directory with `switches`, detached.
  // True when it runs; `started` (when given) receives its process.
  bool ExecProgram(std::string_view program, const std::vector<std::string>& switches,
                   os::ProcessId* started = nullptr);

  // Starts the administration program ("ykpanel", or "settings" where the
  // installation is not full) with `switches`: CommBuffer.PanelStarting is
  // 1 before; when the start fails it is 0 again and string `failure_text`
  // is shown with `icon` over the frame. True when it runs.
  bool StartPanel(const std::vector<std::string>& switches, uint32_t failure_text, ui::BoxIcon icon);

  // CommBuffer.PanelStarting as it counts: only while the process this
  // applet started lives; a flag left by one that ended is cleared here.
  bool PanelIsStarting();
  // CommBuffer.PanelWindow when it names a live window, else 0.
  static os::WindowHandle LivePanelWindow();
  // "ActiveConnectionStatus" as it counts: only while a queue manager runs
  // or the administration program's window lives; else 0.
  uint16_t ActiveConnectionStatus() const;

  // --- State, read by the frame and its icon --------------------------------
  const std::string& Caption() const { return caption_; }
  bool FullInstall() const { return full_install_; }
  bool ShowStatusIcon() const { return show_status_icon_; }
  uint32_t TraceHandle() const { return trace_handle_; }
  bool ProcessingYKD() const { return processing_ykd_; }
  const CTrayCommandLineInfo& command_line() const { return command_line_; }
  const std::string& program_dir() const { return program_dir_; }
  // The definition file (YKW_YKDPATH, else the one the build ships in the
  // installation's program directory, "CREATEYK.YKD") and
  // its run log ("DataDir" + "CREATEYK.LOG").
  const std::string& definition_file() const { return definition_file_; }
  const std::string& definition_log() const { return definition_log_; }
  CMainFrame* frame() const { return frame_.get(); }
  // The definition-file check and run (definition_check.h).
  CDefinitionFileCheck& definition_check() const { return *definition_check_; }
  // Brackets a definition-file run (greys the menu, blocks the double-click).
  void SetProcessingYKD(bool processing) { processing_ykd_ = processing; }
  // Reads "ShowStatusIcon" again after a run that may have changed it, and
  // removes the status icon when it is now 0.
  void RereadShowStatusIcon();
  // The registered message ids.
  uint32_t taskbar_message() const { return taskbar_message_; }
  uint32_t conn_to_start_message() const { return conn_to_start_message_; }
  uint32_t icon_notify_message() const { return icon_notify_message_; }

 protected:
  // Makes the frame object (tests give one that records its messages).
  virtual std::unique_ptr<CMainFrame> MakeFrame();

 private:
  void ReadRegistry();
  bool LoadLanguage();
  void ClearStaleConnection();
  bool CreateMainFrame();
  bool TakeInstanceMutex();
  void ReleaseInstanceMutex();
  std::string PanelProgram() const;
  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // The application object's state.
  std::unique_ptr<ui::ResourceLibrary> nls_library_;
  std::string caption_;
  bool full_install_ = false;
  bool show_status_icon_ = true;
  CTrayCommandLineInfo command_line_;
  uint32_t trace_handle_ = 0;
  bool processing_ykd_ = false;

  std::vector<std::string> arguments_;
  std::string program_dir_;
  std::string definition_file_;
  std::string definition_log_;
  std::string language_;
  std::string install_type_;
  uint32_t taskbar_message_ = 0;
  uint32_t conn_to_start_message_ = 0;
  uint32_t icon_notify_message_ = 0;

  os::Mutex instance_mutex_;
  bool holds_instance_mutex_ = false;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<CDefinitionFileCheck> definition_check_;
  os::WindowHandle published_window_ = 0;
  // The administration program this applet started last.
  os::ProcessId started_panel_;
  int exit_code_ = 0;
  bool ended_ = false;
};

}  // namespace yk::tray
