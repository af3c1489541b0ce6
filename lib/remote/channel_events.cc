// The channel events (channel_events.h) and their put, rriEvent.
#include "lib/remote/channel_events.h"

#include <cstring>
#include <string>

#include "lib/common/services/first_failure.h"
#include "lib/remote/agent_steps.h"
#include "lib/remote/error_block.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/message_put.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/status_table.h"
#include "yk/ykobjects.h"
#include "yk/ykqi.h"

using namespace yk::mca;
using yk::YKCFH;
using yk::YKCFIN;
using yk::YKCFST;
using yk::kPcfTypeEvent;
using yk::kPcfTypeInteger;
using yk::kPcfTypeString;

namespace {

enum : uint16_t { kFunctionEvent = 86 };

constexpr int32_t kCommandChannelEvent = 46;
constexpr char kEventQueue[] = "SYSTEM.ADMIN.CHANNEL.EVENT";

// The ids below 2000 go out through Integer and the ones above through String, so a new id must be
// passed to the method of its kind.
enum : int32_t {
  kParmQMgrName = 2015,
  kParmChannelName = 3501,
  kParmXmitQName = 3505,
  kParmConnectionName = 3506,
  kParmStopQualifier = 1020,
  kParmReturnCode = 1013,
  kParmInsert1 = 1070,
  kParmInsert2 = 1071,
  kParmText1 = 3026,
  kParmText2 = 3027,
  kParmText3 = 3028,
  kParmConversionReason = 1072,
  kParmFormat = 3533,
};

// The length of a fixed-width field without its trailing blanks (and
// anything after a NUL).
int32_t Trimmed(const char* field, size_t width) {
  // strnlen keeps the scan inside the field when it fills its whole width without a NUL. A field
  // of blanks gives 0.
  size_t length = strnlen(field, width);
  while (length > 0 && field[length - 1] == ' ') --length;
  return static_cast<int32_t>(length);
}

// The parameters of one event message behind its header.
class EventMessage {
 public:
  // The header goes in first with a parameter count of 0, which Integer and String then raise, so
  // the buffer has to begin with it.
  explicit EventMessage(int32_t reason, int32_t completion) {
    YKCFH header{kPcfTypeEvent, sizeof(YKCFH), 1, kCommandChannelEvent, 1, 1, completion, reason, 0};
    Append(&header, sizeof header);
  }
  void Integer(int32_t parameter, int32_t value) {
    YKCFIN record{kPcfTypeInteger, sizeof(YKCFIN), parameter, value};
    Append(&record, sizeof record);
    Counted();
  }
  // A string of `width` characters at most, its trailing blanks removed,
  // in a record padded to a multiple of 4 bytes.
  void String(int32_t parameter, const char* text, size_t width) {
    const int32_t length = Trimmed(text, width);
    // Rounds up to the next multiple of 4: length 5 gives 8, 8 stays 8, and 0 stays 0, so an empty
    // string still gets a record, without text.
    const int32_t padded = (length + 3) & ~3;
    // The record's own size includes the padding, while the last field keeps the unpadded text
    // length, so a reader can step over the one and cut at the other.
    YKCFST record{kPcfTypeString, static_cast<int32_t>(sizeof(YKCFST)) + padded, parameter, 0, length};
    Append(&record, sizeof record);
    Append(text, static_cast<size_t>(length));
    bytes_.resize(bytes_.size() + static_cast<size_t>(padded - length), 0);
    Counted();
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  void Append(const void* data, size_t length) {
    const auto* from = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), from, from + length);
  }
  // The header is looked up in the buffer each time because an append may have moved the bytes, so
  // a kept pointer could dangle.
  void Counted() { ++reinterpret_cast<YKCFH*>(bytes_.data())->parameterCount; }

  std::vector<uint8_t> bytes_;
};

// Failure is tested first, so the warning bit decides only for codes that are not errors. Code 0
// has neither and gives YKCC_OK.
int32_t CompletionOf(uint32_t code) {
  if (rrxIsErrorOrSevere(code)) return YKCC_FAILED;
  return (code & 0x10000000) != 0 ? YKCC_WARNING : YKCC_OK;
}

// The order matters: a value from the caller wins, then the entry's state, then the error. A
// channel in retry therefore reports 9 even when the error block holds a severe code, and without
// an entry only the error decides.
int32_t StopQualifier(uint32_t value, const rrxWorkArea* work, const rrxStatusEntry* entry) {
  if (value != 0) return static_cast<int32_t>(value);
  if (entry != nullptr && entry->Status.State == rrxCS_RETRY) return kStopRetry;
  if (entry != nullptr && entry->Status.State == rrxCS_DISABLED) return kStopDisabled;
  return rrxIsErrorOrSevere(work->Error.ReturnCode) ? kStopError : kStopNormal;
}

}  // namespace

