// Several processes adding and hard-deleting records at once: the counts,
// the highest slots and the queue managers' lists of channel groups stay
// exact, because every read-modify-write holds the configuration lock.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "lib/config/tests/config_test_support.h"

namespace yk::config::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kWriters = 4;
constexpr int kRounds = 24;

// Each round adds a queue manager with two channel groups and a connection,
// then takes one of them away again by the round number: the queue manager
// (and with it its groups), its second group, the connection, or nothing.
// Exit code 0 when every call did what it should.
YK_CHILD_ROLE(config_writer) {
  const std::string id = argv[1];
  const int rounds = std::atoi(argv[2]);
  for (int n = 0; n < rounds; ++n) {
    const std::string qm = "P" + id + "_" + std::to_string(n);
    QueueManagerRecord qmgr = QMgrRequest(qm);
    if (ZYKURegAddQueueManager(0, &qmgr) != 0) return 10;
    uint16_t qm_index = 0;
    if (ZYKURegGetQueueManagerIndex(0, Field(qm).c_str(), &qm_index) != 0) return 11;
    for (const char* group : {"G0", "G1"}) {
      ChannelGroupRecord record = GroupRequest(group, qm);
      if (ZYKURegAddChannelGroup(0, &record) != 0) return 12;
    }
    ConnectionRecord connection = ConnectionRequest("C" + qm, qm, "G0");
    if (ZYKURegAddConnection(0, &connection) != 0) return 13;
    uint16_t index = 0;
    switch (n % 4) {
      case 0:
        if (ZYKURegDeleteQueueManager(0, qm_index, 1) != 0) return 14;
        break;
      case 1:
        if (ZYKURegGetChannelGroupIndex(0, Field(qm).c_str(), Field("G1").c_str(), &index) != 0) return 15;
        if (ZYKURegDeleteChannelGroup(0, index, 1) != 0) return 16;
        break;
      case 2:
        if (ZYKURegGetConnectionIndex(0, Field("C" + qm).c_str(), &index) != 0) return 17;
        if (ZYKURegDeleteConnection(0, index, 1) != 0) return 18;
        break;
      default:
        break;
    }
  }
  return 0;
}

// Creates (replacing) connection CN<n> of QM1, or channel group G<n> of QM1,
// for n = 0 to 7, `rounds` times over. Exit code: the creates that failed.
YK_CHILD_ROLE(config_replacer) {
  const bool groups = std::string(argv[1]) == "groups";
  const int rounds = std::atoi(argv[2]);
  int failed = 0;
  for (int n = 0; n < rounds * 8; ++n) {
    const std::string name = (groups ? "G" : "CN") + std::to_string(n % 8);
    if (groups) {
      ChannelGroupRecord group = GroupRequest(name, "QM1");
      group.Replace = 1;
      failed += ZYKUCreateChnG(0, &group, nullptr, nullptr, 0) != 1;
    } else {
      ConnectionRecord connection = ConnectionRequest(name, "QM1");
      connection.Replace = 1;
      failed += ZYKUCreateConn(0, &connection, nullptr, nullptr, 0) != 1;
    }
  }
  return failed;
}

using ConcurrencyTest = ConfigTest;

// A create that replaces tests for the old record, marks it and adds the
// new one as one step: creates of the same names from several processes
// at once leave one present record of each name, and the queue manager
// lists only the present groups.
TEST_F(ConcurrencyTest, ReplacingCreatesInSeveralProcessesLeaveOneRecordOfEachName) {
  for (const std::string kind : {"groups", "connections"}) {
    SCOPED_TRACE(kind);
    const uint16_t qmgr = AddQMgr("QM1");
    std::vector<yk::testing::Child> creators;
    for (int w = 0; w < kWriters; ++w) creators.push_back(yk::testing::Child::StartRole("config_replacer", {kind, "8"}));
    for (auto& creator : creators) EXPECT_EQ(creator.Wait(std::chrono::seconds(120)), 0);

    std::map<std::string, int> present;
    uint16_t cursor = 0;
    if (kind == "groups") {
      ChannelGroupRecord group;
      while (ZYKURegGetNextChannelGroup(0, &cursor, &group) == 0) ++present[std::string(group.Name, 48)];
      EXPECT_EQ(QMgrAt(qmgr).ChannelGroupCount, 8);
    } else {
      ConnectionRecord connection;
      while (ZYKURegGetNextConnection(0, &cursor, &connection) == 0) ++present[std::string(connection.Name, 48)];
    }
    EXPECT_EQ(present.size(), 8u);
    for (const auto& [name, records] : present) EXPECT_EQ(records, 1) << name;

    // The next kind starts from an empty installation.
    ZYKURegDeleteMarkedComponents(0);
    for (const auto& [name, records] : present) {
      if (kind == "connections") ZYKUDeleteConn(0, name.c_str(), nullptr, nullptr, 0, 1);
    }
    ASSERT_EQ(ZYKURegDeleteQueueManager(0, qmgr, 1), 0);
  }
}

