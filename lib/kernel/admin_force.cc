/*
 * Tells whether a change of attributes disturbs open handles, and marks those handles once the
 * change is forced. The two checks only compare the record in use with its replacement; the other
 * functions set the invalidated flag and, in some cases, post the handle's semaphore.
 */
#include "lib/kernel/admin_force.h"

#include "lib/kernel/queues.h"
#include "lib/kernel/wait_semaphore.h"

namespace yk::kernel {
namespace {

template <typename Record>
const Record& As(const uint8_t* record) {
  // The bytes are viewed in place, so Record must fit the record's QTYPE.
  return *reinterpret_cast<const Record*>(record);
}

void MarkChanged(Handle& h, bool wake) {
  // The flag is set before the post, so a woken thread finds the handle already marked. A
  // semaphore of 0 means there is nothing to post.
  h.flags |= kHandleInvalidated;
  if (wake && h.semaphore != 0) PostEventSem(h.semaphore, kPostChanged);
}

}  // namespace

int CheckQForceOption(const uint8_t* current, const uint8_t* replacement, int32_t openCount) {
  const bool open = openCount != 0;
  switch (As<QueueHead>(replacement).QTYPE) {
    case kQTypeLocal: {
      const auto& was = As<LocalQueueRecord>(current);
      const auto& now = As<LocalQueueRecord>(replacement);
      // Messages count as use even without handles: at CURDEPTH 3 a new USAGE needs force with
      // openCount 0.
      if (was.USAGE != now.USAGE && (open || was.CURDEPTH > 0)) return kForceUsageInUse;
      if (was.SHARE == 1 && now.SHARE == 0 && was.IPPROCS > 0) return kForceShareWhileInput;
      return 0;
    }
    case kQTypeAlias:
      if (open && !NameEquals(As<AliasQueueRecord>(current).TARGQ, As<AliasQueueRecord>(replacement).TARGQ))
        return kForceAliasTarget;
      return 0;
    case kQTypeRemote: {
      if (!open) return 0;
      const auto& was = As<RemoteQueueRecord>(current);
      const auto& now = As<RemoteQueueRecord>(replacement);
      const bool xmitqChanged = !NameEquals(was.XMITQ, now.XMITQ);
      // With a blank RNAME a change of any of the three names counts. Otherwise only XMITQ does,
      // and a new RNAME passes without force.
      if (IsBlankName(was.RNAME)) {
        if (!NameEquals(was.RNAME, now.RNAME) || !NameEquals(was.RQMNAME, now.RQMNAME) || xmitqChanged)
          return kForceQMgrAlias;
        return 0;
      }
      return xmitqChanged ? kForceRemoteXmitQ : 0;
    }
    default:
      return 0;  // model queues never need force
  }
}

bool CheckQMgrForceOption(const QMgrRecord& current, const QMgrRecord& replacement) {
  if (NameEquals(current.DEFXMITQ, replacement.DEFXMITQ)) return false;
  Queue* xmitq = FindQueue(current.DEFXMITQ);
  if (xmitq == nullptr) return false;
  for (const auto& h : xmitq->handles)
    if (h->flags & kHandleDefaultXmitQ) return true;
  return false;
}

void QMgrForceOption() {
  // This reads the DEFXMITQ still in the live record, so it must run before the replacement is
  // copied in; later it would find the new queue's handles.
  Queue* xmitq = FindQueue(State().qmgr.DEFXMITQ);
  if (xmitq == nullptr) return;
  for (const auto& h : xmitq->handles)
    if (h->flags & kHandleDefaultXmitQ) MarkChanged(*h, true);
}

void InvalidateQueueHandles(Queue* q) {
  // A handle records the entries it was resolved through; those that name
  // `q` sit on the end of q's chain, or on an earlier end when q's target
  // was resolved anew since they were opened.
  for (const auto& queue : State().queues) {
    for (const auto& h : queue->handles) {
      for (int i = 0; i < h->pathLength; ++i) {
        if (h->path[i] == q) {
          // One match is enough, and stopping here posts the semaphore once.
          MarkChanged(*h, true);
          break;
        }
      }
    }
  }
}

void InvalidateQMAliasHandles(Queue* q) {
  for (const auto& queue : State().queues)
    for (const auto& h : queue->handles)
      if (h->qmAlias == q) MarkChanged(*h, false);
}

}  // namespace yk::kernel
