// The persistent store of a queue manager: the file "ykpers.yki" (and its
// copy "ykpers.ykc" while it is rebuilt) in the queue manager's directory.
//
// It keeps what must survive a restart: the queue manager's attribute record
// (always the first record), one record per queue definition and one record
// per persistent message. Records are appended, deleted in place and their
// space reused; a unit of work becomes durable through a two-phase log
// written behind the data, so after a crash it is all there or not there.
// A start after a crash loads the store by copying its live records into a
// fresh copy file (compaction), which then replaces the live file; a start
// after a clean stop loads the file where it lies (see store_load.cc).
//
// Threading: one PersStore object serves the whole process. The load runs
// on one thread (the kernel holds its connection-table lock while
// starting). While open, every operation but QueueCommit takes the store's
// own mutex, and units of work commit as a group (QueueCommit,
// AwaitCommit): the thread that leads a group writes and flushes with no
// lock held, so the kernel waits for the
// disk outside its own locks, and units of work that come while a group
// flushes share the next group's flushes.
//
// Errors are values: operations return the small result codes below (0 =
// done); PutPersObj returns a handle (0 = failure) and NextPersObj a handle,
// 0 (load complete) or -1 (failure). LastResult() tells why the last
// operation failed. Nothing throws.
//
// Use by the kernel:
//  create: CreatePers, PutPersObj(0, PERS_TYPE_QMGR, ...), TermPers.
//  start:  InitPers, then LoadNext (or NextPersObj + BrowsePersObj) until it
//          returns 0: the queue-manager record first, then queues and
//          messages in the order they were written. Loaded records are
//          in the store under the handle given (in the copy, or where they
//          lay); a message loaded this way is a reload, not a put (no
//          reports, events or wake-ups). -1 fails the start; LastResult()
//          27 means the switch-over failed (the copy could not replace the
//          live file, or a store loaded in place could not be marked in
//          use).
//  running: PutPersObj / DelPersObj for definitions, persistent messages
//          and rewrites; QueueCommit with the changes of a unit of work,
//          then (after the kernel's locks are released) AwaitCommit.
//          A persistent put or get outside a unit of work writes with
//          kPersNewFlushLater or DelPersObj(handle, false), takes a
//          FlushPoint, and (after the kernel's locks are released)
//          AwaitFlush: one flush serves every write made before it. The
//          single-unit form PreparePers, a log entry per message, CommitPers
//          does the same for one unit of work on the caller's thread. A
//          store that closed itself after a failure (State() == PS_CLOSED)
//          refuses everything until the next start.
//  stop:   TermPers.
//
// Durability: only the file layer (lib/os/file_system.h) touches files; a
// test passes a fault-injecting file system to the constructor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/kernel/store/free_chain.h"
#include "lib/kernel/store/remap_chain.h"
#include "lib/kernel/store/store_format.h"
#include "lib/os/file_system.h"

