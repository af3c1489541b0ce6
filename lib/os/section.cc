#include "lib/os/section.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "lib/os/installation.h"

namespace yk::os {
namespace {

// Serialises creation, opening and removal of named sections within the
// installation, so that "nobody else holds it" (an exclusive flock) cannot
// change between the test and the truncate or unlink that relies on it.
class CreationLock {
 public:
  // Each attempt undone means another user removed the folder meanwhile,
  // so users that come and go quickly can undo a few in a row; the bound
  // only ends the tries for a folder that can never be made.
  static constexpr int kMakeAttempts = 1000;

  // `dir` is the directory of the installation's shared objects; it is made
  // again when missing if `make_directory`.
  CreationLock(const std::string& dir, bool make_directory) {
    // '#' never appears unescaped in SharedObjectFileName, so no object
    // name can collide with the lock file.
    std::string path = dir + "/#creation-lock";
    // The directory lives in /dev/shm, which a reboot empties while the
    // installation stays, and its last user removes it with the lock file
    // (RemoveFolderIfUnused), perhaps again while we make it or just after.
    // So a missing one is made again, and opened only once it is a private
    // one of ours, as often as others remove it again; one that someone
    // else made is refused.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    for (int attempt = 1; fd_ < 0 && errno == ENOENT && make_directory; ++attempt) {
      if (attempt > kMakeAttempts) {
        errno = EACCES;
        break;
      }
      struct stat there;
      if (MakePrivateDirectory(dir)) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      } else if (lstat(dir.c_str(), &there) == 0 && !(S_ISDIR(there.st_mode) && there.st_uid == geteuid())) {
        errno = EACCES;  // another user's, or no folder
        break;
      } else {
        errno = ENOENT;  // removed again while it was made (or made again just now)
      }
    }
    if (fd_ < 0) {
      error_ = errno != 0 ? errno : EACCES;
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        close(fd_);
        fd_ = -1;
        return;
      }
    }
    // The last process of the installation removes the lock file with the
    // folder (RemoveFolderIfUnused): one that waited for the lock meanwhile
    // holds a file nobody else will lock, and starts again.
    struct stat held, named;
    if (fstat(fd_, &held) == 0 && (stat(path.c_str(), &named) != 0 || named.st_ino != held.st_ino)) {
      close(fd_);
      fd_ = -1;
      *this = CreationLock(dir, make_directory);
    }
  }
  CreationLock& operator=(CreationLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(error_, other.error_);
    return *this;
  }
  ~CreationLock() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;

  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

int LockRetrying(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int ReserveRetrying(int fd, size_t size) {
  int rc;
  while ((rc = posix_fallocate(fd, 0, static_cast<off_t>(size))) == EINTR) {
  }
  return rc;
}

// The named sections this process has open, so that those it still has at
// its exit are removed when it is their last user: many are kept for the
// life of the process and never closed.
struct OpenSections {
  std::mutex lock;
  std::map<int, std::string> paths;  // descriptor -> path
};

OpenSections& Open() {
  static auto* open = new OpenSections;  // used until the very end of the process
  return *open;
}

// Whether no process holds the object file `path` (a section's file that
// its users left when they were killed): it can then go. The caller holds
// the creation lock, under which every user of a file holds its flock.
bool Abandoned(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  const bool abandoned = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return abandoned;
}

// Removes the folder of the installation's shared objects when nothing but
// the creation lock is left in it. Files that no process holds any more
// (their users were killed, and no one opened them again) go first: else
// they would keep the folder in /dev/shm until the next reboot, even once
// the installation itself is removed. The walk ends at the first file in
// use. The caller holds the creation lock.
void RemoveFolderIfUnused(const std::string& dir) {
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return;
  bool unused = true;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "#creation-lock") continue;
    const std::string path = dir + "/" + name;
    if (!Abandoned(path)) {
      unused = false;
      break;
    }
    unlink(path.c_str());
  }
  closedir(folder);
  if (!unused) return;
  unlink((dir + "/#creation-lock").c_str());
  rmdir(dir.c_str());
}

// Lets go of the named section open on `fd` at `path`: removes it when no
// other process has it open, else lets go of this process's hold on it.
// Both happen under the creation lock, so that of users who let go at the
// same moment the last one sees no other and removes the file; with the
// hold let go after the creation lock, each could see the others still
// holding it and all leave it behind. The descriptor stays open.
void LetGo(int fd, const std::string& path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  CreationLock lock(dir, false);
  if (lock.error() != 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    unlink(path.c_str());
    RemoveFolderIfUnused(dir);
  } else {
    flock(fd, LOCK_UN);  // a refused change to exclusive may have let go already
  }
}

