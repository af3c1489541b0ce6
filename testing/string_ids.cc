/*
 * Finds string ids by scanning source text rather than parsing C++: ReadSources blanks and stores
 * each file with the constants it defines, and ScanLoadedStringIds then searches that text for
 * loader calls and table definitions. Arguments does the splitting for calls, braced lists and
 * table rows alike, and IdsOf turns the piece that holds an id into numbers. What cannot be
 * resolved is dropped without a report, so an id that is absent from the result has not been
 * checked. MissingOrMisformatted takes the collected ids, or ones a test builds itself, and
 * compares each with the library's text.
 */
#include "testing/string_ids.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace yk::testing {
namespace {

namespace fs = std::filesystem;

// The cast matters because std::isalnum is undefined for negative values, which a plain char
// holding a non-ASCII byte can have.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The file with comments turned into blanks and the characters inside
// string and character literals into '_'; line feeds stay, so positions
// keep their lines.
std::string Blanked(const std::string& code) {
  // Decisions read `code` and only `out` is written, so blanks already made cannot change how
  // later characters are read. Both keep the same length, and one index serves both.
  std::string out = code;
  size_t i = 0;
  const size_t n = code.size();
  while (i < n) {
    if (code.compare(i, 2, "//") == 0) {
      while (i < n && code[i] != '\n') out[i++] = ' ';
    } else if (code.compare(i, 2, "/*") == 0) {
      const size_t end = std::min(n, code.find("*/", i + 2) == std::string::npos ? n : code.find("*/", i + 2) + 2);
      for (; i < end; ++i)
        if (out[i] != '\n') out[i] = ' ';
    } else if (code[i] == 'R' && i + 1 < n && code[i + 1] == '"' && (i == 0 || !IsWordChar(code[i - 1]))) {
      // Without an opening parenthesis the scan stops here and the rest of the file stays as it
      // is.
      const size_t open = code.find('(', i + 2);
      if (open == std::string::npos) break;
      // For R"x(...)x" this is `)x"`, so quotes and backslashes within the raw text do not end it.
      const std::string closing = ")" + code.substr(i + 2, open - i - 2) + "\"";
      size_t end = code.find(closing, open + 1);
      end = end == std::string::npos ? n : end;
      for (size_t k = open + 1; k < end; ++k)
        if (out[k] != '\n') out[k] = '_';
      i = std::min(n, end + closing.size());
    } else if (code[i] == '"' || (code[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(code[i - 1]))))) {
      // A single quote that follows a hexadecimal digit does not get here, so the separator in
      // 1'000 does not open a literal.
      const char quote = code[i++];
      while (i < n && code[i] != quote && code[i] != '\n') {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // literal.
        if (code[i] == '\\' && i + 1 < n) out[i++] = '_';
        out[i++] = '_';
      }
      // Steps over the closing quote, which stays in the text, or over the line feed that ended an
      // unclosed literal.
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

// Text of white space alone gives an empty string: the first loop runs `begin` up to `end`, and
// the second then has nothing to do.
std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The arguments of the call whose '(' is at `open`, split at the commas
// outside brackets; nullopt when the call does not close.
std::optional<std::vector<std::string>> Arguments(const std::string& code, size_t open) {
  // The bracket at `open` itself raises the depth to 1, so commas count at depth 1 and the call
  // ends when the depth is 0 again. The three kinds of bracket share one counter, and `open` may
  // equally stand on a '{'. From "(a, f(b, c))" come "a" and "f(b, c)". Brackets inside literals
  // would upset the count, which is why callers pass blanked code.
  std::vector<std::string> arguments;
  int depth = 0;
  size_t start = open + 1;
  for (size_t i = open; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']') {
      if (--depth == 0) {
        const std::string last = Trim(code.substr(start, i - start));
        // "()" gives no arguments rather than one empty one, while an empty piece after a comma is
        // kept.
        if (!last.empty() || !arguments.empty()) arguments.push_back(last);
        return arguments;
      }
    } else if (c == ',' && depth == 1) {
      arguments.push_back(Trim(code.substr(start, i - start)));
      start = i + 1;
    }
  }
  return std::nullopt;
}

// The elements of a braced list "{a, b(c, d), e}".
int BracedCount(const std::string& list) {
  // The list must begin with its '{', at position 0. "{a, b(c, d), e}" gives 3, "{}" gives 0 and a
  // list that does not close gives -1.
  const auto elements = Arguments(list, 0);
  return elements ? static_cast<int>(elements->size()) : -1;
}

// Position of the top-level `what` in `expression` (outside brackets), or npos.
size_t TopLevel(const std::string& expression, char what, size_t from = 0) {
  // Depth counts from `from`, so that position must itself lie outside brackets.
  int depth = 0;
  for (size_t i = from; i < expression.size(); ++i) {
    const char c = expression[i];
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') --depth;
    if (depth != 0 || c != what) continue;
    // A colon with another colon on either side belongs to "::" and is passed over, so `ids::kOpen
    // : 5` splits at the single colon.
    const bool scope = what == ':' && ((i + 1 < expression.size() && expression[i + 1] == ':') ||
                                       (i > 0 && expression[i - 1] == ':'));
    if (!scope) return i;
  }
  return std::string::npos;
}

using Constants = std::map<std::string, std::set<uint32_t>>;

struct SourceFile {
  std::string path;  // relative to the source tree
  std::string code;  // blanked
  Constants constants;
};

// Works on blanked code, so assignments in comments or string literals are not taken for
// constants. Values collect in a set: a name given two different numbers keeps both, and IdsOf
// then treats it as ambiguous.
Constants ConstantsOf(const std::string& code) {
  Constants constants;
  for (size_t at = code.find('k'); at != std::string::npos; at = code.find('k', at + 1)) {
    // Accepts only a 'k' that starts a word and has a capital after it, which also rejects each
    // later 'k' inside a name already seen.
    if (at > 0 && IsWordChar(code[at - 1])) continue;
    if (at + 1 >= code.size() || !std::isupper(static_cast<unsigned char>(code[at + 1]))) continue;
    size_t end = at;
    while (end < code.size() && IsWordChar(code[end])) ++end;
    size_t i = end;
    while (i < code.size() && code[i] == ' ') ++i;
    // A second '=' means a comparison, not a definition.
    if (i >= code.size() || code[i] != '=' || (i + 1 < code.size() && code[i + 1] == '=')) continue;
    ++i;
    while (i < code.size() && code[i] == ' ') ++i;
    size_t digits = i;
    while (digits < code.size() && std::isdigit(static_cast<unsigned char>(code[digits]))) ++digits;
    if (digits == i) continue;
    // The number must be the whole value. `kA = 12u;` is recorded as 12, but `kA = 12 + 1;` stops
    // at the '+' and `kA = 0x10;` at the 'x', so neither is recorded with a wrong value.
    size_t tail = digits;
    while (tail < code.size() && (code[tail] == 'u' || code[tail] == 'U')) ++tail;
    while (tail < code.size() && code[tail] == ' ') ++tail;
    if (tail < code.size() && (code[tail] == ';' || code[tail] == ',' || code[tail] == '\n' || code[tail] == '}'))
      constants[code.substr(at, end - at)].insert(static_cast<uint32_t>(std::stoul(code.substr(i, digits - i))));
  }
  return constants;
}

// The ids an id argument stands for; empty when the scan cannot tell.
std::vector<uint32_t> IdsOf(std::string expression, const SourceFile& file, const Constants& everywhere) {
  expression = Trim(expression);
  while (expression.size() > 2 && expression.front() == '(' && expression.back() == ')')
    expression = Trim(expression.substr(1, expression.size() - 2));
  // In `a ? 1 : b ? 2 : 3` the first '?' and the first single colon after it split the text, and
  // the recursive call on `b ? 2 : 3` adds the rest, giving 1, 2 and 3.
  if (const size_t question = TopLevel(expression, '?'); question != std::string::npos) {
    const size_t colon = TopLevel(expression, ':', question + 1);
    if (colon == std::string::npos) return {};
    std::vector<uint32_t> ids = IdsOf(expression.substr(question + 1, colon - question - 1), file, everywhere);
    const std::vector<uint32_t> other = IdsOf(expression.substr(colon + 1), file, everywhere);
    // One unresolved branch discards the other as well, so a choice is reported whole or not at
    // all.
    if (ids.empty() || other.empty()) return {};
    ids.insert(ids.end(), other.begin(), other.end());
    return ids;
  }
  if (!expression.empty() && (expression.back() == 'u' || expression.back() == 'U')) expression.pop_back();
  if (!expression.empty() && std::all_of(expression.begin(), expression.end(), ::isdigit))
    return {static_cast<uint32_t>(std::stoul(expression))};
  // Qualifiers are dropped, since ConstantsOf records bare names: `ids::kSave` is looked up as
  // `kSave`.
  const size_t scope = expression.rfind("::");
  const std::string name = scope == std::string::npos ? expression : expression.substr(scope + 2);
  if (name.size() < 2 || name[0] != 'k' || !std::all_of(name.begin(), name.end(), IsWordChar)) return {};
  // The file's own value wins over those of other files. `everywhere` includes the file's values
  // too, so a name with two values in its own file stays ambiguous in both maps and gives nothing.
  for (const Constants* constants : {&file.constants, &everywhere}) {
    const auto found = constants->find(name);
    if (found != constants->end() && found->second.size() == 1) return {*found->second.begin()};
  }
  return {};
}

int LineOf(const std::string& code, size_t at) {
  return 1 + static_cast<int>(std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// Reads everything before any scanning starts, because an id in one file may be a constant defined
// in another. The directory iterator throws if a folder does not exist.
std::vector<SourceFile> ReadSources(const std::vector<std::string>& folders) {
  std::vector<SourceFile> files;
  const fs::path root = SourceTree();
  for (const std::string& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& path = entry.path();
      const std::string relative = fs::relative(path, root).string();
      if (!entry.is_regular_file() || (path.extension() != ".cc" && path.extension() != ".h")) continue;
      if (relative.find("/tests/") != std::string::npos || relative.find("/testing/") != std::string::npos) continue;
      std::ifstream in(path);
      std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SourceFile file{relative, Blanked(code), {}};
      file.constants = ConstantsOf(file.code);
      files.push_back(std::move(file));
    }
  }
  return files;
}

}  // namespace

// ReadSources resolves the folders against this path and makes the reported file names relative to
// it.
std::string SourceTree() { return YK_SOURCE_TREE; }

std::vector<Loader> UiLoaders() {
  // Each row follows the field order of Loader, with argument positions counted from 0. The empty
  // last field applies the loader to files of any path.
  return {{"LoadString", 0, InsertUse::kPlain, -1, ""},
          {"MessageBox", 1, InsertUse::kArgument, 2, ""},
          {"Format", 0, InsertUse::kArgument, 1, ""},
          {"FormatMessage", 1, InsertUse::kArgument, 2, ""},
          {"ShownText", 1, InsertUse::kPlain, -1, ""}};
}

std::vector<LoadedId> ScanLoadedStringIds(const std::vector<std::string>& folders,
                                          const std::vector<Loader>& loaders,
                                          const std::vector<IdTable>& tables) {
  const std::vector<SourceFile> files = ReadSources(folders);
  Constants everywhere;
  for (const SourceFile& file : files) {
    // Merges the sets instead of overwriting, so differing values for one name stay visible as an
    // ambiguity.
    for (const auto& [name, values] : file.constants) everywhere[name].insert(values.begin(), values.end());
  }
  std::vector<LoadedId> found;
  for (const SourceFile& file : files) {
    const std::string& code = file.code;
    for (const Loader& loader : loaders) {
      if (!loader.path_part.empty() && file.path.find(loader.path_part) == std::string::npos) continue;
      for (size_t at = code.find(loader.name); at != std::string::npos; at = code.find(loader.name, at + 1)) {
        // With the check for '(' below, this matches whole names only: "Format" is not found in
        // "FormatMessage(". Calls behind '.', "->" or "::" do match.
        if (at > 0 && IsWordChar(code[at - 1])) continue;
        size_t open = at + loader.name.size();
        while (open < code.size() && code[open] == ' ') ++open;
        if (open >= code.size() || code[open] != '(') continue;
        const auto arguments = Arguments(code, open);
        if (!arguments || static_cast<int>(arguments->size()) <= loader.id_argument) continue;
        // Stays -1 for kUnchecked, and MissingOrMisformatted then checks only that the text
        // exists.
        int inserts = -1;
        switch (loader.inserts) {
          case InsertUse::kPlain: inserts = 0; break;
          case InsertUse::kUnchecked: break;
          case InsertUse::kArgument:
            if (static_cast<int>(arguments->size()) <= loader.insert_argument) {
              inserts = 0;
            } else {
              const std::string& list = (*arguments)[static_cast<size_t>(loader.insert_argument)];
              // `{name, Size(a, b)}` counts as 2 inserts and `{}` as 0, while a plain `name`
              // counts as 1.
              inserts = list.empty() ? 0 : list.front() == '{' ? BracedCount(list) : 1;
            }
            break;
        }
        const std::string where = file.path + ":" + std::to_string(LineOf(code, at));
        // A choice adds one entry for each branch. A declaration of the loader also matches the
        // search, but a parameter such as `uint32_t id` resolves to no id and adds nothing.
        for (uint32_t id : IdsOf((*arguments)[static_cast<size_t>(loader.id_argument)], file, everywhere))
          found.push_back({id, inserts, where});
      }
    }
    for (const IdTable& table : tables) {
      for (size_t at = code.find(table.name); at != std::string::npos; at = code.find(table.name, at + 1)) {
        const size_t after = at + table.name.size();
        if ((at > 0 && IsWordChar(code[at - 1])) || after >= code.size() || IsWordChar(code[after])) continue;
        // Only a definition passes: `name[] = {` or `name[12] = {`, with nothing but brackets and
        // digits between the name and the '='. A ';' before the next '{' marks a mere use of the
        // name.
        const size_t equals = code.find('=', after);
        const size_t open = code.find('{', after);
        if (equals == std::string::npos || open == std::string::npos || code.find(';', after) < open ||
            Trim(code.substr(after, equals - after)).find_first_not_of("[]0123456789") != std::string::npos)
          continue;
        const auto rows = Arguments(code, open);
        if (!rows) continue;
        // The line is that of the table's name, shared by all its rows.
        const std::string where = file.path + ":" + std::to_string(LineOf(code, at)) + " " + table.name;
        for (const std::string& row : *rows) {
          // For `{{kA, 3}, {kB, 4}}` the rows are "{kA, 3}" and "{kB, 4}", and column 0 gives kA
          // and kB. A row without braces has no cells and serves only column -1.
          const auto cells = row.empty() || row.front() != '{' ? std::optional<std::vector<std::string>>()
                                                               : Arguments(row, 0);
          for (int column : table.columns) {
            // Stays empty when the row has no such column, and IdsOf finds no id in an empty text.
            std::string cell;
            if (column < 0) cell = row;
            else if (cells && static_cast<int>(cells->size()) > column) cell = (*cells)[static_cast<size_t>(column)];
            for (uint32_t id : IdsOf(cell, file, everywhere)) found.push_back({id, 0, where});
          }
        }
      }
    }
  }
  return found;
}

std::vector<int> InsertMarkers(const std::string& text) {
  std::set<int> markers;
  // Comparing `i + 1` with the size keeps the look-ahead in range, handles empty text and ignores
  // a '%' at the very end.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] == '%') {
      // Skips the second '%', so "%%1" shows a percent sign and a 1 and holds no marker.
      ++i;
    } else if (text[i + 1] >= '1' && text[i + 1] <= '9') {
      // Only one digit is read, so "%12" is marker 1 followed by a 2. The set drops repeats and
      // sorts: "%2 of %1, %2" gives 1 and 2.
      markers.insert(text[i + 1] - '0');
    }
  }
  return {markers.begin(), markers.end()};
}

