// The agreement around a batch: the sending side records the batch in its
// sync record before it asks for confirmation and marks it done once the
// partner confirmed; the receiving side records and commits the batch and
// answers. A sending side that starts with its last batch in doubt asks the
// partner how it ended. The sync records are keyed by the transmission
// queue, the channel name and, for a sender, the CONNAME of its definition;
// a receiver keys by its channel name alone, since the partner's address
// carries a new port on each connection.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/client/transport_binding.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/mutex_table.h"
#include "lib/remote/agent_steps.h"
#include "lib/remote/batch.h"
#include "lib/remote/error_block.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/message_put.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/sync_store.h"
#include "yk/ykqi.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

enum : uint16_t {
  kFunctionConfirm = 34,
  kFunctionConfirmAccept = 35,
  kFunctionCheckSync = 36,
  kFunctionResync = 59,
  kFunctionCommit = 66,
  kFunctionRollback = 67,
  kFunctionSaveChannelStatus = 116,
  kFunctionAccessSync = 128,
};

constexpr uint16_t kRecordLength = rrxSyncRecordBase;
// The part of the sync record the status entry keeps live and copies into
// the sending side's whole record before a write.
constexpr size_t kRecordHead = offsetof(rrxChannelSync, MsgIds);
// Write types of the sync store.
constexpr uint32_t kWriteConfirmed = 0;
constexpr uint32_t kWriteReceived = 2;
constexpr uint32_t kWriteInDoubt = 3;
constexpr uint32_t kWriteResolved = 4;

rrxChannelSync& LiveSync(rriSession* session) { return session->StatusEntry->Status.Sync; }

bool Receiving(const rriSession* session) {
  const uint32_t type = session->Definition.Def.ChannelType;
  return type == rrxCT_RECEIVER || type == rrxCT_REQUESTER;
}

// The commit text: side tag, channel name, the first 20 characters of the
// connection and the current unit of work.
std::string CommitText(rriSession* session) {
  const rrxChannelDef& def = session->Definition.Def;
  std::string text(Receiving(session) ? "ZYKRMRSA" : "ykchanru");
  text.append(def.ChannelName, sizeof def.ChannelName);
  text.append(def.ConnectionName, 20);
  char luw[17];
  const uint8_t* id = LiveSync(session).CurrentLuwId;
  std::snprintf(luw, sizeof luw, "%02X%02X%02X%02X%02X%02X%02X%02X", id[0], id[1], id[2], id[3], id[4], id[5],
                id[6], id[7]);
  return text + luw;
}

uint32_t NewLuwId(rrxWorkArea* work, rriSession* session) {
  uint8_t tag[8];
  const uint32_t rc = xcsGetUniqueTag(tag, static_cast<uint32_t>(work->Hpool > 0 ? work->Hpool : 0));
  if (rc != 0) return RecordError(&work->Error, rc);
  std::memcpy(LiveSync(session).CurrentLuwId, tag, sizeof tag);
  return 0;
}

// The key of this channel's sync record (336 bytes, number 0).
void FillKey(const rriSession* session, rrxSyncIndexRecord* key) {
  const rrxChannelDef& def = session->Definition.Def;
  std::memset(key, ' ', sizeof *key);
  key->MsgNumber = 0;
  std::memcpy(key->ChannelName, def.ChannelName, sizeof key->ChannelName);
  if (!Receiving(session)) {
    std::memcpy(key->XmitQName, def.XmitQName, sizeof key->XmitQName);
    std::memcpy(key->ConnectionName, def.ConnectionName, sizeof key->ConnectionName);
  }
}

// Marks the record in the status entry not in doubt, with no listed ids.
void MarkSettled(rrxChannelSync& sync) {
  sync.InDoubt = 'N';
  sync.Length = kRecordLength;
  sync.MsgIdCount = 0;
  sync.MsgIdBytes = 0;
}

