// Persistent messages and queue definitions reach the store: committed puts
// at once, units of work through the store's log, and nothing of a backed
// out unit. Without an open store a persistent put fails and leaves nothing.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/kernel/admin.h"
#include "lib/kernel/store/tests/store_test_support.h"
#include "lib/kernel/store_link.h"
#include "lib/kernel/tests/kernel_fixture.h"
#include "lib/os/file_system.h"
#include "lib/os/process.h"
#include "testing/process_probe.h"

namespace yk::kernel::testing {
namespace {

// The real file layer, which can run an action on another thread while the
// store writes a record holding a marker (the store's mutex held by the
// writer): the write goes on once the action has ended or `until` holds
// (the action waits for the store), or after a generous limit.
class WriteHookFileSystem final : public FlushHookFileSystem {
 public:
  void During(std::string marker, std::function<void()> action, std::function<bool()> until) {
    marker_ = std::move(marker);
    action_ = std::move(action);
    until_ = std::move(until);
    armed_ = true;
  }
  // Waits for the action's end; false when the marker was never written.
  bool Ended() {
    if (!thread_.joinable()) return false;
    thread_.join();
    return true;
  }

 private:
  void BeforeWrite(const void* data, size_t size) override {
    if (!armed_ || std::string_view(static_cast<const char*>(data), size).find(marker_) == std::string_view::npos)
      return;
    armed_ = false;
    ended_ = false;
    thread_ = std::thread([this] {
      action_();
      ended_ = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended_ && !until_() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::atomic<bool> armed_{false};
  std::atomic<bool> ended_{false};
  std::string marker_;
  std::function<void()> action_;
  std::function<bool()> until_;
  std::thread thread_;
};

WriteHookFileSystem& HookedFiles() {
  static WriteHookFileSystem files;
  return files;
}

class PersistenceTest : public KernelTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    directory_ = home() + "/";
    StopQueueManager();
    Store().UseFileSystem(HookedFiles());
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

  void TearDown() override {
    HookedFiles().Ended();
    KernelTest::TearDown();
    Store().UseFileSystem(os::RealFileSystem());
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

// True while another thread holds the queue-list mutex.
bool OtherThreadHoldsTheKernelLock() {
  if (!State().queueListMutex.try_lock()) return true;
  State().queueListMutex.unlock();
  return false;
}

// Sets an integer attribute of local queue `queue` by administration.
Codes SetAttribute(YKHCONN c, const char* queue, int32_t selector, int32_t value, int32_t force) {
  LpiObjectSelector s{};
  std::memcpy(s.eyeCatcher, "LOS ", 4);
  s.version = 1;
  s.kind = kSelectorKindLocal;
  YKSetField(s.name, queue);
  Codes codes;
  int32_t error = -1;
  spiSPISet1(c, &s, force, 1, &selector, 1, &value, 0, nullptr, &error, &codes.first, &codes.second);
  return codes;
}

// The bytes the store's records take: its data less its free space.
uint64_t UsedBytes() {
  uint64_t used = Store().EndOfData();
  for (const auto& [position, length] : Store().free_chain().entries()) used -= length;
  return used;
}

// A persistent put in a unit of work writes its record before the message
// is linked, without the queue-list lock; whatever happens meanwhile, the
// put is decided afresh under the lock. A put refused then, or that goes on
// without being persistent, leaves no record: its space is free again (from
// the next flush on), and nothing of it is loaded after a restart. Each case has a queue
// of its own; the stop comes last.
TEST_F(PersistenceTest, APutResolvedAfreshAfterItsUnlockedStoreWriteLeavesNoStrayRecord) {
  const YKHCONN other = Connect();
  using Action = std::function<void(const char* queue)>;
  struct Case {
    const char* queue;
    Action setUp;                                 // before the put
    Action meanwhile;                             // on another thread, during the record's write
    std::function<bool(const char* queue)> until;  // the write goes on once this holds
    int32_t persistence;                          // of the put's descriptor
    Codes put;                                    // the put's outcome
  };
  const auto nothing = [](const char*) {};
  const auto lockTaken = [](const char*) { return OtherThreadHoldsTheKernelLock(); };
  const auto never = [](const char*) { return false; };
  const Case cases[] = {
      {"PUT.INHIBITED", nothing,
       [other](const char* q) { EXPECT_EQ(SetAttribute(other, q, sel::PUT, 1, 1), kOk); }, lockTaken,
       YKPER_PERSISTENT, {2, YKRC_PUT_INHIBITED}},
      {"FILLED", [other](const char* q) { EXPECT_EQ(SetAttribute(other, q, sel::MAXDEPTH, 1, 1), kOk); },
       [this, other](const char* q) {
         YKMD md = MakeDefaultYKMD();
         md.persistence = YKPER_NOT_PERSISTENT;
         EXPECT_EQ(Put1(other, q, "filler", &md), kOk);
       },
       never, YKPER_PERSISTENT, {2, YKRC_Q_FULL}},
      // The put goes on, not persistent now: its record must not be linked.
      {"NOW.NOT.PERSISTENT", nothing,
       [other](const char* q) { EXPECT_EQ(SetAttribute(other, q, sel::DEFPSIST, 0, 0), kOk); }, lockTaken,
       YKPER_QUEUE_DEFAULT, kOk},
      {"STOPPED", nothing, [](const char*) { StopQueueManager(); }, [](const char*) { return !Running(); },
       YKPER_PERSISTENT, {2, YKRC_Q_MGR_NOT_AVAILABLE}},
  };
  Records expected{{PERS_TYPE_QUEUE, "DURABLE.Q"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    LocalQueueRecord q = LocalQueue(c.queue);
    q.head.DEFPSIST = 1;
    ASSERT_EQ(DefineQueue(&q, true), 0);
    expected.push_back({PERS_TYPE_QUEUE, c.queue});
    YKHOBJ h = 0;
    ASSERT_EQ(Open(c_, c.queue, YKOO_OUTPUT, &h), kOk);
    c.setUp(c.queue);
    const uint64_t usedBefore = UsedBytes();
    HookedFiles().During("raced put", [&c] { c.meanwhile(c.queue); }, [&c] { return c.until(c.queue); });
    YKMD md = MakeDefaultYKMD();
    md.persistence = c.persistence;
    EXPECT_EQ(Put(c_, h, "raced put", &md, YKPMO_SYNCPOINT), c.put);
    ASSERT_TRUE(HookedFiles().Ended()) << "the put wrote no record";
    if (!Running()) break;
    // A deleted uncommitted record's space is free from the next flush on.
    ASSERT_EQ(StoreAwaitFlush(StoreFlushPoint()), 0);
    EXPECT_EQ(UsedBytes(), usedBefore) << "the record's space is still taken";
    EXPECT_EQ(Commit(c_), kOk);
  }
  EXPECT_EQ(Reload(), expected);
}

// A commit hands its changes to the store and waits for them without the
// queue-list lock: a stop meanwhile waits for the group, and the commit
// then reports what the store has, a committed unit of work (told 2059,
// the application would do its work again).
TEST_F(PersistenceTest, ACommitDuringAStopIsReportedAsTheStoreHasIt) {
  ASSERT_EQ(PutPersistent("committed at the stop", YKPMO_SYNCPOINT), kOk);
  // The first write from here on is the group's log.
  HookedFiles().During("", [] { StopQueueManager(); }, [] { return !Running(); });
  EXPECT_EQ(Commit(c_), kOk);
  ASSERT_TRUE(HookedFiles().Ended()) << "the commit wrote nothing";
  EXPECT_EQ(Reload(), (Records{{PERS_TYPE_QUEUE, "DURABLE.Q"}, {PERS_TYPE_MESSAGE, "committed at the stop"}}));
}

// The state letter of thread `tid` of this process ('S' while it sleeps).
char ThreadState(int32_t tid) {
  const std::string text = yk::testing::ReadProcFile(tid, "stat").value_or("");
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
}

// A commit checks its caller before it takes the queue-list lock. When
// another verb holds the lock meanwhile (a redefinition waiting for the
// store's flush does, for a while), a stop can come and go in between: it
// discards the unit of work, and the commit, once it has the lock, must not
// report it done. Here the unit of work puts one message and gets another;
// told 0, the putter would take its message for stored and the getter would
// consume a message that the next start delivers again.
TEST_F(PersistenceTest, ACommitThatWaitedWhileAStopDiscardedItsUnitOfWorkFails) {
  ASSERT_EQ(PutPersistent("got at the stop"), kOk);
  ASSERT_EQ(PutPersistent("put at the stop", YKPMO_SYNCPOINT), kOk);
  std::string got;
  ASSERT_EQ(Get(c_, h_, &got, nullptr, YKGMO_SYNCPOINT), kOk);
  ASSERT_EQ(got, "got at the stop");

  State().queueListMutex.lock();
  std::atomic<int32_t> committer{0};
  auto commit = std::async(std::launch::async, [&] {
    committer = os::CurrentTid();
    return Commit(c_);
  });
  // Past its caller check, the commit sleeps on the lock.
  const bool waiting = yk::testing::WaitUntil(
      [&] { return committer != 0 && ThreadState(committer) == 'S'; }, std::chrono::seconds(120));
  if (waiting) StopQueueManager();  // the lock's holder takes it again
  State().queueListMutex.unlock();
  ASSERT_TRUE(waiting) << "the commit never waited for the queue-list lock";
  EXPECT_EQ(commit.get(), Codes(2, YKRC_Q_MGR_NOT_AVAILABLE));
  EXPECT_EQ(Reload(), (Records{{PERS_TYPE_QUEUE, "DURABLE.Q"}, {PERS_TYPE_MESSAGE, "got at the stop"}}));
}

}  // namespace
}  // namespace yk::kernel::testing
