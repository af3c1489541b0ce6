// The channel-group records and their place in the queue managers' lists.
#include <cstring>

#include "lib/config/record_calls.h"

namespace yk::config {
namespace {

// Returned when a queue manager has no room for another group, either by its counter or because
// its list has no free entry.
constexpr uint16_t kGroupsFull = 1;
constexpr uint16_t kInUse = 6;
// A successful end, not a failure: the channel was removed and the record written, and the group
// now has no channels.
constexpr uint16_t kGroupEmpty = 7;
constexpr size_t kChannelSlots = 8;
constexpr size_t kChannelSlotSize = 21;

}  // namespace

// Takes the group out of the list of each queue manager that has it and notes it in the old list.
// The caller passes its own store, so the work runs under the lock that store already holds. The
// callback's result says whether it changed the record.
void RemoveGroupFromQMgrs(ConfigStore& store, uint16_t index) {
  ForEachRecord<QueueManagerRecord>(store, true, [&](uint16_t, QueueManagerRecord& record) {
    GroupIds ids = LoadIds(record.ChannelGroupIds);
    // RemoveId closes the gap: 3, 5, 7, 0 without 5 becomes 3, 7, 0, 0.
    if (!RemoveId(ids, index)) return false;
    GroupIds old = LoadIds(record.OldChannelGroupIds);
    // The check keeps an index from being entered twice in the old list.
    if (!HasId(old, index)) AddId(old, index);
    StoreIds(record.ChannelGroupIds, ids);
    StoreIds(record.OldChannelGroupIds, old);
    // The counter is unsigned, so lowering it from 0 would wrap to 65535.
    if (record.ChannelGroupCount > 0) --record.ChannelGroupCount;
    return true;
  });
}

// The record goes first. If that fails the lists stay as they are, still naming a record that
// exists.
uint16_t HardDeleteChannelGroup(ConfigStore& store, uint16_t index) {
  const uint16_t code = RemoveSlot(store, kGroupList, index);
  if (code == kDone) RemoveGroupFromQMgrs(store, index);
  return code;
}

}  // namespace yk::config

using namespace yk::config;

