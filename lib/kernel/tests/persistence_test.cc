// Persistent messages and queue definitions reach the store: committed puts
// at once, units of work through the store's log, and nothing of a backed
// out unit. Without an open store a persistent put fails and leaves nothing.
#include <vector>

#include "lib/kernel/store_link.h"
#include "lib/kernel/tests/kernel_fixture.h"

namespace yk::kernel::testing {
namespace {

class PersistenceTest : public KernelTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    directory_ = home() + "/";
    StopQueueManager();
    ASSERT_EQ(Store().CreatePers(directory_), 0);
    QMgrRecord r = DefaultQMgrRecord("QM1");
    char name[48];
    YKSetField(name, 48, "QM1");
    ASSERT_NE(Store().PutPersObj(0, PERS_TYPE_QMGR, name, &r, sizeof r, nullptr, 0, 0), 0u);
    ASSERT_EQ(StartQueueManager(r), 0);
    LocalQueueRecord q = LocalQueue("DURABLE.Q");
    ASSERT_EQ(DefineQueue(&q, true), 0);
    c_ = Connect();
    ASSERT_EQ(Open(c_, "DURABLE.Q", YKOO_INPUT_SHARED | YKOO_OUTPUT, &h_), kOk);
  }

  // Stops the queue manager (closing the store) and lists what a load finds:
  // the type and the data of every record after the queue manager's.
  std::vector<std::pair<uint32_t, std::string>> Reload() {
    StopQueueManager();
    PersStore store;
    std::vector<std::pair<uint32_t, std::string>> records;
    EXPECT_EQ(store.InitPers(directory_), 0);
    PersLoadedRecord r;
    while (store.LoadNext(&r) == 1) {
      if (r.type == PERS_TYPE_QMGR) continue;
      std::string text = r.type == PERS_TYPE_QUEUE ? Trim(reinterpret_cast<const char*>(r.first.data()) + 4, 48)
                                                   : std::string(r.second.begin(), r.second.end());
      records.emplace_back(r.type, text);
    }
    store.TermPers();
    return records;
  }

  Codes PutPersistent(const std::string& data, uint32_t options = 0) {
    YKMD md = MakeDefaultYKMD();
    md.persistence = YKPER_PERSISTENT;
    return Put(c_, h_, data, &md, options);
  }

  std::string directory_;
  YKHCONN c_ = 0;
  YKHOBJ h_ = 0;
};

using Records = std::vector<std::pair<uint32_t, std::string>>;

TEST_F(PersistenceTest, CommittedUnitsAndPlainPutsAreStoredBackedOutOnesAreNot) {
  ASSERT_EQ(PutPersistent("plain"), kOk);
  ASSERT_EQ(Put(c_, h_, "not persistent"), kOk);
  ASSERT_EQ(PutPersistent("committed", YKPMO_SYNCPOINT), kOk);
  ASSERT_EQ(Commit(c_), kOk);
  ASSERT_EQ(PutPersistent("backed out", YKPMO_SYNCPOINT), kOk);
  ASSERT_EQ(Backout(c_), kOk);
  EXPECT_EQ(Reload(), (Records{{PERS_TYPE_QUEUE, "DURABLE.Q"},
                               {PERS_TYPE_MESSAGE, "plain"},
                               {PERS_TYPE_MESSAGE, "committed"}}));
}

TEST_F(PersistenceTest, GetUnderSyncpointRemovesTheRecordAtCommitOnly) {
  ASSERT_EQ(PutPersistent("first"), kOk);
  ASSERT_EQ(PutPersistent("second"), kOk);
  ASSERT_EQ(Get(c_, h_, nullptr, nullptr, YKGMO_SYNCPOINT), kOk);
  ASSERT_EQ(Backout(c_), kOk);
  ASSERT_EQ(Get(c_, h_, nullptr, nullptr, YKGMO_SYNCPOINT), kOk);
  ASSERT_EQ(Commit(c_), kOk);
  EXPECT_EQ(Reload(), (Records{{PERS_TYPE_QUEUE, "DURABLE.Q"}, {PERS_TYPE_MESSAGE, "second"}}));
}

TEST_F(PersistenceTest, PersistentPutWithoutAnOpenStoreFails) {
  Store().TermPers();
  EXPECT_EQ(PutPersistent("lost?"), Codes(2, YKRC_UNEXPECTED_ERROR));
  EXPECT_EQ(Depth(c_, "DURABLE.Q"), 0);
  EXPECT_EQ(Put(c_, h_, "in memory"), kOk);
  ASSERT_EQ(PutPersistent("uow", YKPMO_SYNCPOINT), Codes(2, YKRC_UNEXPECTED_ERROR));
}

}  // namespace
}  // namespace yk::kernel::testing
