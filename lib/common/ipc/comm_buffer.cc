/*
 * Opens one shared record and two named mutexes on first use and keeps them for the process until
 * they are closed. Each exported lock or unlock call first runs OpenCommBuffer, then passes the
 * mutex it needs to Lock or Unlock, which trace entry, failure and exit and return 1 or 0. The
 * open step runs under open_guard, which is released before a wait on a named mutex starts.
 */
#include "lib/common/ipc/comm_buffer.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "lib/common/ipc/code_page_decision.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/section.h"
#include "lib/os/sync.h"

CommBuffer* pCommBuffer = nullptr;

namespace yk::ipc {
namespace {

struct CommBufferObjects {
  os::SharedSection section;
  os::Mutex buffer_mutex;
  os::Mutex start_stop_mutex;
};

std::mutex open_guard;
CommBufferObjects* objects = nullptr;  // guarded by open_guard while it changes

// The lock calls trace through the direct trace "COMMBUF" with id 0: entry
// lines carry flag 4, exit lines flag 8, failure lines flag 0.
constexpr char kTraceName[] = "COMMBUF";
constexpr uint16_t kEntryLine = 4;
constexpr uint16_t kExitLine = 8;

void TraceLine(const char* text, uint16_t flags) { KvrtTrcMsgDirect(0, kTraceName, text, flags); }

template <typename... Args>
void TraceFormatted(uint16_t flags, const char* format, Args... args) {
  char* line = KvrtTrcBuffer();
  std::snprintf(line, 1024, format, args...);
  TraceLine(line, flags);
}

// Null when opening failed; Lock and Unlock turn that into a result of 0.
os::Mutex* BufferMutex() {
  OpenCommBuffer();
  return objects ? &objects->buffer_mutex : nullptr;
}
os::Mutex* StartStopMutex() {
  OpenCommBuffer();
  return objects ? &objects->start_stop_mutex : nullptr;
}

int Lock(os::Mutex* mutex, int64_t timeout_ms, const char* name) {
  TraceFormatted(kEntryLine, "into %s", name);
  int rc = 0;
  if (mutex != nullptr && os::Succeeded(mutex->Wait(timeout_ms))) {
    rc = 1;
  } else {
    // With no mutex there was no wait, so 0 is traced as the error. Otherwise the error number is
    // fetched as an argument, before TraceFormatted makes its own calls.
    TraceFormatted(0, "GetLastError(WaitForSingleObject) %i", mutex ? os::LastSyncError() : 0);
  }
  TraceFormatted(kExitLine, "Leaving %s, rc = %lu", name, static_cast<unsigned long>(rc));
  return rc;
}

int Unlock(os::Mutex* mutex, const char* name) {
  TraceFormatted(kEntryLine, "into %s", name);
  // The condition groups as (mutex present and released) ? 1 : 0, so a null mutex is never
  // dereferenced.
  int rc = mutex != nullptr && mutex->Release() ? 1 : 0;
  if (rc == 0) TraceFormatted(0, "GetLastError(ReleaseMutex) %i", mutex ? os::LastSyncError() : 0);
  TraceFormatted(kExitLine, "Leaving %s, rc = %lu", name, static_cast<unsigned long>(rc));
  return rc;
}

}  // namespace

CommBuffer* OpenCommBuffer() {
  std::lock_guard lock(open_guard);
  if (objects != nullptr) return pCommBuffer;
  auto opened = std::make_unique<CommBufferObjects>();
  // The initialiser runs only in the creating process, on zeroed memory,
  // before any other process can map the section: exactly one process
  // decides the code page, and no one ever sees it unset.
  opened->section = os::SharedSection::CreateOrOpen(
      kCommBufferName, sizeof(CommBuffer), [](void* memory, size_t) {
        static_cast<CommBuffer*>(memory)->CodePage = DecideCodePage();
      });
  if (!opened->section) return nullptr;
  opened->buffer_mutex = os::Mutex::Create(kCommBufferMutexName);
  opened->start_stop_mutex = os::Mutex::Create(kStartStopMutexName);
  // On this return the unique_ptr still owns the section and whichever mutex was made, and
  // destroys them; objects stays null, so a later call starts afresh.
  if (!opened->buffer_mutex || !opened->start_stop_mutex) return nullptr;
  objects = opened.release();
  pCommBuffer = static_cast<CommBuffer*>(objects->section.data());
  return pCommBuffer;
}

void CloseCommBuffer() {
  std::lock_guard lock(open_guard);
  // Cleared before the delete unmaps the section, so the global never points at unmapped memory.
  pCommBuffer = nullptr;
  delete objects;
  objects = nullptr;
}

int LockStartStopConnWithin(int64_t timeout_ms) {
  return Lock(StartStopMutex(), timeout_ms, "ZYKULockStartStopConn");
}

}  // namespace yk::ipc

extern "C" {

int ZYKULockCommBuffer() {
  return yk::ipc::Lock(yk::ipc::BufferMutex(), yk::os::kWaitForever, "ZYKULockCommBuffer");
}

int ZYKUUnlockCommBuffer() { return yk::ipc::Unlock(yk::ipc::BufferMutex(), "ZYKUUnlockCommBuffer"); }

// The wait ends after 120 seconds, while a holder may poll for about 300, so 0 can simply mean
// that another request is still running.
int ZYKULockStartStopConn() {
  return yk::ipc::LockStartStopConnWithin(yk::ipc::kStartStopWaitMilliseconds);
}

int ZYKUUnlockStartStopConn() {
  return yk::ipc::Unlock(yk::ipc::StartStopMutex(), "ZYKUUnlockStartStopConn");
}

}  // extern "C"

