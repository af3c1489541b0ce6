// The registry: keys and typed values under HKEY_LOCAL_MACHINE of the
// installation.
//
// Key paths are written as the product writes them, with backslashes and
// without the root ("SOFTWARE\Tessaly\Yarkon for Windows\2.1"). Key and
// value names match case-insensitively (ASCII) and keep the case they were
// created with. The empty path is the root.
//
// The store is one SQLite database, HomeDir()/registry.db (0600). Every
// value write is one atomic transaction, safe between threads and
// processes (write-ahead log; concurrent writers take turns). On first use
// in an installation the product key is created with the values an
// installer writes:
//   "BaseDir" = HomeDir() + "/"        (string)
//   "DataDir" = HomeDir() + "/data/"   (string; the directory is created)
//   "NewInstall" = 1                    (32-bit; the configuration library's
//                                        first run clears it)
//   "chLanguage" = "E"                  (string; the installed language's
//                                        letter, added to older stores too)
//
// Results are values: RegStatus carries the Windows error numbers, so code
// that traces "the system error" shows the familiar ones. Nothing throws.
//
// A RegistryKey is a path and an access right, not an open handle: it holds
// nothing of the store, may be used from any thread, and sees what other
// processes wrote up to the moment of each call. Every call on a key that
// did not open returns InvalidParameter; a write to a key deleted since it
// was opened returns NotFound and creates nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yk::os {

// Windows REG_* numbers.
enum class RegType : uint32_t { String = 1, ExpandString = 2, Binary = 3, Dword = 4 };

enum class RegStatus : int32_t {
  Ok = 0,
  NotFound = 2,          // key or value does not exist
  AccessDenied = 5,      // write through a read-only key; delete of a key with subkeys
  InvalidParameter = 87, // bad path or name, value too large
  MoreData = 234,        // (for callers that copy into bounded buffers)
  Failed = 1,            // the store could not be read or written
};

enum class RegAccess { Read, ReadWrite };

struct RegValue {
  RegType type = RegType::Binary;
  std::string bytes;  // raw data; strings are stored with their terminating NUL
};

// The key every part of the product reads its installation values from.
inline constexpr std::string_view kProductKey = "SOFTWARE\\Tessaly\\Yarkon for Windows\\2.1";

// A number that stays the same between two calls exactly when no other
// process has committed a change to the installation's registry in the
// meantime (this process's own writes leave it as it is): a process that
// keeps what it read can tell whether it is still current. nullopt when
// the store cannot be read. Numbers of two installations do not compare.
std::optional<uint64_t> RegistryVersion();

// The store file of the installation at `home` (its HomeDir()). A folder
// without it holds no installation; the first use of the registry there
// would make one.
std::string RegistryStorePath(const std::string& home);

// True when `home` holds an installation: its registry store, a file of
// its own (not a link). Looking makes nothing.
bool HoldsInstallation(const std::string& home);

// The language letter an installation starts with ("chLanguage").
inline constexpr std::string_view kInstallerLanguage = "E";

class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(RegistryKey&&) noexcept = default;
  RegistryKey& operator=(RegistryKey&&) noexcept = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens an existing key (NotFound when it does not exist).
  static RegistryKey Open(std::string_view path, RegAccess access = RegAccess::Read);
  // Opens the key for writing, creating it and its missing parents.
  static RegistryKey Create(std::string_view path);
  // Deletes a key and its values. AccessDenied while it has subkeys,
  // NotFound when it does not exist.
  static RegStatus DeleteKey(std::string_view path);

  explicit operator bool() const { return status_ == RegStatus::Ok; }
  RegStatus status() const { return status_; }
  // The path as stored (the case of its creation).
  const std::string& path() const { return path_; }
  // True when Create made the key (it did not exist before).
  bool created() const { return created_; }

  std::optional<RegValue> QueryValue(std::string_view name, RegStatus* status = nullptr) const;
  // A String or ExpandString value without its terminating NUL (no
  // expansion); NotFound for a missing value or one of another type.
  std::optional<std::string> QueryString(std::string_view name, RegStatus* status = nullptr) const;
  std::optional<uint32_t> QueryDword(std::string_view name, RegStatus* status = nullptr) const;
  // A string value that names a path of the installation ("DataDir",
  // "BaseDir"): as QueryString, and nullopt also for a path that leads
  // outside the installation (StoredPathProblem), with the reason in
  // `*problem` when given. Every reader of such a value takes it here, so
  // a changed value cannot send the product's files elsewhere.
  std::optional<std::string> QueryStoredPath(std::string_view name, std::string* problem = nullptr) const;

  RegStatus SetString(std::string_view name, std::string_view text);
  RegStatus SetExpandString(std::string_view name, std::string_view text);
  RegStatus SetDword(std::string_view name, uint32_t value);
  RegStatus SetBinary(std::string_view name, std::string_view bytes);
  // Stores the value as given (type and raw bytes).
  RegStatus SetValue(std::string_view name, RegType type, std::string_view bytes);
  RegStatus DeleteValue(std::string_view name);

  // Names of the key's values and direct subkeys, in the case they were
  // created with, sorted case-insensitively.
  std::vector<std::string> EnumValues(RegStatus* status = nullptr) const;
  std::vector<std::string> EnumSubkeys(RegStatus* status = nullptr) const;

 private:
  std::string path_;   // as stored
  std::string folded_; // lower-cased, the lookup key
  RegAccess access_ = RegAccess::Read;
  RegStatus status_ = RegStatus::NotFound;
  bool created_ = false;
};

}  // namespace yk::os
