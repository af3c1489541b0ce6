// Object administration: define, change, inquire, delete and purge queues,
// change and inquire the queue manager, and queue statistics.
#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/kernel/admin.h"
#include "lib/kernel/admin_common.h"
#include "lib/kernel/admin_force.h"
#include "lib/kernel/admin_name_list.h"
#include "lib/kernel/attributes.h"
#include "lib/kernel/events.h"
#include "lib/kernel/handles.h"
#include "lib/kernel/queues.h"
#include "lib/kernel/store_link.h"
#include "lib/kernel/wait_semaphore.h"
#include "lib/os/clock.h"

namespace yk::kernel {
namespace {

// The most character data the selectors of one call can use: 256 selectors
// of at most 64 characters each.
constexpr int32_t kMaxCharAttrLength = YK_MAX_SELECTORS * 64;

// The caller's input arrays, copied: the checks blank-pad names in place,
// and the caller's buffers stay as they were given.
struct InputArrays {
  std::vector<int32_t> ints;
  std::vector<char> chars;
  std::vector<int32_t> errors;
  AttributeArrays arrays;

  InputArrays(int32_t selectorCount, const int32_t* selectors, int32_t intCount, const int32_t* intAttrs,
              int32_t charLength, const char* charAttrs)
      : ints(intAttrs, intAttrs + std::min(intCount, selectorCount)),
        chars(charAttrs, charAttrs + std::min(charLength, kMaxCharAttrLength)),
        errors(static_cast<size_t>(std::max(selectorCount, 1)), 0) {
    arrays.selectorCount = selectorCount;
    arrays.selectors = selectors;
    arrays.intCount = static_cast<int32_t>(ints.size());
    arrays.ints = ints.data();
    arrays.charLength = static_cast<int32_t>(chars.size());
    arrays.chars = chars.data();
  }

