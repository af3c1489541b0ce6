// A file system in memory for tests of durable stores: it counts every
// change and flush, can "crash" at any of them, fail a chosen write with
// "no space" or a chosen flush with an input/output error, and then show
// what a restarted machine would find on disk.
//
// Model: each file keeps the bytes that are on disk (durable) and the
// changes made since its last DataSync/Sync (pending). Names work the same
// way: creates, renames and removes are pending until SyncDirectory. At a
// crash every pending change of a file is independently kept or dropped
// (the disk may write back cached pages in any order), and of the pending
// name changes a prefix is kept (the file system journals them in order).
// Without tearing each Write is kept or dropped whole. With Keep::kTornPages
// a write longer than a page (4 KiB) is cut at the file's page boundaries
// and each piece is kept or dropped on its own, as a disk that writes back
// page by page leaves it at a power cut; a write of at most a page is still
// kept or dropped whole.
//
// Header-only, for test programs. Not thread-safe.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lib/os/file_system.h"

namespace yk::os::testing {

class FaultFileSystem final : public FileSystem {
 public:
  enum class Keep { kNone, kAll, kRandom, kTornPages };
  static constexpr uint64_t kPageSize = 4096;

  // Points: every Write, Truncate, Allocate, DataSync, Sync, Rename, Remove,
  // SyncDirectory, and every Open that creates or truncates, counted from 1.
  uint64_t points() const { return points_; }
  uint64_t writes() const { return writes_; }
  uint64_t syncs() const { return syncs_; }
  // From the n-th point on (that one included) every call fails with kIo
  // and changes nothing: the machine has stopped. 0 = never.
  void CrashAtPoint(uint64_t n) { crash_at_ = n; }
  bool crashed() const { return crashed_; }
  // The n-th Write fails with kNoSpace and writes nothing. 0 = never.
  void FailWriteWithNoSpace(uint64_t n) { no_space_at_ = n; }
  // The n-th DataSync/Sync fails with kIo (and syncs nothing). 0 = never.
  void FailSync(uint64_t n) { fail_sync_at_ = n; }

  // The machine restarts: files and names become what the disk holds, the
  // unsynced changes kept as `keep` says (kRandom: each by the seeded
  // generator). Files opened before stop working. Counters and faults reset.
  void Restart(Keep keep, uint32_t seed = 0) {
    std::mt19937 random(seed);
    const bool any = keep == Keep::kRandom || keep == Keep::kTornPages;
    auto kept = [&] { return keep == Keep::kAll || (any && (random() & 1)); };
    for (auto& [id, inode] : inodes_) {
      std::string bytes = inode.durable;
      for (const Change& change : inode.pending) {
        if (keep == Keep::kTornPages && change.kind == Change::kWrite && change.data.size() > kPageSize) {
          for (const Change& piece : PagesOf(change)) {
            if (kept()) Apply(piece, &bytes);
          }
        } else if (kept()) {
          Apply(change, &bytes);
        }
      }
      inode.durable = inode.current = bytes;
      inode.pending.clear();
    }
    size_t prefix = keep == Keep::kAll ? name_changes_.size()
                    : keep == Keep::kNone ? 0
                                          : random() % (name_changes_.size() + 1);
    for (size_t i = 0; i < prefix; ++i) ApplyName(name_changes_[i], &durable_names_);
    names_ = durable_names_;
    name_changes_.clear();
    ++generation_;
    points_ = writes_ = syncs_ = 0;
    crash_at_ = no_space_at_ = fail_sync_at_ = 0;
    crashed_ = false;
  }

  // What a reader sees now (nullopt when the name does not exist).
  std::optional<std::string> Contents(const std::string& path) const {
    auto it = names_.find(path);
    if (it == names_.end()) return std::nullopt;
    return inodes_.at(it->second).current;
  }
  // Puts a file on "disk" directly (durable, name included).
  void SetContents(const std::string& path, const std::string& bytes) {
    int id = next_inode_++;
    inodes_[id] = Inode{bytes, bytes, {}};
    names_[path] = id;
    durable_names_[path] = id;
  }

