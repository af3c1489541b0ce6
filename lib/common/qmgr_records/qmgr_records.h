// The queue-manager records of the registry, as the configuration library
// keeps them (QueueManagerRecord, yk/ykcfg.h), and the one way of reading
// them that the kernel and the application library share: they rely on the
// record's Name, Directory and Deleted only.
//
// Under the product key (os::kProductKey):
//   "QueueManager_<slot>"    binary, one QueueManagerRecord per slot
//   "LastQueueManagerIndex"  32-bit, its low 16 bits the highest slot in use
//   "ActiveQueueManager"     32-bit, its low 16 bits the default's slot
// A search covers slots 0 to the last slot, or slot 0 alone when
// "LastQueueManagerIndex" is missing. A value too short to hold the delete
// mark is not a record; a shorter one than the whole record is read as if
// zero-filled, a longer one as its first 480 bytes. A record with a
// non-zero delete mark counts as absent.
//
// Every read here opens the product key read-only and writes nothing; only
// the configuration library writes records (yk/ykcfg.h). The functions keep
// no state and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/os/registry.h"
#include "yk/ykcfg.h"

namespace yk::qmgr_records {

inline constexpr size_t kNameLength = 48;
inline constexpr uint32_t kMaxSlot = 0xFFFF;
inline constexpr const char* kLastIndexValue = "LastQueueManagerIndex";
inline constexpr const char* kActiveValue = "ActiveQueueManager";

// The longest directory text (with its trailing separator) the kernel and
// the application library take: both hold it in 247 bytes with its NUL. A
// longer text is refused, never cut: a cut path would name another
// directory.
inline constexpr size_t kMaxDirectoryLength = 246;

// "QueueManager_<slot>".
std::string RecordValueName(uint32_t slot);

// The highest slot a search covers, or nullopt when "LastQueueManagerIndex"
// is missing (then slot 0 alone is searched).
std::optional<uint32_t> LastSlot(const os::RegistryKey& key);

// The record of `slot` when there is one and it is not marked deleted.
std::optional<QueueManagerRecord> ReadLiveRecord(const os::RegistryKey& key, uint32_t slot);

// The first live record whose 48 name bytes equal `name48` byte for byte,
// with its slot; nullopt when there is none or the product key cannot be
// read.
struct FoundRecord {
  uint32_t slot = 0;
  QueueManagerRecord record{};
};
std::optional<FoundRecord> FindQMgrRecord(const char* name48);

// The directory of the queue manager `name48` (FindQMgrRecord) as a file
// path prefix: its text with backslashes turned into '/', nothing added or
// cut. nullopt when there is no such record, when its directory text has
// no NUL within its field, or when it leads outside the installation
// (os::StoredPathProblem; the reason then in `*problem` when given): a
// record is input, and the store, the logs and the error records of the
// queue manager go to its directory. The text may be empty or longer than
// kMaxDirectoryLength: each caller refuses what it cannot take.
std::optional<std::string> FindQMgrDirectory(const char* name48, std::string* problem = nullptr);

// The record of the default queue manager: the slot named by the low 16
// bits of "ActiveQueueManager" (a 4-byte value; slot 0 when it is missing
// or of another size). nullopt when that record is missing or deleted, or
// the product key cannot be read.
std::optional<QueueManagerRecord> ReadActiveRecord();

}  // namespace yk::qmgr_records
