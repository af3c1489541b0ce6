/*
 * Turns the kernel's records and messages into calls on one process-wide store object, built on
 * first use. A write passes a single leading argument that either asks for a new record, with 0 or
 * a mode value, or names the record to replace by its handle. Queue records are stamped with the
 * current time here, while messages carry the stamp their caller gives. The remaining functions
 * pass flush points and commit tickets between the kernel and the store.
 */
#include "lib/kernel/store_link.h"

#include "lib/kernel/kernel_trace.h"
#include "lib/os/clock.h"

namespace yk::kernel {

PersStore& Store() {
  // Lives as long as the process: the kernel's own exit path closes it.
  static PersStore* store = [] {
    // The initializer runs once even when threads race here, and the sink is set before any caller
    // gets the store.
    auto* created = new PersStore();
    // The store's lines join the kernel's trace while that is open.
    created->SetTraceSink(
        [](int point, std::string_view line) {
          // A string_view need not end in a zero byte, so the length goes along as the precision.
          KernelTrace(static_cast<uint16_t>(point), "%.*s", static_cast<int>(line.size()), line.data());
        },
        &KernelTracing);
    return created;
  }();
  return *store;
}

int32_t StoreFailureReason(int32_t otherwise) { return Store().OutOfSpace() ? YKRC_PAGESET_FULL : otherwise; }

uint32_t StorePutQueue(const char name[48], const void* record, uint32_t length) {
  return Store().PutPersObj(0, PERS_TYPE_QUEUE, name, record, length, nullptr, 0,
                            static_cast<uint32_t>(os::NowSinceEpoch().seconds));
}

bool StoreRewriteRecord(uint32_t handle, uint32_t type, const char name[48], const void* record,
                        uint32_t length) {
  // Passed on, a handle of 0 would ask for a new record, as in StorePutQueue, instead of replacing
  // one.
  if (handle == 0) return false;
  return Store().PutPersObj(handle, type, name, record, length, nullptr, 0,
                            static_cast<uint32_t>(os::NowSinceEpoch().seconds)) != 0;
}

uint32_t StorePutMessage(const char queueName[48], const YKMD& md, const void* data, int32_t length,
                         int64_t stamp, StoreWrite write) {
  const PersHandle mode = write == StoreWrite::kUncommitted ? kPersNewUncommitted
                          : write == StoreWrite::kFlushLater ? kPersNewFlushLater
                                                             : 0;
  // The length must not be negative: the cast would turn -1 into 4294967295.
  return Store().PutPersObj(mode, PERS_TYPE_MESSAGE, queueName, &md, sizeof md, data,
                            static_cast<uint32_t>(length), static_cast<uint32_t>(stamp));
}

bool StoreRewriteMessage(uint32_t handle, const char queueName[48], const YKMD& md, const void* data,
                         int32_t length, int64_t stamp) {
  if (handle == 0) return false;
  return Store().PutPersObj(handle, PERS_TYPE_MESSAGE, queueName, &md, sizeof md, data,
                            static_cast<uint32_t>(length), static_cast<uint32_t>(stamp)) != 0;
}

void StoreDelete(uint32_t handle, bool flushLater) {
  // The flag is inverted on the way: the default, flushLater false, passes true.
  if (handle != 0) Store().DelPersObj(handle, !flushLater);
}

uint64_t StoreFlushPoint() { return Store().FlushPoint(); }
int StoreAwaitFlush(uint64_t point) { return Store().AwaitFlush(point); }

PersCommitTicket StoreQueueCommit(std::vector<PersChange> changes) {
  return Store().QueueCommit(std::move(changes));
}
int StoreAwaitCommit(const PersCommitTicket& ticket) { return Store().AwaitCommit(ticket); }

}  // namespace yk::kernel
