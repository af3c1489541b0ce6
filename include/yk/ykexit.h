// Channel exits: the contract between the channel agent and the user exit
// libraries a channel definition names (SCYEXIT, MSGEXIT, SENDEXIT,
// RCVEXIT and the message-retry exit).
//
// An exit library is a shared object in the installation's exits directory
// (or at an absolute path) that marks itself with YK_EXIT_LIBRARY once and
// exports each exit function by its C name. A definition names an exit as
// "LIBRARY(Function)"; the agent loads the library when the session starts,
// calls every exit with reason rriEXIT_INIT, then for each message, segment,
// security flow or failed put, and with rriEXIT_TERM when the session ends,
// before it unloads the library.
//
// Every call passes the 152-byte parameter block below and six more
// arguments (rriExitFunction). The block's offsets are fixed: exits built
// against an older copy of this header keep working. An exit runs on the
// agent's thread and must return; it may keep its own state in the 16-byte
// user area, which the agent saves from call to call.
//
// Data. The agent offers its buffer (`agentBuffer`, `*agentBufferLength`
// bytes, of which `*dataLength` hold data). An exit either rewrites the data
// in place (at most `*agentBufferLength` bytes) and sets `*dataLength`, or
// returns its own buffer: it sets `*exitBuffer` and `*exitBufferLength`,
// puts the data there, sets `*dataLength` and turns on
// rriEXIT2_USE_EXIT_BUFFER. The agent never frees an exit's buffer; the
// exit frees it itself, at the latest at rriEXIT_TERM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yk/ykmca.h"

#pragma pack(push, 1)

// The exit parameter block.
struct rriExitParms {
  char EyeCatcher[4];         //   0 "CXP "
  int32_t Version;            //   4 3; 2 on calls of the message-retry exit
  int32_t ExitId;             //   8 rriEXIT_ID_*
  int32_t ExitReason;         //  12 rriEXIT_* reasons
  int32_t ExitResponse;       //  16 set by the exit: rriEXIT_RESPONSE_*
  int32_t ExitResponse2;      //  20 set by the exit: rriEXIT2_* flags
  int32_t Feedback;           //  24 message exit: feedback of a rejected message
  int32_t MaxSegmentLength;   //  28 the session's segment size (security exit: less 28); 0 at init and term
  uint8_t ExitUserArea[16];   //  32 the exit's own, kept from call to call
  char ExitData[32];          //  48 the definition's data for this exit
  int32_t RetryCount;         //  80 message-retry exit: calls so far for this message
  int32_t RetryInterval;      //  84 message-retry exit: milliseconds to wait, in and out
  int32_t RetryReason;        //  88 message-retry exit: reason of the failed put
  int32_t HeaderLength;       //  92 message exits: length of the headers ahead of the message data
  char PartnerName[48];       //  96 the partner queue manager, blank when not known
  int32_t ProtocolLevel;      // 144 the session's protocol level; an exit may lower it at init
  int32_t Capabilities;       // 148 0x01: the session carries distribution lists
};

#pragma pack(pop)

static_assert(sizeof(rriExitParms) == 152);
static_assert(offsetof(rriExitParms, ExitResponse) == 16 && offsetof(rriExitParms, MaxSegmentLength) == 28);
static_assert(offsetof(rriExitParms, ExitUserArea) == 32 && offsetof(rriExitParms, ExitData) == 48);
static_assert(offsetof(rriExitParms, RetryCount) == 80 && offsetof(rriExitParms, HeaderLength) == 92);
static_assert(offsetof(rriExitParms, PartnerName) == 96 && offsetof(rriExitParms, ProtocolLevel) == 144);
static_assert(offsetof(rriExitParms, Capabilities) == 148);

inline constexpr char rriEXIT_EYE_CATCHER[4] = {'C', 'X', 'P', ' '};
inline constexpr int32_t rriEXIT_VERSION = 3;
inline constexpr int32_t rriEXIT_RETRY_VERSION = 2;

// Exit ids (offset 8).
inline constexpr int32_t rriEXIT_ID_SECURITY = 11;
inline constexpr int32_t rriEXIT_ID_MESSAGE = 12;
inline constexpr int32_t rriEXIT_ID_SEND = 13;
inline constexpr int32_t rriEXIT_ID_RECEIVE = 14;
inline constexpr int32_t rriEXIT_ID_MESSAGE_RETRY = 15;

// Exit reasons (offset 12).
inline constexpr int32_t rriEXIT_INIT = 11;
inline constexpr int32_t rriEXIT_TERM = 12;
inline constexpr int32_t rriEXIT_MESSAGE = 13;
inline constexpr int32_t rriEXIT_SEGMENT = 14;
inline constexpr int32_t rriEXIT_SECURITY_MESSAGE = 15;
inline constexpr int32_t rriEXIT_START_SECURITY = 16;
inline constexpr int32_t rriEXIT_RETRY_PUT = 17;

// Exit responses (offset 16).
inline constexpr int32_t rriEXIT_RESPONSE_OK = 0;
// Close the channel; a message exit rejects the message instead, a
// message-retry exit stops retrying.
inline constexpr int32_t rriEXIT_RESPONSE_CLOSE = -1;
// Send the returned security data; the partner must answer with its own.
inline constexpr int32_t rriEXIT_RESPONSE_SEND_AND_REQUEST = -3;
// Send the returned security data; a plain status answer also completes.
inline constexpr int32_t rriEXIT_RESPONSE_SEND = -4;
// Do not call this exit again in this session.
inline constexpr int32_t rriEXIT_RESPONSE_SUPPRESS = -5;
// End the channel.
inline constexpr int32_t rriEXIT_RESPONSE_TERMINATE = -6;

// Response-2 flags (offset 20).
inline constexpr int32_t rriEXIT2_USER_FLAG_1 = 0x01;  // message exits, reported to the caller
inline constexpr int32_t rriEXIT2_USER_FLAG_2 = 0x02;  // message exits; contradicts 0x01
inline constexpr int32_t rriEXIT2_USE_EXIT_BUFFER = 0x04;
inline constexpr int32_t rriEXIT2_PASS_ON_CLOSE = 0x08;   // carry on with the chain after a close request
inline constexpr int32_t rriEXIT2_SKIP_REMAINING = 0x10;  // no later exit of the chain; contradicts 0x08

// Feedback of a message that a message exit rejected without giving one.
inline constexpr int32_t rriEXIT_DEFAULT_FEEDBACK = 268;

// Every exit: the block, the channel definition the agent runs (its exit
// counts set and, for a chain of several exits, the single data field of
// the kind set to this exit's data; its user id and password are blank),
// the data length (in/out), the agent buffer's length (in), the agent
// buffer, the exit buffer's length (in/out) and the exit buffer (in/out).
extern "C" {
using rriExitFunction = void (*)(rriExitParms* parms, rrxOldChannelDef* definition, int32_t* dataLength,
                                 int32_t* agentBufferLength, void* agentBuffer, int32_t* exitBufferLength,
                                 void** exitBuffer);
}

// Marks a library as an exit library: once per library, at namespace scope,
// naming any one of its functions. The agent loads no library without it.
#define YK_EXIT_LIBRARY(function)                                                     \
  extern "C" __attribute__((visibility("default"))) void* const yk_library_entry = \
      reinterpret_cast<void*>(&(function))
