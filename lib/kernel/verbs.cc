// Connections and the queue-interface verbs other than get, commit and
// backout (get.cc).
#include "lib/kernel/verbs.h"

#include <algorithm>

#include "lib/common/descriptor_checks.h"
#include "lib/kernel/attributes.h"
#include "lib/kernel/events.h"
#include "lib/kernel/handles.h"
#include "lib/kernel/kernel.h"
#include "lib/kernel/kernel_trace.h"
#include "lib/kernel/messages.h"
#include "lib/kernel/names.h"
#include "lib/kernel/queues.h"
#include "lib/kernel/reports.h"
#include "lib/kernel/store_link.h"
#include "lib/kernel/wait_semaphore.h"
#include "lib/os/clock.h"

namespace yk::kernel {
namespace {

bool IsQMgrHandle(YKHOBJ hobj) { return (static_cast<uint32_t>(hobj) >> 16) == 1; }

int Bits(uint32_t v) { return __builtin_popcount(v); }

Outcome CheckPutRecords(const YKMD* md, const YKPMO* pmo) {
  if (const int32_t fault = DescriptorFault(*md); fault != 0) return Fail(fault);
  if (std::memcmp(pmo->eyeCatcher, "PMO ", 4) != 0 || pmo->version != 1) return Fail(YKRC_PMO_ERROR);
  const uint32_t o = pmo->options;
  if ((o & ~YKPMO_ALLOWED_BITS) || ((o & YKPMO_SYNCPOINT) && (o & YKPMO_NO_SYNCPOINT)) ||
      Bits(o & (YKPMO_DEFAULT_CONTEXT | YKPMO_SET_IDENTITY_CONTEXT | YKPMO_SET_ALL_CONTEXT | YKPMO_NO_CONTEXT)) > 1)
    return Fail(YKRC_OPTIONS_ERROR);
  return Ok();
}

// Writes the chosen context into the caller's descriptor; `putDate` and
// `putTime` are the put's date and time.
void ApplyContext(int32_t conn, YKMD* md, uint32_t pmoOptions, const char putDate[8], const char putTime[8]) {
  const Connection& c = State().connections[conn];
  YKBlankPadAfterNul(md->userId);
  YKBlankPadAfterNul(md->applIdentityData);
  if (pmoOptions & YKPMO_NO_CONTEXT) {
    YKSetField(md->userId, "");
    std::memset(md->accountingToken, 0, 32);
    YKSetField(md->applIdentityData, "");
    md->putApplType = 0;
    YKSetField(md->putApplName, "");
    YKSetField(md->putDate, "");
    YKSetField(md->putTime, "");
    YKSetField(md->applOriginData, "");
    return;
  }
  if (pmoOptions & YKPMO_SET_ALL_CONTEXT) {
    YKBlankPadAfterNul(md->putApplName);
    YKBlankPadAfterNul(md->applOriginData);
    return;
  }
  if (!(pmoOptions & YKPMO_SET_IDENTITY_CONTEXT)) {
    std::memcpy(md->userId, c.userId, 12);
    std::memcpy(md->accountingToken, c.accountingToken, 32);
    YKSetField(md->applIdentityData, "");
  }
  md->putApplType = c.applType;
  std::memcpy(md->putApplName, c.programName, 28);
  std::memcpy(md->putDate, putDate, 8);
  std::memcpy(md->putTime, putTime, 8);
  YKSetField(md->applOriginData, "");
}

void InhibitEvent(int32_t conn, int32_t reason, const Queue* named, const Handle& h) {
  if (State().qmgr.INHIBTEV != 1) return;
  const char* name = (named->flags & kQueueHidden) ? reinterpret_cast<const RemoteQueueRecord*>(named->record)->RNAME
                                                    : named->head().name;
  EvtQType(conn, reason, name, h.objectQMgrName);
}

}  // namespace

bool CallerConnection(int32_t conn) {
  return conn >= 1 && conn <= kMaxConnections && State().connections[conn].inUse();
}

Outcome CheckCaller(int32_t conn) {
  if (CallerConnection(conn)) return Ok();
  if (conn >= 1 && conn <= kMaxConnections && !Running()) return Fail(YKRC_Q_MGR_NOT_AVAILABLE);
  return Fail(YKRC_HCONN_ERROR);
}

// ---------------------------------------------------------------------------
// Open and close
// ---------------------------------------------------------------------------

Outcome OpenObject(int32_t conn, YKOD* od, uint32_t options, YKHOBJ* hobj) {
  if (!ConnectionIdInRange(conn)) return Fail(YKRC_HCONN_ERROR);
  if (od == nullptr) return Fail(YKRC_OD_ERROR);
  if (hobj == nullptr) return Fail(YKRC_HOBJ_ERROR);
  *hobj = 0;
  auto& s = State();
  if (s.connections[conn].handles >= s.qmgr.MAXHANDS) return Fail(YKRC_HANDLE_NOT_AVAILABLE);
  if ((options & YKOO_INVALID_BITS) || !(options & 0x7F) ||
      Bits(options & (YKOO_INPUT_AS_Q_DEF | YKOO_INPUT_SHARED | YKOO_INPUT_EXCLUSIVE)) > 1 ||
      ((options & (YKOO_SET_IDENTITY_CONTEXT | YKOO_SET_ALL_CONTEXT)) && !(options & YKOO_OUTPUT)))
    return Fail(YKRC_OPTIONS_ERROR);
  if (std::memcmp(od->eyeCatcher, "OD  ", 4) != 0 || od->version != 1) return Fail(YKRC_OD_ERROR);
  YKBlankPadAfterNul(od->objectName);
  YKBlankPadAfterNul(od->objectQMgrName);
  if (!IsBlankName(od->objectName) && !IsValidName(od->objectName)) {
    if (s.qmgr.LOCALEV == 1) {
      QueueListLock lock;
      if (lock.owns() && Running()) EvtQType(conn, YKRC_UNKNOWN_OBJECT_NAME, od->objectName, od->objectQMgrName);
    }
    return Fail(YKRC_UNKNOWN_OBJECT_NAME);
  }
  if (!IsBlankName(od->objectQMgrName) && !IsValidName(od->objectQMgrName)) return Fail(YKRC_UNKNOWN_OBJECT_Q_MGR);
  switch (od->objectType) {
    case YKOT_Q:
      return OpenQueueResolution(conn, od, options, hobj);
    case YKOT_Q_MGR:
      if (od->objectName[0] != ' ') return Fail(YKRC_NAME_NOT_VALID_FOR_TYPE);
      if (!IsBlankName(od->objectQMgrName) && !NameEquals(od->objectQMgrName, s.qmgr.QMNAME))
        return Fail(YKRC_UNKNOWN_OBJECT_Q_MGR);
      if ((options & ~(YKOO_IGNORED_1000 | YKOO_IGNORED_2000)) != YKOO_INQUIRE)
        return Fail(YKRC_OPTION_NOT_VALID_FOR_TYPE);
      *hobj = YKHO_QMGR_BASE + conn;
      return Ok();
    default:
      return Fail(YKRC_OBJECT_TYPE_ERROR);
  }
}

Outcome CloseObject(int32_t conn, YKHOBJ* hobj, int32_t options) {
  if (!ConnectionIdInRange(conn)) return Fail(YKRC_HCONN_ERROR);
  if (hobj == nullptr) return Fail(YKRC_HOBJ_ERROR);
  if (IsQMgrHandle(*hobj)) {
    if ((*hobj & 0xFFFF) != conn) return Fail(YKRC_HOBJ_ERROR);
    if (options != 0) return Fail(YKRC_OPTION_NOT_VALID_FOR_TYPE);
    *hobj = YKHO_NONE;
    return Ok();
  }
  QueueListLock lock;
  Access a = AccessQLocked(lock, conn, *hobj);
  if (!a.handle) return a.out;
  Outcome out;
  if (options == YKCO_DELETE || options == YKCO_DELETE_PURGE) {
    const int32_t deftype = a.target->local().DEFTYPE;
    const bool creating = !a.target->handles.empty() && a.target->handles.front() == a.handle;
    if (deftype == kDefTypePredefined || (deftype == kDefTypeTemporaryDynamic && !creating))
      return Fail(YKRC_OPTION_NOT_VALID_FOR_TYPE);
    out = CloseQHandle(a.target, a.handle, options);
  } else if (options == YKCO_NONE) {
    out = CloseQHandle(a.target, a.handle, 0);
  } else {
    return Fail(YKRC_OPTIONS_ERROR);
  }
  if (!out.failed()) *hobj = YKHO_NONE;
  return out;
}

// ---------------------------------------------------------------------------
// Put and put-one
// ---------------------------------------------------------------------------

namespace {

// Where a put goes, as found under the queue-list lock: the local queue the
// message lands on, or the remote definition it is sent through, and the
// descriptor it is stored with.
struct PutTarget {
  Queue* queue = nullptr;
  Queue* xmitq = nullptr;  // a remote put's transmission queue
  bool remote = false;
  YKMD stored{};
};

// What a put's descriptor gives that needs no lock, worked out before the
// queue-list lock is taken so that the other connections' verbs do not wait
// for it: the descriptor to store with its character fields blank-padded,
// and the message id to give it where the caller left that all zero. The id
// reaches the caller's descriptor only once the put passed its checks, as
// it did when it was made under the lock; a put refused before that leaves
// a gap in the counter, which no one relies on.
struct PreparedPut {
  YKMD padded;
  bool idGenerated = false;
  uint8_t id[24];
};

void PreparePut(const YKMD& md, int64_t now, PreparedPut* p) {
  p->padded = md;
  YKBlankPadAfterNul(p->padded.format);
  YKBlankPadAfterNul(p->padded.replyToQ);
  YKBlankPadAfterNul(p->padded.replyToQMgr);
  p->idGenerated = IsAllZero(md.msgId, 24);
  if (p->idGenerated) GenerateUniqueId(p->id, now);
}

// The checks of a put on handle `hobj` and its target, with `lock` held
// (shared or exclusively; a put that fails with it held shared is resolved
// again with it held exclusively, which alone raises an event for it).
// Fills in the caller's descriptor (the prepared id, the context) and the
// descriptor to store (`t->stored`).
Outcome ResolvePut(const QueueListLock& lock, int32_t conn, YKHOBJ hobj, YKMD* md, const YKPMO& pmo,
                   const PreparedPut& prepared, const char putDate[8], const char putTime[8], PutTarget* t) {
  auto& s = State();
  Access a = AccessQLocked(lock, conn, hobj);
  if (a.out.failed()) return a.out;
  Handle& h = *a.handle;
  if (!(h.flags & kHandleOutput)) return Fail(YKRC_NOT_OPEN_FOR_OUTPUT);
  if ((pmo.options & YKPMO_SET_IDENTITY_CONTEXT) && !(h.flags & kHandleSetIdentity))
    return Fail(YKRC_NOT_OPEN_FOR_SET_IDENT);
  if ((pmo.options & YKPMO_SET_ALL_CONTEXT) && !(h.flags & kHandleSetAll)) return Fail(YKRC_NOT_OPEN_FOR_SET_ALL);

  Queue* named = a.named;
  // The handle goes where its open resolved it: an alias's base and a
  // remote definition's transmission queue are the handle's own, not the
  // entries' cached targets, which a change that needs no force (a new
  // description, say) drops while handles stay open.
  Queue* S = named->type() == kQTypeAlias ? (h.pathLength > 1 ? h.path[1] : nullptr) : named;
  if (S == nullptr) return Fail(YKRC_UNKNOWN_ALIAS_BASE_Q);
  const bool remote = S->type() == kQTypeRemote;
  // A remote definition changed to name no queue while this handle was open
  // (a change that needs no force) is refused as its open now is: the
  // message would travel to no queue.
  if (remote && IsBlankName(S->remote().RNAME)) return Fail(YKRC_REMOTE_Q_NAME_ERROR);
  if (!remote && (md->report & kRemoteOnlyReportOptions))
    return Fail(YKRC_REPORT_OPTIONS_ERROR);
  Queue* defaults = h.qmAlias != nullptr ? h.qmAlias : ((named->flags & kQueueHidden) ? a.target : named);
  for (const Queue* q : {named, S, a.target, defaults}) {
    if (q->head().PUT == 1) {
      // The event is a put of its own, made only with the list held
      // exclusively: a shared holder's put is resolved again so.
      if (!lock.shared()) InhibitEvent(conn, YKRC_PUT_INHIBITED, named, h);
      return Fail(YKRC_PUT_INHIBITED);
    }
  }

  if (prepared.idGenerated) std::memcpy(md->msgId, prepared.id, 24);
  ApplyContext(conn, md, pmo.options, putDate, putTime);

  YKMD& stored = t->stored;
  stored = prepared.padded;
  std::memcpy(stored.msgId, md->msgId, sizeof stored.msgId);
  // The context, which fills the descriptor from the user id to its end.
  std::memcpy(stored.userId, md->userId, sizeof(YKMD) - offsetof(YKMD, userId));
  if (stored.priority == -1) stored.priority = defaults->head().DEFPRTY;
  if (stored.persistence == YKPER_QUEUE_DEFAULT) stored.persistence = defaults->head().DEFPSIST;
  if (stored.codedCharSetId == 0) stored.codedCharSetId = s.qmgr.CCSID;
  if (IsBlankName(stored.replyToQMgr)) {
    Queue* rq = IsBlankName(stored.replyToQ) ? nullptr : FindQueue(stored.replyToQ);
    if (rq != nullptr && rq->type() == kQTypeRemote) {
      CopyName(stored.replyToQMgr, rq->remote().RQMNAME);
      CopyName(stored.replyToQ, rq->remote().RNAME);
    } else {
      CopyName(stored.replyToQMgr, s.qmgr.QMNAME);
    }
  }
  if ((stored.msgType == YKMT_REQUEST || (stored.report & (YKRO_ARRIVAL | YKRO_DELIVERY | YKRO_EXPIRATION | YKRO_EXCEPTION))) &&
      IsBlankName(stored.replyToQ))
    return Fail(YKRC_MISSING_REPLY_TO_Q);
  t->queue = S;
  t->xmitq = a.target;
  t->remote = remote;
  return Ok();
}

// True when a put's store record is written before its message is linked,
// with the queue-list lock let go: a persistent put in a unit of work to a
// local queue that takes it, as far as can be told now. Only an
// uncommitted record is written so: one a crash leaves unlinked is dropped
// by the next start, so a put refused after all only deletes it.
bool StoresUnlocked(int32_t conn, const PutTarget& t, uint32_t options, int32_t length) {
  if (t.remote || !(options & YKPMO_SYNCPOINT) || t.stored.persistence != YKPER_PERSISTENT || conn == 0) return false;
  const LocalQueueRecord& r = t.queue->local();
  return length <= r.MAXMSGL && r.CURDEPTH < r.MAXDEPTH && r.DEFTYPE != kDefTypeTemporaryDynamic &&
         State().connections[conn].uncommitted < State().qmgr.MAXUMSGS;
}

// True when a put resolved to `t` with the queue-list lock held shared may
// be made so, with the queue's own mutex: a put to a local queue that
// writes no store record, raises no report and no event (those are puts to
// other queues, or writes the list's lock covers).
bool PlainPut(int32_t conn, const PutTarget& t) {
  return conn != 0 && !t.remote && t.stored.persistence != YKPER_PERSISTENT &&
         !(t.stored.report & (YKRO_ARRIVAL | YKRO_ARRIVAL_WITH_DATA)) && State().qmgr.PERFMEV != 1;
}

// The rest of it, with the queue's mutex held: a put that takes its place
// on the queue, past its limits, and wakes no waiting get (its wake writes
// the handles, which the list's lock covers).
bool PlainPutFits(int32_t conn, const PutTarget& t, uint32_t options, int32_t length) {
  const LocalQueueRecord& r = t.queue->local();
  return length <= r.MAXMSGL && r.CURDEPTH < r.MAXDEPTH && t.queue->waitingHandles == 0 &&
         (!(options & YKPMO_SYNCPOINT) || State().connections[conn].uncommitted < State().qmgr.MAXUMSGS);
}

bool SameStoredPut(const PutTarget& t, const char queueName[48], const YKMD& written) {
  return !t.remote && std::memcmp(t.queue->head().name, queueName, 48) == 0 &&
         std::memcmp(&t.stored, &written, sizeof written) == 0;
}

}  // namespace

Outcome PutMessage(int32_t conn, YKHOBJ hobj, YKMD* md, YKPMO* pmo, int32_t length, const void* data) {
  if (!ConnectionIdInRange(conn)) return Fail(YKRC_HCONN_ERROR);
  if (md == nullptr) return Fail(YKRC_MD_ERROR);
  if (pmo == nullptr) return Fail(YKRC_OPTIONS_ERROR);
  if (length < 0) return Fail(YKRC_BUFFER_LENGTH_ERROR);
  if (length > 0 && data == nullptr) return Fail(YKRC_BUFFER_ERROR);
  if (Outcome c = CheckPutRecords(md, pmo); c.failed()) return c;

  // The message is made and the data copied into it before the queue-list
  // lock is taken, so that other connections' verbs do not wait for the
  // allocation or the copy; the length checks follow under the lock. A
  // length above any queue's limit gets no room (the put fails under the
  // lock). Whether the put goes to a remote definition is known only under
  // the lock: a put through the handle that went there last leaves room for
  // the transmission-queue header in front of the data, so that the data
  // is wrapped where it lies; another remote put wraps it in a message of
  // its own, and a local put with room it did not need skips that room.
  std::atomic<int32_t>& remoteHandle = State().connections[conn].remoteHandle;
  const int32_t room = remoteHandle.load(std::memory_order_relaxed) == hobj ? kXmitHeaderRoom : 0;
  MessagePtr message = MakeMessage(length <= kMaxMsgLength ? room + length : 0);
  if (!message) return Fail(YKRC_STORAGE_NOT_AVAILABLE);
  const bool copied = length > 0 && length <= kMaxMsgLength && message->capacity >= room + length;
  if (copied) std::memcpy(message->data + room, data, length);
  // So is the put's time: the clock and its calendar take locks of their
  // own, which every put would otherwise take inside this one.
  const os::WallTime when = os::Now();
  const int64_t now = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
  char putDate[8], putTime[8];
  PutDateTime(when, putDate, putTime);
  PreparedPut prepared;
  PreparePut(*md, now, &prepared);

  // A plain put (see PlainPut) holds the queue-list lock shared and its
  // queue's mutex, so that puts onto other queues go on meanwhile; any
  // other put lets both go and is resolved again with the list's lock held
  // exclusively.
  QueueListLock lock(kShared);
  PutTarget t;
  Outcome found = ResolvePut(lock, conn, hobj, md, *pmo, prepared, putDate, putTime, &t);
  QueueLock queueLock;
  if (lock.shared() && !found.failed() && PlainPut(conn, t)) {
    queueLock.lock(t.queue);
    if (!PlainPutFits(conn, t, pmo->options, length)) queueLock.unlock();
  }
  if (lock.shared() && !queueLock.owns()) {
    lock.relockExclusive();
    found = ResolvePut(lock, conn, hobj, md, *pmo, prepared, putDate, putTime, &t);
  }
  if (found.failed()) return found;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint8_t* source = copied ? message->data + room : bytes;

  // A persistent put in a unit of work writes its store record without the
  // queue-list lock: the store's mutex may be held by a group commit while
  // it writes its log, and every other verb would wait for it as well.
  // The put is then resolved afresh under the lock, as anything may have
  // changed meanwhile (the queue deleted, its defaults altered, the handle
  // closed, the queue manager stopped). A put that now goes elsewhere, or
  // with another descriptor, deletes the record and goes on as any other;
  // one that fails deletes it too. A record written to a store the queue
  // manager has closed meanwhile is left alone: being uncommitted, the next
  // start drops it, and its handle means nothing to the store of a new run.
  uint32_t storeHandle = 0;
  if (StoresUnlocked(conn, t, pmo->options, length)) {
    char queueName[48];
    CopyName(queueName, t.queue->head().name);
    const YKMD written = t.stored;
    const uint64_t run = State().runs;
    lock.unlock();
    storeHandle = StorePutMessage(queueName, written, source, length, now, StoreWrite::kUncommitted);
    if (storeHandle == 0) return Fail(StoreFailureReason(YKRC_UNEXPECTED_ERROR));
    // The record must not be lost track of: the lock is waited for however
    // long it takes.
    while (!lock.relock()) {
    }
    if (!Running() || State().runs != run) return Fail(YKRC_Q_MGR_NOT_AVAILABLE);
    if (Outcome again = ResolvePut(lock, conn, hobj, md, *pmo, prepared, putDate, putTime, &t); again.failed()) {
      StoreDelete(storeHandle);
      return again;
    }
    if (!SameStoredPut(t, queueName, written)) {
      StoreDelete(storeHandle);
      storeHandle = 0;
    }
  }

  // Remembered for this connection's next put: whether this handle's puts
  // go to a remote definition.
  if (t.remote != (room > 0)) remoteHandle.store(t.remote ? hobj : 0, std::memory_order_relaxed);

  auto& s = State();
  Outcome out;
  if (t.remote) {
    Queue* S = t.queue;
    out = PutRemoteMessage(conn, S, t.xmitq, t.stored, pmo->options, bytes, length, now,
                           room > 0 ? std::move(message) : nullptr);
    CopyName(pmo->resolvedQName, S->remote().RNAME);
    CopyName(pmo->resolvedQMgrName, S->remote().RQMNAME);
  } else {
    Queue* S = t.queue;
    const uint32_t flags = (pmo->options & YKPMO_SYNCPOINT) ? kPutSyncpoint : kPutFlushLater;
    PendingPut pending;
    if (room > 0 && message->capacity >= room) {
      message->data += room;
      message->capacity -= room;
    }
    out = PutLocalMessage(conn, S, t.stored, flags, source, length, storeHandle, now, std::move(message), &pending);
    // A message refused with its record written is not linked: the record goes.
    if (out.failed()) StoreDelete(storeHandle);
    CopyName(pmo->resolvedQName, S->head().name);
    CopyName(pmo->resolvedQMgrName, s.qmgr.QMNAME);
    if (pending.message != nullptr) {
      // A persistent put outside a unit of work waits for the disk without
      // the queue-list lock, as a commit does: other connections' verbs go
      // on meanwhile, and puts and gets that come meanwhile share the flush.
      lock.unlock();
      const int flushed = StoreAwaitFlush(pending.flushPoint);
      // Memory must follow what the store holds: the lock is waited for
      // however long it takes.
      while (!lock.relock()) {
      }
      out = FinishPendingPut(conn, pending, flushed, out);
    }
  }
  return out;
}

Outcome PutOneMessage(int32_t conn, YKOD* od, YKMD* md, YKPMO* pmo, int32_t length, const void* data) {
  uint32_t options = YKOO_OUTPUT | YKOO_PUT1_MARK;
  if (pmo != nullptr && (pmo->options & YKPMO_SET_IDENTITY_CONTEXT)) options |= YKOO_SET_IDENTITY_CONTEXT;
  if (pmo != nullptr && (pmo->options & YKPMO_SET_ALL_CONTEXT)) options |= YKOO_SET_ALL_CONTEXT;
  YKHOBJ hobj = 0;
  Outcome open = OpenObject(conn, od, options, &hobj);
  if (open.failed()) return open;
  Outcome put = PutMessage(conn, hobj, md, pmo, length, data);
  CloseObject(conn, &hobj, 0);
  return put;
}

// ---------------------------------------------------------------------------
// Disconnect
// ---------------------------------------------------------------------------

Outcome Disconnect(int32_t conn) {
  if (const Outcome caller = CheckCaller(conn); caller.failed()) return caller;
  auto& s = State();
  // A commit the store refuses is backed out instead (as the store has it),
  // so that nothing of this unit of work is left in memory for the next
  // connection that is given this entry.
  if (Commit(conn).failed()) Backout(conn);
  std::unique_lock table(s.connectionTableMutex, std::defer_lock);
  if (!table.try_lock_for(std::chrono::milliseconds(kLockTimeoutMs))) return Fail(YKRC_RESOURCE_PROBLEM);
  QueueListLock lock;
  if (!lock.owns()) return Fail(YKRC_RESOURCE_PROBLEM);
  if (!Running()) return Fail(YKRC_Q_MGR_NOT_AVAILABLE);
  if (!s.connections[conn].inUse()) return Fail(YKRC_HCONN_ERROR);

  std::vector<std::pair<Queue*, std::shared_ptr<Handle>>> handles;
  for (auto& q : s.queues)
    for (auto& h : q->handles)
      if (h->conn == conn) handles.emplace_back(q.get(), h);
  for (auto& [target, h] : handles) {
    // A close can free a queue (temporary dynamic, hidden); close only what
    // is still listed.
    const bool listed = std::any_of(s.queues.begin(), s.queues.end(), [&](const auto& q) { return q.get() == target; });
    if (!listed) continue;
    auto& list = target->handles;
    if (std::find(list.begin(), list.end(), h) == list.end()) continue;
    CloseQHandle(target, h, 0);
  }

  Connection& c = s.connections[conn];
  if (c.slot != 0) {
    ReleaseMessageData(conn, c.slot);
    c.slot = 0;
  }
  c.nameList.reset();
  c.uncommitted = 0;
  c.handles = 0;
  c.claimed.store(false, std::memory_order_release);
  return Ok();
}

// ---------------------------------------------------------------------------
// Inquire and set
// ---------------------------------------------------------------------------

namespace {

Outcome InquireOrSet(int32_t conn, YKHOBJ hobj, const AttributeArrays& a, bool set) {
  if (a.selectorCount != 0) {
    if (a.selectors == nullptr) return Fail(YKRC_SELECTOR_ERROR);
    if (a.intCount > 0 && a.ints == nullptr) return Fail(YKRC_INT_ATTRS_ARRAY_ERROR);
    if (a.charLength > 0 && a.chars == nullptr) return Fail(YKRC_CHAR_ATTRS_ERROR);
  }
  QueueListLock lock;
  if (!lock.owns()) return Fail(YKRC_RESOURCE_PROBLEM);
  if (!Running()) return Fail(YKRC_Q_MGR_NOT_AVAILABLE);
  auto& s = State();
  if (IsQMgrHandle(hobj)) {
    if ((hobj & 0xFFFF) != conn) return Fail(YKRC_HOBJ_ERROR);
    if (set) return Fail(YKRC_NOT_OPEN_FOR_SET);
    return InqQAttrs(reinterpret_cast<const uint8_t*>(&s.qmgr), a);
  }
  Access acc = AccessQ(conn, hobj);
  if (acc.out.failed()) return acc.out;
  Queue* named = acc.named;
  if (!set) {
    if (!(acc.handle->flags & kHandleInquire)) return Fail(YKRC_NOT_OPEN_FOR_INQUIRE);
    return InqQAttrs(named->record, a);
  }
  if (!(acc.handle->flags & kHandleSet)) return Fail(YKRC_NOT_OPEN_FOR_SET);
  alignas(8) uint8_t copy[kMaxAttributeRecordLength];
  std::memcpy(copy, named->record, sizeof copy);
  Outcome out = SetQAttrs(copy, a, nullptr);
  if (out.failed()) return out;
  // The store is written first, so that a refused write leaves the queue
  // exactly as it was.
  if (named->storeHandle != 0 &&
      !RewriteStoredAttributes(named->storeHandle, PERS_TYPE_QUEUE, named->head().name, copy))
    return Fail(YKRC_UNEXPECTED_ERROR);
  std::memcpy(named->record, copy, sizeof copy);
  if (named->head().GET == 1) {
    Queue* q = named->type() == kQTypeAlias ? ResolveAliasQ(named) : named;
    if (q != nullptr)
      for (auto& h : q->handles)
        if (h->semaphore != 0) PostEventSem(h->semaphore, kPostChanged);
  }
  return out;
}

}  // namespace

}  // namespace yk::kernel

