// The load at every start: the live file is scanned once and its live
// records are handed to the kernel in the order they were written.
//
// After anything but a clean stop (a crash, a failed flush, a start or
// create that did not finish) the live records are copied into a fresh
// copy file, which then replaces the live file: freed space, uncommitted
// messages and whatever a crash left behind the data stay behind, so the
// new store is compact and holds nothing but what the load read. A header
// that names a complete log has that log applied first (ReApplyLog) and
// keeps naming it until the copy replaces the file; the load then skips
// the region of any log start mark below it, a group's log whose apply was
// on disk before the header named the later log (see store_log.cc).
//
// A store closed in order (header PERS_CLEAN_STOP) needs no repair: every
// write of its last run is on disk (TermPers flushes them all before it
// writes that header), so it is loaded where it lies. Its freed space and
// uncommitted messages become the free chain, the data ends behind its last
// live record, and records keep their handles and map numbers. The file is
// written only at the end of such a load, and that write is flushed before
// any other (see SwitchOverInPlace), so a crash from then on leaves a
// header other than PERS_CLEAN_STOP and the next start copies.
//
// Order: records written into reused space carry a non-zero map number
// (see WriteRecord); they are deferred to a second pass and taken by
// ascending map number, so that every queue precedes its messages and
// messages keep their put order across restarts. A copy gives every record
// map 0 again; a load in place carries the highest map number on.
#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include "lib/kernel/store/store.h"

