/*
 * Carries out the file interface with POSIX calls on descriptors and turns each errno into a
 * FileStatus. An open passes through one routine that refuses whatever is not a regular file, then
 * hands the descriptor to a file object that closes it when destroyed. Reads and writes carry
 * their own offsets and loop until the whole range is done, so short transfers and signals do not
 * reach the caller. A mapping has its own lifetime, and its pages must be made present before they
 * are touched.
 */
#include "lib/os/file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace yk::os {

// The original number stays in system_error even where several collapse into one kind: ENOENT and
// ENOTDIR both become kNotFound, yet a message can still tell them apart.
FileStatus FileStatusFromErrno(int error) {
  FileStatus status;
  status.system_error = error;
  switch (error) {
    case 0: status.error = FileError::kNone; break;
    case ENOENT:
    case ENOTDIR: status.error = FileError::kNotFound; break;
    case EEXIST: status.error = FileError::kExists; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the process's file-size limit: a quota of one file
      status.error = FileError::kNoSpace;
      break;
    case EACCES:
    case EPERM: status.error = FileError::kAccess; break;
    case EIO: status.error = FileError::kIo; break;
    default: status.error = FileError::kOther; break;
  }
  return status;
}

namespace {

// Reads errno, so it must run directly after the failed call, before a close or another call can
// overwrite it.
FileStatus LastError() { return FileStatusFromErrno(errno); }

#ifndef MADV_POPULATE_READ
// Lets the file build with system headers that lack the name; whether the running kernel knows the
// advice is found out in MapForReading.
#define MADV_POPULATE_READ 22
#endif

// Owns the mapped range and unmaps it on destruction. It keeps no descriptor, since a mapping
// stays valid after its file is closed.
class PosixMapping final : public FileMapping {
 public:
  PosixMapping(void* base, uint64_t size) : base_(static_cast<unsigned char*>(base)), size_(size) {}
  ~PosixMapping() override { ::munmap(base_, size_); }
  const unsigned char* data() const override { return base_; }
  uint64_t size() const override { return size_; }

  // MADV_POPULATE_READ reads the pages in and maps them, and gives a failed
  // read back as an error instead of a signal at the first touch.
  FileStatus MakePresent(uint64_t offset, uint64_t length) override {
    if (offset >= size_) return {};
    // Clipped by subtraction, which cannot wrap because offset is below size_ here; adding offset
    // and a huge length could.
    length = std::min(length, size_ - offset);
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start, so the range grows downwards. With 4096-byte pages,
    // offset 5000 and length 100 give start 4096 and 1004 bytes to populate.
    const uint64_t start = offset / page * page;
    while (::madvise(base_ + start, offset + length - start, MADV_POPULATE_READ) != 0) {
      // EFAULT here means that touching the page would have raised SIGBUS, so it is reported as an
      // input/output error; an interrupted call is repeated.
      if (errno != EINTR) return errno == EFAULT ? FileStatusFromErrno(EIO) : LastError();
    }
    return {};
  }