// ---------------------------------------------------------------------------
// Exported verbs
// ---------------------------------------------------------------------------

using namespace yk::kernel;

void zsqYKCONN(const ConnectInfo* info, const char* qmgrName, YKHCONN* hconn, int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKCONN", -1, cc, rc);
  WriteCodes(Ok(), cc, rc);
  auto& s = State();
  if (!Running()) return WriteCodes(Fail(YKRC_Q_MGR_NOT_AVAILABLE), cc, rc);
  if (qmgrName == nullptr) return WriteCodes(Fail(YKRC_Q_MGR_NAME_ERROR), cc, rc);
  if (hconn == nullptr) return WriteCodes(Fail(YKRC_HCONN_ERROR), cc, rc);
  char name[48];
  std::memcpy(name, qmgrName, 48);
  YKBlankPadAfterNul(name, 48);
  if (!IsBlankName(name) && !NameEquals(name, s.qmgr.QMNAME))
    return WriteCodes(Fail(IsValidName(name) ? YKRC_Q_MGR_NOT_AVAILABLE : YKRC_Q_MGR_NAME_ERROR), cc, rc);
  std::unique_lock table(s.connectionTableMutex, std::defer_lock);
  if (!table.try_lock_for(std::chrono::milliseconds(kLockTimeoutMs)))
    return WriteCodes(Fail(YKRC_RESOURCE_PROBLEM), cc, rc);
  if (!Running()) return WriteCodes(Fail(YKRC_Q_MGR_NOT_AVAILABLE), cc, rc);
  int id = 0;
  for (int i = 1; i <= kMaxConnections && id == 0; ++i)
    if (!s.connections[i].inUse()) id = i;
  if (id == 0) return WriteCodes(Fail(YKRC_MAX_CONNS_LIMIT_REACHED), cc, rc);
  if (id > s.highestConnection) s.highestConnection = id;
  Connection& c = s.connections[id];
  c.threadId = info != nullptr ? info->ThreadId : 0;
  c.uncommitted = 0;
  c.handles = 0;
  c.nameList.reset();
  if (info != nullptr) {
    // The library sends both NUL-padded; in descriptors and event messages
    // they are character fields, blank-padded.
    std::memcpy(c.userId, info->UserId, 12);
    std::memcpy(c.programName, info->ProgramName, 28);
    YKBlankPadAfterNul(c.userId);
    YKBlankPadAfterNul(c.programName);
  } else {
    std::memset(c.userId, ' ', 12);
    std::memset(c.programName, ' ', 28);
  }
  std::memset(c.accountingToken, 0, 32);
  c.accountingToken[0] = 1;
  c.accountingToken[1] = '1';
  c.applType = YKAT_CONNECTED;
  c.slot = 0;
  c.claimed.store(true, std::memory_order_release);
  *hconn = id;
  KernelTrace(kTraceApi, "Assigned ConnId: %ld at QMgr: %.48s", static_cast<long>(id), s.qmgr.QMNAME);
}

