// The queue manager's life cycle: create writes its store, start loads it,
// stop closes it; the registry lookup; restarts keep persistent messages.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/qmgr_records/qmgr_claim.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/kernel/admin_tests/admin_fixture.h"
#include "lib/kernel/store/store.h"
#include "lib/kernel/store/tests/store_test_support.h"
#include "lib/kernel/store_link.h"
#include "lib/os/file_system.h"
#include "lib/os/installation.h"
#include "lib/os/message_loop.h"
#include "lib/os/registry.h"

namespace yk::kernel::admin_testing {
namespace {

namespace fs = std::filesystem;

YK_CHILD_ROLE(sleeper) {
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

using QMgrLifecycleTest = QMgrTest;
using RunningQMgrTest = AdminTest;

TEST_F(QMgrLifecycleTest, CreateWritesTheStoreAndStartLoadsIt) {
  Register("QM1");
  ASSERT_EQ(Create("QM1", "my description", 1234, 77, 88), kOk);
  // Header, one record header, the 344-byte queue-manager record, end mark.
  EXPECT_EQ(fs::file_size(StoreFile("QM1")), 432u);
  EXPECT_FALSE(Running());

  ASSERT_EQ(Start("QM1"), kOk);
  EXPECT_EQ(Start("QM1"), Failed(lpiRC_Q_MGR_RUNNING));
  const YKHCONN c = Connect();
  std::vector<int32_t> ints(3, -1);
  std::string chars(48 + 64, '?');
  ASSERT_EQ(Inq(c, kSelectorKindQMgr, "", {sel::QMNAME, sel::QMDESCR, sel::TRIGINT, sel::MAXHANDS, sel::MAXUMSGS,
                                           sel::CCSID},
                &ints, &chars),
            Codes(1, YKRC_INT_ATTR_COUNT_TOO_SMALL));
  EXPECT_EQ(chars, Padded("QM1") + Padded("my description", 64));
  EXPECT_EQ(ints[0], 1234);
  EXPECT_EQ(ints[1], 77);
  EXPECT_EQ(ints[2], 88);
  const uint32_t codePage = pCommBuffer->CodePage;
  ASSERT_EQ(Inq(c, kSelectorKindQMgr, "", {sel::CCSID}, &ints, nullptr), kOk);
  EXPECT_EQ(ints[0], codePage != 0 ? static_cast<int32_t>(codePage) : 850);
  EXPECT_EQ(pCommBuffer->QMgrActive, 1u);

  EXPECT_EQ(Stop(), kOk);
  EXPECT_EQ(pCommBuffer->QMgrActive, 0u);
  EXPECT_FALSE(Running());
  // A second create finds the store and leaves it alone.
  EXPECT_EQ(Create("QM1"), Failed(lpiRC_FILE_ERROR));
  EXPECT_EQ(Start("QM1"), kOk);
}

TEST_F(QMgrLifecycleTest, CreateWhileRunningIsRefusedBeforeAnythingChanges) {
  Register("QM1");
  Register("QM2", 1);
  ASSERT_EQ(Create("QM1", "first"), kOk);
  ASSERT_EQ(Start("QM1"), kOk);
  const auto size = fs::file_size(StoreFile("QM1"));
  EXPECT_EQ(Create("QM1", "second"), Failed(lpiRC_FILE_ERROR));
  EXPECT_EQ(Create("QM2", "second"), Failed(lpiRC_FILE_ERROR));
  EXPECT_FALSE(fs::exists(StoreFile("QM2")));
  EXPECT_EQ(fs::file_size(StoreFile("QM1")), size);
  const YKHCONN c = Connect();
  EXPECT_EQ(InqText(c, kSelectorKindQMgr, "", sel::QMDESCR, 64), Padded("first", 64));
}

TEST_F(QMgrLifecycleTest, RemoveDoesNothing) {
  Codes codes{-1, -1};
  spiRemoveQM(Padded("ANY").data(), &codes.first, &codes.second);
  EXPECT_EQ(codes, kOk);
}

TEST_F(QMgrLifecycleTest, TheRegistryNamesTheDirectory) {
  // Slot 0 a soft-deleted record of QM1 pointing elsewhere, slot 1 a name
  // that differs only in its padding, slot 2 the live record.
  const std::string elsewhere = home() + "/elsewhere/";
  ASSERT_TRUE(os::MakeOwnerOnlyDirectory(elsewhere));
  WriteRegistryRecord(0, Padded("QM1"), elsewhere, 1);
  WriteRegistryRecord(1, std::string("QM1\0", 4), elsewhere);
  const std::string dir = home() + "/QMGRS/QM1/";
  ASSERT_TRUE(os::MakeOwnerOnlyDirectory(home() + "/QMGRS"));
  ASSERT_TRUE(os::MakeOwnerOnlyDirectory(dir));
  WriteRegistryRecord(2, Padded("QM1"), dir);
  ASSERT_EQ(Create("QM1"), kOk);
  EXPECT_TRUE(fs::exists(dir + "ykpers.yki"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(Start("QM1"), kOk);
}

TEST_F(QMgrLifecycleTest, UnusableRegistryRecordsAreRefused) {
  const std::string base = home() + "/";
  struct Case {
    const char* what;
    std::string directory;
  };
  // The record holds 261 bytes of directory text: 255 characters fit in the
  // record but not in the kernel's 247 bytes, and must not be cut to a
  // prefix that names another directory.
  const std::string longDir = base + std::string(255 - base.size() - 1, 'd') + "/";
  const Case cases[] = {
      {"empty directory", ""},
      {"directory longer than the kernel holds", longDir},
      {"directory without a NUL in the record", std::string(261, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRegistryRecord(0, Padded("QM1"), c.directory);
    EXPECT_EQ(Create("QM1"), Failed(lpiRC_Q_MGR_LOCATION_INVALID));
    EXPECT_EQ(Start("QM1"), Failed(lpiRC_Q_MGR_LOCATION_INVALID));
  }
  // Not registered at all.
  EXPECT_EQ(Create("QM9"), Failed(lpiRC_Q_MGR_LOCATION_INVALID));
  EXPECT_EQ(Start("QM9"), Failed(lpiRC_Q_MGR_LOCATION_INVALID));
  EXPECT_FALSE(Running());
}

// A record's directory is input: the kernel makes and opens no store in
// one that leads out of the installation, however it gets there.
TEST_F(QMgrLifecycleTest, ADirectoryLeadingOutOfTheInstallationIsRefused) {
  const std::string outside = home() + ".outside";
  const std::string outside_name = outside.substr(outside.rfind('/') + 1);
  ASSERT_TRUE(os::MakeOwnerOnlyDirectory(outside + "/QM1"));
  ASSERT_TRUE(os::MakeOwnerOnlyDirectory(home() + "/QMGRS"));
  fs::create_directory_symlink(outside, home() + "/QMGRS/out");
  for (const std::string& directory : {outside + "/QM1/", home() + "/QMGRS/../../" + outside_name + "/QM1/",
                                       home() + "/QMGRS/out/QM1/", home() + "\\QMGRS\\out\\QM1\\"}) {
    SCOPED_TRACE(directory);
    WriteRegistryRecord(0, Padded("QM1"), directory);
    EXPECT_EQ(Create("QM1"), Failed(lpiRC_Q_MGR_LOCATION_INVALID));
    EXPECT_EQ(Start("QM1"), Failed(lpiRC_Q_MGR_LOCATION_INVALID));
    EXPECT_TRUE(fs::is_empty(outside + "/QM1"));
  }
  EXPECT_FALSE(Running());
  fs::remove_all(outside);
}

TEST_F(QMgrLifecycleTest, BackslashesInTheDirectoryBecomeSlashes) {
  ASSERT_TRUE(os::MakeOwnerOnlyDirectory(home() + "/QMGRS"));
  ASSERT_TRUE(os::MakeOwnerOnlyDirectory(home() + "/QMGRS/QM1"));
  WriteRegistryRecord(0, Padded("QM1"), home() + "\\QMGRS\\QM1\\");
  ASSERT_EQ(Create("QM1"), kOk);
  EXPECT_TRUE(fs::exists(StoreFile("QM1")));
}

TEST_F(QMgrLifecycleTest, StoresThatCannotStart) {
  Register("QM1");
  {
    SCOPED_TRACE("no store file");
    EXPECT_EQ(Start("QM1"), Failed(lpiRC_FILE_ERROR));
  }
  {
    SCOPED_TRACE("a store of its 12-byte header only holds no record");
    ASSERT_EQ(Create("QM1"), kOk);
    fs::resize_file(StoreFile("QM1"), 12);
    EXPECT_EQ(Start("QM1"), Failed(lpiRC_Q_MGR_DOES_NOT_EXIST));
    fs::remove(StoreFile("QM1"));
  }
  {
    SCOPED_TRACE("the first record is a queue");
    PersStore store;
    ASSERT_EQ(store.CreatePers(home() + "/QMGRS/QM1/"), kPersOk);
    LocalQueueRecord q{};
    q.head.length = sizeof q;
    YKSetField(q.head.name, "Q1");
    q.head.QTYPE = kQTypeLocal;
    const char name[48] = "Q1";
    ASSERT_NE(store.PutPersObj(0, PERS_TYPE_QUEUE, name, &q, sizeof q, nullptr, 0, 1), 0u);
    ASSERT_EQ(store.TermPers(), kPersOk);
    const auto size = fs::file_size(StoreFile("QM1"));
    EXPECT_EQ(Start("QM1"), Failed(YKRC_UNEXPECTED_ERROR));
    // The failed start left the live file as it was and no copy behind.
    EXPECT_EQ(fs::file_size(StoreFile("QM1")), size);
    EXPECT_FALSE(fs::exists(home() + "/QMGRS/QM1/ykpers.ykc"));
  }
  {
    SCOPED_TRACE("a load whose copy cannot replace the live file");
    fs::remove(StoreFile("QM1"));
    ASSERT_EQ(Create("QM1"), kOk);
    const std::string live = StoreFile("QM1");
    {
      // A header that does not say the store was closed in order, as a
      // crash leaves it: the start copies the store.
      std::fstream file(live, std::ios::binary | std::ios::in | std::ios::out);
      unsigned char word[4];
      StoreLe32(word, PERS_CONSISTENT);
      file.write(reinterpret_cast<const char*>(word), sizeof word);
    }
    // Once the load has begun its copy, a directory takes the live name, so
    // that the switch-over's rename fails.
    bool blocked = false;
    Store().SetTraceSink([&](int, std::string_view) {
      if (blocked || !fs::exists(home() + "/QMGRS/QM1/ykpers.ykc")) return;
      blocked = true;
      fs::rename(live, live + ".kept");
      fs::create_directories(live + "/in the way");
    });
    EXPECT_EQ(Start("QM1"), Failed(lpiRC_FILE_ERROR));
    Store().SetTraceSink(nullptr);
    EXPECT_TRUE(blocked);
  }
  EXPECT_FALSE(Running());
}

// The kernel itself refuses a store in a directory that is not ours, so
// that no caller can have it write where another user could swap files.
TEST_F(QMgrLifecycleTest, AStoreInAnotherUsersDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
  const std::string qmgrs = home() + "/QMGRS";
  Register("QM1");
  ASSERT_EQ(chown(qmgrs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Create("QM1"), Failed(lpiRC_Q_MGR_LOCATION_INVALID));
  EXPECT_EQ(Start("QM1"), Failed(lpiRC_Q_MGR_LOCATION_INVALID));
  EXPECT_FALSE(fs::exists(StoreFile("QM1")));
  ASSERT_EQ(chown(qmgrs.c_str(), 0, 0), 0);
  EXPECT_EQ(Create("QM1"), kOk);
}

TEST_F(RunningQMgrTest, PersistentMessagesSurviveARestartInOrder) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  const std::string created = InqText(conn, kSelectorKindLocal, "Q1", sel::CRDATE, 12) +
                              InqText(conn, kSelectorKindLocal, "Q1", sel::CRTIME, 8);
  YKHOBJ h = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Put(conn, h, "low one", YKPER_PERSISTENT, 1), kOk);
  ASSERT_EQ(Put(conn, h, "high", YKPER_PERSISTENT, 7), kOk);
  ASSERT_EQ(Put(conn, h, "not kept", YKPER_NOT_PERSISTENT, 5), kOk);
  ASSERT_EQ(Put(conn, h, "low two", YKPER_PERSISTENT, 1), kOk);
  ASSERT_EQ(Put(conn, h, "uncommitted", YKPER_PERSISTENT, 9, YKPMO_SYNCPOINT), kOk);
  Restart();
  EXPECT_EQ(InqText(conn, kSelectorKindLocal, "Q1", sel::CRDATE, 12) +
                InqText(conn, kSelectorKindLocal, "Q1", sel::CRTIME, 8),
            created);
  EXPECT_EQ(InqInt(conn, "Q1", sel::CURDEPTH), 3);
  ASSERT_EQ(Open(conn, "Q1", YKOO_INPUT_SHARED, &h), kOk);
  std::vector<std::string> got;
  std::string data;
  while (Get(conn, h, &data) == kOk) got.push_back(data);
  EXPECT_EQ(got, (std::vector<std::string>{"high", "low one", "low two"}));

  // The gets were durable too.
  Restart();
  EXPECT_EQ(InqInt(conn, "Q1", sel::CURDEPTH), 0);
}

// The messages of several queues, stored one among the other, each load
// onto their own queue in their order, also after one of the queues was
// deleted and defined again between its messages.
TEST_F(RunningQMgrTest, MessagesOfQueuesStoredAmongEachOtherLoadOntoTheirOwnQueues) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  ASSERT_EQ(DefineLocal(conn, "Q2"), kOk);
  ASSERT_EQ(DefineLocal(conn, "Q3"), kOk);
  YKHOBJ q[4] = {};
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(Open(conn, "Q" + std::to_string(i), YKOO_OUTPUT, &q[i]), kOk);
  for (const auto& [queue, data] : std::vector<std::pair<int, std::string>>{
           {1, "a1"}, {2, "b1"}, {2, "b2"}, {1, "a2"}, {3, "c1"}, {1, "a3"}, {3, "c2"}, {2, "b3"}}) {
    ASSERT_EQ(Put(conn, q[queue], data), kOk);
  }
  std::vector<std::string> expected[4] = {{}, {"a1", "a2", "a3"}, {"b1", "b2", "b3"}, {"c1", "c2"}};
  // Q3's record is written again behind the messages before it; its later
  // messages follow that record.
  ASSERT_EQ(Close(conn, &q[3]), kOk);
  std::string data;
  YKHOBJ drain = -1;
  ASSERT_EQ(Open(conn, "Q3", YKOO_INPUT_SHARED, &drain), kOk);
  while (Get(conn, drain, &data) == kOk) {}
  ASSERT_EQ(Close(conn, &drain), kOk);
  ASSERT_EQ(Delete(conn, kSelectorKindLocal, "Q3"), kOk);
  ASSERT_EQ(DefineLocal(conn, "Q3"), kOk);
  ASSERT_EQ(Open(conn, "Q3", YKOO_OUTPUT, &q[3]), kOk);
  expected[3] = {"c3", "c4"};
  ASSERT_EQ(Put(conn, q[1], "a4"), kOk);
  ASSERT_EQ(Put(conn, q[3], "c3"), kOk);
  ASSERT_EQ(Put(conn, q[1], "a5"), kOk);
  ASSERT_EQ(Put(conn, q[3], "c4"), kOk);
  expected[1].insert(expected[1].end(), {"a4", "a5"});
  for (int start = 0; start < 2; ++start) {
    Restart();
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(InqInt(conn, "Q" + std::to_string(i), sel::CURDEPTH), static_cast<int32_t>(expected[i].size()))
          << "Q" << i << ", start " << start;
    }
  }
  for (int i = 1; i <= 3; ++i) {
    YKHOBJ h = -1;
    ASSERT_EQ(Open(conn, "Q" + std::to_string(i), YKOO_INPUT_SHARED, &h), kOk);
    std::vector<std::string> got;
    while (Get(conn, h, &data) == kOk) got.push_back(data);
    EXPECT_EQ(got, expected[i]) << "Q" << i;
  }
}

// A full disk: a persistent put that finds no room fails with the space
// reason and leaves the store working; so does a start without room for the
// store's copy, and nothing stored is lost.
TEST_F(RunningQMgrTest, AFullDiskGivesTheSpaceReason) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  YKHOBJ h = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT, &h), kOk);
  ASSERT_EQ(Put(conn, h, "before"), kOk);
  {
    yk::testing::FileSizeLimit full(fs::file_size(StoreFile("QM1")) + 1000);
    EXPECT_EQ(Put(conn, h, std::string(300000, 'x')), Failed(YKRC_PAGESET_FULL));
    EXPECT_EQ(Put(conn, h, std::string(300000, 'x'), YKPER_PERSISTENT, 0, YKPMO_SYNCPOINT), Failed(YKRC_PAGESET_FULL));
  }
  ASSERT_EQ(Put(conn, h, "after"), kOk);
  ASSERT_EQ(Stop(), kOk);
  {
    yk::testing::FileSizeLimit full(fs::file_size(StoreFile("QM1")) / 2);
    EXPECT_EQ(Start("QM1"), Failed(YKRC_PAGESET_FULL));
  }
  ASSERT_EQ(Start("QM1"), kOk);
  conn = Connect();
  ASSERT_EQ(Open(conn, "Q1", YKOO_INPUT_SHARED, &h), kOk);
  std::vector<std::string> got;
  std::string data;
  while (Get(conn, h, &data) == kOk) got.push_back(data);
  EXPECT_EQ(got, (std::vector<std::string>{"before", "after"}));
}

// A bit flips in the queue name of a stored message: that message is
// reported and kept in the store, and every other one loads.
TEST_F(RunningQMgrTest, AMessageOfAnUnknownQueueIsReportedAndTheOthersLoad) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  ASSERT_EQ(DefineLocal(conn, "Q2"), kOk);
  YKHOBJ q1 = -1, q2 = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT, &q1), kOk);
  ASSERT_EQ(Open(conn, "Q2", YKOO_OUTPUT, &q2), kOk);
  ASSERT_EQ(Put(conn, q1, "one"), kOk);
  ASSERT_EQ(Put(conn, q2, "two"), kOk);
  ASSERT_EQ(Put(conn, q1, "three"), kOk);
  ASSERT_EQ(Stop(), kOk);

  // The message record's header names its queue blank-padded, and its
  // descriptor follows.
  std::string bytes;
  {
    std::ifstream in(StoreFile("QM1"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = bytes.find("Q2" + std::string(46, ' ') + "MD  ");
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x01;  // "Q2" becomes "P2"
  {
    std::ofstream out(StoreFile("QM1"), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  for (int start = 0; start < 2; ++start) {
    ::testing::internal::CaptureStderr();
    const Codes started = Start("QM1");
    const std::string report = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(started, kOk) << report;
    EXPECT_NE(report.find("names queue \"P2\", which is not defined"), std::string::npos) << report;
    conn = Connect();
    EXPECT_EQ(InqInt(conn, "Q1", sel::CURDEPTH), 2);
    EXPECT_EQ(InqInt(conn, "Q2", sel::CURDEPTH), 0);
    ASSERT_EQ(Stop(), kOk);  // the record stays in the store for the next start
  }
  ASSERT_EQ(Start("QM1"), kOk);
  conn = Connect();
}

// The check of the store's trace lines, in a process of its own: a
// process's trace writer stays with the installation where the process
// first traced, and in a test program that ran other tests first that is
// an installation gone with its test.
class StoreTraceCheck : public RunningQMgrTest {
 public:
  void TestBody() override {}
  // 0 when a persistent put's store line reached the collector, else the
  // number of the step that failed.
  int Run() {
    SetUp();  // an installation of its own, QM1 started and connected
    const int result = Check();
    TearDown();
    return result;
  }

 private:
  int Check() {
    if (conn == 0) return 10;
    if (DefineLocal(conn, "Q1") != kOk) return 11;
    yk::trace::testing::TestCollector collector;
    if (!collector.Start()) return 12;
    Restart();  // the start opens the kernel's trace now that a collector runs
    YKHOBJ h = -1;
    if (Open(conn, "Q1", YKOO_OUTPUT, &h) != kOk) return 13;
    if (Put(conn, h, "kept", YKPER_PERSISTENT, 1) != kOk) return 14;
    const bool seen = yk::testing::WaitUntil([&] {
      for (const std::string& line : collector.Lines()) {
        if (line.rfind("Write obj at ", 0) == 0) return true;
      }
      return false;
    });
    collector.Stop();
    return seen ? 0 : 15;
  }
};

YK_CHILD_ROLE(store_trace) { return StoreTraceCheck().Run(); }

TEST_F(RunningQMgrTest, StoreLinesJoinTheKernelTraceWhileItIsOpen) {
  EXPECT_EQ(yk::testing::Child::StartRole("store_trace").Wait(), 0);
}

TEST_F(RunningQMgrTest, MessagesAboveALoweredLimitAreStillLoaded) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  YKHOBJ h = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT, &h), kOk);
  for (const char* text : {"first message", "second message", "third message"})
    ASSERT_EQ(Put(conn, h, text), kOk);
  ASSERT_EQ(Close(conn, &h), kOk);
  ASSERT_EQ(Set(conn, kSelectorKindLocal, "Q1", Attrs().Int(sel::MAXDEPTH, 1).Int(sel::MAXMSGL, 4)), kOk);
  Restart();
  EXPECT_EQ(InqInt(conn, "Q1", sel::CURDEPTH), 3);
  EXPECT_EQ(InqInt(conn, "Q1", sel::MAXDEPTH), 1);
  EXPECT_EQ(InqInt(conn, "Q1", sel::MAXMSGL), 4);
  ASSERT_EQ(Open(conn, "Q1", YKOO_INPUT_SHARED, &h), kOk);
  std::string data;
  EXPECT_EQ(Get(conn, h, &data), kOk);
  EXPECT_EQ(data, "first message");
}

TEST_F(RunningQMgrTest, ARestartSendsNoSecondArrivalReport) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  ASSERT_EQ(DefineLocal(conn, "REPLY"), kOk);
  YKHOBJ h = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT, &h), kOk);
  YKMD md = MakeDefaultYKMD();
  md.report = YKRO_ARRIVAL;
  md.msgType = YKMT_REQUEST;
  YKSetField(md.replyToQ, "REPLY");
  ASSERT_EQ(Put(conn, h, "asks for a report", YKPER_PERSISTENT, 0, 0, &md), kOk);
  ASSERT_EQ(Close(conn, &h), kOk);
  ASSERT_EQ(InqInt(conn, "REPLY", sel::CURDEPTH), 1);
  ASSERT_EQ(Open(conn, "REPLY", YKOO_INPUT_SHARED, &h), kOk);
  ASSERT_EQ(Get(conn, h, nullptr), kOk);
  Restart();
  EXPECT_EQ(InqInt(conn, "Q1", sel::CURDEPTH), 1);
  EXPECT_EQ(InqInt(conn, "REPLY", sel::CURDEPTH), 0);
}

