// The installation-details library: the installation's registry values and
// program directory, and the machine's state through the platform layer.
#include "yk/ykinstinfo.h"
#include "yk/ykproduct.h"

#include <cstdio>

#include "lib/os/installation.h"
#include "lib/os/registry.h"
#include "lib/os/system_info.h"

namespace {

using yk::instinfo::FileLevel;

// The level is the modification date in local time, such as "20240307" for 7 March 2024, so the
// same file can show another level in another time zone.
std::string Level(yk::os::WallTime modified) {
  const yk::os::CalendarTime time = yk::os::LocalTime(modified);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", time.year % 10000, time.month % 100, time.day % 100);
  return text;
}

// "1,234,567 KB" for a number of bytes.
std::string Kilobytes(uint64_t bytes) {
  // The division rounds down: 1023 bytes read as "0 KB".
  std::string digits = std::to_string(bytes / 1024);
  // Working from the right keeps the positions still to come valid: "1234567" becomes "1234,567"
  // at 4 and "1,234,567" at 1. The position is signed so that it can reach zero or less, which
  // ends the loop without a leading comma.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits + " KB";
}

// The size test has to come first, because the subtraction would wrap around for a text shorter
// than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Language libraries are named lib<program><letter>w.so ("libzyksetew.so").
bool IsLanguageLibrary(const std::string& name) { return name.rfind("libzyk", 0) == 0 && EndsWith(name, "w.so"); }
// Language libraries match here too, so a caller that wants only the others must exclude them.
bool IsLibrary(const std::string& name) { return name.rfind("lib", 0) == 0 && EndsWith(name, ".so"); }
bool IsProgram(const std::string& name) { return name.find('.') == std::string::npos; }

// The prefix goes into the listed name only; the report line ends with the full path. The entry is
// moved into the list last, since the report still reads it.
void Append(const std::string& directory, const std::string& prefix, const yk::os::DirectoryFile& file,
            std::vector<FileLevel>* levels, std::string* report) {
  FileLevel entry{prefix + file.name, Level(file.modified)};
  if (report) {
    *report += entry.name + " " + entry.level + " " + std::to_string(file.size) + " " + directory + "/" + file.name +
               "\n";
  }
  levels->push_back(std::move(entry));
}

}  // namespace

extern "C" {

// The outputs get their defaults before the registry is opened, so a return of 0 still leaves a
// full installation, the product, the host name and an empty directory.
int32_t SI_GetInstallDetails(int32_t* kind, std::string* product, std::string* directory, std::string* host) {
  if (kind) *kind = yk::instinfo::kFullInstallation;
  if (product) *product = yk::kProductNameAndVersion;
  if (directory) directory->clear();
  if (host) *host = yk::os::HostName();
  const auto key = yk::os::RegistryKey::Open(yk::os::kProductKey);
  if (!key) return 0;
  // A missing InstallType counts as "FULL".
  const std::string type = key.QueryString("InstallType").value_or("FULL");
  if (kind && type != "FULL") *kind = yk::instinfo::kOtherInstallation;
  if (directory) *directory = key.QueryStoredPath("BaseDir").value_or("");
  return 1;
}

int32_t SI_GetTCPIPDetails(std::string* description, std::string* version, std::string* highest_level) {
  const std::string release = yk::os::KernelRelease();
  if (description) *description = release.empty() ? std::string() : "Linux " + release;
  if (version) *version = "IPv4";
  if (highest_level) *highest_level = "IPv6";
  return release.empty() ? 0 : 1;
}

// The two values are independent: one that cannot be read becomes empty and makes the result 0,
// while the other is still filled in.
int32_t SI_GetResourceDetails(const char* directory, std::string* free_space, std::string* free_memory) {
  const auto space = yk::os::FreeDiskBytes(directory ? directory : "/");
  const auto memory = yk::os::AvailableMemoryBytes();
  if (free_space) *free_space = space ? Kilobytes(*space) : std::string();
  if (free_memory) *free_memory = memory ? Kilobytes(*memory) : std::string();
  return space && memory ? 1 : 0;
}

// Entries are added to the list and the report without clearing them. The result is 1 even when no
// file matches.
int32_t SI_GetFileLevels(int32_t kind, int32_t category, std::vector<FileLevel>* levels, std::string* report) {
  (void)kind;
  if (!levels || category < 0 || category > 2) return 0;
  const std::string programs = yk::os::ProgramDir();
  std::vector<yk::os::DirectoryFile> files;
  if (yk::os::ListRegularFiles(programs, &files) != 0) return 0;
  for (const auto& file : files) {
    const bool wanted = category == 0   ? IsProgram(file.name)
                        : category == 1 ? IsLibrary(file.name) && !IsLanguageLibrary(file.name)
                                        : IsLanguageLibrary(file.name);
    if (wanted) Append(programs, "", file, levels, report);
  }
  if (category == 2) {
    for (const char* folder : {"QMGRS", "SAMPLES"}) {
      const std::string directory = programs + "/" + folder;
      // A folder that cannot be listed is passed over and does not fail the call.
      if (yk::os::ListRegularFiles(directory, &files) != 0) continue;
      for (const auto& file : files) {
        if (EndsWith(file.name, ".TST")) Append(directory, std::string(folder) + "/", file, levels, report);
      }
    }
  }
  return 1;
}

}  // extern "C"
