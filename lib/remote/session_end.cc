// The end of a session: the channel-stopped event, the back-out of
// unconfirmed work, the close to the partner, the conversation, the
// completion message, the queues, the status entry and the session record.
#include <cstring>

#include "lib/client/transport_binding.h"
#include "lib/common/services/mutex_table.h"
#include "lib/remote/agent_steps.h"
#include "lib/remote/batch.h"
#include "lib/remote/channel_events.h"
#include "lib/remote/completion_message.h"
#include "lib/remote/error_block.h"
#include "lib/remote/exits.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/status_table.h"
#include "yk/ykapi.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

enum : uint16_t { kFunctionFreeSess = 40 };

// Tells the partner that the channel closes, with the work area's error.
uint32_t SendClose(rrxWorkArea* work, rriSession* session) {
  rfpStatusData close;
  std::memset(&close, 0, sizeof close);
  FillHeader(&close.Tsh, rfpTST_STATUS_DATA, rfpTCF_CLOSE_CHANNEL, nullptr, session->Conversion.LocalCcsid);
  uint32_t length = rfpTSH_LENGTH;
  // Without an error the close is the bare header. With one, rriRcToStatus gets the length by
  // address, so that the status data it adds can go out too.
  if (work->Error.ReturnCode != 0) {
    close.Tsh.ControlFlags |= rfpTCF_ERROR;
    rriRcToStatus(work, &length, &close);
  }
  return SendSegment(work, session, &close, length);
}

// Whether the partner's connection is gone: the program's stop word says
// so, or the agent's own transport found it closed.
bool ConnectionLost(const rrxWorkArea* work, const rriSession* session) {
  if (rrxGetTerminate() == rrcE_CONNECTION_CLOSED || work->Error.ReturnCode == rrcE_CONNECTION_CLOSED) return true;
  const ccxConv* conv = session->Conversation;
  return conv != nullptr && conv->ErrorBlock != nullptr && conv->ErrorBlock->ReturnCode == rrcE_CONNECTION_CLOSED;
}

}  // namespace

// Carries on after a failed step and returns the first nonzero code noted, so that one failure
// does not keep the remaining resources from being released. The results of the rollback and of
// the queue close are not among the codes noted.
extern "C" uint32_t rriFreeSess(const char* channelName, rrxWorkArea* work, uint32_t* initiatorTookMessage) {
  TracedOperation traced(kComponentRemote, kFunctionFreeSess, __FILE__);
  *initiatorTookMessage = 0;
  rriSession* session = SessionOf(work);
  const uint32_t type = session != nullptr ? session->Definition.Def.ChannelType : 0;
  const bool connectionChannel = type == rrxCT_CLIENT_CONNECTION || type == rrxCT_SERVER_CONNECTION;
  const bool named = channelName != nullptr && !Field(channelName, 20).empty();
  // Without a session the type is 0, which counts as no connection channel, so a named channel
  // still gets its event before the early return.
  if (named && !connectionChannel) rriEvent(kEventChannelStopped, 0, channelName, nullptr, work);
  if (session == nullptr) return traced.Return(0);
  uint32_t first = 0;
  auto note = [&first](uint32_t rc) {
    if (first == 0) first = rc;
  };
  rriRollback(work);
  // Taken once, before ccxFreeConv: the conversation's error block is one of the sources, and the
  // answer is needed again after the conversation is gone.
  const bool connectionLost = ConnectionLost(work, session);

  if (session->Conversation != nullptr) {
    // A received segment sets SendTurn and a sent one clears it, so the close goes out only while
    // it is this side's turn to send.
    if (session->SendTurn != 0 && !connectionLost && session->Role != rriROLE_NONE) {
      note(SendClose(work, session));
    }
    if (session->StatusEntry != nullptr) session->StatusEntry->Conversation = 0;
    note(ccxFreeConv(session->Conversation, &session->TransportWord));
    session->Conversation = nullptr;
  }
  note(rriTermExits(work));
  if (rrxStatusEntry* entry = session->StatusEntry) {
    if (entry->Status.StopRequested != 0) {
      RecordError(&work->Error, rrcI_CHANNEL_CLOSED, 0, 0, ChannelName(session).c_str());
      entry->Status.StopRequested = 0;
    }
    const uint8_t state = entry->Status.State;
    // Disabled, retry and starting outlive the session; whatever else the entry held becomes
    // closing.
    if (state != rrxCS_DISABLED && state != rrxCS_RETRY && state != rrxCS_STARTING) {
      entry->Status.State = rrxCS_CLOSING;
    }
  }
  if (connectionLost) {
    RecordError(&work->Error, rrcE_CONNECTION_CLOSED, 0, 0, ChannelName(session).c_str(), "TCP/IP");
  }
  // Unlike the event above, this leaves out client connections alone: a named server connection
  // raises no event but does reach rriWriteCompMsg.
  if (type != rrxCT_CLIENT_CONNECTION && named) {
    note(rriWriteCompMsg(work, channelName, initiatorTookMessage));
  }
  if (session->Sync != nullptr) {
    note(rrxCloseSync(session->Sync, work));
    session->Sync = nullptr;
  }
  if (session->SyncBuffer != nullptr) {
    xcsFreeMem(kComponentRemote, session->SyncBuffer);
    session->SyncBuffer = nullptr;
  }
  // The value -1 marks either handle as absent, so a work area without a connection skips the
  // close.
  if (session->XmitQ != -1 && work->Hconn != -1) {
    int32_t completion = 0;
    int32_t reason = 0;
    YKHOBJ object = session->XmitQ;
    YKCLOSE(work->Hconn, &object, YKCO_NONE, &completion, &reason);
    session->XmitQ = -1;
  }
  if (rrxStatusEntry* entry = session->StatusEntry) {
    entry->Status.Running = 0;
    rriDeleteStatusEntry(entry, work);
    // A client connection's entry is the session's own memory, never in
    // the table.
    if (entry->Status.Def.Def.ChannelType == rrxCT_CLIENT_CONNECTION) xcsFreeMem(kComponentRemote, entry);
    session->StatusEntry = nullptr;
  }
  // Comes after the entry's removal, because the entry of other channel types lies in this table.
  if (work->StatusTable != nullptr) rrxReleaseStatusTable(work);
  // Last, because the steps above work through the record. It also clears work->Session, so a
  // later call finds no session and returns early.
  FreeSessionRecord(work);
  return traced.Return(first);
}