// Writes the status entry's record head (with `length` bytes of the sending
// side's buffer when it lists ids).
uint32_t WriteRecord(rrxWorkArea* work, rriSession* session, uint32_t type) {
  rrxChannelSync& live = LiveSync(session);
  if (session->SyncBuffer == nullptr) return rrxWriteSync(session->Sync, &live, type, work);
  auto* whole = static_cast<rrxChannelSync*>(session->SyncBuffer);
  std::memcpy(whole, &live, kRecordHead);
  const uint32_t rc = rrxWriteSync(session->Sync, whole, type, work);
  // The number a new key was given stays with the entry, so that later
  // writes need not look the key up in the index again.
  if (live.MsgNumber == 0) live.MsgNumber = whole->MsgNumber;
  return rc;
}

// The header of a status or heartbeat segment this side answers or asks
// with.
void BareHeader(rriSession* session, void* segment, uint8_t type, uint8_t flags, const uint8_t* luw) {
  auto* header = static_cast<rfpTSH*>(segment);
  FillHeader(header, type, flags, luw, session->Conversion.LocalCcsid);
  rfpSetSegmentLength(*header, rfpTSH_LENGTH);
}

// Receives an answer of the partner into `answer`, converted to this
// side's byte order and CCSID.
uint32_t ReceiveAnswer(rrxWorkArea* work, rriSession* session, ReceivedSegment* answer) {
  if (uint32_t rc = AwaitAnswer(work, session, rrcE_NOT_CONFIRMED)) return rc;
  if (uint32_t rc = answer->Receive(work, session)) return rc;
  if (answer->Foreign(session)) {
    uint8_t order = 0;
    uint16_t ccsid = 0;
    if (uint32_t rc = answer->Convert(work, session, &order, &ccsid)) {
      return work->Error.ReturnCode != 0 ? work->Error.ReturnCode : rc;
    }
  }
  return 0;
}

// Shows that messages went to a dead-letter queue (`insert` 1: this side's,
// 2: the partner's), leaving the work area's error as it was.
void ShowDlqUsed(rrxWorkArea* work, rriSession* session, uint32_t insert) {
  const rrxErrorBlock kept = work->Error;
  std::memset(&work->Error, 0, sizeof work->Error);
  std::string channel(session->Definition.Def.ChannelName,
                      strnlen(session->Definition.Def.ChannelName, sizeof session->Definition.Def.ChannelName));
  channel = channel.substr(0, channel.find(' '));
  RecordError(&work->Error, rrcI_MSGS_PUT_TO_DLQ, insert, 0, channel.c_str(), ProcessText().c_str());
  rrxReportError(static_cast<uint32_t>(work->Hpool > 0 ? work->Hpool : 0), &work->Error, kDisplay);
  work->Error = kept;
}

// A reset of the sequence numbers that a confirmed batch applied is done
// with: the stored definition and the session's copy of it no longer carry
// it (nor does the status entry's copy), so that the next start does not
// apply it again.
uint32_t ClearPendingReset(rrxWorkArea* work, rriSession* session) {
  if (session->Definition.PendingResetSeq == 0) return 0;
  if (uint32_t rc = rrxResetChannel(session->Definition.Def.ChannelName, 0, work)) return rc;
  session->Definition.PendingResetSeq = 0;
  if (session->StatusEntry != nullptr) session->StatusEntry->Status.Def.PendingResetSeq = 0;
  return 0;
}

// Tells the partner the sequence number the first message of this session
// carries (a reset segment, not answered).
uint32_t SendReset(rrxWorkArea* work, rriSession* session, uint32_t number) {
  rfpResetData reset;
  std::memset(&reset, 0, sizeof reset);
  FillHeader(&reset.Tsh, rfpTST_RESET, 0, LiveSync(session).CurrentLuwId, session->Conversion.LocalCcsid);
  rfpSetSegmentLength(reset.Tsh, sizeof reset);
  Set(reset.Length, 8u);
  Set(reset.SeqNumber, number);
  return SendSegment(work, session, &reset, sizeof reset);
}

