// The two loops of a running channel: the sending side gets messages from
// the transmission queue, cuts them into message segments and sends them in
// batches it confirms with the partner; the receiving side rebuilds each
// message from its segments, puts it to its target queue and answers each
// confirm request. Both run on the agent's one thread.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/client/transport_binding.h"
#include "lib/common/descriptor_checks.h"
#include "lib/common/services/process_services.h"
#include "lib/remote/agent_steps.h"
#include "lib/remote/batch.h"
#include "lib/remote/channel_events.h"
#include "lib/remote/distribution_lists.h"
#include "lib/remote/message_put.h"
#include "lib/remote/error_block.h"
#include "lib/remote/exits.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "yk/ykqi.h"

using namespace yk::mca;
using namespace yk::mca::session;
using yk::DescriptorFault;
using yk::DescriptorLacksReplyQueue;

namespace {

enum : uint16_t { kFunctionSendData = 32, kFunctionReceiveData = 33 };

constexpr uint32_t kMshLength = sizeof(rfpMSH);
constexpr int32_t kLongestWait = 999999999;
constexpr int32_t kUnlimited = -1;
// Not a transmission message (no "XQH " or no "MD  " inside it).
constexpr uint32_t rrcE_NOT_XMIT_MESSAGE = 0x20009572;
// The session capability of a partner that takes distribution lists.
constexpr uint8_t kDistributionLists = 0x01;
// The longest wait of an idle sending channel between looks at its partner.
constexpr int32_t kIdleLookMs = 1000;

uint64_t NowMs() {
  uint32_t time[2] = {};
  xcsQueryTime(time);
  return (static_cast<uint64_t>(time[0]) << 32) | time[1];
}

uint32_t Pool(const rrxWorkArea* work) { return static_cast<uint32_t>(work->Hpool > 0 ? work->Hpool : 0); }

bool Closing(const rriSession* session) {
  const rrxStatusEntry* entry = session->StatusEntry;
  if (entry == nullptr) return false;
  const uint8_t state = entry->Status.State;
  return state == rrxCS_CLOSING || state == rrxCS_DISABLED || entry->Status.StopRequested != 0;
}

uint32_t NextSequence(uint32_t current, uint32_t wrap) {
  const uint32_t next = current + 1;
  return next > wrap || next == 0 ? 1 : next;
}

// The sequence number of the next message: a pending reset's number (used
// up here) or the one after `current`; 1 above `wrap` either way, so that
// both sides agree on a reset beyond the wrap value.
uint32_t SequenceAfter(uint32_t current, uint32_t* pendingReset, uint32_t wrap) {
  if (*pendingReset == 0) return NextSequence(current, wrap);
  const uint32_t number = *pendingReset;
  *pendingReset = 0;
  return number > wrap ? 1 : number;
}

// The wait of the next get, in milliseconds (kUnlimited for none).
int32_t GetWait(uint32_t disc, uint32_t heartbeat, uint32_t batchInterval, uint32_t waited, bool batchStarted,
                uint64_t firstMs, uint64_t latestMs) {
  int64_t wait = 0;
  if (batchInterval == 0 || !batchStarted) {
    if (heartbeat == 0 && disc == 0) return kUnlimited;
    if (heartbeat == 0) {
      wait = static_cast<int64_t>(disc) - waited;
    } else if (disc == 0) {
      wait = heartbeat;
    } else {
      wait = std::min<int64_t>(static_cast<int64_t>(disc) - waited, heartbeat);
    }
  } else if (latestMs < firstMs) {
    wait = batchInterval;
  } else {
    wait = std::max<int64_t>(0, static_cast<int64_t>(batchInterval) - static_cast<int64_t>(latestMs - firstMs));
  }
  if (wait < 0 || wait > kLongestWait) wait = kLongestWait;
  return static_cast<int32_t>(wait);
}

// The sending loop's state between gets.
struct Sender {
  rrxWorkArea* work;
  rriSession* session;
  const rrxChannelDef& def;
  rrxChannelSync& sync;
  std::vector<uint8_t> buffer;   // the message at kMshLength
  uint32_t batch;
  uint32_t pendingReset;         // the number the next message carries when not 0
  // The buffer's size for a get: the longest message the partner takes
  // whole, so that such a message is got at once, never truncated and got
  // again (only a longer one, which is dead-lettered, is).
  uint32_t fits = 0;
  // The last segment of a batch, held back in `buffer` to go with the
  // confirm request: its offset and length (0 when none is held).
  uint32_t heldOffset = 0;
  uint32_t heldLength = 0;

  uint8_t* Message() { return buffer.data() + kMshLength; }
  uint32_t Room() const { return static_cast<uint32_t>(buffer.size()) - kMshLength; }
  // Makes the buffer ready for a get after it was released or replaced.
  void Ready() {
    if (buffer.size() < fits) buffer.resize(fits);
  }

