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

// Empties the open directory `fd` (on device `device`) at `depth` levels
// below the top. True when it is empty afterwards. Takes `fd` over.
bool EmptyDirectory(int fd, dev_t device, int depth, int max_depth, int* first_error) {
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
      if (::unlinkat(fd, entry->d_name, 0) != 0 && errno != ENOENT) stays(errno);
      continue;
    }
    if (name[0] == '.' || st.st_dev != device || depth + 1 > max_depth) {
      stays(0);
      continue;
    }
    const int child = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      stays(errno);
      continue;
    }
    // Checked again on the open descriptor: the name may have been swapped
    // for another directory since the look above.
    struct stat opened;
    if (::fstat(child, &opened) != 0 || opened.st_dev != device) {
      ::close(child);
      stays(0);
      continue;
    }
    if (!EmptyDirectory(child, device, depth + 1, max_depth, first_error)) {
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
  int first_error = 0;
  if (!EmptyDirectory(fd, opened.st_dev, 0, max_depth, &first_error)) {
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

}  // namespace yk::os