// A sender's record as read back, before this session works on it: the
// resynchronisation removes the messages an in-doubt record lists, so a
// record that counts ids it does not hold is refused; a settled record's
// count is no batch of this session's, which starts with none listed (the
// sending loop adds each id behind those counted).
uint32_t CheckReadRecord(rrxWorkArea* work, rriSession* session, rrxChannelSync* record, uint16_t length) {
  if (record->InDoubt != 'Y') {
    record->MsgIdCount = 0;
    record->MsgIdBytes = 0;
    return 0;
  }
  if (ListedIdsFit(*record, length)) return 0;
  return RecordError(&work->Error, rrcE_FILE_CORRUPT, 0, 0, kSyncQueueName, ChannelName(session).c_str());
}

// An answer that names the unit of work of the batch confirmed before,
// while this batch has messages listed, is that batch's confirmation given
// again: the partner that commits a batch answers with its unit of work.
// Taken for this batch's, it would remove messages the partner may never
// commit.
bool RepeatsLastConfirmation(const rfpTSH& answer, const rrxChannelSync& sync, uint32_t listed) {
  return listed != 0 && std::memcmp(answer.LuwId, sync.CurrentLuwId, sizeof answer.LuwId) != 0 &&
         std::memcmp(answer.LuwId, sync.LastLuwId, sizeof answer.LuwId) == 0;
}

uint32_t Traced(TracedOperation& traced, rrxWorkArea* work) {
  return traced.Return(work->Error.ReturnCode);
}

// The next batch asks for the dead-letter queue's name again.
void ForgetDlqName(rrxWorkArea* work) {
  if (rriSession* session = SessionOf(work)) session->DlqNameKnown = 0;
}

}  // namespace

extern "C" {

uint32_t rriCommit(rrxWorkArea* work, const char* text) {
  TracedOperation traced(kComponentRemote, kFunctionCommit, __FILE__);
  ForgetDlqName(work);
  if (work->Hconn == -1) return traced.Return(0);
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Cmit(work->Hconn, &completion, &reason);
  if (completion != YKCC_OK) {
    return traced.Return(RecordError(&work->Error, rrcE_COMMIT_FAILED, static_cast<uint32_t>(reason), 0, text));
  }
  return traced.Return(0);
}

uint32_t rriRollback(rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionRollback, __FILE__);
  ForgetDlqName(work);
  if (work->Hconn == -1) return traced.Return(0);
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Back(work->Hconn, &completion, &reason);
  return traced.Return(completion != YKCC_OK ? static_cast<uint32_t>(reason) : 0);
}

// The channel's status lives in its entry and, for what must survive, in
// its sync record, both kept up to date as the channel runs: there is
// nothing more to save.
uint32_t rriSaveChannelStatus(rrxWorkArea*) {
  TracedOperation traced(kComponentRemote, kFunctionSaveChannelStatus, __FILE__);
  return traced.Return(0);
}

