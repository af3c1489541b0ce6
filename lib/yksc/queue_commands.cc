// The commands that change the queue manager's objects: Change Queue
// Manager, Change, Create, Copy, Clear and Delete Queue, and Ping Queue
// Manager, with the steps they share.
#include <algorithm>
#include <cstring>

#include "lib/yksc/attribute_sets.h"
#include "lib/yksc/cmdsrv_internal.h"
#include "yk/ykapi.h"

namespace yk::cmdsrv {

// UnpackMsgParms takes an id of width 0 as an integer attribute, so TextWidth settles for each id
// which kind of parameter it accepts.
AllowedSet::AllowedSet(std::span<const int32_t> set) : AllowedSet(set, TextWidth) {}

AllowedSet::AllowedSet(std::span<const int32_t> set, int32_t (*width)(int32_t)) {
  for (int32_t id : set) {
    // Ids beyond kMaxIds are left out, and a request naming one would be answered as not allowed.
    // A set must therefore stay within kMaxIds.
    if (count == kMaxIds) break;
    ids[count] = id;
    maxLengths[count] = width(id);
    ++count;
  }
}

// Both limits are inclusive. On false the response has been sent and the codes are set, so the
// caller only has to return.
bool CheckParameterCount(CommandContext* context, int32_t count, int32_t lower, int32_t upper,
                         int32_t* compCode, int32_t* reason) {
  if (count >= lower && count <= upper) return true;
  Respond(context, count < lower ? kRcParameterMissing : kRcTooManyParameters);
  Failed(compCode, reason);
  return false;
}

// Called after the last counted parameter. Bytes left over mean that the count and the length of
// the request disagree.
bool NoBytesLeft(CommandContext* context, const ParameterCursor& cursor, int32_t* compCode, int32_t* reason) {
  if (cursor.remaining == 0) return true;
  Respond(context, kRcStructureLength);
  Failed(compCode, reason);
  return false;
}

// Turns the outcome of an administration call into responses and the command's codes. `errors[i]`
// belongs to `selectors[i]`, and both may be null when `selectorCount` is 0. A warning is passed
// on with its reason and draws no response. The return value is 0 in every case, so the outcome is
// only in the two codes.
int32_t AnswerAdministration(CommandContext* context, uint16_t function, int32_t callCode, int32_t callReason,
                             const int32_t* errors, const int32_t* selectors, int32_t selectorCount,
                             int32_t* compCode, int32_t* reason) {
  if (callCode == YKCC_FAILED) {
    // For these two reasons the detail is in `errors`, and each nonzero entry gets a response of
    // its own. With entries 0, e, 0 one response goes out, giving reason e and naming
    // `selectors[1]`.
    if (callReason == YKRCCF_ATTR_VALUE_ERROR || callReason == YKRC_SELECTOR_NOT_FOR_TYPE) {
      bool marked = false;
      for (int32_t i = 0; i < selectorCount; ++i) {
        if (errors[i] == 0) continue;
        Respond(context, errors[i], kParmInError, selectors[i]);
        marked = true;
      }
      // Without this the sender would get no detail at all when no entry was marked.
      if (!marked) InternalFailure(context, function, 5);
    } else {
      Respond(context, callReason);
    }
    return Failed(compCode, reason);
  }
  *compCode = callCode;
  *reason = callCode == YKCC_OK ? YKRC_NONE : callReason;
  return 0;
}

namespace {

enum class QueueVerb { Change, Create, Copy };

// Limits for the values gathered from one request, used as `intCapacity` and `textCapacity`. Text
// is counted by the full width of each attribute, whatever length was sent. An attribute set that
// grows may need a larger figure here, or valid requests end in an internal failure.
constexpr int32_t kQueueIntegerRoom = 25;
constexpr int32_t kQueueTextRoom = 460;
constexpr int32_t kQMgrIntegerRoom = 10;
constexpr int32_t kQMgrTextRoom = 316;
// The order matters: QueueAttributeCommand compares these ids with the request position by
// position.
constexpr int32_t kQueueNameRequired[] = {kParmQName, kParmQueueType};
constexpr int32_t kCopyRequired[] = {kParmFromQName, kParmToQName, kParmQueueType};

// Change, Create and Copy Queue: the required parameters each in its place,
// the queue type's attribute set, then one administration call.
int32_t QueueAttributeCommand(QueueVerb verb, uint16_t function, CommandContext* context, int32_t length,
                              const void* request, int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(function, reason);
  const std::span<const int32_t> required =
      verb == QueueVerb::Copy ? std::span<const int32_t>(kCopyRequired) : std::span<const int32_t>(kQueueNameRequired);
  const int32_t nRequired = static_cast<int32_t>(required.size());
  // Copy has one more required parameter, its second queue name, so both upper limits below rise
  // by one.
  const int32_t extra = verb == QueueVerb::Copy ? 1 : 0;
  const int32_t count = ParameterCount(request);
  // A first limit of 33, or 34 for Copy. The limit of the queue type can be applied only after the
  // type has been read from the required parameters.
  if (!CheckParameterCount(context, count, nRequired, 33 + extra, compCode, reason)) return 0;

  ParameterCursor cursor = FirstParameter(request, length);
  UnpackedParameters head;
  // The required parameters are read in a walk of their own, so that an attribute among them is
  // refused and the rest can be checked against the set of the queue type.
  const AllowedSet requiredSet(required);
  if (!UnpackMsgParms(context, nRequired, &cursor, requiredSet.view(), false, false, &head, compCode, reason))
    return 0;
  // The walk accepts the required ids in any order but not twice. After success all `nRequired`
  // entries are therefore filled, and only their order is left to check.
  for (int32_t i = 0; i < nRequired; ++i) {
    if (head.ids[i] != required[i]) {
      Respond(context, kRcParameterOrder, kParmInError, required[i]);
      return Failed(compCode, reason);
    }
  }
  // The queue type is the one integer among the required parameters, so it is `ints[0]` although
  // its place in `ids` is 1 or 2.
  const QueueKind* kind = FindQueueKind(head.ints[0]);
  if (kind == nullptr) {
    Respond(context, kRcQueueType, kParmInError, kParmQueueType);
    return Failed(compCode, reason);
  }
  // The same count again, now against the limit of this queue type.
  if (!CheckParameterCount(context, count, nRequired, kind->upperParameterCount + extra, compCode, reason))
    return 0;

  UnpackedParameters attributes;
  attributes.intCapacity = kQueueIntegerRoom;
  attributes.textCapacity = kQueueTextRoom;
  const AllowedSet set(kind->attributeSet);
  // Force is accepted only when changing a queue that is not a model queue, and replace only for
  // Create and Copy. Elsewhere they are checked like any other attribute.
  const bool force = verb == QueueVerb::Change && kind->type != kQTypeModel;
  const bool replace = verb != QueueVerb::Change;
  // The cursor already stands after the required parameters, so only the remaining count is
  // walked.
  if (!UnpackMsgParms(context, count - nRequired, &cursor, set.view(), force, replace, &attributes, compCode, reason))
    return 0;
  if (!NoBytesLeft(context, cursor, compCode, reason)) return 0;

  // Copy Queue names the new queue second and its model first.
  const char* name = verb == QueueVerb::Copy ? head.text + 48 : head.text;
  // The offset 48 relies on UnpackMsgParms padding the first name to its full width, however short
  // it was sent.
  const LpiObjectSelector selector = MakeSelector(context, kind->selectorKind, NameField(name));
  // One entry for each id that can be gathered, all zero at first, because AnswerAdministration
  // takes any nonzero entry as a refused attribute.
  int32_t errors[UnpackedParameters::kMaxIds] = {};
  int32_t callCode = YKCC_OK, callReason = YKRC_NONE;
  if (verb == QueueVerb::Change) {
    lpiSPISet1(context->Hconn, attributes.force, &selector, attributes.idCount, attributes.ids, attributes.intCount,
               attributes.ints, attributes.textUsed, attributes.text, errors, &callCode, &callReason);
  } else {
    // The queue whose attributes the new one starts from: for Copy the first name in the request,
    // for Create the default queue of the type.
    char likeName[48];
    if (verb == QueueVerb::Copy)
      std::memcpy(likeName, head.text, 48);
    else
      YKSetField(likeName, kind->defaultQueue);
    lpiSPIDefine(context->Hconn, attributes.replace, &selector, likeName, attributes.idCount, attributes.ids,
                 attributes.intCount, attributes.ints, attributes.textUsed, attributes.text, errors, &callCode,
                 &callReason);
  }
  return AnswerAdministration(context, function, callCode, callReason, errors, attributes.ids, attributes.idCount,
                              compCode, reason);
}

// Reads the one queue name a command starts with.
bool UnpackQueueName(CommandContext* context, ParameterCursor* cursor, UnpackedParameters* name, int32_t* compCode,
                     int32_t* reason) {
  // Only the name is allowed here, so a command that starts with another parameter is refused.
  // Both callers have already checked that at least one parameter was counted.
  static constexpr int32_t kName[] = {kParmQName};
  const AllowedSet allowed(kName);
  return UnpackMsgParms(context, 1, cursor, allowed.view(), false, false, name, compCode, reason);
}

}  // namespace
}  // namespace yk::cmdsrv

