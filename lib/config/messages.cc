/*
 * Turns message numbers into text from the language library and sends the result to the trace, the
 * run log and, through the installed host, a message box. Reporter::Issue drives this:
 * FormatMessage fills the inserts in, and MissingMessage stands in where the library returns no
 * text. The one piece of shared state is the installed host pointer, which must be set before a
 * box can appear. Trace and log output do not depend on it.
 */
#include "lib/config/messages.h"

#include <atomic>
#include <cstring>

#include "lib/common/trace/trace_client.h"
#include "lib/os/text_log.h"

namespace yk::config {
namespace {

std::atomic<UiHost*> installed_host{nullptr};

// The longest caption a box shows.
constexpr size_t kCaptionLength = 80;

// What a message says when the language library lacks its text: its number
// and its inserts, so that a box or a console line is never blank and what
// the message was about still shows.
std::string MissingMessage(uint32_t id, const std::vector<std::string>& inserts) {
  // Number 9140 with the insert A gives "Message 9140 (not in the language library): A"; later
  // inserts follow after commas.
  std::string message = "Message " + std::to_string(id) + " (not in the language library)";
  for (size_t i = 0; i < inserts.size(); ++i) message += (i == 0 ? ": " : ", ") + inserts[i];
  return message;
}

}  // namespace

void InstallUiHost(UiHost* host) { installed_host.store(host); }
UiHost* InstalledUiHost() { return installed_host.load(); }

RunLog::RunLog() : log_(std::make_unique<os::TextLog>()) {}
RunLog::~RunLog() = default;

bool RunLog::Open(const std::string& path) { return log_->Open(path, false).ok(); }
bool RunLog::OpenToAppend(const std::string& path) { return log_->Open(path, true).ok(); }
bool RunLog::OpenExistingToAppend(const std::string& path) {
  return log_->Open(path, true, os::TextLogOptions{.follow_link = false, .create = false}).ok();
}
bool RunLog::is_open() const { return log_->is_open(); }
bool RunLog::Line(const std::string& text) {
  // With indent_ set, a line starting with '_' stays at the left margin, while an empty line still
  // gets the two blanks.
  const bool indented = indent_ && (text.empty() || text.front() != '_');
  return log_->Write((indented ? "  " : "") + text + "\r\n");
}
bool RunLog::Close() { return log_->Close(); }

std::string ShownText(const LanguageLibrary& language, uint32_t id) {
  std::string text = language.Text(id);
  return text.empty() ? MissingMessage(id, {}) : text;
}

std::string FormatMessage(const LanguageLibrary& language, uint32_t id, const std::vector<std::string>& inserts) {
  const std::string text = language.Text(id);
  if (text.empty()) return MissingMessage(id, inserts);
  std::string message;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // A '%' at the very end has nothing after it to select an insert, so it is kept as text.
    if (c != '%' || at + 1 == text.size()) {
      message += c;
      continue;
    }
    const char next = text[at + 1];
    if (next == '%') {
      message += '%';
      ++at;
    } else if (next >= '1' && next <= '9') {
      // Only one digit is read: "%12" gives the first insert followed by "2". A position beyond
      // the inserts given adds nothing.
      const size_t position = static_cast<size_t>(next - '1');
      if (position < inserts.size()) message += inserts[position];
      ++at;
    } else {
      message += c;
    }
  }
  return message;
}

std::string Trimmed(const char* field, size_t width) {
  // The field may fill its whole width without a terminating null, so the length is bounded by
  // width.
  size_t length = strnlen(field, width);
  while (length > 0 && field[length - 1] == ' ') --length;
  return std::string(field, length);
}

void Reporter::Issue(uint32_t id, const std::vector<std::string>& inserts, Box box) const {
  if (language_ == nullptr) return;
  const std::string text = FormatMessage(*language_, id, inserts);
  if (trace_ != 0) KvrtTrcPrintf(trace_, 0, 0, "message %u: %s", id, text.c_str());
  if (log_ != nullptr) log_->Line(text);
  // Loaded once, so the null test and the call below use the same host even if another is
  // installed meanwhile.
  UiHost* host = installed_host.load();
  if (box == Box::kNo || owner_window_ == 0 || host == nullptr) return;
  host->ShowMessageBox(owner_window_, language_->Text(kCaptionId).substr(0, kCaptionLength), text);
}

}  // namespace yk::config
