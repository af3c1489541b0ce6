// The responding side of the session negotiation: find the channel the
// partner names, check that the types fit, and answer each proposal with a
// counter-proposal or with acceptance.
#include <algorithm>
#include <cstring>
#include <string>

#include "lib/client/transport_binding.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/os/thread.h"
#include "lib/remote/agent_steps.h"
#include "lib/remote/channel_def_file.h"
#include "lib/remote/channel_def_forms.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/status_table.h"
#include "yk/ykapi.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

enum : uint16_t { kFunctionAcceptSess = 31 };

constexpr int kRequesterClaimAttempts = 5;
// How long the partner of a running receiving channel must stay silent
// before a new conversation from its address takes the channel over.
constexpr int kSilentPartnerSeconds = 10;
// How long the old agent's program may take to end once asked to stop.
constexpr int kTakeOverEndMs = 10000;
constexpr int kTakeOverStepMs = 100;

// Connects the work area to its queue manager for the partner's first
// segment: a client that asks for it gets the plain connect.
uint32_t Connect(rrxWorkArea* work, const uint8_t* first, uint32_t length) {
  const uint8_t flags = length > 33 ? first[33] : 0;
  return ConnectWorkArea(work, (flags & 0x20) != 0 && (flags & 0x80) == 0);
}

// The role of the local channel type against the partner's flags, or
// rriROLE_NONE when they do not fit.
uint8_t RoleFor(uint32_t localType, uint8_t partnerFlags) {
  const bool requester = (partnerFlags & 0x08) != 0;
  const bool client = (partnerFlags & 0x20) != 0;
  if (client) return localType == rrxCT_SERVER_CONNECTION ? rriROLE_SERVER_CONNECTION : rriROLE_NONE;
  switch (localType) {
    case rrxCT_SENDER: return requester ? rriROLE_SENDER : rriROLE_NONE;
    case rrxCT_SERVER: return requester ? rriROLE_SERVER : rriROLE_NONE;
    case rrxCT_RECEIVER: return requester ? rriROLE_NONE : rriROLE_RECEIVER;
    case rrxCT_REQUESTER: return requester ? rriROLE_NONE : rriROLE_REQUESTER;
    default: return rriROLE_NONE;
  }
}

// Reads the definition of the channel the partner named into the session.
uint32_t ReadDefinition(rrxWorkArea* work, rriSession* session, const char* name) {
  if (work->StatusTable == nullptr) {
    if (uint32_t rc = rrxAccessStatusTable(1, work)) return rc;
  }
  return ReadWholeDefinition(work, 2, name, &session->Definition);
}

// Ends a receiving channel's agent that still runs on a conversation from
// the same address as this one while its partner sends nothing: the partner
// started the channel again after it lost its side of the old conversation,
// which stays open (a half-open connection, a relay that keeps it) and would
// refuse every new start. The old agent is asked to stop (it looks at least
// once a second while it waits for its partner) and this claim goes on once
// its program has ended. A partner that sends anything meanwhile is live:
// its channel stays, and the claim is refused as before. The old agent
// often ends by itself meanwhile (its partner's process was killed, and
// the closed connection reaches it a moment after the new one came, later
// still on a loaded machine); that is an end as well, found at once or at
// any look, and the claim goes on. True when the old agent ended.
bool EndSilentNamesake(rrxWorkArea* work, const rrxChannelDef& def) {
  if (def.ChannelType != rrxCT_RECEIVER && def.ChannelType != rrxCT_REQUESTER) return false;
  rrxStatusHandle* handle = nullptr;
  if (rrxAccessStatusEntry(def.ChannelName, &handle, work) != 0) return false;
  rrxChannelStatus& status = handle->Entry->Status;
  const uint32_t pid = status.Sync.ProcessId;
  auto gone = [&] { return status.Running == 0 || status.Sync.ProcessId != pid || xcsCheckProcess(pid) != 0; };
  bool ended = false;
  if (pid == 0 || gone()) {
    ended = true;
  } else if (std::memcmp(status.Def.Def.ConnectionName, def.ConnectionName, sizeof def.ConnectionName) == 0) {
    const uint32_t received = status.Sync.SegmentsReceived;
    bool silent = true;
    for (int second = 0; silent && !ended && second < kSilentPartnerSeconds; ++second) {
      yk::os::SleepMilliseconds(1000);
      ended = gone();
      silent = status.Sync.SegmentsReceived == received;
    }
    if (silent && !ended) {
      status.StopRequested = 1;
      for (int waited = 0; waited < kTakeOverEndMs && xcsCheckProcess(pid) == 0; waited += kTakeOverStepMs) {
        yk::os::SleepMilliseconds(kTakeOverStepMs);
      }
      ended = xcsCheckProcess(pid) != 0;
    }
  }
  rrxReleaseStatusEntry(handle, work);
  return ended;
}

