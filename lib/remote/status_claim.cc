// Claiming a channel's status entry for a start, and the (empty) delete.
#include <cstring>
#include <string>
#include <vector>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/sync.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/status_table.h"

using namespace yk::mca;

namespace {

constexpr uint32_t kPrivateEntryLength = 2224;

// The lock each report of a channel that found the table full holds from
// the write of its name to the answer, and how long a report waits for it
// (a few answers, each bounded by the send's own time-out) before it
// reports all the same.
constexpr char kNotStartedReportLock[] = "ZYKChannelNotStartedReport";
constexpr int64_t kNotStartedReportWaitMs = 30000;

// `width` characters of a field, cut at the first blank (or NUL), into a
// 64-character kept-message text.
void KeptText(char (&text)[64], const char* field, size_t width) {
  std::memset(text, 0, sizeof text);
  size_t length = 0;
  while (length < width && field[length] != ' ' && field[length] != '\0') ++length;
  std::memcpy(text, field, length);
}

uint32_t ThisProcess() {
  uint32_t pid = 0;
  uint16_t length = sizeof pid;
  xcsQueryValueForSubpool(0, xcsPID, reinterpret_cast<char*>(&pid), &length);
  return pid;
}

// The entry of a client-connection channel: private memory laid out like a
// table entry, never placed in the table.
uint32_t PrivateEntry(rrxStatusEntry** entry, rrxWorkArea* work) {
  void* memory = nullptr;
  uint32_t code = xcsGetMem(kComponentRemote, 0, rrxClientEntrySize, 0, &memory);
  if (code != 0) return RecordError(&work->Error, code);
  auto* created = static_cast<rrxStatusEntry*>(memory);
  std::memset(&created->Status, 0, sizeof created->Status);
  std::memcpy(created->EyeCatcher, "RSTE", 4);
  created->Version = 1;
  created->EntryLength = kPrivateEntryLength;
  created->InUse = 1;
  *entry = created;
  return 0;
}

// Tells the administration program that a channel found the table full:
// the name goes to the status buffer, then the message is sent. Called
// without the status mutex, which the handler may need; the buffer has one
// field for the name, so the report lock keeps the channels of every
// process that find the table full at once from overwriting it before the
// handler has read it.
void ReportNotStarted(const char* channel_name) {
  uint32_t message = yk::os::RegisterWindowMessage(kChannelNotStartedMessage);
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  if (buffer == nullptr || buffer->PanelWindow == 0 || message == 0) return;
  yk::os::Mutex lock = yk::os::Mutex::Create(kNotStartedReportLock);
  const bool held = lock && yk::os::Succeeded(lock.Wait(kNotStartedReportWaitMs));
  std::memcpy(buffer->NotStartedChannel, channel_name, 20);
  buffer->NotStartedChannel[20] = '\0';
  yk::os::SendMessage(buffer->PanelWindow, message, 0, 0);
  if (held) lock.Release();
}

// The outcome of the scan of a claim.
struct ScanResult {
  uint32_t code = 0;
  rrxStatusEntry* candidate = nullptr;  // a not running entry of the channel
  rrxStatusEntry* first_free = nullptr;
  int32_t active = 0;  // entries that count against the limit
};

ScanResult ScanForClaim(const rrxOldChannelDef& definition, int32_t start_kind, rrxWorkArea* work) {
  ScanResult result;
  const rrxChannelDef& def = definition.Def;
  uint32_t self = ThisProcess();
  EntryScan scan(work, kFunctionAddStatusEntry, rrxClientEntrySize);
  while (rrxStatusEntry* entry = scan.Next()) {
    rrxChannelStatus& status = entry->Status;
    if (entry->InUse != 0 && status.Running != 0 &&
        (xcsCheckProcess(status.Sync.ProcessId) != 0 || status.Sync.ProcessId == self)) {
      status.Running = 0;
      status.Sync.ProcessId = 0;
    }
    if (entry->InUse == 0) {
      if (result.first_free == nullptr) result.first_free = entry;
      continue;
    }
    if (status.Running != 0 || status.State == rrxCS_STARTED) ++result.active;
    if (!SameChannel(*entry, def.ChannelName)) continue;
    bool message_channel = def.ChannelType >= rrxCT_SENDER && def.ChannelType <= rrxCT_REQUESTER;
    if (message_channel && status.Running != 0) {
      result.code = RecordError(&work->Error, rrcE_CHANNEL_IN_USE, 0, 0,
                                std::string(def.ChannelName, 20).c_str());
      return result;
    }
    if (status.State == rrxCS_DISABLED && start_kind == 2) {
      result.code = RecordError(&work->Error, rrcE_CHANNEL_DISABLED, 0, 0,
                                std::string(def.ChannelName, 20).c_str());
      return result;
    }
    if (status.Running == 0) result.candidate = entry;
  }
  if (scan.corrupt()) result.code = rrcE_STATUS_TABLE_CORRUPT;
  return result;
}

// A server-connection channel's entry that no program runs, when the
// channel has another entry besides: each client served at once took an
// entry of its own, and once they have ended one entry shows the channel's
// status as well as all of them. Null when there is none.
rrxStatusEntry* SurplusEntry(rrxWorkArea* work) {
  std::vector<rrxStatusEntry*> served;
  EntryScan scan(work, kFunctionAddStatusEntry);
  while (rrxStatusEntry* entry = scan.Next()) {
    if (entry->InUse != 0 && entry->Status.Def.Def.ChannelType == rrxCT_SERVER_CONNECTION) served.push_back(entry);
  }
  if (scan.corrupt()) return nullptr;
  for (rrxStatusEntry* entry : served) {
    if (entry->Status.Running != 0) continue;
    for (const rrxStatusEntry* other : served) {
      if (other != entry && SameChannel(*other, entry->Status.Sync.ChannelName)) return entry;
    }
  }
  return nullptr;
}

// A free entry, or a new one at the end of the table, or when the table is
// full a surplus entry of a server-connection channel (freed); null when
// there is none of these.
rrxStatusEntry* TakeNewEntry(rrxStatusEntry* first_free, rrxWorkArea* work) {
  if (first_free != nullptr) return first_free;
  rrxStatusTableHeader* table = work->StatusTable;
  if (uint64_t{table->EndOffset} + kStatusEntrySize > table->TotalSize) {
    rrxStatusEntry* surplus = SurplusEntry(work);
    if (surplus != nullptr) surplus->InUse = 0;
    return surplus;
  }
  auto* entry = reinterpret_cast<rrxStatusEntry*>(reinterpret_cast<uint8_t*>(table) + table->EndOffset);
  std::memset(entry, 0, sizeof *entry);
  std::memcpy(entry->EyeCatcher, "RSTE", 4);
  entry->Version = 1;
  entry->EntryLength = kStatusEntrySize;
  entry->InUse = 0;
  table->EndOffset += kStatusEntrySize;
  return entry;
}

// The claimed entry's fields that every claim sets.
void FillClaimedEntry(rrxStatusEntry* entry, const rrxOldChannelDef& definition,
                      int32_t start_kind) {
  rrxChannelStatus& status = entry->Status;
  const rrxChannelDef& def = definition.Def;
  std::memcpy(status.Sync.ChannelName, def.ChannelName, sizeof status.Sync.ChannelName);
  CopyDefinitionIntoEntry(&status.Def, definition);
  status.Sync.StartTime = NowSeconds();
  status.Length = static_cast<uint16_t>(entry->EntryLength - offsetof(rrxStatusEntry, Status));
  std::memset(status.Sync.Counters, 0, sizeof status.Sync.Counters);
  status.Sync.SegmentsSent = 0;
  status.Sync.SegmentsReceived = 0;
  entry->Conversation = 0;
  status.LastCode = rrcI_CHANNEL_START;
  status.LastInsert1 = 0;
  status.LastInsert2 = 0;
  KeptText(status.LastText1, def.ChannelName, 20);
  KeptText(status.LastText2, def.ConnectionName, 20);
  std::memset(status.LastText3, 0, sizeof status.LastText3);
  status.StartKind = static_cast<uint32_t>(start_kind);
}

void MarkClaimed(rrxStatusEntry* entry) {
  entry->Status.StopRequested = 0;
  entry->Status.Sync.ProcessId = ThisProcess();
  entry->Status.Sync.ThreadId = static_cast<uint32_t>(yk::os::CurrentTid());
  entry->InUse = 1;
}

// The active-channel limit: this process's MAXACTIVECHANNELS once its
// stanza has been read, else the table creator's; 8 when below 1.
int32_t ActiveLimit(const rrxWorkArea* work) {
  int32_t limit = work->ChannelsConfig.Parsed == 1
                      ? work->ChannelsConfig.MaxActiveChannels
                      : static_cast<int32_t>(work->StatusTable->MaxActiveChannels);
  return limit < 1 ? 8 : limit;
}

}  // namespace

