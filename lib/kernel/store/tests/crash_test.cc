// Crashes and failures through the fault-injecting file layer.
//
// A seeded workload does what the kernel does to the store (persistent puts
// and gets in and outside units of work, commits, backouts, hardened
// rewrites, restarts with compaction) while a model keeps the committed
// state. The machine then crashes at every write and flush point, keeping
// none, all or a random part of the unsynced writes; the restarted store
// must hold exactly the committed state (or, for the operation that was
// under way, the state before or after it), in put order, with every
// record's bytes intact. The same workloads run with one write failing for
// lack of space and with one flush failing.
//
// A second matrix tears pages: records up to 40 KiB, a file that grows past
// its first 128 KiB allocation, and at the restart each page of a pending
// write longer than a page kept or lost on its own. It also crashes the
// restart itself (the load, the re-apply of a complete log, the switch-over)
// at each of its points, tears that too, and restarts again. A third runs
// workloads that stop and start often, so that most starts load a store
// closed in order where it lies, and crashes those and the work after them.
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lib/kernel/store/store.h"
#include "lib/kernel/store/tests/store_test_support.h"
#include "lib/os/tests/fault_file_system.h"
#include "testing/yk_testing.h"

namespace yk::kernel {
namespace {

using namespace yk::kernel::testing;
using os::testing::FaultFileSystem;
using Committed = std::map<uint64_t, int32_t>;  // message id -> version

const std::string kDir = "/store/";

struct Live {
  PersHandle handle;
  int32_t version;
  uint32_t length;
};

// What a run ended with: the committed state, and for an operation that was
// interrupted (by a crash, or by a failure that closed the store) the state
// it would have made.
struct Outcome {
  Committed committed;
  std::optional<Committed> alternative;
  bool stopped = false;  // the run ended early
  std::string trace;     // the operations, for failure messages
};

enum class Faults { kCrash, kTolerate };

// Message lengths of a workload: small records, or records of many pages.
struct Lengths {
  uint32_t values[4];
};
constexpr Lengths kSmall{{0, 40, 108, 300}};
constexpr Lengths kLarge{{0, 300, 6000, 40000}};

// How often a workload stops and starts the store: now and then, or about
// every sixth operation.
enum class Restarts { kSeldom, kOften };

// What a workload does: a bit of everything, or mostly group commits, back
// to back (some of their units of work only get), so that each group's log
// comes while the apply of the one before is not yet on disk.
enum class Mix { kEverything, kGroups };

class Workload {
 public:
  Workload(FaultFileSystem& fs, uint32_t seed, Lengths lengths = kSmall, Restarts restarts = Restarts::kSeldom,
           Mix mix = Mix::kEverything)
      : fs_(fs), store_(fs), random_(seed), lengths_(lengths), restarts_(restarts), mix_(mix) {}

  // The store with its queue-manager record and one queue, open.
  void SetUp() { CreateAndOpenStore(store_, kDir, 1); }

  // Runs `count` operations; stops at the first one the machine's crash (or
  // a store that closed itself) interrupts.
  Outcome Run(int count, Faults faults) {
    Outcome outcome;
    for (int i = 0; i < count && !outcome.stopped; ++i) Step(faults, &outcome);
    outcome.committed = Snapshot();
    if (!outcome.stopped && store_.State() != PS_CLOSED) store_.TermPers();
    return outcome;
  }

  PersStore& store() { return store_; }

 private:
  Committed Snapshot() const {
    Committed c;
    for (const auto& [id, m] : live_) c[id] = m.version;
    return c;
  }

  // An operation failed. Under crash faults only a crash may fail it; with
  // tolerated faults it failed cleanly unless the store closed itself.
  bool Interrupted(Faults faults, Outcome* outcome, std::optional<Committed> after) {
    if (faults == Faults::kCrash) {
      EXPECT_TRUE(fs_.crashed()) << "failed without a crash: " << store_.LastFailure() << "\n" << outcome->trace;
    } else if (store_.State() != PS_CLOSED) {
      return false;  // nothing changed; the run goes on
    }
    outcome->alternative = std::move(after);
    outcome->stopped = true;
    return true;
  }

