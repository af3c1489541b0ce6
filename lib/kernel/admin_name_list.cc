/*
 * Keeps at most one list of queue names per connection: a define takes a sorted snapshot, inquires
 * read it and a delete frees it. The snapshot does not follow queues defined or deleted later, so
 * a fresh view needs a delete and another define. All three operations lock without requiring a
 * started queue manager; the define tests for that itself, so the other two answer 2085 when there
 * is no list.
 */
#include "lib/kernel/admin_name_list.h"

#include <algorithm>
#include <cstring>

#include "lib/kernel/names.h"

namespace yk::kernel {
namespace {

// The queue type a listed kind selects; 0 for every type.
bool KindType(int32_t kind, int32_t* type) {
  switch (static_cast<uint32_t>(kind)) {
    case kSelectorKindAnyQueue: *type = 0; return true;
    case kSelectorKindLocal: *type = kQTypeLocal; return true;
    case kSelectorKindRemote: *type = kQTypeRemote; return true;
    case kSelectorKindAlias: *type = kQTypeAlias; return true;
    case kSelectorKindModel: *type = kQTypeModel; return true;
    // The queue-manager and name-list kinds end here too, and *type is left untouched.
    default: return false;
  }
}

bool Listed(const Queue& q, int32_t type, const char* generic, int prefixLength) {
  if (q.flags & (kQueueDeletePending | kQueueHidden)) return false;
  // FindAdminQueue refuses these queues as well, so the list offers no temporary dynamic queue
  // that a later inquire would not find.
  if (q.isLocal() && reinterpret_cast<const LocalQueueRecord*>(q.record)->DEFTYPE == kDefTypeTemporaryDynamic)
    return false;
  if (type != 0 && q.type() != type) return false;
  // With prefixLength 3 only the first 3 bytes must agree; with 48 the whole padded name must.
  return std::memcmp(q.head().name, generic, static_cast<size_t>(prefixLength)) == 0;
}

// The connection's list when its name is the selector's name.
ObjectNameList* ListNamed(YKHCONN hconn, const AdminObject& object) {
  // The connection owns the list, so the pointer holds only while the caller keeps the mutex.
  ObjectNameList* list = State().connections[hconn].nameList.get();
  return list != nullptr && NameEquals(list->name, object.name) ? list : nullptr;
}

}  // namespace

Outcome DefineObjectList(YKHCONN hconn, const AdminObject& object, const AttributeArrays& a, int32_t* errors) {
  AdminLock lock(false);
  if (lock.outcome().failed()) return lock.outcome();
  auto& s = State();
  Connection& c = s.connections[hconn];
  // A second define is refused even under another list name.
  if (c.nameList) return Fail(YKRCCF_OBJECT_ALREADY_EXISTS);
  if (a.selectorCount != 2) return Fail(YKRC_SELECTOR_COUNT_ERROR);
  const bool kindFirst = a.selectors[0] == kNameListKind && a.selectors[1] == kNameListNames;
  const bool namesFirst = a.selectors[0] == kNameListNames && a.selectors[1] == kNameListKind;
  if (!kindFirst && !namesFirst) return Fail(YKRC_SELECTOR_ERROR);
  // The selectors' order only chooses the error slots, since the values come from separate arrays:
  // with 2001 first, the kind's error goes to slot 1.
  const int kindSlot = kindFirst ? 0 : 1;
  const int namesSlot = 1 - kindSlot;

  if (a.intCount < 1) return Fail(YKRC_INT_ATTR_COUNT_ERROR);
  const int32_t kind = a.ints[0];
  int32_t type = 0;
  errors[kindSlot] = KindType(kind, &type) ? 0 : YKRCCF_ATTR_VALUE_ERROR;

  if (a.charLength != 48) return Fail(YKRC_CHAR_ATTR_LENGTH_ERROR);
  char generic[48];
  std::memcpy(generic, a.chars, 48);
  int prefixLength = 48;
  errors[namesSlot] = ValidateGenericName(generic, &prefixLength);

  // Both slots are filled before either fails the call, so the caller can see two errors; the
  // reason is the lower slot's.
  for (int slot = 0; slot < 2; ++slot)
    if (errors[slot] != 0) return Fail(errors[slot]);

  if (!Running()) return Fail(YKRC_Q_MGR_NOT_AVAILABLE);
  // The list is built aside and installed last, so running out of memory leaves the connection
  // without a half-filled one.
  auto list = std::make_unique<ObjectNameList>();
  for (const auto& q : s.queues) {
    if (!Listed(*q, type, generic, prefixLength)) continue;
    auto& name = list->names.emplace_back();
    std::memcpy(name.data(), q->head().name, 48);
  }
  std::sort(list->names.begin(), list->names.end(),
            [](const auto& x, const auto& y) { return std::memcmp(x.data(), y.data(), 48) < 0; });
  CopyName(list->name, object.name);
  list->kind = kind;
  c.nameList = std::move(list);
  return Ok();
}

Outcome InquireObjectList(YKHCONN hconn, const AdminObject& object, const AttributeArrays& a) {
  AdminLock lock(false);
  if (lock.outcome().failed()) return lock.outcome();
  const ObjectNameList* list = ListNamed(hconn, object);
  if (list == nullptr) return Fail(YKRC_UNKNOWN_OBJECT_NAME);
  for (int32_t i = 0; i < a.selectorCount; ++i) {
    const int32_t selector = a.selectors[i];
    if (selector != kNameListKind && selector != kNameListCount && selector != kNameListNames)
      return Fail(YKRC_SELECTOR_ERROR);
  }
  const int32_t count = static_cast<int32_t>(list->names.size());
  int32_t nextInt = 0;
  // This pass writes as it goes, so a failure here leaves earlier values in the caller's arrays.
  for (int32_t i = 0; i < a.selectorCount; ++i) {
    const int32_t selector = a.selectors[i];
    if (selector == kNameListNames) {
      // Dividing avoids an overflow of count × 48: 100 / 48 is 2, so 100 bytes take two names and
      // a third gives 2008.
      if (a.charLength / 48 < count) return Fail(YKRC_CHAR_ATTRS_TOO_SHORT);
      for (int32_t n = 0; n < count; ++n) std::memcpy(a.chars + n * 48, list->names[n].data(), 48);
      continue;
    }
    // Names use up no integer: selectors 2, 2001, 1 fill integers 0 and 1.
    if (nextInt >= a.intCount) return Fail(YKRC_INT_ATTR_COUNT_TOO_SMALL);
    a.ints[nextInt++] = selector == kNameListKind ? list->kind : count;
  }
  return Ok();
}

Outcome DeleteObjectList(YKHCONN hconn, const AdminObject& object) {
  AdminLock lock(false);
  if (lock.outcome().failed()) return lock.outcome();
  if (ListNamed(hconn, object) == nullptr) return Fail(YKRC_UNKNOWN_OBJECT_NAME);
  State().connections[hconn].nameList.reset();
  return Ok();
}

}  // namespace yk::kernel
