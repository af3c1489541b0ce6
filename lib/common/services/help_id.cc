// Finding a message's help id in a line of text.
#include "lib/common/services/help_id.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "lib/common/services/trace_front_end.h"
#include "lib/common/services/xcs_trace.h"

namespace {

using yk::common::trace::Line;

// The low 16 bits of the channel library's codes that have a help topic,
// in ascending order. Their hexadecimal digits read like decimal message
// numbers, so no range may be filled in by hexadecimal counting (0x920A to
// 0x920F are not among them).
constexpr uint16_t kKnownIds[] = {
    0x0000, 0x0001, 0x9001, 0x9002, 0x9181, 0x9182, 0x9184, 0x9189, 0x9190, 0x9196, 0x9197,
    0x9201, 0x9202, 0x9203, 0x9204, 0x9205, 0x9206, 0x9207, 0x9208, 0x9209, 0x9210, 0x9211,
    0x9212, 0x9213, 0x9214, 0x9215, 0x9217, 0x9218, 0x9219, 0x9220, 0x9221, 0x9223, 0x9228,
    0x9233, 0x9502, 0x9503, 0x9504, 0x9505, 0x9506, 0x9507, 0x9508, 0x9509, 0x9510, 0x9511,
    0x9513, 0x9514, 0x9516, 0x9517, 0x9518, 0x9519, 0x9520, 0x9521, 0x9522, 0x9523, 0x9524,
    0x9525, 0x9526, 0x9527, 0x9528, 0x9529, 0x9530, 0x9531, 0x9532, 0x9533, 0x9534, 0x9535,
    0x9536, 0x9540, 0x9541, 0x9542, 0x9543, 0x9544, 0x9545, 0x9546, 0x9547, 0x9549, 0x9550,
    0x9551, 0x9552, 0x9555, 0x9556, 0x9558, 0x9565, 0x9572, 0x9573, 0x9999};
static_assert(std::size(kKnownIds) == 86);

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the hexadecimal digits right after a "0x" (kept to 32 bits,
// as a 32-bit conversion would), or nothing when no digit follows.
std::optional<uint32_t> HexAfterPrefix(const char* digits) {
  if (HexDigit(*digits) < 0) return std::nullopt;
  uint32_t value = 0;
  for (; HexDigit(*digits) >= 0; ++digits) value = value * 16 + static_cast<uint32_t>(HexDigit(*digits));
  return value;
}

uint32_t HelpId(const char* text, int32_t position) {
  const int64_t length = static_cast<int64_t>(std::strlen(text));
  if (position < 0 || position > length - 4) return 0;
  int64_t start = position;
  while (start > 0 && text[start] != ' ') --start;
  for (;;) {
    const char* prefix = std::strstr(text + start, "0x");
    if (prefix == nullptr) return 0;
    if (std::optional<uint32_t> code = HexAfterPrefix(prefix + 2)) {
      const uint32_t id = *code & 0xFFFF;
      Line(kTracePointGeneral, "Help ID found is 0x%4.4lx", static_cast<unsigned long>(id));
      return std::binary_search(std::begin(kKnownIds), std::end(kKnownIds), id) ? id : 1;
    }
    // No number behind this "0x": look further while enough text is left.
    if (length - start <= 3) return 0;
    start = prefix + 2 - text;
  }
}

}  // namespace

extern "C" {

uint32_t xcsConvertTextToHelpId(const char* text, int32_t position) {
  if (text == nullptr) return 0;
  Line(kTracePointGeneral, "into xcsConvertTextToHelpId string is <%s>, length %i", text,
       static_cast<int>(position));
  const uint32_t id = HelpId(text, position);
  Line(kTracePointGeneral, "leaving xcsConvertTextToHelpId, rc = 0x%4.4lx", static_cast<unsigned long>(id));
  return id;
}

}  // extern "C"
