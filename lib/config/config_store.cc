#include "lib/config/config_store.h"

#include <mutex>

#include "lib/common/trace/trace_client.h"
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

// Copies the file `from` to `to` when `to` is missing: written under a
// temporary name and renamed, so `to` is never a partial copy. False when
// that failed.
bool CopyWhenMissing(const std::string& from, const std::string& to) {
  auto& files = os::RealFileSystem();
  if (files.Exists(to).error != os::FileError::kNotFound) return true;
  std::unique_ptr<os::File> source;
  uint64_t size = 0;
  if (!files.Open(from, os::OpenMode::kRead, os::AccessHint::kSequential, &source).ok() ||
      !source->Size(&size).ok()) {
    return false;
  }
  std::string bytes(size, '\0');
  size_t done = 0;
  if (!source->Read(0, bytes.data(), bytes.size(), &done).ok() || done != bytes.size()) return false;
  const std::string temporary = to + ".new";
  std::unique_ptr<os::File> target;
  if (!files.Open(temporary, os::OpenMode::kCreateTruncate, os::AccessHint::kSequential, &target).ok()) return false;
  const bool written = target->Write(0, bytes.data(), bytes.size()).ok() && target->Sync().ok();
  target.reset();
  if (!written || !files.Rename(temporary, to).ok()) {
    files.Remove(temporary);
    return false;
  }
  return true;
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

}  // namespace

ConfigStore::ConfigStore() {
  lock_ = TheLock();
  locked_ = lock_ != nullptr && os::Succeeded(lock_->Wait(kLockWaitMilliseconds));
  if (!locked_) return;
  key_ = os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite);
  if (key_ && Read("NewInstall").value_or(0) != 0) FirstRun();
}

ConfigStore::~ConfigStore() {
  if (locked_) lock_->Release();
}

std::optional<uint32_t> ConfigStore::Read(std::string_view name) const { return key_.QueryDword(name); }

std::optional<std::string> ConfigStore::BaseDir() const {
  auto base = key_.QueryString("BaseDir");
  if (!base || base->empty() || base->size() >= 260) return std::nullopt;
  if (base->back() != '/') base->push_back('/');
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
  return store.key().SetBinary(SlotValueName(list, slot), std::string_view(static_cast<const char*>(record), size)) ==
         os::RegStatus::Ok;
}

// The record goes first and the counters after it: a record beyond the
// highest slot is invisible and taken over by the next add, so a failure
// half-way leaves no visible trace.
std::optional<uint16_t> AddSlotBytes(ConfigStore& store, const ListNames& list, const void* record, size_t size) {
  const uint32_t last = store.Read16(list.last);
  if (last >= kMaxSlot) return std::nullopt;
  const uint32_t slot = last + 1;
  if (!WriteSlotBytes(store, list, slot, record, size)) return std::nullopt;
  if (!store.Write(list.last, slot)) {
    store.key().DeleteValue(SlotValueName(list, slot));
    return std::nullopt;
  }
  store.Write(list.count, store.Read16(list.count) + 1u);
  return static_cast<uint16_t>(slot);
}

uint16_t RemoveSlot(ConfigStore& store, const ListNames& list, uint32_t slot) {
  if (store.key().DeleteValue(SlotValueName(list, slot)) != os::RegStatus::Ok) return kFailed;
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
  return FindRecord<QueueManagerRecord>(store, [&](const auto& record) { return SameName(record.Name, name48); });
}

std::optional<uint16_t> FindConnection(ConfigStore& store, const char* name48) {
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
