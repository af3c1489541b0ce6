// The reader of definition files: INI text of "[section]" headers and
// "key=value" lines, read the way the configuration tools have always read
// their profiles.
//
// - Section and key names compare without regard to ASCII case.
// - The first of a name wins: a repeated key, or a repeated section with all
//   its keys, is ignored.
// - Blanks and tabs around names and values are dropped; a value enclosed in
//   a matching pair of quotes (" or ') loses them.
// - Lines end in LF or CR LF; a line whose first non-blank character is ";"
//   is a comment; a line that is neither a header nor holds "=" is ignored,
//   as are keys before the first header.
// - A value keeps at most 255 characters (what fits a 256-byte buffer).
// - Any bytes and any line length are read without overrun. A file that
//   cannot be read, or is larger than 1 MiB, reads as having no sections.
//
// A DefinitionFile is immutable after reading; it may be shared between
// threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace yk::config {

class DefinitionFile {
 public:
  static constexpr size_t kValueLimit = 255;
  static constexpr size_t kFileLimit = size_t{1} << 20;

  DefinitionFile() = default;

  // Reads the file at `path` (never throws).
  static DefinitionFile Read(const std::string& path);
  // Reads INI text already in memory.
  static DefinitionFile Parse(std::string_view text);

  bool HasSection(std::string_view section) const;
  // The value of `key` in `section`; empty when either is missing.
  std::string Value(std::string_view section, std::string_view key) const;
  // Whether `key` is present in `section`, even with an empty value.
  bool HasKey(std::string_view section, std::string_view key) const;

 private:
  // Indexes of a vector by the names of its elements in lower case, so that
  // the repeat check while reading and every lookup take constant time, and
  // a file of many sections, or of many keys in one section, is read and
  // looked up in time linear in its size.
  using IndexByLowerCaseName = std::unordered_map<std::string, size_t>;

  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;  // in the order of the file
    IndexByLowerCaseName by_key;
  };
  const Section* Find(std::string_view section) const;
  const Entry* Find(std::string_view section, std::string_view key) const;

  std::vector<Section> sections_;
  IndexByLowerCaseName by_name_;
};

}  // namespace yk::config
