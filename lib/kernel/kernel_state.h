// The kernel's process-wide state: the queue-manager record, the connection
// table, the queue list with its queues, handles and messages, and the
// kernel's locks that guard them.
//
// Locks, in the order they are taken: the connection-table mutex, the
// queue-list mutex, a queue's own mutex. The connection table's entries are
// claimed and released under the connection-table mutex.
//
// The queue-list mutex is taken exclusively (recursive: the kernel's own
// puts, reports and events, run inside a verb that holds it) or shared.
// Held exclusively, it covers everything here: the list and its queues
// with all their fields, handles and messages, the per-connection counters
// and units of work, and the queue-manager record; no queue's mutex is
// needed then, as no thread holds the list shared meanwhile. Held shared,
// it keeps all of that from being defined, deleted, changed or cleared
// (every such change takes it exclusively) and lets its holder read it; a
// shared holder writes only
//   - the fields of a queue whose own mutex it holds (its chains, index,
//     depth, counts and statistics; see Queue::mutex), and the messages it
//     adds to that queue;
//   - its own connection's counters and unit-of-work list (a connection's
//     verbs come one at a time);
// and it calls nothing that takes the list exclusively (no report, event,
// wake of a waiting get, or store write), nor takes the list again. Only a
// plain put takes the list shared (see PutMessage); a put that would do
// more lets it go and takes it exclusively instead.
//
// These structures never leave the daemon process, so they hold native
// pointers. Ownership: the queue list owns its queues; a queue owns its
// messages and holds shared ownership of its handles (a signal thread keeps
// its handle alive after a close, see reports.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "lib/kernel/message_index.h"
#include "yk/ykobjects.h"
#include "yk/ykqi.h"

namespace yk::kernel {

inline constexpr int kMaxConnections = 64;       // entries 1..64; entry 0 is the kernel's own
inline constexpr int kPriorityChains = 10;
inline constexpr int kLockTimeoutMs = 30000;

// True for an id that names an entry of the connection table (used or not).
inline constexpr bool ConnectionIdInRange(int32_t conn) { return conn >= 0 && conn <= kMaxConnections; }

// ---------------------------------------------------------------------------
// The kernel's mutexes
// ---------------------------------------------------------------------------

// A recursive mutex (the holding thread may take it again and lets it go as
// often), with a time limit, and with a state that a waiter can look at
// without writing it. Mutexes the kernel takes on every verb are often found
// taken; a waiter that only looks leaves the holder's copy of its cache line
// alone, where a waiter's try writes the line and makes the holder wait for
// it again to let the mutex go.
class KernelMutex {
 public:
  bool try_lock();
  // False when `limit` passed first.
  bool try_lock_for(std::chrono::milliseconds limit);
  void lock();
  void unlock();
  // Whether no thread holds it now (a look, which may be stale at once).
  bool looks_free() const { return word_.load(std::memory_order_relaxed) == kFree; }
  // Whether the calling thread holds it.
  bool held_by_me() const;
  // Takes it as try_lock does; else looks at it for a while (a verb holds
  // it for a few microseconds, less than a sleep and its wake cost) and
  // then sleeps on it, for at most `timeout_ms` (none when negative).
  // False when the limit passed first.
  bool lock_spinning(int64_t timeout_ms);

 protected:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kTaken = 1;
  static constexpr uint32_t kTakenWithSleepers = 2;  // a thread may sleep on it

  // Takes it for a thread that does not hold it; without `deadline`, waits
  // however long it takes.
  bool Take(const std::chrono::steady_clock::time_point* deadline);

  std::atomic<uint32_t> word_{kFree};
  std::atomic<uint32_t> owner_{0};  // the holder's ThreadNumber, 0 when free
  uint32_t depth_ = 0;              // the holder's takes less one
};

// The queue-list mutex: a KernelMutex (its exclusive side) with a shared
// side beside it. A shared holder counts itself in one of several counters,
// each on a cache line of its own, picked by its thread, so that threads
// taking it shared at once do not all write one line, and then looks
// whether the exclusive side is free; an exclusive taker takes the
// exclusive side and then waits until every counter is 0. A thread that
// finds it held exclusively takes its turn behind the exclusive takers.
class QueueListMutex : public KernelMutex {
 public:
  // The exclusive side, as KernelMutex's, each waiting for the shared
  // holders to leave once it has the mutex newly.
  bool try_lock();
  bool try_lock_for(std::chrono::milliseconds limit);
  void lock();
  bool lock_spinning(int64_t timeout_ms);
  // False when `timeout_ms` (none when negative) passed first. The caller
  // holds it in no way already.
  bool lock_shared(int64_t timeout_ms);
  void unlock_shared();