using namespace yk;
using namespace yk::cmdsrv;

// The entry points for Change, Create and Copy differ only in the verb and the function number
// they pass on. Each returns 0, with the outcome in `compCode` and `reason`.
extern "C" int32_t pcmChangeQ(CommandContext* context, int32_t length, const void* request, int32_t* compCode,
                              int32_t* reason) {
  return QueueAttributeCommand(QueueVerb::Change, kFnChangeQ, context, length, request, compCode, reason);
}

extern "C" int32_t pcmCreateQ(CommandContext* context, int32_t length, const void* request, int32_t* compCode,
                              int32_t* reason) {
  return QueueAttributeCommand(QueueVerb::Create, kFnCreateQ, context, length, request, compCode, reason);
}

extern "C" int32_t pcmCopyQ(CommandContext* context, int32_t length, const void* request, int32_t* compCode,
                            int32_t* reason) {
  return QueueAttributeCommand(QueueVerb::Copy, kFnCopyQ, context, length, request, compCode, reason);
}

// All parameters are optional here, so there is no required part to read first. A request without
// any still makes the administration call, with no attributes.
extern "C" int32_t pcmChangeQueueManager(CommandContext* context, int32_t length, const void* request,
                                         int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(kFnChangeQueueManager, reason);
  const int32_t count = ParameterCount(request);
  if (!CheckParameterCount(context, count, 0, 14, compCode, reason)) return 0;
  ParameterCursor cursor = FirstParameter(request, length);
  UnpackedParameters attributes;
  attributes.intCapacity = kQMgrIntegerRoom;
  attributes.textCapacity = kQMgrTextRoom;
  const AllowedSet set(kQMgrSet);
  // Force is allowed and replace is not. Force is stored apart, so it takes none of the room set
  // above.
  if (!UnpackMsgParms(context, count, &cursor, set.view(), true, false, &attributes, compCode, reason)) return 0;
  if (!NoBytesLeft(context, cursor, compCode, reason)) return 0;
  const LpiObjectSelector selector = MakeSelector(context, kSelectorKindQMgr, "");
  int32_t errors[UnpackedParameters::kMaxIds] = {};
  int32_t callCode = YKCC_OK, callReason = YKRC_NONE;
  lpiSPISet1(context->Hconn, attributes.force, &selector, attributes.idCount, attributes.ids, attributes.intCount,
             attributes.ints, attributes.textUsed, attributes.text, errors, &callCode, &callReason);
  return AnswerAdministration(context, kFnChangeQueueManager, callCode, callReason, errors, attributes.ids,
                              attributes.idCount, compCode, reason);
}

