// The put of a message by the channel agent (message_put.h): the cache of
// open target queues, message retry, and the fall-back to the dead-letter
// queue for a target put that cannot be made.
#include "lib/remote/message_put.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "lib/common/descriptor_checks.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/os/thread.h"
#include "lib/remote/error_block.h"
#include "lib/remote/exits.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/sync_store.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

enum : uint16_t { kFunctionAddMessage = 37 };

#pragma pack(push, 1)
struct rriPutQueueEntry {
  uint32_t InUse;
  uint32_t LastUsed;
  char QueueName[48];
  char QMgrName[48];
  char UserId[12];
  int32_t Hobj;
  uint32_t RetryInterval;
};
#pragma pack(pop)
static_assert(sizeof(rriPutQueueEntry) == 124);

constexpr uint32_t kCacheEntries = 30;
constexpr uint32_t kIdleSeconds = 900;
// Output with all context.
constexpr int32_t kOpenOptions = YKOO_OUTPUT | YKOO_SET_ALL_CONTEXT;
// The longest wait a message-retry exit may ask for, in milliseconds.
constexpr int32_t kLongestRetryInterval = 999999999;

uint32_t Now() {
  uint32_t time[2] = {};
  xcsQueryTime(time);
  const uint64_t ms = (static_cast<uint64_t>(time[0]) << 32) | time[1];
  return static_cast<uint32_t>(ms / 1000);
}

void CloseEntry(rrxWorkArea* work, rriPutQueueEntry* entry) {
  if (entry->InUse != 0 && work->Hconn != -1) {
    int32_t completion = 0;
    int32_t reason = 0;
    YKHOBJ object = entry->Hobj;
    forwarded::Close(work->Hconn, &object, 0, &completion, &reason);
  }
  std::memset(entry, 0, sizeof *entry);
}

// One message's put: what every step of rriAddMessage reads.
struct PutRequest {
  rrxWorkArea* work;
  rriPutQueueEntry* cache;
  const char* qmgr;
  const char* queue;
  YKMD* descriptor;
  const void* data;
  uint32_t length;
  uint32_t sync;
  bool target;
  // The message's user id is the alternate user of the open.
  bool alternateUser;
  uint32_t now;
  // The caller's failure, taken in place of the first open or put.
  int32_t failedCompletion;
  int32_t failedReason;

  bool TakeCallersFailure(int32_t* completion, int32_t* reason) {
    if (failedCompletion != YKCC_FAILED) return false;
    *completion = failedCompletion;
    *reason = failedReason;
    failedCompletion = 0;
    return true;
  }

  bool Matches(const rriPutQueueEntry& entry) const {
    return entry.InUse != 0 && std::memcmp(entry.QueueName, queue, 48) == 0 &&
           std::memcmp(entry.QMgrName, qmgr, 48) == 0 &&
           (!alternateUser || std::memcmp(entry.UserId, descriptor->userId, 12) == 0);
  }

  // The cached entry of the queue (`*hit`), else a free one: the first
  // unused, or the least recently used one, closed first.
  rriPutQueueEntry* Lookup(bool* hit) {
    rriPutQueueEntry* free = nullptr;
    for (uint32_t i = 0; i < kCacheEntries; ++i) {
      if (Matches(cache[i])) {
        cache[i].LastUsed = now;
        *hit = true;
        return &cache[i];
      }
      if (free == nullptr && cache[i].InUse == 0) free = &cache[i];
    }
    *hit = false;
    if (free == nullptr) {
      free = &cache[0];
      for (uint32_t i = 1; i < kCacheEntries; ++i) {
        if (cache[i].LastUsed < free->LastUsed) free = &cache[i];
      }
      CloseEntry(work, free);
    }
    return free;
  }

