#include "lib/os/window_table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "lib/os/installation.h"
#include "lib/os/local_socket.h"
#include "lib/os/window_internal.h"

namespace yk::os {
namespace {

constexpr uint32_t kTableVersion = 1;
constexpr uint32_t kMaxWindowSlots = 0xFFFE;
constexpr uint32_t kMaxRegisteredMessages = kLastRegisteredMessage - kFirstRegisteredMessage + 1;

// One of the two table files. The descriptor follows the installation: a
// process (a test) that switches YKHOME gets the new installation's file.
// Threads of one process share the descriptor, and a file lock belongs to
// the descriptor, so the mutex keeps them from overlapping.
class TableFile {
 public:
  TableFile(const char* file_name, const char magic[4], uint32_t max_slots)
      : file_name_(file_name), max_slots_(max_slots) {
    std::memcpy(magic_, magic, 4);
  }

  // Runs `work` with the file locked (exclusively or shared) and its header
  // read (a new file gets a zero header). False when the file is unusable,
  // among others when its header counts more slots than the table can have:
  // the count sizes the reads, so a damaged file must not make every process
  // of the installation allocate gigabytes.
  bool With(bool exclusive, const std::function<void(int fd, TableFileHeader& header)>& work) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string path = RunDir() + "/" + file_name_;
    if (path != path_ || !file_.valid()) {
      file_.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      path_ = path;
      if (!file_.valid()) return false;
    }
    int fd = file_.get();
    while (flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) return false;
    }
    TableFileHeader header{};
    ssize_t n = pread(fd, &header, sizeof header, 0);
    bool usable = true;
    if (n == 0) {
      std::memcpy(header.magic, magic_, 4);
      header.version = kTableVersion;
    } else if (n != sizeof header || std::memcmp(header.magic, magic_, 4) != 0 || header.version != kTableVersion ||
               header.slots > max_slots_) {
      usable = false;
    }
    if (usable) work(fd, header);
    flock(fd, LOCK_UN);
    return usable;
  }

 private:
  std::mutex mutex_;
  const char* file_name_;
  uint32_t max_slots_;
  char magic_[4];
  std::string path_;
  UniqueDescriptor file_;
};

TableFile& Windows() {
  static auto* table = new TableFile("windows.table", "YKWT", kMaxWindowSlots);
  return *table;
}

TableFile& Messages() {
  static auto* table = new TableFile("messages.table", "YKRM", kMaxRegisteredMessages);
  return *table;
}

off_t WindowOffset(uint32_t slot) { return static_cast<off_t>(sizeof(TableFileHeader) + slot * sizeof(WindowRecord)); }

std::vector<WindowRecord> ReadWindows(int fd, const TableFileHeader& header) {
  std::vector<WindowRecord> records(header.slots);
  size_t bytes = records.size() * sizeof(WindowRecord);
  if (bytes == 0) return records;
  if (pread(fd, records.data(), bytes, WindowOffset(0)) != static_cast<ssize_t>(bytes)) records.clear();
  return records;
}

bool WriteWindow(int fd, uint32_t slot, const WindowRecord& record) {
  return pwrite(fd, &record, sizeof record, WindowOffset(slot)) == static_cast<ssize_t>(sizeof record);
}

uint32_t SlotOf(WindowHandle window) { return (window & 0xFFFF) - 1; }

// Liveness of owners, asked once per owner within one pass over the table.
class OwnerLiveness {
 public:
  bool Alive(const WindowRecord& record) {
    auto key = std::make_pair(record.owner_pid, record.owner_start_time);
    auto it = known_.find(key);
    if (it == known_.end()) it = known_.emplace(key, IsAlive(OwnerProcess(record))).first;
    return it->second;
  }

 private:
  std::map<std::pair<int32_t, uint64_t>, bool> known_;
};

}  // namespace