namespace yk::kernel {

// The byte offset of a record's header in the live file; never 0.
using PersHandle = uint32_t;
// PutPersObj handle that asks for a new uncommitted message record.
inline constexpr PersHandle kPersNewUncommitted = 0xFFFFFFFFu;
// PutPersObj handle that asks for a new committed message record whose
// flush the caller waits for later (FlushPoint, AwaitFlush).
inline constexpr PersHandle kPersNewFlushLater = 0xFFFFFFFEu;

// Torn writes: a write of at most a page reaches the disk whole or not at
// all; a longer one may reach it in part, page by page, at a power cut. A
// new record longer than that is written in two steps ordered by a flush:
// all but its first 16 bytes (type, map and lengths: the words the load
// walks by), then those. Until the second step is on disk the load sees
// the place as it was before (free space, or the end of the data), so a
// torn record is a write that never happened. This costs one more flush
// for such records only.
inline constexpr uint32_t kPersWholeWriteSize = 4096;
inline constexpr uint32_t kRecordWalkSize = 16;

enum PersState : uint32_t {
  PS_CLOSED = 0,
  PS_OPEN = 1,
  PS_COPYING = 2,  // a load is under way (copying the old file, or reading it in place)
  PS_LOGGING = 3,  // a unit of work's log is open
  PS_CREATED = 4,  // a new copy file holds only its header
};

// Result codes of the store operations.
enum PersResult : int {
  kPersOk = 0,
  kPersShortWrite = 10,        // a write failed or was short
  kPersShortRead = 11,         // a read failed or was short
  kPersNotClosed = 12,         // InitPers: the store is not closed
  kPersNotLoadable = 13,       // InitPers: header short, state not loadable, version above 2
  kPersCopyCreate = 14,        // CreatePers, InitPers: the copy file cannot be created
  kPersNoCopy = 15,            // TermCopy: no load or create in progress
  kPersDeleteState = 16,       // DelPersObj: neither open nor logging
  kPersBrowseState = 17,       // BrowsePersObj: neither open nor loading
  kPersCopyMisplaced = 18,     // BrowsePersObj: a copied record did not land at CopyPos
  kPersPrepareState = 19,      // PreparePers: the store is not open
  kPersCommitState = 20,       // CommitPers: no log is open
  kPersApplyState = 21,        // ApplyLog: no log is open
  kPersLogMismatch = 22,       // a log entry does not fit the type of its record
  kPersReApplyTwice = 23,      // ReApplyLog: a second re-apply within one load
  kPersCreateState = 24,       // CreatePers: the store is not closed
  kPersExists = 25,            // CreatePers: the live file already exists
  kPersNoFile = 26,            // InitPers: neither live nor copy file can be opened
  kPersSwitchOver = 27,        // TermCopy: the flush, rename or re-open failed; store closed
  kPersLogNotComplete = 28,    // ApplyLog: header is not PERS_LOG_COMPLETE
  kPersNoLogStart = 29,        // ApplyLog: no PERS_LOG_START entry at LogStart
  kPersFlush = 30,             // a flush to disk failed
  kPersNoMemory = 31,          // RemapChainAdd: out of memory
  kPersFull = 32,              // the file would grow past its 4 GiB offset limit
  kPersBadRecord = 33,         // a record's lengths do not fit its type, or it lies outside the file
  kPersRewriteMismatch = 34,   // a rewrite with other lengths than the record has
};

// One record as the load hands it to the kernel (see PersStore::LoadNext).
struct PersLoadedRecord {
  PersHandle handle = 0;  // the record's handle in the new live file
  uint32_t type = 0;      // PERS_TYPE_QMGR, PERS_TYPE_QUEUE or PERS_TYPE_MESSAGE
  uint32_t stamp = 0;
  char name[48] = {};
  std::vector<unsigned char> first;   // attribute record or message descriptor
  std::vector<unsigned char> second;  // message data (empty for other types), unless viewed
  // Set by a LoadNext that was let hand the data as a view: then `view`
  // holds it, in the store's own memory and valid only until the store's
  // next call, and `second` is empty.
  bool viewed = false;
  std::span<const unsigned char> view;
  std::span<const unsigned char> data() const { return viewed ? view : std::span<const unsigned char>(second); }
};

// One change a unit of work's commit makes: PERS_TYPE_MESSAGE commits the
// uncommitted message `handle`, PERS_TYPE_FREE deletes the committed
// message `handle`.
struct PersChange {
  uint32_t type = 0;
  PersHandle handle = 0;
};

// Counts one flush of a store for a benchmark that asked for it (see
// store.cc); nothing otherwise.
void CountStoreFlush();

// A unit of work waiting in a group commit (see PersStore::QueueCommit).
// Its waiter sleeps on `state` alone, so that it is woken once: when the
// group that took it has ended for it, or when it is asked to lead. The
// waiters of a group that were asleep when it ended are woken one after
// the other: the leader wakes the first, and each wakes the next
// (`wake_next`) as it goes, so that the leader goes on to the next group
// at once and the woken threads do not all come for the caller's locks at
// the same moment.
struct PersCommitRequest {
  static constexpr uint32_t kWaiting = 0;
  static constexpr uint32_t kDone = 1;      // `result` is set: 0 committed, else a PersResult code
  static constexpr uint32_t kLead = 2;      // no group runs: its waiter is to lead the next one
  static constexpr uint32_t kSleeping = 3;  // waiting, and its waiter sleeps (or is about to)
  std::vector<PersChange> changes;
  std::atomic<uint32_t> state{kWaiting};
  int result = 0;
  // Set with kDone: the next waiter of the group that was asleep.
  std::shared_ptr<PersCommitRequest> wake_next;
  // While queued but not yet taken by a group (see PersStore::QueueCommit):
  // the request queued before it, and the queue's hold on it.
  PersCommitRequest* queued_before = nullptr;
  std::shared_ptr<PersCommitRequest> queued_hold;
  bool done() const { return state.load(std::memory_order_acquire) == kDone; }
};
using PersCommitTicket = std::shared_ptr<PersCommitRequest>;

class PersStore {
 public:
  // Trace lines of the store: point 9 for records and the log, 16 for the
  // chains. Called only while a sink is set and, when an `enabled` test was
  // given with it, while that test holds: nothing is formatted otherwise.
  using TraceSink = std::function<void(int point, std::string_view line)>;
  using TraceEnabled = bool (*)();
  // Start progress: called with (phase 1 or 2, percent rounded down to a
  // multiple of 10) only when the value phase*100+percent rises above the
  // highest posted so far. Returns false when there is nowhere to post it
  // (no administration window): the value then does not count as posted.
  using ProgressSink = std::function<bool(uint32_t phase, uint32_t percent)>;

