/*
 * Turns a queue manager's 48-byte name into a path prefix ending in '/', storing it in the output
 * only after the record's directory passes both checks.
 */
#include "lib/kernel/qmgr_registry.h"

#include "lib/common/qmgr_records/qmgr_records.h"

namespace yk::kernel {

int LookupQMgrPath(const char* name48, std::string* directory, std::string* problem) {
  directory->clear();
  auto found = qmgr_records::FindQMgrDirectory(name48, problem);
  if (!found || found->empty()) return kQMgrPathNotFound;
  if (found->back() != '/') *found += '/';
  if (found->size() > qmgr_records::kMaxDirectoryLength) return kQMgrPathNotFound;
  *directory = std::move(*found);
  return kQMgrPathFound;
}

}  // namespace yk::kernel
