// Starting and stopping a queue manager in memory, the message-data mapper
// of the slot variants and what the daemon tells of a verb's caller.
#include "lib/kernel/events.h"
#include "lib/kernel/kernel_trace.h"
#include "lib/kernel/kernel.h"
#include "lib/kernel/kernel_state.h"
#include "lib/kernel/messages.h"
#include "lib/kernel/queues.h"
#include "lib/kernel/reports.h"
#include "lib/kernel/store_link.h"
#include "lib/kernel/wait_semaphore.h"
#include "lib/os/library.h"
#include "lib/os/process.h"
#include "yk/ykadmin_reasons.h"

namespace yk::kernel {
namespace {

// Unloaded while the queue manager still runs (the daemon ended without a
// stop): close the store, so that it is left with its end mark and a clean
// header rather than for the next start to recover.
void UnloadWithoutShutdown() {
  if (!Running()) return;
  KernelTrace(kTraceCommon, "ykkernel being unloaded without shutdown");
  // A verb still running on another thread may be writing to the store.
  QueueListLock lock(1000);
  if (lock.owns() && Store().State() != PS_CLOSED) Store().TermPers();
}
YK_ON_LIBRARY_UNLOAD(UnloadWithoutShutdown)

MessageDataMapper& Mapper() {
  static MessageDataMapper mapper{nullptr, nullptr};
  return mapper;
}

CallerServices& Caller() {
  static CallerServices services{nullptr, nullptr};
  return services;
}

}  // namespace

void SetCallerServices(const CallerServices& services) { Caller() = services; }

int32_t CallerProcessId() { return Caller().processId != nullptr ? Caller().processId() : os::CurrentPid(); }

bool CallerGone() { return Caller().gone != nullptr && Caller().gone(); }

void SetMessageDataMapper(const MessageDataMapper& mapper) { Mapper() = mapper; }

void* MapMessageData(int32_t conn, uint32_t slot, int32_t length) {
  if (Mapper().map == nullptr) return nullptr;
  void* view = Mapper().map(conn, slot, length);
  // The slot is recorded (for the release at disconnect) only when it
  // changes: every put with data maps its slot, and a second turn of the
  // queue-list lock on each of them made puts of all connections queue up.
  std::atomic<uint32_t>& recorded = State().connections[conn].slot;
  if (view != nullptr && recorded.load(std::memory_order_acquire) != slot) {
    QueueListLock lock;
    if (lock.owns()) recorded.store(slot, std::memory_order_release);
  }
  return view;
}

void ReleaseMessageData(int32_t conn, uint32_t slot) {
  if (Mapper().freeMap != nullptr) Mapper().freeMap(conn, slot);
}

QMgrRecord DefaultQMgrRecord(const char* name) {
  QMgrRecord r{};
  r.length = sizeof r;
  YKSetField(r.QMNAME, name);
  r.objectType = kObjectTypeQMgr;
  YKSetField(r.DESCR, "");
  r.PLATFORM = 11;
  r.CMDLEVEL = 110;
  r.TRIGINT = 999999999;
  YKSetField(r.DEADQ, "");
  r.MAXPRTY = 9;
  YKSetField(r.COMMANDQ, "SYSTEM.ADMIN.COMMAND.QUEUE");
  YKSetField(r.DEFXMITQ, "");
  r.CCSID = 850;
  r.MAXHANDS = 256;
  r.MAXUMSGS = 10000;
  r.MAXMSGL = kMaxMsgLength;
  r.SYNCPT = 1;
  return r;
}

int32_t StartQueueManager(const QMgrRecord& record) {
  auto& s = State();
  std::lock_guard table(s.connectionTableMutex);
  if (Running()) return lpiRC_Q_MGR_RUNNING;
  {
    QueueListLock lock(-1);
    s.qmgr = record;
    ClearQueuesAndConnections();
    ClaimKernelConnection();
    ++s.runs;
    StartMessageIds();
    AllowWaits();
    KernelTrace(kTraceCommon, "into InitExitList");
    KernelTrace(kTraceCommon, "leaving InitExitList ");
    s.started.store(-1, std::memory_order_release);
  }
  if (s.qmgr.STRSTPEV == 1) {
    QueueListLock lock(-1);
    EvtQMgrStart();
  }
  return 0;
}

int StopQueueManager() {
  auto& s = State();
  if (Running() && s.qmgr.STRSTPEV == 1) {
    QueueListLock lock;
    if (lock.owns()) EvtQMgrStop(5);
  }
  {
    std::unique_lock table(s.connectionTableMutex, std::defer_lock);
    (void)table.try_lock_for(std::chrono::milliseconds(kLockTimeoutMs));
    s.started.store(0, std::memory_order_release);
  }
  { QueueListLock wait(-1); }  // lets the verb in progress finish
  KernelTrace(kTraceCommon, "into PostEndEvent");
  PostEndEvent();
  JoinSignalThreads();
  KernelTrace(kTraceCommon, "leaving PostEndEvent");
  QueueListLock lock(-1);
  for (int i = 1; i <= s.highestConnection; ++i) {
    Connection& c = s.connections[i];
    if (!c.inUse()) continue;
    KernelTrace(kTraceCommon, "Terminating connection for Hconn %ld ", static_cast<long>(i));
    if (c.slot != 0) ReleaseMessageData(i, c.slot);
  }
  ClearQueuesAndConnections();
  // The close's own result is returned, read while this thread still holds
  // the queue-list lock: the store's last result is shared by every thread,
  // and a commit that handed its changes over before the stop and waits for
  // them afterwards finds the store closed and leaves its own failure there.
  PersStore& store = Store();
  return store.State() != PS_CLOSED ? store.TermPers() : store.LastResult();
}

int32_t DefineQueue(const void* record, bool store) {
  return CreateQueueObject(static_cast<const uint8_t*>(record), store ? 0 : kCreateNoStore, 0).rc;
}

}  // namespace yk::kernel
