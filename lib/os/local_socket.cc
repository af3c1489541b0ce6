#include "lib/os/local_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "lib/os/clock.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/thread.h"

namespace yk::os {
namespace {

int MakeAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return ENAMETOOLONG;
  std::memcpy(address->sun_path, path.data(), path.size());
  return 0;
}

void CloseReceived(std::span<int> descriptors, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (descriptors[i] >= 0) close(descriptors[i]);
    descriptors[i] = -1;
  }
}

}  // namespace

std::string LocalSocketPath(std::string_view kind, std::string_view name) {
  return RunDir() + "/" + SharedObjectFileName(kind, name);
}

namespace {

// The lock file names its holder ("pid start-time"), so that a contender
// can tell a live holder from one that is dying.
void WriteHolder(int fd) {
  const ProcessId self = CurrentProcess();
  char text[64];
  int n = std::snprintf(text, sizeof text, "%d %llu\n", self.pid, static_cast<unsigned long long>(self.start_time));
  if (n > 0 && ftruncate(fd, 0) == 0) {
    [[maybe_unused]] ssize_t written = pwrite(fd, text, static_cast<size_t>(n), 0);
  }
}

// The holder the lock file names; empty when it names none.
ProcessId HolderIn(int fd) {
  char text[64] = {};
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  int pid = 0;
  unsigned long long start_time = 0;
  if (n <= 0 || std::sscanf(text, "%d %llu", &pid, &start_time) != 2 || pid <= 0) return {};
  return ProcessId{pid, start_time};
}

// False only when the lock file names a holder that is known to have ended.
bool HolderMayLive(int fd) {
  const ProcessId holder = HolderIn(fd);
  return !holder || IsAlive(holder);
}

// True when `fd` is the file that `path` names now (not one removed since,
// nor one put in its place).
bool IsFileAt(int fd, const std::string& path) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

constexpr char kLockSuffix[] = ".lock";

// Takes the exclusive lock of the name. A process that was killed keeps
// its lock until its last thread has ended, which can take a while after
// it is gone; so when the holder is known to have ended, wait (bounded)
// for the lock to be freed rather than refuse at once.
int TakeNameLock(int fd) {
  const uint64_t deadline = MonotonicMilliseconds() + kNameTakeoverMilliseconds;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      WriteHolder(fd);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (HolderMayLive(fd) || MonotonicMilliseconds() >= deadline) return EADDRINUSE;
    SleepMilliseconds(20);
  }
}

// Opens the lock file of `path`, creating it when there is none, and takes
// its lock. Its last holder removes the file under the lock when it gives
// the name up, so a lock taken on a file no longer there holds nothing:
// the file is opened anew.
int TakeNameLockFile(const std::string& path, UniqueDescriptor* lock) {
  const std::string lock_path = path + kLockSuffix;
  for (;;) {
    lock->Reset(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock->valid()) return errno;
    if (int error = TakeNameLock(lock->get())) return error;
    if (IsFileAt(lock->get(), lock_path)) return 0;
  }
}

