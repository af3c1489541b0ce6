// The channel exits of a running agent: loading the exit libraries a
// definition names, calling them through the parameter block of
// yk/ykexit.h, checking what they return, and unloading them.
//
// The session owns its exits from rriInitExits (session start) to
// rriTermExits (session end): the message, send and receive exits in
// definition order (ExitLists, ExitCounts), the security exit and the
// message-retry exit (SecurityExit, MsgRetryExit). Everything runs on the
// agent's thread. Every failure is recorded in the work area's error block
// and returned; a failing exit has its own code (0x20009181 and the
// response checks) shown at once and leaves 0x20009190, naming the exit and
// the channel, as the session's error. rrcE_TERMINATED_BY_EXIT ends the
// channel as a close asked for by the exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/common/services/process_services.h"
#include "yk/ykexit.h"
#include "yk/ykmca.h"

struct rriSession;

inline constexpr uint32_t rrcE_USER_EXIT_INVALID = 0x20009535;
inline constexpr uint32_t rrcE_TERMINATED_BY_EXIT = 0x20009536;
// An exit could not be loaded for a session without a status entry.
inline constexpr uint32_t rrcE_EXIT_LOAD_FAILED = 0x20009402;
inline constexpr uint32_t rrcE_EXIT_BAD_RESPONSE = 0x20009181;
inline constexpr uint32_t rrcE_EXIT_BAD_RESPONSE2 = 0x20009182;
inline constexpr uint32_t rrcE_EXIT_NO_BUFFER = 0x20009184;
inline constexpr uint32_t rrcE_EXIT_BAD_DATA_LENGTH = 0x20009189;
inline constexpr uint32_t rrcE_EXIT_FAILED = 0x20009190;
inline constexpr uint32_t rrcE_EXIT_ABOVE_AGENT_BUFFER = 0x20009196;
inline constexpr uint32_t rrcE_EXIT_ABOVE_EXIT_BUFFER = 0x20009197;
inline constexpr uint32_t rrcE_SECURITY_NOT_RECEIVED = 0x20009552;

// Kinds of chained exits, the index into ExitCounts and ExitLists.
inline constexpr int rriEXIT_KIND_MESSAGE = 0;
inline constexpr int rriEXIT_KIND_SEND = 1;
inline constexpr int rriEXIT_KIND_RECEIVE = 2;

// One loaded exit. Never leaves its process.
struct rriExitRecord {
  uint32_t Active;            // 1 = call the exit; 0 once it asked to be suppressed
  uint32_t Loaded;            // 1 = library and function found
  char ExitData[32];          // the definition's data for this exit
  uint8_t ExitUserArea[16];   // the exit's own 16 bytes
  int32_t ExitBufferLength;   // the exit's own buffer, as the exit last set it
  void* ExitBuffer;
  uint32_t CallCount;         // calls of the message-retry exit for the current message
  xcsLibraryHandle Library;   // 0 when not loaded
  rriExitFunction EntryPoint;
  int32_t ExitId;             // rriEXIT_ID_*
  char Name[129];             // the exit's name as the definition gives it, cut after its last character
};

extern "C" {

// Loads the exit named by the 128-character `name` into `record` (cleared
// first). A blank name is no exit (0, nothing loaded). "LIB(Function)"
// loads LIB from the installation's exits directory, or from LIB itself
// when it is an absolute path, and finds Function in it. Failure:
// rrcE_USER_EXIT_INVALID (the loader's code, the channel name, the exit
// name) when the session has a status entry, else rrcE_EXIT_LOAD_FAILED
// unrecorded.
uint32_t rriLoadExit(rrxWorkArea* work, const char* name, rriExitRecord* record);

// Ends and unloads the session's exits: every loaded exit (also a
// suppressed one) is called with rriEXIT_TERM, then every library is
// unloaded and the session's exit block freed. Safe when none are loaded.
// 0 or the first failing code.
uint32_t rriTermExits(rrxWorkArea* work);

// The send chain on the `*length` bytes of the segment at `*segment`, which
// has room for `bufferSize` bytes. The exits work on a copy in the session;
// on return `*segment` and `*length` give what to send (the session's copy
// or an exit's buffer, valid until the next chain call). 0 or the code.
uint32_t rriCallSndExit(rrxWorkArea* work, uint32_t bufferSize, uint32_t* length, void** segment);
// The receive chain on a received segment: the same, with the result in
// `*segmentOut`.
uint32_t rriCallRcvExit(rrxWorkArea* work, uint32_t bufferSize, uint32_t* length, void* segment,
                        void** segmentOut);
// The message chain on a message (transmission header first) in a buffer of
// `bufferSize` bytes, which the exits may rewrite in place. `*messageOut`
// and `*length` give the result (the buffer or an exit's); `*feedback` the
// feedback of a rejection (0 when none rejected it); `*response2` the user
// flags (0x01, 0x02) of the last exit.
uint32_t rriCallMsgExit(rrxWorkArea* work, uint32_t bufferSize, uint32_t* length, void* message,
                        void** messageOut, int32_t* feedback, int32_t* response2);
// The message-retry exit for a put that failed with `reason`. `*response`
// gets the exit's answer (0 retry, -1 give up, -5 suppressed; 0 without an
// active exit), `*interval` the wait it asks for. Not called once it has
// been called more than twice for the message and the channel is DISABLED
// (rrcE_CHANNEL_DISABLED). The caller sets the record's CallCount to 0 for
// each new message.
uint32_t rriCallMsgRetryExit(rrxWorkArea* work, uint32_t bufferSize, uint32_t* length, void* message,
                             void** messageOut, uint32_t reason, int32_t* response, int32_t* interval);

}  // extern "C"

namespace yk::mca::exits {

// Calls the session's security exit with `reason` on `*dataLength` bytes of
// data at `buffer` (room `bufferLength`). `*response` gets the exit's
// response; for -3 and -4 `*data` and `*dataLength` give the data to send
// (the buffer or the exit's own), checked. -1 and -6 record
// rrcE_TERMINATED_BY_EXIT; other unknown responses 0x20009181 and
// 0x20009190. 0 or the recorded code.
uint32_t CallSecurityExit(rrxWorkArea* work, rriSession* session, int32_t reason, uint8_t* buffer,
                          uint32_t bufferLength, uint32_t* dataLength, const uint8_t** data, int32_t* response);

// True when the session has active exits of the kind.
bool HasExits(const rriSession* session, int kind);

// Runs the message exits on the message (transmission header first) of
// `*length` bytes at `offset` in `*buffer`; the buffer takes what they hand
// back. `*feedback` is the reason to dead-letter the message for: the
// feedback of a rejection, or 2218 for a message the exits made longer than
// `maxMessageLength` past its header; 0 to deliver it. A message the exits
// left without its whole header records rrcE_EXIT_FAILED (exit id 12,
// reason 13). 0 or the recorded code.
uint32_t RunMessageExits(rrxWorkArea* work, std::vector<uint8_t>* buffer, size_t offset, uint32_t* length,
                         uint32_t maxMessageLength, int32_t* feedback);

}  // namespace yk::mca::exits
