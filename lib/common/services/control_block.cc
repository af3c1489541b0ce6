// Load routine, initialisation count and configuration-file path of the
// common services.
#include "lib/common/services/control_block.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lib/common/services/first_failure.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/common/services/xcs_detach.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/services/xcs_status_buffer.h"
#include "lib/common/services/xcs_trace.h"
#include "lib/os/clock.h"
#include "lib/os/library.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "lib/os/section.h"
#include "lib/os/thread.h"

CSCtrlBlock* CSCtrl = nullptr;
void* xihSecAttsNTWorld = nullptr;
void* xihSecAttsNTRestrict = nullptr;

namespace yk::common {
namespace {

constexpr size_t kMutexTableSize = 2304;

// Everything the load routine opens; one per process while loaded.
struct LoadedState {
  yk::os::SharedSection control_block;
  yk::os::SharedSection mutex_table;
  yk::os::Mutex memory_set_guard;
  yk::os::Mutex mutex_table_guard;
  yk::os::Mutex unique_tag_mutex;
  yk::os::Mutex log_mutex;
  yk::os::ThreadExitHookId thread_hook = 0;
  std::mutex log_paths_lock;
  std::map<std::string, std::string> log_paths;  // by file name
};

std::mutex load_lock;  // serialises load and unload within the process
std::atomic<LoadedState*> loaded{nullptr};
std::atomic<int32_t> use_count{0};

std::string SectionName(const char* prefix, const char* name) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s%s", prefix, name);
  return buffer;
}

// Copies a registry string into a 261-byte field, always terminated. A
// value too long for the field cannot be read into it and leaves the field
// as it was: cut short, a path names another place (a link out of the
// installation, say, whose name begins the name the whole path gives).
void CopyDirectory(char (&field)[261], const std::string& value) {
  if (value.size() > sizeof field - 1) return;
  std::memset(field, 0, sizeof field);
  std::memcpy(field, value.data(), value.size());
}

// Fills a new control block. Runs in the creating process before any other
// process can map the block, so nobody sees it half filled.
void FillNewControlBlock(void* memory, uint32_t code_page) {
  auto* block = static_cast<CSCtrlBlock*>(memory);
  std::memcpy(block->EyeCatcher, "XIH ", 4);
  CopyDirectory(block->DataDir, "./");
  // A value that leads outside the installation counts as missing: the
  // configuration file, the error records and the code-page tables are
  // looked for and written there.
  auto key = yk::os::RegistryKey::Open(yk::os::kProductKey);
  if (key) {
    if (auto data_dir = key.QueryStoredPath("DataDir")) CopyDirectory(block->DataDir, *data_dir);
    if (auto base_dir = key.QueryStoredPath("BaseDir")) CopyDirectory(block->BaseDir, *base_dir);
  }
  // The stored value ends with a separator that the block leaves off. Only a
  // separator is removed: a value without one keeps its last character.
  size_t n = std::strlen(block->DataDir);
  if (n > 0 && (block->DataDir[n - 1] == '/' || block->DataDir[n - 1] == '\\')) {
    block->DataDir[n - 1] = '\0';
  }
  // The code page is decided when the block is created; later loads leave it.
  block->CodePage = code_page;
}

void OnThreadExit() {
  if (loaded.load() == nullptr) return;
  detail::MutexTableThreadDetach();
  detail::MemorySetThreadDetach();
}

void UnloadAtProcessEnd() { UnloadCommonServices(); }

}  // namespace

YK_ON_LIBRARY_UNLOAD(UnloadAtProcessEnd)

bool LoadCommonServices() {
  if (loaded.load(std::memory_order_acquire) != nullptr) return true;
  std::lock_guard lock(load_lock);
  if (loaded.load() != nullptr) return true;

  auto state = std::make_unique<LoadedState>();
  // Read before the block's creation: the initialiser runs while the
  // platform layer holds its creation lock and must open nothing else.
  uint32_t code_page = StatusBufferCodePage();
  state->control_block = yk::os::SharedSection::CreateOrOpen(
      SectionName("ZYKXST_MEMSET_", "CSCtrl"), sizeof(CSCtrlBlock),
      [code_page](void* memory, size_t) { FillNewControlBlock(memory, code_page); });
  if (!state->control_block) return false;
  // The table of a new section starts zeroed (all slots free).
  state->mutex_table =
      yk::os::SharedSection::CreateOrOpen(SectionName("ZYKXCS_MUTEX_", "MUTEX"), kMutexTableSize);
  if (!state->mutex_table) return false;

  state->memory_set_guard = yk::os::Mutex::Create("ZYKXST_MEMSET_MSR_MTX");
  state->mutex_table_guard = yk::os::Mutex::Create("ZYKXCS_MUTEX_MSR_MTX");
  state->unique_tag_mutex = yk::os::Mutex::Create("ZYKXCS_MUTEX_CSCtrl");
  state->log_mutex = yk::os::Mutex::Create("ZYKXCS_MUTEX_Log");
  if (!state->memory_set_guard || !state->mutex_table_guard || !state->unique_tag_mutex ||
      !state->log_mutex) {
    return false;
  }
  state->thread_hook = yk::os::AddThreadExitHook(OnThreadExit);
  use_count = 0;
  CSCtrl = static_cast<CSCtrlBlock*>(state->control_block.data());
  loaded.store(state.release(), std::memory_order_release);
  return true;
}

