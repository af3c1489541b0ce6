/*
 * Gates the administration calls: the selector becomes an AdminObject, the attribute arrays are
 * bounded, and an AdminLock is then held around the queue lookup and the work on it. Each check
 * returns the first failure it meets, so the order of the tests decides the reason a caller sees.
 * The lock reports failure through its outcome, which a caller must test before it touches kernel
 * state.
 */
#include "lib/kernel/admin_common.h"

#include "lib/kernel/admin.h"
#include "lib/kernel/attributes.h"
#include "lib/kernel/kernel_trace.h"
#include "lib/kernel/names.h"
#include "lib/kernel/queues.h"

namespace yk::kernel {

Outcome ValidateLpi(YKHCONN hconn, const LpiObjectSelector* selector, AdminObject* object) {
  if (!ConnectionIdInRange(hconn)) return Fail(YKRC_HCONN_ERROR);
  if (selector == nullptr || std::memcmp(selector->eyeCatcher, "LOS ", 4) != 0 || selector->version != 1)
    return Fail(lpiRC_OBJECT_SELECTOR_ERROR);
  object->kind = selector->kind;
  // The name is padded in the copy, so the caller's selector keeps its bytes: "A" and a NUL become
  // A and 47 blanks.
  CopyName(object->name, selector->name);
  YKBlankPadAfterNul(object->name, 48);
  if (ValidateYKName(object->name, object->kind == kSelectorKindQMgr) != 0)
    return Fail(YKRCCF_OBJECT_NAME_ERROR);
  switch (object->kind) {
    case kSelectorKindAnyQueue: object->type = kObjectTypeAnyQueue; object->recordLength = 0; break;
    case kSelectorKindQMgr: object->type = kObjectTypeQMgr; object->recordLength = kQMgrRecordLength; break;
    case kSelectorKindNameList: object->type = kObjectTypeNameList; object->recordLength = 0; break;
    case kSelectorKindLocal: object->type = kQTypeLocal; object->recordLength = kLocalQueueRecordLength; break;
    case kSelectorKindRemote: object->type = kQTypeRemote; object->recordLength = kRemoteQueueRecordLength; break;
    case kSelectorKindAlias: object->type = kQTypeAlias; object->recordLength = kAliasQueueRecordLength; break;
    // Model queues share the local queue's record layout, hence its length.
    case kSelectorKindModel: object->type = kQTypeModel; object->recordLength = kLocalQueueRecordLength; break;
    default: return Fail(YKRC_OBJECT_TYPE_ERROR);
  }
  return Ok();
}

Outcome ValidateLpiAndArrays(YKHCONN hconn, const LpiObjectSelector* selector, int32_t selectorCount,
                             const int32_t* selectors, int32_t intCount, const void* ints, int32_t charLength,
                             const void* chars, AdminObject* object) {
  if (Outcome out = ValidateLpi(hconn, selector, object); out.failed()) return out;
  if (Outcome count = CheckSelectorCount(selectorCount); count.failed()) return count;
  // Null arrays pass with a count of 0, so a call that gives no attributes may leave them out.
  if (selectorCount > 0 && selectors == nullptr) return Fail(YKRC_SELECTOR_ERROR);
  if (intCount < 0) return Fail(YKRC_INT_ATTR_COUNT_ERROR);
  if (intCount > 0 && ints == nullptr) return Fail(YKRC_INT_ATTRS_ARRAY_ERROR);
  if (charLength < 0) return Fail(YKRC_CHAR_ATTR_LENGTH_ERROR);
  if (charLength > 0 && chars == nullptr) return Fail(YKRC_CHAR_ATTRS_ERROR);
  return Ok();
}

AdminLock::AdminLock(bool needsStarted) {
  // Running() is consulted only once the mutex is held. After a 2059 the mutex stays held until
  // this object goes.
  if (!lock_.owns())
    outcome_ = Fail(YKRC_RESOURCE_PROBLEM);
  else if (needsStarted && !Running())
    outcome_ = Fail(YKRC_Q_MGR_NOT_AVAILABLE);
}

Queue* FindAdminQueue(const char* name48) {
  Queue* q = FindQueue(name48);
  // isLocal() goes first, because the record may be read as a local one only then.
  if (q != nullptr && q->isLocal() && q->local().DEFTYPE == kDefTypeTemporaryDynamic) return nullptr;
  return q;
}

// Only the pointer is kept, so the text must outlive this object.
LpiTrace::LpiTrace(const char* name) : name_(name) { KernelTrace(kTraceLpi, "into    %s", name_); }

LpiTrace::~LpiTrace() { KernelTrace(kTraceLpi, "leaving %s %d", name_, static_cast<int>(reason_)); }

}  // namespace yk::kernel