  void Open(rriPutQueueEntry* entry, int32_t* completion, int32_t* reason) {
    if (TakeCallersFailure(completion, reason)) return;
    if (target && IsOwnSyncQueue(work, qmgr, queue)) {
      *completion = YKCC_FAILED;
      *reason = YKRC_NOT_AUTHORIZED;
      return;
    }
    YKOD descriptorOfQueue = MakeDefaultYKOD();
    std::memcpy(descriptorOfQueue.objectName, queue, 48);
    std::memcpy(descriptorOfQueue.objectQMgrName, qmgr, 48);
    // A model queue would create a queue named "$": its open fails.
    std::memset(descriptorOfQueue.dynamicQName, ' ', sizeof descriptorOfQueue.dynamicQName);
    descriptorOfQueue.dynamicQName[0] = '$';
    int32_t options = kOpenOptions;
    if (alternateUser) {
      options |= static_cast<int32_t>(YKOO_ALTERNATE_USER_AUTHORITY);
      std::memcpy(descriptorOfQueue.alternateUserId, descriptor->userId, 12);
    }
    if (work->QMgrQuiescing == 0) options |= static_cast<int32_t>(YKOO_FAIL_IF_QUIESCING);
    YKHOBJ object = YKHO_NONE;
    forwarded::Open(work->Hconn, &descriptorOfQueue, options, &object, completion, reason);
    if (*completion == YKCC_FAILED) {
      if (*reason == YKRC_DYNAMIC_Q_NAME_ERROR) *reason = YKRC_Q_TYPE_ERROR;
      return;
    }
    entry->InUse = 1;
    entry->LastUsed = now;
    std::memcpy(entry->QueueName, queue, 48);
    std::memcpy(entry->QMgrName, qmgr, 48);
    std::memset(entry->UserId, ' ', sizeof entry->UserId);
    if (alternateUser) std::memcpy(entry->UserId, descriptor->userId, 12);
    entry->Hobj = object;
  }

  void Put(const rriPutQueueEntry* entry, int32_t* completion, int32_t* reason) {
    if (TakeCallersFailure(completion, reason)) return;
    YKPMO options = MakeDefaultYKPMO();
    options.options = YKPMO_SET_ALL_CONTEXT | (sync != 0 ? YKPMO_SYNCPOINT : YKPMO_NO_SYNCPOINT);
    if (work->QMgrQuiescing == 0) options.options |= YKPMO_FAIL_IF_QUIESCING;
    forwarded::Put(work->Hconn, entry->Hobj, descriptor, &options, static_cast<int32_t>(length), data, completion,
                   reason);
  }

  // The queue manager is quiescing: the channel closes, and later opens
  // and puts no longer fail for it.
  void Quiescing() {
    rriSession* session = SessionOf(work);
    if (session != nullptr) SetEntryState(session, rrxCS_CLOSING);
    work->QMgrQuiescing = 1;
    RecordError(&work->Error, rrcI_QM_TERMINATING, 0, 0, Field(qmgr, 48).c_str());
  }

  // A target put that cannot be made goes to the dead-letter queue with
  // the failure's reason; when that fails too, its error is shown and
  // `code` is recorded for the failure.
  uint32_t DeadLetterOrRecord(uint32_t code, int32_t reason) {
    if (target) {
      if (rriAddDLQMessage(work, qmgr, queue, descriptor, data, length, reason, sync) == 0) return 0;
      ReportAndGoOn(work, kDisplay);
    }
    return RecordQueueFailure(work, code, reason, Field(queue, 48), Field(qmgr, 48));
  }
};

bool RetriedReason(int32_t reason) {
  return reason == YKRC_PUT_INHIBITED || reason == YKRC_Q_FULL || reason == YKRC_Q_SPACE_NOT_AVAILABLE ||
         reason == YKRC_STORAGE_NOT_AVAILABLE || reason == YKRC_RESOURCE_PROBLEM;
}

}  // namespace