void zsqYKDISC(YKHCONN* hconn, int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKDISC", hconn != nullptr ? *hconn : -1, cc, rc);
  WriteCodes(Ok(), cc, rc);
  if (hconn == nullptr) return WriteCodes(Fail(YKRC_HCONN_ERROR), cc, rc);
  Outcome o = Disconnect(*hconn);
  if (!o.failed()) *hconn = 0;
  WriteCodes(o, cc, rc);
}

void zsqYKOPEN(YKHCONN hconn, YKOD* od, uint32_t options, YKHOBJ* hobj, int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKOPEN", hconn, cc, rc);
  WriteCodes(Ok(), cc, rc);
  if (const Outcome caller = CheckCaller(hconn); caller.failed()) return WriteCodes(caller, cc, rc);
  // The put-one mark belongs to the kernel's own opens.
  if (options & YKOO_PUT1_MARK) {
    if (hobj != nullptr) *hobj = 0;
    return WriteCodes(Fail(YKRC_OPTIONS_ERROR), cc, rc);
  }
  WriteCodes(OpenObject(hconn, od, options, hobj), cc, rc);
}

void zsqYKCLOSE(YKHCONN hconn, YKHOBJ* hobj, int32_t options, int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKCLOSE", hconn, cc, rc);
  WriteCodes(Ok(), cc, rc);
  if (const Outcome caller = CheckCaller(hconn); caller.failed()) return WriteCodes(caller, cc, rc);
  WriteCodes(CloseObject(hconn, hobj, options), cc, rc);
}

