// The store's records: create, switch-over, write, rewrite, delete, close.
// The load lives in store_load.cc and the unit-of-work log in store_log.cc.
#include "lib/kernel/store/store.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/os/section.h"
#include "lib/os/system_info.h"
#include "lib/os/thread.h"

namespace yk::kernel {

namespace {
constexpr const char kLiveName[] = "ykpers.yki";
constexpr const char kCopyName[] = "ykpers.ykc";
}  // namespace

// A benchmark that starts a daemon with YK_STORE_FLUSH_COUNT naming a
// shared section it holds open has each flush of the store counted in the
// section's first word; without it nothing is counted.
void CountStoreFlush() {
  static std::atomic<uint64_t>* const counter = []() -> std::atomic<uint64_t>* {
    const char* name = std::getenv("YK_STORE_FLUSH_COUNT");
    if (name == nullptr || *name == 0) return nullptr;
    static os::SharedSection section = os::SharedSection::OpenExisting(name, sizeof(uint64_t));
    return section ? static_cast<std::atomic<uint64_t>*>(section.data()) : nullptr;
  }();
  if (counter != nullptr) counter->fetch_add(1, std::memory_order_relaxed);
}

PersStore::PersStore(os::FileSystem& fs) : fs_(&fs) {}

void PersStore::LockStore(std::unique_lock<std::mutex>& lock) {
  // Bounded, so that where threads outnumber the cores the spinners soon
  // leave the processor to the holder.
  constexpr int kTries = 100;
  constexpr int kPausesBetweenTries = 4;
  if (lock.try_lock()) return;
  for (int i = 0; i < kTries; ++i) {
    for (int k = 0; k < kPausesBetweenTries; ++k) os::CpuRelax();
    if (lock.try_lock()) return;
  }
  lock.lock();
}

PersStore::~PersStore() {
  if (state_ != PS_CLOSED) TermPers();
  CloseLive();
  // Requests never awaited: the queue lets them go.
  TakeQueued();
}

void PersStore::Begin() {
  last_result_ = 0;
  last_failure_.clear();
  last_file_error_ = os::FileError::kNone;
}

void PersStore::UseDirectory(const std::string& directory) {
  live_path_ = directory + kLiveName;
  copy_path_ = directory + kCopyName;
}

int PersStore::Fail(int code, std::string what) {
  last_result_ = code;
  last_file_error_ = os::FileError::kNone;
  last_failure_ = std::move(what);
  Trace(9, "Error %d: %s", code, last_failure_.c_str());
  return code;
}

int PersStore::Fail(int code, std::string what, const os::FileStatus& status) {
  Fail(code, what + ": " + os::DescribeFileStatus(status));
  last_file_error_ = status.error;
  return code;
}

bool PersStore::Tracing() const { return trace_ && (trace_enabled_ == nullptr || trace_enabled_()); }

void PersStore::Trace(int point, const char* format, ...) {
  if (!Tracing()) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  trace_(point, line);
}

void PersStore::TraceFreeChain() {
  if (!Tracing()) return;
  free_chain_.Describe([this](const std::string& line) { trace_(16, line); });
}

void PersStore::FreeChainAdd(uint32_t pos, uint32_t len) {
  Trace(16, "into FreeChainAdd: %lx at %lx", static_cast<unsigned long>(len), static_cast<unsigned long>(pos));
  if (!free_chain_.Add(pos, len)) Trace(16, "Error - space at %lx is already free", static_cast<unsigned long>(pos));
  TraceFreeChain();
}

uint32_t PersStore::FreeChainGet(uint32_t* len) {
  uint32_t pos = free_chain_.Get(len);
  Trace(16, "leaving FreeChainGet: %lx at %lx", static_cast<unsigned long>(pos != 0 ? *len : 0),
        static_cast<unsigned long>(pos));
  if (pos != 0) TraceFreeChain();
  return pos;
}

int PersStore::WriteOut(uint64_t position, const void* data, size_t size, const char* what) {
  if (!out_file_) {
    Trace(9, "fileReady: Hout found closed error");
    return Fail(kPersShortWrite, std::string(what) + ": the store file is closed");
  }
  if (position + size > kPersOffsetLimit) return Fail(kPersFull, std::string(what) + ": the store file would pass 4 GiB");
  if (state_ == PS_COPYING) return BufferCopyWrite(position, data, size, what);
  os::FileStatus status = WriteInPieces(position, data, size);
  if (!status.ok()) return Fail(kPersShortWrite, what, status);
  return 0;
}

// The load writes the copy front to back, each record with an end mark
// that the next record overwrites: the writes are gathered here and go to
// the file a window at a time (and before the switch-over flushes it). The
// copy replaces nothing until it is complete and flushed, so a crash may
// lose any of it.
int PersStore::BufferCopyWrite(uint64_t position, const void* data, size_t size, const char* what) {
  const uint64_t end = copy_buffer_start_ + copy_buffer_.size();
  if (!copy_buffer_.empty() && (position < copy_buffer_start_ || position > end)) {
    if (int rc = FlushCopyBuffer(what)) return rc;
  }
  if (copy_buffer_.empty()) copy_buffer_start_ = position;
  copy_buffer_.resize(position - copy_buffer_start_);
  const auto* bytes = static_cast<const unsigned char*>(data);
  copy_buffer_.insert(copy_buffer_.end(), bytes, bytes + size);
  return copy_buffer_.size() >= kLoadWindow ? FlushCopyBuffer(what) : 0;
}

os::FileStatus PersStore::WriteInPieces(uint64_t position, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t done = 0; done < size;) {
    const size_t piece = std::min(size - done, kWritePiece);
    const os::FileStatus status = out_file_->Write(position + done, bytes + done, piece);
    if (!status.ok()) return status;
    done += piece;
  }
  return {};
}