namespace yk::mca {

rrxStatusEntry* ControlEntry(const rrxOldChannelDef& definition, rrxWorkArea* work) {
  rrxStatusEntry* first_free = nullptr;
  EntryScan scan(work, kFunctionAddStatusEntry);
  while (rrxStatusEntry* entry = scan.Next()) {
    if (entry->InUse == 0) {
      if (first_free == nullptr) first_free = entry;
      continue;
    }
    if (SameChannel(*entry, definition.Def.ChannelName)) return entry;
  }
  if (scan.corrupt()) return nullptr;
  rrxStatusEntry* made = TakeNewEntry(first_free, work);
  if (made == nullptr) {
    RecordError(&work->Error, rrcE_STATUS_TABLE_FULL);
    return nullptr;
  }
  made->EntryNumber = ++work->StatusTable->EntryCounter;
  made->UpdateStart = 0;
  made->UpdateEnd = 0;
  std::memset(&made->Status, 0, sizeof made->Status);
  FillClaimedEntry(made, definition, 1);
  made->Status.Sync.LongRetriesLeft = definition.Def.LongRetryCount;
  made->Status.Sync.ShortRetriesLeft = definition.Def.ShortRetryCount;
  made->Status.State = rrxCS_STOPPED;
  made->InUse = 1;
  return made;
}

}  // namespace yk::mca

