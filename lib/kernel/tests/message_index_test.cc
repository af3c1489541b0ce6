// The index of a queue's messages by id, taken alone: every id present is
// found with its messages in chain order, and an id taken out is gone,
// whatever the order of additions and removals and however the table grows
// and shrinks; lists kept from the first selection are built from the
// chains as the additions would have made them.
#include "lib/kernel/message_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "lib/kernel/kernel_state.h"

namespace yk::kernel::testing {
namespace {

// Message ids as the queue manager makes them: equal but for a counter.
void GeneratedId(uint8_t id[24], uint32_t counter) {
  std::memset(id, 0, 24);
  std::memcpy(id, "ZYK INDEX.QM    ", 16);
  std::memcpy(id + 16, &counter, 4);
}

TEST(MessageIndexTest, IdsStayFoundThroughRandomAdditionsAndRemovals) {
  // 20,000 messages with 5,000 message ids (four messages each, in
  // different chains) and one correlation id shared by all; half of them
  // taken out in random order, then put back, then all taken out.
  constexpr int kMessages = 20000;
  constexpr int kIds = 5000;
  std::vector<Message> messages(kMessages);
  MessageIndex index;
  Message* const noChains[kPriorityChains]{};
  ASSERT_TRUE(index.Keep(MessageIdKind::kMsgId, noChains));
  ASSERT_TRUE(index.Keep(MessageIdKind::kCorrelId, noChains));
  uint64_t arrival = 0;
  for (int i = 0; i < kMessages; ++i) {
    Message& m = messages[i];
    GeneratedId(m.md.msgId, static_cast<uint32_t>(i % kIds));
    std::memcpy(m.md.correlId, "CORRELATION", 11);
    m.chain = (i / kIds) * 3;  // 0, 3, 6, 9: later rounds in higher chains
    m.arrival = arrival++;
    index.Add(&m);
  }
  std::vector<bool> present(kMessages, true);
  // The first message in chain order of id `n`: the one in the highest
  // chain still present.
  const auto expectedFirst = [&](int n) -> Message* {
    for (int round = kMessages / kIds - 1; round >= 0; --round)
      if (present[round * kIds + n]) return &messages[round * kIds + n];
    return nullptr;
  };
  const auto check = [&](const char* when) {
    for (int n = 0; n < kIds; ++n) {
      uint8_t id[24];
      GeneratedId(id, static_cast<uint32_t>(n));
      ASSERT_EQ(index.First(MessageIdKind::kMsgId, id), expectedFirst(n)) << when << ", id " << n;
    }
  };
  check("after the additions");

  std::vector<int> order(kMessages);
  for (int i = 0; i < kMessages; ++i) order[i] = i;
  std::mt19937 random(7);
  std::shuffle(order.begin(), order.end(), random);
  for (int i = 0; i < kMessages / 2; ++i) {
    index.Remove(&messages[order[i]]);
    present[order[i]] = false;
  }
  check("after half was taken out");

  for (int i = 0; i < kMessages / 2; ++i) {
    Message& m = messages[order[i]];
    m.arrival = arrival++;
    index.Add(&m);
    present[order[i]] = true;
  }
  check("after they came back");

  uint8_t correlation[24]{};
  std::memcpy(correlation, "CORRELATION", 11);
  for (int i : order) {
    index.Remove(&messages[i]);
    present[i] = false;
  }
  check("after all were taken out");
  EXPECT_EQ(index.First(MessageIdKind::kCorrelId, correlation), nullptr);
}

TEST(MessageIndexTest, MessagesOfOneIdComeInChainOrder) {
  std::vector<Message> messages(6);
  MessageIndex index;
  Message* const noChains[kPriorityChains]{};
  ASSERT_TRUE(index.Keep(MessageIdKind::kMsgId, noChains));
  const int chains[6] = {0, 5, 5, 9, 0, 5};
  for (int i = 0; i < 6; ++i) {
    GeneratedId(messages[i].md.msgId, 1);
    messages[i].chain = chains[i];
    messages[i].arrival = static_cast<uint64_t>(i);
    index.Add(&messages[i]);
  }
  uint8_t id[24];
  GeneratedId(id, 1);
  std::vector<Message*> seen;
  for (Message* m = index.First(MessageIdKind::kMsgId, id); m != nullptr; m = MessageIndex::Next(MessageIdKind::kMsgId, m))
    seen.push_back(m);
  const std::vector<Message*> expected = {&messages[3], &messages[1], &messages[2], &messages[5], &messages[0],
                                          &messages[4]};
  EXPECT_EQ(seen, expected);
}

// Lists are kept only from the first selection by their kind: until then
// an addition links nothing; Keep builds them from the chains in chain
// order; once the last message with such an id is gone they are dropped,
// and the next Keep builds them afresh from what the chains hold then.
TEST(MessageIndexTest, ListsAreKeptFromTheFirstSelectionUntilTheirLastIdIsGone) {
  std::vector<Message> messages(8);
  Message* heads[kPriorityChains]{};
  Message* tails[kPriorityChains]{};
  const auto append = [&](Message& m, int chain, uint64_t arrival) {
    m.chain = chain;
    m.arrival = arrival;
    m.next = nullptr;
    m.prev = tails[chain];
    (tails[chain] != nullptr ? tails[chain]->next : heads[chain]) = &m;
    tails[chain] = &m;
  };
  const auto unlink = [&](Message& m) {
    (m.prev != nullptr ? m.prev->next : heads[m.chain]) = m.next;
    (m.next != nullptr ? m.next->prev : tails[m.chain]) = m.prev;
  };
  const auto list = [](Message* m) {
    std::vector<Message*> seen;
    for (; m != nullptr; m = MessageIndex::Next(MessageIdKind::kCorrelId, m)) seen.push_back(m);
    return seen;
  };
  uint8_t shared[24]{}, other[24]{};
  std::memcpy(shared, "SHARED", 6);
  std::memcpy(other, "OTHER", 5);
  MessageIndex index;
  const int chains[6] = {0, 5, 5, 9, 0, 5};
  for (int i = 0; i < 6; ++i) {
    std::memcpy(messages[i].md.correlId, i == 4 ? other : shared, 24);
    append(messages[i], chains[i], static_cast<uint64_t>(i));
    index.Add(&messages[i]);
  }
  EXPECT_EQ(index.First(MessageIdKind::kCorrelId, shared), nullptr) << "linked before any selection";
  EXPECT_EQ(messages[0].indexed, 0);

  ASSERT_TRUE(index.Keep(MessageIdKind::kCorrelId, heads));
  EXPECT_EQ(list(index.First(MessageIdKind::kCorrelId, shared)),
            (std::vector<Message*>{&messages[3], &messages[1], &messages[2], &messages[5], &messages[0]}));
  EXPECT_EQ(list(index.First(MessageIdKind::kCorrelId, other)), std::vector<Message*>{&messages[4]});
  // Kept now: a later addition joins its list in chain order.
  std::memcpy(messages[6].md.correlId, shared, 24);
  append(messages[6], 9, 6);
  index.Add(&messages[6]);
  EXPECT_EQ(list(index.First(MessageIdKind::kCorrelId, shared)),
            (std::vector<Message*>{&messages[3], &messages[6], &messages[1], &messages[2], &messages[5],
                                   &messages[0]}));
  EXPECT_EQ(index.First(MessageIdKind::kMsgId, shared), nullptr) << "the other kind is not kept";

  for (int i : {0, 1, 2, 3, 4, 5, 6}) {
    index.Remove(&messages[i]);
    unlink(messages[i]);
  }
  // Dropped with the last id: an addition links nothing again.
  std::memcpy(messages[7].md.correlId, other, 24);
  append(messages[7], 3, 7);
  index.Add(&messages[7]);
  EXPECT_EQ(messages[7].indexed, 0);
  EXPECT_EQ(index.First(MessageIdKind::kCorrelId, other), nullptr);
  ASSERT_TRUE(index.Keep(MessageIdKind::kCorrelId, heads));
  EXPECT_EQ(list(index.First(MessageIdKind::kCorrelId, other)), std::vector<Message*>{&messages[7]});
  index.Remove(&messages[7]);
}

}  // namespace
}  // namespace yk::kernel::testing
