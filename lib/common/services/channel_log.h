// The channel log, "channel.log": the messages of the channel programs and
// the listener, kept in a fixed ring of 284-byte records that the
// administration program reads back newest first.
//
// The file holds exactly (N + 1) x 284 + 1 bytes, N being the configured
// channel log size (ChannelLogSize below; 0: no log). Slot 0 is the header
// (the time the file was made, N as text at 21, the slot of the next record
// as text at 30), slots 1 to N the records, and the last byte is 0x1A. A
// file of any other size (a new one, or one made for another N) is rebuilt
// empty on the next open, so a change of the size loses the old records.
//
// Every open, write and read of the log, in every process, holds the log
// mutex "ZYKXCS_MUTEX_Log". The file is created owner-only, and each record
// and header is synced to the disk before the mutex is released.
//
// The writer's log lies in the default queue manager's directory (or the
// control block's data directory when there is none), fixed at the
// process's first record; a reader names the queue manager whose log it
// wants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/services/first_failure.h"
#include "lib/os/clock.h"

extern "C" {

// The channel log of the queue manager `qmgr_name` (48 characters) for the
// administration program, newest record first. With a null `buffer`,
// `*length` := the bytes needed, N x 284 + 1 (0 when there is no log or the
// queue manager's directory is not known). With a buffer of `*length`
// bytes: fills it with blanks, then with as many whole records as fit,
// newest first; NUL and 0x1A bytes become blanks and the last byte is a
// NUL (a buffer of length 0 is not touched). Always returns 0.
uint32_t xcsGetChannelLogData(uint32_t* length, char* buffer, const char* qmgr_name);

}  // extern "C"

namespace yk::common {

inline constexpr size_t kChannelLogSlotSize = 284;

// The configured number of records N, from the configuration library's
// ZYKURegGetChannelLogSize (the registry value "ChannelLogSize"; 100 after
// the library's first run, 0: no log), which is loaded by name. Without the
// configuration library there is no log. A size whose N x 284 + 1 bytes do
// not fit 32 bits also gives 0 (traced), so no length ever wraps.
uint32_t ChannelLogSize();

// Why the channel log of `qmgr_name` (as for xcsGetChannelLogData) cannot
// be had: no such queue manager, a log size of 0, a link at its path, or a
// file there that cannot be opened or written at its size. Empty when it
// can be had (the log is made when missing, as by xcsGetChannelLogData).
std::string ChannelLogUnavailable(const char* qmgr_name);

// One record of the log: `time`, `name` (a channel name or "Listener",
// blank-padded to 20), the code and numeric inserts as text, and each text
// insert cut to 64 characters ("-" when absent or empty).
std::string FormatChannelLogRecord(const os::CalendarTime& time, std::string_view name,
                                   uint32_t code, const MessageInserts& inserts);

// The records of a channel log as xcsGetChannelLogData gives them (whole
// 284-byte slots, newest first; a shorter tail is ignored), for reading:
// only the records that were written (an unwritten slot has no code),
// oldest first, each as its lines without trailing blanks and without
// the empty lines at its end. The time at the start of the first line
// shows its seconds in two digits ("2026/12/15 19:07:05"); the file keeps
// three.
std::vector<std::vector<std::string>> WrittenChannelLogRecords(std::string_view newest_first);

// Appends a record (284 bytes) to this process's channel log at its next
// slot, under the log mutex. Nothing happens when there is no log (size 0,
// or the file cannot be opened or rebuilt).
void AppendChannelLogRecord(const std::string& record);

}  // namespace yk::common
