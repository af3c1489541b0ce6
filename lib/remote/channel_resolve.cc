// Settling by hand the batch that a sender or server channel left in doubt:
// commit removes the batch's messages from the transmission queue and
// records the batch as the last one sent; back out keeps them there to be
// sent again. Either way the channel's sync records end not in doubt. The
// gets and the record writes run in one unit of work, committed only when
// every in-doubt record of the channel was settled, so a resolve is done
// whole or not at all, also when its process dies on the way.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/remote/admin_call.h"
#include "lib/remote/batch.h"
#include "lib/remote/error_block.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/status_table.h"
#include "lib/remote/sync_store.h"
#include "yk/ykobjects.h"

#define YK_EXPORT __attribute__((visibility("default")))

using namespace yk::mca;

namespace {

// The record buffer's first size; a longer record grows it.
constexpr uint32_t kFirstRecordBuffer = 25000;
// The part of a sync record that a status entry takes over: the key and
// the batch fields. The entry's words from LastMsgTime on are its live
// statistics, retries and process, which a resolve leaves as they are.
constexpr size_t kEntrySyncPart = offsetof(rrxChannelSync, LastMsgTime);

std::string HexLuw(const uint8_t* id) {
  char text[17];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X%02X%02X", id[0], id[1], id[2], id[3], id[4],
                id[5], id[6], id[7]);
  return text;
}

// One resolve of one channel, from the status-table check to the end of its
// unit of work. Everything it opened or took is given back when it goes.
class Resolution {
 public:
  Resolution(rrxWorkArea* work, const rrxChannelDef& def, bool commit)
      : work_(work), def_(def), commit_(commit) {}
  ~Resolution();
  Resolution(const Resolution&) = delete;
  Resolution& operator=(const Resolution&) = delete;

  // Settles every in-doubt record of the channel and commits; on any
  // failure backs the unit of work out. 0 or the recorded code.
  uint32_t Run();

 private:
  uint32_t SettleAll();
  uint32_t ReadNext(rrxSyncIndexRecord* key, uint16_t* length);
  uint32_t Settle(rrxChannelSync* record, uint16_t length);
  uint32_t RemoveBatch(const rrxChannelSync& record);
  uint32_t OpenTransmissionQueue();
  void CloseTransmissionQueue();
  // Sets the queue's get-inhibit attribute through the open handle: true
  // when the queue took it.
  bool SetGetInhibit(int32_t inhibited);
  // Removes the message of one id: 0, or the reason of a get that failed.
  int32_t GetById(const uint8_t* message_id);
  uint32_t Corrupt();

  std::string ChannelText() const { return FieldText(def_.ChannelName, sizeof def_.ChannelName); }
  std::string QueueText() const { return FieldText(def_.XmitQName, sizeof def_.XmitQName); }

  rrxWorkArea* work_;
  const rrxChannelDef& def_;
  const bool commit_;
  StatusMutexHold hold_;
  rrxStatusHandle* entry_ = nullptr;
  rrxSyncHandle* sync_ = nullptr;
  YKHOBJ xmitq_ = YKHO_NONE;
  bool xmitq_open_ = false;
  // Gets were inhibited on the queue and are allowed for the resolve's
  // own gets until the queue is closed.
  bool inhibit_lifted_ = false;
  std::vector<uint8_t> buffer_;
  // The head of the last record settled, for the status entry.
  rrxChannelSync settled_{};
};

Resolution::~Resolution() {
  CloseTransmissionQueue();
  if (sync_ != nullptr) rrxCloseSync(sync_, work_);
  rrxReleaseStatusEntry(entry_, work_);
}

uint32_t Resolution::Run() {
  const uint32_t rc = SettleAll();
  if (rc != 0) rriRollback(work_);
  return rc;
}