TEST_F(RunningQMgrTest, StopWakesAWaitingGetAndEndsEverything) {
  ASSERT_EQ(DefineLocal(conn, "Q1"), kOk);
  YKHOBJ h = -1;
  ASSERT_EQ(Open(conn, "Q1", YKOO_INPUT_SHARED, &h), kOk);
  std::atomic<bool> ended{false};
  Codes waited{-1, -1};
  std::thread waiter([&] {
    waited = Get(conn, h, nullptr, YKGMO_WAIT, YKWI_UNLIMITED);
    ended = true;
  });
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return WaitingGet(conn); }));
  EXPECT_EQ(Stop(), kOk);
  waiter.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(waited, Failed(YKRC_Q_MGR_NOT_AVAILABLE));
  EXPECT_FALSE(Running());
  // The stop discarded the connection: its verbs are told the queue manager
  // is not available.
  EXPECT_EQ(Get(conn, h, nullptr), Failed(YKRC_Q_MGR_NOT_AVAILABLE));
  // A stop of a stopped queue manager still succeeds.
  EXPECT_EQ(Stop(), kOk);
  EXPECT_EQ(Start("QM1"), kOk);
}

TEST_F(RunningQMgrTest, StartEventFindsItsQueueLoaded) {
  ASSERT_EQ(DefineLocal(conn, "SYSTEM.ADMIN.QMGR.EVENT"), kOk);
  Restart();
  EXPECT_EQ(InqInt(conn, "SYSTEM.ADMIN.QMGR.EVENT", sel::CURDEPTH), 0);  // switched off

  ASSERT_EQ(Set(conn, kSelectorKindQMgr, "", Attrs().Int(sel::STRSTPEV, 1)), kOk);
  Restart();
  YKHOBJ h = -1;
  ASSERT_EQ(Open(conn, "SYSTEM.ADMIN.QMGR.EVENT", YKOO_INPUT_SHARED, &h), kOk);
  std::string event;
  bool started = false;
  while (Get(conn, h, &event) == kOk) {
    ASSERT_GE(event.size(), sizeof(YKCFH));
    YKCFH header;
    std::memcpy(&header, event.data(), sizeof header);
    if (header.reason == YKRC_Q_MGR_ACTIVE) started = true;
  }
  EXPECT_TRUE(started);
}