int PersStore::FlushCopyBuffer(const char* what) {
  if (copy_buffer_.empty()) return 0;
  const os::FileStatus status = out_file_->Write(copy_buffer_start_, copy_buffer_.data(), copy_buffer_.size());
  copy_buffer_.clear();
  if (!status.ok()) return Fail(kPersShortWrite, what, status);
  return 0;
}

int PersStore::ReadOut(uint64_t position, void* data, size_t size, const char* what) {
  if (!out_file_) return Fail(kPersShortRead, std::string(what) + ": the store file is closed");
  os::FileStatus status = out_file_->Read(position, data, size);
  if (!status.ok()) return Fail(kPersShortRead, what, status);
  return 0;
}

int PersStore::SyncOut(const char* what, bool settling) {
  const uint64_t covers = flush_point_;
  os::FileStatus status = out_file_ ? out_file_->DataSync() : os::FileStatus{os::FileError::kIo, 0};
  CountStoreFlush();
  if (!status.ok()) return Fail(kPersFlush, what, status);
  Flushed(covers, settling);
  return 0;
}

// Both store files are opened never through a link (nor as anything but a
// regular file): a link planted at either name is refused, so the store
// cannot be made to read, write or empty a file outside the queue
// manager's directory, which the start checks is no link itself.
os::FileStatus PersStore::OpenOut(const std::string& path, os::OpenMode mode, os::AccessHint hint) {
  std::unique_ptr<os::File> file;
  const os::FileStatus status = fs_->OpenNoLink(path, mode, hint, &file);
  out_file_ = std::move(file);
  closed_by_failure_.store(false, std::memory_order_release);
  return status;
}

void PersStore::Flushed(uint64_t covers, bool settling) {
  // The last group's apply is on disk now: its start mark may go.
  if (pending_.log_start != 0 && covers >= pending_.point && MarkApplied(settling) != 0) CloseBroken();
  if (covers >= marked_log_.point) marked_log_ = {};
  size_t count = 0;
  while (count < unflushed_free_.size() && unflushed_free_[count].point <= covers) ++count;
  for (size_t i = 0; i < count; ++i) {
    const HeldSpace& held = unflushed_free_[i];
    if (held.deleted) {
      unsigned char word[4];
      StoreLe32(word, PERS_TYPE_FREE);
      // Best effort: a message left uncommitted on disk is skipped by the
      // load all the same; only its space stays unused until then.
      if (!out_file_ || !out_file_->Write(held.position, word, sizeof word).ok()) continue;
      Trace(9, "Delete obj at %lx ", static_cast<unsigned long>(held.position));
    }
    FreeChainAdd(held.position, held.length);
  }
  unflushed_free_.erase(unflushed_free_.begin(), unflushed_free_.begin() + static_cast<ptrdiff_t>(count));
  if (covers > flushed_point_) {
    flushed_point_ = covers;
    group_changed_.notify_all();
  }
}

