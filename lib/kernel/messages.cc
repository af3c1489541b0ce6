#include "lib/kernel/messages.h"

#include <algorithm>

#include "lib/kernel/events.h"
#include "lib/kernel/message_pool.h"
#include "lib/kernel/queues.h"
#include "lib/kernel/reports.h"
#include "lib/kernel/store_link.h"
#include "lib/os/clock.h"

namespace yk::kernel {
namespace {

int64_t NowSeconds() { return os::NowSinceEpoch().seconds; }

// Writes `value` (not negative) as `width` decimal digits, zero-padded; the
// put date and time are formatted for every message, without printf.
void PutDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

void Append(Queue* q, int chain, Message* m) {
  m->queue = q;
  m->arrival = q->nextArrival++;
  m->next = nullptr;
  m->prev = q->tails[chain];
  if (q->tails[chain] != nullptr)
    q->tails[chain]->next = m;
  else
    q->heads[chain] = m;
  q->tails[chain] = m;
  m->chain = chain;
  q->index.Add(m);
}

void Unlink(Queue* q, Message* m, int chain) {
  q->index.Remove(m);
  if (m->prev != nullptr)
    m->prev->next = m->next;
  else
    q->heads[chain] = m->next;
  if (m->next != nullptr)
    m->next->prev = m->prev;
  else
    q->tails[chain] = m->prev;
  m->next = m->prev = nullptr;
}

}  // namespace

int ChainOf(const Queue* q, int32_t priority) {
  const QueueHead& h = q->head();
  if (q->hasMessages() && reinterpret_cast<const LocalQueueRecord*>(q->record)->MSGDLVSQ == 1)
    priority = h.DEFPRTY;
  if (priority > 9) priority = 9;
  if (priority < 0) priority = 0;
  return priority;
}

void PutDateTime(char date[8], char time[8]) { PutDateTime(os::Now(), date, time); }

void PutDateTime(os::WallTime when, char date[8], char time[8]) {
  const auto t = os::UtcTime(when);
  PutDigits(date, t.year % 10000, 4);
  PutDigits(date + 4, t.month % 100, 2);
  PutDigits(date + 6, t.day % 100, 2);
  PutDigits(time, t.hour % 100, 2);
  PutDigits(time + 2, t.minute % 100, 2);
  PutDigits(time + 4, t.second % 100, 2);
  PutDigits(time + 6, (t.millisecond / 10) % 100, 2);
}

void StartMessageIds() {
  // Ids carry whole seconds, and a queue manager stopped and started again
  // within one second would make the ids of the run before once more (its
  // messages, kept in the store, with them) if every run counted from 0.
  // Counting from the start's time in microseconds, a run repeats an id of
  // an earlier one only after making more ids than microseconds passed
  // between the two starts.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(os::Now().time_since_epoch()).count();
  State().msgIdCounter.store(static_cast<uint32_t>(micros), std::memory_order_relaxed);
}

void GenerateUniqueId(uint8_t id[24]) { GenerateUniqueId(id, NowSeconds()); }

void GenerateUniqueId(uint8_t id[24], int64_t now) {
  auto& s = State();
  std::memset(id, 0, 24);
  std::memcpy(id, "ZYK ", 4);
  std::memcpy(id + 4, s.qmgr.QMNAME, 12);
  const uint32_t counter = s.msgIdCounter.fetch_add(1, std::memory_order_relaxed);
  const uint32_t seconds = static_cast<uint32_t>(now);
  std::memcpy(id + 16, &counter, 4);
  std::memcpy(id + 20, &seconds, 4);
}

Outcome PutLocalMessage(int32_t conn, Queue* q, const YKMD& md, uint32_t flags, const uint8_t* data,
                        int32_t length, uint32_t storeHandle, int64_t putTime, MessagePtr made,
                        PendingPut* pending) {
  auto& s = State();
  LocalQueueRecord& r = q->local();
  const bool syncpoint = (flags & kPutSyncpoint) != 0;
  if (length > r.MAXMSGL) return Fail(YKRC_MSG_TOO_BIG_FOR_Q);
  if (r.CURDEPTH >= r.MAXDEPTH) {
    if (s.qmgr.PERFMEV == 1 && r.QDPMAXEV == 1) PerfQueueFull(q);
    return Fail(YKRC_Q_FULL);
  }
  if (md.persistence == YKPER_PERSISTENT && r.DEFTYPE == kDefTypeTemporaryDynamic)
    return Fail(YKRC_PERSISTENT_NOT_ALLOWED);
  Connection& c = s.connections[conn];
  if (syncpoint && c.uncommitted >= s.qmgr.MAXUMSGS) return Fail(YKRC_SYNCPOINT_LIMIT_REACHED);

  MessagePtr m = std::move(made);
  if (!m || m->capacity < length) m = MakeMessage(length);
  if (!m || m->capacity < length) return Fail(YKRC_STORAGE_NOT_AVAILABLE);
  m->md = md;
  m->dataLength = length;
  if (length > 0 && data != m->data) std::memcpy(m->data, data, length);
  m->storeHandle = storeHandle;
  m->time = putTime;

  const int chain = ChainOf(q, md.priority);
  Message* msg = m.release();
  Append(q, chain, msg);
  ++r.CURDEPTH;

  const bool flushLater = (flags & kPutFlushLater) && pending != nullptr && !syncpoint && conn != 0 &&
                          md.persistence == YKPER_PERSISTENT && msg->storeHandle == 0;
  if (md.persistence == YKPER_PERSISTENT && msg->storeHandle == 0) {
    const StoreWrite write = syncpoint ? StoreWrite::kUncommitted
                             : flushLater ? StoreWrite::kFlushLater
                                          : StoreWrite::kDurable;
    msg->storeHandle = StorePutMessage(q->head().name, msg->md, msg->data, length, putTime, write);
    if (msg->storeHandle == 0) {
      Unlink(q, msg, chain);
      --r.CURDEPTH;
      FreeMessage(msg);
      return Fail(StoreFailureReason(YKRC_UNEXPECTED_ERROR));
    }
  }

  // The kernel's own connection (0) has no unit of work. A put left
  // pending is held the same way (outside the unit of work's limit) until
  // FinishPendingPut.
  if (syncpoint && conn != 0) JoinUnitOfWork(conn, q, msg, conn);
  if (flushLater) {
    JoinUnitOfWork(conn, q, msg, conn);
    *pending = PendingPut{msg, StoreFlushPoint()};
  }

  // A message reloaded from the store at start is not a put: it wakes no
  // one and raises no report or event.
  const bool reloaded = (flags & kPutDataHandedOver) && (flags & kPutDescriptorHandedOver);
  if (!reloaded && !flushLater) {
    PostMessageArrival(q, msg);
    if (msg->md.report & (YKRO_ARRIVAL | YKRO_ARRIVAL_WITH_DATA)) SendReportMsg(conn, *msg, YKFB_ARRIVAL);
  }

  Outcome out;
  if (md.priority > 9 && r.MSGDLVSQ != 1) out = Warn(YKRC_PRIORITY_EXCEEDS_MAXIMUM);

  if (r.CURDEPTH > q->highDepth) q->highDepth = r.CURDEPTH;
  if (!reloaded) ++q->enqueued;
  if (r.CURDEPTH == 1) {
    q->firstMessageTime = reloaded ? NowSeconds() : putTime;
    return out;
  }
  if (s.qmgr.PERFMEV == 1 && !reloaded) PerfAfterPut(q);
  return out;
}

Outcome FinishPendingPut(int32_t conn, const PendingPut& pending, int stored, Outcome out) {
  // A stop meanwhile has discarded the message in memory. A record that its
  // flush (or the stop's close) made durable is the put done: an application
  // told otherwise would put the message again.
  if (!Running()) return stored == 0 ? out : Fail(YKRC_Q_MGR_NOT_AVAILABLE);
  Message* m = State().connections[conn].workFirst;
  while (m != nullptr && m != pending.message) m = m->workNext;
  if (m == nullptr) return stored == 0 ? out : Fail(StoreFailureReason(YKRC_UNEXPECTED_ERROR));
  Queue* q = m->queue;
  LeaveUnitOfWork(m, q);
  if (stored != 0) {
    // The store closed itself: whether the record reached the disk is for
    // the next start to find; this run no longer has it.
    m->storeHandle = 0;
    DeleteMsg(m, q);
    --q->local().CURDEPTH;
    return Fail(StoreFailureReason(YKRC_UNEXPECTED_ERROR));
  }
  PostMessageArrival(q, m);
  if (m->md.report & (YKRO_ARRIVAL | YKRO_ARRIVAL_WITH_DATA)) SendReportMsg(conn, *m, YKFB_ARRIVAL);
  return out;
}

MessagePtr MakeMessage(int32_t room) {
  if (room < 0) room = 0;
  void* block = PoolAllocate(sizeof(Message) + static_cast<size_t>(room));
  if (block == nullptr) return nullptr;
  MessagePtr m(new (block) Message);
  if (room > 0) {
    m->data = reinterpret_cast<uint8_t*>(m.get() + 1);
    m->capacity = room;
  }
  return m;
}

void FreeMessage(Message* m) {
  if (m == nullptr) return;
  m->~Message();
  PoolFree(m);
}

Outcome PutRemoteMessage(int32_t conn, Queue* remote, Queue* xmitq, const YKMD& md, uint32_t putOptions,
                         const uint8_t* data, int32_t length, int64_t putTime, MessagePtr made) {
  auto& s = State();
  // Header and data together must fit the transmission queue. Checked here,
  // before any block is made: the sum could pass the largest integer, and
  // the caller's data would be copied only to be refused.
  if (length > xmitq->local().MAXMSGL - kXmitHeaderRoom) return Fail(YKRC_MSG_TOO_BIG_FOR_Q);
  const int32_t total = kXmitHeaderRoom + length;
  MessagePtr block = std::move(made);
  const bool inPlace = block && block->capacity >= total;
  if (!inPlace) {
    block = MakeMessage(total);
    if (!block || block->capacity < total) return Fail(YKRC_STORAGE_NOT_AVAILABLE);
    if (length > 0) std::memcpy(block->data + kXmitHeaderRoom, data, length);
  }
  YKXQH xqh;
  std::memcpy(xqh.eyeCatcher, "XQH ", 4);
  xqh.version = 1;
  CopyName(xqh.remoteQName, remote->remote().RNAME);
  CopyName(xqh.remoteQMgrName, remote->remote().RQMNAME);
  xqh.msgDesc = md;
  std::memcpy(block->data, &xqh, sizeof xqh);

  YKMD outer = md;
  // Arrival and delivery reports (and the report bits this system does not
  // support) belong to the wrapped message, whose descriptor travels in the
  // header, not to the transmission message.
  constexpr uint32_t kWrappedMessageReports = YKRO_ARRIVAL | YKRO_ARRIVAL_WITH_DATA | YKRO_ARRIVAL_WITH_FULL_DATA |
                                              YKRO_DELIVERY | YKRO_DELIVERY_WITH_DATA |
                                              YKRO_DELIVERY_WITH_FULL_DATA | YKRO_UNSUPPORTED_BITS;
  outer.report &= ~kWrappedMessageReports;
  std::memcpy(outer.format, YKFMT_XMIT_Q_HEADER, 8);
  outer.codedCharSetId = s.qmgr.CCSID;
  outer.encoding = YKENC_NATIVE;
  GenerateUniqueId(outer.msgId, putTime);
  std::memcpy(outer.correlId, md.msgId, 24);
  outer.backoutCount = 0;
  outer.putApplType = YKAT_QMGR;
  std::memcpy(outer.putApplName, s.qmgr.QMNAME, 28);
  std::memcpy(outer.applOriginData, "    ", 4);

  uint32_t flags = kPutDataHandedOver;
  if (putOptions & YKPMO_SYNCPOINT) flags |= kPutSyncpoint;
  const uint8_t* payload = block->data;
  return PutLocalMessage(conn, xmitq, outer, flags, payload, total, 0, putTime, std::move(block));
}

namespace {

// True when `m` lies after the place a browse-next resumes from: behind the
// cursor in chain `p`, or in a lower chain.
bool AfterBrowsePlace(const Message* m, int p, const Message* cursor) {
  if (m->chain != p) return m->chain < p;
  return cursor == nullptr || m->arrival > cursor->arrival;
}

}  // namespace

Message* FindFirstMessage(int32_t conn, Queue* q, Handle* h, int* priority) {
  const bool anyMsgId = IsAllZero(h->selMsgId, 24);
  const bool anyCorrelId = IsAllZero(h->selCorrelId, 24);
  const bool browseNext = (h->getOptions & YKGMO_BROWSE_NEXT) != 0;
  auto selected = [&](const Message* m) {
    return (m->owner == 0 || m->owner == conn) && (anyMsgId || std::memcmp(m->md.msgId, h->selMsgId, 24) == 0) &&
           (anyCorrelId || std::memcmp(m->md.correlId, h->selCorrelId, 24) == 0);
  };

  // With an id to select by, the candidates are the queue's index list of
  // that id (a message id first, as the more selective), in the order the
  // scan of the chains below would meet them. (Without memory for the
  // index's table the scan finds the same, only slower.)
  const MessageIdKind kind = !anyMsgId ? MessageIdKind::kMsgId : MessageIdKind::kCorrelId;
  if ((!anyMsgId || !anyCorrelId) && q->index.Keep(kind, q->heads)) {
    const uint8_t* id = !anyMsgId ? h->selMsgId : h->selCorrelId;
    Message* m = q->index.First(kind, id);
    if (browseNext) {
      const Message* cursor = h->browseCursor;
      // A cursor on this id's list resumes right behind it; any other
      // resumes at the first entry past its place.
      if (cursor != nullptr && MessageIndex::Holds(kind, cursor, id)) {
        m = MessageIndex::Next(kind, cursor);
      } else {
        while (m != nullptr && !AfterBrowsePlace(m, h->browsePriority, cursor)) m = MessageIndex::Next(kind, m);
      }
    }
    while (m != nullptr) {
      Message* next = MessageIndex::Next(kind, m);
      if (selected(m) && CheckMsgExpiry(conn, m, q) == 1) {
        *priority = m->chain;
        return m;
      }
      m = next;
    }
    return nullptr;
  }

  int p = 9;
  Message* m = q->heads[9];
  if (browseNext) {
    p = h->browsePriority;
    m = h->browseCursor != nullptr ? h->browseCursor->next : q->heads[p];
  }
  for (;;) {
    while (m != nullptr) {
      Message* next = m->next;
      if (selected(m) && CheckMsgExpiry(conn, m, q) == 1) {
        *priority = p;
        return m;
      }
      m = next;
    }
    if (--p < 0) return nullptr;
    m = q->heads[p];
  }
}

namespace {

// Takes `m` off its queue, its unit of work and the store; the caller
// owns it after.
MessagePtr DetachMessage(Message* m, Queue* q, bool flushLater) {
  for (auto& h : q->handles) {
    if (h->browseCursor == m) {
      h->browseCursor = m->prev;
      h->messageUnderCursor = false;
    }
  }
  LeaveUnitOfWork(m, q);
  Unlink(q, m, m->chain);
  StoreDelete(m->storeHandle, flushLater);
  return MessagePtr(m);
}

}  // namespace

void DeleteMsg(Message* m, Queue* q) { DetachMessage(m, q, false); }

MessagePtr TakeMsgFlushLater(Message* m, Queue* q, uint64_t* flushPoint) {
  const bool stored = m->storeHandle != 0;
  MessagePtr taken = DetachMessage(m, q, true);
  *flushPoint = stored ? StoreFlushPoint() : 0;
  return taken;
}

void JoinUnitOfWork(int32_t conn, Queue* q, Message* m, int32_t owner) {
  Connection& c = State().connections[conn];
  ++c.uncommitted;
  ++q->uncommitted;
  m->owner = owner;
  m->workNext = nullptr;
  m->workPrev = c.workLast;
  if (c.workLast != nullptr)
    c.workLast->workNext = m;
  else
    c.workFirst = m;
  c.workLast = m;
}

void LeaveUnitOfWork(Message* m, Queue* q) {
  if (m->owner == 0) return;
  const int32_t conn = m->owner > 0 ? m->owner : -m->owner;
  Connection& c = State().connections[conn];
  --c.uncommitted;
  --q->uncommitted;
  UnlinkFromUnitOfWork(m);
}

void UnlinkFromUnitOfWork(Message* m) {
  if (m->owner == 0) return;
  const int32_t conn = m->owner > 0 ? m->owner : -m->owner;
  Connection& c = State().connections[conn];
  if (m->workPrev != nullptr)
    m->workPrev->workNext = m->workNext;
  else
    c.workFirst = m->workNext;
  if (m->workNext != nullptr)
    m->workNext->workPrev = m->workPrev;
  else
    c.workLast = m->workPrev;
  m->workNext = m->workPrev = nullptr;
  m->owner = 0;
}

std::vector<Message*> UnitOfWork(int32_t conn) {
  std::vector<Message*> work;
  work.reserve(static_cast<size_t>(std::max(0, State().connections[conn].uncommitted)));
  for (Message* m = State().connections[conn].workFirst; m != nullptr; m = m->workNext) work.push_back(m);
  std::sort(work.begin(), work.end(), [](const Message* a, const Message* b) {
    if (a->queue != b->queue) return a->queue->serial > b->queue->serial;
    if (a->chain != b->chain) return a->chain < b->chain;
    return a->arrival < b->arrival;
  });
  return work;
}

int CheckMsgExpiry(int32_t conn, Message* m, Queue* q) {
  if (m->md.expiry != -1) {
    const int64_t now = NowSeconds();
    // A clock set back counts as no time passed: the remaining expiry only
    // ever falls, and stays within its 32 bits.
    const int64_t elapsed = now > m->time ? (now - m->time) * 10 : 0;
    if (m->md.expiry - elapsed < 1) {
      if (m->md.report & (YKRO_EXPIRATION | YKRO_EXPIRATION_WITH_DATA))
        SendReportMsg(conn, *m, YKFB_EXPIRATION);
      if (m->owner >= 0) --q->local().CURDEPTH;
      DeleteMsg(m, q);
      return 0;
    }
    m->time = now;
    m->md.expiry -= static_cast<int32_t>(elapsed);
    // The kernel's own transmission header carries the original descriptor,
    // whose expiry counts down with the message. Only a block the kernel
    // wrapped itself is touched: never an application's data that merely
    // carries the transmission format name.
    if (elapsed > 0 && std::memcmp(m->md.format, YKFMT_XMIT_Q_HEADER, 8) == 0 &&
        m->dataLength >= static_cast<int32_t>(sizeof(YKXQH)) && std::memcmp(m->data, "XQH ", 4) == 0) {
      int32_t inner;
      std::memcpy(&inner, m->data + YKXQH_EXPIRY_OFFSET, 4);
      if (inner != -1) {
        inner = inner - static_cast<int32_t>(elapsed) < 0 ? 0 : inner - static_cast<int32_t>(elapsed);
        std::memcpy(m->data + YKXQH_EXPIRY_OFFSET, &inner, 4);
      }
    }
  }
  return 1;
}

}  // namespace yk::kernel