namespace yk::mca {

bool IsOwnSyncQueue(const rrxWorkArea* work, const char* qmgr, const char* queue) {
  char name[48];
  std::memcpy(name, queue, sizeof name);
  YKBlankPadAfterNul(name);
  char wanted[48];
  YKSetField(wanted, kSyncQueueName);
  if (std::memcmp(name, wanted, sizeof name) != 0) return false;
  char owner[48];
  std::memcpy(owner, qmgr, sizeof owner);
  YKBlankPadAfterNul(owner);
  char own[48];
  std::memcpy(own, work->QMgrName, sizeof own);
  YKBlankPadAfterNul(own);
  return std::all_of(owner, owner + sizeof owner, [](char c) { return c == ' '; }) ||
         std::memcmp(owner, own, sizeof owner) == 0;
}

void RetryFailedCall(rrxWorkArea* work, uint32_t* entryInterval, int32_t* completion, int32_t* reason,
                     const std::function<void(int32_t*, int32_t*)>& again, void* xmitMessage,
                     uint32_t xmitLength) {
  rriSession* session = SessionOf(work);
  if (session == nullptr) return;
  const rrxChannelDef& def = session->Definition.Def;
  auto waitAndTryAgain = [&](uint32_t interval) {
    rrxStatusEntry* entry = session->StatusEntry;
    const uint8_t before = entry != nullptr ? entry->Status.State : rrxCS_NO_STATUS;
    SetEntryState(session, rrxCS_PAUSED);
    rriSleep(interval);
    // A stop that changed the state meanwhile keeps its state.
    if (entry != nullptr && entry->Status.State == rrxCS_PAUSED) entry->Status.State = before;
    *entryInterval = interval;
    again(completion, reason);
  };
  if (session->MsgRetryExit != nullptr && xmitMessage != nullptr) {
    session->MsgRetryExit->CallCount = 0;
    while (*completion == YKCC_FAILED) {
      int32_t interval = static_cast<int32_t>(def.MsgRetryInterval);
      int32_t response = 0;
      uint32_t length = xmitLength;
      void* out = nullptr;
      if (rriCallMsgRetryExit(work, xmitLength, &length, xmitMessage, &out, static_cast<uint32_t>(*reason),
                              &response, &interval) != 0 ||
          response != 0) {
        return;
      }
      if (interval < 0 || interval > kLongestRetryInterval) {
        std::printf("Interval = %d\n", interval);
        interval = static_cast<int32_t>(def.MsgRetryInterval);
      }
      waitAndTryAgain(static_cast<uint32_t>(interval));
    }
    return;
  }
  uint32_t retries = def.MsgRetryCount;
  while (retries > 0 && *completion == YKCC_FAILED && RetriedReason(*reason)) {
    --retries;
    waitAndTryAgain(def.MsgRetryInterval);
  }
}

}  // namespace yk::mca