  std::optional<uint64_t> PickLive(bool allow_gotten) {
    std::vector<uint64_t> ids;
    for (const auto& [id, m] : live_)
      if (allow_gotten || !gets_.count(id)) ids.push_back(id);
    if (ids.empty()) return std::nullopt;
    return ids[random_() % ids.size()];
  }

  void Step(Faults faults, Outcome* outcome) {
    if (restarts_ == Restarts::kOften && random_() % 6 == 0) return Restart(faults, outcome);
    const uint32_t choice = random_() % (mix_ == Mix::kGroups ? 200 : 112);
    if (choice >= 100) return GroupCommit(faults, outcome);
    const uint32_t length = lengths_.values[random_() % 4];
    if (choice < 25) {
      TestMessage m{next_id_++, 0, length};
      outcome->trace += "put " + std::to_string(m.id) + "\n";
      PersHandle h = PutMessage(store_, 0, m);
      if (h != 0) {
        live_[m.id] = {h, 0, length};
      } else {
        Committed after = Snapshot();
        after[m.id] = 0;
        Interrupted(faults, outcome, after);
      }
    } else if (choice < 40) {
      TestMessage m{next_id_++, 0, length};
      outcome->trace += "put in unit of work " + std::to_string(m.id) + "\n";
      PersHandle h = PutMessage(store_, kPersNewUncommitted, m);
      if (h != 0) {
        puts_.push_back({m.id, {h, 0, length}});
      } else {
        Interrupted(faults, outcome, std::nullopt);
      }
    } else if (choice < 55) {
      auto id = PickLive(false);
      if (!id) return;
      outcome->trace += "get " + std::to_string(*id) + "\n";
      if (store_.DelPersObj(live_[*id].handle) == 0) {
        live_.erase(*id);
      } else {
        Committed after = Snapshot();
        after.erase(*id);
        Interrupted(faults, outcome, after);
      }
    } else if (choice < 65) {
      if (auto id = PickLive(false)) {
        outcome->trace += "get in unit of work " + std::to_string(*id) + "\n";
        gets_.insert(*id);
      }
    } else if (choice < 72) {
      auto id = PickLive(false);
      if (!id) return;
      Live& m = live_[*id];
      // A rewrite changes bytes in place. The kernel rewrites attribute
      // records and a message's descriptor, all within a page; a rewrite of
      // a whole record longer than a page could tear, so none is made.
      if (kRecordHeaderSize + sizeof(YKMD) + m.length > FaultFileSystem::kPageSize) return;
      outcome->trace += "rewrite " + std::to_string(*id) + "\n";
      if (PutMessage(store_, m.handle, TestMessage{*id, m.version + 1, m.length}) == m.handle) {
        ++m.version;
      } else {
        Committed after = Snapshot();
        after[*id] = m.version + 1;
        Interrupted(faults, outcome, after);
      }
    } else if (choice < 87) {
      if (puts_.empty() && gets_.empty()) return;
      outcome->trace += "commit\n";
      Committed after = Snapshot();
      for (const auto& [id, m] : puts_) after[id] = 0;
      for (uint64_t id : gets_) after.erase(id);
      bool ok = store_.PreparePers() == 0;
      for (const auto& [id, m] : puts_) {
        ok = ok && store_.PutPersObj(m.handle, PERS_TYPE_MESSAGE, Name48("Q1").data(), nullptr, 0, nullptr, 0, 0) != 0;
      }
      for (uint64_t id : gets_) ok = ok && store_.DelPersObj(live_[id].handle) == 0;
      ok = ok && store_.CommitPers() == 0;
      if (ok) {
        for (const auto& [id, m] : puts_) live_[id] = m;
        for (uint64_t id : gets_) live_.erase(id);
        puts_.clear();
        gets_.clear();
      } else if (!Interrupted(faults, outcome, after)) {
        EXPECT_EQ(store_.State(), PS_OPEN) << "a failed commit left the store stuck";
      }
    } else if (choice < 95) {
      outcome->trace += "backout\n";
      for (const auto& [id, m] : puts_) {
        if (store_.DelPersObj(m.handle) != 0 && Interrupted(faults, outcome, std::nullopt)) return;
      }
      puts_.clear();
      gets_.clear();
    } else {
      Restart(faults, outcome);
    }
  }