namespace yk::kernel {

// Never through a link, as OpenOut (store.cc).
int PersStore::OpenLiveForLoad() {
  os::FileStatus status = fs_->OpenNoLink(live_path_, os::OpenMode::kRead, os::AccessHint::kSequential, &in_file_);
  if (status.ok()) return 0;
  if (status.error != os::FileError::kNotFound) {
    // The live file exists but cannot be opened: never put the copy over it.
    return Fail(kPersNoFile, "open " + live_path_, status);
  }
  // No live file: a switch-over (or a create) was interrupted after the
  // copy was complete. Only a complete copy may take its place: one marked
  // consistent, or a store closed in order and moved there; a copy still
  // being built says PERS_NEW.
  std::unique_ptr<os::File> copy;
  status = fs_->OpenNoLink(copy_path_, os::OpenMode::kRead, os::AccessHint::kNormal, &copy);
  if (!status.ok()) return Fail(kPersNoFile, "open " + copy_path_, status);
  unsigned char word[4];
  status = copy->Read(0, word, sizeof word);
  copy.reset();
  if (!status.ok() || (LoadLe32(word) != PERS_CONSISTENT && LoadLe32(word) != PERS_CLEAN_STOP)) {
    return Fail(kPersNotLoadable, copy_path_ + " is not a complete store");
  }
  status = fs_->Rename(copy_path_, live_path_);
  if (status.ok()) status = fs_->SyncDirectory(os::DirectoryOf(live_path_));
  if (!status.ok()) return Fail(kPersNoFile, "rename " + copy_path_, status);
  status = fs_->OpenNoLink(live_path_, os::OpenMode::kRead, os::AccessHint::kSequential, &in_file_);
  if (!status.ok()) return Fail(kPersNoFile, "open " + live_path_, status);
  return 0;
}

// The load's reads come from a view of the live file where it can be
// mapped (see ViewLive); else from a window of it. The first pass reads
// the file front to back, a window of kLoadWindow bytes at a time. The
// second takes records in map order: mostly forward through the file
// (records put at the end after a reuse share its map number), where a
// whole window serves it too; a jump anywhere else reads only a page, or
// the record. Reads larger than half a window go straight to the file.
os::FileStatus PersStore::ReadLive(uint64_t offset, void* out, size_t size) {
  if (live_view_) {
    const os::FileStatus status = ViewLive(offset, size);
    if (!status.ok() && status.error != os::FileError::kShort) return status;
    const size_t available =
        offset < live_size_ ? static_cast<size_t>(std::min<uint64_t>(size, live_size_ - offset)) : 0;
    if (available > 0) std::memcpy(out, live_data_ + offset, available);
    return status;
  }
  if (size > kLoadWindow / 2) return in_file_->Read(offset, out, size);
  const uint64_t window_end = window_start_ + window_.size();
  if (offset < window_start_ || offset + size > window_end) {
    const bool forward = !second_pass_ || (offset >= window_start_ && offset < window_end + kLoadWindow);
    window_.resize(forward ? kLoadWindow : std::max(kLoadPage, size));
    size_t done = 0;
    const os::FileStatus status = in_file_->Read(offset, window_.data(), window_.size(), &done);
    if (!status.ok() && status.error != os::FileError::kShort) {
      window_.clear();
      return status;
    }
    window_.resize(done);
    window_start_ = offset;
  }
  const size_t available = static_cast<size_t>(std::min<uint64_t>(size, window_start_ + window_.size() - offset));
  std::memcpy(out, window_.data() + (offset - window_start_), available);
  return available < size ? os::FileStatus{os::FileError::kShort, 0} : os::FileStatus{};
}

// A piece is made present whole the first time any of it is read, so a
// failed read of the file is a status here, as it would be of Read, and
// never a signal at a touch of the view.
os::FileStatus PersStore::ViewLive(uint64_t offset, size_t size) {
  const uint64_t last = std::min(offset + size, live_size_);
  for (uint64_t piece = offset / kViewPiece; piece * kViewPiece < last; ++piece) {
    if (live_pieces_[piece].load(std::memory_order_acquire) == kPiecePresent) continue;
    if (const os::FileStatus status = MakePiecePresent(static_cast<size_t>(piece)); !status.ok()) return status;
  }
  return offset + size > live_size_ ? os::FileStatus{os::FileError::kShort, 0} : os::FileStatus{};
}

os::FileStatus PersStore::MakePiecePresent(size_t piece) {
  std::atomic<uint8_t>& state = live_pieces_[piece];
  for (;;) {
    uint8_t seen = kPieceAbsent;
    if (state.compare_exchange_strong(seen, kPieceComing, std::memory_order_acq_rel)) break;
    if (seen == kPiecePresent) return {};
    state.wait(kPieceComing, std::memory_order_acquire);
  }
  const os::FileStatus status = live_view_->MakePresent(piece * kViewPiece, kViewPiece);
  state.store(status.ok() ? kPiecePresent : kPieceAbsent, std::memory_order_release);
  state.notify_all();
  return status;
}

// The reader: a piece it cannot read is left to the load, which reports it.
void PersStore::ReadAhead() {
  for (size_t piece = 0; piece < live_piece_count_; ++piece) {
    if (live_reader_stop_.load(std::memory_order_relaxed)) return;
    if (!MakePiecePresent(piece).ok()) return;
  }
}

void PersStore::CloseLive() {
  live_reader_stop_.store(true, std::memory_order_relaxed);
  if (live_reader_.joinable()) live_reader_.join();
  live_view_.reset();
  live_data_ = nullptr;
  live_size_ = 0;
  live_pieces_.reset();
  live_piece_count_ = 0;
  in_file_.reset();
}

int PersStore::InitPersMain(const std::string& directory, int depth) {
  Begin();
  Trace(9, "into InitPersMain");
  if (state_ != PS_CLOSED) return Fail(kPersNotClosed, "load: the store is not closed");
  UseDirectory(directory);
  if (int rc = OpenLiveForLoad()) return rc;

  unsigned char header[kStoreHeaderSize] = {};
  os::FileStatus status = in_file_->Read(0, header, sizeof header);
  const uint32_t header_state = LoadLe32(header);
  if (!status.ok() || LoadLe32(header + 8) > kPersVersion ||
      (header_state != PERS_CONSISTENT && header_state != PERS_CLEAN_STOP && header_state != PERS_LOG_OPEN &&
       header_state != PERS_LOG_COMPLETE)) {
    CloseLive();
    std::string why = "not a loadable store";
    if (!status.ok()) {
      why += " (its header cannot be read: " + os::DescribeFileStatus(status) + ")";
    } else if (LoadLe32(header + 8) > kPersVersion) {
      why += " (format version " + std::to_string(LoadLe32(header + 8)) + ", newer than this program's " +
             std::to_string(kPersVersion) + ")";
    } else if (header_state == PERS_NEW) {
      why += " (a copy whose making was never finished)";
    } else {
      why += " (unknown header state " + std::to_string(header_state) + ")";
    }
    return Fail(kPersNotLoadable, live_path_ + ": " + why);
  }
  if (header_state == PERS_LOG_COMPLETE && depth == 0) {
    CloseLive();
    return ReApplyLog(directory, depth);
  }
  if (status = in_file_->Size(&in_file_size_); !status.ok()) {
    CloseLive();
    return Fail(kPersShortRead, "size of " + live_path_, status);
  }

  alloc_size_ = static_cast<uint32_t>(in_file_size_ < kPersOffsetLimit ? in_file_size_ : kPersOffsetLimit);
  // An earlier load's reader ended with its file (CloseLive); one left
  // running would end the process when its thread object is replaced.
  live_reader_stop_.store(true, std::memory_order_relaxed);
  if (live_reader_.joinable()) live_reader_.join();
  live_view_ = in_file_size_ > 0 ? in_file_->MapForReading(in_file_size_) : nullptr;
  if (live_view_) {
    live_data_ = live_view_->data();
    live_size_ = live_view_->size();
    live_piece_count_ = static_cast<size_t>((live_size_ + kViewPiece - 1) / kViewPiece);
    live_pieces_ = std::make_unique<std::atomic<uint8_t>[]>(live_piece_count_);
    live_reader_stop_.store(false, std::memory_order_relaxed);
    // A file of one piece is read in by the load as soon as the reader could.
    if (live_piece_count_ > 1) {
      try {
        live_reader_ = std::thread(&PersStore::ReadAhead, this);
      } catch (const std::system_error&) {
        // No thread now: the load makes every piece present itself.
      }
    }
  }
  in_place_ = header_state == PERS_CLEAN_STOP;
  if (!in_place_) {
    // The copy reserves as much as the live file holds before anything is
    // copied, so that it cannot run out of space half-way.
    status = OpenOut(copy_path_, os::OpenMode::kCreateTruncate, os::AccessHint::kSequential);
    const bool created = status.ok();
    if (created) {
      unsigned char new_header[kStoreHeaderSize];
      EncodeStoreHeader(PERS_NEW, 0, new_header);
      status = out_file_->Allocate(alloc_size_);
      if (status.ok()) status = out_file_->Write(0, new_header, sizeof new_header);
      if (!status.ok()) {
        out_file_.reset();
        fs_->Remove(copy_path_);
      }
    }
    if (status.error == os::FileError::kNoSpace) {
      // No room for a copy (a crash on a full disk): the file is repaired
      // where it lies instead. That needs no space: the load reads the file
      // as a copy would, and the switch-over writes an end mark behind the
      // last live record, where the next writes go; what a crash left
      // behind it is never read. Only the compaction is left for a later
      // start.
      Trace(9, "No room for %s (%llu bytes): the store is loaded where it lies", copy_path_.c_str(),
            static_cast<unsigned long long>(alloc_size_));
      in_place_ = true;
    } else if (!status.ok()) {
      CloseLive();
      out_file_.reset();
      if (!created) return Fail(kPersCopyCreate, "create " + copy_path_, status);
      return Fail(kPersShortWrite, "prepare " + copy_path_, status);
    }
  }
  if (in_place_) {
    // Written only at the switch-over; until then a failed load leaves the
    // file as it was.
    status = OpenOut(live_path_, os::OpenMode::kReadWrite, os::AccessHint::kRandom);
    if (!status.ok()) {
      CloseLive();
      return Fail(kPersNoFile, "open " + live_path_, status);
    }
  }
  last_type_ = last_map_ = 0;
  window_.clear();
  window_start_ = 0;
  copy_buffer_.clear();
  scan_pos_ = copy_pos_ = end_of_data_ = kStoreHeaderSize;
  second_pass_ = 0;
  map_counter_ = 0;
  remap_chain_.Clear();
  free_chain_.Clear();
  unflushed_free_.clear();
  pending_ = {};
  marked_log_ = {};
  load_free_.clear();
  skipped_logs_.clear();
  // Re-applied (or applied before): the header still names the log.
  skip_logs_below_ = header_state == PERS_LOG_COMPLETE ? LoadLe32(header + 4) : 0;
  live_end_ = kStoreHeaderSize;
  progress_max_ = 0;
  progress_asked_ = -1;
  state_ = PS_COPYING;
  return 0;
}

void PersStore::PostStartProgress(uint32_t phase, uint32_t percent) {
  if (!progress_) return;
  if (percent > 100) percent = 100;
  // The sink is asked again only once the percent has moved: with no
  // window to post to, it was asked (and looked for one) at every record.
  const auto asked = static_cast<int32_t>(phase * 100 + percent);
  if (asked == progress_asked_) return;
  progress_asked_ = asked;
  percent = percent / 10 * 10;
  int32_t value = static_cast<int32_t>(phase * 100 + percent);
  if (value <= progress_max_) return;
  if (progress_(phase, percent)) progress_max_ = value;
}

int PersStore::RemapChainAdd(uint32_t map, uint32_t pos) {
  Trace(16, "into RemapChainAdd map=%lx pos=%lx", static_cast<unsigned long>(map), static_cast<unsigned long>(pos));
  int rc = remap_chain_.Add(map, pos);
  Trace(16, rc == 0 ? "leaving RemapChainAdd - OK" : "leaving RemapChainAdd - Memory error");
  return rc;
}

uint32_t PersStore::RemapChainGet(uint32_t* percent) {
  uint32_t pos = remap_chain_.Get(percent);
  Trace(16, "leaving RemapChainGet pos=%lx", static_cast<unsigned long>(pos));
  return pos;
}

int64_t PersStore::FailLoad(int code, std::string what) {
  Fail(code, std::move(what));
  return -1;
}

int64_t PersStore::NextPersObj(uint32_t* type, uint32_t* l1, uint32_t* l2) {
  Begin();
  if (state_ != PS_COPYING || copy_pos_ == 0 || !out_file_ || !in_file_) {
    return FailLoad(kPersShortRead, "next record: no load in progress");
  }
  for (;;) {
    if (second_pass_) {
      uint32_t percent = 0;
      uint32_t position = RemapChainGet(&percent);
      PostStartProgress(2, percent);
      if (position == 0) {
        // A file in which the load found no record at all holds no queue
        // manager, and nothing is started on it: it is left as it is (the
        // caller closes the store), whatever a damaged first word may hide
        // behind it, and not replaced by an empty copy.
        if (last_type_ == 0) {
          Trace(9, "No record in %s: the file is left as it is", live_path_.c_str());
          return 0;
        }
        // A load whose copy cannot replace the live file fails: the start
        // must not run on records that are not in the store it will use.
        if (TermCopy() != 0) return -1;
        return 0;
      }
      scan_pos_ = position;
    } else if (alloc_size_ > 100) {
      PostStartProgress(1, scan_pos_ / (alloc_size_ / 100));
    }

    // Find the next record: zero words between records are skipped; a mark
    // or the end of the file ends the first pass.
    unsigned char word[4];
    bool end_of_pass = false;
    for (;;) {
      os::FileStatus status = ReadLive(scan_pos_, word, sizeof word);
      if (status.error == os::FileError::kShort) {
        end_of_pass = true;
        break;
      }
      // Any other failure must not pass for the end of the data, or the
      // compaction would drop every record behind it.
      if (!status.ok()) return FailLoad(kPersShortRead, "read " + live_path_ + ": " + os::DescribeFileStatus(status));
      uint32_t value = LoadLe32(word);
      if (value == PERS_LOG_START && scan_pos_ < skip_logs_below_) {
        uint32_t length = 0;
        if (!AppliedLogLength(scan_pos_, &length)) {
          return FailLoad(kPersBadRecord, "the log at " + std::to_string(scan_pos_) + " has no end");
        }
        Trace(9, "Skip the applied log at %lx", static_cast<unsigned long>(scan_pos_));
        if (in_place_ && !second_pass_) {
          load_free_.emplace_back(scan_pos_, length);
          skipped_logs_.emplace_back(scan_pos_, length);
        }
        scan_pos_ += length;
        continue;
      }
      if (value == PERS_LOG_START || value == PERS_END_MARK) {
        end_of_pass = true;
        break;
      }
      if (value != 0) break;
      if (uint64_t{scan_pos_} + 4 >= kPersOffsetLimit) {
        end_of_pass = true;  // no data lies beyond the offset limit
        break;
      }
      scan_pos_ += 4;
    }
    if (end_of_pass) {
      if (!second_pass_) PostStartProgress(1, 100);
      second_pass_ = 1;
      continue;
    }

    const uint32_t start = scan_pos_;
    unsigned char bytes[16];
    if (!ReadLive(start, bytes, sizeof bytes).ok()) {
      return FailLoad(kPersShortRead, "record header at " + std::to_string(start) + " is cut off");
    }
    const uint32_t record_type = LoadLe32(bytes);
    const uint32_t map = LoadLe32(bytes + 4);
    const uint32_t first_length = LoadLe32(bytes + 8);
    const uint32_t second_length = LoadLe32(bytes + 12);
    const uint64_t next = uint64_t{start} + kRecordHeaderSize + first_length + second_length;
    Trace(9, "Found obj at %lx type=%lx, map=%lx l1=%lx l2=%lx", static_cast<unsigned long>(start),
          static_cast<unsigned long>(record_type), static_cast<unsigned long>(map),
          static_cast<unsigned long>(first_length), static_cast<unsigned long>(second_length));

    // The end of the data: the file's end, and never beyond the offset limit
    // (a longer file must not have its offsets cut to 32 bits).
    const uint64_t data_end = std::min<uint64_t>(in_file_size_, kPersOffsetLimit);
    if (record_type == PERS_TYPE_FREE || record_type == PERS_TYPE_UNCOMMITTED || record_type == PERS_TYPE_SKIPPED) {
      // Free records are written whole, inside the file, and an uncommitted
      // message only with the lengths of a message: other lengths are
      // damage, and read as they are they would skip (and so drop) every
      // record behind them.
      if (record_type == PERS_TYPE_UNCOMMITTED ? !RecordLengthsFit(record_type, first_length, second_length)
                                               : next > in_file_size_) {
        return FailLoad(kPersBadRecord, "record of type " + std::to_string(record_type) + " at " +
                                            std::to_string(start) + " has lengths that do not fit the file");
      }
      if (next > data_end) {
        // An uncommitted message whose write was cut short at the end of
        // the file (a full disk), or space reaching past the offset limit:
        // nothing follows.
        scan_pos_ = static_cast<uint32_t>(data_end);
      } else {
        scan_pos_ = static_cast<uint32_t>(next);
        // Loaded in place, its space is reused (an uncommitted message of
        // the last run was never committed and never will be).
        if (in_place_ && !second_pass_) load_free_.emplace_back(start, static_cast<uint32_t>(next - start));
      }
      continue;
    }
    if (record_type != PERS_TYPE_QMGR && record_type != PERS_TYPE_QUEUE && record_type != PERS_TYPE_MESSAGE) {
      return FailLoad(kPersBadRecord, "unknown record type " + std::to_string(record_type) + " at " +
                                          std::to_string(start));
    }
    if (!RecordLengthsFit(record_type, first_length, second_length) || next > data_end) {
      return FailLoad(kPersBadRecord, "record at " + std::to_string(start) + " has lengths that do not fit its type");
    }
    scan_pos_ = static_cast<uint32_t>(next);
    if (!second_pass_) {
      live_end_ = static_cast<uint32_t>(next);
      if (in_place_) map_counter_ = std::max(map_counter_, map);
    }
    if (!second_pass_ && map != 0) {
      if (RemapChainAdd(map, start) != 0) return FailLoad(kPersNoMemory, "remap chain: out of memory");
      continue;
    }
    found_pos_ = start;
    last_type_ = record_type;
    last_map_ = map;
    last_l1_ = first_length;
    last_l2_ = second_length;
    *type = record_type;
    *l1 = first_length;
    *l2 = second_length;
    return in_place_ ? start : copy_pos_;
  }
}

bool PersStore::AppliedLogLength(uint32_t start, uint32_t* length) {
  unsigned char entry[sizeof(LogEntry)];
  for (uint64_t position = uint64_t{start} + kMarkSize; position + sizeof entry <= skip_logs_below_;
       position += sizeof entry) {
    if (!ReadLive(position, entry, sizeof entry).ok()) return false;
    if (LoadLe32(entry) != PERS_LOG_END) continue;
    const uint64_t end = std::max<uint64_t>(position + sizeof entry, uint64_t{start} + kRecordHeaderSize);
    if (end > skip_logs_below_) return false;
    *length = static_cast<uint32_t>(end - start);
    return true;
  }
  return false;
}

int PersStore::CopyLoadedRecord(char name[48], std::vector<unsigned char>* first,
                                std::vector<unsigned char>* second, uint32_t* stamp,
                                std::span<const unsigned char>* view, bool* viewed) {
  if (found_pos_ == 0) return Fail(kPersShortRead, "browse: no record was found");
  unsigned char head[4 + 48];
  first->resize(last_l1_);
  const uint64_t at = uint64_t{found_pos_} + 16;
  const uint64_t data_at = at + sizeof head + last_l1_;
  os::FileStatus status = ReadLive(at, head, sizeof head);
  if (status.ok() && last_l1_ > 0) status = ReadLive(at + sizeof head, first->data(), last_l1_);
  const bool as_view = view != nullptr && live_view_ != nullptr;
  if (as_view) {
    second->clear();
    if (status.ok()) status = ViewLive(data_at, last_l2_);
    if (status.ok()) *view = {live_data_ + data_at, last_l2_};
  } else {
    second->resize(last_l2_);
    if (status.ok() && last_l2_ > 0) status = ReadLive(data_at, second->data(), last_l2_);
  }
  if (!status.ok()) return Fail(kPersShortRead, "read the record at " + std::to_string(found_pos_), status);
  if (viewed != nullptr) *viewed = as_view;
  *stamp = LoadLe32(head);
  std::memcpy(name, head + 4, 48);
  found_pos_ = 0;
  if (in_place_) return 0;
  const uint32_t expected = copy_pos_;
  const unsigned char* data = as_view ? view->data() : second->data();
  PersHandle written = WriteRecord(0, last_type_, name, first->data(), last_l1_, data, last_l2_, *stamp);
  if (written == 0) {
    NoteSpaceNeeded(alloc_size_, "the copy " + copy_path_);
    return last_result_ != 0 ? last_result_ : kPersShortWrite;
  }
  if (written != expected) return Fail(kPersCopyMisplaced, "copied record did not land at its handle");
  return 0;
}

int PersStore::BrowsePersObj(PersHandle handle, char name[48], void* first, uint32_t first_size, void* second,
                             uint32_t second_size, uint32_t* stamp) {
  std::lock_guard lock(mutex_);
  Begin();
  if (state_ == PS_COPYING) {
    // The whole record is read (and copied), whatever the caller's buffers
    // hold.
    std::vector<unsigned char> first_data, second_data;
    uint32_t record_stamp = 0;
    if (int rc = CopyLoadedRecord(name, &first_data, &second_data, &record_stamp)) return rc;
    if (first_size > 0) std::memcpy(first, first_data.data(), std::min<size_t>(first_size, first_data.size()));
    if (second_size > 0) std::memcpy(second, second_data.data(), std::min<size_t>(second_size, second_data.size()));
    if (stamp != nullptr) *stamp = record_stamp;
    return 0;
  }
  if (state_ != PS_OPEN) return Fail(kPersBrowseState, "browse: the store is neither open nor loading");
  StoreRecordHeader head;
  if (int rc = ReadRecordHead(handle, &head)) return rc;
  std::memcpy(name, head.Name, sizeof head.Name);
  if (stamp != nullptr) *stamp = head.Stamp;
  const uint64_t data = uint64_t{handle} + kRecordHeaderSize;
  if (first_size > 0) {
    if (int rc = ReadOut(data, first, std::min(first_size, head.L1), "browse: first data")) return rc;
  }
  if (second_size > 0) {
    if (int rc = ReadOut(data + head.L1, second, std::min(second_size, head.L2), "browse: second data")) return rc;
  }
  return 0;
}

int PersStore::LoadNext(PersLoadedRecord* record, bool view_data) {
  record->viewed = false;
  record->view = {};
  uint32_t first_length = 0, second_length = 0;
  int64_t handle = NextPersObj(&record->type, &first_length, &second_length);
  if (handle <= 0) return static_cast<int>(handle);
  record->handle = static_cast<PersHandle>(handle);
  if (CopyLoadedRecord(record->name, &record->first, &record->second, &record->stamp,
                       view_data ? &record->view : nullptr, &record->viewed) != 0) {
    return -1;
  }
  return 1;
}

}  // namespace yk::kernel
