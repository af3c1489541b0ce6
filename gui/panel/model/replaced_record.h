// The record a create with Replace replaced. The configuration library
// leaves it soft-deleted, for a definition-file run to commit. A create
// outside a run removes that record for good itself, and nothing else that
// is marked: another program's run, still open, may hold marks of its
// own, which its discard must be able to clear (a commit of every mark
// would remove for good what that run replaced).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace yk::panel {

// Hard-deletes the record at `index` (read with `read`, removed with
// `remove`, the configuration library's calls of its list) when it is
// soft-deleted and named `name48` (48 characters, blank-padded): the record
// the create replaced. Index 0 (nothing was replaced) does nothing.
template <typename Record>
void RemoveReplaced(uint32_t trace, uint16_t index, const std::string& name48,
                    uint16_t (*read)(uint32_t, uint16_t, Record*), uint16_t (*remove)(uint32_t, uint16_t, int32_t)) {
  if (index == 0 || name48.size() < sizeof(Record::Name)) return;
  Record record{};
  read(trace, index, &record);
  if (record.Deleted != 0 && std::memcmp(record.Name, name48.data(), sizeof record.Name) == 0) {
    remove(trace, index, 1);
  }
}

}  // namespace yk::panel
