#include "lib/config/config_store.h"

#include <mutex>
#include <set>
#include <unordered_map>

#include "lib/common/trace/trace_client.h"
#include "lib/config/run_journal.h"
#include "lib/os/directory.h"
#include "lib/os/file_system.h"
#include "lib/os/installation.h"

namespace yk::config {
namespace {

// Serialises every use of the product key by this library across the
// installation's processes.
constexpr char kLockName[] = "zykCONFIG_STORE_MUTEX";
// Holders never wait for anything but the registry and the file system;
// a wait this long means the lock is broken, and the call then fails.
constexpr int64_t kLockWaitMilliseconds = 60000;

constexpr uint16_t kEntryLine = 4;
constexpr uint16_t kExitLine = 8;

// The process's lock of the current installation (a test may switch
// installations, so it is opened again when the installation changed).
os::Mutex* TheLock() {
  static std::mutex guard;
  static std::string tag;
  static os::Mutex* lock = nullptr;
  std::lock_guard hold(guard);
  if (lock == nullptr || tag != os::InstallationTag()) {
    auto opened = os::Mutex::Create(kLockName);
    if (!opened) return nullptr;
    lock = new os::Mutex(std::move(opened));  // kept for the process's life
    tag = os::InstallationTag();
  }
  return lock;
}

// Copies the file `from` to `to` when `to` is missing, never leaving a
// partial copy. False when that failed.
bool CopyWhenMissing(const std::string& from, const std::string& to) {
  if (os::RealFileSystem().Exists(to).error != os::FileError::kNotFound) return true;
  const auto bytes = ReadWholeFile(from);
  return bytes && WriteFileWhole(to, *bytes);
}

// The command scripts shipped in the program directory that every queue
// manager's create plays: what an installer puts into "BaseDir". A copy
// that exists is kept (an administrator may have changed it).
void CopyShippedScripts(const std::string& base) {
  const std::string& programs = os::ProgramDir();
  CopyWhenMissing(programs + "/QMGRS/ZYKSCOMW.TST", base + "QMGRS/ZYKSCOMW.TST");
  if (os::MakeDirectory(base + "SAMPLES") == 0 || os::IsDirectory(base + "SAMPLES")) {
    CopyWhenMissing(programs + "/SAMPLES/ZYKSCOSW.TST", base + "SAMPLES/ZYKSCOSW.TST");
  }
}

// The present records of one list by name (blank-padded, 48 bytes).
class NameIndex {
 public:
  void Clear() {
    slots_.clear();
    names_.clear();
    free_from_.clear();
  }
  void Drop(uint16_t slot) {
    const auto named = names_.find(slot);
    if (named == names_.end()) return;
    // The name may be a proposal's candidate again.
    free_from_.clear();
    const auto same = slots_.find(named->second);
    same->second.erase(slot);
    if (same->second.empty()) slots_.erase(same);
    names_.erase(named);
  }
  void Put(uint16_t slot, const char* name48) {
    Drop(slot);
    std::string name(name48, kNameLength);
    slots_[name].insert(slot);
    names_.emplace(slot, std::move(name));
  }
  std::optional<uint16_t> First(const char* name48) const {
    const auto same = slots_.find(std::string(name48, kNameLength));
    if (same == slots_.end()) return std::nullopt;
    return *same->second.begin();
  }
  // The first of `base`, "base_1", "base_2", ... whose name field no
  // present record has. The candidates found taken stay taken until a
  // record goes, so the next proposal for the base starts after them.
  std::string FirstFree(const std::string& base) {
    uint32_t& from = free_from_[base];
    for (;; ++from) {
      std::string candidate = from == 0 ? base : base + "_" + std::to_string(from);
      std::string field = candidate.substr(0, kNameLength);
      field.resize(kNameLength, ' ');
      if (!First(field.c_str())) return candidate;
    }
  }

