// What the parts of the command server share inside libykcmdsrv: the trace
// of its operations, reading and writing PCF words in byte buffers, the
// response senders, the parameter walk of a request, the packing of
// inquiry values and the administration calls' object selector.
//
// A request's bytes are outside input and may sit at any alignment, so
// every word of it is read with ReadWord from a position the caller has
// checked lies inside the request. Nothing here throws; failures are
// answered as responses and end as completion code 2 with reason 3008.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "yk/ykcmdsrv.h"
#include "yk/ykobjects.h"
#include "yk/ykqi.h"

namespace yk::cmdsrv {

// Trace function numbers of component 19.
enum Function : uint16_t {
  kFnHandlePutError = 2,
  kFnProcessMessage = 3,
  kFnUnpackMsgParms = 5,
  kFnBuildMsgParms = 6,
  kFnChangeQueueManager = 7,
  kFnInquireQueueManager = 8,
  kFnChangeQ = 14,
  kFnClearQ = 15,
  kFnCopyQ = 16,
  kFnCreateQ = 17,
  kFnDeleteQ = 18,
  kFnInquireQ = 19,
  kFnResetQStats = 23,
  kFnInquireQNames = 24,
  kFnInquireChannelNames = 26,
  kFnChangeChannel = 27,
  kFnCopyChannel = 28,
  kFnCreateChannel = 29,
  kFnDeleteChannel = 30,
  kFnInquireChannel = 31,
  kFnPingQueueManager = 32,
  kFnResetChannel = 33,
  kFnStartChannel = 34,
  kFnStopChannel = 35,
  kFnUnpackIntList = 38,
  kFnSendNonDataReplyMsg = 40,
  kFnProcessChannelCommand = 42,
  kFnChlDefUpd = 43,
  kFnMapChannelReason = 44,
  kFnCheckChannelCmdAut = 45,
  kFnResolveChannel = 46,
  kFnCheckQualifiedName = 47,
  kFnSendReplyMsg = 48,
  kFnInquireChannelStatus = 52,
  kFnCreateCommandQueue = 53,
  kFnSendNonDataReplyMsgString = 56,
};

inline constexpr uint16_t kComponent = 19;

// Reasons of the command server's own checks.
enum CommandReason : int32_t {
  kRcCommandFailed = 3008,     // closing reason of every failed request
  kRcParameterMissing = 3019,  // fewer parameters than the command takes
  kRcTooManyParameters = 3020,
  kRcStructureLength = 3016,   // a length that does not fit the bytes
  kRcIntegerLength = 3009,
  kRcStringLength = 3010,
  kRcStringTooLong = 3011,     // string length 0 or above its maximum
  kRcForceValue = 3012,
  kRcIntegerNotAllowed = 3014,
  kRcStringNotAllowed = 3015,
  kRcParameterType = 3013,
  kRcIntegerRepeated = 3017,
  kRcStringRepeated = 3018,
  kRcQueueType = 3022,
  kRcReplaceValue = 3025,
  kRcListValueRepeated = 3026,
  kRcListCount = 3027,
  kRcListLength = 3028,
  kRcParameterOrder = 3035,
  kRcPurgeValue = 3046,
  kRcListParameterId = 3047,
  kRcUnknownCommand = 3007,
};

// Parameter ids of the requests and responses.
enum ParameterId : int32_t {
  kParmCodedCharSet = 2,
  kParmQueueType = 20,
  kParmHighQDepth = 36,
  kParmTimeSinceReset = 35,
  kParmMsgEnqCount = 37,
  kParmMsgDeqCount = 38,
  kParmQMgrAttrs = 1001,
  kParmQAttrs = 1002,
  kParmForce = 1005,
  kParmReplace = 1006,
  kParmPurge = 1007,
  kParmAll = 1009,
  kParmInError = 1012,
  kParmErrorIdentifier = 1013,
  kParmSelectorInError = 1014,
  kParmCommandInError = 1021,
  kParmQName = 2016,
  kParmFromQName = 3001,
  kParmToQName = 3002,
  kParmQNames = 3011,
  kParmPassword = 3518,
};

inline constexpr char kCommandQueueName[] = "SYSTEM.ADMIN.COMMAND.QUEUE";

// Writes the entry line of a traced operation at construction and its exit
// line with the reason `*reason` holds then (0 when no pointer is given).
class FunctionTrace {
 public:
  FunctionTrace(uint16_t function, const int32_t* reason);
  ~FunctionTrace();
  FunctionTrace(const FunctionTrace&) = delete;
  FunctionTrace& operator=(const FunctionTrace&) = delete;