int PersStore::ReadRecordHead(uint32_t position, StoreRecordHeader* head) {
  // A handle must name a record header inside the data.
  if (position < kStoreHeaderSize || uint64_t{position} + kRecordHeaderSize > end_of_data_) {
    return Fail(kPersShortRead, "no record at " + std::to_string(position));
  }
  unsigned char bytes[kRecordHeaderSize];
  if (int rc = ReadOut(position, bytes, sizeof bytes, "read record header")) return rc;
  *head = DecodeRecordHeader(bytes);
  return 0;
}

// A failure after which the file's state on disk is not known (a flush
// failed, or a complete log could not be applied): close, so that nothing
// more is written; the next start loads what the disk holds.
void PersStore::CloseBroken() {
  Trace(9, "Store closed after a failure: %s", last_failure_.c_str());
  closed_by_failure_.store(true, std::memory_order_release);
  out_file_.reset();
  CloseLive();
  free_chain_.Clear();
  unflushed_free_.clear();
  complete_log_at_ = 0;
  pending_ = {};
  marked_log_ = {};
  unsettled_end_below_ = 0;
  state_ = PS_CLOSED;
}

// Space that is only reserved (or not yet there) costs every flush that
// first writes into it a change of the file's metadata too; space written
// once costs nothing more. So the file is written with zeros a step ahead
// of the data, in one write, and only that step's first flush carries
// metadata. A full disk refuses the zeros: that is left alone (the data
// itself is written as the disk allows), so the store never fails for
// want of space it does not need; the refused step counts as written all
// the same, since data may come to lie there and must never be zeroed.
void PersStore::WriteAhead(uint64_t end) {
  if (end <= written_end_ || !out_file_ || state_ == PS_COPYING) return;
  const uint64_t step = std::clamp<uint64_t>(end / 4, kPersGrowStep, kPersLargestGrowStep);
  const uint64_t target = std::min<uint64_t>((end + step) & ~uint64_t{kPersGrowStep - 1}, kPersOffsetLimit);
  // A source of zeros, never written: not const, so that it lies in the
  // zero-filled data of the program (no bytes in the file, and no memory
  // until read, then the system's one zero page).
  static unsigned char zeros[kWritePiece];
  while (written_end_ < target) {
    const uint64_t size = std::min<uint64_t>(target - written_end_, sizeof zeros);
    const os::FileStatus status = out_file_->Write(written_end_, zeros, size);
    if (!status.ok()) {
      Trace(9, "WriteAhead: the file cannot grow to %llu: %s", static_cast<unsigned long long>(target),
            os::DescribeFileStatus(status).c_str());
      written_end_ = target;
      return;
    }
    written_end_ += size;
  }
}

void PersStore::NoteSpaceNeeded(uint64_t bytes, const std::string& what) {
  if (!OutOfSpace()) return;
  const std::string directory = os::DirectoryOf(live_path_);
  const std::string mount = os::MountPointOf(directory);
  const std::optional<uint64_t> free = os::FreeDiskBytes(directory);
  last_failure_ += "; " + what + " needs " + std::to_string(bytes) + " bytes on the file system at " +
                   (mount.empty() ? directory : mount) +
                   (free ? " (" + std::to_string(*free) + " bytes free)" : std::string(" (free space unknown)"));
}

int PersStore::CreatePers(const std::string& directory) {
  Begin();
  Trace(9, "into CreatePers");
  if (state_ != PS_CLOSED) return Fail(kPersCreateState, "create: the store is not closed");
  UseDirectory(directory);
  os::FileStatus exists = fs_->Exists(live_path_);
  if (exists.ok()) return Fail(kPersExists, "create: " + live_path_ + " exists");
  if (exists.error != os::FileError::kNotFound) return Fail(kPersCopyCreate, "create: cannot check " + live_path_, exists);

  os::FileStatus status = OpenOut(copy_path_, os::OpenMode::kCreateTruncate, os::AccessHint::kSequential);
  if (!status.ok()) return Fail(kPersCopyCreate, "create " + copy_path_, status);
  unsigned char header[kStoreHeaderSize];
  EncodeStoreHeader(PERS_NEW, 0, header);
  if (int rc = WriteOut(0, header, sizeof header, "write the new header")) {
    out_file_.reset();
    fs_->Remove(copy_path_);
    return rc;
  }
  end_of_data_ = kStoreHeaderSize;
  alloc_size_ = 0;
  in_place_ = false;
  copy_pos_ = kStoreHeaderSize;
  map_counter_ = 0;
  free_chain_.Clear();
  state_ = PS_CREATED;
  int rc = TermCopy();
  Trace(9, "leaving CreatePers (%ld)", static_cast<long>(rc));
  return rc;
}