 private:
  static constexpr int kShards = 16;
  struct alignas(64) Shard {
    std::atomic<int32_t> holders{0};
  };

  bool NewlyTaken() const { return depth_ == 0; }
  // Waits for the shared holders when `taken` newly; returns `taken`.
  bool Drained(bool taken);
  bool SharedHoldersGone() const;
  void AwaitSharedHolders();
  Shard& MyShard();

  Shard shards_[kShards];
  // A change count an exclusive taker sleeps on while shared holders are
  // still in, and whether one does (only one can: it holds the exclusive
  // side).
  alignas(64) std::atomic<uint32_t> drained_{0};
  std::atomic<uint32_t> drainerWaiting_{0};
};

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

struct Queue;

// One message on a local queue, in one of the queue's ten priority chains.
// A message in a unit of work (owner not 0) is also on its connection's
// list of uncommitted messages, so that commit and backout visit only those.
// Made by MakeMessage (messages.h) as one block of the message pool, its
// data right behind it, and freed only by FreeMessage.
struct Message {
  Message* next = nullptr;
  Message* prev = nullptr;
  Queue* queue = nullptr;                 // the queue holding it
  uint64_t arrival = 0;                   // its place in its chain: later arrivals have higher numbers
  Message* workNext = nullptr;            // links in its owner's unit of work
  Message* workPrev = nullptr;
  int32_t dataLength = 0;
  YKMD md{};                              // the message's own descriptor
  uint8_t* data = nullptr;                // in the message's own block; null when it has no room
  int32_t capacity = 0;                   // the bytes of data it has room for
  uint32_t storeHandle = 0;               // 0: not in the store
  int32_t owner = 0;                      // 0 committed, +c put by c's unit of work, -c got by it
  int64_t time = 0;                       // seconds since 1970: put time, then last expiry check
  int chain = 0;                          // the priority chain holding it
  // Links in its queue's index lists of its message id [0] and correlation
  // id [1] (see message_index.h); bit k of `indexed` says it is on list k.
  Message* idNext[2]{};
  Message* idPrev[2]{};
  uint8_t indexed = 0;
};

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

inline constexpr uint32_t kHandleInput = 0x1;
inline constexpr uint32_t kHandleOutput = 0x2;
inline constexpr uint32_t kHandleBrowse = 0x4;
inline constexpr uint32_t kHandleInquire = 0x8;
inline constexpr uint32_t kHandleSet = 0x10;
inline constexpr uint32_t kHandleInvalidated = 0x20;
inline constexpr uint32_t kHandleClosed = 0x40;  // closed; a signal thread may still hold it
inline constexpr uint32_t kHandleDefaultXmitQ = 0x200;
inline constexpr uint32_t kHandleSetIdentity = 0x400;
inline constexpr uint32_t kHandleSetAll = 0x800;

struct Handle {
  Queue* named = nullptr;                 // the entry named at open (or its hidden entry)
  int32_t conn = 0;
  uint32_t flags = 0;
  Queue* qmAlias = nullptr;               // the queue-manager alias used by the open
  // The entries whose open counts this handle raised: the named entry and
  // its chain of targets as resolved at open. The close lowers exactly
  // these, even when a cached target has been resolved anew meanwhile.
  Queue* path[4]{};
  int pathLength = 0;
  uint32_t semaphore = 0;                 // id of the outstanding wait/signal semaphore, 0 none
  uint16_t number = 0;                    // low half of the handle value
  int browsePriority = 9;
  // Where browse-next resumes: the message last browsed or, once that has
  // left the queue, the message before it in its chain (none at the head).
  Message* browseCursor = nullptr;
  // True while the message last browsed is still under the cursor; a get or
  // browse under the cursor finds none once it has left the queue, rather
  // than take the message the cursor moved back to.
  bool messageUnderCursor = false;
  uint32_t getOptions = 0;
  int32_t waitInterval = 0;
  uint32_t signalWindow = 0;
  uint32_t signalMessage = 0;
  uint8_t selMsgId[24]{};
  uint8_t selCorrelId[24]{};
  char objectQMgrName[48]{};
};

// ---------------------------------------------------------------------------
// Queues
// ---------------------------------------------------------------------------

inline constexpr uint32_t kQueueOpenInput = 0x1;
inline constexpr uint32_t kQueueOpenExclusive = 0x2;
inline constexpr uint32_t kQueueDeletePending = 0x100;
inline constexpr uint32_t kQueueBeingCreated = 0x1000;
inline constexpr uint32_t kQueueHidden = 0x4000;

// A queue's fields and messages are covered by the queue-list mutex held
// exclusively, or by the list held shared together with `mutex` (see the
// top of this file): so are its chains, index, depth (CURDEPTH of its
// record), counts, statistics, arrival numbers and uncommitted count. Its
// record's other attributes, its handles (and waitingHandles) and its
// place in the list change only with the list held exclusively.
struct Queue {
  alignas(64) KernelMutex mutex;          // taken only with the list held shared
  uint64_t serial = 0;                    // creation order: the queue list holds higher serials first
  uint64_t nextArrival = 0;               // the arrival number of the next message added
  uint16_t number = 0;                    // high half of its handles
  uint16_t nextHandleNumber = 0;
  uint32_t flags = 0;
  Queue* target = nullptr;                // alias: base; remote or hidden: transmission queue
  int32_t openCount = 0;
  alignas(8) uint8_t record[kMaxAttributeRecordLength]{};
  uint32_t storeHandle = 0;
  int32_t uncommitted = 0;
  std::vector<std::shared_ptr<Handle>> handles;  // oldest first
  // At least the number of its handles with a semaphore (a waiting get or a
  // signal): raised as a get gives a handle one, set to the exact number by
  // each arrival notice that scans the handles. At 0 a put scans nothing.
  uint64_t waitingHandles = 0;
  Message* heads[kPriorityChains]{};
  Message* tails[kPriorityChains]{};
  MessageIndex index;                     // its messages by message and correlation id
  int64_t firstMessageTime = 0;
  int64_t resetTime = 0;
  int32_t highDepth = 0;
  int32_t enqueued = 0;
  int32_t dequeued = 0;

  Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  ~Queue();                               // frees its messages

