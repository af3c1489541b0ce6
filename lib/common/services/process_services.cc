// Process attributes, program start, check and stop, threads and libraries.
#include "lib/common/services/process_services.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/services/control_block.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/os/installation.h"
#include "lib/os/library.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"

namespace {

constexpr std::string_view kChannelWindowClass = "zykChannelWindowClass";

// Copies at most capacity - 1 characters of `text` and fills the rest of the
// buffer with NULs, so the text is always terminated inside the buffer.
// Returns the number of characters copied.
uint16_t CopyBounded(char* buffer, uint16_t capacity, std::string_view text) {
  if (capacity == 0) return 0;
  size_t n = std::min<size_t>(text.size(), capacity - 1u);
  std::memcpy(buffer, text.data(), n);
  std::memset(buffer + n, 0, capacity - n);
  return static_cast<uint16_t>(n);
}

// Attributes 3, 6 and 10 taken from an environment variable.
void CopyEnvironmentValue(const char* value, char* buffer, uint16_t* length) {
  if (value == nullptr) {
    if (*length > 0) buffer[0] = '\0';
    *length = 0;
    return;
  }
  *length = CopyBounded(buffer, *length, value);
}

std::string StripTrailingSeparator(std::string text) {
  if (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// The default queue manager's directory from the application library, which
// ykcommon does not link: it is looked up by name when first needed.
using ObtainQMDetails = uint32_t (*)(uint32_t reserved1, const char* name, uint32_t reserved2,
                                     char* directory);

uint32_t QueueManagerDirectory(std::string* directory) {
  static std::mutex lock;
  static yk::os::Library library;
  std::lock_guard guard(lock);
  if (!library) library = yk::os::Library::Load("ykapi");
  auto obtain = library ? reinterpret_cast<ObtainQMDetails>(library.Symbol("lpiObtainQMDetails"))
                        : nullptr;
  if (obtain == nullptr) return xecF_E_FAIL;
  char buffer[512] = {};
  uint32_t rc = obtain(0, nullptr, 0, buffer);
  buffer[sizeof buffer - 1] = '\0';
  *directory = StripTrailingSeparator(buffer);
  return rc;
}

}  // namespace

uint32_t xcsQueryValueForSubpool(uint32_t pool, uint16_t attribute, char* buffer,
                                 uint16_t* length) {
  if (!yk::common::LoadCommonServices()) return xecF_E_FAIL;
  const uint16_t capacity = *length;
  switch (attribute) {
    case xcsPID: {
      if (capacity < 4) return xecF_E_FAIL;
      uint32_t pid = static_cast<uint32_t>(yk::os::CurrentPid());
      std::memcpy(buffer, &pid, 4);
      *length = 4;
      return xecOK;
    }
    case xcsEXECLIB:
      CopyEnvironmentValue(std::getenv("YKEXEC"), buffer, length);
      return xecOK;
    case xcsTERMINATE_REQUEST:
      if (capacity < 1) return xecF_E_FAIL;
      buffer[0] = 0;
      *length = 1;
      return xecOK;
    case xcsACCOUNTING_CODE:
      if (capacity < 2) return xecF_E_FAIL;
      std::memcpy(buffer, "1", 2);
      *length = 1;
      return xecOK;
    case xcsDATALIB: {
      if (const char* value = std::getenv("YKDATA")) {
        CopyEnvironmentValue(value, buffer, length);
        return xecOK;
      }
      if (pool == 0) {
        *length = CopyBounded(buffer, capacity, CSCtrl->DataDir);
        return xecOK;
      }
      if (pool == 1) {
        std::string directory;
        uint32_t rc = QueueManagerDirectory(&directory);
        if (rc != xecOK) return rc;
        uint16_t copied = CopyBounded(buffer, capacity, directory);
        *length = capacity == 0 ? 0 : static_cast<uint16_t>(copied + 1);
        return xecOK;
      }
      return xecP_E_NOT_SUPPORTED;
    }
    case xcsGENERAL_DATALIB: {
      if (const char* value = std::getenv("YKGDATA")) {
        CopyEnvironmentValue(value, buffer, length);
        return xecOK;
      }
      uint16_t copied = CopyBounded(buffer, capacity, CSCtrl->DataDir);
      *length = capacity == 0 ? 0 : static_cast<uint16_t>(copied + 1);
      return xecOK;
    }
    case xcsPID_STRING: {
      std::string text = std::to_string(yk::os::CurrentPid());
      uint16_t copied = CopyBounded(buffer, capacity, text);
      *length = capacity == 0 ? 0 : static_cast<uint16_t>(copied + 1);
      return xecOK;
    }
    case xcsPROGRAM_NAME: {
      const std::string& path = yk::os::ProgramPath();
      size_t slash = path.rfind('/');
      std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                         : std::string_view(path).substr(slash + 1);
      *length = CopyBounded(buffer, capacity, name);
      return xecOK;
    }
    case xcsDLL_LIB: {
      uint16_t copied = CopyBounded(buffer, capacity, CSCtrl->BaseDir);
      *length = capacity == 0 ? 0 : static_cast<uint16_t>(copied + 1);
      // The directory is given without its trailing separator; the length
      // still counts it.
      if (*length >= 2 && buffer[*length - 1] == '\0' && buffer[*length - 2] == '/') {
        buffer[*length - 2] = '\0';
      }
      return xecOK;
    }
    default:
      return xecP_E_NOT_SUPPORTED;
  }
}

namespace {

// The channel window of a process: a live top-level window of the class
// "zykChannelWindowClass" (compared exactly) that the process owns.
yk::os::WindowHandle FindChannelWindow(uint32_t pid) {
  for (const auto& window : yk::os::EnumerateTopLevelWindows()) {
    if (window.class_name == kChannelWindowClass && static_cast<uint32_t>(window.owner_pid) == pid) {
      return window.handle;
    }
  }
  return 0;
}

}  // namespace

uint32_t xcsCheckProcess(uint32_t pid) {
  if (pid == 0 || pid > 0x7fffffffu) return xecP_E_INVALID_PID;
  yk::os::ProcessId process = yk::os::ProcessFromPid(static_cast<int32_t>(pid));
  if (!process || !yk::os::IsAlive(process)) return xecP_E_INVALID_PID;
  return FindChannelWindow(pid) != 0 ? xecOK : xecP_E_INVALID_PID;
}

uint32_t xcsKillProgram(const uint32_t* pid) {
  if (pid == nullptr || xcsCheckProcess(*pid) != xecOK) return xecOK;
  if (yk::os::WindowHandle window = FindChannelWindow(*pid)) {
    yk::os::PostMessage(window, yk::os::WM_QUIT, 1, 0);
  }
  return xecOK;
}

namespace {

// The file a program path names on this system: product programs have no
// ".EXE" suffix, and a plain name lies in the program directory.
std::string ProgramFile(std::string path) {
  if (path.size() > 4) {
    std::string suffix = path.substr(path.size() - 4);
    for (char& c : suffix) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (suffix == ".EXE") path.resize(path.size() - 4);
  }
  if (!path.empty() && path[0] != '/') path = yk::os::ProgramDir() + "/" + path;
  return path;
}

}  // namespace

uint32_t xcsExecProgram(const char*, uint32_t, const char* argument_list, uint32_t, uint32_t,
                        uint32_t, uint32_t* pid) {
  *pid = 0;
  if (argument_list == nullptr || argument_list[0] == '\0') return xecP_E_SUBMISSION_ERROR;
  std::vector<std::string> arguments;
  for (const char* text = argument_list; *text != '\0'; text += std::strlen(text) + 1) {
    arguments.emplace_back(text);
  }
  yk::os::ProcessStart start;
  start.program = ProgramFile(arguments[0]);
  arguments[0] = start.program;
  start.arguments = std::move(arguments);
  yk::os::ProcessId started;
  if (yk::os::StartProcess(start, &started) != 0) return xecP_E_SUBMISSION_ERROR;
  *pid = static_cast<uint32_t>(started.pid);
  return xecOK;
}

uint32_t xcsCreateThread(uint32_t* thread_id, uint32_t, xcsThreadRoutine routine,
                         void* parameter) {
  if (routine == nullptr) return xecF_E_FAIL;
  yk::os::Thread thread = yk::os::Thread::Start([routine, parameter] { routine(parameter); });
  if (!thread) return xecF_E_FAIL;
  *thread_id = static_cast<uint32_t>(thread.tid());
  thread.Detach();
  return xecOK;
}

uint32_t xcsCreateThreadWithHandle(uint32_t* thread_id, uint32_t word2, uint32_t,
                                   xcsThreadRoutine routine, void* parameter) {
  return xcsCreateThread(thread_id, word2, routine, parameter);
}

void xcsExitThread() { yk::os::ExitCurrentThread(); }

uint32_t xcsKillThread() { return xecP_E_NOT_SUPPORTED; }

void* xihQueryThreadEntry() { return nullptr; }

uint32_t zutInquireRuntime() { return 0; }

namespace {

// Libraries loaded through xcsLoadFunction, by token.
struct LibraryTable {
  std::mutex lock;
  std::map<uint32_t, yk::os::Library> libraries;
  uint32_t next_token = 1;
};

LibraryTable& Libraries() {
  static auto* table = new LibraryTable;  // lives until the process ends
  return *table;
}

}  // namespace

uint32_t xcsLoadFunction(const char* name, uint32_t, void** entry, xcsLibraryHandle* library,
                         uint32_t type) {
  if (name == nullptr) return xecU_I_FUNCTION_NOT_FOUND;
  std::string path(name, strnlen(name, 260));
  yk::os::Library loaded;
  if (!path.empty() && path[0] == '/') {
    loaded = yk::os::Library::Load(path);
  } else if (type == 1 || type == 4 || path == "zykzfu") {
    loaded = yk::os::Library::Load(path);
  } else if (type == 2) {
    loaded = yk::os::Library::LoadExit(path);
  } else {
    return xecF_E_UNEXPECTED_RC;
  }
  if (!loaded) {
    return loaded.status() == yk::os::Library::Status::NotFound ? xecU_I_FUNCTION_NOT_FOUND
                                                                 : xecU_S_LOAD_FAILED;
  }
  void* marked_entry = loaded.Entry();
  if (marked_entry == nullptr) return xecU_S_LOAD_FAILED;  // unloaded as `loaded` goes

  LibraryTable& table = Libraries();
  std::lock_guard guard(table.lock);
  uint32_t token = table.next_token++;
  if (token == 0) token = table.next_token++;
  table.libraries.emplace(token, std::move(loaded));
  *entry = marked_entry;
  *library = token;
  return xecOK;
}

uint32_t xcsUnloadFunction(xcsLibraryHandle library) {
  LibraryTable& table = Libraries();
  std::lock_guard guard(table.lock);
  auto it = table.libraries.find(library);
  if (it == table.libraries.end()) return xecF_E_UNEXPECTED_SYSTEM_RC;
  table.libraries.erase(it);
  return xecOK;
}

uint32_t xcsQueryProcAddr(xcsLibraryHandle library, const char* name, void** entry) {
  *entry = nullptr;
  LibraryTable& table = Libraries();
  std::lock_guard guard(table.lock);
  auto it = table.libraries.find(library);
  if (it == table.libraries.end() || name == nullptr) return xecU_I_FUNCTION_NOT_FOUND;
  *entry = it->second.Symbol(name);
  return *entry != nullptr ? xecOK : xecU_I_FUNCTION_NOT_FOUND;
}
