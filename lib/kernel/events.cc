/*
 * Turns queue and queue manager conditions into PCF messages and puts them on an event queue. The
 * Evt* functions collect parameters in an EventBuilder, in the order they are to appear, and end
 * with Send. The Perf* functions decide from a queue's depth and service times whether an event is
 * due, and change its arming attributes before they call EvtPerform, so that one condition is not
 * reported again on each put or get. EvtPerform also starts a new statistics interval.
 */
#include "lib/kernel/events.h"

#include <vector>

#include "lib/kernel/verbs.h"
#include "lib/os/clock.h"

namespace yk::kernel {
namespace {

int64_t NowSeconds() { return os::NowSinceEpoch().seconds; }

// Builds the PCF records of one event message.
class EventBuilder {
 public:
  explicit EventBuilder(int32_t reason) {
    YKCFH h{kPcfTypeEvent, sizeof(YKCFH), 1, kPcfCommandEvent, 1, 1, 1, reason, 0};
    Append(&h, sizeof h);
  }
  void Integer(int32_t parameter, int32_t value) {
    YKCFIN p{kPcfTypeInteger, sizeof(YKCFIN), parameter, value};
    Append(&p, sizeof p);
    Count();
  }
  void String(int32_t parameter, const char* text, int32_t length) {
    // The record's length covers the fixed part and the text, which is copied for exactly `length`
    // bytes with no search for a terminator. The lengths used here, 28 and 48, are multiples of
    // four, so the text needs no padding.
    YKCFST p{kPcfTypeString, static_cast<int32_t>(sizeof(YKCFST)) + length, parameter, 0, length};
    Append(&p, sizeof p);
    Append(text, length);
    Count();
  }
  void Send(const char* queue) const;

 private:
  void Append(const void* bytes, size_t n) {
    auto p = static_cast<const uint8_t*>(bytes);
    data_.insert(data_.end(), p, p + n);
  }
  void Count() {
    int32_t count;
    // The header lies at the start of the byte vector, which may move as it grows, so its address
    // is taken afresh for each count.
    std::memcpy(&count, data_.data() + offsetof(YKCFH, parameterCount), 4);
    ++count;
    std::memcpy(data_.data() + offsetof(YKCFH, parameterCount), &count, 4);
  }
  std::vector<uint8_t> data_;
};

void EventBuilder::Send(const char* queue) const {
  auto& s = State();
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue);
  YKMD md = MakeDefaultYKMD();
  md.msgType = YKMT_DATAGRAM;
  md.expiry = -1;
  md.encoding = YKENC_NATIVE;
  md.codedCharSetId = 0;
  std::memcpy(md.format, YKFMT_EVENT, 8);
  md.priority = YKPRI_QUEUE_DEFAULT;
  md.persistence = YKPER_QUEUE_DEFAULT;
  CopyName(md.replyToQMgr, s.qmgr.QMNAME);
  YKPMO pmo = MakeDefaultYKPMO();

  int32_t* switches[] = {&s.qmgr.AUTHOREV, &s.qmgr.INHIBTEV, &s.qmgr.LOCALEV,
                         &s.qmgr.REMOTEEV, &s.qmgr.STRSTPEV, &s.qmgr.PERFMEV};
  int32_t saved[6];
  // Each switch is saved and then cleared in the same step. These are the live attributes, so no
  // return may come between this loop and the one that restores them.
  for (int i = 0; i < 6; ++i) saved[i] = *switches[i], *switches[i] = 0;
  PutOneMessage(0, &od, &md, &pmo, static_cast<int32_t>(data_.size()), data_.data());
  for (int i = 0; i < 6; ++i) *switches[i] = saved[i];
}

void Application(EventBuilder& e, int32_t conn, const char* objectQMgr) {
  const Connection& c = State().connections[conn];
  e.Integer(pcf::ApplType, c.applType);
  e.String(pcf::ApplName, c.programName, 28);
  // The object's queue manager is named only when it is not this one; it comes last, so the
  // records before it keep their places.
  if (objectQMgr != nullptr && !IsBlankName(objectQMgr) && !NameEquals(objectQMgr, State().qmgr.QMNAME))
    e.String(pcf::ObjectQMgrName, objectQMgr, 48);
}

// An event about queue `qname`: it opens with the queue manager's name and
// the queue's.
EventBuilder QueueEvent(int32_t reason, const char* qname) {
  EventBuilder e(reason);
  e.String(pcf::QMgrName, State().qmgr.QMNAME, 48);
  e.String(pcf::QName, qname, 48);
  return e;
}

}  // namespace

void EvtQType(int32_t conn, int32_t reason, const char* qname, const char* objectQMgr) {
  EventBuilder e = QueueEvent(reason, qname);
  Application(e, conn, objectQMgr);
  e.Send(kQMgrEventQueue);
}

void EvtQType2(int32_t conn, int32_t reason, const char* qname, int32_t nameParameter,
               const char* baseName, int32_t baseType, const char* objectQMgr) {
  EventBuilder e = QueueEvent(reason, qname);
  e.String(nameParameter, baseName, 48);
  e.Integer(pcf::QType, baseType);
  Application(e, conn, objectQMgr);
  e.Send(kQMgrEventQueue);
}

