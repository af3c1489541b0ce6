// The commands that answer with data: Inquire Queue Manager, Inquire
// Queue, Inquire Queue Names and Reset Queue Statistics. Each builds its
// data responses in the context's reply area; the queue inquiries find
// their queues through a temporary name-list object of the queue manager.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "lib/yksc/attribute_sets.h"
#include "lib/yksc/cmdsrv_internal.h"
#include "yk/ykapi.h"

namespace yk::cmdsrv {
namespace {

// Turns a checked request into one or more data responses on the reply queue. A handler checks the
// parameter count, walks the parameters with one cursor, refuses leftover bytes and only then
// inquires. The queue handlers define a temporary name list, read its count and then its names;
// pcmInquireQ and pcmResetQStats go on to put one response per queue, while pcmInquireQNames sends
// the names in a single response. The code that meets a failed call answers it on the spot, so
// callers pass on the failure without answering again. The context's NextSequence and the Warning
// carry state from one response to the next.
constexpr int32_t kNameLength = 48;
// Ten names of 48 bytes make the 480 bytes that NameArea holds inside itself; the eleventh name
// moves the whole set to allocated memory.
constexpr int32_t kLocalNameRoom = 10;  // names read into the handler's own area
constexpr int32_t kNameListKind = 1;     // the name list's selectors
constexpr int32_t kNameListCount = 2;
constexpr int32_t kNameListNames = 2001;
constexpr int32_t kAnyQueueType = kObjectTypeAnyQueue;
// Room for the packed values of the longest list (30 integers, 340 bytes
// of text).
constexpr int32_t kPackedRoom = 1024;

// The warning of the inquiries so far, carried by every data response
// that follows and by the handler's result.
struct Warning {
  // A later warning replaces an earlier one, and a later success leaves it in place. Failures are
  // not noted here, as the callers test for YKCC_FAILED and leave before or instead of using the
  // result.
  int32_t compCode = YKCC_OK;
  int32_t reason = YKRC_NONE;
  void Note(int32_t callCode, int32_t callReason) {
    if (callCode != YKCC_WARNING) return;
    compCode = callCode;
    reason = callReason;
  }
};

// A temporary name-list object: the names of the queues of one kind that
// match a name. Deleted when the object goes; a failed delete is left in
// "CommandServerError" and does not change the request's answer.
class NameList {
 public:
  // The list name is kept as a pointer and used again by the destructor, so it must outlive the
  // object. The handlers pass string literals.
  NameList(CommandContext* context, const char* listName) : context_(context), listName_(listName) {}
  ~NameList() {
    // Without this test a list whose definition failed would be deleted although this object never
    // created it.
    if (!defined_) return;
    const LpiObjectSelector selector = MakeSelector(context_, kSelectorKindNameList, listName_);
    int32_t compCode = YKCC_OK, reason = YKRC_NONE;
    lpiSPIDelete(context_->Hconn, &selector, 0, &compCode, &reason);
    if (compCode != YKCC_OK) pcmHandleReasonCodeError(0, kCmdCodeNameListDelete, compCode, reason);
  }
  // Two copies would both delete the same list when they go.
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  // Defines the list and reads its count; a failure is answered (2, reason).
  bool Define(uint32_t kind, const char* pattern, int32_t* count, Warning* warning) {
    const LpiObjectSelector selector = MakeSelector(context_, kSelectorKindNameList, listName_);
    // The two selectors give the list its filter: the queue kind as the one integer value, and the
    // name to match as the text. The text length passed is 48, so the pattern must have 48
    // readable characters.
    const int32_t selectors[] = {kNameListKind, kNameListNames};
    const int32_t kindValue = static_cast<int32_t>(kind);
    int32_t errors[2] = {};
    int32_t compCode = YKCC_OK, reason = YKRC_NONE;
    lpiSPIDefine(context_->Hconn, 0, &selector, kNoLikeName, 2, selectors, 1, &kindValue, kNameLength, pattern, errors,
                 &compCode, &reason);
    if (compCode == YKCC_FAILED) return Refused(reason);
    // Set before the count is inquired, so that a failure further down still has the destructor
    // delete the list.
    defined_ = true;
    warning->Note(compCode, reason);
    const int32_t countSelector = kNameListCount;
    *count = 0;
    lpiSPIInq1(context_->Hconn, &selector, 1, &countSelector, 1, count, 0, nullptr, &compCode, &reason);
    if (compCode == YKCC_FAILED) return Refused(reason);
    warning->Note(compCode, reason);
    // Keeps later 32-bit length sums from overflowing. The highest count let through is 44739241,
    // whose names take 2147483568 bytes; that leaves 79 bytes below INT32_MAX for the headers that
    // pcmInquireQNames adds in front.
    if (*count < 0 || *count > (INT32_MAX - 64) / kNameLength) return Refused(YKRC_UNEXPECTED_ERROR);
    return true;
  }

