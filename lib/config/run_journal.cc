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
#include <mutex>
#include <set>
#include <utility>

#include "lib/os/directory.h"
#include "lib/os/file_system.h"
#include "lib/os/installation.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::config {
namespace {

constexpr char kMagic[] = "YKDRUN1";  // with its NUL, the first 8 bytes
constexpr char kEnd[] = "END";        // the last field: the journal is whole
constexpr char kJournalFile[] = "/definition-run.journal";
constexpr char kLockFile[] = "/definition-run.lock";

std::string JournalPath() { return os::HomeDir() + kJournalFile; }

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
  PutText(out, kEnd);
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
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
  // A decimal number of at most 9 digits.
  std::optional<uint32_t> Number() {
    const std::string text = Text();
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
      Fail();
      return std::nullopt;
    }
    return static_cast<uint32_t>(std::stoul(text));
  }
  size_t Count() { return Number().value_or(0); }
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
    if (value.present) value.type = in.Number().value_or(0);
    value.data = in.Text();
    journal.values.push_back(std::move(value));
  }
  journal.folders = in.List();
  if (!in.ok() || (state != "open" && state != "committed") || in.Text() != kEnd) return std::nullopt;
  return journal;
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

// The run lock, taken without waiting; -1 when another process holds it or
// the lock file cannot be opened.
int TakeRunLock() {
  const std::string path = os::RunDir() + kLockFile;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What this process holds of its own open run.
struct OwnRun {
  std::mutex lock;
  int lock_fd = -1;          // the run lock, while a run of this process is open
  std::string installation;  // the installation of that run
  bool written = false;      // its journal is on the disk
  Journal journal;
  std::vector<std::string> discarded;
};

OwnRun& TheOwnRun() {
  static auto* run = new OwnRun;  // used until the process ends
  return *run;
}

std::atomic<void (*)(const char*)> point_hook{nullptr};

// Whether this process has a run open in the current installation. One of
// another installation (a test switched YKHOME) is let go.
bool HoldsRun(OwnRun& run) {
  if (run.lock_fd < 0) return false;
  if (run.installation == os::InstallationTag()) return true;
  close(run.lock_fd);
  run.lock_fd = -1;
  run.written = false;
  run.journal = {};
  return false;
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
  for (const std::string& name : key.EnumValues()) {
    const ListNames* list = RecordListOf(name);
    if (list == nullptr || kept.count(Folded(name)) != 0) continue;
    if (list == &kQMgrList) {
      const auto value = key.QueryValue(name);
      const auto record = value ? QMgrRecordOf(value->bytes) : std::nullopt;
      const std::string folder = record ? QMgrFolder(store, *record) : std::string();
      if (!folder.empty() && kept_folders.count(folder) == 0) os::RemoveDirectoryFiles(folder);
    }
    key.DeleteValue(name);
  }
  for (const SavedValue& value : journal.values) {
    if (!value.present) {
      key.DeleteValue(value.name);
      continue;
    }
    const auto now = key.QueryValue(value.name);
    if (now && static_cast<uint32_t>(now->type) == value.type && now->bytes == value.data) continue;
    key.SetValue(value.name, static_cast<os::RegType>(value.type), value.data);
  }
  RefreshRunIndex();
}

void AppendToLog(const std::string& path, const std::vector<std::string>& lines) {
  if (path.empty() || lines.empty()) return;
  RunLog log;
  if (!log.OpenToAppend(path)) return;
  log.IndentLines();
  for (const std::string& line : lines) log.Line(line);
  log.Close();
}

}  // namespace

bool BeginRunJournal(ConfigStore& store, bool fresh, const std::vector<std::string>& settings) {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  if (HoldsRun(run)) {
    if (!fresh) return run.written;
  } else {
    run.lock_fd = TakeRunLock();
    if (run.lock_fd < 0) return false;
    run.installation = os::InstallationTag();
  }
  run.journal = Journal{};
  run.journal.values = Snapshot(store, settings);
  run.written = WriteJournal(run.journal);
  // A journal that could not be replaced would restore another run's save.
  if (!run.written) RemoveJournal();
  return run.written;
}

void NoteRunLog(const std::string& definition_file, const std::string& log_path,
                const std::vector<std::string>& discard_lines) {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  if (!HoldsRun(run) || !run.written) return;
  run.journal.definition_file = definition_file;
  run.journal.log_path = log_path;
  run.journal.discard_lines = discard_lines;
  WriteJournal(run.journal);
}

bool MarkRunCommitted(const std::vector<std::string>& folders) {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  if (!HoldsRun(run) || !run.written) return false;
  if (folders.empty()) {
    RemoveJournal();
    run.written = false;
    return true;
  }
  Journal committed;
  committed.committed = true;
  committed.folders = folders;
  return WriteJournal(committed);
}

void EndRunJournal() {
  OwnRun& run = TheOwnRun();
  std::lock_guard hold(run.lock);
  if (!HoldsRun(run)) return;
  if (run.written) RemoveJournal();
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
  const int lock = TakeRunLock();
  if (lock < 0) return;
  if (const auto bytes = ReadWholeFile(path)) {
    if (const auto journal = Decode(*bytes)) {
      if (journal->committed) {
        for (const std::string& folder : journal->folders) os::RemoveDirectoryFiles(folder);
      } else {
        Restore(store, *journal);
        AppendToLog(journal->log_path, journal->discard_lines);
        run.discarded.push_back(journal->definition_file);
      }
      RemoveJournal();
    } else {
      // Not a journal this library wrote whole: kept aside for a person to
      // look at, and nothing is restored from it.
      os::RealFileSystem().Rename(path, path + ".damaged");
    }
  }
  close(lock);
}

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
