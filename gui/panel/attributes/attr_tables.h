// The attribute dialog's compiled tables: one descriptor per row, the
// sub-tables by object type, the ranges of the number rows and the step
// table of the up-down control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace yk::panel {

// Row kinds.
inline constexpr uint16_t kKindText = 0;
inline constexpr uint16_t kKindList = 1;
inline constexpr uint16_t kKindRange = 2;
inline constexpr uint16_t kKindSpecial = 3;

// Text subkinds that mean something beyond their width.
inline constexpr uint16_t kTextPlain = 16;
inline constexpr uint16_t kTextName = 17;
inline constexpr uint16_t kTextPassword = 20;

// Lists that are not fixed: the queue managers, the channel groups of the
// chosen queue manager; the special lists: channels of a group, phone entries.
inline constexpr uint16_t kListQueueManagers = 128;
inline constexpr uint16_t kListChannelGroups = 129;
inline constexpr uint16_t kListYesNo = 131;
inline constexpr uint16_t kSpecialChannels = 256;
inline constexpr uint16_t kSpecialPhoneEntry = 257;

// Type-mask bits: queue types (local, model, remote, alias) and channel
// types (sender, server, receiver, requester).
inline constexpr uint32_t kMaskLocal = 1, kMaskModel = 2, kMaskRemote = 4, kMaskAlias = 8;
inline constexpr uint32_t kMaskSender = 1, kMaskServer = 2, kMaskReceiver = 4, kMaskRequester = 8;

struct AttributeDescriptor {
  uint16_t label_id;     // string id of the attribute's name
  uint16_t help_id;      // string id of its explanation
  uint16_t kind;         // kKind...
  uint16_t subkind;      // text class, list id, range id or special list id
  uint32_t main;         // 1: one of the two main views
  uint32_t editable;     // 1: may be changed
  uint32_t type_mask;    // queues and channels: the types the row applies to
};

struct SpinAccelerator {
  uint32_t seconds;
  int32_t increment;
};

struct AttributeRange {
  int32_t accelerator_count;
  SpinAccelerator accelerators[15];
  int32_t steps[15];     // by the increment the up-down control reports; [0] is 0
  int32_t minimum;
  int32_t maximum;
};

// All descriptors, the sub-tables one after the other: connection (7 rows),
// queue manager (20), channel group (4), queue (42), channel (42, the last
// all zero).
std::span<const AttributeDescriptor> AllDescriptors();
// The sub-table of a component type (1 connection, 2 queue manager, 3
// queue, 4 channel, 5 channel group); empty for the others.
std::span<const AttributeDescriptor> DescriptorsOfType(int32_t type);
// The range of range id `id` (512-533), null for another id.
const AttributeRange* FindRange(uint16_t id);
// The string shown as the name of attribute `label_id`: the id itself but
// for the receive exit, whose id 413 the language library gives to the
// configuration library's message (the name is string 401 there).
uint32_t LabelStringId(uint16_t label_id);
// Most characters the value editor takes for text subkind `subkind`.
int TextLimit(uint16_t subkind);
// The entries {text, number} of a fixed list (131-143, 531); empty for
// another id. Texts of string ids are given as their id in `string_id`.
struct ListEntry {
  const char* text;      // a constant text, or null when string_id holds it
  uint32_t string_id;
  int32_t number;
};
std::span<const ListEntry> FixedList(uint16_t id);

}  // namespace yk::panel
