// Starting and stopping channels for the administration programs: the
// start of a channel's program (or of its start command), the stop of a
// channel through its status entry, and the stop of every channel program
// and the listener of the installation.
//
// Lock order: the start lock, then the status mutex. Every wait for a
// channel program (its window after a start, its end after a forced stop)
// happens with the start lock held and the status mutex free, so the
// program can claim and release its entry meanwhile, and no other start or
// stop of the installation can act on the channel before its entry tells
// the truth.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/client/qmgr_name.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/os/clock.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/sync.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"
#include "lib/remote/agent_steps.h"
#include "lib/remote/batch.h"
#include "lib/remote/channel_def_file.h"
#include "lib/remote/channel_events.h"
#include "lib/remote/error_block.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/start_lock.h"
#include "lib/remote/status_table.h"
#include "yk/ykapi.h"
#include "yk/ykobjects.h"

#define YK_EXPORT __attribute__((visibility("default")))

using namespace yk::mca;

namespace {

enum : uint16_t {
  kFunctionStartChannel = 6,
  kFunctionStopChannel = 8,
  kFunctionStartProgram = 62,
  kFunctionWriteChannelCommand = 64,
  kFunctionStopAllChannels = 138,
};

constexpr int32_t kStartChannelCommand = 28;
constexpr uint32_t kAgentTypeThread = 2;
// Exclusive input, inquire and set: fails while another handle reads the
// queue, so a program of the channel that runs without an entry is found.
constexpr int32_t kXmitCheckOptions = YKOO_INPUT_EXCLUSIVE | YKOO_INQUIRE | YKOO_SET;

constexpr char kDefaultInitQueue[] = "SYSTEM.CHANNEL.INITQ";
constexpr char kListenerWindowClass[] = "zykListenerWindowClass";
constexpr char kStopChannelMessage[] = "ZYKStopChannel";
constexpr char kCloseListenerMessage[] = "ZYKCloseListener";
constexpr uint32_t kCloseMessage = 16;  // WM_CLOSE, when a name cannot be registered

// How long a start waits for its program's window, a forced stop for the
// program's end (before and after it is killed), a start for the end of a
// program that was asked to stop, and stop-all for the channel programs and
// the listener.
constexpr int64_t kProgramReadyMs = 10000;
constexpr int64_t kForcedEndMs = 10000;
constexpr int64_t kKilledEndMs = 5000;
constexpr int64_t kStoppingEndMs = 10000;
constexpr int64_t kStopAllWaitMs = 90000;

// The directory ykchanrun is started from: room for a path of this length.
constexpr uint16_t kDirectoryRoom = 1024;

// A channel name as the 20-character field the entries and definitions
// hold: up to 20 characters of `name` (NUL-ended or not), blank-padded.
struct Name20 {
  char field[20];
  explicit Name20(const char* name) {
    std::memset(field, ' ', sizeof field);
    if (name != nullptr) std::memcpy(field, name, strnlen(name, sizeof field));
  }
  // The name without its padding, for message texts and events.
  std::string Text() const {
    std::string text(field, sizeof field);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
  }
};

std::string FieldText(const char* field, size_t width) {
  std::string text(field, strnlen(field, width));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int64_t Now() { return static_cast<int64_t>(yk::os::MonotonicMilliseconds()); }

bool Blank(const char* field, size_t width) {
  return std::all_of(field, field + width, [](char c) { return c == ' ' || c == '\0'; });
}

// The work area's connection for one operation: connects through the
// forwarding library when the work area has none, and ends a connection
// made here when the operation ends.
class OperationConnection {
 public:
  explicit OperationConnection(rrxWorkArea* work) : work_(work) {}
  ~OperationConnection() {
    if (!made_) return;
    int32_t completion = 0;
    int32_t reason = 0;
    YKHCONN hconn = work_->Hconn;
    YKDISC(&hconn, &completion, &reason);
    work_->Hconn = -1;
  }
  OperationConnection(const OperationConnection&) = delete;
  OperationConnection& operator=(const OperationConnection&) = delete;

  // 0, or rrcE_YKCONN_FAILED recorded with the reason and the queue
  // manager name.
  uint32_t Open() {
    if (work_->Hconn != -1) return 0;
    YKHCONN hconn = -1;
    int32_t completion = 0;
    int32_t reason = 0;
    zrtYKCONN(work_->QMgrName, &hconn, &completion, &reason);
    if (completion == YKCC_FAILED) {
      return RecordError(&work_->Error, rrcE_YKCONN_FAILED, static_cast<uint32_t>(reason), 0, nullptr,
                         FieldText(work_->QMgrName, sizeof work_->QMgrName).c_str());
    }
    work_->Hconn = hconn;
    made_ = reason != YKRC_ALREADY_CONNECTED;
    return 0;
  }

 private:
  rrxWorkArea* work_;
  bool made_ = false;
};

// The common services' registration for the pool of the work area's
// connection, from the query to the end of the operation.
class PoolRegistration {
 public:
  explicit PoolRegistration(rrxWorkArea* work) {
    int32_t pool = 0;
    int32_t completion = 0;
    int32_t reason = 0;
    lpiQueryHpool(work->Hconn, &pool, &completion, &reason);
    if (completion != YKCC_OK) return;
    work->Hpool = pool;
    registered_ = xcsInitialize(64, static_cast<uint32_t>(pool), 0, 0, 0) == 0;
  }
  ~PoolRegistration() {
    if (registered_) xcsTerminate(4, 0);
  }
  PoolRegistration(const PoolRegistration&) = delete;
  PoolRegistration& operator=(const PoolRegistration&) = delete;

 private:
  bool registered_ = false;
};

// Whether `type` is one that a channel definition can have.
bool KnownChannelType(uint32_t type) {
  return (type >= rrxCT_SENDER && type <= rrxCT_REQUESTER) || type == rrxCT_CLIENT_CONNECTION ||
         type == rrxCT_SERVER_CONNECTION;
}

// Refuses a client-connection definition, which no start or stop acts on,
// and with `unknown_too` (a start) a type that no channel has, which only a
// damaged definition holds: such a start would start nothing and still
// report success.
uint32_t RefuseChannelType(rrxWorkArea* work, const rrxOldChannelDef& definition, const Name20& name,
                           bool unknown_too) {
  const uint32_t type = definition.Def.ChannelType;
  if (type != rrxCT_CLIENT_CONNECTION && (!unknown_too || KnownChannelType(type))) return 0;
  return RecordError(&work->Error, rrcE_BAD_CHANNEL_TYPE, definition.Def.ChannelType, 0,
                     name.Text().c_str());
}

// Clears a running entry whose process has ended or owns no channel
// window.
void CheckProcess(rrxStatusEntry* entry) {
  rrxChannelStatus& status = entry->Status;
  if (status.Running != 0 && xcsCheckProcess(status.Sync.ProcessId) != 0) {
    status.Running = 0;
    status.Sync.ProcessId = 0;
  }
}

// The in-use entries of the channel in table order, after the process
// check; none when the table is corrupt (`*corrupt`, recorded). A message
// channel has one; a server-connection channel has one for each client it
// serves.
std::vector<rrxStatusEntry*> FindEntries(rrxWorkArea* work, uint16_t function, const Name20& name,
                                         bool* corrupt) {
  EntryScan scan(work, function);
  std::vector<rrxStatusEntry*> found;
  while (rrxStatusEntry* entry = scan.Next()) {
    if (entry->InUse == 0 || !SameChannel(*entry, name.field)) continue;
    CheckProcess(entry);
    found.push_back(entry);
  }
  *corrupt = scan.corrupt();
  if (*corrupt) found.clear();
  return found;
}

bool IsSendingChannel(uint32_t type) { return type == rrxCT_SENDER || type == rrxCT_SERVER; }

// Opens the transmission queue named by a sender's or server's definition
// with `options`. 0, or rrcE_YKOPEN_FAILED recorded with the reason and
// the queue and queue manager names.
uint32_t OpenXmitQueue(rrxWorkArea* work, const rrxChannelDef& def, int32_t options, YKHOBJ* hobj) {
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, def.XmitQName, sizeof od.objectName);
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Open(work->Hconn, &od, options, hobj, &completion, &reason);
  if (completion != YKCC_FAILED) return 0;
  *hobj = YKHO_NONE;
  return RecordError(&work->Error, rrcE_YKOPEN_FAILED, static_cast<uint32_t>(reason), 0, nullptr,
                     FieldText(def.XmitQName, sizeof def.XmitQName).c_str(),
                     FieldText(work->QMgrName, sizeof work->QMgrName).c_str());
}

void CloseQueue(rrxWorkArea* work, YKHOBJ* hobj) {
  if (*hobj == YKHO_NONE) return;
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Close(work->Hconn, hobj, 0, &completion, &reason);
  *hobj = YKHO_NONE;
}

// A sender's or server's transmission queue must be free and a
// transmission queue: its initiation queue name goes to `init_queue` (48
// characters). 0, rrcE_YKOPEN_FAILED or rrcE_NOT_TRANSMISSION_Q.
uint32_t CheckXmitQueue(rrxWorkArea* work, const rrxChannelDef& def, const Name20& name,
                        char (&init_queue)[48]) {
  YKHOBJ hobj = YKHO_NONE;
  if (uint32_t rc = OpenXmitQueue(work, def, kXmitCheckOptions, &hobj)) return rc;
  const int32_t selectors[] = {yk::sel::USAGE, yk::sel::INITQ};
  int32_t usage = -1;
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Inq(work->Hconn, hobj, 2, selectors, 1, &usage, sizeof init_queue, init_queue,
                 &completion, &reason);
  CloseQueue(work, &hobj);
  if (completion != YKCC_OK || usage != yk::kUsageTransmission) {
    return RecordError(&work->Error, rrcE_NOT_TRANSMISSION_Q, 0, 0, name.Text().c_str(),
                       FieldText(def.XmitQName, sizeof def.XmitQName).c_str(),
                       FieldText(work->QMgrName, sizeof work->QMgrName).c_str());
  }
  return 0;
}

// After the program `pid` of the channel owns its window: the channel's
// entry names it as running (made when there is none), so that another
// start finds the channel in use. True once the program's own claim has
// taken the entry over (its thread id is in it).
bool MarkProgramRunning(rrxWorkArea* work, const rrxOldChannelDef& definition, uint32_t pid) {
  StatusMutexHold hold;
  if (hold.Acquire(work, 1) != 0) return false;
  if (xcsCheckProcess(pid) != 0) return false;  // it ended meanwhile
  rrxStatusEntry* entry = ControlEntry(definition, work);
  if (entry == nullptr) return false;
  rrxChannelStatus& status = entry->Status;
  if (status.Running != 0 && status.Sync.ProcessId == pid) return status.Sync.ThreadId != 0;
  if (status.Running == 0) status.State = rrxCS_STARTING;
  status.Running = 1;
  status.StopRequested = 0;
  status.Sync.ProcessId = pid;
  status.Sync.ThreadId = 0;
  return false;
}

// Waits, the status mutex free between looks, until the started program
// has claimed the channel's entry or has ended, at most kProgramReadyMs:
// a stop that came before the claim would be overwritten by it.
void AwaitProgramClaim(rrxWorkArea* work, const rrxOldChannelDef& definition, uint32_t pid) {
  const yk::os::ProcessId process = yk::os::ProcessFromPid(static_cast<int32_t>(pid));
  const int64_t deadline = Now() + kProgramReadyMs;
  for (;;) {
    if (xcsCheckProcess(pid) == 0) {
      if (MarkProgramRunning(work, definition, pid)) return;
    } else if (!process || !yk::os::IsAlive(process)) {
      return;
    }
    if (Now() >= deadline) {
      TraceLine("ykchanrun 0x%8.8x has not claimed its channel", pid);
      return;
    }
    yk::os::SleepMilliseconds(5);
  }
}

// Whether a start of the channel starts its initiating side: a sender, a
// requester, or a server that has a partner address to call.
bool Initiates(const rrxChannelDef& def) {
  return def.ChannelType == rrxCT_SENDER || def.ChannelType == rrxCT_REQUESTER ||
         (def.ChannelType == rrxCT_SERVER && !Blank(def.ConnectionName, sizeof def.ConnectionName));
}

// Whether a start of the channel runs ykchanrun for it.
bool StartsAProgram(const rrxChannelDef& def) { return Initiates(def) && def.MCAType != kAgentTypeThread; }

// What a start found in the channel's entry.
enum class EntryAtStart {
  kFree,      // no program runs: the start goes on
  kKept,      // a program asked to stop still runs, and the stop is withdrawn
  kStopping,  // a program asked to stop still runs: the start waits for its end
};

// Looks at the channel's entry for a start, under the status mutex: refuses
// a channel whose program runs (rrcE_CHANNEL_IN_USE), and readies the entry
// of a stopped one (STOPPED, full retry counts). A program that was asked to
// stop and still runs may already have seen the stop and be ending, and a
// withdrawn stop would not hold it back: when the start runs a program
// (`wait_for_stopping`), that one is left alone (kStopping, its process in
// `*stopping`) so that the start can wait for its end and run a new one;
// otherwise its stop is withdrawn and it goes on (kKept).
uint32_t ExamineEntry(rrxWorkArea* work, const Name20& name, bool wait_for_stopping, EntryAtStart* found,
                      yk::os::ProcessId* stopping) {
  *found = EntryAtStart::kFree;
  StatusMutexHold hold;
  if (uint32_t rc = hold.Acquire(work, 1)) return rc;
  bool corrupt = false;
  const std::vector<rrxStatusEntry*> entries = FindEntries(work, kFunctionStartChannel, name, &corrupt);
  if (corrupt) return rrcE_STATUS_TABLE_CORRUPT;
  for (const rrxStatusEntry* entry : entries) {
    if (entry->Status.Running != 0 && entry->Status.State != rrxCS_DISABLED) {
      return RecordError(&work->Error, rrcE_CHANNEL_IN_USE, 0, 0, name.Text().c_str());
    }
  }
  // Every entry of the channel is readied: one left DISABLED would refuse
  // the next client of a server-connection channel.
  for (rrxStatusEntry* entry : entries) {
    rrxChannelStatus& status = entry->Status;
    if (status.Running != 0 && wait_for_stopping) {
      *found = EntryAtStart::kStopping;
      *stopping = yk::os::ProcessFromPid(static_cast<int32_t>(status.Sync.ProcessId));
    } else if (status.Running != 0) {
      status.State = rrxCS_READY;
      status.StopRequested = 0;
      if (*found == EntryAtStart::kFree) *found = EntryAtStart::kKept;
    } else if (status.State == rrxCS_DISABLED) {
      status.State = rrxCS_STOPPED;
      status.StopRequested = 0;
      status.Sync.LongRetriesLeft = status.Def.Def.LongRetryCount;
      status.Sync.ShortRetriesLeft = status.Def.Def.ShortRetryCount;
    }
  }
  return 0;
}

// The channel-started event of a start.
void PutStartedEvent(rrxWorkArea* work, const Name20& name) {
  rriEvent(kEventChannelStarted, 0, name.Text().c_str(), nullptr, work);
}

// The start's decision once the entry allows it (step 5 of the start). The
// started event is put once the transmission queue has passed its check
// (a refused start reports no start) and before the program runs, so that
// it comes ahead of every event the program puts, its stop included.
uint32_t StartProgramOrCommand(rrxWorkArea* work, const rrxOldChannelDef& definition,
                               const Name20& name) {
  const rrxChannelDef& def = definition.Def;
  char init_queue[48];
  std::memset(init_queue, ' ', sizeof init_queue);
  if (IsSendingChannel(def.ChannelType)) {
    if (uint32_t rc = CheckXmitQueue(work, def, name, init_queue)) return rc;
  }
  if (Blank(init_queue, sizeof init_queue)) {
    std::memset(init_queue, ' ', sizeof init_queue);
    std::memcpy(init_queue, kDefaultInitQueue, sizeof kDefaultInitQueue - 1);
  }
  if (!Initiates(def)) {
    PutStartedEvent(work, name);
    return 0;
  }
  if (def.MCAType == kAgentTypeThread) {
    // The command waits on the initiation queue: nothing runs the channel
    // before its event is put.
    const uint32_t rc = rriWriteChannelCommand(&definition, init_queue, kStartChannelCommand, work);
    if (rc == 0) PutStartedEvent(work, name);
    return rc;
  }
  PutStartedEvent(work, name);
  uint32_t pid = 0;
  if (uint32_t rc = rriStartChannel("", 0, &definition, &pid, work)) return rc;
  AwaitProgramClaim(work, definition, pid);
  return 0;
}

// A forced stop: asks the program to end, waits (the status mutex free)
// until its process has ended, kills it when it has not within
// kForcedEndMs, and then clears the entry when it still names it. True
// when the program ended its session itself: that end put the channel's
// stopped event and left the entry not running. False when it was killed,
// or ended before its session did.
bool EndProgram(rrxWorkArea* work, const Name20& name, const yk::os::ProcessId& process) {
  const uint32_t pid = static_cast<uint32_t>(process.pid);
  cccJobKill(&pid, work);
  bool ended_itself = true;
  if (yk::os::WaitForProcess(process, kForcedEndMs) != yk::os::ProcessWait::Ended) {
    TraceLine("Killing PID 0x%8.8x", pid);
    yk::os::TerminateProcess(process);
    yk::os::WaitForProcess(process, kKilledEndMs);
    ended_itself = false;
  }
  StatusMutexHold hold;
  if (hold.Acquire(work, 0) != 0) return false;
  EntryScan scan(work, kFunctionStopChannel);
  while (rrxStatusEntry* entry = scan.Next()) {
    rrxChannelStatus& status = entry->Status;
    if (entry->InUse == 0 || !SameChannel(*entry, name.field) || status.Sync.ProcessId != pid) continue;
    if (status.Running != 0) ended_itself = false;
    status.Running = 0;
    status.StopRequested = 0;
    status.Sync.ProcessId = 0;
  }
  return ended_itself;
}

// Points the work area's session at an entry while it lives: a session
// record is made for that time when the work area has none, and an
// existing one gets its own entry back.
class SessionOnEntry {
 public:
  SessionOnEntry(rrxWorkArea* work, rrxStatusEntry* entry)
      : work_(work), made_here_(work->Session == nullptr), session_(session::TakeSession(work)) {
    if (session_ == nullptr) return;
    previous_ = session_->StatusEntry;
    session_->StatusEntry = entry;
  }
  ~SessionOnEntry() {
    if (session_ == nullptr) return;
    if (made_here_) {
      session::FreeSessionRecord(work_);
    } else {
      session_->StatusEntry = previous_;
    }
  }
  SessionOnEntry(const SessionOnEntry&) = delete;
  SessionOnEntry& operator=(const SessionOnEntry&) = delete;
  bool held() const { return session_ != nullptr; }