  // Reads `count` names into `area`; a failure is answered (2, reason).
  bool Names(int32_t count, char* area, Warning* warning) {
    // An empty list needs no call, and area is left untouched. pcmInquireQNames relies on this to
    // answer with a list of no names.
    if (count == 0) return true;
    const LpiObjectSelector selector = MakeSelector(context_, kSelectorKindNameList, listName_);
    const int32_t namesSelector = kNameListNames;
    int32_t compCode = YKCC_OK, reason = YKRC_NONE;
    // The product cannot overflow as long as count is the one Define returned, because Define has
    // bounded it. The area must have room for count times 48 bytes.
    lpiSPIInq1(context_->Hconn, &selector, 1, &namesSelector, 0, nullptr, count * kNameLength, area, &compCode,
               &reason);
    if (compCode == YKCC_FAILED) return Refused(reason);
    warning->Note(compCode, reason);
    return true;
  }

 private:
  // Returns false so that a caller can answer and leave in one statement.
  bool Refused(int32_t reason) {
    Respond(context_, reason);
    return false;
  }

  CommandContext* context_;
  const char* listName_;
  // True from a successful or warned definition onwards; it decides whether the destructor has
  // anything to delete.
  bool defined_ = false;
};

// The names of a name list: up to 10 in an area of the handler's own, more
// in memory of the memory service.
class NameArea {
 public:
  // Room for `count` names; false when the memory service had none.
  bool Reserve(int32_t count, uint32_t probe) {
    // The comparison includes the limit: 10 names still fit in local_, 11 do not.
    if (count <= kLocalNameRoom) {
      names_ = local_;
      return true;
    }
    // The count is widened before the multiplication, so the size is computed in 64 bits. The
    // optional keeps the memory for as long as this object lives, and names_ points into it.
    allocated_.emplace(probe, static_cast<int64_t>(count) * kNameLength);
    names_ = reinterpret_cast<char*>(allocated_->get());
    return names_ != nullptr;
  }
  char* names() const { return names_; }

 private:
  char local_[kLocalNameRoom * kNameLength] = {};
  std::optional<ServiceMemory> allocated_;
  // Points either into this same object or into allocated_, so a copied NameArea would still refer
  // to the original's local_. As a member of MatchingQueues it cannot be copied that way, since
  // the NameList beside it forbids copying.
  char* names_ = nullptr;
};

// The queues of one kind whose names match a pattern, found through a
// temporary name list: at least one, or the request is answered 2085.
class MatchingQueues {
 public:
  // The list is deleted when this object goes, which in the handlers is after the last queue has
  // been dealt with. The names stay readable through name() until then.
  MatchingQueues(CommandContext* context, const char* listName) : context_(context), list_(context, listName) {}

