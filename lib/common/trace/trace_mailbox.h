// The trace mailbox: the byte layout of the named section "zykTRACE_BUFFER"
// through which every traced process hands one trace record at a time to the
// trace collector (the trace viewer), and the names of the objects and
// messages that guard it.
//
// The section is shared by processes built separately, so its layout is
// fixed here once: packed structs of fixed-width fields with their offsets.
// Writers (the trace client, trace_client.h) and the collector both include
// this header.
//
// Protocol, in short: the collector creates the mutex and the two events and
// publishes its process id and window in the section. A writer waits until
// it holds the mutex and the free event is set, copies its record into the
// section, resets the free event and posts "zykTRACE_WAKEUP" to the
// collector's window. The collector reads the record under the mutex and
// sets the free event again; for an open request it first writes the answer
// into the record and sets the return event, and the writer sets the free
// event after it has read the answer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yk::trace {

// Object and message names of the mailbox.
inline constexpr char kTraceBufferName[] = "zykTRACE_BUFFER";
inline constexpr char kTraceMutexName[] = "zykTRACE_BUF_MUTEX";
inline constexpr char kTraceFreeEventName[] = "zykTRACE_FREE_EVENT";
inline constexpr char kTraceReturnEventName[] = "zykTRACE_BUF_RETURN_EVENT";
inline constexpr char kTraceWakeupMessage[] = "zykTRACE_WAKEUP";
inline constexpr char kTracePidTidMessage[] = "zykTRACE_PIDTID";

// Bits of TraceRecord::Kind.
inline constexpr uint16_t kKindOpen = 1;
inline constexpr uint16_t kKindDirect = 2;
inline constexpr uint16_t kKindMessage = 4;
inline constexpr uint16_t kKindClose = 8;
inline constexpr uint16_t kKindChunk = 16;

// The kinds a record can have.
inline constexpr uint16_t kKindHandleOpen = kKindOpen;                    // 1
inline constexpr uint16_t kKindDirectOpen = kKindOpen | kKindDirect;      // 3
inline constexpr uint16_t kKindHandleText = kKindMessage;                 // 4
inline constexpr uint16_t kKindHandleChunk = kKindChunk;                  // 16
inline constexpr uint16_t kKindDirectText = kKindDirect;                  // 2
inline constexpr uint16_t kKindDirectChunk = kKindChunk | kKindDirect;    // 18
inline constexpr uint16_t kKindHandleClose = kKindClose;                  // 8
inline constexpr uint16_t kKindDirectClose = kKindClose | kKindDirect;    // 10

// Line flags of message records.
inline constexpr uint16_t kLineEntry = 4;
inline constexpr uint16_t kLineExit = 8;

// Sizes of the text fields, terminating NUL included.
inline constexpr size_t kTraceNameSize = 36;
inline constexpr size_t kTraceModuleSize = 64;
inline constexpr size_t kTraceTextSize = 1024;
inline constexpr size_t kTracePointCount = 16;
inline constexpr size_t kTracePointNameSize = 20;

#pragma pack(push, 1)

// Local time of a record, field by field.
struct TraceTime {
  uint16_t Year;          // 0
  uint16_t Month;         // 2
  uint16_t DayOfWeek;     // 4, 0 = Sunday
  uint16_t Day;           // 6
  uint16_t Hour;          // 8
  uint16_t Minute;        // 10
  uint16_t Second;        // 12
  uint16_t Milliseconds;  // 14
};
static_assert(sizeof(TraceTime) == 16);

// One record. Built zero-filled on the writer's stack, then copied whole
// into the mailbox. In open requests the 16 point names (20 bytes each) lie
// over TextLength and Text, at kPointNamesOffset; use PointNameAt.
struct TraceRecord {
  uint32_t Pid;                      // 0
  uint32_t Tid;                      // 4
  uint32_t Handle;                   // 8   collector's handle number; answer of an open
  uint32_t PointMask;                // 12  open requests: bit n = point n+1 on
  uint16_t Point;                    // 16  1..16 in records of a handle trace
  uint16_t Kind;                     // 18  kKind* bits
  uint16_t LineFlags;                // 20  entry/exit flags, or a chunk's offset
  uint16_t DirectId;                 // 22  direct trace id; answer of a direct open
  TraceTime Time;                    // 24
  char Name[kTraceNameSize];         // 40
  char Module[kTraceModuleSize];     // 76
  uint16_t TextLength;               // 140
  char Text[kTraceTextSize];         // 142
  uint8_t Reserved[2];               // 1166
};
static_assert(sizeof(TraceRecord) == 1168);
static_assert(offsetof(TraceRecord, Handle) == 8);
static_assert(offsetof(TraceRecord, PointMask) == 12);
static_assert(offsetof(TraceRecord, Point) == 16);
static_assert(offsetof(TraceRecord, Kind) == 18);
static_assert(offsetof(TraceRecord, LineFlags) == 20);
static_assert(offsetof(TraceRecord, DirectId) == 22);
static_assert(offsetof(TraceRecord, Time) == 24);
static_assert(offsetof(TraceRecord, Name) == 40);
static_assert(offsetof(TraceRecord, Module) == 76);
static_assert(offsetof(TraceRecord, TextLength) == 140);
static_assert(offsetof(TraceRecord, Text) == 142);
static_assert(offsetof(TraceRecord, Reserved) == 1166);

inline constexpr size_t kPointNamesOffset = 140;
static_assert(kPointNamesOffset + kTracePointCount * kTracePointNameSize <=
              offsetof(TraceRecord, Reserved));

// The whole named section.
struct TraceBuffer {
  uint32_t CollectorPid;     // 0  the running collector's process id, 0 when none
  uint32_t CollectorWindow;  // 4  its window, target of the two messages; 0 when none
  TraceRecord Record;        // 8
};
static_assert(sizeof(TraceBuffer) == 1176);
static_assert(offsetof(TraceBuffer, CollectorWindow) == 4);
static_assert(offsetof(TraceBuffer, Record) == 8);

#pragma pack(pop)

// Point name `index` (0..15) of an open request.
inline char* PointNameAt(TraceRecord& record, size_t index) {
  return reinterpret_cast<char*>(&record) + kPointNamesOffset + index * kTracePointNameSize;
}
inline const char* PointNameAt(const TraceRecord& record, size_t index) {
  return reinterpret_cast<const char*>(&record) + kPointNamesOffset + index * kTracePointNameSize;
}

}  // namespace yk::trace
