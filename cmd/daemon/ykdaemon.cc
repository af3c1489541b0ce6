// ykdaemon: the process that hosts the queue manager kernel and serves the
// queue manager's RPC interface at the endpoint "YarkonService".
//
// Started by the configuration library with the queue manager's name as its
// only argument (traced only: the start call names the queue manager
// again). It takes the endpoint, marks itself in the status buffer
// (DaemonPid, DaemonActive), serves calls until the stop procedure ends
// listening, then clears DaemonPid, DaemonActive and QMgrActive and exits.
// While it serves, it keeps the channel status table attached
// (status_table_hold.h).
// A second daemon finds the endpoint held and exits without touching the
// status buffer.
//
// Exit codes: 0 after a stop; 1 when the endpoint could not be taken; 2 when
// the status buffer could not be opened; 3 when the installation is not a
// private directory of this user (another user's, or reached by a link).
#include <atomic>
#include <cstdio>
#include <cstring>

#include "cmd/daemon/kernel_calls.h"
#include "cmd/daemon/qmgr_server.h"
#include "cmd/daemon/status_table_hold.h"
#include "lib/api/qmgr_rpc_wire.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/program_help.h"
#include "lib/os/rpc.h"
#include "lib/os/sync.h"

namespace {

uint32_t trace_handle = 0;


void TraceLine(const char* line) { KvrtTrcPrintf(trace_handle, 1, 0, "%s", line); }

void Store(uint32_t& word, uint32_t value) {
  std::atomic_ref<uint32_t>(word).store(value, std::memory_order_release);
}

int Serve(CommBuffer* comm, const char* qmgr_name) {
  yk::daemon::kernel_calls::Initialize();
  yk::daemon::QMgrRpcInterface interface;
  yk::os::RpcServer server(interface);
  interface.set_server(&server);

  const yk::os::RpcStatus listen = server.Listen(yk::qmgr_rpc::kEndpoint);
  KvrtTrcPrintf(trace_handle, 1, 0, "RpcServerUseProtseqEp returned 0x%x", static_cast<unsigned>(listen));
  if (listen != yk::os::RpcStatus::Ok) {
    std::fprintf(stderr, "ykdaemon: cannot serve \"%s\": %s\n", yk::qmgr_rpc::kEndpoint,
                 yk::os::RpcStatusText(listen));
    return 1;
  }
  KvrtTrcPrintf(trace_handle, 1, 0, "RpcServerRegisterIf returned 0x%x", 0u);
  // Held from before the daemon counts as active until it ends, on this
  // thread, which lives as long.
  const yk::daemon::StatusTableHold status_table(qmgr_name, TraceLine);
  // The endpoint is ours now, so these writes can no longer race with
  // another daemon's; the configuration library polls DaemonActive to know
  // that calls are accepted.
  KvrtTrcPrintf(trace_handle, 1, 0, "Setting flags and listening for calls...");
  Store(comm->DaemonPid, static_cast<uint32_t>(yk::os::CurrentPid()));
  Store(comm->DaemonActive, 1);
  if (yk::os::Event listening = yk::os::Event::Open(kDaemonListeningEventName)) listening.Set();
  KvrtTrcPrintf(trace_handle, 1, 0, "RpcServerListen returned: 0x%x", 0u);

  server.WaitUntilStopped();
  KvrtTrcPrintf(trace_handle, 1, 0, "RpcMgmtWaitServerListen returned: 0x%x", 0u);

  Store(comm->QMgrActive, 0);
  Store(comm->DaemonActive, 0);
  Store(comm->DaemonPid, 0);
  KvrtTrcPrintf(trace_handle, 1, 0, "Ykdaemon Flags reset");
  return 0;
}

}  // namespace

constexpr char kUsage[] =
    "usage: ykdaemon QMGR\n"
    "Hosts the queue manager QMGR of the installation (YKHOME) and serves its calls\n"
    "until it is stopped. Started by \"ykrun start\", the administration program and\n"
    "the configuration library, not by hand.\n";

int main(int argc, char** argv) {
  if (yk::os::PrintUsageIfAsked(argc, argv, kUsage)) return 0;
  // Before the trace, whose shared objects would make folders in it.
  if (yk::os::RefuseUnusableInstallation("ykdaemon")) return 3;
  static const char kPoints[16][20] = {"~Ykdaemon"};
  KvrtTrcInit("YKDAEMON - YKWIN QMgr daemon", kPoints, 1, 0, &trace_handle);
  char name[49] = {};
  if (argc > 1) std::strncpy(name, argv[1], 48);
  KvrtTrcPrintf(trace_handle, 1, 0, "into ykdaemon. QMgr name = %.48s", name);

  int rc = 2;
  if (CommBuffer* comm = yk::ipc::OpenCommBuffer()) {
    rc = Serve(comm, name);
  } else {
    std::fprintf(stderr, "ykdaemon: cannot open the status buffer\n");
  }

  KvrtTrcPrintf(trace_handle, 1, 0, "leaving ykdaemon.");
  KvrtTrcTerm(nullptr, &trace_handle);
  return rc;
}