std::vector<std::string> MissingOrMisformatted(const std::vector<LoadedId>& ids, const LanguageLibrary& library) {
  std::vector<std::string> faults;
  for (const LoadedId& loaded : ids) {
    const std::string text = library.Text(loaded.id);
    std::ostringstream fault;
    if (text.empty()) {
      fault << "string " << loaded.id << " (" << loaded.where << ") has no text";
    } else if (loaded.inserts >= 0) {
      const std::vector<int> markers = InsertMarkers(text);
      // The markers ascend, so the last is the highest. With 2 inserts, "%1 and %3" goes beyond
      // them.
      const bool beyond = !markers.empty() && markers.back() > loaded.inserts;
      // Markers are distinct, so fewer of them than inserts means one is unused: "%2" alone with 2
      // inserts leaves out the first. Ids from the scan keep `every_insert_used` true; a caller
      // clears it to allow this.
      const bool left_out = loaded.every_insert_used && static_cast<int>(markers.size()) < loaded.inserts;
      if (beyond || left_out)
        fault << "string " << loaded.id << " (" << loaded.where << ") is given " << loaded.inserts
              << " insert(s) but reads \"" << text << "\"";
    }
    if (!fault.str().empty()) faults.push_back(fault.str());
  }
  // std::unique removes only neighbours, so the sort must come first. It also makes the result
  // independent of the order in which the directories were read.
  std::sort(faults.begin(), faults.end());
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  return faults;
}

}  // namespace yk::testing
