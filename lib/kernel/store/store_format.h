// Byte layout of the store files "ykpers.yki" and "ykpers.ykc".
//
// All integers are 32-bit little-endian words. The file is a 12-byte header
// followed from offset 12 by a gapless sequence of records (68-byte header,
// first data, second data) and an 8-byte end mark. While a unit of work is
// being logged, a log start mark stands in place of the end mark and the
// log entries follow it, ended by a log end mark.
#pragma once

#include <cstdint>
#include <cstring>

#include "yk/ykobjects.h"
#include "yk/ykqi.h"

namespace yk::kernel {

// Header states (word 0 of the file).
inline constexpr uint32_t PERS_NEW = 0x12345678u;           // a copy being built
inline constexpr uint32_t PERS_CONSISTENT = 0x81726354u;    // in use, data up to the end mark valid
inline constexpr uint32_t PERS_CLEAN_STOP = 0x87654321u;    // closed by an orderly close
inline constexpr uint32_t PERS_LOG_OPEN = 0x4465257au;      // a log is being written
inline constexpr uint32_t PERS_LOG_COMPLETE = 0x59284756u;  // the log is complete: apply before reading
inline constexpr uint32_t kPersVersion = 2;

// Record types.
inline constexpr uint32_t PERS_TYPE_QMGR = 1;
inline constexpr uint32_t PERS_TYPE_QUEUE = 2;
inline constexpr uint32_t PERS_TYPE_MESSAGE = 3;
inline constexpr uint32_t PERS_TYPE_UNCOMMITTED = 4;
inline constexpr uint32_t PERS_TYPE_FREE = 746543;
inline constexpr uint32_t PERS_TYPE_SKIPPED = 776543;

// Marks (first word; the second word is 0).
inline constexpr uint32_t PERS_END_MARK = 0xff0000ffu;
inline constexpr uint32_t PERS_LOG_START = 0x0ff00001u;
inline constexpr uint32_t PERS_LOG_END = 0x0ff00002u;

// A record of a live type must have the lengths of the kernel's records
// (yk/ykobjects.h, yk/ykqi.h): the load refuses any other rather than read it.
inline constexpr uint32_t kMessageDescriptorLength = sizeof(YKMD);
inline constexpr uint32_t kMaxStoredMessageLength = kMaxXmitMsgLength;

// No byte of the file lies at or beyond this offset: handles and lengths are
// 32-bit words, and the file grows below this limit.
inline constexpr uint32_t kPersOffsetLimit = 0xFFFE0000u;
// While open, the store keeps the file written (with zeros) ahead of its
// data, so that the data lands in space the file system has already
// allocated and marked written, and a flush carries the data alone. The
// zeros behind the end mark are never read. The file is extended by a
// quarter of its data each time, never less than the smaller nor more than
// the larger of these steps.
inline constexpr uint32_t kPersGrowStep = 0x20000;
inline constexpr uint32_t kPersLargestGrowStep = 0x800000;

#pragma pack(push, 1)
struct StoreHeader {
  uint32_t State;     // 0: one of the header states
  uint32_t LogStart;  // 4: offset of the log's start mark while a log is open or complete
  uint32_t Version;   // 8: 2
};
static_assert(sizeof(StoreHeader) == 12);

struct StoreRecordHeader {
  uint32_t Type;   // 0
  uint32_t Map;    // 4: map group, 0 for records copied by the last load
  uint32_t L1;     // 8: length of the first data
  uint32_t L2;     // 12: length of the second data
  uint32_t Stamp;  // 16: time kept for the record's owner
  char Name[48];   // 20: queue-manager, queue or holding queue name
};
static_assert(sizeof(StoreRecordHeader) == 68);

struct StoreMark {
  uint32_t Mark;  // 0: PERS_END_MARK, PERS_LOG_START or PERS_LOG_END
  uint32_t Zero;  // 4: 0
};
static_assert(sizeof(StoreMark) == 8);

struct LogEntry {
  uint32_t Type;    // 0: PERS_TYPE_MESSAGE (commit) or PERS_TYPE_FREE (delete)
  uint32_t Handle;  // 4: the record concerned
};
static_assert(sizeof(LogEntry) == 8);
#pragma pack(pop)

inline constexpr uint32_t kStoreHeaderSize = sizeof(StoreHeader);
inline constexpr uint32_t kRecordHeaderSize = sizeof(StoreRecordHeader);
inline constexpr uint32_t kMarkSize = sizeof(StoreMark);

// Little-endian words, independent of the host's byte order.
inline void StoreLe32(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
  out[2] = static_cast<unsigned char>(value >> 16);
  out[3] = static_cast<unsigned char>(value >> 24);
}
inline uint32_t LoadLe32(const unsigned char* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

// Encodes (decodes) a record header at `bytes` (68 bytes).
inline void EncodeRecordHeader(const StoreRecordHeader& head, unsigned char* bytes) {
  StoreLe32(bytes + 0, head.Type);
  StoreLe32(bytes + 4, head.Map);
  StoreLe32(bytes + 8, head.L1);
  StoreLe32(bytes + 12, head.L2);
  StoreLe32(bytes + 16, head.Stamp);
  std::memcpy(bytes + 20, head.Name, sizeof head.Name);
}
inline StoreRecordHeader DecodeRecordHeader(const unsigned char* bytes) {
  StoreRecordHeader head;
  head.Type = LoadLe32(bytes + 0);
  head.Map = LoadLe32(bytes + 4);
  head.L1 = LoadLe32(bytes + 8);
  head.L2 = LoadLe32(bytes + 12);
  head.Stamp = LoadLe32(bytes + 16);
  std::memcpy(head.Name, bytes + 20, sizeof head.Name);
  return head;
}
// Two words (a header's first two fields, a mark or a log entry).
inline void EncodePair(uint32_t first, uint32_t second, unsigned char* bytes) {
  StoreLe32(bytes, first);
  StoreLe32(bytes + 4, second);
}

// Encodes a file header of this version at `bytes` (12 bytes).
inline void EncodeStoreHeader(uint32_t state, uint32_t log_start, unsigned char* bytes) {
  EncodePair(state, log_start, bytes);
  StoreLe32(bytes + 8, kPersVersion);
}

// True when a log entry of `entry_type` may name a record of `record_type`:
// a commit names an uncommitted or (applied before) a committed message, a
// delete names a message or (applied before) a free record.
inline bool LogEntryFits(uint32_t entry_type, uint32_t record_type) {
  switch (entry_type) {
    case PERS_TYPE_MESSAGE: return record_type == PERS_TYPE_UNCOMMITTED || record_type == PERS_TYPE_MESSAGE;
    case PERS_TYPE_FREE: return record_type == PERS_TYPE_MESSAGE || record_type == PERS_TYPE_FREE;
    default: return false;
  }
}

// True when a record of a live type has lengths its type allows.
inline bool RecordLengthsFit(uint32_t type, uint32_t l1, uint32_t l2) {
  switch (type) {
    case PERS_TYPE_QMGR: return l1 == kQMgrRecordLength && l2 == 0;
    case PERS_TYPE_QUEUE:
      return (l1 == kLocalQueueRecordLength || l1 == kAliasQueueRecordLength ||
              l1 == kRemoteQueueRecordLength) && l2 == 0;
    case PERS_TYPE_MESSAGE:
    case PERS_TYPE_UNCOMMITTED: return l1 == kMessageDescriptorLength && l2 <= kMaxStoredMessageLength;
    default: return false;
  }
}

}  // namespace yk::kernel