  // Sends the `length` bytes of the message at Message() as segments; the
  // last one is held back when the message ends the batch. Each segment's
  // header is written into the buffer just in front of its bytes, over
  // bytes of the segment before it that are already sent, so a message is
  // sent without a copy.
  uint32_t SendMessage(uint32_t length, const uint8_t msgId[24], bool needsSync, bool endsBatch) {
    if (needsSync) {
      auto* whole = static_cast<uint8_t*>(session->SyncBuffer);
      std::memcpy(whole + offsetof(rrxChannelSync, MsgIds) + sync.MsgIdCount * rrxSyncMsgIdLength, msgId,
                  rrxSyncMsgIdLength);
      ++sync.MsgIdCount;
      sync.Length = static_cast<uint16_t>(sync.Length + rrxSyncMsgIdLength);
    }
    ++session->BatchMessages;
    sync.CurrentSeqNumber = SequenceAfter(sync.CurrentSeqNumber, &pendingReset, def.SeqNumberWrap);
    const rfpMessageCut cut = rfpCutMessage(length, session->MaxSegment);
    for (uint32_t i = 0; i < cut.Segments; ++i) {
      const uint32_t piece = cut.Length(i);
      uint8_t* segment = buffer.data() + cut.Offset(i);
      const uint32_t segmentLength = kMshLength + piece;
      std::memset(segment, 0, kMshLength);
      auto* msh = reinterpret_cast<rfpMSH*>(segment);
      FillHeader(&msh->Tsh, rfpTST_MESSAGE_DATA, cut.Flags(i, false), sync.CurrentLuwId,
                 session->Conversion.LocalCcsid);
      rfpSetSegmentLength(msh->Tsh, segmentLength);
      std::memcpy(msh->EyeCatcher, rfpEYE_MSH.Ascii, 4);
      Set(msh->SeqNumber, sync.CurrentSeqNumber);
      Set(msh->MessageLength, length - rfpXQH_LENGTH);
      Set(msh->SegmentNumber, i);
      Set(msh->SegmentDataLength, piece);
      if (i + 1 == cut.Segments && endsBatch) {
        heldOffset = cut.Offset(i);
        heldLength = segmentLength;
        break;
      }
      if (uint32_t rc = SendSegment(work, session, segment, segmentLength)) return rc;
    }
    CountMessage(session, static_cast<uint32_t>(NowMs() / 1000));
    return 0;
  }

  // Ends the batch (or sends a heartbeat): the held segment carries the
  // confirm request, else a bare header does.
  uint32_t EndBatch(bool heartbeat) {
    uint32_t rc = 0;
    if (heldLength != 0) {
      rc = rriConfirm(work, buffer.data() + heldOffset, heldLength, 0, 0);
    } else {
      uint8_t header[rfpTSH_LENGTH] = {};
      rc = rriConfirm(work, header, sizeof header, 1, heartbeat ? 1 : 0);
    }
    heldLength = 0;
    return rc;
  }
};


// Receives the next segment in this side's byte order and CCSID.
uint32_t ReceiveConverted(rrxWorkArea* work, rriSession* session, ReceivedSegment* segment) {
  if (uint32_t rc = segment->Receive(work, session)) return rc;
  if (segment->Foreign(session)) {
    uint8_t order = 0;
    uint16_t ccsid = 0;
    if (uint32_t rc = segment->Convert(work, session, &order, &ccsid)) {
      return work->Error.ReturnCode != 0 ? work->Error.ReturnCode : rc;
    }
  }
  return 0;
}

// A sending channel with no batch open expects nothing from its partner,
// and channels between two agents of this system carry no heartbeats: so
// anything that comes while it waits idle ends it. That is the partner's
// end of the connection (its receiver was stopped, its requester ended),
// its close, or a segment out of turn. Unseen, the channel would show
// running for as long as its disconnect interval, the next message would
// go into a dead connection and be left in doubt, and a server would refuse
// every new start of its requester meanwhile. True when the partner ended
// the channel so (recorded in the work area).
bool PartnerEndedIdleChannel(rrxWorkArea* work, rriSession* session, const std::string& channel) {
  ccxConv* conv = session->Conversation;
  // Only a TCP conversation can be watched; another would answer at once
  // that there is something to receive, and the receive would wait.
  if (conv == nullptr || conv->TransportType != rrxTT_TCP || conv->Socket < 0) return false;
  if (!ccxPartnerReady(conv, 0)) return false;
  ReceivedSegment segment;
  if (ReceiveConverted(work, session, &segment) != 0) return true;
  if ((segment.flags() & rfpTCF_CLOSE_CHANNEL) != 0) {
    session->SendTurn = 0;
    if (rriStatusToRc(work, segment.length(), segment.data()) == 0) {
      RecordError(&work->Error, rrcI_CHANNEL_CLOSED, 0, 0, channel.c_str());
    }
    return true;
  }
  RecordError(&work->Error, rrcE_PROTOCOL_ERROR, rfpERR_PROTOCOL_SEGMENT_TYPE, segment.type(), channel.c_str());
  return true;
}

// Sends a bare status or heartbeat answer of `type` with `flags` (status
// data from the recorded code when flags are set) and `luw`.
uint32_t Answer(rrxWorkArea* work, rriSession* session, uint8_t type, uint8_t flags, const uint8_t* luw) {
  rfpStatusData answer;
  std::memset(&answer, 0, sizeof answer);
  FillHeader(&answer.Tsh, type, flags, luw, session->Conversion.LocalCcsid);
  uint32_t length = rfpTSH_LENGTH;
  if (flags != 0 && work->Error.ReturnCode != 0) rriRcToStatus(work, &length, &answer);
  rfpSetSegmentLength(answer.Tsh, length);
  return SendSegment(work, session, &answer, length);
}

// The reason every put refuses a message's own descriptor for, its
// dead-letter put included; 0 when a put may take it.
int32_t RefusedDescriptorReason(const YKMD& md) {
  if (const int32_t fault = DescriptorFault(md); fault != 0) return fault;
  return DescriptorLacksReplyQueue(md) ? YKRC_MISSING_REPLY_TO_Q : 0;
}

// The receiving loop's state.
struct Receiver {
  rrxWorkArea* work;
  rriSession* session;
  const rrxChannelDef& def;
  rrxChannelSync& sync;
  std::string channel;
  uint32_t pendingReset;
  bool confirm = false;
  bool needsSync = false;
  // A message of the batch that needs sync has failed: the batch is backed
  // out at its confirm request, so its later messages are not put (each
  // put could spend the whole message retry, and the partner waits for the
  // answer meanwhile).
  bool batchFailed = false;

