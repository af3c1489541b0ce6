/*
 * Turns a queue name into an open handle, finds that handle again from its value, and closes it.
 * Opening walks from the named entry (local, alias, remote, or one made on the spot) along the
 * target pointers to the queue that holds messages, and the handle is stored in that final queue's
 * list while its value carries the number of the named entry. Later calls repeat the walk from the
 * value to reach the same handle. The open counts raised along the path at open are lowered at
 * close, and entries awaiting deletion go when their count reaches zero. All of it works on the
 * shared kernel state, so the queue-list lock must be held throughout.
 */
#include "lib/kernel/handles.h"

#include <algorithm>

#include "lib/kernel/events.h"
#include "lib/kernel/names.h"
#include "lib/kernel/queues.h"
#include "lib/kernel/wait_semaphore.h"
#include "lib/kernel/reports.h"

namespace yk::kernel {
namespace {

bool LocalEvents() { return State().qmgr.LOCALEV == 1; }
bool RemoteEvents() { return State().qmgr.REMOTEEV == 1; }

// Numbers are unique within one target's list, so the first match is the only one. The returned
// pointer shares ownership and keeps the handle alive after a close takes it off the list.
std::shared_ptr<Handle> GetHandle(Queue* target, uint16_t number) {
  for (auto& h : target->handles)
    if (h->number == number) return h;
  return nullptr;
}

// The handle opened through `named` with number `n`, on whichever queue it
// sits (stored in `*on` when given); null when there is none. Such handles
// normally all sit on named's final target, but an alias or remote entry
// whose target was resolved anew has older handles elsewhere.
std::shared_ptr<Handle> FindHandleThrough(const Queue* named, uint16_t n, Queue** on = nullptr) {
  for (auto& q : State().queues)
    for (auto& h : q->handles)
      if (h->named == named && h->number == n) {
        if (on != nullptr) *on = q.get();
        return h;
      }
  return nullptr;
}

// The next handle number on `target`: skips numbers still in use there or
// by another handle of the same value, and the number that would make the
// value -1.
bool AllocateHandleNumber(Queue* target, const Queue* named, uint16_t* number) {
  // The counter is 16 bits wide and wraps, so 0x10000 tries look at each possible number once
  // before giving up.
  for (int tries = 0; tries < 0x10000; ++tries) {
    const uint16_t n = target->nextHandleNumber++;
    // Entry number 0xFFFF with handle number 0xFFFF would give 0xFFFFFFFF, which is -1 as a signed
    // value and stands for a closed handle.
    if (named->number == 0xFFFF && n == 0xFFFF) continue;
    if (GetHandle(target, n)) continue;
    // After a re-resolved target, an older handle on another queue may carry the same named entry
    // and number. Reusing that number would give two open handles one value.
    if (named != target && FindHandleThrough(named, n)) continue;
    *number = n;
    return true;
  }
  return false;
}

// Stores the entries from the named one to the final target, at most four, as they are at open.
// Close must lower the counts of exactly these entries, even if a target pointer has been changed
// since.
void RecordPath(Handle& h) {
  h.pathLength = 0;
  for (Queue* q = h.named; q != nullptr && h.pathLength < 4; q = q->target) h.path[h.pathLength++] = q;
}

// Called with +1 at open and -1 at close. The queue manager alias is counted separately because it
// is not on the chain of targets that starts at the named entry.
void AdjustOpenCounts(Handle& h, int delta) {
  if (h.qmAlias != nullptr) h.qmAlias->openCount += delta;
  for (int i = 0; i < h.pathLength; ++i) h.path[i]->openCount += delta;
}

// Turns an asterisk among the first 33 characters of a dynamic queue name
// into its generated part. False when the name is unusable.
bool PrepareDynamicName(char name[48], bool* generated) {
  *generated = false;
  // Only the first asterisk counts. "ABC*" becomes "ABC " with generation requested; a lone "*"
  // becomes "a", so that the name does not start with a blank, and is refused if anything but a
  // blank follows it.
  for (int i = 0; i < 33; ++i) {
    if (name[i] != '*') continue;
    if (i == 0) {
      if (name[1] != ' ') return false;
      name[0] = 'a';
    } else {
      name[i] = ' ';
    }
    *generated = true;
    break;
  }
  return ValidateYKName(name, false) == 0;
}

// Picks the event layout by reason: the two type errors also report the type of the entry found,
// which ResolveXmitQ returns for just that failure; an unknown remote queue manager names no
// transmission queue; other reasons report its name alone.
void RaiseXmitEvent(int32_t conn, int32_t reason, const char* qname, const char* xmitName,
                    const Queue* found, const char* objectQMgr) {
  if (!RemoteEvents()) return;
  switch (reason) {
    case YKRC_XMIT_Q_TYPE_ERROR:
    case YKRC_DEF_XMIT_Q_TYPE_ERROR:
      EvtQType2(conn, reason, qname, pcf::XmitQName, xmitName, found ? found->type() : 0, objectQMgr);
      break;
    case YKRC_UNKNOWN_REMOTE_Q_MGR:
      EvtQType(conn, reason, qname, objectQMgr);
      break;
    default:
      EvtQUsage(conn, reason, qname, pcf::XmitQName, xmitName, objectQMgr);
      break;
  }
}

}  // namespace

Access AccessQ(int32_t conn, YKHOBJ hobj) {
  Access a;
  // The high half is the number of the named entry, the low half the handle's number: 0x00050003
  // is handle 3 opened through entry 5. An entry number of 0 matches nothing.
  const uint32_t value = static_cast<uint32_t>(hobj);
  const uint16_t number = static_cast<uint16_t>(value >> 16);
  a.named = number == 0 ? nullptr : GetQListElement(nullptr, number);
  if (a.named == nullptr) {
    a.out = Fail(YKRC_HOBJ_ERROR);
    return a;
  }
  const uint16_t handleNumber = static_cast<uint16_t>(value & 0xFFFF);
  a.target = FinalTarget(a.named);
  a.handle = GetHandle(a.target, handleNumber);
  // The number alone is not enough: several named entries can lead to one target, and a handle
  // opened through another entry may have this number there.
  if (!a.handle || a.handle->named != a.named) {
    // The named entry's cached target was resolved anew after this handle
    // was opened: the handle stays on the target it was opened on.
    a.handle = FindHandleThrough(a.named, handleNumber, &a.target);
  }
  // A handle of another connection gets the same answer as an unknown one, and the pointer is
  // cleared so that the caller cannot use it.
  if (!a.handle || a.handle->conn != conn || a.handle->named != a.named) {
    a.handle.reset();
    a.out = Fail(YKRC_HOBJ_ERROR);
    return a;
  }
  // Here the handle stays in the result, so a caller can still act on it, for instance to close
  // it. Pending deletion is reported ahead of invalidation when both apply.
  if (a.target->flags & kQueueDeletePending)
    a.out = Fail(YKRC_Q_DELETED);
  else if (a.handle->flags & kHandleInvalidated)
    a.out = Fail(YKRC_OBJECT_CHANGED);
  return a;
}

// The order matters: without the lock neither the running state nor the queue list may be relied
// on, so AccessQ runs last.
Access AccessQLocked(const QueueListLock& lock, int32_t conn, YKHOBJ hobj) {
  Access a;
  if (!lock.owns())
    a.out = Fail(YKRC_RESOURCE_PROBLEM);
  else if (!Running())
    a.out = Fail(YKRC_Q_MGR_NOT_AVAILABLE);
  else
    a = AccessQ(conn, hobj);
  return a;
}

Queue* ResolveAliasQ(Queue* alias) {
  // The cached base is kept until it is missing or awaits deletion. A new lookup by name can yield
  // a different queue, which is why AccessQ must also search for handles left on the former one.
  if (alias->target == nullptr || (alias->target->flags & kQueueDeletePending))
    alias->target = FindQueue(alias->alias().TARGQ);
  return alias->target;
}

Queue* ResolveXmitQ(const char* name, Outcome* out) {
  *out = Ok();
  if (name[0] == ' ') {
    *out = Fail(YKRC_UNKNOWN_REMOTE_Q_MGR);
    return nullptr;
  }
  Queue* q = FindQueue(name);
  if (q == nullptr) {
    *out = Fail(YKRC_UNKNOWN_XMIT_Q);
    return nullptr;
  }
  // The entry is returned along with the failure so that the event can report its type; callers
  // must test the outcome, not the pointer.
  if (!q->isLocal()) {
    *out = Fail(YKRC_XMIT_Q_TYPE_ERROR);
    return q;
  }
  if (q->local().USAGE != kUsageTransmission) {
    *out = Fail(YKRC_XMIT_Q_USAGE_ERROR);
    return nullptr;
  }
  return q;
}

// Works in two stages: first it settles the named entry from the object and queue manager names,
// then it follows that entry to a queue with messages, checks the options against it and adds the
// handle. Counts and flags change only after the last check that can fail.
Outcome OpenQueueResolution(int32_t conn, YKOD* od, uint32_t options, YKHOBJ* hobj) {
  QueueListLock lock;
  if (!lock.owns()) return Fail(YKRC_RESOURCE_PROBLEM);
  if (!Running()) return Fail(YKRC_Q_MGR_NOT_AVAILABLE);
  auto& s = State();
  const char* O = od->objectName;
  char M[48];
  CopyName(M, od->objectQMgrName);
  char originalM[48];
  // M may be replaced by a queue manager alias below; events and the handle keep the name the
  // caller gave.
  CopyName(originalM, M);
  char X[48];
  BlankName(X);
  Queue* qmAlias = nullptr;
  Queue* named = nullptr;
  bool put1 = (options & YKOO_PUT1_MARK) != 0;
  const auto unknownObject = [&] {
    if (LocalEvents()) EvtQType(conn, YKRC_UNKNOWN_OBJECT_NAME, O, originalM);
    return Fail(YKRC_UNKNOWN_OBJECT_NAME);
  };

  const bool local = IsBlankName(M) || NameEquals(M, s.qmgr.QMNAME);
  if (!local) {
    if (Queue* qm = FindQueue(M)) {
      // A remote definition with no remote queue name acts as a queue manager alias: it replaces
      // the queue manager name and may supply the transmission queue. A local queue of that name
      // is accepted too, and is found again later as the transmission queue.
      if (qm->type() == kQTypeRemote && IsBlankName(qm->remote().RNAME)) {
        CopyName(M, qm->remote().RQMNAME);
        CopyName(X, qm->remote().XMITQ);
        qmAlias = qm;
      } else if (!qm->isLocal()) {
        if (RemoteEvents()) EvtQType(conn, YKRC_UNKNOWN_REMOTE_Q_MGR, O, originalM);
        return Fail(YKRC_UNKNOWN_REMOTE_Q_MGR);
      }
    }
    if (!NameEquals(M, s.qmgr.QMNAME)) {
      // No entry exists for a queue addressed directly on another queue manager, so a temporary
      // remote definition is built in memory. The code below then treats it like a defined one.
      RemoteQueueRecord r{};
      r.head.length = sizeof r;
      YKSetField(r.head.name, ":Hidden:");
      r.head.QTYPE = kQTypeRemote;
      YKSetField(r.head.DESCR, "");
      CopyName(r.RNAME, O);
      CopyName(r.RQMNAME, M);
      CopyName(r.XMITQ, X);
      Queue* hidden = nullptr;
      Outcome c = CreateQueueObject(reinterpret_cast<const uint8_t*>(&r), kCreateNoStore, 0, &hidden);
      if (c.failed()) return Fail(YKRC_UNEXPECTED_ERROR);
      // The first flag lets CloseQHandle delete the entry at its last close; the second makes a
      // failed open delete it at the end of this function.
      hidden->flags |= kQueueHidden | kQueueBeingCreated;
      named = hidden;
    } else {
      named = FindQueue(O);
      if (named == nullptr) return unknownObject();
      // An alias that leads back to this queue manager allows no input, inquire or set, though the
      // queue is local; setting put1 also rules out model queues.
      if (options & (0x0F | YKOO_INQUIRE | YKOO_SET)) return Fail(YKRC_OPTION_NOT_VALID_FOR_TYPE);
      put1 = true;
    }
  } else {
    named = FindQueue(O);
    if (named == nullptr) return unknownObject();
  }

  Outcome out;
  bool defaultXmitQ = false;
  Queue* target = nullptr;
  // Runs once. Each failure breaks out to the cleanup after it, so an entry created for this open
  // does not outlive the failure.
  do {
    if (named->type() == kQTypeModel) {
      if (put1) {
        if (LocalEvents() || RemoteEvents()) EvtQType(conn, YKRC_Q_TYPE_ERROR, O, originalM);
        out = Fail(YKRC_Q_TYPE_ERROR);
        break;
      }
      // The model's record serves as the template: only the type and name change, and the other
      // attributes carry over to the new queue.
      LocalQueueRecord r;
      std::memcpy(&r, named->record, sizeof r);
      r.head.QTYPE = kQTypeLocal;
      char name[48];
      CopyName(name, od->dynamicQName);
      YKBlankPadAfterNul(name, 48);
      bool generated;
      if (!PrepareDynamicName(name, &generated)) {
        out = Fail(YKRC_DYNAMIC_Q_NAME_ERROR);
        break;
      }
      CopyName(r.head.name, name);
      uint32_t createOptions = generated ? kCreateGenerateName : 0;
      if (r.DEFTYPE == kDefTypeTemporaryDynamic) createOptions |= kCreateNoStore;
      Queue* created = nullptr;
      out = CreateQueueObject(reinterpret_cast<const uint8_t*>(&r), createOptions, 0, &created);
      if (out.failed()) break;
      created->flags |= kQueueBeingCreated;
      named = created;
      // The caller learns the created name through od. O points into od, so it reads the new name
      // from here on as well.
      CopyName(od->objectName, created->head().name);
      CopyName(od->objectQMgrName, s.qmgr.QMNAME);
    }

    Queue* S = named;
    if (named->type() == kQTypeAlias) {
      S = ResolveAliasQ(named);
      if (S == nullptr) {
        if (LocalEvents())
          EvtQUsage(conn, YKRC_UNKNOWN_ALIAS_BASE_Q, O, pcf::BaseQName, named->alias().TARGQ, originalM);
        out = Fail(YKRC_UNKNOWN_ALIAS_BASE_Q);
        break;
      }
      if (!S->isLocal() && S->type() != kQTypeRemote) {
        if (LocalEvents())
          EvtQType2(conn, YKRC_ALIAS_BASE_Q_TYPE_ERROR, O, pcf::BaseQName, named->alias().TARGQ, S->type(),
                    originalM);
        // Forgets the unsuitable base, so that the next open looks the name up again.
        named->target = nullptr;
        out = Fail(YKRC_ALIAS_BASE_Q_TYPE_ERROR);
        break;
      }
    }

    if (S->type() == kQTypeRemote) {
      if (options & 0x0F) {
        out = Fail(YKRC_OPTION_NOT_VALID_FOR_TYPE);
        break;
      }
      RemoteQueueRecord& rr = S->remote();
      if (IsBlankName(rr.RNAME)) {
        if (RemoteEvents()) EvtQType(conn, YKRC_REMOTE_Q_NAME_ERROR, O, originalM);
        out = Fail(YKRC_REMOTE_Q_NAME_ERROR);
        break;
      }
      Queue* xmitq;
      const char* xmitName;
      if (!IsBlankName(rr.XMITQ)) {
        xmitName = rr.XMITQ;
        xmitq = ResolveXmitQ(xmitName, &out);
      } else {
        // Without an explicit transmission queue, the one named after the remote queue manager is
        // tried, then the default. The default is tried only when no such entry exists; one of the
        // wrong type or usage fails at once.
        xmitName = rr.RQMNAME;
        xmitq = ResolveXmitQ(xmitName, &out);
        if (out.rc == YKRC_UNKNOWN_XMIT_Q) {
          xmitName = s.qmgr.DEFXMITQ;
          xmitq = ResolveXmitQ(xmitName, &out);
          // Tells failures of the default queue apart from those of a named one. A blank default
          // name keeps the unknown remote queue manager reason that ResolveXmitQ gave.
          switch (out.rc) {
            case YKRC_NONE: defaultXmitQ = true; break;
            case YKRC_XMIT_Q_TYPE_ERROR: out.rc = YKRC_DEF_XMIT_Q_TYPE_ERROR; break;
            case YKRC_XMIT_Q_USAGE_ERROR: out.rc = YKRC_DEF_XMIT_Q_USAGE_ERROR; break;
            case YKRC_UNKNOWN_XMIT_Q: out.rc = YKRC_UNKNOWN_DEF_XMIT_Q; break;
            default: break;
          }
        }
      }
      if (out.failed()) {
        RaiseXmitEvent(conn, out.rc, O, xmitName, xmitq, originalM);
        break;
      }
      // Links the remote entry to its transmission queue, which makes that queue the final target
      // and the place where the handle is kept.
      S->target = xmitq;
    }

    target = FinalTarget(named);
    if (!target->hasMessages()) {  // a chain that does not end at a local queue
      out = Fail(YKRC_UNEXPECTED_ERROR);
      break;
    }
    LocalQueueRecord& tr = target->local();
    if (options & YKOO_INPUT_AS_Q_DEF) {
      options &= ~YKOO_INPUT_AS_Q_DEF;
      options |= tr.DEFSOPT == 4 ? YKOO_INPUT_EXCLUSIVE : YKOO_INPUT_SHARED;
    }
    // A queue that is not shareable turns shared input into exclusive input. With SHARE 0, a first
    // shared open therefore succeeds as exclusive and a second one fails with object in use.
    if ((options & YKOO_INPUT_SHARED) && tr.SHARE == 0) {
      options &= ~YKOO_INPUT_SHARED;
      options |= YKOO_INPUT_EXCLUSIVE;
    }
    const bool input = (options & (YKOO_INPUT_SHARED | YKOO_INPUT_EXCLUSIVE)) != 0;
    const bool exclusive = (options & YKOO_INPUT_EXCLUSIVE) != 0;
    // Any input is refused while an exclusive one is open, and exclusive input is refused while
    // any input is open.
    if ((input && (target->flags & kQueueOpenExclusive)) || (exclusive && (target->flags & kQueueOpenInput))) {
      out = Fail(YKRC_OBJECT_IN_USE);
      break;
    }

    auto h = std::make_shared<Handle>();
    h->named = named;
    h->conn = conn;
    h->qmAlias = qmAlias;
    if (input) h->flags |= kHandleInput;
    if (options & YKOO_OUTPUT) h->flags |= kHandleOutput;
    if (options & YKOO_BROWSE) h->flags |= kHandleBrowse;
    if (options & YKOO_INQUIRE) h->flags |= kHandleInquire;
    if (options & YKOO_SET) h->flags |= kHandleSet;
    if (options & YKOO_SET_IDENTITY_CONTEXT) h->flags |= kHandleSetIdentity;
    if (options & YKOO_SET_ALL_CONTEXT) h->flags |= kHandleSetAll | kHandleSetIdentity;
    if (defaultXmitQ) h->flags |= kHandleDefaultXmitQ;
    CopyName(h->objectQMgrName, originalM);
    if (!AllocateHandleNumber(target, named, &h->number)) {
      out = Fail(YKRC_STORAGE_NOT_AVAILABLE);
      break;
    }
    target->handles.push_back(h);
    if (input) target->flags |= kQueueOpenInput | (exclusive ? kQueueOpenExclusive : 0);
    if (input) ++tr.IPPROCS;
    if (options & YKOO_OUTPUT) ++tr.OPPROCS;
    *hobj = static_cast<YKHOBJ>((static_cast<uint32_t>(named->number) << 16) | h->number);
    if (S->type() == kQTypeRemote && (options & YKOO_OUTPUT))
      s.connections[conn].remoteHandle.store(*hobj, std::memory_order_relaxed);
    // The open has succeeded, so the entry must no longer be removed as a leftover of a failed
    // open.
    named->flags &= ~kQueueBeingCreated;
    RecordPath(*h);
    AdjustOpenCounts(*h, +1);
    ++s.connections[conn].handles;
    return Ok();
  } while (false);

  if (named->flags & kQueueBeingCreated) DeleteQ(named, kDeletePurge);
  return out;
}

// The caller must pass a pointer of its own, not a reference to an element of the target's list,
// because the erase below shifts the elements while h is still in use.
Outcome CloseQHandle(Queue* target, const std::shared_ptr<Handle>& h, int options) {
  auto& s = State();
  // Handles are appended, so the front one is the oldest still open. Closing it on a temporary
  // dynamic queue deletes the queue, whatever option the caller gave.
  if (target->hasMessages() && target->local().DEFTYPE == kDefTypeTemporaryDynamic &&
      !target->handles.empty() && target->handles.front() == h)
    options = kDeleteForce;
  // Deletion comes before any change to the handle, so that a refusal leaves it open and fully
  // counted.
  if (options != 0) {
    Outcome d = DeleteQ(target, options);
    if (d.failed()) return d;
  }
  auto& list = target->handles;
  list.erase(std::remove(list.begin(), list.end(), h), list.end());
  if (target->hasMessages()) {
    LocalQueueRecord& r = target->local();
    if (h->flags & kHandleInput) {
      if (--r.IPPROCS <= 0) {
        r.IPPROCS = 0;
        target->flags &= ~kQueueOpenInput;
      }
      // An exclusive input handle is the only input handle on its queue, so closing any input
      // handle means that no exclusive one remains.
      target->flags &= ~kQueueOpenExclusive;
    }
    if (h->flags & kHandleOutput) --r.OPPROCS;
  }
  AdjustOpenCounts(*h, -1);
  Queue* named = h->named;
  // Must follow the lowering of the counts: the last close is what completes a pending deletion.
  // The hidden entry made at open goes the same way, after the target it points to.
  if ((target->flags & kQueueDeletePending) && target->openCount == 0) DeleteQ(target, kDeleteQueue);
  if (named != target && (named->flags & kQueueHidden) && named->openCount == 0) DeleteQ(named, kDeleteQueue);
  --s.connections[h->conn].handles;
  // Marks the handle for holders of other references, since leaving the list does not destroy it.
  h->flags |= kHandleClosed;
  if (h->semaphore != 0) {
    PostEventSem(h->semaphore, kPostHandleClosed);
    // A waiting get holds its own reference to the semaphore and wakes with
    // the posted value; a signal thread closes it itself.
    if (h->signalWindow == 0) {
      CloseEventSem(h->semaphore);
      h->semaphore = 0;
    }
  }
  return Ok();
}

}  // namespace yk::kernel
