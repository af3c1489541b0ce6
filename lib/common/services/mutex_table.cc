// The shared mutex table.
//
// Besides its slot in the table, every mutex in use has a small named
// section, its name record ("ZYKXCS_MUTEX_SLOT_<slot>"), that holds the full
// name. Each process that has the mutex open keeps the record open too, so
// the record exists exactly as long as some live process has the mutex open:
// a slot whose record is gone belongs to processes that ended without
// closing (killed), and is reclaimed. The record also lets every process
// compare names in full, where the slot keeps only 8 characters.
#include "lib/common/services/mutex_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/services/control_block.h"
#include "lib/common/services/service_lock.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/common/services/xcs_detach.h"
#include "lib/common/services/xcs_trace.h"
#include "lib/os/process.h"
#include "lib/os/section.h"
#include "lib/os/sync.h"
#include "lib/os/thread.h"

namespace {

// The shared table says who owns each mutex, while waiting and exclusion are done by a system
// mutex that each process opens for itself. A handle is a slot number, the same in every process,
// but a thread can use it only after its own create or open has added a record for that thread.
// Opens are counted per thread in the local records and per process in the slot's OpenCount. The
// table guard covers both the table and the local state, except during a wait and the owner update
// after it. Clean-up at thread and process end gives up mutexes still owned.
constexpr size_t kNameRecordSize = 256;
constexpr uint16_t kSemaphorePoint = 6;
// The parts add up to 13 + 233 + 1 + 8 = 255 characters, which with the NUL fill the buffer of
// SystemName. A longer name would be cut and lose the slot digits that make it unique. The name
// record, 256 bytes, has room for it too.
constexpr size_t kLongestName = 233;  // "ZYKXCS_MUTEX_" + name + "_" + 8 digits in 255

// This process's one system handle of a mutex, shared by the records of all
// its threads, and the name record it keeps open with it.
struct ProcessMutex {
  // Shared, so that a thread waiting outside the guard keeps the system mutex alive even when the
  // process's entry is erased meanwhile.
  std::shared_ptr<yk::os::Mutex> os;
  yk::os::SharedSection name_record;
  std::string name;
};

// Local mutex control block: one per thread that opened a mutex.
struct LMCB {
  uint32_t Slot = 0;
  uint32_t OsHandle = 0;  // key of the process's ProcessMutex (the slot)
  uint32_t Tid = 0;
  uint32_t LocalOpenCount = 0;
};

// Per-process state; read and changed only under the table guard.
struct LocalState {
  std::map<uint32_t, ProcessMutex> handles;
  std::vector<LMCB> records;  // newest last
};

LocalState& Local() {
  static auto* state = new LocalState;  // outlives every thread's clean-up
  return *state;
}

uint32_t CurrentPid() { return static_cast<uint32_t>(yk::os::CurrentPid()); }
uint32_t CurrentTid() { return static_cast<uint32_t>(yk::os::CurrentTid()); }

MHCB* Table() { return static_cast<MHCB*>(yk::common::MutexTableMemory()); }

// Slots count from 1, which leaves 0 free to mean no mutex; slot s lies at index s - 1. The test
// must come before the index is formed, as 0 - 1 would wrap to a huge unsigned value.
bool ValidSlot(uint32_t slot) { return slot >= 1 && slot <= kMutexTableSlots; }

// The table guard ("ZYKXCS_MUTEX_MSR_MTX") for a scope.
struct TableGuard : yk::common::ServiceLock {
  TableGuard() : ServiceLock(yk::common::MutexTableGuard()) {}
};

// The slot number keeps system names apart even for equal or empty names: slot 5 gives
// "ZYKXCS_MUTEX_00000005" without a name and "ZYKXCS_MUTEX_ABC_00000005" with the name ABC. Create
// and open must build it from the same slot and full name, or they would reach different mutexes.
std::string SystemName(uint32_t slot, const std::string& name) {
  char buffer[256];
  if (name.empty()) {
    std::snprintf(buffer, sizeof buffer, "ZYKXCS_MUTEX_%8.8x", slot);
  } else {
    std::snprintf(buffer, sizeof buffer, "ZYKXCS_MUTEX_%s_%8.8x", name.c_str(), slot);
  }
  return buffer;
}

std::string NameRecordName(uint32_t slot) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "ZYKXCS_MUTEX_SLOT_%8.8x", slot);
  return buffer;
}

