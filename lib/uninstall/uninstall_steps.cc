/*
 * Holds the checks and small file operations the uninstall hook is built from: who may uninstall,
 * which folder names count as the installation's, what leaves the search path, and how the final
 * message gets from the first call to the second. That message travels through one file in the
 * installation folder, which is discarded early in a run, written by the save and consumed by the
 * load. Boxes go through a single replaceable function pointer shared by the whole process.
 */
#include "lib/uninstall/uninstall_steps.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "lib/os/directory.h"
#include "lib/os/file_system.h"

namespace yk::uninstall {
namespace {

// Limits in bytes. A saved file is at most 39 + 1 + 255 + 1 = 296 bytes, so the 4096 read limit
// never cuts one.
constexpr size_t kMostTitle = 39;
constexpr size_t kMostText = 255;
constexpr size_t kMostHandOver = 4096;

void StandardErrorBox(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

// Never null, because SetBoxFunction turns null into StandardErrorBox; ShowBox calls it unchecked.
BoxFunction box = StandardErrorBox;

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Keeps empty parts, so joining them again restores the text: "a::b" gives "a", "" and "b", and an
// empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// True when `path` is `directory` or lies below it, by whole components.
bool IsAtOrBelow(const std::string& path, const std::string& directory) {
  if (path == directory) return true;
  if (directory == "/") return path.size() > 1 && path[0] == '/';
  // The slash check keeps "/opt/ykx" from counting as below "/opt/yk".
  return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

}  // namespace

void SetBoxFunction(BoxFunction function) { box = function != nullptr ? function : StandardErrorBox; }

void ShowBox(const std::string& title, const std::string& text) { box(title, text); }

bool MayUninstall(const std::string& home, uint32_t uid) {
  const std::optional<uint32_t> owner = os::OwnerOf(home);
  return owner && *owner == uid && os::IsDirectory(home);
}

std::optional<std::string> InstallationTree(const std::string& home, const std::string& candidate,
                                            std::string* why) {
  return os::EntryBelow(home, candidate, why);
}

// Only `base_dir` is trimmed, so `home` must come without a trailing slash.
bool BaseDirNamesHome(const std::string& base_dir, const std::string& home) {
  return !base_dir.empty() && WithoutTrailingSlashes(base_dir) == home;
}

std::string RemoveFromSearchPath(const std::string& value, const std::string& program_dir) {
  const std::string directory = WithoutTrailingSlashes(program_dir);
  // No directory names no entry (every absolute one lies "below" "").
  if (directory.empty()) return value;
  std::string kept;
  // Testing `kept` for emptiness instead would lose the colon after a leading empty entry, as in
  // ":/bin".
  bool first = true;
  for (const std::string& entry : Split(value, ':')) {
    // With "/opt/yk", "/usr/bin:/opt/yk/bin::/bin" becomes "/usr/bin::/bin".
    if (!entry.empty() && IsAtOrBelow(WithoutTrailingSlashes(entry), directory)) continue;
    if (!first) kept += ':';
    kept += entry;
    first = false;
  }
  return kept;
}

std::string HandOverFile(const std::string& home) { return home + "/uninst.tmp"; }

void DiscardFinalMessage(const std::string& home) { os::RealFileSystem().Remove(HandOverFile(home)); }

bool SaveFinalMessage(const std::string& home, const std::string& title, const std::string& text) {
  const std::string path = HandOverFile(home);
  os::FileSystem& files = os::RealFileSystem();
  files.Remove(path);
  std::unique_ptr<os::File> file;
  if (!os::OpenRegularFileNoLink(path, os::OpenMode::kCreateNew, &file).ok()) return false;
  const std::string content = title.substr(0, kMostTitle) + "\n" + text.substr(0, kMostText) + "\n";
  // A failed write leaves no partial message for the load to show.
  if (!file->Write(0, content.data(), content.size()).ok()) {
    file.reset();
    files.Remove(path);
    return false;
  }
  return true;
}

// Removes the file whether or not it could be read, so a message is not shown twice.
std::optional<FinalMessage> LoadFinalMessage(const std::string& home) {
  const std::string path = HandOverFile(home);
  std::string content(kMostHandOver, '\0');
  size_t done = 0;
  bool read = false;
  {
    // This scope closes the file before its removal.
    std::unique_ptr<os::File> file;
    uint64_t size = 0;
    if (os::OpenRegularFileNoLink(path, os::OpenMode::kRead, &file).ok() && file->Size(&size).ok()) {
      done = static_cast<size_t>(std::min<uint64_t>(size, kMostHandOver));
      read = file->Read(0, content.data(), done).ok();
    }
  }
  // A link planted at the name goes as a link; its target stays.
  os::RealFileSystem().Remove(path);
  if (!read) return std::nullopt;
  content.resize(done);
  const size_t first_end = content.find('\n');
  if (first_end == std::string::npos) return std::nullopt;
  const size_t second_end = content.find('\n', first_end + 1);
  FinalMessage message;
  message.title = content.substr(0, std::min(first_end, kMostTitle));
  // For "Done\nAll gone\n" the line ends are at 4 and 13, giving 13 - 4 - 1 = 8 bytes of text.
  message.text = content.substr(first_end + 1, std::min(second_end == std::string::npos ? content.size() - first_end - 1
                                                                                          : second_end - first_end - 1,
                                                        kMostText));
  return message;
}

}  // namespace yk::uninstall