std::string WindowEndpointPath(int32_t pid, uint64_t start_time, int32_t tid) {
  return RunDir() + "/msg." + std::to_string(pid) + "." + std::to_string(start_time) + "." + std::to_string(tid);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

WindowHandle InsertWindowRecord(WindowRecord record) {
  WindowHandle handle = 0;
  Windows().With(true, [&](int fd, TableFileHeader& header) {
    std::vector<WindowRecord> records = ReadWindows(fd, header);
    if (records.size() != header.slots) return;
    uint32_t slot = header.slots;
    for (uint32_t i = 0; i < records.size(); ++i) {
      if (records[i].handle == 0) {
        slot = i;
        break;
      }
    }
    if (slot == header.slots) {
      // No free slot: take one whose owner has died.
      OwnerLiveness liveness;
      for (uint32_t i = 0; i < records.size(); ++i) {
        if (!liveness.Alive(records[i])) {
          slot = i;
          break;
        }
      }
    }
    if (slot >= kMaxWindowSlots) return;
    if (slot < records.size() && records[slot].handle != 0) {
      const WindowRecord& dead = records[slot];
      unlink(WindowEndpointPath(dead.owner_pid, dead.owner_start_time, dead.owner_tid).c_str());
    }
    uint32_t generation = slot < records.size() ? records[slot].generation % 0xFFFF + 1 : 1;
    record.generation = generation;
    record.handle = (generation << 16) | (slot + 1);
    if (!WriteWindow(fd, slot, record)) return;
    if (slot == header.slots) {
      ++header.slots;
      if (pwrite(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return;
    }
    handle = record.handle;
  });
  return handle;
}

namespace {

// Runs `change` on the record of `window` and writes it back, under the
// exclusive lock; false when the table no longer holds that handle.
bool ChangeWindowRecord(WindowHandle window, const std::function<void(WindowRecord&)>& change) {
  bool written = false;
  Windows().With(true, [&](int fd, TableFileHeader& header) {
    uint32_t slot = SlotOf(window);
    if (slot >= header.slots) return;
    WindowRecord record;
    if (pread(fd, &record, sizeof record, WindowOffset(slot)) != static_cast<ssize_t>(sizeof record)) return;
    if (record.handle != window) return;
    change(record);
    written = WriteWindow(fd, slot, record);
  });
  return written;
}

}  // namespace

void RemoveWindowRecord(WindowHandle window) {
  ChangeWindowRecord(window, [](WindowRecord& record) { record.handle = 0; });
}

bool SetWindowRecordTitle(WindowHandle window, std::string_view title) {
  return ChangeWindowRecord(window, [&](WindowRecord& record) { CopyToField(record.title, title); });
}

std::optional<WindowRecord> FindLiveWindowRecord(WindowHandle window) {
  if (window == 0 || window == HWND_BROADCAST) return std::nullopt;
  std::optional<WindowRecord> found;
  Windows().With(false, [&](int fd, TableFileHeader& header) {
    uint32_t slot = SlotOf(window);
    if (slot >= header.slots) return;
    WindowRecord record;
    if (pread(fd, &record, sizeof record, WindowOffset(slot)) != static_cast<ssize_t>(sizeof record)) return;
    if (record.handle == window) found = record;
  });
  // The owner is checked outside the lock: it reads /proc, and an owner that
  // dies a moment later makes the answer stale anyway.
  if (found && !IsAlive(OwnerProcess(*found))) found.reset();
  return found;
}

void ForEachLiveWindow(const std::function<bool(const WindowRecord&)>& visit) {
  std::vector<WindowRecord> records;
  Windows().With(false, [&](int fd, TableFileHeader& header) { records = ReadWindows(fd, header); });
  OwnerLiveness liveness;
  for (const WindowRecord& record : records) {
    if (record.handle == 0 || !liveness.Alive(record)) continue;
    if (!visit(record)) return;
  }
}

uint32_t FindOrAddRegisteredMessage(std::string_view name) {
  uint32_t id = 0;
  Messages().With(true, [&](int fd, TableFileHeader& header) {
    std::vector<RegisteredMessageRecord> records(header.slots);
    size_t bytes = records.size() * sizeof(RegisteredMessageRecord);
    if (bytes != 0 && pread(fd, records.data(), bytes, sizeof header) != static_cast<ssize_t>(bytes)) return;
    for (uint32_t i = 0; i < records.size(); ++i) {
      if (EqualIgnoringCase(FieldText(records[i].name), name)) {
        id = kFirstRegisteredMessage + i;
        return;
      }
    }
    if (header.slots >= kMaxRegisteredMessages) return;
    RegisteredMessageRecord record;
    CopyToField(record.name, name);
    off_t offset = static_cast<off_t>(sizeof header + header.slots * sizeof record);
    if (pwrite(fd, &record, sizeof record, offset) != static_cast<ssize_t>(sizeof record)) return;
    // The header is written after the record: a crash in between leaves the
    // record unused, never a counted slot without its name.
    ++header.slots;
    if (pwrite(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return;
    id = kFirstRegisteredMessage + header.slots - 1;
  });
  return id;
}

}  // namespace yk::os