  // `fs` must outlive the store.
  explicit PersStore(os::FileSystem& fs = os::RealFileSystem());
  ~PersStore();  // closes the store (TermPers) when still open
  PersStore(const PersStore&) = delete;
  PersStore& operator=(const PersStore&) = delete;

  void SetTraceSink(TraceSink sink, TraceEnabled enabled = nullptr) {
    trace_ = std::move(sink);
    trace_enabled_ = enabled;
  }
  void SetProgressSink(ProgressSink sink) { progress_ = std::move(sink); }
  // The file layer from the next create or load on; only while closed (a
  // test of the kernel's own store puts a fault-injecting one in). `fs`
  // must outlive its use.
  void UseFileSystem(os::FileSystem& fs) {
    if (state_ == PS_CLOSED) fs_ = &fs;
  }

  // Creates a new, empty store in `directory` (a path prefix that ends with
  // '/'; the file names are appended unchanged) and opens it: the copy file
  // is written with its header, flushed and renamed to the live name, and
  // the directory flushed. State PS_OPEN. 24 when not closed, 25 when the
  // live file exists (it is left untouched), 14/10/27 on file failures.
  // The caller then writes the queue-manager record (PutPersObj handle 0,
  // type 1) and closes with TermPers.
  int CreatePers(const std::string& directory);

  // Opens an existing store for loading; state PS_COPYING. A complete log
  // left by a crash is applied first. When the live file is missing (and
  // only then) a complete copy left by an interrupted switch-over is renamed
  // to the live name. A store closed in order is loaded in place (no copy
  // file is made); any other is copied. Codes 12, 13, 14, 10, 26 and those
  // of ApplyLog.
  int InitPers(const std::string& directory) { return InitPersMain(directory, 0); }
  int InitPersMain(const std::string& directory, int depth);

  // During a load: finds the next record to load and returns the handle it
  // will have in the new store, with its type and lengths; 0 when the load is
  // complete (the switch-over is done: state PS_OPEN; but a file without a
  // single record is left as it was, the load still in progress, for the
  // caller to close); -1 on
  // failure, including a record whose lengths do not fit its type and a
  // failed switch-over (then LastResult() is 27 and the store is closed).
  // Records come in the order they were written: the queue-manager record
  // first, each queue before its messages, messages in put order.
  int64_t NextPersObj(uint32_t* type, uint32_t* l1, uint32_t* l2);

  // During a load: reads the record just found by NextPersObj and, unless
  // the load is in place, copies it into the new store (the whole record,
  // whatever the buffer sizes). While
  // open: reads the record at `handle`. `name` receives 48 bytes; each data
  // part is read up to its buffer's size (0 reads nothing of it); `stamp` is
  // optional. Codes 11, 17, 18, 10.
  int BrowsePersObj(PersHandle handle, char name[48], void* first, uint32_t first_size,
                    void* second, uint32_t second_size, uint32_t* stamp = nullptr);

  // Writes or logs a record; result the record's handle, 0 on failure.
  //  PS_OPEN, handle 0: new committed record of `type` (1, 2 or 3), flushed.
  //  PS_OPEN, handle kPersNewUncommitted: new uncommitted message (type must
  //    be 3; stored as 4), not flushed: it becomes durable with its commit.
  //  PS_OPEN, handle kPersNewFlushLater: new committed message (type 3),
  //    durable once AwaitFlush returns 0 for a FlushPoint taken after it
  //    (a record longer than kPersWholeWriteSize still takes its first
  //    flush here).
  //  PS_OPEN, other handle: rewrite in place of an existing record with the
  //    same lengths (Type and Map kept), flushed.
  //  PS_COPYING: used by BrowsePersObj to append to the copy (refused while
  //    loading in place).
  //  PS_LOGGING, existing record: logs {type, handle}; type 3 commits an
  //    uncommitted message. A refused or failed entry abandons the log
  //    (state PS_OPEN, nothing changed on disk).
  // `name` is 48 bytes.
  PersHandle PutPersObj(PersHandle handle, uint32_t type, const char name[48], const void* first,
                        uint32_t l1, const void* second, uint32_t l2, uint32_t stamp);

