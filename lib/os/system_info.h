// What the installation-details library reports about the machine: the
// files of a directory with their sizes and modification times, the mount
// point and free space of the file system that holds a path, the memory
// available to programs, the host name and the kernel release.
//
// Each call reads the system's state at the moment of the call, reports a
// failure as an empty result or nullopt, and never throws. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/os/clock.h"

namespace yk::os {

struct DirectoryFile {
  std::string name;   // the entry's name within the directory
  uint64_t size = 0;  // bytes
  WallTime modified;  // the last modification of its contents
};

// The regular files directly in `directory` (symbolic links, directories
// and special files are left out; a link is never followed), in name order.
// 0, or the platform's error number when the directory cannot be read.
int ListRegularFiles(const std::string& directory, std::vector<DirectoryFile>* files);

// The mount point of the file system that holds `path` (which must exist):
// the highest directory on the way up from it that is still on the same
// device. Empty when `path` cannot be examined.
std::string MountPointOf(const std::string& path);

// Bytes that an unprivileged program may still write on the file system
// that holds `path`.
std::optional<uint64_t> FreeDiskBytes(const std::string& path);

// Memory available to new programs without swapping ("MemAvailable" of the
// kernel's memory report), in bytes.
std::optional<uint64_t> AvailableMemoryBytes();

// The machine's host name and the running kernel's release ("6.1.0-18");
// empty when they cannot be read.
std::string HostName();
std::string KernelRelease();

}  // namespace yk::os
