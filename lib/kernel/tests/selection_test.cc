// Selection by message id and correlation id: a get or browse that selects
// by id finds what a scan of the priority chains would find (higher
// priority first, then arrival), through the queue's index, whatever
// happened to the queue before (gets, browses, units of work, backouts).
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lib/kernel/tests/kernel_fixture.h"

namespace yk::kernel::testing {
namespace {

constexpr char kQueue[] = "SELECT.Q";

// One message as the model holds it.
struct Modelled {
  int number;        // its data, and its place in arrival order
  int priority;
  char correl;       // 0: no correlation id
  bool ownMsgId;     // put with a message id of its own ("M<number>")
  uint8_t msgId[24];
};

class SelectionTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    LocalQueueRecord r = LocalQueue(kQueue);
    r.MSGDLVSQ = 0;  // by priority
    Define(r);
    c_ = Connect();
    other_ = Connect();
    ASSERT_EQ(Open(c_, kQueue, YKOO_INPUT_SHARED | YKOO_BROWSE | YKOO_OUTPUT, &h_), kOk);
    ASSERT_EQ(Open(other_, kQueue, YKOO_INPUT_SHARED | YKOO_OUTPUT, &otherH_), kOk);
  }

  // The model's messages `c_` may see, in the order a scan finds them.
  std::vector<const Modelled*> Visible() const {
    std::vector<const Modelled*> v;
    for (const auto& m : model_) v.push_back(&m);
    std::stable_sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->priority > b->priority; });
    return v;
  }

  static bool Matches(const Modelled& m, const YKMD& want) {
    const bool anyMsgId = IsAllZero(want.msgId, 24), anyCorrel = IsAllZero(want.correlId, 24);
    uint8_t correl[24]{};
    if (m.correl != 0) correl[0] = static_cast<uint8_t>(m.correl);
    return (anyMsgId || std::memcmp(m.msgId, want.msgId, 24) == 0) &&
           (anyCorrel || std::memcmp(correl, want.correlId, 24) == 0);
  }

  YKHCONN c_ = 0, other_ = 0;
  YKHOBJ h_ = 0, otherH_ = 0;
  std::vector<Modelled> model_;
};

// A seeded mix of puts, selective gets and browses, and another
// connection's unit of work (whose messages no one else may see), checked
// step by step against the model.
TEST_F(SelectionTest, SelectionFollowsPriorityThenArrival) {
  std::mt19937 random(13);
  int next = 0;
  std::vector<Modelled> pending;  // the other connection's uncommitted puts
  for (int step = 0; step < 600; ++step) {
    const int choice = static_cast<int>(random() % 100);
    if (choice < 45) {
      Modelled m{next++, static_cast<int>(random() % 10), "\0ABC"[random() % 4], random() % 3 == 0, {}};
      YKMD md = MakeDefaultYKMD();
      md.priority = m.priority;
      if (m.correl != 0) md.correlId[0] = static_cast<uint8_t>(m.correl);
      if (m.ownMsgId) {
        const std::string id = "M" + std::to_string(m.number);
        std::memcpy(md.msgId, id.data(), id.size());
      }
      const bool uncommitted = random() % 5 == 0;
      ASSERT_EQ(Put(uncommitted ? other_ : c_, uncommitted ? otherH_ : h_, std::to_string(m.number), &md,
                    uncommitted ? YKPMO_SYNCPOINT : 0),
                kOk);
      std::memcpy(m.msgId, md.msgId, 24);  // generated when not given
      (uncommitted ? pending : model_).push_back(m);
    } else if (choice < 50) {
      if (random() % 2 == 0) {
        ASSERT_EQ(Commit(other_), kOk);
        model_.insert(model_.end(), pending.begin(), pending.end());
        std::sort(model_.begin(), model_.end(), [](auto& a, auto& b) { return a.number < b.number; });
      } else {
        ASSERT_EQ(Backout(other_), kOk);
      }
      pending.clear();
    } else {
      // Select by a correlation id, a message id (known or unknown), or both.
      YKMD want = MakeDefaultYKMD();
      const int kind = static_cast<int>(random() % 4);
      if (kind != 1) want.correlId[0] = static_cast<uint8_t>("ABC"[random() % 3]);
      if (kind >= 1 && !model_.empty()) {
        const Modelled& pick = model_[random() % model_.size()];
        std::memcpy(want.msgId, pick.msgId, 24);
        if (kind == 3) want.msgId[23] ^= 0x5a;  // an id no message has
      }
      std::vector<const Modelled*> expected;
      for (const Modelled* m : Visible())
        if (Matches(*m, want)) expected.push_back(m);
      const bool browse = choice < 75;
      std::string data;
      YKMD md = want;
      if (!browse) {
        const Codes got = Get(c_, h_, &data, &md);
        if (expected.empty()) {
          ASSERT_EQ(got, Codes(2, YKRC_NO_MSG_AVAILABLE)) << "step " << step;
          continue;
        }
        ASSERT_EQ(got, kOk) << "step " << step;
        ASSERT_EQ(data, std::to_string(expected[0]->number)) << "step " << step;
        const int number = expected[0]->number;
        model_.erase(std::find_if(model_.begin(), model_.end(), [&](auto& m) { return m.number == number; }));
        continue;
      }
      // Browse every match, first then next, and compare the whole order.
      std::vector<std::string> seen;
      for (uint32_t options = YKGMO_BROWSE_FIRST;; options = YKGMO_BROWSE_NEXT) {
        md = want;
        if (Get(c_, h_, &data, &md, options) != kOk) break;
        seen.push_back(data);
      }
      std::vector<std::string> want_seen;
      for (const Modelled* m : expected) want_seen.push_back(std::to_string(m->number));
      ASSERT_EQ(seen, want_seen) << "step " << step;
    }
  }
}

// A browse cursor left on a message of another id (or on nothing) resumes a
// selective browse at the right place.
TEST_F(SelectionTest, BrowseNextResumesFromACursorOfAnotherSelection) {
  const struct {
    int priority;
    char correl;
  } puts[] = {{5, 'A'}, {5, 'B'}, {5, 'A'}, {3, 'A'}, {5, 'B'}, {7, 'A'}};
  for (size_t i = 0; i < std::size(puts); ++i) {
    YKMD md = MakeDefaultYKMD();
    md.priority = puts[i].priority;
    md.correlId[0] = static_cast<uint8_t>(puts[i].correl);
    ASSERT_EQ(Put(c_, h_, std::to_string(i), &md), kOk);
  }
  // Order by priority: 5 (7,A), then 0 1 2 4 (5), then 3 (3,A).
  std::string data;
  YKMD md = MakeDefaultYKMD();
  md.correlId[0] = 'B';
  ASSERT_EQ(Get(c_, h_, &data, &md, YKGMO_BROWSE_FIRST), kOk);
  EXPECT_EQ(data, "1");
  md = MakeDefaultYKMD();
  md.correlId[0] = 'A';
  ASSERT_EQ(Get(c_, h_, &data, &md, YKGMO_BROWSE_NEXT), kOk);
  EXPECT_EQ(data, "2");
  md = MakeDefaultYKMD();
  md.correlId[0] = 'A';
  ASSERT_EQ(Get(c_, h_, &data, &md, YKGMO_BROWSE_NEXT), kOk);
  EXPECT_EQ(data, "3");
  md = MakeDefaultYKMD();
  md.correlId[0] = 'A';
  EXPECT_EQ(Get(c_, h_, &data, &md, YKGMO_BROWSE_NEXT), Codes(2, YKRC_NO_MSG_AVAILABLE));
}

}  // namespace
}  // namespace yk::kernel::testing