bool InUse(const MHCB& m) { return m.CreatorHandle != 0; }

void ClearOwner(MHCB& m) {
  m.OwnerPid = 0;
  m.OwnerTid = 0;
  m.RequestCount = 0;
}

// Both ids are compared because the table is shared by processes. A zero thread id means that
// nobody owns the mutex.
bool OwnedByCurrentThread(const MHCB& m) {
  return m.OwnerTid != 0 && m.OwnerTid == CurrentTid() && m.OwnerPid == CurrentPid();
}

// The full name of a slot in use, or nullopt when no live process has the
// mutex open any more; such a slot is freed here.
std::optional<std::string> LiveName(uint32_t slot) {
  auto& local = Local();
  // A mutex that this process has open is live by definition, so its name comes from local state
  // without opening the record.
  if (auto it = local.handles.find(slot); it != local.handles.end()) return it->second.name;
  auto record = yk::os::SharedSection::OpenExisting(NameRecordName(slot), kNameRecordSize);
  if (!record) {
    // Only a record that does not exist proves the slot dead. After any other error the slot stays
    // in use, though its name is reported as unknown.
    if (record.error() == ENOENT) std::memset(&Table()[slot - 1], 0, sizeof(MHCB));
    return std::nullopt;
  }
  const char* text = static_cast<const char*>(record.data());
  return std::string(text, strnlen(text, kNameRecordSize - 1));
}

// True when slot `slot` holds the mutex `name` of `pool`. Slots of dead
// processes met here are freed.
bool SlotHoldsName(uint32_t slot, uint32_t pool, const std::string& name) {
  MHCB& m = Table()[slot - 1];
  if (!InUse(m) || m.Pool != pool) return false;
  char prefix[8] = {};
  // Short names are padded with NULs to match the slot's field. The 8 bytes are only a cheap
  // filter before the record is opened: CHANNEL_ONE and CHANNEL_TWO share the prefix CHANNEL_ and
  // are told apart by the full comparison below.
  std::memcpy(prefix, name.data(), std::min(name.size(), sizeof prefix));
  if (std::memcmp(prefix, m.Name, sizeof prefix) != 0) return false;
  auto full = LiveName(slot);
  return full && *full == name;
}

// The pointer leads into the vector and is valid only until a record is added or erased, so it
// must be used at once and under the guard.
LMCB* FindRecord(uint32_t slot, uint32_t tid) {
  for (auto& r : Local().records) {
    if (r.Slot == slot && r.Tid == tid) return &r;
  }
  return nullptr;
}

void AddLMCB(uint32_t slot) {
  uint32_t tid = CurrentTid();
  if (LMCB* r = FindRecord(slot, tid)) {
    // A repeated open by the same thread only raises its count, so each open needs a close of its
    // own.
    ++r->LocalOpenCount;
    return;
  }
  Local().records.push_back(LMCB{slot, slot, tid, 1});
  // The thread's clean-up must run when it ends.
  yk::os::AttachCurrentThread();
}

bool DelLMCB(uint32_t slot) {
  auto& records = Local().records;
  uint32_t tid = CurrentTid();
  bool found = false;
  for (auto it = records.begin(); it != records.end();) {
    if (it->Slot == slot && it->Tid == tid) {
      found = true;
      if (--it->LocalOpenCount == 0) {
        it = records.erase(it);
        continue;
      }
    }
    ++it;
  }
  return found;
}