// At exit: the sections still open are let go as Close would, but stay
// mapped and open (code that runs later in the exit may still read them,
// and an object that still holds one closes its descriptor then). Once let
// go, a section this process still reads is either another's, who removes
// it in turn, or was removed here, so a later opener gets a new file.
void RemoveSectionsAtExit() {
  OpenSections& open = Open();
  std::lock_guard<std::mutex> guard(open.lock);
  for (const auto& [fd, path] : open.paths) LetGo(fd, path);
  open.paths.clear();
}

// A named section's file can be cut short by any process of the user while
// we have it mapped, and a page past the new end then ends whoever touches
// it with SIGBUS. The mappings of named sections are listed here, so that a
// handler of that signal can tell such a fault from any other and repair
// it: it gives the file its size back (the bytes that were cut off read as
// zeros, as in a new section), so that every process goes on sharing it,
// and says so on standard error. When the page cannot be had even then (no
// room left in the file system), the process goes on alone with zeroed
// private memory in the section's place. Every other SIGBUS goes to the
// handler that was there before, or ends the process as it would have.
//
// The list is read by the handler without a lock: an entry is written
// whole before its start is published, and its start cleared before the
// mapping goes.
class MappedSections {
 public:
  static constexpr size_t kEntries = 4096;

  static MappedSections& Get() {
    static MappedSections sections;  // constant-initialised; never destroyed early
    return sections;
  }

