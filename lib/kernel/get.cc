// The get verb with browsing, waiting and signalling, and the unit of work
// of a connection: commit and backout.
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "lib/kernel/events.h"
#include "lib/kernel/handles.h"
#include "lib/kernel/kernel.h"
#include "lib/kernel/kernel_trace.h"
#include "lib/kernel/messages.h"
#include "lib/kernel/reports.h"
#include "lib/kernel/store_link.h"
#include "lib/kernel/verbs.h"
#include "lib/kernel/wait_semaphore.h"
#include "lib/os/clock.h"
#include "lib/os/window.h"

namespace yk::kernel {
namespace {

constexpr uint32_t kBrowseOptions = YKGMO_BROWSE_FIRST | YKGMO_BROWSE_NEXT | YKGMO_BROWSE_MSG_UNDER_CURSOR;

bool GetOptionsValid(uint32_t o) {
  const auto both = [&](uint32_t a, uint32_t b) { return (o & a) && (o & b); };
  if (o & ~YKGMO_ALLOWED_BITS) return false;
  if (both(YKGMO_SYNCPOINT, YKGMO_NO_SYNCPOINT) || both(YKGMO_SYNCPOINT_IF_PERSISTENT, YKGMO_NO_SYNCPOINT) ||
      both(YKGMO_SYNCPOINT, YKGMO_SYNCPOINT_IF_PERSISTENT) || both(YKGMO_BROWSE_FIRST, YKGMO_BROWSE_NEXT) ||
      both(YKGMO_BROWSE_MSG_UNDER_CURSOR, YKGMO_BROWSE_FIRST | YKGMO_BROWSE_NEXT) ||
      both(kBrowseOptions, YKGMO_SYNCPOINT | YKGMO_MSG_UNDER_CURSOR | YKGMO_SYNCPOINT_IF_PERSISTENT) ||
      both(YKGMO_WAIT, YKGMO_SET_SIGNAL))
    return false;
  return true;
}

void InhibitEvent(int32_t conn, const Queue* named, const Handle& h) {
  if (State().qmgr.INHIBTEV != 1) return;
  EvtQType(conn, YKRC_GET_INHIBITED, named->head().name, h.objectQMgrName);
}

// Closes the handle's semaphore, if any, and forgets it. A thread may still
// wait on it (a signal thread, or a waiting get of another thread when this
// get delivers): it is woken first, as for a change, or it would wait on a
// semaphore nobody can post any more, and a stop would wait for it for ever.
void DropSemaphore(Handle& h) {
  if (h.semaphore != 0) {
    PostEventSem(h.semaphore, kPostChanged);
    CloseEventSem(h.semaphore);
  }
  h.semaphore = 0;
}

bool GetInhibited(const Queue* named, const Queue* target) {
  return named->head().GET == 1 || target->head().GET == 1;
}

// A signal goes only to a window of the calling process: another process's
// window would receive messages it never asked for.
bool CallersWindow(uint32_t window) {
  if (window == 0) return false;
  const auto owner = os::GetWindowOwner(window);
  return owner.has_value() && owner->pid == CallerProcessId();
}

// A waiting get whose caller has gone gives up before it takes a message:
// the reply would reach nobody and, outside syncpoint, the message would be
// lost. A message it was woken for is passed on to the next waiter.
Outcome CallerLeft(Handle& h, Queue* target, Message* found) {
  DropSemaphore(h);
  if (found != nullptr) PostMessageArrival(target, found);
  return Fail(YKRC_CONNECTION_BROKEN);
}

// A get that found message `m` and leaves it on the queue (too long for its
// buffer, or its unit of work full) may have been the one waiter its
// arrival woke: the other gets that wait for it are told, or they would
// sleep on with the message there.
void LeftOnQueue(Queue* target, const Message* m) { PostMessageArrival(target, m); }

// Puts back, when it goes, what an outstanding signal stored in its handle
// for the arrival notices. A get that neither waits nor signals searches
// with its own options and ids; the signal must go on waiting for what it
// asked for, and its notice must still go to its window.
class SignalKept {
 public:
  explicit SignalKept(Handle& h)
      : h_(h), options_(h.getOptions), interval_(h.waitInterval), window_(h.signalWindow),
        message_(h.signalMessage) {
    std::memcpy(msgId_, h.selMsgId, 24);
    std::memcpy(correlId_, h.selCorrelId, 24);
  }
  ~SignalKept() {
    h_.getOptions = options_;
    h_.waitInterval = interval_;
    h_.signalWindow = window_;
    h_.signalMessage = message_;
    std::memcpy(h_.selMsgId, msgId_, 24);
    std::memcpy(h_.selCorrelId, correlId_, 24);
  }
  SignalKept(const SignalKept&) = delete;
  SignalKept& operator=(const SignalKept&) = delete;

