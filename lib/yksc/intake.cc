// The intake of the command server: the command queue's definition, and
// the checks and dispatch of one request with its reply context.
#include <cstring>
#include <span>

#include "lib/yksc/attribute_sets.h"
#include "lib/yksc/cmdsrv_internal.h"
#include "yk/ykapi.h"

namespace yk::cmdsrv {
namespace {

// Carries one request from its message descriptor to its closing response, and defines the queue
// the requests arrive on. pcmProcessMessage builds the reply's descriptor, put options and object
// from the request, lends them to a context, opens the reply queue, checks the request and
// dispatches it. A message that is not a request, or whose reply queue cannot be opened, is passed
// to pcmHandlePutError instead. Otherwise the handler's result and completion code, together with
// the context's LastResponsePut, decide whether a closing response is still due before the queue
// is closed.
constexpr int32_t kNativeEncoding = YKENC_NATIVE;
constexpr uint32_t kReplyOpenOptions = YKOO_OUTPUT | YKOO_SET_IDENTITY_CONTEXT | YKOO_IGNORED_1000;
// The identity context is requested both at open and at put, since the reply descriptor carries
// the requester's user, accounting token and identity data.
constexpr uint32_t kReplyPutOptions = YKPMO_NO_SYNCPOINT | YKPMO_SET_IDENTITY_CONTEXT;

// The command queue's attributes, each given, in the order of the local
// queue set.
struct CommandQueueAttributes {
  // The values are matched to kLocalQueueSet by position alone, so a change to that set has to be
  // repeated here and in the count of 25 passed by pcmCreateCommandQueue. The text attributes are
  // all blank.
  int32_t integers[25] = {0, 0, 0, 0, 5000, kMaxMsgLength, 0, 1, 2, 0, 0, 999999999, 0,
                          0, 1, 1, 0, 80, 40, 1, 0, 0, 999999999, 0, 1};
  char text[272];
  CommandQueueAttributes() { std::memset(text, ' ', sizeof text); }
};

YKMD MakeReplyDescriptor(const YKMD& request) {
  YKMD reply{};
  std::memcpy(reply.eyeCatcher, "MD  ", 4);
  reply.version = 1;
  reply.msgType = YKMT_REPLY;
  reply.expiry = YKEI_UNLIMITED;
  reply.encoding = kNativeEncoding;
  std::memcpy(reply.format, YKFMT_ADMIN, 8);
  reply.priority = request.priority;
  reply.persistence = request.persistence;
  // Lets the requester match the reply to its request. With YKRO_PASS_CORREL_ID set in the report
  // options the request's correlation identifier is returned; otherwise its message identifier
  // becomes the reply's correlation identifier.
  const uint8_t* correl = (request.report & YKRO_PASS_CORREL_ID) ? request.correlId : request.msgId;
  std::memcpy(reply.correlId, correl, YK_MSG_ID_LENGTH);
  std::memcpy(reply.userId, request.userId, sizeof reply.userId);
  std::memcpy(reply.accountingToken, request.accountingToken, sizeof reply.accountingToken);
  std::memcpy(reply.applIdentityData, request.applIdentityData, sizeof reply.applIdentityData);
  return reply;
}

YKPMO MakeReplyPutOptions(YKHOBJ commandQueue) {
  YKPMO options{};
  std::memcpy(options.eyeCatcher, "PMO ", 4);
  options.version = 1;
  options.options = kReplyPutOptions;
  options.reserved[0] = -1;            // time-out
  options.reserved[1] = commandQueue;  // context
  return options;
}

YKOD MakeReplyObject(const YKMD& request) {
  YKOD od{};
  std::memcpy(od.eyeCatcher, "OD  ", 4);
  od.version = 1;
  od.objectType = YKOT_Q;
  std::memcpy(od.objectName, request.replyToQ, 48);
  std::memcpy(od.objectQMgrName, request.replyToQMgr, 48);
  YKSetField(od.dynamicQName, "ZYK.*");
  std::memcpy(od.alternateUserId, request.userId, sizeof od.alternateUserId);
  return od;
}

bool IsBlank(const char* field, size_t width) {
  for (size_t i = 0; i < width; ++i)
    if (field[i] != ' ') return false;
  return true;
}

// Pairs a command code with its handler. The handlers share one signature, so a new command needs
// only a new row in the right table.
struct Route {
  int32_t command;
  pcmCommandHandler handler;
};

// Runs the handler of the context's command among `routes` into `*result`;
// false when none of them serves it.
bool RunRoute(std::span<const Route> routes, CommandContext* context, int32_t length, const uint8_t* request,
              int32_t* compCode, int32_t* reason, int32_t* result) {
  // The return value says whether a handler was found, not whether it succeeded; its own outcome
  // is in result, compCode and reason. When no row matches, result is not written.
  for (const Route& route : routes) {
    if (route.command != context->Command) continue;
    *result = route.handler(context, length, request, compCode, reason);
    return true;
  }
  return false;
}

// The channel half of the dispatch: the channel commands, and 3007 for a
// command nobody serves.
int32_t ProcessChannelCommand(CommandContext* context, int32_t length, const uint8_t* request, int32_t* compCode,
                              int32_t* reason) {
  FunctionTrace trace(kFnProcessChannelCommand, reason);
  static constexpr Route kRoutes[] = {
      {20, pcmInquireChannelNames}, {21, pcmChangeChannel}, {22, pcmCopyChannel},  {23, pcmCreateChannel},
      {24, pcmDeleteChannel},       {25, pcmInquireChannel}, {27, pcmResetChannel}, {28, pcmStartChannel},
      {29, pcmStopChannel},         {39, pcmResolveChannel}, {42, pcmInquireChannelStatus},
  };
  int32_t result = 0;
  if (RunRoute(kRoutes, context, length, request, compCode, reason, &result)) return result;
  // Sends the unknown command code back with the error, so that the requester sees which command
  // was refused.
  Respond(context, kRcUnknownCommand, kParmCommandInError, context->Command);
  return Failed(compCode, reason);
}

// Searches its own table first and hands a command it does not find to the channel table. A code
// must therefore appear in one table only, or the row here would hide the other.
int32_t Dispatch(CommandContext* context, int32_t length, const uint8_t* request, int32_t* compCode,
                 int32_t* reason) {
  static constexpr Route kRoutes[] = {
      {1, pcmChangeQueueManager}, {2, pcmInquireQueueManager}, {8, pcmChangeQ},   {9, pcmClearQ},
      {10, pcmCopyQ},             {11, pcmCreateQ},            {12, pcmDeleteQ},  {13, pcmInquireQ},
      {17, pcmResetQStats},       {18, pcmInquireQNames},      {40, pcmPingQueueManager},
  };
  int32_t result = 0;
  if (RunRoute(kRoutes, context, length, request, compCode, reason, &result)) return result;
  return ProcessChannelCommand(context, length, request, compCode, reason);
}

// The checks of step order: the first that fails gives the request's reason;
// 0 when every check holds.
int32_t CheckRequest(CommandContext* context, const YKMD& md, int32_t length, const uint8_t* request,
                     int32_t getReason, int32_t ccsidCompCode, int32_t ccsidReason, int32_t qmgrCcsid) {
  // The descriptor and the outcome of the get are judged first, and the request's bytes are read
  // only after the length check further down. The order also decides which reason is reported when
  // several checks would fail.
  if (IsBlank(md.userId, sizeof md.userId)) return YKRC_NOT_AUTHORIZED;
  // Must come before the comparison of character sets, which would otherwise use a queue manager
  // value that was never obtained.
  if (ccsidCompCode == YKCC_FAILED) return ccsidReason;
  // Truncation has a reason of its own, so it is picked out before the next line passes other get
  // reasons through unchanged.
  if (getReason == YKRC_TRUNCATED_MSG_ACCEPTED) return 3048;
  if (getReason != YKRC_NONE) return getReason;
  if (std::memcmp(md.format, YKFMT_ADMIN, 8) != 0) return 3023;
  if (md.encoding != kNativeEncoding) return 3050;
  if (md.codedCharSetId != qmgrCcsid) {
    // Answered here rather than by the reason alone, because the response also carries the
    // character set the queue manager expects.
    Respond(context, 3049, kParmCodedCharSet, qmgrCcsid);
    return kRcCommandFailed;
  }
  if (length < static_cast<int32_t>(sizeof(YKCFH))) return kRcStructureLength;
  YKCFH header;
  // Copied into a local header, so the request buffer needs no particular alignment. The length
  // check above guarantees the bytes are there.
  std::memcpy(&header, request, sizeof header);
  if (header.strucLength != static_cast<int32_t>(sizeof(YKCFH))) return 3002;
  if (header.type != kPcfTypeCommand) return 3001;
  if (header.version != 1) return 3003;
  // Together with the control check below, this limits a command to a single message that is both
  // the first and the last of its sequence.
  if (header.msgSeqNumber != 1) return 3004;
  if (header.control != 1) return 3005;
  // Zero parameters pass here; each handler sets its own limits.
  if (header.parameterCount < 0) return 3006;
  return YKRC_NONE;
}

}  // namespace
}  // namespace yk::cmdsrv

