// The status table's attachment: attach and detach, the status mutex
// protocol, the entry scan, the file mutex, and the copy of a definition
// into an entry.
#include "lib/remote/status_table.h"

#include <algorithm>
#include <cstring>

#include "lib/common/services/control_block.h"
#include "lib/common/services/first_failure.h"
#include "lib/common/services/memory_set.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/stanzas.h"
#include "yk/ykapi.h"

// Attaches a work area to a status table shared between processes, lays the table out when the
// caller lets it be created, and supplies the helpers that lock, walk and fill it.
// rrxAccessStatusTable connects to the set or builds it through CreateTable and FillNewTable,
// leaving the table pointer and mutex handles in the work area. StatusMutexHold attaches on demand
// and counts nested holds there; EntryScan needs an attached table from the start. The file mutex
// is a separate lock, found through the table header and held through FileMutexHold.
#define YK_EXPORT __attribute__((visibility("default")))

namespace yk::mca {
namespace {

constexpr uint32_t kStatusSetClass = 3;
// The table block carries an owned mutex (the status mutex); the file-mutex
// block an unowned one.
constexpr uint32_t kTableBlockAttributes = 12;
constexpr uint32_t kFileMutexBlockAttributes = 2;
constexpr uint32_t kFileMutexBlockSize = 2;
// Room in the set beyond the table block, because FillNewTable allocates the file-mutex block from
// the same set.
constexpr uint32_t kSetSlack = 512;
constexpr uint32_t kTableHeaderSize = sizeof(rrxStatusTableHeader);
constexpr uint32_t kInitiatorSlotSize = sizeof(rrxInitiatorSlot);
// The first entry's offset is a 16-bit field.
constexpr int64_t kMostInitiators = (0xFFFF - kTableHeaderSize) / kInitiatorSlotSize;
// A set's size and its 32-byte header must fit in 32 bits.
constexpr int64_t kLargestSet = 0xFFFFFFFFll - 32;

// What the memory set's connect reports when the system has no resource
// left for it.
constexpr uint32_t kSetNoResource = 0x20806024;

// A mutex whose owner died is still granted to the requester, so that code counts as success and
// the mutex must be released as usual.
bool Taken(uint32_t code) { return code == xecOK || code == xecL_W_SEM_OWNER_DIED; }

// Reads the file-mutex slot from the header under the status mutex.
uint32_t ReadFileMutex(rrxWorkArea* work) {
  // The creator holds this mutex until the header is filled, so waiting here keeps a process that
  // connects early from reading an unset FileMutex.
  uint32_t code = xcsRequestMutexSem(work->StatusMutex, -1);
  if (!Taken(code)) return RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR, code);
  work->FileMutex = work->StatusTable->FileMutex;
  xcsReleaseMutexSem(work->StatusMutex);
  return 0;
}

// Fills a new table and gives it its file mutex; the creating thread holds
// the status mutex meanwhile.
uint32_t FillNewTable(rrxWorkArea* work, uint32_t first_entry, uint32_t total) {
  rrxStatusTableHeader* table = work->StatusTable;
  // Clears the header and the initiator slots but not the entry area, which lies beyond EndOffset
  // and so outside any scan.
  std::memset(table, 0, first_entry);
  std::memcpy(table->EyeCatcher, "RSTH", 4);
  table->Version = 1;
  table->FirstEntryOffset = static_cast<uint16_t>(first_entry);
  table->EntryCounter = 123;
  table->TotalSize = total;
  table->MaxActiveChannels = static_cast<uint32_t>(work->ChannelsConfig.MaxActiveChannels);
  // An end equal to the first entry's offset means an empty table. With entry size S, three
  // entries would put it at first_entry + 3 * S.
  table->EndOffset = first_entry;
  table->UseCurrentTime = 0;
  uint32_t block = 0;
  uint32_t code = xcsAllocateMemBlock(work->StatusMemSet, kFileMutexBlockSize,
                                      kFileMutexBlockAttributes, &block, &work->FileMutex);
  if (code != xecOK) return RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR, code);
  // Later processes learn the file mutex from this field, through ReadFileMutex or
  // RequestFileMutex.
  table->FileMutex = work->FileMutex;
  return 0;
}

