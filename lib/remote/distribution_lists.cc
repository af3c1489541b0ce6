// Distribution-list messages on channels (distribution_lists.h).
#include "lib/remote/distribution_lists.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/common/services/control_block.h"
#include "lib/common/services/first_failure.h"
#include "lib/common/services/process_services.h"
#include "lib/remote/error_block.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/message_put.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "yk/ykobjects.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

// Identifiers under which these entry points trace; two of them also label the first-failure
// record that GroupIdWithoutExtension writes.
enum : uint16_t {
  kFunctionInitDistList = 117,
  kFunctionAddDlqMessageList = 118,
  kFunctionExpandMsgList = 119,
  kFunctionAddMessageList = 120,
  kFunctionAddMessageListErr = 121,
  kFunctionSetMsgId = 123,
};

constexpr uint32_t kXqhLength = sizeof(YKXQH);
constexpr uint32_t kIdLength = 24;
constexpr uint32_t kAccountingLength = 32;
// Used by rriExpandMsgList only, whose copies go in a unit of work whatever the message's
// persistence; PutOptionsFor decides case by case for the other puts.
constexpr uint32_t kPutSyncOptions = YKPMO_SYNCPOINT | YKPMO_SET_ALL_CONTEXT;

// A negative Hpool becomes pool 0, since the cast alone would turn it into a huge pool number.
uint32_t Pool(const rrxWorkArea* work) { return static_cast<uint32_t>(work->Hpool > 0 ? work->Hpool : 0); }

