// The keyed record file under crashes, killed writers and concurrent
// processes.
//
// Crash matrix: a seeded workload of inserts, in-place and moving updates
// and deletes runs on the fault-injecting file system, and the machine
// crashes at every write and flush point, keeping none, all or a random
// part of the unflushed writes. Reopened, the file must be whole (one chain
// in key order mirrored by its back links, every in-use slot on it once,
// every key once) and hold every change that returned success with its
// last value, the interrupted change done or not done.
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lib/os/tests/fault_file_system.h"
#include "lib/remote/keyed_file.h"
#include "lib/remote/tests/keyed_file_test_support.h"
#include "testing/yk_testing.h"

namespace yk::mca {
namespace {

using os::testing::FaultFileSystem;
using testing::ParsedFile;
using testing::ParseKeyedFile;
using Records = std::map<std::string, std::string>;  // key -> whole record

constexpr int32_t kKey = 20;
const std::string kPath = "/qm/ZYKRFCDA.DAT";

std::string Rec(const std::string& key, size_t value_length, char fill) {
  return testing::Record(key, std::string(value_length, fill), kKey);
}

// One random change on the file through `file`, chosen from `model` (the
// records every earlier successful change left). Returns the routine's
// result; `*after` is the model as the change would leave it.
uint32_t RandomChange(rflFile* file, std::mt19937& random, const Records& model, Records* after) {
  *after = model;
  const std::string key = Rec("K" + std::to_string(random() % 10), 0, ' ');
  auto found = model.find(key);
  if (found == model.end()) {
    const std::string record = key + std::string(1 + random() % 60, static_cast<char>('a' + random() % 26));
    (*after)[key] = record;
    return rflWrite(file, record.data(), static_cast<uint32_t>(record.size()));
  }
  std::string buffer(400, '\0');
  uint32_t length = 400;
  if (uint32_t rc = rflReadK(file, key.data(), buffer.data(), &length, kRflReadExact); rc != 0) return rc;
  if (random() % 3 == 0) {
    after->erase(key);
    return rflDelete(file, key.data(), kKey);
  }
  // Lengths up to 120 both fit old slots and outgrow them (a move).
  const std::string record = key + std::string(1 + random() % 120, static_cast<char>('A' + random() % 26));
  (*after)[key] = record;
  return rflUpdate(file, record.data(), static_cast<uint32_t>(record.size()));
}

// What a run left: the records of the changes that succeeded, and the
// records as the interrupted change would have left them.
struct Outcome {
  Records committed;
  std::optional<Records> alternative;
};

Outcome RunWorkload(FaultFileSystem& fs, uint32_t seed, int changes) {
  Outcome outcome;
  rflFile* file = nullptr;
  if (rflOpen(kPath, kKey, kRflModeUpdate, &file, fs) != 0) return outcome;
  std::mt19937 random(seed);
  for (int i = 0; i < changes; ++i) {
    Records after;
    const uint32_t rc = RandomChange(file, random, outcome.committed, &after);
    if (rc != 0) {
      outcome.alternative = after;
      break;
    }
    outcome.committed = after;
  }
  rflClose(file);
  return outcome;
}

// A file system holding a new, durable keyed file.
void CreateFile(FaultFileSystem& fs) {
  rflFile* file = nullptr;
  ASSERT_EQ(rflOpen(kPath, kKey, kRflModeUpdate, &file, fs), 0u);
  rflClose(file);
  fs.Restart(FaultFileSystem::Keep::kAll);
}

using KeyedFileCrashTest = yk::testing::InstallationTest;

// Making the file is whole or not at all: a full disk or a crash at any
// point of it leaves no file or an empty keyed file, never an empty file
// that every later open would refuse, and the next open goes on from there.
TEST_F(KeyedFileCrashTest, AFileCutShortWhileBeingMadeIsMadeByTheNextOpen) {
  auto reopen = [](FaultFileSystem& fs) {
    rflFile* file = nullptr;
    ASSERT_EQ(rflOpen(kPath, kKey, kRflModeUpdate, &file, fs), 0u);
    rflClose(file);
    EXPECT_EQ(ParseKeyedFile(fs.Contents(kPath).value_or(""), kKey).problem, "");
    EXPECT_EQ(fs.Contents(kPath + ".new"), std::nullopt);
  };
  {
    SCOPED_TRACE("no space for the first bytes");
    FaultFileSystem fs;
    fs.FailWriteWithNoSpace(1);
    rflFile* file = nullptr;
    EXPECT_EQ(rflOpen(kPath, kKey, kRflModeUpdate, &file, fs), uint32_t{ENOSPC});
    EXPECT_EQ(file, nullptr);
    reopen(fs);
  }
  uint64_t points = 0;
  {
    FaultFileSystem fs;
    reopen(fs);
    points = fs.points();
  }
  ASSERT_GT(points, 0u);
  for (uint64_t point = 1; point <= points; ++point) {
    for (auto keep : {FaultFileSystem::Keep::kNone, FaultFileSystem::Keep::kAll, FaultFileSystem::Keep::kRandom}) {
      SCOPED_TRACE("crash at " + std::to_string(point) + " keep " + std::to_string(static_cast<int>(keep)));
      FaultFileSystem fs;
      fs.CrashAtPoint(point);
      rflFile* file = nullptr;
      EXPECT_NE(rflOpen(kPath, kKey, kRflModeUpdate, &file, fs), 0u);
      ASSERT_TRUE(fs.crashed());
      fs.Restart(keep, static_cast<uint32_t>(point));
      reopen(fs);
    }
  }
}

TEST_F(KeyedFileCrashTest, EveryCrashPointLeavesAWholeFileWithEveryCommittedChange) {
  constexpr int kChanges = 45;
  for (uint32_t seed : {1u, 2u}) {
    uint64_t points = 0;
    {
      FaultFileSystem fs;
      ASSERT_NO_FATAL_FAILURE(CreateFile(fs));
      Outcome full = RunWorkload(fs, seed, kChanges);
      ASSERT_FALSE(full.alternative) << "the workload fails without a crash";
      points = fs.points();
      ASSERT_EQ(ParseKeyedFile(*fs.Contents(kPath), kKey).records, full.committed);
    }
    for (uint64_t point = 1; point <= points; ++point) {
      for (auto keep : {FaultFileSystem::Keep::kNone, FaultFileSystem::Keep::kAll, FaultFileSystem::Keep::kRandom}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " crash at " + std::to_string(point) + " keep " +
                     std::to_string(static_cast<int>(keep)));
        FaultFileSystem fs;
        ASSERT_NO_FATAL_FAILURE(CreateFile(fs));
        fs.CrashAtPoint(point);
        Outcome outcome = RunWorkload(fs, seed, kChanges);
        ASSERT_TRUE(fs.crashed());
        fs.Restart(keep, static_cast<uint32_t>(point));

        rflFile* file = nullptr;
        ASSERT_EQ(rflOpen(kPath, kKey, kRflModeUpdate, &file, fs), 0u);
        ParsedFile parsed = ParseKeyedFile(*fs.Contents(kPath), kKey);
        ASSERT_EQ(parsed.problem, "");
        if (parsed.records != outcome.committed) {
          ASSERT_TRUE(outcome.alternative);
          ASSERT_EQ(parsed.records, *outcome.alternative);
        }
        // The repaired file takes changes again.
        const std::string record = Rec("NEW", 5, 'n');
        EXPECT_EQ(rflWrite(file, record.data(), static_cast<uint32_t>(record.size())), 0u);
        EXPECT_EQ(ParseKeyedFile(*fs.Contents(kPath), kKey).problem, "");
        rflClose(file);
      }
    }
  }
}

// Changes the keyed file argv[1] at random (seed argv[2]) for argv[3]
// changes, or without end when it is 0; writes the file argv[4] once it has
// made 10. Another process may change the same records at any time, so a
// record gone (1009, 1000) or there already (1002) is expected. Exit code 0,
// or 3 for any other result.
YK_CHILD_ROLE(keyed_writer) {
  rflFile* file = nullptr;
  if (rflOpen(argv[1], kKey, kRflModeUpdate, &file) != 0) return 2;
  std::mt19937 random(static_cast<uint32_t>(std::stoul(argv[2])));
  const long changes = std::stol(argv[3]);
  for (long i = 0; changes == 0 || i < changes; ++i) {
    if (i == 10) std::ofstream(argv[4]) << "going";
    // The model is rebuilt from a read of every record, as other
    // processes change them too.
    Records model;
    std::fill(file->CurrentKey.begin(), file->CurrentKey.end(), 0);
    for (;;) {
      std::string buffer(400, '\0');
      uint32_t length = 400;
      if (rflReadK(file, file->CurrentKey.data(), buffer.data(), &length, kRflReadAfter) != 0) break;
      model[buffer.substr(0, kKey)] = buffer.substr(0, length);
    }
    Records after;
    const uint32_t rc = RandomChange(file, random, model, &after);
    if (rc != 0 && rc != kRflNoCurrentRecord && rc != kRflNotFound && rc != kRflDuplicateKey) return 3;
  }
  rflClose(file);
  return 0;
}

class KeyedFileProcessTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    path_ = home() + "/ZYKRFCDA.DAT";
    ASSERT_EQ(rflOpen(path_, kKey, kRflModeUpdate, &file_), 0u);
  }
  void TearDown() override {
    rflClose(file_);
    InstallationTest::TearDown();
  }
  std::string Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string path_;
  rflFile* file_ = nullptr;
};

