// Get: truncation, browsing, selection, waiting and what ends a wait.
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "lib/kernel/tests/kernel_fixture.h"

namespace yk::kernel::testing {
namespace {

class GetTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    c_ = Connect();
    ASSERT_EQ(Open(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE",
                   YKOO_INPUT_SHARED | YKOO_BROWSE | YKOO_OUTPUT | YKOO_SET | YKOO_INQUIRE, &h_),
              kOk);
  }
  YKHCONN c_ = 0;
  YKHOBJ h_ = 0;
};

TEST_F(GetTest, TruncatedMessageStaysUnlessAccepted) {
  const std::string twenty = "01234567890123456789";
  ASSERT_EQ(Put(c_, h_, twenty), kOk);
  std::string data;
  int32_t length = 0;
  EXPECT_EQ(Get(c_, h_, &data, nullptr, 0, 0, 10, &length), Codes(1, YKRC_TRUNCATED_MSG_FAILED));
  EXPECT_EQ(data, "0123456789");
  EXPECT_EQ(length, 20);
  EXPECT_EQ(Depth(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 1);
  EXPECT_EQ(Get(c_, h_, &data, nullptr, YKGMO_ACCEPT_TRUNCATED_MSG, 0, 10, &length),
            Codes(1, YKRC_TRUNCATED_MSG_ACCEPTED));
  EXPECT_EQ(length, 20);
  EXPECT_EQ(Depth(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 0);
}

TEST_F(GetTest, ConversionAskedWarnsOnlyWhenTheMessageIsInAnotherEncodingOrCharacterSet) {
  // The kernel converts nothing: it says when the data is not in the form
  // asked for. A character set of 0 asks for the queue manager's, as it
  // names it on a put.
  ASSERT_EQ(Put(c_, h_, "text"), kOk);
  YKMD stored = MakeDefaultYKMD();
  ASSERT_EQ(Get(c_, h_, nullptr, &stored, YKGMO_BROWSE_FIRST), kOk);
  const int32_t qmgrCcsid = stored.codedCharSetId;
  ASSERT_NE(qmgrCcsid, 0);
  struct Case {
    const char* name;
    int32_t encoding;
    int32_t ccsid;
    Codes expected;
  } cases[] = {
      {"the queue manager's, named by 0", YKENC_NATIVE, 0, kOk},
      {"the queue manager's, named by its number", YKENC_NATIVE, qmgrCcsid, kOk},
      {"another character set", YKENC_NATIVE, qmgrCcsid == 500 ? 437 : 500, {1, YKRC_NOT_CONVERTED}},
      {"another encoding", 273, qmgrCcsid, {1, YKRC_NOT_CONVERTED}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    YKMD md = MakeDefaultYKMD();
    md.encoding = k.encoding;
    md.codedCharSetId = k.ccsid;
    std::string data;
    EXPECT_EQ(Get(c_, h_, &data, &md, YKGMO_BROWSE_FIRST | YKGMO_CONVERT), k.expected);
    EXPECT_EQ(data, "text");
    EXPECT_EQ(md.encoding, YKENC_NATIVE);
    EXPECT_EQ(md.codedCharSetId, qmgrCcsid);
  }
}

TEST_F(GetTest, OptionChecks) {
  struct Case {
    uint32_t options;
    int32_t wait;
    Codes expected;
  } cases[] = {
      {YKGMO_BROWSE_FIRST | YKGMO_BROWSE_NEXT, 0, {2, YKRC_OPTIONS_ERROR}},
      {YKGMO_WAIT | YKGMO_SET_SIGNAL, 0, {2, YKRC_OPTIONS_ERROR}},
      {YKGMO_SYNCPOINT | YKGMO_NO_SYNCPOINT, 0, {2, YKRC_OPTIONS_ERROR}},
      {YKGMO_BROWSE_FIRST | YKGMO_SYNCPOINT, 0, {2, YKRC_OPTIONS_ERROR}},
      {0x400, 0, {2, YKRC_OPTIONS_ERROR}},
      {YKGMO_WAIT, -2, {2, YKRC_WAIT_INTERVAL_ERROR}},
      {0, -2, {2, YKRC_NO_MSG_AVAILABLE}},  // the interval is read only when waiting
      {YKGMO_SET_SIGNAL, 0, {2, YKRC_SIGNAL1_ERROR}},
  };
  for (const auto& k : cases) EXPECT_EQ(Get(c_, h_, nullptr, nullptr, k.options, k.wait), k.expected) << k.options;
}

TEST_F(GetTest, BrowseThenGetUnderCursor) {
  ASSERT_EQ(Put(c_, h_, "first"), kOk);
  ASSERT_EQ(Put(c_, h_, "second"), kOk);
  std::string data;
  ASSERT_EQ(Get(c_, h_, &data, nullptr, YKGMO_BROWSE_FIRST), kOk);
  EXPECT_EQ(data, "first");
  ASSERT_EQ(Get(c_, h_, &data, nullptr, YKGMO_BROWSE_NEXT), kOk);
  EXPECT_EQ(data, "second");
  EXPECT_EQ(Get(c_, h_, &data, nullptr, YKGMO_BROWSE_NEXT), Codes(2, YKRC_NO_MSG_AVAILABLE));
  ASSERT_EQ(Get(c_, h_, &data, nullptr, YKGMO_MSG_UNDER_CURSOR), kOk);
  EXPECT_EQ(data, "second");
  // The message got is no longer under the cursor: a second get under the
  // cursor finds none and leaves the first message, which was browsed and
  // passed over, where it is.
  EXPECT_EQ(Get(c_, h_, &data, nullptr, YKGMO_MSG_UNDER_CURSOR), Codes(2, YKRC_NO_MSG_UNDER_CURSOR));
  EXPECT_EQ(Depth(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 1);
}

// However the message under a handle's cursor leaves the queue, a get or
// browse under the cursor then finds no message (it never takes the one the
// cursor moved back to), and browse-next goes on after the cursor's place.
TEST_F(GetTest, AMessageThatLeftTheQueueIsNoLongerUnderTheCursor) {
  const char* queue = "SYSTEM.DEFAULT.LOCAL.QUEUE";
  // The message under h_'s cursor is got by message id, by another
  // connection or through h_ itself, in or outside a unit of work.
  struct Case {
    const char* how;
    bool anotherConnection;
    uint32_t getOptions;
  } cases[] = {
      {"got by another connection", true, 0},
      {"got by another connection in a committed unit of work", true, YKGMO_SYNCPOINT},
      {"got through the same handle without the cursor", false, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.how);
    for (const char* text : {"A", "B", "C"}) ASSERT_EQ(Put(c_, h_, text), kOk);
    std::string data;
    YKMD browsed = MakeDefaultYKMD();
    ASSERT_EQ(Get(c_, h_, &data, nullptr, YKGMO_BROWSE_FIRST), kOk);
    ASSERT_EQ(Get(c_, h_, &data, &browsed, YKGMO_BROWSE_NEXT), kOk);
    ASSERT_EQ(data, "B");
    YKHCONN remover = k.anotherConnection ? Connect() : c_;
    YKHOBJ removerHandle = h_;
    if (k.anotherConnection) {
      ASSERT_EQ(Open(remover, queue, YKOO_INPUT_SHARED, &removerHandle), kOk);
    }
    YKMD select = MakeDefaultYKMD();
    std::memcpy(select.msgId, browsed.msgId, 24);
    ASSERT_EQ(Get(remover, removerHandle, &data, &select, k.getOptions), kOk);
    ASSERT_EQ(data, "B");
    ASSERT_EQ(Commit(remover), kOk);
    if (k.anotherConnection) {
      ASSERT_EQ(Disconnect(&remover), kOk);
    }
    EXPECT_EQ(Get(c_, h_, &data, nullptr, YKGMO_BROWSE_MSG_UNDER_CURSOR), Codes(2, YKRC_NO_MSG_UNDER_CURSOR));
    EXPECT_EQ(Get(c_, h_, &data, nullptr, YKGMO_MSG_UNDER_CURSOR), Codes(2, YKRC_NO_MSG_UNDER_CURSOR));
    EXPECT_EQ(Depth(c_, queue), 2);
    ASSERT_EQ(Get(c_, h_, &data, nullptr, YKGMO_BROWSE_NEXT), kOk);
    EXPECT_EQ(data, "C");
    ASSERT_EQ(Get(c_, h_, &data, nullptr, YKGMO_MSG_UNDER_CURSOR), kOk);
    EXPECT_EQ(data, "C");
    ASSERT_EQ(Get(c_, h_, &data), kOk);
    EXPECT_EQ(data, "A");
    ASSERT_EQ(Depth(c_, queue), 0);
  }
}

TEST_F(GetTest, SelectionByCorrelationId) {
  YKMD md = MakeDefaultYKMD();
  std::memcpy(md.correlId, "AAA", 3);
  ASSERT_EQ(Put(c_, h_, "a", &md), kOk);
  md = MakeDefaultYKMD();
  std::memcpy(md.correlId, "BBB", 3);
  ASSERT_EQ(Put(c_, h_, "b", &md), kOk);
  YKMD want = MakeDefaultYKMD();
  std::memcpy(want.correlId, "BBB", 3);
  std::string data;
  ASSERT_EQ(Get(c_, h_, &data, &want), kOk);
  EXPECT_EQ(data, "b");
  want = MakeDefaultYKMD();
  std::memcpy(want.correlId, "BBB", 3);
  EXPECT_EQ(Get(c_, h_, &data, &want), Codes(2, YKRC_NO_MSG_AVAILABLE));
}

TEST_F(GetTest, WaitOnEmptyQueueEndsWithNoMessage) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(c_, h_, nullptr, nullptr, YKGMO_WAIT, 300), Codes(2, YKRC_NO_MSG_AVAILABLE));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  // The wait left nothing outstanding on the handle.
  EXPECT_EQ(Get(c_, h_, nullptr, nullptr, YKGMO_WAIT, 0), Codes(2, YKRC_NO_MSG_AVAILABLE));
}

TEST_F(GetTest, PutFromAnotherConnectionWakesTheWaitingGet) {
  YKHCONN other = Connect();
  YKHOBJ out;
  ASSERT_EQ(Open(other, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &out), kOk);
  auto waiter = std::async(std::launch::async, [&] {
    std::string data;
    Codes codes = Get(c_, h_, &data, nullptr, YKGMO_WAIT, 5000);
    return std::pair(codes, data);
  });
  WaitForWaiters(1);
  ASSERT_EQ(Put(other, out, "wake up"), kOk);
  auto [codes, data] = waiter.get();
  EXPECT_EQ(codes, kOk);
  EXPECT_EQ(data, "wake up");
}

TEST_F(GetTest, GetInhibitedDuringTheWait) {
  auto waiter = std::async(std::launch::async, [&] { return Get(c_, h_, nullptr, nullptr, YKGMO_WAIT, 5000); });
  WaitForWaiters(1);
  int32_t selector = sel::GET, one = 1, cc, rc;
  zsqYKSET(c_, h_, 1, &selector, 1, &one, 0, nullptr, &cc, &rc);
  ASSERT_EQ(Codes(cc, rc), kOk);
  EXPECT_EQ(waiter.get(), Codes(2, YKRC_GET_INHIBITED));
  EXPECT_EQ(Get(c_, h_), Codes(2, YKRC_GET_INHIBITED));
}

TEST_F(GetTest, CloseOfTheHandleEndsTheWait) {
  YKHOBJ second;
  ASSERT_EQ(Open(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED, &second), kOk);
  auto waiter = std::async(std::launch::async, [&] { return Get(c_, second, nullptr, nullptr, YKGMO_WAIT, -1); });
  WaitForWaiters(1);
  YKHOBJ copy = second;
  ASSERT_EQ(Close(c_, &copy), kOk);
  EXPECT_EQ(waiter.get(), Codes(2, YKRC_NO_MSG_AVAILABLE));
}

TEST_F(GetTest, StopEndsEveryWait) {
  auto waiter = std::async(std::launch::async, [&] { return Get(c_, h_, nullptr, nullptr, YKGMO_WAIT, -1); });
  WaitForWaiters(1);
  StopQueueManager();
  EXPECT_EQ(waiter.get(), Codes(2, YKRC_Q_MGR_NOT_AVAILABLE));
}

TEST_F(GetTest, TwoWaitersOnePutWakesOneOfThem) {
  YKHCONN other = Connect();
  YKHOBJ in2;
  ASSERT_EQ(Open(other, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED, &in2), kOk);
  auto a = std::async(std::launch::async, [&] { return Get(c_, h_, nullptr, nullptr, YKGMO_WAIT, 1500); });
  auto b = std::async(std::launch::async, [&] { return Get(other, in2, nullptr, nullptr, YKGMO_WAIT, 1500); });
  WaitForWaiters(2);
  ASSERT_EQ(Put1(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE", "only one"), kOk);
  Codes ra = a.get(), rb = b.get();
  EXPECT_EQ((ra == kOk) + (rb == kOk), 1);
  EXPECT_EQ(Depth(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 0);
}

// A second message that comes after the first waiter was woken, but before
// that waiter took the lock back to search, is for the other waiter: the
// first takes one message only. (The lock held here keeps the first waiter
// between its wake-up and its search.)
TEST_F(GetTest, SecondArrivalWakesTheWaiterThatStillWaits) {
  const YKHCONN other = Connect();
  const YKHCONN putter = Connect();
  YKHOBJ in2;
  ASSERT_EQ(Open(other, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED, &in2), kOk);
  auto a = std::async(std::launch::async, [&] { return Get(c_, h_, nullptr, nullptr, YKGMO_WAIT, 20000); });
  auto b = std::async(std::launch::async, [&] { return Get(other, in2, nullptr, nullptr, YKGMO_WAIT, 20000); });
  WaitForWaiters(2);
  {
    QueueListLock held(-1);
    ASSERT_EQ(Put1(putter, "SYSTEM.DEFAULT.LOCAL.QUEUE", "first"), kOk);
    WaitForWaiters(1);
    ASSERT_EQ(Put1(putter, "SYSTEM.DEFAULT.LOCAL.QUEUE", "second"), kOk);
  }
  EXPECT_EQ(a.get(), kOk);
  EXPECT_EQ(b.get(), kOk);
  EXPECT_EQ(Depth(putter, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 0);
}

// A get woken for a message takes it even when its interval runs out
// before it can search (the lock held here keeps it from its search): no
// other waiter was woken for that message.
TEST_F(GetTest, WokenGetWhoseIntervalRanOutStillTakesItsMessage) {
  const YKHCONN putter = Connect();
  std::string data;
  auto waiter = std::async(std::launch::async, [&] { return Get(c_, h_, &data, nullptr, YKGMO_WAIT, 2000); });
  WaitForWaiters(1);
  const auto waiting = std::chrono::steady_clock::now();
  {
    QueueListLock held(-1);
    ASSERT_EQ(Put1(putter, "SYSTEM.DEFAULT.LOCAL.QUEUE", "woken late"), kOk);
    WaitForWaiters(0);
    // Past the interval of the get, which began before `waiting`.
    while (std::chrono::steady_clock::now() - waiting < std::chrono::milliseconds(2100))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(waiter.get(), kOk);
  EXPECT_EQ(data, "woken late");
}

// A get woken for a message that it then leaves on the queue (too long for
// its buffer, or its unit of work full) was the one waiter that arrival
// woke: the next get that waits for the message must still be told of it.
TEST_F(GetTest, AWokenGetThatLeavesItsMessageWakesTheNextWaiter) {
  QMgrRecord r = DefaultQMgrRecord("QM1");
  r.MAXUMSGS = 1;
  Start(r);
  Define(LocalQueue("OTHER.Q"));
  struct Case {
    const char* queue;
    uint32_t options;
    int32_t bufferLength;
    Codes first;
  };
  const Case cases[] = {
      {"TOO.LONG.FOR.THE.BUFFER", 0, 4, {1, YKRC_TRUNCATED_MSG_FAILED}},
      {"UNIT.OF.WORK.FULL", YKGMO_SYNCPOINT, 1024, {2, YKRC_SYNCPOINT_LIMIT_REACHED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    Define(LocalQueue(c.queue));
    YKHCONN first = Connect(), second = Connect(), putter = Connect();
    // The first handle opened is the first one an arrival wakes.
    YKHOBJ in1, in2;
    ASSERT_EQ(Open(first, c.queue, YKOO_INPUT_SHARED, &in1), kOk);
    ASSERT_EQ(Open(second, c.queue, YKOO_INPUT_SHARED, &in2), kOk);
    if (c.options & YKGMO_SYNCPOINT) {
      ASSERT_EQ(Put1(first, "OTHER.Q", "fills the unit", nullptr, YKPMO_SYNCPOINT), kOk);
    }
    auto a = std::async(std::launch::async,
                        [&] { return Get(first, in1, nullptr, nullptr, YKGMO_WAIT | c.options, 60000, c.bufferLength); });
    auto b = std::async(std::launch::async, [&] {
      std::string data;
      Codes codes = Get(second, in2, &data, nullptr, YKGMO_WAIT, 60000);
      return std::pair(codes, data);
    });
    WaitForWaiters(2);
    ASSERT_EQ(Put1(putter, c.queue, "for either"), kOk);
    auto [codes, data] = b.get();
    EXPECT_EQ(codes, kOk);
    EXPECT_EQ(data, "for either");
    // A put may wake both (one not yet asleep when it came), and the second
    // may take the message first: the first then waits again until its
    // handle closes.
    YKHOBJ copy = in1;
    ASSERT_EQ(Close(first, &copy), kOk);
    const Codes firstCodes = a.get();
    EXPECT_TRUE(firstCodes == c.first || firstCodes == Codes(2, YKRC_NO_MSG_AVAILABLE)) << firstCodes.second;
    for (YKHCONN* conn : {&first, &second, &putter}) ASSERT_EQ(Disconnect(conn), kOk);
  }
}

// A put wakes only handles that wait, and every selective waiter must still
// be woken by the message it selects: waiters by message id and by
// correlation id on one queue, each woken by its own put, round after round
// (the rounds reuse the handles, so that each wait begins after the notices
// of the round before have already counted the waiting handles).
TEST_F(GetTest, EverySelectiveWaiterWakesWithItsOwnMessage) {
  constexpr int kWaiters = 8;
  struct Waiter {
    YKHCONN conn = 0;
    YKHOBJ in = 0;
    std::string tag;
    bool byMsgId = false;
  };
  std::vector<Waiter> waiters(kWaiters);
  for (int i = 0; i < kWaiters; ++i) {
    Waiter& w = waiters[i];
    w.conn = Connect();
    ASSERT_EQ(Open(w.conn, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_INPUT_SHARED, &w.in), kOk);
    w.tag = "W" + std::to_string(i);
    w.byMsgId = i % 2 == 1;
  }
  auto ids = [](const Waiter& w) {
    YKMD md = MakeDefaultYKMD();
    std::memcpy(w.byMsgId ? md.msgId : md.correlId, w.tag.data(), w.tag.size());
    return md;
  };
  for (int round = 0; round < 3; ++round) {
    std::vector<std::future<std::pair<Codes, std::string>>> gets;
    for (const Waiter& w : waiters) {
      gets.push_back(std::async(std::launch::async, [&, w] {
        YKMD md = ids(w);
        std::string data;
        Codes codes = Get(w.conn, w.in, &data, &md, YKGMO_WAIT, 60000);
        return std::pair(codes, data);
      }));
    }
    WaitForWaiters(kWaiters);
    // A message nobody selects first, then one for each waiter, the last
    // waiter's first.
    ASSERT_EQ(Put(c_, h_, "nobody's"), kOk);
    for (int i = kWaiters - 1; i >= 0; --i) {
      YKMD md = ids(waiters[i]);
      ASSERT_EQ(Put(c_, h_, waiters[i].tag, &md), kOk);
    }
    for (int i = 0; i < kWaiters; ++i) {
      auto [codes, data] = gets[i].get();
      EXPECT_EQ(codes, kOk) << "round " << round << ", waiter " << i;
      EXPECT_EQ(data, waiters[i].tag) << "round " << round;
    }
  }
  EXPECT_EQ(Depth(c_, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 3);
}

TEST_F(GetTest, DeliveryReportCarriesDataAndCorrelationId) {
  Define(LocalQueue("REPLY.Q"));
  YKMD md = MakeDefaultYKMD();
  md.report = YKRO_DELIVERY | YKRO_DELIVERY_WITH_DATA | YKRO_PASS_CORREL_ID;
  std::memcpy(md.correlId, "CORREL", 6);
  YKSetField(md.replyToQ, "REPLY.Q");
  const std::string big(150, 'd');
  ASSERT_EQ(Put(c_, h_, big, &md), kOk);
  ASSERT_EQ(Get(c_, h_, nullptr, nullptr, 0, 0, 1024), kOk);
  YKHOBJ reply;
  ASSERT_EQ(Open(c_, "REPLY.Q", YKOO_INPUT_SHARED, &reply), kOk);
  std::string data;
  YKMD report = MakeDefaultYKMD();
  ASSERT_EQ(Get(c_, reply, &data, &report), kOk);
  EXPECT_EQ(report.msgType, YKMT_REPORT);
  EXPECT_EQ(report.feedback, YKFB_DELIVERY);
  EXPECT_EQ(std::memcmp(report.correlId, "CORREL", 6), 0);
  EXPECT_EQ(data, std::string(100, 'd'));
}

TEST_F(GetTest, ArrivalReportCorrelatesWithTheMessageId) {
  Define(LocalQueue("REPLY.Q"));
  YKMD md = MakeDefaultYKMD();
  md.report = YKRO_ARRIVAL;
  YKSetField(md.replyToQ, "REPLY.Q");
  ASSERT_EQ(Put(c_, h_, "x", &md), kOk);
  YKHOBJ reply;
  ASSERT_EQ(Open(c_, "REPLY.Q", YKOO_INPUT_SHARED, &reply), kOk);
  YKMD report = MakeDefaultYKMD();
  std::string data;
  ASSERT_EQ(Get(c_, reply, &data, &report), kOk);
  EXPECT_EQ(report.feedback, YKFB_ARRIVAL);
  EXPECT_EQ(std::memcmp(report.correlId, md.msgId, 24), 0);
  EXPECT_EQ(data, "");
  EXPECT_EQ(Get(c_, reply), Codes(2, YKRC_NO_MSG_AVAILABLE));
}

}  // namespace
}  // namespace yk::kernel::testing