 private:
  rrxWorkArea* work_;
  bool made_here_;
  rriSession* session_;
  rrxStatusEntry* previous_ = nullptr;
};

// Marks the entry stopped and saves the channel's status through a session
// record pointing at it. Client- and server-connection entries are only
// marked.
void MarkStopped(rrxWorkArea* work, rrxStatusEntry* entry) {
  rrxChannelStatus& status = entry->Status;
  status.State = rrxCS_DISABLED;
  status.StopRequested = 1;
  status.Sync.LongRetriesLeft = 0;
  status.Sync.ShortRetriesLeft = 0;
  const uint32_t type = status.Def.Def.ChannelType;
  if (type == rrxCT_CLIENT_CONNECTION || type == rrxCT_SERVER_CONNECTION) return;
  SessionOnEntry on_entry(work, entry);
  if (on_entry.held()) rriSaveChannelStatus(work);
}

// Get-inhibits the transmission queue of a stopped sender or server and
// turns its triggering off. 0, rrcE_YKOPEN_FAILED or rrcE_YKSET_FAILED.
uint32_t InhibitXmitQueue(rrxWorkArea* work, const rrxChannelDef& def) {
  YKHOBJ hobj = YKHO_NONE;
  if (uint32_t rc = OpenXmitQueue(work, def, YKOO_SET, &hobj)) return rc;
  const int32_t selectors[] = {yk::sel::GET, yk::sel::TRIGGER};
  const int32_t values[] = {1, 0};
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Set(work->Hconn, hobj, 2, selectors, 2, values, 0, nullptr, &completion, &reason);
  CloseQueue(work, &hobj);
  if (completion == YKCC_OK) return 0;
  return RecordError(&work->Error, rrcE_YKSET_FAILED, static_cast<uint32_t>(reason), 0, nullptr,
                     FieldText(def.XmitQName, sizeof def.XmitQName).c_str(),
                     FieldText(work->QMgrName, sizeof work->QMgrName).c_str());
}

// ---- Stop-all's list of the processes it asked to end ----

std::mutex stop_list_lock;
std::vector<yk::os::ProcessId> stop_list;

bool Listed(const yk::os::ProcessId& process) {
  std::lock_guard lock(stop_list_lock);
  return std::find(stop_list.begin(), stop_list.end(), process) != stop_list.end();
}

// Waits until every process of the list has ended, at most kStopAllWaitMs
// in all. True when all ended.
bool AwaitListedProcesses() {
  std::vector<yk::os::ProcessId> waited;
  {
    std::lock_guard lock(stop_list_lock);
    waited = stop_list;
  }
  if (waited.empty()) {
    TraceLine("No channels to wait for");
    return true;
  }
  TraceLine("Waiting for %i channels to end...", static_cast<int>(waited.size()));
  const int64_t deadline = Now() + kStopAllWaitMs;
  for (const yk::os::ProcessId& process : waited) {
    const int64_t left = std::max<int64_t>(0, deadline - Now());
    if (yk::os::WaitForProcess(process, left) != yk::os::ProcessWait::Ended) {
      TraceLine("...wait timed out");
      return false;
    }
  }
  TraceLine("...all channels ended");
  return true;
}

// Stop-all's walk of the status table: every entry's process is either
// gone (the entry no longer running), one it asked to end (full retry
// counts for a later restart), or a live channel process it found no
// window of, which is ended.
void SettleEntries(rrxWorkArea* work) {
  if (rrxAccessStatusTable(0, work) != 0) return;
  rrxStatusHandle* handle = nullptr;
  rrxChannelStatus copy;
  for (;;) {
    rrxStatusHandle* previous = handle;
    if (rrxGetNextStatusEntry(&handle, &copy, work) != 0) break;
    rrxReleaseStatusEntry(previous, work);
    rrxChannelStatus& status = handle->Entry->Status;
    uint32_t pid = status.Sync.ProcessId;
    const yk::os::ProcessId process = yk::os::ProcessFromPid(static_cast<int32_t>(pid));
    if (pid == 0 || xcsCheckProcess(pid) != 0) {
      status.Running = 0;
      status.Sync.ProcessId = 0;
    } else if (!Listed(process)) {
      TraceLine("Unknown channel");
      rriAddStopPid(pid);
      status.Running = 0;
      status.Sync.ProcessId = 0;
      xcsKillProgram(&pid);
    } else {
      status.Sync.LongRetriesLeft = status.Def.Def.LongRetryCount;
      status.Sync.ShortRetriesLeft = status.Def.Def.ShortRetryCount;
    }
  }
  rrxReleaseStatusEntry(handle, work);
  rrxReleaseStatusTable(work);
}

// The listener program that owns `window`, when it is the one the status
// buffer names. A listener that was killed leaves its process id there, and
// that id may name another program by now: only the owner of a live
// listener window is the listener.
yk::os::ProcessId ListenerProcess(uint32_t window) {
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  const uint32_t pid = buffer != nullptr ? buffer->ListenerPid : 0;
  const std::optional<yk::os::WindowOwner> owner = yk::os::GetWindowOwner(window);
  if (pid == 0 || !owner || static_cast<uint32_t>(owner->pid) != pid) return {};
  return yk::os::ProcessFromPid(static_cast<int32_t>(pid));
}

void CloseListener(uint32_t close_message) {
  const uint32_t window = rrxGetHwndFromClass(kListenerWindowClass, 0);
  TraceLine("Listener window handle is %8.8X", window);
  // Known before the close, which ends its window.
  const yk::os::ProcessId process = window != 0 ? ListenerProcess(window) : yk::os::ProcessId{};
  if (window != 0) {
    TraceLine("Posting wm_CloseListener");
    yk::os::PostMessage(window, close_message, 0, 0);
  }
  TraceLine("Waiting for listener to end...");
  if (!process) {
    TraceLine("...it wasn't running");
    return;
  }
  const bool ended = yk::os::WaitForProcess(process, kStopAllWaitMs) == yk::os::ProcessWait::Ended;
  TraceLine(ended ? "...it ended" : "...it timed out");
}

uint32_t RegisteredOrClose(const char* name) {
  const uint32_t message = yk::os::RegisterWindowMessage(name);
  return message != 0 ? message : kCloseMessage;
}

}  // namespace

