#include "lib/kernel/message_index.h"

#include <new>
#include <random>

#include "lib/kernel/kernel_state.h"
#include "lib/kernel/message_pool.h"

namespace yk::kernel {
namespace {

const uint8_t* IdOf(MessageIdKind kind, const Message* m) {
  return kind == MessageIdKind::kMsgId ? m->md.msgId : m->md.correlId;
}

int Slot(MessageIdKind kind) { return static_cast<int>(kind); }

// True when `a` comes before `b` in the order a scan of the chains visits
// them: higher chain first, then earlier arrival.
bool Before(const Message* a, const Message* b) {
  return a->chain != b->chain ? a->chain > b->chain : a->arrival < b->arrival;
}

constexpr size_t kSmallestTable = 16;

// A seed of this process's own: ids are chosen by applications, and with a
// hash known in advance one could choose ids that all meet in one run of
// slots.
uint64_t Seed() {
  static const uint64_t seed = (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  return seed;
}

// Every byte of the id takes part: generated ids differ only in their
// counter and time words.
uint64_t HashOf(const uint8_t id[24]) {
  uint64_t w[3];
  std::memcpy(w, id, 24);
  uint64_t h = (Seed() ^ w[0]) * 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 29) ^ w[1]) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 31) ^ w[2]) * 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

}  // namespace

MessageIndex::~MessageIndex() {
  for (Table& t : tables_) PoolFree(t.entries);
}

MessageIndex::Entry* MessageIndex::Find(const Table& t, MessageIdKind kind, const uint8_t id[24], uint64_t hash) {
  if (t.entries == nullptr) return nullptr;
  for (size_t i = hash & t.mask;; i = (i + 1) & t.mask) {
    Entry* e = &t.entries[i];
    if (e->first == nullptr || (e->hash == hash && std::memcmp(IdOf(kind, e->first), id, 24) == 0)) return e;
  }
}

bool MessageIndex::Resize(Table& t, size_t entries) {
  auto* fresh = static_cast<Entry*>(PoolAllocate(entries * sizeof(Entry)));
  if (fresh == nullptr) return false;
  for (size_t i = 0; i < entries; ++i) fresh[i] = Entry{0, nullptr, nullptr};
  const size_t mask = entries - 1;
  for (size_t i = 0; t.entries != nullptr && i <= t.mask; ++i) {
    const Entry& e = t.entries[i];
    if (e.first == nullptr) continue;
    size_t j = e.hash & mask;
    while (fresh[j].first != nullptr) j = (j + 1) & mask;
    fresh[j] = e;
  }
  PoolFree(t.entries);
  t.entries = fresh;
  t.mask = mask;
  return true;
}

void MessageIndex::Erase(Table& t, Entry* e) {
  // The entries after it in its run that could have been in its slot move
  // back, so that every entry stays reachable from its home slot without
  // marks for removed entries.
  size_t hole = static_cast<size_t>(e - t.entries);
  for (size_t j = (hole + 1) & t.mask; t.entries[j].first != nullptr; j = (j + 1) & t.mask) {
    const size_t home = t.entries[j].hash & t.mask;
    // Entry j may fill the hole unless its home lies cyclically in (hole, j].
    const bool homeAfterHole = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!homeAfterHole) {
      t.entries[hole] = t.entries[j];
      hole = j;
    }
  }
  t.entries[hole] = Entry{0, nullptr, nullptr};
  // The last id gone: the lists are no longer kept until a selection by
  // this kind asks for them again.
  if (--t.used == 0) t.kept = false;
  // A queue that was deep and is drained gives most of its table back
  // (when there is no memory for the smaller table, later).
  const size_t size = t.mask + 1;
  if (size > kSmallestTable && t.used * 8 < size) Resize(t, size / 2);
}

