// The soft-delete transaction of a definition-file run, driven by hand the
// way the run drives it: start, soft deletes, a replaced channel group with
// its connections renumbered, created records; then commit or discard.
#include <filesystem>

#include "lib/config/config_store.h"
#include "lib/config/tests/config_test_support.h"

namespace yk::config::testing {
namespace {

namespace fs = std::filesystem;

class TransactionTest : public ConfigTest {
 protected:
  // QM1 lists G1 and G3, QM2 lists G2 and G4; C1 and C2 use G3, C3 G2, C4 G4.
  void SetUp() override {
    ConfigTest::SetUp();
    AddQMgr("QM1");
    AddQMgr("QM2");
    AddGroup("G1", "QM1");
    AddGroup("G2", "QM2");
    AddGroup("G3", "QM1");
    AddGroup("G4", "QM2");
    AddConnection("C1", "QM1", "G3");
    AddConnection("C2", "QM1", "G3");
    AddConnection("C3", "QM2", "G2");
    AddConnection("C4", "QM2", "G4");
    qm2_directory_ = QMgrAt(2).Directory;
  }

  // The run: QM2 and its connections deleted, G3 replaced by G5, and QM3
  // with G6 and C5 created.
  void Run() {
    ASSERT_EQ(ZYKURegResetOldComponentIndices(0), 0);
    ASSERT_EQ(ZYKURegDeleteQueueManager(0, 2, 0), 0);
    ASSERT_EQ(ZYKURegDeleteConnection(0, 3, 0), 0);
    ASSERT_EQ(ZYKURegDeleteConnection(0, 4, 0), 0);
    ASSERT_EQ(ZYKURegDeleteChannelGroup(0, 3, 0), 0);
    ASSERT_EQ(AddGroup("G3", "QM1"), 5);
    ASSERT_EQ(ZYKURegUpdateChannelGroupReferences(0, 3, 5), 0);
    ASSERT_EQ(AddQMgr("QM3"), 3);
    ASSERT_EQ(AddGroup("G6", "QM3"), 6);
    ASSERT_EQ(AddConnection("C5", "QM3", "G6"), 5);

    EXPECT_EQ(QMgrAt(1).ChannelGroupIds[0], 1);
    EXPECT_EQ(QMgrAt(1).ChannelGroupIds[1], 5);
    EXPECT_EQ(QMgrAt(1).OldChannelGroupIds[0], 3);
    EXPECT_EQ(ConnectionAt(1).ChannelGroupIndex, 5u);
    EXPECT_EQ(ConnectionAt(1).OldChannelGroupIndex, 3u);
  }

  std::string qm2_directory_;
};

TEST_F(TransactionTest, ADiscardPutsEveryValueBack) {
  const auto before = Snapshot();
  Run();
  // Created records go first, channel groups before their queue managers.
  for (uint16_t group : {5, 6}) EXPECT_EQ(ZYKURegDeleteChannelGroup(0, group, 1), 0);
  EXPECT_EQ(ZYKURegDeleteQueueManager(0, 3, 1), 0);
  EXPECT_EQ(ZYKURegDeleteConnection(0, 5, 1), 0);
  EXPECT_EQ(ZYKURegUnmarkDeletedComponents(0), 0);
  EXPECT_EQ(ZYKURegRestoreOldComponentIndices(0), 0);

  auto after = Snapshot();
  // The highest slots given stay raised: freed slots are never reused.
  EXPECT_EQ(after["LastQueueManagerIndex"], std::string("\3\0\0\0", 4));
  EXPECT_EQ(after["LastChannelGroupIndex"], std::string("\6\0\0\0", 4));
  EXPECT_EQ(after["LastConnectionIndex"], std::string("\5\0\0\0", 4));
  for (const char* last : {"LastQueueManagerIndex", "LastChannelGroupIndex", "LastConnectionIndex"}) {
    after[last] = before.at(last);
  }
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(home() + "/QMGRS/QM3"));
  EXPECT_TRUE(fs::is_directory(qm2_directory_));
}

TEST_F(TransactionTest, ACommitRemovesTheMarkedRecordsWithTheirGroupsAndFolders) {
  Run();
  EXPECT_EQ(ZYKURegDeleteMarkedComponents(0), 0);
  EXPECT_FALSE(fs::exists(qm2_directory_));
  for (const char* gone : {"QueueManager_2", "ChannelGroup_2", "ChannelGroup_4", "ChannelGroup_3", "Connection_3",
                           "Connection_4"}) {
    EXPECT_FALSE(HasValue(gone)) << gone;
  }
  // Every count is the number of records there, none of them marked.
  const std::pair<const char*, const char*> lists[] = {
      {"QueueManager_", "NumberOfQueueManagers"},
      {"ChannelGroup_", "NumberOfChannelGroups"},
      {"Connection_", "NumberOfConnections"}};
  const auto values = Snapshot();
  for (const auto& [prefix, count] : lists) {
    uint32_t present = 0;
    for (const auto& [name, bytes] : values) present += name.rfind(prefix, 0) == 0;
    EXPECT_EQ(Dword(count), present) << count;
  }
  EXPECT_EQ(Dword("NumberOfQueueManagers"), 2u);
  EXPECT_EQ(Dword("NumberOfChannelGroups"), 3u);
  EXPECT_EQ(Dword("NumberOfConnections"), 3u);
  uint16_t cursor = 0;
  QueueManagerRecord qmgr;
  while (ZYKURegGetNextQM(0, &cursor, &qmgr, 1) == 0) EXPECT_EQ(qmgr.Deleted, 0u);
  EXPECT_EQ(QMgrAt(1).ChannelGroupCount, 2);
  EXPECT_EQ(ConnectionAt(1).ChannelGroupIndex, 5u);
}

}  // namespace
}  // namespace yk::config::testing