// Removes the files of the names of `path`'s kind (the part of its file
// name up to the first dot: "pipe.", "rpc.") in its folder whose holder
// has ended: each lock file that nobody holds and that names a holder no
// longer alive, with its socket file. Names of processes (the job pipes
// carry their process id) would otherwise pile up, one pair for every
// process that was killed. A file is removed under its lock, as its holder
// would remove it. Other lock files of the folder are not touched: their
// owners may take them without waiting, and a look would seem a holder.
void ClearNamesOfEndedHolders(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (slash == std::string::npos || dot == std::string::npos) return;
  const std::string directory = path.substr(0, slash);
  const std::string kind = path.substr(slash + 1, dot - slash);
  DIR* folder = opendir(directory.c_str());
  if (folder == nullptr) return;
  const size_t suffix = std::strlen(kLockSuffix);
  while (const dirent* entry = readdir(folder)) {
    const std::string file = entry->d_name;
    if (file.size() <= suffix || file.compare(0, kind.size(), kind) != 0 ||
        file.compare(file.size() - suffix, suffix, kLockSuffix) != 0) {
      continue;
    }
    const std::string lock_path = directory + "/" + file;
    const UniqueDescriptor lock(open(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!lock.valid() || flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (!HolderMayLive(lock.get()) && IsFileAt(lock.get(), lock_path)) {
      unlink(lock_path.substr(0, lock_path.size() - suffix).c_str());
      unlink(lock_path.c_str());
    }
  }
  closedir(folder);
}

}  // namespace

void RemoveHeldLockFile(const std::string& path, int lock_fd) {
  const std::string lock_path = path + kLockSuffix;
  if (lock_fd >= 0 && IsFileAt(lock_fd, lock_path)) unlink(lock_path.c_str());
}

int ListenLocal(const std::string& path, int backlog, LocalListener* listener, bool hold_name) {
  sockaddr_un address;
  if (int error = MakeAddress(path, &address)) return error;
  UniqueDescriptor lock;
  if (hold_name) {
    ClearNamesOfEndedHolders(path);
    if (int error = TakeNameLockFile(path, &lock)) return error;
  }
  // We own the name: whatever socket file is there belongs to an owner that
  // has died.
  unlink(path.c_str());
  UniqueDescriptor socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_fd.valid()) return errno;
  if (bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return errno;
  // The socket file's mode would follow the umask: make it owner-only.
  if (chmod(path.c_str(), 0600) != 0 || listen(socket_fd.get(), backlog) != 0) {
    int error = errno;
    unlink(path.c_str());
    return error;
  }
  listener->socket = std::move(socket_fd);
  listener->lock = std::move(lock);
  listener->path = path;
  return 0;
}

ProcessId LocalNameHolder(const std::string& path) {
  const UniqueDescriptor lock(open((path + kLockSuffix).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  return lock.valid() ? HolderIn(lock.get()) : ProcessId{};
}

void CloseListener(LocalListener* listener) {
  if (listener->socket.valid() && !listener->path.empty()) unlink(listener->path.c_str());
  if (!listener->path.empty()) RemoveHeldLockFile(listener->path, listener->lock.get());
  listener->socket.Reset();
  listener->lock.Reset();
  listener->path.clear();
}

int ConnectLocal(const std::string& path, bool nonblocking, UniqueDescriptor* socket_out) {
  sockaddr_un address;
  if (int error = MakeAddress(path, &address)) return error;
  int flags = SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0);
  UniqueDescriptor fd(::socket(AF_UNIX, flags, 0));
  if (!fd.valid()) return errno;
  int rc;
  do {
    rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errno;
  *socket_out = std::move(fd);
  return 0;
}

int AcceptLocal(int listener_fd, UniqueDescriptor* socket_out) {
  int fd;
  do {
    fd = accept4(listener_fd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == EWOULDBLOCK ? EAGAIN : errno;
  socket_out->Reset(fd);
  return 0;
}

bool GetPeerCredentials(int fd, PeerCredentials* credentials) {
  ucred cred;
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  credentials->pid = cred.pid;
  credentials->uid = cred.uid;
  credentials->gid = cred.gid;
  return true;
}

bool PeerUserAllowed(uid_t uid) { return uid == 0 || uid == geteuid(); }

int SendAll(int fd, std::span<const iovec> buffers, std::span<const int> descriptors) {
  constexpr size_t kMaxPieces = 8;
  if (buffers.size() > kMaxPieces || descriptors.size() > 64) return EINVAL;
  iovec pieces[kMaxPieces];
  size_t count = buffers.size();
  std::memcpy(pieces, buffers.data(), count * sizeof(iovec));
  alignas(cmsghdr) char control[CMSG_SPACE(64 * sizeof(int))];
  bool first = true;
  size_t index = 0;
  while (index < count) {
    if (pieces[index].iov_len == 0) {
      ++index;
      continue;
    }
    msghdr message{};
    message.msg_iov = pieces + index;
    message.msg_iovlen = count - index;
    if (first && !descriptors.empty()) {
      message.msg_control = control;
      message.msg_controllen = CMSG_SPACE(descriptors.size() * sizeof(int));
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(descriptors.size() * sizeof(int));
      std::memcpy(CMSG_DATA(header), descriptors.data(), descriptors.size() * sizeof(int));
    }
    ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // A non-blocking socket whose buffer is full: wait for room.
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, -1);
        continue;
      }
      return errno;
    }
    first = false;
    auto left = static_cast<size_t>(sent);
    while (index < count && left >= pieces[index].iov_len) {
      left -= pieces[index].iov_len;
      ++index;
    }
    if (index < count) {
      pieces[index].iov_base = static_cast<char*>(pieces[index].iov_base) + left;
      pieces[index].iov_len -= left;
    }
  }
  return 0;
}

int SendAll(int fd, const void* data, size_t length) {
  iovec piece{const_cast<void*>(data), length};
  return SendAll(fd, std::span<const iovec>(&piece, 1));
}

int ReceiveExact(int fd, void* data, size_t length, std::span<int> descriptors, size_t* descriptor_count) {
  if (descriptor_count != nullptr) *descriptor_count = 0;
  size_t received_fds = 0;
  size_t done = 0;
  alignas(cmsghdr) char control[CMSG_SPACE(64 * sizeof(int))];
  const size_t fd_room = descriptors.size() > 64 ? 64 : descriptors.size();
  while (done < length) {
    iovec piece{static_cast<char*>(data) + done, length - done};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    // Always offer room for one more descriptor than allowed, so that a
    // sender that passes too many is seen (and its descriptors closed)
    // rather than silently cut off.
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE((fd_room + 1) * sizeof(int));
    ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, -1);
        continue;
      }
      CloseReceived(descriptors, received_fds);
      return errno;
    }
    bool overflow = !CollectDescriptors(message, descriptors.first(fd_room), &received_fds);
    if (overflow) {
      CloseReceived(descriptors, received_fds);
      return EMSGSIZE;
    }
    if (got == 0) {
      CloseReceived(descriptors, received_fds);
      return done == 0 ? ECONNRESET : EPIPE;
    }
    done += static_cast<size_t>(got);
  }
  if (descriptor_count != nullptr) {
    *descriptor_count = received_fds;
  } else {
    CloseReceived(descriptors, received_fds);
  }
  return 0;
}