// Drops this process's system handle of a slot; frees the slot when no
// other process has the mutex open.
void DropProcessHandle(uint32_t slot) {
  // Erasing the entry also closes this process's name record. That must come before LiveName
  // below, which would otherwise find the local entry and take the mutex for live.
  Local().handles.erase(slot);
  MHCB& m = Table()[slot - 1];
  if (m.OpenCount > 0) --m.OpenCount;
  yk::common::trace::Line(kSemaphorePoint, "Global open count is now %lu",
                          static_cast<unsigned long>(m.OpenCount));
  char name[9] = {};
  // The name is copied out first, because LiveName zeroes the slot when no other process holds the
  // record.
  std::memcpy(name, m.Name, 8);
  if (!LiveName(slot)) yk::common::trace::Line(kSemaphorePoint, "Mutex <%s> deleted", name);
}

// The system handle a thread uses, through its own record.
std::shared_ptr<yk::os::Mutex> ThreadHandle(uint32_t slot) {
  // A thread that did not open the mutex gets null here, even when another thread of the process
  // has it open; callers report that as an invalid handle.
  if (!ValidSlot(slot) || FindRecord(slot, CurrentTid()) == nullptr) return nullptr;
  auto it = Local().handles.find(slot);
  return it == Local().handles.end() ? nullptr : it->second.os;
}


uint32_t GetMem(uint32_t length, void** address) {
  // The memory comes zeroed. A length of 0 still asks for 1 byte, so that a null result can only
  // mean failure; the caller's address is then left unchanged.
  void* memory = std::calloc(length == 0 ? 1 : length, 1);
  if (memory == nullptr) return xecS_E_NONE;
  *address = memory;
  return xecOK;
}

uint32_t CreateMutex(uint32_t pool, const char* name_text, uint32_t initial_owner,
                     uint32_t* handle) {
  *handle = 0;
  std::string name = name_text != nullptr ? name_text : "";
  if (name.size() > kLongestName) return xecL_E_INVALID_NAME;
  TableGuard guard;
  if (!guard.held() || Table() == nullptr) return xecF_E_FAIL;

  uint32_t free_slot = 0;
  // The scan goes through the whole table even after a free slot is found, since a mutex of the
  // same name may lie in a later slot. Anonymous mutexes skip the name test and never count as
  // duplicates.
  for (uint32_t slot = 1; slot <= kMutexTableSlots; ++slot) {
    MHCB& m = Table()[slot - 1];
    if (InUse(m)) {
      if (!name.empty() && SlotHoldsName(slot, pool, name)) return xecL_E_DUP_NAME;
      // The slot is tested again because SlotHoldsName may just have freed it. If it is dead,
      // LiveName zeroes it, and the next test can then take it as the free slot.
      if (InUse(m)) LiveName(slot);  // frees the slot of processes that died
    }
    if (!InUse(m) && free_slot == 0) free_slot = slot;
  }
  if (free_slot == 0) return xecL_E_TOO_MANY_HANDLES;

  ProcessMutex opened;
  opened.name = name;
  opened.name_record = yk::os::SharedSection::CreateOrOpen(NameRecordName(free_slot), kNameRecordSize);
  // The record must be new: an existing one means that some process still has it open, and writing
  // to it would change the name that process relies on. On this and the later failures, leaving
  // the function closes what was opened, and the table slot is still untouched.
  if (!opened.name_record || !opened.name_record.created()) return xecF_E_FAIL;
  std::memcpy(opened.name_record.data(), name.c_str(), name.size() + 1);
  auto os = yk::os::Mutex::Create(SystemName(free_slot, name), initial_owner == 1);
  if (!os) return xecF_E_FAIL;
  // Asking for ownership at creation does not take a system mutex that existed already, so it is
  // claimed by a wait of no length. The create fails when another thread holds it.
  if (initial_owner == 1 && os.existed() && !yk::os::Succeeded(os.Wait(yk::os::kWaitNone))) {
    return xecF_E_FAIL;
  }
  opened.os = std::make_shared<yk::os::Mutex>(std::move(os));
  Local().handles[free_slot] = std::move(opened);

  MHCB& m = Table()[free_slot - 1];
  std::memset(&m, 0, sizeof m);
  std::memcpy(m.Name, name.data(), std::min(name.size(), sizeof m.Name));
  m.Pool = pool;
  // A non-zero CreatorHandle is what marks the slot as in use. Slot numbers start at 1, so the
  // mark cannot be zero.
  m.CreatorHandle = free_slot;
  m.CreatorPid = CurrentPid();
  AddLMCB(free_slot);
  if (initial_owner == 1) {
    m.OwnerPid = CurrentPid();
    m.OwnerTid = CurrentTid();
    m.RequestCount = 1;
  }
  m.OpenCount = 1;
  *handle = free_slot;
  yk::common::trace::Line(kSemaphorePoint,
                          initial_owner == 1
                              ? "Owned mutex created; name <%s>, xcs hdl 0x%8.8lx, win hdl 0x%8.8lx"
                              : "Unowned mutex created; name <%s>, xcs hdl 0x%8.8lx, win hdl 0x%8.8lx",
                          name.c_str(), static_cast<unsigned long>(free_slot),
                          static_cast<unsigned long>(free_slot));
  return xecOK;
}

