// The shared channel status table, inside the channel library: the claim of
// an entry, the initiator check, the status notice, and the pieces the
// table's operations share (the status mutex protocol, the entry scan, the
// copy of a definition into an entry).
//
// The table lives in the memory set "ZYKRSTAT" of the caller's pool
// (memory_set.h). Its first block holds the table (rrxStatusTableHeader,
// the initiator slots, then the entries) and carries the status mutex; a
// second 2-byte block carries the file mutex that guards the channel
// definition and sync files. The first process that attaches with create
// sizes the table from its qm.ini (MAXINITIATORS, MAXCHANNELS); every later
// process uses that size.
//
// A work area's attachment is usable only on the thread that attached it,
// because the memory set's and the mutexes' records are kept per thread.
#pragma once

#include <cstdint>

#include "yk/ykmca.h"

namespace yk::mca {

inline constexpr uint32_t kStatusEntrySize = sizeof(rrxStatusEntry);
inline constexpr const char kStatusSetName[] = "ZYKRSTAT";
inline constexpr const char kChannelWindowClass[] = "zykChannelWindowClass";
inline constexpr const char kChannelNotStartedMessage[] = "ZYKChannelNotStarted";
// The fixed message rrxWinChannelStatus posts to the process's channel window.
inline constexpr uint32_t kChannelStatusMessage = 0x0400 + 0x1005;

// Trace function numbers (component 20).
enum : uint16_t {
  kFunctionAccessStatusTable = 9,
  kFunctionReleaseStatusTable = 11,
  kFunctionAccessStatusEntry = 12,
  kFunctionGetNextStatusEntry = 14,
  kFunctionReleaseStatusEntry = 16,
  kFunctionAddStatusEntry = 27,
  kFunctionDeleteStatusEntry = 28,
  kFunctionCheckInitiators = 127,
  kFunctionGetHwndFromClass = 134,
  kFunctionWinChannelStatus = 136,
  kFunctionInitStatusTable = 140,
};

// The status mutex protocol for one operation on a work area: attaches
// when the work area is not attached, takes the status mutex when the work
// area does not hold it yet (depth 0) and counts the depth; the destructor
// gives back one level and releases the mutex when the outermost holder
// ends. So an operation called while the caller holds the mutex through the
// same work area neither takes nor releases it.
class StatusMutexHold {
 public:
  StatusMutexHold() = default;
  ~StatusMutexHold();
  StatusMutexHold(const StatusMutexHold&) = delete;
  StatusMutexHold& operator=(const StatusMutexHold&) = delete;

  // 0 when held; else the attach's code (recorded, except rrcE_NOT_FOUND and
  // lrcE_RESOURCE_PROBLEM) or rrcE_STATUS_TABLE_ERROR (recorded) when the
  // mutex could not be taken.
  uint32_t Acquire(rrxWorkArea* work, int32_t create);
  // Gives the level back now instead of at the end (idempotent).
  void Release();

 private:
  rrxWorkArea* work_ = nullptr;
};

// The entries of an attached table, in order: Next() gives each entry from
// FirstEntryOffset up to EndOffset. A table whose header's offsets do not
// lie inside its block, or an entry without "RSTE", is corruption: Next()
// records rrcE_STATUS_TABLE_CORRUPT, writes a first-failure record with a
// dump of the entry (at most `dump_length` bytes, within the block) and
// gives null with corrupt() true.
class EntryScan {
 public:
  EntryScan(rrxWorkArea* work, uint16_t function, uint32_t dump_length = kStatusEntrySize);
  rrxStatusEntry* Next();
  bool corrupt() const { return corrupt_; }
  // Offset of an entry from the start of the table.
  uint32_t OffsetOf(const rrxStatusEntry* entry) const;
  // After an entry without "RSTE": ends the table before it (EndOffset).
  void CutAtBadEntry();

