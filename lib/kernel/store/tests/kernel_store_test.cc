// The kernel's verbs against its store: what a running queue manager
// writes is what the next load finds. Persistent messages reach the store
// as committed records only once committed, backed-out and non-persistent
// ones never; hardened backout counts and attribute changes are rewritten
// in place.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "lib/kernel/admin.h"
#include "lib/kernel/kernel.h"
#include "lib/kernel/kernel_state.h"
#include "lib/kernel/store/tests/store_test_support.h"
#include "lib/kernel/store_link.h"
#include "lib/kernel/tests/kernel_fixture.h"
#include "lib/os/installation.h"
#include "testing/yk_testing.h"

namespace yk::kernel {
namespace {

using namespace yk::kernel::testing;

struct StoredMessage {
  std::string queue;  // holding queue, blanks trimmed
  std::string data;
  int32_t backout_count;
  uint32_t type;
};

// The real file layer, whose flushes a test can hold: once Hold() is
// called, the next DataSync waits until Release().
class HoldingFileSystem final : public FlushHookFileSystem {
 public:
  void Hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // Waits (up to a generous limit) until a flush is held; false if none came.
  bool WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(120), [this] { return held_; });
  }
  bool Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    hold_ = held_ = false;
    changed_.notify_all();
  }

 private:
  void BeforeFlush() override {
    std::unique_lock lock(mutex_);
    if (!hold_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;  // the next flush is to wait
  bool held_ = false;  // a flush waits
};

HoldingFileSystem& Files() {
  static HoldingFileSystem files;
  return files;
}

class KernelStoreTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    dir_ = home() + "/QM1/";
    ASSERT_TRUE(os::MakeOwnerOnlyDirectory(dir_));
    StopQueueManager();  // a queue manager left by an earlier test
    Store().UseFileSystem(Files());
    CreateStore(Store(), dir_);
    PersLoadedRecord record;
    ASSERT_EQ(Store().InitPers(dir_), 0) << Store().LastFailure();
    ASSERT_EQ(Store().LoadNext(&record), 1);
    ASSERT_EQ(Store().LoadNext(&record), 0);
    ASSERT_EQ(Store().State(), PS_OPEN);
    ASSERT_EQ(StartQueueManager(DefaultQMgrRecord("QM1")), 0);
    LocalQueueRecord hardened = LocalQueue("HARDENED");
    hardened.HARDENBO = 1;
    ASSERT_EQ(DefineQueue(&hardened, true), 0);
    LocalQueueRecord plain = LocalQueue("PLAIN");
    ASSERT_EQ(DefineQueue(&plain, true), 0);

    conn_ = ConnectAs("kernel_store_test");
    ASSERT_GT(conn_, 0);
    int32_t cc, rc;
    for (auto [queue, handle] : {std::pair{"HARDENED", &hardened_}, std::pair{"PLAIN", &plain_}}) {
      YKOD od = MakeDefaultYKOD();
      YKSetField(od.objectName, queue);
      zsqYKOPEN(conn_, &od, YKOO_INPUT_SHARED | YKOO_OUTPUT | YKOO_SET | YKOO_INQUIRE, handle, &cc, &rc);
      ASSERT_EQ(Codes(cc, rc), kOk);
    }
  }

  void TearDown() override {
    Files().Release();
    StopQueueManager();
    if (Store().State() != PS_CLOSED) Store().TermPers();
    Store().UseFileSystem(os::RealFileSystem());
    InstallationTest::TearDown();
  }

  // Put and get by this test's connection, or by `conn`.
  Codes Put(YKHOBJ h, const std::string& data, bool persistent, bool syncpoint, YKHCONN conn = 0) {
    YKMD md = MakeDefaultYKMD();
    md.persistence = persistent ? YKPER_PERSISTENT : YKPER_NOT_PERSISTENT;
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = syncpoint ? YKPMO_SYNCPOINT : YKPMO_NO_SYNCPOINT;
    int32_t cc, rc;
    zsqYKPUTx(conn != 0 ? conn : conn_, h, &md, &pmo, static_cast<int32_t>(data.size()), data.data(), &cc, &rc);
    return {cc, rc};
  }

  Codes Get(YKHOBJ h, bool syncpoint, std::string* data = nullptr, YKHCONN conn = 0) {
    YKMD md = MakeDefaultYKMD();
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = syncpoint ? YKGMO_SYNCPOINT : YKGMO_NO_SYNCPOINT;
    char buffer[256];
    int32_t length = 0, cc, rc;
    zsqYKGETx(conn != 0 ? conn : conn_, h, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    if (data != nullptr) *data = std::string(buffer, static_cast<size_t>(std::max(0, std::min(length, 256))));
    return {cc, rc};
  }

  Codes Commit() {
    int32_t cc, rc;
    zsqYKCMIT(conn_, &cc, &rc);
    return {cc, rc};
  }
  Codes Backout() {
    int32_t cc, rc;
    zsqYKBACK(conn_, &cc, &rc);
    return {cc, rc};
  }

  // A second connection with queue PLAIN open for input and output.
  std::pair<YKHCONN, YKHOBJ> OtherConnection() {
    const YKHCONN other = ConnectAs("kernel_store_test");
    EXPECT_GT(other, 0);
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, "PLAIN");
    YKHOBJ h = 0;
    int32_t cc, rc;
    zsqYKOPEN(other, &od, YKOO_INPUT_SHARED | YKOO_OUTPUT, &h, &cc, &rc);
    EXPECT_EQ(Codes(cc, rc), kOk);
    return {other, h};
  }

  // Runs `work` until its flush is held, stops the queue manager meanwhile
  // and lets the flush go once the stop has begun (the stop's close waits
  // for it): the codes that `work` returns.
  static Codes StopDuringFlush(const std::function<Codes()>& work) {
    Files().Hold();
    auto running = std::async(std::launch::async, work);
    EXPECT_TRUE(Files().WaitUntilHeld());
    auto stop = std::async(std::launch::async, [] { StopQueueManager(); });
    EXPECT_TRUE(yk::testing::WaitUntil([] { return !Running(); }));
    Files().Release();
    stop.get();
    return running.get();
  }

  // Stops the queue manager (which closes the store) and loads the store
  // afresh.
  std::vector<PersLoadedRecord> Reload() {
    StopQueueManager();  // ends the connection without committing
    EXPECT_EQ(Store().State(), PS_CLOSED);
    PersStore store;
    std::vector<PersLoadedRecord> records;
    EXPECT_EQ(store.InitPers(dir_), 0) << store.LastFailure();
    for (;;) {
      PersLoadedRecord record;
      int next = store.LoadNext(&record);
      EXPECT_GE(next, 0) << store.LastFailure();
      if (next <= 0) break;
      records.push_back(std::move(record));
    }
    store.TermPers();
    return records;
  }

  static std::vector<StoredMessage> Messages(const std::vector<PersLoadedRecord>& records) {
    std::vector<StoredMessage> messages;
    for (const PersLoadedRecord& r : records) {
      if (r.type != PERS_TYPE_MESSAGE) continue;
      YKMD md;
      std::memcpy(&md, r.first.data(), sizeof md);
      messages.push_back({Trim(r.name, 48), std::string(r.second.begin(), r.second.end()), md.backoutCount, r.type});
    }
    return messages;
  }

  std::string dir_;
  YKHCONN conn_ = 0;
  YKHOBJ hardened_ = 0, plain_ = 0;
};

