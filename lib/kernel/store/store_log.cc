// The two-phase log of a unit of work.
//
// PreparePers puts a log start mark where the end mark was and says
// PERS_LOG_OPEN in the header; each change of the unit of work is one log
// entry behind it; CommitPers ends the log, makes it durable, then says
// PERS_LOG_COMPLETE in the header and makes that durable; ApplyLog then
// changes the records, makes that durable, and says PERS_CONSISTENT.
//
// Before the complete header is on disk, a crash leaves the unit of work
// undone: the load stops at the log start mark, skips uncommitted messages,
// and never saw the deletions. After it, the next start applies the log
// again (every step can be repeated). Each flush below orders one of these
// steps before the next; none can be dropped.
//
// Group commit uses the same log for several units of work at once: its
// entries are those of every unit of work queued when the group starts, so
// one sequence of flushes commits all of them, and the crash rules are the
// log's own (all of the group or none of it, and none is reported before
// the header naming the log as complete is on disk). The leader decides
// everything of its group's flushes under the store's mutex and takes it
// again only once both have ended, so puts of uncommitted messages go on
// meanwhile, and the disk does not wait for the mutex between the two;
// the puts land behind the log's region or in free space, which the load
// skips. Nothing that needs a flush of its own is written while a group
// runs.
//
// A group costs two flushes. The first makes its log durable, with the
// uncommitted records the log names and the previous group's apply; then the
// header names the new log as complete (header and log start in one write),
// and the second flush makes that durable, a page alone, and the group's
// units of work are told. The previous log's start mark then becomes a free
// record, and the group's own apply (the records' type words) is written;
// neither is flushed: the next flush, of the next group or of anything else,
// carries them (see MarkApplied). No header says "open" in between: until the
// new header is on disk the old one names the previous log, and the load
// stops at the new log's start mark, at the end of what it reads.
//
// Rules a start relies on:
//  - A start mark overwritten means its log's apply is on disk: the mark
//    goes only after a flush that covered the apply. A start that finds
//    the header naming a log and its start mark still there applies the
//    log again (every step can be repeated); one that finds the mark gone
//    applies nothing. Either way it then copies the store (see
//    store_load.cc), and the header keeps naming the log until the copy
//    replaces the file, so a crash during the start applies it again.
//  - Until its start mark is gone from disk, nothing behind a log's region
//    but uncommitted messages and free space is durable: a record that must
//    survive a crash goes behind the last group's mark only after
//    SettleApply, and a header other than the next group's complete one
//    likewise.
//  - The header names the new log while the previous log's start mark is
//    still on disk, until the flush after the group's second one (the marked
//    log, see marked_log_). A start mark below the place the header names is
//    such a log, whose apply is on disk: the load skips its region (start
//    mark, entries, end mark, padded to a record header). So a log that
//    starts below that place is written whole, in one write of at most
//    kPersWholeWriteSize bytes; before any other (written entry by entry, or
//    longer), the header is made to say consistent (StopNamingAppliedLog):
//    the data ends below the named log only once that log's place was freed,
//    and so its start mark is gone on disk.
//  - Space a group freed (its deletions and its log's region), and space
//    freed while its log may still be applied again, is reused only once
//    the mark's overwrite, or a header naming a later log, is on disk;
//    until then a re-apply could commit or delete whatever had taken that
//    space. The log's region itself waits for the mark's overwrite: the
//    load walks a region whose mark is there as a log.
//
// Where a log goes: behind everything the load must keep reading, so that a
// crash before it is complete ends the data at its start mark. That is the
// end of the data, or free space at the tail of the data: space that ends
// where the data ends, or where the last group's region or the marked log's
// starts when these regions end the data (each is only a log or a free
// record, and a log below them that is not yet complete ends the load as
// well, or is skipped as above when the header still names a later one); the
// marked log's region itself, whose start mark the new log's write replaces
// whole, is taken too. Taking the regions of earlier logs this way keeps a
// run of groups from growing the file by a region each. Such a log is written
// in one write of at most kPersWholeWriteSize bytes, with the free header of
// whatever is left of the space behind it, so that a crash finds the space as
// it was or the whole log. The place the header names never takes another
// log's start mark: that log would pass for the complete one.
//
// A unit of work on its own (PreparePers, CommitPers) keeps the sequence at
// the top: its apply flushed, and the header marked consistent.
//
// The units of work queued while a group flushes form the next group, which
// the leader starts at once on its own thread, with no wake-up in between;
// each waiter sleeps on its own word until its group is durable.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "lib/kernel/store/store.h"
#include "lib/os/futex.h"
#include "lib/os/rpc.h"

