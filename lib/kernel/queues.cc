/*
 * Keeps the queue list, the table of queues by number and the store in step as queues come and go.
 * Creation checks the record, clears the name, picks a number and writes the store record, and
 * links the entry last. Deletion purges messages if asked, removes the store record, then unlinks
 * the entry or leaves it delete pending while handles are open. The list owns the entries; the
 * number table and cached targets only point into it.
 */
#include "lib/kernel/queues.h"

#include <cstdio>

#include "lib/kernel/attributes.h"
#include "lib/kernel/messages.h"
#include "lib/kernel/store_link.h"
#include "lib/kernel/wait_semaphore.h"
#include "lib/os/clock.h"

namespace yk::kernel {

Queue::~Queue() {
  for (int p = 0; p < kPriorityChains; ++p) {
    Message* m = heads[p];
    while (m != nullptr) {
      // Read before the message is freed, because the link lives inside it.
      Message* next = m->next;
      UnlinkFromUnitOfWork(m);  // no connection may keep a freed message in its unit of work
      FreeMessage(m);
      m = next;
    }
    heads[p] = tails[p] = nullptr;
  }
}

Queue* GetQListElement(const char* name48, uint16_t number) {
  auto& s = State();
  if (number != 0) return s.queuesByNumber[number];
  char name[48];
  std::memcpy(name, name48, 48);
  // Pads a copy, as the caller's bytes are const: "A" and a NUL become "A" and 47 blanks.
  YKBlankPadAfterNul(name, 48);
  for (auto& q : s.queues) {
    if (q->flags & (kQueueDeletePending | kQueueHidden)) continue;
    if (NameEquals(q->head().name, name)) return q.get();
  }
  return nullptr;
}

Queue* FinalTarget(Queue* q) {
  // Chains are at most alias -> remote -> transmission queue; the bound
  // guards against a cycle of cached targets.
  for (int i = 0; i < 8 && q->target != nullptr; ++i) q = q->target;
  return q;
}

// A name of 48 characters without a blank fills the output, so no terminating NUL can be relied
// on.
void StoreQueueName(const char* name48, char out[48]) {
  std::memset(out, 0, 48);
  for (int i = 0; i < 48 && name48[i] != ' '; ++i) out[i] = name48[i];
}

bool RewriteStoredAttributes(uint32_t handle, uint32_t type, const char* name48, const uint8_t* record) {
  char storeName[48];
  StoreQueueName(name48, storeName);
  return StoreRewriteRecord(handle, type, storeName, record, AttributeRecordLength(record));
}

void StampCreation(LocalQueueRecord& r) {
  const auto t = os::LocalTime(os::Now());
  char text[32];
  // The remainders bound each field's width; ten characters and two blanks fill the 12 bytes
  // copied, as in "2024-03-07  ".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d  ", t.year % 10000, t.month % 100, t.day % 100);
  std::memcpy(r.CRDATE, text, 12);
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", t.hour % 100, t.minute % 100, t.second % 100);
  std::memcpy(r.CRTIME, text, 8);
}

namespace {

// The next queue number: 16-bit, wrapping, never 0 or 1 (1 is the high half
// of queue-manager handles), and never a number still in use, so a handle
// value stays unique for as long as the queue manager runs.
bool AllocateQueueNumber(uint16_t* number) {
  auto& s = State();
  // 65536 tries step through each 16-bit value once, so failure means that 2 to 65535 are all in
  // use.
  for (int tries = 0; tries < 0x10000; ++tries) {
    uint16_t n = s.nextQueueNumber++;
    if (n < 2) continue;
    if (GetQListElement(nullptr, n) == nullptr) {
      *number = n;
      return true;
    }
  }
  return false;
}

}  // namespace

Outcome CreateQueueObject(const uint8_t* record, uint32_t options, uint32_t storeHandle,
                          Queue** created) {
  QueueListLock lock;
  if (!lock.owns()) return Fail(YKRC_RESOURCE_PROBLEM);
  if (!Running()) return Fail(YKRC_Q_MGR_NOT_AVAILABLE);
  auto& s = State();

  uint32_t length;
  std::memcpy(&length, record, 4);
  // The lower bound makes the name and type readable below; the upper one limits the copy into the
  // entry.
  if (length < sizeof(QueueHead) || length > kMaxAttributeRecordLength) return Fail(YKRC_UNEXPECTED_ERROR);

  // A name to be generated is only a prefix here, so it cannot clash yet.
  if (!(options & kCreateGenerateName)) {
    if (Queue* existing = FindQueue(reinterpret_cast<const QueueHead*>(record)->name)) {
      if (!(options & kCreateReplace)) return Fail(YKRC_OBJECT_ALREADY_EXISTS);
      // A replaced queue with open handles stays listed as delete pending, which name lookups
      // skip, so the new entry can take its name.
      Outcome d = DeleteQ(existing, kDeleteForce);
      if (d.failed()) return d;
    }
  }

  auto q = std::make_unique<Queue>();
  std::memcpy(q->record, record, length);
  QueueHead& h = q->head();

  if (options & kCreateGenerateName) {
    char prefix[48];
    int len = 0;
    while (len < 48 && h.name[len] != ' ') prefix[len] = h.name[len], ++len;
    // Leaves room for 15 digits in 48 bytes: a prefix of 40 characters is cut to 33. "TMP" with
    // counter 42 gives "TMP000000000000042".
    if (len > 48 - 15) len = 48 - 15;
    for (;;) {
      char name[49];
      std::memset(name, ' ', 48);
      std::memcpy(name, prefix, len);
      char digits[16];
      std::snprintf(digits, sizeof digits, "%015llu",
                    static_cast<unsigned long long>(s.objectCounter % 1000000000000000ULL));
      std::memcpy(name + len, digits, 15);
      if (FindQueue(name) == nullptr) {
        CopyName(h.name, name);
        break;
      }
      // Moves on only past a taken name; a name just generated is stepped over by the next call
      // that meets it.
      ++s.objectCounter;
    }
  }

  if (h.QTYPE == kQTypeLocal || h.QTYPE == kQTypeModel) {
    LocalQueueRecord& r = q->local();
    // The new entry has no handles or messages yet, whatever counts the record carries.
    r.IPPROCS = r.OPPROCS = r.CURDEPTH = 0;
    // Settled before MAXMSGL, because the usage picks the maximum that replaces an out-of-range
    // length.
    if (r.USAGE != kUsageTransmission) r.USAGE = kUsageNormal;
    if (r.MAXMSGL < 0 || r.MAXMSGL > kMaxMsgLength)
      r.MAXMSGL = r.USAGE == kUsageTransmission ? kMaxXmitMsgLength : kMaxMsgLength;
    if (!(options & kCreateKeepDate)) StampCreation(r);
  }

  if (!AllocateQueueNumber(&q->number)) return Fail(YKRC_UNEXPECTED_ERROR);
  q->resetTime = os::NowSinceEpoch().seconds;

  if (options & kCreateNoStore) {
    q->storeHandle = storeHandle;
  } else {
    char storeName[48];
    StoreQueueName(h.name, storeName);
    // Written before the entry is linked: on failure the unique_ptr frees it and the list has
    // never shown it.
    q->storeHandle = StorePutQueue(storeName, q->record, length);
    if (q->storeHandle == 0) return Fail(StoreFailureReason(YKRC_FILE_SYSTEM_ERROR));
  }
  // Taken while q still owns the entry; the move into the list below empties q.
  if (created != nullptr) *created = q.get();
  q->serial = s.nextQueueSerial++;
  s.queuesByNumber[q->number] = q.get();
  s.queues.push_front(std::move(q));
  return Ok();
}

namespace {

void Unlink(Queue* q) {
  auto& s = State();
  for (auto& other : s.queues)
    if (other->target == q) other->target = nullptr;  // no cached target may outlive its queue
  if (s.queuesByNumber[q->number] == q) s.queuesByNumber[q->number] = nullptr;
  // The list holds the owning pointer, so this runs the destructor, frees remaining messages and
  // leaves q dangling.
  s.queues.remove_if([q](const std::unique_ptr<Queue>& p) { return p.get() == q; });
}

}  // namespace

Outcome DeleteQ(Queue* q, int mode) {
  if (mode != kDeleteForce && q->uncommitted != 0) return Fail(YKRC_Q_NOT_EMPTY);
  // From here force is a plain purge and delete; it differed only in passing the check on
  // uncommitted work.
  if (mode == kDeleteForce) mode = kDeletePurge;
  if (q->isLocal() && (mode == kDeletePurge || mode == kPurgeOnly)) {
    for (int p = 0; p < kPriorityChains; ++p) {
      while (q->heads[p] != nullptr) DeleteMsg(q->heads[p], q);
    }
    q->local().CURDEPTH = 0;
  }
  // Stops a plain delete of a queue that holds messages; after a purge the depth is 0 and passes.
  if (q->hasMessages() && q->local().CURDEPTH != 0) return Fail(YKRC_Q_NOT_EMPTY);
  if (mode == kDeleteQueue || mode == kDeletePurge) {
    if (q->storeHandle != 0) {
      StoreDelete(q->storeHandle);
      // With handle 0, a later attribute rewrite through a handle still open finds no store record
      // to write.
      q->storeHandle = 0;
    }
    // Open handles still refer to the entry, so it must outlive this call.
    if (q->openCount != 0) {
      q->flags = kQueueDeletePending;
      // No message can reach the queue any more: the gets that wait on it
      // and its signals end now, rather than wait for one.
      for (const auto& h : q->handles)
        if (h->semaphore != 0) PostEventSem(h->semaphore, kPostChanged);
    } else {
      Unlink(q);
    }
  }
  return Ok();
}

}  // namespace yk::kernel