TEST_F(KernelStoreTest, OnlyCommittedPersistentMessagesAreInTheStoreInPutOrder) {
  ASSERT_EQ(Put(plain_, "got outside", true, false), kOk);
  ASSERT_EQ(Put(plain_, "committed put", true, true), kOk);
  ASSERT_EQ(Put(plain_, "not persistent", false, false), kOk);
  ASSERT_EQ(Commit(), kOk);
  ASSERT_EQ(Put(plain_, "backed out", true, true), kOk);
  ASSERT_EQ(Backout(), kOk);
  std::string data;
  ASSERT_EQ(Get(plain_, false, &data), kOk);
  EXPECT_EQ(data, "got outside");
  ASSERT_EQ(Get(plain_, true, &data), kOk);
  EXPECT_EQ(data, "committed put");
  ASSERT_EQ(Put(plain_, "later", true, false), kOk);
  ASSERT_EQ(Commit(), kOk);  // the syncpoint get deletes its record
  ASSERT_EQ(Put(plain_, "uncommitted at stop", true, true), kOk);

  std::vector<PersLoadedRecord> records = Reload();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[0].type, PERS_TYPE_QMGR);
  EXPECT_EQ(records[1].type, PERS_TYPE_QUEUE);
  EXPECT_EQ(records[2].type, PERS_TYPE_QUEUE);
  std::vector<StoredMessage> messages = Messages(records);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].data, "later");
  EXPECT_EQ(messages[0].queue, "PLAIN");
}