 private:
  Handle& h_;
  uint32_t options_;
  int32_t interval_;
  uint32_t window_;
  uint32_t message_;
  uint8_t msgId_[24];
  uint8_t correlId_[24];
};

}  // namespace

Outcome GetMessage(int32_t conn, YKHOBJ hobj, YKMD* md, YKGMO* gmo, int32_t bufferLength, void* buffer,
                   int32_t* dataLength) {
  if (dataLength != nullptr) *dataLength = 0;
  if (!ConnectionIdInRange(conn)) return Fail(YKRC_HCONN_ERROR);
  if (md == nullptr) return Fail(YKRC_MD_ERROR);
  if (gmo == nullptr) return Fail(YKRC_GMO_ERROR);
  if (dataLength == nullptr) return Fail(YKRC_DATA_LENGTH_ERROR);
  if (bufferLength < 0) return Fail(YKRC_BUFFER_LENGTH_ERROR);
  if (bufferLength > 0 && buffer == nullptr) return Fail(YKRC_BUFFER_ERROR);
  if (std::memcmp(md->eyeCatcher, "MD  ", 4) != 0 || md->version != 1) return Fail(YKRC_MD_ERROR);
  if (std::memcmp(gmo->eyeCatcher, "GMO ", 4) != 0 || gmo->version != 1) return Fail(YKRC_GMO_ERROR);
  const uint32_t options = gmo->options;
  if (!GetOptionsValid(options)) return Fail(YKRC_OPTIONS_ERROR);
  const bool wait = (options & YKGMO_WAIT) != 0;
  const bool signal = (options & YKGMO_SET_SIGNAL) != 0;
  if ((wait || signal) && gmo->waitInterval < -1) return Fail(YKRC_WAIT_INTERVAL_ERROR);
  if (signal && !CallersWindow(gmo->signalWindow)) return Fail(YKRC_SIGNAL1_ERROR);

  QueueListLock lock;
  auto& s = State();
  Access a = AccessQLocked(lock, conn, hobj);
  if (a.out.failed()) return a.out;
  std::shared_ptr<Handle> hp = std::move(a.handle);
  Handle& h = *hp;
  Queue* named = a.named;
  Queue* target = a.target;
  if (GetInhibited(named, target)) {
    InhibitEvent(conn, named, h);
    return Fail(YKRC_GET_INHIBITED);
  }
  const bool browse = (options & kBrowseOptions) != 0;
  if (options & YKGMO_MSG_UNDER_CURSOR) {
    if (!(h.flags & kHandleBrowse)) return Fail(YKRC_NOT_OPEN_FOR_BROWSE);
    if (!(h.flags & kHandleInput)) return Fail(YKRC_NOT_OPEN_FOR_INPUT);
  } else if (browse) {
    if (!(h.flags & kHandleBrowse)) return Fail(YKRC_NOT_OPEN_FOR_BROWSE);
  } else if (!(h.flags & kHandleInput)) {
    return Fail(YKRC_NOT_OPEN_FOR_INPUT);
  }

  Message* x = nullptr;
  int priority = 0;
  if (options & (YKGMO_MSG_UNDER_CURSOR | YKGMO_BROWSE_MSG_UNDER_CURSOR)) {
    x = h.messageUnderCursor ? h.browseCursor : nullptr;
    if (x == nullptr || (x->owner != 0 && x->owner != conn) || CheckMsgExpiry(conn, x, target) == 0)
      return Fail(YKRC_NO_MSG_UNDER_CURSOR);
    priority = x->chain;
  } else {
    // A semaphore whose id is no longer known was left by a wait that could
    // not take the mutex back; it no longer counts as outstanding.
    if (h.semaphore != 0 && !EventSemExists(h.semaphore)) h.semaphore = 0;
    if ((wait || signal) && h.semaphore != 0) return Fail(YKRC_SIGNAL_OUTSTANDING);
    std::optional<SignalKept> kept;
    if (h.semaphore != 0) kept.emplace(h);
    h.getOptions = options;
    h.waitInterval = gmo->waitInterval;
    std::memcpy(h.selMsgId, md->msgId, 24);
    std::memcpy(h.selCorrelId, md->correlId, 24);
    h.signalWindow = signal ? gmo->signalWindow : 0;
    h.signalMessage = signal ? gmo->signalMessage : 0;
    int64_t remaining = gmo->waitInterval;
    bool outOfTime = false;
    for (bool waited = false;; waited = true) {
      const uint64_t arrivals = target->nextArrival;
      x = FindFirstMessage(conn, target, &h, &priority);
      if (waited && CallerGone()) return CallerLeft(h, target, x);
      if (x != nullptr) break;
      // The search itself may have added a message: the expiry report of a
      // message it removed, sent to this queue. That arrival woke no one
      // (this get did not wait yet), so the queue is looked at again.
      if (target->nextArrival != arrivals) continue;
      if (outOfTime) {
        DropSemaphore(h);
        return Fail(YKRC_NO_MSG_AVAILABLE);
      }
      if (signal) {
        h.semaphore = CreateSharedEventSem();
        if (h.semaphore == 0) return Fail(YKRC_UNEXPECTED_ERROR);
        ++target->waitingHandles;
        if (!StartSignalThread(hp)) {
          DropSemaphore(h);
          return Fail(YKRC_STORAGE_NOT_AVAILABLE);
        }
        return Warn(YKRC_SIGNAL_REQUEST_ACCEPTED);
      }
      if (!wait) return Fail(YKRC_NO_MSG_AVAILABLE);
      // Asked under the lock, so that a caller that goes from here on is
      // seen by WakeWaitingGets, which needs the lock too.
      if (CallerGone()) return CallerLeft(h, target, nullptr);
      if (h.semaphore == 0) {
        h.semaphore = CreateSharedEventSem();
        if (h.semaphore == 0) return Fail(YKRC_UNEXPECTED_ERROR);
        ++target->waitingHandles;
      }
      const uint32_t semaphore = h.semaphore;
      lock.unlock();
      const uint64_t start = os::MonotonicMilliseconds();
      const int32_t result = WaitEventSem(semaphore, remaining);
      if (result == kPostEnding) return Fail(YKRC_Q_MGR_NOT_AVAILABLE);
      if (!lock.relock()) {
        CloseEventSem(semaphore);
        return Fail(YKRC_RESOURCE_PROBLEM);
      }
      if (!Running()) return Fail(YKRC_Q_MGR_NOT_AVAILABLE);
      if (result == kPostHandleClosed) return Fail(YKRC_NO_MSG_AVAILABLE);
      // The handle may have been closed while the mutex was free: find it
      // again by its value before touching anything it points to.
      Access again = AccessQ(conn, hobj);
      if (again.handle != hp) {
        CloseEventSem(semaphore);
        return Fail(YKRC_NO_MSG_AVAILABLE);
      }
      if (remaining >= 0) {
        remaining -= static_cast<int64_t>(os::MonotonicMilliseconds() - start);
        // A get woken for a message looks for it once more even when its
        // interval ran out meanwhile: the wake-up went to it and to no
        // other waiter, which would sleep on with the message there.
        if (remaining <= 0 && result != kPostMessageArrived) {
          DropSemaphore(h);
          return Fail(YKRC_NO_MSG_AVAILABLE);
        }
        outOfTime = remaining <= 0;
      }
      if (GetInhibited(named, target)) {
        DropSemaphore(h);
        InhibitEvent(conn, named, h);
        return Fail(YKRC_GET_INHIBITED);
      }
      if (h.flags & kHandleInvalidated) {
        DropSemaphore(h);
        return Fail(YKRC_OBJECT_CHANGED);
      }
      if (target->flags & kQueueDeletePending) {
        DropSemaphore(h);
        return Fail(YKRC_Q_DELETED);
      }
    }
  }

  // Deliver x.
  DropSemaphore(h);
  uint64_t flushPoint = 0;
  const int32_t length = x->dataLength;
  const int32_t copyLength = bufferLength > 0 && buffer != nullptr && length > 0 ? std::min(bufferLength, length) : 0;
  const bool fits = bufferLength >= length;
  const bool accept = fits || (options & YKGMO_ACCEPT_TRUNCATED_MSG);
  bool syncpoint = (options & YKGMO_SYNCPOINT) ||
                   ((options & YKGMO_SYNCPOINT_IF_PERSISTENT) && x->md.persistence == YKPER_PERSISTENT);
  if (x->owner == conn && conn != 0) syncpoint = false;
  // A message taken off its queue outside a unit of work belongs to this
  // get alone: its data is copied out after the lock is let go. Any other
  // stays where others may reach it, and is copied now.
  const bool takes = accept && !browse && !syncpoint;
  if (!takes && copyLength > 0) std::memcpy(buffer, x->data, copyLength);
  MessagePtr taken;
  Outcome out;
  // A character set of 0 asks for the queue manager's, as it does on a put.
  const int32_t askedCcsid = md->codedCharSetId != 0 ? md->codedCharSetId : s.qmgr.CCSID;
  if ((options & YKGMO_CONVERT) && (x->md.encoding != md->encoding || x->md.codedCharSetId != askedCcsid))
    out = Warn(YKRC_NOT_CONVERTED);
  *md = x->md;
  *dataLength = length;
  if (!fits) out = Warn(accept ? YKRC_TRUNCATED_MSG_ACCEPTED : YKRC_TRUNCATED_MSG_FAILED);
  if (accept) {
    if (browse) {
      h.browseCursor = x;
      h.messageUnderCursor = true;
      h.browsePriority = priority;
    } else {
      Connection& c = s.connections[conn];
      if (syncpoint) {
        if (c.uncommitted >= s.qmgr.MAXUMSGS) {
          LeftOnQueue(target, x);
          return Fail(YKRC_SYNCPOINT_LIMIT_REACHED);
        }
        JoinUnitOfWork(conn, target, x, -conn);
        ++x->md.backoutCount;
        if (x->storeHandle != 0 && target->local().HARDENBO == 1)
          StoreRewriteMessage(x->storeHandle, target->head().name, x->md, x->data, x->dataLength, x->time);
      }
      if (x->md.report & (YKRO_DELIVERY | YKRO_DELIVERY_WITH_DATA)) SendReportMsg(conn, *x, YKFB_DELIVERY);
      if (!syncpoint) taken = TakeMsgFlushLater(x, target, &flushPoint);
      LocalQueueRecord& r = target->local();
      --r.CURDEPTH;
      ++target->dequeued;
      if (s.qmgr.PERFMEV == 1) PerfAfterGet(target);
      target->firstMessageTime = r.CURDEPTH != 0 ? os::NowSinceEpoch().seconds : 0;
    }
  } else if (!browse) {
    LeftOnQueue(target, x);
  }
  CopyName(gmo->resolvedQName, target->head().name);
  if (taken) {
    lock.unlock();
    if (copyLength > 0) std::memcpy(buffer, taken->data, copyLength);
    taken.reset();
  }
  if (flushPoint != 0) {
    // The deletion of a persistent message got outside a unit of work is
    // waited for without the queue-list lock, as a commit is; the message
    // is already gone from memory, and the flush serves every put and get
    // that waits with it. A failed flush closes the store (as before, the
    // get itself stands: the next start finds whatever reached the disk).
    lock.unlock();
    StoreAwaitFlush(flushPoint);
  }
  return out;
}

void WakeWaitingGets(int32_t conn) {
  QueueListLock lock;
  if (!lock.owns()) return;
  for (auto& q : State().queues) {
    for (auto& h : q->handles) {
      if (h->conn == conn && h->semaphore != 0 && h->signalWindow == 0) PostEventSem(h->semaphore, kPostChanged);
    }
  }
}

namespace {

// The start of commit and backout once `lock` is taken: the messages of
// connection `conn`'s unit of work in `*work` (none: nothing to do).
// The caller was checked before the lock was taken, and a stop may have
// come and gone while it waited for the lock: the stop discarded the unit
// of work and left the connection with none, which must not pass for a
// unit of work with nothing in it.
Outcome UnitOfWorkToEnd(int32_t conn, const QueueListLock& lock, std::vector<Message*>* work) {
  if (!lock.owns()) return Fail(YKRC_RESOURCE_PROBLEM);
  if (!Running()) return Fail(YKRC_Q_MGR_NOT_AVAILABLE);
  if (!State().connections[conn].inUse()) return Fail(YKRC_HCONN_ERROR);
  if (State().connections[conn].uncommitted == 0) return Ok();
  *work = UnitOfWork(conn);
  return Ok();
}

}  // namespace

Outcome Commit(int32_t conn) {
  if (!ConnectionIdInRange(conn)) return Fail(YKRC_HCONN_ERROR);
  QueueListLock lock;
  std::vector<Message*> work;
  if (Outcome begin = UnitOfWorkToEnd(conn, lock, &work); begin.failed() || work.empty()) return begin;
  // The store's log is needed only when the unit of work holds stored
  // messages; a unit of non-persistent messages commits in memory.
  std::vector<PersChange> changes;
  for (const Message* m : work) {
    if (m->storeHandle != 0) changes.push_back({m->owner == conn ? PERS_TYPE_MESSAGE : PERS_TYPE_FREE, m->storeHandle});
  }
  if (!changes.empty()) {
    // The store's flushes are waited for without the queue-list lock, so
    // that every other connection's verbs go on meanwhile (and commits that
    // come meanwhile share the next flushes). The unit of work's messages
    // stay invisible to others, as its own; only this connection, whose
    // calls come one at a time, could end the unit of work. What happened
    // to its queues meanwhile is seen by taking the unit of work afresh.
    // The changes are handed to the store without the lock too: the store's
    // mutex may be held by the group that writes its log meanwhile.
    lock.unlock();
    const PersCommitTicket ticket = StoreQueueCommit(std::move(changes));
    const int stored = StoreAwaitCommit(ticket);
    // Memory must follow what the store now holds, so the lock is waited
    // for however long it takes: a commit reported as failed here would be
    // backed out over messages the store has already committed.
    while (!lock.relock()) {
    }
    // A stop meanwhile has discarded the unit of work in memory. What the
    // store said stands: a commit it made durable (before the stop closed
    // it) is one, and an application told otherwise would do its work again;
    // one the store did not take is for the next start to drop.
    if (!Running()) return stored == kPersOk ? Ok() : Fail(YKRC_Q_MGR_NOT_AVAILABLE);
    if (stored == kPersLogMismatch || stored == kPersShortRead) return Fail(YKRC_UNEXPECTED_ERROR);
    if (stored != kPersOk) return Fail(YKRC_CONNECTION_BROKEN);
    work = UnitOfWork(conn);
  }

  for (Message* m : work) {
    Queue* q = m->queue;
    if (m->owner == conn) {
      LeaveUnitOfWork(m, q);
      PostMessageArrival(q, m);
    } else {
      m->storeHandle = 0;  // deleted by the log
      DeleteMsg(m, q);
    }
  }
  State().connections[conn].uncommitted = 0;
  return Ok();
}

Outcome Backout(int32_t conn) {
  if (!ConnectionIdInRange(conn)) return Fail(YKRC_HCONN_ERROR);
  QueueListLock lock;
  std::vector<Message*> work;
  if (Outcome begin = UnitOfWorkToEnd(conn, lock, &work); begin.failed() || work.empty()) return begin;
  for (Message* m : work) {
    Queue* q = m->queue;
    if (m->owner == -conn) {
      LeaveUnitOfWork(m, q);
      ++q->local().CURDEPTH;
      PostMessageArrival(q, m);
    } else {
      DeleteMsg(m, q);
      --q->local().CURDEPTH;
    }
  }
  State().connections[conn].uncommitted = 0;
  return Ok();
}

}  // namespace yk::kernel

