// The installation's window table and registered-message table: the two
// files in RunDir() that every process of the installation shares.
//
// Both are arrays of fixed records behind a small header, read and changed
// only under a file lock (shared to read, exclusive to change) taken with a
// process-wide mutex held, so that threads and processes see each change
// whole. The files are owner-only.
//
// Internal to lib/os: window.cc and message_loop.cc use it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/os/process.h"
#include "lib/os/window.h"

namespace yk::os {

#pragma pack(push, 1)
// One slot of "windows.table". A handle is (generation << 16) | (slot + 1);
// the generation (1..0xFFFF) changes each time the slot is reused, so an old
// handle never names a new window.
struct WindowRecord {
  uint32_t handle;             // 0: the window's handle; 0 when the slot is free
  uint32_t generation;         // 4: generation of the slot's current or last window
  int32_t owner_pid;           // 8
  int32_t owner_tid;           // 12: the thread whose endpoint gets the messages
  uint64_t owner_start_time;   // 16: start time of the owner process (ProcessId)
  uint32_t flags;              // 24: kWindowTopLevel
  uint32_t reserved;           // 28
  char class_name[128];        // 32: NUL-terminated
  char title[256];             // 160: NUL-terminated
};
static_assert(sizeof(WindowRecord) == 416);

// One slot of "messages.table": slot i is the message id 0xC000 + i.
struct RegisteredMessageRecord {
  char name[256];  // 0: NUL-terminated, case kept; empty = end of the table
};
static_assert(sizeof(RegisteredMessageRecord) == 256);

// The header at the start of both files.
struct TableFileHeader {
  char magic[4];       // 0: "YKWT" or "YKRM"
  uint32_t version;    // 4: 1
  uint32_t slots;      // 8: slots in use or used before (the high-water mark)
  uint32_t reserved;   // 12
};
static_assert(sizeof(TableFileHeader) == 16);
#pragma pack(pop)

inline constexpr uint32_t kWindowTopLevel = 1;

// The owner of a window, as far as the table knows it.
inline ProcessId OwnerProcess(const WindowRecord& record) {
  return ProcessId{record.owner_pid, record.owner_start_time};
}

// Adds a window owned by the calling thread; fills record.handle and
// record.generation. 0 when the table cannot be used or is full. Slots of
// windows whose owner died are reused.
WindowHandle InsertWindowRecord(WindowRecord record);

// Removes the window if the table still holds it under that handle.
void RemoveWindowRecord(WindowHandle window);

// Replaces the title of the window if the table still holds it under that
// handle; false otherwise or when the table cannot be written.
bool SetWindowRecordTitle(WindowHandle window, std::string_view title);

// The record of a window whose owner process is alive.
std::optional<WindowRecord> FindLiveWindowRecord(WindowHandle window);

// Calls `visit` for every window whose owner is alive, in slot order, until
// it returns false. The table is read once, before the first call, so
// `visit` may use the table itself.
void ForEachLiveWindow(const std::function<bool(const WindowRecord&)>& visit);

// The id of the registered message `name` (compared without case), added
// when new; 0 when the table cannot be used or is full.
uint32_t FindOrAddRegisteredMessage(std::string_view name);

// Copies `text` into a fixed field, cut to leave room for the NUL.
template <size_t N>
void CopyToField(char (&field)[N], std::string_view text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = '\0';
  for (size_t i = n + 1; i < N; ++i) field[i] = '\0';
}

template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return {field, n};
}

// ASCII comparison without regard to case.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace yk::os