  // Lists a mapping of `size` bytes at `memory` of the file open on `fd`.
  // A mapping the full list has no room for is left to the default action.
  void Add(void* memory, size_t size, int fd) {
    std::call_once(installed_, [this] { Install(); });
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < kEntries; ++i) {
      Entry& entry = entries_[i];
      if (entry.start.load(std::memory_order_relaxed) != 0) continue;
      entry.size.store(size, std::memory_order_relaxed);
      entry.fd.store(fd, std::memory_order_relaxed);
      entry.reported.store(false, std::memory_order_relaxed);
      entry.start.store(reinterpret_cast<uintptr_t>(memory), std::memory_order_release);
      if (i + 1 > used_.load(std::memory_order_relaxed)) used_.store(i + 1, std::memory_order_release);
      return;
    }
  }

  // Takes the mapping at `memory` off the list, before it is unmapped.
  void Remove(void* memory) {
    std::lock_guard<std::mutex> guard(lock_);
    const size_t used = used_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < used; ++i) {
      if (entries_[i].start.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(memory)) {
        entries_[i].start.store(0, std::memory_order_release);
      }
    }
  }

 private:
  struct Entry {
    std::atomic<uintptr_t> start{0};
    std::atomic<size_t> size{0};
    std::atomic<int> fd{-1};
    std::atomic<bool> reported{false};
  };

  void Install() {
    page_size_ = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_);
  }

  static void OnBusError(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    MappedSections& sections = Get();
    if (info->si_code == BUS_ADRERR && sections.Repair(reinterpret_cast<uintptr_t>(info->si_addr))) {
      errno = saved_errno;
      return;
    }
    sections.PassOn(signal, info, context);
    errno = saved_errno;
  }

  // Repairs a fault at `address` when it lies in a listed section; false
  // when it does not.
  bool Repair(uintptr_t address) {
    const size_t used = used_.load(std::memory_order_acquire);
    for (size_t i = 0; i < used; ++i) {
      Entry& entry = entries_[i];
      const uintptr_t start = entry.start.load(std::memory_order_acquire);
      const size_t size = entry.size.load(std::memory_order_relaxed);
      if (start == 0 || address < start || address - start >= size) continue;
      const int fd = entry.fd.load(std::memory_order_relaxed);
      struct stat st;
      if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) < size) {
        while (ftruncate(fd, static_cast<off_t>(size)) != 0 && errno == EINTR) {
        }
      }
      const uintptr_t page = address & ~(page_size_ - 1);
      if (madvise(reinterpret_cast<void*>(page), page_size_, MADV_POPULATE_WRITE) == 0) {
        if (!entry.reported.exchange(true)) {
          Report(fd, ": its size is given back, and what was cut off reads as zeros\n");
        }
        return true;
      }
      // The page is not to be had: private zeros in the section's place let
      // the process go on, apart from the others.
      if (mmap(reinterpret_cast<void*>(start), size, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS,
               -1, 0) == MAP_FAILED) {
        return false;
      }
      entry.start.store(0, std::memory_order_release);
      Report(fd,
             ", and its pages cannot be had again: the process goes on with zeroed memory of its own "
             "in its place\n");
      return true;
    }
    return false;
  }

  // Writes "shared section <path of fd> was cut short under process <pid>"
  // and `what` to standard error as one line, with calls that are safe in
  // a signal handler.
  static void Report(int fd, const char* what) {
    char line[1024];
    size_t at = 0;
    auto append = [&](const char* text, size_t length) {
      length = std::min(length, sizeof line - at);
      std::memcpy(line + at, text, length);
      at += length;
    };
    auto append_number = [&](unsigned value) {
      char digits[12];
      size_t count = 0;
      do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value != 0);
      while (count > 0) append(&digits[--count], 1);
    };
    append("/proc/self/fd/", 14);
    append_number(static_cast<unsigned>(fd));
    line[std::min(at, sizeof line - 1)] = '\0';
    char path[512];
    const ssize_t length = readlink(line, path, sizeof path);
    at = 0;
    append("shared section ", 15);
    append(path, length > 0 ? static_cast<size_t>(length) : 0);
    append(" was cut short under process ", 29);
    append_number(static_cast<unsigned>(getpid()));
    append(what, std::strlen(what));
    for (const char* text = line; at > 0;) {
      const ssize_t n = write(STDERR_FILENO, text, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text += n;
      at -= static_cast<size_t>(n);
    }
  }

  // A SIGBUS that is not a listed section's: to the handler there was
  // before, else the default action (a fault comes again on return, a sent
  // signal is raised again once this handler has returned).
  void PassOn(int signal, siginfo_t* info, void* context) {
    if ((previous_.sa_flags & SA_SIGINFO) != 0 && previous_.sa_sigaction != nullptr) {
      previous_.sa_sigaction(signal, info, context);
      return;
    }
    if (previous_.sa_handler != SIG_DFL && previous_.sa_handler != SIG_IGN) {
      previous_.sa_handler(signal);
      return;
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    if (info->si_code <= 0) raise(SIGBUS);
  }

  std::once_flag installed_;
  std::mutex lock_;
  std::atomic<size_t> used_{0};
  uintptr_t page_size_ = 4096;
  struct sigaction previous_ = {};
  Entry entries_[kEntries];
};

void Remember(int fd, const std::string& path) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(RemoveSectionsAtExit); });
  OpenSections& open = Open();
  std::lock_guard<std::mutex> guard(open.lock);
  open.paths[fd] = path;
}

void Forget(int fd) {
  OpenSections& open = Open();
  std::lock_guard<std::mutex> guard(open.lock);
  open.paths.erase(fd);
}

void* MapShared(int fd, size_t size, int* error) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    *error = errno;
    return nullptr;
  }
  return memory;
}

}  // namespace

SharedSection::SharedSection(SharedSection&& other) noexcept { *this = std::move(other); }

SharedSection& SharedSection::operator=(SharedSection&& other) noexcept {
  if (this != &other) {
    Close();
    memory_ = other.memory_;
    size_ = other.size_;
    fd_ = other.fd_;
    error_ = other.error_;
    created_ = other.created_;
    path_ = std::move(other.path_);
    other.memory_ = nullptr;
    other.size_ = 0;
    other.fd_ = -1;
    other.path_.clear();
  }
  return *this;
}

SharedSection::~SharedSection() { Close(); }

SharedSection SharedSection::CreateOrOpen(std::string_view name, size_t size, const Initializer& init,
                                          std::string_view kind) {
  return OpenNamed(name, size, &init, kind);
}

SharedSection SharedSection::OpenExisting(std::string_view name, size_t size, std::string_view kind) {
  return OpenNamed(name, size, nullptr, kind);
}

