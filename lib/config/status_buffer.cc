// The status buffer's words that the configuration library reads and
// writes, and the start of the daemon.
#include <atomic>
#include <cstring>
#include <string>

#include "lib/api/daemon_status.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/config/config_store.h"
#include "lib/config/run_journal.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/thread.h"

namespace {

using yk::config::CallTrace;

// Answers whether the daemon, queue manager and listener are active, keeps a window handle in the
// shared status buffer, and starts the daemon. The buffer's words are reached through Word after
// OpenCommBuffer has succeeded, and are read and written atomically. Starting a daemon takes its
// working directory from ZYKUIniGetBinaryPath, notes the new process for the run journal, then
// polls until a daemon shows as active or the polls run out.
constexpr int kDaemonPolls = 50;
constexpr int kPollMilliseconds = 250;

// Dereferences pCommBuffer unchecked, so callers must first see OpenCommBuffer return non-null.
uint32_t& Word(uint32_t CommBuffer::*field) { return pCommBuffer->*field; }

}  // namespace

extern "C" {

uint32_t ZYKUIsDaemonActive(uint32_t trace) {
  CallTrace t(trace, "ZYKUIsDaemonActive");
  return t.Leave(yk::api::IsDaemonActive() ? 1u : 0u, "value");
}

uint32_t ZYKUIsQueueManagerActive(uint32_t trace) {
  CallTrace t(trace, "ZYKUIsQueueManagerActive");
  return t.Leave(yk::api::IsQMgrActive() ? 1u : 0u, "value");
}

uint32_t ZYKUIsListenerActive(uint32_t trace) {
  CallTrace t(trace, "ZYKUIsListenerActive");
  if (yk::ipc::OpenCommBuffer() == nullptr) return t.Leave(0u, "value");
  const uint32_t active = std::atomic_ref<uint32_t>(Word(&CommBuffer::ListenerActive)).load();
  return t.Leave(active != 0 ? 1u : 0u, "value");
}

uint16_t ZYKUSetPropertiesDlgWindowHandle(uint32_t trace, uint32_t window) {
  CallTrace t(trace, "ZYKUSetPropertiesDlgWindowHandle");
  if (yk::ipc::OpenCommBuffer() == nullptr) return t.Leave(yk::config::kFailed);
  std::atomic_ref<uint32_t>(Word(&CommBuffer::PanelWindow)).store(window);
  return t.Leave(yk::config::kDone);
}

uint16_t ZYKUGetPropertiesDlgWindowHandle(uint32_t trace, uint32_t* window) {
  CallTrace t(trace, "ZYKUGetPropertiesDlgWindowHandle");
  if (window == nullptr || yk::ipc::OpenCommBuffer() == nullptr) return t.Leave(yk::config::kFailed);
  *window = std::atomic_ref<uint32_t>(Word(&CommBuffer::PanelWindow)).load();
  return t.Leave(yk::config::kDone);
}

// Returns 1 once the process has started, even when the polls ran out before it became active; a
// caller that needs it active must ask ZYKUIsDaemonActive.
int32_t ZYKUStartDaemon(uint32_t trace, const char* name48) {
  CallTrace t(trace, "ZYKUStartDaemon");
  if (name48 == nullptr) return t.Leave(0, "fOK");
  char base[261];
  if (ZYKUIniGetBinaryPath(0, base, sizeof base) != 0) return t.Leave(0, "fOK");
  yk::os::ProcessStart start;
  start.program = yk::os::ProgramDir() + "/ykdaemon";
  // By convention the first argument is the program itself. The strnlen bound lets a name fill its
  // whole field without a terminator.
  start.arguments = {start.program, std::string(name48, strnlen(name48, yk::config::kNameLength))};
  start.working_directory = base;
  start.null_stdio = true;
  yk::os::ProcessId daemon;
  if (const int error = yk::os::StartProcess(start, &daemon); error != 0) {
    if (trace != 0) KvrtTrcPrintf(trace, 0, 0, "cannot start %s: %s", start.program.c_str(), std::strerror(error));
    return t.Leave(0, "fOK");
  }
  // Should a definition-file run of this process end unfinished, the
  // restore ends this daemon.
  yk::config::NoteRunDaemon(daemon, start.arguments[1]);
  // Fifty polls of 250 ms wait at most about 12.5 seconds; tracing doubles the pause, making it
  // 25.
  const int64_t pause = trace != 0 ? 2 * kPollMilliseconds : kPollMilliseconds;
  for (int poll = 0; poll < kDaemonPolls && !yk::api::IsDaemonActive(); ++poll) {
    yk::os::SleepMilliseconds(pause);
  }
  return t.Leave(1, "fOK");
}

}  // extern "C"