uint32_t OpenMutex(uint32_t pool, const char* name_text, uint32_t* handle) {
  std::string name = name_text != nullptr ? name_text : "";
  // With a name, the handle is output only and is cleared in case of failure. Without one it is
  // the input, so it must keep its value, and the pool is not compared.
  if (!name.empty()) *handle = 0;
  TableGuard guard;
  if (!guard.held() || Table() == nullptr) return xecF_E_FAIL;

  uint32_t slot = 0;
  std::optional<std::string> full_name;
  if (!name.empty()) {
    for (uint32_t s = 1; s <= kMutexTableSlots && slot == 0; ++s) {
      if (SlotHoldsName(s, pool, name)) {
        slot = s;
        full_name = name;
      }
    }
  } else if (ValidSlot(*handle) && InUse(Table()[*handle - 1])) {
    // The slot may still belong to processes that were killed. LiveName then frees it, and the
    // open ends as not found.
    full_name = LiveName(*handle);
    if (full_name) slot = *handle;
  }
  if (slot == 0) return xecL_E_SEM_NOT_FOUND;

  auto& local = Local();
  // Only the first open in a process opens the system mutex and raises OpenCount. If threads A and
  // B of one process open the same slot, OpenCount rises by 1 and two local records exist.
  if (local.handles.find(slot) == local.handles.end()) {
    ProcessMutex opened;
    opened.name = *full_name;
    opened.name_record = yk::os::SharedSection::OpenExisting(NameRecordName(slot), kNameRecordSize);
    if (!opened.name_record) return xecL_E_SEM_NOT_FOUND;
    auto os = yk::os::Mutex::Open(SystemName(slot, *full_name));
    if (!os) return xecF_E_FAIL;
    opened.os = std::make_shared<yk::os::Mutex>(std::move(os));
    local.handles[slot] = std::move(opened);
    ++Table()[slot - 1].OpenCount;
  }
  AddLMCB(slot);
  *handle = slot;
  yk::common::trace::Line(kSemaphorePoint, "Mutex sem opened; name <%s>, handle 0x%8.8lx",
                          full_name->c_str(), static_cast<unsigned long>(slot));
  return xecOK;
}

