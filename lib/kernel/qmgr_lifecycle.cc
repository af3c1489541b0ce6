// The queue manager's life cycle: create its store, start it from the
// store, stop it.
//
// Create, start and stop run one at a time (the life-cycle mutex): the
// store is one process-wide object without a lock of its own, and a stop
// that overtook a start, or a start that slipped in while a stop was still
// clearing the kernel's state, would leave a queue manager that seems to run
// on an emptied queue list or a closed store. A stop that arrives during a
// long start therefore waits for the start to end and then stops.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/qmgr_records/qmgr_claim.h"
#include "lib/kernel/admin.h"
#include "lib/kernel/admin_common.h"
#include "lib/kernel/events.h"
#include "lib/kernel/kernel.h"
#include "lib/kernel/kernel_trace.h"
#include "lib/kernel/messages.h"
#include "lib/kernel/qmgr_load.h"
#include "lib/kernel/qmgr_registry.h"
#include "lib/kernel/queues.h"
#include "lib/kernel/store_link.h"
#include "lib/kernel/wait_semaphore.h"
#include "lib/os/clock.h"
#include "lib/os/installation.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/window.h"

namespace yk::kernel {
namespace {

std::mutex& LifecycleMutex() {
  static std::mutex* m = new std::mutex;  // never destroyed: call threads may outlive static destruction
  return *m;
}

// Held, under the life-cycle mutex, from before the queue manager's record
// is looked up until its store is closed again, so that a delete of the
// queue manager cannot remove the record and directory under a create, a
// start that is still loading, or a queue manager that runs.
qmgr_records::QMgrClaim& Claim() {
  static auto* claim = new qmgr_records::QMgrClaim;
  return *claim;
}

// Claims `name48`; a failure is reported as the start's problem.
bool TakeClaim(const char* name48) {
  if (const int error = Claim().Take(name48); error != 0) {
    ReportStartProblem("the queue manager cannot be claimed: %s", std::strerror(error));
    return false;
  }
  return true;
}

// The CommBuffer flags are single words written without a lock.
uint32_t ReadFlag(uint32_t& field) { return std::atomic_ref<uint32_t>(field).load(); }
void WriteFlag(uint32_t& field, uint32_t value) { std::atomic_ref<uint32_t>(field).store(value); }

// True when the CommBuffer says that a live daemon other than this process
// runs a queue manager. A daemon that crashed leaves its flags set; they
// count only while the process they name is alive.
bool AnotherDaemonRunsQMgr() {
  CommBuffer* comm = ipc::OpenCommBuffer();
  if (comm == nullptr || ReadFlag(comm->QMgrActive) == 0) return false;
  const auto pid = static_cast<int32_t>(ReadFlag(comm->DaemonPid));
  if (pid <= 0 || pid == os::CurrentPid()) return false;
  return static_cast<bool>(os::ProcessFromPid(pid));
}

void SetQMgrActive(uint32_t value) {
  if (CommBuffer* comm = ipc::OpenCommBuffer()) WriteFlag(comm->QMgrActive, value);
}

// Start progress goes to the administration program's window, when it runs.
bool PostProgressToPanel(uint32_t phase, uint32_t percent) {
  CommBuffer* comm = ipc::OpenCommBuffer();
  const uint32_t window = comm != nullptr ? ReadFlag(comm->PanelWindow) : 0;
  if (window == 0) return false;
  // Registered message ids belong to an installation, so the id is not kept.
  const uint32_t message = os::RegisterWindowMessage("WM_ZYK_QMSTART_PROGRESS");
  if (message == 0) return false;
  return os::PostMessage(window, message, phase, static_cast<int32_t>(percent)) == os::MessageStatus::Ok;
}

// The directory of the queue manager `name48` from its record, when its
// store may live there: only a directory of this user inside the
// installation. In another user's (or one reached by a symbolic link) that
// user could swap the store, and one elsewhere is not the installation's.
bool UsableDirectory(const char* name48, std::string* directory) {
  std::string problem;
  const bool found = LookupQMgrPath(name48, directory, &problem) == kQMgrPathFound;
  if (found) problem = os::DataDirectoryProblem(*directory);
  if (!problem.empty()) ReportStartProblem("refusing the queue manager's directory: %s", problem.c_str());
  return found && problem.empty();
}

// Writes the new store of `record` into its directory. The caller holds
// the life-cycle mutex and the claim.
Outcome CreateStoreOf(const QMgrRecord& record) {
  std::string directory;
  if (!UsableDirectory(record.QMNAME, &directory)) {
    return Fail(lpiRC_Q_MGR_LOCATION_INVALID);
  }
  PersStore& store = Store();
  if (store.CreatePers(directory) != kPersOk) return Fail(StoreFailureReason(lpiRC_FILE_ERROR));
  char storeName[48];
  StoreQueueName(record.QMNAME, storeName);
  const auto now = static_cast<uint32_t>(os::NowSinceEpoch().seconds);
  if (store.PutPersObj(0, PERS_TYPE_QMGR, storeName, &record, sizeof record, nullptr, 0, now) == 0) {
    const int32_t reason = StoreFailureReason(lpiRC_FILE_ERROR);
    store.TermPers();
    return Fail(reason);
  }
  if (store.TermPers() != kPersOk) return Fail(StoreFailureReason(lpiRC_FILE_ERROR));
  return Ok();
}

Outcome CreateQM(const char* name, const char* description, int32_t triggerInterval, const char* deadQ,
                 const char* xmitQ, int32_t maxHandles, int32_t maxUncommitted) {
  std::lock_guard lifecycle(LifecycleMutex());
  // Refused before anything is written: the running queue manager's record
  // and its open store stay as they are.
  if (Running() || Store().State() != PS_CLOSED) return Fail(lpiRC_FILE_ERROR);

  QMgrRecord record = DefaultQMgrRecord(name);
  YKSetField(record.DESCR, description);
  record.TRIGINT = triggerInterval;
  YKSetField(record.DEADQ, deadQ);
  YKSetField(record.DEFXMITQ, xmitQ);
  record.MAXHANDS = maxHandles;
  record.MAXUMSGS = maxUncommitted;
  CommBuffer* comm = ipc::OpenCommBuffer();
  const uint32_t codePage = comm != nullptr ? ReadFlag(comm->CodePage) : 0;
  record.CCSID = codePage != 0 ? static_cast<int32_t>(codePage) : 850;

  if (!TakeClaim(record.QMNAME)) return Fail(YKRC_RESOURCE_PROBLEM);
  const Outcome out = CreateStoreOf(record);
  Claim().Release();
  return out;
}

// Reads the store's first record into the queue-manager record. The caller
// holds both kernel mutexes and the store is loading. `name` is the
// blank-padded name being started: a store of another queue manager (moved
// or copied into this one's directory) is refused, so that this one never
// runs under that one's name and attributes.
Outcome LoadQMgrRecord(const char name[48]) {
  auto& s = State();
  PersLoadedRecord record;
  const int next = Store().LoadNext(&record);
  if (next == 0) {
    ReportStartProblem("the store holds no record: it is left as it is");
    return Fail(lpiRC_Q_MGR_DOES_NOT_EXIST);
  }
  if (next < 0) {
    ReportStartProblem("the store cannot be loaded: %s", Store().LastFailure().c_str());
    return Fail(StoreFailureReason(lpiRC_FILE_ERROR));
  }
  // Its own length word and type must agree too: the administration calls
  // copy the record by its length word.
  QMgrRecord loaded;
  if (record.type != PERS_TYPE_QMGR || record.first.size() != sizeof loaded || !record.second.empty()) {
    ReportStartProblem("the store's first record is not a queue-manager record");
    return Fail(YKRC_UNEXPECTED_ERROR);
  }
  std::memcpy(&loaded, record.first.data(), sizeof loaded);
  if (loaded.length != sizeof loaded || loaded.objectType != kObjectTypeQMgr) return Fail(YKRC_UNEXPECTED_ERROR);
  if (std::memcmp(loaded.QMNAME, name, sizeof loaded.QMNAME) != 0) {
    ReportStartProblem("the store belongs to queue manager \"%s\", not to this one",
                       PrintableName(loaded.QMNAME).c_str());
    return Fail(lpiRC_FILE_ERROR);
  }
  s.qmgr = loaded;
  s.qmgrStoreHandle = record.handle;
  return Ok();
}

Outcome StartQM(const char* name) {
  std::lock_guard lifecycle(LifecycleMutex());
  auto& s = State();
  std::lock_guard table(s.connectionTableMutex);
  if (Running() || AnotherDaemonRunsQMgr()) return Fail(lpiRC_Q_MGR_RUNNING);
  // Both kernel mutexes stay held until the queue manager runs: connects
  // wait for the start, and no verb sees a half-loaded queue list.
  QueueListLock lock(10000);
  if (!lock.owns()) return Fail(YKRC_RESOURCE_PROBLEM);

  char qmgrName[48];
  YKSetField(qmgrName, name);
  if (!TakeClaim(qmgrName)) return Fail(YKRC_RESOURCE_PROBLEM);
  std::string directory;
  if (!UsableDirectory(qmgrName, &directory)) {
    Claim().Release();
    return Fail(lpiRC_Q_MGR_LOCATION_INVALID);
  }

  ClearQueuesAndConnections();
  ++s.runs;
  StartMessageIds();
  s.started.store(-1, std::memory_order_release);
  PersStore& store = Store();
  store.SetProgressSink(&PostProgressToPanel);
  Outcome out;
  if (store.InitPers(directory) != kPersOk) {
    // A store without room for its copy says so: the disk is full.
    ReportStartProblem("the store cannot be opened: %s", store.LastFailure().c_str());
    out = Fail(StoreFailureReason(lpiRC_FILE_ERROR));
  } else {
    out = LoadQMgrRecord(qmgrName);
    if (!out.failed()) {
      if (const int32_t reason = InitQueues(); reason != 0) out = Fail(reason);
    }
  }
  store.SetProgressSink(nullptr);
  if (out.failed()) {
    // A load that failed leaves the live file as it was.
    store.TermPers();
    s.started.store(0, std::memory_order_release);
    ClearQueuesAndConnections();
    Claim().Release();
    return out;
  }

  ClaimKernelConnection();
  AllowWaits();
  KernelTrace(kTraceCommon, "into InitExitList");
  KernelTrace(kTraceCommon, "leaving InitExitList ");
  if (s.qmgr.STRSTPEV == 1) EvtQMgrStart();
  SetQMgrActive(1);
  return Ok();
}

Outcome StopQM() {
  std::lock_guard lifecycle(LifecycleMutex());
  bool storeOpen;
  {
    QueueListLock lock(-1);
    storeOpen = Store().State() != PS_CLOSED;
  }
  // Wakes and joins every waiter, discards the connections and queues, and
  // closes the store, saying how the close went.
  const int closed = StopQueueManager();
  Claim().Release();
  const bool closeFailed = storeOpen && closed != kPersOk;
  if (!AnotherDaemonRunsQMgr()) SetQMgrActive(0);
  return closeFailed ? Fail(lpiRC_FILE_ERROR) : Ok();
}

}  // namespace
}  // namespace yk::kernel

