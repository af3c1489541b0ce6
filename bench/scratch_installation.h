// A benchmark's own installation: a fresh YKHOME under the system's
// temporary directory, made owner-only and entered by this process, so that
// a run never touches a real installation and removes all it made.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/os/installation.h"
#include "lib/os/process.h"

namespace yk::bench {

// "<temporary directory>/<prefix>-<pid>": a name of this run's own.
inline std::string ScratchPath(const std::string& prefix) {
  return (std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(os::CurrentPid()))).string();
}

// Makes `home` afresh (whatever was there is removed) and makes it this
// process's installation. False when it cannot be made or entered.
inline bool EnterScratchInstallation(const std::string& home) {
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  if (!os::MakeOwnerOnlyDirectory(home) || setenv("YKHOME", home.c_str(), 1) != 0) return false;
  os::ReloadInstallation();
  return true;
}

// Removes an installation this run made, with its shared objects.
inline void RemoveScratchInstallation(const std::string& home) {
  std::error_code ignored;
  // Found while the directory is there: its place names the shared objects.
  const std::string shared = os::SharedObjectDirOf(home);
  std::filesystem::remove_all(home, ignored);
  std::filesystem::remove_all(shared, ignored);
}

}  // namespace yk::bench
