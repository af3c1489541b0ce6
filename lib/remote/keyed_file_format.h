// The bytes of a keyed record file and the checked access to them that the
// keyed file routines (keyed_file.cc) and the repair (keyed_file_repair.cc)
// share.
//
// File: the magic "ZYKR" at 0, slots one after the other from offset 4, and
// an end marker (a 32-bit 0 where the next slot's header would start) as
// the last 4 bytes. All integers are 32-bit unsigned little-endian; an
// offset of 0 means "none". A slot is a 20-byte header followed by its data
// area; its record is DataLength bytes, the rest of the slot unused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/os/file_system.h"
#include "lib/remote/keyed_file.h"

namespace yk::mca {

inline constexpr char kRflMagic[4] = {'Z', 'Y', 'K', 'R'};
inline constexpr uint32_t kRflFirstSlot = 4;
inline constexpr uint32_t kRflHeaderSize = 20;
inline constexpr uint32_t kRflEndMarkerSize = 4;
// The largest file: every offset must fit 32 bits.
inline constexpr uint64_t kRflLargestFile = 0xFFFFFFFFu;

#pragma pack(push, 1)
struct rflRecordHeader {
  uint32_t SlotLength;  //  0 the whole slot, header included; 0 = end marker
  uint32_t DataLength;  //  4 the record's length; 0 = free slot
  uint32_t Reserved;    //  8 0 whenever a record is stored
  uint32_t Prev;        // 12 slot of the next smaller key; 0 for the first record
  uint32_t Next;        // 16 slot of the next larger key; 0 for the last record
};
#pragma pack(pop)
static_assert(sizeof(rflRecordHeader) == 20);
static_assert(offsetof(rflRecordHeader, DataLength) == 4);
static_assert(offsetof(rflRecordHeader, Reserved) == 8);
static_assert(offsetof(rflRecordHeader, Prev) == 12);
static_assert(offsetof(rflRecordHeader, Next) == 16);

inline constexpr uint32_t kRflDataLengthField = offsetof(rflRecordHeader, DataLength);
inline constexpr uint32_t kRflPrevField = offsetof(rflRecordHeader, Prev);
inline constexpr uint32_t kRflNextField = offsetof(rflRecordHeader, Next);

inline void StoreLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint32_t LoadLe32(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

void EncodeHeader(const rflRecordHeader& header, uint8_t out[kRflHeaderSize]);
rflRecordHeader DecodeHeader(const uint8_t in[kRflHeaderSize]);

// The routine's result for a failed file call: 1001 for a read that found
// the file's end, else the system's error number (EIO when there is none).
uint32_t RflFileResult(const os::FileStatus& status);

// Reads and writes of one open keyed file with every header checked
// against the file's size before it is believed. Each write is flushed
// (DataSync) before the call returns, so writes reach the disk in the order
// they are made. Errors are routine results (above).
class KeyedFileAccess {
 public:
  KeyedFileAccess(os::File& file, int32_t key_length, uint64_t size)
      : file_(file), key_length_(static_cast<uint32_t>(key_length)), size_(size) {}

  uint64_t size() const { return size_; }
  // A bound on the steps of any walk: more than one per possible slot means
  // the links go round in a circle.
  uint64_t MostSteps() const { return size_ / kRflHeaderSize + 2; }

  // Reads the header at `offset`: either the end marker (SlotLength 0, the
  // other fields 0) or a slot that lies inside the file followed by at least
  // an end marker, whose record fits it and is at least a key long, and
  // whose links are 0 or inside the file. Anything else gives 1001.
  uint32_t ReadHeader(uint32_t offset, rflRecordHeader* header);
  // Reads `size` bytes of the record in the slot at `offset`.
  uint32_t ReadData(uint32_t offset, void* buffer, uint32_t size);

  // Record bytes the trace of transfers shows as asterisks (rflFile's
  // TraceHiddenFrom and TraceHiddenLength).
  void HideInTrace(uint32_t from, uint32_t length) {
    hidden_from_ = from;
    hidden_length_ = length;
  }

  // Writes a header, a 32-bit field of a header (`field` its offset in the
  // header), or bytes, and flushes them. `record_at`: where a record's
  // first byte lies in `data` (-1: no record), for the trace's hiding.
  uint32_t WriteHeader(uint32_t offset, const rflRecordHeader& header);
  uint32_t WriteField(uint32_t offset, uint32_t field, uint32_t value);
  uint32_t WriteBytes(uint64_t offset, const void* data, size_t size, int64_t record_at = -1);
  // Cuts the file to `size` bytes and flushes.
  uint32_t Truncate(uint64_t size);

  // Walks the slots in file order from the first, calling
  // `visit(offset, header)` for each; a non-zero result of `visit` ends the
  // walk and is returned. At the end marker the result is 0 and
  // `*end_marker` its offset.
  template <typename Visit>
  uint32_t WalkSlots(Visit visit, uint32_t* end_marker) {
    uint32_t position = kRflFirstSlot;
    for (uint64_t steps = 0;; ++steps) {
      if (steps > MostSteps()) return kRflFileEnded;
      rflRecordHeader header;
      if (uint32_t rc = ReadHeader(position, &header); rc != 0) return rc;
      if (header.SlotLength == 0) {
        *end_marker = position;
        return 0;
      }
      if (uint32_t rc = visit(position, header); rc != 0) return rc;
      position += header.SlotLength;
    }
  }

 private:
  bool LinkInside(uint32_t link) const {
    return link == 0 || (link >= kRflFirstSlot && uint64_t{link} + kRflHeaderSize <= size_);
  }

  os::File& file_;
  uint32_t key_length_;
  uint64_t size_;
  uint32_t hidden_from_ = 0;
  uint32_t hidden_length_ = 0;
};

}  // namespace yk::mca
