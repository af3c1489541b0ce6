/*
 * Copies what the shared qmgr_records lookups find into the caller's plain char buffers, and turns
 * a record that is not found into false.
 */
#include "lib/api/qmgr_registry.h"

#include <cstring>
#include <string>

namespace yk::api {

bool ReadDefaultQMgrName(char* name48) {
  const auto record = qmgr_records::ReadActiveRecord();
  if (!record) return false;
  std::memset(name48, ' ', 4);
  std::memcpy(name48, record->Name, strnlen(record->Name, sizeof record->Name));
  return true;
}

bool LookupQMgrDirectory(const char* name48, char* directory, size_t size) {
  if (size == 0) return false;
  directory[0] = '\0';
  const auto found = qmgr_records::FindQMgrDirectory(name48);
  // `>=` because the NUL needs a byte too: 10 characters need a size of 11.
  if (!found || found->size() >= size) return false;
  std::memcpy(directory, found->c_str(), found->size() + 1);
  return true;
}

}  // namespace yk::api
