/*
 * Checks and narrows a log through its open descriptor, not its path, and only then keeps it in
 * descriptor_, which the writing and closing methods test first. A failed Open thus leaves the log
 * closed, even if one was open before. WriteWhole adds a rollback to Write.
 */
#include "lib/os/text_log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yk::os {

TextLog::~TextLog() = default;

FileStatus TextLog::Open(const std::string& path, bool append, TextLogOptions options) {
  descriptor_.Reset();
  // O_NONBLOCK makes opening a FIFO without a reader fail at once instead of hanging.
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : O_TRUNC) |
                    (options.create ? O_CREAT : 0) | (options.follow_link ? 0 : O_NOFOLLOW);
  UniqueDescriptor fd(open(path.c_str(), flags, 0600));
  if (!fd.valid()) {
    if (errno == EISDIR || errno == ELOOP) return FileStatus{FileError::kNotRegular, errno};
    return FileStatusFromErrno(errno);
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return FileStatusFromErrno(errno);
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FileStatus{FileError::kNotRegular, 0};
  // Writes then wait as any other file's; the open alone was not to block.
  const int status_flags = fcntl(fd.get(), F_GETFL);
  if (status_flags >= 0) fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK);
  // Mode 0644 & 077 leaves 044, so it is narrowed; another owner's file keeps its mode.
  if (S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) != 0) {
    if (fchmod(fd.get(), 0600) != 0) return FileStatusFromErrno(errno);
  }
  descriptor_ = std::move(fd);
  return {};
}

bool TextLog::Write(std::string_view text) {
  if (!descriptor_.valid()) return false;
  while (!text.empty()) {
    const ssize_t n = write(descriptor_.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take fewer bytes than given: after 4 of 10, the loop offers the other 6.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool TextLog::WriteWhole(std::string_view text) {
  if (!descriptor_.valid()) return false;
  struct stat info {};
  if (fstat(descriptor_.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Write(text);
  if (Write(text)) return true;
  // The size predates the write: a 100-byte log that took 30 of 50 bytes shrinks from 130 to 100.
  while (ftruncate(descriptor_.get(), info.st_size) != 0 && errno == EINTR) {
  }
  return false;
}

bool TextLog::Close() {
  if (!descriptor_.valid()) return false;
  bool ok = true;
  struct stat info {};
  if (fstat(descriptor_.get(), &info) == 0 && S_ISREG(info.st_mode) && fdatasync(descriptor_.get()) != 0) {
    ok = false;
  }
  const int fd = descriptor_.Release();
  // Linux frees the descriptor even on EINTR, so a retry could close one another thread just
  // opened.
  if (close(fd) != 0 && errno != EINTR) ok = false;
  return ok;
}

}  // namespace yk::os