 private:
  std::unordered_map<std::string, std::set<uint16_t>> slots_;
  std::unordered_map<uint16_t, std::string> names_;
  std::unordered_map<std::string, uint32_t> free_from_;
};

struct RunIndex {
  std::mutex lock;
  bool open = false;
  bool built = false;
  std::string installation;  // the installation it was built of
  uint64_t version = 0;      // the registry's version it was built or kept at
  NameIndex qmgrs;
  NameIndex connections;
  std::set<uint16_t> autostart;
};

RunIndex& TheRunIndex() {
  static auto* index = new RunIndex;  // used until the process ends
  return *index;
}

// Enters what the bytes written into a slot of `list` mean for the index
// (null bytes: the value is gone). Called with the index's lock held.
void NoteSlot(RunIndex& index, const ListNames& list, uint32_t slot, const void* bytes, size_t size) {
  const auto at = static_cast<uint16_t>(slot);
  if (&list == &kQMgrList) {
    QueueManagerRecord record{};
    if (bytes != nullptr) std::memcpy(&record, bytes, std::min(size, sizeof record));
    if (bytes == nullptr || record.Deleted != 0) {
      index.qmgrs.Drop(at);
    } else {
      index.qmgrs.Put(at, record.Name);
    }
  } else if (&list == &kConnectionList) {
    ConnectionRecord record{};
    if (bytes != nullptr) std::memcpy(&record, bytes, std::min(size, sizeof record));
    const bool present = bytes != nullptr && record.Deleted == 0;
    if (present) {
      index.connections.Put(at, record.Name);
    } else {
      index.connections.Drop(at);
    }
    if (present && record.Autostart != 0) {
      index.autostart.insert(at);
    } else {
      index.autostart.erase(at);
    }
  }
}

// Keeps the index in step with a write of this process.
void NoteWrite(const ListNames& list, uint32_t slot, const void* bytes, size_t size) {
  RunIndex& index = TheRunIndex();
  std::lock_guard hold(index.lock);
  if (index.open && index.built) NoteSlot(index, list, slot, bytes, size);
}

// Builds the index when it is not current. Called with its lock held.
void MakeCurrent(RunIndex& index, ConfigStore& store) {
  const auto version = os::RegistryVersion();
  if (index.built && version && *version == index.version && index.installation == os::InstallationTag()) return;
  index.qmgrs.Clear();
  index.connections.Clear();
  index.autostart.clear();
  for (const ListNames* list : {&kQMgrList, &kConnectionList}) {
    const size_t size = list == &kQMgrList ? sizeof(QueueManagerRecord) : sizeof(ConnectionRecord);
    const size_t needed = list == &kQMgrList ? offsetof(QueueManagerRecord, Deleted) + sizeof(uint32_t)
                                             : offsetof(ConnectionRecord, Deleted) + sizeof(uint32_t);
    const uint32_t last = std::min<uint32_t>(store.Read16(list->last), kMaxSlot);
    for (uint32_t slot = 0; slot <= last; ++slot) {
      if (const auto bytes = ReadSlotBytes(store, *list, slot, size, needed)) {
        NoteSlot(index, *list, slot, bytes->data(), bytes->size());
      }
    }
  }
  // Without a version to compare, the index is not kept past this lookup.
  index.built = version.has_value();
  index.version = version.value_or(0);
  index.installation = os::InstallationTag();
}

// The index's answer for a name, or nullopt when no run index is open
// (`*indexed` false) or the name is not there.
std::optional<uint16_t> IndexedFind(ConfigStore& store, NameIndex RunIndex::*list, const char* name48,
                                    bool* indexed) {
  RunIndex& index = TheRunIndex();
  std::lock_guard hold(index.lock);
  *indexed = index.open;
  if (!index.open) return std::nullopt;
  MakeCurrent(index, store);
  return (index.*list).First(name48);
}

}  // namespace

void OpenRunIndex() {
  RunIndex& index = TheRunIndex();
  std::lock_guard hold(index.lock);
  index.open = true;
  index.built = false;
}

void CloseRunIndex() {
  RunIndex& index = TheRunIndex();
  std::lock_guard hold(index.lock);
  index.open = false;
  index.built = false;
  index.qmgrs.Clear();
  index.connections.Clear();
  index.autostart.clear();
}

void RefreshRunIndex() {
  RunIndex& index = TheRunIndex();
  std::lock_guard hold(index.lock);
  index.built = false;
}

std::optional<std::string> IndexedFreeConnectionName(ConfigStore& store, const std::string& base) {
  RunIndex& index = TheRunIndex();
  std::lock_guard hold(index.lock);
  if (!index.open) return std::nullopt;
  MakeCurrent(index, store);
  return index.connections.FirstFree(base);
}

std::optional<std::vector<uint16_t>> IndexedAutostartConnections(ConfigStore& store) {
  RunIndex& index = TheRunIndex();
  std::lock_guard hold(index.lock);
  if (!index.open) return std::nullopt;
  MakeCurrent(index, store);
  return std::vector<uint16_t>(index.autostart.begin(), index.autostart.end());
}

ConfigStore::ConfigStore() {
  lock_ = TheLock();
  locked_ = lock_ != nullptr && os::Succeeded(lock_->Wait(kLockWaitMilliseconds));
  if (!locked_) return;
  key_ = os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite);
  if (!key_) return;
  if (Read("NewInstall").value_or(0) != 0) FirstRun();
  SettleUnfinishedRun(*this);
}