  // PS_OPEN: deletes the record (flushed unless it was an uncommitted
  // message); its space is reused. PS_LOGGING: logs the deletion of a
  // committed message (refused with 22 for any other record; the log is then
  // abandoned). Handle 0 does nothing. A record already free is left alone
  // (result 0). `flush` false leaves the flush of a committed record's
  // deletion to AwaitFlush (its space is reused only after a flush).
  // Codes 16, 10, 11, 22.
  int DelPersObj(PersHandle handle, bool flush = true);

  // A point that every write made so far lies before; AwaitFlush(point)
  // waits, with no lock of the caller's held, until a flush that began
  // after the point has ended: the first waiter that finds no such flush
  // under way makes one, for everyone. 0 when the writes are durable; a
  // failed flush closes the store (as any failed flush does) and returns
  // its code, as does a store closed before the writes were flushed.
  uint64_t FlushPoint();
  int AwaitFlush(uint64_t point);

  // Opens the log of a unit of work: state PS_LOGGING. 19 when not open.
  int PreparePers();
  // Completes the log, makes it durable, and applies it: state PS_OPEN.
  // Once CommitPers returns 0 the unit of work survives any crash; when it
  // fails before the log was complete the unit of work is left undone on
  // disk and the store stays open (code 10). When it fails after that point
  // the outcome is decided by the next start (it re-applies a complete log)
  // and the store is closed, so that nothing more is written to a file whose
  // state is not known (codes 10, 11, 22, 28, 29, 30).
  int CommitPers();

  // Group commit. QueueCommit hands over the changes of one unit of work
  // and returns at once (no file is touched and no lock taken, so the
  // caller may hold its locks). AwaitCommit then waits, with no lock of the caller's held,
  // until the unit of work is durable: the first waiter that finds no group
  // under way leads one, which writes one log holding the changes of every
  // unit of work queued so far, flushes it, marks it complete and flushes
  // that (from then on each of them survives any crash), wakes each of
  // them, and writes the log's apply, which the next flush puts on disk
  // (see store_log.cc). Units of work queued meanwhile form the next
  // group, which the same leader starts at once, for a few groups; then it
  // hands the lead to the oldest waiter.
  // Returns 0 once committed. A unit of work whose changes
  // the log refuses (code 22) fails alone and leaves nothing changed on
  // disk; a failed write before the log was complete fails the whole group
  // the same way (code 10, store open); a failed flush, or any failure once
  // the log may be complete, closes the store and leaves the outcome to the
  // next start, as CommitPers does.
  PersCommitTicket QueueCommit(std::vector<PersChange> changes);
  int AwaitCommit(const PersCommitTicket& ticket);

  // Closes the store: an open store gets its end mark and is cut to its data,
  // and once that and every earlier write are flushed, PERS_CLEAN_STOP; an
  // interrupted load deletes its copy (a load in place has none) and leaves
  // the live file untouched. State PS_CLOSED. 10 when a write or flush
  // failed.
  int TermPers();

  // Internals of the load and commit, public for tests.
  int TermCopy();
  // `at_start`: the re-apply of a start, which may find a message the log
  // committed freed since.
  int ApplyLog(bool at_start = false);
  int ReApplyLog(const std::string& directory, int depth);

  // Convenience for the kernel's start: the next record of the load with
  // its data read (and copied into the new store). 1 = a record was read;
  // 0 = the load is complete; -1 = failure (LastResult() tells why).
  // With `view_data`, the data may come as a view (see PersLoadedRecord):
  // no copy of it is made where the load reads the file through a view.
  int LoadNext(PersLoadedRecord* record, bool view_data = false);

  PersState State() const { return state_; }
  // The code of the last failure (0 when the last operation succeeded).
  int LastResult() const { return last_result_; }
  // Text of the last failure, for traces: which file operation failed.
  const std::string& LastFailure() const { return last_failure_; }
  // True when the last failure was for want of space: the file system is
  // full (or a quota reached), or the file would pass its offset limit.
  bool OutOfSpace() const {
    return last_result_ == kPersFull || (last_result_ != 0 && last_file_error_ == os::FileError::kNoSpace);
  }
  uint32_t EndOfData() const { return end_of_data_; }
  const FreeChain& free_chain() const { return free_chain_; }