// Takes the queue name and nothing else, and purges through a selector that fits any kind of
// queue.
extern "C" int32_t pcmClearQ(CommandContext* context, int32_t length, const void* request, int32_t* compCode,
                             int32_t* reason) {
  FunctionTrace trace(kFnClearQ, reason);
  if (!CheckParameterCount(context, ParameterCount(request), 1, 1, compCode, reason)) return 0;
  ParameterCursor cursor = FirstParameter(request, length);
  UnpackedParameters name;
  if (!UnpackQueueName(context, &cursor, &name, compCode, reason)) return 0;
  if (!NoBytesLeft(context, cursor, compCode, reason)) return 0;
  const LpiObjectSelector selector = MakeSelector(context, kSelectorKindAnyQueue, NameField(name.text));
  int32_t callCode = YKCC_OK, callReason = YKRC_NONE;
  lpiSPIPurge(context->Hconn, &selector, &callCode, &callReason);
  // No attributes were sent, so there are no error entries to look through, and a failure is
  // answered with the reason of the call.
  return AnswerAdministration(context, kFnClearQ, callCode, callReason, nullptr, nullptr, 0, compCode, reason);
}

// Takes the queue name, then optionally the queue type and the purge option. Every option is
// checked before the delete call, so a refused request deletes nothing.
extern "C" int32_t pcmDeleteQ(CommandContext* context, int32_t length, const void* request, int32_t* compCode,
                              int32_t* reason) {
  FunctionTrace trace(kFnDeleteQ, reason);
  const int32_t count = ParameterCount(request);
  if (!CheckParameterCount(context, count, 1, 3, compCode, reason)) return 0;
  ParameterCursor cursor = FirstParameter(request, length);
  UnpackedParameters name;
  if (!UnpackQueueName(context, &cursor, &name, compCode, reason)) return 0;
  static constexpr int32_t kOptions[] = {kParmQueueType, kParmPurge};
  const AllowedSet allowed(kOptions);
  UnpackedParameters options;
  if (!UnpackMsgParms(context, count - 1, &cursor, allowed.view(), false, false, &options, compCode, reason))
    return 0;
  // With both options present the type must come first, while either may come alone. Repeats were
  // refused in the walk, so two entries are always one of each.
  if (options.idCount == 2 && options.ids[0] != kParmQueueType) {
    Respond(context, kRcParameterOrder, kParmInError, kParmQueueType);
    return Failed(compCode, reason);
  }
  // Without a queue type in the request the name may stand for a queue of any kind. A given type
  // narrows the selector.
  uint32_t selectorKind = kSelectorKindAnyQueue;
  int32_t purge = 0;
  for (int32_t i = 0; i < options.idCount; ++i) {
    // Both options are integers, so here `ints` and `ids` run in step. That would end if a text
    // option were added to the set.
    const int32_t value = options.ints[i];
    if (options.ids[i] == kParmQueueType) {
      const QueueKind* kind = FindQueueKind(value);
      if (kind == nullptr) {
        Respond(context, kRcQueueType, kParmInError, kParmQueueType);
        return Failed(compCode, reason);
      }
      selectorKind = kind->selectorKind;
    } else if (value == 0 || value == 1) {
      purge = value;
    } else {
      Respond(context, kRcPurgeValue, kParmInError, kParmPurge);
      return Failed(compCode, reason);
    }
  }
  // Comes after the loop, so a bad type or purge value is answered before leftover bytes are.
  if (!NoBytesLeft(context, cursor, compCode, reason)) return 0;
  const LpiObjectSelector selector = MakeSelector(context, selectorKind, NameField(name.text));
  int32_t callCode = YKCC_OK, callReason = YKRC_NONE;
  lpiSPIDelete(context->Hconn, &selector, purge, &callCode, &callReason);
  return AnswerAdministration(context, kFnDeleteQ, callCode, callReason, nullptr, nullptr, 0, compCode, reason);
}

// Checks only the form of the request, which must be a bare header. Success sets the codes and
// sends nothing from here.
extern "C" int32_t pcmPingQueueManager(CommandContext* context, int32_t length, const void* request,
                                       int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(kFnPingQueueManager, reason);
  if (!CheckParameterCount(context, ParameterCount(request), 0, 0, compCode, reason)) return 0;
  if (length != static_cast<int32_t>(sizeof(YKCFH))) {
    Respond(context, kRcStructureLength);
    return Failed(compCode, reason);
  }
  *compCode = YKCC_OK;
  *reason = YKRC_NONE;
  return 0;
}