extern "C" {

YK_EXPORT uint32_t rrxStartChannel(const char* channel_name, int32_t, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionStartChannel, __FILE__);
  const Name20 name(channel_name);
  StartLock lock;
  if (!lock.held()) return traced.Return(RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR));
  OperationConnection connection(work);
  if (uint32_t rc = connection.Open()) return traced.Return(rc);
  PoolRegistration registration(work);
  if (uint32_t rc = rriGetQMName(work)) return traced.Return(rc);

  rrxOldChannelDef definition;
  if (uint32_t rc = ReadWholeDefinition(work, 2, name.field, &definition)) return traced.Return(rc);
  if (uint32_t rc = RefuseChannelType(work, definition, name, true)) return traced.Return(rc);

  const bool runs_program = StartsAProgram(definition.Def);
  EntryAtStart found = EntryAtStart::kFree;
  yk::os::ProcessId stopping;
  if (uint32_t rc = ExamineEntry(work, name, runs_program, &found, &stopping)) return traced.Return(rc);
  if (found == EntryAtStart::kStopping) {
    // The status mutex is free meanwhile, so the program can end; one that
    // does not end in time keeps running with its stop withdrawn.
    if (stopping && yk::os::WaitForProcess(stopping, kStoppingEndMs) != yk::os::ProcessWait::Ended) {
      TraceLine("ykchanrun 0x%8.8x has not ended after its stop", static_cast<unsigned>(stopping.pid));
    }
    if (uint32_t rc = ExamineEntry(work, name, false, &found, &stopping)) return traced.Return(rc);
  }
  const bool kept = found == EntryAtStart::kKept;

  if (kept) {
    PutStartedEvent(work, name);
    return traced.Return(0);
  }
  return traced.Return(StartProgramOrCommand(work, definition, name));
}

