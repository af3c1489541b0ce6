#include "lib/kernel/message_index.h"

#include "lib/kernel/kernel_state.h"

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

}  // namespace

size_t MessageIndex::KeyHash::operator()(const Key& key) const {
  // FNV-1a over all 24 bytes: generated ids differ only in their counter
  // and time words, so every byte takes part.
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t byte : key.bytes) hash = (hash ^ byte) * 1099511628211ull;
  return static_cast<size_t>(hash);
}

void MessageIndex::Add(Message* m) {
  for (MessageIdKind kind : {MessageIdKind::kMsgId, MessageIdKind::kCorrelId}) {
    if (!IsAllZero(IdOf(kind, m), 24)) Link(kind, m);
  }
}

void MessageIndex::Remove(Message* m) {
  for (MessageIdKind kind : {MessageIdKind::kMsgId, MessageIdKind::kCorrelId}) {
    if (m->indexed & (1u << Slot(kind))) Unlink(kind, m);
  }
}

void MessageIndex::Link(MessageIdKind kind, Message* m) {
  const int k = Slot(kind);
  Key key;
  std::memcpy(key.bytes, IdOf(kind, m), 24);
  List& list = MapOf(kind)[key];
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
  Key key;
  std::memcpy(key.bytes, IdOf(kind, m), 24);
  Map& map = MapOf(kind);
  auto it = map.find(key);
  if (it == map.end()) return;
  List& list = it->second;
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
  if (list.first == nullptr) map.erase(it);
}

Message* MessageIndex::First(MessageIdKind kind, const uint8_t id[24]) const {
  const Map& map = kind == MessageIdKind::kMsgId ? by_msg_id_ : by_correl_id_;
  Key key;
  std::memcpy(key.bytes, id, 24);
  auto it = map.find(key);
  return it != map.end() ? it->second.first : nullptr;
}

Message* MessageIndex::Next(MessageIdKind kind, const Message* m) { return m->idNext[Slot(kind)]; }

bool MessageIndex::Holds(MessageIdKind kind, const Message* m, const uint8_t id[24]) {
  return (m->indexed & (1u << Slot(kind))) != 0 && std::memcmp(IdOf(kind, m), id, 24) == 0;
}

}  // namespace yk::kernel