uint32_t RequestMutex(uint32_t handle, int32_t timeout) {
  std::shared_ptr<yk::os::Mutex> os;
  {
    TableGuard guard;
    if (!guard.held()) return xecF_E_FAIL;
    os = ThreadHandle(handle);
  }
  if (!os) return xecL_E_INVALID_HANDLE;

  // The guard is not held while waiting, so other processes can use the
  // table meanwhile.
  yk::common::trace::Line(kSemaphorePoint, "Waiting; interval = %i", timeout);
  // A negative timeout waits without limit. The local shared pointer keeps the system mutex valid
  // through the wait.
  yk::os::WaitResult result = os->Wait(timeout < 0 ? yk::os::kWaitForever : timeout);
  switch (result) {
    case yk::os::WaitResult::Timeout:
      yk::common::trace::Line(kSemaphorePoint, "Wait timed out");
      return xecL_W_TIMEOUT;
    case yk::os::WaitResult::Failed:
      yk::common::trace::Line(kSemaphorePoint, "RC WaitForSingleObject() %i",
                              yk::os::LastSyncError());
      return yk::os::LastSyncError() == EINVAL ? xecL_E_INVALID_HANDLE : xecF_E_FAIL;
    case yk::os::WaitResult::Acquired:
    case yk::os::WaitResult::Abandoned:
      break;
  }
  // The owner fields are written while the mutex itself is held.
  MHCB& m = Table()[handle - 1];
  // A repeated request by the owner raises the count, and each needs its own release. Otherwise
  // the fields are overwritten whatever they hold, which also replaces an owner that died without
  // clearing them.
  if (OwnedByCurrentThread(m)) {
    ++m.RequestCount;
  } else {
    m.OwnerPid = CurrentPid();
    m.OwnerTid = CurrentTid();
    m.RequestCount = 1;
  }
  if (result == yk::os::WaitResult::Abandoned) yk::common::trace::Line(kSemaphorePoint, "Owner died");
  yk::common::trace::Line(kSemaphorePoint, "OK - got mutex");
  yk::common::trace::Line(kSemaphorePoint, "Req count for TID 0x%8.8lx is now %lu",
                          static_cast<unsigned long>(m.OwnerTid),
                          static_cast<unsigned long>(m.RequestCount));
  // The owner-died result is a warning: the caller owns the mutex and must release it as after
  // xecOK. Data it protects may have been left half changed.
  return result == yk::os::WaitResult::Abandoned ? xecL_W_SEM_OWNER_DIED : xecOK;
}

uint32_t ReleaseMutex(uint32_t handle) {
  TableGuard guard;
  if (!guard.held()) return xecF_E_FAIL;
  auto os = ThreadHandle(handle);
  if (!os) return xecL_E_INVALID_HANDLE;
  MHCB& m = Table()[handle - 1];
  if (!OwnedByCurrentThread(m)) return xecL_E_NOT_OWNER;
  // The fields are updated before the system mutex is let go. Afterwards a waiter may already have
  // entered itself as the owner, and clearing would wipe its entry. With a count of 2, the first
  // release leaves 1 and the owner stays; the second clears it.
  if (--m.RequestCount == 0) ClearOwner(m);
  if (!os->Release()) {
    yk::common::trace::Line(kSemaphorePoint, "RC ReleaseMutex(0x%8.8lx) %i",
                            static_cast<unsigned long>(handle), yk::os::LastSyncError());
    return yk::os::LastSyncError() == EPERM ? xecL_E_NOT_OWNER : xecF_E_FAIL;
  }
  yk::common::trace::Line(kSemaphorePoint, "Released mutex");
  return xecOK;
}

uint32_t QueryMutex(uint32_t handle, uint32_t* count) {
  TableGuard guard;
  if (!guard.held()) return xecF_E_FAIL;
  // The calling thread must have the mutex open itself. A mutex owned by another thread is then
  // reported with count 0, the same as one that is free.
  if (!ThreadHandle(handle)) return xecL_E_INVALID_HANDLE;
  const MHCB& m = Table()[handle - 1];
  *count = OwnedByCurrentThread(m) ? m.RequestCount : 0;
  if (*count != 0) {
    yk::common::trace::Line(kSemaphorePoint, "Mutex is owned (%i)", static_cast<int>(*count));
  } else {
    yk::common::trace::Line(kSemaphorePoint, "Mutex is not owned");
  }
  return xecOK;
}