YK_EXPORT uint32_t rrxStopChannel(const char* channel_name, int32_t stop_mode, int32_t, int32_t,
                                  rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionStopChannel, __FILE__);
  const Name20 name(channel_name);
  const auto mode = static_cast<uint32_t>(stop_mode);
  const bool forced = mode == rrxFORCE_CHANNEL || mode == rrxKILL_CHANNEL;
  const bool inhibits = mode == rrxSTOP_CHANNEL || mode == rrxFORCE_CHANNEL;
  StartLock lock;
  if (!lock.held()) return traced.Return(RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR));
  OperationConnection connection(work);
  if (uint32_t rc = connection.Open()) return traced.Return(rc);
  if (Blank(work->QMgrName, sizeof work->QMgrName)) {
    if (uint32_t rc = rriGetQMName(work)) return traced.Return(rc);
  }

  bool had_entry = false;
  bool was_active = false;
  std::vector<yk::os::ProcessId> running_programs;
  // The stopped entry as the stop left it: the stopped event names the
  // channel's transmission queue and partner from it, without the status
  // mutex held over the event's put.
  rrxStatusEntry stopped;
  std::memset(&stopped, 0, sizeof stopped);
  {
    StatusMutexHold hold;
    if (uint32_t rc = hold.Acquire(work, 1)) return traced.Return(rc);
    bool corrupt = false;
    // Every entry of the channel is stopped: a server-connection channel
    // has one for each client it serves.
    const std::vector<rrxStatusEntry*> entries = FindEntries(work, kFunctionStopChannel, name, &corrupt);
    if (corrupt) return traced.Return(rrcE_STATUS_TABLE_CORRUPT);
    for (rrxStatusEntry* entry : entries) {
      rrxChannelStatus& status = entry->Status;
      if (status.Running != 0 || status.State != rrxCS_DISABLED) was_active = true;
      MarkStopped(work, entry);
      if (!had_entry) std::memcpy(&stopped, entry, sizeof stopped);
      had_entry = true;
      if (status.Running != 0 && forced) {
        running_programs.push_back(yk::os::ProcessFromPid(static_cast<int32_t>(status.Sync.ProcessId)));
      }
    }
  }
  // A program that ended its session itself put the stopped event (its
  // entry DISABLED gives it qualifier 10): another one here would report
  // the one stop twice.
  bool program_reported = false;
  for (const yk::os::ProcessId& program : running_programs) {
    if (program && EndProgram(work, name, program)) program_reported = true;
  }

  rrxOldChannelDef definition;
  if (uint32_t rc = ReadWholeDefinition(work, 1, name.field, &definition)) return traced.Return(rc);
  if (uint32_t rc = RefuseChannelType(work, definition, name, false)) return traced.Return(rc);
  if (inhibits && IsSendingChannel(definition.Def.ChannelType)) {
    if (uint32_t rc = InhibitXmitQueue(work, definition.Def)) return traced.Return(rc);
  }

  uint32_t outcome = 0;
  if (had_entry && !was_active) {
    outcome = RecordError(&work->Error, rrcW_CHANNEL_NOT_ACTIVE, 0, 0, name.Text().c_str());
  }
  if (!had_entry) {
    StatusMutexHold hold;
    if (uint32_t rc = hold.Acquire(work, 1)) return traced.Return(rc);
    rrxStatusEntry* entry = ControlEntry(definition, work);
    if (entry == nullptr) {
      return traced.Return(work->Error.ReturnCode != 0 ? work->Error.ReturnCode : rrcE_STATUS_TABLE_CORRUPT);
    }
    entry->Status.Running = 0;
    entry->Status.Sync.ProcessId = 0;
    entry->Status.LastCode = 0;
    MarkStopped(work, entry);
    std::memcpy(&stopped, entry, sizeof stopped);
  }
  if ((was_active || !had_entry) && inhibits && !program_reported) {
    SessionOnEntry on_entry(work, &stopped);
    rriEvent(kEventChannelStopped, kStopDisabled, name.Text().c_str(), nullptr, work);
  }
  return traced.Return(outcome);
}

