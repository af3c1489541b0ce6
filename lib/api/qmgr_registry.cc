#include "lib/api/qmgr_registry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "lib/os/registry.h"

namespace yk::api {
namespace {

// Reads record `slot` into a zeroed 480-byte buffer; false when it is
// missing or marked deleted.
bool ReadRecord(const os::RegistryKey& key, uint32_t slot, char* record) {
  char value_name[32];
  std::snprintf(value_name, sizeof value_name, "QueueManager_%u", static_cast<unsigned>(slot));
  std::memset(record, 0, kQMgrRecordSize);
  auto value = key.QueryValue(value_name);
  if (!value) return false;
  std::memcpy(record, value->bytes.data(),
              value->bytes.size() < kQMgrRecordSize ? value->bytes.size() : kQMgrRecordSize);
  uint32_t deleted;
  std::memcpy(&deleted, record + kQMgrRecordDeleteMarkOffset, sizeof deleted);
  return deleted == 0;
}

}  // namespace

bool ReadDefaultQMgrName(char* name48) {
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::Read);
  if (!key) return false;
  uint32_t index = 0;
  if (auto value = key.QueryValue("ActiveQueueManager"); value && value->bytes.size() == 4) {
    std::memcpy(&index, value->bytes.data(), 4);
  }
  char record[kQMgrRecordSize];
  if (!ReadRecord(key, index & 0xffff, record)) return false;
  std::memset(name48, ' ', 4);
  const size_t length = strnlen(record, 48);
  std::memcpy(name48, record, length);
  return true;
}

bool LookupQMgrDirectory(const char* name48, char* directory, size_t size) {
  if (size == 0) return false;
  directory[0] = '\0';
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::Read);
  if (!key) return false;
  const uint32_t last = key.QueryDword("LastQueueManagerIndex").value_or(0) & 0xffff;
  char record[kQMgrRecordSize];
  for (uint32_t slot = 0; slot <= last; ++slot) {
    if (!ReadRecord(key, slot, record) || std::memcmp(record, name48, 48) != 0) continue;
    const char* text = record + kQMgrRecordDirectoryOffset;
    const size_t room = kQMgrRecordSize - kQMgrRecordDirectoryOffset;
    const size_t length = strnlen(text, room);
    if (length == room || length >= size) return false;
    for (size_t i = 0; i < length; ++i) directory[i] = text[i] == '\\' ? '/' : text[i];
    directory[length] = '\0';
    return true;
  }
  return false;
}

}  // namespace yk::api