  // Finds the queues and reads their names; every failure is answered.
  bool Find(uint32_t kind, const char* pattern, uint32_t probe, Warning* warning) {
    if (!list_.Define(kind, pattern, &count_, warning)) return false;
    // No match is an error here, unlike in pcmInquireQNames, because these handlers send one
    // response per queue and would otherwise send nothing at all.
    if (count_ == 0) {
      Respond(context_, YKRC_UNKNOWN_OBJECT_NAME);
      return false;
    }
    if (!area_.Reserve(count_, probe)) {
      Respond(context_, YKRC_STORAGE_NOT_AVAILABLE);
      return false;
    }
    // The order is fixed: Define supplies the count, Reserve makes room for that many names, and
    // only then can the names be read into the area.
    return list_.Names(count_, area_.names(), warning);
  }
  int32_t count() const { return count_; }
  // The names lie back to back in 48-byte fields with no terminator between them, so name 2 starts
  // at byte 96. Callers must treat the result as a fixed field, not as a C string. Find must have
  // succeeded first.
  const char* name(int32_t i) const { return area_.names() + i * kNameLength; }

 private:
  CommandContext* context_;
  NameList list_;
  NameArea area_;
  int32_t count_ = 0;
};

// A failed inquiry of one queue: 2101 (damaged) names the queue.
void AnswerQueueFailure(CommandContext* context, int32_t reason, const char* name) {
  // Since a pattern can match several queues, the requester could not tell from the reason alone
  // which one is damaged.
  if (reason == YKRC_OBJECT_DAMAGED)
    RespondString(context, YKCC_FAILED, reason, kParmQName, kNameLength, name, 0);
  else
    Respond(context, reason);
}

// What becomes of a data response that cannot be put: an inquiry's can be
// asked for again, but statistics were reset as they were read, so theirs
// goes to the dead-letter queue rather than be lost.
enum class Undelivered { kAnswered, kDeadLettered };

// Builds one data response in the reply area from `values` packed in the
// order of `ids` and puts it. False after a failed put (answered).
bool PutDataResponse(CommandContext* context, uint16_t function, int32_t control, const Warning& warning,
                     std::span<const int32_t> ids, std::span<const int32_t> wanted, const uint8_t* values,
                     Undelivered undelivered = Undelivered::kAnswered) {
  uint8_t* area = context->ReplyArea;
  // The length starts behind the header, which keeps that space free while the parameters are
  // built.
  int32_t length = sizeof(YKCFH), parameters = 0;
  if (!BuildMsgParms(static_cast<int32_t>(ids.size()), ids.data(), static_cast<int32_t>(wanted.size()),
                     wanted.data(), values, &parameters, &length, area, kCommandReplyAreaSize)) {
    // The values did not make a valid set of parameters within the reply area. This also returns
    // false, and NextSequence stays as it was because nothing was put.
    InternalFailure(context, function, 4);
    return false;
  }
  // The header goes in last, since the number of parameters is known only after BuildMsgParms has
  // run.
  WriteResponseHeader(area, context->Command, context->NextSequence, control, warning.compCode, warning.reason,
                      parameters);
  int32_t compCode = YKCC_OK, reason = YKRC_NONE;
  SendReplyMsg(context, length, area, &compCode, &reason);
  if (compCode == YKCC_FAILED) {
    // Hands over the finished response while the area still holds it, before the failure itself is
    // answered.
    if (undelivered == Undelivered::kDeadLettered) pcmHandlePutError(context->Hconn, context, length, area, reason);
    Respond(context, reason);
    return false;
  }
  // Counted only once the put has gone through, a put with a warning included, so a failed
  // response does not leave a gap in the sequence.
  ++context->NextSequence;
  return true;
}

// Inquires `list` of one object and packs the values in the list's order.
void InquirePacked(CommandContext* context, const LpiObjectSelector& selector, std::span<const int32_t> list,
                   uint8_t* packed, int32_t* compCode, int32_t* reason) {
  // The inquiry returns integers and text in two separate arrays, so the loop below weaves them
  // back into list order. A list of a 48-byte text, an integer and another text is packed at
  // offsets 0, 48 and 52. The caller's area must hold the sum of the widths, and a list may have
  // at most 64 integers and kPackedRoom bytes of text. After a failure the packed area is
  // unchanged.
  const ValueCounts counts = CountValues(list);
  int32_t integers[64] = {};
  char text[kPackedRoom] = {};
  lpiSPIInq1(context->Hconn, &selector, static_cast<int32_t>(list.size()), list.data(), counts.integers, integers,
             counts.textLength, text, compCode, reason);
  if (*compCode == YKCC_FAILED) return;
  int32_t nextInteger = 0, nextText = 0;
  for (int32_t id : list) {
    // Selectors above 2000 stand for text of a fixed width and the others for four-byte integers.
    // Both running offsets must follow this split exactly, or later values would be taken from the
    // wrong place.
    if (id > 2000) {
      std::memcpy(packed, text + nextText, static_cast<size_t>(TextWidth(id)));
      nextText += TextWidth(id);
      packed += TextWidth(id);
    } else {
      WriteWord(packed, integers[nextInteger++]);
      packed += 4;
    }
  }
}

// Reads the queue name and, when the next parameter is an integer, the
// queue type (1, 2, 3, 6 or 1001; 1001 when none is given).
bool ReadNameAndType(CommandContext* context, int32_t count, ParameterCursor* cursor, UnpackedParameters* name,
                     int32_t* type, int32_t* read, int32_t* compCode, int32_t* reason) {
  // Each step accepts a single parameter identifier, so the name has to come first and the type,
  // if given, second.
  static constexpr int32_t kName[] = {kParmQName};
  static constexpr int32_t kType[] = {kParmQueueType};
  if (!UnpackMsgParms(context, 1, cursor, AllowedSet(kName).view(), false, false, name, compCode, reason))
    return false;
  *read = 1;
  *type = kAnyQueueType;
  // Looks at the next parameter's type word without moving the cursor. A parameter that is not an
  // integer is left for the caller, which may take it as an attribute list. The test for four
  // remaining bytes must come before the read.
  if (*read == count || cursor->remaining < 4 || ReadWord(cursor->at) != kPcfTypeInteger) return true;
  UnpackedParameters typeParameter;
  if (!UnpackMsgParms(context, 1, cursor, AllowedSet(kType).view(), false, false, &typeParameter, compCode, reason))
    return false;
  *read = 2;
  *type = typeParameter.ints[0];
  // After this check the type is either 1001 or one that FindQueueKind knows, and the handlers
  // build on that.
  if (*type == kAnyQueueType || FindQueueKind(*type) != nullptr) return true;
  Respond(context, kRcQueueType, kParmInError, kParmQueueType);
  Failed(compCode, reason);
  return false;
}

// For a type accepted by ReadNameAndType, the fallback is reached only by 1001, which stands for
// any kind of queue.
uint32_t SelectorKindOf(int32_t type) {
  const QueueKind* kind = FindQueueKind(type);
  return kind != nullptr ? kind->selectorKind : kSelectorKindAnyQueue;
}

}  // namespace

// Puts a single, final response holding one string list. The strings must already be in area,
// right behind the two headers, because only the headers are written here. The response code and
// reason travel in the header, while compCode and reason return the outcome of the put.
int32_t PutNameListResponse(CommandContext* context, uint8_t* area, int32_t parameter, int32_t count,
                            int32_t stringLength, int32_t responseCode, int32_t responseReason, int32_t* compCode,
                            int32_t* reason) {
  // Three names of 48 bytes give the two headers plus 144 bytes. The caller must have bounded the
  // count so that this sum fits in 32 bits.
  const int32_t total = static_cast<int32_t>(sizeof(YKCFH) + sizeof(YKCFSL)) + count * stringLength;
  WriteResponseHeader(area, context->Command, context->NextSequence, 1, responseCode, responseReason, 1);
  // The list's own length covers its header and the strings, but not the response header in front.
  const YKCFSL strings{kPcfTypeStringList, total - static_cast<int32_t>(sizeof(YKCFH)), parameter, 0, count,
                       stringLength};
  std::memcpy(area + sizeof(YKCFH), &strings, sizeof strings);
  int32_t putCode = YKCC_OK, putReason = YKRC_NONE;
  SendReplyMsg(context, total, area, &putCode, &putReason);
  if (putCode == YKCC_FAILED) {
    Respond(context, putReason);
    return Failed(compCode, reason);
  }
  // A put that ended with a warning still counts as sent, so the number is used up.
  ++context->NextSequence;
  *compCode = putCode;
  *reason = putReason;
  return 1;
}

}  // namespace yk::cmdsrv

