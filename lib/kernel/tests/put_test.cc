// Put and put-one: descriptor checks, report options, priorities, message
// ids, context, and puts through remote queue definitions.
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/kernel/queues.h"
#include "lib/kernel/tests/kernel_fixture.h"
#include "lib/os/clock.h"

namespace yk::kernel::testing {
namespace {

class PutTest : public KernelTest {
 protected:
  // The transmission message got from `xmitq`: the header names TARGET.Q on
  // QM2 and carries the put's descriptor; what follows it is returned.
  std::string WrappedData(YKHCONN c, YKHOBJ xmitq, const YKMD& put) {
    std::string data;
    YKMD outer = MakeDefaultYKMD();
    int32_t length = 0;
    EXPECT_EQ(Get(c, xmitq, &data, &outer, 0, 0, 8 << 20, &length), kOk);
    EXPECT_EQ(std::string(outer.format, 8), "YKXMIT  ");
    EXPECT_EQ(std::memcmp(outer.correlId, put.msgId, 24), 0);
    if (data.size() < sizeof(YKXQH)) {
      ADD_FAILURE() << "no header: " << data.size() << " bytes";
      return {};
    }
    YKXQH xqh;
    std::memcpy(&xqh, data.data(), sizeof xqh);
    EXPECT_EQ(std::string(xqh.eyeCatcher, 4), "XQH ");
    EXPECT_EQ(Trim(xqh.remoteQName, 48), "TARGET.Q");
    EXPECT_EQ(Trim(xqh.remoteQMgrName, 48), "QM2");
    EXPECT_EQ(std::memcmp(xqh.msgDesc.msgId, put.msgId, 24), 0);
    EXPECT_EQ(xqh.msgDesc.priority, put.priority);
    return data.substr(sizeof xqh);
  }
};

TEST_F(PutTest, ReportOptions) {
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h), kOk);
  struct Case {
    uint32_t report;
    Codes expected;
  } cases[] = {
      {0x200, {2, YKRC_REPORT_OPTIONS_ERROR}},       // data variant without its base bit
      {0x300, kOk},
      {0x8, kOk},                                    // no meaning: accepted
      {0x400 | 0x100, {2, YKRC_REPORT_OPTIONS_ERROR}},  // full data on a local queue
      {0x4000, {2, YKRC_REPORT_OPTIONS_ERROR}},      // not supported on a local queue
      {0x40000, {2, YKRC_REPORT_OPTIONS_ERROR}},     // invalid
      {0x10000000, {2, YKRC_REPORT_OPTIONS_ERROR}},
      {0x400000, {2, YKRC_REPORT_OPTIONS_ERROR}},    // expiry data without expiry
      {0x1000000 | 0x2000000, kOk},
      {0x80000000u | 0x3F, kOk},
  };
  for (const auto& k : cases) {
    YKMD md = MakeDefaultYKMD();
    md.report = k.report;
    YKSetField(md.replyToQ, "SYSTEM.DEFAULT.LOCAL.QUEUE");
    EXPECT_EQ(Put(c, h, "r", &md), k.expected) << std::hex << k.report;
  }
}