ConfigStore::~ConfigStore() {
  if (locked_) lock_->Release();
}

std::optional<uint32_t> ConfigStore::Read(std::string_view name) const { return key_.QueryDword(name); }

std::optional<std::string> ConfigStore::BaseDir() const {
  // Only a folder of this installation, however it is reached: an
  // installation copied whole keeps the value of the one it was copied
  // from, whose queue managers' folders would then be made and emptied from
  // here, and a link in it could lead anywhere.
  auto base = key_.QueryStoredPath("BaseDir");
  if (!base || base->empty() || base->size() >= 260) return std::nullopt;
  if (base->back() != '/') base->push_back('/');
  const std::string home = os::HomeDir() + "/";
  if (base->compare(0, home.size(), home) != 0 || base->find("/./") != std::string::npos ||
      base->find("/../") != std::string::npos) {
    return std::nullopt;
  }
  return base;
}

// A reinstall sets "NewInstall" again over the records it keeps, so only
// missing counters are set. "NewInstall" is cleared last: a first run that
// fails part-way (QMGRS cannot be made) runs again on the next call, and
// the key is usable either way.
void ConfigStore::FirstRun() {
  bool done = true;
  for (const ListNames* list : {&kQMgrList, &kGroupList, &kConnectionList}) {
    for (const char* counter : {list->count, list->last}) {
      if (!Read(counter)) done = Write(counter, 0) && done;
    }
  }
  done = Write("ActiveConnection", 1) && done;
  done = Write("ChannelLogSize", 100) && done;
  const auto base = BaseDir();
  if (!base) return;
  const std::string folder = *base + "QMGRS";
  if (os::MakeDirectory(folder) != 0 && !os::IsDirectory(folder)) return;
  // A script that cannot be copied does not hold the first run up: the
  // create that misses it says so.
  CopyShippedScripts(*base);
  if (done) Write("NewInstall", 0);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::unique_ptr<os::File> file;
  uint64_t size = 0;
  if (!os::RealFileSystem().Open(path, os::OpenMode::kRead, os::AccessHint::kSequential, &file).ok() ||
      !file->Size(&size).ok()) {
    return std::nullopt;
  }
  std::string bytes(size, '\0');
  size_t done = 0;
  if (!file->Read(0, bytes.data(), bytes.size(), &done).ok() || done != bytes.size()) return std::nullopt;
  return bytes;
}

bool WriteFileWhole(const std::string& path, std::string_view bytes) {
  auto& files = os::RealFileSystem();
  const std::string temporary = path + ".new";
  std::unique_ptr<os::File> file;
  // Whatever lies at the temporary name (a copy a crash left, a link put
  // there) goes first: the copy is made afresh, never through a link.
  files.Remove(temporary);
  if (!os::OpenRegularFileNoLink(temporary, os::OpenMode::kCreateNew, &file).ok()) return false;
  const bool written = file->Write(0, bytes.data(), bytes.size()).ok() && file->Sync().ok();
  file.reset();
  if (!written || !files.Rename(temporary, path).ok()) {
    files.Remove(temporary);
    return false;
  }
  return true;
}

CallTrace::CallTrace(uint32_t handle, const char* name) : handle_(handle), name_(name) {
  if (handle_ != 0) KvrtTrcPrintf(handle_, 0, kEntryLine, "into    %s", name_);
}

void CallTrace::LeaveLine(const char* what, long long value) {
  if (handle_ != 0) KvrtTrcPrintf(handle_, 0, kExitLine, "leaving %s, %s=%lld", name_, what, value);
}

std::string SlotValueName(const ListNames& list, uint32_t slot) { return list.prefix + std::to_string(slot); }

