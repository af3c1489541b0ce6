// The bytes of a segment as a partner sends it, for tests that hand a
// transport or a listener raw bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "yk/ykwire.h"

namespace yk::testing {

// A little-endian segment header of `type` that names `claimed` bytes (the
// segment's own length when 0), then zeros up to `length` bytes in all.
inline std::vector<uint8_t> SegmentBytes(uint8_t type, uint32_t length, uint32_t claimed = 0) {
  std::vector<uint8_t> segment(std::max<uint32_t>(length, rfpTSH_LENGTH), 0);
  rfpTSH header{};
  std::memcpy(header.EyeCatcher, rfpEYE_TSH.Ascii, 4);
  rfpSetSegmentLength(header, claimed != 0 ? claimed : length);
  header.ByteOrder = rfpBYTE_ORDER_LITTLE;
  header.SegmentType = type;
  std::memcpy(segment.data(), &header, sizeof header);
  return segment;
}

}  // namespace yk::testing
