// Many connections at once, each on a thread of its own: puts, gets by id
// and units of work on queues of their own and on one they share, while
// other queues are defined and deleted, and the queue manager's stop in the
// midst of it. Checked by effect: every message got exactly once, in the
// order of its queue, and every verb ends (with 2059 once the queue manager
// has gone). Puts onto queues of their own, which hold the queue list
// shared and their queue's own lock, beside a full queue, a waiting get, and
// a unit of work across queues that others put to.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "lib/kernel/queues.h"
#include "lib/kernel/wait_semaphore.h"
#include "lib/kernel/tests/kernel_fixture.h"

namespace yk::kernel::testing {
namespace {

constexpr int kWorkers = 8;
constexpr int kChurnQueues = 4;

std::string OwnQueue(int w) { return "OWN.Q." + std::to_string(w); }
std::string ChurnQueue(int k) { return "CHURN.Q." + std::to_string(k); }

// A correlation id of worker `w`'s round `r`.
void SetCorrelId(YKMD* md, int w, int r) {
  char id[25];
  std::snprintf(id, sizeof id, "W%02dR%06d", w, r);
  std::memcpy(md->correlId, id, std::strlen(id));
}

class ConcurrencyTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    for (int w = 0; w < kWorkers; ++w) Define(LocalQueue(OwnQueue(w).c_str()));
    Define(LocalQueue("SHARED.Q"));
  }

  // Defines and deletes (purging) the churn queues until `stop`; puts to
  // them may come at any moment. False after an unexpected code.
  static bool Churn(const std::atomic<bool>& stop) {
    while (!stop.load()) {
      for (int k = 0; k < kChurnQueues; ++k) {
        // Refused while the queue is still there, delete pending as long as
        // a put holds it open.
        const LocalQueueRecord r = LocalQueue(ChurnQueue(k).c_str());
        DefineQueue(&r, false);
      }
      for (int k = 0; k < kChurnQueues; ++k) {
        QueueListLock lock;
        if (!lock.owns() || !Running()) return true;
        const LocalQueueRecord r = LocalQueue(ChurnQueue(k).c_str());
        Queue* q = FindQueue(r.head.name);
        if (q != nullptr && DeleteQ(q, kDeletePurge).failed()) return false;
      }
    }
    return true;
  }
};