 private:
  rrxWorkArea* work_;
  rrxStatusTableHeader* table_;
  uint16_t function_;
  uint32_t dump_length_;
  uint32_t offset_ = 0;
  uint32_t end_ = 0;
  bool corrupt_ = false;
  bool bad_entry_ = false;
};

// Bytes of the attached table's block, which no read of the table passes.
uint32_t TableCapacity(const rrxStatusTableHeader* table);

// Copies a caller's definition into a status entry's copy. The user id and
// the password are blanked in the copy, so no secret ever lies in shared
// memory, and the exit-list addresses are 0.
void CopyDefinitionIntoEntry(rrxOldChannelDef* copy, const rrxOldChannelDef& definition);

// True when the entry's channel name equals the 20 characters given.
bool SameChannel(const rrxStatusEntry& entry, const char* channel_name);

// The status evaluation of a look-up or iteration (rrxGetChanErrStat
// without outputs): corrects the entry's running flag and state.
void EvaluateStatus(rrxChannelStatus* status);

// The channel event "not activated" (reason 2296) for a claim refused by
// the active-channel limit. Called without the status mutex held: the put
// goes to the queue manager.
void PutChannelNotActivatedEvent(const rrxOldChannelDef& definition, rrxWorkArea* work);

// Takes the file mutex named in the attached work area (`timeout_ms` as
// xcsRequestMutexSem). A thread that has no record of it (it attached before
// the file-mutex block existed, or the work area was attached on another
// thread) opens it by its slot first. Result as xcsRequestMutexSem.
uint32_t RequestFileMutex(rrxWorkArea* work, int32_t timeout_ms);
uint32_t ReleaseFileMutex(rrxWorkArea* work);

// The file mutex of an attached work area, held until the end of the scope.
// Take() gives 0 when held (also after an owner that died), else the
// mutex's code unrecorded: each file records it as its own error.
class FileMutexHold {
 public:
  FileMutexHold() = default;
  ~FileMutexHold() {
    if (work_ != nullptr) ReleaseFileMutex(work_);
  }
  FileMutexHold(const FileMutexHold&) = delete;
  FileMutexHold& operator=(const FileMutexHold&) = delete;

  uint32_t Take(rrxWorkArea* work);

 private:
  rrxWorkArea* work_ = nullptr;
};

// For the channel start and stop, which hold the status mutex through
// `work`: the channel's entry in use, or a new one made for it (filled as
// a claim fills it, not running, STOPPED, full retry counts, no process).
// Null when the table is full (rrcE_STATUS_TABLE_FULL recorded) or corrupt.
rrxStatusEntry* ControlEntry(const rrxOldChannelDef& definition, rrxWorkArea* work);

// The current time in seconds since 1970.
uint32_t NowSeconds();

}  // namespace yk::mca

extern "C" {

// Claims the status entry of a channel for a start (kind 1 this side
// initiates, 2 this side responds) and returns it in `*entry`. A running
// entry of the same sender, server, receiver or requester channel refuses
// with rrcE_CHANNEL_IN_USE; a responding start of a DISABLED channel with
// rrcE_CHANNEL_DISABLED; a full table with rrcE_STATUS_TABLE_FULL (after the
// status mutex is released, the name goes to CommBuffer.NotStartedChannel
// and "ZYKChannelNotStarted" is sent to the administration window). Over the
// active-channel limit the entry is still returned, STARTING, with
// rrcE_CHANNEL_NOT_ACTIVATED and the limit as insert 1. A client-connection
// definition gets a private entry that is never placed in the table.
uint32_t rriAddStatusEntry(const rrxOldChannelDef* definition, int32_t start_kind,
                           rrxStatusEntry** entry, rrxWorkArea* work);
// Does nothing: entries stay in use until rrxInitStatusTable. Returns 0.
uint32_t rriDeleteStatusEntry(rrxStatusEntry* entry, rrxWorkArea* work);
// The initiator slot to use: the first slot in use whose last put lies
// before reference + 5 seconds, else the one with the latest put (`*flag`
// 1); null when no slot is in use. 0 or the attach's code.
uint32_t rriCheckInitiators(rrxInitiatorSlot** slot, int32_t reference_time, int32_t* flag,
                            rrxWorkArea* work);
// Posts WM_CHANNEL (0x1405, wParam, 0) to the calling process's channel
// window, when it has one. Returns 0.
uint32_t rrxWinChannelStatus(uint32_t wParam);

}  // extern "C"
