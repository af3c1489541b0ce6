// Attribute inquire, set and definition checks, driven by the two attribute
// descriptor tables (queue manager, queues).
//
// Every function works on an attribute record (queue-manager or queue) whose
// type word at offset 52 picks the table. They read and write only within the
// caller's counts and lengths: a selector, an integer and a character
// attribute are taken or written only while the counts say there is room.
// The caller holds the queue-list mutex.
#pragma once

#include <cstdint>

#include "lib/kernel/kernel_state.h"

namespace yk::kernel {

// One row of a descriptor table.
struct AttributeRow {
  int32_t selector;
  uint32_t charLength;   // 0: integer attribute
  uint8_t access;        // 0 administration only, 1 also the set verb, 2 never settable
  uint8_t kinds;         // kKind* bits
  uint32_t offset;       // in the record
};
inline constexpr uint8_t kKindLocal = 0x01;
inline constexpr uint8_t kKindRemote = 0x02;
inline constexpr uint8_t kKindAlias = 0x04;
inline constexpr uint8_t kKindModel = 0x08;
inline constexpr uint8_t kKindQMgr = 0x20;

// The row of `selector` in the table for records of `recordType`, or none.
const AttributeRow* FindAttribute(int32_t recordType, int32_t selector);

// The attribute arrays of an inquire or set, as the caller gave them.
struct AttributeArrays {
  int32_t selectorCount = 0;
  const int32_t* selectors = nullptr;
  int32_t intCount = 0;
  int32_t* ints = nullptr;          // inquire writes, set reads
  int32_t charLength = 0;
  char* chars = nullptr;            // inquire writes, set reads
};

// The length word of an attribute record, bounded by the largest record, so
// that what is read or copied by it stays inside any record.
uint32_t AttributeRecordLength(const uint8_t* record);

// A selector count from a caller: 2065 below 0, 2066 above the limit.
Outcome CheckSelectorCount(int32_t selectorCount);

// Inquire: fills the integers and characters from `record`.
Outcome InqQAttrs(const uint8_t* record, const AttributeArrays& a);

// Set on `record` (a copy the caller writes back only on success). With an
// error array (administration calls) access-0 attributes may be set and each
// selector's slot gets its reason; without one (the set verb) only access-1
// attributes.
Outcome SetQAttrs(uint8_t* record, const AttributeArrays& a, int32_t* errors);

// Value checks of a definition; each failing selector gets 4005 or 4008 in
// its error slot (which must have room for selectorCount entries).
Outcome CheckAttrs(const AttributeArrays& a, int32_t* errors);

}  // namespace yk::kernel