using namespace yk;
using namespace yk::cmdsrv;

extern "C" int32_t pcmInquireQueueManager(CommandContext* context, int32_t length, const void* request,
                                          int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(kFnInquireQueueManager, reason);
  const int32_t count = ParameterCount(request);
  if (!CheckParameterCount(context, count, 0, 1, compCode, reason)) return 0;
  ParameterCursor cursor = FirstParameter(request, length);
  // Holds the full list, which is the answer when the request names no attributes. The extra slot
  // leaves room to append the queue manager name to a requested list that is already at its
  // maximum length.
  int32_t wanted[kQMgrList.size() + 1] = {};
  int32_t wantedCount = static_cast<int32_t>(kQMgrList.size());
  std::copy(kQMgrList.begin(), kQMgrList.end(), wanted);
  if (count == 1) {
    if (!UnpackIntList(context, &cursor, kParmAll, kParmQMgrAttrs, static_cast<int32_t>(kQMgrList.size()),
                       kQMgrList.data(), &wantedCount, wanted, compCode, reason))
      return 0;
    // The name is always returned.
    if (std::find(wanted, wanted + wantedCount, sel::QMNAME) == wanted + wantedCount) wanted[wantedCount++] = sel::QMNAME;
  }
  // Checked before anything is inquired, so a request with surplus data is refused without a
  // partial answer.
  if (!NoBytesLeft(context, cursor, compCode, reason)) return 0;

  const LpiObjectSelector selector = MakeSelector(context, kSelectorKindQMgr, "");
  uint8_t packed[kPackedRoom] = {};
  int32_t callCode = YKCC_OK, callReason = YKRC_NONE;
  // The whole list is inquired whatever was asked for. The response then picks the wanted
  // attributes out of the packed values, which is why the same kQMgrList must be passed to both
  // calls.
  InquirePacked(context, selector, kQMgrList, packed, &callCode, &callReason);
  if (callCode == YKCC_FAILED) {
    Respond(context, callReason);
    return Failed(compCode, reason);
  }
  Warning warning;
  warning.Note(callCode, callReason);
  if (!PutDataResponse(context, kFnInquireQueueManager, 1, warning, kQMgrList,
                       std::span<const int32_t>(wanted, static_cast<size_t>(wantedCount)), packed))
    return Failed(compCode, reason);
  *compCode = warning.compCode;
  *reason = warning.reason;
  return 1;
}