YK_EXPORT uint32_t rriStartChannel(const char* program_name, int32_t, const rrxOldChannelDef* definition,
                                   uint32_t* process_id, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionStartProgram, __FILE__);
  *process_id = 0;
  if (program_name != nullptr && program_name[0] != '\0') {
    RecordError(&work->Error, rrcE_BAD_PARAMETER);
    MessageInserts inserts{{'X', 'M', 'S', 'A'}, 0, 0, nullptr, nullptr, nullptr};
    xcsPXRD(kComponentRemote, kFunctionStartProgram, 0, rrcE_BAD_PARAMETER, inserts, nullptr, 0, 0);
    return traced.Return(rrcE_BAD_PARAMETER);
  }
  // The whole directory, blanks and all; one too long for the room is an
  // error, never a directory cut short.
  char directory[kDirectoryRoom] = {};
  uint16_t length = sizeof directory;
  if (uint32_t rc = xcsQueryValueForSubpool(0, xcsEXECLIB, directory, &length)) {
    return traced.Return(RecordError(&work->Error, rc));
  }
  if (length >= sizeof directory - 1) {
    return traced.Return(RecordError(&work->Error, xecP_E_SUBMISSION_ERROR, 0, 0, directory));
  }
  std::string program = "ykchanrun.EXE";
  if (length > 0) program = std::string(directory, length) + "/" + program;

  char channel[21];
  std::snprintf(channel, sizeof channel, "%-20.20s", definition->Def.ChannelName);
  std::string arguments = program + '\0' + "-c" + '\0' + std::string(channel, 20) + '\0';
  if (work->QMgrName[0] != ' ') {
    char qmgr[49];
    std::snprintf(qmgr, sizeof qmgr, "%-48.48s", std::string(work->QMgrName, 48).c_str());
    arguments += std::string("-m") + '\0' + std::string(qmgr, 48) + '\0';
  }
  arguments += '\0';
  if (uint32_t rc = xcsExecProgram(program.c_str(), 0, arguments.c_str(), 0, 0, 0, process_id)) {
    return traced.Return(RecordError(&work->Error, rc, 0, 0, program.c_str()));
  }
  return traced.Return(0);
}