bool IsZero(const uint8_t* bytes, size_t length) {
  return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

// The fields of one destination field record; null for a field it lacks.
struct DestFields {
  // These pointers lead into the caller's record array, so they are good only while that array
  // lives and stays where it is. Every record of one list has the same field set, so a field is
  // null for all destinations or for none.
  const uint8_t* msgId = nullptr;
  const uint8_t* correlId = nullptr;
  const uint8_t* groupId = nullptr;
  const uint8_t* feedback = nullptr;
  const uint8_t* accounting = nullptr;
};

// Records are packed back to back without padding. With only message id and feedback in the set a
// record is 24 + 4 = 28 bytes, so index 2 starts at byte 56, its message id at 56 and its feedback
// at 80.
DestFields FieldsOf(const uint8_t* records, uint32_t fieldSet, uint32_t index) {
  DestFields fields;
  if (records == nullptr || fieldSet == 0) return fields;
  const uint8_t* at = records + static_cast<size_t>(index) * DistFieldRecordLength(fieldSet);
  // A field outside the set takes no room: the cursor moves only past fields that are present.
  auto take = [&at, fieldSet](uint32_t bit, uint32_t width, const uint8_t** field) {
    if ((fieldSet & bit) == 0) return;
    *field = at;
    at += width;
  };
  // The order of these calls is the record's layout. The writer of report records in
  // rriAddDlqMessageList must keep the same order, and DistFieldRecordLength the same widths.
  take(rriDIST_FIELD_MSG_ID, kIdLength, &fields.msgId);
  take(rriDIST_FIELD_CORREL_ID, kIdLength, &fields.correlId);
  take(rriDIST_FIELD_GROUP_ID, kIdLength, &fields.groupId);
  take(rriDIST_FIELD_FEEDBACK, 4, &fields.feedback);
  take(rriDIST_FIELD_ACCOUNTING, kAccountingLength, &fields.accounting);
  return fields;
}

// The message id, correlation id, feedback and accounting token a
// destination's record carries, into a descriptor.
void ApplyFields(const DestFields& fields, YKMD* md) {
  // Fields the record lacks leave the descriptor as it was, so the caller fills in the
  // message-wide values first. The group id is left out here because it belongs in the data and
  // goes through PlaceGroupId.
  if (fields.msgId != nullptr) std::memcpy(md->msgId, fields.msgId, kIdLength);
  if (fields.correlId != nullptr) std::memcpy(md->correlId, fields.correlId, kIdLength);
  if (fields.feedback != nullptr) std::memcpy(&md->feedback, fields.feedback, 4);
  if (fields.accounting != nullptr) std::memcpy(md->accountingToken, fields.accounting, kAccountingLength);
}

// A group id goes into the descriptor extension at the start of the data;
// false when the data has none.
bool PlaceGroupId(const uint8_t* groupId, const char* format, uint8_t* data, uint32_t length) {
  // The length test keeps the write within data that carries the format name but is too short to
  // hold the extension.
  if (std::memcmp(format, YKFMT_MD_EXTENSION, 8) != 0 || length < sizeof(rriMsgExtension)) return false;
  std::memcpy(reinterpret_cast<rriMsgExtension*>(data)->GroupId, groupId, kIdLength);
  return true;
}

// Records the group id that has nowhere to go, with a first-failure record
// of the descriptor.
uint32_t GroupIdWithoutExtension(rrxWorkArea* work, uint16_t function, const YKMD& md) {
  // The recorded code is also the return value, so callers can hand it straight back as their own
  // failure.
  const uint32_t rc = RecordError(&work->Error, rrcE_GROUP_ID_WITHOUT_EXTENSION, 0, 0,
                                  ChannelName(SessionOf(work)).c_str());
  DumpBlock* dump = nullptr;
  xcsBuildDumpPtr(&dump, 0, "MD", &md, sizeof md);
  MessageInserts inserts{{'X', 'M', 'S', 'A'}, 0, 0, "Group id without a descriptor extension", nullptr, nullptr};
  xcsPXRD(kComponentRemote, function, 1, rc, inserts, dump, 0, 0);
  return rc;
}

// Whether a message needs a unit of work on this channel.
bool NeedsSync(const rriSession* session, const YKMD& md) {
  // Only a nonpersistent message on a channel of fast speed goes outside a unit of work; either
  // condition alone is not enough.
  return session->Definition.Def.NonPersistentMsgSpeed != rrxNPMSPEED_FAST || md.persistence == YKPER_PERSISTENT;
}

// The options of the agent's list puts: all context, the unit of work,
// fail-if-quiescing until the queue manager was found quiescing.
uint32_t PutOptionsFor(const rrxWorkArea* work, bool sync) {
  // Callers ask again for each destination, so once one put has set QMgrQuiescing the later ones
  // leave out fail-if-quiescing from the start.
  uint32_t options = YKPMO_SET_ALL_CONTEXT | (sync ? YKPMO_SYNCPOINT : YKPMO_NO_SYNCPOINT);
  if (work->QMgrQuiescing == 0) options |= YKPMO_FAIL_IF_QUIESCING;
  return options;
}

// One put of a list to one destination, repeated without fail-if-quiescing
// once the queue manager is found quiescing.
rriResultRecord PutToDestination(rrxWorkArea* work, const rriDestRecord& destination, YKMD* md, uint32_t options,
                                 const char* alternateUser, const void* data, uint32_t length) {
  rriResultRecord result{};
  // The channel's own sync queue is refused before any put, as an ordinary failed result, so the
  // destination then takes the same route as one the queue manager turned down.
  if (IsOwnSyncQueue(work, destination.QMgrName, destination.QName)) return {YKCC_FAILED, YKRC_NOT_AUTHORIZED};
  // Two rounds at most: the second runs without fail-if-quiescing, and the test after the put
  // returns whatever result comes without that option.
  for (;;) {
    YKOD od = MakeDefaultYKOD();
    std::memcpy(od.objectName, destination.QName, sizeof od.objectName);
    std::memcpy(od.objectQMgrName, destination.QMgrName, sizeof od.objectQMgrName);
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = options;
    if (alternateUser != nullptr) {
      // The put is made under this user's authority only when one is given; a null leaves both the
      // object descriptor and the options alone.
      std::memcpy(od.alternateUserId, alternateUser, sizeof od.alternateUserId);
      pmo.options |= YKPMO_ALTERNATE_USER_AUTHORITY;
    }
    forwarded::Put1(work->Hconn, &od, md, &pmo, static_cast<int32_t>(length), data, &result.CompCode,
                    &result.Reason);
    if (result.Reason != YKRC_Q_MGR_QUIESCING || (options & YKPMO_FAIL_IF_QUIESCING) == 0) return result;
    rriSession* session = SessionOf(work);
    if (session != nullptr) SetEntryState(session, rrxCS_CLOSING);
    // Clearing the bit in options serves this call alone; this flag carries the finding to the
    // list's later destinations through PutOptionsFor.
    work->QMgrQuiescing = 1;
    RecordError(&work->Error, rrcI_QM_TERMINATING, 0, 0, ChannelName(session).c_str());
    options &= ~YKPMO_FAIL_IF_QUIESCING;
  }
}

// The completion and reason that sum up the destinations' results.
void SumUp(const std::vector<rriResultRecord>& results, int32_t* completion, int32_t* reason) {
  // A warning counts as delivered, and an empty list sums up as OK. Of three destinations, one
  // failing gives a warning with YKRC_MULTIPLE_REASONS, three failing alike give a failure with
  // their common reason, and three failing differently give a failure with YKRC_MULTIPLE_REASONS.
  size_t failed = 0;
  bool sameReason = true;
  for (const rriResultRecord& result : results) {
    if (result.CompCode == YKCC_FAILED) ++failed;
    if (result.Reason != results.front().Reason) sameReason = false;
  }
  if (failed == 0) {
    *completion = YKCC_OK;
    *reason = YKRC_NONE;
  } else if (failed == results.size() && sameReason) {
    *completion = YKCC_FAILED;
    *reason = results.front().Reason;
  } else {
    *completion = failed == results.size() ? YKCC_FAILED : YKCC_WARNING;
    *reason = YKRC_MULTIPLE_REASONS;
  }
}

// The parts of a list message: its transmission-queue header, its
// distribution header with the records, and the data behind them.
struct ListMessage {
  // All the pointers lead into the one message buffer; nothing is copied, so a change to the
  // message shows through them.
  YKXQH* xqh;
  const rriDistHeader* header;
  const rriDestRecord* destinations;
  const uint8_t* fieldRecords;
  uint8_t* data;
  uint32_t dataLength;
};

// The offsets and lengths are taken from the header as they stand, and the data length is an
// unsigned subtraction. DistHeaderFits must have accepted the header first; rriAddMessageListErr
// relies on its caller rriAddMessageList having done so.
ListMessage Parts(void* message, uint32_t length) {
  auto* bytes = static_cast<uint8_t*>(message);
  const auto* header = reinterpret_cast<const rriDistHeader*>(bytes + kXqhLength);
  ListMessage parts{reinterpret_cast<YKXQH*>(bytes), header, nullptr, nullptr,
                    bytes + kXqhLength + header->HeaderLength, length - kXqhLength - header->HeaderLength};
  const auto* start = reinterpret_cast<const uint8_t*>(header);
  parts.destinations = reinterpret_cast<const rriDestRecord*>(start + header->DestListOffset);
  // The offset of the field records means nothing when the set is empty, so the pointer stays null
  // and FieldsOf then gives no fields.
  if (DistFieldRecordLength(header->DestFieldSet) != 0) parts.fieldRecords = start + header->DestFieldsOffset;
  return parts;
}

// A list message that cannot be put destination by destination goes to
// the dead-letter queue whole, as a transmission message, with `reason`.
uint32_t DeadLetterWhole(rrxWorkArea* work, const YKMD& described, const void* message, uint32_t length,
                         uint32_t sync, int32_t reason) {
  // The format is changed in a copy, because the bytes being put begin with the YKXQH and not with
  // what the embedded descriptor names. The null names passed on leave the destination fields of
  // the YKDLH blank.
  YKMD md = described;
  std::memcpy(md.format, YKFMT_XMIT_Q_HEADER, sizeof md.format);
  return rriAddDLQMessage(work, nullptr, nullptr, &md, message, length, reason, sync);
}

// The uncommitted messages a receiving batch keeps for its sync record
// (removals and the put), as the negotiated batch size does.
constexpr uint32_t kSyncRecordShare = 3;

// True when the connected queue manager's limit of uncommitted messages
// is known and leaves less room than `count` beside the sync record's
// share: a list with that many destinations can never be put in one unit
// of work, even alone in its batch, and neither can its dead-letter copies.
// An inquiry that fails leaves it to the puts.
bool AboveUncommittedLimit(rrxWorkArea* work, uint32_t count) {
  int32_t limit = -1;
  bool opened = false;
  int32_t reason = 0;
  if (!InquireQueueManagerAttribute(work, yk::sel::MAXUMSGS, &limit, nullptr, &opened, &reason) || limit < 0) {
    return false;
  }
  // With a limit of 10, seven destinations fit (7 + 3 = 10) and eight do not. The sum is made in
  // 64 bits so that a huge count cannot wrap round and pass.
  return uint64_t{count} + kSyncRecordShare > static_cast<uint32_t>(limit);
}

// The descriptor the data behind the distribution header is described by.
YKMD DataDescriptor(const YKMD& embedded, const rriDistHeader& header) {
  YKMD md = embedded;
  std::memcpy(md.format, header.Format, sizeof md.format);
  md.encoding = header.Encoding;
  md.codedCharSetId = header.Ccsid;
  // Cleared before the destination's fields are applied, so an id in the record still wins over
  // the blank one.
  if ((header.Flags & rriDIST_NEW_MSG_ID) != 0) std::memset(md.msgId, 0, sizeof md.msgId);
  return md;
}

// A report of a list message to every destination taken: the reports'
// destination records (the message's reply-to queue), result records and
// field records, built as the dead-letter puts go.
struct Reports {
  // Must be settled before fields is sized or Record is called, as both take the record length
  // from it.
  uint32_t fieldSet = 0;
  std::vector<rriDestRecord> destinations;
  std::vector<rriResultRecord> results;
  std::vector<uint8_t> fields;

  uint8_t* Record(size_t index) { return fields.data() + index * DistFieldRecordLength(fieldSet); }
};

}  // namespace