void zsqYKPUTx(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKPMO* pmo, int32_t length, const void* data,
               int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKPUTx", hconn, cc, rc);
  WriteCodes(Ok(), cc, rc);
  if (const Outcome caller = CheckCaller(hconn); caller.failed()) return WriteCodes(caller, cc, rc);
  WriteCodes(PutMessage(hconn, hobj, md, pmo, length, data), cc, rc);
}

void zsqYKPUT1x(YKHCONN hconn, YKOD* od, YKMD* md, YKPMO* pmo, int32_t length, const void* data,
                int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKPUT1x", hconn, cc, rc);
  WriteCodes(Ok(), cc, rc);
  if (const Outcome caller = CheckCaller(hconn); caller.failed()) return WriteCodes(caller, cc, rc);
  WriteCodes(PutOneMessage(hconn, od, md, pmo, length, data), cc, rc);
}

namespace {

// The caller's connection check and the mapping of its message-data slot
// (none when the length or the slot is 0).
Outcome PrepareSlotPut(YKHCONN hconn, int32_t length, uint32_t slot, const void** data) {
  *data = nullptr;
  if (const Outcome caller = CheckCaller(hconn); caller.failed()) return caller;
  if (length > 0 && slot > 0) {
    *data = MapMessageData(hconn, slot, length);
    if (*data == nullptr) return Fail(YKRC_STORAGE_NOT_AVAILABLE);
  }
  return Ok();
}

}  // namespace