TEST_F(PutTest, DescriptorAndOptionChecks) {
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h), kOk);
  struct Case {
    const char* what;
    void (*change)(YKMD&, uint32_t&);
    Codes expected;
  } cases[] = {
      {"eye-catcher", [](YKMD& m, uint32_t&) { m.eyeCatcher[0] = 'X'; }, {2, YKRC_MD_ERROR}},
      {"type 0", [](YKMD& m, uint32_t&) { m.msgType = 0; }, {2, YKRC_MSG_TYPE_ERROR}},
      {"expiry 0", [](YKMD& m, uint32_t&) { m.expiry = 0; }, {2, YKRC_EXPIRY_ERROR}},
      {"priority -2", [](YKMD& m, uint32_t&) { m.priority = -2; }, {2, YKRC_PRIORITY_ERROR}},
      {"persistence 3", [](YKMD& m, uint32_t&) { m.persistence = 3; }, {2, YKRC_PERSISTENCE_ERROR}},
      {"feedback -1", [](YKMD& m, uint32_t&) { m.feedback = -1; }, {2, YKRC_FEEDBACK_ERROR}},
      {"both syncpoints", [](YKMD&, uint32_t& o) { o = YKPMO_SYNCPOINT | YKPMO_NO_SYNCPOINT; }, {2, YKRC_OPTIONS_ERROR}},
      {"two contexts", [](YKMD&, uint32_t& o) { o = YKPMO_DEFAULT_CONTEXT | YKPMO_NO_CONTEXT; }, {2, YKRC_OPTIONS_ERROR}},
      {"unknown bit", [](YKMD&, uint32_t& o) { o = 0x1; }, {2, YKRC_OPTIONS_ERROR}},
      {"set all unopened", [](YKMD&, uint32_t& o) { o = YKPMO_SET_ALL_CONTEXT; }, {2, YKRC_NOT_OPEN_FOR_SET_ALL}},
      {"set identity unopened", [](YKMD&, uint32_t& o) { o = YKPMO_SET_IDENTITY_CONTEXT; }, {2, YKRC_NOT_OPEN_FOR_SET_IDENT}},
  };
  for (const auto& k : cases) {
    YKMD md = MakeDefaultYKMD();
    uint32_t options = 0;
    k.change(md, options);
    EXPECT_EQ(Put(c, h, "x", &md, options), k.expected) << k.what;
  }
  EXPECT_EQ(Depth(c, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 0);
}

TEST_F(PutTest, PriorityAboveNineIsKeptAndQueuedAsNine) {
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT | YKOO_INPUT_SHARED, &h), kOk);
  YKMD md = MakeDefaultYKMD();
  md.priority = 9;
  ASSERT_EQ(Put(c, h, "nine", &md), kOk);
  md = MakeDefaultYKMD();
  md.priority = 12;
  EXPECT_EQ(Put(c, h, "twelve", &md), Codes(1, YKRC_PRIORITY_EXCEEDS_MAXIMUM));
  std::string data;
  YKMD got = MakeDefaultYKMD();
  ASSERT_EQ(Get(c, h, &data, &got), kOk);
  EXPECT_EQ(data, "nine");  // same chain, first in
  got = MakeDefaultYKMD();
  ASSERT_EQ(Get(c, h, &data, &got), kOk);
  EXPECT_EQ(data, "twelve");
  EXPECT_EQ(got.priority, 12);
}

TEST_F(PutTest, PriorityOrderAndFirstInFirstOut) {
  LocalQueueRecord fifo = LocalQueue("FIFO.Q");
  fifo.MSGDLVSQ = 1;
  Define(fifo);
  YKHCONN c = Connect();
  for (const char* q : {"SYSTEM.DEFAULT.LOCAL.QUEUE", "FIFO.Q"}) {
    YKHOBJ h;
    ASSERT_EQ(Open(c, q, YKOO_OUTPUT | YKOO_INPUT_SHARED, &h), kOk);
    for (auto [text, priority] : {std::pair{"a", 5}, {"b", 9}, {"c", 5}}) {
      YKMD md = MakeDefaultYKMD();
      md.priority = priority;
      ASSERT_EQ(Put(c, h, text, &md), kOk);
    }
    std::string order, data;
    while (Get(c, h, &data) == kOk) order += data;
    EXPECT_EQ(order, std::string(q) == "FIFO.Q" ? "abc" : "bac") << q;
  }
}

