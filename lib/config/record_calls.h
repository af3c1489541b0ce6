// The exports that read, enumerate, rewrite and soft-delete a record work
// the same way for all three lists; each export calls one of these with
// its own name (for the trace) and record type.
#pragma once

#include "lib/config/config_store.h"

namespace yk::config {

// What is stored of a record: a queue manager's create request holds a
// process-local chain of scripts that means nothing outside the caller.
inline QueueManagerRecord Stored(QueueManagerRecord record) {
  record.UserScripts = 0;
  return record;
}
inline ChannelGroupRecord Stored(const ChannelGroupRecord& record) { return record; }
inline ConnectionRecord Stored(const ConnectionRecord& record) { return record; }

// The record of `index` (zeroed first): kDone, or kFailed when the slot is
// missing or soft-deleted (a soft-deleted record is still copied out).
template <typename Record>
uint16_t GetRecordCall(uint32_t trace, const char* call, uint16_t index, Record* record) {
  CallTrace t(trace, call);
  if (record == nullptr) return t.Leave(kFailed);
  *record = {};
  ConfigStore store;
  if (!store.ok()) return t.Leave(kFailed);
  const auto found = ReadSlot<Record>(store, index);
  if (!found) return t.Leave(kFailed);
  *record = *found;
  return t.Leave(found->Deleted != 0 ? kFailed : kDone);
}

// The next record at or after `*cursor` (NextRecord); the out-record is
// zeroed first.
template <typename Record>
uint16_t GetNextCall(uint32_t trace, const char* call, uint16_t* cursor, Record* record, int32_t with_deleted) {
  CallTrace t(trace, call);
  if (cursor == nullptr || record == nullptr) return t.Leave(kFailed);
  *record = {};
  ConfigStore store;
  if (!store.ok()) return t.Leave(kFailed);
  const auto found = NextRecord<Record>(store, cursor, with_deleted != 0);
  if (!found) return t.Leave(kFailed);
  *record = *found;
  return t.Leave(kDone);
}

// Rewrites the record of an existing slot; kFailed when the slot is
// missing, so an update never makes a record that no add counted.
template <typename Record>
uint16_t UpdateCall(uint32_t trace, const char* call, uint16_t index, const Record* record) {
  CallTrace t(trace, call);
  ConfigStore store;
  if (!store.ok() || record == nullptr || !ReadSlot<Record>(store, index)) return t.Leave(kFailed);
  return t.Leave(WriteSlot(store, index, Stored(*record)) ? kDone : kFailed);
}

// Sets the delete mark of slot `index`; `missing` when there is no record.
template <typename Record>
uint16_t SoftDelete(ConfigStore& store, uint16_t index, uint16_t missing) {
  auto record = ReadSlot<Record>(store, index);
  if (!record) return missing;
  record->Deleted = 1;
  return WriteSlot(store, index, *record) ? kDone : kFailed;
}

}  // namespace yk::config