  // A clean stop and a start, between units of work.
  void Restart(Faults faults, Outcome* outcome) {
    if (!puts_.empty() || !gets_.empty()) return;
    outcome->trace += "restart\n";
    store_.TermPers();
    LoadedStore loaded = LoadStore(store_, kDir);
    if (!loaded.complete && faults == Faults::kTolerate && !fs_.crashed()) {
      store_.TermPers();  // a failed load leaves the live file; the next one works
      loaded = LoadStore(store_, kDir);
    }
    if (!loaded.complete) {
      Interrupted(faults, outcome, std::nullopt);
      return;
    }
    EXPECT_EQ(loaded.messages.size(), live_.size());
    for (size_t i = 0; i < loaded.messages.size(); ++i) {
      auto it = live_.find(loaded.messages[i].id);
      if (it == live_.end()) continue;
      EXPECT_EQ(it->second.version, loaded.messages[i].version);
      it->second.handle = loaded.message_handles[i];
    }
  }

  // Several units of work committed as one group: each puts one or two
  // messages and gets one committed message; now and then one of them also
  // names a change the log refuses (the deletion of its own uncommitted
  // put), which must fail it alone and leave the others' commit whole.
  void GroupCommit(Faults faults, Outcome* outcome) {
    if (!puts_.empty() || !gets_.empty()) return;
    struct Unit {
      std::vector<std::pair<uint64_t, Live>> puts;
      std::optional<uint64_t> get;
      bool refused = false;
      PersCommitTicket ticket;
    };
    std::vector<Unit> units(2 + random_() % 3);
    std::set<uint64_t> taken;
    outcome->trace += "group of " + std::to_string(units.size()) + " units of work\n";
    for (Unit& unit : units) {
      auto put = [&] {
        TestMessage m{next_id_++, 0, static_cast<uint32_t>(random_() % 200)};
        PersHandle h = PutMessage(store_, kPersNewUncommitted, m);
        if (h == 0) {
          Interrupted(faults, outcome, std::nullopt);
          return false;
        }
        unit.puts.push_back({m.id, {h, 0, m.length}});
        return true;
      };
      const int puts = mix_ == Mix::kGroups ? static_cast<int>(random_() % 3) : 1 + static_cast<int>(random_() % 2);
      for (int i = 0; i < puts; ++i) {
        if (!put()) return;
      }
      std::vector<uint64_t> free_ids;
      for (const auto& [id, m] : live_)
        if (!taken.count(id)) free_ids.push_back(id);
      if (!free_ids.empty() && random_() % 3 != 0) {
        unit.get = free_ids[random_() % free_ids.size()];
        taken.insert(*unit.get);
      }
      // Every unit of work changes something (one without changes fails only
      // with the group's write, not with a failed read of its records).
      if (unit.puts.empty() && !unit.get && !put()) return;
      unit.refused = random_() % 6 == 0 && !unit.puts.empty();
    }
    Committed after = Snapshot();
    for (Unit& unit : units) {
      std::vector<PersChange> changes;
      for (const auto& [id, m] : unit.puts) changes.push_back({PERS_TYPE_MESSAGE, m.handle});
      if (unit.get) changes.push_back({PERS_TYPE_FREE, live_[*unit.get].handle});
      if (unit.refused) changes.push_back({PERS_TYPE_FREE, unit.puts.front().second.handle});
      outcome->trace += "  unit of " + std::to_string(changes.size()) + " changes" +
                        (unit.refused ? " (refused)" : "") + "\n";
      unit.ticket = store_.QueueCommit(std::move(changes));
      if (unit.refused) continue;
      for (const auto& [id, m] : unit.puts) after[id] = 0;
      if (unit.get) after.erase(*unit.get);
    }
    // The first waiter leads the group; every unit of work is ended by it,
    // and all that the log accepts end alike.
    store_.AwaitCommit(units.front().ticket);
    bool ok = true;
    std::optional<int> group_result;
    for (Unit& unit : units) {
      EXPECT_TRUE(unit.ticket->done());
      const int result = store_.AwaitCommit(unit.ticket);
      if (unit.refused) {
        if (result != kPersLogMismatch) ok = false;
        continue;
      }
      if (!group_result) group_result = result;
      EXPECT_EQ(result, *group_result) << "a group commits whole";
      if (result != 0) {
        ok = false;
        continue;
      }
      for (const auto& [id, m] : unit.puts) live_[id] = m;
      if (unit.get) live_.erase(*unit.get);
    }
    if (!ok && !Interrupted(faults, outcome, after)) {
      EXPECT_EQ(store_.State(), PS_OPEN) << "a failed group commit left the store stuck";
    }
    if (ok && mix_ == Mix::kGroups && random_() % 2 == 0) {
      const Unit& unit = units[random_() % units.size()];
      if (!unit.refused && !unit.puts.empty()) GetAndPutAgain(unit.puts.front().first, faults, outcome);
    }
  }