using yk::kernel::RunLpiCall;

extern "C" {

void spiCreateQM(const char* name, const char* description, int32_t triggerInterval, const char* deadLetterQName,
                 const char* xmitQName, int32_t maxHandles, int32_t maxUncommitted, int32_t* compCode,
                 int32_t* reason) {
  yk::kernel::OpenKernelTrace();
  RunLpiCall("spiCreateQM", compCode, reason, [&] {
    return yk::kernel::CreateQM(name, description, triggerInterval, deadLetterQName, xmitQName, maxHandles,
                                maxUncommitted);
  });
  if (!yk::kernel::Running()) yk::kernel::CloseKernelTrace();
}

void spiRemoveQM(const char*, int32_t* compCode, int32_t* reason) {
  yk::kernel::WriteCodes(yk::kernel::Ok(), compCode, reason);
}

void spiStartQM(const char* name, int32_t* compCode, int32_t* reason) {
  yk::kernel::OpenKernelTrace();
  int32_t rc = 0;
  RunLpiCall("spiStartQM", compCode, &rc, [&] { return yk::kernel::StartQM(name); });
  if (reason != nullptr) *reason = rc;
  // The trace stays open while the queue manager runs.
  if (!yk::kernel::Running()) yk::kernel::CloseKernelTrace();
}

void spiStopQM(const char*, int32_t, int32_t* compCode, int32_t* reason) {
  RunLpiCall("spiStopQM", compCode, reason, [] { return yk::kernel::StopQM(); });
  yk::kernel::CloseKernelTrace();
}

}  // extern "C"