uint32_t rriConfirm(rrxWorkArea* work, void* segment, uint32_t length, uint32_t buildHeader, uint32_t heartbeat) {
  TracedOperation traced(kComponentRemote, kFunctionConfirm, __FILE__);
  if (rrxIsErrorOrSevere(work->Error.ReturnCode)) return Traced(traced, work);
  rriSession* session = SessionOf(work);
  rrxChannelSync& sync = LiveSync(session);
  const std::string channel = ChannelName(session);
  const uint32_t listed = sync.MsgIdCount;
  if (session->DlqUsed != 0) {
    ShowDlqUsed(work, session, 1);
    session->DlqUsed = 0;
  }

  if (session->BatchMessages == 0 && heartbeat == 0) {
    // Nothing was sent: the batch's own syncpoint work (dead-letter puts
    // and their gets) is committed here, with no exchange.
    if (uint32_t rc = rriCommit(work, CommitText(session).c_str())) return traced.Return(rc);
    session->BatchGets = 0;
    NewLuwId(work, session);
  } else {
    if (listed != 0) {
      sync.InDoubt = 'Y';
      sync.MsgIdBytes = static_cast<uint16_t>(listed * rrxSyncMsgIdLength);
      sync.Length = static_cast<uint16_t>(kRecordLength + listed * rrxSyncMsgIdLength);
      if (uint32_t rc = WriteRecord(work, session, kWriteInDoubt)) return traced.Return(rc);
    }
    auto* header = static_cast<rfpTSH*>(segment);
    if (buildHeader != 0) {
      BareHeader(session, segment, heartbeat != 0 ? rfpTST_HEARTBEAT : rfpTST_STATUS_DATA, 0, nullptr);
      length = rfpTSH_LENGTH;
    }
    header->ControlFlags |= rfpTCF_CONFIRM_REQUEST;
    std::memcpy(header->LuwId, sync.CurrentLuwId, sizeof header->LuwId);
    Set(header->Encoding, rfpENCODING_NATIVE);
    if (uint32_t rc = SendSegment(work, session, segment, length)) return traced.Return(rc);
    if (heartbeat == 0) CountBatch(session);

    ReceivedSegment answer;
    if (uint32_t rc = ReceiveAnswer(work, session, &answer)) return traced.Return(rc);
    const uint8_t type = answer.type();
    // A batch is answered by a status segment: a heartbeat's answer, given
    // again, names the same unit of work and would pass for its
    // confirmation.
    if (type != rfpTST_STATUS_DATA && (type != rfpTST_HEARTBEAT || heartbeat == 0)) {
      return traced.Return(
          RecordError(&work->Error, rrcE_PROTOCOL_ERROR, rfpERR_PROTOCOL_SEGMENT_TYPE, type, channel.c_str()));
    }
    const uint8_t flags = answer.flags();
    const bool closed = (flags & rfpTCF_CLOSE_CHANNEL) != 0;
    if (closed) {
      // The partner ended the session, which backs its batch out: nothing
      // goes back to it.
      session->Role = rriROLE_NONE;
      session->SendTurn = 0;
    }
    if ((flags & rfpTCF_ERROR) != 0 || closed || RepeatsLastConfirmation(answer.header(), sync, listed)) {
      if (rriStatusToRc(work, answer.length(), answer.data()) != 0) {
        rrxReportError(static_cast<uint32_t>(work->Hpool > 0 ? work->Hpool : 0), &work->Error, kDisplay);
      }
      RecordError(&work->Error, heartbeat != 0 ? rrcI_CHANNEL_CLOSED : rrcE_NOT_CONFIRMED, 0, 0, channel.c_str());
    } else {
      if (listed != 0) {
        const rrxChannelDef& def = session->Definition.Def;
        sync.LongRetriesLeft = def.LongRetryCount;
        sync.ShortRetriesLeft = def.ShortRetryCount;
        if ((flags & rfpTCF_DLQ_USED) != 0) ShowDlqUsed(work, session, 2);
        if (uint32_t rc = ClearPendingReset(work, session)) return traced.Return(rc);
      }
      session->BatchGets = 0;
      session->BatchMessages = 0;
      if (listed != 0) {
        MarkSettled(sync);
        sync.LastSeqNumber = sync.CurrentSeqNumber;
        std::memcpy(sync.LastLuwId, sync.CurrentLuwId, sizeof sync.LastLuwId);
        if (uint32_t rc = WriteRecord(work, session, kWriteConfirmed)) return traced.Return(rc);
      }
      // Also a batch that listed nothing commits: its gets outside the
      // list and any dead-letter puts are this batch's work.
      if (uint32_t rc = rriCommit(work, CommitText(session).c_str())) return traced.Return(rc);
      // The committed record's write removed the in-doubt message for good.
      if (listed != 0) NoteSyncSettled(session->Sync, sync.MsgNumber);
      if (uint32_t rc = NewLuwId(work, session)) return traced.Return(rc);
    }
    if ((flags & rfpTCF_REQUEST_CLOSE) != 0) SetEntryState(session, rrxCS_CLOSING);
  }
  if (rrxGetTerminate() != 0 && session->StatusEntry != nullptr) {
    session->StatusEntry->Status.StopRequested = 1;
  }
  if (session->StatusEntry != nullptr && session->StatusEntry->Status.StopRequested != 0) {
    SetEntryState(session, rrxCS_CLOSING);
  }
  return Traced(traced, work);
}