uint32_t CloseMutex(uint32_t handle) {
  TableGuard guard;
  if (!guard.held()) return xecF_E_FAIL;
  if (!ValidSlot(handle) || Table() == nullptr) return xecL_E_INVALID_HANDLE;
  uint32_t process_opens = 0;
  // The opens of all threads are added up before this close takes effect. If thread A opened twice
  // and thread B once, the sum is 3, and only the close that finds a sum of 1 drops the system
  // handle.
  for (const auto& r : Local().records) {
    if (r.Slot == handle) process_opens += r.LocalOpenCount;
  }
  if (FindRecord(handle, CurrentTid()) == nullptr) return xecL_E_INVALID_HANDLE;

  MHCB& m = Table()[handle - 1];
  // A close is refused while a live owner exists, whether that is the caller, another thread or
  // another process. So an owner must release first, or it gets xecL_E_SEM_NOT_RELEASED.
  if (m.OwnerTid != 0) {
    // An owner whose process has ended no longer holds the mutex.
    bool owner_gone = m.OwnerPid != CurrentPid() &&
                      !yk::os::IsAlive(yk::os::ProcessFromPid(static_cast<int32_t>(m.OwnerPid)));
    if (!owner_gone) return xecL_E_SEM_NOT_RELEASED;
    ClearOwner(m);
  }
  if (!InUse(m)) return xecL_E_INVALID_HANDLE;
  DelLMCB(handle);
  // The thread's record goes first, then the process handle; the slot itself is freed in there
  // when no other process has the name record open.
  if (process_opens == 1) DropProcessHandle(handle);
  return xecOK;
}

}  // namespace

using yk::common::trace::EntryKind;
using yk::common::trace::Line;
using yk::common::trace::TracedCall;
using yk::common::trace::kCommonServicesX;

uint32_t xcsGetMem(uint16_t component, uint32_t instance, uint32_t length, uint16_t options,
                   void** address) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 5, __FILE__);
  Line(1, "Parms: component %hu instance %lu length %lu options %hu", component,
       static_cast<unsigned long>(instance), static_cast<unsigned long>(length), options);
  return call.Return(GetMem(length, address));
}

uint32_t xcsFreeMem(uint16_t component, void* address) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 6, __FILE__);
  Line(1, "Parms: component %hu address 0x%8.8lx", component,
       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  std::free(address);
  return call.Return(xecOK);
}

uint32_t xcsCreateMutexSem(uint32_t pool, const char* name, uint32_t initial_owner,
                           uint32_t* handle) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 24, __FILE__);
  if (name != nullptr && *name != '\0') {
    Line(kSemaphorePoint, "Parms: name <%s> hpool 0x%8.8lx state %lu", name,
         static_cast<unsigned long>(pool), static_cast<unsigned long>(initial_owner));
  } else {
    Line(kSemaphorePoint, "Parms: (anonymous), state %lu", static_cast<unsigned long>(initial_owner));
  }
  return call.Return(CreateMutex(pool, name, initial_owner, handle));
}

uint32_t xcsOpenMutexSem(uint32_t pool, const char* name, uint32_t* handle) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 25, __FILE__);
  if (name != nullptr) {
    // The handle is read for the trace before the open clears it, so the caller must set it to
    // some value even when opening by name.
    Line(kSemaphorePoint, "Parms: name <%s> hpool 0x%8.8lx hmtx 0x%8.8lx", name,
         static_cast<unsigned long>(pool), static_cast<unsigned long>(*handle));
  } else {
    Line(kSemaphorePoint, "Parms: null name hpool 0x%8.8lx hmtx 0x%8.8lx",
         static_cast<unsigned long>(pool), static_cast<unsigned long>(*handle));
  }
  return call.Return(OpenMutex(pool, name, handle));
}

