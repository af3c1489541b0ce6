// Reading the status table: the look-up of a channel's entry, the
// iteration over all entries, the release of handles, the initialisation
// that frees every entry, and the initiator check.
#include <algorithm>
#include <cstring>

#include "lib/common/services/control_block.h"
#include "lib/common/services/first_failure.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/status_table.h"

// Callers reach table entries through small allocated handles that carry the entry's number,
// channel name and address. The look-up by name and the iteration both scan under the status
// mutex, may correct an entry through EvaluateStatus, and wrap it with NewHandle. Stepping on does
// not free the handle passed in, so the caller gives each one back to rrxReleaseStatusEntry. The
// initialisation drives that same iteration to free entries, then lets go of the table. The
// initiator check reads the slot array that lies between the table's header and its first entry.
#define YK_EXPORT __attribute__((visibility("default")))

using namespace yk::mca;

namespace {

// A new handle on `entry` in `*handle`. 0 or the allocation's code
// (recorded).
uint32_t NewHandle(rrxStatusEntry* entry, rrxStatusHandle** handle, rrxWorkArea* work) {
  void* memory = nullptr;
  uint32_t code = xcsGetMem(kComponentRemote, 0, sizeof(rrxStatusHandle), 0, &memory);
  if (code != 0) return RecordError(&work->Error, code);
  auto* created = static_cast<rrxStatusHandle*>(memory);
  std::memcpy(created->EyeCatcher, "RHST", 4);
  created->Version = 1;
  created->EntryNumber = entry->EntryNumber;
  std::memcpy(created->ChannelName, entry->Status.Sync.ChannelName, sizeof created->ChannelName);
  // A plain address into the table as this process has it attached, not a copy: the handle keeps
  // neither the mutex nor the entry in use.
  created->Entry = entry;
  *handle = created;
  return 0;
}

// Reads four bytes without a null test, so both callers deal with a null handle first.
bool IsHandle(const rrxStatusHandle* handle) {
  return std::memcmp(handle->EyeCatcher, "RHST", 4) == 0;
}

}  // namespace

extern "C" {

YK_EXPORT uint32_t rrxAccessStatusEntry(const char* channel_name, rrxStatusHandle** handle,
                                        rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionAccessStatusEntry, __FILE__);
  StatusMutexHold hold;
  if (uint32_t code = hold.Acquire(work, 0); code != 0) return traced.Return(code);
  EntryScan scan(work, kFunctionAccessStatusEntry);
  while (rrxStatusEntry* entry = scan.Next()) {
    if (entry->InUse == 0) continue;
    // Entries passed before the match are evaluated too, so a look-up can correct the state of
    // other running channels.
    if (entry->Status.Running != 0) EvaluateStatus(&entry->Status);
    if (SameChannel(*entry, channel_name)) return traced.Return(NewHandle(entry, handle, work));
  }
  return traced.Return(scan.corrupt() ? rrcE_STATUS_TABLE_CORRUPT : rrcE_NOT_FOUND);
}

// A null `*handle` starts the iteration. On failure `*handle` still holds the previous handle,
// which the caller must release.
YK_EXPORT uint32_t rrxGetNextStatusEntry(rrxStatusHandle** handle, rrxChannelStatus* status,
                                         rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionGetNextStatusEntry, __FILE__);
  rrxStatusHandle* previous = *handle;
  if (previous != nullptr && !IsHandle(previous)) {
    return traced.Return(RecordError(&work->Error, rrcE_BAD_PARAMETER));
  }
  StatusMutexHold hold;
  if (uint32_t code = hold.Acquire(work, 0); code != 0) return traced.Return(code);
  EntryScan scan(work, kFunctionGetNextStatusEntry);
  // Compared as offsets, so a handle from another attachment can never
  // lead outside the table.
  uint32_t after = previous != nullptr ? scan.OffsetOf(previous->Entry) : 0;
  rrxStatusEntry* entry = nullptr;
  // With entries at offsets 1000, 3000 and 5000 and a previous handle at 3000, the first two are
  // passed over and 5000 is returned.
  while ((entry = scan.Next()) != nullptr) {
    if (entry->InUse != 0 && (previous == nullptr || scan.OffsetOf(entry) > after)) break;
  }
  if (entry == nullptr) {
    // The iteration ends at a bad entry, and later ones stop short of it.
    scan.CutAtBadEntry();
    return traced.Return(rrcE_NOT_FOUND);
  }
  EvaluateStatus(&entry->Status);
  // The handle comes before the copy, so a failed allocation leaves `status` unwritten.
  uint32_t code = NewHandle(entry, handle, work);
  if (code != 0) return traced.Return(code);
  std::memcpy(status, &entry->Status, sizeof *status);
  // Blanked in the caller's copy only; the entry keeps its password.
  std::memset(status->Def.Def.Password, ' ', sizeof status->Def.Def.Password);
  return traced.Return(0);
}