YK_EXPORT uint32_t rriWriteChannelCommand(const rrxOldChannelDef* definition, const char* init_queue,
                                          int32_t command, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionWriteChannelCommand, __FILE__);
  const std::string queue = FieldText(init_queue, 48);
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, init_queue, sizeof od.objectName);
  YKHOBJ hobj = YKHO_NONE;
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Open(work->Hconn, &od, YKOO_OUTPUT, &hobj, &completion, &reason);
  if (completion == YKCC_FAILED) {
    return traced.Return(RecordError(&work->Error, rrcE_YKOPEN_FAILED, static_cast<uint32_t>(reason), 0,
                                     nullptr, queue.c_str()));
  }
  uint32_t result = 0;
  if (command != kStartChannelCommand) {
    result = RecordError(&work->Error, rrcE_BAD_PARAMETER);
    MessageInserts inserts{{'X', 'M', 'S', 'A'}, 0, 0, nullptr, nullptr, nullptr};
    xcsPXRD(kComponentRemote, kFunctionWriteChannelCommand, 0, rrcE_BAD_PARAMETER, inserts, nullptr, 0, 0);
  } else {
#pragma pack(push, 1)
    struct StartCommand {
      yk::YKCFH header;      //  0
      yk::YKCFST parameter;  // 36
      char name[20];     // 56
    } message{};
#pragma pack(pop)
    static_assert(sizeof(StartCommand) == 76);
    message.header = {yk::kPcfTypeCommand, 36, 1, kStartChannelCommand, 1, 1, 0, 0, 1};
    message.parameter = {yk::kPcfTypeString, 40, 3501, 0, 20};
    std::memcpy(message.name, definition->Def.ChannelName, sizeof message.name);
    YKMD md = MakeDefaultYKMD();
    YKSetField(md.format, YKFMT_ADMIN);
    md.msgType = YKMT_DATAGRAM;
    md.persistence = YKPER_QUEUE_DEFAULT;
    YKPMO pmo = MakeDefaultYKPMO();
    forwarded::Put(work->Hconn, hobj, &md, &pmo, sizeof message, &message, &completion, &reason);
    if (completion == YKCC_FAILED) {
      result = RecordError(&work->Error, rrcE_YKPUT_FAILED, static_cast<uint32_t>(reason), 0, nullptr,
                           queue.c_str());
    }
  }
  CloseQueue(work, &hobj);
  return traced.Return(result);
}