TEST_F(PutTest, GeneratedMessageIdAndDefaultContext) {
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h), kOk);
  const int64_t before = os::NowSinceEpoch().seconds;
  YKMD first = MakeDefaultYKMD();
  YKMD second = MakeDefaultYKMD();
  ASSERT_EQ(Put(c, h, "1", &first), kOk);
  ASSERT_EQ(Put(c, h, "2", &second), kOk);
  const int64_t after = os::NowSinceEpoch().seconds;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(first.msgId), 16), "ZYK QM1         ");
  uint32_t counter1, counter2, seconds;
  std::memcpy(&counter1, first.msgId + 16, 4);
  std::memcpy(&counter2, second.msgId + 16, 4);
  std::memcpy(&seconds, first.msgId + 20, 4);
  EXPECT_EQ(counter2, counter1 + 1);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  // The context written back: the connection's user and program, type 11.
  EXPECT_EQ(Trim(first.userId, 12), "tester");
  EXPECT_EQ(Trim(first.putApplName, 28), "kernel_test");
  EXPECT_EQ(first.putApplType, YKAT_CONNECTED);
  EXPECT_EQ(first.accountingToken[0], 1);
  EXPECT_EQ(first.accountingToken[1], '1');
  EXPECT_EQ(std::string(first.putDate, 8).find_first_not_of("0123456789"), std::string::npos);

  // A given id is kept.
  YKMD given = MakeDefaultYKMD();
  std::memcpy(given.msgId, "MY-OWN-ID", 9);
  ASSERT_EQ(Put(c, h, "3", &given), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(given.msgId), 9), "MY-OWN-ID");
}

// Each run of a queue manager counts its ids afresh. A queue manager
// stopped and started again by a new daemon within the same second must
// still not make an id of the run before it again: its messages, kept in
// the store, carry them, and a get by id or a channel's resynchronisation
// would take the wrong message.
TEST_F(PutTest, ARunStartedWithinTheSecondOfTheLastMakesNoneOfItsIds) {
  const auto second = std::chrono::floor<std::chrono::seconds>(os::Now());
  YKMD md[2];
  for (int run = 0; run < 2; ++run) {
    StopQueueManager();
    // Each run as a daemon process of its own starts it.
    State().msgIdCounter.store(0);
    os::SetClockForTests(second + std::chrono::milliseconds(100 + 300 * run));
    ASSERT_EQ(StartQueueManager(DefaultQMgrRecord("QM1")), 0);
    Define(LocalQueue("IDS.Q"));
    YKHCONN c = Connect();
    YKHOBJ h;
    ASSERT_EQ(Open(c, "IDS.Q", YKOO_OUTPUT, &h), kOk);
    md[run] = MakeDefaultYKMD();
    ASSERT_EQ(Put(c, h, "x", &md[run]), kOk);
  }
  EXPECT_EQ(std::memcmp(md[0].msgId + 20, md[1].msgId + 20, 4), 0);
  EXPECT_NE(std::memcmp(md[0].msgId, md[1].msgId, 24), 0);
}

// A connection's user and program come NUL-padded from the library; the
// descriptor's context fields are blank-padded all the same.
TEST_F(PutTest, DefaultContextFieldsAreBlankPaddedWhenTheConnectionsNamesWereNulPadded) {
  ConnectInfo info{};
  std::memcpy(info.UserId, "root", 4);
  std::memcpy(info.ProgramName, "orders", 6);
  const YKHCONN c = ConnectWith(info);
  YKHOBJ h;
  ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h), kOk);
  YKMD md = MakeDefaultYKMD();
  ASSERT_EQ(Put(c, h, "1", &md), kOk);
  EXPECT_EQ(std::string(md.userId, 12), "root        ");
  EXPECT_EQ(std::string(md.putApplName, 28), "orders" + std::string(22, ' '));
}

TEST_F(PutTest, PutDateAndTimeAreTheUtcClockInDigits) {
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h), kOk);
  using namespace std::chrono;
  os::SetClockForTests(os::WallTime(sys_days(year(2026) / March / 7) + hours(9) + minutes(5) + seconds(4) +
                                    milliseconds(129)));
  YKMD md = MakeDefaultYKMD();
  const Codes result = Put(c, h, "1", &md);
  os::ResetClockForTests();
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(std::string(md.putDate, 8), "20260307");
  EXPECT_EQ(std::string(md.putTime, 8), "09050412");
}

