// The steps both negotiating sides share (session_exchange.h).
#include "lib/remote/session_exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/client/transport_binding.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/os/process.h"
#include "lib/remote/error_block.h"
#include "lib/remote/exits.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/stanzas.h"
#include "lib/remote/status_table.h"
#include "yk/ykapi.h"
#include "yk/ykobjects.h"

namespace yk::mca::session {
namespace {

// Stands in until InquireQueueManager puts the queue manager's own CCSID in its place.
constexpr uint16_t kDefaultCcsid = 850;
// How long an agent waits for its partner before it looks again whether it
// was asked to stop.
constexpr int64_t kStopCheckMs = 1000;

// Brackets an update of an entry's statistics, so that a reader in another
// process can tell a half-done update.
template <typename Update>
void UpdateStatistics(rriSession* session, Update update) {
  // UpdateStart moves before the change and UpdateEnd after it, so unequal values mean an update
  // is under way: from 7 and 7 the pair goes to 8 and 7, then to 8 and 8. A session without an
  // entry counts nothing.
  rrxStatusEntry* entry = session->StatusEntry;
  if (entry == nullptr) return;
  ++entry->UpdateStart;
  update(entry->Status.Sync);
  ++entry->UpdateEnd;
}

// A conversion's failure as the negotiation reports it: a queue-interface
// reason, which the conversion leaves unrecorded for a server connection's
// client, is no session's business here and ends it as invalid data.
uint32_t Recorded(rrxWorkArea* work, rriSession* session, uint32_t rc) {
  // Codes from 0x10000 up pass through, with the code in the work area preferred over rc. A
  // smaller one, say 2110, becomes a protocol error that carries 2110 as its second insert.
  if (rc >= 0x10000) return work->Error.ReturnCode != 0 ? work->Error.ReturnCode : rc;
  return RecordError(&work->Error, rrcE_PROTOCOL_ERROR, rfpERR_PROTOCOL_INVALID_DATA, rc,
                     ChannelName(session).c_str());
}

}  // namespace

// Reads a fixed-width field that may lack a terminator: strnlen stops at the width or at the first
// null, then trailing blanks go. "ABC" padded to 20 gives "ABC", and an all-blank field gives an
// empty string, which callers use as the test for "not set".
std::string Field(const char* field, size_t width) {
  std::string text(field, strnlen(field, width));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The queue interface's reason travels as the first numeric insert; the first text insert stays
// null, and the two names fill the second and third.
uint32_t RecordQueueFailure(rrxWorkArea* work, uint32_t code, int32_t reason, const std::string& text2,
                            const std::string& text3) {
  return RecordError(&work->Error, code, static_cast<uint32_t>(reason), 0, nullptr, text2.c_str(),
                     text3.c_str());
}

// Hands back the work area's session if it has one, so repeated calls share one record. A null
// return means that the memory could not be had and that the error is already recorded in the work
// area.
rriSession* TakeSession(rrxWorkArea* work) {
  if (rriSession* session = SessionOf(work)) return session;
  void* memory = nullptr;
  if (uint32_t rc = xcsGetMem(kComponentRemote, 0, sizeof(rriSession), 0, &memory)) {
    RecordError(&work->Error, rc);
    return nullptr;
  }
  auto* session = static_cast<rriSession*>(memory);
  std::memset(static_cast<void*>(session), 0, sizeof *session);
  std::memcpy(session->EyeCatcher, "RSES", 4);
  const uint16_t codePage =
      CSCtrl != nullptr && CSCtrl->CodePage != 0 ? static_cast<uint16_t>(CSCtrl->CodePage) : kDefaultCcsid;
  session->Conversion.LocalCcsid = codePage;
  session->Conversion.PartnerCcsid = codePage;
  session->PartnerEncodingValue = rfpENCODING_NATIVE;
  // These two need -1 because the zero left by memset has a meaning of its own: 0 could pass for
  // an open handle, and as a wait it means no time limit.
  session->XmitQ = -1;
  session->AnswerWaitSeconds = -1;
  std::memset(session->PartnerQMgr, ' ', sizeof session->PartnerQMgr);
  work->Session = session;
  return session;
}

// Frees the record alone. The conversation, the queue handle and the status entry must be released
// before, since their last references go with it.
void FreeSessionRecord(rrxWorkArea* work) {
  rriSession* session = SessionOf(work);
  if (session == nullptr) return;
  // Spoils the eye-catcher first, so that a stale pointer no longer shows a valid record.
  session->EyeCatcher[0] = '?';
  xcsFreeMem(kComponentRemote, session);
  work->Session = nullptr;
}

uint32_t ConnectWorkArea(rrxWorkArea* work, bool plain) {
  YKHCONN hconn = -1;
  int32_t completion = 0;
  int32_t reason = 0;
  if (plain) {
    YKCONN(work->QMgrName, &hconn, &completion, &reason);
  } else {
    zrtYKCONN(work->QMgrName, &hconn, &completion, &reason);
  }
  // Only a failed completion ends the attempt; a warning, such as an existing connection, goes on
  // with the handle returned.
  if (completion == YKCC_FAILED) {
    return RecordError(&work->Error, rrcE_YKCONN_FAILED, static_cast<uint32_t>(reason), 0, nullptr,
                       Field(work->QMgrName, sizeof work->QMgrName).c_str());
  }
  work->Hconn = hconn;
  // A connection that was already there is not marked as made here, which keeps it apart from one
  // this work area opened itself.
  if (reason != YKRC_ALREADY_CONNECTED) work->ConnectedHere = 1;
  int32_t isOwn = 0;
  lpiQueryHpool(hconn, &isOwn, &completion, &reason);
  // A failed pool query is not an error of the connect: the pool stays as it was and the function
  // still returns 0.
  if (reason == 0) {
    // Messages shown from now on go to the logs of this pool's queue manager.
    work->Hpool = isOwn;
    xcsInitialize(64, static_cast<uint32_t>(isOwn), 0, 0, 0);
  }
  return 0;
}

// Process 1234 and thread 57 give "1234(57)". Without a control block, or when the query fails,
// the thread part stands alone as "(57)".
std::string ProcessText() {
  std::string text;
  if (CSCtrl != nullptr) {
    char pid[31] = {};
    uint16_t length = sizeof pid;
    if (xcsQueryValueForSubpool(0, xcsPID_STRING, pid, &length) == 0) text = pid;
  }
  char thread[24];
  std::snprintf(thread, sizeof thread, "(%d)", static_cast<int>(yk::os::CurrentTid()));
  return text + thread;
}

std::string ChannelName(const rriSession* session) {
  if (session == nullptr) return "";
  return Field(session->Definition.Def.ChannelName, sizeof session->Definition.Def.ChannelName);
}

// Replaces the work area's queue manager name and both CCSIDs with what the queue manager itself
// reports. Neither is touched when the open or the inquiry fails. A caller with no use for the
// uncommitted-message limit passes null.
uint32_t InquireQueueManager(rrxWorkArea* work, rriSession* session, int32_t* maxUncommitted) {
  const std::string qmgr = Field(work->QMgrName, sizeof work->QMgrName);
  YKOD descriptor = MakeDefaultYKOD();
  descriptor.objectType = YKOT_Q_MGR;
  YKHOBJ object = YKHO_NONE;
  int32_t completion = 0;
  int32_t reason = 0;
  YKOPEN(work->Hconn, &descriptor, YKOO_INQUIRE, &object, &completion, &reason);
  if (completion == YKCC_FAILED) return RecordQueueFailure(work, rrcE_YKOPEN_FAILED, reason, qmgr, qmgr);

  const int32_t selectors[] = {sel::QMNAME, sel::CCSID, sel::MAXUMSGS};
  // QMNAME is the one character selector, so the integer count is one less than the selector
  // count. With 3 selectors, numbers[0] is the CCSID and numbers[1] the limit; with 2, MAXUMSGS at
  // the end of the array is left out.
  const int32_t count = maxUncommitted != nullptr ? 3 : 2;
  int32_t numbers[2] = {};
  char name[48];
  YKINQ(work->Hconn, object, count, selectors, count - 1, numbers, sizeof name, name, &completion, &reason);
  uint32_t rc = 0;
  if (completion == YKCC_FAILED) {
    rc = RecordQueueFailure(work, rrcE_YKINC_FAILED, reason, qmgr, qmgr);
  } else {
    std::memcpy(work->QMgrName, name, sizeof name);
    session->Conversion.LocalCcsid = static_cast<uint16_t>(numbers[0]);
    session->Conversion.PartnerCcsid = static_cast<uint16_t>(numbers[0]);
    if (maxUncommitted != nullptr) *maxUncommitted = numbers[1];
  }
  // The object is closed after a failed inquiry too, and the close has its own result variables,
  // so its outcome does not affect rc.
  int32_t closeCompletion = 0;
  int32_t closeReason = 0;
  YKCLOSE(work->Hconn, &object, YKCO_NONE, &closeCompletion, &closeReason);
  return rc;
}

uint32_t OpenTransmissionQueue(rrxWorkArea* work, rriSession* session) {
  const rrxChannelDef& def = session->Definition.Def;
  const std::string queue = Field(def.XmitQName, sizeof def.XmitQName);
  const std::string qmgr = Field(work->QMgrName, sizeof work->QMgrName);
  YKOD descriptor = MakeDefaultYKOD();
  std::memcpy(descriptor.objectName, def.XmitQName, sizeof def.XmitQName);
  std::memcpy(descriptor.objectQMgrName, work->QMgrName, sizeof work->QMgrName);
  int32_t completion = 0;
  int32_t reason = 0;
  YKHOBJ object = YKHO_NONE;
  YKOPEN(work->Hconn, &descriptor, kTransmissionQueueOpenOptions, &object, &completion, &reason);
  if (completion == YKCC_FAILED) return RecordQueueFailure(work, rrcE_YKOPEN_FAILED, reason, queue, qmgr);
  // Stored before YKSET, so that if the set fails the session still holds the handle and
  // rriFreeSess can close it.
  session->XmitQ = object;
  const int32_t selectors[] = {sel::GET, sel::TRIGGER};
  // Values pair with the selectors by position: GET is set to 0 and TRIGGER to 1.
  const int32_t values[] = {0, 1};
  YKSET(work->Hconn, object, 2, selectors, 2, values, 0, nullptr, &completion, &reason);
  if (completion == YKCC_FAILED) return RecordQueueFailure(work, rrcE_YKSET_FAILED, reason, queue, qmgr);
  return 0;
}

uint32_t ReopenTransmissionQueue(rrxWorkArea* work, rriSession* session) {
  if (session->XmitQ != -1) {
    int32_t completion = 0;
    int32_t reason = 0;
    YKHOBJ object = session->XmitQ;
    YKCLOSE(work->Hconn, &object, YKCO_NONE, &completion, &reason);
    // Cleared before the new open, because a failing open leaves XmitQ alone and the session end
    // would otherwise close the old handle a second time.
    session->XmitQ = -1;
  }
  return OpenTransmissionQueue(work, session);
}

// SendConverted calls this after a successful send, so the length is the one left by the send
// exit. Counters[1] holds bytes sent, and Counters[2], below, bytes received.
void CountSent(rriSession* session, uint32_t length) {
  UpdateStatistics(session, [length](rrxChannelSync& sync) {
    ++sync.SegmentsSent;
    sync.Counters[1] += length;
  });
}

// Receive counts before it checks the segment or runs the exit, so a malformed segment is counted
// too, with its length as it arrived.
void CountReceived(rriSession* session, uint32_t length) {
  UpdateStatistics(session, [length](rrxChannelSync& sync) {
    ++sync.SegmentsReceived;
    sync.Counters[2] += length;
  });
}

void CountMessage(rriSession* session, uint32_t seconds) {
  UpdateStatistics(session, [seconds](rrxChannelSync& sync) {
    ++sync.Counters[0];
    sync.LastMsgTime = seconds;
  });
}

void CountBatch(rriSession* session) {
  UpdateStatistics(session, [](rrxChannelSync& sync) { ++sync.Counters[3]; });
}

void SetEntryState(rriSession* session, uint8_t state, bool keepStarting) {
  rrxStatusEntry* entry = session->StatusEntry;
  if (entry == nullptr) return;
  uint8_t& current = entry->Status.State;
  // Disabled is not overwritten here. Starting holds only if the caller asks: with keepStarting a
  // starting entry ignores the new state, without it the entry takes it.
  if (current == rrxCS_DISABLED || (keepStarting && current == rrxCS_STARTING)) return;
  current = state;
}

// Copies just these fields and not the whole definition, because the entry's copy has contents of
// its own, such as the connection name that AttachConversation writes.
void PublishAgreedValues(rriSession* session) {
  rrxStatusEntry* entry = session->StatusEntry;
  if (entry == nullptr) return;
  const rrxChannelDef& agreed = session->Definition.Def;
  rrxChannelDef& copy = entry->Status.Def.Def;
  copy.BatchSize = agreed.BatchSize;
  copy.MaxMsgLength = agreed.MaxMsgLength;
  copy.HeartbeatInterval = agreed.HeartbeatInterval;
  copy.NonPersistentMsgSpeed = agreed.NonPersistentMsgSpeed;
  std::memcpy(copy.QMgrName, agreed.QMgrName, sizeof copy.QMgrName);
  entry->Status.NegotiatedBatchSize = agreed.BatchSize;
}

// The status entry must already be attached for the partner's address to show there; without one,
// only the session's own fields are set.
void AttachConversation(rriSession* session, ccxConv* conv) {
  session->Conversation = conv;
  session->MaxSegment = conv->MaxSegmentSize;
  if (rrxStatusEntry* entry = session->StatusEntry) {
    // The entry is shared memory: it carries a token, never the address.
    entry->Conversation = 1;
    char* connection = entry->Status.Def.Def.ConnectionName;
    // Blanks go in first because the address is copied without its terminator and the field is
    // blank-padded.
    std::memset(connection, ' ', sizeof entry->Status.Def.Def.ConnectionName);
    std::memcpy(connection, conv->PartnerAddress,
                strnlen(conv->PartnerAddress, sizeof conv->PartnerAddress));
  }
}

// Clears and fills the header alone, so data behind it in a larger segment stays as it is. With a
// null luwId that field remains zero.
void FillHeader(rfpTSH* header, uint8_t type, uint8_t flags, const uint8_t luwId[8], uint16_t ccsid) {
  std::memset(header, 0, sizeof *header);
  std::memcpy(header->EyeCatcher, rfpEYE_TSH.Ascii, 4);
  header->ByteOrder = rfpBYTE_ORDER_LITTLE;
  header->SegmentType = type;
  header->ControlFlags = flags;
  if (luwId != nullptr) std::memcpy(header->LuwId, luwId, sizeof header->LuwId);
  Set(header->Encoding, rfpENCODING_NATIVE);
  Set(header->Ccsid, ccsid);
}

// Converts the caller's buffer in place, so afterwards it holds the partner's form and must not be
// read as local data or sent through here again.
uint32_t SendSegment(rrxWorkArea* work, rriSession* session, void* segment, uint32_t length) {
  if (session->Conversion.ConvertOnSend != 0) {
    // An order of 0 means none is set for the partner, and little-endian is used then.
    const uint8_t targetOrder =
        session->Conversion.PartnerEncoding != 0 ? session->Conversion.PartnerEncoding : rfpBYTE_ORDER_LITTLE;
    if (uint32_t rc = rriConvert(work, &session->Conversion, segment, length, targetOrder,
                                 session->Conversion.PartnerCcsid, nullptr, nullptr)) {
      return Recorded(work, session, rc);
    }
  }
  return SendConverted(work, session, segment, length);
}

uint32_t SendConverted(rrxWorkArea* work, rriSession* session, void* segment, uint32_t length) {
  // The exit runs after the conversion and so sees the data as the partner will. It gets the
  // addresses of length and segment and may replace both, which is why the send below uses the
  // variables and not the original arguments.
  if (session->SegmentExits != 0 && exits::HasExits(session, rriEXIT_KIND_SEND)) {
    if (uint32_t rc = rriCallSndExit(work, session->MaxSegment, &length, &segment)) return rc;
  }
  uint32_t rc = ccxSend(session->Conversation, length, segment, &session->TransportWord);
  if (rc != 0) {
    rriCommsError(work);
    return work->Error.ReturnCode != 0 ? work->Error.ReturnCode : rc;
  }
  // The turn passes to the partner only after a successful send; a failed one leaves SendTurn as
  // it was.
  session->SendTurn = 0;
  CountSent(session, length);
  return 0;
}

// Takes one segment from the conversation, checks it, lets the receive exit replace it and checks
// the result. The data stays valid until the next Receive, Replace or Release.
uint32_t ReceivedSegment::Receive(rrxWorkArea* work, rriSession* session) {
  // Must come before conv_ changes, since the old buffer goes back to the conversation it came
  // from.
  Release();
  conv_ = session->Conversation;
  uint32_t rc = ccxReceive(conv_, &length_, &data_, &session->TransportWord);
  if (rc != 0) {
    // Keeps Release from handing back a pointer after a receive that failed.
    data_ = nullptr;
    rriCommsError(work);
    return work->Error.ReturnCode != 0 ? work->Error.ReturnCode : rc;
  }
  session->SendTurn = 1;
  CountReceived(session, length_);
  uint32_t insert1 = 0;
  uint32_t insert2 = 0;
  // Checked before the exit, so that the exit is not given a malformed segment.
  if (rfpCheckSegment(data_, length_, &insert1, &insert2) != 0) {
    return RecordError(&work->Error, rrcE_PROTOCOL_ERROR, insert1, insert2, ChannelName(session).c_str());
  }
  if (session->SegmentExits == 0 || !exits::HasExits(session, rriEXIT_KIND_RECEIVE)) return 0;
  uint32_t length = length_;
  void* out = nullptr;
  if (uint32_t rc = rriCallRcvExit(work, session->MaxSegment, &length, data_, &out)) return rc;
  Replace(out, length);
  // The exit may have changed both content and length, so the first check says nothing about this
  // data.
  if (rfpCheckSegment(data_, length_, &insert1, &insert2) != 0) {
    return RecordError(&work->Error, rrcE_PROTOCOL_ERROR, insert1, insert2, ChannelName(session).c_str());
  }
  return 0;
}

void ReceivedSegment::Replace(const void* data, uint32_t length) {
  // The copy is made before Release because the exit may return a pointer into the very segment
  // that Release gives back.
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
  Release();
  own_.swap(copy);
  owned_ = true;
  data_ = own_.data();
  length_ = length;
}

void ReceivedSegment::Release() {
  // Data copied by Replace lives in own_ and must not go to ccxFreeMem. Since the pointer is
  // cleared below, a second call frees nothing.
  if (data_ != nullptr && conv_ != nullptr && !owned_) ccxFreeMem(conv_, data_);
  own_.clear();
  owned_ = false;
  data_ = nullptr;
  length_ = 0;
}

// True when the segment needs Convert before its numbers or text are used. The CCSID is looked at
// only once the byte order is known to be little-endian. A segment must be held, as the header is
// read without a test.
bool ReceivedSegment::Foreign(const rriSession* session) const {
  const rfpTSH& tsh = header();
  return tsh.ByteOrder != rfpBYTE_ORDER_LITTLE ||
         rfpGet(tsh.Ccsid, tsh.ByteOrder) != session->Conversion.LocalCcsid;
}

// Converts in place to little-endian and the local CCSID, and reports the order and CCSID the
// segment came with. The CCSID is written on failure too and is 0 if rriConvert supplied none.
uint32_t ReceivedSegment::Convert(rrxWorkArea* work, rriSession* session, uint8_t* carriedOrder,
                                  uint16_t* carriedCcsid) {
  uint32_t ccsid = 0;
  const uint32_t rc = rriConvert(work, &session->Conversion, data_, length_, rfpBYTE_ORDER_LITTLE,
                                 session->Conversion.LocalCcsid, carriedOrder, &ccsid);
  *carriedCcsid = static_cast<uint16_t>(ccsid);
  // An unknown CCSID is returned unrecorded, which leaves it to the caller whether that ends the
  // session.
  if (rc == 0 || rc == kConversionUnknownCcsid) return rc;
  return Recorded(work, session, rc);
}

// Accepts segments of other lengths than rfpID: fields beyond a shorter one read as zero, and
// bytes beyond a longer one are ignored.
rfpID ReadInitialData(const uint8_t* segment, uint32_t length) {
  rfpID id;
  std::memset(&id, 0, sizeof id);
  std::memcpy(&id, segment, std::min<uint32_t>(length, sizeof id));
  return id;
}

uint32_t UnusableValue(rrxWorkArea* work, rriSession* session, uint32_t value) {
  return RecordError(&work->Error, rrcE_PROTOCOL_ERROR, rfpERR_PROTOCOL_ID_ERROR, value,
                     ChannelName(session).c_str());
}

bool StopAsked(const rriSession* session) {
  const rrxStatusEntry* entry = session->StatusEntry;
  return rrxGetTerminate() != 0 || (entry != nullptr && entry->Status.StopRequested != 0);
}

// Unlike StopAsked, this acts on the stop. It marks the entry even if the request came through the
// process's stop word, and rriFreeSess later tests that mark.
bool StopSeen(rrxWorkArea* work, rriSession* session) {
  if (!StopAsked(session)) return false;
  if (session->StatusEntry != nullptr) {
    session->StatusEntry->Status.StopRequested = 1;
    SetEntryState(session, rrxCS_CLOSING);
  }
  // Recorded here, not only by the session end: a close that goes to the
  // partner then carries it as an error, so that it never passes for the
  // answer to a confirm request.
  RecordError(&work->Error, rrcI_CHANNEL_CLOSED, 0, 0, ChannelName(session).c_str());
  return true;
}

// Waits without a time limit. The partner is tried first, so data that is already there is taken
// before a pending stop is noticed.
bool AwaitPartnerOrStop(rrxWorkArea* work, rriSession* session) {
  while (!ccxPartnerReady(session->Conversation, kStopCheckMs)) {
    if (StopSeen(work, session)) return false;
  }
  return true;
}

int32_t AnswerWaitSeconds(rrxWorkArea* work, rriSession* session) {
  // Zero or more means the value was already worked out, so the configuration is read at most once
  // per session.
  if (session->AnswerWaitSeconds >= 0) return session->AnswerWaitSeconds;
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_TCP);
  std::memcpy(parms.QMgrName, work->QMgrName, sizeof parms.QMgrName);
  // A scratch block takes any error from reading the configuration, so that a missing or bad
  // setting yields the default and leaves the work area's error alone.
  rrxErrorBlock ignored;
  std::memset(&ignored, 0, sizeof ignored);
  std::memcpy(ignored.EyeCatcher, "RERR", 4);
  const bool read = ccxParseIni(&parms, &ignored) == 0 && parms.TcpConfirmWait >= 0;
  session->AnswerWaitSeconds = read ? parms.TcpConfirmWait : rriDEFAULT_CONFIRM_WAIT_SECONDS;
  return session->AnswerWaitSeconds;
}

// Like AwaitPartnerOrStop, but with a time limit and the caller's own code for a stop; the status
// entry is not changed.
uint32_t AwaitAnswer(rrxWorkArea* work, rriSession* session, uint32_t stopCode, int32_t leastSeconds) {
  const int32_t seconds = AnswerWaitSeconds(work, session);
  // A configured 0 means no limit, whatever leastSeconds says. Otherwise the larger value counts:
  // 20 configured and at least 60 give 60000 ms, reached after 60 unanswered checks of 1000 ms.
  // The 64-bit type keeps the product from overflowing.
  const int64_t limitMs = int64_t{seconds > 0 ? std::max(seconds, leastSeconds) : 0} * 1000;
  int64_t waitedMs = 0;
  while (!ccxPartnerReady(session->Conversation, kStopCheckMs)) {
    waitedMs += kStopCheckMs;
    if (StopAsked(session)) return RecordError(&work->Error, stopCode, 0, 0, ChannelName(session).c_str());
    if (limitMs > 0 && waitedMs >= limitMs) {
      return RecordError(&work->Error, rrcE_RECEIVE_FAILED, kReceiveTimedOut, 0, "TCP/IP", "recv()");
    }
  }
  return 0;
}

// Clears the code only if it is the one named, so a different error survives. The rest of the
// error block keeps its contents.
void ForgetError(rrxWorkArea* work, uint32_t code) {
  if (work->Error.ReturnCode == code) work->Error.ReturnCode = 0;
}

}  // namespace yk::mca::session
