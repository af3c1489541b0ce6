// The dead-letter path: a request or response that cannot be answered or
// delivered goes to the queue manager's dead-letter queue behind a YKDLH,
// and what cannot be put there is left in "CommandServerError".
#include <algorithm>
#include <cstring>
#include <limits>

#include "lib/common/services/process_services.h"
#include "lib/yksc/cmdsrv_internal.h"
#include "yk/ykapi.h"

namespace yk::cmdsrv {
namespace {

constexpr int32_t kDeadLetterHeaderLength = sizeof(YKDLH);
// The area a dead-letter message is built in when no larger one is needed
// or can be had: the header and the first 64 bytes of the message.
constexpr int32_t kSmallAreaLength = 236;

// A password in a dead-letter copy: twelve asterisks, the width of the
// field, whatever length was given, so the copy shows neither the password
// nor how long it is.
constexpr int32_t kMaskedPasswordLength = 12;

// The bytes of a copy, written while they fit the area; counts them all.
class CopyWriter {
 public:
  CopyWriter(uint8_t* area, int64_t room) : area_(area), room_(area == nullptr ? 0 : room) {}
  void Bytes(const uint8_t* bytes, int64_t count) {
    const int64_t fits = std::clamp<int64_t>(room_ - written_, 0, count);
    if (fits > 0) std::memcpy(area_ + written_, bytes, static_cast<size_t>(fits));
    written_ += count;
  }
  void Fill(uint8_t byte, int64_t count) {
    const int64_t fits = std::clamp<int64_t>(room_ - written_, 0, count);
    if (fits > 0) std::memset(area_ + written_, byte, static_cast<size_t>(fits));
    written_ += count;
  }
  void Word(int32_t value) {
    uint8_t bytes[4];
    WriteWord(bytes, value);
    Bytes(bytes, 4);
  }
  int64_t written() const { return written_; }

