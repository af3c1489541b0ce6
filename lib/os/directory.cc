#include "lib/os/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace yk::os {

int MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno; }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RemoveDirectoryFiles(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  int first_error = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (first_error == 0 && errno != ENOENT) first_error = errno;
      continue;
    }
    if (S_ISDIR(st.st_mode)) continue;
    if (::unlinkat(fd, entry->d_name, 0) != 0 && first_error == 0 && errno != ENOENT) first_error = errno;
  }
  ::closedir(dir);
  if (::rmdir(path.c_str()) != 0) return first_error != 0 ? first_error : errno;
  return 0;
}

namespace {

// The id of the mount that holds `name` of the directory `dir` ("" with
// AT_EMPTY_PATH in `flags`: `dir` itself), looked at without following a
// link or triggering an automount. A mount point reports the mount on it,
// so a directory whose id differs from its parent's is a mount point of
// any kind, a bind mount of the same file system included (st_dev cannot
// tell those). nullopt when the kernel does not report mount ids (before
// Linux 5.8) or the name cannot be examined.
std::optional<uint64_t> MountIdOf(int dir, const char* name, int flags = 0) {
  struct statx st;
  if (::statx(dir, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &st) != 0 ||
      (st.stx_mask & STATX_MNT_ID) == 0) {
    return std::nullopt;
  }
  return st.stx_mnt_id;
}

// Where a tree walk is: its descriptor and the mount that holds it.
struct WalkedDirectory {
  int fd;
  dev_t device;
  uint64_t mount;
};

// True when the subdirectory `name` of `parent`, examined as `st`, is on
// the parent's mount: neither another file system nor a mount point.
bool OnTheSameMount(const WalkedDirectory& parent, const char* name, const struct stat& st) {
  if (st.st_dev != parent.device) return false;
  const std::optional<uint64_t> mount = MountIdOf(parent.fd, name);
  return mount && *mount == parent.mount;
}

// Empties the open directory `directory` at `depth` levels below the top.
// True when it is empty afterwards. Takes its descriptor over.
bool EmptyDirectory(WalkedDirectory directory, int depth, int max_depth, int* first_error) {
  const int fd = directory.fd;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    if (*first_error == 0) *first_error = errno;
    ::close(fd);
    return false;
  }
  bool empty = true;
  auto stays = [&](int error) {
    empty = false;
    if (*first_error == 0 && error != 0) *first_error = error;
  };
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) stays(errno);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      // A file that something is mounted on is not unlinked (EBUSY): it
      // stays as a mount point does.
      if (::unlinkat(fd, entry->d_name, 0) != 0 && errno != ENOENT) stays(errno == EBUSY ? 0 : errno);
      continue;
    }
    if (name[0] == '.' || depth + 1 > max_depth || !OnTheSameMount(directory, entry->d_name, st)) {
      stays(0);
      continue;
    }
    const int child = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      stays(errno);
      continue;
    }
    // Checked again on the open descriptor: the name may have been swapped
    // for another directory, or mounted on, since the look above.
    struct stat opened;
    const std::optional<uint64_t> opened_mount = MountIdOf(child, "", AT_EMPTY_PATH);
    if (::fstat(child, &opened) != 0 || opened.st_dev != directory.device || opened_mount != directory.mount) {
      ::close(child);
      stays(0);
      continue;
    }
    if (!EmptyDirectory({child, directory.device, directory.mount}, depth + 1, max_depth, first_error)) {
      empty = false;
      continue;
    }
    if (::unlinkat(fd, entry->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT) stays(errno);
  }
  ::closedir(dir);
  return empty;
}

}  // namespace

int RemoveTree(const std::string& path, int max_depth) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat opened;
  if (::fstat(fd, &opened) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  // A mount point at the top is left whole: ".." of a mount's root lies on
  // the mount below it.
  const std::optional<uint64_t> mount = MountIdOf(fd, "", AT_EMPTY_PATH);
  if (!mount || MountIdOf(fd, "..") != mount) {
    ::close(fd);
    return EBUSY;
  }
  int first_error = 0;
  if (!EmptyDirectory({fd, opened.st_dev, *mount}, 0, max_depth, &first_error)) {
    return first_error != 0 ? first_error : ENOTEMPTY;
  }
  return ::rmdir(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

std::optional<uint32_t> OwnerOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint32_t>(st.st_uid);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> EntryBelow(const std::string& top, const std::string& candidate, std::string* why) {
  std::string entry = candidate;
  while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
  if (entry.size() <= top.size() + 1 || entry.compare(0, top.size(), top) != 0 || entry[top.size()] != '/') {
    *why = entry + " is not inside " + top;
    return std::nullopt;
  }
  for (size_t start = top.size() + 1;;) {
    const size_t end = entry.find('/', start);
    const std::string_view part = std::string_view(entry).substr(start, end == std::string::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") {
      *why = entry + " has an empty, \".\" or \"..\" part";
      return std::nullopt;
    }
    if (end == std::string::npos) return entry;
    const std::string reached = entry.substr(0, end);
    if (!IsDirectory(reached)) {
      *why = entry + " is reached through " + reached + ", which is not a directory of its own";
      return std::nullopt;
    }
    start = end + 1;
  }
}

}  // namespace yk::os
