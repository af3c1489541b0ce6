#include "lib/kernel/reports.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <thread>

#include "lib/kernel/messages.h"
#include "lib/kernel/verbs.h"
#include "lib/kernel/wait_semaphore.h"
#include "lib/os/message_loop.h"

namespace yk::kernel {

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------

namespace {

// True when `m` is a transmission message: the data starts with a whole
// transmission-queue header, whose descriptor is that of the message an
// application put.
bool WrapsAMessage(const Message& m) {
  return std::memcmp(m.md.format, YKFMT_XMIT_Q_HEADER, 8) == 0 && m.dataLength >= static_cast<int32_t>(sizeof(YKXQH)) &&
         std::memcmp(m.data, "XQH ", 4) == 0 && std::memcmp(m.data + offsetof(YKXQH, msgDesc), "MD  ", 4) == 0;
}

}  // namespace

void SendReportMsg(int32_t conn, const Message& m, int32_t feedback) {
  auto& s = State();
  // A report on a transmission message (one that expired on its
  // transmission queue) is about the message the application put: its ids,
  // format and context are those in the header, as the report's data is
  // that message's data. The outer descriptor's ids were made by the queue
  // manager and mean nothing to the application.
  YKMD wrapped;
  const bool wraps = WrapsAMessage(m);
  if (wraps) std::memcpy(&wrapped, m.data + offsetof(YKXQH, msgDesc), sizeof wrapped);
  const YKMD& about = wraps ? wrapped : m.md;
  YKMD md = MakeDefaultYKMD();
  md.report = 0;
  md.msgType = YKMT_REPORT;
  md.expiry = -1;
  md.feedback = feedback;
  md.encoding = about.encoding;
  md.codedCharSetId = about.codedCharSetId;
  std::memcpy(md.format, about.format, 8);
  md.priority = about.priority;
  md.persistence = about.persistence;
  if (about.report & YKRO_PASS_MSG_ID) std::memcpy(md.msgId, about.msgId, 24);
  std::memcpy(md.correlId, (about.report & YKRO_PASS_CORREL_ID) ? about.correlId : about.msgId, 24);
  md.backoutCount = 0;
  CopyName(md.replyToQMgr, s.qmgr.QMNAME);
  std::memcpy(md.userId, about.userId, 12);
  std::memcpy(md.accountingToken, about.accountingToken, 32);
  std::memcpy(md.applIdentityData, about.applIdentityData, 32);
  md.putApplType = YKAT_QMGR;
  std::memcpy(md.putApplName, s.qmgr.QMNAME, 28);
  PutDateTime(md.putDate, md.putTime);

  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (m.md.report & (YKRO_ARRIVAL_WITH_DATA | YKRO_DELIVERY_WITH_DATA | YKRO_EXPIRATION_WITH_DATA |
                     YKRO_EXCEPTION_WITH_DATA)) {
    data = m.data;
    length = m.dataLength;
    if (std::memcmp(m.md.format, YKFMT_XMIT_Q_HEADER, 8) == 0 && length >= static_cast<int32_t>(sizeof(YKXQH))) {
      data += sizeof(YKXQH);
      length -= sizeof(YKXQH);
    }
    length = std::min<int32_t>(length, 100);
  }

  YKOD od = MakeDefaultYKOD();
  CopyName(od.objectName, m.md.replyToQ);
  CopyName(od.objectQMgrName, m.md.replyToQMgr);
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_SET_ALL_CONTEXT | (m.owner != 0 ? YKPMO_SYNCPOINT : 0);
  PutOneMessage(conn, &od, &md, &pmo, length, data);
}

// ---------------------------------------------------------------------------
// Arrival notification
// ---------------------------------------------------------------------------

void PostMessageArrival(Queue* q, const Message* m) {
  // Only a handle with a semaphore is woken: with none, nothing is scanned.
  if (q->waitingHandles == 0) return;
  uint64_t waiting = 0;
  bool destructiveWoken = false;
  auto consider = [&](Handle& h) {
    if (m->owner != 0 && m->owner != h.conn) return;
    if (h.getOptions & (YKGMO_BROWSE_FIRST | YKGMO_BROWSE_NEXT | YKGMO_BROWSE_MSG_UNDER_CURSOR)) {
      PostEventSem(h.semaphore, kPostMessageArrived);
      return;
    }
    if (destructiveWoken) return;
    // Only a get that is waiting now is sure to search for this message.
    // One that took an earlier post and has yet to search takes whichever
    // message it finds first, and the arrival posted to it is lost with
    // its semaphore: the next waiter is woken as well.
    PostResult r = PostEventSem(h.semaphore, kPostMessageArrived);
    if (r.taken) destructiveWoken = true;
  };
  for (int pass = 1; pass <= 2; ++pass) {
    for (auto& hp : q->handles) {
      Handle& h = *hp;
      if (h.semaphore == 0) continue;
      if (pass == 1) ++waiting;
      const bool zeroMsgId = IsAllZero(h.selMsgId, 24);
      const bool zeroCorrelId = IsAllZero(h.selCorrelId, 24);
      if (pass == 1) {
        const bool msgIdEq = std::memcmp(h.selMsgId, m->md.msgId, 24) == 0;
        const bool correlIdEq = std::memcmp(h.selCorrelId, m->md.correlId, 24) == 0;
        if (!(zeroMsgId && zeroCorrelId) &&
            ((msgIdEq && (correlIdEq || zeroCorrelId)) || (correlIdEq && zeroMsgId)))
          consider(h);
      } else if (zeroMsgId && zeroCorrelId) {
        consider(h);
      }
    }
  }
  q->waitingHandles = waiting;
}

// ---------------------------------------------------------------------------
// Signal threads
// ---------------------------------------------------------------------------

namespace {

struct SignalThread {
  std::thread thread;
  bool done = false;
};

struct SignalThreads {
  std::mutex mutex;
  std::list<SignalThread> threads;
};

SignalThreads& Threads() {
  static SignalThreads* t = new SignalThreads;
  return *t;
}

// Wakes every get that waits on the queue that holds handle `h`, and every
// other signal there: the arrival that woke `h` reached no one. Each of them
// searches again; those that find nothing go on waiting.
void PassArrivalOn(const Handle& h) {
  for (auto& q : State().queues) {
    if (std::find_if(q->handles.begin(), q->handles.end(), [&](const auto& p) { return p.get() == &h; }) ==
        q->handles.end())
      continue;
    for (auto& other : q->handles)
      if (other->semaphore != 0) PostEventSem(other->semaphore, kPostMessageArrived);
    return;
  }
}

// The body of a signal thread: waits on the handle's semaphore without any
// kernel lock, then posts the notice that says why the wait ended.
void WaitOnHandle(const std::shared_ptr<Handle>& h) {
  // A closed handle gets no notice, however its wait ended: its application
  // let the signal go with it, and a wake for the close may be overtaken by
  // one for its queue's deletion or by the end of the queue manager.
  const auto post = [&](uint32_t wParam) {
    if (h->flags & kHandleClosed) return os::MessageStatus::Ok;
    return os::PostMessage(h->signalWindow, h->signalMessage, wParam, 0);
  };
  uint32_t semaphore;
  int32_t interval;
  {
    QueueListLock lock(-1);
    // A stop that came before this thread first ran still ends the wait
    // with a notice, or the application would wait for one forever.
    if (!lock.owns() || !Running() || h->semaphore == 0) {
      post(YKSIG_WAIT_ENDED);
      return;
    }
    semaphore = h->semaphore;
    interval = h->waitInterval;
  }
  const int32_t result = WaitEventSem(semaphore, interval);
  if (result == kPostEnding) {
    post(YKSIG_WAIT_ENDED);
    return;
  }
  QueueListLock lock(-1);
  if (!lock.owns() || !Running()) {
    post(YKSIG_WAIT_ENDED);
    return;
  }
  if (result == kWaitNothing) {
    // A zero interval that found nothing, or a semaphore closed meanwhile.
    // One still on the handle is this thread's: left there, the handle
    // would count as signalled for ever (2069 on every later wait), and
    // arrivals would go on being posted to it instead of to a get that
    // really waits. It is dropped before the notice goes out, so that the
    // application may ask again as soon as it sees the notice.
    if (h->semaphore == semaphore) {
      CloseEventSem(semaphore);
      h->semaphore = 0;
    }
    post(YKSIG_WAIT_ENDED);
    return;
  }
  bool arrivalLost = false;
  switch (result) {
    case kWaitTimedOut: post(YKSIG_WAIT_INTERVAL_EXPIRED); break;
    case kPostMessageArrived: arrivalLost = post(YKSIG_MSG_MAY_HAVE_ARRIVED) != os::MessageStatus::Ok; break;
    case kPostChanged: post(YKSIG_WAIT_ENDED); break;
    default: break;  // handle closed: no notice
  }
  CloseEventSem(semaphore);
  if (h->semaphore == semaphore) h->semaphore = 0;
  // An arrival whose notice reached no window (gone, or its queue full)
  // would otherwise leave the message for nobody while other gets wait.
  if (arrivalLost) PassArrivalOn(*h);
  // A closed handle is freed when the last reference (this one) goes.
}

}  // namespace

bool StartSignalThread(std::shared_ptr<Handle> h) {
  auto& t = Threads();
  std::lock_guard lock(t.mutex);
  for (auto it = t.threads.begin(); it != t.threads.end();) {
    if (it->done) {
      it->thread.join();
      it = t.threads.erase(it);
    } else {
      ++it;
    }
  }
  auto& entry = t.threads.emplace_back();
  try {
    entry.thread = std::thread([h = std::move(h), &entry] {
      WaitOnHandle(h);
      auto& all = Threads();
      std::lock_guard doneLock(all.mutex);
      entry.done = true;
    });
  } catch (...) {
    t.threads.pop_back();
    return false;
  }
  return true;
}

void JoinSignalThreads() {
  auto& t = Threads();
  std::list<SignalThread> threads;
  {
    std::lock_guard lock(t.mutex);
    threads.swap(t.threads);
  }
  for (auto& entry : threads) entry.thread.join();
}

}  // namespace yk::kernel
