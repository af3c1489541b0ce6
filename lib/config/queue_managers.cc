// The queue-manager records: their exports, the directory made for a new
// queue manager, and the hard delete that removes it again.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/config/record_calls.h"
#include "lib/config/run_journal.h"
#include "lib/os/directory.h"
#include "lib/os/installation.h"

namespace yk::config {
namespace {

// Add's own failure code: no directory could be made, so no slot was written either.
constexpr uint16_t kNoDirectory = 5;
constexpr uint16_t kInUse = 6;
// Suffixes are printed with three digits, so one name gets at most 1001 tries: the plain folder,
// then ".000" to ".999".
constexpr int kMaxSuffix = 999;

// The name without trailing blanks, made one path component that only it
// maps to: "/" and "%" become "%2F" and "%25", any byte no name may hold
// "%XX", and in a name of only dots each dot "%2E" (so "." and ".." never
// name QMGRS or its parent).
std::string FolderOf(const char* name48) {
  size_t length = kNameLength;
  while (length > 0 && name48[length - 1] == ' ') --length;
  const std::string_view name(name48, length);
  // An empty or all-blank name also counts as only dots, but the loop below then adds nothing and
  // the result is "", which MakeQMgrDirectory refuses.
  const bool only_dots = name.find_first_not_of('.') == std::string_view::npos;
  std::string folder;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // "A/B" becomes "A%2FB" and ".." becomes "%2E%2E", while "A.B" stays as it is. "%" must be
    // escaped too, or a queue manager named "A%2FB" would share the folder of "A/B".
    if (byte == '/' || byte == '%' || (byte == '.' && only_dots) || ZYKUValidateQueueManagerNameChar(&c) == 0) {
      char escaped[4];
      // The unsigned byte keeps this at two hex digits, so "%", the digits and the NUL fill the
      // four bytes exactly; a negative char would print as FFFFFFxx and be cut off.
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      folder += escaped;
    } else {
      folder += c;
    }
  }
  return folder;
}


// Makes the queue manager's directory; its path with a trailing '/', or ""
// when none could be made.
std::string MakeQMgrDirectory(ConfigStore& store, const char* name48) {
  const auto base = store.BaseDir();
  const std::string folder = FolderOf(name48);
  if (!base || folder.empty()) return "";
  const std::string path = *base + "QMGRS/" + folder;
  // QMGRS may be a link that leads out of the installation.
  if (!os::StoredPathProblem(path).empty()) return "";
  // Making the directory is itself the test whether the name is taken, so two processes cannot
  // both get the same one. If "A" exists, for example left by an earlier queue manager, the next
  // tries are "A.000" and "A.001".
  for (int suffix = -1; suffix <= kMaxSuffix; ++suffix) {
    std::string candidate = path;
    if (suffix >= 0) {
      char text[8];
      std::snprintf(text, sizeof text, ".%03d", suffix);
      candidate += text;
    }
    // The extra 1 is the trailing '/' that the returned path carries and the record stores.
    if (candidate.size() + 1 > kMaxDirectoryLength) return "";
    const int error = os::MakeDirectory(candidate);
    if (error == 0) return candidate + "/";
    if (error != EEXIST) return "";  // no suffix helps: QMGRS is missing or not writable
  }
  return "";
}

}  // namespace

// Turns a stored Directory back into a folder path without the trailing '/', or "" unless it is
// exactly one entry directly below this installation's QMGRS. Callers delete what this returns, so
// a record that points elsewhere must yield "" and leave its directory alone.
std::string QMgrFolder(ConfigStore& store, const QueueManagerRecord& record) {
  const std::string directory(record.Directory, strnlen(record.Directory, sizeof record.Directory));
  const auto base = store.BaseDir();
  if (!base) return "";
  const std::string parent = *base + "QMGRS/";
  // At least one character must stand between the parent and the final '/': with the parent
  // "/y/QMGRS/" (9 characters), "/y/QMGRS/A/" (11) passes and "/y/QMGRS//" (10) does not.
  if (directory.size() <= parent.size() + 1 || directory.compare(0, parent.size(), parent) != 0 ||
      directory.back() != '/') {
    return "";
  }
  const std::string folder = directory.substr(parent.size(), directory.size() - parent.size() - 1);
  if (folder == "." || folder == ".." || folder.find('/') != std::string::npos) return "";
  return parent + folder;
}