// Creates the set for this work area's pool. 0, xecS_E_SET_EXISTS (another
// process created it meanwhile) or a recorded code.
uint32_t CreateTable(rrxWorkArea* work) {
  uint32_t code = cccGetConfig(work->QMgrName, &work->ChannelsConfig, &work->Error);
  if (code != 0) return code;
  const cccChannelsConfig& config = work->ChannelsConfig;
  // Both sums are made in 64 bits, so large configured counts reach the checks below unwrapped;
  // the casts to 32 and 16 bits come after those checks.
  int64_t first_entry = kTableHeaderSize + int64_t{kInitiatorSlotSize} * config.MaxInitiators;
  int64_t total = first_entry + int64_t{kStatusEntrySize} * config.MaxChannels;
  // Keeps first_entry at or below 65535, so the cast to the 16-bit FirstEntryOffset loses nothing.
  if (config.MaxInitiators > kMostInitiators) {
    return RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR,
                       static_cast<uint32_t>(config.MaxInitiators));
  }
  // The limit is 4294967263, so with 512 bytes of slack the largest accepted total is 4294966751.
  if (total + kSetSlack > kLargestSet) {
    return RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR,
                       static_cast<uint32_t>(config.MaxChannels));
  }
  uint32_t block = 0;
  code = xcsCreateSharedMemSet(static_cast<uint32_t>(work->Hpool), kStatusSetName, kStatusSetClass,
                               static_cast<uint32_t>(total + kSetSlack), static_cast<uint32_t>(total),
                               kTableBlockAttributes, &work->StatusMemSet, &block, &work->StatusMutex);
  // Losing the creation race is not recorded as an error: rrxAccessStatusTable loops and connects
  // to the winner's set.
  if (code == xecS_E_SET_EXISTS) return code;
  if (code != xecOK) return RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR, code);
  void* data = nullptr;
  code = xcsHSHMEMBtoPTRFn(work->StatusMemSet, &block, &data);
  if (code == xecOK) {
    work->StatusTable = static_cast<rrxStatusTableHeader*>(data);
    code = FillNewTable(work, static_cast<uint32_t>(first_entry), static_cast<uint32_t>(total));
  } else {
    code = RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR, code);
  }
  if (code == 0) {
    xcsReleaseMutexSem(work->StatusMutex);
  } else {
    // A half-filled table must not stay for others to attach. The cleared pointer also makes the
    // next StatusMutexHold::Acquire attach again.
    xcsDestroySharedMemSet(work->StatusMemSet, 0);
    work->StatusTable = nullptr;
    work->StatusMemSet = 0;
  }
  return code;
}

}  // namespace

// Takes the size from the block header rather than from TotalSize, giving EntryScan an independent
// bound. A BlockSize no larger than the header gives 0 instead of a wrapped, huge number, and the
// scan's range check then fails.
uint32_t TableCapacity(const rrxStatusTableHeader* table) {
  // The block's header lies just before its data.
  BlockHeader header;
  std::memcpy(&header, reinterpret_cast<const uint8_t*>(table) - sizeof header, sizeof header);
  return header.BlockSize > sizeof header ? header.BlockSize - sizeof header : 0;
}

// ---- Status mutex protocol ----

uint32_t StatusMutexHold::Acquire(rrxWorkArea* work, int32_t create) {
  // The attach must come first, since it supplies the StatusMutex handle requested below.
  if (work->StatusTable == nullptr) {
    uint32_t code = rrxAccessStatusTable(create, work);
    if (code != 0) return code;
  }
  // Nested holds just raise the count: an inner operation goes from 1 to 2 and back to 1, and the
  // mutex is released when the outer one ends. One guard object gives back one level, so pair each
  // Acquire with its own release.
  if (work->StatusMutexDepth == 0) {
    uint32_t code = xcsRequestMutexSem(work->StatusMutex, -1);
    if (rrxIsErrorOrSevere(code)) return RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR, code);
  }
  ++work->StatusMutexDepth;
  work_ = work;
  return 0;
}

void StatusMutexHold::Release() {
  if (work_ == nullptr) return;
  bool released = true;
  if (work_->StatusMutexDepth == 1) released = xcsReleaseMutexSem(work_->StatusMutex) == xecOK;
  // The count drops only when the release succeeded, so it stays at 1 while the mutex is still
  // held. The zero test keeps it from wrapping.
  if (released && work_->StatusMutexDepth != 0) --work_->StatusMutexDepth;
  work_ = nullptr;
}