  // Copies the attribute errors to the caller's array (one per selector).
  void ReportErrors(int32_t* attrErrors) const {
    if (attrErrors != nullptr) std::copy_n(errors.begin(), arrays.selectorCount, attrErrors);
  }
};

// The number of attributes a definition without a like object must give.
int32_t RequiredSelectorCount(int32_t type) {
  switch (type) {
    case kQTypeLocal:
    case kQTypeModel: return 30;
    case kQTypeAlias: return 7;
    case kQTypeRemote: return 8;
    default: return -1;
  }
}

// A definition without a like object starts from an empty record, so it
// must name each attribute of its type once: with one selector given twice
// in place of another, the missing attribute would keep the empty record's
// 0, a value the checks refuse (DEFSOPT 0, SCOPE 0). A local queue's
// DEFTYPE is not one of them, since a local queue always gets 1. Selectors
// not of the type are left to the setter, which names them.
bool NamesEachAttributeOnce(int32_t type, const int32_t* selectors, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (type == kQTypeLocal && selectors[i] == sel::DEFTYPE) return false;
    if (std::find(selectors + i + 1, selectors + count, selectors[i]) != selectors + count) return false;
  }
  return true;
}

// A local queue's DEFTYPE tells how it was made (predefined, or by an
// open of a model queue) and decides how the kernel keeps it: a temporary
// dynamic queue is hidden from administration, never stored, and deleted
// with its messages when its first handle closes. A change may give the
// value the queue has, but no other, or a stored queue would become one
// that its next close deletes.
Outcome KeepDefinitionType(const uint8_t* live, const uint8_t* changed, InputArrays& input) {
  const auto& was = *reinterpret_cast<const LocalQueueRecord*>(live);
  const auto& now = *reinterpret_cast<const LocalQueueRecord*>(changed);
  if (now.DEFTYPE == was.DEFTYPE) return Ok();
  for (int32_t i = 0; i < input.arrays.selectorCount; ++i)
    if (input.arrays.selectors[i] == sel::DEFTYPE) input.errors[i] = YKRCCF_ATTR_VALUE_ERROR;
  return Fail(YKRCCF_ATTR_VALUE_ERROR);
}

// A cached resolution (an alias's base, a remote queue's transmission
// queue) may no longer fit a changed record: the next open resolves it
// again. Handles already open keep the entries they were resolved through.
void DropCachedTarget(Queue* q) {
  if (q->type() == kQTypeAlias || q->type() == kQTypeRemote) q->target = nullptr;
}

// Gets that wait on a queue whose gets were just inhibited wake up and fail.
void WakeGetsAfterInhibit(Queue* q) {
  Queue* target = q->type() == kQTypeAlias ? ResolveAliasQ(q) : q;
  if (target == nullptr) return;
  for (const auto& h : target->handles)
    if (h->semaphore != 0) PostEventSem(h->semaphore, kPostChanged);
}

// What follows a new record of queue `q`, whether a change or a definition
// that replaced it made it.
void RecordReplaced(Queue* q) {
  DropCachedTarget(q);
  if ((q->isLocal() || q->type() == kQTypeAlias) && q->head().GET == 1) WakeGetsAfterInhibit(q);
}

Outcome Define(YKHCONN hconn, int32_t replace, const LpiObjectSelector* selector, const char* likeName,
               int32_t selectorCount, const int32_t* selectors, int32_t intCount, const int32_t* intAttrs,
               int32_t charLength, const char* charAttrs, int32_t* attrErrors) {
  AdminObject object;
  Outcome out = ValidateLpiAndArrays(hconn, selector, selectorCount, selectors, intCount, intAttrs, charLength,
                                     charAttrs, &object);
  if (out.failed()) return out;
  InputArrays input(selectorCount, selectors, intCount, intAttrs, charLength, charAttrs);
  if (object.type == kObjectTypeNameList) {
    out = DefineObjectList(hconn, object, input.arrays, input.errors.data());
    input.ReportErrors(attrErrors);
    return out;
  }

  AdminLock lock;
  if (lock.outcome().failed()) return lock.outcome();

  alignas(8) uint8_t record[kMaxAttributeRecordLength]{};
  char like[48];
  if (likeName != nullptr)
    CopyName(like, likeName);
  else
    BlankName(like);
  YKBlankPadAfterNul(like, 48);
  if (Queue* likeQueue = FindAdminQueue(like)) {
    if (likeQueue->type() != object.type) return Fail(YKRCCF_LIKE_OBJECT_WRONG_TYPE);
    std::memcpy(record, likeQueue->record, AttributeRecordLength(likeQueue->record));
  } else {
    const int32_t required = RequiredSelectorCount(object.type);
    if (required < 0) return Fail(YKRC_OBJECT_TYPE_ERROR);
    if (selectorCount != required || !NamesEachAttributeOnce(object.type, selectors, selectorCount))
      return Fail(YKRCCF_LIKE_OBJECT_WRONG_TYPE);
    QueueHead& head = *reinterpret_cast<QueueHead*>(record);
    head.length = object.recordLength;
    head.QTYPE = object.type;
  }
  QueueHead& head = *reinterpret_cast<QueueHead*>(record);
  CopyName(head.name, object.name);

  out = CheckAttrs(input.arrays, input.errors.data());
  if (!out.failed()) out = SetQAttrs(record, input.arrays, input.errors.data());
  input.ReportErrors(attrErrors);
  if (out.failed()) return out;
  if (object.type == kQTypeLocal) reinterpret_cast<LocalQueueRecord*>(record)->DEFTYPE = kDefTypePredefined;

  Queue* existing = FindAdminQueue(object.name);
  if (existing == nullptr) return CreateQueueObject(record, 0, 0);
  if (replace != 1) return Fail(YKRCCF_OBJECT_ALREADY_EXISTS);
  if (existing->type() != object.type) return Fail(YKRCCF_OBJECT_WRONG_TYPE);
  if (CheckQForceOption(existing->record, record, existing->openCount) != 0) return Fail(lpiRC_FORCE_NEEDED);
  if (existing->hasMessages()) {
    const LocalQueueRecord& was = existing->local();
    LocalQueueRecord& now = *reinterpret_cast<LocalQueueRecord*>(record);
    std::memcpy(now.CRDATE, was.CRDATE, sizeof now.CRDATE);
    std::memcpy(now.CRTIME, was.CRTIME, sizeof now.CRTIME);
    now.CURDEPTH = was.CURDEPTH;
    now.IPPROCS = was.IPPROCS;
    now.OPPROCS = was.OPPROCS;
  }
  // The store is written first: a refused write leaves the queue in memory
  // as it was, so that the failure the caller is told of changed nothing.
  if (!RewriteStoredAttributes(existing->storeHandle, PERS_TYPE_QUEUE, existing->head().name, record))
    return Fail(YKRC_FILE_SYSTEM_ERROR);
  std::memcpy(existing->record, record, AttributeRecordLength(record));
  RecordReplaced(existing);
  return Ok();
}

Outcome Change(YKHCONN hconn, const LpiObjectSelector* selector, int32_t force, int32_t selectorCount,
               const int32_t* selectors, int32_t intCount, const int32_t* intAttrs, int32_t charLength,
               const char* charAttrs, int32_t* attrErrors) {
  AdminObject object;
  Outcome out = ValidateLpiAndArrays(hconn, selector, selectorCount, selectors, intCount, intAttrs, charLength,
                                     charAttrs, &object);
  if (out.failed()) return out;
  InputArrays input(selectorCount, selectors, intCount, intAttrs, charLength, charAttrs);
  AdminLock lock;
  if (lock.outcome().failed()) return lock.outcome();

  auto& s = State();
  Queue* q = nullptr;
  uint8_t* live;
  if (object.type == kObjectTypeQMgr) {
    live = reinterpret_cast<uint8_t*>(&s.qmgr);
  } else {
    q = FindAdminQueue(object.name);
    if (q == nullptr) return Fail(YKRC_UNKNOWN_OBJECT_NAME);
    live = q->record;
  }
  if (reinterpret_cast<const QueueHead*>(live)->QTYPE != object.type) return Fail(YKRCCF_OBJECT_WRONG_TYPE);

  alignas(8) uint8_t record[kMaxAttributeRecordLength]{};
  const uint32_t length = AttributeRecordLength(live);
  std::memcpy(record, live, length);
  out = CheckAttrs(input.arrays, input.errors.data());
  if (!out.failed()) out = SetQAttrs(record, input.arrays, input.errors.data());
  if (!out.failed() && q != nullptr && q->isLocal()) out = KeepDefinitionType(live, record, input);
  input.ReportErrors(attrErrors);
  if (out.failed()) return out;

  const bool qmgrForce = q == nullptr && CheckQMgrForceOption(s.qmgr, *reinterpret_cast<const QMgrRecord*>(record));
  const int queueForce = q != nullptr ? CheckQForceOption(live, record, q->openCount) : 0;
  if ((qmgrForce || queueForce != 0) && force == 0) return Fail(lpiRC_FORCE_NEEDED);

  // The store is written first: a refused write leaves memory and the open
  // handles as they were, so that the failure the caller is told of changed
  // nothing.
  const bool written = q != nullptr ? RewriteStoredAttributes(q->storeHandle, PERS_TYPE_QUEUE, q->head().name, record)
                                    : RewriteStoredAttributes(s.qmgrStoreHandle, PERS_TYPE_QMGR, s.qmgr.QMNAME, record);
  if (!written) return Fail(YKRC_FILE_SYSTEM_ERROR);

  if (qmgrForce) QMgrForceOption();
  if (queueForce == kForceQMgrAlias)
    InvalidateQMAliasHandles(q);
  else if (queueForce != 0)
    InvalidateQueueHandles(q);
  std::memcpy(live, record, length);
  if (q != nullptr) RecordReplaced(q);
  return Ok();
}

Outcome Inquire(YKHCONN hconn, const LpiObjectSelector* selector, int32_t selectorCount,
                const int32_t* selectors, int32_t intCount, int32_t* intAttrs, int32_t charLength,
                char* charAttrs) {
  AdminObject object;
  Outcome out = ValidateLpiAndArrays(hconn, selector, selectorCount, selectors, intCount, intAttrs, charLength,
                                     charAttrs, &object);
  if (out.failed()) return out;
  AttributeArrays arrays;
  arrays.selectorCount = selectorCount;
  arrays.selectors = selectors;
  arrays.intCount = intCount;
  arrays.ints = intAttrs;
  arrays.charLength = charLength;
  arrays.chars = charAttrs;
  if (object.type == kObjectTypeNameList) return InquireObjectList(hconn, object, arrays);

  AdminLock lock;
  if (lock.outcome().failed()) return lock.outcome();
  const uint8_t* record;
  if (object.type == kObjectTypeQMgr) {
    record = reinterpret_cast<const uint8_t*>(&State().qmgr);
  } else {
    const Queue* q = FindAdminQueue(object.name);
    if (q == nullptr) return Fail(YKRC_UNKNOWN_OBJECT_NAME);
    record = q->record;
  }
  return InqQAttrs(record, arrays);
}

// Deletes a queue (mode kDeleteQueue or kDeletePurge) or only its messages
// (kPurgeOnly). `type` 1001 matches every queue type.
Outcome DelPurgeQ(const char* name48, int32_t type, int mode) {
  AdminLock lock;
  if (lock.outcome().failed()) return lock.outcome();
  Queue* q = FindAdminQueue(name48);
  if (q == nullptr) return Fail(YKRC_UNKNOWN_OBJECT_NAME);
  if (type != kObjectTypeAnyQueue && type != q->type()) return Fail(YKRCCF_Q_WRONG_TYPE);
  if (q->openCount != 0) return Fail(YKRCCF_OBJECT_OPEN);
  return DeleteQ(q, mode);
}

Outcome Delete(YKHCONN hconn, const LpiObjectSelector* selector, int32_t purge) {
  AdminObject object;
  Outcome out = ValidateLpi(hconn, selector, &object);
  if (out.failed()) return out;
  if (object.type == kObjectTypeNameList) return DeleteObjectList(hconn, object);
  return DelPurgeQ(object.name, object.type, purge == 1 ? kDeletePurge : kDeleteQueue);
}

Outcome Purge(YKHCONN hconn, const LpiObjectSelector* selector) {
  AdminObject object;
  Outcome out = ValidateLpi(hconn, selector, &object);
  if (out.failed()) return out;
  return DelPurgeQ(object.name, kQTypeLocal, kPurgeOnly);
}

Outcome Statistics(YKHCONN hconn, const LpiObjectSelector* selector, LpiPerfRecord* perf) {
  AdminObject object;
  Outcome out = ValidateLpi(hconn, selector, &object);
  if (out.failed()) return out;
  if (perf == nullptr || std::memcmp(perf->eyeCatcher, "LPIP", 4) != 0 || perf->version != 1)
    return Fail(lpiRC_PERF_DATA_ERROR);
  if (object.type != kQTypeLocal) return Fail(YKRC_OBJECT_TYPE_ERROR);
  AdminLock lock;
  if (lock.outcome().failed()) return lock.outcome();
  Queue* q = FindAdminQueue(object.name);
  if (q == nullptr) return Fail(YKRC_UNKNOWN_OBJECT_NAME);
  if (!q->isLocal()) return Fail(YKRC_OBJECT_TYPE_ERROR);
  const int64_t elapsed = os::NowSinceEpoch().seconds - q->resetTime;
  perf->TimeSinceReset = static_cast<uint32_t>(std::max<int64_t>(elapsed, 0));
  perf->EnqueueCount = static_cast<uint32_t>(q->enqueued);
  perf->DequeueCount = static_cast<uint32_t>(q->dequeued);
  perf->HighQDepth = static_cast<uint32_t>(q->highDepth);
  EvtResetQueueStatistics(q);
  return Ok();
}

}  // namespace
}  // namespace yk::kernel