uint32_t rriConfirmAccept(rrxWorkArea* work, const rfpTSH* request) {
  TracedOperation traced(kComponentRemote, kFunctionConfirmAccept, __FILE__);
  rriSession* session = SessionOf(work);
  rrxChannelSync& sync = LiveSync(session);
  if (!rrxIsErrorOrSevere(work->Error.ReturnCode)) {
    const bool listed = sync.MsgIdCount != 0;
    if (listed) {
      std::memcpy(sync.LastLuwId, request->LuwId, sizeof sync.LastLuwId);
      sync.LastSeqNumber = sync.CurrentSeqNumber;
      MarkSettled(sync);
      WriteRecord(work, session, kWriteReceived);
    }
    // Also a batch of messages outside syncpoint commits, so that any
    // dead-letter work of the batch does not wait for the session end.
    if (!rrxIsErrorOrSevere(work->Error.ReturnCode)) {
      if (uint32_t rc = rriCommit(work, CommitText(session).c_str())) return traced.Return(rc);
      // The batch stands committed whatever happens here: a failure to
      // clear the reset is shown, not answered as a failed batch.
      if (listed && ClearPendingReset(work, session) != 0) ReportAndGoOn(work, kDisplay);
    }
  }
  rfpStatusData answer;
  std::memset(&answer, 0, sizeof answer);
  BareHeader(session, &answer, rfpTST_STATUS_DATA, 0, sync.LastLuwId);
  uint32_t length = rfpTSH_LENGTH;
  uint8_t flags = 0;
  if (rrxIsErrorOrSevere(work->Error.ReturnCode)) flags |= rfpTCF_ERROR | rfpTCF_REQUEST_CLOSE;
  if (rrxGetTerminate() != 0 && session->StatusEntry != nullptr) {
    session->StatusEntry->Status.StopRequested = 1;
    SetEntryState(session, rrxCS_CLOSING);
  }
  if (session->StatusEntry != nullptr && (session->StatusEntry->Status.StopRequested != 0 ||
                                          session->StatusEntry->Status.State == rrxCS_CLOSING ||
                                          session->StatusEntry->Status.State == rrxCS_DISABLED)) {
    flags |= rfpTCF_REQUEST_CLOSE;
  }
  if (flags != 0) rriRcToStatus(work, &length, &answer);
  if (session->DlqUsed != 0) {
    flags |= rfpTCF_DLQ_USED;
    ShowDlqUsed(work, session, 1);
    session->DlqUsed = 0;
  }
  answer.Tsh.ControlFlags = flags;
  rfpSetSegmentLength(answer.Tsh, length);
  const uint32_t rc = SendSegment(work, session, &answer, length);
  if (rc == 0) CountBatch(session);
  return traced.Return(rc);
}

uint32_t rriAccessSync(rriSession* session, uint16_t* length, void* record, void* key, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionAccessSync, __FILE__);
  rrxSyncIndexRecord index;
  FillKey(session, &index);
  const uint32_t rc = rrxReadSync(session->Sync, 0, 0, &index, nullptr, 0, length, record, work);
  std::memcpy(key, &index, sizeof index);
  static_cast<rrxSyncIndexRecord*>(key)->MsgNumber = 0;
  return traced.Return(rc);
}