  uint32_t ProtocolError(uint32_t type, uint32_t value) {
    return RecordError(&work->Error, rrcE_PROTOCOL_ERROR, type, value, channel.c_str());
  }

  // Collects the message whose first segment is `first` into `message`.
  uint32_t Collect(ReceivedSegment& first, std::vector<uint8_t>* message) {
    const auto* msh = reinterpret_cast<const rfpMSH*>(first.data());
    const uint32_t messageLength = Get(msh->MessageLength);
    // Checked before anything is allocated for it.
    if (messageLength > def.MaxMsgLength) return ProtocolError(rfpERR_MESSAGE_LENGTH_ERROR, messageLength);
    const uint32_t total = messageLength + rfpXQH_LENGTH;
    message->clear();
    message->reserve(total);
    ReceivedSegment next;
    ReceivedSegment* segment = &first;
    uint32_t number = 0;
    for (;;) {
      // Noted before the checks: a confirm request is answered, with the
      // error when a check fails, or the partner would wait for ever.
      if ((segment->flags() & rfpTCF_CONFIRM_REQUEST) != 0) confirm = true;
      if (segment->length() < kMshLength) return ProtocolError(rfpERR_MESSAGE_LENGTH_ERROR, segment->length());
      const auto* header = reinterpret_cast<const rfpMSH*>(segment->data());
      // The first segment's number was checked by the caller.
      const uint32_t received = Get(header->SegmentNumber);
      if (number != 0 && received != number) return ProtocolError(rfpERR_SEGMENT_NUMBER_ERROR, received);
      const uint32_t piece = segment->length() - kMshLength;
      if (message->size() + piece > total) {
        return ProtocolError(rfpERR_MESSAGE_LENGTH_ERROR, static_cast<uint32_t>(message->size() + piece));
      }
      message->insert(message->end(), segment->data() + kMshLength, segment->data() + segment->length());
      if ((segment->flags() & rfpTCF_LAST) != 0) break;
      // A partner that stops inside a message is waited for as between
      // messages: a stop still reaches this side.
      if (!AwaitPartnerOrStop(work, session)) return work->Error.ReturnCode;
      if (uint32_t rc = ReceiveConverted(work, session, &next)) return rc;
      if (next.type() != rfpTST_MESSAGE_DATA) {
        // A segment of another kind that cuts the message short and asks
        // for confirmation is answered all the same: with the error.
        if ((next.flags() & rfpTCF_CONFIRM_REQUEST) != 0) confirm = true;
        return ProtocolError(rfpERR_PROTOCOL_SEGMENT_TYPE, next.type());
      }
      segment = &next;
      ++number;
    }
    if (message->size() != total) {
      return ProtocolError(rfpERR_MESSAGE_LENGTH_ERROR, static_cast<uint32_t>(message->size()));
    }
    return 0;
  }

