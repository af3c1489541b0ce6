/*
 * Keeps this process's half of the window system: which procedure belongs to each class and
 * window, while the records that other processes see live in the shared window table. Creating a
 * window looks up its class, opens the thread's endpoint, inserts the table record and then stores
 * the procedure locally under the handle the table gave. Operations that need a procedure or
 * change a window consult the local map first, whereas look-ups and enumeration read the table and
 * so cover the whole installation. The local mutex is released before a procedure is called or a
 * table is read or changed, so procedures may call back into these functions.
 */
#include "lib/os/window.h"

#include <cctype>
#include <map>
#include <mutex>
#include <unordered_map>

#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/window_internal.h"
#include "lib/os/window_table.h"

namespace yk::os {
namespace {

constexpr size_t kMaxRegisteredNameLength = 255;

std::string Lowered(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, which a plain char above 0x7F
  // may be, hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct LocalWindow {
  std::shared_ptr<const WindowProcedure> procedure;
  // Lets ForgetWindowsOfThread pick out a thread's windows without reading the table.
  int32_t owner_tid;
};

// Window classes and windows of this process. Allocated once and never
// freed, so that threads ending during process exit still find it.
struct ProcessWindows {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<const WindowProcedure>> classes;  // by lower-cased name
  std::unordered_map<WindowHandle, LocalWindow> windows;
  std::map<std::string, uint32_t> registered_messages;  // cache, by lower-cased name
  std::string registered_run_dir;                       // the installation of the cache
};

ProcessWindows& Local() {
  static auto* state = new ProcessWindows;
  return *state;
}

// The record's text is copied into strings because the records of a pass over the table are freed
// when the pass ends.
WindowInfo InfoOf(const WindowRecord& record) {
  return WindowInfo{record.handle, record.owner_pid, record.owner_tid, std::string(FieldText(record.class_name)),
                    std::string(FieldText(record.title))};
}

}  // namespace

int32_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uint32_t, int32_t) {
  // This calls the window's own procedure again, with WM_DESTROY, before WM_CLOSE returns. If that
  // procedure passes WM_DESTROY on to here, it just gets 0, so the nesting ends.
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

bool RegisterWindowClass(std::string_view class_name, WindowProcedure procedure) {
  if (class_name.empty() || class_name.size() > kMaxClassNameLength || !procedure) return false;
  auto& local = Local();
  std::lock_guard<std::mutex> guard(local.lock);
  // emplace keeps an existing entry: after "Main", registering "MAIN" finds the key "main",
  // returns false and leaves the first procedure in place.
  return local.classes
      .emplace(Lowered(class_name), std::make_shared<const WindowProcedure>(std::move(procedure)))
      .second;
}

WindowHandle CreateWindow(std::string_view class_name, std::string_view title, bool top_level) {
  auto& local = Local();
  std::shared_ptr<const WindowProcedure> procedure;
  {
    std::lock_guard<std::mutex> guard(local.lock);
    auto it = local.classes.find(Lowered(class_name));
    if (it == local.classes.end()) return 0;
    procedure = it->second;
  }
  // The endpoint is opened before the record is inserted, so a process that finds the window can
  // already address its owner thread.
  if (!EnsureThreadEndpoint()) return 0;
  ProcessId self = CurrentProcess();
  WindowRecord record{};
  record.owner_pid = self.pid;
  record.owner_tid = CurrentTid();
  record.owner_start_time = self.start_time;
  record.flags = top_level ? kWindowTopLevel : 0;
  CopyToField(record.class_name, class_name);
  CopyToField(record.title, title);
  WindowHandle handle = InsertWindowRecord(record);
  if (handle == 0) return 0;
  std::lock_guard<std::mutex> guard(local.lock);
  local.windows[handle] = LocalWindow{std::move(procedure), record.owner_tid};
  return handle;
}

bool DestroyWindow(WindowHandle window) {
  auto procedure = LocalWindowProcedure(window);
  if (procedure == nullptr || !FindLiveWindowRecord(window)) return false;
  (*procedure)(window, WM_DESTROY, 0, 0);
  // The window is still in the map and the table while its procedure handles WM_DESTROY. Whoever
  // then erases the map entry also removes the record, so competing calls remove it once.
  auto& local = Local();
  {
    std::lock_guard<std::mutex> guard(local.lock);
    // A procedure that destroyed its window again on WM_DESTROY already did
    // the rest.
    if (local.windows.erase(window) == 0) return true;
  }
  RemoveWindowRecord(window);
  return true;
}

std::shared_ptr<const WindowProcedure> LocalWindowProcedure(WindowHandle window) {
  auto& local = Local();
  std::lock_guard<std::mutex> guard(local.lock);
  auto it = local.windows.find(window);
  return it == local.windows.end() ? nullptr : it->second.procedure;
}

void ForgetWindowsOfThread(int32_t tid) {
  std::vector<WindowHandle> gone;
  {
    auto& local = Local();
    std::lock_guard<std::mutex> guard(local.lock);
    for (auto it = local.windows.begin(); it != local.windows.end();) {
      if (it->second.owner_tid == tid) {
        gone.push_back(it->first);
        it = local.windows.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The handles were collected first so that the file lock is not awaited with the local mutex
  // held.
  for (WindowHandle window : gone) RemoveWindowRecord(window);
}

bool SetWindowText(WindowHandle window, std::string_view title) {
  // The table itself would accept another process's handle; this check limits changes to windows
  // of this process.
  if (LocalWindowProcedure(window) == nullptr) return false;
  return SetWindowRecordTitle(window, title);
}

bool IsWindow(WindowHandle window) { return FindLiveWindowRecord(window).has_value(); }

std::optional<WindowOwner> GetWindowOwner(WindowHandle window) {
  auto record = FindLiveWindowRecord(window);
  if (!record) return std::nullopt;
  return WindowOwner{record->owner_pid, record->owner_tid};
}

WindowHandle FindWindow(std::string_view class_name, std::string_view title) {
  // Compare with the text the table can hold.
  class_name = class_name.substr(0, kMaxClassNameLength);
  // A 300-character title is stored as its first 255 characters; uncut, its length would differ
  // from the stored text and never match.
  title = title.substr(0, kMaxWindowTitleLength);
  WindowHandle found = 0;
  ForEachLiveWindow([&](const WindowRecord& record) {
    if ((record.flags & kWindowTopLevel) == 0) return true;
    if (!class_name.empty() && !EqualIgnoringCase(FieldText(record.class_name), class_name)) return true;
    if (!title.empty() && !EqualIgnoringCase(FieldText(record.title), title)) return true;
    found = record.handle;
    return false;
  });
  return found;
}

std::vector<WindowInfo> EnumerateTopLevelWindows() {
  std::vector<WindowInfo> windows;
  ForEachLiveWindow([&](const WindowRecord& record) {
    if ((record.flags & kWindowTopLevel) != 0) windows.push_back(InfoOf(record));
    return true;
  });
  return windows;
}

uint32_t RegisterWindowMessage(std::string_view name) {
  if (name.empty() || name.size() > kMaxRegisteredNameLength) return 0;
  auto& local = Local();
  std::string key = Lowered(name);
  {
    std::lock_guard<std::mutex> guard(local.lock);
    // Ids are positions in one installation's table, so cached ids mean nothing after RunDir()
    // changes.
    if (local.registered_run_dir != RunDir()) {
      local.registered_messages.clear();
      local.registered_run_dir = RunDir();
    }
    auto it = local.registered_messages.find(key);
    if (it != local.registered_messages.end()) return it->second;
  }
  // Two threads may both miss the cache for one name. The table searches and adds under its
  // exclusive lock, so both receive the same id and store the same value.
  uint32_t id = FindOrAddRegisteredMessage(name);
  // A failure is not cached, so a later call tries the table again.
  if (id == 0) return 0;
  std::lock_guard<std::mutex> guard(local.lock);
  local.registered_messages[key] = id;
  return id;
}

}  // namespace yk::os
