// The trace client (library yktrace): what every program and library of the
// system calls to write trace lines.
//
// The client only hands records to the trace collector through the mailbox
// of trace_mailbox.h. While no collector runs, every call returns at once
// and nothing is traced; the collector, not the client, decides which lines
// are shown. No call ever reports an error: tracing must never change what
// the traced program does.
//
// Two kinds of trace:
// - A handle trace is opened under a name with up to 16 named trace points
//   and a mask of the points that are on. Its user holds a 32-bit handle:
//   0 means "not tracing"; any other value is an index into this process's
//   table of open traces (never an address), valid until KvrtTrcTerm.
//   It outlives the collector that answered the open: when another
//   collector has taken its place (the viewer was closed or killed and
//   started again), the next record on the handle first opens the trace
//   again with the new collector, under the same name, points, mask and
//   line flags, and goes with the new collector's handle number.
// - A direct trace is opened under a name alone and held as the 16-bit id
//   that the collector assigned (0: not tracing), or, when the collector
//   assigns an id that this process still holds for a trace opened with an
//   earlier collector, another id of this process. Like a handle, it
//   outlives the collector that answered the open: the next record on it
//   with another collector first opens the trace again under the same name
//   and goes with the new collector's id.
//
// Callers test their handle for 0 before they format a line, so that
// nothing is formatted while nothing is traced; KvrtTrcPrintf and
// KvrtTrcPrintfDirect do that themselves.
//
// Waiting: a record waits at most about one second per try for the mailbox,
// and at most kRecordWaitLimitMs in all; after that it is dropped (an open
// request then gives 0), so a collector that stops answering or a writer
// that dies in the middle of an open request never stops the other traced
// programs. Once a record of a process has waited that long in vain, the
// process's later records try the mailbox once and are dropped at once for
// as long as the collector leaves the mailbox as it was (a stopped or hung
// collector costs a process one such wait, not one per line). A new process
// reads the same from the mailbox: while it holds a record left unread long
// past that limit, records only try; and for a while after an open request
// was given up unanswered, open requests are dropped at once (so a stopped
// collector does not cost every new program a wait for its first record).
//
// Every function is safe from any thread of any process.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "lib/common/trace/trace_mailbox.h"

namespace yk::trace {

// Longest total wait for the mailbox spent on one record.
inline constexpr int64_t kRecordWaitLimitMs = 5000;

// Opens (creating when needed) this process's view of the mailbox and
// returns it; nullptr when the section cannot be opened. The same view is
// published as pTraceBuffer. For the collector, which writes its own fields
// through it. A view of another installation than the current one (a test
// program that switched installations since it last traced) is let go of
// as RebindTraceMailbox does, and the current installation's opened.
TraceBuffer* OpenTraceMailbox();

// Closes this process's view of the mailbox and the collector's objects it
// opened; the next call binds to the installation (YKHOME) current then.
// For tests that switch installations in-process, while no thread of the
// process traces and no collector of the process uses the old view. Open
// handles are kept.
void RebindTraceMailbox();

}  // namespace yk::trace

extern "C" {

// This process's view of the mailbox; null until the first call of the
// library (or OpenTraceMailbox) has opened it, and when it cannot be opened.
extern yk::trace::TraceBuffer* pTraceBuffer;

// The calling thread's 1024-byte line buffer, allocated on the thread's
// first use (zero-filled then), for formatting a line for KvrtTrcMsg. Never
// null. Valid until the thread ends.
char* KvrtTrcBuffer();

// Opens a handle trace named `name` (cut to 35 characters). `pointNames`
// holds 16 names of 20 bytes (each cut to 19 characters; the first '~' of
// each becomes '&'); `pointMask` bit n switches point n+1 on; `lineFlags` is
// passed to the collector as given. Stores the new handle in `*handle`, or
// 0 when no collector runs or it has no free handle. Returns 0.
int32_t KvrtTrcInit(const char* name, const char (*pointNames)[20], uint32_t pointMask,
                    uint16_t lineFlags, uint32_t* handle);

// Closes the handle trace `*handle`: sends a close record (with `name`, or
// an empty name when null) while the collector that the trace is open with
// runs, frees the handle and sets `*handle` to 0. A zero handle sends
// nothing. Returns 0.
int32_t KvrtTrcTerm(const char* name, uint32_t* handle);

// Sends one text line (cut to 1023 characters) at trace point `point` with
// `lineFlags`. Nothing is sent for handle 0. Returns 0.
int32_t KvrtTrcMsg(const char* text, uint16_t point, uint16_t lineFlags, uint32_t handle);

// Sends `title` as a text line, then `length` bytes of `data` as records of
// 1024 bytes (the last one shorter), each carrying its offset in the line
// flags. Nothing is sent for handle 0. Returns 0.
int32_t KvrtTrcDump(const void* data, uint16_t length, const char* title, uint16_t point,
                    uint16_t lineFlags, uint32_t handle);

// Formats `format` with its arguments like printf into one text line (cut to
// 1023 characters) and sends it at trace point `point` with `lineFlags`. For
// handle 0, or while no collector runs, nothing is formatted or sent.
// Returns 0.
int32_t KvrtTrcPrintf(uint32_t handle, uint16_t point, uint16_t lineFlags, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// KvrtTrcPrintf with the arguments as a va_list, for a module's own
// printf-style trace function.
int32_t KvrtTrcVPrintf(uint32_t handle, uint16_t point, uint16_t lineFlags, const char* format,
                       va_list args) __attribute__((format(printf, 4, 0)));

// Opens a direct trace named `name`; stores its id in `*id`, or 0 when no
// collector runs. Returns 0.
int32_t KvrtTrcInitDirect(const char* name, uint16_t* id);

// Sends one text line of direct trace `id`, named `name` ("Unknown" when
// null). Returns 0.
int32_t KvrtTrcMsgDirect(uint16_t id, const char* name, const char* text, uint16_t lineFlags);

// Formats `format` like KvrtTrcPrintf and sends the line on direct trace
// `id`, named `name` ("Unknown" when null). Unlike KvrtTrcMsgDirect, id 0
// (not tracing) formats and sends nothing. Returns 0.
int32_t KvrtTrcPrintfDirect(uint16_t id, const char* name, uint16_t lineFlags, const char* format,
                            ...) __attribute__((format(printf, 4, 5)));
int32_t KvrtTrcVPrintfDirect(uint16_t id, const char* name, uint16_t lineFlags, const char* format,
                             va_list args) __attribute__((format(printf, 4, 0)));

// Sends `title` as a direct text line, then the data in chunks of 1024
// bytes (line flags 0). Returns 0.
int32_t KvrtTrcDumpDirect(uint16_t id, const char* name, const void* data, uint16_t length,
                          const char* title, uint16_t lineFlags);

// Sends a direct close record with `*id` (0 when `id` is null) and `name`
// ("Unknown" when null) while a collector runs (for a trace opened with an
// earlier collector, nothing), then sets `*id` to 0. Returns 0.
int32_t KvrtTrcTermDirect(const char* name, uint16_t* id);

// Kept for callers; they have no effect.
int32_t KvrtTrcSetPts();
int32_t KvrtTrcGetPts();

}  // extern "C"