StatusMutexHold::~StatusMutexHold() { Release(); }

// ---- Entry scan ----

EntryScan::EntryScan(rrxWorkArea* work, uint16_t function, uint32_t dump_length)
    : work_(work), table_(work->StatusTable), function_(function), dump_length_(dump_length) {
  uint32_t capacity = TableCapacity(table_);
  // Both offsets are copied once, so entries appended during the scan are not visited by it.
  offset_ = table_->FirstEntryOffset;
  end_ = table_->EndOffset;
  // The header lives in memory every process of the installation can
  // write: a scan never trusts it to stay inside the block.
  bool inside = offset_ >= kTableHeaderSize && end_ >= offset_ && end_ <= table_->TotalSize &&
                table_->TotalSize <= capacity && (end_ - offset_) % kStatusEntrySize == 0;
  // An empty table passes the test, and Next() then gives null with corrupt() false. The modulo
  // test refuses an end that falls inside an entry.
  if (!inside) {
    corrupt_ = true;
    RecordError(&work_->Error, rrcE_STATUS_TABLE_CORRUPT);
    MessageInserts inserts{{'X', 'M', 'S', 'A'}, 0, 0, nullptr, nullptr, nullptr};
    DumpBlock* dump = nullptr;
    xcsBuildDumpPtr(&dump, 0, "Status Table corruption", table_, kTableHeaderSize);
    xcsPXRD(kComponentRemote, function_, 1, rrcE_STATUS_TABLE_CORRUPT, inserts, dump, 0, 0);
  }
}

rrxStatusEntry* EntryScan::Next() {
  if (corrupt_ || offset_ >= end_) return nullptr;
  auto* entry = reinterpret_cast<rrxStatusEntry*>(reinterpret_cast<uint8_t*>(table_) + offset_);
  if (std::memcmp(entry->EyeCatcher, "RSTE", 4) != 0) {
    corrupt_ = true;
    bad_entry_ = true;
    RecordError(&work_->Error, rrcE_STATUS_TABLE_CORRUPT);
    MessageInserts inserts{{'X', 'M', 'S', 'A'}, 0, 0, nullptr, nullptr, nullptr};
    // The subtraction cannot wrap: offset_ is below end_, which the constructor found to be within
    // the capacity.
    uint32_t length = std::min(dump_length_, TableCapacity(table_) - offset_);
    DumpBlock* dump = nullptr;
    xcsBuildDumpPtr(&dump, 0, "Status Table corruption", entry, static_cast<uint16_t>(length));
    xcsPXRD(kComponentRemote, function_, 2, rrcE_STATUS_TABLE_CORRUPT, inserts, dump, 0, 0);
    return nullptr;
  }
  offset_ += kStatusEntrySize;
  return entry;
}

// offset_ still points at the bad entry because Next() advances only past good ones. Cutting there
// drops that entry and those after it; a header found corrupt by the constructor leaves bad_entry_
// false and is not changed.
void EntryScan::CutAtBadEntry() {
  if (bad_entry_) table_->EndOffset = offset_;
}

uint32_t EntryScan::OffsetOf(const rrxStatusEntry* entry) const {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry) -
                               reinterpret_cast<uintptr_t>(table_));
}

// ---- Shared helpers ----

void CopyDefinitionIntoEntry(rrxOldChannelDef* copy, const rrxOldChannelDef& definition) {
  std::memcpy(copy, &definition, sizeof *copy);
  rrxChannelDef& def = copy->Def;
  std::memset(def.UserIdentifier, ' ', sizeof def.UserIdentifier);
  std::memset(def.Password, ' ', sizeof def.Password);
  // Addresses from the caller's process mean nothing to another process that reads the entry.
  def.MsgExitPtr = def.MsgUserDataPtr = def.SendExitPtr = def.SendUserDataPtr = 0;
  def.ReceiveExitPtr = def.ReceiveUserDataPtr = 0;
}

bool SameChannel(const rrxStatusEntry& entry, const char* channel_name) {
  // Compares 20 bytes, padding included, without stopping at a terminator, so the given name must
  // be that long and padded like the entry's.
  return std::memcmp(entry.Status.Sync.ChannelName, channel_name, 20) == 0;
}

