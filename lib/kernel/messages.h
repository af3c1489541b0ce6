// Messages on local queues: adding a message to its priority chain or
// wrapping it for a transmission queue, finding the next suitable message,
// removing one, generating message ids and counting expiry down.
//
// The caller holds the queue-list mutex. Messages are found from chain 9
// down to chain 0 and within a chain in order of arrival.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "lib/kernel/kernel_state.h"
#include "lib/os/clock.h"

namespace yk::kernel {

void FreeMessage(Message* m);
struct MessageDeleter {
  void operator()(Message* m) const { FreeMessage(m); }
};
// A message not yet on a queue.
using MessagePtr = std::unique_ptr<Message, MessageDeleter>;

// Put flags.
inline constexpr uint32_t kPutSyncpoint = 0x2;
inline constexpr uint32_t kPutDataHandedOver = 0x100000;
inline constexpr uint32_t kPutDescriptorHandedOver = 0x200000;  // a message reloaded from the store
// A persistent put outside a unit of work whose caller waits for the
// store's flush after releasing the queue-list mutex (see PendingPut).
inline constexpr uint32_t kPutFlushLater = 0x400000;

// A put written to the store without its flush (kPutFlushLater). Until
// FinishPendingPut the message stays invisible to every other connection,
// held like a put in the connection's unit of work, so that nobody gets or
// browses a message that a crash could still take away.
struct PendingPut {
  Message* message = nullptr;  // null: nothing pending
  uint64_t flushPoint = 0;
};

// Adds a message to local queue `q` for connection `conn`. The descriptor is
// copied into the message, and the data into it unless it is the data of
// `made` already. `storeHandle` is that of a message already in the store
// (reload), else 0. A reload (both handed-over flags) wakes no waiting get
// and raises no report or event. Codes: 2030, 2053, 2048, 2024, 2071, 2195;
// warning 2049 when the priority was above 9. With kPutFlushLater and
// `pending`, a persistent message put outside a unit of work by connection
// `conn` (not 0) is left pending there.
Outcome PutLocalMessage(int32_t conn, Queue* q, const YKMD& md, uint32_t flags, const uint8_t* data,
                        int32_t length, uint32_t storeHandle, int64_t putTime, MessagePtr made = nullptr,
                        PendingPut* pending = nullptr);

// Ends a pending put once the store's flush has ended with `stored` (0:
// durable), with the queue-list mutex held again: the message becomes
// visible (waking gets, raising its arrival report), or, when the flush
// failed, is taken away and the put fails. `out` is the put's outcome so
// far. A message that went meanwhile (the queue manager stopped) is left
// alone.
Outcome FinishPendingPut(int32_t conn, const PendingPut& pending, int stored, Outcome out);

// A new message with room for `room` bytes of data (none when not above
// 0; the bytes are left as they were), as one block of the message pool
// (message_pool.h). A put makes it before the queue-list mutex is taken,
// for PutLocalMessage's `made`, so that other threads' puts do not wait
// for the allocation. Null when out of memory.
MessagePtr MakeMessage(int32_t room);
// Frees a message of MakeMessage (and nothing else); nothing for null.
void FreeMessage(Message* m);

// The room a put leaves in front of its data when it expects to wrap it
// for a remote definition: the transmission-queue header's.
inline constexpr int32_t kXmitHeaderRoom = static_cast<int32_t>(sizeof(YKXQH));

// Wraps a put to remote definition `remote` behind a transmission-queue
// header and adds it to `xmitq`, the transmission queue the putting handle
// was resolved to. When
// `made` has room for the header and the data, it holds the data already
// behind kXmitHeaderRoom bytes and is wrapped where it lies; else a message
// is made and `data` copied into it.
Outcome PutRemoteMessage(int32_t conn, Queue* remote, Queue* xmitq, const YKMD& md, uint32_t putOptions,
                         const uint8_t* data, int32_t length, int64_t putTime, MessagePtr made = nullptr);

// The first message of `q` that `h`'s selection ids and connection `conn`
// may see, after removing expired ones; its chain in `priority`.
Message* FindFirstMessage(int32_t conn, Queue* q, Handle* h, int* priority);

// Removes and frees one message (and its store record).
void DeleteMsg(Message* m, Queue* q);
// The same for a get outside a unit of work, except that the message is
// handed to the caller instead of freed (so that its data can be copied
// out without the queue-list mutex): the deletion of its store record is
// left for the caller to wait for, without the mutex, at `*flushPoint` (0:
// the message was not stored).
MessagePtr TakeMsgFlushLater(Message* m, Queue* q, uint64_t* flushPoint);

// Units of work. JoinUnitOfWork makes `m` (on queue `q`) part of connection
// `conn`'s unit of work with `owner` +conn (a put) or -conn (a get): it
// raises the connection's and the queue's uncommitted counts and links the
// message into the connection's list. LeaveUnitOfWork undoes exactly that
// and makes the message committed (owner 0); nothing when it is committed.
void JoinUnitOfWork(int32_t conn, Queue* q, Message* m, int32_t owner);
void LeaveUnitOfWork(Message* m, Queue* q);
// Only takes `m` off its owner's list (owner 0 after), counts untouched: for
// a queue freed as a whole, whose counts no longer matter.
void UnlinkFromUnitOfWork(Message* m);

// The messages of connection `conn`'s unit of work in the order commit and
// backout take them: queue by queue as the queue list holds them, chains 0
// to 9, and within a chain in order of arrival. Costs the size of the unit
// of work, not the depth of its queues.
std::vector<Message*> UnitOfWork(int32_t conn);

// A new message id: "ZYK ", the first 12 characters of the queue manager's
// name, a 32-bit counter and the time in seconds. StartMessageIds sets the
// counter for a new run of the queue manager (from the time of its start,
// so that a run does not make again the ids of the run before it).
void StartMessageIds();
void GenerateUniqueId(uint8_t id[24]);
// The same with the time `now` (seconds since 1970) read by the caller.
void GenerateUniqueId(uint8_t id[24], int64_t now);

// 1 when the message is still valid (its expiry counted down), 0 when it has
// expired and was removed.
int CheckMsgExpiry(int32_t conn, Message* m, Queue* q);

// The chain a message of priority `priority` joins on `q`.
int ChainOf(const Queue* q, int32_t priority);

// Current UTC date and time as the eight-digit texts of a descriptor.
void PutDateTime(char date[8], char time[8]);
// The same for the time `when`.
void PutDateTime(os::WallTime when, char date[8], char time[8]);

}  // namespace yk::kernel