extern "C" {

uint32_t rriSleep(uint32_t milliseconds) {
  yk::os::SleepMilliseconds(milliseconds);
  return 0;
}

uint32_t rriAddMessage(rrxWorkArea* work, uint32_t target, uint32_t, const char* qmgr, char* queue, YKMD* descriptor,
                       const void* data, uint32_t length, uint32_t putAuthority, uint32_t sync, void* xmitMessage,
                       int32_t failedCompletion, int32_t failedReason) {
  TracedOperation traced(kComponentRemote, kFunctionAddMessage, __FILE__);
  // A message put to a remote queue may carry report options that only
  // such a put takes, and that have no effect: here, where the message is
  // put to a local queue (or to the dead-letter queue), they would have it
  // refused. They go, the reports they ask for (without their data) stay.
  descriptor->report &= ~yk::kRemoteOnlyReportOptions;
  if (work->PutQueueCache == nullptr) {
    const uint32_t size = kCacheEntries * sizeof(rriPutQueueEntry);
    if (uint32_t rc = xcsGetMem(kComponentRemote, 0, size, 0, &work->PutQueueCache)) {
      return traced.Return(RecordError(&work->Error, rc, size));
    }
    std::memset(work->PutQueueCache, 0, size);
  }
  if (work->Hconn == -1) {
    if (uint32_t rc = ConnectWorkArea(work, false)) return traced.Return(rc);
  }
  rriSession* session = SessionOf(work);
  if (target == 0) {
    if (uint32_t rc = rriGetDlqName(work, queue)) return traced.Return(rc);
    if (Field(queue, 48).empty()) {
      return traced.Return(RecordError(&work->Error, rrcE_NO_DLQ_DEFINED, 0, 0, ChannelName(session).c_str(),
                                       Field(work->QMgrName, 48).c_str()));
    }
  }
  const uint32_t channelAuthority = session != nullptr ? session->Definition.Def.PutAuthority : 0;
  PutRequest request{work,
                     static_cast<rriPutQueueEntry*>(work->PutQueueCache),
                     qmgr,
                     queue,
                     descriptor,
                     data,
                     length,
                     sync,
                     target != 0,
                     putAuthority == rriPUTAUT_CONTEXT ||
                         (putAuthority == rriPUTAUT_CHANNEL && channelAuthority == rriPUTAUT_CONTEXT),
                     Now(),
                     failedCompletion,
                     failedReason};

  uint32_t result = 0;
  // A handle the queue manager no longer knows (2041, 2052) is reopened
  // once for the message, and so is a queue manager found quiescing.
  bool reopened = false;
  bool quiesced = false;
  for (;;) {
    bool hit = false;
    rriPutQueueEntry* entry = request.Lookup(&hit);
    int32_t completion = 0;
    int32_t reason = 0;
    if (!hit) {
      entry->RetryInterval = 0;
      request.Open(entry, &completion, &reason);
      if (completion == YKCC_FAILED && reason == YKRC_Q_MGR_QUIESCING && !quiesced) {
        request.Quiescing();
        quiesced = true;
        continue;
      }
      if (completion == YKCC_FAILED && request.target) {
        yk::mca::RetryFailedCall(
            work, &entry->RetryInterval, &completion, &reason,
            [&](int32_t* c, int32_t* r) { request.Open(entry, c, r); }, xmitMessage, rfpXQH_LENGTH + length);
      }
      if (completion == YKCC_FAILED) {
        std::memset(entry, 0, sizeof *entry);
        result = request.DeadLetterOrRecord(rrcE_YKOPEN_FAILED, reason);
        break;
      }
    }
    request.Put(entry, &completion, &reason);
    if (completion != YKCC_FAILED) break;
    if ((reason == YKRC_OBJECT_CHANGED || reason == YKRC_Q_DELETED) && !reopened) {
      CloseEntry(work, entry);
      reopened = true;
      continue;
    }
    if (reason == YKRC_Q_MGR_QUIESCING && !quiesced) {
      request.Quiescing();
      quiesced = true;
      continue;
    }
    if (request.target) {
      yk::mca::RetryFailedCall(
          work, &entry->RetryInterval, &completion, &reason,
          [&](int32_t* c, int32_t* r) { request.Put(entry, c, r); }, xmitMessage, rfpXQH_LENGTH + length);
    }
    // A retried put that the queue manager took with a warning is done, as
    // the first put would have been: dead-lettering it too would deliver
    // the message twice.
    if (completion != YKCC_FAILED) break;
    CloseEntry(work, entry);
    if ((reason == YKRC_OBJECT_CHANGED || reason == YKRC_Q_DELETED) && !reopened) {
      reopened = true;
      continue;
    }
    // A put that still fails is dead-lettered as a failed open is, so a
    // persistent message does not stop the channel for a full queue.
    result = request.DeadLetterOrRecord(rrcE_YKPUT_FAILED, reason);
    break;
  }
  for (uint32_t i = 0; i < kCacheEntries; ++i) {
    rriPutQueueEntry& entry = request.cache[i];
    if (entry.InUse != 0 && request.now - entry.LastUsed > kIdleSeconds) CloseEntry(work, &entry);
  }
  return traced.Return(result);
}

void rriFreePutQueueCache(rrxWorkArea* work) {
  if (work->PutQueueCache == nullptr) return;
  auto* cache = static_cast<rriPutQueueEntry*>(work->PutQueueCache);
  for (uint32_t i = 0; i < kCacheEntries; ++i) CloseEntry(work, &cache[i]);
  xcsFreeMem(kComponentRemote, work->PutQueueCache);
  work->PutQueueCache = nullptr;
}

}  // extern "C"
