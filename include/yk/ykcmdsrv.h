// The command server library (libykcmdsrv.so): answers PCF command messages.
//
// The library does not read its command queue itself. A host program
// defines the queue through pcmCreateCommandQueue, opens it, gets each
// message and hands it with its descriptor to pcmProcessMessage, which
// checks the request, opens its reply-to queue, runs the command's handler,
// puts the responses and closes the reply-to queue before it returns. A
// message that cannot be answered goes to the queue manager's dead-letter
// queue behind a YKDLH; a failure that cannot be reported on a queue is left
// in the registry value "CommandServerError" (8 bytes under the product
// key: a 32-bit message number and a 32-bit insert, 0 and 0 for none), which
// the host reads after each call.
//
// The exchange for one request: zero or more responses with control 0
// (each naming one failed parameter, or carrying data), then exactly one
// response with control 1; none when the message was not a request or its
// reply-to queue could not be opened. Every failed request ends with a
// closing response of completion code 2 and reason 3008.
//
// Everything runs on the caller's thread, on the caller's connection, and
// keeps no state between calls. Every length, count and type in a request is
// outside input: nothing is read beyond the request length the host passes
// (what its buffer holds), and a malformed request is answered, never
// trusted. No entry lets an exception out. Traced as component 19.
#pragma once

#include <cstdint>

#include "yk/ykqi.h"

// The reply context of one request, on pcmProcessMessage's stack, through
// which the handlers reply. It never leaves the process.
struct CommandContext {
  YKHCONN Hconn;            // the caller's connection
  int32_t CallerWord;       // argument 2 of pcmProcessMessage, not interpreted
  YKHOBJ ReplyQueue;        // the reply-to queue, open for output
  YKMD* ReplyDesc;          // descriptor of every response
  YKPMO* PutOptions;        // put options of every response
  int32_t Command;          // the request's command; 0 until the request is well formed
  int32_t NextSequence;     // sequence number of the next response, from 1
  const YKMD* RequestDesc;  // the request's descriptor
  const uint8_t* Request;   // the request's bytes (RequestLength of them)
  int32_t RequestLength;
  uint8_t* ReplyArea;       // 8192 bytes of the caller's reply buffer
  int32_t LastResponsePut;  // 1 once a response with control 1 has been put
  char QMgrName[49];        // the queue manager's name and a terminating zero
};

// Size of the caller's reply buffer and of the part handlers build in.
inline constexpr int32_t kCommandReplyBufferSize = 16384;
inline constexpr int32_t kCommandReplyAreaSize = 8192;

// "CommandServerError" message numbers.
inline constexpr uint32_t kCmdErrDeadLetterNameNotInquired = 3707;
inline constexpr uint32_t kCmdErrDeadLetterUnknownObject = 3708;
inline constexpr uint32_t kCmdErrDeadLetterPutFailed = 3709;
inline constexpr uint32_t kCmdErrReplyCloseFailed = 3710;
inline constexpr uint32_t kCmdErrNameListNotDeleted = 3711;
inline constexpr uint32_t kCmdErrOther = 3713;

// Codes given to pcmHandleReasonCodeError.
inline constexpr uint32_t kCmdCodeDeadLetterPut = 0x20008507;
inline constexpr uint32_t kCmdCodeNameListDelete = 0x20008508;
inline constexpr uint32_t kCmdCodeReplyClose = 0x20008509;

// The form of every command handler: `request` is the request's first byte
// (its header), `requestLength` the bytes it has. The result is 0 when the
// dispatcher is to send the closing response, non-zero when the handler
// has sent its last response itself.
using pcmCommandHandler = int32_t (*)(CommandContext* context, int32_t requestLength,
                                      const void* request, int32_t* compCode, int32_t* reason);