// Puts one response per matching queue, in the order of the name list. A failure part way ends the
// request, and the responses already put for earlier queues stay sent.
extern "C" int32_t pcmInquireQ(CommandContext* context, int32_t length, const void* request, int32_t* compCode,
                               int32_t* reason) {
  FunctionTrace trace(kFnInquireQ, reason);
  const int32_t count = ParameterCount(request);
  if (!CheckParameterCount(context, count, 1, 3, compCode, reason)) return 0;
  ParameterCursor cursor = FirstParameter(request, length);
  UnpackedParameters name;
  int32_t type = kAnyQueueType, read = 0;
  if (!ReadNameAndType(context, count, &cursor, &name, &type, &read, compCode, reason)) return 0;
  // One slot more than the longest list accepted, for the queue name appended below.
  int32_t asked[kAllQueueListLength + 1] = {};
  int32_t askedCount = 0;
  // ReadNameAndType reports how many parameters it took. Name, type and list give 3 - 2 = 1, and
  // name and list give 2 - 1 = 1, so a list follows; name and type give 2 - 2 = 0. Any other
  // remainder is not read and is left to the check for leftover bytes.
  const bool listGiven = count - read == 1;
  if (listGiven) {
    if (!UnpackIntList(context, &cursor, kParmAll, kParmQAttrs, kAllQueueListLength, kAllQueueList.data(),
                       &askedCount, asked, compCode, reason))
      return 0;
    // Puts the queue name into the answer even when it was not asked for, as the requester needs
    // it to tell the responses of several queues apart.
    if (std::find(asked, asked + askedCount, sel::QNAME) == asked + askedCount) asked[askedCount++] = sel::QNAME;
  }
  if (!NoBytesLeft(context, cursor, compCode, reason)) return 0;

  Warning warning;
  MatchingQueues queues(context, "pcmInquireQNames");
  if (!queues.Find(SelectorKindOf(type), name.text, kFnInquireQ, &warning)) return Failed(compCode, reason);
  const int32_t names = queues.count();
  for (int32_t i = 0; i < names; ++i) {
    const char* queue = queues.name(i);
    int32_t queueType = type;
    int32_t callCode = YKCC_OK, callReason = YKRC_NONE;
    // With no definite type requested, the real type of this queue has to be found first, because
    // the list of attributes to inquire depends on it.
    if (type == kAnyQueueType) {
      const LpiObjectSelector any = MakeSelector(context, kSelectorKindAnyQueue, NameField(queue));
      const int32_t typeSelector = sel::QTYPE;
      lpiSPIInq1(context->Hconn, &any, 1, &typeSelector, 1, &queueType, 0, nullptr, &callCode, &callReason);
      if (callCode == YKCC_FAILED) {
        AnswerQueueFailure(context, callReason, queue);
        return Failed(compCode, reason);
      }
      warning.Note(callCode, callReason);
    }
    const QueueKind* kind = FindQueueKind(queueType);
    // Reached when the inquired type has no entry among the known kinds. There is then no inquiry
    // list to work with, so the request ends here.
    if (kind == nullptr) {
      Respond(context, YKRC_UNEXPECTED_ERROR, kParmInError, kParmQueueType);
      return Failed(compCode, reason);
    }
    // Uses the selector kind of the resolved type rather than the one used for the search.
    const LpiObjectSelector selector = MakeSelector(context, kind->selectorKind, NameField(queue));
    uint8_t packed[kPackedRoom] = {};
    InquirePacked(context, selector, kind->inquiryList, packed, &callCode, &callReason);
    if (callCode == YKCC_FAILED) {
      AnswerQueueFailure(context, callReason, queue);
      return Failed(compCode, reason);
    }
    warning.Note(callCode, callReason);
    // Without a requested list the response carries the full list of this queue's kind, so
    // responses to one request can differ in their attributes.
    const std::span<const int32_t> wanted =
        listGiven ? std::span<const int32_t>(asked, static_cast<size_t>(askedCount)) : kind->inquiryList;
    // Control is 1 on the last response only: three queues give 0, 0 and 1. A response carries the
    // warnings met up to this queue; one met later does not show in the responses before it.
    if (!PutDataResponse(context, kFnInquireQ, i + 1 == names ? 1 : 0, warning, kind->inquiryList, wanted, packed))
      return Failed(compCode, reason);
  }
  *compCode = warning.compCode;
  *reason = warning.reason;
  return 1;
}

