/*
 * Builds pieces of text from raw record values, limiting lengths as it goes, so that an overlong
 * number, an unterminated field or a negative width still gives a usable string. Columns have
 * minimum widths, which keeps ordinary lines aligned.
 */
#include "gui/tracer/core/line_format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace yk::tracer {

std::string FormatLine(const char* format, ...) {
  char buffer[kMaxLineLength + 1];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return {};
  // vsnprintf returns the length the whole text would have had, say 2000, though the buffer holds
  // only 1151 characters of it.
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(length), kMaxLineLength));
}

void CutLine(std::string& line) {
  if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
}

void MaskControls(std::string& line) {
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  }
}

std::string TimeText(const trace::TraceTime& time) {
  char buffer[32];
  // Tenths come from the hundreds digit: 987 ms gives 9.
  std::snprintf(buffer, sizeof buffer, "%2.2hu:%2.2hu:%2.2hu.%1d", time.Hour, time.Minute,
                time.Second, time.Milliseconds / 100 % 10);
  // A hostile record's out-of-range fields could make it longer.
  return std::string(buffer, std::min<size_t>(std::strlen(buffer), 10));
}

std::string PairText(uint64_t first, uint64_t second) {
  char buffer[48];
  // The widths are minimums: 3 and 7 give " 3/7 ", 12 and 345 give "12/345".
  std::snprintf(buffer, sizeof buffer, "%2.1lu/%-2.1lu", static_cast<unsigned long>(first),
                static_cast<unsigned long>(second));
  return buffer;
}

// A field filled to its last byte has no NUL, so the search for one stops at `size`.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string Blanks(int64_t width) {
  return std::string(static_cast<size_t>(std::clamp<int64_t>(width, 0, kMaxIndent)), ' ');
}

std::string DumpRow(const unsigned char* bytes, size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string row;
  // Runs over 16 positions whatever `length` is, so a row has 55 characters and the text column
  // stays aligned.
  for (size_t i = 0; i < 16; ++i) {
    if (i % 4 == 0) row += ' ';
    if (i < length) {
      row += kDigits[bytes[i] >> 4];
      row += kDigits[bytes[i] & 0xF];
    } else {
      row += "..";
    }
  }
  row += " *";
  for (size_t i = 0; i < 16; ++i) {
    const unsigned char c = i < length ? bytes[i] : 0;
    row += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  row += '*';
  return row;
}

}  // namespace yk::tracer
