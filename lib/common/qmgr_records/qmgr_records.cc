/*
 * Looks up queue-manager records by scanning the slots under the product key, and turns a found
 * record's directory into a path. The search by name and the read of the default record both go
 * through ReadLiveRecord, so one test decides what counts as a live record. FindQMgrDirectory
 * builds on the search and adds the checks on the text. The lookups open the key afresh on each
 * call, so they see changes made since the last one.
 */
#include "lib/common/qmgr_records/qmgr_records.h"

#include <algorithm>
#include <cstring>

#include "lib/os/installation.h"

namespace yk::qmgr_records {

std::string RecordValueName(uint32_t slot) { return "QueueManager_" + std::to_string(slot); }

std::optional<uint32_t> LastSlot(const os::RegistryKey& key) {
  if (const auto last = key.QueryDword(kLastIndexValue)) return *last & kMaxSlot;
  return std::nullopt;
}

std::optional<QueueManagerRecord> ReadLiveRecord(const os::RegistryKey& key, uint32_t slot) {
  const auto value = key.QueryValue(RecordValueName(slot));
  if (!value || value->bytes.size() < offsetof(QueueManagerRecord, Deleted) + sizeof(uint32_t))
    return std::nullopt;
  QueueManagerRecord record{};
  std::memcpy(&record, value->bytes.data(), std::min(value->bytes.size(), sizeof record));
  if (record.Deleted != 0) return std::nullopt;
  return record;
}

std::optional<FoundRecord> FindQMgrRecord(const char* name48) {
  const auto key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::Read);
  if (!key) return std::nullopt;
  const uint32_t last = LastSlot(key).value_or(0);
  // The counter is wider than 16 bits on purpose: with a last slot of 0xFFFF, a 16-bit one would
  // wrap to 0 and the loop would never end.
  for (uint32_t slot = 0; slot <= last; ++slot) {
    const auto record = ReadLiveRecord(key, slot);
    if (record && std::memcmp(record->Name, name48, kNameLength) == 0) return FoundRecord{slot, *record};
  }
  return std::nullopt;
}

std::optional<std::string> FindQMgrDirectory(const char* name48, std::string* problem) {
  const auto found = FindQMgrRecord(name48);
  if (!found) return std::nullopt;
  const char* text = found->record.Directory;
  const size_t length = strnlen(text, sizeof found->record.Directory);
  if (length == sizeof found->record.Directory) return std::nullopt;
  std::string directory(text, length);
  for (char& c : directory)
    if (c == '\\') c = '/';
  // An empty text is returned before the path check, so the caller gets an empty directory and no
  // problem text.
  if (directory.empty()) return directory;
  if (std::string why = os::StoredPathProblem(directory); !why.empty()) {
    if (problem != nullptr) *problem = std::move(why);
    return std::nullopt;
  }
  return directory;
}

std::optional<QueueManagerRecord> ReadActiveRecord() {
  const auto key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::Read);
  if (!key) return std::nullopt;
  uint32_t slot = 0;
  if (const auto value = key.QueryValue(kActiveValue); value && value->bytes.size() == sizeof slot)
    std::memcpy(&slot, value->bytes.data(), sizeof slot);
  return ReadLiveRecord(key, slot & kMaxSlot);
}

}  // namespace yk::qmgr_records
