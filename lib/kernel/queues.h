// The queue list: lookups, creation and deletion of queue entries.
//
// The caller holds the queue-list mutex for every function here (those that
// take it themselves say so; the mutex is recursive).
#pragma once

#include <cstdint>

#include "lib/kernel/kernel_state.h"

namespace yk::kernel {

// With a non-zero number: the first entry with that number (hidden and
// delete-pending entries included). With number 0: the first visible entry
// (not hidden, not delete pending) whose name equals `name48` (blank-padded
// after a NUL first).
Queue* GetQListElement(const char* name48, uint16_t number);
inline Queue* FindQueue(const char* name48) { return GetQListElement(name48, 0); }

// The last entry of the chain of targets.
Queue* FinalTarget(Queue* q);

// Options of CreateQueueObject.
inline constexpr uint32_t kCreateReplace = 1;
inline constexpr uint32_t kCreateNoStore = 2;      // keep the given store handle
inline constexpr uint32_t kCreateKeepDate = 8;     // do not stamp CRDATE/CRTIME
inline constexpr uint32_t kCreateGenerateName = 16;

// Creates a queue entry from an attribute record (its length in its first
// word) and links it at the head of the list; writes its store record
// unless kCreateNoStore. Takes the queue-list mutex itself. Codes: 2102,
// 2059, 2100, 2071, 2208, 2195 (queue numbers exhausted).
Outcome CreateQueueObject(const uint8_t* record, uint32_t options, uint32_t storeHandle,
                          Queue** created = nullptr);

// Modes of DeleteQ.
inline constexpr int kDeleteQueue = 1;
inline constexpr int kDeletePurge = 2;
inline constexpr int kPurgeOnly = 256;
inline constexpr int kDeleteForce = 1024;   // delete and purge regardless of units of work

// Deletes a queue (or only its messages). A queue that still has handles
// becomes delete pending and is freed by the close of its last handle.
Outcome DeleteQ(Queue* q, int mode);

// Writes the name of a queue's store record: the name up to its first blank,
// then NUL bytes.
void StoreQueueName(const char* name48, char out[48]);

// Rewrites the store record `handle` (of `type`, queue or queue manager) of
// the object named `name48` with the attribute record `record`. False when
// there is no store record (handle 0) or the store refused the write.
bool RewriteStoredAttributes(uint32_t handle, uint32_t type, const char* name48, const uint8_t* record);

// Date and time texts of a creation stamp, local time.
void StampCreation(LocalQueueRecord& r);

}  // namespace yk::kernel