namespace yk::mca {

// The sum of the widths FieldsOf steps over: 28 for message id and feedback, 108 for all five.
// Zero means the list has no field records. Unknown bits add nothing here, which is why
// DistHeaderFits refuses them.
uint32_t DistFieldRecordLength(uint32_t fieldSet) {
  uint32_t length = 0;
  if ((fieldSet & rriDIST_FIELD_MSG_ID) != 0) length += kIdLength;
  if ((fieldSet & rriDIST_FIELD_CORREL_ID) != 0) length += kIdLength;
  if ((fieldSet & rriDIST_FIELD_GROUP_ID) != 0) length += kIdLength;
  if ((fieldSet & rriDIST_FIELD_FEEDBACK) != 0) length += 4;
  if ((fieldSet & rriDIST_FIELD_ACCOUNTING) != 0) length += kAccountingLength;
  return length;
}

// Decides whether Parts and the loops over the records may use the header. The destination list,
// and the field records when there are any, must lie behind the fixed part and end within
// HeaderLength, which itself must lie within the available bytes.
bool DistHeaderFits(const void* header, uint32_t available) {
  if (available < sizeof(rriDistHeader)) return false;
  rriDistHeader dh;
  // Read through a copy, since the bytes in a message need not be aligned for the structure.
  std::memcpy(&dh, header, sizeof dh);
  if (dh.HeaderLength < sizeof dh || dh.HeaderLength > available) return false;
  // An unknown field would make the record length wrong and shift every record after the first. A
  // count of zero is refused too, so later code has at least one destination.
  if ((dh.DestFieldSet & ~rriDIST_KNOWN_FIELDS) != 0 || dh.DestCount == 0) return false;
  // A distribution header directly behind this one is refused: the data of a list is put as it is
  // and not expanded again.
  if (std::memcmp(dh.Format, YKFMT_DIST_HEADER, sizeof dh.Format) == 0) return false;
  // 64-bit arithmetic keeps a large count from wrapping into range. With 24-byte field records and
  // a count of 268435456 the true size is 6442450944, while 32 bits would leave 2147483648.
  const uint64_t listEnd = uint64_t{dh.DestListOffset} + uint64_t{sizeof(rriDestRecord)} * dh.DestCount;
  if (dh.DestListOffset < sizeof dh || listEnd > dh.HeaderLength) return false;
  const uint32_t fieldLength = DistFieldRecordLength(dh.DestFieldSet);
  if (fieldLength == 0) return true;
  const uint64_t fieldsEnd = uint64_t{dh.DestFieldsOffset} + uint64_t{fieldLength} * dh.DestCount;
  return dh.DestFieldsOffset >= sizeof dh && fieldsEnd <= dh.HeaderLength;
}

}  // namespace yk::mca

