// Finding a queue manager's directory in the registry records the
// configuration library keeps (lib/common/qmgr_records/qmgr_records.h holds
// their layout and the search). The kernel only reads these values; it never
// writes them.
#pragma once

#include <string>

namespace yk::kernel {

// Results of LookupQMgrPath.
inline constexpr int kQMgrPathFound = 0;
inline constexpr int kQMgrPathNotFound = 2;

// Looks up the first live record whose 48 name bytes equal `name48` byte
// for byte (qmgr_records::FindQMgrDirectory). On success `directory` holds
// its directory as a file path prefix: backslashes become '/', and it ends
// with '/'. kQMgrPathNotFound, with an empty `directory`, when there is no
// such record, the product key cannot be read, or the record's directory is
// empty, not terminated within the record, or longer (with its separator)
// than qmgr_records::kMaxDirectoryLength, or leads outside the
// installation (then `*problem`, when given, says so).
int LookupQMgrPath(const char* name48, std::string* directory, std::string* problem = nullptr);

}  // namespace yk::kernel
