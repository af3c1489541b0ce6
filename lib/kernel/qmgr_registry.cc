#include "lib/kernel/qmgr_registry.h"

#include <cstdio>
#include <cstring>

#include "lib/os/registry.h"

namespace yk::kernel {
namespace {

// The directory text of a record: empty when it is not usable.
std::string DirectoryOf(const std::string& record) {
  const char* text = record.data() + kQMgrRegistryDirectoryOffset;
  const size_t room = kQMgrRegistryDeleteMarkOffset - kQMgrRegistryDirectoryOffset;
  const size_t length = strnlen(text, room);
  if (length == room || length == 0) return {};  // no NUL inside the record, or no directory
  std::string directory(text, length);
  for (char& c : directory)
    if (c == '\\') c = '/';
  if (directory.back() != '/') directory += '/';
  if (directory.size() > kMaxQMgrDirectoryLength) return {};
  return directory;
}

}  // namespace

int LookupQMgrPath(const char* name48, std::string* directory) {
  directory->clear();
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey, os::RegAccess::Read);
  if (!key) return kQMgrPathNotFound;
  const uint32_t last = key.QueryDword("LastQueueManagerIndex").value_or(0) & 0xFFFF;
  for (uint32_t slot = 0; slot <= last; ++slot) {
    char valueName[32];
    std::snprintf(valueName, sizeof valueName, "QueueManager_%u", static_cast<unsigned>(slot));
    auto value = key.QueryValue(valueName);
    // A value too short to hold the delete mark is not a record.
    if (!value || value->bytes.size() < kQMgrRegistryDeleteMarkOffset + 4) continue;
    std::string record = std::move(value->bytes);
    record.resize(kQMgrRegistryRecordSize, '\0');
    uint32_t deleteMark;
    std::memcpy(&deleteMark, record.data() + kQMgrRegistryDeleteMarkOffset, 4);
    if (deleteMark != 0) continue;
    if (std::memcmp(record.data() + kQMgrRegistryNameOffset, name48, 48) != 0) continue;
    *directory = DirectoryOf(record);
    return directory->empty() ? kQMgrPathNotFound : kQMgrPathFound;
  }
  return kQMgrPathNotFound;
}

}  // namespace yk::kernel