TEST_F(ConcurrencyTest, WritersInSeveralProcessesKeepTheListsExact) {
  std::vector<yk::testing::Child> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(yk::testing::Child::StartRole("config_writer", {std::to_string(w), std::to_string(kRounds)}));
  }
  for (auto& writer : writers) ASSERT_EQ(writer.Wait(std::chrono::seconds(120)), 0);

  int qm_deleted = 0, group_deleted = 0, connection_deleted = 0;
  for (int n = 0; n < kRounds; ++n) {
    qm_deleted += n % 4 == 0;
    group_deleted += n % 4 == 0 ? 2 : n % 4 == 1;
    connection_deleted += n % 4 == 2;
  }
  const auto values = Snapshot();
  auto present = [&](const std::string& prefix) {
    uint32_t count = 0;
    for (const auto& [name, bytes] : values) count += name.rfind(prefix, 0) == 0;
    return count;
  };
  EXPECT_EQ(Dword("LastQueueManagerIndex"), uint32_t{kWriters * kRounds});
  EXPECT_EQ(Dword("LastChannelGroupIndex"), uint32_t{2 * kWriters * kRounds});
  EXPECT_EQ(Dword("LastConnectionIndex"), uint32_t{kWriters * kRounds});
  EXPECT_EQ(present("QueueManager_"), uint32_t(kWriters * (kRounds - qm_deleted)));
  EXPECT_EQ(present("ChannelGroup_"), uint32_t(kWriters * (2 * kRounds - group_deleted)));
  EXPECT_EQ(present("Connection_"), uint32_t(kWriters * (kRounds - connection_deleted)));
  EXPECT_EQ(Dword("NumberOfQueueManagers"), present("QueueManager_"));
  EXPECT_EQ(Dword("NumberOfChannelGroups"), present("ChannelGroup_"));
  EXPECT_EQ(Dword("NumberOfConnections"), present("Connection_"));
  EXPECT_EQ(FoldersIn(home() + "/QMGRS"), present("QueueManager_"));

  // Each queue manager lists exactly the groups that name it.
  std::map<std::string, std::set<uint16_t>> groups_of;
  uint16_t cursor = 0;
  ChannelGroupRecord group;
  while (ZYKURegGetNextChannelGroup(0, &cursor, &group) == 0) {
    groups_of[std::string(group.QMgrName, 48)].insert(static_cast<uint16_t>(cursor - 1));
  }
  cursor = 0;
  QueueManagerRecord qmgr;
  size_t qmgrs = 0;
  while (ZYKURegGetNextQueueManager(0, &cursor, &qmgr) == 0) {
    ++qmgrs;
    std::set<uint16_t> listed;
    for (int slot = 0; slot < qmgr.ChannelGroupCount; ++slot) listed.insert(qmgr.ChannelGroupIds[slot]);
    for (int slot = qmgr.ChannelGroupCount; slot < 16; ++slot) EXPECT_EQ(qmgr.ChannelGroupIds[slot], 0);
    EXPECT_EQ(listed, groups_of[std::string(qmgr.Name, 48)]) << std::string(qmgr.Name, 48);
    groups_of.erase(std::string(qmgr.Name, 48));
  }
  EXPECT_EQ(qmgrs, present("QueueManager_"));
  EXPECT_TRUE(groups_of.empty()) << "groups of queue managers that are gone";
}

}  // namespace
}  // namespace yk::config::testing