bool CollectDescriptors(const msghdr& message, std::span<int> descriptors, size_t* count) {
  bool fitted = (message.msg_flags & MSG_CTRUNC) == 0;
  auto& m = const_cast<msghdr&>(message);
  for (cmsghdr* header = CMSG_FIRSTHDR(&m); header != nullptr; header = CMSG_NXTHDR(&m, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    size_t n = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < n; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      if (*count < descriptors.size()) {
        descriptors[(*count)++] = received;
      } else {
        close(received);
        fitted = false;
      }
    }
  }
  return fitted;
}

bool WaitReadable(int fd, int64_t timeout_ms) {
  // Far enough for any wait, near enough not to overflow the clock.
  constexpr int64_t kLongestWaitMs = int64_t{1} << 40;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(std::clamp<int64_t>(timeout_ms, 0, kLongestWaitMs));
  for (;;) {
    int wait = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // poll takes an int: a longer wait is made of several.
      wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
    }
    pollfd p{fd, POLLIN, 0};
    int rc = poll(&p, 1, wait);
    if (rc > 0) return true;
    if (rc == 0 && (timeout_ms < 0 || std::chrono::steady_clock::now() >= deadline)) return false;
    if (rc == 0) continue;
    if (errno != EINTR) return true;  // let the caller's read report the failure
  }
}

}  // namespace yk::os