 private:
  unsigned char* base_;
  uint64_t size_;
};

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  FileStatus Read(uint64_t offset, void* buffer, size_t size, size_t* done) override {
    size_t total = 0;
    auto* out = static_cast<char*>(buffer);
    // pread may return fewer bytes than asked, so each round continues after those already read.
    // Zero means end of file: asking for 100 bytes at offset 50 of a 120-byte file leaves 70 in
    // *done and gives kShort.
    while (total < size) {
      ssize_t n = ::pread(fd_, out + total, size - total, static_cast<off_t>(offset + total));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (done != nullptr) *done = total;
        return LastError();
      }
      if (n == 0) break;
      total += static_cast<size_t>(n);
    }
    if (done != nullptr) *done = total;
    if (total < size) return FileStatus{FileError::kShort, 0};
    return {};
  }

  FileStatus Write(uint64_t offset, const void* data, size_t size) override { return WriteAll(offset, data, size, 0); }

  FileStatus DataSync() override { return ::fdatasync(fd_) == 0 ? FileStatus{} : LastError(); }

  // A write with RWF_DSYNC: the kernel writes out and waits for this
  // range's pages alone, then flushes the device's cache. Where the kernel
  // or the file system does not take the flag (refused before any byte is
  // written), a write and a whole-file sync.
  FileStatus WriteDurable(uint64_t offset, const void* data, size_t size) override {
    const FileStatus status = WriteAll(offset, data, size, RWF_DSYNC);
    if (status.system_error == EOPNOTSUPP || status.system_error == ENOSYS) {
      // The qualified name calls the base version directly, which writes the same bytes again
      // through Write and then syncs the whole file.
      return File::WriteDurable(offset, data, size);
    }
    return status;
  }
  FileStatus Sync() override { return ::fsync(fd_) == 0 ? FileStatus{} : LastError(); }

  FileStatus Truncate(uint64_t length) override {
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) return LastError();
    }
    return {};
  }

  FileStatus Allocate(uint64_t length) override {
    uint64_t size = 0;
    if (FileStatus s = Size(&size); !s.ok()) return s;
    // A length at or below the present size changes nothing, so this call never shortens the file,
    // and the Truncate below can only extend it.
    if (length <= size) return {};
    // Only the part past the end is reserved: size 4096 and length 10000 reserve 5904 bytes from
    // 4096. The call returns its error number instead of setting errno, hence rc below.
    int rc = ::posix_fallocate(fd_, static_cast<off_t>(size), static_cast<off_t>(length - size));
    if (rc == 0) return {};
    // File systems without preallocation: a plain extension gives the same
    // length (as a sparse range).
    if (rc == EOPNOTSUPP || rc == EINVAL) return Truncate(length);
    return FileStatusFromErrno(rc);
  }

  FileStatus Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return LastError();
    *size = static_cast<uint64_t>(st.st_size);
    return {};
  }

  FileStatus Identity(FileIdentity* identity) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return LastError();
    identity->device = static_cast<uint64_t>(st.st_dev);
    identity->inode = static_cast<uint64_t>(st.st_ino);
    return {};
  }

  // Only where the system makes pages present on request (Linux 5.14 on):
  // without that, a failed read would be a signal.
  std::unique_ptr<FileMapping> MapForReading(uint64_t size) override {
    // mmap rejects an empty range, and a size beyond SIZE_MAX would be cut by the cast to size_t.
    if (size == 0 || size > SIZE_MAX) return nullptr;
    void* base = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd_, 0);
    if (base == MAP_FAILED) return nullptr;
    // The object takes the range over before the probe, so the early return below unmaps it.
    auto mapping = std::make_unique<PosixMapping>(base, size);
    // Probes with the first page: EINVAL tells that the kernel does not know the advice. Other
    // failures do not refuse the view, as MakePresent reports them when the range is asked for.
    if (::madvise(base, 1, MADV_POPULATE_READ) != 0 && errno == EINVAL) return nullptr;
    return mapping;
  }

 private:
  // All `size` bytes at `offset`, resumed after a short write or a signal;
  // `flags` as for pwritev2 (0: a plain pwrite).
  FileStatus WriteAll(uint64_t offset, const void* data, size_t size, int flags) {
    size_t total = 0;
    auto* in = static_cast<const char*>(data);
    while (total < size) {
      const off_t at = static_cast<off_t>(offset + total);
      // iovec has no const form; the write calls only read from the buffer.
      iovec piece{const_cast<char*>(in + total), size - total};
      const ssize_t n =
          flags == 0 ? ::pwrite(fd_, piece.iov_base, piece.iov_len, at) : ::pwritev2(fd_, &piece, 1, at, flags);
      if (n < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      // A write that makes no progress would repeat this loop forever, so it ends as an
      // input/output error.
      if (n == 0) return FileStatusFromErrno(EIO);
      total += static_cast<size_t>(n);
    }
    return {};
  }

  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  FileStatus Open(const std::string& path, OpenMode mode, AccessHint hint,
                  std::unique_ptr<File>* file) override {
    return OpenWithFlags(path, mode, hint, O_CLOEXEC, file);
  }

  FileStatus OpenNoLink(const std::string& path, OpenMode mode, AccessHint hint,
                        std::unique_ptr<File>* file) override {
    return OpenWithFlags(path, mode, hint, O_CLOEXEC | O_NOFOLLOW, file);
  }

  // Shared by both opens, which differ only in O_NOFOLLOW. *file is set on success alone; every
  // failure leaves it as it was.
  FileStatus OpenWithFlags(const std::string& path, OpenMode mode, AccessHint hint, int flags,
                           std::unique_ptr<File>* file) {
    switch (mode) {
      case OpenMode::kRead: flags |= O_RDONLY; break;
      case OpenMode::kReadWrite: flags |= O_RDWR; break;
      case OpenMode::kCreate: flags |= O_RDWR | O_CREAT; break;
      case OpenMode::kCreateTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
      case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    // Non-blocking, so that a FIFO at the path cannot hold the open until a
    // writer comes; it is then refused as not a regular file.
    int fd;
    do {
      fd = ::open(path.c_str(), flags | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // A link refused by O_NOFOLLOW is not a regular file either.
      if (errno == EISDIR || (errno == ELOOP && (flags & O_NOFOLLOW) != 0)) {
        return FileStatus{FileError::kNotRegular, errno};
      }
      return LastError();
    }
    // The type is checked on the open descriptor, not on the path, so the file examined is the one
    // that will be used. O_NONBLOCK is cleared only after that check.
    struct stat st;
    FileStatus refused;
    if (::fstat(fd, &st) != 0) {
      refused = LastError();
    } else if (!S_ISREG(st.st_mode)) {
      refused = FileStatus{FileError::kNotRegular, 0};
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      refused = LastError();
    }
    // The status was taken before this close, which could change errno.
    if (!refused.ok()) {
      ::close(fd);
      return refused;
    }
    // The result is ignored, because a refused hint does not affect what reads return.
    if (hint != AccessHint::kNormal) {
      ::posix_fadvise(fd, 0, 0, hint == AccessHint::kRandom ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
    }
    *file = std::make_unique<PosixFile>(fd);
    return {};
  }

  FileStatus Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? FileStatus{} : LastError();
  }

  FileStatus Remove(const std::string& path) override {
    return ::remove(path.c_str()) == 0 ? FileStatus{} : LastError();
  }

  FileStatus Exists(const std::string& path) override {
    struct stat st;
    // stat follows links, so a link whose target is missing counts as kNotFound.
    return ::stat(path.c_str(), &st) == 0 ? FileStatus{} : LastError();
  }

  FileStatus SyncDirectory(const std::string& directory) override {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    // The outcome is kept before the close, which could overwrite errno.
    FileStatus status = ::fsync(fd) == 0 ? FileStatus{} : LastError();
    ::close(fd);
    return status;
  }
};

}  // namespace

std::string DescribeFileStatus(const FileStatus& status) {
  const char* text = "error";
  switch (status.error) {
    case FileError::kNone: return "ok";
    case FileError::kNotFound: text = "not found"; break;
    case FileError::kExists: text = "exists"; break;
    case FileError::kNoSpace: text = "no space"; break;
    case FileError::kAccess: text = "access denied"; break;
    case FileError::kIo: text = "input/output error"; break;
    case FileError::kShort: text = "short read"; break;
    case FileError::kNotRegular: text = "not a regular file"; break;
    case FileError::kOther: text = "error"; break;
  }
  std::string out = text;
  // The number and the system's text are added only when there is a number: a short read gives
  // just "short read", while ENOSPC gives "no space (28: " followed by the system's text and ")".
  if (status.system_error != 0) out += " (" + std::to_string(status.system_error) + ": " + std::strerror(status.system_error) + ")";
  return out;
}

FileSystem& RealFileSystem() {
  // Built on the first call, and the language makes that initialisation safe between threads. The
  // object has no fields, so callers share no state through it.
  static PosixFileSystem instance;
  return instance;
}

FileStatus OpenRegularFileNoLink(const std::string& path, OpenMode mode,
                                 std::unique_ptr<File>* file) {
  return RealFileSystem().OpenNoLink(path, mode, AccessHint::kNormal, file);
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // The root's slash is kept, since cutting before it would leave an empty path. Elsewhere only
  // the last slash counts: "a/b/" gives "a/b".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace yk::os