TEST_F(PutTest, RequestWithoutReplyToQueueFailsAfterTheIdIsWrittenBack) {
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", YKOO_OUTPUT, &h), kOk);
  YKMD md = MakeDefaultYKMD();
  md.msgType = YKMT_REQUEST;
  EXPECT_EQ(Put(c, h, "req", &md), Codes(2, YKRC_MISSING_REPLY_TO_Q));
  EXPECT_FALSE(IsAllZero(md.msgId, 24));
  EXPECT_EQ(Depth(c, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 0);
}

TEST_F(PutTest, PutInhibitedOnAliasBase) {
  Define(AliasQueue("ALIAS.Q", "BASE.Q"));
  LocalQueueRecord base = LocalQueue("BASE.Q");
  base.head.PUT = 1;
  Define(base);
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "ALIAS.Q", YKOO_OUTPUT, &h), kOk);
  // Refused before the id is given: the caller's descriptor keeps its
  // all-zero id and its context.
  YKMD md = MakeDefaultYKMD();
  EXPECT_EQ(Put(c, h, "x", &md), Codes(2, YKRC_PUT_INHIBITED));
  EXPECT_TRUE(IsAllZero(md.msgId, 24));
  EXPECT_EQ(std::string(md.putApplName, 28), std::string(28, ' '));
}

TEST_F(PutTest, QueueLimits) {
  LocalQueueRecord small = LocalQueue("SMALL.Q");
  small.MAXDEPTH = 2;
  small.MAXMSGL = 4;
  Define(small);
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "SMALL.Q", YKOO_OUTPUT, &h), kOk);
  EXPECT_EQ(Put(c, h, "12345"), Codes(2, YKRC_MSG_TOO_BIG_FOR_Q));
  EXPECT_EQ(Put(c, h, "1234"), kOk);
  EXPECT_EQ(Put(c, h, ""), kOk);
  EXPECT_EQ(Put(c, h, "x"), Codes(2, YKRC_Q_FULL));
}

TEST_F(PutTest, PersistentPutToTemporaryQueueIsRefused) {
  YKHCONN c = Connect();
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "SYSTEM.DEFAULT.MODEL.QUEUE");
  YKHOBJ h;
  ASSERT_EQ(Open(c, &od, YKOO_OUTPUT, &h), kOk);
  YKMD md = MakeDefaultYKMD();
  md.persistence = YKPER_PERSISTENT;
  EXPECT_EQ(Put(c, h, "x", &md), Codes(2, YKRC_PERSISTENT_NOT_ALLOWED));
}

// A put through a remote queue definition is wrapped for the transmission
// queue: outer format "YKXMIT  ", a header with the destination, then the
// application's data.
TEST_F(PutTest, RemoteDefinitionPutLandsOnTransmissionQueue) {
  LocalQueueRecord xmit = LocalQueue("QM2");
  xmit.USAGE = kUsageTransmission;
  Define(xmit);
  Define(RemoteQueue("TO.QM2", "TARGET.Q", "QM2", ""));
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "TO.QM2", YKOO_OUTPUT, &h), kOk);
  YKMD md = MakeDefaultYKMD();
  md.priority = 4;
  YKPMO pmo = MakeDefaultYKPMO();
  int32_t cc, rc;
  const std::string payload = "hello remote";
  zsqYKPUTx(c, h, &md, &pmo, static_cast<int32_t>(payload.size()), payload.data(), &cc, &rc);
  ASSERT_EQ(Codes(cc, rc), kOk);
  EXPECT_EQ(Trim(pmo.resolvedQName, 48), "TARGET.Q");
  EXPECT_EQ(Trim(pmo.resolvedQMgrName, 48), "QM2");

  YKHOBJ in;
  ASSERT_EQ(Open(c, "QM2", YKOO_INPUT_SHARED, &in), kOk);
  std::string data;
  YKMD outer = MakeDefaultYKMD();
  int32_t length = 0;
  ASSERT_EQ(Get(c, in, &data, &outer, 0, 0, 4096, &length), kOk);
  EXPECT_EQ(std::string(outer.format, 8), "YKXMIT  ");
  EXPECT_EQ(std::memcmp(outer.correlId, md.msgId, 24), 0);
  EXPECT_EQ(outer.putApplType, YKAT_QMGR);
  ASSERT_EQ(length, 428 + static_cast<int32_t>(payload.size()));
  YKXQH xqh;
  std::memcpy(&xqh, data.data(), sizeof xqh);
  EXPECT_EQ(std::string(xqh.eyeCatcher, 4), "XQH ");
  EXPECT_EQ(xqh.version, 1u);
  EXPECT_EQ(Trim(xqh.remoteQName, 48), "TARGET.Q");
  EXPECT_EQ(Trim(xqh.remoteQMgrName, 48), "QM2");
  EXPECT_EQ(std::memcmp(xqh.msgDesc.msgId, md.msgId, 24), 0);
  EXPECT_EQ(xqh.msgDesc.priority, 4);
  EXPECT_EQ(data.substr(428), payload);
}