using namespace yk::kernel;

void zsqYKGETx(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKGMO* gmo, int32_t bufferLength, void* buffer,
               int32_t* dataLength, int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKGETx", hconn, cc, rc);
  WriteCodes(Ok(), cc, rc);
  if (dataLength != nullptr) *dataLength = 0;
  if (const Outcome caller = CheckCaller(hconn); caller.failed()) return WriteCodes(caller, cc, rc);
  WriteCodes(GetMessage(hconn, hobj, md, gmo, bufferLength, buffer, dataLength), cc, rc);
}

void zsqYKGET(YKHCONN hconn, YKHOBJ hobj, YKMD* md, YKGMO* gmo, int32_t bufferLength, uint32_t slot,
              int32_t* dataLength, int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKGET", hconn, cc, rc);
  WriteCodes(Ok(), cc, rc);
  if (dataLength != nullptr) *dataLength = 0;
  if (const Outcome caller = CheckCaller(hconn); caller.failed()) return WriteCodes(caller, cc, rc);
  void* buffer = nullptr;
  if (bufferLength > 0 && slot > 0) {
    buffer = MapMessageData(hconn, slot, bufferLength);
    if (buffer == nullptr) return WriteCodes(Fail(YKRC_STORAGE_NOT_AVAILABLE), cc, rc);
  }
  WriteCodes(GetMessage(hconn, hobj, md, gmo, bufferLength, buffer, dataLength), cc, rc);
}

void zsqYKCMIT(YKHCONN hconn, int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKCMIT", hconn, cc, rc);
  WriteCodes(Ok(), cc, rc);
  if (const Outcome caller = CheckCaller(hconn); caller.failed()) return WriteCodes(caller, cc, rc);
  WriteCodes(Commit(hconn), cc, rc);
}

void zsqYKBACK(YKHCONN hconn, int32_t* cc, int32_t* rc) {
  VerbTrace trace("zsqYKBACK", hconn, cc, rc);
  WriteCodes(Ok(), cc, rc);
  if (const Outcome caller = CheckCaller(hconn); caller.failed()) return WriteCodes(caller, cc, rc);
  WriteCodes(Backout(hconn), cc, rc);
}
