// The registry store: one SQLite database per installation.
//
//   keys(folded PRIMARY KEY, path, parent)      one row per key, root = ''
//   vals(key, folded, name, type, data)         one row per value
//
// `folded` columns hold the lower-cased path or name, the lookup key; the
// others keep the case of creation. Each call runs in one transaction, so
// a write is atomic; the write-ahead log lets readers go on while one
// process writes, and writers take turns (busy time-out and retries).
#include "lib/os/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "lib/os/installation.h"

namespace yk::os {
namespace {

constexpr size_t kMaxNameLength = 16383;
constexpr size_t kMaxKeyPathLength = 32767;
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxDataLength = 1 << 20;
constexpr int kBusyTimeoutMs = 30000;

std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Checks a key path and drops trailing backslashes; false for a bad path.
bool NormalizePath(std::string_view path, std::string* out) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.size() > kMaxKeyPathLength) return false;
  if (!path.empty() && path.front() == '\\') return false;
  size_t start = 0;
  while (!path.empty()) {
    size_t end = std::min(path.find('\\', start), path.size());
    if (end == start || end - start > kMaxKeyNameLength) return false;  // empty or long key name
    if (end == path.size()) break;
    start = end + 1;
  }
  if (path.find('\0') != std::string_view::npos) return false;
  *out = std::string(path);
  return true;
}

