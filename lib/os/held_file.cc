/*
 * Being held is a matter of the flock alone, not of the file's existence or text. Taking the hold
 * retries a non-blocking exclusive lock until a deadline; asking tries a shared one, whose refusal
 * reveals a holder. The lock lives with the open descriptor, so the caller must keep what it
 * receives.
 */
#include "lib/os/held_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "lib/os/clock.h"
#include "lib/os/thread.h"

namespace yk::os {
namespace {

constexpr size_t kMaxText = 256;

// flock without waiting, retried when a signal cuts it short; 0 or errno.
int TryLock(int fd, int operation) {
  while (flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

int HoldFile(const std::string& path, std::string_view text, UniqueDescriptor* held) {
  if (text.size() > kMaxText) return EINVAL;
  UniqueDescriptor fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return errno;
  // Askers hold a shared lock only for the moment of their question; a
  // holder may hold it for days.
  const uint64_t deadline = MonotonicMilliseconds() + kHoldWaitMilliseconds;
  while (int error = TryLock(fd.get(), LOCK_EX)) {
    if (error != EWOULDBLOCK) return error;
    if (MonotonicMilliseconds() >= deadline) return EBUSY;
    SleepMilliseconds(5);
  }
  // Cut only under the lock, so a losing contender leaves the holder's text alone; uncut, "ab"
  // written over "wxyz" would read "abyz".
  if (ftruncate(fd.get(), 0) != 0) return errno;
  if (pwrite(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return errno != 0 ? errno : EIO;
  *held = std::move(fd);
  return 0;
}

void ReleaseFile(UniqueDescriptor* held) {
  if (!held->valid()) return;
  // Unlocking frees the file even while a forked child still has a copy of the descriptor open;
  // closing alone would not.
  flock(held->get(), LOCK_UN);
  held->Reset();
}

std::optional<std::string> HeldFileText(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
  UniqueDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return errno == ENOENT ? std::nullopt : std::optional<std::string>("");
  if (const int error = TryLock(fd.get(), LOCK_SH); error == 0) {
    flock(fd.get(), LOCK_UN);
    return std::nullopt;
  } else if (error != EWOULDBLOCK) {
    return "";
  }
  char text[kMaxText];
  const ssize_t n = pread(fd.get(), text, sizeof text, 0);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

}  // namespace yk::os