 private:
  uint8_t* area_;
  int64_t room_;
  int64_t written_ = 0;
};

// A parameter with the password's id: a string, or a list of strings.
bool IsPasswordParameter(const uint8_t* parameter) {
  const int32_t type = ReadWord(parameter);
  return (type == kPcfTypeString || type == kPcfTypeStringList) && ReadWord(parameter + 8) == kParmPassword;
}

// The fixed part of a password parameter, before its text.
int32_t PasswordTextOffset(const uint8_t* parameter) {
  return ReadWord(parameter) == kPcfTypeString ? static_cast<int32_t>(sizeof(YKCFST))
                                               : static_cast<int32_t>(sizeof(YKCFSL));
}

// Copies bytes that no walk could follow: as they are, but from the first
// place that looks like a password parameter on, its fixed part, then
// asterisks to the end.
void CopyUnwalked(CopyWriter& copy, const uint8_t* bytes, int32_t length) {
  for (int32_t at = 0; at + 12 <= length; ++at) {
    if (!IsPasswordParameter(bytes + at)) continue;
    const int32_t kept = std::min(length - at, PasswordTextOffset(bytes + at));
    copy.Bytes(bytes, at + kept);
    copy.Fill('*', length - at - kept);
    return;
  }
  copy.Bytes(bytes, std::max(length, 0));
}

// Copies a message as the dead-letter queue is to get it: a PCF message
// with each password string replaced by twelve asterisks (its structure
// resized to hold them) and the strings of a password list by asterisks,
// everything else byte for byte. The walk follows the structure lengths
// while they fit the message; what it cannot follow (from the first
// structure that does not fit, or all of a message without a PCF header)
// is copied as it is but for whatever looks like a password there (see
// CopyUnwalked). Writes at most `room` bytes to `area` (none when it is
// null) and returns the length of the whole copy.
int64_t CopyMasked(const uint8_t* message, int32_t length, uint8_t* area, int64_t room) {
  CopyWriter copy(area, room);
  int32_t offset = 0;
  if (length >= static_cast<int32_t>(sizeof(YKCFH)) && ReadWord(message + 4) == sizeof(YKCFH)) {
    copy.Bytes(message, sizeof(YKCFH));
    offset = sizeof(YKCFH);
    constexpr int32_t kHeader = sizeof(YKCFST);
    while (length - offset >= 16) {
      const uint8_t* parameter = message + offset;
      const int32_t structure = ReadWord(parameter + 4);
      if (structure < 16 || structure > length - offset) break;
      if (!IsPasswordParameter(parameter)) {
        copy.Bytes(parameter, structure);
      } else if (ReadWord(parameter) == kPcfTypeString && structure >= kHeader) {
        copy.Bytes(parameter, 4);
        copy.Word(kHeader + kMaskedPasswordLength);
        copy.Bytes(parameter + 8, 8);
        copy.Word(kMaskedPasswordLength);
        copy.Fill('*', kMaskedPasswordLength);
      } else {
        const int32_t kept = std::min(structure, PasswordTextOffset(parameter));
        copy.Bytes(parameter, kept);
        copy.Fill('*', structure - kept);
      }
      offset += structure;
    }
  }
  CopyUnwalked(copy, message + offset, length - offset);
  return copy.written();
}

// The 48-character name of the dead-letter queue; false (3707 recorded)
// when it cannot be inquired.
bool InquireDeadLetterQueue(CommandContext* context, char name[48]) {
  const LpiObjectSelector qmgr = MakeSelector(context, kSelectorKindQMgr, "");
  const int32_t selector = sel::DEADQ;
  int32_t compCode = YKCC_OK, reason = YKRC_NONE;
  lpiSPIInq1(context->Hconn, &qmgr, 1, &selector, 0, nullptr, 48, name, &compCode, &reason);
  if (compCode == YKCC_FAILED) {
    pcmHandleReasonCodeError(0, kCmdCodeDeadLetterPut, YKCC_FAILED, reason);
    return false;
  }
  return true;
}

int32_t DeadLetterMaxMsgLength(CommandContext* context, const char name[48]) {
  const LpiObjectSelector queue = MakeSelector(context, kSelectorKindAnyQueue, NameField(name));
  const int32_t selector = sel::MAXMSGL;
  int32_t maxLength = 0, compCode = YKCC_OK, reason = YKRC_NONE;
  lpiSPIInq1(context->Hconn, &queue, 1, &selector, 1, &maxLength, 0, nullptr, &compCode, &reason);
  return compCode == YKCC_FAILED ? YK_MAX_MSG_LENGTH : maxLength;
}

bool NamesCommandQueue(const char name[48]) {
  char command[48];
  YKSetField(command, kCommandQueueName);
  return std::memcmp(name, command, 48) == 0;
}

// Whether a put to the dead-letter queue `name` lands on the command queue:
// the queue itself, or an alias whose base it is.
bool LeadsToCommandQueue(CommandContext* context, const char name[48]) {
  if (NamesCommandQueue(name)) return true;
  const LpiObjectSelector queue = MakeSelector(context, kSelectorKindAnyQueue, NameField(name));
  const int32_t typeSelector = sel::QTYPE;
  int32_t type = 0, compCode = YKCC_OK, reason = YKRC_NONE;
  lpiSPIInq1(context->Hconn, &queue, 1, &typeSelector, 1, &type, 0, nullptr, &compCode, &reason);
  if (compCode == YKCC_FAILED || type != kQTypeAlias) return false;
  const LpiObjectSelector alias = MakeSelector(context, kSelectorKindAlias, NameField(name));
  const int32_t baseSelector = sel::TARGQ;
  char base[48];
  lpiSPIInq1(context->Hconn, &alias, 1, &baseSelector, 0, nullptr, sizeof base, base, &compCode, &reason);
  return compCode != YKCC_FAILED && NamesCommandQueue(base);
}

void FillHeader(const CommandContext* context, bool isRequest, int32_t reason, YKDLH* header) {
  std::memcpy(header->eyeCatcher, "DLH ", 4);
  header->version = 1;
  header->reason = reason;
  std::memcpy(header->destQName, context->RequestDesc->replyToQ, 48);
  std::memcpy(header->destQMgrName, context->RequestDesc->replyToQMgr, 48);
  // The request keeps the encoding, character set and format it came with;
  // a response has those of the reply descriptor.
  const YKMD* described = isRequest ? context->RequestDesc : context->ReplyDesc;
  header->encoding = described->encoding;
  header->codedCharSetId = described->codedCharSetId;
  std::memcpy(header->format, described->format, 8);
  header->putApplType = YKAT_CONNECTED;
  int32_t pool = 0, compCode = 0, queryReason = 0;
  lpiQueryHpool(context->Hconn, &pool, &compCode, &queryReason);
  char pid[4] = {};
  uint16_t pidLength = sizeof pid;
  xcsQueryValueForSubpool(static_cast<uint32_t>(pool), xcsPID, pid, &pidLength);
  std::memset(header->putApplName, 0, sizeof header->putApplName);
  std::memcpy(header->putApplName, pid, 4);
  xcsQueryPutDateTime(header->putDate, header->putTime);
}

}  // namespace
}  // namespace yk::cmdsrv