void EvtQUsage(int32_t conn, int32_t reason, const char* qname, int32_t nameParameter,
               const char* baseName, const char* objectQMgr) {
  EventBuilder e = QueueEvent(reason, qname);
  e.String(nameParameter, baseName, 48);
  Application(e, conn, objectQMgr);
  e.Send(kQMgrEventQueue);
}

void EvtQMgrStart() {
  EventBuilder e(YKRC_Q_MGR_ACTIVE);
  e.String(pcf::QMgrName, State().qmgr.QMNAME, 48);
  e.Send(kQMgrEventQueue);
}

void EvtQMgrStop(int32_t qualifier) {
  EventBuilder e(YKRC_Q_MGR_NOT_ACTIVE);
  e.String(pcf::QMgrName, State().qmgr.QMNAME, 48);
  e.Integer(pcf::ReasonQualifier, qualifier);
  e.Send(kQMgrEventQueue);
}

void EvtResetQueueStatistics(Queue* q) {
  q->resetTime = NowSeconds();
  // Messages still on the queue count towards the new interval: with 7 left, the high depth
  // restarts at 7, not 0.
  q->highDepth = q->local().CURDEPTH;
  q->enqueued = 0;
  q->dequeued = 0;
}

void EvtPerform(int32_t reason, Queue* q) {
  EventBuilder e = QueueEvent(reason, q->head().name);
  e.Integer(pcf::TimeSinceReset, static_cast<int32_t>(NowSeconds() - q->resetTime));
  e.Integer(pcf::HighQDepth, q->highDepth);
  e.Integer(pcf::MsgEnqCount, q->enqueued);
  e.Integer(pcf::MsgDeqCount, q->dequeued);
  e.Send(kPerfEventQueue);
  // Must follow the Integer calls above, which read the counters it clears. Each performance event
  // thus reports only what happened since the one before it, whatever its reason.
  EvtResetQueueStatistics(q);
}

void PerfQueueFull(Queue* q) {
  LocalQueueRecord& r = q->local();
  // A full queue is reported once; the depth-high or depth-low event arms this one again.
  r.QDPMAXEV = 0;
  r.QDPLOEV = 1;
  EvtPerform(YKRC_Q_FULL, q);
}

namespace {

// Seconds since the queue last became non-empty, and the service interval
// in whole seconds.
void ServiceTimes(Queue* q, int64_t* elapsed, int64_t* limit) {
  *elapsed = NowSeconds() - q->firstMessageTime;
  *limit = q->local().QSVCINT / 1000;
}

}  // namespace

void PerfAfterPut(Queue* q) {
  LocalQueueRecord& r = q->local();
  if (r.QDPHIEV == 1) {
    // Rounded up, in 64 bits so that the product cannot overflow: 33 percent of 10 messages is
    // (330 + 99) / 100 = 4.
    const int64_t threshold = (static_cast<int64_t>(r.QDEPTHHI) * r.MAXDEPTH + 99) / 100;
    if (r.CURDEPTH >= threshold) {
      r.QDPHIEV = 0;
      r.QDPMAXEV = 1;
      r.QDPLOEV = 1;
      EvtPerform(YKRC_Q_DEPTH_HIGH, q);
    }
  }
  if (r.QSVCIEV == 1) {
    int64_t elapsed, limit;
    ServiceTimes(q, &elapsed, &limit);
    if (elapsed >= limit) {
      // 2 means the high event has been raised; further puts then skip this check until
      // PerfAfterGet sets 1 again.
      r.QSVCIEV = 2;
      EvtPerform(YKRC_Q_SERVICE_INTERVAL_HIGH, q);
    }
  }
}

void PerfAfterGet(Queue* q) {
  LocalQueueRecord& r = q->local();
  if (r.QDPLOEV == 1) {
    // Rounded down, unlike the high threshold: 33 percent of 10 gives 3.
    const int64_t threshold = static_cast<int64_t>(r.QDEPTHLO) * r.MAXDEPTH / 100;
    if (r.CURDEPTH <= threshold) {
      r.QDPLOEV = 0;
      r.QDPMAXEV = 1;
      r.QDPHIEV = 1;
      EvtPerform(YKRC_Q_DEPTH_LOW, q);
    }
  }
  if (r.QSVCIEV != 0) {
    int64_t elapsed, limit;
    ServiceTimes(q, &elapsed, &limit);
    // GetMessage renews firstMessageTime only after this call, so the time runs from the previous
    // get, or from when the queue became non-empty. With a limit of 5 seconds, a get after 3 turns
    // state 2 into 1, and one after 6 turns 1 into 2; otherwise nothing is raised.
    if (elapsed < limit && r.QSVCIEV == 2) {
      r.QSVCIEV = 1;
      EvtPerform(YKRC_Q_SERVICE_INTERVAL_OK, q);
    } else if (elapsed >= limit && r.QSVCIEV == 1) {
      r.QSVCIEV = 2;
      EvtPerform(YKRC_Q_SERVICE_INTERVAL_HIGH, q);
    }
  }
}

}  // namespace yk::kernel
