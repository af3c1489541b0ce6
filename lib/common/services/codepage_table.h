// Code-page table files (".TBL"): the on-disk format shared by the build-time
// generator (lib/common/codepages) and the loader of the conversion service
// (codepage.cc).
//
// A file holds a header, n entries and n 256-byte tables; table i belongs to
// entry i and byte b of a table is the converted value of byte b. All
// integers are little-endian, whatever the host: use the Encode/Decode
// helpers below rather than copying the structs over raw bytes.
//
//   offset        width     content
//   0             i16       version: 0 or 1 (a larger value is refused)
//   2             i16       number of entries n
//   4             4         not used
//   8             n x 12    entries {u32 from CCSID, u32 to CCSID, u32 flags}
//   8 + 12n       n x 256   tables
//
// A file is named after its pair: the from and to CCSIDs as four upper-case
// hexadecimal digits each, then ".TBL" (437 to 500 is "01B501F4.TBL").
#pragma once

#include <cstddef>
#include <cstdint>

namespace yk::codepage {

#pragma pack(push, 1)
struct TableFileHeader {
  int16_t Version;     // 0
  int16_t EntryCount;  // 2
  uint8_t Unused[4];   // 4
};
struct TableFileEntry {
  uint32_t FromCcsid;  // 0
  uint32_t ToCcsid;    // 4
  uint32_t Flags;      // 8: kFromEbcdic | kToEbcdic
};
#pragma pack(pop)
static_assert(sizeof(TableFileHeader) == 8);
static_assert(sizeof(TableFileEntry) == 12);

inline constexpr int16_t kHighestTableVersion = 1;
inline constexpr uint32_t kFromEbcdic = 2;  // the from CCSID is EBCDIC
inline constexpr uint32_t kToEbcdic = 1;    // the to CCSID is EBCDIC
inline constexpr std::size_t kTableBytes = 256;
inline constexpr std::size_t kHeaderOffset = 0;
inline constexpr std::size_t kEntriesOffset = sizeof(TableFileHeader);

// Offset of table `index` in a file of `count` entries.
inline constexpr std::size_t TableOffset(std::size_t count, std::size_t index) {
  return kEntriesOffset + count * sizeof(TableFileEntry) + index * kTableBytes;
}

inline uint32_t DecodeU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int16_t DecodeI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
inline void EncodeU32(uint32_t v, uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void EncodeI16(int16_t v, uint8_t* p) {
  p[0] = uint8_t(uint16_t(v));
  p[1] = uint8_t(uint16_t(v) >> 8);
}

inline TableFileHeader DecodeHeader(const uint8_t (&raw)[sizeof(TableFileHeader)]) {
  TableFileHeader h{};
  h.Version = DecodeI16(raw);
  h.EntryCount = DecodeI16(raw + 2);
  return h;
}
inline void EncodeHeader(const TableFileHeader& h, uint8_t (&raw)[sizeof(TableFileHeader)]) {
  EncodeI16(h.Version, raw);
  EncodeI16(h.EntryCount, raw + 2);
  for (int i = 4; i < 8; ++i) raw[i] = 0;
}
inline TableFileEntry DecodeEntry(const uint8_t (&raw)[sizeof(TableFileEntry)]) {
  return TableFileEntry{DecodeU32(raw), DecodeU32(raw + 4), DecodeU32(raw + 8)};
}
inline void EncodeEntry(const TableFileEntry& e, uint8_t (&raw)[sizeof(TableFileEntry)]) {
  EncodeU32(e.FromCcsid, raw);
  EncodeU32(e.ToCcsid, raw + 4);
  EncodeU32(e.Flags, raw + 8);
}

}  // namespace yk::codepage