extern "C" {

uint32_t rriAddStatusEntry(const rrxOldChannelDef* definition, int32_t start_kind,
                           rrxStatusEntry** entry, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionAddStatusEntry, __FILE__);
  const rrxChannelDef& def = definition->Def;
  if (def.ChannelType == rrxCT_CLIENT_CONNECTION) {
    if (uint32_t code = PrivateEntry(entry, work); code != 0) return traced.Return(code);
    FillClaimedEntry(*entry, *definition, start_kind);
    MarkClaimed(*entry);
    return traced.Return(0);
  }

  StatusMutexHold hold;
  if (uint32_t code = hold.Acquire(work, 1); code != 0) return traced.Return(code);
  int32_t limit = ActiveLimit(work);
  ScanResult scan = ScanForClaim(*definition, start_kind, work);
  if (scan.code != 0) return traced.Return(scan.code);

  rrxStatusEntry* claimed = scan.candidate;
  if (claimed == nullptr) {
    claimed = TakeNewEntry(scan.first_free, work);
    if (claimed == nullptr) {
      RecordError(&work->Error, rrcE_STATUS_TABLE_FULL);
      hold.Release();
      ReportNotStarted(def.ChannelName);
      return traced.Return(rrcE_STATUS_TABLE_FULL);
    }
    claimed->EntryNumber = ++work->StatusTable->EntryCounter;
    claimed->UpdateStart = 0;
    claimed->UpdateEnd = 0;
    std::memset(&claimed->Status, 0, sizeof claimed->Status);
    claimed->Status.Sync.LongRetriesLeft = def.LongRetryCount;
    claimed->Status.Sync.ShortRetriesLeft = def.ShortRetryCount;
    claimed->Status.State = rrxCS_STARTING;
  }
  FillClaimedEntry(claimed, *definition, start_kind);

  rrxChannelStatus& status = claimed->Status;
  const bool refused = limit - scan.active <= 0 && status.State != rrxCS_STARTED;
  if (refused) {
    status.NotActivated = 1;
    status.State = rrxCS_STARTING;
  } else {
    status.NotActivated = 0;
    status.State = rrxCS_BINDING;
    status.Running = 1;
    claimed->BindTime = NowSeconds();
  }
  MarkClaimed(claimed);
  *entry = claimed;
  if (!refused) return traced.Return(0);
  // The event is put once the entry is settled and the mutex is free: no
  // other channel waits on the table while the queue manager takes it.
  hold.Release();
  PutChannelNotActivatedEvent(*definition, work);
  return traced.Return(RecordError(&work->Error, rrcE_CHANNEL_NOT_ACTIVATED, static_cast<uint32_t>(limit)));
}

uint32_t rriDeleteStatusEntry(rrxStatusEntry*, rrxWorkArea*) {
  TracedOperation traced(kComponentRemote, kFunctionDeleteStatusEntry, __FILE__);
  return traced.Return(0);
}

}  // extern "C"
