#include "lib/common/ipc/code_page_decision.h"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "lib/os/file_system.h"
#include "lib/os/registry.h"

namespace yk::ipc {
namespace {

// Room the data directory value had on Windows (261 bytes with its NUL), and
// the path built from it (264 bytes with the NUL).
constexpr size_t kDataDirRoom = 261;
constexpr size_t kPathRoom = 264;

std::optional<uint32_t> ParseDecimal(std::string_view text) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The path of the substitution file, or nullopt when it counts as missing.
std::optional<std::string> SubstitutionFilePath() {
  auto key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::Read);
  if (!key) return std::nullopt;
  auto data_dir = key.QueryStoredPath("DataDir");
  if (!data_dir || data_dir->size() + 1 > kDataDirRoom) return std::nullopt;
  std::string path = *data_dir + kSubstitutionFileName;
  if (path.size() + 1 > kPathRoom) return std::nullopt;
  return path;
}

// The substitution file's text, or nullopt when it counts as missing. Only
// a regular file is read: a FIFO or a device there would hold the creator of
// the status buffer, and with it every program of the installation, for as
// long as nobody writes to it.
std::optional<std::string> SubstitutionFileText(const std::string& path) {
  std::unique_ptr<os::File> file;
  if (!os::RealFileSystem().Open(path, os::OpenMode::kRead, os::AccessHint::kSequential, &file).ok()) {
    return std::nullopt;
  }
  uint64_t size = 0;
  if (!file->Size(&size).ok()) return std::nullopt;
  std::string text(static_cast<size_t>(size), '\0');
  size_t done = 0;
  file->Read(0, text.data(), text.size(), &done);  // a file cut meanwhile is read as far as it goes
  text.resize(done);
  return text;
}

}  // namespace

uint32_t OemCodePage() {
  auto key = os::RegistryKey::Open(kOemCodePageKey, os::RegAccess::Read);
  if (!key) return kDefaultOemCodePage;
  auto value = key.QueryValue(kOemCodePageValue);
  if (!value) return kDefaultOemCodePage;
  if (value->type == os::RegType::Dword && value->bytes.size() == 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(value->bytes.data());
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  if (auto text = key.QueryString(kOemCodePageValue)) {
    if (auto number = ParseDecimal(*text)) return *number;
  }
  return kDefaultOemCodePage;
}

uint32_t DecideCodePage() {
  uint32_t code_page = OemCodePage();
  std::optional<std::string> text;
  // Read-only: nothing is ever written to the file.
  if (auto path = SubstitutionFilePath()) text = SubstitutionFileText(*path);
  if (!text) return code_page == 936 ? 1386 : code_page;
  // Pairs of decimal numbers as "%lu %lu" reads them; text that is not a
  // number, a NUL included, ends the reading.
  const char* next = text->c_str();
  for (;;) {
    char* end = nullptr;
    const unsigned long from = std::strtoul(next, &end, 10);
    if (end == next) break;
    next = end;
    const unsigned long to = std::strtoul(next, &end, 10);
    if (end == next) break;
    next = end;
    if (from == code_page) {
      code_page = static_cast<uint32_t>(to);
      break;
    }
  }
  return code_page;
}

}  // namespace yk::ipc
