// kill -9 of a process that holds the store while it commits units of
// work, on the real file system. Each unit of work gets the previous batch
// of three messages and puts the next batch, so the store must always hold
// exactly one whole batch: the last one the child reported committed, or the
// one it was committing when it died.
#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/kernel/store/store.h"
#include "lib/kernel/store/tests/store_test_support.h"
#include "lib/os/file_system.h"
#include "lib/os/installation.h"
#include "testing/yk_testing.h"

namespace yk::kernel {
namespace {

using namespace yk::kernel::testing;
constexpr uint64_t kBatchSize = 3;

// The last batch number the child reported, and how many reports there are.
std::pair<uint64_t, size_t> LastReport(const std::string& path) {
  std::string text = ReadFile(path);
  uint64_t last = 0;
  size_t count = 0, start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    last = std::stoull(text.substr(start, end - start));
    ++count;
  }
  return {last, count};
}

// argv: store directory, report file. Loads the store, then commits batch
// after batch until it is killed, appending each committed batch's number
// to the report file.
YK_CHILD_ROLE(committer) {
  const std::string dir = argv[1];
  std::unique_ptr<os::File> report;
  if (!os::RealFileSystem().Open(argv[2], os::OpenMode::kCreate, os::AccessHint::kNormal, &report).ok()) return 2;
  PersStore store;
  LoadedStore loaded = LoadStore(store, dir);
  if (!loaded.complete) return 3;
  uint64_t batch = 0;
  for (const TestMessage& m : loaded.messages) batch = std::max(batch, m.id / 10);
  std::vector<PersHandle> previous = loaded.message_handles;
  for (;;) {
    ++batch;
    std::vector<PersHandle> puts;
    for (uint64_t i = 0; i < kBatchSize; ++i) {
      PersHandle h = PutMessage(store, kPersNewUncommitted, TestMessage{batch * 10 + i, 0, static_cast<uint32_t>(100 * i)});
      if (h == 0) return 4;
      puts.push_back(h);
    }
    if (store.PreparePers() != 0) return 5;
    for (PersHandle h : puts) {
      if (store.PutPersObj(h, PERS_TYPE_MESSAGE, Name48("Q1").data(), nullptr, 0, nullptr, 0, 0) != h) return 6;
    }
    for (PersHandle h : previous) {
      if (store.DelPersObj(h) != 0) return 7;
    }
    if (store.CommitPers() != 0) return 8;
    uint64_t size = 0;
    report->Size(&size);
    std::string line = std::to_string(batch) + "\n";
    if (!report->Write(size, line.data(), line.size()).ok()) return 9;
    previous = puts;
  }
}

using StoreKill = yk::testing::InstallationTest;

TEST_F(StoreKill, AKilledCommitterLeavesExactlyOneWholeBatch) {
  const std::string dir = home() + "/qm/";
  const std::string report = home() + "/committed";
  ASSERT_TRUE(os::MakeOwnerOnlyDirectory(dir));
  {
    PersStore store;
    CreateStore(store, dir);
    ASSERT_TRUE(LoadStore(store, dir).complete);
    LocalQueueRecord queue = MakeQueueRecord("Q1");
    ASSERT_NE(store.PutPersObj(0, PERS_TYPE_QUEUE, Name48("Q1", '\0').data(), &queue, sizeof queue, nullptr, 0, 1), 0u);
    for (uint64_t i = 0; i < kBatchSize; ++i) ASSERT_NE(PutMessage(store, 0, TestMessage{i, 0, 10}), 0u);
    ASSERT_EQ(store.TermPers(), 0);
  }
  std::mt19937 random(20261214);
  uint64_t found_before = 0;  // the batch the previous check found
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const size_t reports_before = LastReport(report).second;
    auto child = yk::testing::Child::StartRole("committer", {dir, report});
    if (round % 2 == 0) {
      // Let it commit at least once, then kill it somewhere in a later one.
      ASSERT_TRUE(yk::testing::WaitUntil([&] { return LastReport(report).second > reports_before; },
                                         std::chrono::seconds(30)));
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    } else {
      // Anywhere, the load and its switch-over included.
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
    }
    child.Kill(9);
    int code = child.Wait();
    ASSERT_EQ(code, 128 + 9) << "the committer stopped by itself";

    // A batch committed but not yet reported when its child died counts as
    // committed once a check has found it.
    const uint64_t committed = std::max(LastReport(report).first, found_before);
    PersStore store;
    LoadedStore loaded = LoadStore(store, dir);
    ASSERT_TRUE(loaded.complete) << store.LastFailure();
    ASSERT_EQ(loaded.messages.size(), kBatchSize);
    const uint64_t batch = loaded.messages[0].id / 10;
    EXPECT_TRUE(batch == committed || batch == committed + 1) << "batch " << batch << ", reported " << committed;
    for (uint64_t i = 0; i < kBatchSize; ++i) EXPECT_EQ(loaded.messages[i].id, batch * 10 + i);
    found_before = batch;
    ASSERT_EQ(store.TermPers(), 0);
  }
  // The children did commit between the kills.
  EXPECT_GE(LastReport(report).second, 4u);
}

}  // namespace
}  // namespace yk::kernel
