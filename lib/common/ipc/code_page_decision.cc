#include "lib/common/ipc/code_page_decision.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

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
  auto data_dir = key.QueryString("DataDir");
  if (!data_dir || data_dir->size() + 1 > kDataDirRoom) return std::nullopt;
  std::string path = *data_dir + kSubstitutionFileName;
  if (path.size() + 1 > kPathRoom) return std::nullopt;
  return path;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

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
  std::unique_ptr<std::FILE, FileCloser> file;
  if (auto path = SubstitutionFilePath()) {
    // Read-only: nothing is ever written to the file.
    file.reset(std::fopen(path->c_str(), "r"));
  }
  if (!file) return code_page == 936 ? 1386 : code_page;
  unsigned long from = 0, to = 0;
  while (std::fscanf(file.get(), "%lu %lu", &from, &to) == 2) {
    if (from == code_page) {
      code_page = static_cast<uint32_t>(to);
      break;
    }
  }
  return code_page;
}

}  // namespace yk::ipc