uint32_t RequestFileMutex(rrxWorkArea* work, int32_t timeout_ms) {
  if (work->FileMutex == 0 && work->StatusTable != nullptr) {
    work->FileMutex = work->StatusTable->FileMutex;
  }
  uint32_t code = xcsRequestMutexSem(work->FileMutex, timeout_ms);
  if (code == xecL_E_INVALID_HANDLE && work->FileMutex != 0) {
    // The open gets a copy, so the slot number kept in the work area stays unchanged for the
    // retry. If the open fails, the invalid-handle code is returned.
    uint32_t slot = work->FileMutex;
    if (xcsOpenMutexSem(static_cast<uint32_t>(work->Hpool), nullptr, &slot) == xecOK) {
      code = xcsRequestMutexSem(work->FileMutex, timeout_ms);
    }
  }
  return code;
}

uint32_t ReleaseFileMutex(rrxWorkArea* work) { return xcsReleaseMutexSem(work->FileMutex); }

uint32_t FileMutexHold::Take(rrxWorkArea* work) {
  const uint32_t rc = RequestFileMutex(work, -1);
  if (rc != 0 && rc != xecL_W_SEM_OWNER_DIED) return rc;
  // Set only after success, so the destructor does not release a mutex this guard failed to take.
  work_ = work;
  return 0;
}

uint32_t NowSeconds() {
  uint32_t time[2] = {0, 0};
  xcsQueryTime(time);
  // The first word is the high half: {1, 0} is 4294967296 ms, which gives 4294967 seconds with the
  // fraction dropped.
  uint64_t milliseconds = (uint64_t{time[0]} << 32) | time[1];
  return static_cast<uint32_t>(milliseconds / 1000);
}

}  // namespace yk::mca

using namespace yk::mca;

extern "C" {

YK_EXPORT uint32_t rrxAccessStatusTable(int32_t create, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionAccessStatusTable, __FILE__);
  // 0 and -1 both mean the pool is not known yet. It is asked for through the connection and kept
  // in the work area, so later attaches skip the query.
  if (work->Hpool == 0 || work->Hpool == -1) {
    int32_t is_own = 0, comp_code = 0, reason = 0;
    lpiQueryHpool(work->Hconn, &is_own, &comp_code, &reason);
    if (reason != 0) return traced.Return(static_cast<uint32_t>(reason));
    work->Hpool = is_own;
  }
  // Repeats only when the set was missing at the connect but existed by the time of the create;
  // every other outcome returns.
  for (;;) {
    work->StatusMemSet = 0;
    uint32_t block = 0;
    uint32_t code = xcsConnectSharedMem(static_cast<uint32_t>(work->Hpool), kStatusSetName,
                                        kStatusSetClass, &work->StatusMemSet, &block,
                                        &work->StatusMutex);
    if (code == xecOK || code == xecS_W_ALREADY_CONNECTED) {
      void* data = nullptr;
      code = xcsHSHMEMBtoPTRFn(work->StatusMemSet, &block, &data);
      if (code != xecOK) return traced.Return(RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR, code));
      work->StatusTable = static_cast<rrxStatusTableHeader*>(data);
      return traced.Return(ReadFileMutex(work));
    }
    if (code == kSetNoResource) return traced.Return(lrcE_RESOURCE_PROBLEM);
    if (code != xecS_E_MEM_SET_NOT_FOUND) {
      return traced.Return(RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR, code));
    }
    // An absent table is an ordinary answer for callers that only look, so it is returned without
    // being recorded in the error block.
    if (create != 1) return traced.Return(rrcE_NOT_FOUND);
    code = CreateTable(work);
    if (code != xecS_E_SET_EXISTS) return traced.Return(code);
  }
}

YK_EXPORT uint32_t rrxReleaseStatusTable(rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionReleaseStatusTable, __FILE__);
  uint32_t code = 0;
  if (work->StatusTable != nullptr) {
    if (yk::common::CommonServicesLoaded()) code = xcsDisconnectSharedMem(work->StatusMemSet);
    // Cleared even if the disconnect failed or was skipped, so a second call does nothing and
    // returns 0.
    work->StatusTable = nullptr;
    work->StatusMemSet = 0;
  }
  return traced.Return(code);
}

}  // extern "C"