SharedSection SharedSection::OpenNamed(std::string_view name, size_t size, const Initializer* init,
                                       std::string_view kind) {
  SharedSection s;
  if (name.empty() || size == 0) {
    s.error_ = EINVAL;
    return s;
  }
  const std::string& dir = SharedObjectDir();
  std::string path = dir + "/" + SharedObjectFileName(kind, name);
  // A refused installation's folder is its run directory's, inside a
  // YKHOME that must get nothing of ours (another user's, a link, one
  // too long for its sockets): it is not made, so no object opens there.
  CreationLock lock(dir, InstallationProblem().empty());
  if (lock.error() != 0) {
    s.error_ = lock.error();
    return s;
  }
  bool may_create = init != nullptr;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (may_create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    s.error_ = errno;
    // The lock made the folder, perhaps for nothing: a look for a section
    // that is not there (does a daemon run?) leaves no folder behind.
    RemoveFolderIfUnused(dir);
    return s;
  }
  // Under the creation lock an exclusive flock succeeds only when no one
  // has the section open: whatever the file holds is left over from users
  // that are gone.
  bool creator = flock(fd, LOCK_EX | LOCK_NB) == 0;
  auto fail = [&](int error) {
    if (creator) unlink(path.c_str());
    close(fd);
    RemoveFolderIfUnused(dir);
    s.error_ = error;
    return std::move(s);
  };
  if (creator && !may_create) return fail(ENOENT);
  if (creator) {
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(errno);
    // Its pages are taken now: a file system without room for them (a full
    // /dev/shm) refuses the section here, where a page first touched later
    // would kill whoever touched it with SIGBUS.
    if (int rc = ReserveRetrying(fd, size); rc != 0) return fail(rc);
  } else {
    struct stat st;
    if (int rc = LockRetrying(fd, LOCK_SH | LOCK_NB); rc != 0) return fail(rc);
    if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size) return fail(EINVAL);
  }
  int map_error = 0;
  void* memory = MapShared(fd, size, &map_error);
  if (memory == nullptr) return fail(map_error);
  if (creator) {
    if (*init) (*init)(memory, size);
    // Other openers wait for the creation lock we hold, so nobody can slip in
    // while the exclusive lock becomes a shared one.
    if (int rc = LockRetrying(fd, LOCK_SH); rc != 0) {
      munmap(memory, size);
      return fail(rc);
    }
  }
  s.memory_ = memory;
  s.size_ = size;
  s.fd_ = fd;
  s.created_ = creator;
  s.path_ = std::move(path);
  Remember(fd, s.path_);
  MappedSections::Get().Add(memory, size, fd);
  return s;
}

SharedSection SharedSection::CreateAnonymous(size_t size) {
  SharedSection s;
  if (size == 0) {
    s.error_ = EINVAL;
    return s;
  }
  int fd = memfd_create("yk-section", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    s.error_ = errno;
    return s;
  }
  // Sealed against resizing: a process that maps memory it received from a
  // peer must not die of SIGBUS because the peer shrank it afterwards.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    s.error_ = errno;
    close(fd);
    return s;
  }
  return MapDescriptor(fd, size, true);
}

SharedSection SharedSection::FromDescriptor(int fd, size_t size) {
  SharedSection s;
  if (fd < 0 || size == 0) {
    if (fd >= 0) close(fd);
    s.error_ = fd < 0 ? EBADF : EINVAL;
    return s;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  struct stat st;
  int seals = fcntl(fd, F_GET_SEALS);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) < size ||
      seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
    s.error_ = EINVAL;
    close(fd);
    return s;
  }
  return MapDescriptor(fd, size, false);
}

SharedSection SharedSection::MapDescriptor(int fd, size_t size, bool created) {
  SharedSection s;
  void* memory = MapShared(fd, size, &s.error_);
  if (memory == nullptr) {
    close(fd);
    return s;
  }
  s.memory_ = memory;
  s.size_ = size;
  s.fd_ = fd;
  s.created_ = created;
  return s;
}

void SharedSection::Close() {
  if (memory_ != nullptr && !path_.empty()) MappedSections::Get().Remove(memory_);
  if (memory_ != nullptr) munmap(memory_, size_);
  memory_ = nullptr;
  size_ = 0;
  if (fd_ < 0) return;
  if (!path_.empty()) {
    // The last user removes the file, so the contents do not outlive it.
    // A user that dies instead leaves the file; the next opener that finds
    // nobody holding it starts it again from zero.
    // The section's own installation, even if the process has switched since.
    Forget(fd_);
    LetGo(fd_, path_);
  }
  close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace yk::os
