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
#include <string>

#include "lib/kernel/store/store.h"

namespace yk::kernel {

int PersStore::CheckLogTarget(uint32_t entry_type, PersHandle handle) {
  if (handle == 0 || handle == kPersNewUncommitted) return Fail(kPersLogMismatch, "log entry without a record");
  StoreRecordHeader head;
  if (int rc = ReadRecordHead(handle, &head)) return rc;
  // Only the pairs the apply accepts may enter the log; a log the apply
  // would refuse could never be applied, not even by the next start.
  if (!LogEntryFits(entry_type, head.Type)) {
    return Fail(kPersLogMismatch, "log entry type " + std::to_string(entry_type) + " for a record of type " +
                                      std::to_string(head.Type));
  }
  return 0;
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
  Begin();
  if (state_ != PS_OPEN) return Fail(kPersPrepareState, "prepare: the store is not open");
  if (uint64_t{end_of_data_} + 512 > alloc_size_) allocMoreSpace();
  if (uint64_t{end_of_data_} + 2 * kMarkSize > kPersOffsetLimit) {
    return Fail(kPersFull, "the log would pass the store's 4 GiB limit");
  }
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
  state_ = PS_OPEN;
  return 0;
}

int PersStore::ApplyLog() {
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
    if (!LogEntryFits(type, head.Type)) return Fail(kPersLogMismatch, "apply: log entry does not fit its record");
    Trace(9, "Commit/Delete obj at %lx (type=%lx)", static_cast<unsigned long>(handle),
          static_cast<unsigned long>(type));
    if (head.Type == type) continue;  // applied before the crash that made this a re-apply
    unsigned char word[4];
    StoreLe32(word, type);
    if (int rc = WriteOut(handle, word, sizeof word, "apply: change a record")) return rc;
    if (type == PERS_TYPE_FREE) {
      FreeChainAdd(handle, kRecordHeaderSize + head.L1 + head.L2);
    }
  }
  // The changes must be on disk before the header stops saying "apply the
  // log", and that header must be on disk before any later write reuses the
  // log's place or the freed space.
  if (int rc = SyncOut("apply: flush the records")) return rc;
  EncodeStoreHeader(PERS_CONSISTENT, 0, header);
  if (int rc = WriteOut(0, header, sizeof header, "apply: mark the store consistent")) return rc;
  if (int rc = SyncOut("apply: flush the header")) return rc;
  // An end mark at the log's place ends the data; until it is on disk the
  // log start mark there does the same.
  unsigned char mark[kMarkSize];
  EncodePair(PERS_END_MARK, 0, mark);
  WriteOut(log_start, mark, sizeof mark, "apply: end mark");
  last_result_ = 0;
  return 0;
}

int PersStore::ReApplyLog(const std::string& directory, int depth) {
  if (depth != 0) return Fail(kPersReApplyTwice, "the log is complete again after a re-apply");
  os::FileStatus status = fs_.Open(live_path_, os::OpenMode::kReadWrite, os::AccessHint::kRandom, &out_file_);
  if (!status.ok()) return Fail(kPersNoFile, "re-apply: open " + live_path_, status);
  state_ = PS_LOGGING;
  free_chain_.Clear();
  end_of_data_ = kPersOffsetLimit;  // ApplyLog sets the real end from the log
  int rc = ApplyLog();
  free_chain_.Clear();
  out_file_.reset();
  state_ = PS_CLOSED;
  if (rc != 0) return rc;
  return InitPersMain(directory, depth + 1);
}

}  // namespace yk::kernel
