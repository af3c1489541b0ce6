// The initiating side of the session negotiation: propose, adapt to what
// the partner demands, resend, until the partner accepts.
#include <algorithm>
#include <cstring>

#include "lib/client/transport_binding.h"
#include "lib/remote/agent_steps.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/status_table.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

// Starts a channel session from the initiating side and brings it to the point where data can
// flow. rriInitSess copies the definition into the session record, then claims the status entry,
// prepares the role, queue and conversation, negotiates and completes, in that order because later
// steps read what earlier ones stored. The negotiation loop builds its proposal from the session's
// values. An answer with demands changes those values, so the next proposal carries them. The
// first step that returns a non-zero code ends the start.
enum : uint16_t { kFunctionInitSess = 30 };


// Claims the channel's status entry, or on a callback takes the session's
// own entry afresh.
uint32_t ClaimEntry(rrxWorkArea* work, rriSession* session, int32_t mode) {
  // An entry already held by the session is used again: its counters restart from zero and the new
  // definition replaces the old copy. The mode plays no part on this path.
  if (rrxStatusEntry* entry = session->StatusEntry) {
    std::memset(entry->Status.Sync.Counters, 0, sizeof entry->Status.Sync.Counters);
    entry->Status.Sync.SegmentsSent = 0;
    entry->Status.Sync.SegmentsReceived = 0;
    CopyDefinitionIntoEntry(&entry->Status.Def, session->Definition);
    return 0;
  }
  rrxStatusEntry* entry = nullptr;
  // StatusEntry is set after the call has succeeded, so a failed claim leaves the session without
  // an entry.
  if (uint32_t rc = rriAddStatusEntry(&session->Definition, mode, &entry, work)) return rc;
  session->StatusEntry = entry;
  if (session->Definition.Def.ChannelType == rrxCT_REQUESTER) entry->Status.State = rrxCS_REQUESTING;
  return 0;
}

// Opens the conversation to the definition's CONNAME.
uint32_t OpenConversation(rrxWorkArea* work, rriSession* session) {
  const rrxChannelDef& def = session->Definition.Def;
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, static_cast<uint16_t>(def.TransportType));
  // With no queue manager connection (Hconn -1) there is no name to pass on, so an asterisk takes
  // its place.
  if (work->Hconn == -1) {
    parms.QMgrName[0] = '*';
  } else {
    std::memcpy(parms.QMgrName, work->QMgrName, sizeof parms.QMgrName);
  }
  // Copied at full field width, because a name that fills the field has no NUL after it.
  std::memcpy(parms.ConnectionName, def.ConnectionName, sizeof parms.ConnectionName);
  if (def.TransportType == rrxTT_LU62) {
    std::memcpy(parms.ModeName, def.ModeName, sizeof parms.ModeName);
    std::memcpy(parms.TpName, def.TpName, sizeof parms.TpName);
    std::memcpy(parms.UserId, def.UserIdentifier, sizeof parms.UserId);
    std::memcpy(parms.ConvPassword, def.Password, sizeof parms.ConvPassword);
  }
  ccxConv* conv = nullptr;
  uint32_t rc = ccxNetworkInit(&parms, &conv, &work->Error, 0);
  if (rc == 0) {
    // Stored before the allocate call, so that the conversation can still be reached through the
    // session if that call fails; rriCommsError below is handed nothing but the work area.
    session->Conversation = conv;
    rc = ccxAllocConv(&parms, conv, &session->TransportWord);
  }
  std::memset(parms.ConvPassword, 0, sizeof parms.ConvPassword);
  if (rc != 0) {
    rriCommsError(work);
    // The error block's code is preferred. If nothing was recorded there, the transport's own
    // non-zero code is returned, so a failure cannot come back as 0.
    return work->Error.ReturnCode != 0 ? work->Error.ReturnCode : rc;
  }
  // This also gives the session the transport's segment size, which SendProposal offers, so it
  // must happen before the negotiation.
  AttachConversation(session, conv);
  return 0;
}

