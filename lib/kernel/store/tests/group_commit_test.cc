// Group commit across threads: who runs a group's flushes, and who is woken
// when. The file layer lets each flush wait for the test's permit and notes
// which thread made it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/kernel/store/tests/store_test_support.h"
#include "lib/os/installation.h"
#include "lib/os/tests/fault_file_system.h"
#include "testing/yk_testing.h"

namespace yk::kernel {
namespace {

using namespace yk::kernel::testing;

// The real file layer, whose flushes wait, once gated, until the test
// permits them one by one; every flush's thread is noted in order.
class GatedFileSystem final : public FlushHookFileSystem {
 public:
  void Gate() {
    std::lock_guard lock(mutex_);
    gated_ = true;
    flushers_.clear();
  }
  void Ungate() {
    std::lock_guard lock(mutex_);
    gated_ = false;
    changed_.notify_all();
  }
  void Permit(int flushes) {
    std::lock_guard lock(mutex_);
    permits_ += flushes;
    changed_.notify_all();
  }
  // Waits (up to a generous limit) until the flush numbered `count` (from
  // 1, since Gate) has started; false if it did not come.
  bool WaitForFlush(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return flushers_.size() >= count; });
  }
  std::vector<std::thread::id> Flushers() {
    std::lock_guard lock(mutex_);
    return flushers_;
  }
  // The flushes of `thread` pass the gate.
  void LetThrough(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    let_through_ = thread;
  }

 private:
  void BeforeFlush() override {
    std::unique_lock lock(mutex_);
    if (!gated_ || std::this_thread::get_id() == let_through_) return;
    flushers_.push_back(std::this_thread::get_id());
    changed_.notify_all();
    changed_.wait(lock, [this] { return !gated_ || permits_ > 0; });
    if (gated_) --permits_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool gated_ = false;
  int permits_ = 0;
  std::vector<std::thread::id> flushers_;
  std::thread::id let_through_;
};

// A committer on a thread of its own: puts one uncommitted message, queues
// its commit and waits for it.
struct Committer {
  std::thread::id thread;
  std::future<int> result;
  PersCommitTicket ticket;
};

class GroupCommitTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    dir_ = home() + "/qm/";
    ASSERT_TRUE(os::MakeOwnerOnlyDirectory(dir_));
    store_.UseFileSystem(files_);
    CreateAndOpenStore(store_, dir_, 1000);
    files_.Gate();
  }
  void TearDown() override {
    files_.Ungate();
    for (Committer& c : committers_) {
      if (c.result.valid()) c.result.wait();
    }
    store_.TermPers();
    InstallationTest::TearDown();
  }

  // Starts committer number `id`; returns once its commit is queued.
  Committer& Commit(uint64_t id) {
    const PersHandle handle = PutMessage(store_, kPersNewUncommitted, TestMessage{id, 0, 100});
    EXPECT_NE(handle, 0u);
    const PersCommitTicket ticket = store_.QueueCommit({{PERS_TYPE_MESSAGE, handle}});
    std::packaged_task<int()> task([this, ticket] { return store_.AwaitCommit(ticket); });
    committers_.push_back({{}, task.get_future(), ticket});
    std::thread runner(std::move(task));
    committers_.back().thread = runner.get_id();
    runner.detach();
    return committers_.back();
  }

  // The ids of the committed messages the next load finds.
  // The stop flushes the last group's apply: the flushes are let go.
  std::vector<uint64_t> LoadedIds() {
    files_.Ungate();
    store_.TermPers();
    store_.UseFileSystem(os::RealFileSystem());
    LoadedStore loaded = LoadStore(store_, dir_);
    EXPECT_TRUE(loaded.complete) << store_.LastFailure();
    std::vector<uint64_t> ids;
    for (const TestMessage& m : loaded.messages) ids.push_back(m.id);
    return ids;
  }

  GatedFileSystem files_;
  PersStore store_;
  std::string dir_;
  std::list<Committer> committers_;  // a list: the tests hold references into it
};