uint32_t Resolution::SettleAll() {
  if (uint32_t rc = hold_.Acquire(work_, 1); rc != 0) return rc;
  // Held from here to the end: no channel program can claim the entry
  // between the check and the changes.
  uint32_t rc = FindIdleEntry(def_.ChannelName, &entry_, work_);
  if (rc != 0) return rc;
  if (rc = rrxOpenSync(2, 0, &sync_, work_); rc != 0) return rc;
  buffer_.assign(kFirstRecordBuffer, 0);

  rrxSyncIndexRecord key;
  std::memset(&key, ' ', sizeof key);
  std::memcpy(key.XmitQName, def_.XmitQName, sizeof key.XmitQName);
  key.MsgNumber = 0;
  uint32_t settled = 0;
  for (;;) {
    uint16_t length = 0;
    rc = ReadNext(&key, &length);
    if (rc == rrcE_NOT_FOUND) break;
    if (rc != 0) return rc;
    // The index is in key order, transmission queue first.
    if (std::memcmp(key.XmitQName, def_.XmitQName, sizeof key.XmitQName) != 0) break;
    if (std::memcmp(key.ChannelName, def_.ChannelName, sizeof key.ChannelName) != 0) continue;
    auto* record = reinterpret_cast<rrxChannelSync*>(buffer_.data());
    if (record->InDoubt != 'Y') continue;
    if (rc = Settle(record, length); rc != 0) return rc;
    ++settled;
  }
  if (settled == 0) return 0;

  std::string text = "ZYKOWCH4" + ChannelText() + FieldText(def_.ConnectionName, 20) + HexLuw(settled_.LastLuwId);
  if (rc = rriCommit(work_, text.c_str()); rc != 0) return rc;
  // Only a committed outcome reaches the entry that the channel program
  // starts from.
  if (entry_ != nullptr) std::memcpy(&entry_->Entry->Status.Sync, &settled_, kEntrySyncPart);
  return 0;
}

// The next record of the walk, whole: a record longer than the buffer is
// read again into one of its length.
uint32_t Resolution::ReadNext(rrxSyncIndexRecord* key, uint16_t* length) {
  for (;;) {
    *length = static_cast<uint16_t>(buffer_.size());
    uint32_t rc = rrxReadSync(sync_, 1, 0, key, nullptr, 0, length, buffer_.data(), work_);
    if (rc != rrcW_TRUNCATED) return rc;
    // A length that does not grow the buffer is no length a record can have.
    if (*length <= buffer_.size()) return Corrupt();
    buffer_.assign(*length, 0);
    rrxSyncIndexRecord exact = *key;
    rc = rrxReadSync(sync_, 0, 0, &exact, nullptr, 0, length, buffer_.data(), work_);
    if (rc == rrcW_TRUNCATED) return Corrupt();
    if (rc != rrcE_NOT_FOUND) return rc;
    // Gone since the first read: on to the next key.
  }
}

uint32_t Resolution::Settle(rrxChannelSync* record, uint16_t length) {
  if (!ListedIdsFit(*record, length)) return Corrupt();
  if (commit_) {
    if (uint32_t rc = RemoveBatch(*record); rc != 0) return rc;
    record->LastSeqNumber = record->CurrentSeqNumber;
    std::memcpy(record->LastLuwId, record->CurrentLuwId, sizeof record->LastLuwId);
  } else {
    record->CurrentSeqNumber = record->LastSeqNumber;
    std::memcpy(record->CurrentLuwId, record->LastLuwId, sizeof record->CurrentLuwId);
  }
  record->InDoubt = 'N';
  record->Length = static_cast<uint16_t>(rrxSyncRecordBase);
  record->MsgIdCount = 0;
  record->MsgIdBytes = 0;
  if (uint32_t rc = rrxWriteSync(sync_, record, 0, work_); rc != 0) return rc;
  std::memcpy(&settled_, record, sizeof settled_);
  return 0;
}

uint32_t Resolution::RemoveBatch(const rrxChannelSync& record) {
  if (uint32_t rc = OpenTransmissionQueue(); rc != 0) return rc;
  const uint8_t* ids = reinterpret_cast<const uint8_t*>(&record) + offsetof(rrxChannelSync, MsgIds);
  for (uint32_t i = 0; i < record.MsgIdCount; ++i) {
    const uint8_t* id = ids + rrxSyncMsgIdLength * i;
    int32_t reason = GetById(id);
    // A channel that ended to be retried or was stopped leaves its queue
    // get-inhibited, so that nothing drains it meanwhile. Only this resolve
    // reads it now (its handle is the queue's one input handle): gets are
    // allowed until the queue is closed, and then inhibited again.
    if (reason == YKRC_GET_INHIBITED && !inhibit_lifted_ && SetGetInhibit(0)) {
      inhibit_lifted_ = true;
      reason = GetById(id);
    }
    if (reason == YKRC_HOBJ_ERROR || reason == YKRC_OBJECT_CHANGED) {
      // The handle went stale: the same id again on a new one, or a
      // delivered message would stay behind to be sent twice.
      CloseTransmissionQueue();
      if (uint32_t rc = OpenTransmissionQueue(); rc != 0) return rc;
      reason = GetById(id);
    }
    // Removed now, or gone already.
    if (reason == 0 || reason == YKRC_TRUNCATED_MSG_ACCEPTED || reason == YKRC_NO_MSG_AVAILABLE) continue;
    return RecordError(&work_->Error, rrcE_YKGET_FAILED, static_cast<uint32_t>(reason), 0, nullptr,
                       QueueText().c_str(), FieldText(work_->QMgrName, sizeof work_->QMgrName).c_str());
  }
  return 0;
}

