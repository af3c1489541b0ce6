#include "lib/os/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace yk::os