// A group is two flushes: the log (with the last group's applied records),
// its complete header. The group's own apply is left for the next flush.
constexpr int kGroupFlushes = 2;

TEST_F(GroupCommitTest, UnitsOfWorkQueuedDuringAGroupAreCommittedByItsLeaderWhileTheyWait) {
  Committer& leader = Commit(1);
  ASSERT_TRUE(files_.WaitForFlush(1));
  Committer& waiter = Commit(2);
  files_.Permit(2 * kGroupFlushes);
  ASSERT_EQ(leader.result.get(), 0);
  ASSERT_EQ(waiter.result.get(), 0);
  const std::vector<std::thread::id> flushers = files_.Flushers();
  ASSERT_EQ(flushers.size(), 2u * kGroupFlushes);
  for (std::thread::id flusher : flushers) EXPECT_EQ(flusher, leader.thread);
  EXPECT_EQ(LoadedIds(), (std::vector<uint64_t>{1, 2}));
}

// The waiters of a group that sleep when it ends are woken one after the
// other, each by the one before: every one of them must be reached.
TEST_F(GroupCommitTest, EveryWaiterThatSleepsWhenItsGroupEndsIsWoken) {
  Committer& leader = Commit(1);
  ASSERT_TRUE(files_.WaitForFlush(1));
  std::vector<Committer*> waiters;
  for (uint64_t id = 2; id <= 7; ++id) waiters.push_back(&Commit(id));
  for (Committer* waiter : waiters) {
    ASSERT_TRUE(yk::testing::WaitUntil(
        [&] { return waiter->ticket->state.load() == PersCommitRequest::kSleeping; }, std::chrono::seconds(120)));
  }
  files_.Ungate();
  ASSERT_EQ(leader.result.get(), 0);
  for (Committer* waiter : waiters) {
    ASSERT_EQ(waiter->result.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "a waiter was not woken";
    EXPECT_EQ(waiter->result.get(), 0);
  }
  EXPECT_EQ(LoadedIds(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(GroupCommitTest, ALeaderHandsTheNextGroupToTheOldestWaiterAfterFourGroups) {
  constexpr int kLed = 4;
  Committer& leader = Commit(1);
  std::vector<Committer*> waiters;
  // One unit of work queued during each of the leader's groups: each forms
  // the group after it.
  for (int group = 0; group < kLed; ++group) {
    ASSERT_TRUE(files_.WaitForFlush(group * kGroupFlushes + 1)) << "group " << group + 1 << " did not start";
    waiters.push_back(&Commit(2 + group));
    files_.Permit(kGroupFlushes);
  }
  ASSERT_TRUE(files_.WaitForFlush(kLed * kGroupFlushes + 1)) << "the last unit of work was left waiting";
  ASSERT_EQ(leader.result.get(), 0);
  const std::vector<std::thread::id> flushers = files_.Flushers();
  for (int i = 0; i < kLed * kGroupFlushes; ++i) EXPECT_EQ(flushers[i], leader.thread) << "flush " << i + 1;
  EXPECT_EQ(flushers[kLed * kGroupFlushes], waiters.back()->thread);
  files_.Ungate();
  for (Committer* waiter : waiters) EXPECT_EQ(waiter->result.get(), 0);
  EXPECT_EQ(LoadedIds(), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

// A long run of puts, commits and gets, a group each, on a store that
// holds a few messages: the store's data stays within a bound. The log of
// each group lies behind the last one until that is applied, so the
// regions the logs leave must be taken again by later logs, not pile up
// at the end of the data.
// A message that a group committed and that was then got outside a unit of
// work: its place is named by the group's log, whose start mark the next
// group overwrites between its two flushes. Until that is on disk a crash
// would apply the log again, so the place is reused only after the next
// group's second flush, not after a flush another thread ends meanwhile.
TEST_F(GroupCommitTest, SpaceAGroupsLogNamesIsReusedOnlyOnceTheNextGroupHasOverwrittenItsStartMark) {
  files_.Ungate();
  const PersHandle got = PutMessage(store_, kPersNewUncommitted, TestMessage{1, 0, 100});
  ASSERT_NE(got, 0u);
  ASSERT_EQ(store_.AwaitCommit(store_.QueueCommit({{PERS_TYPE_MESSAGE, got}})), 0);
  ASSERT_EQ(store_.DelPersObj(got, false), 0);
  files_.Gate();
  files_.LetThrough(std::this_thread::get_id());
  Committer& next = Commit(2);
  ASSERT_TRUE(files_.WaitForFlush(1));
  // The next group waits in its first flush; a put's flush ends meanwhile.
  ASSERT_EQ(store_.AwaitFlush(store_.FlushPoint()), 0);
  const PersHandle meanwhile = PutMessage(store_, kPersNewUncommitted, TestMessage{3, 0, 100});
  ASSERT_NE(meanwhile, 0u);
  EXPECT_NE(meanwhile, got);
  files_.Permit(kGroupFlushes);
  ASSERT_EQ(next.result.get(), 0);
  EXPECT_EQ(PutMessage(store_, kPersNewUncommitted, TestMessage{4, 0, 100}), got);
  EXPECT_EQ(LoadedIds(), std::vector<uint64_t>{2});
}

TEST(GroupCommitSpace, ALongRunOfGroupsKeepsTheDataWithinABound) {
  os::testing::FaultFileSystem fs;
  PersStore store(fs);
  CreateAndOpenStore(store, "/store/", 1);
  auto commit = [&](std::vector<PersChange> changes) { return store.AwaitCommit(store.QueueCommit(std::move(changes))); };
  std::vector<PersHandle> live;
  uint32_t warm_end = 0;
  constexpr uint64_t kRounds = 3000;
  for (uint64_t round = 1; round <= kRounds; ++round) {
    // Groups of one to nine puts and as many gets: logs of many lengths.
    std::vector<PersChange> changes;
    for (uint64_t i = 0; i <= round % 9; ++i) {
      const PersHandle handle =
          PutMessage(store, kPersNewUncommitted, TestMessage{round * 10 + i, 0, static_cast<uint32_t>(round % 5 * 40)});
      ASSERT_NE(handle, 0u) << store.LastFailure();
      changes.push_back({PERS_TYPE_MESSAGE, handle});
      live.push_back(handle);
    }
    ASSERT_EQ(commit(changes), 0) << store.LastFailure();
    changes.clear();
    while (live.size() > 30) {
      changes.push_back({PERS_TYPE_FREE, live.front()});
      live.erase(live.begin());
    }
    if (!changes.empty()) {
      ASSERT_EQ(commit(changes), 0) << store.LastFailure();
    }
    if (round == kRounds / 3) warm_end = store.EndOfData();
  }
  // Each group left at the end would add at least a record header: this
  // is less than a tenth of that.
  EXPECT_LT(store.EndOfData(), warm_end + (kRounds * 2 / 3) * kRecordHeaderSize / 10)
      << "from " << warm_end;
  ASSERT_EQ(store.TermPers(), 0);
  LoadedStore loaded = LoadStore(store, "/store/");
  ASSERT_TRUE(loaded.complete) << store.LastFailure();
  EXPECT_EQ(loaded.messages.size(), live.size());
  store.TermPers();
}

// The in-memory file system of the crash tests, made safe for threads (one
// lock over every call), whose writes first let other threads run, so that
// a group leader's writes without the store's mutex interleave with puts.
class SharedFaultFileSystem final : public os::FileSystem {
 public:
  os::testing::FaultFileSystem& inner() { return inner_; }
  os::FileStatus Open(const std::string& path, os::OpenMode mode, os::AccessHint hint,
                      std::unique_ptr<os::File>* file) override {
    std::lock_guard lock(mutex_);
    std::unique_ptr<os::File> inner;
    const os::FileStatus status = inner_.Open(path, mode, hint, &inner);
    if (status.ok()) *file = std::make_unique<SharedFile>(this, std::move(inner));
    return status;
  }
  os::FileStatus Rename(const std::string& from, const std::string& to) override {
    std::lock_guard lock(mutex_);
    return inner_.Rename(from, to);
  }
  os::FileStatus Remove(const std::string& path) override {
    std::lock_guard lock(mutex_);
    return inner_.Remove(path);
  }
  os::FileStatus Exists(const std::string& path) override {
    std::lock_guard lock(mutex_);
    return inner_.Exists(path);
  }
  os::FileStatus SyncDirectory(const std::string& directory) override {
    std::lock_guard lock(mutex_);
    return inner_.SyncDirectory(directory);
  }

 private:
  class SharedFile final : public os::File {
   public:
    SharedFile(SharedFaultFileSystem* fs, std::unique_ptr<os::File> inner) : fs_(fs), inner_(std::move(inner)) {}
    os::FileStatus Read(uint64_t offset, void* buffer, size_t size, size_t* done) override {
      std::lock_guard lock(fs_->mutex_);
      return inner_->Read(offset, buffer, size, done);
    }
    os::FileStatus Write(uint64_t offset, const void* data, size_t size) override {
      std::this_thread::yield();
      std::lock_guard lock(fs_->mutex_);
      return inner_->Write(offset, data, size);
    }
    os::FileStatus DataSync() override {
      std::lock_guard lock(fs_->mutex_);
      return inner_->DataSync();
    }
    // The model's own: the header's page durable alone, while puts of
    // other threads stay pending.
    os::FileStatus WriteDurable(uint64_t offset, const void* data, size_t size) override {
      std::this_thread::yield();
      std::lock_guard lock(fs_->mutex_);
      return inner_->WriteDurable(offset, data, size);
    }
    os::FileStatus Sync() override {
      std::lock_guard lock(fs_->mutex_);
      return inner_->Sync();
    }
    os::FileStatus Truncate(uint64_t length) override {
      std::lock_guard lock(fs_->mutex_);
      return inner_->Truncate(length);
    }
    os::FileStatus Allocate(uint64_t length) override {
      std::lock_guard lock(fs_->mutex_);
      return inner_->Allocate(length);
    }
    os::FileStatus Size(uint64_t* size) override {
      std::lock_guard lock(fs_->mutex_);
      return inner_->Size(size);
    }
    os::FileStatus Identity(os::FileIdentity* identity) override {
      std::lock_guard lock(fs_->mutex_);
      return inner_->Identity(identity);
    }

   private:
    SharedFaultFileSystem* fs_;
    std::unique_ptr<os::File> inner_;
  };

  std::mutex mutex_;
  os::testing::FaultFileSystem inner_;
};

// A committer that comes as a leader ends its lead finds a group running
// and sleeps without the store's mutex: the leader looks for requests again
// once it has said that no group runs, and takes it. (Were it left, a
// commit from here would take it after a long wait, and the test fails.)
TEST(GroupCommitWaiters, ACommitThatComesAsTheLeadEndsIsTakenByThatLeader) {
  os::testing::FaultFileSystem fs;
  PersStore store(fs);
  CreateAndOpenStore(store, "/store/", 1);
  const PersHandle first = PutMessage(store, kPersNewUncommitted, TestMessage{1, 0, 10});
  const PersHandle second = PutMessage(store, kPersNewUncommitted, TestMessage{2, 0, 10});
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  PersCommitTicket late;
  std::thread late_committer;
  bool slept = false;
  store.SetTraceSink([&](int, std::string_view line) {
    if (late || line.find("the lead ends") == std::string_view::npos) return;
    late = store.QueueCommit({{PERS_TYPE_MESSAGE, second}});
    late_committer = std::thread([&store, ticket = late] { store.AwaitCommit(ticket); });
    for (int waited = 0; waited < 60000 && late->state.load() != PersCommitRequest::kSleeping; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    slept = late->state.load() == PersCommitRequest::kSleeping;
  });
  ASSERT_EQ(store.AwaitCommit(store.QueueCommit({{PERS_TYPE_MESSAGE, first}})), 0) << store.LastFailure();
  ASSERT_TRUE(late);
  EXPECT_TRUE(slept);
  for (int waited = 0; waited < 600 && !late->done(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const bool taken = late->done();
  if (!taken) {
    const PersHandle rescue = PutMessage(store, kPersNewUncommitted, TestMessage{3, 0, 10});
    store.AwaitCommit(store.QueueCommit({{PERS_TYPE_MESSAGE, rescue}}));
  }
  late_committer.join();
  store.SetTraceSink(nullptr);
  EXPECT_TRUE(taken) << "the late commit waited with no group to take it";
  EXPECT_EQ(late->result, 0);
  store.TermPers();
}

// Many threads put uncommitted messages (some never committed) and commit
// them, with gets of their earlier messages, while groups write their logs,
// headers and applies without the store's mutex; then the machine stops
// with any of the unflushed writes kept. The next start finds exactly the
// committed messages, each with its own bytes.
TEST(GroupCommitCrash, ConcurrentPutsAndCommitsLeaveExactlyTheCommittedSet) {
  constexpr int kThreads = 8;
  constexpr uint64_t kRounds = 40;
  for (uint32_t seed : {1u, 2u, 3u}) {
    SharedFaultFileSystem fs;
    auto store = std::make_unique<PersStore>(fs);
    CreateAndOpenStore(*store, "/store/", 1);
    std::vector<std::vector<uint64_t>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<std::pair<uint64_t, PersHandle>> mine;
        for (uint64_t round = 0; round < kRounds; ++round) {
          const uint64_t base = (uint64_t(t) + 1) * 1000000 + round * 10;
          std::vector<PersChange> changes;
          std::vector<std::pair<uint64_t, PersHandle>> put;
          for (uint64_t i = 0; i <= (round + t) % 3; ++i) {
            // Lengths from a few bytes to past a page: reused space, the
            // end of the data, and records written in two steps.
            const uint32_t length = static_cast<uint32_t>((base + i) * 37 % 5000);
            const PersHandle handle = PutMessage(*store, kPersNewUncommitted, TestMessage{base + i, 0, length});
            ASSERT_NE(handle, 0u) << store->LastFailure();
            changes.push_back({PERS_TYPE_MESSAGE, handle});
            put.emplace_back(base + i, handle);
          }
          // Left uncommitted now and then: never loaded.
          if (round % 7 == 3) {
            ASSERT_NE(PutMessage(*store, kPersNewUncommitted, TestMessage{base + 9, 0, 100}), 0u);
          }
          if (mine.size() > 4) {
            changes.push_back({PERS_TYPE_FREE, mine.front().second});
            mine.erase(mine.begin());
          }
          ASSERT_EQ(store->AwaitCommit(store->QueueCommit(std::move(changes))), 0) << store->LastFailure();
          mine.insert(mine.end(), put.begin(), put.end());
        }
        for (auto [id, handle] : mine) kept[t].push_back(id);
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<uint64_t> expected;
    for (const std::vector<uint64_t>& ids : kept) expected.insert(expected.end(), ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    fs.inner().Restart(os::testing::FaultFileSystem::Keep::kRandom, seed);
    store.reset();
    PersStore restarted(fs);
    LoadedStore loaded = LoadStore(restarted, "/store/");
    ASSERT_TRUE(loaded.complete) << restarted.LastFailure();
    std::vector<uint64_t> ids;
    for (const TestMessage& m : loaded.messages) ids.push_back(m.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected) << "seed " << seed;
    restarted.TermPers();
  }
}

}  // namespace
}  // namespace yk::kernel