std::optional<std::string> ReadSlotBytes(ConfigStore& store, const ListNames& list, uint32_t slot,
                                         size_t record_size, size_t needed) {
  auto value = store.key().QueryValue(SlotValueName(list, slot));
  if (!value || value->bytes.size() < needed) return std::nullopt;
  value->bytes.resize(record_size, '\0');
  return std::move(value->bytes);
}

bool WriteSlotBytes(ConfigStore& store, const ListNames& list, uint32_t slot, const void* record, size_t size) {
  NoteRunSlotChange(store, list, slot, false);
  if (store.key().SetBinary(SlotValueName(list, slot), std::string_view(static_cast<const char*>(record), size)) !=
      os::RegStatus::Ok) {
    return false;
  }
  NoteWrite(list, slot, record, size);
  return true;
}

namespace {

bool DeleteSlotValue(ConfigStore& store, const ListNames& list, uint32_t slot) {
  NoteRunSlotChange(store, list, slot, true);
  if (store.key().DeleteValue(SlotValueName(list, slot)) != os::RegStatus::Ok) return false;
  NoteWrite(list, slot, nullptr, 0);
  return true;
}

}  // namespace

// The record goes first and the counters after it; a record whose counter
// could not be raised is removed again, so a failure half-way leaves no
// visible trace. A slot that holds a value already is passed over: the
// highest-slot counter may have gone missing or been damaged under records
// it no longer covers, and an add must never write over one of them.
std::optional<uint16_t> AddSlotBytes(ConfigStore& store, const ListNames& list, const void* record, size_t size) {
  uint32_t slot = store.Read16(list.last) + 1u;
  while (slot <= kMaxSlot && store.key().QueryValue(SlotValueName(list, slot))) ++slot;
  if (slot > kMaxSlot) return std::nullopt;
  if (!WriteSlotBytes(store, list, slot, record, size)) return std::nullopt;
  if (!store.Write(list.last, slot)) {
    DeleteSlotValue(store, list, slot);
    return std::nullopt;
  }
  store.Write(list.count, store.Read16(list.count) + 1u);
  return static_cast<uint16_t>(slot);
}

uint16_t RemoveSlot(ConfigStore& store, const ListNames& list, uint32_t slot) {
  if (!DeleteSlotValue(store, list, slot)) return kFailed;
  const uint16_t count = store.Read16(list.count);
  if (count > 0) store.Write(list.count, count - 1u);
  return kDone;
}

bool AddId(GroupIds& ids, uint16_t index) {
  const auto free = std::find(ids.begin(), ids.end(), uint16_t{0});
  if (free == ids.end()) return false;
  *free = index;
  return true;
}

bool RemoveId(GroupIds& ids, uint16_t index) {
  const auto found = std::find(ids.begin(), ids.end(), index);
  if (found == ids.end()) return false;
  std::move(found + 1, ids.end(), found);
  ids.back() = 0;
  return true;
}

std::optional<uint16_t> FindQMgr(ConfigStore& store, const char* name48) {
  bool indexed = false;
  const auto found = IndexedFind(store, &RunIndex::qmgrs, name48, &indexed);
  if (indexed) return found;
  return FindRecord<QueueManagerRecord>(store, [&](const auto& record) { return SameName(record.Name, name48); });
}

std::optional<uint16_t> FindConnection(ConfigStore& store, const char* name48) {
  bool indexed = false;
  const auto found = IndexedFind(store, &RunIndex::connections, name48, &indexed);
  if (indexed) return found;
  return FindRecord<ConnectionRecord>(store, [&](const auto& record) { return SameName(record.Name, name48); });
}

std::optional<uint16_t> FindChannelGroup(ConfigStore& store, const char* qmgr48, const char* group48) {
  const auto qmgr = FindQMgr(store, qmgr48);
  if (!qmgr) return std::nullopt;
  const auto record = ReadPresent<QueueManagerRecord>(store, *qmgr);
  if (!record) return std::nullopt;
  for (uint16_t index : LoadIds(record->ChannelGroupIds)) {
    if (index == 0) continue;
    const auto group = ReadPresent<ChannelGroupRecord>(store, index);
    if (group && SameName(group->Name, group48)) return index;
  }
  return std::nullopt;
}

}  // namespace yk::config