extern "C" int32_t pcmInquireQNames(CommandContext* context, int32_t length, const void* request,
                                    int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(kFnInquireQNames, reason);
  const int32_t count = ParameterCount(request);
  if (!CheckParameterCount(context, count, 1, 2, compCode, reason)) return 0;
  ParameterCursor cursor = FirstParameter(request, length);
  UnpackedParameters name;
  int32_t type = kAnyQueueType, read = 0;
  if (!ReadNameAndType(context, count, &cursor, &name, &type, &read, compCode, reason)) return 0;
  if (!NoBytesLeft(context, cursor, compCode, reason)) return 0;

  Warning warning;
  // Uses the name list directly rather than MatchingQueues, because here a pattern without a match
  // is answered with an empty list, not with an error.
  NameList list(context, "pcmInquireQNames");
  int32_t names = 0;
  if (!list.Define(SelectorKindOf(type), name.text, &names, &warning)) return Failed(compCode, reason);
  constexpr int32_t kHeadLength = sizeof(YKCFH) + sizeof(YKCFSL);
  const int32_t total = kHeadLength + names * kNameLength;
  // Memory is requested only for an answer longer than the reply area; otherwise the size is 0 and
  // the area is used. A total exactly equal to the area's size still fits.
  ServiceMemory allocated(kFnInquireQNames, total > kCommandReplyAreaSize ? total : 0);
  uint8_t* area = total > kCommandReplyAreaSize ? allocated.get() : context->ReplyArea;
  if (area == nullptr) {
    Respond(context, YKRC_STORAGE_NOT_AVAILABLE);
    return Failed(compCode, reason);
  }
  // Reads the names straight into their final place behind the headers, so they need no second
  // copy. The warning must be noted before the response below is built from it.
  if (!list.Names(names, reinterpret_cast<char*>(area + kHeadLength), &warning)) return Failed(compCode, reason);
  return PutNameListResponse(context, area, kParmQNames, names, kNameLength, warning.compCode, warning.reason,
                             compCode, reason);
}