TEST_F(ConcurrencyTest, EveryMessageArrivesOnceAndInOrderWhileQueuesComeAndGo) {
  constexpr int kRounds = 1500;
  std::atomic<bool> stop{false};
  std::atomic<bool> churned{true};
  std::thread churn([&] { churned = Churn(stop); });
  std::vector<std::string> failures(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([this, w, &failures] {
      std::string& failure = failures[w];
      const auto fail = [&](const std::string& what, Codes codes) {
        if (failure.empty())
          failure = what + ": " + std::to_string(codes.first) + ", " + std::to_string(codes.second);
      };
      YKHCONN c = ConnectAs("concurrency");
      YKHOBJ own = 0, shared = 0;
      if (Codes o = Open(c, OwnQueue(w).c_str(), YKOO_INPUT_SHARED | YKOO_OUTPUT, &own); o != kOk)
        return fail("open own", o);
      if (Codes o = Open(c, "SHARED.Q", YKOO_INPUT_SHARED | YKOO_OUTPUT, &shared); o != kOk)
        return fail("open shared", o);
      // What the own queue must hold, oldest first: data and message id.
      std::vector<std::pair<std::string, std::string>> expected;
      for (int r = 0; r < kRounds && failure.empty(); ++r) {
        const std::string data = std::to_string(r);
        // Every fourth round in a unit of work, one in two of those backed out.
        const bool unit = r % 4 == 1;
        YKMD md = MakeDefaultYKMD();
        if (Codes p = Put(c, own, data, &md, unit ? YKPMO_SYNCPOINT : 0); p != kOk) return fail("put own", p);
        if (unit) {
          YKMD sharedMd = MakeDefaultYKMD();
          SetCorrelId(&sharedMd, w, r);
          if (Codes p = Put(c, shared, "unit " + data, &sharedMd, YKPMO_SYNCPOINT); p != kOk)
            return fail("put shared in unit", p);
          const bool back = r % 8 == 1;
          if (Codes e = back ? Backout(c) : Commit(c); e != kOk) return fail("end unit", e);
          if (!back) {
            std::string got;
            YKMD byId = MakeDefaultYKMD();
            SetCorrelId(&byId, w, r);
            if (Codes g = Get(c, shared, &got, &byId); g != kOk || got != "unit " + data)
              return fail("get unit's message by correlation id, round " + data + " got '" + got + "'", g);
          }
        }
        if (!unit || r % 8 != 1) expected.emplace_back(data, std::string(reinterpret_cast<char*>(md.msgId), 24));

        // A message on the shared queue, got back by its correlation id a
        // round later (others' messages stay where they are).
        YKMD sharedMd = MakeDefaultYKMD();
        SetCorrelId(&sharedMd, w, kRounds + r);
        if (Codes p = Put(c, shared, "shared " + data, &sharedMd); p != kOk) return fail("put shared", p);
        if (r > 0) {
          std::string got;
          YKMD byId = MakeDefaultYKMD();
          SetCorrelId(&byId, w, kRounds + r - 1);
          if (Codes g = Get(c, shared, &got, &byId); g != kOk || got != "shared " + std::to_string(r - 1))
            return fail("get shared by correlation id, round " + data + " got '" + got + "'", g);
        }

        // Now and then one of the own queue's messages by its message id.
        if (r % 7 == 6 && expected.size() > 3) {
          const auto [wanted, id] = expected[expected.size() - 3];
          std::string got;
          YKMD byId = MakeDefaultYKMD();
          std::memcpy(byId.msgId, id.data(), 24);
          if (Codes g = Get(c, own, &got, &byId); g != kOk || got != wanted)
            return fail("get own by message id, round " + data + " got '" + got + "'", g);
          expected.erase(expected.end() - 3);
        }

        // A put to a queue that comes and goes.
        const Codes p1 = Put1(c, ChurnQueue(r % kChurnQueues).c_str(), data);
        if (p1 != kOk && p1 != Codes(2, YKRC_UNKNOWN_OBJECT_NAME) && p1 != Codes(2, YKRC_Q_DELETED))
          return fail("put to a churning queue", p1);
      }
      std::string got;
      YKMD last = MakeDefaultYKMD();
      SetCorrelId(&last, w, 2 * kRounds - 1);
      if (Codes g = Get(c, shared, &got, &last); g != kOk) return fail("get the last shared message", g);
      for (const auto& [wanted, id] : expected) {
        if (Codes g = Get(c, own, &got); g != kOk || got != wanted)
          return fail("get own in order, wanted " + wanted + " got '" + got + "'", g);
      }
      if (Codes g = Get(c, own, &got); g != Codes(2, YKRC_NO_MSG_AVAILABLE)) return fail("own queue left over", g);
      Disconnect(&c);
    });
  }
  for (auto& t : workers) t.join();
  stop = true;
  churn.join();
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(failures[w], "") << "worker " << w;
  EXPECT_TRUE(churned.load());
  const YKHCONN c = Connect();
  EXPECT_EQ(Depth(c, "SHARED.Q"), 0);
}