extern "C" {

// Defines the local queue SYSTEM.ADMIN.COMMAND.QUEUE on `hconn` with every
// attribute given; an existing queue of that name counts as success (0, 0).
void pcmCreateCommandQueue(YKHCONN hconn, int32_t* compCode, int32_t* reason);

// Answers one request. `requestDesc` is the descriptor the get returned,
// `request` the `requestLength` bytes the host's buffer holds of it,
// `replyBuffer` 16384 bytes of the caller's, `qmgrName` 48 characters and a
// zero. `getCompCode` is not read; `getReason` is the get's reason (null
// reads as 0). Results are the responses, the dead-letter messages and
// "CommandServerError".
void pcmProcessMessage(YKHCONN hconn, int32_t callerWord, YKHOBJ commandQueue,
                       const YKMD* requestDesc, int32_t requestLength, const void* request,
                       void* replyBuffer, const char* qmgrName, const int32_t* getCompCode,
                       const int32_t* getReason);

// Records a failure in "CommandServerError": code 0x20008507 (a dead-letter
// put failed) with value1 2 gives 3707 / value2, with 2085 3708 / 0, else
// 3709 / value1; 0x20008508 gives 3711 / value2; 0x20008509 3710 / value2;
// any other code 3713 / the code. `ignored` is not looked at.
void pcmHandleReasonCodeError(int32_t ignored, uint32_t code, int32_t value1, int32_t value2);

// Puts `length` bytes of `buffer` (the request, or a response) to the
// dead-letter queue behind a YKDLH with `reason`; a failure is recorded in
// "CommandServerError". A dead-letter queue that is the command queue is
// not used (3709), as every copy would be read and dead-lettered again.
void pcmHandlePutError(YKHCONN hconn, CommandContext* context, int32_t length,
                       const void* buffer, int32_t reason);

// Sends a response with the context's command and next sequence number and
// at most one integer parameter (none when `parameter` is 0). A response
// that cannot be put goes to the dead-letter queue. `putReason` receives the
// put's reason, `second` 0.
void pcmSendNonDataReplyMsg(CommandContext* context, int32_t compCode, int32_t reason,
                            int32_t parameter, int32_t value, int32_t control,
                            int32_t* putReason, int32_t* second);

// The handlers of the queue and queue-manager commands.
int32_t pcmChangeQueueManager(CommandContext* context, int32_t requestLength, const void* request,
                              int32_t* compCode, int32_t* reason);
int32_t pcmInquireQueueManager(CommandContext* context, int32_t requestLength, const void* request,
                               int32_t* compCode, int32_t* reason);
int32_t pcmChangeQ(CommandContext* context, int32_t requestLength, const void* request,
                   int32_t* compCode, int32_t* reason);
int32_t pcmClearQ(CommandContext* context, int32_t requestLength, const void* request,
                  int32_t* compCode, int32_t* reason);
int32_t pcmCopyQ(CommandContext* context, int32_t requestLength, const void* request,
                 int32_t* compCode, int32_t* reason);
int32_t pcmCreateQ(CommandContext* context, int32_t requestLength, const void* request,
                   int32_t* compCode, int32_t* reason);
int32_t pcmDeleteQ(CommandContext* context, int32_t requestLength, const void* request,
                   int32_t* compCode, int32_t* reason);
int32_t pcmInquireQ(CommandContext* context, int32_t requestLength, const void* request,
                    int32_t* compCode, int32_t* reason);
int32_t pcmResetQStats(CommandContext* context, int32_t requestLength, const void* request,
                       int32_t* compCode, int32_t* reason);
int32_t pcmInquireQNames(CommandContext* context, int32_t requestLength, const void* request,
                         int32_t* compCode, int32_t* reason);
int32_t pcmPingQueueManager(CommandContext* context, int32_t requestLength, const void* request,
                            int32_t* compCode, int32_t* reason);

// The handlers of the channel commands. Definitions are read and written
// through the channel library's definition file; status comes from its
// status table (current) or sync store (saved).
int32_t pcmInquireChannelNames(CommandContext* context, int32_t requestLength, const void* request,
                               int32_t* compCode, int32_t* reason);
int32_t pcmChangeChannel(CommandContext* context, int32_t requestLength, const void* request,
                         int32_t* compCode, int32_t* reason);
int32_t pcmCopyChannel(CommandContext* context, int32_t requestLength, const void* request,
                       int32_t* compCode, int32_t* reason);
int32_t pcmCreateChannel(CommandContext* context, int32_t requestLength, const void* request,
                         int32_t* compCode, int32_t* reason);
int32_t pcmDeleteChannel(CommandContext* context, int32_t requestLength, const void* request,
                         int32_t* compCode, int32_t* reason);
int32_t pcmInquireChannel(CommandContext* context, int32_t requestLength, const void* request,
                          int32_t* compCode, int32_t* reason);
int32_t pcmResetChannel(CommandContext* context, int32_t requestLength, const void* request,
                        int32_t* compCode, int32_t* reason);
int32_t pcmStartChannel(CommandContext* context, int32_t requestLength, const void* request,
                        int32_t* compCode, int32_t* reason);
int32_t pcmStopChannel(CommandContext* context, int32_t requestLength, const void* request,
                       int32_t* compCode, int32_t* reason);
int32_t pcmResolveChannel(CommandContext* context, int32_t requestLength, const void* request,
                          int32_t* compCode, int32_t* reason);
int32_t pcmInquireChannelStatus(CommandContext* context, int32_t requestLength, const void* request,
                                int32_t* compCode, int32_t* reason);

// Whether `length` characters of `name` (at most 48) make a valid object
// name: letters, digits, ".", "/", "_" and "%", ended by blanks or (when
// `genericAllowed`) by a "*" and blanks, whose index goes to
// `starPosition`. An all-blank name is valid only when `blankAllowed`.
// Returns 1 when valid, else 0.
int32_t pcmCheckValidNameYKM(const char* name, int32_t length, int32_t blankAllowed, int32_t genericAllowed,
                             int32_t* starPosition);
// The authority check of the channel commands: one installation is one
// user, so it refuses nothing and leaves `refused` as it is.
void pcmCheckChannelCmdAut(CommandContext* context, int32_t* refused, int32_t* reason);

}  // extern "C"