int PersStore::TermCopy() {
  if ((state_ != PS_COPYING && state_ != PS_CREATED) || copy_pos_ == 0) {
    return Fail(kPersNoCopy, "switch-over: no load or create in progress");
  }
  copy_pos_ = scan_pos_ = last_type_ = last_map_ = 0;
  CloseLive();
  window_ = {};
  remap_chain_.Clear();
  if (in_place_) return SwitchOverInPlace();

  // The copy must be complete on disk before its name replaces the live
  // file, and the rename must be durable before the store is used: the
  // live name then always holds either the old file or the complete copy.
  auto fail = [this](const std::string& what, const os::FileStatus& status) {
    out_file_.reset();
    state_ = PS_CLOSED;
    return Fail(kPersSwitchOver, what, status);
  };
  if (FlushCopyBuffer("switch-over: write the copy") != 0) {
    out_file_.reset();
    state_ = PS_CLOSED;
    return Fail(kPersSwitchOver, "switch-over: write the copy: " + last_failure_);
  }
  copy_buffer_ = {};
  unsigned char word[4];
  StoreLe32(word, PERS_CONSISTENT);
  os::FileStatus status = out_file_->Write(0, word, sizeof word);
  if (!status.ok()) return fail("switch-over: mark the copy consistent", status);
  status = out_file_->Sync();
  if (!status.ok()) return fail("switch-over: flush the copy", status);
  out_file_.reset();
  status = fs_->Rename(copy_path_, live_path_);
  if (!status.ok()) return fail("switch-over: rename " + copy_path_, status);
  status = fs_->SyncDirectory(os::DirectoryOf(live_path_));
  if (!status.ok()) return fail("switch-over: flush the directory", status);
  status = OpenOut(live_path_, os::OpenMode::kReadWrite, os::AccessHint::kRandom);
  if (!status.ok()) return fail("switch-over: reopen " + live_path_, status);
  free_chain_.Clear();
  unflushed_free_.clear();
  written_end_ = uint64_t{end_of_data_} + kMarkSize;
  complete_log_at_ = 0;
  pending_ = {};
  marked_log_ = {};
  unsettled_end_below_ = 0;
  state_ = PS_OPEN;
  return 0;
}

// The end of a load in place. Its only writes: an end mark behind the last
// live record (any free space behind it is cut off, and the next close cuts
// the file there) and the header PERS_CONSISTENT, flushed together before
// the store writes anything else. A crash before that flush leaves the file
// as the clean stop left it, or with only free space cut off; after it, the
// header no longer says the store was closed in order, so whatever a crash
// leaves later is copied and repaired by the next start, as after any crash.
int PersStore::SwitchOverInPlace() {
  in_place_ = false;
  end_of_data_ = live_end_;
  unsigned char mark[kMarkSize];
  EncodePair(PERS_END_MARK, 0, mark);
  unsigned char header[kStoreHeaderSize];
  EncodeStoreHeader(PERS_CONSISTENT, 0, header);
  // Logs the load skipped become free records, on disk before the header
  // stops naming the complete log that had the load skip them.
  os::FileStatus status;
  for (auto [position, length] : skipped_logs_) {
    const StoreRecordHeader free_head{PERS_TYPE_FREE, 0, length - kRecordHeaderSize, 0, 0, {}};
    unsigned char bytes[kRecordHeaderSize];
    EncodeRecordHeader(free_head, bytes);
    if (status.ok()) status = out_file_->Write(position, bytes, sizeof bytes);
  }
  if (status.ok() && !skipped_logs_.empty()) {
    status = out_file_->DataSync();
    CountStoreFlush();
  }
  skipped_logs_.clear();
  if (status.ok()) status = out_file_->Write(end_of_data_, mark, sizeof mark);
  if (status.ok()) status = out_file_->Write(0, header, sizeof header);
  if (status.ok()) {
    status = out_file_->DataSync();
    CountStoreFlush();
  }
  if (!status.ok()) {
    out_file_.reset();
    load_free_.clear();
    state_ = PS_CLOSED;
    Fail(kPersSwitchOver, "switch-over in place: mark the store in use", status);
    NoteSpaceNeeded(kMarkSize + kStoreHeaderSize, "marking " + live_path_ + " in use");
    return kPersSwitchOver;
  }
  free_chain_.Clear();
  unflushed_free_.clear();
  for (auto [position, length] : load_free_) {
    if (position < end_of_data_) free_chain_.Add(position, length);
  }
  load_free_ = {};
  written_end_ = uint64_t{end_of_data_} + kMarkSize;
  complete_log_at_ = 0;
  pending_ = {};
  marked_log_ = {};
  unsettled_end_below_ = 0;
  state_ = PS_OPEN;
  return 0;
}

