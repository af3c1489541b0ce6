// The receiving side's put of a message to its target queue. The agent
// keeps up to 30 target queues open in a cache anchored in the work area;
// the least recently used one is closed to make room for another.
#include <cstring>
#include <string>

#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/remote/batch.h"
#include "lib/remote/error_block.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"

using namespace yk::mca;

namespace {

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
// Output with all context; a model queue is never opened (its open fails).
constexpr int32_t kOpenOptions = 0x10 | 0x800;
constexpr uint32_t kFailIfQuiescing = 0x2000;
constexpr uint32_t kSetAllContext = 0x800;
constexpr int32_t kDynamicNameError = 2011;
constexpr int32_t kHandleNotAvailable = 2052;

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

// The cached entry of the queue, or a newly opened one; null with the
// open's reason.
rriPutQueueEntry* OpenTarget(rrxWorkArea* work, rriPutQueueEntry* cache, const char* qmgr, const char* queue,
                             uint32_t now, int32_t* reason) {
  rriPutQueueEntry* slot = nullptr;
  for (uint32_t i = 0; i < kCacheEntries; ++i) {
    rriPutQueueEntry& entry = cache[i];
    if (entry.InUse != 0 && std::memcmp(entry.QueueName, queue, 48) == 0 &&
        std::memcmp(entry.QMgrName, qmgr, 48) == 0) {
      entry.LastUsed = now;
      return &entry;
    }
    if (slot == nullptr && entry.InUse == 0) slot = &entry;
  }
  if (slot == nullptr) {
    slot = &cache[0];
    for (uint32_t i = 1; i < kCacheEntries; ++i) {
      if (cache[i].LastUsed < slot->LastUsed) slot = &cache[i];
    }
    CloseEntry(work, slot);
  }
  YKOD descriptor = MakeDefaultYKOD();
  std::memcpy(descriptor.objectName, queue, 48);
  std::memcpy(descriptor.objectQMgrName, qmgr, 48);
  std::memset(descriptor.dynamicQName, ' ', sizeof descriptor.dynamicQName);
  descriptor.dynamicQName[0] = '$';
  int32_t options = kOpenOptions;
  if (work->QMgrQuiescing == 0) options |= static_cast<int32_t>(kFailIfQuiescing);
  int32_t completion = 0;
  YKHOBJ object = YKHO_NONE;
  forwarded::Open(work->Hconn, &descriptor, options, &object, &completion, reason);
  if (completion == YKCC_FAILED) {
    // A model queue asks for the dynamic name "$", which is refused.
    if (*reason == kDynamicNameError) *reason = YKRC_Q_TYPE_ERROR;
    return nullptr;
  }
  slot->InUse = 1;
  slot->LastUsed = now;
  std::memcpy(slot->QueueName, queue, 48);
  std::memcpy(slot->QMgrName, qmgr, 48);
  slot->Hobj = object;
  slot->RetryInterval = 0;
  return slot;
}

}  // namespace

extern "C" {

uint32_t rriPutMessage(rrxWorkArea* work, const char* qmgr, const char* queue, YKMD* descriptor, const void* data,
                       uint32_t length, uint32_t sync) {
  if (work->PutQueueCache == nullptr) {
    const uint32_t size = kCacheEntries * sizeof(rriPutQueueEntry);
    if (uint32_t rc = xcsGetMem(kComponentRemote, 0, size, 0, &work->PutQueueCache)) {
      return RecordError(&work->Error, rc, size);
    }
    std::memset(work->PutQueueCache, 0, size);
  }
  auto* cache = static_cast<rriPutQueueEntry*>(work->PutQueueCache);
  const uint32_t now = Now();
  const std::string queueText(queue, 48);
  const std::string qmgrText(qmgr, 48);
  uint32_t result = 0;
  // A handle the queue manager no longer knows (2041, 2052) is reopened
  // once for this message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int32_t reason = 0;
    rriPutQueueEntry* entry = OpenTarget(work, cache, qmgr, queue, now, &reason);
    if (entry == nullptr) {
      result = RecordError(&work->Error, rrcE_YKOPEN_FAILED, static_cast<uint32_t>(reason), 0, queueText.c_str(),
                           qmgrText.c_str());
      break;
    }
    YKPMO options = MakeDefaultYKPMO();
    options.options = kSetAllContext | (sync != 0 ? YKPMO_SYNCPOINT : YKPMO_NO_SYNCPOINT);
    if (work->QMgrQuiescing == 0) options.options |= kFailIfQuiescing;
    int32_t completion = 0;
    forwarded::Put(work->Hconn, entry->Hobj, descriptor, &options, static_cast<int32_t>(length), data, &completion,
                   &reason);
    if (completion != YKCC_FAILED) break;
    CloseEntry(work, entry);
    if ((reason == YKRC_OBJECT_CHANGED || reason == kHandleNotAvailable) && attempt == 0) continue;
    result = RecordError(&work->Error, rrcE_YKPUT_FAILED, static_cast<uint32_t>(reason), 0, queueText.c_str(),
                         qmgrText.c_str());
    break;
  }
  for (uint32_t i = 0; i < kCacheEntries; ++i) {
    if (cache[i].InUse != 0 && now - cache[i].LastUsed > kIdleSeconds) CloseEntry(work, &cache[i]);
  }
  return result;
}

void rriFreePutQueueCache(rrxWorkArea* work) {
  if (work->PutQueueCache == nullptr) return;
  auto* cache = static_cast<rriPutQueueEntry*>(work->PutQueueCache);
  for (uint32_t i = 0; i < kCacheEntries; ++i) CloseEntry(work, &cache[i]);
  xcsFreeMem(kComponentRemote, work->PutQueueCache);
  work->PutQueueCache = nullptr;
}

}  // extern "C"