std::string ParentOf(const std::string& path) {
  auto slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool ValidName(std::string_view name) {
  return name.size() <= kMaxNameLength && name.find('\0') == std::string_view::npos;
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return ok_; }
  Statement& Text(int index, std::string_view text) {
    ok_ = ok_ && sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
                     SQLITE_OK;
    return *this;
  }
  Statement& Blob(int index, std::string_view bytes) {
    ok_ = ok_ && sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) ==
                     SQLITE_OK;
    return *this;
  }
  Statement& Int(int index, int64_t value) {
    ok_ = ok_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  std::string ColumnText(int column) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p != nullptr ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  std::string ColumnBlob(int column) const {
    auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return p != nullptr ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  int64_t ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The process's connection to the installation's store. One connection per
// process, used under `lock`; reopened when the installation changes.
struct Store {
  std::mutex lock;
  sqlite3* db = nullptr;
  std::string path;
};

Store& TheStore() {
  static auto* store = new Store;  // used until the process ends
  return *store;
}

bool AddKeyChain(sqlite3* db, const std::string& path, bool* created_last) {
  // Every ancestor first, so each key row has its parent.
  size_t pos = 0;
  for (;;) {
    size_t end = path.find('\\', pos);
    std::string prefix = end == std::string::npos ? path : path.substr(0, end);
    Statement insert(db, "INSERT OR IGNORE INTO keys(folded, path, parent) VALUES(?1, ?2, ?3)");
    insert.Text(1, Fold(prefix)).Text(2, prefix).Text(3, Fold(ParentOf(prefix)));
    if (insert.Step() != SQLITE_DONE) return false;
    if (end == std::string::npos) {
      if (created_last != nullptr) *created_last = sqlite3_changes(db) > 0;
      return true;
    }
    pos = end + 1;
  }
}

bool AddInstallerValue(sqlite3* db, const std::string& key, std::string_view name, RegType type,
                       std::string_view data) {
  Statement insert(db, "INSERT OR IGNORE INTO vals(key, folded, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
  insert.Text(1, Fold(key)).Text(2, Fold(name)).Text(3, name).Int(4, static_cast<int>(type)).Blob(5, data);
  return insert.Step() == SQLITE_DONE;
}

bool SetStringValue(sqlite3* db, const std::string& key, std::string_view name, std::string_view text) {
  std::string data(text);
  data.push_back('\0');
  return AddInstallerValue(db, key, name, RegType::String, data);
}

bool Busy(sqlite3* db) {
  int code = sqlite3_errcode(db) & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Runs `body` (returning RegStatus) in a transaction: a write transaction
// taken up front (BEGIN IMMEDIATE, so no later lock upgrade can fail), or a
// read transaction. SQLite answers some conflicts between processes with
// SQLITE_BUSY at once instead of waiting; those are retried until the
// time-out, so a concurrent writer never makes a write fail.
template <typename Body>
RegStatus InTransaction(sqlite3* db, bool write, Body body) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    RegStatus status = RegStatus::Failed;
    bool busy;
    if (!Exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN")) {
      busy = Busy(db);
    } else {
      status = body();
      busy = status == RegStatus::Failed && Busy(db);
      if (status == RegStatus::Ok && !Exec(db, "COMMIT")) {
        status = RegStatus::Failed;
        busy = Busy(db);
      }
      if (sqlite3_get_autocommit(db) == 0) Exec(db, "ROLLBACK");
    }
    if (!busy || std::chrono::steady_clock::now() >= deadline) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Creates the schema and the installer's values the first time the store is
// used; the version number in the database says whether that was done.
RegStatus Initialize(sqlite3* db) {
  int64_t version = -1;
  {
    Statement read_version(db, "PRAGMA user_version");
    if (read_version.Step() == SQLITE_ROW) version = read_version.ColumnInt(0);
  }
  std::string product(kProductKey);
  // Version 2 added the installed language; a store of version 1 gets it
  // where it is missing.
  if (version == 1) {
    bool ok = AddKeyChain(db, product, nullptr) && SetStringValue(db, product, "chLanguage", kInstallerLanguage) &&
              Exec(db, "PRAGMA user_version = 2");
    return ok ? RegStatus::Ok : RegStatus::Failed;
  }
  if (version != 0) return version > 0 ? RegStatus::Ok : RegStatus::Failed;
  MakeOwnerOnlyDirectory(HomeDir() + "/data");
  bool ok = Exec(db,
                 "CREATE TABLE IF NOT EXISTS keys(folded TEXT PRIMARY KEY, path TEXT NOT NULL, parent TEXT);"
                 "CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent);"
                 "CREATE TABLE IF NOT EXISTS vals(key TEXT NOT NULL, folded TEXT NOT NULL, name TEXT NOT NULL,"
                 " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, folded));"
                 "INSERT OR IGNORE INTO keys(folded, path, parent) VALUES('', '', NULL);") &&
            AddKeyChain(db, product, nullptr) && SetStringValue(db, product, "BaseDir", HomeDir() + "/") &&
            SetStringValue(db, product, "DataDir", HomeDir() + "/data/") &&
            AddInstallerValue(db, product, "NewInstall", RegType::Dword, std::string_view("\1\0\0\0", 4)) &&
            SetStringValue(db, product, "chLanguage", kInstallerLanguage) && Exec(db, "PRAGMA user_version = 2");
  return ok ? RegStatus::Ok : RegStatus::Failed;
}

sqlite3* Connect(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Switching to the write-ahead log needs the database to itself for a
  // moment; another process opening it at the same time makes that fail
  // at once, so it is retried like any busy write.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    Statement mode(db, "PRAGMA journal_mode = WAL");
    const int step = mode.Step();
    if (step == SQLITE_ROW && mode.ColumnText(0) == "wal") break;
    // Only a database in use is worth waiting for (the old mode comes back,
    // or busy): a file that is not a database fails the same way each time.
    if ((step != SQLITE_ROW && !Busy(db)) || std::chrono::steady_clock::now() >= deadline) {
      sqlite3_close_v2(db);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!Exec(db, "PRAGMA synchronous = NORMAL") ||
      InTransaction(db, true, [&] { return Initialize(db); }) != RegStatus::Ok) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

// Returns the open store (its lock held by the caller), or nullptr.
sqlite3* OpenStore(Store& store) {
  std::string path = RegistryStorePath(HomeDir());
  if (store.db != nullptr && store.path == path) return store.db;
  if (store.db != nullptr) {
    sqlite3_close_v2(store.db);
    store.db = nullptr;
  }
  // Never in an installation that another user could have swapped files in.
  if (!InstallationProblem().empty()) return nullptr;
  // Created owner-only here; SQLite gives its journal files the same mode.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  close(fd);
  store.db = Connect(path);
  store.path = path;
  return store.db;
}

// Runs `body(db)` in a transaction on the store's connection, under the
// process lock.
template <typename Body>
RegStatus WithStore(bool write, Body body) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.lock);
  sqlite3* db = OpenStore(store);
  if (db == nullptr) return RegStatus::Failed;
  return InTransaction(db, write, [&] { return body(db); });
}

void Report(RegStatus* out, RegStatus status) {
  if (out != nullptr) *out = status;
}

}  // namespace

std::string RegistryStorePath(const std::string& home) { return home + "/registry.db"; }

bool HoldsInstallation(const std::string& home) {
  struct stat st;
  return lstat(RegistryStorePath(home).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<uint64_t> RegistryVersion() {
  std::optional<uint64_t> version;
  const RegStatus status = WithStore(false, [&](sqlite3* db) {
    // Changes only when another connection, and so another process, has
    // committed (one connection per process).
    Statement read(db, "PRAGMA data_version");
    if (read.Step() != SQLITE_ROW) return RegStatus::Failed;
    version = static_cast<uint64_t>(read.ColumnInt(0));
    return RegStatus::Ok;
  });
  if (status != RegStatus::Ok) return std::nullopt;
  return version;
}

RegistryKey RegistryKey::Open(std::string_view path, RegAccess access) {
  RegistryKey key;
  std::string normalized;
  if (!NormalizePath(path, &normalized)) {
    key.status_ = RegStatus::InvalidParameter;
    return key;
  }
  key.status_ = WithStore(false, [&](sqlite3* db) {
    Statement find(db, "SELECT path FROM keys WHERE folded = ?1");
    find.Text(1, Fold(normalized));
    int rc = find.Step();
    if (rc == SQLITE_DONE) return RegStatus::NotFound;
    if (rc != SQLITE_ROW) return RegStatus::Failed;
    key.path_ = find.ColumnText(0);
    return RegStatus::Ok;
  });
  key.folded_ = Fold(normalized);
  key.access_ = access;
  return key;
}

RegistryKey RegistryKey::Create(std::string_view path) {
  RegistryKey key;
  std::string normalized;
  if (!NormalizePath(path, &normalized)) {
    key.status_ = RegStatus::InvalidParameter;
    return key;
  }
  key.status_ = WithStore(true, [&](sqlite3* db) {
    bool ok = normalized.empty() || AddKeyChain(db, normalized, &key.created_);
    Statement find(db, "SELECT path FROM keys WHERE folded = ?1");
    find.Text(1, Fold(normalized));
    ok = ok && find.Step() == SQLITE_ROW;
    if (ok) key.path_ = find.ColumnText(0);
    return ok ? RegStatus::Ok : RegStatus::Failed;
  });
  key.folded_ = Fold(normalized);
  key.access_ = RegAccess::ReadWrite;
  return key;
}

RegStatus RegistryKey::DeleteKey(std::string_view path) {
  std::string normalized;
  if (!NormalizePath(path, &normalized)) return RegStatus::InvalidParameter;
  if (normalized.empty()) return RegStatus::AccessDenied;  // the root stays
  std::string folded = Fold(normalized);
  return WithStore(true, [&](sqlite3* db) {
    RegStatus status = RegStatus::Ok;
    {
      Statement exists(db, "SELECT 1 FROM keys WHERE folded = ?1");
      exists.Text(1, folded);
      Statement children(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
      children.Text(1, folded);
      int found = exists.Step();
      int child = found == SQLITE_ROW ? children.Step() : SQLITE_DONE;
      if (found == SQLITE_DONE) {
        status = RegStatus::NotFound;
      } else if (found != SQLITE_ROW || (child != SQLITE_ROW && child != SQLITE_DONE)) {
        status = RegStatus::Failed;
      } else if (child == SQLITE_ROW) {
        status = RegStatus::AccessDenied;
      } else {
        Statement drop_values(db, "DELETE FROM vals WHERE key = ?1");
        drop_values.Text(1, folded);
        Statement drop_key(db, "DELETE FROM keys WHERE folded = ?1");
        drop_key.Text(1, folded);
        if (drop_values.Step() != SQLITE_DONE || drop_key.Step() != SQLITE_DONE) status = RegStatus::Failed;
      }
    }
    return status;
  });
}

std::optional<RegValue> RegistryKey::QueryValue(std::string_view name, RegStatus* status) const {
  if (status_ != RegStatus::Ok) {
    Report(status, RegStatus::InvalidParameter);
    return std::nullopt;
  }
  if (!ValidName(name)) {
    Report(status, RegStatus::InvalidParameter);
    return std::nullopt;
  }
  std::optional<RegValue> value;
  RegStatus result = WithStore(false, [&](sqlite3* db) {
    Statement find(db, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
    find.Text(1, folded_).Text(2, Fold(name));
    int rc = find.Step();
    if (rc == SQLITE_DONE) return RegStatus::NotFound;
    if (rc != SQLITE_ROW) return RegStatus::Failed;
    value = RegValue{static_cast<RegType>(find.ColumnInt(0)), find.ColumnBlob(1)};
    return RegStatus::Ok;
  });
  Report(status, result);
  return value;
}

std::optional<std::string> RegistryKey::QueryString(std::string_view name, RegStatus* status) const {
  auto value = QueryValue(name, status);
  if (!value) return std::nullopt;
  if (value->type != RegType::String && value->type != RegType::ExpandString) {
    Report(status, RegStatus::NotFound);
    return std::nullopt;
  }
  std::string text = std::move(value->bytes);
  auto nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

std::optional<std::string> RegistryKey::QueryStoredPath(std::string_view name, std::string* problem) const {
  std::optional<std::string> text = QueryString(name);
  if (!text) return std::nullopt;
  std::string why = StoredPathProblem(*text);
  if (why.empty()) return text;
  if (problem != nullptr) *problem = "\"" + std::string(name) + "\" " + std::move(why);
  return std::nullopt;
}

std::optional<uint32_t> RegistryKey::QueryDword(std::string_view name, RegStatus* status) const {
  auto value = QueryValue(name, status);
  if (!value) return std::nullopt;
  if (value->type != RegType::Dword || value->bytes.size() != 4) {
    Report(status, RegStatus::NotFound);
    return std::nullopt;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(value->bytes.data());
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

RegStatus RegistryKey::SetValue(std::string_view name, RegType type, std::string_view bytes) {
  if (status_ != RegStatus::Ok) return RegStatus::InvalidParameter;
  if (access_ != RegAccess::ReadWrite) return RegStatus::AccessDenied;
  if (!ValidName(name) || bytes.size() > kMaxDataLength) return RegStatus::InvalidParameter;
  return WithStore(true, [&](sqlite3* db) {
    // The value is written only while its key exists, and an existing
    // value keeps the case of its name.
    Statement upsert(db,
                     "INSERT INTO vals(key, folded, name, type, data)"
                     " SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS(SELECT 1 FROM keys WHERE folded = ?1)"
                     " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    upsert.Text(1, folded_).Text(2, Fold(name)).Text(3, name).Int(4, static_cast<int64_t>(type)).Blob(5, bytes);
    if (upsert.Step() != SQLITE_DONE) return RegStatus::Failed;
    return sqlite3_changes(db) > 0 ? RegStatus::Ok : RegStatus::NotFound;
  });
}

RegStatus RegistryKey::SetString(std::string_view name, std::string_view text) {
  std::string data(text);
  data.push_back('\0');
  return SetValue(name, RegType::String, data);
}

RegStatus RegistryKey::SetExpandString(std::string_view name, std::string_view text) {
  std::string data(text);
  data.push_back('\0');
  return SetValue(name, RegType::ExpandString, data);
}

RegStatus RegistryKey::SetDword(std::string_view name, uint32_t value) {
  char bytes[4] = {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
                   static_cast<char>((value >> 16) & 0xff), static_cast<char>((value >> 24) & 0xff)};
  return SetValue(name, RegType::Dword, std::string_view(bytes, 4));
}

RegStatus RegistryKey::SetBinary(std::string_view name, std::string_view bytes) {
  return SetValue(name, RegType::Binary, bytes);
}

RegStatus RegistryKey::DeleteValue(std::string_view name) {
  if (status_ != RegStatus::Ok) return RegStatus::InvalidParameter;
  if (access_ != RegAccess::ReadWrite) return RegStatus::AccessDenied;
  if (!ValidName(name)) return RegStatus::InvalidParameter;
  return WithStore(true, [&](sqlite3* db) {
    Statement drop(db, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    drop.Text(1, folded_).Text(2, Fold(name));
    if (drop.Step() != SQLITE_DONE) return RegStatus::Failed;
    return sqlite3_changes(db) > 0 ? RegStatus::Ok : RegStatus::NotFound;
  });
}

namespace {

// Runs a listing query with the key's folded path as ?1 and collects its
// first column; of key paths only the last component.
std::vector<std::string> ListNames(const char* sql, const std::string& folded, bool key_paths,
                                   RegStatus* status) {
  std::vector<std::string> names;
  Report(status, WithStore(false, [&](sqlite3* db) {
           names.clear();  // the body runs again when a busy store is retried
           Statement list(db, sql);
           list.Text(1, folded);
           int rc;
           while ((rc = list.Step()) == SQLITE_ROW) {
             std::string path = list.ColumnText(0);
             auto slash = key_paths ? path.rfind('\\') : std::string::npos;
             names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
           }
           return rc == SQLITE_DONE ? RegStatus::Ok : RegStatus::Failed;
         }));
  return names;
}

}  // namespace

std::vector<std::string> RegistryKey::EnumValues(RegStatus* status) const {
  if (status_ != RegStatus::Ok) {
    Report(status, RegStatus::InvalidParameter);
    return {};
  }
  return ListNames("SELECT name FROM vals WHERE key = ?1 ORDER BY folded", folded_, false, status);
}

std::vector<std::string> RegistryKey::EnumSubkeys(RegStatus* status) const {
  if (status_ != RegStatus::Ok) {
    Report(status, RegStatus::InvalidParameter);
    return {};
  }
  return ListNames("SELECT path FROM keys WHERE parent = ?1 ORDER BY folded", folded_, true, status);
}

}  // namespace yk::os
