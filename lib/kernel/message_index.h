// The messages of one local queue by message id and by correlation id.
//
// A get or browse that selects by id finds its first candidate here instead
// of scanning the priority chains: each id has a list of the queue's
// messages that carry it, kept in the order the chains give (higher chain
// first, then arrival), so the first visible, unexpired entry of the list is
// the message the scan would find. An all-zero id is not indexed: as a
// selector it means "any", so no lookup ever asks for it.
//
// The lists of a kind of id are kept only from the first selection by that
// kind (Keep) until the queue holds no message with such an id again: most
// queues are never read by id, and their puts (each with a message id of
// its own) then neither touch a table nor grow one under the queue-list
// mutex. The first selection builds the lists from the chains, once per
// such period, at no more cost than the puts that filled them.
//
// Memory: four link words in each message, and one table entry (24
// bytes) per distinct id in a table at most half full. The table is open
// (an id's entry is found in its home slot or the slots right after it), so
// that a put's insertion and a get's removal touch one cache line of the
// table, not a chain of nodes; its entry keeps the hash of its id and reads
// the id itself from the first message of its list. The caller holds the
// queue-list mutex; the index never owns messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yk::kernel {

struct Message;

enum class MessageIdKind { kMsgId = 0, kCorrelId = 1 };

class MessageIndex {
 public:
  MessageIndex() = default;
  ~MessageIndex();
  MessageIndex(const MessageIndex&) = delete;
  MessageIndex& operator=(const MessageIndex&) = delete;

  // Starts keeping the lists of `kind`, with every message of the queue's
  // chains `heads` (kPriorityChains of them); nothing when they are kept
  // already. False when there is no memory for the table: they stay unkept.
  bool Keep(MessageIdKind kind, Message* const* heads);
  // Adds a message already appended to its chain (chain and arrival set)
  // to the lists that are kept. Throws std::bad_alloc when the table must
  // grow and there is no memory.
  void Add(Message* m);
  // Takes a message out; nothing when it was never added.
  void Remove(Message* m);
  // The first message in chain order whose id of `kind` is `id`, or null
  // (always null while the lists of `kind` are not kept).
  Message* First(MessageIdKind kind, const uint8_t id[24]) const;
  // The message after `m` with the same id of `kind`, or null.
  static Message* Next(MessageIdKind kind, const Message* m);
  // True when `m` is on the list of `id` of `kind`.
  static bool Holds(MessageIdKind kind, const Message* m, const uint8_t id[24]);

 private:
  // One id's list; a free slot has no first message.
  struct Entry {
    uint64_t hash;
    Message* first;
    Message* last;
  };
  // The entries of one kind of id: a power of two of them (none at first).
  struct Table {
    Entry* entries = nullptr;
    size_t mask = 0;  // the number of entries less one
    size_t used = 0;
    bool kept = false;  // unkept: no entry used, no message on a list
  };

  // The entry of `id` in `t`, or the free slot where it belongs (null only
  // when the table has no entries).
  static Entry* Find(const Table& t, MessageIdKind kind, const uint8_t id[24], uint64_t hash);
  // Moves the entries into a table of `entries` slots; false when there
  // is no memory for it (the table stays as it was).
  static bool Resize(Table& t, size_t entries);
  static void Erase(Table& t, Entry* e);
  void Link(MessageIdKind kind, Message* m);
  void Unlink(MessageIdKind kind, Message* m);

  Table tables_[2];
};

}  // namespace yk::kernel
