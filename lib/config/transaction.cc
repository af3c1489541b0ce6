// The soft-delete transaction of a definition-file run: its start (old
// indices cleared), its commit (marked records removed) and its discard
// (marks cleared, old indices put back).
#include <vector>

#include "lib/config/config_store.h"
#include "lib/config/provisioning.h"

using namespace yk::config;

namespace {

// The slots of the soft-deleted records of one list, collected before any
// is removed.
template <typename Record>
std::vector<uint16_t> MarkedSlots(ConfigStore& store) {
  std::vector<uint16_t> slots;
  uint16_t cursor = 0;
  while (const auto record = NextRecord<Record>(store, &cursor, true)) {
    if (record->Deleted != 0) slots.push_back(static_cast<uint16_t>(cursor - 1));
  }
  return slots;
}

template <typename Record>
void Unmark(ConfigStore& store) {
  ForEachRecord<Record>(store, true, [](uint16_t, Record& record) {
    if (record.Deleted == 0) return false;
    record.Deleted = 0;
    return true;
  });
}

}  // namespace

void yk::config::RemoveMarkedComponents(ConfigStore& store, std::vector<std::string>* folders_left) {
  for (uint16_t slot : MarkedSlots<QueueManagerRecord>(store)) HardDeleteQMgr(store, slot, folders_left);
  for (uint16_t slot : MarkedSlots<ChannelGroupRecord>(store)) HardDeleteChannelGroup(store, slot);
  for (uint16_t slot : MarkedSlots<ConnectionRecord>(store)) RemoveSlot(store, kConnectionList, slot);
}

void yk::config::FinishLeftReplaces(ConfigStore& store) {
  for (const uint16_t slot : MarkedSlots<ChannelGroupRecord>(store)) {
    const auto old = ReadSlot<ChannelGroupRecord>(store, slot);
    const auto replacement = old ? FindChannelGroup(store, old->QMgrName, old->Name) : std::nullopt;
    if (!replacement) continue;
    ForEachRecord<ConnectionRecord>(store, true, [&](uint16_t, ConnectionRecord& connection) {
      if (connection.ChannelGroupIndex != slot) return false;
      connection.ChannelGroupIndex = *replacement;
      return true;
    });
    HardDeleteChannelGroup(store, slot);
  }
  for (const uint16_t slot : MarkedSlots<ConnectionRecord>(store)) {
    const auto old = ReadSlot<ConnectionRecord>(store, slot);
    const auto replacement = old ? FindConnection(store, old->Name) : std::nullopt;
    if (!replacement) continue;
    MoveConnectionSlotReferences(0, slot, *replacement);
    RemoveSlot(store, kConnectionList, slot);
  }
}

void yk::config::ClearOldComponentIndices(ConfigStore& store) {
  ForEachRecord<QueueManagerRecord>(store, true, [](uint16_t, QueueManagerRecord& record) {
    if (LoadIds(record.OldChannelGroupIds) == GroupIds{}) return false;
    StoreIds(record.OldChannelGroupIds, GroupIds{});
    return true;
  });
  ForEachRecord<ConnectionRecord>(store, true, [](uint16_t, ConnectionRecord& record) {
    if (record.OldQMgrIndex == 0 && record.OldChannelGroupIndex == 0) return false;
    record.OldQMgrIndex = 0;
    record.OldChannelGroupIndex = 0;
    return true;
  });
}

extern "C" {

uint16_t ZYKURegResetOldComponentIndices(uint32_t trace) {
  CallTrace t(trace, "ZYKURegResetOldComponentIndices");
  ConfigStore store;
  if (!store.ok()) return t.Leave(kDone);
  ClearOldComponentIndices(store);
  return t.Leave(kDone);
}

uint16_t ZYKURegDeleteMarkedComponents(uint32_t trace) {
  CallTrace t(trace, "ZYKURegDeleteMarkedComponents");
  ConfigStore store;
  if (!store.ok()) return t.Leave(kDone);
  RemoveMarkedComponents(store);
  return t.Leave(kDone);
}

uint16_t ZYKURegUnmarkDeletedComponents(uint32_t trace) {
  CallTrace t(trace, "ZYKURegUnmarkDeletedComponents");
  ConfigStore store;
  if (!store.ok()) return t.Leave(kDone);
  Unmark<QueueManagerRecord>(store);
  Unmark<ChannelGroupRecord>(store);
  Unmark<ConnectionRecord>(store);
  return t.Leave(kDone);
}

// Puts back only references to records that still exist: a channel group
// or queue manager that the run created has been deleted by the discard,
// and its index must not come back. The old indices are cleared once they
// have been used, so the records read as they did before the run.
uint16_t ZYKURegRestoreOldComponentIndices(uint32_t trace) {
  CallTrace t(trace, "ZYKURegRestoreOldComponentIndices");
  ConfigStore store;
  if (!store.ok()) return t.Leave(kDone);
  ForEachRecord<QueueManagerRecord>(store, true, [&](uint16_t, QueueManagerRecord& record) {
    GroupIds ids = LoadIds(record.ChannelGroupIds);
    for (uint16_t old : LoadIds(record.OldChannelGroupIds)) {
      if (old == 0 || HasId(ids, old) || !ReadSlot<ChannelGroupRecord>(store, old)) continue;
      if (AddId(ids, old)) ++record.ChannelGroupCount;
    }
    StoreIds(record.ChannelGroupIds, ids);
    StoreIds(record.OldChannelGroupIds, GroupIds{});
    return true;
  });
  ForEachRecord<ConnectionRecord>(store, true, [&](uint16_t, ConnectionRecord& record) {
    if (record.OldQMgrIndex != 0 && ReadSlot<QueueManagerRecord>(store, record.OldQMgrIndex)) {
      record.QMgrIndex = record.OldQMgrIndex;
    }
    if (record.OldChannelGroupIndex != 0 && ReadSlot<ChannelGroupRecord>(store, record.OldChannelGroupIndex)) {
      record.ChannelGroupIndex = record.OldChannelGroupIndex;
    }
    record.OldQMgrIndex = 0;
    record.OldChannelGroupIndex = 0;
    return true;
  });
  return t.Leave(kDone);
}

}  // extern "C"
