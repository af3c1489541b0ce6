// Inside the configuration library: the product key as each call opens it,
// the installation's configuration lock, the numbered record lists, and the
// internal operations that the record exports, the provisioning and the
// definition-file run share.
//
// A ConfigStore is one call's use of the product key: it takes the lock,
// opens the key for reading and writing (never creating it) and runs the
// first-run set-up when "NewInstall" asks for it. The lock is released when
// the ConfigStore goes. Functions taking a ConfigStore& expect it open and
// do not trace; the exports trace around them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/os/registry.h"
#include "lib/os/sync.h"
#include "yk/ykcfg.h"

namespace yk::config {

inline constexpr uint16_t kDone = 0;
inline constexpr uint16_t kFailed = 8;
inline constexpr size_t kNameLength = 48;
inline constexpr size_t kChannelNameLength = 20;
inline constexpr size_t kMaxGroupsPerQMgr = 16;
// The highest slot a record is given: the enumeration's cursor must be
// able to point past it.
inline constexpr uint32_t kMaxSlot = 0xFFFE;
// The longest directory the kernel and the application library take.
inline constexpr size_t kMaxDirectoryLength = 246;

class ConfigStore {
 public:
  // Takes the lock and opens the key; !ok() when either fails.
  ConfigStore();
  ~ConfigStore();
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  bool ok() const { return locked_ && static_cast<bool>(key_); }
  os::RegistryKey& key() { return key_; }

  // A DWORD value; nullopt when missing or of another type.
  std::optional<uint32_t> Read(std::string_view name) const;
  // Its low 16 bits; 0 when missing.
  uint16_t Read16(std::string_view name) const { return static_cast<uint16_t>(Read(name).value_or(0)); }
  bool Write(std::string_view name, uint32_t value) { return key_.SetDword(name, value) == os::RegStatus::Ok; }
  // "BaseDir" ending in '/'; nullopt when missing, longer than 260 bytes,
  // not written as a folder of the installation or leading out of it.
  std::optional<std::string> BaseDir() const;

 private:
  void FirstRun();

  os::Mutex* lock_ = nullptr;
  bool locked_ = false;
  os::RegistryKey key_;
};

// The bytes of the file at `path`; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Writes the file under a temporary name, makes it durable and renames it
// to `path` (0600 when new): a reader finds the old file or the new one,
// whole. False, with nothing changed, when that failed.
bool WriteFileWhole(const std::string& path, std::string_view bytes);

// Writes the entry and exit lines of one export call on a trace handle.
class CallTrace {
 public:
  CallTrace(uint32_t handle, const char* name);
  // Writes "leaving <name>, <what>=<value>" and returns the value.
  template <typename Value>
  Value Leave(Value value, const char* what = "rc") {
    LeaveLine(what, static_cast<long long>(value));
    return value;
  }
  uint32_t handle() const { return handle_; }

