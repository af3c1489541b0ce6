// The response senders, the first-failure answer and "CommandServerError".
#include <algorithm>
#include <cstring>

#include "lib/common/services/first_failure.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/os/registry.h"
#include "lib/yksc/cmdsrv_internal.h"
#include "yk/ykapi.h"

namespace yk::cmdsrv {
namespace {

// The largest such response is a header and one integer parameter.
constexpr int32_t kNonDataResponseLength = sizeof(YKCFH) + sizeof(YKCFIN);
// The longest string a one-string response carries.
constexpr int32_t kLongestResponseString = 48;

int32_t RoundUp4(int32_t length) { return (length + 3) & ~3; }

// Puts a response built by a sender; one that cannot be put goes to the
// dead-letter queue. A warning (such as 2049 for a copied priority above
// 9) still delivered the response, so only a failure is dead-lettered.
int32_t PutSenderResponse(CommandContext* context, int32_t length, const uint8_t* response) {
  // The reason is returned for warnings as well, so a nonzero result does not by itself mean that
  // the response was lost.
  int32_t compCode = YKCC_OK, reason = YKRC_NONE;
  SendReplyMsg(context, length, response, &compCode, &reason);
  if (compCode == YKCC_FAILED) pcmHandlePutError(context->Hconn, context, length, response, reason);
  return reason;
}

}  // namespace

// Runs before every put, because the same descriptor serves all responses of a context. The id of
// an earlier response must not stay in it.
void SetResponseMessageId(const YKMD* request, YKMD* descriptor) {
  if (request->report & YKRO_PASS_MSG_ID)
    std::memcpy(descriptor->msgId, request->msgId, YK_MSG_ID_LENGTH);
  else
    std::memset(descriptor->msgId, 0, YK_MSG_ID_LENGTH);
}

// Keeps the pointer and not the value: the destructor reads the reason as it stands when the
// function returns. The variable must therefore outlive the trace, which is why local ones are
// declared before it.
FunctionTrace::FunctionTrace(uint16_t function, const int32_t* reason) : function_(function), reason_(reason) {
  xtr_FNC_entry(kComponent, function_, 0, __FILE__);
}

FunctionTrace::~FunctionTrace() {
  xtr_fnc_retcode(kComponent, function_, reason_ != nullptr ? static_cast<uint32_t>(*reason_) : 0);
}

// A size that is not positive or is above INT32_MAX, or a failed allocation, leaves the object
// without memory and reports nothing. Callers must check for that before using it.
ServiceMemory::ServiceMemory(uint32_t probe, int64_t size) {
  if (size <= 0 || size > INT32_MAX) return;
  void* memory = nullptr;
  if (xcsGetMem(kComponent, probe, static_cast<uint32_t>(size), 0, &memory) == 0)
    data_ = static_cast<uint8_t*>(memory);
}

ServiceMemory::~ServiceMemory() {
  if (data_ != nullptr) xcsFreeMem(kComponent, data_);
}

// Writes the header alone, and its length field covers only the header. The sender must append as
// many parameters as `parameterCount` says.
void WriteResponseHeader(uint8_t* at, int32_t command, int32_t sequence, int32_t control,
                         int32_t compCode, int32_t reason, int32_t parameterCount) {
  const YKCFH header{kPcfTypeResponse, sizeof(YKCFH), 1, command, sequence,
                     control,          compCode,      reason, parameterCount};
  std::memcpy(at, &header, sizeof header);
}

// Puts one response on the reply queue and notes when the last one has gone out. It does nothing
// about a failed put, which is left to the caller.
void SendReplyMsg(CommandContext* context, int32_t length, const uint8_t* buffer, int32_t* compCode,
                  int32_t* reason) {
  FunctionTrace trace(kFnSendReplyMsg, reason);
  SetResponseMessageId(context->RequestDesc, context->ReplyDesc);
  YKPUT(context->Hconn, context->ReplyQueue, context->ReplyDesc, context->PutOptions, length, buffer,
        compCode, reason);
  // A control of 1 marks the last response. A put with a warning counts as sent, and a buffer
  // shorter than a header is not looked into.
  if (*compCode != YKCC_FAILED && length >= static_cast<int32_t>(sizeof(YKCFH)) &&
      ReadWord(buffer + offsetof(YKCFH, control)) == 1)
    context->LastResponsePut = 1;
}

// Sends a failure with control 0, so it never counts as the last response. The outcome of the put
// is dropped, as callers go on in the same way either way.
void Respond(CommandContext* context, int32_t reason, int32_t parameter, int32_t value) {
  int32_t putReason = 0, second = 0;
  pcmSendNonDataReplyMsg(context, YKCC_FAILED, reason, parameter, value, 0, &putReason, &second);
}

// The response with one string parameter (pcmSendNonDataReplyMsgString).
void RespondString(CommandContext* context, int32_t compCode, int32_t reason, int32_t parameter,
                   int32_t length, const char* text, int32_t control) {
  int32_t putReason = 0;
  FunctionTrace trace(kFnSendNonDataReplyMsgString, &putReason);
  // A negative length becomes 0, which sends the header alone, and a text longer than 48 bytes is
  // cut.
  length = std::clamp(length, 0, kLongestResponseString);
  const bool withString = parameter != 0 && length != 0;
  // The zeros also serve as padding. The room is enough after rounding because 48 is itself a
  // multiple of 4.
  uint8_t response[sizeof(YKCFH) + sizeof(YKCFST) + kLongestResponseString] = {};
  WriteResponseHeader(response, context->Command, context->NextSequence++, control, compCode, reason,
                      withString ? 1 : 0);
  int32_t total = sizeof(YKCFH);
  if (withString) {
    // The structure length is rounded but the string length is not: a 5-byte text takes 8 bytes
    // and is still given as 5.
    const YKCFST string{kPcfTypeString, static_cast<int32_t>(sizeof(YKCFST)) + RoundUp4(length), parameter, 0,
                        length};
    std::memcpy(response + total, &string, sizeof string);
    std::memcpy(response + total + sizeof string, text, static_cast<size_t>(length));
    total += string.strucLength;
  }
  putReason = PutSenderResponse(context, total, response);
}

// Records the failure first, then answers with the function in the upper 16 bits and the probe in
// the lower. Function 3 with probe 5 gives 3 * 65536 + 5 = 196613.
void InternalFailure(CommandContext* context, uint16_t function, uint32_t probe) {
  MessageInserts inserts{{'X', 'M', 'S', 'A'}, 0, 0, nullptr, nullptr, nullptr};
  xcsPXRD(kComponent, function, probe, 0, inserts, nullptr, 0, 0);
  Respond(context, YKRC_UNEXPECTED_ERROR, kParmErrorIdentifier,
          static_cast<int32_t>(function) * 65536 + static_cast<int32_t>(probe));
}

// Stores the number and then the insert as 8 bytes in the machine's own byte order. If the key
// cannot be opened, nothing is stored and the caller is not told.
void RecordCommandServerError(uint32_t number, int32_t insert) {
  uint8_t value[8];
  std::memcpy(value, &number, 4);
  std::memcpy(value + 4, &insert, 4);
  yk::os::RegistryKey key = yk::os::RegistryKey::Open(yk::os::kProductKey, yk::os::RegAccess::ReadWrite);
  if (key) key.SetBinary("CommandServerError", std::string_view(reinterpret_cast<const char*>(value), 8));
}

// Sets the general failure codes; the detail has gone out in responses before. It returns 0 so
// that a command can end with `return Failed(...)`.
int32_t Failed(int32_t* compCode, int32_t* reason) {
  *compCode = YKCC_FAILED;
  *reason = kRcCommandFailed;
  return 0;
}

LpiObjectSelector MakeSelector(const CommandContext* context, uint32_t kind, std::string_view name) {
  LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = kind;
  // Cuts the name at its first zero byte or at the field size. If there is no zero byte, `find`
  // gives the largest value, so the field size wins, and `substr` stops at the end of a shorter
  // name.
  name = name.substr(0, std::min(name.find('\0'), sizeof selector.name));
  std::memset(selector.name, ' ', sizeof selector.name);
  std::memcpy(selector.name, name.data(), name.size());
  // The user id of the request goes along in the selector's reserved bytes.
  std::memcpy(selector.reserved, context->RequestDesc->userId, sizeof selector.reserved);
  return selector;
}

// Only the first byte is a blank; the other 47 are zero.
const char kNoLikeName[48] = {' '};

}  // namespace yk::cmdsrv

using namespace yk;
using namespace yk::cmdsrv;

// A parameter of 0 sends the header alone. `putReason` and `second` may be null, and with a null
// context neither is set.
extern "C" void pcmSendNonDataReplyMsg(CommandContext* context, int32_t compCode, int32_t reason,
                                       int32_t parameter, int32_t value, int32_t control,
                                       int32_t* putReason, int32_t* second) {
  int32_t traced = 0;
  FunctionTrace trace(kFnSendNonDataReplyMsg, &traced);
  if (context == nullptr) return;
  uint8_t response[kNonDataResponseLength] = {};
  // The sequence number is used up here, whether or not the put succeeds.
  WriteResponseHeader(response, context->Command, context->NextSequence++, control, compCode, reason,
                      parameter != 0 ? 1 : 0);
  int32_t length = sizeof(YKCFH);
  if (parameter != 0) {
    const YKCFIN integer{kPcfTypeInteger, sizeof(YKCFIN), parameter, value};
    std::memcpy(response + length, &integer, sizeof integer);
    length += sizeof integer;
  }
  traced = PutSenderResponse(context, length, response);
  if (putReason != nullptr) *putReason = traced;
  if (second != nullptr) *second = 0;
}