  QueueHead& head() { return *reinterpret_cast<QueueHead*>(record); }
  const QueueHead& head() const { return *reinterpret_cast<const QueueHead*>(record); }
  LocalQueueRecord& local() { return *reinterpret_cast<LocalQueueRecord*>(record); }
  AliasQueueRecord& alias() { return *reinterpret_cast<AliasQueueRecord*>(record); }
  RemoteQueueRecord& remote() { return *reinterpret_cast<RemoteQueueRecord*>(record); }
  int32_t type() const { return head().QTYPE; }
  bool isLocal() const { return type() == kQTypeLocal; }
  bool hasMessages() const { return type() == kQTypeLocal || type() == kQTypeModel; }
};

// ---------------------------------------------------------------------------
// Connections
// ---------------------------------------------------------------------------

// The per-connection list of queue names of the administration calls.
struct ObjectNameList {
  std::vector<std::array<char, 48>> names;
  char name[48]{};
  int32_t kind = 0;
};

struct Connection {
  std::atomic<bool> claimed{false};       // the entry belongs to a connection
  uint32_t threadId = 0;                  // from the ConnectInfo (trace only)
  int32_t uncommitted = 0;
  // The messages of its unit of work (puts and gets), in the order they
  // joined it. Emptied by commit and backout, and by the removal of a
  // message or the freeing of its queue.
  Message* workFirst = nullptr;
  Message* workLast = nullptr;
  std::unique_ptr<ObjectNameList> nameList;
  int32_t handles = 0;
  char userId[12]{};
  uint8_t accountingToken[32]{};
  char programName[28]{};
  int32_t applType = 0;
  // Message-data slot last mapped, 0 none. Written under the queue-list
  // mutex; read without it by the mapping, to skip a write of the same value.
  std::atomic<uint32_t> slot{0};
  // The handle of this connection whose puts went to a remote definition
  // when last resolved (at the open or the last put), 0 none. Written by
  // the connection's own verbs, with the queue-list mutex held (shared by a
  // plain put); read without it by a put, which then makes its message with
  // room for the transmission-queue header in front.
  std::atomic<int32_t> remoteHandle{0};
  bool inUse() const { return claimed.load(std::memory_order_acquire); }
};

// ---------------------------------------------------------------------------
// The kernel
// ---------------------------------------------------------------------------

struct KernelState {
  std::timed_mutex connectionTableMutex;
  // Taken exclusively by every verb but a plain put; see the top of this file.
  QueueListMutex queueListMutex;

  std::atomic<int32_t> started{0};        // -1 while the queue manager runs or starts
  uint64_t runs = 0;                      // starts so far (under the queue-list mutex)
  QMgrRecord qmgr{};
  uint32_t qmgrStoreHandle = 0;