// The header and the data together must fit the transmission queue; a
// length near the largest integer is refused as too big, not wrapped
// around, and no byte beyond what fits is read from the caller.
TEST_F(PutTest, RemotePutLongerThanTheTransmissionQueueTakesIsRefused) {
  LocalQueueRecord xmit = LocalQueue("QM2");
  xmit.USAGE = kUsageTransmission;
  xmit.MAXMSGL = 1000;
  Define(xmit);
  Define(RemoteQueue("TO.QM2", "TARGET.Q", "QM2", ""));
  YKHCONN c = Connect();
  YKHOBJ h;
  ASSERT_EQ(Open(c, "TO.QM2", YKOO_OUTPUT, &h), kOk);
  const std::string fits(1000 - 428, 'f');
  EXPECT_EQ(Put(c, h, fits), kOk);
  // One byte too many comes with all its bytes (a put copies the caller's
  // data before it knows where it goes); the lengths no message can have
  // come with one byte only.
  const std::string oneTooMany(1000 - 428 + 1, 'x');
  const char small[1] = {'x'};
  for (int32_t length : {1000 - 428 + 1, INT32_MAX - 428, INT32_MAX - 427, INT32_MAX}) {
    YKMD md = MakeDefaultYKMD();
    YKPMO pmo = MakeDefaultYKPMO();
    int32_t cc, rc;
    zsqYKPUTx(c, h, &md, &pmo, length, length == 1000 - 428 + 1 ? oneTooMany.data() : small, &cc, &rc);
    EXPECT_EQ(Codes(cc, rc), Codes(2, YKRC_MSG_TOO_BIG_FOR_Q)) << length;
  }
  EXPECT_EQ(Depth(c, "QM2"), 1);
}

