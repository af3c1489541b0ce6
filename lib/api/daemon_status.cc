#include "lib/api/daemon_status.h"

#include <atomic>
#include <optional>

#include "lib/api/qmgr_rpc_wire.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/process.h"
#include "lib/os/rpc.h"
#include "lib/os/section.h"

namespace yk::api {
namespace {

// The three words of the status buffer as they are now. The section is
// opened by name and only when it exists (no daemon ever ran while nobody
// holds it), so reading it never creates it.
struct DaemonWords {
  uint32_t pid = 0;
  uint32_t active = 0;
  uint32_t qmgr_active = 0;
};

std::optional<DaemonWords> ReadDaemonWords() {
  os::SharedSection section = os::SharedSection::OpenExisting(ipc::kCommBufferName, sizeof(CommBuffer));
  if (!section) return std::nullopt;
  auto* comm = static_cast<CommBuffer*>(section.data());
  auto load = [](uint32_t& word) { return std::atomic_ref<uint32_t>(word).load(std::memory_order_acquire); };
  return DaemonWords{load(comm->DaemonPid), load(comm->DaemonActive), load(comm->QMgrActive)};
}

// A live process of that id is not enough: a daemon that was killed leaves
// its id in the buffer, and by now another program may run under it. The
// daemon is the process that holds the installation's endpoint, which the
// endpoint's lock file names with its start time; the daemon takes the
// endpoint before it writes its id, and gives it up only after it has
// cleared the flags.
bool Alive(uint32_t pid) {
  if (pid == 0) return false;
  const os::ProcessId holder = os::RpcEndpointHolder(qmgr_rpc::kEndpoint);
  return holder.pid == static_cast<int32_t>(pid) && os::IsAlive(holder);
}

}  // namespace

uint32_t ActiveDaemonPid() {
  const auto words = ReadDaemonWords();
  return words && Alive(words->pid) ? words->pid : 0;
}

bool IsDaemonActive() {
  const auto words = ReadDaemonWords();
  return words && words->active != 0 && Alive(words->pid);
}

bool IsQMgrActive() {
  const auto words = ReadDaemonWords();
  return words && words->qmgr_active != 0 && Alive(words->pid);
}

}  // namespace yk::api