void zsqYKPUT(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKPMO* pmo, int32_t length, uint32_t slot,
              int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKPUT", hconn, cc, rc);
  const void* data;
  Outcome o = PrepareSlotPut(hconn, length, slot, &data);
  WriteCodes(o.failed() ? o : PutMessage(hconn, hobj, md, pmo, length, data), cc, rc);
}

void zsqYKPUT1(YKHCONN hconn, YKOD* od, YKMD* md, YKPMO* pmo, int32_t length, uint32_t slot,
               int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKPUT1", hconn, cc, rc);
  const void* data;
  Outcome o = PrepareSlotPut(hconn, length, slot, &data);
  WriteCodes(o.failed() ? o : PutOneMessage(hconn, od, md, pmo, length, data), cc, rc);
}

void zsqYKINQ(YKHCONN hconn, YKHOBJ hobj, int32_t selectorCount, const int32_t* selectors, int32_t intCount,
              int32_t* ints, int32_t charLength, char* chars, int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKINQ", hconn, cc, rc);
  WriteCodes(Ok(), cc, rc);
  if (const Outcome caller = CheckCaller(hconn); caller.failed()) return WriteCodes(caller, cc, rc);
  AttributeArrays a{selectorCount, selectors, intCount, ints, charLength, chars};
  WriteCodes(InquireOrSet(hconn, hobj, a, false), cc, rc);
}

