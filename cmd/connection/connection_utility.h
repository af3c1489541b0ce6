// What the connection utilities ykconnstart and ykconnend share: their
// start (trace, language library, usage), their output, and how they reach
// the administration program and wait for its answer.
//
// Neither utility starts or ends a connection itself: each asks the
// administration program, whose window CommBuffer.PanelWindow publishes,
// with a posted registered message, or starts it ("ykpanel", or "settings"
// where the installation is not full) from the program directory with a
// switch, and then polls a status word of the CommBuffer once a second.
// A poll ends early, as failed, when the program it asked (that window, or
// the process it started) is gone while the word still says "requested".
//
// Output is UTF-8 on standard output, flushed after each poll's ".".
// Single-threaded; one object per run of a utility.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/window.h"

struct ConnectionRecord;

namespace yk::ui {
class ResourceLibrary;
}

namespace yk::connection {

// The word a request sets before it asks, and the poll's bound.
inline constexpr uint16_t kRequested = 255;
inline constexpr int kMaxPolls = 300;

// What a utility's exit code is: code - 9900 for the codes above 255
// (9980 is 80 ... 9994 is 94), which keeps every failure non-zero.
int ExitCode(int code);

// `text` as it may be written to a terminal: printable UTF-8 characters as
// they are, a backslash as "\\", and each other byte (control characters
// C0, DEL and C1, bytes of no well-formed character) as "\xNN".
std::string Printable(std::string_view text);

// True when no start or stop of a connection runs: nobody holds the
// start/stop lock (tried without waiting).
bool StartStopIdle();

// A connection record's name without its trailing blanks (and NULs).
std::string TrimmedName(const ConnectionRecord& record);
// `text` without trailing blanks.
std::string TrimTrailingBlanks(std::string_view text);
// The number after the first ':' of the first argument of `arguments` from
// `first` on that contains "HWND:" or "hwnd:"; 0 when there is none.
os::WindowHandle CallerWindow(const std::vector<std::string>& arguments, size_t first);

class ConnectionUtility {
 public:
  // `trace_title` and `trace_point` name the trace handle; `program` is the
  // utility's name in its traces ("YKCONNSTART").
  ConnectionUtility(const char* trace_title, const char* trace_point, const char* program);
  // For printing the usage only: opens nothing of the installation (no
  // status buffer, no trace) until LoadLanguage.
  explicit ConnectionUtility(const char* program);
  ~ConnectionUtility();
  ConnectionUtility(const ConnectionUtility&) = delete;
  ConnectionUtility& operator=(const ConnectionUtility&) = delete;

  // Loads "ZYKTKT%sW.DLL" for the installed language, else for "A". False
  // (after printing why and a beep) when neither loads.
  bool LoadLanguage();

  // Prints string `id` with `name` (made Printable) as its insert, then `ending` ("\n" for a
  // line, " " before the poll's dots).
  void Print(uint32_t id, const std::string& name = {}, std::string_view ending = "\n") const;
  void Write(std::string_view text) const;

  uint32_t trace() const { return trace_handle_; }
  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // CommBuffer.PanelWindow when it names a live window, else 0.
  static os::WindowHandle LivePanelWindow();
  // "ActiveConnectionStatus" as it counts: only while a queue manager runs
  // or the administration program's window lives (else a crash left it).
  uint16_t ActiveConnectionStatus() const;

  // Starts the administration program of the program directory with
  // `switches` (each its own argument). True when it runs; the process is
  // what the poll watches.
  bool StartProperties(const std::vector<std::string>& switches);
  // Posts `message` (wParam, lParam) to `panel`; the poll watches that window.
  bool AskPanel(os::WindowHandle panel, uint32_t message, uint32_t wParam, int32_t lParam);

  // Polls `word` of the CommBuffer once a second, at most kMaxPolls times,
  // printing a "." each time, until it is not kRequested or the program
  // asked is gone. The word's last value.
  uint16_t Poll(uint16_t (*read)());

 private:
  uint32_t trace_handle_ = 0;
  const char* trace_title_;
  const char* program_;
  bool opened_ = false;  // the status buffer and the trace were opened
  std::unique_ptr<ui::ResourceLibrary> language_;
  os::WindowHandle asked_window_ = 0;
  os::ProcessId asked_process_;
};

// The CommBuffer's status words, read whole without a lock.
uint16_t ReadConnStartStatus();
uint16_t ReadConnStopStatus();
void WriteConnStartStatus(uint16_t value);
void WriteConnStopStatus(uint16_t value);
// Adds `delta` to CommBuffer.ConnUseCount under the buffer lock, never below
// 0; the new count.
uint16_t ChangeUseCount(int delta);
uint16_t ReadUseCount();

}  // namespace yk::connection