YK_EXPORT uint32_t rrxReleaseStatusEntry(rrxStatusHandle* handle, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionReleaseStatusEntry, __FILE__);
  if (handle == nullptr) return traced.Return(0);
  if (!IsHandle(handle)) {
    RecordError(&work->Error, rrcE_BAD_PARAMETER);
    MessageInserts inserts{{'X', 'M', 'S', 'A'}, 0, 0, nullptr, nullptr, nullptr};
    xcsPXRD(kComponentRemote, kFunctionReleaseStatusEntry, 1, rrcE_BAD_PARAMETER, inserts, nullptr,
            0, 0);
    return traced.Return(rrcE_BAD_PARAMETER);
  }
  handle->EyeCatcher[0] = '?';
  xcsFreeMem(kComponentRemote, handle);
  return traced.Return(0);
}

// Returns 1 even when the mutex could not be had; then no entry is freed, but the table is still
// released.
YK_EXPORT uint32_t rrxInitStatusTable(rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionInitStatusTable, __FILE__);
  {
    // Held through the whole walk: a channel process asked to end does not
    // stop at once, and must not claim an entry this walk is freeing.
    StatusMutexHold hold;
    if (hold.Acquire(work, 1) == 0) {
      rrxStatusHandle* handle = nullptr;
      rrxChannelStatus copy;
      for (;;) {
        // The old handle marks the position for the next step, so it is released only after that
        // step has succeeded.
        rrxStatusHandle* previous = handle;
        if (rrxGetNextStatusEntry(&handle, &copy, work) != 0) break;
        rrxReleaseStatusEntry(previous, work);
        rrxStatusEntry* entry = handle->Entry;
        uint32_t pid = entry->Status.Sync.ProcessId;
        xcsKillProgram(&pid);  // only a live channel process is asked
        TraceLine("Blatting PID %i", static_cast<int>(pid));
        // The iteration goes on by offset, so clearing the entry just returned does not disturb
        // it.
        entry->InUse = 0;
      }
      rrxReleaseStatusEntry(handle, work);
    }
  }
  rrxReleaseStatusTable(work);
  if (CSCtrl != nullptr) CSCtrl->ListenerStop = 0;
  return traced.Return(1);
}

}  // extern "C"

// A slot with `*flag` 0 is due, one with 1 is merely the latest when none is due; a null slot
// means that no slot is in use.
uint32_t rriCheckInitiators(rrxInitiatorSlot** slot, int32_t reference_time, int32_t* flag,
                            rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionCheckInitiators, __FILE__);
  *flag = 0;
  *slot = nullptr;
  if (work->StatusTable == nullptr) {
    if (uint32_t code = rrxAccessStatusTable(1, work); code != 0) return traced.Return(code);
  }
  rrxStatusTableHeader* table = work->StatusTable;
  int64_t reference = reference_time;
  if (table->UseCurrentTime != 0) reference = NowSeconds();
  uint32_t first_entry = table->FirstEntryOffset;
  uint32_t end = std::min(first_entry, TableCapacity(table));
  // The test keeps the unsigned subtraction from wrapping when the first entry's offset lies
  // within the header.
  uint32_t slots = end > sizeof *table ? (end - sizeof *table) / sizeof(rrxInitiatorSlot) : 0;
  auto* slot_array = reinterpret_cast<rrxInitiatorSlot*>(table + 1);
  rrxInitiatorSlot* latest = nullptr;
  for (uint32_t i = 0; i < slots; ++i) {
    rrxInitiatorSlot* candidate = &slot_array[i];
    if (candidate->QueueName[0] == '\0') continue;
    // With a reference of 1000, a last put at 1004 is due and one at 1005 is not.
    if (int64_t{candidate->LastPutTime} < reference + 5) {
      *slot = candidate;
      return traced.Return(0);
    }
    if (latest == nullptr || candidate->LastPutTime > latest->LastPutTime) latest = candidate;
  }
  if (latest != nullptr) {
    *slot = latest;
    *flag = 1;
  }
  return traced.Return(0);
}