  FileStatus Open(const std::string& path, OpenMode mode, AccessHint, std::unique_ptr<File>* file) override {
    auto it = names_.find(path);
    if (mode == OpenMode::kCreate || mode == OpenMode::kCreateTruncate) {
      if (!Step()) return Io();
      if (it == names_.end()) {
        int id = next_inode_++;
        inodes_[id] = Inode{};
        names_[path] = id;
        name_changes_.push_back({NameChange::kLink, path, "", id});
        it = names_.find(path);
      } else if (mode == OpenMode::kCreateTruncate) {
        Inode& inode = inodes_[it->second];
        Change change{Change::kTruncate, 0, {}, 0};
        Apply(change, &inode.current);
        inode.pending.push_back(change);
      }
    } else {
      if (crashed_) return Io();
      if (it == names_.end()) return FileStatus{FileError::kNotFound, 2};
    }
    *file = std::make_unique<FaultFile>(this, it->second, mode == OpenMode::kRead);
    return {};
  }

  FileStatus Rename(const std::string& from, const std::string& to) override {
    if (!Step()) return Io();
    auto it = names_.find(from);
    if (it == names_.end()) return FileStatus{FileError::kNotFound, 2};
    NameChange change{NameChange::kRename, from, to, it->second};
    ApplyName(change, &names_);
    name_changes_.push_back(change);
    return {};
  }

  FileStatus Remove(const std::string& path) override {
    if (!Step()) return Io();
    if (names_.find(path) == names_.end()) return FileStatus{FileError::kNotFound, 2};
    NameChange change{NameChange::kUnlink, path, "", 0};
    ApplyName(change, &names_);
    name_changes_.push_back(change);
    return {};
  }

  FileStatus Exists(const std::string& path) override {
    if (crashed_) return Io();
    return names_.count(path) != 0 ? FileStatus{} : FileStatus{FileError::kNotFound, 2};
  }

  FileStatus SyncDirectory(const std::string&) override {
    if (!Step()) return Io();
    for (const NameChange& change : name_changes_) ApplyName(change, &durable_names_);
    name_changes_.clear();
    return {};
  }

 private:
  struct Change {
    enum Kind { kWrite, kTruncate } kind;
    uint64_t offset;   // write position, or the new length
    std::string data;  // written bytes
    int unused;
  };
  struct Inode {
    std::string durable;
    std::string current;
    std::vector<Change> pending;
  };
  struct NameChange {
    enum Kind { kLink, kUnlink, kRename } kind;
    std::string path;
    std::string to;
    int inode;
  };

  static void Apply(const Change& change, std::string* bytes) {
    if (change.kind == Change::kTruncate) {
      bytes->resize(change.offset, '\0');
      return;
    }
    if (bytes->size() < change.offset + change.data.size()) bytes->resize(change.offset + change.data.size(), '\0');
    std::memcpy(bytes->data() + change.offset, change.data.data(), change.data.size());
  }
  static void ApplyName(const NameChange& change, std::map<std::string, int>* names) {
    switch (change.kind) {
      case NameChange::kLink: (*names)[change.path] = change.inode; break;
      case NameChange::kUnlink: names->erase(change.path); break;
      case NameChange::kRename:
        names->erase(change.path);
        (*names)[change.to] = change.inode;
        break;
    }
  }
  static FileStatus Io() { return FileStatus{FileError::kIo, 5}; }
  // A write cut at the file's page boundaries.
  static std::vector<Change> PagesOf(const Change& change) {
    std::vector<Change> pieces;
    uint64_t at = change.offset;
    const uint64_t end = change.offset + change.data.size();
    while (at < end) {
      const uint64_t piece_end = std::min(end, (at / kPageSize + 1) * kPageSize);
      pieces.push_back(Change{Change::kWrite, at, change.data.substr(at - change.offset, piece_end - at), 0});
      at = piece_end;
    }
    return pieces;
  }

  // Counts a point; false once the machine has crashed.
  bool Step() {
    if (crashed_) return false;
    ++points_;
    if (crash_at_ != 0 && points_ >= crash_at_) crashed_ = true;
    return !crashed_;
  }

  class FaultFile final : public File {
   public:
    FaultFile(FaultFileSystem* fs, int inode, bool read_only)
        : fs_(fs), inode_(inode), generation_(fs->generation_), read_only_(read_only) {}