// Claims the status entry; a requester's own initiating side may still
// hold it for a moment while it calls back, and a receiving channel's
// silent agent of an earlier conversation from the same partner gives way.
uint32_t ClaimEntry(rrxWorkArea* work, rriSession* session) {
  const int attempts = session->Definition.Def.ChannelType == rrxCT_REQUESTER ? kRequesterClaimAttempts : 1;
  bool tookOver = false;
  for (int attempt = 1;; ++attempt) {
    rrxStatusEntry* entry = nullptr;
    uint32_t rc = rriAddStatusEntry(&session->Definition, 2, &entry, work);
    if (rc == 0) {
      session->StatusEntry = entry;
      return 0;
    }
    if (rc != rrcE_CHANNEL_IN_USE) return rc;
    if (attempt >= attempts) {
      if (tookOver || !EndSilentNamesake(work, session->Definition.Def)) return rc;
      tookOver = true;
    }
    ForgetError(work, rc);
    if (!tookOver) yk::os::SleepMilliseconds(1000);
  }
}

// What the first usable initial data settles: the channel, its role, its
// status entry, the conversation's place in both.
uint32_t LearnChannel(rrxWorkArea* work, rriSession* session, const rfpID& id, char* channelName) {
  char name[21] = {};
  std::memcpy(name, id.ChannelName, 20);
  std::memcpy(channelName, name, sizeof name);
  if (uint32_t rc = ReadDefinition(work, session, name)) return rc;
  rrxChannelDef& def = session->Definition.Def;
  ccxConv* conv = session->Conversation;
  // The connection keys a sending channel's sync record, and with it the
  // sequence numbers it sends. A server that has a partner address of its
  // own keeps it, so that it numbers on from the same record whichever side
  // started it; other channels take the address the partner came from.
  const bool ownAddress = def.ChannelType == rrxCT_SERVER &&
                          def.ConnectionName[0] != ' ' && def.ConnectionName[0] != '\0';
  if (!ownAddress) {
    std::memset(def.ConnectionName, ' ', sizeof def.ConnectionName);
    std::memcpy(def.ConnectionName, conv->PartnerAddress, strnlen(conv->PartnerAddress, sizeof conv->PartnerAddress));
  }
  std::memcpy(def.QMgrName, work->QMgrName, sizeof def.QMgrName);
  const uint8_t role = RoleFor(def.ChannelType, id.Flags);
  if (role == rriROLE_NONE) {
    return RecordError(&work->Error, rrcE_BAD_CHANNEL_TYPE, def.ChannelType, 0, ChannelName(session).c_str());
  }
  session->Role = role;
  // The entry first: opening the transmission queue enables its gets, and
  // a server whose start is refused (stopped, or running already) must
  // leave them as its stop or its running program set them.
  if (uint32_t rc = ClaimEntry(work, session)) return rc;
  if (role == rriROLE_SERVER) {
    if (uint32_t rc = OpenTransmissionQueue(work, session)) return rc;
  }
  AttachConversation(session, conv);
  if (def.MaxMsgLength == 0) def.MaxMsgLength = rriDEFAULT_MAX_MESSAGE_LENGTH;
  def.BatchSize = std::clamp<uint32_t>(def.BatchSize, 1, rriMAX_BATCH_SIZE);
  session->IdFlags = 0x05;
  return rriInitExits(&session->Definition, work);
}