TEST_F(KernelStoreTest, ABackedOutGetKeepsItsRaisedBackoutCountInTheStoreOnlyWhenHardened) {
  ASSERT_EQ(Put(hardened_, "hardened", true, false), kOk);
  ASSERT_EQ(Put(plain_, "plain", true, false), kOk);
  ASSERT_EQ(Get(hardened_, true), kOk);
  ASSERT_EQ(Get(plain_, true), kOk);
  ASSERT_EQ(Backout(), kOk);
  std::vector<StoredMessage> messages = Messages(Reload());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].data, "hardened");
  EXPECT_EQ(messages[0].backout_count, 1);
  EXPECT_EQ(messages[1].data, "plain");
  EXPECT_EQ(messages[1].backout_count, 0);
}

TEST_F(KernelStoreTest, AnAttributeChangeIsRewrittenInPlace) {
  const int32_t selector = sel::GET;
  const int32_t inhibited = 1;
  int32_t cc, rc;
  zsqYKSET(conn_, plain_, 1, &selector, 1, &inhibited, 0, nullptr, &cc, &rc);
  ASSERT_EQ(Codes(cc, rc), kOk);
  std::vector<PersLoadedRecord> records = Reload();
  ASSERT_EQ(records.size(), 3u);
  LocalQueueRecord plain;
  ASSERT_EQ(records[2].first.size(), sizeof plain);
  std::memcpy(&plain, records[2].first.data(), sizeof plain);
  EXPECT_EQ(Trim(plain.head.name, 48), "PLAIN");
  EXPECT_EQ(plain.head.GET, 1);
}

// A change whose store rewrite fails is reported as failed and leaves the
// queue in memory as it was, through the queue interface and through the
// administration calls alike.
TEST_F(KernelStoreTest, AChangeTheStoreRefusesLeavesTheQueueAsItWas) {
  LpiObjectSelector plain{};
  std::memcpy(plain.eyeCatcher, "LOS ", 4);
  plain.version = 1;
  plain.kind = kSelectorKindLocal;
  YKSetField(plain.name, "PLAIN");
  const int32_t get = sel::GET, maxDepth = sel::MAXDEPTH;
  const int32_t inhibited = 1, seven = 7;
  struct Case {
    const char* what;
    Codes (*change)(YKHCONN, YKHOBJ, const LpiObjectSelector&, const int32_t*, const int32_t*);
    const int32_t* selector;
    const int32_t* value;
    Codes expected;
  } const cases[] = {
      {"set", [](YKHCONN c, YKHOBJ h, const LpiObjectSelector&, const int32_t* selector, const int32_t* value) {
         Codes codes;
         zsqYKSET(c, h, 1, selector, 1, value, 0, nullptr, &codes.first, &codes.second);
         return codes;
       }, &get, &inhibited, {2, YKRC_UNEXPECTED_ERROR}},
      {"administrative change", [](YKHCONN c, YKHOBJ, const LpiObjectSelector& s, const int32_t* selector,
                                   const int32_t* value) {
         Codes codes;
         int32_t error = -1;
         spiSPISet1(c, &s, 0, 1, selector, 1, value, 0, nullptr, &error, &codes.first, &codes.second);
         return codes;
       }, &maxDepth, &seven, {2, YKRC_FILE_SYSTEM_ERROR}},
      {"define with replace", [](YKHCONN c, YKHOBJ, const LpiObjectSelector& s, const int32_t* selector,
                                 const int32_t* value) {
         Codes codes;
         int32_t error = -1;
         spiSPIDefine(c, 1, &s, "PLAIN", 1, selector, 1, value, 0, nullptr, &error, &codes.first, &codes.second);
         return codes;
       }, &maxDepth, &seven, {2, YKRC_FILE_SYSTEM_ERROR}},
  };
  auto inquire = [&](int32_t selector) {
    int32_t value = -1, cc, rc;
    zsqYKINQ(conn_, plain_, 1, &selector, 1, &value, 0, nullptr, &cc, &rc);
    EXPECT_EQ(Codes(cc, rc), kOk);
    return value;
  };
  const int32_t getBefore = inquire(sel::GET), depthBefore = inquire(sel::MAXDEPTH);
  ASSERT_NE(getBefore, inhibited);
  ASSERT_NE(depthBefore, seven);
  ASSERT_EQ(Store().TermPers(), 0);  // every rewrite now fails
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.change(conn_, plain_, plain, c.selector, c.value), c.expected);
    EXPECT_EQ(inquire(sel::GET), getBefore);
    EXPECT_EQ(inquire(sel::MAXDEPTH), depthBefore);
  }
}