// Sends this side's proposal at the session's level.
uint32_t SendProposal(rrxWorkArea* work, rriSession* session) {
  const rrxChannelDef& def = session->Definition.Def;
  // The length follows the level: once a partner has lowered it, the next proposal is sent at the
  // length of the lower level.
  const uint32_t length = rfpIDLength(session->NegotiatedLevel);
  rfpID id;
  std::memset(&id, 0, sizeof id);
  const uint8_t* luw = session->StatusEntry != nullptr ? session->StatusEntry->Status.Sync.CurrentLuwId : nullptr;
  FillHeader(&id.Tsh, rfpTST_INITIAL_DATA, rfpTCF_CONFIRM_REQUEST, luw, session->Conversion.LocalCcsid);
  std::memcpy(id.EyeCatcher, rfpEYE_ID.Ascii, 4);
  id.ProtocolLevel = session->NegotiatedLevel;
  // The requester's 0x08 is added at each send and not kept in IdFlags, which holds the bits that
  // ApplyDemands may change between proposals.
  id.Flags = static_cast<uint8_t>(session->IdFlags | (def.ChannelType == rrxCT_REQUESTER ? 0x08 : 0));
  Set(id.MaxBatchSize, static_cast<uint16_t>(def.BatchSize));
  Set(id.TransmissionSize, session->MaxSegment);
  Set(id.MaxMessageLength, def.MaxMsgLength);
  Set(id.SeqWrap, def.SeqNumberWrap);
  std::memcpy(id.ChannelName, def.ChannelName, sizeof id.ChannelName);
  if (session->NegotiatedLevel >= 3) {
    id.Capabilities = session->SessionCapabilities;
    Set(id.Ccsid, session->Conversion.LocalCcsid);
  }
  // The numbers above are always set little-endian. Once ConvertOnSend is on, SendSegment converts
  // the finished record to the partner's form.
  return SendSegment(work, session, &id, length);
}

// The outcome of one received segment.
enum class Step { kResend, kReceiveAgain, kComplete, kFailed };

// Applies what the partner demands in an initial data with ERROR.
Step ApplyDemands(rrxWorkArea* work, rriSession* session, const rfpID& id, uint8_t carriedOrder,
                  uint16_t carriedCcsid, uint32_t* rc) {
  rrxChannelDef& def = session->Definition.Def;
  const std::string name = ChannelName(session);
  // Either of these two bits asks this side to convert. That is refused when the configuration has
  // Convert off. Otherwise the same proposal goes out again in the partner's byte order and CCSID,
  // and other demands in this answer are not applied.
  if ((id.ErrorFlags & 0x03) != 0) {
    if (work->ChannelsConfig.Convert == 0) {
      *rc = RecordError(&work->Error, rrcE_BIND_FAILED, 0, 0, name.c_str());
      return Step::kFailed;
    }
    session->Conversion.ConvertOnSend = 1;
    session->Conversion.PartnerCcsid = carriedCcsid;
    session->Conversion.PartnerEncoding = carriedOrder;
    return Step::kResend;
  }
  const uint32_t offeredSize = Get(id.TransmissionSize);
  // A demand can lower the segment size but not raise it; an equal or larger offer is ignored. An
  // offer below the minimum ends the negotiation.
  if ((id.ErrorFlags & 0x04) != 0 && offeredSize < session->MaxSegment) {
    if (offeredSize < rriMIN_TRANSMISSION_SIZE) {
      *rc = UnusableValue(work, session, offeredSize);
      return Step::kFailed;
    }
    session->MaxSegment = offeredSize;
  }
  // The partner's bit withdraws 0x04 from later proposals and limits a message to what fits in one
  // segment. The limit uses MaxSegment, so this has to follow the size demand above.
  if ((id.AcceptedFlags & 0x04) != 0) {
    session->IdFlags &= static_cast<uint8_t>(~0x04);
    def.MaxMsgLength = std::min(def.MaxMsgLength, session->MaxSegment - rriMESSAGE_OVERHEAD);
  }
  if ((id.AcceptedFlags & 0x40) != 0) {
    session->IdFlags |= 0x40;
    session->ServerSecurity = 1;
  }
  if ((id.ErrorFlags & 0x08) != 0) {
    const uint8_t level = id.ProtocolLevel;
    // The level can stay or fall, never rise, and 0 is refused. After a proposal at level 3, for
    // example, an answer naming 4 is an unusable value.
    if (level == 0 || level > session->NegotiatedLevel) {
      *rc = UnusableValue(work, session, level);
      return Step::kFailed;
    }
    if (def.ChannelType == rrxCT_CLIENT_CONNECTION && level < 2) {
      const std::string connection(def.ConnectionName, strnlen(def.ConnectionName, sizeof def.ConnectionName));
      *rc = RecordError(&work->Error, rrcE_PROTOCOL_NOT_SUPPORTED, 0, 0, name.c_str(), connection.c_str());
      return Step::kFailed;
    }
    session->NegotiatedLevel = level;
    // The two tests build on each other. A drop to level 3 keeps capability 0x02 and turns
    // heartbeats off; a drop to level 2 passes both blocks, so all capabilities go and NPMSPEED
    // becomes normal too.
    if (level < 4) {
      session->SessionCapabilities &= 0x02;
      def.HeartbeatInterval = 0;
    }
    if (level < 3) {
      session->SessionCapabilities = 0;
      def.NonPersistentMsgSpeed = rrxNPMSPEED_NORMAL;
    }
  }
  const uint32_t offeredLength = Get(id.MaxMessageLength);
  if ((id.ErrorFlags & 0x10) != 0 && offeredLength < def.MaxMsgLength) def.MaxMsgLength = offeredLength;
  const uint32_t offeredBatch = Get(id.MaxBatchSize);
  if ((id.ErrorFlags & 0x20) != 0 && offeredBatch < def.BatchSize) {
    // Prepare leaves the batch size at 1 or more, so an offered 0 always gets as far as this test
    // and is refused here.
    if (offeredBatch == 0) {
      *rc = UnusableValue(work, session, offeredBatch);
      return Step::kFailed;
    }
    def.BatchSize = offeredBatch;
  }
  // The sequence wrap is not negotiable: both sides must have the same value. Insert 1 is this
  // side's wrap and insert 2 the partner's.
  if ((id.ErrorFlags & 0x40) != 0) {
    *rc = RecordError(&work->Error, rrcE_MSGWRAP_DIFFERENT, def.SeqNumberWrap, Get(id.SeqWrap), name.c_str());
    return Step::kFailed;
  }
  if ((id.CapabilityErrors & 0x02) != 0) {
    session->SessionCapabilities &= static_cast<uint8_t>(~0x02);
    def.NonPersistentMsgSpeed = rrxNPMSPEED_NORMAL;
  }
  // Reached even if no value changed; the answer count in Negotiate keeps such an exchange from
  // going on without end.
  return Step::kResend;
}