// Checks a usable proposal against the local channel and turns every
// disagreement into a change of `reply`. True when something changed.
// Values no session can run with record a protocol error (`*rc`).
bool CheckProposal(rrxWorkArea* work, rriSession* session, const rfpID& id, rfpID* reply, bool* partnerAsked,
                   uint32_t* rc) {
  rrxChannelDef& def = session->Definition.Def;
  const bool serverConnection = def.ChannelType == rrxCT_SERVER_CONNECTION;
  bool changed = false;
  reply->ErrorFlags = 0;
  reply->AcceptedFlags = 0;
  if ((id.Flags & 0x10) != 0) *partnerAsked = true;

  const uint32_t size = Get(id.TransmissionSize);
  if (session->MaxSegment < size) {
    reply->ErrorFlags |= 0x04;
    Set(reply->TransmissionSize, session->MaxSegment);
    changed = true;
  } else if (size < rriMIN_TRANSMISSION_SIZE) {
    *rc = UnusableValue(work, session, size);
    return false;
  } else {
    session->MaxSegment = size;
  }
  if ((id.Flags & 0x04) != 0) {
    session->IdFlags |= 0x04;
  } else {
    session->IdFlags &= static_cast<uint8_t>(~0x04);
    def.MaxMsgLength = std::min(def.MaxMsgLength, session->MaxSegment - rriMESSAGE_OVERHEAD);
  }
  const uint8_t level = id.ProtocolLevel;
  if (level == 0) {
    *rc = UnusableValue(work, session, level);
    return false;
  }
  if (level > rriPROTOCOL_LEVEL) {
    reply->ErrorFlags |= 0x08;
    reply->ProtocolLevel = rriPROTOCOL_LEVEL;
    changed = true;
  } else if (level < session->NegotiatedLevel) {
    session->NegotiatedLevel = level;
  }
  const uint32_t length = Get(id.MaxMessageLength);
  if (def.MaxMsgLength < length) {
    reply->ErrorFlags |= 0x10;
    Set(reply->MaxMessageLength, def.MaxMsgLength);
    changed = true;
  } else {
    def.MaxMsgLength = length;
  }
  if (!serverConnection) {
    if ((id.Flags & 0x01) == 0) {
      reply->Flags |= 0x01;
      reply->AcceptedFlags |= 0x01;
      changed = true;
    }
    const uint32_t batch = Get(id.MaxBatchSize);
    if (batch == 0) {
      *rc = UnusableValue(work, session, batch);
      return false;
    }
    if (batch > def.BatchSize) {
      reply->ErrorFlags |= 0x20;
      Set(reply->MaxBatchSize, static_cast<uint16_t>(def.BatchSize));
      changed = true;
    } else {
      def.BatchSize = batch;
    }
    const uint32_t wrap = Get(id.SeqWrap);
    if (wrap != def.SeqNumberWrap) {
      *rc = RecordError(&work->Error, rrcE_MSGWRAP_DIFFERENT, def.SeqNumberWrap, wrap, ChannelName(session).c_str());
      return false;
    }
  } else if (def.SecurityExit[0] != ' ' && def.SecurityExit[0] != '\0' && (id.Flags & 0x40) == 0) {
    reply->Flags |= 0x40;
    reply->AcceptedFlags |= 0x40;
    changed = true;
  }
  if (session->NegotiatedLevel == 3) {
    session->Conversion.PartnerCcsid = Get(id.Ccsid);
    Set(reply->Ccsid, session->Conversion.LocalCcsid);
    reply->CapabilityErrors = 0;
    if ((id.Capabilities & 0x02) != 0 && def.NonPersistentMsgSpeed != rrxNPMSPEED_FAST) {
      reply->Capabilities &= static_cast<uint8_t>(~0x02);
      reply->CapabilityErrors |= 0x02;
      changed = true;
    }
    if ((id.Capabilities & 0x02) == 0) def.NonPersistentMsgSpeed = rrxNPMSPEED_NORMAL;
    if ((id.Capabilities & 0xF8) != 0) {
      reply->CapabilityErrors |= static_cast<uint8_t>(id.Capabilities & 0xF8);
      reply->Capabilities &= static_cast<uint8_t>(~0xF8);
      changed = true;
    }
    session->SessionCapabilities = static_cast<uint8_t>(reply->Capabilities & 0x02);
  } else {
    session->SessionCapabilities = 0;
    def.NonPersistentMsgSpeed = rrxNPMSPEED_NORMAL;
  }
  // A server connection keeps its heartbeat: its waiting gets send
  // heartbeats to the client.
  session->SessionCapabilities &= 0x02;
  if (!serverConnection) def.HeartbeatInterval = 0;
  return changed;
}