using namespace yk;
using namespace yk::cmdsrv;

extern "C" void pcmCreateCommandQueue(YKHCONN hconn, int32_t* compCode, int32_t* reason) {
  // Local codes are used because the caller may pass null for either result, while the trace needs
  // a valid reason to point to.
  int32_t cc = YKCC_OK, rc = YKRC_NONE;
  FunctionTrace trace(kFnCreateCommandQueue, &rc);
  LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = kSelectorKindLocal;
  YKSetField(selector.name, kCommandQueueName);
  std::memset(selector.reserved, ' ', sizeof selector.reserved);
  const CommandQueueAttributes attributes;
  int32_t errors[kLocalQueueSet.size()] = {};
  lpiSPIDefine(hconn, 0, &selector, selector.name, static_cast<int32_t>(kLocalQueueSet.size()),
               kLocalQueueSet.data(), 25, attributes.integers, sizeof attributes.text, attributes.text, errors,
               &cc, &rc);
  // A queue that is already there counts as success, so the function can be called again without
  // the caller having to look first.
  if (rc == YKRCCF_OBJECT_ALREADY_EXISTS) cc = rc = 0;
  if (compCode != nullptr) *compCode = cc;
  if (reason != nullptr) *reason = rc;
}

extern "C" void pcmProcessMessage(YKHCONN hconn, int32_t callerWord, YKHOBJ commandQueue,
                                  const YKMD* requestDesc, int32_t requestLength, const void* request,
                                  void* replyBuffer, const char* qmgrName, const int32_t*,
                                  const int32_t* getReason) {
  // The function returns nothing, so these codes reach the requester only through the responses.
  int32_t compCode = YKCC_OK, reason = YKRC_NONE;
  FunctionTrace trace(kFnProcessMessage, &reason);
  // Runs before the parameter checks, so even a call that returns at once leaves zero codes
  // recorded.
  RecordCommandServerError(0, 0);
  if (requestDesc == nullptr || replyBuffer == nullptr) return;
  // A missing request is treated as one of length 0. The length tests before the command is read
  // and in CheckRequest then keep the null pointer from being followed.
  if (request == nullptr || requestLength < 0) requestLength = 0;
  const YKMD& md = *requestDesc;
  const auto* bytes = static_cast<const uint8_t*>(request);

  YKMD reply = MakeReplyDescriptor(md);
  YKPMO putOptions = MakeReplyPutOptions(commandQueue);
  YKOD replyObject = MakeReplyObject(md);
  // The context points to objects on this function's stack and to the caller's buffers, so it must
  // not be kept after the call.
  CommandContext context{};
  context.Hconn = hconn;
  context.CallerWord = callerWord;
  context.ReplyDesc = &reply;
  context.PutOptions = &putOptions;
  context.NextSequence = 1;
  context.RequestDesc = &md;
  context.Request = bytes;
  context.RequestLength = requestLength;
  context.ReplyArea = static_cast<uint8_t*>(replyBuffer);
  // Copies at most 48 characters and stops at a terminator; the rest of the field stays zero from
  // the initialisation above.
  if (qmgrName != nullptr) std::memcpy(context.QMgrName, qmgrName, strnlen(qmgrName, 48));
  std::memset(replyBuffer, 0, sizeof(YKCFH));
  WriteResponseHeader(context.ReplyArea, 0, 1, 1, 0, 0, 0);

  // Tested before the reply queue is opened, as only a request is given an answer. The message
  // itself is handed over with its reason.
  if (md.msgType != YKMT_REQUEST) {
    pcmHandlePutError(hconn, &context, requestLength, bytes, YKRC_MSG_TYPE_ERROR);
    return;
  }
  int32_t openCode = YKCC_OK, openReason = YKRC_NONE;
  YKOPEN(hconn, &replyObject, kReplyOpenOptions, &context.ReplyQueue, &openCode, &openReason);
  // A queue opened with a warning is open: its responses go to it.
  if (openCode == YKCC_FAILED) {
    pcmHandlePutError(hconn, &context, requestLength, bytes, openReason);
    return;
  }

  const LpiObjectSelector qmgr = MakeSelector(&context, kSelectorKindQMgr, "");
  const int32_t ccsidSelector = sel::CCSID;
  int32_t qmgrCcsid = 0, ccsidCode = YKCC_OK, ccsidReason = YKRC_NONE;
  // A failure is not acted on here. CheckRequest reports it, after the check of the user, through
  // the now open reply queue.
  lpiSPIInq1(hconn, &qmgr, 1, &ccsidSelector, 1, &qmgrCcsid, 0, nullptr, &ccsidCode, &ccsidReason);

  // The command is taken before the request is checked, so the context already holds it when a
  // check fails. The length tests guard the reads; if a condition does not hold, the command stays
  // 0.
  if (md.encoding == kNativeEncoding && std::memcmp(md.format, YKFMT_ADMIN, 8) == 0 && requestLength >= 16 &&
      ReadWord(bytes + offsetof(YKCFH, strucLength)) >= 16)
    context.Command = ReadWord(bytes + offsetof(YKCFH, command));

  const int32_t getReasonValue = getReason != nullptr ? *getReason : 0;
  reason = CheckRequest(&context, md, requestLength, bytes, getReasonValue, ccsidCode, ccsidReason, qmgrCcsid);
  int32_t result = 0;
  // A failed check leaves the result at 0, which leads to the closing response below unless a last
  // response has already been put.
  if (reason != YKRC_NONE) {
    compCode = YKCC_FAILED;
  } else {
    result = Dispatch(&context, requestLength, bytes, &compCode, &reason);
  }
  // One closing response per request: none when a handler's last response
  // (with control 1, a warning's too) has already been put.
  if ((result == 0 || compCode != YKCC_OK) && context.LastResponsePut == 0) {
    int32_t putReason = 0, second = 0;
    // Sent with control 1 as the end of the answer. It also covers a handler that returned 1 with
    // a warning but put no last response; a handler that returned 1 with YKCC_OK gets none.
    pcmSendNonDataReplyMsg(&context, compCode, reason, 0, 0, 1, &putReason, &second);
  }
  int32_t closeCode = YKCC_OK, closeReason = YKRC_NONE;
  YKCLOSE(hconn, &context.ReplyQueue, 0, &closeCode, &closeReason);
  // A failed close is only recorded. The responses have been put by now, so the request's outcome
  // does not change.
  if (closeCode != YKCC_OK) pcmHandleReasonCodeError(0, kCmdCodeReplyClose, closeCode, closeReason);
}