  // A message a group has just committed is got at once, and an
  // uncommitted put of its length may take its space: while the group's
  // log can still be applied again at a restart, that must not commit the
  // new message.
  void GetAndPutAgain(uint64_t id, Faults faults, Outcome* outcome) {
    const Live got = live_[id];
    outcome->trace += "get " + std::to_string(id) + "\n";
    if (store_.DelPersObj(got.handle) != 0) {
      Committed after = Snapshot();
      after.erase(id);
      Interrupted(faults, outcome, after);
      return;
    }
    live_.erase(id);
    TestMessage m{next_id_++, 0, got.length};
    outcome->trace += "put in unit of work " + std::to_string(m.id) + "\n";
    const PersHandle h = PutMessage(store_, kPersNewUncommitted, m);
    if (h == 0) {
      Interrupted(faults, outcome, std::nullopt);
      return;
    }
    puts_.push_back({m.id, {h, 0, got.length}});
  }

  FaultFileSystem& fs_;
  PersStore store_;
  std::mt19937 random_;
  Lengths lengths_;
  Restarts restarts_;
  Mix mix_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Live> live_;
  std::vector<std::pair<uint64_t, Live>> puts_;  // the unit of work's puts
  std::set<uint64_t> gets_;                      // and gets
};

// Loads the store the restarted machine finds and checks it against the
// outcome; then checks that the store works on.
void CheckRestart(FaultFileSystem& fs, const Outcome& outcome, const std::string& context) {
  SCOPED_TRACE(context);
  PersStore store(fs);
  LoadedStore loaded = LoadStore(store, kDir);
  ASSERT_EQ(loaded.init_result, 0) << store.LastFailure() << "\n" << outcome.trace;
  ASSERT_TRUE(loaded.complete) << store.LastFailure() << "\n" << outcome.trace;
  ASSERT_GE(loaded.records.size(), 2u);
  EXPECT_EQ(loaded.records[0].type, PERS_TYPE_QMGR);
  EXPECT_EQ(loaded.records[1].type, PERS_TYPE_QUEUE);
  Committed found;
  for (size_t i = 0; i < loaded.messages.size(); ++i) {
    found[loaded.messages[i].id] = loaded.messages[i].version;
    if (i > 0) {
      EXPECT_LT(loaded.messages[i - 1].id, loaded.messages[i].id) << "put order lost\n" << outcome.trace;
    }
  }
  if (found != outcome.committed && !(outcome.alternative && found == *outcome.alternative)) {
    std::string text;
    for (auto [id, v] : found) text += std::to_string(id) + ":" + std::to_string(v) + " ";
    text += "\nexpected ";
    for (auto [id, v] : outcome.committed) text += std::to_string(id) + ":" + std::to_string(v) + " ";
    ADD_FAILURE() << "found " << text << "\n" << outcome.trace;
  }
  // The store works on: a commit after the restart survives the next one.
  PersHandle h = PutMessage(store, kPersNewUncommitted, TestMessage{1000000, 0, 10});
  ASSERT_NE(h, 0u);
  ASSERT_EQ(store.PreparePers(), 0);
  ASSERT_EQ(store.PutPersObj(h, PERS_TYPE_MESSAGE, Name48("Q1").data(), nullptr, 0, nullptr, 0, 0), h);
  ASSERT_EQ(store.CommitPers(), 0) << store.LastFailure();
  ASSERT_EQ(store.TermPers(), 0);
  PersStore again(fs);
  LoadedStore reloaded = LoadStore(again, kDir);
  ASSERT_TRUE(reloaded.complete);
  EXPECT_EQ(reloaded.messages.size(), loaded.messages.size() + 1);
  again.TermPers();
}

constexpr int kOperations = 60;
const uint32_t kSeeds[] = {1, 2, 3, 4, 5};

// The points of a seeded workload's run: the first point after its set-up
// and the last; `store_size` receives the live file's size at its end.
std::pair<uint64_t, uint64_t> CountPoints(uint32_t seed, Lengths lengths, size_t* store_size = nullptr,
                                          Restarts restarts = Restarts::kSeldom, Mix mix = Mix::kEverything) {
  FaultFileSystem fs;
  Workload workload(fs, seed, lengths, restarts, mix);
  workload.SetUp();
  const uint64_t base = fs.points();
  workload.Run(kOperations, Faults::kCrash);
  if (store_size != nullptr) *store_size = fs.Contents(kDir + "ykpers.yki").value_or("").size();
  return {base, fs.points()};
}

// Crashes a seeded workload at every point of its run, restarts the machine
// keeping the unflushed writes as each of `keeps` says, and checks what the
// restart finds.
void CrashAtEveryPoint(uint32_t seed, Lengths lengths, Restarts restarts,
                       std::initializer_list<FaultFileSystem::Keep> keeps, Mix mix = Mix::kEverything) {
  auto [base, total] = CountPoints(seed, lengths, nullptr, restarts, mix);
  ASSERT_GT(total - base, 50u);
  for (uint64_t point = base + 1; point <= total; ++point) {
    uint32_t k = 0;
    for (FaultFileSystem::Keep keep : keeps) {
      FaultFileSystem fs;
      Workload workload(fs, seed, lengths, restarts, mix);
      workload.SetUp();
      fs.CrashAtPoint(point);
      Outcome outcome = workload.Run(kOperations, Faults::kCrash);
      ASSERT_TRUE(fs.crashed());
      fs.Restart(keep, static_cast<uint32_t>(point * 7 + k));
      CheckRestart(fs, outcome,
                   "seed " + std::to_string(seed) + " crash at point " + std::to_string(point - base) + " keep " +
                       std::to_string(k));
      if (::testing::Test::HasFatalFailure()) return;
      ++k;
    }
  }
}

TEST(StoreCrash, EveryCrashPointLeavesExactlyTheCommittedState) {
  for (uint32_t seed : kSeeds) {
    CrashAtEveryPoint(seed, kSmall, Restarts::kSeldom,
                      {FaultFileSystem::Keep::kNone, FaultFileSystem::Keep::kAll, FaultFileSystem::Keep::kRandom,
                       FaultFileSystem::Keep::kRandom});
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Runs the workload up to a crash at `point` and restarts the machine with
// torn pages.
Outcome CrashWithTornPages(FaultFileSystem& fs, uint32_t seed, uint64_t point, uint32_t tear,
                           Mix mix = Mix::kEverything) {
  Workload workload(fs, seed, kLarge, Restarts::kSeldom, mix);
  workload.SetUp();
  fs.CrashAtPoint(point);
  Outcome outcome = workload.Run(kOperations, Faults::kCrash);
  EXPECT_TRUE(fs.crashed());
  fs.Restart(FaultFileSystem::Keep::kTornPages, tear);
  return outcome;
}

const uint32_t kTornSeeds[] = {1, 2, 3};

TEST(StoreCrash, TornPagesOfLargeRecordsLeaveExactlyTheCommittedState) {
  for (uint32_t seed : kTornSeeds) {
    size_t size = 0;
    auto [base, total] = CountPoints(seed, kLarge, &size);
    ASSERT_GT(total - base, 50u);
    ASSERT_GT(size, size_t{kPersGrowStep}) << "the workload must grow the file past its first allocation";
    for (uint64_t point = base + 1; point <= total; ++point) {
      for (uint32_t tear = 0; tear < 3; ++tear) {
        FaultFileSystem fs;
        Outcome outcome = CrashWithTornPages(fs, seed, point, static_cast<uint32_t>(point * 7 + tear));
        CheckRestart(fs, outcome,
                     "seed " + std::to_string(seed) + " crash at point " + std::to_string(point - base) + " tear " +
                         std::to_string(tear));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Crashes a seeded workload at every third point of its run, then crashes
// the restart (re-apply, load, copy, switch-over) at each of its points,
// tearing pages, and checks what the next restart finds.
void CrashTheRestartAtEveryPoint(uint32_t seed, Mix mix) {
  auto [base, total] = CountPoints(seed, kLarge, nullptr, Restarts::kSeldom, mix);
  for (uint64_t point = base + 1; point <= total; point += 3) {
    const uint32_t tear = static_cast<uint32_t>(point * 7);
    uint64_t restart_points = 0;
    {
      FaultFileSystem fs;
      CrashWithTornPages(fs, seed, point, tear, mix);
      PersStore store(fs);
      LoadStore(store, kDir);
      restart_points = fs.points();
    }
    for (uint64_t restart_point = 1; restart_point <= restart_points; ++restart_point) {
      FaultFileSystem fs;
      Outcome outcome = CrashWithTornPages(fs, seed, point, tear, mix);
      {
        PersStore store(fs);
        fs.CrashAtPoint(restart_point);
        LoadStore(store, kDir);
      }
      fs.Restart(FaultFileSystem::Keep::kTornPages, static_cast<uint32_t>(point * 13 + restart_point));
      CheckRestart(fs, outcome,
                   "seed " + std::to_string(seed) + " crash at point " + std::to_string(point - base) +
                       ", then at restart point " + std::to_string(restart_point));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(StoreCrash, ACrashDuringTheRestartIsRecoveredByTheNextRestart) {
  for (uint32_t seed : kTornSeeds) {
    CrashTheRestartAtEveryPoint(seed, Mix::kEverything);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Starts after clean stops load the store in place: they write only when
// their load is done, and what they leave must let every later crash (in
// the close, the load, its switch-over, or the work after it) restart into
// exactly the committed state, torn pages included.
TEST(StoreCrash, StartsThatLoadInPlaceLeaveEveryCrashPointRecoverable) {
  for (Lengths lengths : {kSmall, kLarge}) {
    CrashAtEveryPoint(6, lengths, Restarts::kOften,
                      {FaultFileSystem::Keep::kNone, FaultFileSystem::Keep::kRandom, FaultFileSystem::Keep::kTornPages});
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Group commits back to back: each log is written, and the header made to
// name it, while the apply of the one before may still be only partly on
// disk, in the space a log before left or behind it; crashes anywhere in
// that, torn too, and in the restart, which re-applies the log that the
// header names and skips the one before it.
TEST(StoreCrash, BackToBackGroupsLeaveEveryCrashPointRecoverable) {
  for (uint32_t seed : {7u, 8u, 9u, 12u}) {
    CrashAtEveryPoint(seed, kSmall, Restarts::kSeldom,
                      {FaultFileSystem::Keep::kNone, FaultFileSystem::Keep::kAll, FaultFileSystem::Keep::kRandom,
                       FaultFileSystem::Keep::kRandom},
                      Mix::kGroups);
    if (::testing::Test::HasFatalFailure()) return;
  }
  if (::testing::Test::HasFatalFailure()) return;
  CrashAtEveryPoint(10, kLarge, Restarts::kOften, {FaultFileSystem::Keep::kRandom, FaultFileSystem::Keep::kTornPages},
                    Mix::kGroups);
  if (::testing::Test::HasFatalFailure()) return;
  CrashTheRestartAtEveryPoint(11, Mix::kGroups);
}

// Groups of one unit of work each, back to back, some of them getting a
// message an earlier group committed, with nothing written between them: a group's second flush carries its
// header alone, and the last group's start mark is overwritten only after
// it, so while a group runs the start mark of the log before the last may
// still be on disk, and the group's log takes that log's region (the
// regions fit: every log is as long). A crash at any point, keeping any
// part of the unflushed writes, restarts into exactly the groups that were
// told, or those and the one under way.
struct GroupRun {
  std::map<uint64_t, PersHandle> told;     // committed message id -> handle
  std::map<uint64_t, PersHandle> pending;  // the state the group under way makes
  bool took_marked_region = false;
};

void RunBackToBackGroups(FaultFileSystem& fs, GroupRun* run) {
  PersStore store(fs);
  CreateAndOpenStore(store, kDir, 1);
  store.SetTraceSink([run](int, std::string_view line) {
    if (line.find("the marked log's region") != std::string_view::npos) run->took_marked_region = true;
  });
  // The messages are put first, so that the logs follow each other at the
  // end of the data.
  constexpr uint64_t kGroups = 24;
  std::vector<PersHandle> handles;
  for (uint64_t id = 1; id <= kGroups; ++id) {
    handles.push_back(PutMessage(store, kPersNewUncommitted, TestMessage{id, 0, 100}));
    if (handles.back() == 0) return;
  }
  for (uint64_t id = 1; id <= kGroups; ++id) {
    const PersHandle handle = handles[id - 1];
    std::vector<PersChange> changes{{PERS_TYPE_MESSAGE, handle}};
    run->pending = run->told;
    run->pending[id] = handle;
    // Every third group also gets the message committed three groups before.
    if (id % 3 == 0 && run->told.count(id - 3) != 0) {
      changes.push_back({PERS_TYPE_FREE, run->told[id - 3]});
      run->pending.erase(id - 3);
    }
    if (store.AwaitCommit(store.QueueCommit(std::move(changes))) != 0) return;
    run->told = run->pending;
  }
  store.TermPers();
}

TEST(StoreCrash, GroupsWhoseLogTakesTheMarkedLogsRegionLeaveEveryCrashPointRecoverable) {
  uint64_t base = 0, total = 0;
  {
    FaultFileSystem fs;
    {
      PersStore store(fs);
      CreateAndOpenStore(store, kDir, 1);
      base = fs.points();
    }
    FaultFileSystem counted;
    GroupRun run;
    RunBackToBackGroups(counted, &run);
    total = counted.points();
    ASSERT_TRUE(run.took_marked_region) << "no log took the region of the log before the last";
  }
  for (uint64_t point = base + 1; point <= total; ++point) {
    uint32_t k = 0;
    for (auto keep : {FaultFileSystem::Keep::kNone, FaultFileSystem::Keep::kAll, FaultFileSystem::Keep::kRandom,
                      FaultFileSystem::Keep::kRandom}) {
      FaultFileSystem fs;
      fs.CrashAtPoint(point);
      GroupRun run;
      RunBackToBackGroups(fs, &run);
      fs.Restart(keep, static_cast<uint32_t>(point * 5 + k++));
      PersStore store(fs);
      LoadedStore loaded = LoadStore(store, kDir);
      ASSERT_TRUE(loaded.complete) << "crash at point " << point << ": " << store.LastFailure();
      std::map<uint64_t, PersHandle> found;
      for (const TestMessage& m : loaded.messages) found[m.id] = 0;
      auto ids = [](const std::map<uint64_t, PersHandle>& state) {
        std::map<uint64_t, PersHandle> only;
        for (const auto& [id, handle] : state) only[id] = 0;
        return only;
      };
      EXPECT_TRUE(found == ids(run.told) || found == ids(run.pending))
          << "crash at point " << point << " keep " << k - 1 << ": " << found.size() << " messages, told "
          << run.told.size();
      store.TermPers();
    }
  }
}

TEST(StoreCrash, CreateAndItsSwitchOverAreCrashSafe) {
  // A crash anywhere in a create leaves either no store (create again) or
  // a store with the queue-manager record (or, before that record was
  // written, one that holds nothing); never a file the create refuses and
  // the start cannot use.
  uint64_t total = 0;
  {
    FaultFileSystem fs;
    PersStore store(fs);
    CreateStore(store, kDir);
    total = fs.points();
  }
  for (uint64_t point = 1; point <= total; ++point) {
    for (auto keep : {FaultFileSystem::Keep::kNone, FaultFileSystem::Keep::kAll, FaultFileSystem::Keep::kRandom}) {
      FaultFileSystem fs;
      fs.CrashAtPoint(point);
      {
        PersStore store(fs);
        store.CreatePers(kDir);
        QMgrRecord qmgr = MakeQMgrRecord("QM1");
        store.PutPersObj(0, PERS_TYPE_QMGR, Name48("QM1").data(), &qmgr, sizeof qmgr, nullptr, 0, 1);
        store.TermPers();
      }
      fs.Restart(keep, static_cast<uint32_t>(point));
      PersStore store(fs);
      int created = store.CreatePers(kDir);
      if (created == 0) {
        store.TermPers();  // no store was left: a new create works
        continue;
      }
      ASSERT_EQ(created, kPersExists) << "point " << point;
      LoadedStore loaded = LoadStore(store, kDir);
      ASSERT_EQ(loaded.init_result, 0) << "point " << point << ": " << store.LastFailure();
      EXPECT_TRUE(loaded.complete);
      EXPECT_LE(loaded.records.size(), 1u);
      store.TermPers();
    }
  }
}

// Runs every seeded workload once per call that `count` counts, with a
// fault injected at that call, then closes the store, restarts (when asked)
// and checks what the next start finds.
void RunWithEachFault(const char* what, uint64_t (FaultFileSystem::*count)() const,
                      void (FaultFileSystem::*inject)(uint64_t), bool restart) {
  for (Lengths lengths : {kSmall, kLarge}) {
    for (uint32_t seed : kSeeds) {
      uint64_t base = 0, total = 0;
      {
        FaultFileSystem fs;
        Workload workload(fs, seed, lengths);
        workload.SetUp();
        base = (fs.*count)();
        workload.Run(kOperations, Faults::kTolerate);
        total = (fs.*count)();
      }
      for (uint64_t call = base + 1; call <= total; ++call) {
        FaultFileSystem fs;
        Workload workload(fs, seed, lengths);
        workload.SetUp();
        (fs.*inject)(call);
        Outcome outcome = workload.Run(kOperations, Faults::kTolerate);
        if (workload.store().State() != PS_CLOSED) workload.store().TermPers();
        if (restart) fs.Restart(FaultFileSystem::Keep::kRandom, static_cast<uint32_t>(call));
        CheckRestart(fs, outcome, "seed " + std::to_string(seed) + " " + what + " " + std::to_string(call - base));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(StoreFaults, AWriteThatFindsTheDiskFullFailsCleanlyAndTheStoreWorksOn) {
  RunWithEachFault("no space at write", &FaultFileSystem::writes, &FaultFileSystem::FailWriteWithNoSpace, false);
}

// A failed flush may have lost cached writes: the restart sees any part of
// them, and the store that saw the failure wrote nothing more.
TEST(StoreFaults, AFailedFlushClosesTheStoreAndTheNextStartDecides) {
  RunWithEachFault("failed flush", &FaultFileSystem::syncs, &FaultFileSystem::FailSync, true);
}

}  // namespace
}  // namespace yk::kernel