TEST_F(QMgrLifecycleTest, AStartDuringAStopFindsItFinished) {
  Register("QM1");
  ASSERT_EQ(Create("QM1"), kOk);
  CommBuffer* comm = ipc::OpenCommBuffer();
  ASSERT_NE(comm, nullptr);
  ASSERT_EQ(Start("QM1"), kOk);
  ASSERT_EQ(DefineLocal(Connect(), "Q1"), kOk);
  ASSERT_EQ(Stop(), kOk);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Start("QM1"), kOk);
    // Gets waiting on the queue keep the stop busy while it wakes and joins them.
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      const YKHCONN c = Connect();
      YKHOBJ h = -1;
      ASSERT_EQ(Open(c, "Q1", YKOO_INPUT_SHARED, &h), kOk);
      waiters.emplace_back([this, c, h] { Get(c, h, nullptr, YKGMO_WAIT, YKWI_UNLIMITED); });
      ASSERT_TRUE(yk::testing::WaitUntil([&] { return WaitingGet(c); }));
    }
    Codes started{-1, -1}, stopped{-1, -1};
    std::thread stopper([&] { stopped = Stop(); });
    std::thread starter([&] { started = Start("QM1"); });
    stopper.join();
    starter.join();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(stopped, kOk);
    EXPECT_TRUE(started == kOk || started == Failed(lpiRC_Q_MGR_RUNNING)) << started.second;
    // Whichever came first, what is left is whole: a running queue manager
    // has its queues and an open store, a stopped one shows no flag.
    if (Running()) {
      EXPECT_EQ(comm->QMgrActive, 1u);
      const YKHCONN c = Connect();
      EXPECT_EQ(InqInt(c, "Q1", sel::CURDEPTH), 0);
      EXPECT_EQ(DefineLocal(c, "Q2"), kOk);
      EXPECT_EQ(Delete(c, kSelectorKindLocal, "Q2"), kOk);
    } else {
      EXPECT_EQ(comm->QMgrActive, 0u);
    }
    ASSERT_EQ(Stop(), kOk);
  }
}