uint32_t rriCheckSync(rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionCheckSync, __FILE__);
  rriSession* session = SessionOf(work);
  const rrxChannelDef& def = session->Definition.Def;
  if (session->Sync == nullptr) {
    if (uint32_t rc = rrxOpenSync(2, 1, &session->Sync, work)) return traced.Return(rc);
  }
  // Another channel of this transmission queue with a batch in doubt owns
  // its messages until it has settled them.
  rrxSyncIndexRecord scan;
  std::memset(&scan, ' ', sizeof scan);
  scan.MsgNumber = 0;
  std::memcpy(scan.XmitQName, def.XmitQName, sizeof scan.XmitQName);
  std::vector<uint8_t> probe(rrxSyncRecordBase + rrxSyncMsgIdLength);
  for (;;) {
    uint16_t probeLength = static_cast<uint16_t>(probe.size());
    const uint32_t rc = rrxReadSync(session->Sync, 1, 0, &scan, nullptr, 0, &probeLength, probe.data(), work);
    if (rc == rrcE_NOT_FOUND) break;
    if (rc != 0 && rc != rrcW_TRUNCATED) return traced.Return(rc);
    if (std::memcmp(scan.XmitQName, def.XmitQName, sizeof scan.XmitQName) != 0) break;
    const auto* found = reinterpret_cast<const rrxChannelSync*>(probe.data());
    if (found->InDoubt != 'Y') continue;
    if (std::memcmp(scan.ChannelName, def.ChannelName, sizeof scan.ChannelName) != 0 ||
        std::memcmp(scan.ConnectionName, def.ConnectionName, sizeof scan.ConnectionName) != 0) {
      const std::string name(scan.ChannelName, sizeof scan.ChannelName);
      const std::string connection(scan.ConnectionName, sizeof scan.ConnectionName);
      return traced.Return(
          RecordError(&work->Error, rrcE_CHANNEL_INDOUBT, 0, 0, name.c_str(), connection.c_str()));
    }
    break;
  }
  if (work->Error.ReturnCode == rrcW_TRUNCATED) work->Error.ReturnCode = 0;

  const uint32_t batch = def.BatchSize < rrxSyncMaxMsgIds ? def.BatchSize : rrxSyncMaxMsgIds;
  uint32_t size = batch * rrxSyncMsgIdLength + rrxSyncRecordBase + rrxSyncMsgIdLength;
  void* buffer = nullptr;
  if (uint32_t rc = xcsGetMem(kComponentRemote, 0, size, 0, &buffer)) {
    return traced.Return(RecordError(&work->Error, rc, size));
  }
  std::memset(buffer, 0, size);
  rrxSyncIndexRecord key;
  // The room a read is told of fits the record's 16-bit length: the buffer
  // of the largest batch is a few bytes longer than any record can be.
  uint16_t length = static_cast<uint16_t>(std::min<uint32_t>(size, UINT16_MAX));
  uint32_t rc = rriAccessSync(session, &length, buffer, &key, work);
  if (rc == rrcW_TRUNCATED) {
    // A record longer than this batch size allows (the size was lowered
    // since): read it whole, it counts as found.
    if (work->Error.ReturnCode == rrcW_TRUNCATED) work->Error.ReturnCode = 0;
    xcsFreeMem(kComponentRemote, buffer);
    size = length;
    buffer = nullptr;
    if (uint32_t failed = xcsGetMem(kComponentRemote, 0, size, 0, &buffer)) {
      return traced.Return(RecordError(&work->Error, failed, size));
    }
    std::memset(buffer, 0, size);
    length = static_cast<uint16_t>(size);
    rc = rriAccessSync(session, &length, buffer, &key, work);
  }
  auto* record = static_cast<rrxChannelSync*>(buffer);
  if (rc == rrcE_NOT_FOUND) {
    std::memset(buffer, 0, size);
    std::memcpy(record, &key, sizeof key);
    MarkSettled(*record);
    rc = 0;
  } else if (rc == 0) {
    rc = CheckReadRecord(work, session, record, length);
  }
  if (rc != 0) {
    xcsFreeMem(kComponentRemote, buffer);
    return traced.Return(rc);
  }
  record->ChannelType = def.ChannelType;
  // The words from LastMsgTime on are the entry's live statistics.
  rrxChannelSync& live = LiveSync(session);
  std::memcpy(&live, record, offsetof(rrxChannelSync, LastMsgTime));
  live.MsgIdBytes = record->MsgIdBytes;
  session->SyncBuffer = buffer;
  rc = 0;
  if (live.InDoubt == 'Y') rc = rriResyncChannel(work, record);
  if (rc == 0) rc = NewLuwId(work, session);
  // The sending loop gives the first message this number.
  if (rc == 0 && session->Definition.PendingResetSeq != 0) {
    rc = SendReset(work, session, session->Definition.PendingResetSeq);
  }
  if (rc != 0) {
    xcsFreeMem(kComponentRemote, buffer);
    session->SyncBuffer = nullptr;
  }
  return traced.Return(rc);
}

