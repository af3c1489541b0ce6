// The sync store: each channel's sync record as persistent messages on
// SYSTEM.CHANNEL.SYNCQ (message n committed, n + 1 in doubt) and the index
// "ZYKRSYNA.DAT" that gives each key its number n. Queue calls go through
// the forwarding library.
#include "lib/remote/sync_store.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>

#include "lib/common/services/first_failure.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/remote/error_block.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/status_table.h"
#include "lib/remote/connected_directory.h"
#include "yk/ykapi.h"

#define YK_EXPORT __attribute__((visibility("default")))

namespace yk::mca {

namespace {

// The handles this process has open: a handle is checked against this set
// before anything of it is read, so a closed or made-up pointer is refused
// instead of followed.
struct LiveSyncHandles {
  std::mutex lock;
  std::unordered_set<const rrxSyncHandle*> handles;
};
LiveSyncHandles& Handles() {
  static LiveSyncHandles* live = new LiveSyncHandles;  // never destroyed: usable from exit handlers
  return *live;
}

bool Live(const rrxSyncHandle* handle) {
  LiveSyncHandles& live = Handles();
  std::lock_guard<std::mutex> hold(live.lock);
  return handle != nullptr && live.handles.count(handle) != 0 &&
         std::memcmp(handle->EyeCatcher, "RSYN", 4) == 0;
}

uint32_t RefuseHandle(rrxWorkArea* work, uint16_t function) {
  RecordError(&work->Error, rrcE_BAD_PARAMETER);
  MessageInserts inserts{{'X', 'M', 'S', 'A'}, 0, 0, nullptr, nullptr, nullptr};
  xcsPXRD(kComponentRemote, function, 0, rrcE_BAD_PARAMETER, inserts, nullptr, 0, 0);
  return rrcE_BAD_PARAMETER;
}

std::string QMgrText(const rrxWorkArea* work) {
  std::string name(work->QMgrName, sizeof work->QMgrName);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

// A queue failure with the queue's reason and the queue and queue manager
// names.
uint32_t RecordQueueFailure(rrxWorkArea* work, uint32_t code, int32_t reason) {
  return RecordError(&work->Error, code, static_cast<uint32_t>(reason), 0, kSyncQueueName,
                     QMgrText(work).c_str());
}

uint32_t RecordFileFailure(rrxWorkArea* work, uint32_t rc) {
  return RecordError(&work->Error, rrcE_FILE_ERROR, rc, 0, kSyncIndexName);
}

// Takes the file mutex, attaching the status table first when the work area
// has none.
uint32_t AcquireFileMutex(FileMutexHold* mutex, rrxWorkArea* work) {
  if (work->StatusTable == nullptr) {
    if (uint32_t rc = rrxAccessStatusTable(1, work); rc != 0) return rc;
  }
  const uint32_t rc = mutex->Take(work);
  return rc == 0 ? 0 : RecordError(&work->Error, rrcE_STATUS_TABLE_ERROR, rc);
}

// The descriptor selecting sync message `number`: a persistent datagram
// whose id is the number as little-endian u32 and 20 zero bytes.
YKMD SyncDescriptor(uint32_t number) {
  YKMD md = MakeDefaultYKMD();
  md.msgType = YKMT_DATAGRAM;
  md.persistence = YKPER_PERSISTENT;
  for (int i = 0; i < 4; ++i) md.msgId[i] = static_cast<uint8_t>(number >> (8 * i));
  return md;
}

struct QueueResult {
  int32_t completion = 0;
  int32_t reason = 0;
  int32_t length = 0;
};

QueueResult GetSyncMessage(rrxSyncHandle* handle, rrxWorkArea* work, uint32_t number,
                           uint32_t options, int32_t buffer_length, void* buffer) {
  YKMD md = SyncDescriptor(number);
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = options;
  QueueResult result;
  forwarded::Get(work->Hconn, handle->Hobj, &md, &gmo, buffer_length, buffer, &result.length,
        &result.completion, &result.reason);
  return result;
}

// Removes message `number` (a destructive get into no buffer). A missing
// message and a truncated one count as removed; any other failure is
// recorded as rrcE_YKGET_FAILED.
uint32_t RemoveSyncMessage(rrxSyncHandle* handle, rrxWorkArea* work, uint32_t number,
                           uint32_t options) {
  const QueueResult result = GetSyncMessage(handle, work, number, options, 0, nullptr);
  if (result.completion == YKCC_OK || result.reason == YKRC_TRUNCATED_MSG_ACCEPTED ||
      result.reason == YKRC_NO_MSG_AVAILABLE) {
    return 0;
  }
  return RecordQueueFailure(work, rrcE_YKGET_FAILED, result.reason);
}

uint32_t PutSyncMessage(rrxSyncHandle* handle, rrxWorkArea* work, uint32_t number,
                        uint32_t options, const rrxChannelSync* record) {
  if (TraceOn()) {
    TraceLine("YKPUT sync record length %i, key %i:", static_cast<int>(record->Length),
              static_cast<int>(number));
    yk::common::trace::Dump(1, record, record->Length, "sync record");
  }
  YKMD md = SyncDescriptor(number);
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = options;
  int32_t completion = 0, reason = 0;
  forwarded::Put(work->Hconn, handle->Hobj, &md, &pmo, record->Length, record, &completion, &reason);
  if (completion == YKCC_FAILED) return RecordQueueFailure(work, rrcE_YKPUT_FAILED, reason);
  return 0;
}

// The refusal of a record whose lengths and counts do not agree or do not
// fit the stored format's 16-bit fields.
bool RecordFits(const rrxChannelSync& record) {
  if (record.Length != rrxSyncRecordBase + uint32_t{record.MsgIdBytes}) return false;
  if (record.InDoubt == 'Y') {
    if (record.MsgIdCount > rrxSyncMaxMsgIds) return false;
    if (record.MsgIdBytes != rrxSyncMsgIdLength * record.MsgIdCount) return false;
  }
  return true;
}

// The index's control record: 332 blanks and the next number to give out.
rrxSyncIndexRecord ControlKey() {
  rrxSyncIndexRecord control;
  std::memset(&control, ' ', rrxSyncKeyLength);
  control.MsgNumber = 0;
  return control;
}

// The numbers an index gives: each key n and n + 1, n even from 4 on, and
// the control record the next n. The last n leaves room for n + 1 and for
// the control record's next without wrapping round to numbers given out.
constexpr uint32_t kFirstNumber = 4;
constexpr uint32_t kLastNumber = 0xFFFFFFFCu;

bool GivenNumber(uint32_t number) { return number >= kFirstNumber && number <= kLastNumber && number % 2 == 0; }

// The index is input like any file: a damaged or made-up one is refused as
// a damaged keyed file is.
uint32_t RecordDamagedIndex(rrxWorkArea* work) { return RecordFileFailure(work, kRflFileEnded); }

// Whether the index gives every key numbers of its own: every record is a
// whole index record, the control record (the blank key) is there when
// any key is, and each key's n is a number the index gives out, below the
// control record's next and no other key's. An index that gave one key
// another's number would have its channel read, resend or remove the
// other channel's sync messages. 0, or the failure recorded.
uint32_t CheckIndexNumbers(rflFile* file, rrxWorkArea* work) {
  const rrxSyncIndexRecord control_key = ControlKey();
  std::unordered_set<uint32_t> numbers;
  std::optional<uint32_t> next;
  rrxSyncIndexRecord key;
  std::memset(&key, 0, sizeof key);
  for (int32_t mode = kRflReadExact;; mode = kRflReadAfter) {
    rrxSyncIndexRecord found;
    uint32_t length = sizeof found;
    const uint32_t rc = rflReadK(file, &key, &found, &length, mode);
    if (rc == kRflNotFound && mode == kRflReadExact) continue;
    if (rc == kRflNotFound) break;
    if (rc != 0) return RecordFileFailure(work, rc);
    if (length != sizeof found) return RecordDamagedIndex(work);
    if (std::memcmp(&found, &control_key, rrxSyncKeyLength) == 0) {
      if (!GivenNumber(found.MsgNumber)) return RecordDamagedIndex(work);
      next = found.MsgNumber;
    } else if (!GivenNumber(found.MsgNumber) || !numbers.insert(found.MsgNumber).second) {
      return RecordDamagedIndex(work);
    }
    key = found;
  }
  if (numbers.empty()) return 0;
  if (!next) return RecordDamagedIndex(work);
  for (uint32_t number : numbers) {
    if (number >= *next) return RecordDamagedIndex(work);
  }
  return 0;
}

// The depth check of a new index: 0 when SYSTEM.CHANNEL.SYNCQ is empty.
uint32_t CheckQueueEmpty(rrxSyncHandle* handle, rrxWorkArea* work) {
  const int32_t selector = 3;  // current depth
  int32_t depth = -1, completion = 0, reason = 0;
  forwarded::Inq(work->Hconn, handle->Hobj, 1, &selector, 1, &depth, 0, nullptr, &completion, &reason);
  if (completion == YKCC_FAILED) return RecordQueueFailure(work, rrcE_YKINC_FAILED, reason);
  if (depth != 0) {
    return RecordError(&work->Error, rrcE_SYNC_INDEX_LOST, 0, 0, kSyncIndexName,
                       QMgrText(work).c_str());
  }
  return 0;
}

// Gives a key not in the index the control record's number, under the file
// mutex the caller holds.
uint32_t CreateIndexRecord(rrxSyncHandle* handle, rrxWorkArea* work,
                           rrxSyncIndexRecord* key_record) {
  rrxSyncIndexRecord control = ControlKey();
  const rrxSyncIndexRecord control_key = control;
  uint32_t length = sizeof control;
  uint32_t rc = rflReadK(handle->File, &control_key, &control, &length, kRflReadExact);
  const bool new_index = rc == kRflNotFound;
  if (new_index) {
    if (uint32_t checked = CheckQueueEmpty(handle, work); checked != 0) return checked;
    control = control_key;
    control.MsgNumber = kFirstNumber;
  } else if (rc != 0) {
    return RecordFileFailure(work, rc);
  } else if (length != sizeof control || !GivenNumber(control.MsgNumber)) {
    // A next number that is not one to give would hand out one given
    // already, or wrap round to them.
    return RecordDamagedIndex(work);
  }
  key_record->MsgNumber = control.MsgNumber;
  control.MsgNumber += 2;
  rc = new_index ? rflWrite(handle->File, &control, sizeof control)
                 : rflUpdate(handle->File, &control, sizeof control);
  if (rc != 0) return RecordFileFailure(work, rc);

  rrxSyncIndexRecord found;
  length = sizeof found;
  rc = rflReadK(handle->File, key_record, &found, &length, kRflReadExact);
  if (rc == kRflNotFound) {
    rc = rflWrite(handle->File, key_record, sizeof *key_record);
    return rc == 0 ? 0 : RecordFileFailure(work, rc);
  }
  if (rc != 0) return RecordFileFailure(work, rc);
  if (length != sizeof found) return RecordDamagedIndex(work);
  *key_record = found;
  return 0;
}

// The read of rrxReadSync for one index record: message n + 1, and message
// n only when n + 1 is absent. Any other failure is recorded and returned:
// taking the committed record then would make an in-doubt channel look
// settled. 0, rrcW_TRUNCATED, rrcE_NOT_FOUND (neither exists) or the failure.
uint32_t BrowseRecord(rrxSyncHandle* handle, rrxWorkArea* work, const rrxSyncIndexRecord& index, uint16_t* length,
                      void* buffer) {
  const uint32_t number = index.MsgNumber;
  const int32_t buffer_length = *length;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  uint8_t kept[8];
  const bool keep = buffer_length >= 428;
  if (keep) std::memcpy(kept, bytes + 420, sizeof kept);
  for (uint32_t candidate : {number + 1, number}) {
    const QueueResult result =
        GetSyncMessage(handle, work, candidate, kSyncBrowse, buffer_length, buffer);
    if (result.completion == YKCC_FAILED && result.reason == YKRC_NO_MSG_AVAILABLE) continue;
    if (result.completion == YKCC_FAILED ||
        (result.completion == YKCC_WARNING && result.reason != YKRC_TRUNCATED_MSG_ACCEPTED)) {
      return RecordQueueFailure(work, rrcE_YKGET_FAILED, result.reason);
    }
    // A sync message begins with its key and its number n: one of another
    // key (a damaged index that gives two keys one number, or a message put
    // there by someone else) is not this channel's record, and one with
    // another number would have the channel's next write replace another
    // key's messages.
    const size_t compared = std::min<size_t>(sizeof index, static_cast<size_t>(buffer_length));
    if (result.length < static_cast<int32_t>(sizeof index) || std::memcmp(bytes, &index, compared) != 0) {
      return RecordDamagedIndex(work);
    }
    if (keep && result.length >= 428) std::memcpy(bytes + 420, kept, sizeof kept);
    if (TraceOn()) {
      TraceLine("YKGET sync record length %i, key %i:", static_cast<int>(result.length),
                static_cast<int>(candidate));
      yk::common::trace::Dump(1, buffer, static_cast<uint16_t>(std::min(result.length, buffer_length)),
                              "sync record");
    }
    *length = static_cast<uint16_t>(result.length);
    return result.completion == YKCC_OK ? 0 : rrcW_TRUNCATED;
  }
  return rrcE_NOT_FOUND;
}

}  // namespace

void NoteSyncSettled(rrxSyncHandle* handle, uint32_t number) {
  if (Live(handle)) handle->SettledNumber = number;
}

}  // namespace yk::mca

using namespace yk::mca;

extern "C" {

YK_EXPORT uint32_t rriGetSyncIndex(rrxWorkArea* work, rrxSyncHandle* handle, int32_t create,
                                   int32_t read_mode, rrxSyncIndexRecord* key_record) {
  if (!Live(handle)) return RecordError(&work->Error, rrcE_BAD_PARAMETER);
  FileMutexHold mutex;
  if (uint32_t rc = AcquireFileMutex(&mutex, work); rc != 0) return rc;
  const rrxSyncIndexRecord key = *key_record;
  rrxSyncIndexRecord found;
  uint32_t length = sizeof found;
  const uint32_t rc = rflReadK(handle->File, &key, &found, &length,
                               read_mode == 0 ? kRflReadExact : kRflReadAfter);
  if (rc == 0) {
    if (length != sizeof found) return RecordDamagedIndex(work);
    *key_record = found;
    return 0;
  }
  if (rc != kRflNotFound) return RecordFileFailure(work, rc);
  if (create != 1) return rrcE_NOT_FOUND;
  return CreateIndexRecord(handle, work, key_record);
}

YK_EXPORT uint32_t rrxOpenSync(int32_t mode, uint32_t, rrxSyncHandle** handle, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionOpenSync, __FILE__);
  if (work->Hconn == -1) return traced.Return(YKRC_HCONN_ERROR);
  YKOD od = MakeDefaultYKOD();
  od.objectType = YKOT_Q;
  YKSetField(od.objectName, kSyncQueueName);
  std::memcpy(od.objectQMgrName, work->QMgrName, sizeof od.objectQMgrName);
  YKHOBJ hobj = YKHO_NONE;
  int32_t completion = 0, reason = 0;
  forwarded::Open(work->Hconn, &od, kSyncOpenOptions, &hobj, &completion, &reason);
  if (completion == YKCC_FAILED) {
    return traced.Return(RecordQueueFailure(work, rrcE_YKOPEN_FAILED, reason));
  }
  auto close_queue = [&] { forwarded::Close(work->Hconn, &hobj, YKCO_NONE, &completion, &reason); };

  std::string directory;
  if (uint32_t rc = ConnectedQMgrDirectory(work, &directory); rc != 0) {
    close_queue();
    return traced.Return(rc);
  }
  const std::string path = directory + "/" + kSyncIndexName;
  const bool update = (mode & 0xFF) == 2;
  rflFile* file = nullptr;
  uint32_t rc = 0;
  {
    FileMutexHold mutex;
    rc = AcquireFileMutex(&mutex, work);
    if (rc == 0) {
      rc = rflOpen(path, rrxSyncKeyLength, update ? kRflModeUpdate : 0, &file);
      if (rc == kRflNotKeyedFile) rc = RecordError(&work->Error, kSyncIndexNotKeyed, rc, 0, path.c_str());
      else if (rc == kRflCannotOpen) rc = RecordError(&work->Error, kSyncIndexNotFound, rc, 0, path.c_str());
      else if (rc != 0) rc = RecordError(&work->Error, rrcE_FILE_ERROR, rc, 0, path.c_str());
      else rc = CheckIndexNumbers(file, work);
    }
  }
  rrxSyncHandle* made = rc == 0 ? new (std::nothrow) rrxSyncHandle{} : nullptr;
  if (rc == 0 && made == nullptr) rc = RecordError(&work->Error, lrcE_RESOURCE_PROBLEM);
  if (rc != 0) {
    if (file != nullptr) rflClose(file);
    close_queue();
    return traced.Return(rc);
  }
  std::memcpy(made->EyeCatcher, "RSYN", 4);
  made->File = file;
  made->Hobj = hobj;
  made->Update = update ? 1 : 0;
  {
    LiveSyncHandles& live = Handles();
    std::lock_guard<std::mutex> hold(live.lock);
    live.handles.insert(made);
  }
  *handle = made;
  return traced.Return(0);
}

YK_EXPORT uint32_t rrxCloseSync(rrxSyncHandle* handle, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionCloseSync, __FILE__);
  if (!Live(handle)) return traced.Return(RefuseHandle(work, kFunctionCloseSync));
  {
    LiveSyncHandles& live = Handles();
    std::lock_guard<std::mutex> hold(live.lock);
    live.handles.erase(handle);
  }
  int32_t completion = 0, reason = 0;
  YKHOBJ hobj = handle->Hobj;
  forwarded::Close(work->Hconn, &hobj, YKCO_NONE, &completion, &reason);
  rflClose(handle->File);
  handle->EyeCatcher[0] = '?';
  delete handle;
  return traced.Return(0);
}