TEST_F(ConcurrencyTest, AStopInTheMidstEndsEveryVerbWith2059) {
  // Workers put, get and commit without end; one more waits on an empty
  // queue. Once each has done some rounds the queue manager stops: every
  // verb after that fails with 2059 (or finds its connection gone), the
  // waiting get ends, and nothing crashes or hangs.
  Define(LocalQueue("WAIT.Q"));
  std::atomic<int> rounds[kWorkers]{};
  std::atomic<bool> stop{false};
  std::thread churn([&] { Churn(stop); });
  std::vector<std::string> failures(kWorkers + 1);
  std::atomic<int> ended{0};
  std::vector<std::thread> threads;
  const auto gone = [](Codes codes) {
    return codes == Codes(2, YKRC_Q_MGR_NOT_AVAILABLE) || codes == Codes(2, YKRC_HCONN_ERROR);
  };
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&, w] {
      YKHCONN c = ConnectAs("concurrency");
      YKHOBJ own = 0, shared = 0;
      Codes o = Open(c, OwnQueue(w).c_str(), YKOO_INPUT_SHARED | YKOO_OUTPUT, &own);
      if (o == kOk) o = Open(c, "SHARED.Q", YKOO_INPUT_SHARED | YKOO_OUTPUT, &shared);
      for (int r = 0; o == kOk; ++r, ++rounds[w]) {
        const std::string data = std::to_string(r);
        YKMD md = MakeDefaultYKMD();
        SetCorrelId(&md, w, r);
        if ((o = Put(c, shared, data, &md, YKPMO_SYNCPOINT)) != kOk) break;
        if ((o = Put(c, own, data, nullptr, r % 2 ? YKPMO_SYNCPOINT : 0)) != kOk) break;
        if ((o = Commit(c)) != kOk) break;
        YKMD byId = MakeDefaultYKMD();
        SetCorrelId(&byId, w, r);
        if ((o = Get(c, shared, nullptr, &byId, YKGMO_SYNCPOINT)) != kOk) break;
        if ((o = Get(c, own)) != kOk) break;
        if ((o = r % 3 ? Commit(c) : Backout(c)) != kOk) break;
        if (r % 3 == 0 && (o = Get(c, shared, nullptr, &byId)) != kOk) break;
      }
      if (!gone(o))
        failures[w] = "ended with " + std::to_string(o.first) + ", " + std::to_string(o.second);
      ++ended;
    });
  }
  threads.emplace_back([&] {
    YKHCONN c = ConnectAs("concurrency");
    YKHOBJ h = 0;
    Codes o = Open(c, "WAIT.Q", YKOO_INPUT_SHARED, &h);
    if (o == kOk) o = Get(c, h, nullptr, nullptr, YKGMO_WAIT, 600000);
    if (!gone(o))
      failures[kWorkers] = "waiting get ended with " + std::to_string(o.first) + ", " + std::to_string(o.second);
    ++ended;
  });
  ASSERT_TRUE(yk::testing::WaitUntil([&] {
    for (auto& r : rounds)
      if (r.load() < 50) return false;
    return EventSemWaiters() == 1;
  }));
  StopQueueManager();
  EXPECT_TRUE(yk::testing::WaitUntil([&] { return ended.load() == kWorkers + 1; })) << ended.load() << " ended";
  for (auto& t : threads) t.join();
  stop = true;
  churn.join();
  for (int w = 0; w <= kWorkers; ++w) EXPECT_EQ(failures[w], "") << "thread " << w;
}

// Runs `body(w)` on `n` threads and waits for them; each one's failure text
// (empty when none) in the result.
template <typename Body>
std::vector<std::string> OnThreads(int n, Body body) {
  std::vector<std::string> failures(n);
  std::vector<std::thread> threads;
  for (int w = 0; w < n; ++w) threads.emplace_back([&, w] { failures[w] = body(w); });
  for (auto& t : threads) t.join();
  return failures;
}

std::string Failure(const std::string& what, Codes codes) {
  return what + ": " + std::to_string(codes.first) + ", " + std::to_string(codes.second);
}

