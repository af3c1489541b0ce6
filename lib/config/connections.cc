// The connection records.
#include "lib/config/record_calls.h"

using namespace yk::config;

namespace {

// Keeps the connection records in their numbered slots: adding resolves queue manager and channel
// group names to slot numbers, a lookup goes from name to slot, and the other calls read, change,
// remove or walk slots. The exports with a body of their own hold the configuration lock through a
// ConfigStore for that one call, so a slot number is not protected between two calls.
constexpr uint16_t kNoQMgr = 2;
constexpr uint16_t kNoChannelGroup = 3;

}  // namespace

extern "C" {

// A missing count value reads as 0 and still gives kDone.
uint16_t ZYKURegGetNoOfConnections(uint32_t trace, uint16_t* count) {
  CallTrace t(trace, "ZYKURegGetNoOfConnections");
  ConfigStore store;
  if (!store.ok() || count == nullptr) return t.Leave(kFailed);
  *count = store.Read16(kConnectionList.count);
  return t.Leave(kDone);
}

// Both names are resolved before the caller's record is touched: one not found returns 2 or 3 with
// nothing changed. A reference whose Has flag is 0 gets index 0.
uint16_t ZYKURegAddConnection(uint32_t trace, ConnectionRecord* record) {
  CallTrace t(trace, "ZYKURegAddConnection");
  ConfigStore store;
  if (!store.ok() || record == nullptr) return t.Leave(kFailed);
  uint16_t qmgr = 0;
  uint16_t group = 0;
  if (record->HasQMgr != 0) {
    const auto found = FindQMgr(store, record->QMgrName);
    if (!found) return t.Leave(kNoQMgr);
    qmgr = *found;
  }
  // The search covers the groups the named queue manager lists, so QMgrName matters here even when
  // HasQMgr is 0.
  if (record->HasChannelGroup != 0) {
    const auto found = FindChannelGroup(store, record->QMgrName, record->ChannelGroupName);
    if (!found) return t.Leave(kNoChannelGroup);
    group = *found;
  }
  record->QMgrIndex = qmgr;
  record->ChannelGroupIndex = group;
  record->Deleted = 0;
  return t.Leave(AddSlot(store, *record) ? kDone : kFailed);
}

uint16_t ZYKURegGetConnectionIndex(uint32_t trace, const char* name48, uint16_t* index) {
  CallTrace t(trace, "ZYKURegGetConnectionIndex");
  ConfigStore store;
  if (!store.ok() || name48 == nullptr || index == nullptr) return t.Leave(kFailed);
  const auto found = FindConnection(store, name48);
  if (!found) return t.Leave(kFailed);
  *index = *found;
  return t.Leave(kDone);
}

uint16_t ZYKURegGetConnection(uint32_t trace, uint16_t index, ConnectionRecord* record) {
  return GetRecordCall(trace, "ZYKURegGetConnection", index, record);
}

uint16_t ZYKURegGetNextCN(uint32_t trace, uint16_t* cursor, ConnectionRecord* record, int32_t with_deleted) {
  return GetNextCall(trace, "ZYKURegGetNextCN", cursor, record, with_deleted);
}

uint16_t ZYKURegGetNextConnection(uint32_t trace, uint16_t* cursor, ConnectionRecord* record) {
  return ZYKURegGetNextCN(trace, cursor, record, 0);
}

uint16_t ZYKURegUpdateConnection(uint32_t trace, uint16_t index, const ConnectionRecord* record) {
  return UpdateCall(trace, "ZYKURegUpdateConnection", index, record);
}

// A hard delete lowers the count at once; a soft one leaves the marked record in its slot until
// RemoveMarkedComponents.
uint16_t ZYKURegDeleteConnection(uint32_t trace, uint16_t index, int32_t hard) {
  CallTrace t(trace, "ZYKURegDeleteConnection");
  ConfigStore store;
  if (!store.ok()) return t.Leave(kFailed);
  if (hard != 0) return t.Leave(RemoveSlot(store, kConnectionList, index));
  return t.Leave(SoftDelete<ConnectionRecord>(store, index, kDone));
}

int32_t ZYKURegRemoveAutostartFromAllConnections(uint32_t trace) {
  CallTrace t(trace, "ZYKURegRemoveAutostartFromAllConnections");
  ConfigStore store;
  if (!store.ok()) return t.Leave(0);
  int32_t changed = 0;
  // Soft-deleted connections are not visited and keep their flag. The result is 1 however many
  // records changed.
  ForEachRecord<ConnectionRecord>(store, false, [&](uint16_t, ConnectionRecord& record) {
    if (record.Autostart == 0) return false;
    record.Autostart = 0;
    changed = 1;
    return true;
  });
  return t.Leave(changed);
}

}  // extern "C"