void UnloadCommonServices() {
  std::lock_guard lock(load_lock);
  LoadedState* state = loaded.load();
  if (state == nullptr) return;
  // Memory sets first: they close block mutexes through the table.
  detail::MemorySetProcessDetach();
  detail::MutexTableProcessDetach();
  yk::os::RemoveThreadExitHook(state->thread_hook);
  CSCtrl = nullptr;
  loaded.store(nullptr);
  use_count = 0;
  delete state;
}

bool CommonServicesLoaded() { return loaded.load() != nullptr; }
int32_t CommonServicesUseCount() { return use_count.load(); }

namespace {
LoadedState* Loaded() { return LoadCommonServices() ? loaded.load() : nullptr; }
}  // namespace

yk::os::Mutex* MemorySetGuard() {
  auto* s = Loaded();
  return s ? &s->memory_set_guard : nullptr;
}
yk::os::Mutex* MutexTableGuard() {
  auto* s = Loaded();
  return s ? &s->mutex_table_guard : nullptr;
}
yk::os::Mutex* UniqueTagMutex() {
  auto* s = Loaded();
  return s ? &s->unique_tag_mutex : nullptr;
}
yk::os::Mutex* LogMutex() {
  auto* s = Loaded();
  return s ? &s->log_mutex : nullptr;
}
void* MutexTableMemory() {
  auto* s = Loaded();
  return s ? s->mutex_table.data() : nullptr;
}

std::string LoadedLogPath(const std::string& file_name) {
  auto* s = Loaded();
  if (s != nullptr) {
    std::lock_guard hold(s->log_paths_lock);
    if (auto it = s->log_paths.find(file_name); it != s->log_paths.end()) return it->second;
  }
  // Found without the lock: finding the directory may write a record itself.
  std::string path = DefaultLogDirectory() + "/" + file_name;
  if (s == nullptr) return path;
  std::lock_guard hold(s->log_paths_lock);
  return s->log_paths.emplace(file_name, std::move(path)).first->second;
}

}  // namespace yk::common

using yk::common::LoadCommonServices;

namespace {

// A line on the channel trace, as the initialisation writes it.
void ChannelLine(const char* format, int value) {
  if (rrxTraceHandle == 0) return;
  char text[300];
  std::snprintf(text, sizeof text, format, value);
  xtr_text(text);
}

}  // namespace

using yk::common::trace::EntryKind;
using yk::common::trace::TracedCall;
using yk::common::trace::kCommonServicesX;

uint32_t xcsInitialize(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  if (!LoadCommonServices()) return xecF_E_FAIL;
  xtrTraceInit(kCommonServicesX);
  TracedCall call(EntryKind::Cei, kCommonServicesX, 1, __FILE__);
  uint32_t code_page = yk::common::StatusBufferCodePage();
  if (code_page != 0) CSCtrl->CodePage = code_page;
  ChannelLine("Local codepage is %i", static_cast<int>(CSCtrl->CodePage));
  if (yk::common::use_count.load() < 1) {
    yk::os::ReloadTimeZone();
    if (rrxTraceHandle != 0) {
      std::string text = "First initialise for " + yk::os::ProgramPath();
      xtr_text(text.c_str());
    }
  }
  int32_t count = ++yk::common::use_count;
  ChannelLine("Local use count is %i", count);
  return call.Return(xecOK);
}

uint32_t xcsTerminate(uint32_t, uint32_t) {
  TracedCall call(EntryKind::Cei, kCommonServicesX, 0, __FILE__);
  int32_t count = --yk::common::use_count;
  ChannelLine("Local use count is now %i", count);
  return call.Return(xecOK);
}

uint32_t xcsGetIniFilename(const char*, char* buffer) {
  if (!LoadCommonServices()) return xecF_E_FAIL;
  // DataDir holds at most 260 characters, so the path fits in 267 bytes.
  std::string path = std::string(yk::common::DirectoryText(CSCtrl->DataDir)) + "/qm.ini";
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return xecOK;
}