  // One received message: sequence check, then the put.
  void Message(ReceivedSegment& first, std::vector<uint8_t>* message) {
    work->Error.ReturnCode = 0;
    needsSync = true;
    if ((first.flags() & rfpTCF_CONFIRM_REQUEST) != 0) confirm = true;
    if (first.length() < rfpFIRST_MESSAGE_SEGMENT_LENGTH) {
      ProtocolError(rfpERR_MESSAGE_LENGTH_ERROR, first.length());
      return;
    }
    const uint32_t firstNumber = Get(reinterpret_cast<const rfpMSH*>(first.data())->SegmentNumber);
    if ((first.flags() & rfpTCF_LAST) == 0 && firstNumber != 0) {
      ProtocolError(rfpERR_SEGMENT_NUMBER_ERROR, firstNumber);
      return;
    }
    const uint8_t* luw = first.header().LuwId;
    uint8_t luwId[8];
    std::memcpy(luwId, luw, sizeof luwId);
    const uint32_t seq = Get(reinterpret_cast<const rfpMSH*>(first.data())->SeqNumber);
    if (Collect(first, message) != 0) return;
    auto* xqh = reinterpret_cast<YKXQH*>(message->data());
    needsSync = def.NonPersistentMsgSpeed != rrxNPMSPEED_FAST || xqh->msgDesc.persistence == YKPER_PERSISTENT;

    if (pendingReset != 0) sync.LastSeqNumber = 0;
    const uint32_t expected = SequenceAfter(sync.CurrentSeqNumber, &pendingReset, def.SeqNumberWrap);
    if (seq == 0 || seq != expected) {
      // With one message a batch, the last message again was delivered.
      if (def.BatchSize == 1 && seq != 0 && seq == sync.CurrentSeqNumber) return;
      RecordError(&work->Error, rrcE_MSG_SEQUENCE_ERROR, seq, expected, channel.c_str());
      return;
    }
    sync.CurrentSeqNumber = seq;
    if (needsSync) ++sync.MsgIdCount;
    std::memcpy(sync.CurrentLuwId, luwId, sizeof luwId);
    bool isList = false;
    if (!LocalHeaders(message, &isList)) {
      CountMessage(session, static_cast<uint32_t>(NowMs() / 1000));
      return;
    }
    if (exits::HasExits(session, rriEXIT_KIND_MESSAGE)) {
      uint32_t length = static_cast<uint32_t>(message->size());
      int32_t feedback = 0;
      if (exits::RunMessageExits(work, message, 0, &length, def.MaxMsgLength, &feedback) != 0) return;
      message->resize(length);
      xqh = reinterpret_cast<YKXQH*>(message->data());
      isList = std::memcmp(xqh->msgDesc.format, YKFMT_DIST_HEADER, 8) == 0;
      if (feedback != 0) {
        rriAddDLQMessage(work, xqh->remoteQMgrName, xqh->remoteQName, &xqh->msgDesc, message->data() + rfpXQH_LENGTH,
                         length - rfpXQH_LENGTH, feedback, needsSync ? 1 : 0);
        CountMessage(session, static_cast<uint32_t>(NowMs() / 1000));
        return;
      }
    } else {
      // Without a message exit the user id is kept in lower case.
      for (char& c : xqh->msgDesc.userId) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    if (!(needsSync && (batchFailed || rrxIsErrorOrSevere(work->Error.ReturnCode)))) {
      if (const int32_t refused = RefusedDescriptorReason(xqh->msgDesc); refused != 0) {
        // A partner's message whose own descriptor no put takes, its
        // dead-letter put included: kept, it would fail the batch each time
        // the partner sent it again. It goes to the dead-letter queue whole,
        // as a transmission message, with the refusal's reason.
        YKMD whole = MakeDefaultYKMD();
        std::memcpy(whole.format, YKFMT_XMIT_Q_HEADER, sizeof whole.format);
        whole.persistence = needsSync ? YKPER_PERSISTENT : YKPER_NOT_PERSISTENT;
        rriAddDLQMessage(work, xqh->remoteQMgrName, xqh->remoteQName, &whole, message->data(),
                         static_cast<uint32_t>(message->size()), refused, needsSync ? 1 : 0);
      } else if (isList) {
        rriAddMessageList(work, message->data(), static_cast<uint32_t>(message->size()), rriPUTAUT_CHANNEL);
      } else {
        rriAddMessage(work, 1, 1, xqh->remoteQMgrName, xqh->remoteQName, &xqh->msgDesc,
                      message->data() + rfpXQH_LENGTH, static_cast<uint32_t>(message->size()) - rfpXQH_LENGTH,
                      rriPUTAUT_CHANNEL, needsSync ? 1 : 0, message->data(), 0, 0);
      }
    }
    CountMessage(session, static_cast<uint32_t>(NowMs() / 1000));
  }

  // Brings the headers in front of a message's data ("YKH" formats) into
  // this side's encoding and CCSID, and tells whether it is a list message.
  // False when the message went to the dead-letter queue instead: an
  // extension that cannot be converted with 2248, a distribution header
  // that cannot be read whole with 271 (its destinations are unknown).
  bool LocalHeaders(std::vector<uint8_t>* message, bool* isList) {
    auto* xqh = reinterpret_cast<YKXQH*>(message->data());
    uint8_t* data = message->data() + rfpXQH_LENGTH;
    const uint32_t dataLength = static_cast<uint32_t>(message->size()) - rfpXQH_LENGTH;
    *isList = std::memcmp(xqh->msgDesc.format, YKFMT_DIST_HEADER, 8) == 0;
    if (std::memcmp(xqh->msgDesc.format, "YKH", 3) != 0) return true;
    // A CCSID of 0 names the queue manager's own: nothing to convert.
    if (xqh->msgDesc.codedCharSetId == 0) return true;
    uint32_t distResult = 0;
    uint32_t extResult = 0;
    rriConvertMsgHdrs(work, &session->Conversion, xqh, data, dataLength, rfpENCODING_NATIVE,
                      session->Conversion.LocalCcsid, &distResult, &extResult);
    if (distResult == 0 && extResult == 0) return true;
    // The dead-letter put below deals with the message, so a code the
    // conversion recorded (a CCSID the code-page service does not know) is
    // shown and cleared: left standing it would fail the batch, which the
    // partner would send again and again, and it would hide a failure of
    // the dead-letter put itself.
    if (work->Error.ReturnCode != 0) ReportAndGoOn(work, kDisplay);
    const uint32_t sync = needsSync ? 1 : 0;
    if (extResult != 0) {
      rriAddDLQMessage(work, xqh->remoteQMgrName, xqh->remoteQName, &xqh->msgDesc, data, dataLength,
                       YKRC_MDE_ERROR, sync);
      return false;
    }
    YKMD whole = xqh->msgDesc;
    std::memcpy(whole.format, YKFMT_XMIT_Q_HEADER, sizeof whole.format);
    rriAddDLQMessage(work, nullptr, nullptr, &whole, message->data(), static_cast<uint32_t>(message->size()),
                     rriREASON_NOT_XMIT_MESSAGE, sync);
    return false;
  }
};

// Gets the next message of the transmission queue into the sender's
// buffer. With conversion the descriptor asks for the partner's encoding
// and CCSID.
void GetFromTransmissionQueue(Sender& sender, YKMD* descriptor, YKGMO* options, int32_t* length,
                              int32_t* completion, int32_t* reason) {
  *descriptor = MakeDefaultYKMD();
  if ((options->options & YKGMO_CONVERT) != 0) {
    descriptor->encoding = static_cast<int32_t>(sender.session->PartnerEncodingValue);
    descriptor->codedCharSetId = sender.session->Conversion.PartnerCcsid;
  }
  forwarded::Get(sender.work->Hconn, sender.session->XmitQ, descriptor, options,
                 static_cast<int32_t>(sender.Room()), sender.Message(), length, completion, reason);
}

bool IsTransmissionMessage(const uint8_t* message, uint32_t length) {
  const auto* xqh = reinterpret_cast<const YKXQH*>(message);
  return length >= rfpXQH_LENGTH && std::memcmp(xqh->eyeCatcher, "XQH ", 4) == 0 &&
         std::memcmp(xqh->msgDesc.eyeCatcher, "MD  ", 4) == 0;
}

// Why a message got from the transmission queue cannot be sent (0 when it
// can): it is no transmission message, or the descriptor it carries is one
// the partner's queue manager refuses for every put, its dead-letter put
// included, so that the message would come back in every batch and hold
// up the queue behind it.
int32_t UnsendableReason(const uint8_t* message, uint32_t length) {
  if (!IsTransmissionMessage(message, length)) return rriREASON_NOT_XMIT_MESSAGE;
  return RefusedDescriptorReason(reinterpret_cast<const YKXQH*>(message)->msgDesc);
}

// Puts a message got from the transmission queue (`length` bytes in the
// sender's buffer) on the dead-letter queue with `reason`: a transmission
// message as its own descriptor and data with the destination of its
// header, anything else (or one whose own descriptor would be refused)
// whole with the get's descriptor. 0 or the put's code.
uint32_t DeadLetterGot(Sender& sender, YKMD& got, uint32_t length, int32_t reason, uint32_t sync) {
  uint8_t* message = sender.Message();
  if (UnsendableReason(message, length) != 0) {
    return rriAddDLQMessage(sender.work, nullptr, nullptr, &got, message, length, reason, sync);
  }
  auto* xqh = reinterpret_cast<YKXQH*>(message);
  return rriAddDLQMessage(sender.work, xqh->remoteQMgrName, xqh->remoteQName, &xqh->msgDesc,
                          message + rfpXQH_LENGTH, length - rfpXQH_LENGTH, reason, sync);
}

// Sends a transmission message got into the sender's buffer (`bytes`
// long): through the message exits, or else with its user id in upper
// case, then as segments. `*endsBatch` is set when it ends the batch. 0 or the send's
// code.
uint32_t SendGotMessage(Sender& sender, YKMD& got, uint32_t getSync, uint32_t bytes, bool* endsBatch) {
  if (exits::HasExits(sender.session, rriEXIT_KIND_MESSAGE)) {
    int32_t feedback = 0;
    if (uint32_t rc = exits::RunMessageExits(sender.work, &sender.buffer, kMshLength, &bytes,
                                             sender.def.MaxMsgLength, &feedback)) {
      return rc;
    }
    if (feedback != 0) {
      *endsBatch = sender.session->BatchGets >= sender.batch;
      return DeadLetterGot(sender, got, bytes, feedback, getSync);
    }
  } else {
    for (char& c : reinterpret_cast<YKXQH*>(sender.Message())->msgDesc.userId) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  const auto* xqh = reinterpret_cast<const YKXQH*>(sender.Message());
  const bool needsSync =
      sender.def.NonPersistentMsgSpeed != rrxNPMSPEED_FAST || xqh->msgDesc.persistence == YKPER_PERSISTENT;
  // A record lists at most rrxSyncMaxMsgIds ids, whatever the batch size.
  *endsBatch = sender.session->BatchGets >= sender.batch ||
               (needsSync && sender.sync.MsgIdCount + 1 >= rrxSyncMaxMsgIds);
  return sender.SendMessage(bytes, got.msgId, needsSync, *endsBatch);
}

}  // namespace

extern "C" {

uint32_t rriSendData(rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionSendData, __FILE__);
  rriSession* session = SessionOf(work);
  const rrxChannelDef& def = session->Definition.Def;
  rriInitDistList(work, def.XmitQName, 1);
  Sender sender{work, session, def, session->StatusEntry->Status.Sync, {}, 0, session->Definition.PendingResetSeq};
  sender.batch = std::clamp<uint32_t>(def.BatchSize, 1, rrxSyncMaxMsgIds);
  // The negotiated message length with its transmission-queue header, and
  // never less than one segment.
  sender.fits = std::max(session->MaxSegment, kMshLength + rfpXQH_LENGTH + def.MaxMsgLength);
  sender.Ready();
  session->BatchGets = 0;
  session->BatchMessages = 0;
  const uint32_t disc = def.DiscInterval * 1000;
  const uint32_t heartbeat = def.HeartbeatInterval * 1000;
  const uint32_t batchInterval = def.BatchInterval;
  const bool fast = def.NonPersistentMsgSpeed == rrxNPMSPEED_FAST;
  const std::string channel = ChannelName(session);
  const std::string queue(def.XmitQName, sizeof def.XmitQName);
  const std::string qmgr(work->QMgrName, sizeof work->QMgrName);
  const bool convert = def.DataConversion == 1;
  // The get's options, made once for the channel; only the wait changes.
  YKGMO getOptions = MakeDefaultYKGMO();
  getOptions.options = YKGMO_FAIL_IF_QUIESCING | (fast ? YKGMO_SYNCPOINT_IF_PERSISTENT : YKGMO_SYNCPOINT) |
                       (convert ? YKGMO_CONVERT : 0u);
  bool reopened = false;
  uint32_t waited = 0;
  bool waitBit = true;
  uint64_t firstMs = 0;
  uint64_t latestMs = 0;
  bool stop = false;

  while (!stop && !Closing(session)) {
    bool endBatch = false;
    bool heartbeatDue = false;
    int32_t wait = 0;
    if (waitBit) {
      wait = GetWait(disc, heartbeat, batchInterval, waited, session->BatchGets != 0, firstMs, latestMs);
      // Idle without heartbeats, the wait is cut into looks at the partner;
      // a heartbeat does the looking where there is one.
      const bool watched = heartbeat == 0 && session->BatchGets == 0;
      if (watched && (wait == kUnlimited || wait > kIdleLookMs)) {
        if (disc != 0) waited += kIdleLookMs;
        wait = kIdleLookMs;
      } else if (wait != kUnlimited) {
        waited += static_cast<uint32_t>(wait);
      }
    }
    YKMD descriptor;
    YKGMO options = getOptions;
    options.options |= waitBit ? YKGMO_WAIT : 0u;
    options.waitInterval = wait;
    int32_t length = 0;
    int32_t completion = 0;
    int32_t reason = 0;
    sender.Ready();
    GetFromTransmissionQueue(sender, &descriptor, &options, &length, &completion, &reason);
    if (completion == YKCC_WARNING && reason == YKRC_TRUNCATED_MSG_FAILED) {
      // Longer than the channel takes (dead-lettered below) or grown by its
      // conversion: got again into a buffer that holds it.
      sender.buffer.resize(kMshLength + static_cast<uint32_t>(length));
      options.options &= ~YKGMO_WAIT;
      GetFromTransmissionQueue(sender, &descriptor, &options, &length, &completion, &reason);
    }
    // A message whose own descriptor names no format has nothing to convert.
    if (convert && completion == YKCC_WARNING && reason == YKRC_FORMAT_ERROR &&
        static_cast<uint32_t>(length) >= rfpXQH_LENGTH &&
        std::memcmp(reinterpret_cast<const YKXQH*>(sender.Message())->msgDesc.format, "        ", 8) == 0) {
      completion = YKCC_OK;
    }
    if (completion != YKCC_FAILED || (reason != YKRC_HOBJ_ERROR && reason != YKRC_OBJECT_CHANGED)) {
      reopened = false;
    }
    if (completion == YKCC_OK) {
      waited = 0;
      if (batchInterval == 0) {
        waitBit = false;
      } else {
        latestMs = NowMs();
        if (session->BatchGets == 0) firstMs = latestMs;
      }
      ++session->BatchGets;
      auto* xqh = reinterpret_cast<YKXQH*>(sender.Message());
      const uint32_t bytes = static_cast<uint32_t>(length);
      // The get's own unit of work holds a dead-letter put of the message.
      const uint32_t getSync = !fast || descriptor.persistence == YKPER_PERSISTENT ? 1 : 0;
      if (const int32_t unsendable = UnsendableReason(sender.Message(), bytes); unsendable != 0) {
        uint32_t isDlq = 0;
        if (rriIsQtheDlq(work, def.XmitQName, &isDlq) != 0) break;
        if (isDlq != 0) {
          // Dead-lettering it would put it back where it came from.
          RecordError(&work->Error, rrcE_NOT_XMIT_MESSAGE, 0, 0, channel.c_str());
          break;
        }
        if (DeadLetterGot(sender, descriptor, bytes, unsendable, getSync) != 0) break;
        endBatch = session->BatchGets >= sender.batch;
      } else if ((session->SessionCapabilities & kDistributionLists) == 0 &&
                 std::memcmp(xqh->msgDesc.format, YKFMT_DIST_HEADER, 8) == 0) {
        // The partner takes no lists: the message becomes one per
        // destination on this queue, sent in later batches.
        if (rriExpandMsgList(work, &descriptor, sender.Message(), bytes) != 0) break;
        endBatch = true;
      } else if (bytes - rfpXQH_LENGTH > def.MaxMsgLength) {
        if (DeadLetterGot(sender, descriptor, bytes, YKRC_MSG_TOO_BIG_FOR_CHANNEL, getSync) != 0) break;
        endBatch = session->BatchGets >= sender.batch;
      } else {
        if (SendGotMessage(sender, descriptor, getSync, bytes, &endBatch) != 0) break;
      }
    } else if (completion == YKCC_WARNING && reason >= YKRC_FORMAT_ERROR && reason <= YKRC_CONVERTED_MSG_TOO_BIG) {
      // Got, but not converted for the partner: it cannot be sent.
      waited = 0;
      rriEvent(kEventConversionError, static_cast<uint32_t>(reason), def.ChannelName, descriptor.format, work);
      uint32_t isDlq = 0;
      if (rriIsQtheDlq(work, def.XmitQName, &isDlq) != 0) break;
      if (isDlq != 0) {
        // Dead-lettered, it would be got again from this queue behind one
        // more header, and again, until it no longer fit: the channel
        // stops and the message stays as it was.
        RecordError(&work->Error, rrcE_YKGET_FAILED, static_cast<uint32_t>(reason), 0, queue.c_str(),
                    qmgr.c_str());
        break;
      }
      if (DeadLetterGot(sender, descriptor, static_cast<uint32_t>(length), reason, 1) != 0) {
        rrxReportError(Pool(work), &work->Error, kDisplay);
        RecordError(&work->Error, rrcE_YKGET_FAILED, static_cast<uint32_t>(reason), 0, queue.c_str(),
                    qmgr.c_str());
        break;
      }
      ++session->BatchGets;
      endBatch = session->BatchGets >= sender.batch;
    } else if (completion == YKCC_WARNING) {
      RecordError(&work->Error, rrcE_YKGET_FAILED, static_cast<uint32_t>(reason), 0, queue.c_str(), qmgr.c_str());
      break;
    } else {
      switch (reason) {
        case YKRC_HOBJ_ERROR:
        case YKRC_OBJECT_CHANGED:
          // The handle is no longer good: the queue is opened again, once
          // for this get.
          if (reopened) {
            RecordError(&work->Error, rrcE_YKGET_FAILED, static_cast<uint32_t>(reason), 0, queue.c_str(),
                        qmgr.c_str());
            stop = true;
            break;
          }
          reopened = true;
          if (ReopenTransmissionQueue(work, session) != 0) stop = true;
          break;
        case YKRC_GET_INHIBITED:
          if (rrxGetTerminate() == 0 && session->StatusEntry->Status.StopRequested == 0) {
            RecordError(&work->Error, rrcE_TRANS_Q_INHIBITED, 0, 0, queue.c_str());
          }
          SetEntryState(session, rrxCS_CLOSING);
          break;
        case YKRC_NO_MSG_AVAILABLE:
          if (!waitBit) {
            endBatch = session->BatchGets != 0;
            waitBit = true;
          } else if (disc == 0 || waited < disc) {
            if (session->BatchGets != 0) {
              endBatch = true;
            } else if (heartbeat != 0) {
              heartbeatDue = true;
            } else {
              stop = PartnerEndedIdleChannel(work, session, channel);
            }
          } else {
            RecordError(&work->Error, rrcI_DISCINTERVAL_EXPIRED, 0, 0, channel.c_str());
            stop = true;
          }
          break;
        case YKRC_Q_MGR_QUIESCING:
          RecordError(&work->Error, rrcI_QM_TERMINATING, 0, 0, channel.c_str());
          endBatch = session->BatchGets != 0;
          stop = true;
          break;
        default:
          RecordError(&work->Error, rrcE_YKGET_FAILED, static_cast<uint32_t>(reason), 0, queue.c_str(),
                      qmgr.c_str());
          stop = true;
          break;
      }
    }
    if (rrxIsErrorOrSevere(work->Error.ReturnCode)) break;
    if (endBatch || heartbeatDue) {
      if (sender.EndBatch(heartbeatDue) != 0) break;
      // An idle channel does not keep the buffer of a long message.
      if (heartbeatDue) std::vector<uint8_t>().swap(sender.buffer);
      waitBit = true;
    }
  }
  if (session->BatchGets != 0 && !rrxIsErrorOrSevere(work->Error.ReturnCode)) sender.EndBatch(false);
  // An unconfirmed batch goes back to the transmission queue; its record
  // stays in doubt for the next start to settle with the partner.
  if (rrxIsErrorOrSevere(work->Error.ReturnCode)) rriRollback(work);
  return traced.Return(work->Error.ReturnCode);
}

uint32_t rriReceiveData(rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionReceiveData, __FILE__);
  rriSession* session = SessionOf(work);
  Receiver receiver{work, session, session->Definition.Def, session->StatusEntry->Status.Sync,
                    ChannelName(session), session->Definition.PendingResetSeq};
  rrxErrorBlock saved = work->Error;
  rriInitDistList(work, nullptr, 0);
  bool& batchFailed = receiver.batchFailed;
  std::vector<uint8_t> message;
  for (;;) {
    if (!AwaitPartnerOrStop(work, session)) break;
    ReceivedSegment segment;
    if (ReceiveConverted(work, session, &segment) != 0) break;
    receiver.confirm = false;
    receiver.needsSync = true;
    bool isMessage = false;
    const uint8_t type = segment.type();
    switch (type) {
      case rfpTST_RESYNCH: {
        const auto* resync = reinterpret_cast<const rfpResyncData*>(segment.data());
        const rrxChannelSync& sync = receiver.sync;
        const bool same = Get(resync->SeqNumber) == sync.LastSeqNumber &&
                          std::memcmp(resync->LuwId, sync.LastLuwId, sizeof sync.LastLuwId) == 0;
        Answer(work, session, rfpTST_STATUS_DATA, same ? 0 : rfpTCF_ERROR, sync.LastLuwId);
        break;
      }
      case rfpTST_RESET:
        receiver.pendingReset = Get(reinterpret_cast<const rfpResetData*>(segment.data())->SeqNumber);
        break;
      case rfpTST_MESSAGE_DATA:
        isMessage = true;
        receiver.Message(segment, &message);
        break;
      case rfpTST_STATUS_DATA:
        receiver.confirm = (segment.flags() & rfpTCF_CONFIRM_REQUEST) != 0;
        break;
      case rfpTST_SECURITY_DATA: {
        void* data = segment.data();
        rriAcceptSecurity(work, segment.length(), &data);
        break;
      }
      case rfpTST_PING_DATA:
        if (rrxGetTerminate() == 0) rrxSetTerminate(rrcI_NORMAL_CHANNEL_END);
        segment.data()[offsetof(rfpTSH, ControlFlags)] = 0;
        SendSegment(work, session, segment.data(), segment.length());
        session->Role = rriROLE_NONE;
        break;
      case rfpTST_HEARTBEAT: {
        message.clear();
        message.shrink_to_fit();
        uint8_t flags = 0;
        if (rrxGetTerminate() != 0) {
          session->StatusEntry->Status.StopRequested = 1;
          SetEntryState(session, rrxCS_CLOSING);
        }
        if (Closing(session)) flags = rfpTCF_REQUEST_CLOSE;
        Answer(work, session, rfpTST_HEARTBEAT, flags, segment.header().LuwId);
        break;
      }
      default:
        // A segment this loop does not take that asks for confirmation (the
        // initial data of a partner that negotiates again does) gets its
        // answer: the error, which ends the channel. Unanswered, both sides
        // would wait for each other.
        receiver.confirm = (segment.flags() & rfpTCF_CONFIRM_REQUEST) != 0;
        receiver.ProtocolError(rfpERR_PROTOCOL_SEGMENT_TYPE, type);
        break;
    }
    if (work->Error.ReturnCode != 0) {
      if (isMessage && !receiver.needsSync && work->Error.ReturnCode != rrcE_MSG_SEQUENCE_ERROR) {
        // A message outside syncpoint that failed is reported; the batch
        // goes on.
        ReportAndGoOn(work, kDisplay);
      } else if (rrxIsErrorOrSevere(work->Error.ReturnCode)) {
        if (!batchFailed) saved = work->Error;
        batchFailed = true;
        SetEntryState(session, rrxCS_CLOSING);
      }
    }
    if (session->Role == rriROLE_NONE || (segment.flags() & rfpTCF_CLOSE_CHANNEL) != 0) {
      if ((segment.flags() & rfpTCF_CLOSE_CHANNEL) != 0) {
        // The partner's close is its turn's end: nothing goes back.
        session->SendTurn = 0;
        rriStatusToRc(work, segment.length(), segment.data());
      }
      break;
    }
    if (receiver.confirm) {
      if (batchFailed) work->Error = saved;
      if (rriConfirmAccept(work, &segment.header()) != 0 && !batchFailed) break;
      if (batchFailed) break;
    }
  }
  if (batchFailed) work->Error = saved;
  // A batch that was not confirmed is this side's to back out.
  if (rrxIsErrorOrSevere(work->Error.ReturnCode) || session->StatusEntry->Status.Sync.MsgIdCount != 0) {
    rriRollback(work);
  }
  return traced.Return(work->Error.ReturnCode);
}

}  // extern "C"
