/*
 * Carries a connection request from the command line to the administration program and back. The
 * constructor opens the status buffer and trace, LoadLanguage supplies the texts for Print, and
 * AskPanel or StartProperties sends the request and records whom it went to. Poll then watches
 * both a status word and that recorded window or process, so one of the two must have succeeded
 * first. The status word has to hold kRequested before the request goes out, or an old answer
 * would end the poll.
 */
#include "cmd/connection/connection_utility.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "gui/ui/resource_library.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/installation.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"

namespace yk::connection {

namespace {

constexpr char kLanguageLibrary[] = "ZYKTKT%sW.DLL";
constexpr char kFallbackLanguage[] = "A";
constexpr uint16_t kTracePoint = 1;
constexpr auto kPollInterval = std::chrono::milliseconds(1000);

// Gives a temporary atomic view of a 16-bit word that other processes also change. One load or
// store is whole, but a load followed by a store is not one step; ChangeUseCount takes a lock for
// that.
std::atomic_ref<uint16_t> Half(uint16_t& field) { return std::atomic_ref<uint16_t>(field); }

// The library's file name as the product names it, for the failure text.
std::string LibraryName(std::string_view letter) {
  std::string name = kLanguageLibrary;
  name.replace(name.find("%s"), 2, letter);
  return name;
}

}  // namespace

// An exit status keeps only the low eight bits: 9984 is 39 * 256 and would arrive as 0, success,
// but is turned into 84. A new large code must lie in 9901 to 10155 to stay non-zero.
int ExitCode(int code) { return code > 255 ? code - 9900 : code; }

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` that
// encodes a printable character (not C0, DEL or C1); 0 when there is none.
size_t PrintableSequence(std::string_view text) {
  // Plain char may be signed, which would make bytes from 0x80 up negative in the comparisons
  // below. `text` must not be empty, since the first byte is read unchecked.
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  size_t length;
  uint32_t code;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms, and leads above 0xF4
  // would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
  for (size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (at(i) & 0x3Fu);
  }
  // Indexed by length, this rejects overlong forms: E0 80 AF decodes to 0x2F, below the 0x800 that
  // three bytes must reach.
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return code >= 0xA0 ? length : 0;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\\') {
      shown += "\\\\";
      ++i;
    } else if (const size_t length = PrintableSequence(text.substr(i)); length != 0) {
      shown.append(text.substr(i, length));
      i += length;
    } else {
      // Four characters and the NUL. Only one byte is consumed, so decoding resumes at the next
      // one: C2 9B, a C1 control, comes out as \xC2\x9B.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[i]));
      shown += escaped;
      ++i;
    }
  }
  return shown;
}

// The lock is released at once, so the answer is a snapshot: a start or stop may begin right after
// it.
bool StartStopIdle() {
  if (ipc::LockStartStopConnWithin(0) != 1) return false;
  ZYKUUnlockStartStopConn();
  return true;
}

std::string TrimTrailingBlanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string TrimmedName(const ConnectionRecord& record) {
  std::string_view name(record.Name, sizeof(record.Name));
  // The explicit length 2 keeps the NUL in the set; a plain literal would end before it.
  size_t end = name.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string_view::npos ? std::string() : std::string(name.substr(0, end + 1));
}

// The first matching argument decides: if its number is malformed the result is 0, and later
// arguments are not tried.
os::WindowHandle CallerWindow(const std::vector<std::string>& arguments, size_t first) {
  for (size_t i = first; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word.find("HWND:") == std::string::npos && word.find("hwnd:") == std::string::npos) continue;
    const std::string digits = word.substr(word.find(':') + 1);
    // The handle is a decimal number; anything else names no window.
    uint32_t value = 0;
    for (char c : digits) {
      // The bound is 429496728, so value * 10 + 9 is at most 4294967289 and cannot wrap.
      if (c < '0' || c > '9' || value > (UINT32_MAX - 9) / 10) return 0;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
  }
  return 0;
}

// --- The utility ----------------------------------------------------------------

ConnectionUtility::ConnectionUtility(const char* trace_title, const char* trace_point, const char* program)
    : trace_title_(trace_title), program_(program), opened_(true) {
  ipc::OpenCommBuffer();
  // The table is indexed by trace point and only one row is filled; a name longer than 19
  // characters is cut.
  char point_names[16][20] = {};
  std::snprintf(point_names[kTracePoint], sizeof(point_names[0]), "%s", trace_point);
  KvrtTrcInit(trace_title, point_names, 0xFFFF, 0, &trace_handle_);
  Trace("into    %s main()", program_);
}

ConnectionUtility::ConnectionUtility(const char* program) : trace_title_(program), program_(program) {}

ConnectionUtility::~ConnectionUtility() {
  if (!opened_) return;
  Trace("leaving %s main()", program_);
  KvrtTrcTerm(trace_title_, &trace_handle_);
}

void ConnectionUtility::Trace(const char* format, ...) const {
  if (trace_handle_ == 0) return;
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintf(trace_handle_, kTracePoint, 0, format, args);
  va_end(args);
}

bool ConnectionUtility::LoadLanguage() {
  std::string letter = ui::ResourceLibrary::InstalledLanguage().value_or("");
  language_ = ui::ResourceLibrary::LoadForLanguage(kLanguageLibrary);
  // A second load is tried only if the first was not already for "A". On failure `letter` is
  // therefore "A" on either path, and the message names that library.
  if (!language_ && letter != kFallbackLanguage) {
    letter = kFallbackLanguage;
    language_ = ui::ResourceLibrary::LoadForLanguage(kLanguageLibrary, nullptr, nullptr, letter);
  }
  if (language_) return true;
  std::printf("Unable to load NLS resources file '%s', (ZYK3950)\n", LibraryName(letter).c_str());
  std::fputs("\a", stderr);
  std::fflush(stdout);
  return false;
}

void ConnectionUtility::Print(uint32_t id, const std::string& name, std::string_view ending) const {
  std::string text = language_ ? language_->Format(id, {Printable(name)}) : std::string();
  text += ending;
  Write(text);
}

void ConnectionUtility::Write(std::string_view text) const {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

os::WindowHandle ConnectionUtility::LivePanelWindow() {
  uint32_t window = 0;
  if (ZYKUGetPropertiesDlgWindowHandle(0, &window) != 0 || window == 0) return 0;
  return os::IsWindow(window) ? window : 0;
}

uint16_t ConnectionUtility::ActiveConnectionStatus() const {
  uint16_t status = ZYKURegGetActiveConnectionStatus(trace_handle_);
  if (status == 0) return 0;
  if (ZYKUIsQueueManagerActive(trace_handle_) == 1 || LivePanelWindow() != 0) return status;
  return 0;
}

bool ConnectionUtility::StartProperties(const std::vector<std::string>& switches) {
  Trace("into StartProperties()");
  const std::string install_type =
      os::RegistryKey::Open(os::kProductKey).QueryString("InstallType").value_or("");
  // A missing "InstallType" is a full installation, as for the applet.
  const bool full = install_type.empty() || install_type == "FULL";
  os::ProcessStart start;
  start.program = os::ProgramDir() + (full ? "/ykpanel" : "/settings");
  start.arguments.push_back(start.program);
  start.arguments.insert(start.arguments.end(), switches.begin(), switches.end());
  start.null_stdio = true;
  os::ProcessId started;
  const bool success = os::StartProcess(start, &started) == 0;
  if (success) {
    // Clearing the window makes Poll watch this process rather than a window asked earlier.
    asked_process_ = started;
    asked_window_ = 0;
  }
  Trace("leaving StartProperties(), fSuccess = %d", success ? 1 : 0);
  return success;
}

bool ConnectionUtility::AskPanel(os::WindowHandle panel, uint32_t message, uint32_t wParam, int32_t lParam) {
  asked_window_ = panel;
  asked_process_ = {};
  return os::PostMessage(panel, message, wParam, lParam) == os::MessageStatus::Ok;
}

// Returns kRequested when no answer came, either after 300 polls (about five minutes) or because
// the program went away, so callers must take 255 as a failure.
uint16_t ConnectionUtility::Poll(uint16_t (*read)()) {
  uint16_t status = read();
  for (int i = 0; i < kMaxPolls; ++i) {
    std::this_thread::sleep_for(kPollInterval);
    Write(".");
    status = read();
    if (status != kRequested) break;
    const bool gone = asked_window_ != 0 ? !os::IsWindow(asked_window_) : !os::IsAlive(asked_process_);
    if (gone) {
      // It may have answered just before it went.
      status = read();
      Trace("%s - the administration program is gone, status %u", program_, status);
      break;
    }
  }
  return status;
}

// --- The CommBuffer's words -------------------------------------------------------

uint16_t ReadConnStartStatus() {
  CommBuffer* buffer = ipc::OpenCommBuffer();
  return buffer != nullptr ? Half(buffer->ConnStartStatus).load() : 0;
}

uint16_t ReadConnStopStatus() {
  CommBuffer* buffer = ipc::OpenCommBuffer();
  return buffer != nullptr ? Half(buffer->ConnStopStatus).load() : 0;
}

void WriteConnStartStatus(uint16_t value) {
  if (CommBuffer* buffer = ipc::OpenCommBuffer()) Half(buffer->ConnStartStatus).store(value);
}

void WriteConnStopStatus(uint16_t value) {
  if (CommBuffer* buffer = ipc::OpenCommBuffer()) Half(buffer->ConnStopStatus).store(value);
}

uint16_t ReadUseCount() {
  CommBuffer* buffer = ipc::OpenCommBuffer();
  return buffer != nullptr ? Half(buffer->ConnUseCount).load() : 0;
}

uint16_t ChangeUseCount(int delta) {
  CommBuffer* buffer = ipc::OpenCommBuffer();
  // The lock spans load, add and store; without it two users adding 1 to a count of 1 could both
  // store 2. Without buffer or lock nothing changes and 0 is returned.
  if (buffer == nullptr || ZYKULockCommBuffer() != 1) return 0;
  // Computed as int so that 0 - 1 is clamped to 0 instead of wrapping to 65535.
  int count = Half(buffer->ConnUseCount).load() + delta;
  if (count < 0) count = 0;
  if (count > 0xFFFF) count = 0xFFFF;
  Half(buffer->ConnUseCount).store(static_cast<uint16_t>(count));
  ZYKUUnlockCommBuffer();
  return static_cast<uint16_t>(count);
}

}  // namespace yk::connection