YK_EXPORT uint32_t rrxReadSync(rrxSyncHandle* handle, int32_t read_mode, uint32_t,
                               rrxSyncIndexRecord* key_record, const char* channel_filter,
                               uint32_t, uint16_t* length, void* buffer, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionReadSync, __FILE__);
  if (!Live(handle)) return traced.Return(RefuseHandle(work, kFunctionReadSync));
  const int32_t mode = read_mode & 0xFF;
  // The key record and the buffer may be one memory: the index record is
  // kept apart until the message is read.
  rrxSyncIndexRecord index = *key_record;
  for (;;) {
    if (index.MsgNumber == 0 || mode == 1) {
      for (;;) {
        if (uint32_t rc = rriGetSyncIndex(work, handle, 0, mode, &index); rc != 0) {
          return traced.Return(rc);
        }
        if (mode != 1 || channel_filter == nullptr ||
            std::memcmp(index.ChannelName, channel_filter, sizeof index.ChannelName) == 0) {
          break;
        }
      }
    }
    *key_record = index;
    const uint32_t rc = BrowseRecord(handle, work, index, length, buffer);
    if (rc != rrcE_NOT_FOUND || mode != 1) return traced.Return(rc);
  }
}

YK_EXPORT uint32_t rrxWriteSync(rrxSyncHandle* handle, rrxChannelSync* record, uint32_t write_type,
                                rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionWriteSync, __FILE__);
  record->Format = 2;
  if (!Live(handle)) return traced.Return(RefuseHandle(work, kFunctionWriteSync));
  if (!RecordFits(*record)) return traced.Return(RecordError(&work->Error, rrcE_BAD_PARAMETER));
  if (record->MsgNumber == 0) {
    rrxSyncIndexRecord index;
    std::memcpy(&index, record, rrxSyncKeyLength);
    index.MsgNumber = 0;
    if (uint32_t rc = rriGetSyncIndex(work, handle, 1, 0, &index); rc != 0) {
      return traced.Return(rc);
    }
    record->MsgNumber = index.MsgNumber;
  }
  const uint32_t n = record->MsgNumber;
  if (record->InDoubt == 'Y') {
    // The queue never holds two in-doubt messages, so a read never finds a
    // stale one first. A sending channel writes one each batch: after a
    // committed batch the removal is known to find nothing and is left out.
    const bool settled = handle->SettledNumber == n;
    handle->SettledNumber = 0;
    if (!settled) {
      if (uint32_t rc = RemoveSyncMessage(handle, work, n + 1, kSyncRemoveNow); rc != 0) {
        return traced.Return(rc);
      }
    }
    return traced.Return(PutSyncMessage(handle, work, n + 1, kSyncPutNow, record));
  }
  if (write_type != 2) {
    const uint32_t options = write_type == 1 ? kSyncRemoveNow : kSyncRemoveUnderSyncpoint;
    if (uint32_t rc = RemoveSyncMessage(handle, work, n + 1, options); rc != 0) {
      return traced.Return(rc);
    }
  }
  if (uint32_t rc = RemoveSyncMessage(handle, work, n, kSyncRemoveUnderSyncpoint); rc != 0) {
    return traced.Return(rc);
  }
  return traced.Return(PutSyncMessage(handle, work, n, kSyncPutUnderSyncpoint, record));
}

