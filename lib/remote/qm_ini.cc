/*
 * Turns qm.ini into a stream of tokens held in memory. A reader resolves the path under a lock,
 * loads the text in one go and closes the file, so later changes on disk do not reach it. Next()
 * then moves one cursor forward through that text, and FindStanza() and Value() are built on it,
 * so the order of calls matters: find the stanza first, then read its keys. Nothing rewinds the
 * cursor; a second pass needs a new reader.
 */
#include "lib/remote/qm_ini.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/os/file_system.h"
#include "yk/ykapi.h"

namespace yk::mca {
namespace {

// qm.ini is a small text of settings; anything beyond this is not read.
constexpr uint64_t kLargestQmIni = 1 << 20;

std::mutex kept_path_lock;
// Guarded by kept_path_lock. Unset means no path has been located yet, or it was forgotten.
std::optional<std::string> kept_path;

std::string CutAtBlank(std::string_view text) { return std::string(text.substr(0, text.find(' '))); }

// Where qm.ini is for this name; empty when it cannot be told.
std::string LocatePath(char* qmgr_name) {
  if (qmgr_name[0] == '*') {
    char directory[300] = {};
    uint16_t length = sizeof directory;
    if (xcsQueryValueForSubpool(0, xcsGENERAL_DATALIB, directory, &length) != 0) return {};
    std::string cut = CutAtBlank(directory);
    return cut.empty() ? std::string() : cut + "/qm.ini";
  }
  // The name need not be NUL-terminated, hence the bound of 48. A name that starts with a blank
  // counts as blank.
  if (CutAtBlank(std::string_view(qmgr_name, strnlen(qmgr_name, 48))).empty()) {
    char default_name[48];
    std::memcpy(default_name, qmgr_name, sizeof default_name);
    // The lookup works on a copy, so a failure leaves the caller's name as it was.
    if (lpiGetDefaultQmgrName(default_name) == 0) std::memcpy(qmgr_name, default_name, 48);
  }
  char path[300] = {};
  if (xcsGetIniFilename(qmgr_name, path) != 0) return {};
  return path;
}

std::string KeptPath(char* qmgr_name) {
  std::lock_guard<std::mutex> guard(kept_path_lock);
  if (!kept_path) {
    std::string path = LocatePath(qmgr_name);
    // A failure is not kept, so the next reader tries to locate the file again. Once a path is
    // kept, LocatePath no longer runs and the caller's name stays untouched.
    if (path.empty()) return path;
    kept_path = path;
  }
  return *kept_path;
}

std::string ReadWhole(const std::string& path) {
  std::unique_ptr<yk::os::File> file;
  if (path.empty() || !yk::os::RealFileSystem()
                           .Open(path, yk::os::OpenMode::kRead, yk::os::AccessHint::kSequential, &file)
                           .ok()) {
    return {};
  }
  uint64_t size = 0;
  if (!file->Size(&size).ok()) return {};
  std::string text(std::min(size, kLargestQmIni), '\0');
  size_t done = 0;
  file->Read(0, text.data(), text.size(), &done);
  // Cuts the text to the bytes really read; otherwise the NULs it was filled with would come out
  // as a token.
  text.resize(done);
  return text;
}

}  // namespace

QmIniTokens::QmIniTokens(char* qmgr_name) : text_(ReadWhole(KeptPath(qmgr_name))) {}

QmIniTokens QmIniTokens::FromText(std::string text) {
  QmIniTokens tokens;
  tokens.text_ = std::move(text);
  return tokens;
}

std::string QmIniTokens::Next() {
  // Skip what lies between tokens: blanks, tabs, carriage returns, comments
  // and the newlines that count the lines.
  while (position_ < text_.size()) {
    char c = text_[position_];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++position_;
    } else if (c == '\n') {
      ++line_;
      ++position_;
    } else if (c == ';' || c == '#') {
      while (position_ < text_.size() && text_[position_] != '\n') ++position_;
    } else {
      break;
    }
  }
  // Taken after the skipping, so it is the line where the token starts. A token stops before a
  // newline, so it lies on one line.
  token_line_ = line_;
  if (position_ >= text_.size()) return {};
  if (text_[position_] == '=') {
    ++position_;
    return "=";
  }
  std::string token;
  while (position_ < text_.size() && token.size() < kQmIniTokenLimit) {
    char c = text_[position_];
    // These characters stay unread: the next call must still return "=" as a token, count the
    // newline or skip the comment.
    if (c == '\n' || c == '=' || c == ';' || c == '#') break;
    ++position_;
    if (c == '\t' || c == '\r') break;
    token.push_back(c);
  }
  while (!token.empty() && token.back() == ' ') token.pop_back();
  return token;
}

bool QmIniTokens::FindStanza(std::span<const std::string_view> names) {
  // An empty token can stand for the end because a token that has started holds at least one
  // non-blank character.
  for (std::string token = Next(); !token.empty(); token = Next()) {
    std::string upper = UpperCased(token);
    for (std::string_view name : names) {
      // Only the token is upper-cased, so the names must be given in upper case, with their ':'.
      if (upper == name) return true;
    }
  }
  return false;
}

std::string QmIniTokens::Value() {
  std::string token = Next();
  return token == "=" ? Next() : token;
}

std::string UpperCased(std::string_view token) {
  std::string upper(token);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

int32_t DecimalValue(std::string_view token) {
  size_t i = 0;
  while (i < token.size() && (token[i] == ' ' || token[i] == '\t')) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
  int64_t value = 0;
  // One above the int32_t maximum, so that "-2147483648" keeps its exact value, while "2147483648"
  // is cut to 2147483647 below.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    value = std::min(value * 10 + (token[i] - '0'), kLimit);
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

uint32_t HexadecimalValue(std::string_view token) {
  size_t i = 0;
  while (i < token.size() && (token[i] == ' ' || token[i] == '\t')) ++i;
  if (token.size() >= i + 2 && token[i] == '0' && (token[i + 1] == 'x' || token[i + 1] == 'X')) i += 2;
  uint64_t value = 0;
  for (; i < token.size() && std::isxdigit(static_cast<unsigned char>(token[i])); ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(token[i])));
    uint64_t digit = c <= '9' ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>(c - 'a' + 10);
    // Clamping at each digit keeps the product far inside 64 bits however long the token is.
    value = std::min<uint64_t>(value * 16 + digit, 0xFFFFFFFFu);
  }
  return static_cast<uint32_t>(value);
}

void ForgetQmIniPath() {
  std::lock_guard<std::mutex> guard(kept_path_lock);
  kept_path.reset();
}

}  // namespace yk::mca