// The put makes its message before it knows where the put goes, leaving
// room for the transmission-queue header when the connection's last put
// went to a remote definition through the same handle, and looks again
// under the lock. An alias whose target turns from a remote definition
// into a local queue and back (deleted while open, defined anew, and
// resolved again by another open) sends the puts of one connection the
// other way than they went last: its messages still arrive whole, on the
// transmission queue behind the right header, on the local queue as they
// were put. Empty and heap-sized messages alike.
TEST_F(PutTest, APutArrivesWholeWhenItsAliasTurnsBetweenARemoteDefinitionAndALocalQueue) {
  LocalQueueRecord xmit = LocalQueue("QM2");
  xmit.USAGE = kUsageTransmission;
  Define(xmit);
  Define(RemoteQueue("DEST", "TARGET.Q", "QM2", ""));
  Define(AliasQueue("ALIAS", "DEST"));
  YKHCONN c = Connect();
  YKHOBJ h, xmitq, reopened;
  ASSERT_EQ(Open(c, "ALIAS", YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Open(c, "QM2", YKOO_INPUT_SHARED, &xmitq), kOk);
  const std::vector<std::string> messages = {"first", "", std::string(70000, 'b'), "last"};
  auto expectRemote = [&](YKHOBJ through) {
    for (const std::string& data : messages) {
      YKMD md = MakeDefaultYKMD();
      md.priority = 3;
      ASSERT_EQ(Put(c, through, data, &md), kOk);
      EXPECT_EQ(WrappedData(c, xmitq, md), data);
    }
  };
  // DEST deleted while the handle holds it open, defined anew in `define`,
  // and resolved anew through the alias by another open.
  auto redefine = [&](const std::function<void()>& define) {
    {
      QueueListLock lock;
      Queue* dest = FindQueue(LocalQueue("DEST").head.name);
      ASSERT_NE(dest, nullptr);
      ASSERT_FALSE(DeleteQ(dest, kDeleteQueue).failed());
    }
    define();
    ASSERT_EQ(Open(c, "ALIAS", YKOO_OUTPUT, &reopened), kOk);
  };

  expectRemote(h);
  redefine([&] { Define(LocalQueue("DEST")); });
  YKHOBJ local;
  ASSERT_EQ(Open(c, "DEST", YKOO_INPUT_SHARED, &local), kOk);
  for (const std::string& data : messages) {
    ASSERT_EQ(Put(c, reopened, data), kOk);
    std::string got;
    ASSERT_EQ(Get(c, local, &got, nullptr, 0, 0, 1 << 20), kOk);
    EXPECT_EQ(got, data);
  }
  redefine([&] { Define(RemoteQueue("DEST", "TARGET.Q", "QM2", "")); });
  expectRemote(reopened);

  // A put-one to the remote definition, whose handle is new.
  YKMD md = MakeDefaultYKMD();
  md.priority = 3;
  ASSERT_EQ(Put1(c, "DEST", "put one", &md), kOk);
  EXPECT_EQ(WrappedData(c, xmitq, md), "put one");
  EXPECT_EQ(Depth(c, "QM2"), 0);
}

// Fresh pages the calling thread touched so far.
long PagesTouched() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Gives the heap's free memory back to the system, so that the next large
// block is fresh memory whose pages fault when first written; then the
// pages touched so far.
long PagesTouchedFromHere() {
  malloc_trim(0);
  return PagesTouched();
}

// A put to a remote definition makes one message, the transmission
// message, and copies the data into it once: it touches no more fresh
// memory than a local put of the same data, not twice as much.
TEST_F(PutTest, ARemotePutMakesOneMessageForItsData) {
  ASSERT_EQ(prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0), 0);
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 128 * 1024), 1);
  LocalQueueRecord xmit = LocalQueue("QM2");
  xmit.USAGE = kUsageTransmission;
  xmit.MAXMSGL = kMaxXmitMsgLength;
  Define(xmit);
  Define(RemoteQueue("TO.QM2", "TARGET.Q", "QM2", ""));
  LocalQueueRecord here = LocalQueue("HERE");
  here.MAXMSGL = kMaxMsgLength;
  Define(here);
  YKHCONN c = Connect();
  YKHOBJ remote, local, xmitq;
  ASSERT_EQ(Open(c, "TO.QM2", YKOO_OUTPUT, &remote), kOk);
  ASSERT_EQ(Open(c, "HERE", YKOO_OUTPUT, &local), kOk);
  ASSERT_EQ(Open(c, "QM2", YKOO_INPUT_SHARED, &xmitq), kOk);
  std::string data(kMaxMsgLength, 'd');
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>(i / 4096);

  YKMD md = MakeDefaultYKMD();
  md.persistence = YKPER_NOT_PERSISTENT;
  md.priority = 3;
  long before = PagesTouchedFromHere();
  ASSERT_EQ(Put(c, local, data, &md), kOk);
  const long localPages = PagesTouched() - before;
  md = MakeDefaultYKMD();
  md.persistence = YKPER_NOT_PERSISTENT;
  md.priority = 3;
  before = PagesTouchedFromHere();
  ASSERT_EQ(Put(c, remote, data, &md), kOk);
  const long remotePages = PagesTouched() - before;
  RecordProperty("local_pages", std::to_string(localPages));
  RecordProperty("remote_pages", std::to_string(remotePages));
  EXPECT_GE(localPages, static_cast<long>(data.size() / 4096));
  EXPECT_LT(remotePages, localPages * 3 / 2) << localPages;
  EXPECT_EQ(WrappedData(c, xmitq, md), data);
}

