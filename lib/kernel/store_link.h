// The kernel's calls into its store (the persistent file of queue
// definitions and persistent messages).
//
// The store is one process-wide object; the life cycle creates, loads and
// closes it. The kernel calls these functions with the queue-list mutex
// held, except StoreQueueCommit, StoreAwaitCommit, StoreAwaitFlush and the
// uncommitted record of a persistent put in a unit of work (see
// PutMessage), which wait for the store's mutex without it. A store that
// is not open refuses every write (handle 0 or a non-zero code), which the
// callers turn into their reason codes.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/kernel/store/store.h"
#include "yk/ykqi.h"

namespace yk::kernel {

// The process-wide store.
PersStore& Store();

// The reason for the store's last failure: YKRC_PAGESET_FULL when it was
// for want of space, else `otherwise`.
int32_t StoreFailureReason(int32_t otherwise);

// Writes a queue definition; its handle, 0 on failure.
uint32_t StorePutQueue(const char name[48], const void* record, uint32_t length);
// Rewrites an attribute record in place (type 1 queue manager, 2 queue); false on failure.
bool StoreRewriteRecord(uint32_t handle, uint32_t type, const char name[48], const void* record,
                        uint32_t length);
// How a message record is written: made durable at once, uncommitted (a
// put in a unit of work, durable with its commit), or committed with its
// flush left to StoreAwaitFlush.
enum class StoreWrite { kDurable, kUncommitted, kFlushLater };

// Writes a persistent message held by `queueName`. Its handle, 0 on failure.
uint32_t StorePutMessage(const char queueName[48], const YKMD& md, const void* data, int32_t length,
                         int64_t stamp, StoreWrite write);
// Rewrites a stored message in place (a raised backout count); false on failure.
bool StoreRewriteMessage(uint32_t handle, const char queueName[48], const YKMD& md, const void* data,
                         int32_t length, int64_t stamp);
// Deletes a record; handle 0 does nothing. `flushLater`: the deletion of a
// committed message becomes durable with StoreAwaitFlush.
void StoreDelete(uint32_t handle, bool flushLater = false);

// Writes left for later to flush: StoreFlushPoint, with the queue-list
// mutex held, right after them; StoreAwaitFlush, with no kernel lock held,
// waits until they are durable (one flush serves every waiter). 0 when
// they are, else the store's code (the store is then closed).
uint64_t StoreFlushPoint();
int StoreAwaitFlush(uint64_t point);

// A unit of work's commit in the store's group commit: StoreQueueCommit,
// with no kernel lock held, hands over its changes (commits of
// uncommitted puts, deletions of got messages); StoreAwaitCommit, with no
// kernel lock held, waits until they are durable. 0 when committed, else
// the store's code (see PersStore::AwaitCommit).
PersCommitTicket StoreQueueCommit(std::vector<PersChange> changes);
int StoreAwaitCommit(const PersCommitTicket& ticket);

}  // namespace yk::kernel
