// The trace front end of the common services: how the common services, the
// channel library, the channel programs, the TCP listener library and the
// command server write their trace.
//
// It opens one trace of the trace client (trace_client.h) per traced
// component, picks the trace handle of a component id, turns component,
// function and return-code numbers into names through the name library
// yknames (loaded by name at run time; without it the numbers are shown in
// hexadecimal), and formats the standard entry and exit lines, text lines,
// dumps and the decoded header of channel data.
//
// Component ids and their handles: 8 (communications) and 20 (channel agent)
// use rrxTraceHandle, 19 (command server) pcmTraceHandle, every other id
// (22 data conversion, 23 and 24 common services, 33 utilities, ...)
// xcsTraceHandle. A handle of 0 means "not tracing": every function then
// returns after one test and formats nothing.
//
// Threads: lines are formatted in the calling thread's own line buffer, so
// any thread may trace at any time. The handles are written only by
// xtrTraceInit and xtrTraceTerm, which programs call from their main thread
// at start and end. Nothing here reports an error.
#pragma once

#include <cstdint>
#include <string>

// Component ids.
inline constexpr uint16_t kTraceComponentComms = 8;
inline constexpr uint16_t kTraceComponentCommandServer = 19;
inline constexpr uint16_t kTraceComponentRemote = 20;
inline constexpr uint16_t kTraceComponentDataConversion = 22;
inline constexpr uint16_t kTraceComponentCommonServicesX = 23;
inline constexpr uint16_t kTraceComponentCommonServicesY = 24;
inline constexpr uint16_t kTraceComponentUtilities = 33;

// Trace points of the common services' own lines on xcsTraceHandle.
inline constexpr uint16_t kTracePointGeneral = 1;
inline constexpr uint16_t kTracePointCommsData = 2;  // channel data, on rrxTraceHandle
inline constexpr uint16_t kTracePointFile = 3;       // file and sync I/O, on rrxTraceHandle
inline constexpr uint16_t kTracePointCodepage = 5;
inline constexpr uint16_t kTracePointSemaphores = 6;
inline constexpr uint16_t kTracePointMemory = 16;

// Directions of channel data for xtr_comm.
inline constexpr uint32_t kCommsReceived = 300;
inline constexpr uint32_t kCommsSent = 301;

// The longest part of channel data that xtr_comm shows.
inline constexpr uint32_t kCommsShownLimit = 512;

extern "C" {

// Trace handles (trace_client.h), 0 while not tracing. rrxTraceHandle is the
// channel library's handle; it lives here so that the channel library, the
// channel programs and the common services of one process share it.
extern uint32_t xcsTraceHandle;
extern uint32_t pcmTraceHandle;
extern uint32_t rrxTraceHandle;
// Always 0: the channel library reads it (with the control block's
// data-trace switch) to decide whether to trace message data.
extern int32_t xtrTraceIsOn;

// Opens the traces of a component whose handle is 0: component 0 "Common
// Services" and "Message Channel Agent"; 8 and 20 "Message Channel Agent";
// 19 "Command Server"; 23 and 24 "Common Services"; others nothing.
// Returns 0.
int32_t xtrTraceInit(uint16_t component);
// Closes the same traces where their handle is non-zero (handle set to 0).
// Returns 0.
int32_t xtrTraceTerm(uint16_t component);

// Fills the three buffers (64 bytes each) with the names of the component,
// the function and the return code. Returns 0 when the name library
// answered, 1 when the fallbacks stand ("0x%4.4hx", "0x%4.4hx", "0x%8.8X").
// A library that failed to load is tried again on the next call.
int32_t xcsGetInternalNames(uint16_t component, uint16_t function, uint32_t returnCode,
                            char* componentName, char* functionName, char* returnCodeName);

// Entry and exit lines (point 1; entry lines carry line flag 4, exit lines
// 8). `sourceFile` is the caller's source path; only its file name is
// written.
void xtr_MOD_entry(uint16_t component, const char* functionName, const char* sourceFile);
void xtr_mod_retcode(uint16_t component, const char* functionName, uint32_t returnCode);
void xtr_API_entry(uint16_t component, uint16_t function, uint32_t fixNumber,
                   const char* sourceFile);
void xtr_CEI_entry(uint16_t component, uint16_t function, uint32_t fixNumber,
                   const char* sourceFile);
void xtr_FNC_entry(uint16_t component, uint16_t function, uint32_t fixNumber,
                   const char* sourceFile);
void xtr_api_retcode(uint16_t component, uint16_t function, uint32_t returnCode);
void xtr_cei_retcode(uint16_t component, uint16_t function, uint32_t returnCode);
void xtr_fnc_retcode(uint16_t component, uint16_t function, uint32_t returnCode);

// Text lines and dumps on rrxTraceHandle, whatever component calls them:
// point 1 for xtr_text and xtrXText, point 3 for xtrFile and xtrXFile.
void xtr_text(const char* text);
void xtrXText(const void* data, uint16_t length, const char* title);
void xtrFile(const char* text);
void xtrXFile(const void* data, uint16_t length, const char* title);

// Channel data on rrxTraceHandle, point 2: a line announcing the direction
// (kCommsReceived, kCommsSent or other) and length, the decoded segment
// header when the data start with one, and a dump of at most 512 bytes. The
// password of a user-id segment and the data of a security segment are shown
// as asterisks; the caller's data are not changed.
void xtr_comm(uint32_t direction, const void* data, uint32_t length);

// Kept for the channel library's calls; they write nothing.
void xtr_performance(...);
void xtr_parms(const char* text);
void xtr_data_detail(uint16_t component, uint16_t first, uint16_t second, const void* data,
                     uint32_t length);

}  // extern "C"

namespace yk::common {

// Test seam: the file the name library is loaded from (default: "yknames"
// in the program directory). Forgets a library loaded before, so the next
// line loads from the new path. An empty path restores the default.
void SetNameLibraryPath(const std::string& path);

}  // namespace yk::common