extern "C" int32_t pcmResetQStats(CommandContext* context, int32_t length, const void* request, int32_t* compCode,
                                  int32_t* reason) {
  FunctionTrace trace(kFnResetQStats, reason);
  if (!CheckParameterCount(context, ParameterCount(request), 1, 1, compCode, reason)) return 0;
  ParameterCursor cursor = FirstParameter(request, length);
  UnpackedParameters name;
  static constexpr int32_t kName[] = {kParmQName};
  if (!UnpackMsgParms(context, 1, &cursor, AllowedSet(kName).view(), false, false, &name, compCode, reason)) return 0;
  if (!NoBytesLeft(context, cursor, compCode, reason)) return 0;

  Warning warning;
  MatchingQueues queues(context, "pcmResetQStats");
  // Statistics are taken from local queues only, so the request has no type parameter and the kind
  // is fixed.
  if (!queues.Find(kSelectorKindLocal, name.text, kFnResetQStats, &warning)) return Failed(compCode, reason);
  const int32_t names = queues.count();
  // This order is also the layout of the packed record built in the loop; the two have to be
  // changed together.
  static constexpr int32_t kStatistics[] = {kParmQName, kParmMsgEnqCount, kParmMsgDeqCount, kParmHighQDepth,
                                            kParmTimeSinceReset};
  for (int32_t i = 0; i < names; ++i) {
    const char* queue = queues.name(i);
    const LpiObjectSelector selector = MakeSelector(context, kSelectorKindLocal, NameField(queue));
    // A fresh record for each queue, so no value is carried over from the one before.
    LpiPerfRecord perf{};
    std::memcpy(perf.eyeCatcher, "LPIP", 4);
    perf.version = 1;
    int32_t callCode = YKCC_OK, callReason = YKRC_NONE;
    lpiSPIPerf1(context->Hconn, &selector, &perf, &callCode, &callReason);
    // Queues handled earlier in the loop have already been reset and answered; a failure here does
    // not undo that.
    if (callCode == YKCC_FAILED) {
      AnswerQueueFailure(context, callReason, queue);
      return Failed(compCode, reason);
    }
    warning.Note(callCode, callReason);
    // The name takes bytes 0 to 47, and the four counters follow at 48, 52, 56 and 60, which makes
    // 64 bytes in all.
    uint8_t packed[kNameLength + 16];
    std::memcpy(packed, queue, kNameLength);
    WriteWord(packed + kNameLength, static_cast<int32_t>(perf.EnqueueCount));
    WriteWord(packed + kNameLength + 4, static_cast<int32_t>(perf.DequeueCount));
    WriteWord(packed + kNameLength + 8, static_cast<int32_t>(perf.HighQDepth));
    WriteWord(packed + kNameLength + 12, static_cast<int32_t>(perf.TimeSinceReset));
    // The same list serves as the packed order and as the selection, so the full record is sent.
    if (!PutDataResponse(context, kFnResetQStats, i + 1 == names ? 1 : 0, warning, kStatistics, kStatistics, packed,
                         Undelivered::kDeadLettered))
      return Failed(compCode, reason);
  }
  *compCode = warning.compCode;
  *reason = warning.reason;
  return 1;
}
