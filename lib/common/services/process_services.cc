// Process attributes, program start, check and stop, threads and libraries.
#include "lib/common/services/process_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/services/control_block.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/common/services/xcs_trace.h"
#include "lib/os/installation.h"
#include "lib/os/library.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"
#include "yk/ykapi.h"

using yk::common::trace::EntryKind;
using yk::common::trace::Line;
using yk::common::trace::TracedCall;

namespace {

constexpr std::string_view kChannelWindowClass = "zykChannelWindowClass";
constexpr uint16_t kComponentX = yk::common::trace::kCommonServicesX;
constexpr uint16_t kComponentY = yk::common::trace::kCommonServicesY;

// Copies at most capacity - 1 characters of `text` and fills the rest of the
// buffer with NULs, so the text is always terminated inside the buffer.
// Returns the number of characters copied.
uint16_t CopyBounded(char* buffer, uint16_t capacity, std::string_view text) {
  // Zero must leave first: `capacity - 1u` would wrap to a huge unsigned bound and the copy would
  // run past the buffer. With capacity 5 and "abcdef", n is 4: "abcd" is copied and one NUL fills
  // the rest.
  if (capacity == 0) return 0;
  size_t n = std::min<size_t>(text.size(), capacity - 1u);
  std::memcpy(buffer, text.data(), n);
  std::memset(buffer + n, 0, capacity - n);
  return static_cast<uint16_t>(n);
}

// Attributes 3, 6 and 10 taken from an environment variable.
void CopyEnvironmentValue(const char* value, char* buffer, uint16_t* length) {
  // `*length` carries the capacity in and the text length out. An unset variable gives length 0,
  // and the terminator is stored only if the buffer has at least one byte.
  if (value == nullptr) {
    if (*length > 0) buffer[0] = '\0';
    *length = 0;
    return;
  }
  *length = CopyBounded(buffer, *length, value);
}

// Drops a single separator, so "/a//" becomes "/a/" and a lone "/" becomes empty.
std::string StripTrailingSeparator(std::string text) {
  if (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// The default queue manager's directory from the application library, which
// ykcommon does not link: it is looked up by name when first needed.
using ObtainQMDetails = decltype(&lpiObtainQMDetails);

// The loaded library is kept in a static, so later calls reuse it; a load that failed leaves it
// unset and is tried again next time. The guard covers the lookup and the call as well as the
// load. `*directory` is set whatever the library call returns, so the caller has to check the
// result before using it.
uint32_t QueueManagerDirectory(std::string* directory) {
  static std::mutex lock;
  static yk::os::Library library;
  std::lock_guard guard(lock);
  if (!library) library = yk::os::Library::Load("ykapi");
  auto obtain = library ? reinterpret_cast<ObtainQMDetails>(library.Symbol("lpiObtainQMDetails"))
                        : nullptr;
  if (obtain == nullptr) return xecF_E_FAIL;
  char buffer[512] = {};
  uint32_t rc = static_cast<uint32_t>(obtain(0, nullptr, 0, buffer));
  // Ends the text at the last byte at the latest, so building the string from `buffer` cannot read
  // beyond it.
  buffer[sizeof buffer - 1] = '\0';
  *directory = StripTrailingSeparator(buffer);
  return rc;
}

}  // namespace

namespace {

uint32_t QueryValue(uint32_t pool, uint16_t attribute, char* buffer, uint16_t* length) {
  // The directory cases below read through CSCtrl, so the common services have to be loaded first.
  // The check stands before the switch and therefore fails attributes that do not need CSCtrl too.
  if (!yk::common::LoadCommonServices()) return xecF_E_FAIL;
  // Saved because `*length` is overwritten with the result, while several cases still need the
  // buffer size afterwards.
  const uint16_t capacity = *length;
  switch (attribute) {
    case xcsPID: {
      if (capacity < 4) return xecF_E_FAIL;
      uint32_t pid = static_cast<uint32_t>(yk::os::CurrentPid());
      std::memcpy(buffer, &pid, 4);
      *length = 4;
      Line(1, "xcsPID");
      Line(1, "xcsPID: 0x%8.8lx", static_cast<unsigned long>(pid));
      return xecOK;
    }
    case xcsEXECLIB:
      CopyEnvironmentValue(std::getenv("YKEXEC"), buffer, length);
      if (*length == 0) {
        Line(1, "Null xcsEXECLIB returned");
      } else {
        Line(1, "xcsEXECLIB from env <%.*s> ", static_cast<int>(*length), buffer);
      }
      return xecOK;
    case xcsTERMINATE_REQUEST:
      if (capacity < 1) return xecF_E_FAIL;
      buffer[0] = 0;
      *length = 1;
      Line(1, "xcsTERMINATE_REQUEST");
      return xecOK;
    case xcsACCOUNTING_CODE:
      if (capacity < 2) return xecF_E_FAIL;
      // Two bytes are copied, the digit and its terminator, but the reported length of 1 counts
      // the digit alone. Hence the capacity check for 2.
      std::memcpy(buffer, "1", 2);
      *length = 1;
      Line(1, "xcsACCOUNTING_CODE");
      return xecOK;
    case xcsDATALIB: {
      // The variable wins for every pool, even one that would be refused below. Set but empty
      // still counts as set: the result is xecOK with length 0.
      if (const char* value = std::getenv("YKDATA")) {
        CopyEnvironmentValue(value, buffer, length);
        Line(1, "xcsDATALIB from env <%.*s> ", static_cast<int>(*length), buffer);
        return xecOK;
      }
      if (pool == 0) {
        *length = CopyBounded(buffer, capacity, yk::common::DirectoryText(CSCtrl->DataDir));
        Line(1, "xcsDATALIB internal <%.*s> ", static_cast<int>(*length), buffer);
        return xecOK;
      }
      if (pool == 1) {
        std::string directory;
        uint32_t rc = QueueManagerDirectory(&directory);
        // Leaves before the buffer or `*length` is touched, handing the library's own code to the
        // caller.
        if (rc != xecOK) return rc;
        // CopyBounded gives at most capacity - 1, so adding 1 for the terminator stays within the
        // capacity and cannot overflow 16 bits. Unlike the environment and pool 0 branches, this
        // one counts the terminator.
        uint16_t copied = CopyBounded(buffer, capacity, directory);
        *length = capacity == 0 ? 0 : static_cast<uint16_t>(copied + 1);
        Line(1, "xcsDATALIB from lpi <%.*s> ", static_cast<int>(copied), buffer);
        return xecOK;
      }
      yk::common::trace::RecordFailure(kComponentX, 19, 1, xecP_E_NOT_SUPPORTED, attribute);
      return xecP_E_NOT_SUPPORTED;
    }
    case xcsGENERAL_DATALIB: {
      // The length depends on the source: a value from YKGDATA is counted without its terminator,
      // the internal directory with it. A caller cannot simply subtract 1 to get the text length.
      if (const char* value = std::getenv("YKGDATA")) {
        CopyEnvironmentValue(value, buffer, length);
        Line(1, "xcsGENERAL_DATALIB from env <%.*s> ", static_cast<int>(*length), buffer);
        return xecOK;
      }
      uint16_t copied = CopyBounded(buffer, capacity, yk::common::DirectoryText(CSCtrl->DataDir));
      *length = capacity == 0 ? 0 : static_cast<uint16_t>(copied + 1);
      Line(1, "xcsGENERAL_DATALIB internal <%.*s> ", static_cast<int>(copied), buffer);
      return xecOK;
    }
    case xcsPID_STRING: {
      std::string text = std::to_string(yk::os::CurrentPid());
      uint16_t copied = CopyBounded(buffer, capacity, text);
      *length = capacity == 0 ? 0 : static_cast<uint16_t>(copied + 1);
      Line(1, "xcsPID_STRING <%.*s> ", static_cast<int>(copied), buffer);
      return xecOK;
    }
    case xcsPROGRAM_NAME: {
      const std::string& path = yk::os::ProgramPath();
      size_t slash = path.rfind('/');
      // A path without a slash is its own file name; otherwise the name starts just after the last
      // slash, so "/a/b/prog" gives "prog".
      std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                         : std::string_view(path).substr(slash + 1);
      *length = CopyBounded(buffer, capacity, name);
      Line(1, "xcsPROGRAM_NAME <%.*s> ", static_cast<int>(*length), buffer);
      return xecOK;
    }
    case xcsDLL_LIB: {
      // For "/opt/yk/" in a large enough buffer, 8 characters are copied and the length is 9. The
      // slash at index 7 is then overwritten with NUL and the length stays 9. If the text was cut
      // short and its last copied character is not a slash, nothing is removed.
      uint16_t copied = CopyBounded(buffer, capacity, yk::common::DirectoryText(CSCtrl->BaseDir));
      *length = capacity == 0 ? 0 : static_cast<uint16_t>(copied + 1);
      // The directory is given without its trailing separator; the length
      // still counts it.
      if (*length >= 2 && buffer[*length - 1] == '\0' && buffer[*length - 2] == '/') {
        buffer[*length - 2] = '\0';
      }
      Line(1, "xcsDLL_LIB internal <%.*s> ", static_cast<int>(copied), buffer);
      return xecOK;
    }
    default:
      yk::common::trace::RecordFailure(kComponentX, 19, 0, xecP_E_NOT_SUPPORTED, attribute);
      return xecP_E_NOT_SUPPORTED;
  }
}

}  // namespace

uint32_t xcsQueryValueForSubpool(uint32_t pool, uint16_t attribute, char* buffer,
                                 uint16_t* length) {
  TracedCall call(EntryKind::Fnc, kComponentX, 19, __FILE__);
  // Reads `*length` before any check, so `length` must point to a valid value even for attributes
  // that end up refused.
  Line(1, "Parms: hpool 0x%8.8lx attribid 0x%4.4hx length %hu", static_cast<unsigned long>(pool),
       attribute, *length);
  uint32_t rc = QueryValue(pool, attribute, buffer, length);
  return call.Return(rc);
}

namespace {

// The channel window of a process: a live top-level window of the class
// "zykChannelWindowClass" (compared exactly) that the process owns.
yk::os::WindowHandle FindChannelWindow(uint32_t pid) {
  // The windows are listed afresh on each call and the first match is taken; 0 stands for no
  // match.
  for (const auto& window : yk::os::EnumerateTopLevelWindows()) {
    if (window.class_name == kChannelWindowClass && static_cast<uint32_t>(window.owner_pid) == pid) {
      return window.handle;
    }
  }
  return 0;
}

}  // namespace

uint32_t xcsCheckProcess(uint32_t pid) {
  TracedCall call(EntryKind::Fnc, kComponentY, 41, __FILE__);
  Line(1, "Checking PID 0x%8.8x", pid);
  // Larger values would turn negative in the cast to int32_t below: 0x80000000 is the first one
  // refused.
  if (pid == 0 || pid > 0x7fffffffu) return call.Return(xecP_E_INVALID_PID);
  yk::os::ProcessId process = yk::os::ProcessFromPid(static_cast<int32_t>(pid));
  if (!process || !yk::os::IsAlive(process)) return call.Return(xecP_E_INVALID_PID);
  return call.Return(FindChannelWindow(pid) != 0 ? xecOK : xecP_E_INVALID_PID);
}

uint32_t xcsKillProgram(const uint32_t* pid) {
  TracedCall call(EntryKind::Fnc, kComponentX, 89, __FILE__);
  // A null pointer or a process that fails the check counts as nothing to do, so the caller gets
  // xecOK and cannot tell whether a message was posted.
  if (pid == nullptr || xcsCheckProcess(*pid) != xecOK) return call.Return(xecOK);
  Line(1, "Posting WM_QUIT to channel Window");
  // The check above reports only a code, so the window is looked up again; it may have gone in the
  // meantime, and then nothing is posted.
  if (yk::os::WindowHandle window = FindChannelWindow(*pid)) {
    yk::os::PostMessage(window, yk::os::WM_QUIT, 1, 0);
  }
  return call.Return(xecOK);
}

namespace {

// The file a program path names on this system: product programs have no
// ".EXE" suffix, and a plain name lies in the program directory.
std::string ProgramFile(std::string path) {
  // The length must exceed 4 so that a file called just ".EXE" keeps its name. Only the copied
  // suffix is put in upper case: "Prog.exe" becomes "Prog", with its own case unchanged.
  if (path.size() > 4) {
    std::string suffix = path.substr(path.size() - 4);
    for (char& c : suffix) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (suffix == ".EXE") path.resize(path.size() - 4);
  }
  // Any path that does not start with a slash is put under the program directory, also one with
  // slashes inside, such as "sub/prog".
  if (!path.empty() && path[0] != '/') path = yk::os::ProgramDir() + "/" + path;
  return path;
}

}  // namespace

namespace {

// Starts the program of an argument list (xcsExecProgram) with `descriptors`
// handed over under their own numbers.
uint32_t ExecArgumentList(const char* program, const char* argument_list, std::vector<int> descriptors,
                          uint32_t* pid) {
  *pid = 0;
  // An empty list is refused here, which also guarantees that `arguments[0]` exists below.
  if (argument_list == nullptr || argument_list[0] == '\0') return xecP_E_SUBMISSION_ERROR;
  Line(1, "Parms: pgm %s cmd line %s", program != nullptr ? program : "", argument_list);
  std::vector<std::string> arguments;
  // Each step skips one text and its NUL, and an empty text stops the walk: "prog\0a b\0\0" gives
  // the two arguments "prog" and "a b". An empty argument therefore cannot be passed, and a list
  // without the closing empty text would be read past its end.
  for (const char* text = argument_list; *text != '\0'; text += std::strlen(text) + 1) {
    arguments.emplace_back(text);
  }
  yk::os::ProcessStart start;
  start.program = ProgramFile(arguments[0]);
  // The new process sees the resolved path as its first argument, not the text the caller gave.
  // This has to happen before the list is moved into `start`.
  arguments[0] = start.program;
  start.arguments = std::move(arguments);
  start.pass_fds = std::move(descriptors);
  // A channel program outlives its starter: holding the starter's input or
  // output would keep a shell that reads it (ykscript ... | tail) waiting
  // for as long as the channel runs. Its errors still reach the starter's
  // standard error.
  start.null_stdio = true;
  start.keep_stderr = true;
  // The brackets show in the trace where each argument begins and ends, since arguments may
  // contain blanks.
  std::string shown;
  for (const auto& argument : start.arguments) shown += "<" + argument + "> ";
  Line(1, "CreateProcess cmd line %s", shown.c_str());
  yk::os::ProcessId started;
  // Zero means started. On failure `*pid` keeps the 0 stored at the top.
  if (int error = yk::os::StartProcess(start, &started); error != 0) {
    Line(1, "RC CreateProcess(%s) %li", shown.c_str(), static_cast<long>(error));
    return xecP_E_SUBMISSION_ERROR;
  }
  *pid = static_cast<uint32_t>(started.pid);
  return xecOK;
}

}  // namespace

uint32_t xcsExecProgram(const char* program, uint32_t, const char* argument_list, uint32_t,
                        uint32_t, uint32_t, uint32_t* pid) {
  TracedCall call(EntryKind::Fnc, kComponentX, 37, __FILE__);
  return call.Return(ExecArgumentList(program, argument_list, {}, pid));
}

uint32_t xcsExecProgramPassing(const char* program, const char* argument_list, const int32_t* descriptors,
                               uint32_t count, uint32_t* pid) {
  TracedCall call(EntryKind::Fnc, kComponentX, 37, __FILE__);
  *pid = 0;
  // `*pid` is already 0 here, so this early return keeps the same promise as a failed start. A
  // null list with count 0 is accepted and gives an empty vector.
  if (count > 0 && descriptors == nullptr) return call.Return(xecP_E_SUBMISSION_ERROR);
  std::vector<int> handed(descriptors, descriptors + count);
  for (int descriptor : handed) Line(1, "Handing over descriptor %i", descriptor);
  return call.Return(ExecArgumentList(program, argument_list, std::move(handed), pid));
}

namespace {

// Both pointers are copied into the new thread, but what `parameter` points to is not: the caller
// must keep it alive for as long as the routine uses it. The routine's result is dropped. The
// thread may be running before `*thread_id` is stored, so the routine must not depend on that
// variable.
uint32_t StartThread(uint32_t* thread_id, xcsThreadRoutine routine, void* parameter) {
  if (routine == nullptr) return xecF_E_FAIL;
  yk::os::Thread thread = yk::os::Thread::Start([routine, parameter] { routine(parameter); });
  if (!thread) return xecF_E_FAIL;
  *thread_id = static_cast<uint32_t>(thread.tid());
  // Nobody joins the thread. The id is read before the object lets go of it.
  thread.Detach();
  return xecOK;
}

}  // namespace

uint32_t xcsCreateThread(uint32_t* thread_id, uint32_t, xcsThreadRoutine routine,
                         void* parameter) {
  TracedCall call(EntryKind::Fnc, kComponentX, 35, __FILE__);
  return call.Return(StartThread(thread_id, routine, parameter));
}

uint32_t xcsCreateThreadWithHandle(uint32_t* thread_id, uint32_t, uint32_t,
                                   xcsThreadRoutine routine, void* parameter) {
  TracedCall call(EntryKind::Fnc, kComponentX, 35, __FILE__);
  Line(1, "With handle");
  return call.Return(StartThread(thread_id, routine, parameter));
}

void xcsExitThread() {
  {
    // The inner block destroys the call object before the thread ends. ExitCurrentThread does not
    // return, so the end of the function is never reached to do it.
    TracedCall call(EntryKind::Fnc, kComponentX, 36, __FILE__);
  }
  yk::os::ExitCurrentThread();
}

uint32_t xcsKillThread() {
  TracedCall call(EntryKind::Fnc, kComponentX, 219, __FILE__);
  return call.Return(xecP_E_NOT_SUPPORTED);
}

void* xihQueryThreadEntry() { return nullptr; }

uint32_t zutInquireRuntime() { return 0; }

namespace {

// Libraries loaded through xcsLoadFunction, by token.
struct LibraryTable {
  // Guards both the map and the token counter. A map entry owns its library, so erasing the entry
  // lets the library go.
  std::mutex lock;
  std::map<uint32_t, yk::os::Library> libraries;
  // Starts at 1 because 0 is never given out as a handle.
  uint32_t next_token = 1;
};

LibraryTable& Libraries() {
  // Never deleted, so the libraries are not released by static destruction while other code may
  // still be calling into them.
  static auto* table = new LibraryTable;  // lives until the process ends
  return *table;
}

}  // namespace

namespace {

uint32_t LoadFunction(const char* name, void** entry, xcsLibraryHandle* library, uint32_t type) {
  if (name == nullptr) return xecU_I_FUNCTION_NOT_FOUND;
  Line(1, "Parms: ObjectName <%s>", name);
  // Only the first 260 characters of a longer name are used.
  std::string path(name, strnlen(name, 260));
  yk::os::Library loaded;
  // The order of the tests matters: an absolute path is loaded whatever the type, and "zykzfu" is
  // recognised before type 2 could send it to the exits directory.
  if (!path.empty() && path[0] == '/') {
    loaded = yk::os::Library::Load(path);
  } else if (type == 1 || type == 4 || path == "zykzfu") {
    loaded = yk::os::Library::Load(path);
  } else if (type == 2) {
    loaded = yk::os::Library::LoadExit(path);
  } else {
    return xecF_E_UNEXPECTED_RC;
  }
  Line(1, "Path name <%s>", loaded.path().empty() ? path.c_str() : loaded.path().c_str());
  if (!loaded) {
    // A missing file is an ordinary result and leaves no failure record. A user exit that fails to
    // load is not recorded either, but one that loads without a marked entry is recorded below.
    if (loaded.status() == yk::os::Library::Status::NotFound) return xecU_I_FUNCTION_NOT_FOUND;
    if (type != 2) {
      yk::common::trace::RecordFailure(kComponentY, 176, 1, xecU_S_LOAD_FAILED,
                                       static_cast<uint32_t>(loaded.status()),
                                       loaded.error_text().c_str(), "LoadLibrary");
    }
    return xecU_S_LOAD_FAILED;
  }
  void* marked_entry = loaded.Entry();
  if (marked_entry == nullptr) {
    yk::common::trace::RecordFailure(kComponentY, 176, 1, xecU_S_LOAD_FAILED, 0, name,
                                     "GetProcAddress");
    return xecU_S_LOAD_FAILED;  // unloaded as `loaded` goes
  }

  LibraryTable& table = Libraries();
  // Locked only now, so a slow load does not hold up other threads, and a library whose
  // initialisation calls these functions does not meet a mutex its own thread already holds.
  std::lock_guard guard(table.lock);
  uint32_t token = table.next_token++;
  // After token 4294967295 the counter wraps to 0, which is not a valid handle; the second step
  // takes 1 instead.
  if (token == 0) token = table.next_token++;
  table.libraries.emplace(token, std::move(loaded));
  *entry = marked_entry;
  *library = token;
  return xecOK;
}

}  // namespace

uint32_t xcsLoadFunction(const char* name, uint32_t, void** entry, xcsLibraryHandle* library,
                         uint32_t type) {
  TracedCall call(EntryKind::Fnc, kComponentY, 176, __FILE__);
  return call.Return(LoadFunction(name, entry, library, type));
}

uint32_t xcsUnloadFunction(xcsLibraryHandle library) {
  TracedCall call(EntryKind::Fnc, kComponentY, 230, __FILE__);
  LibraryTable& table = Libraries();
  std::lock_guard guard(table.lock);
  // A token is good for one unload: once its entry is erased, a second call with it ends in the
  // failure branch.
  auto it = table.libraries.find(library);
  if (it == table.libraries.end()) {
    char text[16];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(library));
    yk::common::trace::RecordFailure(kComponentY, 230, 5, xecF_E_UNEXPECTED_SYSTEM_RC, 0, text,
                                     "FreeLibrary");
    return call.Return(xecF_E_UNEXPECTED_SYSTEM_RC);
  }
  // Entry points obtained through this token must not be called after this, as the code behind
  // them may be gone.
  table.libraries.erase(it);
  return call.Return(xecOK);
}

uint32_t xcsQueryProcAddr(xcsLibraryHandle library, const char* name, void** entry) {
  TracedCall call(EntryKind::Fnc, kComponentY, 231, __FILE__);
  Line(1, "Parms: ProcName <%s>", name != nullptr ? name : "");
  *entry = nullptr;
  LibraryTable& table = Libraries();
  // Held across the symbol lookup, so another thread cannot unload the library in the middle of
  // it. The lock ends with the call; from then on the caller must see to it that the library stays
  // loaded while `*entry` is in use.
  std::lock_guard guard(table.lock);
  auto it = table.libraries.find(library);
  if (it == table.libraries.end() || name == nullptr) {
    return call.Return(xecU_I_FUNCTION_NOT_FOUND);
  }
  *entry = it->second.Symbol(name);
  return call.Return(*entry != nullptr ? xecOK : xecU_I_FUNCTION_NOT_FOUND);
}
