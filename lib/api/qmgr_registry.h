// Reading the configuration library's queue-manager records from the
// registry for the application library: the default (active) queue
// manager's name and a queue manager's directory by name, in the buffers of
// the administration calls. The layout of the records and the search are
// shared with the kernel (lib/common/qmgr_records/qmgr_records.h), so both
// find the same directory. Nothing is ever written here.
#pragma once

#include <cstddef>

#include "lib/common/qmgr_records/qmgr_records.h"

namespace yk::api {

// The directory buffer of the administration calls, with its NUL.
inline constexpr size_t kDirectoryBufferSize = qmgr_records::kMaxDirectoryLength + 1;

// The default queue manager's name: the first four bytes of `name48` set to
// blanks, then the record's name (up to its NUL, at most 48 characters)
// over it, no NUL added. False (buffer untouched) when not available.
bool ReadDefaultQMgrName(char* name48);

// The directory of the first live record whose 48 name bytes equal
// `name48`, as a file path prefix: backslashes become '/'. Written into
// `directory` with its NUL. False, with an empty `directory`, when there is
// no such record or its directory does not fit in `size` bytes (a cut path
// would name another directory). An empty directory text is found as an
// empty `directory`.
bool LookupQMgrDirectory(const char* name48, char* directory, size_t size);

}  // namespace yk::api
