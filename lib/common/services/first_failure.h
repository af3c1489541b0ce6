// First-failure records: how the channel library, the command server and
// the common services record a failure that should not happen (a damaged
// record, a failed allocation, an impossible state).
//
// xcsPXRD appends one record to "pxrd.log" in the directory of the default
// queue manager (or, when there is none, the data directory of the control
// block), so that every such failure of every process is found in one place.
// A record is a 328-byte text block naming the time, the component, the
// function, the probe point, the return code and up to five inserts,
// optionally followed by a hexadecimal dump of the data involved, which the
// caller builds with xcsBuildDumpPtr. Recording never fails in a way the
// caller sees.
//
// Several processes and threads may record at the same moment: each record
// is written whole with one append to the file, under the log mutex
// "ZYKXCS_MUTEX_Log", so records never interleave and none is lost. A
// record that a full disk cuts short is taken back, so the file holds
// whole records only. The file is created owner-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/os/clock.h"

// The inserts of a record (also given to the message display). Passed by
// value; the texts belong to the caller and are only read.
struct MessageInserts {
  char EyeCatcher[4];  // "XMSA", set by the caller, not tested
  uint32_t Insert1;    // numeric insert 1
  uint32_t Insert2;    // numeric insert 2
  const char* Text1;   // NUL-terminated text insert 1, or null
  const char* Text2;
  const char* Text3;
};

// A block of data for a record's dump: one allocation holding the u32 total
// length (this field included), the title with its NUL, then the data
// bytes. Built by xcsBuildDumpPtr; owned by the caller until it hands the
// block to xcsPXRD, which frees it.
struct DumpBlock {
  uint32_t TotalLength;
  // followed by the title, its NUL and the data
};

extern "C" {

// Appends a first-failure record for `component`, `function` (the trace ids
// of the name library), `probe` (the call site in the function) and
// `returnCode`, with `inserts` and, when `dump` is given with a non-zero
// total, a dump of its data. Then writes the record's lines to the common
// services' trace and frees `dump`. The last two arguments are not used.
// Always returns 0.
uint32_t xcsPXRD(uint16_t component, uint16_t function, uint32_t probe, uint32_t returnCode,
                 MessageInserts inserts, DumpBlock* dump, uint32_t unused1, uint32_t unused2);

// Builds a dump block of `title` and `length` bytes of `data` and stores it
// in `*block`. Returns 0, or xecF_E_FAIL with a null `*block` when memory is
// short. `unused` is not looked at.
uint32_t xcsBuildDumpPtr(DumpBlock** block, uint32_t unused, const char* title, const void* data,
                         uint16_t length);

}  // extern "C"

namespace yk::common {

// Size of the text block that starts each record.
inline constexpr size_t kFirstFailureBlockSize = 328;
// Length of one dump line (without its two leading blanks and CR LF).
inline constexpr size_t kDumpLineLength = 55;

// The date and time of a log record ("pxrd.log", "channel.log"): 20
// characters, "%4.4i/%2.2i/%2.2i %2.2i:%2.2i:%3.3i" (the seconds take three
// digits, no milliseconds).
std::string FormatLogTime(const os::CalendarTime& time);

// One dump line of up to 16 bytes (`count` 1..16): four groups of a blank
// and eight upper-case hex digits (".." for a byte past the end), a blank,
// then the bytes between asterisks (blank and visible characters as they
// are, "." for others, blanks past the end).
std::string FormatDumpLine(const unsigned char* bytes, size_t count);

// The directory of the queue manager `qmgr_name` (48 characters, blank-
// padded or NUL-terminated; null or empty: the default queue manager) from
// the application library, without a trailing '/'. False when the
// application library cannot be loaded or does not know the queue manager.
bool QueueManagerDirectory(const char* qmgr_name, std::string& directory);

// The directory of the system's logs ("pxrd.log", "channel.log"): the
// default queue manager's directory from the application library, or the
// data directory of the control block when that cannot be had. Without a
// trailing '/'.
std::string DefaultLogDirectory();

}  // namespace yk::common