uint32_t rriResyncChannel(rrxWorkArea* work, rrxChannelSync* record) {
  TracedOperation traced(kComponentRemote, kFunctionResync, __FILE__);
  rriSession* session = SessionOf(work);
  rrxChannelSync& sync = LiveSync(session);
  const std::string channel = ChannelName(session);
  rfpResyncData request;
  std::memset(&request, 0, sizeof request);
  FillHeader(&request.Tsh, rfpTST_RESYNCH, rfpTCF_CONFIRM_REQUEST, sync.CurrentLuwId,
             session->Conversion.LocalCcsid);
  rfpSetSegmentLength(request.Tsh, sizeof request);
  Set(request.Length, 16u);
  Set(request.SeqNumber, sync.CurrentSeqNumber);
  std::memcpy(request.LuwId, sync.CurrentLuwId, sizeof request.LuwId);
  if (uint32_t rc = SendSegment(work, session, &request, sizeof request)) return traced.Return(rc);
  ReceivedSegment answer;
  if (uint32_t rc = ReceiveAnswer(work, session, &answer)) return traced.Return(rc);
  if ((answer.flags() & rfpTCF_CLOSE_CHANNEL) != 0) {
    session->Role = rriROLE_NONE;
    if (rriStatusToRc(work, answer.length(), answer.data()) == 0) {
      RecordError(&work->Error, rrcE_BIND_FAILED, 0, 0, channel.c_str());
    }
    return Traced(traced, work);
  }
  if (answer.type() != rfpTST_STATUS_DATA) {
    return traced.Return(RecordError(&work->Error, rrcE_PROTOCOL_ERROR, rfpERR_PROTOCOL_SEGMENT_TYPE,
                                     answer.type(), channel.c_str()));
  }
  if ((answer.flags() & rfpTCF_ERROR) == 0) {
    // The partner committed the batch: its messages leave the queue.
    const uint32_t count = record->MsgIdCount;
    const std::string queue(session->Definition.Def.XmitQName, 48);
    const std::string qmgr(work->QMgrName, 48);
    bool reopened = false;
    for (uint32_t i = 0; i < count; ++i) {
      YKMD descriptor = MakeDefaultYKMD();
      std::memcpy(descriptor.msgId, record->MsgIds + i * rrxSyncMsgIdLength, sizeof descriptor.msgId);
      YKGMO options = MakeDefaultYKGMO();
      options.options = kBatchMessageGetOptions;
      int32_t dataLength = 0;
      int32_t completion = 0;
      int32_t reason = 0;
      forwarded::Get(work->Hconn, session->XmitQ, &descriptor, &options, 0, nullptr, &dataLength, &completion,
                     &reason);
      if (completion == YKCC_OK || reason == YKRC_TRUNCATED_MSG_ACCEPTED || reason == YKRC_NO_MSG_AVAILABLE) {
        reopened = false;
        continue;
      }
      if ((reason == YKRC_HOBJ_ERROR || reason == YKRC_OBJECT_CHANGED) && !reopened) {
        // A handle the queue manager no longer takes: the queue is opened
        // again, once for this id, and the id tried again.
        reopened = true;
        if (uint32_t rc = ReopenTransmissionQueue(work, session)) return traced.Return(rc);
        --i;
        continue;
      }
      return traced.Return(RecordError(&work->Error, rrcE_YKGET_FAILED, static_cast<uint32_t>(reason), 0,
                                       queue.c_str(), qmgr.c_str()));
    }
    sync.LastSeqNumber = sync.CurrentSeqNumber;
    std::memcpy(sync.LastLuwId, sync.CurrentLuwId, sizeof sync.LastLuwId);
  } else {
    sync.CurrentSeqNumber = sync.LastSeqNumber;
    std::memcpy(sync.CurrentLuwId, sync.LastLuwId, sizeof sync.CurrentLuwId);
  }
  // The record written carries the outcome.
  MarkSettled(sync);
  *record = sync;
  if (uint32_t rc = WriteRecord(work, session, kWriteResolved)) return traced.Return(rc);
  if (uint32_t rc = rriCommit(work, CommitText(session).c_str())) return traced.Return(rc);
  NoteSyncSettled(session->Sync, sync.MsgNumber);
  return traced.Return(0);
}

}  // extern "C"