 private:
  void LeaveLine(const char* what, long long value);
  uint32_t handle_;
  const char* name_;
};

// One of the three numbered lists: "<prefix><n>" values, a count of the
// records present and the highest slot given.
struct ListNames {
  const char* prefix;
  const char* count;
  const char* last;
};
inline constexpr ListNames kQMgrList{"QueueManager_", "NumberOfQueueManagers", "LastQueueManagerIndex"};
inline constexpr ListNames kGroupList{"ChannelGroup_", "NumberOfChannelGroups", "LastChannelGroupIndex"};
inline constexpr ListNames kConnectionList{"Connection_", "NumberOfConnections", "LastConnectionIndex"};

template <typename Record>
constexpr const ListNames& NamesOf();
template <>
constexpr const ListNames& NamesOf<QueueManagerRecord>() { return kQMgrList; }
template <>
constexpr const ListNames& NamesOf<ChannelGroupRecord>() { return kGroupList; }
template <>
constexpr const ListNames& NamesOf<ConnectionRecord>() { return kConnectionList; }

std::string SlotValueName(const ListNames& list, uint32_t slot);

// The record of a slot, present or soft-deleted; nullopt when the value is
// missing or too short to hold the delete mark (a shorter value is read
// zero-filled, a longer one as its first bytes).
std::optional<std::string> ReadSlotBytes(ConfigStore& store, const ListNames& list, uint32_t slot,
                                         size_t record_size, size_t needed);
template <typename Record>
std::optional<Record> ReadSlot(ConfigStore& store, uint32_t slot) {
  const auto bytes = ReadSlotBytes(store, NamesOf<Record>(), slot, sizeof(Record),
                                   offsetof(Record, Deleted) + sizeof(uint32_t));
  if (!bytes) return std::nullopt;
  Record record{};
  std::memcpy(&record, bytes->data(), sizeof record);
  return record;
}
template <typename Record>
std::optional<Record> ReadPresent(ConfigStore& store, uint32_t slot) {
  auto record = ReadSlot<Record>(store, slot);
  if (record && record->Deleted != 0) return std::nullopt;
  return record;
}

bool WriteSlotBytes(ConfigStore& store, const ListNames& list, uint32_t slot, const void* record, size_t size);
template <typename Record>
bool WriteSlot(ConfigStore& store, uint32_t slot, const Record& record) {
  return WriteSlotBytes(store, NamesOf<Record>(), slot, &record, sizeof record);
}

// Writes the record into slot "last" + 1 and raises both counters; the new
// slot, or nullopt (nothing written) when the slots are used up or the
// record could not be written.
std::optional<uint16_t> AddSlotBytes(ConfigStore& store, const ListNames& list, const void* record, size_t size);
template <typename Record>
std::optional<uint16_t> AddSlot(ConfigStore& store, const Record& record) {
  return AddSlotBytes(store, NamesOf<Record>(), &record, sizeof record);
}

// Removes the value and lowers the count: kDone, or kFailed when the slot
// is missing (nothing changes) or the removal failed.
uint16_t RemoveSlot(ConfigStore& store, const ListNames& list, uint32_t slot);

// The next record at or after `*cursor` up to the highest slot, skipping
// soft-deleted ones unless `with_deleted`; the cursor is set past it.
// nullopt, cursor unchanged, when there is none.
template <typename Record>
std::optional<Record> NextRecord(ConfigStore& store, uint16_t* cursor, bool with_deleted) {
  // A slot above kMaxSlot (a hand-made one) is never returned: the cursor
  // past it would wrap to 0.
  const uint32_t last = std::min<uint32_t>(store.Read16(NamesOf<Record>().last), kMaxSlot);
  for (uint32_t slot = *cursor; slot <= last; ++slot) {
    auto record = with_deleted ? ReadSlot<Record>(store, slot) : ReadPresent<Record>(store, slot);
    if (!record) continue;
    *cursor = static_cast<uint16_t>(slot + 1);
    return record;
  }
  return std::nullopt;
}

// Calls `visit(slot, record)` for every record in slot order, soft-deleted
// ones included when `with_deleted`; `visit` returns true when it changed
// the record, which is then written back (a failing write does not stop
// the walk).
template <typename Record, typename Visit>
void ForEachRecord(ConfigStore& store, bool with_deleted, Visit visit) {
  uint16_t cursor = 0;
  while (auto record = NextRecord<Record>(store, &cursor, with_deleted)) {
    const uint16_t slot = static_cast<uint16_t>(cursor - 1);
    if (visit(slot, *record)) WriteSlot(store, slot, *record);
  }
}

// The slot of the first present record for which `match` holds.
template <typename Record, typename Match>
std::optional<uint16_t> FindRecord(ConfigStore& store, Match match) {
  uint16_t cursor = 0;
  while (const auto record = NextRecord<Record>(store, &cursor, false)) {
    if (match(*record)) return static_cast<uint16_t>(cursor - 1);
  }
  return std::nullopt;
}

// Slots of the first present record of that name (for a channel group:
// among those the present queue manager `qmgr48` lists).
std::optional<uint16_t> FindQMgr(ConfigStore& store, const char* name48);
std::optional<uint16_t> FindConnection(ConfigStore& store, const char* name48);

// The index of a definition-file run. While a run is open in this process,
// FindQMgr and FindConnection answer from an index of the present records
// by name instead of reading every record, and the present connections
// with Autostart are known without a walk, so a run's cost grows with its
// sections and not with their square. The library's own record writes keep
// the index current; once another process has changed the registry
// (os::RegistryVersion) the next lookup builds it again. Outside a run
// nothing is kept and every lookup reads the records.
void OpenRunIndex();
void CloseRunIndex();
// Drops what the index holds (the registry was written behind it); the
// next lookup builds it again.
void RefreshRunIndex();
// The first of `base`, "base_1", "base_2", ... that no present connection
// is named; nullopt when no run index is open.
std::optional<std::string> IndexedFreeConnectionName(ConfigStore& store, const std::string& base);
// The slots of the present connections with Autostart set, in slot order;
// nullopt when no run index is open (the caller walks the records).
std::optional<std::vector<uint16_t>> IndexedAutostartConnections(ConfigStore& store);
std::optional<uint16_t> FindChannelGroup(ConfigStore& store, const char* qmgr48, const char* group48);

// Hard deletes used inside the library (commit, queue-manager delete). A
// queue manager's folder is removed with its record, or, given
// `folders_left`, entered there for the caller to remove later.
uint16_t HardDeleteQMgr(ConfigStore& store, uint16_t index, std::vector<std::string>* folders_left = nullptr);
uint16_t HardDeleteChannelGroup(ConfigStore& store, uint16_t index);

// Removes every soft-deleted record: queue managers (with their channel
// groups and folders, see HardDeleteQMgr), channel groups, connections.
void RemoveMarkedComponents(ConfigStore& store, std::vector<std::string>* folders_left = nullptr);

// The folder of BaseDir + "QMGRS/" that the record's directory names, or
// "" when the directory is anything else (then nothing of it is removed).
std::string QMgrFolder(ConfigStore& store, const QueueManagerRecord& record);

// Removes `index` from the ChannelGroupIds of every queue manager (present
// or soft-deleted, so none keeps a dangling index), entering it into its
// OldChannelGroupIds unless there already.
void RemoveGroupFromQMgrs(ConfigStore& store, uint16_t index);

// A queue manager's 16 channel-group slots (ChannelGroupIds or
// OldChannelGroupIds), copied out of and back into the packed record.
using GroupIds = std::array<uint16_t, kMaxGroupsPerQMgr>;
inline GroupIds LoadIds(const uint16_t* field) {
  GroupIds ids;
  std::memcpy(ids.data(), field, sizeof ids);
  return ids;
}
inline void StoreIds(uint16_t* field, const GroupIds& ids) { std::memcpy(field, ids.data(), sizeof ids); }
inline bool HasId(const GroupIds& ids, uint16_t index) {
  return std::find(ids.begin(), ids.end(), index) != ids.end();
}
// Puts `index` into the first free slot; false when none is free.
bool AddId(GroupIds& ids, uint16_t index);
// Removes `index`, moving the later slots down; false when it is not there.
bool RemoveId(GroupIds& ids, uint16_t index);

// Blank-padded name field comparisons.
inline bool SameName(const char* a, const char* b, size_t width = kNameLength) {
  return std::memcmp(a, b, width) == 0;
}

}  // namespace yk::config