PersHandle PersStore::PutPersObj(PersHandle handle, uint32_t type, const char name[48], const void* first,
                                 uint32_t l1, const void* second, uint32_t l2, uint32_t stamp) {
  std::unique_lock lock(mutex_, std::defer_lock);
  LockStore(lock);
  // Only an uncommitted message may be written while a group's log lies at
  // the end of the data: anything else is durable by itself, and must not
  // land behind a log that a crash could leave open.
  if (state_ == PS_OPEN && handle != kPersNewUncommitted) WaitForNoGroup(lock);
  Begin();
  switch (state_) {
    case PS_LOGGING:
      // A refused entry abandons the log: the caller then leaves its unit
      // of work open and may commit or back it out later.
      if (CheckLogTarget(type, handle)) {
        AbandonLog();
        return 0;
      }
      return WriteLogEntry(type, handle);
    case PS_COPYING:
      // A load in place writes nothing until its switch-over.
      if (in_place_) break;
      [[fallthrough]];
    case PS_OPEN:
      return WriteRecord(state_ == PS_COPYING ? 0 : handle, type, name, first, l1, second, l2, stamp);
    default:
      break;
  }
  Fail(kPersShortWrite, "put: the store is not open");
  return 0;
}

PersHandle PersStore::WriteRecord(PersHandle handle, uint32_t type, const char name[48], const void* first,
                                  uint32_t l1, const void* second, uint32_t l2, uint32_t stamp) {
  const bool copying = state_ == PS_COPYING;
  const bool flush_later = handle == kPersNewFlushLater;
  if (flush_later) {
    if (copying || type != PERS_TYPE_MESSAGE) {
      Fail(kPersBadRecord, "only a message may leave its flush for later");
      return 0;
    }
    handle = 0;
  }
  const bool rewrite = !copying && handle != 0 && handle != kPersNewUncommitted;
  if (handle == kPersNewUncommitted) {
    if (type != PERS_TYPE_MESSAGE) {
      Fail(kPersBadRecord, "an uncommitted record must be a message");
      return 0;
    }
    type = PERS_TYPE_UNCOMMITTED;
  }
  if (!rewrite && !RecordLengthsFit(type, l1, l2)) {
    // The load refuses such a record, so it is never written.
    Fail(kPersBadRecord, "record lengths do not fit type " + std::to_string(type));
    return 0;
  }
  const uint32_t size = kRecordHeaderSize + l1 + l2;  // at most 4 MiB + 1 KiB: no overflow

  // The record is built in a buffer kept between calls, so that a write
  // allocates only when it is larger than every record before it.
  std::vector<unsigned char>& bytes = record_bytes_;
  if (rewrite) {
    // In place: lengths, stamp, name and data; Type and Map stay.
    StoreRecordHeader old;
    if (ReadRecordHead(handle, &old)) return 0;
    if (old.Type == PERS_TYPE_FREE || old.Type == PERS_TYPE_SKIPPED || old.L1 != l1 || old.L2 != l2) {
      Fail(kPersRewriteMismatch, "rewrite of the record at " + std::to_string(handle) + " with other lengths");
      return 0;
    }
    bytes.resize(size - 8);
    StoreRecordHeader head{0, 0, l1, l2, stamp, {}};
    std::memcpy(head.Name, name, sizeof head.Name);
    unsigned char encoded[kRecordHeaderSize];
    EncodeRecordHeader(head, encoded);
    std::memcpy(bytes.data(), encoded + 8, kRecordHeaderSize - 8);
    if (l1 > 0) std::memcpy(bytes.data() + kRecordHeaderSize - 8, first, l1);
    if (l2 > 0) std::memcpy(bytes.data() + kRecordHeaderSize - 8 + l1, second, l2);
    if (WriteOut(uint64_t{handle} + 8, bytes.data(), bytes.size(), "rewrite record")) return 0;
    Trace(9, "Write obj at %lx type=%lx map=%lx l1=%lx l2=%lx", static_cast<unsigned long>(handle),
          static_cast<unsigned long>(old.Type), static_cast<unsigned long>(old.Map),
          static_cast<unsigned long>(l1), static_cast<unsigned long>(l2));
    // A rewrite is an attribute change or a hardened backout count; both are
    // reported as done, so they are made durable.
    if (SyncOut("flush a rewrite")) {
      CloseBroken();
      return 0;
    }
    return handle;
  }

  // The load stops at the last group's start mark while that is on disk: a
  // record that must survive a crash may go behind it only once it is gone
  // (and its region may end the data again).
  if (!copying && type != PERS_TYPE_UNCOMMITTED && SettleApply() != 0) return 0;

  // Choose the place: reused space first, else the end of the data.
  const uint32_t old_end = end_of_data_;
  uint32_t position = end_of_data_;
  uint32_t found_len = 0;
  bool at_end = true;
  bool reused = false;
  uint32_t map = map_counter_;
  bool pulled_back = false;
  if (!copying) {
    found_len = size;
    uint32_t found = FreeChainGet(&found_len);
    if (found != 0) {
      reused = true;
      position = found;
      if (uint64_t{found} + found_len == end_of_data_) {
        // Free space at the end of the data: the data simply ends earlier.
        // Nothing of it goes back to the chain, since everything from the
        // new end mark on is beyond the data. Until this record's write
        // with that end mark is on disk, the load walks the freed records
        // there: nothing is written behind the new end before a flush.
        pulled_back = true;
        end_of_data_ = found;
      } else {
        at_end = false;
        map = ++map_counter_;
      }
    }
  }
  auto give_back = [&] {
    if (reused) FreeChainAdd(position, found_len);
    end_of_data_ = old_end;
  };
  if (at_end && uint64_t{position} + size + kMarkSize > kPersOffsetLimit) {
    give_back();
    Fail(kPersFull, "the store file would pass its 4 GiB limit");
    return 0;
  }

  // One write holds the record and what must follow it (the end mark, or a
  // free-record header over the rest of reused space), so that no crash can
  // leave a record's type word on disk in front of stale bytes.
  const uint32_t rest = at_end ? 0 : found_len - size;
  bytes.resize(size + (at_end ? kMarkSize : rest > 0 ? kRecordHeaderSize : 0));
  StoreRecordHeader head{type, map, l1, l2, stamp, {}};
  std::memcpy(head.Name, name, sizeof head.Name);
  EncodeRecordHeader(head, bytes.data());
  if (l1 > 0) std::memcpy(bytes.data() + kRecordHeaderSize, first, l1);
  if (l2 > 0) std::memcpy(bytes.data() + kRecordHeaderSize + l1, second, l2);
  if (at_end) {
    EncodePair(PERS_END_MARK, 0, bytes.data() + size);
  } else if (rest > 0) {
    StoreRecordHeader free_head{PERS_TYPE_FREE, 0, rest - kRecordHeaderSize, 0, stamp, {}};
    std::memcpy(free_head.Name, name, sizeof free_head.Name);
    EncodeRecordHeader(free_head, bytes.data() + size);
  }
  if (!copying && at_end) {
    if (SettleEnd(position)) {
      give_back();
      CloseBroken();
      return 0;
    }
    WriteAhead(uint64_t{position} + bytes.size());
  }
  if (!copying && bytes.size() > kPersWholeWriteSize) {
    // A write this long may reach the disk only in part at a power cut.
    // The words the load walks by go last, once everything else is on disk,
    // so that a crash shows the place as it was, or the whole record.
    if (reused) {
      // Adjacent free records merge in the chain but each keeps its own
      // header in the file: the long write would cover the headers behind
      // the first, so one free record must span all of it first.
      const int joined = JoinFreeSpace(position, found_len);
      if (joined < 0) {
        CloseBroken();
        return 0;
      }
      if (joined > 0) {
        give_back();
        return 0;
      }
    }
    // In the place of a log whose complete header may be on disk, the start
    // mark's overwriting must be on disk before the rest of the log is:
    // else a crash could leave the mark in front of this record's bytes,
    // which the next start would apply as the log.
    if (position == complete_log_at_ && flushed_point_ < start_mark_gone_at_ &&
        SyncOut("flush the end of a log before a record in its place")) {
      CloseBroken();
      return 0;
    }
    if (WriteOut(uint64_t{position} + kRecordWalkSize, bytes.data() + kRecordWalkSize,
                 bytes.size() - kRecordWalkSize, "write record")) {
      give_back();
      return 0;
    }
    if (SyncOut("flush a record before its header")) {
      CloseBroken();
      return 0;
    }
    if (WriteOut(position, bytes.data(), kRecordWalkSize, "write record header")) {
      give_back();
      return 0;
    }
  } else if (WriteOut(position, bytes.data(), bytes.size(), "write record")) {
    give_back();
    return 0;
  }
  Trace(9, "Write obj at %lx type=%lx map=%lx l1=%lx l2=%lx", static_cast<unsigned long>(position),
        static_cast<unsigned long>(type), static_cast<unsigned long>(map), static_cast<unsigned long>(l1),
        static_cast<unsigned long>(l2));
  if (rest > 0) {
    // The rest becomes reusable only once this write is on disk: its free
    // header is what makes the rest's start a record boundary. A record
    // written there first could reach the disk alone, in the middle of the
    // old record that the load still walks (and the load would fail).
    unflushed_free_.push_back({position + size, rest, false, ++flush_point_});
  }
  if (at_end) end_of_data_ = position + size;
  if (pulled_back) {
    unsettled_end_below_ = std::max(unsettled_end_below_, old_end);
    unsettled_end_point_ = ++flush_point_;
  }
  if (copying) copy_pos_ += size;
  if (!copying && !flush_later && type != PERS_TYPE_UNCOMMITTED && SyncOut("flush a new record")) {
    // Whether the record reached the disk is not known: stop writing.
    CloseBroken();
    return 0;
  }
  return position;
}

