// The journal of an open definition-file run, and the settling of one whose
// process ended unfinished.
#include "lib/config/run_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "lib/api/daemon_status.h"
#include "lib/common/qmgr_records/qmgr_claim.h"
#include "lib/os/clock.h"
#include "lib/os/data_protection.h"
#include "lib/os/directory.h"
#include "lib/os/file_system.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "yk/ykapi.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::config {
namespace {

constexpr char kMagic[] = "YKDRUN1";  // with its NUL, the first 8 bytes
constexpr char kEnd[] = "END";        // the last field: the journal is whole
constexpr char kJournalFile[] = "/definition-run.journal";
constexpr char kLockFile[] = "/definition-run.lock";
// The run's undo list: the records the run wrote or removed, each as it
// stood before the run's first write, and the removals that were the run's.
constexpr char kUndoFile[] = "/definition-run.undo";
constexpr char kUndoMagic[] = "YKDUNDO";  // with its NUL, the first 8 bytes
// Where a journal that was set aside is, and why it was.
constexpr char kDamagedSuffix[] = ".damaged";
constexpr char kRefusalsFile[] = "/definition-run.refused";

// The most a record value may hold: the library writes each record whole
// and no longer. Counters and settings are a few bytes each.
constexpr size_t kMostRecordBytes = std::max({sizeof(QueueManagerRecord), sizeof(ChannelGroupRecord),
                                              sizeof(ConnectionRecord)});
constexpr size_t kMostOtherValueBytes = 4096;
constexpr size_t kMostTextBytes = 4096;  // a path, a log line
// The largest journal a run writes: every slot of the three lists taken,
// each with its name, state, type and record and their lengths, and room
// for the counters, the settings, the paths and the lines.
constexpr uint64_t kMostSlotBytes = 4 * 4 + 32 + 1 + 10 + kMostRecordBytes;
constexpr uint64_t kMostJournalBytes = 3 * (uint64_t{kMaxSlot} + 1) * kMostSlotBytes + (uint64_t{1} << 20);
// The most entries of one list a run writes: every slot of the three lists
// and room for the counters, the settings and the lines. A journal that
// claims more is not one a run wrote; taken at its word, a journal within
// the size above would have the decoder hold tens of millions of empty
// texts.
constexpr size_t kMostJournalEntries = 3 * (size_t{kMaxSlot} + 1) + 1024;
// The largest undo list a run writes: every slot of the three lists once
// before its first write and once removed, each with its name and lengths.
constexpr uint64_t kMostUndoBytes = 3 * (uint64_t{kMaxSlot} + 1) * (kMostRecordBytes + 128) + 4096;
// How long the restore waits for a daemon it stops to end.
constexpr int64_t kDaemonEndWait = 30000;

// The default queue manager's slot, which a create's start sets: saved
// with the records (a journal of the library's earlier version lacks it).
constexpr char kActiveQMgrValue[] = "ActiveQueueManager";

std::string JournalPath() { return os::HomeDir() + kJournalFile; }
std::string UndoPath() { return os::HomeDir() + kUndoFile; }
std::string ProtectionKeyPath() { return os::HomeDir() + "/" + std::string(os::kProtectionKeyFile); }

// A value under the product key as the save found it; `present` false: the
// value was missing and goes again.
struct SavedValue {
  std::string name;
  bool present = false;
  uint32_t type = 0;
  std::string data;
};

struct Journal {
  bool committed = false;
  std::string definition_file;
  std::string log_path;
  std::vector<std::string> discard_lines;
  std::vector<SavedValue> values;   // of an open run
  std::vector<std::string> folders; // of a committed run: still to remove
  // Of an open run: its password may make the installation's protection
  // key, which was not there before.
  bool may_make_key = false;
  // Of an open run: the daemon it started last, and for which queue
  // manager (0 and "": none).
  os::ProcessId daemon;
  std::string daemon_qmgr;
  // Of an open run: its records are put back from the undo list (false:
  // every record goes back as the save found it).
  bool undo = false;
};

// A record value the run wrote or removed: as it stood before the run's
// first write of it (`present` false: it was missing), and whether the run
// removed it.
struct UndoEntry {
  std::string name;
  bool present = false;
  uint32_t type = 0;
  std::string data;
  bool removed = false;
};

// Fields are a 32-bit little-endian length and that many bytes.
void PutText(std::string& out, std::string_view text) {
  const auto size = static_cast<uint32_t>(text.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
  out.append(text);
}

void PutList(std::string& out, const std::vector<std::string>& texts) {
  PutText(out, std::to_string(texts.size()));
  for (const std::string& text : texts) PutText(out, text);
}

std::string Encode(const Journal& journal) {
  std::string out(kMagic, sizeof kMagic);
  PutText(out, journal.committed ? "committed" : "open");
  PutText(out, journal.definition_file);
  PutText(out, journal.log_path);
  PutList(out, journal.discard_lines);
  PutText(out, std::to_string(journal.values.size()));
  for (const SavedValue& value : journal.values) {
    PutText(out, value.name);
    // "+" and the type of a value that was there, "-" for a missing one.
    PutText(out, value.present ? "+" : "-");
    if (value.present) PutText(out, std::to_string(value.type));
    PutText(out, value.data);
  }
  PutList(out, journal.folders);
  PutText(out, journal.may_make_key ? "key" : "-");
  PutText(out, std::to_string(journal.daemon.pid));
  PutText(out, std::to_string(journal.daemon.start_time));
  PutText(out, journal.daemon_qmgr);
  PutText(out, journal.undo ? "undo" : "-");
  PutText(out, kEnd);
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  std::string_view Rest() const { return in_; }
  std::string Text() {
    if (in_.size() < 4) return Fail();
    uint32_t size = 0;
    for (int at = 3; at >= 0; --at) size = size << 8 | static_cast<unsigned char>(in_[at]);
    in_.remove_prefix(4);
    if (in_.size() < size) return Fail();
    std::string text(in_.substr(0, size));
    in_.remove_prefix(size);
    return text;
  }
  // A decimal number of at most `digits` digits (at most 19).
  std::optional<uint64_t> Number(size_t digits = 9) {
    const std::string text = Text();
    if (text.empty() || text.size() > digits || text.find_first_not_of("0123456789") != std::string::npos) {
      Fail();
      return std::nullopt;
    }
    return std::stoull(text);
  }
  // A list's length: at most kMostJournalEntries, and no more entries than
  // the bytes left could hold (each takes at least its length's 4 bytes).
  size_t Count() {
    const uint64_t count = Number().value_or(0);
    if (count > kMostJournalEntries || count > in_.size() / 4) {
      Fail();
      return 0;
    }
    return count;
  }
  std::vector<std::string> List() {
    std::vector<std::string> texts;
    for (size_t n = Count(); ok_ && n > 0; --n) texts.push_back(Text());
    return texts;
  }

 private:
  std::string Fail() {
    ok_ = false;
    in_ = {};
    return {};
  }
  std::string_view in_;
  bool ok_ = true;
};

// The journal, or nullopt when the bytes are not a whole one.
std::optional<Journal> Decode(std::string_view bytes) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  Reader in(bytes.substr(sizeof kMagic));
  Journal journal;
  const std::string state = in.Text();
  journal.committed = state == "committed";
  journal.definition_file = in.Text();
  journal.log_path = in.Text();
  journal.discard_lines = in.List();
  for (size_t n = in.Count(); in.ok() && n > 0; --n) {
    SavedValue value;
    value.name = in.Text();
    value.present = in.Text() != "-";
    if (value.present) value.type = static_cast<uint32_t>(in.Number().value_or(0));
    value.data = in.Text();
    journal.values.push_back(std::move(value));
  }
  journal.folders = in.List();
  // A journal of the library's earlier version ends here.
  std::string next = in.Text();
  if (next != kEnd) {
    journal.may_make_key = next == "key";
    journal.daemon.pid = static_cast<int32_t>(in.Number().value_or(0));
    journal.daemon.start_time = in.Number(19).value_or(0);
    journal.daemon_qmgr = in.Text();
    next = in.Text();
    // A journal of the library's earlier version ends here too.
    if (next == "undo" || next == "-") {
      journal.undo = next == "undo";
      next = in.Text();
    }
  }
  if (!in.ok() || (state != "open" && state != "committed") || next != kEnd) return std::nullopt;
  return journal;
}

// The journal's bytes, or why they are not taken: a link in its place (not
// followed), anything but a regular file, or more bytes than any run
// writes. nullopt and an empty `*why` when it cannot be read just now.
std::optional<std::string> ReadJournal(const std::string& path, std::string* why,
                                       uint64_t most_bytes = kMostJournalBytes) {
  std::unique_ptr<os::File> file;
  const os::FileStatus opened = os::OpenRegularFileNoLink(path, os::OpenMode::kRead, &file);
  if (opened.error == os::FileError::kNotRegular) {
    *why = "it is not a regular file (a symbolic link is not followed)";
    return std::nullopt;
  }
  uint64_t size = 0;
  if (!opened.ok() || !file->Size(&size).ok()) return std::nullopt;
  if (size > most_bytes) {
    *why = "it holds " + std::to_string(size) + " bytes, more than any run writes";
    return std::nullopt;
  }
  std::string bytes(size, '\0');
  size_t done = 0;
  if (!file->Read(0, bytes.data(), bytes.size(), &done).ok() || done != bytes.size()) return std::nullopt;
  return bytes;
}

// A reader finds the old journal or the new one, whole.
bool WriteJournal(const Journal& journal) {
  if (!WriteFileWhole(JournalPath(), Encode(journal))) return false;
  os::RealFileSystem().SyncDirectory(os::HomeDir());
  return true;
}

void RemoveJournal() {
  auto& files = os::RealFileSystem();
  if (files.Remove(JournalPath()).ok()) files.SyncDirectory(os::HomeDir());
}

// The run lock; -1 when the lock file cannot be opened, or when another
// process holds the lock and `wait` is false. With `wait`, a lock held
// elsewhere is waited for (the point "run-turn-awaited" marks the start of
// the wait).
int TakeRunLock(bool wait = false) {
  const std::string path = os::RunDir() + kLockFile;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  if (wait && errno == EWOULDBLOCK) {
    RunPoint("run-turn-awaited");
    int taken = -1;
    while ((taken = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (taken == 0) return fd;
  }
  close(fd);
  return -1;
}

// What this process holds of its own open run.
struct OwnRun {
  std::mutex lock;
  int lock_fd = -1;          // the run lock, while a run of this process is open
  std::string installation;  // the installation of that run
  // The run lock, taken by AwaitRunTurn for the run about to open (and
  // for settling the journal of one that ended unfinished first).
  int turn_fd = -1;
  std::string turn_installation;
  bool written = false;      // its journal is on the disk
  Journal journal;
  // The undo list while the journal names it, its length, and the folded
  // names of the values in it.
  std::unique_ptr<os::File> undo;
  uint64_t undo_size = 0;
  std::set<std::string> undone;
  std::vector<std::string> discarded;
};

OwnRun& TheOwnRun() {
  static auto* run = new OwnRun;  // used until the process ends
  return *run;
}

std::atomic<void (*)(const char*)> point_hook{nullptr};

// Starts the run's undo list anew; the journal names it only when it could
// be made.
void OpenUndo(OwnRun& run) {
  run.undo.reset();
  run.undone.clear();
  run.undo_size = 0;
  std::unique_ptr<os::File> file;
  if (!os::OpenRegularFileNoLink(UndoPath(), os::OpenMode::kCreateTruncate, &file).ok() ||
      !file->WriteDurable(0, kUndoMagic, sizeof kUndoMagic).ok()) {
    return;
  }
  run.undo = std::move(file);
  run.undo_size = sizeof kUndoMagic;
  run.journal.undo = true;
}

// Ends the run's undo list (its journal no longer names it).
void DropUndo(OwnRun& run) {
  if (!run.undo) return;
  run.undo.reset();
  run.undone.clear();
  os::RealFileSystem().Remove(UndoPath());
}

// Whether this process has a run open in the current installation. One of
// another installation (a test switched YKHOME) is let go.
bool HoldsRun(OwnRun& run) {
  if (run.lock_fd < 0) return false;
  if (run.installation == os::InstallationTag()) return true;
  close(run.lock_fd);
  run.lock_fd = -1;
  run.written = false;
  run.journal = {};
  run.undo.reset();
  run.undone.clear();
  return false;
}

// The run lock AwaitRunTurn took for this installation, or -1; one taken
// for another installation (a test switched YKHOME) is let go.
int TurnLock(OwnRun& run) {
  if (run.turn_fd >= 0 && run.turn_installation != os::InstallationTag()) {
    close(run.turn_fd);
    run.turn_fd = -1;
  }
  return run.turn_fd;
}

bool SameNameAnyCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// The list whose record slot the value `name` is ("Connection_12"), or null.
const ListNames* RecordListOf(std::string_view name) {
  for (const ListNames* list : {&kQMgrList, &kGroupList, &kConnectionList}) {
    const std::string_view prefix = list->prefix;
    if (name.size() <= prefix.size() || !SameNameAnyCase(name.substr(0, prefix.size()), prefix)) continue;
    if (name.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos) return list;
  }
  return nullptr;
}

std::optional<QueueManagerRecord> QMgrRecordOf(const std::string& data) {
  if (data.size() < offsetof(QueueManagerRecord, Deleted) + sizeof(uint32_t)) return std::nullopt;
  QueueManagerRecord record{};
  std::memcpy(&record, data.data(), std::min(data.size(), sizeof record));
  return record;
}

// `path` with its folder resolved (every link, "." and ".." in it) and its
// last part as it is; nullopt, with `*why`, when `path` is not absolute,
// has an empty, "." or ".." part, or its folder cannot be resolved (an
// empty `*why`: the folder is not there).
std::optional<std::string> WithFolderResolved(const std::string& path, std::string* why) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::filesystem::path given(trimmed);
  if (!given.is_absolute()) {
    *why = path + " is not an absolute path";
    return std::nullopt;
  }
  for (const auto& part : given.relative_path()) {
    if (part.empty() || part == "." || part == "..") {
      *why = path + " has an empty, \".\" or \"..\" part";
      return std::nullopt;
    }
  }
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::canonical(given.parent_path(), failed);
  if (failed) {
    *why = failed == std::errc::no_such_file_or_directory
               ? std::string()
               : "the folder of " + path + " cannot be resolved: " + failed.message();
    return std::nullopt;
  }
  return (folder / given.filename()).string();
}

// `folder`, resolved, when it may be removed as a queue manager's folder:
// no "." or ".." part, and once its folder is resolved an entry directly
// in the installation's QMGRS, itself a real directory (no link), and the
// entry a real directory (or gone already). nullopt, with `*why`, for
// anything else.
std::optional<std::string> QMgrFolderToRemove(const std::string& folder, std::string* why) {
  const std::string qmgrs = os::HomeDir() + "/QMGRS";
  std::error_code failed;
  const std::string resolved_qmgrs = std::filesystem::canonical(qmgrs, failed).string();
  if (failed || !os::IsDirectory(qmgrs)) {
    *why = qmgrs + " is not a directory of its own";
    return std::nullopt;
  }
  const std::optional<std::string> resolved = WithFolderResolved(folder, why);
  if (!resolved) {
    if (why->empty()) *why = folder + " lies in no folder that is there";
    return std::nullopt;
  }
  std::optional<std::string> entry = os::EntryBelow(resolved_qmgrs, *resolved, why);
  if (!entry) return std::nullopt;
  if (entry->find('/', resolved_qmgrs.size() + 1) != std::string::npos) {
    *why = folder + " is not directly in " + qmgrs;
    return std::nullopt;
  }
  if (os::RealFileSystem().Exists(*entry).error != os::FileError::kNotFound && !os::IsDirectory(*entry)) {
    *why = folder + " is not a directory of its own";
    return std::nullopt;
  }
  return entry;
}


// `path`, resolved, when a discard may append to it: no "." or ".." part,
// and once its folder is resolved an entry below the installation. Outside
// the installation a run's log is not the library's to write after the
// run. The log itself is opened without following a link. An empty `*why`
// with nullopt: the log's folder is gone (nothing to write to).
std::optional<std::string> RunLogToWrite(const std::string& path, std::string* why) {
  std::error_code failed;
  const std::string home = std::filesystem::canonical(os::HomeDir(), failed).string();
  if (failed) {
    *why = "the installation cannot be resolved: " + failed.message();
    return std::nullopt;
  }
  const std::optional<std::string> resolved = WithFolderResolved(path, why);
  if (!resolved) return std::nullopt;
  return os::EntryBelow(home, *resolved, why);
}

// The lines a discard appends: an empty line, a rule, an empty line, the
// message, an empty line, a rule.
bool AreDiscardLines(const std::vector<std::string>& lines) {
  const std::string rule(80, '_');
  if (lines.size() != 6 || !lines[0].empty() || lines[1] != rule || !lines[2].empty() || !lines[4].empty() ||
      lines[5] != rule) {
    return false;
  }
  return lines[3].size() <= kMostTextBytes && lines[3].find_first_of("\r\n") == std::string::npos;
}

// The slot number of the record value `name` of `list`; nullopt when it has
// more digits than any slot.
std::optional<uint32_t> SlotOf(const ListNames& list, std::string_view name) {
  const std::string_view digits = name.substr(std::strlen(list.prefix));
  if (digits.size() > 9) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(std::string(digits)));
}

// Why the journal of an open run is not one a run writes; "" when it is.
// A run's save names every record slot there was, each of the counters and
// each of its settings once; a record is no longer than the library writes
// it; the restore removes only records added above the last slot the save
// found; the log, if any, lies in the installation, with the discard lines.
std::string WhyOpenRunRefused(ConfigStore& store, const Journal& journal) {
  if (!journal.folders.empty()) return "an open run's journal names folders to remove";
  if (!journal.log_path.empty()) {
    std::string why;
    if (!RunLogToWrite(journal.log_path, &why) && !why.empty()) return "its log: " + why;
  }
  if (!journal.discard_lines.empty() && (journal.log_path.empty() || !AreDiscardLines(journal.discard_lines))) {
    return "its discard lines are not those a run writes";
  }
  if (journal.daemon_qmgr.size() > kNameLength) return "the queue manager of its daemon has too long a name";
  std::map<std::string, std::string> required;  // by folded name
  for (const ListNames* list : {&kQMgrList, &kGroupList, &kConnectionList}) {
    required.emplace(Folded(list->count), list->count);
    required.emplace(Folded(list->last), list->last);
  }
  for (const std::string& setting : SavedSettingNames()) required.emplace(Folded(setting), setting);
  std::set<std::string> named;
  std::map<const ListNames*, uint32_t> saved_last;
  for (const SavedValue& value : journal.values) {
    const std::string folded = Folded(value.name);
    if (!named.insert(folded).second) return "it names the value " + value.name + " twice";
    const ListNames* list = RecordListOf(value.name);
    if (list == nullptr && required.count(folded) == 0 && folded != Folded(kActiveQMgrValue)) {
      return "it names the value " + value.name + ", not a run's";
    }
    if (!value.present) continue;
    const auto type = static_cast<os::RegType>(value.type);
    if (type != os::RegType::String && type != os::RegType::ExpandString && type != os::RegType::Binary &&
        type != os::RegType::Dword) {
      return "the value " + value.name + " has an unknown type";
    }
    if (list != nullptr && (type != os::RegType::Binary || value.data.size() > kMostRecordBytes)) {
      return "the record " + value.name + " is not one the library writes";
    }
    if (list == nullptr && value.data.size() > kMostOtherValueBytes) return "the value " + value.name + " is too long";
    for (const ListNames* counted : {&kQMgrList, &kGroupList, &kConnectionList}) {
      if (folded != Folded(counted->last)) continue;
      if (type != os::RegType::Dword || value.data.size() != 4) return "the counter " + value.name + " is no number";
      uint32_t last = 0;
      std::memcpy(&last, value.data.data(), sizeof last);
      saved_last[counted] = last & 0xFFFF;
    }
  }
  for (const auto& [folded, name] : required) {
    if (named.count(folded) == 0) return "it does not name the value " + name;
  }
  for (const std::string& name : store.key().EnumValues()) {
    const ListNames* list = RecordListOf(name);
    if (list == nullptr || named.count(Folded(name)) != 0) continue;
    const auto slot = SlotOf(*list, name);
    if (slot && *slot <= saved_last[list]) return "it does not hold the record " + name + ", which the run found";
  }
  return "";
}

// Why the journal of a kept run is not one a run writes; "" when it is. It
// names only folders, each that of a queue manager whose record went.
std::string WhyKeptRunRefused(ConfigStore& store, const Journal& journal) {
  if (!journal.values.empty() || !journal.log_path.empty() || !journal.discard_lines.empty() ||
      !journal.definition_file.empty() || journal.may_make_key || journal.daemon || !journal.daemon_qmgr.empty()) {
    return "a kept run's journal names more than folders";
  }
  std::set<std::string> registered;
  ForEachRecord<QueueManagerRecord>(store, true, [&](uint16_t, const QueueManagerRecord& record) {
    const std::string folder = QMgrFolder(store, record);
    if (!folder.empty()) registered.insert(folder.substr(folder.rfind('/') + 1));
    return false;
  });
  for (const std::string& folder : journal.folders) {
    std::string why;
    const auto checked = QMgrFolderToRemove(folder, &why);
    if (!checked) return "the folder " + why;
    if (registered.count(checked->substr(checked->rfind('/') + 1)) != 0) {
      return *checked + " is the folder of a queue manager that is registered";
    }
  }
  return "";
}

// The values the journal keeps: every record slot, the counters and the
// run's settings, missing ones as missing.
std::vector<SavedValue> Snapshot(ConfigStore& store, const std::vector<std::string>& settings) {
  std::vector<SavedValue> values;
  std::vector<std::string> wanted;
  for (const std::string& name : store.key().EnumValues()) {
    if (RecordListOf(name) != nullptr) wanted.push_back(name);
  }
  for (const ListNames* list : {&kQMgrList, &kGroupList, &kConnectionList}) {
    wanted.push_back(list->count);
    wanted.push_back(list->last);
  }
  wanted.push_back(kActiveQMgrValue);
  wanted.insert(wanted.end(), settings.begin(), settings.end());
  for (const std::string& name : wanted) {
    SavedValue value;
    value.name = name;
    if (auto found = store.key().QueryValue(name)) {
      value.present = true;
      value.type = static_cast<uint32_t>(found->type);
      value.data = std::move(found->bytes);
    }
    values.push_back(std::move(value));
  }
  return values;
}

// Puts `value` back as the save found it (removed when it was missing).
void PutBack(os::RegistryKey& key, const SavedValue& value) {
  if (!value.present) {
    key.DeleteValue(value.name);
    return;
  }
  const auto now = key.QueryValue(value.name);
  if (now && static_cast<uint32_t>(now->type) == value.type && now->bytes == value.data) return;
  key.SetValue(value.name, static_cast<os::RegType>(value.type), value.data);
}

// Writes the queue-manager record of `slot` as the restore puts it: straight
// into the key (the restore holds this process's run state, which the
// library's own record writes take).
void PutQMgrRecord(ConfigStore& store, uint16_t slot, const QueueManagerRecord& record) {
  store.key().SetBinary(SlotValueName(kQMgrList, slot),
                        std::string_view(reinterpret_cast<const char*>(&record), sizeof record));
}

// The queue manager of `slot` lists only the channel groups that are there.
void KeepOnlyPresentGroups(ConfigStore& store, uint16_t slot) {
  auto record = ReadSlot<QueueManagerRecord>(store, slot);
  if (!record) return;
  GroupIds ids{};
  for (const uint16_t group : LoadIds(record->ChannelGroupIds)) {
    if (group != 0 && ReadSlot<ChannelGroupRecord>(store, group)) AddId(ids, group);
  }
  StoreIds(record->ChannelGroupIds, ids);
  record->ChannelGroupCount = static_cast<uint16_t>(std::count_if(ids.begin(), ids.end(), [](uint16_t id) {
    return id != 0;
  }));
  PutQMgrRecord(store, slot, *record);
}

// Puts every value back as the journal holds it and removes the record
// slots it does not hold, with the folders of queue managers only those
// name. Repeating it changes nothing more.
void Restore(ConfigStore& store, const Journal& journal) {
  os::RegistryKey& key = store.key();
  std::set<std::string> kept;
  std::set<std::string> kept_folders;
  for (const SavedValue& value : journal.values) {
    kept.insert(Folded(value.name));
    if (RecordListOf(value.name) != &kQMgrList || !value.present) continue;
    if (const auto record = QMgrRecordOf(value.data)) kept_folders.insert(QMgrFolder(store, *record));
  }
  // A queue manager registered since the save that runs now was made and
  // started by another administrator (the run's own daemon was ended
  // first): its record and folder stay, since removing the folder would
  // unlink the store under its kernel.
  std::vector<uint16_t> running;
  for (const std::string& name : key.EnumValues()) {
    const ListNames* list = RecordListOf(name);
    if (list == nullptr || kept.count(Folded(name)) != 0) continue;
    if (list == &kQMgrList) {
      const auto value = key.QueryValue(name);
      const auto record = value ? QMgrRecordOf(value->bytes) : std::nullopt;
      const auto slot = SlotOf(*list, name);
      if (record && record->Deleted == 0 && slot && *slot <= kMaxSlot && qmgr_records::QMgrClaimed(record->Name)) {
        running.push_back(static_cast<uint16_t>(*slot));
        continue;
      }
      const std::string folder = record ? QMgrFolder(store, *record) : std::string();
      if (!folder.empty() && kept_folders.count(folder) == 0) RemoveQMgrFolder(folder);
    }
    key.DeleteValue(name);
  }
  for (const SavedValue& value : journal.values) {
    PutBack(key, value);
  }
  if (!running.empty()) {
    // Counted and within the lists' range again; the channel groups made
    // since the save went with their records.
    const uint16_t highest = *std::max_element(running.begin(), running.end());
    if (store.Read16(kQMgrList.last) < highest) store.Write(kQMgrList.last, highest);
    store.Write(kQMgrList.count, store.Read16(kQMgrList.count) + static_cast<uint32_t>(running.size()));
    for (const uint16_t slot : running) KeepOnlyPresentGroups(store, slot);
  }
  RefreshRunIndex();
}

// The undo list's entries in the order they were written, or why the list
// is not one a run writes: an entry that is not one, a record value the
// library does not write, a value put in twice or removed before it was
// put in. A last entry cut short (the process ended while appending it)
// is dropped: the write it preceded had not started.
std::vector<UndoEntry> DecodeUndo(std::string_view bytes, std::string* why) {
  std::vector<UndoEntry> entries;
  if (bytes.size() < sizeof kUndoMagic || std::memcmp(bytes.data(), kUndoMagic, sizeof kUndoMagic) != 0) {
    *why = "its undo list is not one a run writes";
    return entries;
  }
  std::map<std::string, size_t> at;  // folded name -> entry
  std::string_view rest = bytes.substr(sizeof kUndoMagic);
  while (!rest.empty()) {
    Reader in(rest);
    const std::string kind = in.Text();
    UndoEntry entry;
    entry.name = in.Text();
    if (kind == "before") {
      entry.present = in.Text() == "+";
      if (entry.present) entry.type = static_cast<uint32_t>(in.Number().value_or(0));
      entry.data = in.Text();
    }
    if (!in.ok()) break;
    rest = in.Rest();
    const ListNames* list = RecordListOf(entry.name);
    const std::string folded = Folded(entry.name);
    if (list == nullptr || (kind != "before" && kind != "removed")) {
      *why = "its undo list names the value " + entry.name + ", not a record";
      return {};
    }
    if (kind == "removed") {
      const auto found = at.find(folded);
      if (found == at.end()) {
        *why = "its undo list has " + entry.name + " removed before it was put in";
        return {};
      }
      entries[found->second].removed = true;
      continue;
    }
    if (entry.present && (static_cast<os::RegType>(entry.type) != os::RegType::Binary ||
                          entry.data.size() > kMostRecordBytes)) {
      *why = "the record " + entry.name + " of its undo list is not one the library writes";
      return {};
    }
    if (!at.emplace(folded, entries.size()).second) {
      *why = "its undo list puts in " + entry.name + " twice";
      return {};
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The undo list of the unfinished run. nullopt with an empty `*why` when it
// is not there or cannot be read (every record then goes back as the save
// found it); nullopt with `*why` when it is not one a run writes.
std::optional<std::vector<UndoEntry>> ReadUndo(std::string* why) {
  const auto bytes = ReadJournal(UndoPath(), why, kMostUndoBytes);
  if (!bytes) {
    if (!why->empty()) *why = "its undo list: " + *why;
    return std::nullopt;
  }
  std::vector<UndoEntry> entries = DecodeUndo(*bytes, why);
  if (!why->empty()) return std::nullopt;
  return entries;
}

// The values a journal holds, by folded name.
class SavedValues {
 public:
  explicit SavedValues(const Journal& journal) {
    for (const SavedValue& value : journal.values) by_name_.emplace(Folded(value.name), &value);
  }
  // The value of `name`, or null.
  const SavedValue* Of(std::string_view name) const {
    const auto found = by_name_.find(Folded(name));
    return found == by_name_.end() ? nullptr : found->second;
  }
  // Whether the save found the value `name` there.
  bool Present(std::string_view name) const {
    const SavedValue* value = Of(name);
    return value != nullptr && value->present;
  }

 private:
  std::map<std::string, const SavedValue*> by_name_;
};

uint32_t SavedNumber(const SavedValue* value) {
  uint32_t number = 0;
  if (value != nullptr && value->present && value->data.size() == sizeof number) {
    std::memcpy(&number, value->data.data(), sizeof number);
  }
  return number;
}

// Sets the counter `name` to `number`; one the save found missing stays
// missing while it would count nothing.
void PutCounter(ConfigStore& store, const SavedValue* saved, const char* name, uint32_t number) {
  if ((saved == nullptr || !saved->present) && number == 0) {
    store.key().DeleteValue(name);
  } else if (store.Read(name) != number) {
    store.Write(name, number);
  }
}

// Puts back the records of the undo list and the run's settings, and leaves
// every other record as other programs left it: the counters then count
// what is there, a queue manager put back lists the channel groups that
// other programs added to it meanwhile and no longer those they removed.
// Repeating it changes nothing more.
void RestoreRunsOwn(ConfigStore& store, const Journal& journal, const std::vector<UndoEntry>& undo) {
  os::RegistryKey& key = store.key();
  const SavedValues saved(journal);
  std::set<std::string> undone;
  for (const UndoEntry& entry : undo) undone.insert(Folded(entry.name));
  // The folders that stay: those of the queue-manager records that stay or
  // come back. A folder goes before its record, so that a restore cut
  // short and done again still finds it.
  std::set<std::string> kept_folders;
  for (const std::string& name : key.EnumValues()) {
    if (RecordListOf(name) != &kQMgrList) continue;
    const auto value = key.QueryValue(name);
    const auto record = value ? QMgrRecordOf(value->bytes) : std::nullopt;
    if (record && undone.count(Folded(name)) == 0) kept_folders.insert(QMgrFolder(store, *record));
  }
  for (const UndoEntry& entry : undo) {
    if (!entry.present || RecordListOf(entry.name) != &kQMgrList) continue;
    if (const auto record = QMgrRecordOf(entry.data)) kept_folders.insert(QMgrFolder(store, *record));
  }
  std::vector<uint16_t> put_back_qmgrs;
  std::vector<uint16_t> running;
  for (const UndoEntry& entry : undo) {
    const ListNames* list = RecordListOf(entry.name);
    const auto slot = SlotOf(*list, entry.name);
    const auto now = key.QueryValue(entry.name);
    if (entry.present) {
      // Removed by another program after the run wrote it: it stays removed.
      if (!now && !entry.removed) continue;
      if (!now || static_cast<uint32_t>(now->type) != entry.type || now->bytes != entry.data) {
        key.SetValue(entry.name, static_cast<os::RegType>(entry.type), entry.data);
      }
      if (list == &kQMgrList && slot && *slot <= kMaxSlot) put_back_qmgrs.push_back(static_cast<uint16_t>(*slot));
      continue;
    }
    if (!now) continue;
    if (list == &kQMgrList) {
      // A queue manager the run registered that runs now was started by
      // another administrator (the run's own daemon was ended first): its
      // store is in use, so it stays with its record.
      const auto record = QMgrRecordOf(now->bytes);
      if (record && record->Deleted == 0 && slot && *slot <= kMaxSlot && qmgr_records::QMgrClaimed(record->Name)) {
        running.push_back(static_cast<uint16_t>(*slot));
        continue;
      }
      const std::string folder = record ? QMgrFolder(store, *record) : std::string();
      if (!folder.empty() && kept_folders.count(folder) == 0) RemoveQMgrFolder(folder);
    }
    key.DeleteValue(entry.name);
  }
  for (const SavedValue& value : journal.values) {
    if (RecordListOf(value.name) != nullptr) continue;
    bool counter = false;
    for (const ListNames* list : {&kQMgrList, &kGroupList, &kConnectionList}) {
      counter = counter || SameNameAnyCase(value.name, list->count) || SameNameAnyCase(value.name, list->last);
    }
    if (counter) continue;
    PutBack(key, value);
  }

  // The counters: what the save counted, changed by what other programs
  // added and removed since; the highest slot covers every record there.
  std::set<std::string> present_now;
  for (const std::string& name : key.EnumValues()) {
    if (RecordListOf(name) != nullptr) present_now.insert(Folded(name));
  }
  for (const ListNames* list : {&kQMgrList, &kGroupList, &kConnectionList}) {
    int64_t saved_present = 0;
    for (const SavedValue& value : journal.values) {
      if (value.present && RecordListOf(value.name) == list) ++saved_present;
    }
    int64_t present = 0;
    uint32_t highest = 0;
    for (const std::string& name : present_now) {
      if (RecordListOf(name) != list) continue;
      ++present;
      if (const auto slot = SlotOf(*list, name); slot && *slot <= kMaxSlot) highest = std::max(highest, *slot);
    }
    const SavedValue* count = saved.Of(list->count);
    const SavedValue* last = saved.Of(list->last);
    PutCounter(store, count, list->count,
               static_cast<uint32_t>(std::max<int64_t>(0, SavedNumber(count) + present - saved_present)));
    PutCounter(store, last, list->last, std::max(SavedNumber(last), highest));
  }

  // A channel group another program added to, or removed from, a queue
  // manager that the run had changed.
  for (const uint16_t slot : put_back_qmgrs) {
    auto qmgr = ReadSlot<QueueManagerRecord>(store, slot);
    if (!qmgr) continue;
    GroupIds ids = LoadIds(qmgr->ChannelGroupIds);
    const GroupIds listed = ids;
    for (const uint16_t group : listed) {
      const std::string name = SlotValueName(kGroupList, group);
      if (group != 0 && saved.Present(name) && undone.count(Folded(name)) == 0 &&
          present_now.count(Folded(name)) == 0) {
        RemoveId(ids, group);
      }
    }
    ForEachRecord<ChannelGroupRecord>(store, false, [&](uint16_t group, const ChannelGroupRecord& record) {
      const std::string name = SlotValueName(kGroupList, group);
      if (undone.count(Folded(name)) == 0 && !saved.Present(name) &&
          SameName(record.QMgrName, qmgr->Name) && !HasId(ids, group)) {
        AddId(ids, group);
      }
      return false;
    });
    if (ids == listed) continue;
    StoreIds(qmgr->ChannelGroupIds, ids);
    qmgr->ChannelGroupCount =
        static_cast<uint16_t>(std::count_if(ids.begin(), ids.end(), [](uint16_t id) { return id != 0; }));
    PutQMgrRecord(store, slot, *qmgr);
  }
  for (const uint16_t slot : running) KeepOnlyPresentGroups(store, slot);
  RefreshRunIndex();
}

// Appends the lines to the run's log as the run writes them, never through
// a link and never to a file that is not there.
void AppendToLog(const std::string& path, const std::vector<std::string>& lines) {
  if (path.empty() || lines.empty()) return;
  RunLog log;
  if (!log.OpenExistingToAppend(path)) return;
  log.IndentLines();
  for (const std::string& line : lines) {
    if (!log.Line(line)) break;
  }
  log.Close();
}

// Ends the daemon the unfinished run started, while that one still runs,
// before the restore removes the folder of its queue manager: asked to stop
// the queue manager (the daemon ends with it), and ended when it has not
// within the wait.
void EndRunDaemon(const Journal& journal) {
  if (!journal.daemon || api::ActiveDaemonPid() != static_cast<uint32_t>(journal.daemon.pid) ||
      os::ProcessFromPid(journal.daemon.pid) != journal.daemon) {
    return;
  }
  std::string name48 = journal.daemon_qmgr;
  name48.resize(kNameLength, ' ');
  int32_t cc = YKCC_FAILED, rc = 0;
  lpiStopQM(name48.c_str(), 0, &cc, &rc);
  if (os::WaitForProcess(journal.daemon, kDaemonEndWait) != os::ProcessWait::Ended) {
    lpiStopQMgrProcess(static_cast<uint32_t>(journal.daemon.pid));
  }
}

// Sets the journal aside, and says why in the installation's list of
// refused journals: nothing of it is restored.
void SetAside(const std::string& path, const std::string& why) {
  os::RealFileSystem().Rename(path, path + kDamagedSuffix);
  std::unique_ptr<os::File> list;
  uint64_t size = 0;
  if (!os::OpenRegularFileNoLink(os::HomeDir() + kRefusalsFile, os::OpenMode::kCreate, &list).ok() ||
      !list->Size(&size).ok()) {
    return;
  }
  const os::CalendarTime t = os::UtcTime(os::Now());
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d UTC ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  const std::string line = stamp + path + " set aside as " + path + kDamagedSuffix + ", nothing restored: " + why +
                           "\n";
  list->Write(size, line.data(), line.size());
}

// Why the journal is not one a run writes; "" when it is.
std::string WhyRefused(ConfigStore& store, const Journal& journal) {
  return journal.committed ? WhyKeptRunRefused(store, journal) : WhyOpenRunRefused(store, journal);
}

}  // namespace

void RemoveQMgrFolder(const std::string& folder) {
  std::string why;
  if (const auto checked = QMgrFolderToRemove(folder, &why)) os::RemoveDirectoryFiles(*checked);
}

bool BeginRunJournal(ConfigStore& store, bool fresh, const std::vector<std::string>& settings) {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  if (HoldsRun(run)) {
    if (!fresh) return run.written;
  } else {
    run.lock_fd = TurnLock(run) >= 0 ? std::exchange(run.turn_fd, -1) : TakeRunLock();
    if (run.lock_fd < 0) return false;
    run.installation = os::InstallationTag();
  }
  run.journal = Journal{};
  OpenUndo(run);
  run.journal.values = Snapshot(store, settings);
  run.written = WriteJournal(run.journal);
  // A journal that could not be replaced would restore another run's save.
  if (!run.written) {
    RemoveJournal();
    DropUndo(run);
  }
  return run.written;
}

void NoteRunSlotChange(ConfigStore& store, const ListNames& list, uint32_t slot, bool removal) {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  if (!HoldsRun(run) || !run.written || !run.undo) return;
  const std::string name = SlotValueName(list, slot);
  std::string entry;
  if (run.undone.insert(Folded(name)).second) {
    const auto before = store.key().QueryValue(name);
    PutText(entry, "before");
    PutText(entry, name);
    PutText(entry, before ? "+" : "-");
    if (before) PutText(entry, std::to_string(static_cast<uint32_t>(before->type)));
    PutText(entry, before ? std::string_view(before->bytes) : std::string_view());
  }
  if (removal) {
    PutText(entry, "removed");
    PutText(entry, name);
  }
  if (entry.empty()) return;
  if (run.undo->WriteDurable(run.undo_size, entry.data(), entry.size()).ok()) {
    run.undo_size += entry.size();
    return;
  }
  // Without this entry the list cannot undo the run: every record goes back
  // as the save found it instead.
  run.journal.undo = false;
  WriteJournal(run.journal);
  DropUndo(run);
}

void NoteRunLog(const std::string& definition_file, const std::string& log_path,
                const std::vector<std::string>& discard_lines) {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  if (!HoldsRun(run) || !run.written) return;
  run.journal.definition_file = definition_file;
  // A log outside the installation is not named: the restore writes only
  // inside it.
  std::string why;
  const bool inside = RunLogToWrite(log_path, &why).has_value();
  run.journal.log_path = inside ? log_path : std::string();
  run.journal.discard_lines = inside ? discard_lines : std::vector<std::string>();
  WriteJournal(run.journal);
}

bool MarkRunCommitted(const std::vector<std::string>& folders) {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  if (!HoldsRun(run) || !run.written) return false;
  if (folders.empty()) {
    RemoveJournal();
    DropUndo(run);
    run.written = false;
    return true;
  }
  Journal committed;
  committed.committed = true;
  committed.folders = folders;
  if (!WriteJournal(committed)) return false;
  DropUndo(run);
  return true;
}

void EndRunJournal() {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  // A turn taken for a run that then could not begin its journal.
  if (TurnLock(run) >= 0) {
    close(run.turn_fd);
    run.turn_fd = -1;
  }
  if (!HoldsRun(run)) return;
  if (run.written) RemoveJournal();
  DropUndo(run);
  close(run.lock_fd);
  run.lock_fd = -1;
  run.written = false;
  run.journal = {};
}

void SettleUnfinishedRun(ConfigStore& store) {
  const std::string path = JournalPath();
  if (os::RealFileSystem().Exists(path).error != os::FileError::kNone) return;
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  if (HoldsRun(run)) return;
  // A run that is still open holds the lock; its journal is left alone.
  const int turn = TurnLock(run);
  const int lock = turn >= 0 ? turn : TakeRunLock();
  if (lock < 0) return;
  std::string why;
  const auto bytes = ReadJournal(path, &why);
  const auto journal = bytes ? Decode(*bytes) : std::nullopt;
  if (journal) why = WhyRefused(store, *journal);
  // Without its undo list (not there, or not readable now) every record goes
  // back as the save found it.
  std::optional<std::vector<UndoEntry>> undo;
  if (journal && why.empty() && !journal->committed && journal->undo) undo = ReadUndo(&why);
  auto& files = os::RealFileSystem();
  if (!why.empty() || (bytes && !journal)) {
    // Not a journal this library wrote whole: kept aside for a person to
    // look at, and nothing is restored from it.
    SetAside(path, why.empty() ? "it is not whole" : why);
    files.Rename(UndoPath(), UndoPath() + kDamagedSuffix);
  } else if (journal && journal->committed) {
    for (const std::string& folder : journal->folders) RemoveQMgrFolder(folder);
    RemoveJournal();
    files.Remove(UndoPath());
  } else if (journal) {
    EndRunDaemon(*journal);
    if (undo) {
      RestoreRunsOwn(store, *journal, *undo);
    } else {
      Restore(store, *journal);
    }
    // The run's password was the only secret sealed under the key it made,
    // and it is back as the save found it.
    if (journal->may_make_key) os::RealFileSystem().Remove(ProtectionKeyPath());
    if (const auto log = RunLogToWrite(journal->log_path, &why)) AppendToLog(*log, journal->discard_lines);
    run.discarded.push_back(journal->definition_file);
    RemoveJournal();
    files.Remove(UndoPath());
  }
  if (lock != turn) close(lock);
}

void AwaitRunTurn() {
  OwnRun& run = TheOwnRun();
  {
    std::lock_guard hold(run.lock);
    if (HoldsRun(run) || TurnLock(run) >= 0) return;
  }
  // The wait holds no lock of this process: its other calls go on.
  const int fd = TakeRunLock(true);
  if (fd < 0) return;
  std::lock_guard hold(run.lock);
  if (HoldsRun(run) || TurnLock(run) >= 0) {
    close(fd);
    return;
  }
  run.turn_fd = fd;
  run.turn_installation = os::InstallationTag();
}

void NoteKeyBeforeSeal() {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  if (!HoldsRun(run) || !run.written || run.journal.may_make_key) return;
  if (os::RealFileSystem().Exists(ProtectionKeyPath()).error != os::FileError::kNotFound) return;
  run.journal.may_make_key = true;
  WriteJournal(run.journal);
}

void NoteRunDaemon(const os::ProcessId& daemon, const std::string& qmgr) {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  if (!HoldsRun(run) || !run.written) return;
  run.journal.daemon = daemon;
  run.journal.daemon_qmgr = qmgr;
  WriteJournal(run.journal);
}

void SettleUnfinishedRun() { ConfigStore store; }

std::vector<std::string> TakeDiscardedRuns() {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  return std::exchange(run.discarded, {});
}

void SetRunPointHookForTests(void (*hook)(const char* point)) { point_hook = hook; }

void RunPoint(const char* point) {
  if (const auto hook = point_hook.load()) hook(point);
}

}  // namespace yk::config