  std::array<Connection, kMaxConnections + 1> connections;
  int highestConnection = 0;

  std::list<std::unique_ptr<Queue>> queues;  // newest first
  // The queues of the list by their number (the high half of a handle), so
  // that every verb on a handle finds its queue without walking the list.
  // Kept with the list: set as a queue joins it, cleared as it leaves.
  std::array<Queue*, 0x10000> queuesByNumber{};
  uint16_t nextQueueNumber = 2;
  uint64_t nextQueueSerial = 1;
  uint64_t objectCounter = 0;             // generated dynamic-queue names
  std::atomic<uint32_t> msgIdCounter{0};  // generated message ids
};

KernelState& State();

bool Running();

// Empties the queue list (freeing every queue, message and handle) and the
// connection table. The caller holds the queue-list mutex, and either holds
// the connection-table mutex too or has already marked the queue manager
// stopped (a connect checks Running() under that mutex, so none can claim
// an entry meanwhile).
void ClearQueuesAndConnections();
// Claims entry 0 of the connection table: the queue manager's own
// connection, under which its event and report messages are put. Its
// program name is taken from State().qmgr, so the caller sets that first;
// the caller holds both kernel mutexes.
void ClaimKernelConnection();

// Holds the queue-list mutex exclusively or shared, taken with the kernel's
// 30-second limit. A failed lock leaves nothing held. A shared lock asked
// for by a thread that holds the mutex exclusively takes it exclusively
// again instead.
struct SharedLockTag {};
inline constexpr SharedLockTag kShared{};

class QueueListLock {
 public:
  explicit QueueListLock(int64_t timeout_ms = kLockTimeoutMs);
  QueueListLock(SharedLockTag, int64_t timeout_ms = kLockTimeoutMs);
  ~QueueListLock();
  QueueListLock(const QueueListLock&) = delete;
  QueueListLock& operator=(const QueueListLock&) = delete;
  bool owns() const { return owns_; }
  bool shared() const { return owns_ && shared_; }
  void unlock();
  // Takes it again, in the way it was taken last.
  bool relock(int64_t timeout_ms = kLockTimeoutMs);
  // Lets a shared hold go and takes the mutex exclusively (anything may
  // have changed between); the same as relock when held exclusively or
  // not at all.
  bool relockExclusive(int64_t timeout_ms = kLockTimeoutMs);

 private:
  bool owns_ = false;
  bool shared_ = false;
};

// Holds a queue's mutex (or none), for a holder of the queue-list mutex's
// shared side.
class QueueLock {
 public:
  QueueLock() = default;
  ~QueueLock() { unlock(); }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;
  bool owns() const { return q_ != nullptr; }
  void lock(Queue* q) {
    unlock();
    q->mutex.lock_spinning(-1);
    q_ = q;
  }
  void unlock() {
    if (q_ != nullptr) q_->mutex.unlock();
    q_ = nullptr;
  }

 private:
  Queue* q_ = nullptr;
};

// ---------------------------------------------------------------------------
// Small helpers for fixed-width fields
// ---------------------------------------------------------------------------

inline bool NameEquals(const char* a, const char* b) { return std::memcmp(a, b, 48) == 0; }
// Each compares the field with itself one byte on (every byte equals the
// first), which the library does a vector at a time: puts test several
// names and ids under the queue-list lock.
inline bool IsBlank(const char* field, size_t width) {
  return width == 0 || (field[0] == ' ' && std::memcmp(field, field + 1, width - 1) == 0);
}
inline bool IsBlankName(const char* name) { return IsBlank(name, 48); }
inline bool IsAllZero(const uint8_t* bytes, size_t n) {
  return n == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, n - 1) == 0);
}
inline void BlankName(char* name) { std::memset(name, ' ', 48); }
inline void CopyName(char* to, const char* from) { std::memcpy(to, from, 48); }

// The outputs of a verb: completion and reason.
struct Outcome {
  int32_t cc = YKCC_OK;
  int32_t rc = YKRC_NONE;
  bool failed() const { return cc == YKCC_FAILED; }
};
inline Outcome Fail(int32_t reason) { return {YKCC_FAILED, reason}; }
inline Outcome Warn(int32_t reason) { return {YKCC_WARNING, reason}; }
inline Outcome Ok() { return {}; }

// Writes an outcome to a verb's completion and reason outputs (each when given).
inline void WriteCodes(const Outcome& o, int32_t* cc, int32_t* rc) {
  if (cc != nullptr) *cc = o.cc;
  if (rc != nullptr) *rc = o.rc;
}

}  // namespace yk::kernel