int PersStore::SettleEnd(uint64_t position) {
  if (position >= unsettled_end_below_ || flushed_point_ >= unsettled_end_point_) return 0;
  return SyncOut("flush the end of the data before writing behind it");
}

int PersStore::JoinFreeSpace(uint32_t position, uint32_t length) {
  unsigned char walk[kRecordWalkSize];
  if (int rc = ReadOut(position, walk, sizeof walk, "read free space")) return rc;
  if (LoadLe32(walk) == PERS_TYPE_FREE &&
      uint64_t{kRecordHeaderSize} + LoadLe32(walk + 8) + LoadLe32(walk + 12) == length) {
    return 0;
  }
  EncodePair(PERS_TYPE_FREE, 0, walk);
  EncodePair(length - kRecordHeaderSize, 0, walk + 8);
  if (int rc = WriteOut(position, walk, sizeof walk, "join free records")) return rc;
  return SyncOut("flush joined free records") ? -1 : 0;
}

int PersStore::DelPersObj(PersHandle handle, bool flush) {
  std::unique_lock lock(mutex_);
  // A deletion waits for a running group: the group's log may name the
  // record, and its apply must find the record as the log left it.
  if (state_ == PS_OPEN) WaitForNoGroup(lock);
  Begin();
  if (handle == 0) return 0;
  if (state_ == PS_LOGGING) {
    if (int rc = CheckLogTarget(PERS_TYPE_FREE, handle)) {
      AbandonLog();
      return rc;
    }
    return WriteLogEntry(PERS_TYPE_FREE, handle) != 0 ? 0 : last_result_;
  }
  if (state_ != PS_OPEN) return Fail(kPersDeleteState, "delete: the store is neither open nor logging");
  StoreRecordHeader head;
  if (int rc = ReadRecordHead(handle, &head)) return rc;
  if (head.Type == PERS_TYPE_FREE) {
    Trace(9, "Error - attempt to delete deleted obj at %lx ", static_cast<unsigned long>(handle));
    return 0;
  }
  const uint32_t length = kRecordHeaderSize + head.L1 + head.L2;
  if (head.Type == PERS_TYPE_UNCOMMITTED) {
    // An uncommitted message's own write may not be on disk yet (a long
    // record's lengths are its last write): a type word PERS_TYPE_FREE that
    // reached the disk before them would have the load walk by lengths that
    // are not there. So the word is written, and the space reused, only
    // after the next flush; until then the load skips the message as
    // uncommitted.
    unflushed_free_.push_back({handle, length, true, ++flush_point_});
    return 0;
  }
  unsigned char word[4];
  StoreLe32(word, PERS_TYPE_FREE);
  // The space is reused only once the record is marked free; otherwise a
  // crash could show the old record with someone else's bytes in it.
  if (int rc = WriteOut(handle, word, sizeof word, "delete record")) return rc;
  Trace(9, "Delete obj at %lx ", static_cast<unsigned long>(handle));
  // Reused once the deletion is on disk (and, while the last group's start
  // mark may be on disk, that mark's overwrite: see MarkApplied).
  unflushed_free_.push_back({handle, length, false, ++flush_point_});
  if (!flush) return 0;
  if (int rc = SyncOut("flush a deletion")) {
    CloseBroken();
    return rc;
  }
  return 0;
}

