/*
 * Joins the inquiry lists of the four queue types into one, finds the table row of a queue type by
 * linear search, and sums the value sizes of a selector list.
 */
#include "lib/yksc/attribute_sets.h"

#include <algorithm>

namespace yk::cmdsrv {
namespace {

// The model part repeats the first 34 local entries, so the positions run local 0 to 37, model 38
// to 71, remote 72 to 81 and alias 82 to 90.
constexpr std::array<int32_t, kAllQueueListLength> JoinQueueLists() {
  std::array<int32_t, kAllQueueListLength> all{};
  auto next = std::copy(kLocalQueueList.begin(), kLocalQueueList.end(), all.begin());
  next = std::copy(kLocalQueueList.begin(), kLocalQueueList.begin() + kModelQueueListLength, next);
  next = std::copy(kRemoteQueueList.begin(), kRemoteQueueList.end(), next);
  std::copy(kAliasQueueList.begin(), kAliasQueueList.end(), next);
  return all;
}

constexpr QueueKind kQueueKinds[] = {
    {kQTypeLocal, kSelectorKindLocal, kLocalQueueSet, kLocalQueueList, 33, "SYSTEM.DEFAULT.LOCAL.QUEUE"},
    {kQTypeModel, kSelectorKindModel, kModelQueueSet,
     std::span<const int32_t>(kLocalQueueList.data(), kModelQueueListLength), 33,
     "SYSTEM.DEFAULT.MODEL.QUEUE"},
    {kQTypeAlias, kSelectorKindAlias, kAliasQueueSet, kAliasQueueList, 10, "SYSTEM.DEFAULT.ALIAS.QUEUE"},
    {kQTypeRemote, kSelectorKindRemote, kRemoteQueueSet, kRemoteQueueList, 11,
     "SYSTEM.DEFAULT.REMOTE.QUEUE"},
};

}  // namespace

const std::array<int32_t, kAllQueueListLength> kAllQueueList = JoinQueueLists();

const QueueKind* FindQueueKind(int32_t type) {
  for (const QueueKind& kind : kQueueKinds)
    if (kind.type == type) return &kind;
  return nullptr;
}

// Two ids up to 2000 and one text id of width 48 give integers 2 and textLength 48.
ValueCounts CountValues(std::span<const int32_t> selectors) {
  ValueCounts counts;
  for (int32_t id : selectors) {
    if (id > 2000)
      counts.textLength += TextWidth(id);
    else
      ++counts.integers;
  }
  return counts;
}

}  // namespace yk::cmdsrv
