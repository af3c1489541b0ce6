#include "lib/api/api_binding.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "lib/common/shmem/sms.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/library.h"
#include "lib/os/process.h"
#include "lib/os/thread.h"

namespace yk::api {
namespace {

thread_local ThreadState* tls_state = nullptr;

// Handles are unique in the process, so a handle kept from an earlier
// connection never matches a later one of the same thread.
std::atomic<uint32_t> next_hconn{0x100};

uint32_t trace_handle = 0;
// The process that opened the trace: only it closes it. A forked child that
// ends has the handle in its copy of this library, but the trace is its
// parent's, which goes on writing to it.
int32_t trace_opened_by = 0;
char program_name[28];

// A forked child is another process: the connection and the message-data
// slot of the thread that forked stay its parent's. A call through the
// copied session would go to the daemon as the parent's and take the
// parent's replies, and data written to the copied section would land in
// the parent's. The child closes its copies (the parent's stay open) and
// starts without a connection; its first connect makes one of its own.
//
// The lock of the calls without a connection may have been held at the fork
// by another thread of the parent, one that does not run in the child and
// would never let it go: the child starts with a lock of its own, free.
std::mutex binding_lock;

void AfterForkInChild() {
  if (tls_state != nullptr) {
    tls_state->session.Unbind();
    tls_state->hconn = 0;
  }
  shmem::ForgetSlotAfterFork();
  new (&binding_lock) std::mutex;
}

// The thread-exit callbacks, the fork handler and the pointer to each
// thread's state point into this library's code, so it must never be
// unloaded once a thread has state: the first thread that makes state, or
// the first call without a connection, pins it for the process.
void PinLibrary() {
  static const bool pinned = [] {
    os::Library self = os::Library::Load("ykapi");
    if (self) self.Release();
    os::OnForkInChild(&AfterForkInChild);
    return true;
  }();
  (void)pinned;
}

void EndThread(ThreadState* state) {
  // Closing the session makes the daemon run its rundown: the unit of work
  // is backed out and the connection entry freed.
  delete state;
  tls_state = nullptr;
}

void LoadLibrary() {
  const std::string& path = os::ProgramPath();
  std::memset(program_name, 0, sizeof program_name);
  const size_t take = path.size() < sizeof program_name ? path.size() : sizeof program_name;
  std::memcpy(program_name, path.data() + path.size() - take, take);
}

// The trace is opened by the first entry that runs, not at load: loading a
// library must not reach into an installation (a program may choose its
// YKHOME after the load, as the tests do). No collector then: nothing is
// traced for the life of the process.
std::once_flag trace_opened;

void OpenTrace() {
  char trace_name[64];
  std::snprintf(trace_name, sizeof trace_name, "YKI... %.28s", program_name);
  static const char kPoints[16][20] = {"~Api", "~Lpi", "", "~Shared memory"};
  KvrtTrcInit(trace_name, kPoints, 1, 0, &trace_handle);
  trace_opened_by = os::CurrentPid();
}

void UnloadLibrary() {
  if (trace_handle != 0 && trace_opened_by == os::CurrentPid()) KvrtTrcTerm(nullptr, &trace_handle);
}

}  // namespace

YK_ON_LIBRARY_LOAD(LoadLibrary)
YK_ON_LIBRARY_UNLOAD(UnloadLibrary)

ThreadState& CurrentThread() {
  if (tls_state == nullptr) {
    PinLibrary();
    auto* state = new ThreadState;
    tls_state = state;
    os::OnCurrentThreadExit([state] { EndThread(state); });
  }
  return *tls_state;
}

YKHCONN CurrentHconn() { return tls_state == nullptr ? 0 : tls_state->hconn; }

bool IsThreadConnection(YKHCONN hconn) {
  const YKHCONN own = CurrentHconn();
  return own != 0 && hconn == own;
}

YKHCONN AdoptConnection(os::RpcClient&& session) {
  ThreadState& ts = CurrentThread();
  ts.session = std::move(session);
  // The connection's calls go through a shared call area from now on when
  // the daemon serves one; otherwise, or with YK_CALL_SOCKET=1, over the
  // socket as before.
  ts.session.AttachCallArea();
  YKHCONN hconn;
  do {
    hconn = static_cast<YKHCONN>(next_hconn.fetch_add(1) & 0x7fffffff);
  } while (hconn == 0);
  ts.hconn = hconn;
  return hconn;
}

void DropConnection() {
  if (tls_state == nullptr) return;
  tls_state->session.Unbind();
  tls_state->hconn = 0;
}

CallResult CallOnConnection(ThreadState& ts, uint32_t procedure, uint32_t slot) {
  int fd = slot != 0 ? smsDescriptorToSend(slot) : -1;
  const auto fds = [&fd] { return fd >= 0 ? std::span<const int>(&fd, 1) : std::span<const int>(); };
  os::RpcStatus status = ts.session.Call(procedure, ts.request, &ts.reply, fds());
  if (status == os::RpcStatus::Ok && ts.reply.status == qmgr_rpc::kWireSectionNeeded && fd < 0 && slot != 0) {
    // The daemon let go of its mapping since the slot table was read.
    fd = smsSectionDescriptor(slot);
    if (fd >= 0) status = ts.session.Call(procedure, ts.request, &ts.reply, fds());
  }
  if (status != os::RpcStatus::Ok || ts.reply.status != qmgr_rpc::kWireOk) {
    DropConnection();
    return CallResult::Failed;
  }
  return CallResult::Ok;
}

std::mutex& BindingLock() {
  // The fork handler that frees the lock in a child is in place before any
  // thread can hold it.
  PinLibrary();
  return binding_lock;
}

os::RpcStatus ConnectQM(const char* name, os::RpcClient* session) {
  Trace(kPointLpi, 5, "into ConnectQM. QMgr name = %.48s", name != nullptr ? name : "");
  os::RpcStatus status = session->Bind(qmgr_rpc::kEndpoint);
  if (status == os::RpcStatus::Ok && !session->IsServerListening()) {
    status = os::RpcStatus::ServerUnavailable;
  }
  if (status != os::RpcStatus::Ok) session->Unbind();
  Trace(kPointLpi, 9, "leaving ConnectQM with status %ld", static_cast<long>(status));
  return status;
}

void DisConnectQM(const char* name, os::RpcClient* session) {
  Trace(kPointLpi, 5, "into DisConnectQM. QMgr name = %.48s", name != nullptr ? name : "");
  session->Unbind();
  Trace(kPointLpi, 9, "leaving DisConnectQM with status %ld", 0L);
}

bool CallWithoutConnection(os::RpcClient& session, uint32_t procedure,
                           std::span<const std::byte> request, os::RpcReply* reply) {
  return session.Call(procedure, request, reply) == os::RpcStatus::Ok &&
         reply->status == qmgr_rpc::kWireOk;
}

ConnectInfo MakeConnectInfo() {
  ConnectInfo info{};
  info.ThreadId = static_cast<uint32_t>(os::CurrentTid());
  std::memcpy(info.ProgramName, program_name, sizeof info.ProgramName);
  // The name is the caller's claim only; the daemon sends the kernel the
  // user of the peer credentials instead.
  const char* user = std::getenv("USER");
  if (user == nullptr) user = std::getenv("LOGNAME");
  qmgr_rpc::SetConnectUserId(info, user);
  return info;
}

const char* ProgramName28() { return program_name; }

uint32_t TraceHandle() {
  std::call_once(trace_opened, OpenTrace);
  return trace_handle;
}

void Trace(uint16_t point, uint16_t line_flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintf(TraceHandle(), point, line_flags, format, args);
  va_end(args);
}

}  // namespace yk::api