uint32_t xcsRequestMutexSem(uint32_t handle, int32_t timeout) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 27, __FILE__);
  Line(kSemaphorePoint, "Parms: handle 0x%8.8lx", static_cast<unsigned long>(handle));
  return call.Return(RequestMutex(handle, timeout));
}

uint32_t xcsReleaseMutexSem(uint32_t handle) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 28, __FILE__);
  Line(kSemaphorePoint, "Parms: handle 0x%8.8lx", static_cast<unsigned long>(handle));
  return call.Return(ReleaseMutex(handle));
}

uint32_t xcsQueryMutexSem(uint32_t handle, uint32_t* count) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 68, __FILE__);
  Line(kSemaphorePoint, "Parms: handle 0x%8.8lx", static_cast<unsigned long>(handle));
  return call.Return(QueryMutex(handle, count));
}

uint32_t xcsCloseMutexSem(uint32_t handle) {
  TracedCall call(EntryKind::Fnc, kCommonServicesX, 26, __FILE__);
  Line(kSemaphorePoint, "Parms: handle 0x%8.8lx", static_cast<unsigned long>(handle));
  return call.Return(CloseMutex(handle));
}

namespace yk::common {

MHCB MutexTableSlot(uint32_t slot) {
  // An invalid slot, a missing table or a guard that was not obtained gives an all-zero copy,
  // which looks like a free slot.
  MHCB copy{};
  TableGuard guard;
  if (guard.held() && ValidSlot(slot) && Table() != nullptr) copy = Table()[slot - 1];
  return copy;
}

namespace detail {

void MutexTableThreadDetach() {
  TableGuard guard;
  if (!guard.held() || Table() == nullptr) return;
  auto& local = Local();
  uint32_t tid = CurrentTid();
  for (const auto& r : local.records) {
    if (r.Tid != tid) continue;
    MHCB& m = Table()[r.Slot - 1];
    if (!OwnedByCurrentThread(m)) continue;
    if (auto it = local.handles.find(r.OsHandle); it != local.handles.end()) {
      // The system mutex counts repeated requests, so one release may not be enough. The loop goes
      // on until a release fails, which means that this thread no longer holds it.
      while (it->second.os->Release()) {
      }
    }
    ClearOwner(m);
  }
  // Only the thread's records go. The process keeps its system handle and its share of OpenCount
  // until a last close or the process clean-up.
  std::erase_if(local.records, [tid](const LMCB& r) { return r.Tid == tid; });
}

void MutexTableProcessDetach() {
  TableGuard guard;  // taken whatever the result: the process is going
  auto& local = Local();
  if (Table() != nullptr) {
    for (uint32_t slot = 1; slot <= kMutexTableSlots; ++slot) {
      MHCB& m = Table()[slot - 1];
      if (!InUse(m) || m.OwnerPid != CurrentPid()) continue;
      // Only the owning thread can release; a mutex that another thread of
      // this process holds goes to the next waiter as abandoned.
      if (auto it = local.handles.find(slot); it != local.handles.end()) {
        // Ownership is tested before each release, because the slot names only this process here,
        // and the holder may be a thread other than the one doing the clean-up.
        while (it->second.os->OwnedByCurrentThread() && it->second.os->Release()) {
        }
      }
      ClearOwner(m);
    }
    // The slot numbers are copied first, because DropProcessHandle erases from the map and would
    // invalidate an iterator that was walking it.
    std::vector<uint32_t> slots;
    for (const auto& [slot, opened] : local.handles) slots.push_back(slot);
    for (uint32_t slot : slots) DropProcessHandle(slot);
  }
  local.handles.clear();
  local.records.clear();
}

}  // namespace detail
}  // namespace yk::common