// Handles one received segment of the exchange.
Step HandleSegment(rrxWorkArea* work, rriSession* session, ReceivedSegment& segment, uint32_t* rc) {
  const std::string name = ChannelName(session);
  // Defaults for a segment already in our form. For a foreign one, Convert replaces both with what
  // the segment carried before its header was rewritten.
  uint8_t carriedOrder = segment.header().ByteOrder;
  uint16_t carriedCcsid = session->Conversion.LocalCcsid;
  if (segment.Foreign(session)) {
    if ((*rc = segment.Convert(work, session, &carriedOrder, &carriedCcsid)) != 0) {
      if (work->Error.ReturnCode != 0) *rc = work->Error.ReturnCode;
      return Step::kFailed;
    }
    session->Conversion.PartnerCcsid = carriedCcsid;
  }
  // Read after the conversion, because Get expects little-endian numbers.
  session->PartnerEncodingValue = Get(segment.header().Encoding);
  const uint8_t flags = segment.flags();
  const uint8_t type = segment.type();
  if ((flags & rfpTCF_CLOSE_CHANNEL) != 0) {
    // A close is looked at before the segment type, so it counts on any segment. Without ERROR it
    // ends the negotiation as complete: rriInitSess can then return 0 with no session to run, and
    // its caller can tell by the role rriROLE_NONE.
    session->Role = rriROLE_NONE;
    if ((flags & rfpTCF_ERROR) == 0) return Step::kComplete;
    *rc = rriStatusToRc(work, segment.length(), segment.data());
    if (*rc == 0) *rc = RecordError(&work->Error, rrcE_BIND_FAILED, 0, 0, name.c_str());
    return Step::kFailed;
  }
  switch (type) {
    case rfpTST_INITIAL_DATA: {
      const rfpID id = ReadInitialData(segment.data(), segment.length());
      // From level 3 on the partner names its CCSID in the record itself, and that value replaces
      // the one taken from the header.
      if (id.ProtocolLevel >= 3) session->Conversion.PartnerCcsid = Get(id.Ccsid);
      // Initial data without ERROR accepts our last proposal as it was sent; no further values are
      // taken from it.
      if ((flags & rfpTCF_ERROR) == 0) return Step::kComplete;
      return ApplyDemands(work, session, id, carriedOrder, carriedCcsid, rc);
    }
    case rfpTST_STATUS_DATA:
      if ((flags & rfpTCF_ERROR) != 0) {
        *rc = rriStatusToRc(work, segment.length(), segment.data());
        if (*rc == 0) *rc = RecordError(&work->Error, rrcE_BIND_FAILED, 0, 0, name.c_str());
        return Step::kFailed;
      }
      // The partner's acceptance of our last proposal.
      return Step::kComplete;
    case rfpTST_SECURITY_DATA: {
      void* data = segment.data();
      const uint32_t result = rriAcceptSecurity(work, segment.length(), &data);
      // The security exchange goes on: wait for the next segment without sending the proposal
      // again.
      if (result == 0) return Step::kReceiveAgain;
      if (result == rrcW_BIND_COMPLETE) return Step::kComplete;
      *rc = result;
      return Step::kFailed;
    }
    default:
      *rc = RecordError(&work->Error, rrcE_PROTOCOL_ERROR, rfpERR_PROTOCOL_SEGMENT_TYPE, type, name.c_str());
      return Step::kFailed;
  }
}

