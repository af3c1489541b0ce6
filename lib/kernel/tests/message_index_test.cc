// The index of a queue's messages by id, taken alone: every id present is
// found with its messages in chain order, and an id taken out is gone,
// whatever the order of additions and removals and however the table grows
// and shrinks.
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

}  // namespace
}  // namespace yk::kernel::testing
