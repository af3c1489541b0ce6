// Unix-domain stream sockets of the installation: the common ground of the
// window message endpoints, the named pipes and local RPC.
//
// Sockets live in RunDir() (owner-only). A server that owns a name holds an
// exclusive lock on a lock file beside its socket for as long as it lives, so
// the kernel frees the name when the server dies, however it dies, and the
// next server can take it without a race. A server that gives its name up
// removes both files; those of a server that died are removed by the next
// server that takes a name in the folder.
//
// Every descriptor made here is close-on-exec. Sends never raise SIGPIPE.
// Errors are errno values (0 = success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include "lib/os/descriptor.h"
#include "lib/os/process.h"

namespace yk::os {

// RunDir()/<SharedObjectFileName(kind, name)>.
std::string LocalSocketPath(std::string_view kind, std::string_view name);

// A listening stream socket that owns its path while it lives.
struct LocalListener {
  UniqueDescriptor socket;  // non-blocking listening socket
  UniqueDescriptor lock;    // holds the name
  std::string path;
};

// How long ListenLocal waits for a holder that has ended to free the name.
inline constexpr int64_t kNameTakeoverMilliseconds = 10000;

// Takes `path` and listens on it; the socket file is owner-only whatever
// the umask. With `hold_name` the files of names of the same kind (file
// name up to its first dot) in the same folder whose holders have ended
// are removed first, so that such files do not pile up. EADDRINUSE when a live owner holds it (an owner that has ended
// but whose last threads still hold the name is waited for, at most
// kNameTakeoverMilliseconds);
// ENAMETOOLONG when the path does not fit a socket address. Without
// `hold_name` no lock is taken: for paths that are unique to their owner
// anyway (a per-thread endpoint named after its process and thread).
int ListenLocal(const std::string& path, int backlog, LocalListener* listener, bool hold_name = true);

// Gives the path up (unlink while the lock is still held, the lock file
// too) and closes both.
void CloseListener(LocalListener* listener);

// Removes the lock file of `path` when it is the file `lock_fd` holds the
// lock of (never a later holder's): for a holder about to give the name up,
// which still holds the lock. A contender that opened the file meanwhile
// finds it gone once it has the lock, and opens the name's lock file anew.
void RemoveHeldLockFile(const std::string& path, int lock_fd);

// The process that last took `path` with ListenLocal (the holder its lock
// file names, with its start time), or an empty one when there is no such
// file to read. The holder may have ended since: ask IsAlive.
ProcessId LocalNameHolder(const std::string& path);

// Connects a stream socket to `path`. `nonblocking` keeps the socket
// non-blocking (a full backlog then fails with EAGAIN instead of waiting).
int ConnectLocal(const std::string& path, bool nonblocking, UniqueDescriptor* socket);

// Accepts one pending connection (non-blocking listener): 0, EAGAIN when
// none is pending, or another errno. The accepted socket is blocking.
int AcceptLocal(int listener_fd, UniqueDescriptor* socket);

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The peer's credentials (SO_PEERCRED); false when they cannot be read.
bool GetPeerCredentials(int fd, PeerCredentials* credentials);

// True when `uid` may talk to this process: the same user, or root.
bool PeerUserAllowed(uid_t uid);

// Writes all bytes of the buffers (gathered) and, with the first byte, the
// descriptors. 0 or errno (EPIPE when the peer has gone).
int SendAll(int fd, std::span<const iovec> buffers, std::span<const int> descriptors = {});
int SendAll(int fd, const void* data, size_t length);

// Reads exactly `length` bytes. Descriptors that arrive with them (at most
// `descriptors.size()`) are stored there and counted in `*descriptor_count`;
// more than that is EMSGSIZE (all of them closed). 0, ECONNRESET when the
// peer closed before the first byte, EPIPE when it closed midway, or errno.
int ReceiveExact(int fd, void* data, size_t length, std::span<int> descriptors = {},
                 size_t* descriptor_count = nullptr);

// Moves the SCM_RIGHTS descriptors of a received message into
// `descriptors` after the `*count` already there. Returns false when they
// did not all fit or the control data was cut (the ones that did not fit
// are closed).
bool CollectDescriptors(const msghdr& message, std::span<int> descriptors, size_t* count);

// Waits until `fd` is readable; false on time-out (`timeout_ms` < 0: none).
bool WaitReadable(int fd, int64_t timeout_ms);

}  // namespace yk::os