// Runs the exchange until HandleSegment reports completion or failure. A proposal is sent on the
// first pass and after an answer with demands; after security data the loop just waits for the
// next segment.
uint32_t Negotiate(rrxWorkArea* work, rriSession* session) {
  uint32_t received = 0;
  bool resend = true;
  for (;;) {
    // Ten answers that did not settle the session: the partner is not
    // sent an eleventh proposal, nor is an eleventh answer read.
    if (received == rriMAX_NEGOTIATION_SEGMENTS) {
      return RecordError(&work->Error, rrcE_BIND_FAILED, 0, 0, ChannelName(session).c_str());
    }
    if (resend) {
      if (uint32_t rc = SendProposal(work, session)) return rc;
      resend = false;
    }
    // A partner that takes the connection and never answers (hung, or not
    // a channel agent at all) is waited for as long as any answer, and at
    // least as long as a responder may take to answer, and a stop of the
    // channel reaches this side meanwhile.
    if (uint32_t rc = AwaitAnswer(work, session, rrcI_CHANNEL_CLOSED, kBindLimitSeconds)) return rc;
    // Declared inside the loop so that the conversation's buffer is given back at the end of each
    // pass, before the next receive.
    ReceivedSegment segment;
    if (uint32_t rc = segment.Receive(work, session)) return rc;
    // Security segments are not counted, so a long security exchange does not use up the answers
    // allowed for settling the values.
    if (segment.type() != rfpTST_SECURITY_DATA) ++received;
    uint32_t rc = 0;
    switch (HandleSegment(work, session, segment, &rc)) {
      case Step::kResend: resend = true; break;
      case Step::kReceiveAgain: break;
      case Step::kComplete: return 0;
      case Step::kFailed: return rc;
    }
  }
}

// Puts the agreed values into the status entry, then sets buffers and the send turn by role:
// sender, server and client start with the turn, receiver and requester without it.
uint32_t Complete(rrxWorkArea* work, rriSession* session) {
  PublishAgreedValues(session);
  ccxConv* conv = session->Conversation;
  const bool tcp = conv != nullptr && conv->TransportType == rrxTT_TCP;
  switch (session->Role) {
    case rriROLE_SENDER:
    case rriROLE_SERVER:
    case rriROLE_CLIENT_CONNECTION: {
      if (tcp && session->Role != rriROLE_CLIENT_CONNECTION) conv->SetBuffers(conv, 1);
      session->SendTurn = 1;
      const bool client = session->Role == rriROLE_CLIENT_CONNECTION;
      // A client always starts the security exchange, the other sending roles when they have a
      // security exit. It is skipped when SecurityDone is already set.
      if (session->SecurityDone == 0 && (session->SecurityExit != nullptr || client)) {
        const uint32_t rc = rriInitSecurity(work, session->MaxSegment, nullptr, 0, client ? 1 : 0);
        // A stop seen during the exchange ends the start: the session is
        // not bound.
        if (rrxIsErrorOrSevere(rc) || rc == rrcI_CHANNEL_CLOSED) return rc;
      }
      break;
    }
    case rriROLE_RECEIVER:
    case rriROLE_REQUESTER:
      if (tcp) conv->SetBuffers(conv, 0);
      session->SendTurn = 0;
      break;
    default:
      break;
  }
  // From here on the data flow passes the send and receive exits.
  session->SegmentExits = 1;
  // If the partner closed without an error, the role is rriROLE_NONE and the entry goes to closing
  // instead of ready, still with return code 0.
  SetEntryState(session, session->Role == rriROLE_NONE ? rrxCS_CLOSING : rrxCS_READY);
  return 0;
}