using yk::kernel::RunLpiCall;

extern "C" {

void spiSPIDefine(YKHCONN hconn, int32_t replace, const yk::LpiObjectSelector* selector, const char* likeName,
                  int32_t selectorCount, const int32_t* selectors, int32_t intAttrCount, const int32_t* intAttrs,
                  int32_t charAttrLength, const char* charAttrs, int32_t* attrErrors, int32_t* compCode,
                  int32_t* reason) {
  RunLpiCall("spiSPIDefine", compCode, reason, [&] {
    return yk::kernel::Define(hconn, replace, selector, likeName, selectorCount, selectors, intAttrCount,
                              intAttrs, charAttrLength, charAttrs, attrErrors);
  });
}

void spiSPISet1(YKHCONN hconn, const yk::LpiObjectSelector* selector, int32_t force, int32_t selectorCount,
                const int32_t* selectors, int32_t intAttrCount, const int32_t* intAttrs, int32_t charAttrLength,
                const char* charAttrs, int32_t* attrErrors, int32_t* compCode, int32_t* reason) {
  RunLpiCall("spiSPISet1", compCode, reason, [&] {
    return yk::kernel::Change(hconn, selector, force, selectorCount, selectors, intAttrCount, intAttrs,
                              charAttrLength, charAttrs, attrErrors);
  });
}

void spiSPIInq1(YKHCONN hconn, const yk::LpiObjectSelector* selector, int32_t selectorCount,
                const int32_t* selectors, int32_t intAttrCount, int32_t* intAttrs, int32_t charAttrLength,
                char* charAttrs, int32_t* compCode, int32_t* reason) {
  RunLpiCall("spiSPIInq1", compCode, reason, [&] {
    return yk::kernel::Inquire(hconn, selector, selectorCount, selectors, intAttrCount, intAttrs,
                               charAttrLength, charAttrs);
  });
}

void spiSPIDelete(YKHCONN hconn, const yk::LpiObjectSelector* selector, int32_t purge, int32_t* compCode,
                  int32_t* reason) {
  RunLpiCall("spiSPIDelete", compCode, reason, [&] { return yk::kernel::Delete(hconn, selector, purge); });
}

void spiSPIPurge(YKHCONN hconn, const yk::LpiObjectSelector* selector, int32_t* compCode, int32_t* reason) {
  RunLpiCall("spiSPIPurge", compCode, reason, [&] { return yk::kernel::Purge(hconn, selector); });
}

void spiSPIPerf1(YKHCONN hconn, const yk::LpiObjectSelector* selector, yk::LpiPerfRecord* perf,
                 int32_t* compCode, int32_t* reason) {
  RunLpiCall("spiSPIPerf1", compCode, reason, [&] { return yk::kernel::Statistics(hconn, selector, perf); });
}

void spiSPIAdoptUser(YKHCONN, int32_t, const char*, const char*, int32_t, const char*, int32_t* compCode,
                     int32_t* reason) {
  yk::kernel::WriteCodes(yk::kernel::Ok(), compCode, reason);
}

}  // extern "C"