// Internal operations, with the trace handle first like the exports.
extern "C" {

uint16_t ZYKURegGetNextQM(uint32_t trace, uint16_t* cursor, QueueManagerRecord* record, int32_t with_deleted);
uint16_t ZYKURegGetNextCG(uint32_t trace, uint16_t* cursor, ChannelGroupRecord* record, int32_t with_deleted);
uint16_t ZYKURegGetNextCN(uint32_t trace, uint16_t* cursor, ConnectionRecord* record, int32_t with_deleted);
// 6 and the first present connection's index when one refers to the queue
// manager (channel group) `index`, else 0.
uint16_t ZYKURegIsQueueManagerInUse(uint32_t trace, uint16_t index, uint16_t* connection);
uint16_t ZYKURegIsChannelGroupInUse(uint32_t trace, uint16_t index, uint16_t* connection);
// Renumber the present connections' references from `old_index` to
// `new_index`, remembering the old one. 0.
uint16_t ZYKURegUpdateQueueManagerReferences(uint32_t trace, uint16_t old_index, uint16_t new_index);
uint16_t ZYKURegUpdateChannelGroupReferences(uint32_t trace, uint16_t old_index, uint16_t new_index);
uint16_t RemoveChanGFromAllQMgrs(uint32_t trace, uint16_t index);
// The steps of a definition-file run: start, discard (unmark, restore).
uint16_t ZYKURegResetOldComponentIndices(uint32_t trace);
uint16_t ZYKURegUnmarkDeletedComponents(uint32_t trace);
uint16_t ZYKURegRestoreOldComponentIndices(uint32_t trace);
// "Password" (12 characters, sealed) and "EnableLANVerify".
uint16_t ZYKURegSetPassword(uint32_t trace, const char* password);
uint16_t ZYKURegSetEnableRemoteVerify(uint32_t trace, uint32_t value);

}  // extern "C"
