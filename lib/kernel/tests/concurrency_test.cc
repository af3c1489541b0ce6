// Many connections at once, each on a thread of its own: puts, gets by id
// and units of work on queues of their own and on one they share, while
// other queues are defined and deleted, and the queue manager's stop in the
// midst of it. Checked by effect: every message got exactly once, in the
// order of its queue, and every verb ends (with 2059 once the queue manager
// has gone).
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

}  // namespace
}  // namespace yk::kernel::testing
