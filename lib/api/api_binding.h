// What every entry of the application library shares: the calling thread's
// connection, the binding to the daemon for calls made without one, the
// library's trace, and the connect information.
//
// A thread's connection is one RPC session with the daemon (a bound
// RpcClient): the connect procedure runs on it and from then on the daemon
// knows that session as the connection. The application sees an opaque
// handle, unique in the process, that is valid only on this thread. The
// session is given up when the thread ends, so the daemon backs out its
// unit of work and frees the entry (a program that runs a thread per request
// does not use up the queue manager's connections).
//
// Only the owning thread reads or writes its ThreadState.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "lib/api/qmgr_rpc_wire.h"
#include "lib/os/rpc.h"
#include "yk/ykqi.h"

namespace yk::api {

inline constexpr int32_t kHconnAfterDisconnect = -1;

// Per-thread state of the library; its buffers are reused by every call of
// the thread, so a call allocates nothing once they have grown.
struct ThreadState {
  os::RpcClient session;   // bound while the thread has a connection
  YKHCONN hconn = 0;       // 0: no connection
  std::vector<std::byte> request;
  os::RpcReply reply;
};

// The calling thread's state (made on first use; freed, and its session
// given up, when the thread ends).
ThreadState& CurrentThread();
// The calling thread's connection handle without making any state; 0 when
// it has none.
YKHCONN CurrentHconn();

// True when `hconn` is the calling thread's connection (and it has one).
bool IsThreadConnection(YKHCONN hconn);

// Makes `session` (bound by the connect) the calling thread's connection,
// gives it a shared call area when it can have one, and returns its new
// handle.
YKHCONN AdoptConnection(os::RpcClient&& session);
// Drops the calling thread's connection locally, without calling the daemon
// (the daemon runs its rundown once the session closes).
void DropConnection();

// The outcome of one RPC call.
enum class CallResult { Ok, Failed };

// Makes one call on the calling thread's connection with `ts.request` as the
// request and the reply left in `ts.reply`. Any failure (transport, refused
// or malformed reply) drops the connection. The caller checked the handle.
// `slot` is the thread's message-data slot that the request names (0: none):
// its section's descriptor goes with the call while the daemon holds no
// current mapping of it, and the call is repeated once with the descriptor
// when the daemon answers that it needs it.
CallResult CallOnConnection(ThreadState& ts, uint32_t procedure, uint32_t slot = 0);

// Binds a new session for a call without a connection (ConnectQM): Ok only
// when the daemon listens. Callers hold BindingLock() around the bind, the
// call and the unbind.
os::RpcStatus ConnectQM(const char* name, os::RpcClient* session);
void DisConnectQM(const char* name, os::RpcClient* session);
std::mutex& BindingLock();

// One call on a session without a connection; false on any failure.
bool CallWithoutConnection(os::RpcClient& session, uint32_t procedure,
                           std::span<const std::byte> request, os::RpcReply* reply);

// The connect information sent with a connect: the calling thread's id,
// the program name, and the user name (the daemon replaces the user by the
// caller's own from the peer credentials).
ConnectInfo MakeConnectInfo();

// The last 28 characters of the executable's path (NUL-padded when shorter).
const char* ProgramName28();

// Tracing: the library's handle, opened by the first call (0 = not tracing
// for the life of the process), and a formatted line at a trace point.
uint32_t TraceHandle();
void Trace(uint16_t point, uint16_t line_flags, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

inline constexpr uint16_t kPointApi = 1;
inline constexpr uint16_t kPointLpi = 2;
inline constexpr uint16_t kPointSharedMemory = 3;

// Copies a text into a fixed-width field with C string-copy semantics: up
// to its NUL, at most `width` characters, the rest NUL-filled. A shorter
// caller string is never read past its NUL.
inline void CopyFixedText(char* field, size_t width, const char* text) {
  const size_t length = strnlen(text, width);
  std::memcpy(field, text, length);
  std::memset(field + length, 0, width - length);
}
template <size_t N>
void CopyFixedText(char (&field)[N], const char* text) {
  CopyFixedText(field, N, text);
}

// Sets both codes when their pointers are given.
inline void SetCodes(int32_t* comp_code, int32_t* reason, int32_t cc, int32_t rc) {
  if (comp_code != nullptr) *comp_code = cc;
  if (reason != nullptr) *reason = rc;
}

// Sets completion code YKCC_FAILED and `rc` when their pointers are given.
inline void Fail(int32_t* comp_code, int32_t* reason, int32_t rc) { SetCodes(comp_code, reason, YKCC_FAILED, rc); }

// Decodes the reply of a connection-bound call, which is exactly one
// `Reply`; a reply of another length is a broken connection and is dropped.
template <typename Reply>
bool TakeReply(ThreadState& ts, Reply* record) {
  if (qmgr_rpc::GetExact(ts.reply.bytes(), record)) return true;
  DropConnection();
  return false;
}

}  // namespace yk::api