// The commit logs its messages queue by queue as the queue list holds them
// (newest queue first), chains 0 to 9, each chain in order of arrival,
// whatever order the unit of work made them in.
TEST_F(KernelStoreTest, TheCommitLogsItsMessagesByQueueChainAndArrival) {
  std::vector<std::string> written, logged;
  Store().SetTraceSink([&](int, std::string_view line) {
    unsigned long at = 0, type = 0, handle = 0, map = 0, l1 = 0, l2 = 0;
    const std::string text(line);
    if (std::sscanf(text.c_str(), "Write obj at %lx type=%lx map=%lx l1=%lx l2=%lx", &at, &type, &map, &l1, &l2) ==
            5 && type == PERS_TYPE_UNCOMMITTED)
      written.push_back(std::to_string(at));
    if (std::sscanf(text.c_str(), "Write log type=%lx handle=%lx", &type, &handle) == 2)
      logged.push_back(std::to_string(handle));
  });
  struct PutCase {
    YKHOBJ queue;
    int32_t priority;
  };
  // HARDENED was defined before PLAIN, so PLAIN comes first in the list.
  const PutCase puts[] = {{hardened_, 5}, {plain_, 0}, {hardened_, 0}, {plain_, 5}, {plain_, 5}};
  for (const PutCase& p : puts) {
    YKMD md = MakeDefaultYKMD();
    md.persistence = YKPER_PERSISTENT;
    md.priority = p.priority;
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = YKPMO_SYNCPOINT;
    int32_t cc, rc;
    zsqYKPUTx(conn_, p.queue, &md, &pmo, 1, "x", &cc, &rc);
    ASSERT_EQ(Codes(cc, rc), kOk);
  }
  ASSERT_EQ(Commit(), kOk);
  Store().SetTraceSink(nullptr);
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(logged, (std::vector<std::string>{written[1], written[3], written[4], written[2], written[0]}));
}

