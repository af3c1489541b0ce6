// Finding a queue manager's directory in the registry records the
// configuration library keeps.
//
// Under the product key (os::kProductKey), "LastQueueManagerIndex" (32-bit)
// is the highest slot in use and "QueueManager_%d" (binary, 480 bytes) the
// record of each slot: bytes 0-47 the queue-manager name blank-padded to 48
// characters, from byte 114 the directory as NUL-terminated text ending
// with a separator, bytes 428-431 a delete mark (non-zero: the record counts
// as absent). The kernel only reads these values; it never writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace yk::kernel {

inline constexpr size_t kQMgrRegistryRecordSize = 480;
inline constexpr size_t kQMgrRegistryNameOffset = 0;
inline constexpr size_t kQMgrRegistryDirectoryOffset = 114;
inline constexpr size_t kQMgrRegistryDeleteMarkOffset = 428;

// The longest directory text the kernel takes (its callers hold 247 bytes
// with the NUL). A longer text is refused, never cut: a cut path would name
// another directory.
inline constexpr size_t kMaxQMgrDirectoryLength = 246;

// Results of LookupQMgrPath.
inline constexpr int kQMgrPathFound = 0;
inline constexpr int kQMgrPathNotFound = 2;

// Looks up the first live record (slots 0 to the low 16 bits of
// "LastQueueManagerIndex"; slot 0 alone when that value is missing) whose 48
// name bytes equal `name48` byte for byte. On success `directory` holds its
// directory as a file path prefix: backslashes become '/', and it ends with
// '/'. kQMgrPathNotFound, with an empty `directory`, when there is no such
// record, the product key cannot be read, or the record's directory is
// empty, not terminated within the record, or longer than
// kMaxQMgrDirectoryLength.
int LookupQMgrPath(const char* name48, std::string* directory);

}  // namespace yk::kernel
