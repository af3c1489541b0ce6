#include "lib/os/system_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace yk::os {

int ListRegularFiles(const std::string& directory, std::vector<DirectoryFile>* files) {
  files->clear();
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    DirectoryFile file;
    file.name = entry->d_name;
    file.size = static_cast<uint64_t>(info.st_size);
    file.modified = WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    files->push_back(std::move(file));
  }
  std::sort(files->begin(), files->end(),
            [](const DirectoryFile& a, const DirectoryFile& b) { return a.name < b.name; });
  return 0;
}

std::string MountPointOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return {};
  std::string current = resolved;
  struct stat info {};
  if (::stat(current.c_str(), &info) != 0) return {};
  const dev_t device = info.st_dev;
  while (current != "/") {
    const size_t slash = current.rfind('/');
    const std::string parent = slash == 0 ? "/" : current.substr(0, slash);
    struct stat parent_info {};
    if (::stat(parent.c_str(), &parent_info) != 0 || parent_info.st_dev != device) break;
    current = parent;
  }
  return current;
}

std::optional<uint64_t> FreeDiskBytes(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<uint64_t> AvailableMemoryBytes() {
  std::unique_ptr<FILE, int (*)(FILE*)> report(std::fopen("/proc/meminfo", "re"), std::fclose);
  if (!report) return std::nullopt;
  char line[256];
  while (std::fgets(line, sizeof line, report.get())) {
    unsigned long long kilobytes = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) return kilobytes * 1024;
  }
  return std::nullopt;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string KernelRelease() {
  struct utsname names {};
  if (::uname(&names) != 0) return {};
  return names.release;
}

}  // namespace yk::os