// A commit waits for the disk without the kernel's locks: while its flush
// is held, another connection's non-persistent put and get complete, and
// the commit completes once the flush does.
TEST_F(KernelStoreTest, OtherConnectionsGoOnWhileACommitFlushes) {
  ASSERT_EQ(Put(plain_, "not persistent", false, false), kOk);
  ASSERT_EQ(Put(plain_, "committed put", true, true), kOk);
  const auto [other, h] = OtherConnection();

  Files().Hold();
  auto commit = std::async(std::launch::async, [this] { return Commit(); });
  ASSERT_TRUE(Files().WaitUntilHeld());

  std::string got;
  EXPECT_EQ(Get(h, false, &got, other), kOk);
  EXPECT_EQ(got, "not persistent");
  EXPECT_EQ(Put(h, "other", false, false, other), kOk);
  EXPECT_TRUE(Files().Held()) << "the flush was not held throughout";
  EXPECT_EQ(commit.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  Files().Release();
  EXPECT_EQ(commit.get(), kOk);
  std::string data;
  ASSERT_EQ(Get(plain_, false, &data), kOk);
  EXPECT_EQ(data, "committed put");
  ASSERT_EQ(Messages(Reload()).size(), 0u);
}

// A persistent put or get outside a unit of work waits for the disk without
// the kernel's locks too: while its flush is held, another connection's put
// and get complete, and never see the message held up (the put's is not yet
// there for them, the get's is already gone); each completes once the flush
// does.
TEST_F(KernelStoreTest, PutsAndGetsOutsideAUnitOfWorkFlushWithoutTheKernelLocks) {
  const auto [other, h] = OtherConnection();
  // The other connection puts a non-persistent message and gets the first
  // message it can see.
  auto other_goes_on = [&, other = other, h = h](const std::string& text) {
    EXPECT_EQ(Put(h, text, false, false, other), kOk);
    std::string got;
    EXPECT_EQ(Get(h, false, &got, other), kOk);
    EXPECT_EQ(got, text);
  };

  Files().Hold();
  auto put = std::async(std::launch::async, [this] { return Put(plain_, "persistent", true, false); });
  ASSERT_TRUE(Files().WaitUntilHeld());
  other_goes_on("while the put flushes");
  EXPECT_TRUE(Files().Held()) << "the flush was not held throughout";
  EXPECT_EQ(put.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  Files().Release();
  EXPECT_EQ(put.get(), kOk);

  Files().Hold();
  std::string data;
  auto get = std::async(std::launch::async, [this, &data] { return Get(plain_, false, &data); });
  ASSERT_TRUE(Files().WaitUntilHeld());
  other_goes_on("while the get flushes");
  EXPECT_TRUE(Files().Held()) << "the flush was not held throughout";
  EXPECT_EQ(get.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  Files().Release();
  EXPECT_EQ(get.get(), kOk);
  EXPECT_EQ(data, "persistent");
  EXPECT_EQ(Messages(Reload()).size(), 0u);
}

// A stop that comes while a persistent put outside a unit of work waits for
// its flush lets that flush end before it closes the store: the message is
// in the store, so its caller is told the put succeeded. Told otherwise, the
// application would put it again, and the next start would find it twice.
TEST_F(KernelStoreTest, APutWhoseFlushTheStopLetsEndIsReportedDone) {
  EXPECT_EQ(StopDuringFlush([this] { return Put(plain_, "put outside", true, false); }), kOk);
  const std::vector<StoredMessage> stored = Messages(Reload());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].data, "put outside");
}

// A disconnect commits; when the store cannot take the commit, the unit of
// work is backed out instead (as the store itself has it), so nothing of it
// is left in memory for the next connection that gets the same entry.
TEST_F(KernelStoreTest, ADisconnectWhoseCommitFailsLeavesNothingToTheNextConnection) {
  ASSERT_EQ(Put(plain_, "in the unit of work", true, true), kOk);
  ASSERT_EQ(Put(plain_, "committed before", false, false), kOk);
  ASSERT_EQ(Store().TermPers(), 0);  // the commit cannot open its log
  int32_t cc, rc;
  const YKHCONN old = conn_;
  zsqYKDISC(&conn_, &cc, &rc);
  ASSERT_EQ(Codes(cc, rc), kOk);

  const YKHCONN next = ConnectAs("kernel_store_test");
  EXPECT_EQ(next, old);  // the same entry: the case that matters
  conn_ = next;
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "PLAIN");
  YKHOBJ h = 0;
  zsqYKOPEN(conn_, &od, YKOO_INPUT_SHARED | YKOO_INQUIRE, &h, &cc, &rc);
  ASSERT_EQ(Codes(cc, rc), kOk);
  const int32_t selector = sel::CURDEPTH;
  int32_t depth = -1;
  zsqYKINQ(conn_, h, 1, &selector, 1, &depth, 0, nullptr, &cc, &rc);
  ASSERT_EQ(Codes(cc, rc), kOk);
  EXPECT_EQ(depth, 1);
  std::string data;
  ASSERT_EQ(Get(h, false, &data), kOk);
  EXPECT_EQ(data, "committed before");
  EXPECT_EQ(Get(h, false), Codes(2, YKRC_NO_MSG_AVAILABLE));
  EXPECT_EQ(Commit(), kOk);
}

}  // namespace
}  // namespace yk::kernel
