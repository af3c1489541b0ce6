#include "lib/api/daemon_status.h"

#include <atomic>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/process.h"

namespace yk::api {
namespace {

uint32_t ReadWord(const uint32_t& word) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_acquire);
}

}  // namespace

uint32_t ActiveDaemonPid() {
  const CommBuffer* buffer = ipc::OpenCommBuffer();
  if (buffer == nullptr) return 0;
  const uint32_t pid = ReadWord(buffer->DaemonPid);
  if (pid == 0 || !os::IsAlive(os::ProcessFromPid(static_cast<int32_t>(pid)))) return 0;
  return pid;
}

bool IsDaemonActive() {
  const CommBuffer* buffer = ipc::OpenCommBuffer();
  return buffer != nullptr && ReadWord(buffer->DaemonActive) != 0 && ActiveDaemonPid() != 0;
}

bool IsQMgrActive() {
  const CommBuffer* buffer = ipc::OpenCommBuffer();
  return buffer != nullptr && ReadWord(buffer->QMgrActive) != 0 && ActiveDaemonPid() != 0;
}

}  // namespace yk::api
