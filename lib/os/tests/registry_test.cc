/*
 * Tests the registry, a tree of keys with typed values that is kept in the SQLite file registry.db
 * under home(). Tests reach it through RegistryKey handles, whose calls report a RegStatus, and go
 * around them to the file itself where they need an older or a broken store. Child roles open the
 * same store from other processes, which shows upgrades, concurrent writes and version changes
 * that one process alone could not. Names are matched without regard to case, while the spelling
 * first stored is kept.
 */
#include "lib/os/registry.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/os/file_system.h"
#include "lib/os/installation.h"
#include "testing/yk_testing.h"

namespace {

using yk::os::RegAccess;
using yk::os::RegistryKey;
using yk::os::RegStatus;
using yk::os::RegType;

// The tests and the write_values role share this key, so that writers in several processes meet in
// one place.
constexpr const char* kKey = "SOFTWARE\\Tessaly\\Test";

// Writes argv[2] values "w<argv[1]>_<n>" into kKey, each its own write.
YK_CHILD_ROLE(write_values) {
  // Create also opens a key that already exists, so it does not matter which writer comes first.
  auto key = RegistryKey::Create(kKey);
  if (!key) return 2;
  int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    std::string name = std::string("w") + argv[1] + "_" + std::to_string(i);
    // Stops at the first write that fails; code 3 tells this from a key that could not be opened
    // (2).
    if (key.SetDword(name, static_cast<uint32_t>(i)) != RegStatus::Ok) return 3;
  }
  return 0;
}

// Exits 0 when the product key's "chLanguage" is argv[1].
YK_CHILD_ROLE(read_language) {
  auto key = RegistryKey::Open(yk::os::kProductKey);
  // A missing key and a missing value both give 1, since an empty result never equals a string.
  return key && key.QueryString("chLanguage") == std::string(argv[1]) ? 0 : 1;
}

// Gives each test an installation of its own, plus a way to set back the version number of its
// store.
class RegistryTest : public yk::testing::InstallationTest {
 protected:
  // Makes the store look as a version-1 store left it.
  void MarkStoreVersion1() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home() + "/registry.db").c_str(), &db), SQLITE_OK);
    // user_version is a number in the database header that SQLite leaves to the application. Only
    // this number changes; keys and values stay as they are, so a test must itself remove what an
    // older store would lack.
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
};