TEST_F(KeyedFileProcessTest, FourProcessesChangingTheSameKeysWithoutACallerLockLeaveAWholeFile) {
  std::vector<yk::testing::Child> writers;
  for (int i = 0; i < 4; ++i) {
    writers.push_back(yk::testing::Child::StartRole(
        "keyed_writer", {path_, std::to_string(100 + i), "80", home() + "/going" + std::to_string(i)}));
  }
  for (auto& writer : writers) EXPECT_EQ(writer.Wait(std::chrono::seconds(120)), 0);
  ParsedFile parsed = ParseKeyedFile(Bytes(), kKey);
  EXPECT_EQ(parsed.problem, "");
  EXPECT_FALSE(parsed.records.empty());
}

TEST_F(KeyedFileProcessTest, TheNextCallAfterAWriterIsKilledRepairsTheFile) {
  std::mt19937 random(7);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string going = home() + "/going" + std::to_string(round);
    auto writer = yk::testing::Child::StartRole("keyed_writer", {path_, std::to_string(round), "0", going});
    ASSERT_TRUE(yk::testing::WaitUntil([&] { return access(going.c_str(), F_OK) == 0; }));
    // Somewhere in the middle of a change, most likely: the writer spends
    // nearly all its time inside the lock, flushing.
    usleep(static_cast<useconds_t>(random() % 20000));
    writer.Kill();
    writer.Wait();

    std::string buffer(400, '\0');
    uint32_t length = 400;
    const std::string key(kKey, ' ');
    const uint32_t rc = rflReadK(file_, key.data(), buffer.data(), &length, kRflReadAfter);
    EXPECT_TRUE(rc == 0 || rc == kRflNotFound) << rc;
    ASSERT_EQ(ParseKeyedFile(Bytes(), kKey).problem, "");
  }
}

}  // namespace
}  // namespace yk::mca