namespace yk::kernel {

int PersStore::CheckLogTarget(uint32_t entry_type, PersHandle handle, StoreRecordHeader* read) {
  if (handle == 0 || handle == kPersNewUncommitted) return Fail(kPersLogMismatch, "log entry without a record");
  StoreRecordHeader head;
  if (int rc = ReadRecordHead(handle, &head)) return rc;
  if (read != nullptr) *read = head;
  return CheckLogTargetType(entry_type, head.Type);
}

int PersStore::CheckLogTargetType(uint32_t entry_type, uint32_t record_type) {
  // Only the pairs the apply accepts may enter the log; a log the apply
  // would refuse could never be applied, not even by the next start.
  if (!LogEntryFits(entry_type, record_type)) {
    return Fail(kPersLogMismatch, "log entry type " + std::to_string(entry_type) + " for a record of type " +
                                      std::to_string(record_type));
  }
  return 0;
}

void PersStore::ReadNamedHeads(const std::vector<PersCommitTicket>& group) {
  named_heads_.clear();
  for (const PersCommitTicket& ticket : group) {
    for (const PersChange& change : ticket->changes) {
      if (change.handle >= kStoreHeaderSize && uint64_t{change.handle} + kRecordHeaderSize <= end_of_data_) {
        named_heads_.push_back({change.handle, 0, 0, false});
      }
    }
  }
  const auto by_handle = [](const NamedHead& a, const NamedHead& b) { return a.handle < b.handle; };
  std::sort(named_heads_.begin(), named_heads_.end(), by_handle);
  named_heads_.erase(std::unique(named_heads_.begin(), named_heads_.end(),
                                 [](const NamedHead& a, const NamedHead& b) { return a.handle == b.handle; }),
                     named_heads_.end());
  if (!out_file_) return;
  for (size_t first = 0; first < named_heads_.size();) {
    const uint32_t start = named_heads_[first].handle;
    size_t end = first + 1;
    while (end < named_heads_.size() && named_heads_[end].handle + kRecordWalkSize - start <= kHeadRun) ++end;
    head_run_.resize(named_heads_[end - 1].handle + kRecordWalkSize - start);
    if (out_file_->Read(start, head_run_.data(), head_run_.size()).ok()) {
      for (size_t i = first; i < end; ++i) {
        const unsigned char* walk = head_run_.data() + (named_heads_[i].handle - start);
        named_heads_[i].type = LoadLe32(walk);
        named_heads_[i].length = kRecordHeaderSize + LoadLe32(walk + 8) + LoadLe32(walk + 12);
        named_heads_[i].read = true;
      }
    }
    first = end;
  }
}

PersHandle PersStore::WriteLogEntry(uint32_t type, PersHandle handle) {
  unsigned char entry[sizeof(LogEntry)];
  EncodePair(type, handle, entry);
  // Room for this entry and the log end mark.
  if (uint64_t{log_pos_} + 2 * sizeof(LogEntry) > kPersOffsetLimit) {
    Fail(kPersFull, "the log would pass the store's 4 GiB limit");
    AbandonLog();
    return 0;
  }
  WriteAhead(uint64_t{log_pos_} + 2 * sizeof(LogEntry));
  if (WriteOut(log_pos_, entry, sizeof entry, "write log entry")) {
    AbandonLog();
    return 0;
  }
  Trace(9, "Write log type=%lx handle=%lx", static_cast<unsigned long>(type), static_cast<unsigned long>(handle));
  log_pos_ += sizeof entry;
  return handle;
}

// Gives up a log that was never complete: nothing it names has changed, so
// the store only needs its header and end mark back (best effort: the load
// treats a leftover log start mark and PERS_LOG_OPEN header the same way).
void PersStore::AbandonLog() {
  if (state_ != PS_LOGGING) return;
  unsigned char header[kStoreHeaderSize];
  EncodeStoreHeader(PERS_CONSISTENT, 0, header);
  unsigned char mark[kMarkSize];
  EncodePair(PERS_END_MARK, 0, mark);
  if (out_file_) {
    out_file_->Write(log_start_, mark, sizeof mark);
    out_file_->Write(0, header, sizeof header);
  }
  state_ = PS_OPEN;
}

int PersStore::PreparePers() {
  std::unique_lock lock(mutex_);
  WaitForNoGroup(lock);
  Begin();
  if (state_ != PS_OPEN) return Fail(kPersPrepareState, "prepare: the store is not open");
  // The header stops naming the last group's log: that log's apply must be
  // on disk first.
  if (int rc = SettleApply()) return rc;
  // This log is written entry by entry: never below the place the header
  // names.
  if (int rc = StopNamingAppliedLog()) return rc;
  WriteAhead(uint64_t{end_of_data_} + 512);
  if (uint64_t{end_of_data_} + kRecordHeaderSize + 2 * kMarkSize > kPersOffsetLimit) {
    return Fail(kPersFull, "the log would pass the store's 4 GiB limit");
  }
  if (int rc = SettleEnd(end_of_data_)) {
    CloseBroken();
    return rc;
  }
  if (int rc = StepPastCompleteLog()) return rc;
  unsigned char header[kStoreHeaderSize];
  EncodeStoreHeader(PERS_LOG_OPEN, end_of_data_, header);
  if (int rc = WriteOut(0, header, sizeof header, "write the log-open header")) return rc;
  log_start_ = end_of_data_;
  log_pos_ = end_of_data_ + kMarkSize;
  state_ = PS_LOGGING;
  unsigned char mark[kMarkSize];
  EncodePair(PERS_LOG_START, 0, mark);
  if (int rc = WriteOut(log_start_, mark, sizeof mark, "write the log start")) {
    AbandonLog();
    return rc;
  }
  Trace(9, "Write log start at %lx", static_cast<unsigned long>(log_start_));
  return 0;
}

int PersStore::CommitPers() {
  std::lock_guard lock(mutex_);
  Begin();
  if (state_ != PS_LOGGING) return Fail(kPersCommitState, "commit: no log is open");
  unsigned char mark[kMarkSize];
  EncodePair(PERS_LOG_END, 0, mark);
  if (int rc = WriteOut(log_pos_, mark, sizeof mark, "write the log end")) {
    AbandonLog();
    return rc;
  }
  Trace(9, "Write log end ");
  // The log, and the uncommitted records it names, must be on disk before
  // the header can say the log is complete.
  if (int rc = SyncOut("flush the log")) {
    CloseBroken();
    return rc;
  }
  unsigned char word[4];
  StoreLe32(word, PERS_LOG_COMPLETE);
  // From here the header may be on disk saying the log is complete, so a
  // failure leaves the outcome to the next start, which applies the log.
  complete_log_at_ = log_start_;
  if (int rc = WriteOut(0, word, sizeof word, "write the log-complete header")) {
    CloseBroken();
    return rc;
  }
  if (int rc = SyncOut("flush the log-complete header")) {
    CloseBroken();
    return rc;
  }
  if (int rc = ApplyLog()) {
    CloseBroken();
    return rc;
  }
  complete_log_at_ = 0;  // the consistent header is on disk
  state_ = PS_OPEN;
  return 0;
}

int PersStore::ApplyLog(bool at_start) {
  if (state_ != PS_LOGGING) return Fail(kPersApplyState, "apply: no log is open");
  unsigned char header[kStoreHeaderSize];
  if (int rc = ReadOut(0, header, sizeof header, "apply: read the header")) return rc;
  if (LoadLe32(header) != PERS_LOG_COMPLETE) return Fail(kPersLogNotComplete, "apply: the log is not complete");
  const uint32_t log_start = LoadLe32(header + 4);
  if (log_start < kStoreHeaderSize) return Fail(kPersNoLogStart, "apply: no log start");
  unsigned char entry[sizeof(LogEntry)];
  if (int rc = ReadOut(log_start, entry, sizeof entry, "apply: read the log start")) return rc;
  if (LoadLe32(entry) != PERS_LOG_START) return Fail(kPersNoLogStart, "apply: no log start");
  Trace(9, "Read log start at %lx", static_cast<unsigned long>(log_start));
  // Records lie below the log; during a re-apply at start the data's end is
  // the log's start.
  end_of_data_ = log_start;

  // The whole log is read and checked before any record is changed: a log
  // that cannot be applied (damaged, or not this store's) is refused with
  // the file as it was. A record named twice is checked against the type
  // its first entry leaves.
  std::vector<LoggedChange> logged;
  std::unordered_map<PersHandle, uint32_t> type_now;
  for (uint64_t position = uint64_t{log_start} + sizeof entry;; position += sizeof entry) {
    if (position + sizeof entry > kPersOffsetLimit) return Fail(kPersShortRead, "apply: the log has no end");
    if (int rc = ReadOut(position, entry, sizeof entry, "apply: read a log entry")) return rc;
    const uint32_t type = LoadLe32(entry);
    const uint32_t handle = LoadLe32(entry + 4);
    if (type == PERS_LOG_END) break;
    Trace(9, "Read log at %lx type=%lx handle=%lx", static_cast<unsigned long>(position),
          static_cast<unsigned long>(type), static_cast<unsigned long>(handle));
    StoreRecordHeader head;
    if (int rc = ReadRecordHead(handle, &head)) return rc;
    // A handle that names no record (a damaged one, into the data of
    // another) finds a type word without the lengths of its type: changing
    // that word would damage the record around it.
    if ((head.Type == PERS_TYPE_MESSAGE || head.Type == PERS_TYPE_UNCOMMITTED) &&
        !RecordLengthsFit(head.Type, head.L1, head.L2)) {
      return Fail(kPersLogMismatch, "apply: log entry at " + std::to_string(position) + " names no record");
    }
    uint32_t& record_type = type_now.try_emplace(handle, head.Type).first->second;
    // A message a group committed may have been got (and freed) after the
    // group's apply was on disk and before its log's start mark was gone.
    if (at_start && type == PERS_TYPE_MESSAGE && record_type == PERS_TYPE_FREE) continue;
    if (int rc = CheckLogTargetType(type, record_type)) return rc;
    logged.push_back({type, handle, record_type, kRecordHeaderSize + head.L1 + head.L2});
    record_type = type;
  }
  std::vector<std::pair<uint32_t, uint32_t>> freed;
  for (const LoggedChange& change : logged) {
    if (int rc = ApplyLoggedChange(change, &freed)) return rc;
  }
  // The changes must be on disk before the header stops saying "apply the
  // log", and that header must be on disk before any later write reuses the
  // log's place or the freed space.
  if (int rc = SyncOut("apply: flush the records")) return rc;
  // A re-apply at start leaves the header naming the log: the load that
  // follows copies the store, and until the copy replaces the file a crash
  // has the next start apply the log again.
  if (at_start) return 0;
  EncodeStoreHeader(PERS_CONSISTENT, 0, header);
  if (int rc = WriteOut(0, header, sizeof header, "apply: mark the store consistent")) return rc;
  if (int rc = SyncOut("apply: flush the header")) return rc;
  for (auto [position, length] : freed) FreeChainAdd(position, length);
  // An end mark at the log's place ends the data; until it is on disk the
  // log start mark there does the same.
  unsigned char mark[kMarkSize];
  EncodePair(PERS_END_MARK, 0, mark);
  WriteOut(log_start, mark, sizeof mark, "apply: end mark");
  last_result_ = 0;
  return 0;
}

// One change of a complete log: the record's type word becomes the entry's
// type; a change applied before (a re-apply after a crash) is left alone.
// The space of a deleted record goes to `freed`, for the free chain once the
// consistent header is on disk: reused earlier, a crash could have the next
// start apply this log's deletion to someone else's record.
int PersStore::ApplyChange(uint32_t type, PersHandle handle, std::vector<std::pair<uint32_t, uint32_t>>* freed) {
  StoreRecordHeader head;
  if (int rc = ReadRecordHead(handle, &head)) return rc;
  return ApplyLoggedChange({type, handle, head.Type, kRecordHeaderSize + head.L1 + head.L2}, freed);
}

int PersStore::ApplyLoggedChange(const LoggedChange& change, std::vector<std::pair<uint32_t, uint32_t>>* freed,
                                 std::vector<ApplyWrite>* deferred) {
  if (!LogEntryFits(change.type, change.record_type)) {
    return Fail(kPersLogMismatch, "apply: log entry does not fit its record");
  }
  Trace(9, "Commit/Delete obj at %lx (type=%lx)", static_cast<unsigned long>(change.handle),
        static_cast<unsigned long>(change.type));
  if (change.record_type == change.type) return 0;
  if (deferred != nullptr) {
    deferred->push_back({change.handle, change.type});
  } else {
    unsigned char word[4];
    StoreLe32(word, change.type);
    if (int rc = WriteOut(change.handle, word, sizeof word, "apply: change a record")) return rc;
  }
  if (change.type == PERS_TYPE_FREE) freed->emplace_back(change.handle, change.length);
  return 0;
}

int PersStore::ReApplyLog(const std::string& directory, int depth) {
  if (depth != 0) return Fail(kPersReApplyTwice, "the log is complete again after a re-apply");
  os::FileStatus status = OpenOut(live_path_, os::OpenMode::kReadWrite, os::AccessHint::kRandom);
  if (!status.ok()) return Fail(kPersNoFile, "re-apply: open " + live_path_, status);
  state_ = PS_LOGGING;
  free_chain_.Clear();
  end_of_data_ = kPersOffsetLimit;  // ApplyLog sets the real end from the log
  // The start mark overwritten: a group's apply was on disk before that.
  unsigned char header[kStoreHeaderSize];
  unsigned char mark[kMarkSize];
  const bool applied = ReadOut(0, header, sizeof header, "re-apply: read the header") == 0 &&
                       LoadLe32(header + 4) >= kStoreHeaderSize &&
                       ReadOut(LoadLe32(header + 4), mark, sizeof mark, "re-apply: read the log start") == 0 &&
                       LoadLe32(mark) != PERS_LOG_START;
  int rc = 0;
  if (applied) {
    Trace(9, "The log at %lx was applied before", static_cast<unsigned long>(LoadLe32(header + 4)));
  } else {
    rc = ApplyLog(true);
  }
  free_chain_.Clear();
  out_file_.reset();
  state_ = PS_CLOSED;
  if (rc != 0) return rc;
  return InitPersMain(directory, depth + 1);
}

}  // namespace yk::kernel

