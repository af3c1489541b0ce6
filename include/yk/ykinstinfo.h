// The installation-details library (libykinstinfo.so): what the
// administration program's system-information page shows about the
// installation and the machine.
//
// - The installation: its kind (1 full: the product key's "InstallType" is
//   missing or "FULL"; 2 any other), the product's name and level, the
//   installation directory ("BaseDir") and the host name.
// - The file levels of the program directory, by category: 0 programs, 1
//   shared libraries, 2 language libraries and the shipped command
//   scripts (QMGRS and SAMPLES). A file's level is the date of its last
//   modification, YYYYMMDD, local time.
// - TCP/IP: the kernel release and the protocol level ("IPv4").
// - Resources: the free space of the file system holding the installation
//   directory and the memory available, as texts ("12,345 KB").
//
// Every call runs on the caller's thread, reads the state at the moment of
// the call, never throws, and returns 1 on success or 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yk::instinfo {

inline constexpr int32_t kFullInstallation = 1;
inline constexpr int32_t kOtherInstallation = 2;

// One file of a file-level listing: its name relative to the program
// directory ("ykdaemon", "QMGRS/ZYKSCOMW.TST") and its level.
struct FileLevel {
  std::string name;
  std::string level;
};

}  // namespace yk::instinfo

extern "C" {

// The installation's kind into `*kind`; each other out-parameter may be
// null: the product name and level, "BaseDir", the host name. 0 only when
// the product key cannot be read (the kind is then 1 and the texts empty).
int32_t SI_GetInstallDetails(int32_t* kind, std::string* product, std::string* directory, std::string* host);

// The TCP/IP description (the kernel's name and release), its version
// ("IPv4") and highest level supported ("IPv6" where the kernel has it).
int32_t SI_GetTCPIPDetails(std::string* description, std::string* version, std::string* highest_level);

// The free space of the file system holding `directory` and the memory
// available, each as a number of kilobytes with thousands separators and
// " KB". 0 when either cannot be read (its text is then empty).
int32_t SI_GetResourceDetails(const char* directory, std::string* free_space, std::string* free_memory);

// Appends to `levels` the files of `category` (0, 1, 2) in name order, and
// to `report` one line per file: name, level, size in bytes and full path,
// separated by blanks and ending in a line feed. `kind` is the
// installation's kind (every category exists in both kinds). 0 when the
// program directory cannot be read or the category is unknown.
int32_t SI_GetFileLevels(int32_t kind, int32_t category, std::vector<yk::instinfo::FileLevel>* levels,
                         std::string* report);

}  // extern "C"