 private:
  int Fail(int code, std::string what);
  int Fail(int code, std::string what, const os::FileStatus& status);
  bool Tracing() const;
  void Trace(int point, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void TraceFreeChain();
  // The chains' operations with their trace lines.
  void FreeChainAdd(uint32_t pos, uint32_t len);
  uint32_t FreeChainGet(uint32_t* len);
  int RemapChainAdd(uint32_t map, uint32_t pos);
  uint32_t RemapChainGet(uint32_t* percent);
  void PostStartProgress(uint32_t phase, uint32_t percent);
  // Keeps the file written up to at least `end` before data is written
  // there (see kPersGrowStep).
  void WriteAhead(uint64_t end);
  // Appends to the last failure, when it was for want of space, how many
  // bytes `what` needs on which file system, and how many are free there.
  void NoteSpaceNeeded(uint64_t bytes, const std::string& what);
  void Begin();
  // Sets the paths of the store file and its copy in `directory`.
  void UseDirectory(const std::string& directory);
  int WriteOut(uint64_t position, const void* data, size_t size, const char* what);
  // Writes `size` bytes at `position` of out_file_ in pieces of kWritePiece.
  os::FileStatus WriteInPieces(uint64_t position, const void* data, size_t size);
  int BufferCopyWrite(uint64_t position, const void* data, size_t size, const char* what);
  int FlushCopyBuffer(const char* what);
  int ReadOut(uint64_t position, void* data, size_t size, const char* what);
  int ReadRecordHead(uint32_t position, StoreRecordHeader* head);
  int64_t FailLoad(int code, std::string what);
  // During a load: the length of the region of the applied log at `start`
  // (below skip_logs_below_), as PlaceGroupLog gave it; false when no end
  // mark lies below that.
  bool AppliedLogLength(uint32_t start, uint32_t* length);
  // Makes one free record span [position, position + length) on disk
  // before a long record is written there: 0 done, > 0 a failed read or
  // write (nothing changed), < 0 a failed flush (close the store).
  int JoinFreeSpace(uint32_t position, uint32_t length);
  PersHandle WriteRecord(PersHandle handle, uint32_t type, const char name[48], const void* first,
                         uint32_t l1, const void* second, uint32_t l2, uint32_t stamp);
  PersHandle WriteLogEntry(uint32_t type, PersHandle handle);
  int CheckLogTarget(uint32_t entry_type, PersHandle handle, StoreRecordHeader* head = nullptr);
  int CheckLogTargetType(uint32_t entry_type, uint32_t record_type);
  // The type and length of each record inside the data that the changes
  // of `group` name, into named_heads_ (by handle), read under the mutex in
  // runs of at most kHeadRun bytes: a group's records were mostly put one
  // after another, so one read serves a run of them. A run whose read
  // failed is left unread (its records are then read one by one).
  void ReadNamedHeads(const std::vector<PersCommitTicket>& group);
  struct NamedHead {
    PersHandle handle;
    uint32_t type;
    uint32_t length;
    bool read;
  };
  static constexpr uint32_t kHeadRun = 16384;
  std::vector<NamedHead> named_heads_;
  std::vector<unsigned char> head_run_;
  void AbandonLog();
  void CloseBroken();
  // `settling`: the flush of SettleApply, which may end the data at the
  // last group's region (see MarkApplied).
  int SyncOut(const char* what, bool settling = false);
  // The found record's name, first data, second data and stamp. With
  // `view` given, the second data comes as a view of the live file where
  // the load has one (`second` is then left empty and `*viewed` set).
  int CopyLoadedRecord(char name[48], std::vector<unsigned char>* first,
                       std::vector<unsigned char>* second, uint32_t* stamp,
                       std::span<const unsigned char>* view = nullptr, bool* viewed = nullptr);
  int OpenLiveForLoad();
  int SwitchOverInPlace();
  // Opens out_file_.
  os::FileStatus OpenOut(const std::string& path, os::OpenMode mode, os::AccessHint hint);
  // A flush has made every write up to point `covers` durable: space held
  // until then is handed to the free chain, and AwaitFlush callers woken.
  void Flushed(uint64_t covers, bool settling = false);
  os::FileStatus ReadLive(uint64_t offset, void* out, size_t size);
  // The load's view of the live file, with the part of [offset, offset +
  // size) that lies in the file made present; kShort when the range runs
  // past the end. Only while live_view_ is set.
  os::FileStatus ViewLive(uint64_t offset, size_t size);
  // Closes the live file of a load, and its view.
  void CloseLive();
  // Takes `lock` (on mutex_), trying for a while before it sleeps: the
  // mutex is held for a few microseconds at a time, less than a sleep and
  // its wake cost.
  static void LockStore(std::unique_lock<std::mutex>& lock);
  // Group commit, with `lock` (on mutex_) held; see store_log.cc.
  void LeadGroups(std::unique_lock<std::mutex>& lock);
  // A waiter of a group commit sleeps (without the mutex) until its unit of
  // work has ended or it is asked to lead; it then wakes the next sleeper
  // of its group.
  static void SleepUntilEndedOrAsked(PersCommitRequest& request);
  // Moves the requests QueueCommit pushed to queued_, oldest first.
  void TakeQueued();
  void RunGroup(std::unique_lock<std::mutex>& lock);
  // A change of a group's log with what its apply needs of the record:
  // the record's type when the log was written, and its length.
  struct LoggedChange {
    uint32_t type;
    PersHandle handle;
    uint32_t record_type;
    uint32_t length;
  };
  // A group's log as its leader places it under the mutex: `bytes` go at
  // `start`; the log's region is `region` bytes long; `chunk` is the free
  // space it took at the tail of the data, which the leader writes with
  // the mutex let go (0: it went at the end of the data, which now ends
  // behind it, and was written under the mutex in one write with the end
  // mark behind it, since puts that come once the mutex is let go land
  // behind it).
  struct GroupLog {
    uint32_t start = 0;
    uint32_t region = 0;
    uint32_t chunk = 0;
    bool from_marked = false;  // the chunk is the marked log's region (see marked_log_)
    std::vector<unsigned char> bytes;
  };
  int PlaceGroupLog(std::vector<PersCommitTicket>& group, GroupLog* log, std::vector<LoggedChange>* logged);
  // After a failed write of `log`: the place as it was, as far as that can
  // be written; returns `rc`.
  int UndoGroupLog(const GroupLog& log, int rc);
  // Free space at the tail of the data that a log of `length` bytes can
  // take (see store_log.cc): its position, 0 when none; `*chunk` receives
  // the length taken, and `*from_marked` whether it holds the marked log's
  // region (see marked_log_).
  uint32_t TakeTailSpace(uint32_t length, uint32_t* chunk, bool* from_marked);
  int FlushUnlocked(std::unique_lock<std::mutex>& lock, const char* what);
  // One record's type word that a group's apply writes.
  struct ApplyWrite {
    PersHandle handle;
    uint32_t type;
  };
  int PlanGroupApply(const std::vector<LoggedChange>& logged, std::vector<ApplyWrite>* writes,
                     std::vector<std::pair<uint32_t, uint32_t>>* freed);
  // The last group's apply is on disk: its log's start mark becomes a free
  // record (or, `may_end_data` and nothing behind it, the end mark), and
  // the space the group freed is held until that is on disk.
  int MarkApplied(bool may_end_data);
  // Makes the last group's apply durable (and so its start mark go) before
  // a write that must not lie behind that mark or a header that must not
  // replace the complete one. 0, or the code of the failure, which closed
  // the store. `may_end_data`: see MarkApplied.
  int SettleApply(bool may_end_data = true);
  int ApplyChange(uint32_t type, PersHandle handle, std::vector<std::pair<uint32_t, uint32_t>>* freed);
  // `deferred`: the write is left to the caller, which makes it later.
  int ApplyLoggedChange(const LoggedChange& change, std::vector<std::pair<uint32_t, uint32_t>>* freed,
                        std::vector<ApplyWrite>* deferred = nullptr);
  // Waits (with `lock` held on entry and return) until no group runs: a
  // change that must be durable by itself is never written while a group's
  // log lies at the end of the data.
  void WaitForNoGroup(std::unique_lock<std::mutex>& lock);
  // Before a log start mark goes at the end of the data: when that is the
  // place of a log whose complete header may still be on disk, a free
  // record header takes it and the data ends behind that (see
  // store_log.cc).
  int StepPastCompleteLog();
  // Before a log that is not written whole goes at the end of the data:
  // when the data now ends below the log the header names (whose place was
  // freed, its start mark gone on disk), the header is made to say
  // consistent, and that flushed, so that the load never takes the new
  // log's start mark for one to skip (see store_log.cc). 0, or a failure's
  // code (a failed flush closed the store).
  int StopNamingAppliedLog();
  // Before a write at the end of the data at `position`: flushes first
  // when the data was made to end earlier over freed space there and that
  // is not yet on disk (see WriteRecord). 0, or a failed flush's code.
  int SettleEnd(uint64_t position);

  os::FileSystem* fs_;
  TraceSink trace_;
  TraceEnabled trace_enabled_ = nullptr;
  ProgressSink progress_;

  // The control record.
  uint32_t copy_pos_ = 0;
  PersState state_ = PS_CLOSED;
  std::string live_path_;   // the store file in the queue manager's directory
  std::string copy_path_;   // its copy while it is rebuilt
  RemapChain remap_chain_;
  // Shared, so that a flush made without the mutex keeps its file alive
  // even when the store is closed meanwhile.
  std::shared_ptr<os::File> out_file_;
  uint32_t last_type_ = 0;
  uint32_t last_map_ = 0;
  uint32_t scan_pos_ = 0;
  uint32_t end_of_data_ = 0;
  uint32_t last_l1_ = 0;
  uint32_t last_l2_ = 0;
  int32_t progress_max_ = 0;
  int32_t progress_asked_ = -1;  // the last phase*100+percent the sink was asked about
  uint32_t alloc_size_ = 0;  // during a load: the live file's size
  // While open: nothing at or beyond this offset is data, and the file has
  // been written (data or zeros) below it, but for extensions a full disk
  // refused (see WriteAhead).
  uint64_t written_end_ = 0;
  // The log a complete header on disk may still name (0: none), its
  // region's length, and the flush point its start mark was overwritten at.
  uint32_t complete_log_at_ = 0;
  uint32_t complete_log_region_ = 0;
  uint64_t start_mark_gone_at_ = 0;
  // The last group's apply, written but maybe not yet on disk (log_start 0:
  // none): its log's region, the flush point the apply was written before,
  // and the space it freed.
  struct PendingApply {
    uint32_t log_start = 0;
    uint32_t region = 0;
    uint64_t point = 0;
    std::vector<std::pair<uint32_t, uint32_t>> freed;
  };
  PendingApply pending_;
  // The log of the group before the last: its start mark's overwrite was
  // written after the last group's header was on disk, and is on disk
  // once a flush covers `point` (start 0: none such). Its region is
  // reused only then, or at once by the next group's log, whose one write
  // replaces the mark whole (TakeTailSpace).
  struct MarkedLog {
    uint32_t start = 0;
    uint32_t region = 0;
    uint64_t point = 0;
  };
  MarkedLog marked_log_;
  // A leader takes the last group's apply over before its group's first
  // flush (pending_ is then empty, so that no flush of another thread
  // overwrites its start mark meanwhile): `mark` receives the free record
  // header that overwrites the start mark after the group's two flushes,
  // and space freed since the apply was written is held (kHeldForAMark)
  // until ReleaseAppliedLog.
  void ClaimPendingApply(PendingApply* before, unsigned char* mark);
  // No start applies `applied` again once a flush that covers `point` has
  // ended (its start mark was overwritten before it, or a header naming a
  // later log written): its region (when `region_freed`, which needs the
  // mark's overwrite), the space its apply freed and the space held for it
  // are reused then.
  void ReleaseAppliedLog(const PendingApply& applied, uint64_t point, bool region_freed);
  // The free record header that overwrites the start mark of an applied
  // log whose region is `region` bytes long (kRecordHeaderSize bytes).
  static void EncodeAppliedLogMark(uint32_t region, unsigned char* bytes);
  static constexpr uint64_t kHeldForAMark = UINT64_MAX;
  // Freed space at the end of the data that a record took, ending the data
  // earlier: until the flush point given, the load on disk may still walk
  // the old records up to unsettled_end_below_.
  uint32_t unsettled_end_below_ = 0;
  uint64_t unsettled_end_point_ = 0;
  std::unique_ptr<os::File> in_file_;
  uint64_t in_file_size_ = 0;
  // While open, long writes to the store file go in pieces of this size:
  // the page cache keeps what one write brings in as blocks of up to that
  // write's size (megabytes), and every later write into such a block walks
  // all of its disk blocks, so a record or a type word written there later,
  // under the store's mutex, took several times longer. (The load's copy
  // goes in whole windows: a start takes less time so, and little is
  // written into the copy's data after it.)
  static constexpr size_t kWritePiece = 1 << 16;
  // During the load's first pass: the bytes of the live file from
  // window_start_ on (see ReadLive).
  static constexpr size_t kLoadWindow = 1 << 20;
  static constexpr size_t kLoadPage = 4096;
  std::vector<unsigned char> window_;
  uint64_t window_start_ = 0;
  // Where the live file can be mapped, the load reads it through a view
  // instead of the window: each part of it is read in (made present) once,
  // a piece of kViewPiece bytes at a time, and the second pass's jumps back
  // cost no read. A thread of the load's own (the reader) makes the pieces
  // present in file order ahead of the first pass, which does so itself
  // for a piece the reader has not taken yet. live_pieces_ holds each
  // piece's state: kPieceAbsent, kPieceComing (being made present) or
  // kPiecePresent.
  static constexpr uint64_t kViewPiece = 4 << 20;
  static constexpr uint8_t kPieceAbsent = 0, kPieceComing = 1, kPiecePresent = 2;
  std::unique_ptr<os::FileMapping> live_view_;
  const unsigned char* live_data_ = nullptr;  // live_view_'s bytes and their number
  uint64_t live_size_ = 0;
  std::unique_ptr<std::atomic<uint8_t>[]> live_pieces_;
  size_t live_piece_count_ = 0;
  std::thread live_reader_;
  std::atomic<bool> live_reader_stop_{false};
  // Makes piece `piece` present, unless another thread has or is doing so
  // (then waits for it); false when it cannot be read.
  os::FileStatus MakePiecePresent(size_t piece);
  void ReadAhead();
  // During the load: copy writes not yet handed to the file (see
  // BufferCopyWrite), starting at copy_buffer_start_.
  std::vector<unsigned char> copy_buffer_;
  uint64_t copy_buffer_start_ = 0;
  uint32_t second_pass_ = 0;
  uint32_t map_counter_ = 0;
  uint32_t log_start_ = 0;
  uint32_t log_pos_ = 0;    // where the next log entry goes
  uint32_t found_pos_ = 0;  // during a load: the record NextPersObj found
  // During a load: true when the live file is loaded where it lies. Its
  // first pass gathers the space of free records and uncommitted messages
  // (load_free_) and the end of the last live record (live_end_), where the
  // data ends after the switch-over.
  bool in_place_ = false;
  std::vector<std::pair<uint32_t, uint32_t>> load_free_;
  // During a load of a store whose header names a complete log: that log's
  // place. A log start mark below it is a log whose apply is on disk; the
  // load skips its region, and a load in place notes it (skipped_logs_) to
  // make it a free record at the switch-over.
  uint32_t skip_logs_below_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> skipped_logs_;
  uint32_t live_end_ = 0;
  FreeChain free_chain_;
  // Space that becomes reusable only after the next flush: rests of reused
  // space whose free headers are not yet known on disk, and uncommitted
  // messages deleted since the last flush (`deleted`: their type word
  // becomes PERS_TYPE_FREE then; see DelPersObj).
  struct HeldSpace {
    uint32_t position;
    uint32_t length;
    bool deleted;
    uint64_t point;  // the flush point it was held at
  };
  std::vector<HeldSpace> unflushed_free_;
  std::vector<unsigned char> record_bytes_;  // WriteRecord's buffer: the largest record so far

  int last_result_ = 0;
  std::string last_failure_;
  os::FileError last_file_error_ = os::FileError::kNone;  // of the last failure, when a file call failed

  // Group commit. mutex_ guards everything above while the store is open;
  // a group's leader lets it go around its flushes and its writes of the
  // group's log, header and apply (places it decided and reserved under
  // the mutex), while group_running_ keeps every write that needs a flush
  // of its own out.
  std::mutex mutex_;
  std::condition_variable group_changed_;
  std::vector<PersCommitTicket> queued_;  // waiting for the next group
  // Requests QueueCommit pushed without the mutex, newest first; the
  // leader takes them into queued_ (TakeQueued) under the mutex.
  std::atomic<PersCommitRequest*> incoming_{nullptr};
  // Changed under the mutex only; read without it by AwaitCommit.
  std::atomic<bool> group_running_{false};
  // Set by CloseBroken, cleared when a store file is opened: a leader
  // that writes without the mutex looks at it between its flushes.
  std::atomic<bool> closed_by_failure_{false};
  // Flush points (FlushPoint): the last one given out, the last one a
  // finished flush covered, and whether an AwaitFlush is flushing.
  uint64_t flush_point_ = 0;
  uint64_t flushed_point_ = 0;
  bool flush_running_ = false;
};

}  // namespace yk::kernel