bool MessageIndex::Keep(MessageIdKind kind, Message* const* heads) {
  Table& t = tables_[Slot(kind)];
  if (t.kept) return true;
  size_t count = 0;
  for (int p = 0; p < kPriorityChains; ++p)
    for (const Message* m = heads[p]; m != nullptr; m = m->next) ++count;
  // Room for as many distinct ids as there are messages, so that no link
  // below grows the table (and none can fail).
  size_t size = kSmallestTable;
  while (size < 2 * count) size *= 2;
  if ((t.entries == nullptr || size > t.mask + 1) && !Resize(t, size)) return false;
  t.kept = true;
  // In chain order, so that each message joins the end of its id's list.
  for (int p = kPriorityChains - 1; p >= 0; --p)
    for (Message* m = heads[p]; m != nullptr; m = m->next)
      if (!IsAllZero(IdOf(kind, m), 24)) Link(kind, m);
  return true;
}

void MessageIndex::Add(Message* m) {
  for (MessageIdKind kind : {MessageIdKind::kMsgId, MessageIdKind::kCorrelId}) {
    if (tables_[Slot(kind)].kept && !IsAllZero(IdOf(kind, m), 24)) Link(kind, m);
  }
}

void MessageIndex::Remove(Message* m) {
  for (MessageIdKind kind : {MessageIdKind::kMsgId, MessageIdKind::kCorrelId}) {
    if (m->indexed & (1u << Slot(kind))) Unlink(kind, m);
  }
}

void MessageIndex::Link(MessageIdKind kind, Message* m) {
  const int k = Slot(kind);
  Table& t = tables_[k];
  const uint8_t* id = IdOf(kind, m);
  const uint64_t hash = HashOf(id);
  Entry* entry = Find(t, kind, id, hash);
  if (entry == nullptr || entry->first == nullptr) {
    // A new id: the table is kept at most half full.
    if ((t.used + 1) * 2 > (t.entries == nullptr ? 0 : t.mask + 1)) {
      if (!Resize(t, t.entries == nullptr ? kSmallestTable : (t.mask + 1) * 2)) throw std::bad_alloc();
      entry = Find(t, kind, id, hash);
    }
    *entry = Entry{hash, nullptr, nullptr};
    ++t.used;
  }
  Entry& list = *entry;
  // A new message usually arrives behind every other of its id; only one of
  // a higher chain goes further forward.
  Message* after = list.last;
  while (after != nullptr && Before(m, after)) after = after->idPrev[k];
  m->idPrev[k] = after;
  m->idNext[k] = after != nullptr ? after->idNext[k] : list.first;
  if (m->idNext[k] != nullptr)
    m->idNext[k]->idPrev[k] = m;
  else
    list.last = m;
  if (after != nullptr)
    after->idNext[k] = m;
  else
    list.first = m;
  m->indexed |= static_cast<uint8_t>(1u << k);
}

void MessageIndex::Unlink(MessageIdKind kind, Message* m) {
  const int k = Slot(kind);
  Table& t = tables_[k];
  const uint8_t* id = IdOf(kind, m);
  Entry* entry = Find(t, kind, id, HashOf(id));
  if (entry == nullptr || entry->first == nullptr) return;
  Entry& list = *entry;
  if (m->idPrev[k] != nullptr)
    m->idPrev[k]->idNext[k] = m->idNext[k];
  else
    list.first = m->idNext[k];
  if (m->idNext[k] != nullptr)
    m->idNext[k]->idPrev[k] = m->idPrev[k];
  else
    list.last = m->idPrev[k];
  m->idNext[k] = m->idPrev[k] = nullptr;
  m->indexed &= static_cast<uint8_t>(~(1u << k));
  if (list.first == nullptr) Erase(t, entry);
}

Message* MessageIndex::First(MessageIdKind kind, const uint8_t id[24]) const {
  const Entry* entry = Find(tables_[Slot(kind)], kind, id, HashOf(id));
  return entry != nullptr ? entry->first : nullptr;
}

Message* MessageIndex::Next(MessageIdKind kind, const Message* m) { return m->idNext[Slot(kind)]; }

bool MessageIndex::Holds(MessageIdKind kind, const Message* m, const uint8_t id[24]) {
  return (m->indexed & (1u << Slot(kind))) != 0 && std::memcmp(IdOf(kind, m), id, 24) == 0;
}

}  // namespace yk::kernel