// The 28-byte acceptance of a proposal.
uint32_t BuildAcceptance(rriSession* session, rfpTSH* status) {
  const uint8_t* luw = session->StatusEntry != nullptr ? session->StatusEntry->Status.Sync.LastLuwId : nullptr;
  uint8_t flags = 0;
  if (session->Role == rriROLE_SENDER) {
    // The sender calls the requester back: this conversation ends here.
    flags = rfpTCF_CLOSE_CHANNEL;
    rrxSetTerminate(rrcI_NORMAL_CHANNEL_END);
  } else if (session->Role == rriROLE_SERVER) {
    flags = rfpTCF_REQUEST_ACCEPTED;
  }
  FillHeader(status, rfpTST_STATUS_DATA, flags, luw, session->Conversion.LocalCcsid);
  return sizeof *status;
}

// The exchange after the first segment; `first` is that segment.
uint32_t Negotiate(rrxWorkArea* work, rriSession* session, char* channelName, ReceivedSegment& segment) {
  bool known = false;
  bool partnerAsked = false;
  uint8_t previous[sizeof(rfpID)];
  uint32_t previousLength = 0;
  for (uint32_t proposals = 0;; ++proposals) {
    const std::string name = ChannelName(session);
    // Ten proposals answered without agreement: proposals that alternate
    // escape the identical-record check, so the count ends them.
    if (proposals == rriMAX_NEGOTIATION_SEGMENTS) {
      return RecordError(&work->Error, rrcE_BIND_FAILED, 0, 0, name.empty() ? nullptr : name.c_str());
    }
    if (proposals > 0) {
      if (uint32_t rc = segment.Receive(work, session)) return rc;
    }
    session->SendTurn = 1;
    if ((segment.flags() & rfpTCF_CLOSE_CHANNEL) != 0 || segment.type() != rfpTST_INITIAL_DATA) {
      session->Role = rriROLE_NONE;
      uint8_t order = 0;
      uint16_t ccsid = 0;
      if (segment.Foreign(session)) {
        if (uint32_t rc = segment.Convert(work, session, &order, &ccsid)) {
          return work->Error.ReturnCode != 0 ? work->Error.ReturnCode : rc;
        }
      }
      uint32_t rc = rriStatusToRc(work, segment.length(), segment.data());
      if (rc == 0) rc = RecordError(&work->Error, rrcE_BIND_FAILED, 0, 0, name.empty() ? nullptr : name.c_str());
      return rc;
    }
    bool usable = true;
    bool converted = false;
    uint8_t carriedOrder = rfpBYTE_ORDER_LITTLE;
    uint16_t carriedCcsid = session->Conversion.LocalCcsid;
    if (segment.Foreign(session)) {
      if (work->ChannelsConfig.Convert == 0) {
        usable = false;
      } else {
        const uint32_t rc = segment.Convert(work, session, &carriedOrder, &carriedCcsid);
        if (rc == 0) {
          converted = true;
          session->Conversion.PartnerCcsid = carriedCcsid;
          session->Conversion.PartnerEncoding = carriedOrder;
        } else if (rc == kConversionUnknownCcsid) {
          // Answered as a record this side cannot use; what the conversion
          // recorded about it is no failure of the session.
          usable = false;
          ForgetError(work, work->Error.ReturnCode);
          ForgetError(work, rc);
        } else {
          return rc;
        }
      }
    }
    const rfpID id = ReadInitialData(segment.data(), segment.length());
    if (usable) {
      session->Conversion.ConvertOnSend = converted && (id.Flags & 0x02) == 0 ? 1 : 0;
      if (!known) {
        session->PartnerEncodingValue = Get(id.Tsh.Encoding);
        if (uint32_t rc = LearnChannel(work, session, id, channelName)) return rc;
        known = true;
        CountReceived(session, segment.length());
      }
    }

    uint8_t reply[sizeof(rfpID)];
    const uint32_t recordLength = std::min<uint32_t>(segment.length(), sizeof reply);
    uint32_t replyLength = recordLength;
    bool changed = true;
    if (!usable) {
      std::memcpy(reply, segment.data(), recordLength);
      reply[offsetof(rfpID, ErrorFlags)] = 0x01;
      auto* header = reinterpret_cast<rfpTSH*>(reply);
      header->ByteOrder = rfpBYTE_ORDER_LITTLE;
      Set(header->Ccsid, session->Conversion.LocalCcsid);
      header->ControlFlags = rfpTCF_ERROR;
    } else {
      if (previousLength == recordLength && std::memcmp(previous, segment.data(), recordLength) == 0) {
        return RecordError(&work->Error, rrcE_BIND_FAILED, 0, 0, ChannelName(session).c_str());
      }
      std::memcpy(previous, segment.data(), recordLength);
      previousLength = recordLength;
      rfpID answer = id;
      uint32_t rc = 0;
      changed = CheckProposal(work, session, id, &answer, &partnerAsked, &rc);
      if (rc != 0) return rc;
      if (changed) {
        answer.Tsh.ControlFlags = rfpTCF_ERROR;
        answer.Tsh.ByteOrder = rfpBYTE_ORDER_LITTLE;
        Set(answer.Tsh.Encoding, rfpENCODING_NATIVE);
        Set(answer.Tsh.Ccsid, session->Conversion.LocalCcsid);
        std::memcpy(reply, &answer, recordLength);
      } else {
        replyLength = BuildAcceptance(session, reinterpret_cast<rfpTSH*>(reply));
        const bool serverConnection = session->Definition.Def.ChannelType == rrxCT_SERVER_CONNECTION;
        if (session->SecurityDone == 0 && !serverConnection &&
            (session->SecurityExit != nullptr || partnerAsked)) {
          const uint32_t security = rriInitSecurity(work, session->MaxSegment, nullptr, partnerAsked ? 1 : 0, 0);
          if (rrxIsErrorOrSevere(security)) return security;
          // A sender still ends this conversation to call the requester
          // back, even when the exchange already completed the negotiation:
          // the requester must not start receiving on it.
          const bool sender = session->Role == rriROLE_SENDER;
          if (security == rrcW_BIND_COMPLETE && !sender) return 0;
          reinterpret_cast<rfpTSH*>(reply)->ControlFlags = sender ? rfpTCF_CLOSE_CHANNEL : 0;
        }
      }
    }
    if (uint32_t rc = SendSegment(work, session, reply, replyLength)) return rc;
    if (!changed) return 0;
  }
}