TEST_F(ConcurrencyTest, PutsAtOnceOntoAQueueWithALimitTakeExactlyItsRoom) {
  // The depth is checked and raised under the queue's own lock: two puts
  // that both saw room for one more would overfill the queue.
  constexpr int32_t kMaxDepth = 700;
  constexpr int kPuts = 300;
  LocalQueueRecord r = LocalQueue("LIMITED.Q");
  r.MAXDEPTH = kMaxDepth;
  Define(r);
  std::atomic<int> stored{0};
  const auto failures = OnThreads(kWorkers, [&](int w) -> std::string {
    YKHCONN c = ConnectAs("concurrency");
    YKHOBJ h = 0, own = 0;
    if (Codes o = Open(c, "LIMITED.Q", YKOO_OUTPUT, &h); o != kOk) return Failure("open", o);
    if (Codes o = Open(c, OwnQueue(w).c_str(), YKOO_OUTPUT, &own); o != kOk) return Failure("open own", o);
    for (int i = 0; i < kPuts; ++i) {
      const Codes p = Put(c, h, std::to_string(w) + " " + std::to_string(i));
      if (p == kOk)
        ++stored;
      else if (p != Codes(2, YKRC_Q_FULL))
        return Failure("put", p);
      if (Codes o = Put(c, own, "own"); o != kOk) return Failure("put own", o);
    }
    Disconnect(&c);
    return "";
  });
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(failures[w], "") << "worker " << w;
  EXPECT_EQ(stored.load(), kMaxDepth);
  YKHCONN c = Connect();
  EXPECT_EQ(Depth(c, "LIMITED.Q"), kMaxDepth);
  // Every message is there once, each worker's in the order it put them.
  YKHOBJ h = 0;
  ASSERT_EQ(Open(c, "LIMITED.Q", YKOO_INPUT_SHARED, &h), kOk);
  std::vector<int> next(kWorkers, 0);
  for (int i = 0; i < kMaxDepth; ++i) {
    std::string got;
    ASSERT_EQ(Get(c, h, &got), kOk) << "message " << i;
    int w = -1, n = -1;
    ASSERT_EQ(std::sscanf(got.c_str(), "%d %d", &w, &n), 2) << got;
    ASSERT_TRUE(w >= 0 && w < kWorkers) << got;
    EXPECT_GE(n, next[w]) << got;
    next[w] = n + 1;
  }
  EXPECT_EQ(Get(c, h), Codes(2, YKRC_NO_MSG_AVAILABLE));
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(Depth(c, OwnQueue(w).c_str()), kPuts);
}

TEST_F(ConcurrencyTest, AWaitingGetIsWokenByEveryPutWhileOthersPutOntoTheirOwnQueues) {
  // A put to a queue with a get waiting on it wakes the get; the others'
  // puts onto queues of their own go on meanwhile. A put that took its
  // place without the wake leaves the get waiting for its whole interval.
  constexpr int kRounds = 400;
  Define(LocalQueue("WAIT.Q"));
  std::atomic<bool> stop{false};
  std::atomic<int> got{0};
  const auto failures = OnThreads(kWorkers + 2, [&](int w) -> std::string {
    YKHCONN c = ConnectAs("concurrency");
    YKHOBJ h = 0;
    if (w < kWorkers) {
      if (Codes o = Open(c, OwnQueue(w).c_str(), YKOO_OUTPUT | YKOO_INPUT_SHARED, &h); o != kOk)
        return Failure("open own", o);
      for (int i = 0; !stop.load(); ++i) {
        if (Codes p = Put(c, h, "own"); p != kOk) return Failure("put own", p);
        if (i % 64 == 63)
          while (Get(c, h) == kOk) {
          }
      }
    } else if (w == kWorkers) {
      if (Codes o = Open(c, "WAIT.Q", YKOO_INPUT_SHARED, &h); o != kOk) return Failure("open to get", o);
      for (int r = 0; r < kRounds; ++r) {
        std::string data;
        const Codes g = Get(c, h, &data, nullptr, YKGMO_WAIT, 120000);
        if (g != kOk || data != std::to_string(r)) {
          stop = true;
          return Failure("waiting get " + std::to_string(r) + " got '" + data + "'", g);
        }
        ++got;
      }
      stop = true;
    } else {
      if (Codes o = Open(c, "WAIT.Q", YKOO_OUTPUT, &h); o != kOk) return Failure("open to put", o);
      for (int r = 0; r < kRounds && !stop.load(); ++r) {
        // Mostly while the get waits, now and then before it does.
        if (r % 5 != 0 && !yk::testing::WaitUntil([&] { return stop.load() || EventSemWaiters() == 1; }))
          return "the get never waited, round " + std::to_string(r);
        if (Codes p = Put(c, h, std::to_string(r)); p != kOk) return Failure("put", p);
        if (!yk::testing::WaitUntil([&] { return stop.load() || got.load() > r; }))
          return "round " + std::to_string(r) + " never got";
      }
    }
    Disconnect(&c);
    return "";
  });
  for (int w = 0; w < kWorkers + 2; ++w) EXPECT_EQ(failures[w], "") << "thread " << w;
  EXPECT_EQ(got.load(), kRounds);
}