YK_EXPORT uint32_t rriDeleteSync(rrxSyncHandle* handle, rrxChannelSync* record, rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionDeleteSync, __FILE__);
  if (!Live(handle)) return traced.Return(RefuseHandle(work, kFunctionDeleteSync));
  rrxSyncIndexRecord index;
  std::memcpy(&index, record, rrxSyncKeyLength);
  index.MsgNumber = record->MsgNumber;
  if (index.MsgNumber == 0) {
    if (uint32_t rc = rriGetSyncIndex(work, handle, 0, 0, &index); rc != 0) {
      return traced.Return(rc);
    }
    record->MsgNumber = index.MsgNumber;
  }
  for (uint32_t number : {index.MsgNumber + 1, index.MsgNumber}) {
    if (uint32_t rc = RemoveSyncMessage(handle, work, number, kSyncRemoveNow); rc != 0) {
      return traced.Return(rc);
    }
  }
  FileMutexHold mutex;
  if (uint32_t rc = AcquireFileMutex(&mutex, work); rc != 0) return traced.Return(rc);
  // The delete works on the handle's current record: the key's record is
  // made current here, under the same mutex hold, whatever the caller read
  // before.
  rrxSyncIndexRecord found;
  uint32_t length = sizeof found;
  uint32_t rc = rflReadK(handle->File, &index, &found, &length, kRflReadExact);
  if (rc == 0) rc = rflDelete(handle->File, &found, sizeof found);
  if (rc != 0) return traced.Return(RecordFileFailure(work, rc));
  handle->Cleared = 0;
  return traced.Return(0);
}

}  // extern "C"