// The stop's close, with a fault armed: a store call that fails (an apply
// with no log open) made while the close writes, or a refused cut of the
// file.
class FaultDuringClose final : public testing::FlushHookFileSystem {
 public:
  std::atomic<bool> failCall{false};
  std::atomic<bool> refuseCut{false};
  int failed = 0;  // the failed call's code

 private:
  void BeforeWrite(const void*, size_t) override {
    if (failCall.exchange(false)) failed = Store().ApplyLog();
  }
  os::FileStatus BeforeTruncate(uint64_t) override {
    return refuseCut.exchange(false) ? os::FileStatus{os::FileError::kIo, 5} : os::FileStatus{};
  }
};

// The store's last result belongs to whichever call failed last, on any
// thread: a commit that handed its changes over before a stop and comes to
// the store after the stop has closed it fails there ("not open"). The
// stop reports how its own close went, not such a failure; a close that
// failed itself is reported. Either way the message put before is there
// at the next start.
TEST_F(QMgrLifecycleTest, AStopReportsHowItsOwnCloseWent) {
  static FaultDuringClose files;  // outlives the store's use of it
  Store().UseFileSystem(files);
  Register("QM1");
  ASSERT_EQ(Create("QM1"), kOk);
  ASSERT_EQ(Start("QM1"), kOk);
  ASSERT_EQ(DefineLocal(Connect(), "Q1"), kOk);
  struct Case {
    const char* name;
    std::atomic<bool>* fault;
    Codes stop;
  };
  const Case cases[] = {
      {"another call failed", &files.failCall, kOk},
      {"the cut failed", &files.refuseCut, Failed(lpiRC_FILE_ERROR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YKHCONN conn = Connect();
    YKHOBJ h = -1;
    ASSERT_EQ(Open(conn, "Q1", YKOO_OUTPUT, &h), kOk);
    ASSERT_EQ(Put(conn, h, c.name), kOk);
    *c.fault = true;
    EXPECT_EQ(Stop(), c.stop);
    ASSERT_FALSE(*c.fault) << "the stop's close did not come to the fault";
    EXPECT_EQ(Store().State(), PS_CLOSED);
    ASSERT_EQ(Start("QM1"), kOk);
    conn = Connect();
    ASSERT_EQ(Open(conn, "Q1", YKOO_INPUT_SHARED, &h), kOk);
    std::string got;
    EXPECT_EQ(Get(conn, h, &got), kOk);
    EXPECT_EQ(got, c.name);
  }
  EXPECT_EQ(files.failed, kPersApplyState);
  EXPECT_EQ(Stop(), kOk);
  Store().UseFileSystem(os::RealFileSystem());
}

// The daemon claims the queue manager before it looks its record up and
// lets go once its store is closed, so that a delete can tell a start that
// is still loading from a queue manager nobody uses.
TEST_F(QMgrLifecycleTest, TheQueueManagerIsClaimedFromItsLoadUntilItsStop) {
  using qmgr_records::QMgrClaimed;
  Register("QM1");
  ASSERT_EQ(Create("QM1"), kOk);
  EXPECT_FALSE(QMgrClaimed(Padded("QM1").data()));
  bool claimed_while_loading = false;
  Store().SetTraceSink([&](int, std::string_view) { claimed_while_loading |= QMgrClaimed(Padded("QM1").data()); });
  ASSERT_EQ(Start("QM1"), kOk);
  Store().SetTraceSink(nullptr);
  EXPECT_TRUE(claimed_while_loading);
  EXPECT_TRUE(QMgrClaimed(Padded("QM1").data()));
  EXPECT_FALSE(QMgrClaimed(Padded("QM2").data()));
  ASSERT_EQ(Stop(), kOk);
  EXPECT_FALSE(QMgrClaimed(Padded("QM1").data()));
  // A start that fails lets go too.
  EXPECT_EQ(Start("QM2"), Failed(lpiRC_Q_MGR_LOCATION_INVALID));
  EXPECT_FALSE(QMgrClaimed(Padded("QM2").data()));
  fs::remove(StoreFile("QM1"));
  EXPECT_EQ(Start("QM1"), Failed(lpiRC_FILE_ERROR));
  EXPECT_FALSE(QMgrClaimed(Padded("QM1").data()));
}

TEST_F(QMgrLifecycleTest, StartProgressGoesToTheAdministrationWindow) {
  Register("QM1");
  ASSERT_EQ(Create("QM1"), kOk);
  // Registered once a process: a class stays registered.
  static const bool registered = os::RegisterWindowClass("AdminTestPanel", &os::DefaultWindowProcedure);
  ASSERT_TRUE(registered);
  const os::WindowHandle panel = os::CreateWindow("AdminTestPanel", "panel");
  ASSERT_NE(panel, 0u);
  CommBuffer* comm = ipc::OpenCommBuffer();
  ASSERT_NE(comm, nullptr);
  comm->PanelWindow = panel;
  ASSERT_EQ(Start("QM1"), kOk);

  const uint32_t progress = os::RegisterWindowMessage("WM_ZYK_QMSTART_PROGRESS");
  std::vector<uint32_t> values;  // phase * 100 + percent
  os::WindowMessage m;
  while (yk::testing::WaitUntil([&] { return os::PeekMessage(&m); }, std::chrono::milliseconds(500))) {
    if (m.message != progress) continue;
    EXPECT_EQ(m.window, panel);
    EXPECT_TRUE(m.wParam == 1 || m.wParam == 2) << m.wParam;
    EXPECT_EQ(m.lParam % 10, 0) << m.lParam;
    values.push_back(m.wParam * 100 + static_cast<uint32_t>(m.lParam));
  }
  comm->PanelWindow = 0;
  os::DestroyWindow(panel);
  // The first pass reaches its end, and the values only rise.
  ASSERT_FALSE(values.empty());
  EXPECT_NE(std::find(values.begin(), values.end(), 200u), values.end());
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end());
}

TEST_F(QMgrLifecycleTest, FlagsOfADeadDaemonDoNotBlockAStart) {
  Register("QM1");
  ASSERT_EQ(Create("QM1"), kOk);
  CommBuffer* comm = ipc::OpenCommBuffer();
  ASSERT_NE(comm, nullptr);
  {
    auto dead = yk::testing::Child::StartRole("sleeper");
    comm->DaemonPid = static_cast<uint32_t>(dead.pid());
    comm->DaemonActive = 1;
    comm->QMgrActive = 1;
    dead.Kill();
    dead.Wait();
  }
  ASSERT_EQ(Start("QM1"), kOk);
  ASSERT_EQ(Stop(), kOk);

  // While that daemon lives, its queue manager counts as running.
  auto live = yk::testing::Child::StartRole("sleeper");
  comm->DaemonPid = static_cast<uint32_t>(live.pid());
  comm->QMgrActive = 1;
  EXPECT_EQ(Start("QM1"), Failed(lpiRC_Q_MGR_RUNNING));
  EXPECT_FALSE(Running());
  // Its flag is not ours to clear.
  EXPECT_EQ(Stop(), kOk);
  EXPECT_EQ(comm->QMgrActive, 1u);
}

}  // namespace
}  // namespace yk::kernel::admin_testing
