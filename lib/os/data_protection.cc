#include "lib/os/data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "lib/os/installation.h"

namespace yk::os {
namespace {

static_assert(kProtectionOverhead == crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Closes the descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes `path` with the `size` bytes `make` gives unless it exists. The
// bytes go to a private temporary file first and are linked in under the
// final name, so no reader ever sees a partial key, and of two processes
// making it at once the first link wins and both read its bytes. The
// directory is flushed after the link: a key handed out must survive a
// crash, or what it protected could never be read again.
void MakeKeyFile(const std::string& path, size_t size, const std::function<std::string()>& make) {
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".new";
  bool linked = false;
  {
    // Non-blocking, so that a FIFO at the name fails the open instead of
    // holding it until a reader comes; only a regular file is written.
    Descriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat st;
    const bool regular = fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    std::string key = make();
    const bool written = regular && key.size() == size && WriteAll(fd.get(), key) && ::fsync(fd.get()) == 0;
    sodium_memzero(key.data(), key.size());
    if (written) linked = ::link(temporary.c_str(), path.c_str()) == 0;
  }
  ::unlink(temporary.c_str());
  if (linked) {
    Descriptor directory(::open(HomeDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
  }
}

std::optional<std::string> ReadKeyFile(const std::string& path, size_t size) {
  // Non-blocking, so that a FIFO at the path cannot hold the open until a
  // writer comes: it is refused below as not a regular file. A regular
  // file reads the same either way.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      static_cast<uint64_t>(st.st_size) != size) {
    return std::nullopt;
  }
  std::string key(size, '\0');
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd.get(), key.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<size_t>(n);
  }
  return key;
}

// The key bytes are wiped when the holder goes.
struct WipedKey {
  std::optional<std::string> bytes;
  ~WipedKey() {
    if (bytes) sodium_memzero(bytes->data(), bytes->size());
  }
};

void (*afterKeyReadMissed)() = nullptr;

}  // namespace

void SetAfterKeyReadMissedForTests(void (*hook)()) { afterKeyReadMissed = hook; }

std::string RandomBytes(size_t size) {
  if (!SodiumReady()) return {};
  std::string bytes(size, '\0');
  randombytes_buf(bytes.data(), size);
  return bytes;
}

std::optional<std::string> InstallationKey(std::string_view file_name, size_t size) {
  return InstallationKey(file_name, size, [size] { return RandomBytes(size); });
}

std::optional<std::string> InstallationKey(std::string_view file_name, size_t size,
                                           const std::function<std::string()>& make) {
  if (file_name.empty() || file_name.find('/') != std::string_view::npos || file_name == "." ||
      file_name == ".." || size == 0) {
    return std::nullopt;
  }
  const std::string path = HomeDir() + "/" + std::string(file_name);
  if (auto key = ReadKeyFile(path, size)) return key;
  if (afterKeyReadMissed != nullptr) afterKeyReadMissed();
  struct stat st;
  // There now: another process may have linked it in since the read found
  // none, so it is read once more; a second failure means it is there but
  // not a usable key.
  if (::lstat(path.c_str(), &st) == 0) return ReadKeyFile(path, size);
  if (!make) return std::nullopt;
  MakeKeyFile(path, size, make);
  return ReadKeyFile(path, size);
}

std::optional<std::string> ProtectData(std::string_view plain) {
  WipedKey key{InstallationKey(kProtectionKeyFile, crypto_secretbox_KEYBYTES)};
  if (!key.bytes) return std::nullopt;
  std::string box = RandomBytes(crypto_secretbox_NONCEBYTES);
  if (box.size() != crypto_secretbox_NONCEBYTES) return std::nullopt;
  box.resize(kProtectionOverhead + plain.size());
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
  auto* sealed = reinterpret_cast<unsigned char*>(box.data()) + crypto_secretbox_NONCEBYTES;
  if (crypto_secretbox_easy(sealed, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                            reinterpret_cast<const unsigned char*>(key.bytes->data())) != 0) {
    return std::nullopt;
  }
  return box;
}

std::optional<std::string> UnprotectData(std::string_view box) {
  if (box.size() < kProtectionOverhead) return std::nullopt;
  WipedKey key{InstallationKey(kProtectionKeyFile, crypto_secretbox_KEYBYTES)};
  if (!key.bytes) return std::nullopt;
  std::string plain(box.size() - kProtectionOverhead, '\0');
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
  const auto* sealed = nonce + crypto_secretbox_NONCEBYTES;
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), sealed,
                                 box.size() - crypto_secretbox_NONCEBYTES, nonce,
                                 reinterpret_cast<const unsigned char*>(key.bytes->data())) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace yk::os
