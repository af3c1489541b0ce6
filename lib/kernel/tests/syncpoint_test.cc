// Units of work: visibility of uncommitted puts, commit, backout, the
// backout count, the syncpoint limit, and how disconnect and the rundown of
// a dead client end a unit of work.
#include <string>
#include <vector>

#include "lib/kernel/tests/kernel_fixture.h"

namespace yk::kernel::testing {
namespace {

class SyncpointTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    a_ = Connect();
    b_ = Connect();
    for (auto [c, h] : {std::pair{a_, &ha_}, std::pair{b_, &hb_}})
      ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED | YKOO_OUTPUT, h), kOk);
  }
  YKHCONN a_ = 0, b_ = 0;
  YKHOBJ ha_ = 0, hb_ = 0;
};

TEST_F(SyncpointTest, UncommittedPutIsSeenOnlyByItsConnectionUntilCommit) {
  ASSERT_EQ(Put(a_, ha_, "one", nullptr, YKPMO_SYNCPOINT), kOk);
  ASSERT_EQ(Put(a_, ha_, "two", nullptr, YKPMO_SYNCPOINT), kOk);
  EXPECT_EQ(Depth(a_, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 2);  // counted, not visible to b
  EXPECT_EQ(Get(b_, hb_), Codes(2, YKRC_NO_MSG_AVAILABLE));
  std::string data;
  ASSERT_EQ(Get(a_, ha_, &data), kOk);  // its own uncommitted put
  EXPECT_EQ(data, "one");
  ASSERT_EQ(Commit(a_), kOk);
  ASSERT_EQ(Get(b_, hb_, &data), kOk);
  EXPECT_EQ(data, "two");
}

TEST_F(SyncpointTest, BackoutRemovesPutsAndRestoresGetsWithRaisedBackoutCount) {
  ASSERT_EQ(Put(a_, ha_, "kept"), kOk);
  ASSERT_EQ(Put(a_, ha_, "dropped", nullptr, YKPMO_SYNCPOINT), kOk);
  std::string data;
  YKMD md = MakeDefaultYKMD();
  ASSERT_EQ(Get(a_, ha_, &data, &md, YKGMO_SYNCPOINT), kOk);
  EXPECT_EQ(data, "kept");
  EXPECT_EQ(md.backoutCount, 0);
  EXPECT_EQ(Depth(a_, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 1);  // the got one no longer counts
  EXPECT_EQ(Get(b_, hb_), Codes(2, YKRC_NO_MSG_AVAILABLE));
  ASSERT_EQ(Backout(a_), kOk);
  EXPECT_EQ(Depth(a_, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 1);
  md = MakeDefaultYKMD();
  ASSERT_EQ(Get(b_, hb_, &data, &md), kOk);
  EXPECT_EQ(data, "kept");
  EXPECT_EQ(md.backoutCount, 1);
  EXPECT_EQ(Get(b_, hb_), Codes(2, YKRC_NO_MSG_AVAILABLE));
}

TEST_F(SyncpointTest, CommittedGetIsGone) {
  ASSERT_EQ(Put(a_, ha_, "x"), kOk);
  ASSERT_EQ(Get(a_, ha_, nullptr, nullptr, YKGMO_SYNCPOINT), kOk);
  ASSERT_EQ(Commit(a_), kOk);
  ASSERT_EQ(Backout(a_), kOk);
  EXPECT_EQ(Get(b_, hb_), Codes(2, YKRC_NO_MSG_AVAILABLE));
  EXPECT_EQ(Depth(a_, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 0);
}

TEST_F(SyncpointTest, DisconnectCommits) {
  ASSERT_EQ(Put(a_, ha_, "survives", nullptr, YKPMO_SYNCPOINT), kOk);
  ASSERT_EQ(Disconnect(&a_), kOk);
  std::string data;
  ASSERT_EQ(Get(b_, hb_, &data), kOk);
  EXPECT_EQ(data, "survives");
}

TEST_F(SyncpointTest, RundownOfADeadClientBacksOut) {
  ASSERT_EQ(Put(b_, hb_, "got by the dead client"), kOk);
  ASSERT_EQ(Get(a_, ha_, nullptr, nullptr, YKGMO_SYNCPOINT), kOk);
  ASSERT_EQ(Put(a_, ha_, "never committed", nullptr, YKPMO_SYNCPOINT), kOk);
  const YKHCONN dead = a_;
  CX_YKHCONN_rundown(dead);
  std::string data;
  ASSERT_EQ(Get(b_, hb_, &data), kOk);
  EXPECT_EQ(data, "got by the dead client");
  EXPECT_EQ(Get(b_, hb_), Codes(2, YKRC_NO_MSG_AVAILABLE));
  // The entry is free again and its handles are gone.
  EXPECT_EQ(Put(dead, ha_, "x"), Codes(2, YKRC_HCONN_ERROR));
  EXPECT_EQ(Inquire(b_, "SYSTEM.DEFAULT.LOCAL.QUEUE", sel::IPPROCS), 1);
}

TEST_F(SyncpointTest, SyncpointLimit) {
  QMgrRecord r = DefaultQMgrRecord("QM1");
  r.MAXUMSGS = 2;
  Start(r);
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED | YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Put(c, h, "1", nullptr, YKPMO_SYNCPOINT), kOk);
  ASSERT_EQ(Put(c, h, "2", nullptr, YKPMO_SYNCPOINT), kOk);
  EXPECT_EQ(Put(c, h, "3", nullptr, YKPMO_SYNCPOINT), Codes(2, YKRC_SYNCPOINT_LIMIT_REACHED));
  ASSERT_EQ(Commit(c), kOk);
  ASSERT_EQ(Get(c, h, nullptr, nullptr, YKGMO_SYNCPOINT), kOk);
  ASSERT_EQ(Get(c, h, nullptr, nullptr, YKGMO_SYNCPOINT), kOk);
  ASSERT_EQ(Put(c, h, "4"), kOk);
  EXPECT_EQ(Get(c, h, nullptr, nullptr, YKGMO_SYNCPOINT), Codes(2, YKRC_SYNCPOINT_LIMIT_REACHED));
  EXPECT_EQ(Depth(c, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 1);
}

TEST_F(SyncpointTest, WaitingGetIsWokenByCommitNotByTheUncommittedPut) {
  ASSERT_EQ(Put(a_, ha_, "later", nullptr, YKPMO_SYNCPOINT), kOk);
  EXPECT_EQ(Get(b_, hb_, nullptr, nullptr, YKGMO_WAIT, 200), Codes(2, YKRC_NO_MSG_AVAILABLE));
  ASSERT_EQ(Commit(a_), kOk);
  EXPECT_EQ(Get(b_, hb_, nullptr, nullptr, YKGMO_WAIT, 200), kOk);
}

// Commit and backout take only the connection's own messages: a deep queue
// of other messages (committed, and another connection's uncommitted puts
// between them, in several priority chains) keeps its order, its backout
// counts and its visibility.
TEST_F(SyncpointTest, CommitAndBackoutLeaveADeepQueueOfOtherMessagesUntouched) {
  LocalQueueRecord deep = LocalQueue("DEEP");
  deep.MAXDEPTH = 100000;
  Define(deep);
  YKHOBJ qa = 0, qb = 0;
  ASSERT_EQ(Open(a_, "DEEP", YKOO_INPUT_SHARED | YKOO_OUTPUT, &qa), kOk);
  ASSERT_EQ(Open(b_, "DEEP", YKOO_INPUT_SHARED | YKOO_OUTPUT, &qb), kOk);
  const auto put = [&](YKHCONN c, YKHOBJ h, const std::string& data, int32_t priority, uint32_t options) {
    YKMD md = MakeDefaultYKMD();
    md.priority = priority;
    return Put(c, h, data, &md, options);
  };
  // Committed messages as the get order will show them: priority 2 before 1
  // before 0, each in put order.
  std::vector<std::string> committed[3];
  constexpr int kDepth = 3000;
  for (int i = 0; i < kDepth; ++i) {
    const std::string data = "c" + std::to_string(i);
    ASSERT_EQ(put(b_, qb, data, i % 3, 0), kOk);
    committed[i % 3].push_back(data);
    if (i % 500 == 250) {
      ASSERT_EQ(put(a_, qa, "a" + std::to_string(i), i % 3, YKPMO_SYNCPOINT), kOk);
      ASSERT_EQ(put(b_, qb, "u" + std::to_string(i), (i + 1) % 3, YKPMO_SYNCPOINT), kOk);
    }
  }
  const int32_t uncommittedEach = kDepth / 500;
  EXPECT_EQ(Depth(a_, "DEEP"), kDepth + 2 * uncommittedEach);

  // a gets the first committed message of chain 2 under syncpoint and backs
  // out: its puts go, the get comes back in place with backout count 1.
  std::string data;
  YKMD md = MakeDefaultYKMD();
  ASSERT_EQ(Get(a_, qa, &data, &md, YKGMO_SYNCPOINT), kOk);
  EXPECT_EQ(data, committed[2].front());
  ASSERT_EQ(Backout(a_), kOk);
  EXPECT_EQ(Depth(a_, "DEEP"), kDepth + uncommittedEach);

  // Again, now committed, with puts in two chains.
  ASSERT_EQ(put(a_, qa, "late0", 0, YKPMO_SYNCPOINT), kOk);
  ASSERT_EQ(put(a_, qa, "late2", 2, YKPMO_SYNCPOINT), kOk);
  md = MakeDefaultYKMD();
  ASSERT_EQ(Get(a_, qa, &data, &md, YKGMO_SYNCPOINT), kOk);
  EXPECT_EQ(data, committed[2].front());
  EXPECT_EQ(md.backoutCount, 1);
  ASSERT_EQ(Commit(a_), kOk);
  committed[2].erase(committed[2].begin());
  committed[2].push_back("late2");
  committed[0].push_back("late0");

  // b's own unit of work was left alone: still hidden from a, still its to
  // back out.
  ASSERT_EQ(Backout(b_), kOk);
  for (int chain = 2; chain >= 0; --chain) {
    for (const std::string& expected : committed[chain]) {
      md = MakeDefaultYKMD();
      ASSERT_EQ(Get(a_, qa, &data, &md), kOk) << expected;
      ASSERT_EQ(data, expected);
      ASSERT_EQ(md.backoutCount, 0) << expected;
    }
  }
  EXPECT_EQ(Get(a_, qa), Codes(2, YKRC_NO_MSG_AVAILABLE));
  EXPECT_EQ(Depth(a_, "DEEP"), 0);
}

}  // namespace
}  // namespace yk::kernel::testing