using namespace yk;
using namespace yk::cmdsrv;

extern "C" void pcmHandleReasonCodeError(int32_t, uint32_t code, int32_t value1, int32_t value2) {
  uint32_t number = kCmdErrOther;
  int32_t insert = static_cast<int32_t>(code);
  switch (code) {
    case kCmdCodeDeadLetterPut:
      if (value1 == YKCC_FAILED) {
        number = kCmdErrDeadLetterNameNotInquired;
        insert = value2;
      } else if (value1 == YKRC_UNKNOWN_OBJECT_NAME) {
        number = kCmdErrDeadLetterUnknownObject;
        insert = 0;
      } else {
        number = kCmdErrDeadLetterPutFailed;
        insert = value1;
      }
      break;
    case kCmdCodeNameListDelete:
      number = kCmdErrNameListNotDeleted;
      insert = value2;
      break;
    case kCmdCodeReplyClose:
      number = kCmdErrReplyCloseFailed;
      insert = value2;
      break;
    default:
      break;
  }
  RecordCommandServerError(number, insert);
}

extern "C" void pcmHandlePutError(YKHCONN hconn, CommandContext* context, int32_t length,
                                  const void* buffer, int32_t reason) {
  FunctionTrace trace(kFnHandlePutError, &reason);
  if (context == nullptr) return;
  if (buffer == nullptr || length < 0) length = 0;
  char deadLetterQueue[48];
  if (!InquireDeadLetterQueue(context, deadLetterQueue)) return;
  if (std::all_of(deadLetterQueue, deadLetterQueue + 48, [](char c) { return c == ' '; })) {
    // No dead-letter queue: recorded as a put that found no such queue,
    // without the put, whose unknown-object event would name a blank queue
    // that nobody asked for.
    pcmHandleReasonCodeError(0, kCmdCodeDeadLetterPut, reason, YKRC_UNKNOWN_OBJECT_NAME);
    return;
  }
  if (LeadsToCommandQueue(context, deadLetterQueue)) {
    // Every copy put there would be got and dead-lettered again, without end.
    RecordCommandServerError(kCmdErrDeadLetterPutFailed, reason);
    return;
  }
  const int32_t maxLength = DeadLetterMaxMsgLength(context, deadLetterQueue);

  const auto* message = static_cast<const uint8_t*>(buffer);
  const int64_t wanted = CopyMasked(message, length, nullptr, 0) + kDeadLetterHeaderLength;
  const bool large = wanted > kSmallAreaLength && wanted <= std::numeric_limits<int32_t>::max();
  ServiceMemory allocated(kFnHandlePutError, large ? wanted : 0);
  uint8_t small[kSmallAreaLength] = {};
  uint8_t* area = allocated.get() != nullptr ? allocated.get() : small;
  const int32_t areaLength = allocated.get() != nullptr ? static_cast<int32_t>(wanted) : kSmallAreaLength;

  YKDLH header{};
  FillHeader(context, buffer == context->Request, reason, &header);
  std::memcpy(area, &header, sizeof header);
  const int64_t copied =
      CopyMasked(message, length, area + kDeadLetterHeaderLength, areaLength - kDeadLetterHeaderLength);

  // The reply descriptor stays as it is for the responses still to come.
  YKMD descriptor = *context->ReplyDesc;
  std::memcpy(descriptor.format, YKFMT_DEAD_LETTER_HEADER, 8);
  SetResponseMessageId(context->RequestDesc, &descriptor);
  YKPMO options = *context->PutOptions;
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, deadLetterQueue, 48);
  const int32_t putLength =
      static_cast<int32_t>(std::min<int64_t>({maxLength, areaLength, kDeadLetterHeaderLength + copied}));
  int32_t compCode = YKCC_OK, putReason = YKRC_NONE;
  YKPUT1(hconn, &od, &descriptor, &options, std::max(putLength, 0), area, &compCode, &putReason);
  if (compCode == YKCC_FAILED) pcmHandleReasonCodeError(0, kCmdCodeDeadLetterPut, reason, putReason);
}