// Removes the channel groups first, then the folder, and the record last, because the group ids
// and the folder's path are known only from the record. A folder that QMgrFolder rejects is left
// on disk and the record still goes.
uint16_t HardDeleteQMgr(ConfigStore& store, uint16_t index, std::vector<std::string>* folders_left) {
  const auto record = ReadSlot<QueueManagerRecord>(store, index);
  if (!record) return kFailed;
  for (uint16_t group : LoadIds(record->ChannelGroupIds)) {
    if (group != 0) HardDeleteChannelGroup(store, group);
  }
  if (const std::string folder = QMgrFolder(store, *record); !folder.empty()) {
    // With a list, the folder stays on disk and its removal passes to the caller; without one it
    // is removed at once and cannot be brought back.
    if (folders_left != nullptr) {
      folders_left->push_back(folder);
    } else {
      RemoveQMgrFolder(folder);
    }
  }
  return RemoveSlot(store, kQMgrList, index);
}

}  // namespace yk::config

using namespace yk::config;

extern "C" {

uint16_t ZYKURegGetNoOfQueueManagers(uint32_t trace, uint16_t* count) {
  CallTrace t(trace, "ZYKURegGetNoOfQueueManagers");
  ConfigStore store;
  if (!store.ok() || count == nullptr) return t.Leave(kFailed);
  *count = store.Read16(kQMgrList.count);
  return t.Leave(kDone);
}

// Makes the directory before the slot, since the record stores its path. The caller's Directory,
// group list and delete mark are overwritten in place, so on success the caller can read the
// chosen path from its own record.
uint16_t ZYKURegAddQueueManager(uint32_t trace, QueueManagerRecord* record) {
  CallTrace t(trace, "ZYKURegAddQueueManager");
  ConfigStore store;
  if (!store.ok() || record == nullptr) return t.Leave(kFailed);
  const std::string directory = MakeQMgrDirectory(store, record->Name);
  if (directory.empty()) return t.Leave(kNoDirectory);
  std::memset(record->Directory, 0, sizeof record->Directory);
  std::memcpy(record->Directory, directory.data(), directory.size());
  record->ChannelGroupCount = 0;
  std::memset(record->ChannelGroupIds, 0, sizeof record->ChannelGroupIds);
  record->Deleted = 0;
  // Stored works on a copy: the script chain is zeroed in the slot but stays in the caller's
  // record.
  if (!AddSlot(store, Stored(*record))) {
    // Without this, a retry would find the plain folder taken and end up in one with a suffix.
    yk::os::RemoveDirectoryFiles(directory);
    return t.Leave(kFailed);
  }
  return t.Leave(kDone);
}

uint16_t ZYKURegGetQueueManagerIndex(uint32_t trace, const char* name48, uint16_t* index) {
  CallTrace t(trace, "ZYKURegGetQueueManagerIndex");
  ConfigStore store;
  if (!store.ok() || name48 == nullptr || index == nullptr) return t.Leave(kFailed);
  const auto found = FindQMgr(store, name48);
  if (!found) return t.Leave(kFailed);
  *index = *found;
  return t.Leave(kDone);
}

uint16_t ZYKURegGetQueueManager(uint32_t trace, uint16_t index, QueueManagerRecord* record) {
  return GetRecordCall(trace, "ZYKURegGetQueueManager", index, record);
}

uint16_t ZYKURegGetNextQM(uint32_t trace, uint16_t* cursor, QueueManagerRecord* record, int32_t with_deleted) {
  return GetNextCall(trace, "ZYKURegGetNextQM", cursor, record, with_deleted);
}

uint16_t ZYKURegGetNextQueueManager(uint32_t trace, uint16_t* cursor, QueueManagerRecord* record) {
  return ZYKURegGetNextQM(trace, cursor, record, 0);
}

// Replaces the whole record, including its Directory, group ids and delete mark, so a caller
// should read the record, change it and pass it back.
uint16_t ZYKURegUpdateQueueManager(uint32_t trace, uint16_t index, const QueueManagerRecord* record) {
  return UpdateCall(trace, "ZYKURegUpdateQueueManager", index, record);
}

uint16_t ZYKURegDeleteQueueManager(uint32_t trace, uint16_t index, int32_t hard) {
  CallTrace t(trace, "ZYKURegDeleteQueueManager");
  ConfigStore store;
  if (!store.ok()) return t.Leave(kFailed);
  // No list is passed, so the folder goes right away. The soft delete below only sets the mark and
  // keeps groups, folder and slot, which lets MakePresentAgain reverse it.
  if (hard != 0) return t.Leave(HardDeleteQMgr(store, index));
  return t.Leave(SoftDelete<QueueManagerRecord>(store, index, kFailed));
}

uint16_t ZYKUIniGetQueueManagerPath(uint32_t trace, const char* name48, char* buffer, uint16_t size) {
  CallTrace t(trace, "ZYKUIniGetQueueManagerPath");
  constexpr uint16_t kNotFound = 2;
  if (buffer == nullptr || size == 0) return t.Leave(kNotFound);
  // From here on, every failure leaves the caller an empty string.
  buffer[0] = '\0';
  ConfigStore store;
  if (!store.ok() || name48 == nullptr) return t.Leave(kNotFound);
  const auto index = FindQMgr(store, name48);
  if (!index) return t.Leave(kNotFound);
  const auto record = ReadSlot<QueueManagerRecord>(store, *index);
  const size_t length = strnlen(record->Directory, sizeof record->Directory);
  // A Directory without a NUL in its field is refused, as is a buffer without room for the NUL: a
  // path of 20 characters needs a size of at least 21.
  if (length == sizeof record->Directory || length >= size) return t.Leave(kNotFound);
  // The callers open the files of the directory: one elsewhere is not the
  // queue manager's.
  if (length > 0 && !yk::os::StoredPathProblem(std::string(record->Directory, length)).empty()) {
    return t.Leave(kNotFound);
  }
  std::memcpy(buffer, record->Directory, length + 1);
  return t.Leave(kDone);
}

uint16_t ZYKURegIsQueueManagerInUse(uint32_t trace, uint16_t index, uint16_t* connection) {
  CallTrace t(trace, "ZYKURegIsQueueManagerInUse");
  ConfigStore store;
  if (!store.ok()) return t.Leave(kDone);
  const auto user = FindRecord<ConnectionRecord>(store, [&](const auto& record) { return record.QMgrIndex == index; });
  if (!user) return t.Leave(kDone);
  // Written only when a connection uses the queue manager; otherwise the caller's value stays
  // untouched.
  if (connection != nullptr) *connection = *user;
  return t.Leave(kInUse);
}

uint16_t ZYKURegUpdateQueueManagerReferences(uint32_t trace, uint16_t old_index, uint16_t new_index) {
  CallTrace t(trace, "ZYKURegUpdateQueueManagerReferences");
  ConfigStore store;
  if (!store.ok()) return t.Leave(kDone);
  ForEachRecord<ConnectionRecord>(store, false, [&](uint16_t, ConnectionRecord& record) {
    // The result tells ForEachRecord whether to write the record back, so connections of other
    // queue managers are not rewritten.
    if (record.QMgrIndex != old_index) return false;
    // Only the first move is remembered: after 3 to 5 and then 5 to 7, QMgrIndex is 7 and
    // OldQMgrIndex still 3. Index 0 means that no old one is held.
    if (record.OldQMgrIndex == 0) record.OldQMgrIndex = old_index;
    record.QMgrIndex = new_index;
    return true;
  });
  return t.Leave(kDone);
}

}  // extern "C"
