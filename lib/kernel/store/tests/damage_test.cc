// Damaged store files: bytes changed, words set to lengths, offsets and
// marks, files cut short. The store is read back at every start, so a
// damaged one must load or be refused, never crash or loop, and what loads
// must load again the same after a clean close.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lib/kernel/store/store.h"
#include "lib/kernel/store/tests/store_test_support.h"
#include "lib/os/file_system.h"
#include "testing/yk_testing.h"

namespace yk::kernel {
namespace {

using namespace yk::kernel::testing;

// A load to its end: the records it gave, or -1 when it was refused or
// failed. More records than any store here holds means the load went round
// in circles.
constexpr int kMostRecords = 10000;
int LoadAll(const std::string& directory) {
  PersStore store;
  int records = -1;
  if (store.InitPers(directory) == 0) {
    records = 0;
    for (PersLoadedRecord record; records <= kMostRecords; ++records) {
      const int rc = store.LoadNext(&record);
      if (rc < 0) records = -1;
      if (rc <= 0) break;
    }
  }
  store.TermPers();
  return records;
}

class StoreDamageTest : public yk::testing::InstallationTest {
 protected:
  // A store with committed, deleted, group-committed and uncommitted
  // messages; its file as a clean close left it (`clean`) or as it was
  // while open, with the last group's log still named (a crash).
  std::string MakeStore(const std::string& directory, bool clean) {
    std::filesystem::create_directories(directory);
    PersStore store;
    CreateAndOpenStore(store, directory, 1);
    std::vector<PersHandle> handles;
    for (uint32_t i = 0; i < 30; ++i) handles.push_back(PutMessage(store, 0, TestMessage{i + 1, 0, i * 37 % 300}));
    for (size_t i = 0; i < 10; i += 3) store.DelPersObj(handles[i]);
    for (uint32_t group = 0; group < 3; ++group) {
      std::vector<PersChange> changes;
      for (uint32_t i = 0; i < 4; ++i) {
        changes.push_back({PERS_TYPE_MESSAGE, PutMessage(store, kPersNewUncommitted, TestMessage{100 + group * 10 + i, 0, 50})});
      }
      changes.push_back({PERS_TYPE_FREE, handles[20 + group]});
      EXPECT_EQ(store.AwaitCommit(store.QueueCommit(changes)), 0) << store.LastFailure();
    }
    PutMessage(store, kPersNewUncommitted, TestMessage{999, 0, 10});
    if (clean) store.TermPers();
    std::string bytes = ReadFile(directory + "ykpers.yki");
    store.TermPers();
    return bytes;
  }
};

TEST_F(StoreDamageTest, ADamagedStoreLoadsOrIsRefusedAndWhatLoadsLoadsAgainTheSame) {
  const std::string seeds[] = {MakeStore(home() + "/clean/", true), MakeStore(home() + "/crashed/", false)};
  const std::string directory = home() + "/damaged/";
  for (const std::string& seed : seeds) {
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    WriteFile(directory + "ykpers.yki", seed);
    ASSERT_GT(LoadAll(directory), 30) << "the undamaged store loads whole";
  }
  // Words that mean something to the load: lengths, offsets, marks, types
  // and header states.
  const uint32_t meaningful[] = {0,          1,          8,          12,         68,        0x7FFFFFFF,
                                 0xFFFFFFFF, 0x80000000, 0xFFFE0000, 0x10000,    1000,      PERS_END_MARK,
                                 PERS_LOG_START, PERS_LOG_END, PERS_TYPE_FREE, PERS_TYPE_SKIPPED, PERS_TYPE_QUEUE,
                                 PERS_TYPE_MESSAGE, PERS_TYPE_UNCOMMITTED, PERS_LOG_COMPLETE, PERS_LOG_OPEN,
                                 PERS_CONSISTENT, PERS_CLEAN_STOP, PERS_NEW};
  std::mt19937 random(20261217);
  constexpr int kRounds = 1000;
  int loaded = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string bytes = seeds[round % 2];
    for (int change = 1 + static_cast<int>(random() % 3); change > 0 && bytes.size() >= 16; --change) {
      switch (random() % 4) {
        case 0:
          bytes[random() % bytes.size()] = static_cast<char>(random());
          break;
        case 1:
        case 2: {
          // Aligned, as the store's words are: an offset into the file, or
          // a word the load gives a meaning.
          const size_t at = random() % (bytes.size() / 4) * 4;
          const uint32_t word = random() % 2 == 0 ? meaningful[random() % std::size(meaningful)]
                                                  : static_cast<uint32_t>(random() % (bytes.size() + 200));
          StoreLe32(reinterpret_cast<unsigned char*>(bytes.data() + at), word);
          break;
        }
        case 3:
          bytes.resize(random() % bytes.size());
          break;
      }
    }
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    WriteFile(directory + "ykpers.yki", bytes);
    const int first = LoadAll(directory);
    ASSERT_LE(first, kMostRecords) << "round " << round << ": the load did not end";
    if (first < 0) continue;
    ++loaded;
    EXPECT_EQ(LoadAll(directory), first) << "round " << round << ": the store the load left loads otherwise";
  }
  // Most damage hits message bytes, which the load keeps as they are.
  EXPECT_GT(loaded, kRounds / 4);
}

}  // namespace
}  // namespace yk::kernel