uint32_t Resolution::OpenTransmissionQueue() {
  if (xmitq_open_) return 0;
  YKOD od = MakeDefaultYKOD();
  od.objectType = YKOT_Q;
  std::memcpy(od.objectName, def_.XmitQName, sizeof od.objectName);
  std::memcpy(od.objectQMgrName, work_->QMgrName, sizeof od.objectQMgrName);
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Open(work_->Hconn, &od, session::kTransmissionQueueOpenOptions, &xmitq_, &completion, &reason);
  if (completion == YKCC_FAILED) {
    return RecordError(&work_->Error, rrcE_YKOPEN_FAILED, static_cast<uint32_t>(reason), 0, nullptr,
                       QueueText().c_str(), FieldText(work_->QMgrName, sizeof work_->QMgrName).c_str());
  }
  xmitq_open_ = true;
  return 0;
}

void Resolution::CloseTransmissionQueue() {
  if (!xmitq_open_) return;
  // A handle gone stale cannot put it back; the next close does.
  if (inhibit_lifted_ && SetGetInhibit(1)) inhibit_lifted_ = false;
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Close(work_->Hconn, &xmitq_, YKCO_NONE, &completion, &reason);
  xmitq_open_ = false;
}

bool Resolution::SetGetInhibit(int32_t inhibited) {
  const int32_t selector = yk::sel::GET;
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Set(work_->Hconn, xmitq_, 1, &selector, 1, &inhibited, 0, nullptr, &completion, &reason);
  return completion == YKCC_OK;
}

int32_t Resolution::GetById(const uint8_t* message_id) {
  YKMD descriptor = MakeDefaultYKMD();
  std::memcpy(descriptor.msgId, message_id, sizeof descriptor.msgId);
  YKGMO options = MakeDefaultYKGMO();
  options.options = kBatchMessageGetOptions;
  int32_t data_length = 0;
  int32_t completion = 0;
  int32_t reason = 0;
  forwarded::Get(work_->Hconn, xmitq_, &descriptor, &options, 0, nullptr, &data_length, &completion, &reason);
  return completion == YKCC_OK ? 0 : reason;
}

// A record whose message ids do not fit its length cannot be settled: it
// could name messages it does not hold.
uint32_t Resolution::Corrupt() {
  return RecordError(&work_->Error, rrcE_FILE_CORRUPT, 0, 0, kSyncQueueName, ChannelText().c_str());
}

}  // namespace

extern "C" {

YK_EXPORT uint32_t rrxResolveChannel(const char* channel_name, int32_t action, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionResolveChannel, __FILE__);
  TraceLine("Resolve channel <%.20s> %s", channel_name, action != 0 ? "commit" : "back out");
  CallConnection connection;
  if (uint32_t rc = connection.Open(work); rc != 0) return traced.Return(rc);
  DefinitionForCall definition;
  if (uint32_t rc = definition.Read(1, nullptr, channel_name, work); rc != 0) return traced.Return(rc);
  const rrxChannelDef& def = definition.def();
  if (def.ChannelType != rrxCT_SENDER && def.ChannelType != rrxCT_SERVER) {
    return traced.Return(RecordError(&work->Error, rrcE_BAD_CHANNEL_TYPE, def.ChannelType, 0,
                                     FieldText(def.ChannelName, sizeof def.ChannelName).c_str()));
  }
  Resolution resolution(work, def, action != 0);
  return traced.Return(resolution.Run());
}

}  // extern "C"