TEST_F(PutTest, DefaultTransmissionQueueResolution) {
  Define(RemoteQueue("REMOTE.Q", "TARGET.Q", "FARAWAY", ""));
  Define(RemoteQueue("NONAME.Q", "", "FARAWAY", ""));
  LocalQueueRecord plain = LocalQueue("PLAIN.LOCAL");
  Define(plain);
  LocalQueueRecord xmit = LocalQueue("DEFAULT.XMIT");
  xmit.USAGE = kUsageTransmission;
  Define(xmit);
  YKHCONN c = Connect();
  YKHOBJ h;
  auto setDefault = [&](const char* name) {
    YKSetField(State().qmgr.DEFXMITQ, name);
  };
  struct Case {
    const char* defxmitq;
    Codes expected;
  } cases[] = {
      {"", {2, YKRC_UNKNOWN_REMOTE_Q_MGR}},
      {"PLAIN.LOCAL", {2, YKRC_DEF_XMIT_Q_USAGE_ERROR}},
      {"MISSING.XMIT", {2, YKRC_UNKNOWN_DEF_XMIT_Q}},
      {"SYSTEM.DEFAULT.MODEL.QUEUE", {2, YKRC_DEF_XMIT_Q_TYPE_ERROR}},
      {"DEFAULT.XMIT", kOk},
  };
  for (const auto& k : cases) {
    setDefault(k.defxmitq);
    EXPECT_EQ(Open(c, "REMOTE.Q", YKOO_OUTPUT, &h), k.expected) << k.defxmitq;
  }
  ASSERT_EQ(Put(c, h, "via default"), kOk);
  EXPECT_EQ(Depth(c, "DEFAULT.XMIT"), 1);
  YKHOBJ other;
  EXPECT_EQ(Open(c, "REMOTE.Q", YKOO_INPUT_SHARED, &other), Codes(2, YKRC_OPTION_NOT_VALID_FOR_TYPE));
  EXPECT_EQ(Open(c, "NONAME.Q", YKOO_OUTPUT, &other), Codes(2, YKRC_REMOTE_Q_NAME_ERROR));
}

TEST_F(PutTest, QueueOnAnotherQueueManagerThroughLocalTransmissionQueue) {
  LocalQueueRecord xmit = LocalQueue("QM9");
  xmit.USAGE = kUsageTransmission;
  Define(xmit);
  YKHCONN c = Connect();
  ASSERT_EQ(Put1(c, "THEIR.QUEUE", "over there", nullptr, 0), Codes(2, YKRC_UNKNOWN_OBJECT_NAME));
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "THEIR.QUEUE");
  YKSetField(od.objectQMgrName, "QM9");
  YKHOBJ h;
  ASSERT_EQ(Open(c, &od, YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Put(c, h, "over there"), kOk);
  ASSERT_EQ(Close(c, &h), kOk);
  EXPECT_EQ(Depth(c, "QM9"), 1);
}

TEST_F(PutTest, PutOneResolvesAndClosesItsHandle) {
  YKHCONN c = Connect();
  YKMD md = MakeDefaultYKMD();
  ASSERT_EQ(Put1(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", "one", &md), kOk);
  EXPECT_EQ(Depth(c, "SYSTEM.DEFAULT.LOCAL.QUEUE"), 1);
  EXPECT_EQ(Inquire(c, "SYSTEM.DEFAULT.LOCAL.QUEUE", sel::OPPROCS), 0);
  EXPECT_EQ(Put1(c, "SYSTEM.DEFAULT.MODEL.QUEUE", "x"), Codes(2, YKRC_Q_TYPE_ERROR));
}

}  // namespace
}  // namespace yk::kernel::testing