 private:
  uint16_t function_;
  const int32_t* reason_;
};

// Memory from the common services' memory service (component 19), freed
// when the object goes. get() is null when none was obtained.
class ServiceMemory {
 public:
  ServiceMemory(uint32_t probe, int64_t size);
  ~ServiceMemory();
  ServiceMemory(const ServiceMemory&) = delete;
  ServiceMemory& operator=(const ServiceMemory&) = delete;
  uint8_t* get() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
};

inline int32_t ReadWord(const uint8_t* at) {
  int32_t value;
  std::memcpy(&value, at, 4);
  return value;
}
inline void WriteWord(uint8_t* at, int32_t value) { std::memcpy(at, &value, 4); }

// Fills a 36-byte response header.
void WriteResponseHeader(uint8_t* at, int32_t command, int32_t sequence, int32_t control,
                         int32_t compCode, int32_t reason, int32_t parameterCount);

// ---- Responses and failures (replies.cc) -----------------------------------

// A response with no parameter, or one integer parameter when `parameter`
// is not 0, with control 0 (more follow) unless `control` is given.
void Respond(CommandContext* context, int32_t reason, int32_t parameter = 0, int32_t value = 0);
// A response (2, `reason`) with one string parameter of `length` bytes.
void RespondString(CommandContext* context, int32_t compCode, int32_t reason, int32_t parameter,
                   int32_t length, const char* text, int32_t control);
// Sets a response's (or dead-letter copy's) message id: the request's when
// its report options ask for it (0x80), else zeros so that the queue
// manager makes a new one.
void SetResponseMessageId(const YKMD* request, YKMD* descriptor);
// Puts one prepared response (its control word at offset 20) on the reply-to
// queue, its message id set by the request's report options. Notes in the
// context when a response with control 1 has been put.
void SendReplyMsg(CommandContext* context, int32_t length, const uint8_t* buffer,
                  int32_t* compCode, int32_t* reason);
// An internal consistency failure of `function` at `probe`: a first-failure
// record and the response (2, 2195, 1013 = function x 65536 + probe).
void InternalFailure(CommandContext* context, uint16_t function, uint32_t probe);
// Writes "CommandServerError".
void RecordCommandServerError(uint32_t number, int32_t insert);
// Sets the handler's outputs to (2, 3008) and gives the dispatcher's
// "send the closing response" result.
int32_t Failed(int32_t* compCode, int32_t* reason);

// ---- Request parameters (parameters.cc) ------------------------------------

// Where the walk of a request stands: the next parameter and the bytes left
// of the request from there.
struct ParameterCursor {
  const uint8_t* at;
  int32_t remaining;
};
// The cursor at the first parameter of a request of `requestLength` bytes
// (at least 36: the dispatcher checked it).
ParameterCursor FirstParameter(const void* request, int32_t requestLength);
// The request header's parameter count.
int32_t ParameterCount(const void* request);

// The ids a walk accepts, with each string id's greatest length (0 for
// integer ids).
struct AllowedParameters {
  const int32_t* ids;
  const int32_t* maxLengths;
  int32_t count;
};

// What a walk accepted, in the order of the message. Force and replace are
// kept apart and not entered among the ids.
struct UnpackedParameters {
  static constexpr int32_t kMaxIds = 40;
  static constexpr int32_t kMaxInts = 40;
  static constexpr int32_t kMaxText = 1540;
  int32_t intCapacity = kMaxInts;   // the caller's room, at most kMaxInts
  int32_t textCapacity = kMaxText;  // at most kMaxText
  int32_t idCount = 0;
  int32_t ids[kMaxIds] = {};
  int32_t intCount = 0;
  int32_t ints[kMaxInts] = {};
  int32_t textUsed = 0;
  char text[kMaxText] = {};
  int32_t force = 0;    // the force value given, 0 when none
  int32_t replace = 0;  // the replace value given
};

// Walks `toRead` parameters from the cursor against `allowed` (force 1005
// and replace 1006 taken when allowed) and appends what it accepts. Each
// faulty parameter is answered by its own response; a length that makes the
// rest of the request unreadable ends the walk. False (outputs (2, 3008))
// after any fault.
bool UnpackMsgParms(CommandContext* context, int32_t toRead, ParameterCursor* cursor,
                    const AllowedParameters& allowed, bool forceAllowed, bool replaceAllowed,
                    UnpackedParameters* out, int32_t* compCode, int32_t* reason);

// Reads one integer list with id `expectedId` into `list` (room for
// `allowedCount` values): the whole allowed list when it holds only
// `allValue`, else its values after each was checked against `allowed`.
// False (outputs (2, 3008)) after any fault, each answered by a response.
bool UnpackIntList(CommandContext* context, ParameterCursor* cursor, int32_t allValue,
                   int32_t expectedId, int32_t allowedCount, const int32_t* allowed,
                   int32_t* count, int32_t* list, int32_t* compCode, int32_t* reason);

// Writes, for each of `valueCount` values packed one after the other in
// `values` (value i has id valueIds[i] and takes widths[i] bytes, or
// ValueWidth of its id when `widths` is null; id 0 is never written), a YKCFST
// (ids above 2000) or YKCFIN for those ids that are among `wanted`, at
// `*length` bytes into `area` of `capacity` bytes; `*length` grows and
// `*parameterCount` receives the number written. False when the area is
// too small (nothing past it is written).
bool BuildMsgParms(int32_t valueCount, const int32_t* valueIds, int32_t wantedCount,
                   const int32_t* wanted, const uint8_t* values, int32_t* parameterCount,
                   int32_t* length, uint8_t* area, int32_t capacity, const int32_t* widths = nullptr);

// Completes and puts the one response of a name inquiry: `count` strings
// of `stringLength` stand in `area` behind the header and the YKCFSL that
// this writes (control 1, the response codes given, one parameter). The
// handler's result; a failed put is answered.
int32_t PutNameListResponse(CommandContext* context, uint8_t* area, int32_t parameter, int32_t count,
                            int32_t stringLength, int32_t responseCode, int32_t responseReason, int32_t* compCode,
                            int32_t* reason);

// ---- Administration calls ---------------------------------------------------

// An object selector of `kind` for `name` (at most 48 characters, up to a
// NUL, blank-padded) carrying the requester's user id.
LpiObjectSelector MakeSelector(const CommandContext* context, uint32_t kind, std::string_view name);
// A 48-character name field as a selector name.
inline std::string_view NameField(const char* field) { return std::string_view(field, 48); }

// ---- Shared steps of the handlers (queue_commands.cc) ----------------------

// The ids of an attribute set with their greatest lengths, as a walk takes
// them.
struct AllowedSet {
  static constexpr int32_t kMaxIds = 40;
  int32_t ids[kMaxIds] = {};
  int32_t maxLengths[kMaxIds] = {};
  int32_t count = 0;
  explicit AllowedSet(std::span<const int32_t> set);
  // With the text widths of `width` instead of the queue attributes'.
  AllowedSet(std::span<const int32_t> set, int32_t (*width)(int32_t));
  AllowedParameters view() const { return {ids, maxLengths, count}; }
};

// The request's parameter count within [lower, upper]; else the response
// 3019 or 3020 and (2, 3008).
bool CheckParameterCount(CommandContext* context, int32_t count, int32_t lower, int32_t upper,
                         int32_t* compCode, int32_t* reason);
// No bytes of the request are left past the parameters read; else the
// response 3016 and (2, 3008).
bool NoBytesLeft(CommandContext* context, const ParameterCursor& cursor, int32_t* compCode,
                 int32_t* reason);
// Answers the outcome of an administration call: a failure with 4005 or
// 2068 by one response per refused attribute (`errors` parallel to
// `selectors`), any other failure by (2, reason); a warning is kept for the
// closing response. Gives the handler's result.
int32_t AnswerAdministration(CommandContext* context, uint16_t function, int32_t callCode,
                             int32_t callReason, const int32_t* errors, const int32_t* selectors,
                             int32_t selectorCount, int32_t* compCode, int32_t* reason);
// The like-object name that names nothing: one blank followed by zeros.
extern const char kNoLikeName[48];

}  // namespace yk::cmdsrv

extern "C" {
// The PCF reason of a channel-library code; `parameter` and `value` receive
// 1013 and the code for a code the map does not know, else 0 and 0.
int32_t pcmMapChannelReason(uint32_t code, int32_t* parameter, int32_t* value);
// Accepts every name (qualified names are not checked). Returns 1.
int32_t pcmCheckQualifiedName(const char* name, int32_t length, int32_t flag);
// Writes the definition `channelName` of `channelType` for Create (23),
// Change (21) or Copy (22) Channel: the base definition `baseName` (or the
// built-in one for a default channel created from nothing) with the
// attributes applied in order, each checked. Every failure is answered;
// the outputs are (2, 3008) after any, else (0, 0).
void pcmChlDefUpd(CommandContext* context, int32_t command, int32_t replace, const char* baseName,
                  const char* channelName, int32_t channelType, int32_t attributeCount, const int32_t* selectors,
                  int32_t integerCount, const int32_t* integers, int32_t textLength, const char* text,
                  int32_t* compCode, int32_t* reason);
}  // extern "C"
