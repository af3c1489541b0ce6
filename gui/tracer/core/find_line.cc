/*
 * Searches the finished text of the lines: numbers are parsed back out of the columns, not taken
 * from stored fields. FindLine first sorts out what the text asks for, answers a line number
 * directly, and otherwise walks the list once in a circle, testing each line by its numbers or as
 * plain text.
 */
#include "gui/tracer/core/find_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

namespace yk::tracer {
namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Past the field at `pos` and the blanks after it.
size_t NextField(const std::string& line, size_t pos) {
  while (pos < line.size() && line[pos] != ' ') ++pos;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  return pos;
}

// The numbers of a trace line: P/TID and, when its next field starts with
// a digit, TH/TP.
struct LineNumbers {
  int fields_ptid = 0;
  long process = 0, thread = 0;
  int fields_thtp = 0;
  long handle = 0, point = 0;
};

// Walks the columns by their blanks. "12:00:01.5  3/7  12/4  x" gives process 3, thread 7, handle
// 12 and point 4. A line that does not start with a digit, such as a notice, has no numbers.
bool ReadNumbers(const std::string& line, LineNumbers* numbers) {
  if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) return false;
  size_t pos = NextField(line, 0);
  if (pos >= line.size()) return false;
  numbers->fields_ptid = std::sscanf(line.c_str() + pos, "%ld/%ld", &numbers->process, &numbers->thread);
  pos = NextField(line, pos);
  if (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))) {
    numbers->fields_thtp = std::sscanf(line.c_str() + pos, "%ld/%ld", &numbers->handle, &numbers->point);
  }
  return true;
}

enum class Field { Process, Thread, Handle, Point };

// The field counts tell a number that was read from the initial 0; without them "\P:0" would match
// lines whose column could not be parsed.
bool FieldMatches(const std::string& line, Field field, long wanted) {
  LineNumbers n;
  if (!ReadNumbers(line, &n)) return false;
  switch (field) {
    case Field::Process: return n.fields_ptid >= 1 && n.process == wanted;
    case Field::Thread: return n.fields_ptid >= 2 && n.thread == wanted;
    case Field::Handle: return n.fields_thtp >= 1 && n.handle == wanted;
    case Field::Point: return n.fields_thtp >= 2 && n.point == wanted;
  }
  return false;
}

}  // namespace

FindResult FindLine(const LineStore& lines, std::string_view text, bool match_case, bool down,
                    int64_t selection) {
  const auto count = static_cast<int64_t>(lines.size());
  if (count == 0) return {FindResult::Kind::NoData, -1};
  if (text.empty()) return {};

  // "\P:12" is a code with number 12. Codes are compared as typed, before any change to upper
  // case, because "\P:" and "\p:" mean different fields.
  const bool is_code = text.size() >= 3 && text[0] == '\\' && text[2] == ':';
  long number = 0;
  const bool has_number =
      is_code && std::sscanf(std::string(text.substr(3)).c_str(), "%ld", &number) == 1;
  if (is_code && text.substr(0, 3) == kFindLineCode) {
    if (!has_number || number < 1 || number > count) return {};
    return {FindResult::Kind::Found, number - 1};
  }

  Field field = Field::Process;
  if (is_code) {
    const std::string_view code = text.substr(0, 3);
    if (code == kFindProcessCode) {
      field = Field::Process;
    } else if (code == kFindThreadCode) {
      field = Field::Thread;
    } else if (code == kFindHandleCode) {
      field = Field::Handle;
    } else if (code == kFindPointCode) {
      field = Field::Point;
    } else {
      return {};
    }
    if (!has_number) return {};
  }
  const std::string wanted = match_case ? std::string(text) : Upper(text);
  auto matches = [&](int64_t index) {
    const std::string& line = lines.at(static_cast<size_t>(index)).text;
    if (is_code) return FieldMatches(line, field, number);
    return (match_case ? line : Upper(line)).find(wanted) != std::string::npos;
  };

  // The line the search starts on; it wraps round back to it.
  int64_t start = 0;
  if (down) {
    // With 5 lines, selection 1 starts at 2, while selection 4 or none (-1) starts at 0.
    start = selection < 0 || selection >= count - 1 ? 0 : selection + 1;
  } else {
    start = selection <= 0 || selection >= count ? count - 1 : selection - 1;
  }
  const int64_t step = down ? 1 : -1;
  int64_t index = start;
  // Exactly `count` steps, so the selected line is tested last: from selection 1 of 5 going down
  // the order is 2, 3, 4, 0, 1.
  for (int64_t visited = 0; visited < count; ++visited) {
    if (matches(index)) return {FindResult::Kind::Found, index};
    // Adding `count` keeps the remainder from going negative: going up from 0 in 5 lines gives 4.
    index = (index + step + count) % count;
  }
  return {};
}

}  // namespace yk::tracer