extern "C" {

uint16_t ZYKURegGetNoOfChannelGroupsForAllQMgrs(uint32_t trace, uint16_t* count) {
  CallTrace t(trace, "ZYKURegGetNoOfChannelGroupsForAllQMgrs");
  ConfigStore store;
  if (!store.ok() || count == nullptr) return t.Leave(kFailed);
  *count = store.Read16(kGroupList.count);
  return t.Leave(kDone);
}

uint16_t ZYKURegGetNoOfChannelGroups(uint32_t trace, const char* qmgr48, uint16_t* count) {
  CallTrace t(trace, "ZYKURegGetNoOfChannelGroups");
  ConfigStore store;
  if (!store.ok() || qmgr48 == nullptr || count == nullptr) return t.Leave(kFailed);
  const auto index = FindQMgr(store, qmgr48);
  if (!index) return t.Leave(kFailed);
  *count = ReadSlot<QueueManagerRecord>(store, *index)->ChannelGroupCount;
  return t.Leave(kDone);
}

// The queue manager's list is rewritten only after the group's record is
// in place, so no queue manager ever lists a slot without a record.
uint16_t ZYKURegAddChannelGroup(uint32_t trace, ChannelGroupRecord* record) {
  CallTrace t(trace, "ZYKURegAddChannelGroup");
  ConfigStore store;
  if (!store.ok() || record == nullptr) return t.Leave(kFailed);
  const auto qmgr_index = FindQMgr(store, record->QMgrName);
  if (!qmgr_index) return t.Leave(kFailed);
  auto qmgr = ReadSlot<QueueManagerRecord>(store, *qmgr_index);
  GroupIds ids = LoadIds(qmgr->ChannelGroupIds);
  // AddId's result is not looked at below, so a free entry (an id of 0) must be certain here,
  // before the group is stored. Slot numbers start at 1, which leaves 0 to mark a free entry.
  if (qmgr->ChannelGroupCount >= kMaxGroupsPerQMgr || !HasId(ids, 0)) return t.Leave(kGroupsFull);
  // This changes the caller's record too.
  record->Deleted = 0;
  const auto index = AddSlot(store, *record);
  if (!index) return t.Leave(kFailed);
  AddId(ids, *index);
  StoreIds(qmgr->ChannelGroupIds, ids);
  ++qmgr->ChannelGroupCount;
  if (!WriteSlot(store, *qmgr_index, *qmgr)) {
    // The stored queue manager does not list the group yet, so removing the record undoes the add.
    // The highest-slot counter stays raised, and the next add takes a later slot.
    HardDeleteChannelGroup(store, *index);
    return t.Leave(kFailed);
  }
  return t.Leave(kDone);
}

uint16_t ZYKURegGetChannelGroupIndex(uint32_t trace, const char* qmgr48, const char* group48, uint16_t* index) {
  CallTrace t(trace, "ZYKURegGetChannelGroupIndex");
  ConfigStore store;
  if (!store.ok() || qmgr48 == nullptr || group48 == nullptr || index == nullptr) return t.Leave(kFailed);
  // The search covers only the groups this queue manager lists, so another one's group of the same
  // name is not found.
  const auto found = FindChannelGroup(store, qmgr48, group48);
  if (!found) return t.Leave(kFailed);
  *index = *found;
  return t.Leave(kDone);
}

uint16_t ZYKURegGetChannelGroup(uint32_t trace, uint16_t index, ChannelGroupRecord* record) {
  return GetRecordCall(trace, "ZYKURegGetChannelGroup", index, record);
}

uint16_t ZYKURegGetNextCG(uint32_t trace, uint16_t* cursor, ChannelGroupRecord* record, int32_t with_deleted) {
  return GetNextCall(trace, "ZYKURegGetNextCG", cursor, record, with_deleted);
}

// Traces appear under ZYKURegGetNextCG, which does the work.
uint16_t ZYKURegGetNextChannelGroup(uint32_t trace, uint16_t* cursor, ChannelGroupRecord* record) {
  return ZYKURegGetNextCG(trace, cursor, record, 0);
}

uint16_t ZYKURegUpdateChannelGroup(uint32_t trace, uint16_t index, const ChannelGroupRecord* record) {
  return UpdateCall(trace, "ZYKURegUpdateChannelGroup", index, record);
}

uint16_t ZYKURegDeleteChannelGroup(uint32_t trace, uint16_t index, int32_t hard) {
  CallTrace t(trace, "ZYKURegDeleteChannelGroup");
  ConfigStore store;
  if (!store.ok()) return t.Leave(kFailed);
  if (hard != 0) return t.Leave(HardDeleteChannelGroup(store, index));
  return t.Leave(SoftDelete<ChannelGroupRecord>(store, index, kDone));
}

uint16_t ZYKURegDeleteChannelFromChannelGroup(uint32_t trace, uint16_t index, const char* channel20) {
  CallTrace t(trace, "ZYKURegDeleteChannelFromChannelGroup");
  ConfigStore store;
  if (!store.ok() || channel20 == nullptr) return t.Leave(kFailed);
  auto record = ReadPresent<ChannelGroupRecord>(store, index);
  if (!record) return t.Leave(kFailed);
  // A stored count above the array's size is cut to it: 12 searches 8 slots.
  const size_t used = std::min<size_t>(record->ChannelCount, kChannelSlots);
  size_t at = 0;
  while (at < used && !SameName(record->Channels[at], channel20, kChannelNameLength)) ++at;
  // An empty group ends here as well, so the count below is at least 1 when it is lowered.
  if (at == used) return t.Leave(kFailed);
  --record->ChannelCount;
  // Keeps the used slots contiguous: removing slot 2 copies slots 3 to 7 into 2 to 6.
  for (size_t slot = at; slot + 1 < kChannelSlots; ++slot) {
    std::memcpy(record->Channels[slot], record->Channels[slot + 1], kChannelSlotSize);
  }
  // After the shift the last slot still repeats the name before it.
  std::memset(record->Channels[kChannelSlots - 1], 0, kChannelNameLength);
  if (!WriteSlot(store, index, *record)) return t.Leave(kFailed);
  return t.Leave(record->ChannelCount == 0 ? kGroupEmpty : kDone);
}

uint16_t ZYKURegIsChannelGroupInUse(uint32_t trace, uint16_t index, uint16_t* connection) {
  CallTrace t(trace, "ZYKURegIsChannelGroupInUse");
  ConfigStore store;
  if (!store.ok()) return t.Leave(kDone);
  const auto user = FindRecord<ConnectionRecord>(store, [&](const auto& record) { return record.ChannelGroupIndex == index; });
  if (!user) return t.Leave(kDone);
  // The caller may pass null when it needs only the answer.
  if (connection != nullptr) *connection = *user;
  return t.Leave(kInUse);
}

uint16_t ZYKURegUpdateChannelGroupReferences(uint32_t trace, uint16_t old_index, uint16_t new_index) {
  CallTrace t(trace, "ZYKURegUpdateChannelGroupReferences");
  ConfigStore store;
  if (!store.ok()) return t.Leave(kDone);
  ForEachRecord<ConnectionRecord>(store, false, [&](uint16_t, ConnectionRecord& record) {
    if (record.ChannelGroupIndex != old_index) return false;
    // Keeps the first index across repeated moves: from 3 to 5 and then to 8, the old index stays
    // 3.
    if (record.OldChannelGroupIndex == 0) record.OldChannelGroupIndex = old_index;
    record.ChannelGroupIndex = new_index;
    return true;
  });
  // Runs after the connections have moved. The new index is not entered in any list here; the
  // caller has to have it listed.
  RemoveGroupFromQMgrs(store, old_index);
  return t.Leave(kDone);
}

// Changes only the queue managers' lists; the group's record and the connections that use it stay.
uint16_t RemoveChanGFromAllQMgrs(uint32_t trace, uint16_t index) {
  CallTrace t(trace, "RemoveChanGFromAllQMgrs");
  ConfigStore store;
  if (store.ok()) RemoveGroupFromQMgrs(store, index);
  return t.Leave(kDone);
}

}  // extern "C"
