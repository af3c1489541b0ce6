// The INI reader of definition files.
#include "lib/config/definition_file.h"

#include <memory>

#include "lib/os/file_system.h"

namespace yk::config {
namespace {

// Parses INI text in one pass into sections and entries kept in file order, each with a map from
// lower-case name to position. Read loads a file and hands its text to Parse; the two Find
// overloads then serve the public lookups. Storing and lookup must fold names through the same
// Folded, or a stored name would not be found.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = Lower(c);
  return folded;
}

// The length test keeps a lone quote from counting as both ends. One pair is removed, so ""a""
// becomes "a".
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return value;
}

}  // namespace

DefinitionFile DefinitionFile::Read(const std::string& path) {
  std::unique_ptr<os::File> file;
  if (!os::RealFileSystem().Open(path, os::OpenMode::kRead, os::AccessHint::kSequential, &file).ok()) return {};
  uint64_t size = 0;
  // The limit is tested before the buffer is allocated, so an oversized file costs no memory.
  if (!file->Size(&size).ok() || size > kFileLimit) return {};
  std::string text(static_cast<size_t>(size), '\0');
  size_t done = 0;
  if (!file->Read(0, text.data(), text.size(), &done).ok()) return {};
  return Parse(text);
}

DefinitionFile DefinitionFile::Parse(std::string_view text) {
  DefinitionFile result;
  Section* current = nullptr;  // null before the first header and in a repeated section
  // An editor may begin the file with the UTF-8 byte-order mark; it is not
  // part of the first line, which would otherwise be no section header.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without LF has end at npos, where end + 1 would wrap to 0, remove nothing and
    // loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The CR goes first because Trim does not drop it, and blanks in front of it would stay.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      // Without a "]" the rest of the line is the name; text after a "]" is ignored.
      name = Trim(name.substr(0, name.find(']')));
      // The position stored is the size before push_back, which is where the new section lands.
      if (!result.by_name_.emplace(Folded(name), result.sections_.size()).second) {
        current = nullptr;
      } else {
        result.sections_.push_back(Section{std::string(name), {}, {}});
        // push_back may move the sections, so the pointer is taken afresh after each one.
        current = &result.sections_.back();
      }
      continue;
    }
    // The first "=" splits the line: a=b=c gives key a and value b=c.
    const size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    if (!current->by_key.emplace(Folded(key), current->entries.size()).second) continue;
    const std::string_view value = Unquote(Trim(line.substr(equals + 1)));
    // The cut follows the unquoting, so 255 characters within quotes are kept whole.
    current->entries.push_back(Entry{std::string(key), std::string(value.substr(0, kValueLimit))});
  }
  return result;
}

const DefinitionFile::Section* DefinitionFile::Find(std::string_view section) const {
  const auto found = by_name_.find(Folded(section));
  return found == by_name_.end() ? nullptr : &sections_[found->second];
}

const DefinitionFile::Entry* DefinitionFile::Find(std::string_view section, std::string_view key) const {
  const Section* found = Find(section);
  if (found == nullptr) return nullptr;
  const auto entry = found->by_key.find(Folded(key));
  return entry == found->by_key.end() ? nullptr : &found->entries[entry->second];
}

bool DefinitionFile::HasSection(std::string_view section) const { return Find(section) != nullptr; }

// ZYKUProcessYKDFile relies on the empty result: its component walk ends at the first number
// without a ComponentType.
std::string DefinitionFile::Value(std::string_view section, std::string_view key) const {
  const Entry* entry = Find(section, key);
  return entry == nullptr ? std::string() : entry->value;
}

bool DefinitionFile::HasKey(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

}  // namespace yk::config
