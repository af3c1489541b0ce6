// Reading the configuration library's queue-manager records from the
// registry: the default (active) queue manager's name and a queue manager's
// directory by name. Every read opens the product key read-only; nothing is
// ever written here.
//
// Records ("QueueManager_%d", 480 bytes, under the product key): bytes 0-47
// the blank-padded name, from byte 114 the directory (NUL-terminated), bytes
// 428-431 the delete mark (non-zero: treated as absent).
#pragma once

#include <cstddef>
#include <cstdint>

namespace yk::api {

inline constexpr size_t kQMgrRecordSize = 480;
inline constexpr size_t kQMgrRecordDirectoryOffset = 114;
inline constexpr size_t kQMgrRecordDeleteMarkOffset = 428;
inline constexpr size_t kDirectoryBufferSize = 247;

// The default queue manager's name: the first four bytes of `name48` set to
// blanks, then the record's name (up to its NUL, at most 48 characters)
// over it, no NUL added. False (buffer untouched) when not available.
bool ReadDefaultQMgrName(char* name48);

// The directory of the first live record whose 48 name bytes equal
// `name48` (slots 0 to the low 16 bits of "LastQueueManagerIndex"; slot 0
// alone when that value is missing), as a file path prefix: backslashes
// become '/'. Written into `directory` with its NUL. False, with an empty
// `directory`, when there is no such record or its directory does not fit
// in `size` bytes (a cut path would name another directory). Reads the
// registry as the kernel's lookup does, so both find the same directory.
bool LookupQMgrDirectory(const char* name48, char* directory, size_t size);

}  // namespace yk::api