TEST_F(RegistryTest, FirstUseCreatesTheProductKeyWithTheInstallersValues) {
  // Open, not Create: the key must be there without anyone having made it.
  auto key = RegistryKey::Open(yk::os::kProductKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key.QueryString("BaseDir"), home() + "/");
  EXPECT_EQ(key.QueryString("DataDir"), home() + "/data/");
  EXPECT_EQ(key.QueryDword("NewInstall"), 1u);
  EXPECT_EQ(key.QueryString("chLanguage"), "E");
  struct stat st;
  ASSERT_EQ(stat((home() + "/data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // SQLite keeps recent changes in the -wal file, so the side files need the same mode as the
  // database. They normally exist only while a connection is open, so they are checked while this
  // process still uses the store.
  for (const char* file : {"/registry.db", "/registry.db-wal", "/registry.db-shm"}) {
    ASSERT_EQ(stat((home() + file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  // The installer's values are raw strings with their terminator.
  EXPECT_EQ(key.QueryValue("datadir")->bytes, home() + "/data/" + std::string(1, '\0'));
}

// The installed language came with a later store version: an older store
// gets it where it is missing and keeps one that is there.
TEST_F(RegistryTest, AnOlderStoreGainsTheLanguageWhereItIsMissing) {
  auto key = RegistryKey::Open(yk::os::kProductKey, RegAccess::ReadWrite);
  ASSERT_TRUE(key);
  ASSERT_EQ(key.DeleteValue("chLanguage"), RegStatus::Ok);
  MarkStoreVersion1();
  // Read by a new process, which has to open the store afresh and so meets the old version number.
  EXPECT_EQ(yk::testing::Child::StartRole("read_language", {"E"}).Wait(), 0);

  // "F" differs from the "E" a new store gets, so a value that was overwritten would be noticed.
  ASSERT_EQ(key.SetString("chLanguage", "F"), RegStatus::Ok);
  MarkStoreVersion1();
  EXPECT_EQ(yk::testing::Child::StartRole("read_language", {"F"}).Wait(), 0);
}

// A registry file that is not a database fails every access at once; only a
// busy database is waited for (up to 30 s), so the bound below is far from
// the time a machine under load needs and far below the busy wait.
TEST_F(RegistryTest, AFileThatIsNotADatabaseFailsAtOnce) {
  std::string noise(65536, '\0');
  // A fixed seed gives the same bytes in every run.
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after a few steps.
    c = static_cast<char>(x >> 24);
  }
  {
    // The inner block destroys the File before the registry is used.
    std::unique_ptr<yk::os::File> file;
    ASSERT_TRUE(yk::os::RealFileSystem()
                    .Open(home() + "/registry.db", yk::os::OpenMode::kCreate, yk::os::AccessHint::kNormal, &file)
                    .ok());
    ASSERT_TRUE(file->Write(0, noise.data(), noise.size()).ok());
  }
  const auto started = std::chrono::steady_clock::now();
  // Six accesses in all. A single one that waited the full 30 s would already break the bound of
  // 20 s.
  for (int access = 0; access < 3; ++access) {
    EXPECT_FALSE(RegistryKey::Open(yk::os::kProductKey));
    EXPECT_NE(RegistryKey::Create(kKey).SetDword("x", 1), RegStatus::Ok);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
  auto key = RegistryKey::Create(kKey);
  ASSERT_TRUE(key);
  EXPECT_TRUE(key.created());
  EXPECT_EQ(key.SetString("Text", "hello world"), RegStatus::Ok);
  EXPECT_EQ(key.SetExpandString("Expand", "%PATH%\\x"), RegStatus::Ok);
  EXPECT_EQ(key.SetDword("Number", 0x12345678), RegStatus::Ok);
  // The length is given because the data begins with a zero byte, where a plain literal would end.
  EXPECT_EQ(key.SetBinary("Blob", std::string("\0\1\2\xff", 4)), RegStatus::Ok);

  struct Case {
    const char* name;
    RegType type;
    std::string bytes;
  };
  // Strings are stored with their terminator, so "hello world" takes 11 + 1 = 12 bytes. A number
  // is stored with its lowest byte first: 0x12345678 becomes 78 56 34 12.
  const Case cases[] = {
      {"Text", RegType::String, std::string("hello world\0", 12)},
      {"Expand", RegType::ExpandString, std::string("%PATH%\\x\0", 9)},
      {"Number", RegType::Dword, std::string("\x78\x56\x34\x12", 4)},
      {"Blob", RegType::Binary, std::string("\0\1\2\xff", 4)},
  };
  // A second handle reads what the first one wrote.
  auto reopened = RegistryKey::Open(kKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = reopened.QueryValue(c.name);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->bytes, c.bytes);
  }
  EXPECT_EQ(reopened.QueryString("Expand"), "%PATH%\\x");  // not expanded
  EXPECT_EQ(reopened.QueryDword("Number"), 0x12345678u);

  RegStatus status = RegStatus::Ok;
  EXPECT_FALSE(reopened.QueryDword("Text", &status));
  // A value of another type is reported just like a missing one.
  EXPECT_EQ(status, RegStatus::NotFound);
  EXPECT_FALSE(reopened.QueryString("Missing", &status));
  EXPECT_EQ(status, RegStatus::NotFound);

  EXPECT_EQ(key.SetDword("Number", 7), RegStatus::Ok);  // overwrite
  // The handle was opened before the overwrite and still sees the new value.
  EXPECT_EQ(reopened.QueryDword("Number"), 7u);
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirCase) {
  auto key = RegistryKey::Create("SOFTWARE\\Tessaly\\MixedCase\\Sub");
  ASSERT_TRUE(key);
  EXPECT_EQ(key.SetString("ValueName", "v"), RegStatus::Ok);
  EXPECT_EQ(key.SetString("VALUENAME", "w"), RegStatus::Ok);  // the same value

  // One trailing backslash is accepted, and path() gives the stored spelling without it.
  auto lower = RegistryKey::Open("software\\tessaly\\mixedcase\\SUB\\");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower.path(), "SOFTWARE\\Tessaly\\MixedCase\\Sub");
  EXPECT_EQ(lower.QueryString("valuename"), "w");
  // The second write replaced the data but not the name: one value is left, spelled as it was
  // first written.
  EXPECT_EQ(lower.EnumValues(), std::vector<std::string>{"ValueName"});

  auto parent = RegistryKey::Open("SOFTWARE\\TESSALY");
  RegistryKey::Create("SOFTWARE\\Tessaly\\another");
  // Only direct subkeys are listed, so "Sub" is absent, while "MixedCase" came into being as its
  // parent. The order ignores case: by plain bytes "another" would come last.
  EXPECT_EQ(parent.EnumSubkeys(), (std::vector<std::string>{"another", "MixedCase", "Yarkon for Windows"}));
  EXPECT_FALSE(RegistryKey::Create("software\\TESSALY\\mixedcase").created());
}

TEST_F(RegistryTest, ReadOnlyKeysRefuseWrites) {
  ASSERT_TRUE(RegistryKey::Create(kKey));
  auto key = RegistryKey::Open(kKey, RegAccess::Read);
  ASSERT_TRUE(key);
  EXPECT_EQ(key.SetString("x", "y"), RegStatus::AccessDenied);
  EXPECT_EQ(key.SetDword("x", 1), RegStatus::AccessDenied);
  // There is no value "x" yet, so access is checked before existence; otherwise this would be
  // NotFound.
  EXPECT_EQ(key.DeleteValue("x"), RegStatus::AccessDenied);
  EXPECT_TRUE(key.EnumValues().empty());

  auto writable = RegistryKey::Open(kKey, RegAccess::ReadWrite);
  EXPECT_EQ(writable.SetString("x", "y"), RegStatus::Ok);
  EXPECT_EQ(writable.DeleteValue("X"), RegStatus::Ok);
  // The delete of "X" already removed "x".
  EXPECT_EQ(writable.DeleteValue("x"), RegStatus::NotFound);
}

TEST_F(RegistryTest, DeletingKeys) {
  // Creates the missing parent "Gone" as well, which the next delete needs.
  auto key = RegistryKey::Create("SOFTWARE\\Gone\\Child");
  ASSERT_TRUE(key);
  EXPECT_EQ(key.SetString("v", "1"), RegStatus::Ok);
  EXPECT_EQ(RegistryKey::DeleteKey("SOFTWARE\\Gone"), RegStatus::AccessDenied);  // has a subkey
  EXPECT_EQ(RegistryKey::DeleteKey("software\\gone\\child"), RegStatus::Ok);
  EXPECT_EQ(RegistryKey::Open("SOFTWARE\\Gone\\Child").status(), RegStatus::NotFound);
  EXPECT_EQ(RegistryKey::DeleteKey("SOFTWARE\\Gone\\Child"), RegStatus::NotFound);
  // A handle to the deleted key writes nothing, and a new key of that name
  // starts without the old values.
  EXPECT_EQ(key.SetString("v", "2"), RegStatus::NotFound);
  auto again = RegistryKey::Create("SOFTWARE\\Gone\\Child");
  EXPECT_TRUE(again.EnumValues().empty());
  EXPECT_EQ(RegistryKey::DeleteKey(""), RegStatus::AccessDenied);
}

TEST_F(RegistryTest, BadPathsAndNamesAreRejected) {
  // A leading backslash, an empty name between two backslashes, and a name of 300 characters.
  for (const std::string& path : {std::string("\\SOFTWARE"), std::string("SOFTWARE\\\\Tessaly"), std::string(300, 'k')}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(RegistryKey::Open(path).status(), RegStatus::InvalidParameter);
    EXPECT_EQ(RegistryKey::Create(path).status(), RegStatus::InvalidParameter);
  }
  // A well-formed path that is not there gives NotFound, which callers can tell from a bad path.
  EXPECT_EQ(RegistryKey::Open("SOFTWARE\\Nothing").status(), RegStatus::NotFound);
  auto key = RegistryKey::Create(kKey);
  // One byte more than 1 MiB: 1048576 + 1.
  EXPECT_EQ(key.SetBinary("big", std::string((1 << 20) + 1, 'x')), RegStatus::InvalidParameter);
  // The explicit length 3 keeps the zero byte inside the name.
  EXPECT_EQ(key.SetString(std::string("a\0b", 3), "x"), RegStatus::InvalidParameter);
  // A handle that was never opened refuses writes with a status.
  RegistryKey closed;
  EXPECT_EQ(closed.SetString("x", "y"), RegStatus::InvalidParameter);
}

TEST_F(RegistryTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 150;
  std::vector<yk::testing::Child> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(yk::testing::Child::StartRole("write_values", {std::to_string(w), std::to_string(kValuesEach)}));
  }
  // This process writes at the same time.
  auto key = RegistryKey::Create(kKey);
  for (int i = 0; i < kValuesEach; ++i) ASSERT_EQ(key.SetDword("main_" + std::to_string(i), 1), RegStatus::Ok);
  // All writers must have ended before the values are counted.
  for (auto& writer : writers) EXPECT_EQ(writer.Wait(std::chrono::seconds(60)), 0);

  auto names = RegistryKey::Open(kKey).EnumValues();
  // Four children and this process with 150 values each: 5 * 150 = 750. The names differ by
  // writer, so a lower count means a lost write.
  EXPECT_EQ(names.size(), static_cast<size_t>((kWriters + 1) * kValuesEach));
  for (int w = 0; w < kWriters; ++w) {
    // The last value of each writer, for example "w0_149", must hold 149.
    EXPECT_EQ(key.QueryDword("w" + std::to_string(w) + "_" + std::to_string(kValuesEach - 1)),
              static_cast<uint32_t>(kValuesEach - 1));
  }
}

// What a process keeps of the registry is current while the version stays:
// its own writes leave the version as it is, another process's change
// moves it.
TEST_F(RegistryTest, TheVersionMovesOnlyWithAnotherProcesssChange) {
  auto key = RegistryKey::Create(kKey);
  // The version comes as an optional, so a failed read must be ruled out before two of them are
  // compared.
  const auto before = yk::os::RegistryVersion();
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(key.SetDword("own", 1), RegStatus::Ok);
  ASSERT_EQ(key.DeleteValue("own"), RegStatus::Ok);
  EXPECT_EQ(yk::os::RegistryVersion(), before);

  // Writer 0 with a count of 1 makes a single change, "w0_0", which is enough to move the version.
  auto writer = yk::testing::Child::StartRole("write_values", {"0", "1"});
  ASSERT_EQ(writer.Wait(std::chrono::seconds(60)), 0);
  const auto after = yk::os::RegistryVersion();
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after, before);
  // Asking again without a change in between gives the same version.
  EXPECT_EQ(yk::os::RegistryVersion(), after);
}

}  // namespace