int PersStore::TermPers() {
  std::unique_lock lock(mutex_);
  WaitForNoGroup(lock);
  Begin();
  Trace(9, "into TermPers");
  const PersState was = state_;
  // The last group's apply goes on disk, and its start mark, before the end
  // mark and the clean header. The region stays a free record: the cut
  // below must not reach into a log that a crash could apply again.
  int rc = was == PS_OPEN ? SettleApply(false) : 0;
  // Freed space at the end of the data (a queue emptied of what was put
  // last) is cut off with the file, so that the space goes back to the file
  // system at this stop and not only at the stop after the next start. The
  // chain holds only space whose deletion is on disk, as for a reuse; the
  // end mark in its place is flushed before the cut, so that a crash shows
  // either end. A header that may still name a complete log at or behind
  // that place keeps the data where it ends.
  uint32_t cut_end = end_of_data_;
  if (was == PS_OPEN && rc == 0 && out_file_) {
    const auto [free_start, free_length] = free_chain_.EndingAt(end_of_data_);
    if (free_length != 0 && (complete_log_at_ == 0 || free_start > complete_log_at_)) cut_end = free_start;
  }
  free_chain_.Clear();
  unflushed_free_.clear();
  if (was == PS_LOGGING) AbandonLog();
  if ((was == PS_OPEN || was == PS_LOGGING) && out_file_) {
    // PERS_CLEAN_STOP tells the next start that the file needs no repair
    // (it is loaded in place), so it goes on disk only after every other
    // write: the end mark, the cut and whatever was written before.
    unsigned char mark[kMarkSize];
    EncodePair(PERS_END_MARK, 0, mark);
    unsigned char word[4];
    StoreLe32(word, PERS_CLEAN_STOP);
    os::FileStatus status;
    const bool pulled_back = cut_end != end_of_data_;
    end_of_data_ = cut_end;
    if (int w = WriteOut(end_of_data_, mark, sizeof mark, "close: write the end mark")) rc = w;
    else if (pulled_back && (status = out_file_->Sync(), !status.ok())) {
      rc = Fail(kPersShortWrite, "close: flush the end mark", status);
    } else if (status = out_file_->Truncate(uint64_t{end_of_data_} + kMarkSize); !status.ok()) {
      rc = Fail(kPersShortWrite, "close: cut the file", status);
    } else if (status = out_file_->Sync(); !status.ok()) {
      rc = Fail(kPersShortWrite, "close: flush", status);
    } else if (int h = WriteOut(0, word, sizeof word, "close: mark the clean stop")) {
      Flushed(flush_point_);
      rc = h;
    } else {
      Flushed(flush_point_);
    }
  }
  state_ = PS_CLOSED;
  if (out_file_) {
    if (os::FileStatus s = out_file_->Sync(); !s.ok() && rc == 0) rc = Fail(kPersShortWrite, "close: flush", s);
    out_file_.reset();
  }
  CloseLive();
  remap_chain_.Clear();
  copy_buffer_ = {};
  load_free_ = {};
  if ((was == PS_COPYING && !in_place_) || was == PS_CREATED) fs_->Remove(copy_path_);
  in_place_ = false;
  pending_ = {};
  marked_log_ = {};
  Trace(9, "leaving TermPers (%ld)", static_cast<long>(rc));
  return rc;
}

}  // namespace yk::kernel
