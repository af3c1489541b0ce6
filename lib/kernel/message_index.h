// The messages of one local queue by message id and by correlation id.
//
// A get or browse that selects by id finds its first candidate here instead
// of scanning the priority chains: each id has a list of the queue's
// messages that carry it, kept in the order the chains give (higher chain
// first, then arrival), so the first visible, unexpired entry of the list is
// the message the scan would find. An all-zero id is not indexed: as a
// selector it means "any", so no lookup ever asks for it.
//
// Memory: four link words in each message, and one map entry per distinct
// id, from the message pool. The caller holds the queue-list mutex; the
// index never owns messages.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "lib/kernel/message_pool.h"

namespace yk::kernel {

struct Message;

enum class MessageIdKind { kMsgId = 0, kCorrelId = 1 };

class MessageIndex {
 public:
  // Adds a message already appended to its chain (chain and arrival set).
  void Add(Message* m);
  // Takes a message out; nothing when it was never added.
  void Remove(Message* m);
  // The first message in chain order whose id of `kind` is `id`, or null.
  Message* First(MessageIdKind kind, const uint8_t id[24]) const;
  // The message after `m` with the same id of `kind`, or null.
  static Message* Next(MessageIdKind kind, const Message* m);
  // True when `m` is on the list of `id` of `kind`.
  static bool Holds(MessageIdKind kind, const Message* m, const uint8_t id[24]);

 private:
  struct Key {
    uint8_t bytes[24];
    bool operator==(const Key& other) const { return std::memcmp(bytes, other.bytes, 24) == 0; }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  struct List {
    Message* first = nullptr;
    Message* last = nullptr;
  };
  // Its entries come from the message pool, as the messages do: one is
  // made by nearly every put and freed by nearly every get.
  using Map = std::unordered_map<Key, List, KeyHash, std::equal_to<Key>, PoolAllocator<std::pair<const Key, List>>>;

  Map& MapOf(MessageIdKind kind) { return kind == MessageIdKind::kMsgId ? by_msg_id_ : by_correl_id_; }
  void Link(MessageIdKind kind, Message* m);
  void Unlink(MessageIdKind kind, Message* m);

  Map by_msg_id_;
  Map by_correl_id_;
};

}  // namespace yk::kernel