uint32_t Complete(rrxWorkArea* work, rriSession* session) {
  PublishAgreedValues(session);
  ccxConv* conv = session->Conversation;
  const bool tcp = conv != nullptr && conv->TransportType == rrxTT_TCP;
  switch (session->Role) {
    case rriROLE_RECEIVER:
    case rriROLE_REQUESTER:
      if (tcp) conv->SetBuffers(conv, 0);
      session->SendTurn = 0;
      break;
    case rriROLE_SERVER:
      if (tcp) conv->SetBuffers(conv, 1);
      session->SendTurn = 1;
      if (session->SecurityDone == 0 && session->SecurityExit != nullptr) {
        const uint32_t rc = rriInitSecurity(work, session->MaxSegment, nullptr, 0, 0);
        if (rrxIsErrorOrSevere(rc)) return rc;
      }
      break;
    default:
      break;
  }
  // From here on the data flow passes the send and receive exits.
  session->SegmentExits = 1;
  SetEntryState(session, session->Role == rriROLE_NONE ? rrxCS_CLOSING : rrxCS_READY);
  return 0;
}

}  // namespace

extern "C" uint32_t rriAcceptSess(rrxWorkArea* work, char* channelName, ccxConv* conv) {
  TracedOperation traced(kComponentRemote, kFunctionAcceptSess, __FILE__);
  channelName[0] = '\0';
  rriSession* session = TakeSession(work);
  if (session == nullptr) return traced.Return(work->Error.ReturnCode);
  session->Conversion.Initiator = 0;
  session->Conversion.PartnerEncoding = rfpBYTE_ORDER_LITTLE;
  session->SendTurn = 0;
  session->Conversation = conv;
  session->MaxSegment = conv->MaxSegmentSize;
  session->Role = rriROLE_RECEIVER;
  session->NegotiatedLevel = rriPROTOCOL_LEVEL;

  ReceivedSegment first;
  uint32_t rc = first.Receive(work, session);
  if (rc == 0 && work->Hconn == -1) rc = Connect(work, first.data(), first.length());
  if (rc == 0) rc = InquireQueueManager(work, session, nullptr);
  if (rc == 0) rc = Negotiate(work, session, channelName, first);
  if (rc == 0) rc = Complete(work, session);
  if (rc != 0) SetEntryState(session, rrxCS_CLOSING, true);
  return traced.Return(rc);
}