// The session's values from the definition and the queue manager.
uint32_t Prepare(rrxWorkArea* work, rriSession* session) {
  rrxChannelDef& def = session->Definition.Def;
  const uint32_t type = def.ChannelType;
  int32_t maxUncommitted = 0;
  if (type != rrxCT_CLIENT_CONNECTION && work->Hconn != -1) {
    if (uint32_t rc = InquireQueueManager(work, session, &maxUncommitted)) return rc;
    // Keeps the batch three below MAXUMSGS: with a limit of 10, a batch size of 50 becomes 7.
    // Testing for more than 3 first keeps the difference positive before it is cast to unsigned.
    if (maxUncommitted > 3 && def.BatchSize > static_cast<uint32_t>(maxUncommitted - 3)) {
      def.BatchSize = static_cast<uint32_t>(maxUncommitted - 3);
    }
    if (maxUncommitted <= 3 && maxUncommitted > 0) def.BatchSize = 1;
    std::memcpy(def.QMgrName, work->QMgrName, sizeof def.QMgrName);
  }
  // Applies to clients and unconnected work areas as well, which skip the inquiry above; a batch
  // size of 0 becomes 1.
  def.BatchSize = std::clamp<uint32_t>(def.BatchSize, 1, rriMAX_BATCH_SIZE);
  switch (type) {
    case rrxCT_SENDER:
      session->Role = rriROLE_SENDER;
      break;
    case rrxCT_SERVER:
      session->Role = rriROLE_SERVER;
      break;
    case rrxCT_REQUESTER:
      session->Role = rriROLE_REQUESTER;
      break;
    case rrxCT_CLIENT_CONNECTION:
      session->Role = rriROLE_CLIENT_CONNECTION;
      break;
    default:
      return RecordError(&work->Error, rrcE_BAD_CHANNEL_TYPE, type, 0, ChannelName(session).c_str());
  }
  // The queue and the exits come before the conversation, so if either fails the start ends before
  // the partner is contacted.
  if (type == rrxCT_SENDER || type == rrxCT_SERVER) {
    if (uint32_t rc = OpenTransmissionQueue(work, session)) return rc;
  }
  if (uint32_t rc = rriInitExits(&session->Definition, work)) return rc;
  if (uint32_t rc = OpenConversation(work, session)) return rc;
  // A length of 0 has to be replaced before the first proposal, because ApplyDemands can only
  // lower the value.
  if (def.MaxMsgLength == 0) def.MaxMsgLength = rriDEFAULT_MAX_MESSAGE_LENGTH;
  // These bits go out with the first proposal. ApplyDemands may later clear 0x04 or add 0x40.
  session->IdFlags = 0x05;
  if (def.NonPersistentMsgSpeed == rrxNPMSPEED_FAST) session->SessionCapabilities = 0x02;
  if (type == rrxCT_CLIENT_CONNECTION) {
    session->IdFlags |= 0x20;
  } else if (work->ChannelsConfig.Convert != 0) {
    session->IdFlags |= 0x02;
  }
  if (session->SecurityExit != nullptr && type == rrxCT_REQUESTER) session->IdFlags |= 0x10;
  return 0;
}

}  // namespace

// Returns 0 or the code of the step that failed. On failure nothing is closed here: a conversation
// already opened stays in the session record for the caller to end.
extern "C" uint32_t rriInitSess(rrxWorkArea* work, const rrxOldChannelDef* def, int32_t mode) {
  TracedOperation traced(kComponentRemote, kFunctionInitSess, __FILE__);
  rriSession* session = TakeSession(work);
  if (session == nullptr) return traced.Return(work->Error.ReturnCode);
  session->Conversion.Initiator = 1;
  session->NegotiatedLevel = rriPROTOCOL_LEVEL;
  session->SendTurn = 0;
  // A callback negotiates afresh: its segments pass no exit until it is done.
  session->SegmentExits = 0;
  // The negotiation changes this copy and not the caller's definition, so the agreed values must
  // be read from the session.
  session->Definition = *def;

  uint32_t rc = ClaimEntry(work, session, mode);
  if (rc == 0) rc = Prepare(work, session);
  if (rc == 0) rc = Negotiate(work, session);
  if (rc == 0) rc = Complete(work, session);
  if (rc != 0) SetEntryState(session, rrxCS_CLOSING, true);
  return traced.Return(rc);
}