    FileStatus Read(uint64_t offset, void* buffer, size_t size, size_t* done) override {
      if (!Live() || fs_->crashed_) return Io();
      const std::string& bytes = node().current;
      size_t available = offset >= bytes.size() ? 0 : std::min<uint64_t>(size, bytes.size() - offset);
      if (available > 0) std::memcpy(buffer, bytes.data() + offset, available);
      if (done != nullptr) *done = available;
      return available < size ? FileStatus{FileError::kShort, 0} : FileStatus{};
    }
    FileStatus Write(uint64_t offset, const void* data, size_t size) override {
      if (!Live() || read_only_ || !fs_->Step()) return Io();
      if (++fs_->writes_ == fs_->no_space_at_) return FileStatus{FileError::kNoSpace, 28};
      Change change{Change::kWrite, offset, std::string(static_cast<const char*>(data), size), 0};
      Record(change);
      return {};
    }
    FileStatus DataSync() override { return Flush(); }
    FileStatus Sync() override { return Flush(); }
    // Two points, as the write and the flush it stands for: the pages the
    // write touches become durable as they are now, with the changes that
    // lie wholly in them; the file's other changes stay pending. After a
    // pending size change, or with a change that lies partly in those
    // pages (which this model never tears), it flushes everything, which a
    // disk may do as well.
    FileStatus WriteDurable(uint64_t offset, const void* data, size_t size) override {
      if (FileStatus written = Write(offset, data, size); !written.ok()) return written;
      if (!Live() || !fs_->Step()) return Io();
      if (++fs_->syncs_ == fs_->fail_sync_at_) return Io();
      Inode& inode = node();
      const uint64_t from = offset / kPageSize * kPageSize;
      const uint64_t to = std::min<uint64_t>((offset + size + kPageSize - 1) / kPageSize * kPageSize,
                                             inode.current.size());
      const auto inside = [&](const Change& change) {
        return change.offset >= from && change.offset + change.data.size() <= to;
      };
      const auto apart = [&](const Change& change) {
        return change.offset >= to || change.offset + change.data.size() <= from;
      };
      const bool whole = inode.durable.size() < to ||
                         std::any_of(inode.pending.begin(), inode.pending.end(), [&](const Change& change) {
                           return change.kind == Change::kTruncate || (!inside(change) && !apart(change));
                         });
      if (whole) {
        inode.durable = inode.current;
        inode.pending.clear();
        return {};
      }
      std::memcpy(inode.durable.data() + from, inode.current.data() + from, to - from);
      std::erase_if(inode.pending, inside);
      return {};
    }
    FileStatus Truncate(uint64_t length) override {
      if (!Live() || read_only_ || !fs_->Step()) return Io();
      Record(Change{Change::kTruncate, length, {}, 0});
      return {};
    }
    FileStatus Allocate(uint64_t length) override {
      if (!Live() || read_only_ || !fs_->Step()) return Io();
      if (length > node().current.size()) Record(Change{Change::kTruncate, length, {}, 0});
      return {};
    }
    FileStatus Size(uint64_t* size) override {
      if (!Live() || fs_->crashed_) return Io();
      *size = node().current.size();
      return {};
    }
    // Device 0 and the inode's number, which a restart keeps.
    FileStatus Identity(FileIdentity* identity) override {
      if (!Live() || fs_->crashed_) return Io();
      *identity = FileIdentity{0, static_cast<uint64_t>(inode_)};
      return {};
    }

   private:
    bool Live() const { return generation_ == fs_->generation_; }
    Inode& node() { return fs_->inodes_[inode_]; }
    void Record(const Change& change) {
      Apply(change, &node().current);
      node().pending.push_back(change);
    }
    FileStatus Flush() {
      if (!Live() || !fs_->Step()) return Io();
      if (++fs_->syncs_ == fs_->fail_sync_at_) return Io();
      node().durable = node().current;
      node().pending.clear();
      return {};
    }

    FaultFileSystem* fs_;
    int inode_;
    uint64_t generation_;
    bool read_only_;
  };

  std::map<int, Inode> inodes_;
  std::map<std::string, int> names_;          // what callers see
  std::map<std::string, int> durable_names_;  // what the disk holds
  std::vector<NameChange> name_changes_;      // pending name changes, in order
  int next_inode_ = 1;
  uint64_t generation_ = 0;
  uint64_t points_ = 0, writes_ = 0, syncs_ = 0;
  uint64_t crash_at_ = 0, no_space_at_ = 0, fail_sync_at_ = 0;
  bool crashed_ = false;
};

}  // namespace yk::os::testing
