// Test support for the keyed record file: an independent reading of the
// file's bytes that checks every invariant of the format, and records built
// from a key and a value.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace yk::mca::testing {

inline uint32_t Le32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

struct ParsedSlot {
  uint32_t offset, slot_length, data_length, prev, next;
  std::string record;
};

struct ParsedFile {
  std::string problem;              // empty when every invariant holds
  std::vector<ParsedSlot> slots;    // in file order
  uint32_t end_marker = 0;
  std::map<std::string, std::string> records;  // key -> whole record, from the chain
};

// Reads the file's bytes as the format says and checks: the magic; slots
// that tile the file up to an end marker that is its last 4 bytes; records
// that fit their slots; one chain from the record with Prev 0 through Next
// in strictly increasing key order, whose back links mirror the forward
// links, holding every in-use slot exactly once.
inline ParsedFile ParseKeyedFile(const std::string& bytes, size_t key_length) {
  ParsedFile file;
  auto fail = [&](const std::string& why) {
    file.problem = why;
    return file;
  };
  if (bytes.size() < 8 || bytes.compare(0, 4, "ZYKR") != 0) return fail("no magic");
  uint32_t position = 4;
  std::map<uint32_t, size_t> in_use;  // offset -> index in slots
  for (;;) {
    if (position + 4 > bytes.size()) return fail("no end marker");
    uint32_t slot_length = Le32(bytes, position);
    if (slot_length == 0) break;
    if (slot_length < 20 || position + slot_length + 4 > bytes.size()) return fail("slot past the end");
    ParsedSlot slot{position, slot_length, Le32(bytes, position + 4), Le32(bytes, position + 12),
                    Le32(bytes, position + 16), {}};
    if (slot.data_length > slot_length - 20) return fail("record longer than its slot");
    slot.record = bytes.substr(position + 20, slot.data_length);
    if (slot.data_length != 0) in_use[position] = file.slots.size();
    file.slots.push_back(slot);
    position += slot_length;
  }
  file.end_marker = position;
  if (position + 4 != bytes.size()) return fail("bytes after the end marker");
  std::set<uint32_t> seen;
  uint32_t at = 0, prev = 0;
  for (const auto& [offset, index] : in_use) {
    if (file.slots[index].prev == 0) {
      if (at != 0) return fail("two chain heads");
      at = offset;
    }
  }
  std::string last_key;
  while (at != 0) {
    auto it = in_use.find(at);
    if (it == in_use.end()) return fail("link to a slot not in use: " + std::to_string(at));
    if (!seen.insert(at).second) return fail("chain goes round");
    const ParsedSlot& slot = file.slots[it->second];
    if (slot.prev != prev) return fail("back link differs at " + std::to_string(at));
    std::string key = slot.record.substr(0, key_length);
    if (!file.records.empty() && !(last_key < key)) return fail("keys out of order or twice: " + key);
    file.records[key] = slot.record;
    last_key = key;
    prev = at;
    at = slot.next;
  }
  if (seen.size() != in_use.size()) return fail("in-use slot not on the chain");
  return file;
}

// A record: `key` blank-padded to the key length, then `value`.
inline std::string Record(const std::string& key, const std::string& value, size_t key_length) {
  std::string record = key;
  record.resize(key_length, ' ');
  return record + value;
}

}  // namespace yk::mca::testing