TEST_F(ConcurrencyTest, AUnitOfWorkAcrossTwoQueuesCommitsWhileOthersPutOntoThem) {
  // One connection puts onto both queues in units of work, committed or
  // backed out in turn; the others put onto the same queues outside any.
  // Each queue then holds every other put and each committed unit's put
  // once, in the order each connection put them, and its depth says so.
  constexpr int kRounds = 1500;
  constexpr int kPutters = kWorkers - 1;
  const char* queues[2] = {"UNIT.A", "UNIT.B"};
  for (const char* q : queues) {
    LocalQueueRecord r = LocalQueue(q);
    r.MAXDEPTH = kWorkers * kRounds;
    Define(r);
  }
  const auto failures = OnThreads(kWorkers, [&](int w) -> std::string {
    YKHCONN c = ConnectAs("concurrency");
    YKHOBJ h[2]{};
    for (int k = 0; k < 2; ++k)
      if (Codes o = Open(c, queues[k], YKOO_OUTPUT, &h[k]); o != kOk) return Failure("open", o);
    for (int r = 0; r < kRounds; ++r) {
      const std::string data = std::to_string(w) + " " + std::to_string(r);
      for (int k = 0; k < 2; ++k)
        if (Codes p = Put(c, h[k], data, nullptr, w == kPutters ? YKPMO_SYNCPOINT : 0); p != kOk)
          return Failure("put " + data, p);
      if (w == kPutters)
        if (Codes e = r % 2 ? Backout(c) : Commit(c); e != kOk) return Failure("end unit", e);
    }
    Disconnect(&c);
    return "";
  });
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(failures[w], "") << "worker " << w;
  YKHCONN c = Connect();
  const int expected = kPutters * kRounds + kRounds / 2;
  for (const char* q : queues) {
    EXPECT_EQ(Depth(c, q), expected) << q;
    YKHOBJ h = 0;
    ASSERT_EQ(Open(c, q, YKOO_INPUT_SHARED, &h), kOk);
    std::vector<int> next(kWorkers, 0);
    for (int i = 0; i < expected; ++i) {
      std::string got;
      ASSERT_EQ(Get(c, h, &got), kOk) << q << " message " << i;
      int w = -1, r = -1;
      ASSERT_EQ(std::sscanf(got.c_str(), "%d %d", &w, &r), 2) << got;
      ASSERT_TRUE(w >= 0 && w < kWorkers) << got;
      // The units backed out are the odd rounds.
      const int wanted = w == kPutters && next[w] % 2 ? next[w] + 1 : next[w];
      ASSERT_EQ(r, wanted) << q << ": " << got;
      next[w] = r + 1;
    }
    EXPECT_EQ(Get(c, h), Codes(2, YKRC_NO_MSG_AVAILABLE)) << q;
  }
}

}  // namespace
}  // namespace yk::kernel::testing