YK_EXPORT int32_t rriPostStopChannel(uint32_t window, uint32_t message) {
  const std::optional<yk::os::WindowOwner> owner = yk::os::GetWindowOwner(window);
  if (!owner) return 1;
  TraceLine("Posting wm_StopChannel %i %i to PID 0x%8.8x", 0, 0, static_cast<unsigned>(owner->pid));
  yk::os::PostMessage(window, message, rrxSTOP_CHANNEL, 0);
  rriAddStopPid(static_cast<uint32_t>(owner->pid));
  return 1;
}

YK_EXPORT int32_t rriAddStopPid(uint32_t process_id) {
  const yk::os::ProcessId process = yk::os::ProcessFromPid(static_cast<int32_t>(process_id));
  if (!process) return 0;
  std::lock_guard lock(stop_list_lock);
  if (std::find(stop_list.begin(), stop_list.end(), process) != stop_list.end()) return 0;
  stop_list.push_back(process);
  return 1;
}

YK_EXPORT uint32_t rrxStopAllChannels(uint32_t hard_stop) {
  TracedOperation traced(kComponentRemote, kFunctionStopAllChannels, __FILE__);
  TraceLine("HardStop is %i", static_cast<int>(hard_stop));
  const uint32_t stop_message = RegisteredOrClose(kStopChannelMessage);
  const uint32_t close_message = RegisteredOrClose(kCloseListenerMessage);
  {
    std::lock_guard lock(stop_list_lock);
    stop_list.clear();
  }
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  YKHCONN hconn = -1;
  int32_t completion = 0;
  int32_t reason = 0;
  zrtYKCONN("", &hconn, &completion, &reason);
  const bool connected_here = completion != YKCC_FAILED && reason != YKRC_ALREADY_CONNECTED;
  if (completion != YKCC_FAILED) {
    work.Hconn = hconn;
    int32_t pool = 0;
    lpiQueryHpool(hconn, &pool, &completion, &reason);
    if (completion == YKCC_OK) work.Hpool = pool;
  }

  xcsInitialize(64, 0, 0, 0, 0);
  if (CSCtrl != nullptr) CSCtrl->ListenerStop = 1;
  for (const yk::os::WindowInfo& window : yk::os::EnumerateTopLevelWindows()) {
    if (window.class_name == kChannelWindowClass) rriPostStopChannel(window.handle, stop_message);
  }
  SettleEntries(&work);
  AwaitListedProcesses();
  CloseListener(close_message);
  xcsTerminate(4, 0);

  if (connected_here) YKDISC(&hconn, &completion, &reason);
  return traced.Return(1);
}

}  // extern "C"
