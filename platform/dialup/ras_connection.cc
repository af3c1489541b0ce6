// The phone book of the installation, read from its data directory, and
// the dial-up object of a platform without dialing.
#include "platform/dialup/ras_connection.h"

#include <memory>

#include "lib/os/file_system.h"
#include "lib/os/registry.h"

namespace yk::dialup {
namespace {

// Reads phone book entries from a text file and answers dial requests with a failure, since
// nothing here can dial. Get loads the list on request and then hands it out one entry a call.
// Open records an error text and reports the failure from a thread of its own, which the next
// Open, Close or the destructor joins.
constexpr size_t kEntryLength = 256;
// A phone book longer than this is not one this library wrote.
constexpr uint64_t kPhoneBookLimit = uint64_t{1} << 20;

std::string PhoneBookPath() {
  const auto key = os::RegistryKey::Open(os::kProductKey);
  std::string directory = key ? key.QueryStoredPath("DataDir").value_or("") : "";
  if (directory.empty()) return {};
  if (directory.back() != '/') directory += '/';
  return directory + "phonebook";
}

}  // namespace

std::vector<std::string> ReadPhoneBook() {
  const std::string path = PhoneBookPath();
  std::unique_ptr<os::File> file;
  if (path.empty() || !os::RealFileSystem().Open(path, os::OpenMode::kRead, os::AccessHint::kSequential, &file).ok()) {
    return {};
  }
  uint64_t size = 0;
  if (!file->Size(&size).ok() || size > kPhoneBookLimit) return {};
  std::string text(static_cast<size_t>(size), '\0');
  if (!file->Read(0, text.data(), text.size()).ok()) return {};
  std::vector<std::string> entries;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Without a final newline this goes one past the size, which ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Cuts at an embedded NUL; find gives npos when there is none, so min keeps the whole line.
    line = line.substr(0, std::min(line.size(), line.find('\0')));
    if (!line.empty()) entries.push_back(line.substr(0, kEntryLength));
  }
  return entries;
}

// A nonzero first rereads the file and starts over. The returned pointer belongs to entries_ and
// dies with the next reread; null marks the end.
const char* RasConnection::Get(int first) {
  if (first != 0) {
    entries_ = ReadPhoneBook();
    next_ = 0;
  }
  if (next_ >= entries_.size()) return nullptr;
  return entries_[next_++].c_str();
}

RasConnection::~RasConnection() { JoinDialThread(); }

void RasConnection::JoinDialThread() {
  if (dial_thread_.joinable()) dial_thread_.join();
}

uint32_t RasConnection::Open(const char* entry, RasEventProc callback, uint32_t) {
  // Assigning to a thread that is still joinable would terminate the process. The callback must
  // not call Open or Close, or its thread would join itself.
  JoinDialThread();
  const std::string name = entry != nullptr ? entry : "";
  SetLastErrorText("Dial-up networking is not available on this system; the entry \"" + name +
                   "\" cannot be dialed.");
  if (callback == nullptr) return 0;
  // The result 0 comes back regardless; the failure reaches the caller through these two calls,
  // error first, then the disconnected state.
  dial_thread_ = std::thread([callback] {
    callback(0, kDialUpNotAvailable);
    callback(kRasStateDisconnected, 0);
  });
  return 0;
}

uint32_t RasConnection::Paused(uint32_t) { return 0; }

uint32_t RasConnection::StartMonitor() { return 0; }

uint32_t RasConnection::StopMonitor() { return 0; }

uint32_t RasConnection::Close(const char*) {
  JoinDialThread();
  return 0;
}

std::string RasConnection::LastErrorText() const {
  std::lock_guard<std::mutex> hold(lock_);
  return last_error_text_;
}

void RasConnection::SetLastErrorText(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  last_error_text_ = text;
}

}  // namespace yk::dialup