extern "C" {

uint32_t rriInitDistList(rrxWorkArea*, const char*, uint32_t) {
  TracedOperation traced(kComponentRemote, kFunctionInitDistList, __FILE__);
  return traced.Return(0);
}

uint32_t rriSetMsgId(rrxWorkArea* work, uint8_t id[24]) {
  TracedOperation traced(kComponentRemote, kFunctionSetMsgId, __FILE__);
  // An id already there is kept, so calling this twice, or on a destination's own id, does no
  // harm.
  if (!IsZero(id, kIdLength)) return traced.Return(0);
  std::memcpy(id, "ZYK ", 4);
  // The layout is 4 bytes of eye-catcher, the first 12 characters of the queue manager's name, and
  // the unique tag in the last 8 bytes from offset 16.
  std::memcpy(id + 4, work->QMgrName, 12);
  xcsGetUniqueTag(id + 16, Pool(work));
  return traced.Return(0);
}

// Replaces a list message by one ordinary transmission message per destination on the session's
// transmission queue. A copy that cannot be put goes to the dead-letter queue in the same unit of
// work; if that fails too, the loop stops and the remaining destinations are not tried.
uint32_t rriExpandMsgList(rrxWorkArea* work, const YKMD* descriptor, const void* message, uint32_t length) {
  TracedOperation traced(kComponentRemote, kFunctionExpandMsgList, __FILE__);
  rriSession* session = SessionOf(work);
  const auto* bytes = static_cast<const uint8_t*>(message);
  // The length is tested first, as the subtraction would wrap for a message shorter than a YKXQH.
  if (length < kXqhLength || !DistHeaderFits(bytes + kXqhLength, length - kXqhLength)) {
    return traced.Return(rriAddDLQMessage(work, nullptr, nullptr, descriptor, message, length,
                                          rriREASON_NOT_XMIT_MESSAGE, 1));
  }
  ListMessage list = Parts(const_cast<void*>(message), length);
  const rriDistHeader& header = *list.header;
  // A group id needs the descriptor extension of the data: without one no
  // destination is expanded.
  if ((header.DestFieldSet & rriDIST_FIELD_GROUP_ID) != 0 &&
      (std::memcmp(header.Format, YKFMT_MD_EXTENSION, 8) != 0 || list.dataLength < sizeof(rriMsgExtension))) {
    return traced.Return(GroupIdWithoutExtension(work, kFunctionExpandMsgList, list.xqh->msgDesc));
  }
  // One buffer serves all destinations: the data is copied once, and each round rewrites only the
  // names, the embedded descriptor and the group id.
  std::vector<uint8_t> single(kXqhLength + list.dataLength);
  std::memcpy(single.data(), list.xqh, kXqhLength);
  std::memcpy(single.data() + kXqhLength, list.data, list.dataLength);
  auto* xqh = reinterpret_cast<YKXQH*>(single.data());
  uint8_t* data = single.data() + kXqhLength;
  for (uint32_t i = 0; i < header.DestCount; ++i) {
    YKMD put = *descriptor;
    // The copies must not all repeat the id of the list message they come from.
    std::memset(put.msgId, 0, sizeof put.msgId);
    std::memcpy(xqh->remoteQName, list.destinations[i].QName, sizeof xqh->remoteQName);
    std::memcpy(xqh->remoteQMgrName, list.destinations[i].QMgrName, sizeof xqh->remoteQMgrName);
    // Rebuilt from the untouched original each time, so that no field of the previous destination
    // stays behind.
    xqh->msgDesc = DataDescriptor(list.xqh->msgDesc, header);
    const DestFields fields = FieldsOf(list.fieldRecords, header.DestFieldSet, i);
    ApplyFields(fields, &xqh->msgDesc);
    // The result needs no test, since the extension was checked before the loop. The id of the
    // previous destination is always overwritten, because all records hold a group id if one does.
    if (fields.groupId != nullptr) PlaceGroupId(fields.groupId, header.Format, data, list.dataLength);
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = kPutSyncOptions;
    int32_t completion = 0;
    int32_t reason = 0;
    forwarded::Put(work->Hconn, session->XmitQ, &put, &pmo, static_cast<int32_t>(single.size()), single.data(),
                   &completion, &reason);
    if (completion == YKCC_FAILED) {
      if (uint32_t rc = rriAddDLQMessage(work, nullptr, nullptr, &put, single.data(),
                                         static_cast<uint32_t>(single.size()), reason, 1)) {
        return traced.Return(rc);
      }
    }
  }
  return traced.Return(0);
}

// Puts the data straight to each destination and collects the results. If they sum up to anything
// but OK, the failed destinations go either through rriAddMessageListErr, where message retry is
// set up, or directly to rriAddDlqMessageList.
uint32_t rriAddMessageList(rrxWorkArea* work, void* message, uint32_t length, uint32_t putAuthority) {
  TracedOperation traced(kComponentRemote, kFunctionAddMessageList, __FILE__);
  rriSession* session = SessionOf(work);
  auto* xqh = static_cast<YKXQH*>(message);
  const bool sync = NeedsSync(session, xqh->msgDesc);
  if (!DistHeaderFits(static_cast<uint8_t*>(message) + kXqhLength, length - kXqhLength)) {
    return traced.Return(DeadLetterWhole(work, xqh->msgDesc, message, length, sync ? 1 : 0,
                                         rriREASON_NOT_XMIT_MESSAGE));
  }
  ListMessage list = Parts(message, length);
  const rriDistHeader& header = *list.header;
  // Put one by one, the destinations beyond the limit would fail, and so
  // would their dead-letter puts: the batch would fail each time the
  // partner sent it again, and every message behind it would wait.
  if (sync && AboveUncommittedLimit(work, header.DestCount)) {
    return traced.Return(DeadLetterWhole(work, xqh->msgDesc, message, length, 1, YKRC_SYNCPOINT_LIMIT_REACHED));
  }
  // Comes after the two whole-message dead-letter exits, which need the descriptor as it arrived.
  // From here on the embedded descriptor describes the data behind the distribution header.
  xqh->msgDesc = DataDescriptor(xqh->msgDesc, header);
  const rrxChannelDef& def = session->Definition.Def;
  // The sender's user id counts when the caller asks for context authority, or when it leaves the
  // choice to the channel and the channel definition says context.
  const bool senderAuthority =
      putAuthority == rriPUTAUT_CONTEXT || (putAuthority == rriPUTAUT_CHANNEL && def.PutAuthority == rriPUTAUT_CONTEXT);
  const char* alternateUser = senderAuthority ? xqh->msgDesc.userId : nullptr;

  std::vector<rriResultRecord> results(header.DestCount);
  std::vector<uint8_t> copy;
  for (uint32_t i = 0; i < header.DestCount; ++i) {
    YKMD md = xqh->msgDesc;
    const DestFields fields = FieldsOf(list.fieldRecords, header.DestFieldSet, i);
    ApplyFields(fields, &md);
    const uint8_t* data = list.data;
    if (fields.groupId != nullptr) {
      // The group id is written into a copy because the message's own data is read again for the
      // next destination and by the failure paths.
      copy.assign(list.data, list.data + list.dataLength);
      if (PlaceGroupId(fields.groupId, header.Format, copy.data(), list.dataLength)) data = copy.data();
    }
    results[i] = PutToDestination(work, list.destinations[i], &md, PutOptionsFor(work, sync), alternateUser, data,
                                  list.dataLength);
  }
  int32_t completion = 0;
  int32_t reason = 0;
  SumUp(results, &completion, &reason);
  // Past this point at least one destination has failed: SumUp gives OK only when none did.
  if (completion != YKCC_FAILED && reason != YKRC_MULTIPLE_REASONS) return traced.Return(0);
  uint32_t rc = 0;
  if (session->MsgRetryExit != nullptr || def.MsgRetryCount != 0) {
    rc = rriAddMessageListErr(work, message, length, putAuthority, results.data(), completion, reason);
  } else {
    rc = rriAddDlqMessageList(work, &xqh->msgDesc, list.data, list.dataLength, header.DestCount,
                              header.DestFieldSet, header.Flags & rriDIST_NEW_MSG_ID, list.destinations,
                              list.fieldRecords, results.data(), reason);
  }
  return traced.Return(rc);
}

// Builds an ordinary transmission message for each failed destination and gives it to
// rriAddMessage together with the result its list put got. The first nonzero return ends the loop,
// leaving later destinations untried.
uint32_t rriAddMessageListErr(rrxWorkArea* work, void* message, uint32_t length, uint32_t putAuthority,
                              const rriResultRecord* results, int32_t, int32_t reason) {
  TracedOperation traced(kComponentRemote, kFunctionAddMessageListErr, __FILE__);
  rriSession* session = SessionOf(work);
  ListMessage list = Parts(message, length);
  // The header and its records are kept apart: the single message is built
  // over the same bytes.
  const rriDistHeader header = *list.header;
  const std::vector<uint8_t> records(reinterpret_cast<const uint8_t*>(list.header),
                                     reinterpret_cast<const uint8_t*>(list.header) + header.HeaderLength);
  const auto* destinations = reinterpret_cast<const rriDestRecord*>(records.data() + header.DestListOffset);
  const uint8_t* fieldRecords =
      DistFieldRecordLength(header.DestFieldSet) != 0 ? records.data() + header.DestFieldsOffset : nullptr;
  std::vector<uint8_t> single(kXqhLength + list.dataLength);
  std::memcpy(single.data(), list.xqh, kXqhLength);
  std::memcpy(single.data() + kXqhLength, list.data, list.dataLength);
  auto* xqh = reinterpret_cast<YKXQH*>(single.data());
  uint8_t* data = single.data() + kXqhLength;
  // Kept as the starting point for every round, because each destination's fields are written over
  // the descriptor in the buffer.
  const YKMD embedded = xqh->msgDesc;
  const bool sync = NeedsSync(session, embedded);
  for (uint32_t i = 0; i < header.DestCount; ++i) {
    // Any other summed reason means that every destination failed with it, so none is skipped.
    if (reason == YKRC_MULTIPLE_REASONS && results[i].CompCode != YKCC_FAILED) continue;
    std::memcpy(xqh->remoteQName, destinations[i].QName, sizeof xqh->remoteQName);
    std::memcpy(xqh->remoteQMgrName, destinations[i].QMgrName, sizeof xqh->remoteQMgrName);
    // rriAddMessageList has already done this to the embedded descriptor; doing it again sets the
    // same values.
    xqh->msgDesc = DataDescriptor(embedded, header);
    const DestFields fields = FieldsOf(fieldRecords, header.DestFieldSet, i);
    ApplyFields(fields, &xqh->msgDesc);
    if (fields.groupId != nullptr) PlaceGroupId(fields.groupId, header.Format, data, list.dataLength);
    if (uint32_t rc = rriAddMessage(work, 1, 1, xqh->remoteQMgrName, xqh->remoteQName, &xqh->msgDesc, data,
                                    list.dataLength, putAuthority, sync ? 1 : 0, single.data(), results[i].CompCode,
                                    results[i].Reason)) {
      return traced.Return(rc);
    }
  }
  return traced.Return(0);
}

// Gives each failed destination its own dead-letter copy unless the message asks to be discarded,
// then sends its exception report if one was asked for. It clears the caller's descriptor's
// message id when newMsgIds is set.
uint32_t rriAddDlqMessageList(rrxWorkArea* work, YKMD* descriptor, const void* data, uint32_t length,
                              uint32_t count, uint32_t fieldSet, uint32_t newMsgIds,
                              const rriDestRecord* destinations, const uint8_t* fieldRecords,
                              const rriResultRecord* results, int32_t reason) {
  TracedOperation traced(kComponentRemote, kFunctionAddDlqMessageList, __FILE__);
  rriSession* session = SessionOf(work);
  // Without results, or with one reason shared by all, every destination is taken and gets that
  // reason.
  const bool perDestination = results != nullptr && reason == YKRC_MULTIPLE_REASONS;
  // Maps a compact position to the index in the incoming records. If destinations 1 and 3 of four
  // failed, this is {1, 3}: the report arrays and usedIds go by k = 0 and 1, the incoming arrays
  // by i = 1 and 3.
  std::vector<uint32_t> taken;
  for (uint32_t i = 0; i < count; ++i) {
    if (!perDestination || results[i].CompCode == YKCC_FAILED) taken.push_back(i);
  }
  if (taken.empty()) return traced.Return(0);
  const bool sync = NeedsSync(session, *descriptor);
  const uint32_t report = descriptor->report;
  const bool exception = (report & YKRO_EXCEPTION) != 0;
  const bool discard = (report & YKRO_DISCARD_MSG) != 0;
  auto reasonOf = [&](uint32_t i) { return perDestination ? results[i].Reason : reason; };

  Reports reports;
  if (exception) {
    // Feedback is always in the set, as it holds the reason and that can differ between
    // destinations.
    reports.fieldSet = fieldSet | rriDIST_FIELD_FEEDBACK;
    if ((report & YKRO_PASS_MSG_ID) == 0) reports.fieldSet &= ~rriDIST_FIELD_MSG_ID;
    // A per-destination correlation id is needed once the message ids can differ. An incoming set
    // of message id alone, with neither pass option, becomes correlation id and feedback: 28 bytes
    // a record.
    if ((report & YKRO_PASS_CORREL_ID) == 0 && ((fieldSet & rriDIST_FIELD_MSG_ID) != 0 || newMsgIds != 0)) {
      reports.fieldSet |= rriDIST_FIELD_CORREL_ID;
    }
    reports.destinations.resize(taken.size());
    reports.results.resize(taken.size());
    // Zero-filled, so a field for which there is no value reads as zeros.
    reports.fields.assign(taken.size() * DistFieldRecordLength(reports.fieldSet), 0);
  }
  if (newMsgIds != 0) std::memset(descriptor->msgId, 0, sizeof descriptor->msgId);

  // The dead-letter copies: a YKDLH naming the destination, then the data.
  std::vector<uint8_t> buffer(sizeof(YKDLH) + length);
  if (length != 0) std::memcpy(buffer.data() + sizeof(YKDLH), data, length);
  auto* dlh = reinterpret_cast<YKDLH*>(buffer.data());
  uint8_t* copy = buffer.data() + sizeof(YKDLH);
  // Holds the message id of each dead-letter copy until the reports are built, after all the
  // copies have been put.
  std::vector<uint8_t> usedIds(taken.size() * kIdLength, 0);
  if (!discard) {
    for (size_t k = 0; k < taken.size(); ++k) {
      const uint32_t i = taken[k];
      const DestFields fields = FieldsOf(fieldRecords, fieldSet, i);
      // The same bytes hold the header of every copy, so the previous destination's is wiped
      // first.
      std::memset(dlh, 0, sizeof *dlh);
      std::memcpy(dlh->eyeCatcher, "DLH ", 4);
      dlh->version = 1;
      dlh->reason = reasonOf(i);
      std::memcpy(dlh->destQName, destinations[i].QName, sizeof dlh->destQName);
      std::memcpy(dlh->destQMgrName, destinations[i].QMgrName, sizeof dlh->destQMgrName);
      // The YKDLH takes over the description of the data behind it; the descriptor of the copy is
      // then changed to describe the YKDLH itself.
      dlh->encoding = descriptor->encoding;
      dlh->codedCharSetId = descriptor->codedCharSetId;
      std::memcpy(dlh->format, descriptor->format, sizeof dlh->format);
      dlh->putApplType = YKAT_CONNECTED;
      ProgramName(work, dlh->putApplName);
      xcsQueryPutDateTime(dlh->putDate, dlh->putTime);
      YKMD dead = *descriptor;
      std::memcpy(dead.format, YKFMT_DEAD_LETTER_HEADER, sizeof dead.format);
      dead.encoding = YKENC_NATIVE;
      dead.codedCharSetId = 0;
      ApplyFields(fields, &dead);
      // Must follow ApplyFields, which can bring in a feedback from the destination's record; a
      // value that is not valid becomes YKFB_NONE.
      KeepDeadLetterFeedbackPuttable(&dead);
      // Starts each copy from the original data again, since a group id may have been written into
      // it for the destination before.
      if (length != 0) std::memcpy(copy, data, length);
      if (fields.groupId != nullptr && !PlaceGroupId(fields.groupId, descriptor->format, copy, length)) {
        return traced.Return(GroupIdWithoutExtension(work, kFunctionAddDlqMessageList, *descriptor));
      }
      // The report names the id the dead-letter copy carries: it is given
      // one now rather than by the put.
      if (exception) rriSetMsgId(work, dead.msgId);
      char dlq[48];
      if (uint32_t rc = rriAddMessage(work, 0, 0, work->QMgrName, dlq, &dead, buffer.data(),
                                      static_cast<uint32_t>(buffer.size()), rriPUTAUT_DEFAULT, sync ? 1 : 0,
                                      nullptr, 0, 0)) {
        return traced.Return(rc);
      }
      std::memcpy(usedIds.data() + k * kIdLength, dead.msgId, kIdLength);
    }
    if (session != nullptr) session->DlqUsed = 1;
  }
  if (!exception) return traced.Return(0);

  // One report per destination to the message's reply-to queue, carrying
  // the data the report options ask for.
  const uint32_t carried = ExceptionReportLength(work, *descriptor, length, data);
  YKMD base = *descriptor;
  base.msgType = YKMT_REPORT;
  // Without report options a report cannot ask for a report of its own, which also ends the
  // recursion at the end of this method.
  base.report = 0;
  base.feedback = reason;
  base.putApplType = YKAT_CONNECTED;
  if ((report & YKRO_PASS_MSG_ID) == 0) std::memset(base.msgId, 0, sizeof base.msgId);
  if ((report & YKRO_PASS_CORREL_ID) == 0) std::memcpy(base.correlId, descriptor->msgId, kIdLength);
  ProgramName(work, base.putApplName);
  xcsQueryPutDateTime(base.putDate, base.putTime);
  for (size_t k = 0; k < taken.size(); ++k) {
    const uint32_t i = taken[k];
    const DestFields incoming = FieldsOf(fieldRecords, fieldSet, i);
    std::memcpy(reports.destinations[k].QName, descriptor->replyToQ, 48);
    std::memcpy(reports.destinations[k].QMgrName, descriptor->replyToQMgr, 48);
    // The message id is the dead-letter copy's, or for a discarded message
    // the destination's own. The correlation id is the destination's own
    // when the options pass it on, else that message id.
    uint8_t msgId[kIdLength];
    uint8_t correlId[kIdLength];
    if (!discard) {
      std::memcpy(msgId, usedIds.data() + k * kIdLength, kIdLength);
    } else {
      std::memcpy(msgId, incoming.msgId != nullptr ? incoming.msgId : descriptor->msgId, kIdLength);
    }
    if ((report & YKRO_PASS_CORREL_ID) != 0) {
      std::memcpy(correlId, incoming.correlId != nullptr ? incoming.correlId : descriptor->correlId, kIdLength);
    } else {
      // A discarded message had no id made for it above, so an all-zero one is replaced here,
      // before it becomes the correlation id. An id that is set stays.
      if (discard) rriSetMsgId(work, msgId);
      std::memcpy(correlId, msgId, kIdLength);
    }
    const int32_t feedback = reasonOf(i);
    // The record, in the order of its fields.
    uint8_t* at = reports.Record(k);
    // Moves on past a selected field even when there is no value, leaving its zeros, so the fields
    // behind it stay at the offsets FieldsOf expects.
    auto put = [&at, &reports](uint32_t bit, const void* value, uint32_t width) {
      if ((reports.fieldSet & bit) == 0) return;
      if (value != nullptr) std::memcpy(at, value, width);
      at += width;
    };
    put(rriDIST_FIELD_MSG_ID, msgId, kIdLength);
    put(rriDIST_FIELD_CORREL_ID, correlId, kIdLength);
    put(rriDIST_FIELD_GROUP_ID, incoming.groupId, kIdLength);
    put(rriDIST_FIELD_FEEDBACK, &feedback, 4);
    put(rriDIST_FIELD_ACCOUNTING, incoming.accounting, kAccountingLength);

    YKMD md = base;
    // Read back from the record just written, so the report and a possible dead-letter copy of it
    // get the same fields.
    ApplyFields(FieldsOf(reports.fields.data(), reports.fieldSet, static_cast<uint32_t>(k)), &md);
    reports.results[k] = PutToDestination(work, reports.destinations[k], &md, PutOptionsFor(work, sync), nullptr,
                                          data, carried);
  }
  int32_t completion = 0;
  int32_t summed = 0;
  SumUp(reports.results, &completion, &summed);
  if (completion != YKCC_FAILED && summed != YKRC_MULTIPLE_REASONS) return traced.Return(0);
  // Reports that could not be put go to the dead-letter queue through this same method, with their
  // own records and results. base has no report options, so that call writes copies only and goes
  // no deeper.
  return traced.Return(rriAddDlqMessageList(work, &base, data, carried, static_cast<uint32_t>(taken.size()),
                                            reports.fieldSet, 0, reports.destinations.data(),
                                            reports.fields.data(), reports.results.data(), summed));
}

}  // extern "C"
