/*
 * Reads fixed-size key files and creates them without replacing one that exists. Creation first
 * tries a read; when that fails it writes a temporary file, links it to the wanted name and reads
 * that name back, so the caller gets what the name holds and not simply the key it passed in.
 */
#include "lib/os/key_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace yk::os {
namespace {

// Closes the descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string DirectoryPart(const std::string& path) {
  // Turns "/run/a" into "/run", "/a" into "/" and a bare "a" into ".", so the result can be opened
  // as a directory.
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool RandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    // getrandom may return fewer bytes than asked, so each pass continues at out + done.
    ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

FileStatus ReadKeyFile(const std::string& path, size_t size, std::string* key) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return FileStatusFromErrno(errno);
  // One byte more than the key tells a longer file from a key.
  std::string bytes(size + 1, '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileStatusFromErrno(errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // With size 32 the buffer takes 33 bytes: a 40-byte file ends the loop at done == 33 and is
  // refused, leaving *key untouched.
  if (done < size) return FileStatus{FileError::kShort, 0};
  if (done > size) return FileStatus{FileError::kOther, 0};
  bytes.resize(size);
  *key = std::move(bytes);
  return {};
}

FileStatus CreateKeyFile(const std::string& path, const std::string& key, std::string* stored) {
  // Any failed read goes on to creation, not just a missing file. If a file of the wrong size is
  // there, link fails with EEXIST and the last read reports the size error.
  if (ReadKeyFile(path, key.size(), stored).ok()) return {};
  // A name of our own beside the key, so racing processes never share a
  // temporary file.
  uint64_t tag = 0;
  if (!RandomBytes(&tag, sizeof tag)) return FileStatusFromErrno(errno);
  const std::string temporary = path + ".new." + std::to_string(::getpid()) + "." + std::to_string(tag);
  {
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return FileStatusFromErrno(errno);
    if (!WriteAll(fd.get(), key) || ::fsync(fd.get()) != 0) {
      FileStatus failed = FileStatusFromErrno(errno);
      ::unlink(temporary.c_str());
      return failed;
    }
  }
  // link fails when the name exists, where rename would replace the other process's key.
  const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
  // Saved at once because the unlink below may overwrite errno.
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (!linked && link_error != EEXIST) return FileStatusFromErrno(link_error);
  if (linked) {
    Descriptor directory(::open(DirectoryPart(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0) return FileStatusFromErrno(errno);
  }
  return ReadKeyFile(path, key.size(), stored);
}

}  // namespace yk::os