namespace yk::kernel {

void PersStore::WaitForNoGroup(std::unique_lock<std::mutex>& lock) {
  group_changed_.wait(lock, [this] { return !group_running_.load(std::memory_order_relaxed); });
}

PersCommitTicket PersStore::QueueCommit(std::vector<PersChange> changes) {
  auto ticket = std::make_shared<PersCommitRequest>();
  ticket->changes = std::move(changes);
  // Pushed without the mutex. The caller's AwaitCommit then looks whether
  // a group runs, and a leader that ends its lead looks for pushed
  // requests after it has said that none runs, so either that leader takes
  // this request or the caller finds no group running and leads.
  ticket->queued_hold = ticket;
  PersCommitRequest* before = incoming_.load(std::memory_order_relaxed);
  do {
    ticket->queued_before = before;
  } while (!incoming_.compare_exchange_weak(before, ticket.get(), std::memory_order_seq_cst,
                                            std::memory_order_relaxed));
  return ticket;
}

void PersStore::TakeQueued() {
  PersCommitRequest* newest = incoming_.exchange(nullptr, std::memory_order_acquire);
  const size_t oldest_at = queued_.size();
  for (PersCommitRequest* request = newest; request != nullptr;) {
    PersCommitRequest* before = request->queued_before;
    request->queued_before = nullptr;
    queued_.push_back(std::move(request->queued_hold));
    request = before;
  }
  std::reverse(queued_.begin() + static_cast<ptrdiff_t>(oldest_at), queued_.end());
}

namespace {

// How many groups in a row a leader runs while units of work keep coming:
// the next group starts on the thread that has just ended the last one,
// with no wake-up between, but the leader's own caller (whose unit of work
// was durable with its first group) waits until it hands over.
constexpr int kGroupsALeaderRuns = 4;

// Ends the units of work of `group` that are not ended yet with `result`.
// Of those whose waiters sleep, the first is woken here and each wakes the
// next (see AwaitCommit); the others see kDone before they sleep.
void EndCommits(const std::vector<PersCommitTicket>& group, int result) {
  PersCommitTicket sleeper;
  for (auto ticket = group.rbegin(); ticket != group.rend(); ++ticket) {
    PersCommitRequest& request = **ticket;
    if (request.done()) continue;
    request.result = result;
    request.wake_next = sleeper;
    if (request.state.exchange(PersCommitRequest::kDone, std::memory_order_acq_rel) == PersCommitRequest::kSleeping) {
      sleeper = *ticket;
    }
  }
  if (sleeper) os::WakeOne(sleeper->state);
}

}  // namespace

int PersStore::AwaitCommit(const PersCommitTicket& ticket) {
  // Ended already (its group ran while the caller let its own locks go):
  // no need to queue for the mutex behind the next group's leader.
  if (ticket->done()) return ticket->result;
  // A group runs: its leader takes this request, or the next group's
  // does, without the mutex being taken here. The request was pushed
  // before this look, and a leader looks for requests again after it has
  // said that no group runs (LeadGroups): one of the two sees the other.
  if (group_running_.load(std::memory_order_seq_cst)) SleepUntilEndedOrAsked(*ticket);
  if (ticket->done()) return ticket->result;
  std::unique_lock lock(mutex_, std::defer_lock);
  LockStore(lock);
  for (;;) {
    if (ticket->done()) return ticket->result;
    if (!group_running_.load(std::memory_order_relaxed)) {
      LeadGroups(lock);
      continue;
    }
    // Someone else leads: sleep until this unit of work has ended, or this
    // thread is asked to lead (an ask that came while another thread took
    // the lead is stale). The state changes only under the mutex.
    uint32_t asked = PersCommitRequest::kLead;
    ticket->state.compare_exchange_strong(asked, PersCommitRequest::kWaiting);
    lock.unlock();
    SleepUntilEndedOrAsked(*ticket);
    if (ticket->done()) return ticket->result;
    LockStore(lock);
  }
}

void PersStore::SleepUntilEndedOrAsked(PersCommitRequest& request) {
  uint32_t waiting = PersCommitRequest::kWaiting;
  if (!request.state.compare_exchange_strong(waiting, PersCommitRequest::kSleeping)) return;
  os::RpcCallWaits();
  while (request.state.load(std::memory_order_acquire) == PersCommitRequest::kSleeping) {
    os::WaitWhileEqual(request.state, PersCommitRequest::kSleeping);
  }
  // Ended while asleep: the next sleeper of the group is this thread's to
  // wake.
  if (request.done() && request.wake_next) {
    os::WakeOne(request.wake_next->state);
    request.wake_next.reset();
  }
}

void PersStore::LeadGroups(std::unique_lock<std::mutex>& lock) {
  group_running_.store(true, std::memory_order_relaxed);
  for (int led = 0;; ++led) {
    TakeQueued();
    if (queued_.empty()) {
      Trace(9, "Group commit: no unit of work waits, the lead ends");
      // A request pushed by a caller that saw a group running and went to
      // sleep without the mutex (AwaitCommit) is found by this second look.
      group_running_.store(false, std::memory_order_seq_cst);
      if (incoming_.load(std::memory_order_seq_cst) == nullptr) break;
      group_running_.store(true, std::memory_order_relaxed);
      TakeQueued();
    }
    if (led == kGroupsALeaderRuns) {
      // The oldest waiter leads on; the mutex orders its start after the
      // end below.
      PersCommitRequest& next = *queued_.front();
      next.state.store(PersCommitRequest::kLead, std::memory_order_release);
      os::WakeOne(next.state);
      break;
    }
    RunGroup(lock);
  }
  group_running_.store(false, std::memory_order_relaxed);
  // Writes that wait for no group (WaitForNoGroup) go on.
  group_changed_.notify_all();
}

int PersStore::FlushUnlocked(std::unique_lock<std::mutex>& lock, const char* what) {
  // The file stays alive while it is flushed, even if the store is closed
  // meanwhile (by a failure elsewhere, or a stop).
  const std::shared_ptr<os::File> file = out_file_;
  if (file == nullptr) return Fail(kPersFlush, std::string(what) + ": the store file is closed");
  const uint64_t covers = flush_point_;
  lock.unlock();
  os::RpcCallWaits();
  const os::FileStatus status = file->DataSync();
  CountStoreFlush();
  LockStore(lock);
  if (!status.ok()) return Fail(kPersFlush, what, status);
  Flushed(covers);
  return 0;
}

uint64_t PersStore::FlushPoint() {
  std::lock_guard lock(mutex_);
  return ++flush_point_;
}

int PersStore::AwaitFlush(uint64_t point) {
  std::unique_lock lock(mutex_);
  while (flushed_point_ < point) {
    if (state_ == PS_CLOSED || !out_file_) return Fail(kPersFlush, "flush: the store closed before the writes were flushed");
    if (flush_running_) {
      group_changed_.wait(lock);
      continue;
    }
    flush_running_ = true;
    const int rc = FlushUnlocked(lock, "flush puts and gets");
    flush_running_ = false;
    group_changed_.notify_all();
    if (rc != 0) {
      // Whether the writes reached the disk is not known: stop writing.
      if (state_ != PS_CLOSED) CloseBroken();
      return rc;
    }
  }
  return 0;
}

// Places one log for the units of work of `group` that the log accepts (a
// unit of work with a refused change is ended alone with that code and
// taken out of the group) and builds its bytes, for the leader to write
// with the mutex let go. The place is reserved here: free space taken from
// the chain, or the end of the data moved behind the region (puts that
// come meanwhile land behind it, and so the end mark behind the region is
// written now, before they can come). Nothing to log: log->region 0. A
// failed write leaves the store as it was and is returned.
int PersStore::PlaceGroupLog(std::vector<PersCommitTicket>& group, GroupLog* log,
                             std::vector<LoggedChange>* logged) {
  *log = {};
  logged->clear();
  ReadNamedHeads(group);
  for (const PersCommitTicket& ticket : group) {
    const size_t first = logged->size();
    for (const PersChange& change : ticket->changes) {
      LoggedChange entry{change.type, change.handle, 0, 0};
      const auto named = std::lower_bound(
          named_heads_.begin(), named_heads_.end(), change.handle,
          [](const NamedHead& head, PersHandle handle) { return head.handle < handle; });
      int refused = 0;
      if (named != named_heads_.end() && named->handle == change.handle && named->read) {
        entry.record_type = named->type;
        entry.length = named->length;
        refused = CheckLogTargetType(change.type, named->type);
      } else {
        StoreRecordHeader head{};
        refused = CheckLogTarget(change.type, change.handle, &head);
        entry.record_type = head.Type;
        entry.length = kRecordHeaderSize + head.L1 + head.L2;
      }
      if (refused != 0) {
        EndCommits({ticket}, refused);
        logged->resize(first);
        break;
      }
      logged->push_back(entry);
    }
  }
  std::erase_if(group, [](const PersCommitTicket& ticket) { return ticket->done(); });
  if (group.empty()) return 0;
  const size_t count = logged->size();

  // Start mark, entries, end mark; padded to a record header, so that the
  // region can become a free record once the log is applied; then, in free
  // space, a free record over the rest of it.
  const uint64_t log_bytes = kMarkSize + count * sizeof(LogEntry) + kMarkSize;
  const uint64_t length = std::max<uint64_t>(log_bytes, kRecordHeaderSize);
  std::vector<unsigned char>& bytes = log->bytes;
  bytes.assign(length + kRecordHeaderSize, 0);
  EncodePair(PERS_LOG_START, 0, bytes.data());
  size_t at = kMarkSize;
  for (const LoggedChange& change : *logged) {
    EncodePair(change.type, change.handle, bytes.data() + at);
    at += sizeof(LogEntry);
    Trace(9, "Write log type=%lx handle=%lx", static_cast<unsigned long>(change.type),
          static_cast<unsigned long>(change.handle));
  }
  EncodePair(PERS_LOG_END, 0, bytes.data() + at);

  // A log that the load may have to skip (see TakeTailSpace) is written
  // whole or not at all.
  uint32_t chunk = 0;
  uint32_t start =
      bytes.size() <= kPersWholeWriteSize ? TakeTailSpace(static_cast<uint32_t>(length), &chunk, &log->from_marked) : 0;
  if (start != 0) {
    if (chunk > length) {
      const StoreRecordHeader rest{PERS_TYPE_FREE, 0, chunk - static_cast<uint32_t>(length) - kRecordHeaderSize, 0, 0, {}};
      EncodeRecordHeader(rest, bytes.data() + length);
    } else {
      bytes.resize(length);
    }
  } else {
    bytes.resize(length);
    if (uint64_t{end_of_data_} + kRecordHeaderSize + length + kMarkSize > kPersOffsetLimit) {
      return Fail(kPersFull, "the log would pass the store's 4 GiB limit");
    }
    if (int rc = SettleEnd(end_of_data_)) {
      CloseBroken();
      return rc;
    }
    if (int rc = StepPastCompleteLog()) return rc;
    // A log that may reach the disk in part never starts below the place
    // the header names.
    if (length + kMarkSize > kPersWholeWriteSize) {
      if (int rc = StopNamingAppliedLog()) return rc;
    }
    start = end_of_data_;
    WriteAhead(uint64_t{start} + length + kMarkSize);
    // The log and the end mark behind it in one write, before the mutex is
    // let go: puts that come then land behind the log. Until the log's
    // start mark is on disk, the end mark at `start` ends the data there.
    bytes.resize(length + kMarkSize);
    EncodePair(PERS_END_MARK, 0, bytes.data() + length);
    if (int rc = WriteOut(start, bytes.data(), bytes.size(), "write the group's log")) {
      // Best effort, as UndoGroupLog: a start mark left at the end of the
      // data ends it all the same.
      unsigned char mark[kMarkSize];
      EncodePair(PERS_END_MARK, 0, mark);
      if (out_file_) out_file_->Write(start, mark, sizeof mark);
      return rc;
    }
    end_of_data_ = start + static_cast<uint32_t>(length);
  }
  log->start = start;
  log->region = static_cast<uint32_t>(length);
  log->chunk = chunk;
  return 0;
}

int PersStore::UndoGroupLog(const GroupLog& log, int rc) {
  unsigned char bytes[kRecordHeaderSize];
  const std::shared_ptr<os::File>& file = out_file_;
  if (log.chunk != 0) {
    // Free space taken: one free record over all of it, back to the chain
    // only when that was written.
    EncodeRecordHeader(StoreRecordHeader{PERS_TYPE_FREE, 0, log.chunk - kRecordHeaderSize, 0, 0, {}}, bytes);
    if (file && file->Write(log.start, bytes, kRecordHeaderSize).ok()) {
      // The marked log's region waits for a flush, as it did before.
      if (log.from_marked) {
        unflushed_free_.push_back({log.start, log.chunk, false, ++flush_point_});
      } else {
        FreeChainAdd(log.start, log.chunk);
      }
    }
    return rc;
  }
  if (uint64_t{log.start} + log.region == end_of_data_) {
    // Nothing behind the region: the data ends at its start again (best
    // effort: a leftover log start mark at the end of the data ends the
    // data all the same).
    end_of_data_ = log.start;
    EncodePair(PERS_END_MARK, 0, bytes);
    if (file) file->Write(log.start, bytes, kMarkSize);
    return rc;
  }
  // Puts landed behind the region meanwhile: it becomes a free record,
  // reused once that is on disk. A start mark left in front of them would
  // hide them (and the commits that name them) from the load: when the
  // free record cannot be written, the store closes.
  EncodeRecordHeader(StoreRecordHeader{PERS_TYPE_FREE, 0, log.region - kRecordHeaderSize, 0, 0, {}}, bytes);
  if (file && file->Write(log.start, bytes, kRecordHeaderSize).ok()) {
    unflushed_free_.push_back({log.start, log.region, false, ++flush_point_});
  } else if (state_ != PS_CLOSED) {
    CloseBroken();
  }
  return rc;
}

uint32_t PersStore::TakeTailSpace(uint32_t length, uint32_t* chunk, bool* from_marked) {
  // The tail: the end of the data, then the start of the complete log's
  // region or of the marked log's when it ends the tail (each is only a log
  // or a free record).
  uint32_t tail = end_of_data_;
  for (int step = 0; step < 3; ++step) {
    if (step > 0) {
      if (complete_log_at_ != 0 && uint64_t{complete_log_at_} + complete_log_region_ == tail) {
        tail = complete_log_at_;
      } else if (marked_log_.start != 0 && uint64_t{marked_log_.start} + marked_log_.region == tail) {
        tail = marked_log_.start;
      } else {
        break;
      }
    }
    const auto fits = [length](uint32_t size) {
      return size == length || uint64_t{size} >= uint64_t{length} + kRecordHeaderSize;
    };
    // The marked log's region, with any free space in front of it: the
    // log's one write replaces its start mark (or the free header written
    // over it) whole, and the header names neither of the two.
    if (step > 0 && tail == marked_log_.start && tail != complete_log_at_) {
      const MarkedLog taken = marked_log_;
      const uint32_t before = free_chain_.EndingAt(taken.start).first;
      const uint32_t start = before != 0 && before != complete_log_at_ ? before : taken.start;
      const uint32_t size = taken.start - start + taken.region;
      if (fits(size)) {
        if (start != taken.start) free_chain_.Take(start);
        std::erase_if(unflushed_free_, [&](const HeldSpace& held) {
          return held.position == taken.start && held.point == taken.point;
        });
        marked_log_ = {};
        Trace(16, "leaving FreeChainGet: %lx at %lx (with the marked log's region, for a log)",
              static_cast<unsigned long>(size), static_cast<unsigned long>(start));
        *chunk = size;
        *from_marked = true;
        return start;
      }
    }
    const auto [position, size] = free_chain_.EndingAt(tail);
    // The place the complete header names never takes another log's start
    // mark (it would pass for the complete log).
    if (position == 0 || position == complete_log_at_ || !fits(size)) continue;
    free_chain_.Take(position);
    Trace(16, "leaving FreeChainGet: %lx at %lx (for a log)", static_cast<unsigned long>(size),
          static_cast<unsigned long>(position));
    *chunk = size;
    return position;
  }
  return 0;
}

// One group, run by the leader with group_running_ set: every unit of work
// queued so far. The leader decides under the mutex and lets it go for its
// file writes and flushes: the log goes to the place reserved for it, and
// the header at 0 and the apply touch nothing that another thread writes
// while a group runs (the records the log names belong to units of work
// that wait for it, and their deletions and rewrites wait for the group's
// end).
void PersStore::RunGroup(std::unique_lock<std::mutex>& lock) {
  std::vector<PersCommitTicket> group;
  group.swap(queued_);
  auto end_group = [&](int result) { EndCommits(group, result); };
  Begin();
  if (state_ != PS_OPEN) return end_group(Fail(kPersCommitState, "commit: the store is not open"));
  auto fail = [&](int rc, bool close) {
    if (close && state_ != PS_CLOSED) CloseBroken();
    end_group(rc);
  };
  GroupLog log;
  std::vector<LoggedChange> logged;
  if (int rc = PlaceGroupLog(group, &log, &logged); rc != 0 || log.region == 0) return fail(rc, false);
  // The file stays alive while it is written and flushed, even if the
  // store is closed meanwhile (as in FlushUnlocked).
  std::shared_ptr<os::File> file = out_file_;
  if (file == nullptr) return fail(Fail(kPersShortWrite, "write the group's log: the store file is closed"), false);
  // Everything the two flushes need is decided now, so that the mutex is
  // taken again only once both have ended: the last group's apply, whose
  // start mark becomes a free record after them (see ClaimPendingApply),
  // the header naming this log, and this group's apply.
  PendingApply before;
  unsigned char before_mark[kRecordHeaderSize];
  ClaimPendingApply(&before, before_mark);
  unsigned char header[2 * sizeof(uint32_t)];
  EncodePair(PERS_LOG_COMPLETE, log.start, header);
  std::vector<ApplyWrite> apply;
  std::vector<std::pair<uint32_t, uint32_t>> freed;
  const int planned = PlanGroupApply(logged, &apply, &freed);
  // The header may be on disk naming this log from its write on, so the
  // place of the complete log is this log's from now (set back if the log
  // cannot be written). While the group runs, other threads only put
  // uncommitted records, which land neither in this log's region nor in
  // the last log's, held until its start mark's overwrite is on disk.
  const uint32_t was_complete_at = complete_log_at_;
  const uint32_t was_complete_region = complete_log_region_;
  complete_log_at_ = log.start;
  complete_log_region_ = log.region;
  // The log, the uncommitted records it names and the last group's apply
  // must be on disk before the header can name this log (the first
  // flush); the header, with the last group's start mark overwritten, then
  // makes the group durable (the second).
  const uint64_t covers = flush_point_;
  lock.unlock();
  // The two flushes take a while: the other clients served by this thread
  // are served by another meanwhile.
  os::RpcCallWaits();
  // A log at the end of the data was written with its end mark already.
  os::FileStatus wrote = log.chunk != 0 ? file->Write(log.start, log.bytes.data(), log.bytes.size()) : os::FileStatus{};
  os::FileStatus flushed;
  if (wrote.ok()) {
    flushed = file->DataSync();
    CountStoreFlush();
  }
  // Closed meanwhile (a flush failed elsewhere): nothing more is written.
  const bool closed = closed_by_failure_.load(std::memory_order_acquire);
  // The header goes to disk alone: what was written since the first flush
  // (other threads' uncommitted puts) is for later flushes to carry.
  os::FileStatus header_durable;
  if (wrote.ok() && flushed.ok() && !closed) {
    header_durable = file->WriteDurable(0, header, sizeof header);
    CountStoreFlush();
  }
  os::FileStatus applied;
  const bool durable = wrote.ok() && flushed.ok() && !closed && header_durable.ok();
  if (durable) {
    // Every unit of work of the group is durable. The last group's start
    // mark is overwritten (its log is named no more), and this group's
    // apply written; both are left for the next flush. Each unit of work
    // is told then: the woken threads do not take the processor from these
    // writes, which the next group's flushes wait for.
    // A record right behind the last log's mark (a lone committer's put
    // went there) has its type word in the mark's write.
    size_t joined = apply.size();
    if (before.log_start != 0) {
      unsigned char bytes[kRecordHeaderSize + sizeof(uint32_t)];
      std::memcpy(bytes, before_mark, kRecordHeaderSize);
      size_t size = kRecordHeaderSize;
      for (size_t i = 0; planned == 0 && i < apply.size(); ++i) {
        if (apply[i].handle != uint64_t{before.log_start} + kRecordHeaderSize) continue;
        StoreLe32(bytes + kRecordHeaderSize, apply[i].type);
        size += sizeof(uint32_t);
        joined = i;
        break;
      }
      applied = file->Write(before.log_start, bytes, size);
    }
    for (size_t i = 0; planned == 0 && applied.ok() && i < apply.size(); ++i) {
      if (i == joined) continue;
      unsigned char word[4];
      StoreLe32(word, apply[i].type);
      applied = file->Write(apply[i].handle, word, sizeof word);
    }
    end_group(0);
  }
  LockStore(lock);
  if (!wrote.ok()) {
    complete_log_at_ = was_complete_at;
    complete_log_region_ = was_complete_region;
    pending_ = std::move(before);
    return fail(UndoGroupLog(log, Fail(kPersShortWrite, "write the group's log", wrote)), false);
  }
  Trace(9, "Write group log at %lx: %lu entries", static_cast<unsigned long>(log.start),
        static_cast<unsigned long>(logged.size()));
  if (!flushed.ok()) return fail(Fail(kPersFlush, "flush the log", flushed), true);
  log_start_ = log.start;
  if (closed) return fail(Fail(kPersShortWrite, "write the log-complete header: the store file is closed"), true);
  if (!header_durable.ok()) {
    const int rc = header_durable.error == os::FileError::kNoSpace ? kPersShortWrite : kPersFlush;
    return fail(Fail(rc, "write and flush the log-complete header", header_durable), true);
  }
  // The rest's free header is on disk: its space is reusable. The header
  // names this log: the last group's log is never applied again, so the
  // space its apply freed, and space held for it, is reusable as well;
  // its region only once the overwrite of its start mark is on disk (the
  // load walks the region while the mark is there).
  if (log.chunk > log.region) unflushed_free_.push_back({log.start + log.region, log.chunk - log.region, false, covers});
  if (before.log_start != 0) {
    ReleaseAppliedLog(before, covers, false);
    if (applied.ok()) {
      marked_log_ = {before.log_start, before.region, ++flush_point_};
      unflushed_free_.push_back({before.log_start, before.region, false, marked_log_.point});
      start_mark_gone_at_ = marked_log_.point;
    }
  }
  Flushed(covers);
  if (!applied.ok()) Fail(kPersShortWrite, "apply: change a record", applied);
  if (planned != 0 || !applied.ok()) {
    if (state_ != PS_CLOSED) CloseBroken();
    return;
  }
  // The apply's point is taken only now that its writes were made: a flush
  // that covers it was begun after them.
  if (state_ != PS_CLOSED) pending_ = {log.start, log.region, ++flush_point_, std::move(freed)};
}

// The apply of a group's complete log: as ApplyLog, from the changes in
// memory with the records' types and lengths the log's writing read (no
// write but the group's own changes them meanwhile): the type words to
// write, in order, and the space the deletions free. Its writes are not
// flushed: the next flush, whoever makes it, puts them on disk (see
// MarkApplied).
int PersStore::PlanGroupApply(const std::vector<LoggedChange>& logged, std::vector<ApplyWrite>* writes,
                              std::vector<std::pair<uint32_t, uint32_t>>* freed) {
  // A record named twice is changed by the first of its entries before the
  // second applies: the second finds the type the first left.
  std::vector<PersHandle> handles;
  handles.reserve(logged.size());
  for (const LoggedChange& change : logged) handles.push_back(change.handle);
  std::sort(handles.begin(), handles.end());
  const bool named_twice = std::adjacent_find(handles.begin(), handles.end()) != handles.end();
  std::unordered_map<PersHandle, uint32_t> type_now;
  for (LoggedChange change : logged) {
    if (named_twice) {
      auto [now, first] = type_now.try_emplace(change.handle, change.record_type);
      change.record_type = now->second;
      now->second = change.type;
    }
    if (int rc = ApplyLoggedChange(change, freed, writes)) return rc;
  }
  return 0;
}

int PersStore::MarkApplied(bool may_end_data) {
  const uint32_t start = pending_.log_start;
  const uint32_t region = pending_.region;
  // Nothing lies behind the region, and the caller writes nothing there
  // before its own flush: an end mark in its place ends the data there
  // (until it is on disk, the start mark does the same). The header may
  // still name the log, so the next log steps past its place
  // (StepPastCompleteLog).
  const bool ends_data = may_end_data && uint64_t{start} + region == end_of_data_;
  unsigned char bytes[kRecordHeaderSize];
  if (ends_data) {
    EncodePair(PERS_END_MARK, 0, bytes);
  } else {
    EncodeAppliedLogMark(region, bytes);
  }
  if (int rc = WriteOut(start, bytes, ends_data ? kMarkSize : kRecordHeaderSize, "overwrite an applied log's start")) {
    return rc;
  }
  // Space freed since the apply was written (deletions, which a re-apply of
  // the log could meet) waits for this write as well.
  const uint64_t point = ++flush_point_;
  for (HeldSpace& held : unflushed_free_) {
    if (held.point > pending_.point) held.point = point;
  }
  if (ends_data) end_of_data_ = start;
  ReleaseAppliedLog(pending_, point, !ends_data);
  pending_ = {};
  return 0;
}

void PersStore::EncodeAppliedLogMark(uint32_t region, unsigned char* bytes) {
  EncodeRecordHeader(StoreRecordHeader{PERS_TYPE_FREE, 0, region - kRecordHeaderSize, 0, 0, {}}, bytes);
}

void PersStore::ClaimPendingApply(PendingApply* before, unsigned char* mark) {
  *before = std::move(pending_);
  pending_ = {};
  if (before->log_start == 0) return;
  EncodeAppliedLogMark(before->region, mark);
  // Space freed since the apply was written waits until the log is named
  // no more (see MarkApplied): the group's header on disk, which no flush
  // of another thread covers before the group says so (ReleaseAppliedLog).
  for (HeldSpace& held : unflushed_free_) {
    if (held.point > before->point) held.point = kHeldForAMark;
  }
}

void PersStore::ReleaseAppliedLog(const PendingApply& applied, uint64_t point, bool region_freed) {
  start_mark_gone_at_ = point;
  if (region_freed) unflushed_free_.push_back({applied.log_start, applied.region, false, point});
  for (auto [position, length] : applied.freed) unflushed_free_.push_back({position, length, false, point});
  for (HeldSpace& held : unflushed_free_) {
    if (held.point == kHeldForAMark) held.point = point;
  }
}

int PersStore::SettleApply(bool may_end_data) {
  if (pending_.log_start == 0) return 0;
  if (int rc = SyncOut("flush the last group's apply", may_end_data)) {
    CloseBroken();
    return rc;
  }
  // The start mark's write failed (the store closed itself).
  if (state_ == PS_CLOSED) return last_result_ != 0 ? last_result_ : kPersShortWrite;
  return 0;
}

int PersStore::StopNamingAppliedLog() {
  if (complete_log_at_ == 0 || end_of_data_ >= complete_log_at_) return 0;
  unsigned char header[kStoreHeaderSize];
  EncodeStoreHeader(PERS_CONSISTENT, 0, header);
  if (int rc = WriteOut(0, header, sizeof header, "mark the store consistent")) return rc;
  if (int rc = SyncOut("flush the consistent header")) {
    CloseBroken();
    return rc;
  }
  complete_log_at_ = 0;
  return 0;
}

int PersStore::StepPastCompleteLog() {
  if (complete_log_at_ == 0 || end_of_data_ != complete_log_at_) return 0;
  unsigned char bytes[kRecordHeaderSize + kMarkSize];
  const StoreRecordHeader free_head{PERS_TYPE_FREE, 0, 0, 0, 0, {}};
  EncodeRecordHeader(free_head, bytes);
  EncodePair(PERS_END_MARK, 0, bytes + kRecordHeaderSize);
  WriteAhead(uint64_t{end_of_data_} + sizeof bytes);
  if (int rc = WriteOut(end_of_data_, bytes, sizeof bytes, "write a free record over a complete log")) return rc;
  unflushed_free_.push_back({end_of_data_, kRecordHeaderSize, false, ++flush_point_});
  end_of_data_ += kRecordHeaderSize;
  return 0;
}

}  // namespace yk::kernel