namespace yk::mca {

std::vector<uint8_t> ChannelEventMessage(uint32_t reason, uint32_t value, const char* channelName,
                                         const char* format, const rrxWorkArea* work,
                                         const rrxStatusEntry* entry) {
  // Refused before anything is built. An accepted reason yields at least a header, so an empty
  // result can only mean a bad reason.
  if (reason != kEventChannelStarted && reason != kEventChannelStopped && reason != kEventConversionError &&
      reason != kEventChannelActivated && reason != kEventChannelNotActivated) {
    return {};
  }
  EventMessage message(static_cast<int32_t>(reason), CompletionOf(work->Error.ReturnCode));
  message.String(kParmQMgrName, work->QMgrName, sizeof work->QMgrName);
  message.String(kParmChannelName, channelName, 20);
  if (entry != nullptr) {
    const rrxChannelDef& def = entry->Status.Def.Def;
    // A blank name is left out altogether, not sent as an empty string.
    if (Trimmed(def.XmitQName, sizeof def.XmitQName) != 0) {
      message.String(kParmXmitQName, def.XmitQName, sizeof def.XmitQName);
    }
    if (Trimmed(def.ConnectionName, sizeof def.ConnectionName) != 0) {
      message.String(kParmConnectionName, def.ConnectionName, sizeof def.ConnectionName);
    }
  }
  const rrxErrorBlock& error = work->Error;
  // The error's texts are written even when their length is 0, so a stopped event carries all
  // seven of these parameters every time.
  if (reason == kEventChannelStopped) {
    message.Integer(kParmStopQualifier, StopQualifier(value, work, entry));
    message.Integer(kParmReturnCode, static_cast<int32_t>(error.ReturnCode));
    message.Integer(kParmInsert1, static_cast<int32_t>(error.Insert1));
    message.Integer(kParmInsert2, static_cast<int32_t>(error.Insert2));
    message.String(kParmText1, error.Text1, error.Text1Length);
    message.String(kParmText2, error.Text2, error.Text2Length);
    message.String(kParmText3, error.Text3, error.Text3Length);
  } else if (reason == kEventConversionError) {
    message.Integer(kParmConversionReason, static_cast<int32_t>(value));
    message.String(kParmFormat, format, 8);
  }
  return message.Take();
}

}  // namespace yk::mca

extern "C" uint32_t rriEvent(uint32_t reason, uint32_t value, const char* channelName, const char* format,
                             rrxWorkArea* work) {
  rriSession* session = SessionOf(work);
  const rrxStatusEntry* entry = session != nullptr ? session->StatusEntry : nullptr;
  // The message copies this name from the work area, so it must be filled in before the build. If
  // it cannot be fetched, no event is put.
  if (session::Field(work->QMgrName, sizeof work->QMgrName).empty()) {
    if (uint32_t rc = rriGetQMName(work)) return rc;
  }
  std::vector<uint8_t> event = ChannelEventMessage(reason, value, channelName, format, work, entry);
  if (event.empty()) {
    RecordError(&work->Error, rrcE_BAD_PARAMETER);
    MessageInserts inserts{{'X', 'M', 'S', 'A'}, reason, 0, nullptr, nullptr, nullptr};
    xcsPXRD(kComponentRemote, kFunctionEvent, 0, rrcE_BAD_PARAMETER, inserts, nullptr, 0, 0);
    return rrcE_BAD_PARAMETER;
  }
  // Runs only once the reason has been accepted, and before the put, so a failed put does not undo
  // it.
  if (reason == kEventChannelStarted) rrxWinChannelStatus(1);

  YKOD od = MakeDefaultYKOD();
  // The name is copied without its terminator, so this clearing supplies the NULs behind its 26
  // characters.
  std::memset(od.objectName, 0, sizeof od.objectName);
  std::memcpy(od.objectName, kEventQueue, sizeof kEventQueue - 1);
  std::memset(od.objectQMgrName, 0, sizeof od.objectQMgrName);
  std::memset(od.dynamicQName, 0, sizeof od.dynamicQName);
  std::memset(od.alternateUserId, 0, sizeof od.alternateUserId);
  YKMD md = MakeDefaultYKMD();
  md.msgType = YKMT_DATAGRAM;
  md.expiry = -1;
  md.encoding = YKENC_NATIVE;
  md.codedCharSetId = 0;
  std::memcpy(md.format, "YKEVENT ", 8);
  md.priority = -1;
  md.persistence = YKPER_QUEUE_DEFAULT;
  md.putApplType = YKAT_QMGR;
  YKPMO pmo = MakeDefaultYKPMO();
  // The put stays outside the channel's unit of work: backing out a batch does not take the event
  // with it.
  pmo.options = YKPMO_NO_SYNCPOINT;
  int32_t completion = 0;
  int32_t failure = 0;
  forwarded::Put1(work->Hconn, &od, &md, &pmo, static_cast<int32_t>(event.size()), event.data(), &completion,
                  &failure);
  // A lost event never stops the channel: the caller gets the reason.
  return completion == YKCC_FAILED ? static_cast<uint32_t>(failure) : 0;
}
