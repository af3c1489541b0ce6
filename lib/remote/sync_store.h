// Inside the channel library: the sync handle and the names and numbers of
// the sync store (sync_store.cc).
#pragma once

#include <cstdint>

#include "lib/remote/keyed_file.h"
#include "yk/ykmca.h"

namespace yk::mca {

inline constexpr char kSyncIndexName[] = "ZYKRSYNA.DAT";
inline constexpr char kSyncQueueName[] = "SYSTEM.CHANNEL.SYNCQ";
// The definition file's codes for an index that is missing or not a keyed
// record file.
inline constexpr uint32_t kSyncIndexNotFound = 0x20009518;
inline constexpr uint32_t kSyncIndexNotKeyed = 0x20009555;

// Trace function numbers (component 20).
enum : uint16_t {
  kFunctionOpenSync = 20,
  kFunctionCloseSync = 21,
  kFunctionWriteSync = 22,
  kFunctionReadSync = 23,
  kFunctionDeleteSync = 41,
};

// Queue-call values of the sync store.
inline constexpr int32_t kSyncOpenOptions = 0x3A;      // shared input, browse, output, inquire
inline constexpr uint32_t kSyncBrowse = 0x50;          // browse first, accept truncated
inline constexpr uint32_t kSyncRemoveUnderSyncpoint = 0x42;
inline constexpr uint32_t kSyncRemoveNow = 0x44;       // outside syncpoint, accept truncated
inline constexpr uint32_t kSyncPutUnderSyncpoint = 2;
inline constexpr uint32_t kSyncPutNow = 4;

}  // namespace yk::mca

// A sync handle. Kept in the memory of the process that opened it.
struct rrxSyncHandle {
  char EyeCatcher[4];          // "RSYN"; '?' first once closed
  uint32_t Word;               // 0
  yk::mca::rflFile* File;      // the index
  int32_t Hobj;                // SYSTEM.CHANNEL.SYNCQ
  uint32_t Cleared;            // 0 at open and after a delete
  uint32_t Update;             // 1 when opened for update
  // The number n of a key whose message n + 1 the caller knows is gone for
  // good (its removal committed), so that an in-doubt write for n puts
  // without removing n + 1 first; 0 when not known. Set through
  // yk::mca::NoteSyncSettled; every in-doubt write clears it.
  uint32_t SettledNumber;
};

namespace yk::mca {

// Tells the handle that the key numbered `number` has no message
// `number` + 1: the caller wrote its committed state (a write that removes
// n + 1) and committed that unit of work. Only a committed removal may be
// noted: a backed-out one brings the message back. Ignores a handle that is
// not open.
void NoteSyncSettled(rrxSyncHandle* handle, uint32_t number);

// Whether the message ids `record` counts lie inside the `length` bytes it
// was read as. A record read back is input: ids it counts but does not
// hold would name messages of the transmission queue it never listed.
inline bool ListedIdsFit(const rrxChannelSync& record, uint32_t length) {
  return record.MsgIdCount <= rrxSyncMaxMsgIds &&
         rrxSyncRecordBase + rrxSyncMsgIdLength * record.MsgIdCount <= length;
}

}  // namespace yk::mca