void zsqYKSET(YKHCONN hconn, YKHOBJ hobj, int32_t selectorCount, const int32_t* selectors, int32_t intCount,
              const int32_t* ints, int32_t charLength, const char* chars, int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKSET", hconn, cc, rc);
  WriteCodes(Ok(), cc, rc);
  if (const Outcome caller = CheckCaller(hconn); caller.failed()) return WriteCodes(caller, cc, rc);
  // SetQAttrs only reads the integers and characters.
  AttributeArrays a{selectorCount, selectors, intCount, const_cast<int32_t*>(ints), charLength,
                    const_cast<char*>(chars)};
  WriteCodes(InquireOrSet(hconn, hobj, a, true), cc, rc);
}

void zsqCheckConnection(YKHCONN) {}

void CX_YKHCONN_rundown(YKHCONN hconn) {
  KernelTrace(kTraceApi, "into CX_YKHCONN_rundown for Hconn %ld ", static_cast<long>(hconn));
  if (CallerConnection(hconn)) {
    Backout(hconn);
    Disconnect(hconn);
  }
  KernelTrace(kTraceApi, "leaving CX_YKHCONN_rundown");
}

void CX_YKHCONN_gone(YKHCONN hconn) {
  KernelTrace(kTraceApi, "into CX_YKHCONN_gone for Hconn %ld ", static_cast<long>(hconn));
  if (ConnectionIdInRange(hconn) && hconn != 0) WakeWaitingGets(hconn);
  KernelTrace(kTraceApi, "leaving CX_YKHCONN_gone");
}
