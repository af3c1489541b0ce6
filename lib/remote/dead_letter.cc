// The dead-letter put of the channel agent (message_put.h): the YKDLH in
// front of the message, the exception report its sender asked for, and the
// dead-letter queue's name.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/common/descriptor_checks.h"
#include "lib/common/services/codepage.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/remote/error_block.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/message_put.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "yk/ykobjects.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

enum : uint16_t { kFunctionAddDLQMessage = 38, kFunctionIsQtheDlq = 102 };

constexpr uint32_t kXqhLength = sizeof(YKXQH);
constexpr uint32_t kDlhLength = sizeof(YKDLH);
// Report options asking for an exception report with the first 100 bytes
// of the data, and with all of it.
constexpr uint32_t kReportExceptionWithData = YKRO_EXCEPTION | YKRO_EXCEPTION_WITH_DATA;
constexpr uint32_t kReportExceptionWithFullData = kReportExceptionWithData | YKRO_EXCEPTION_WITH_FULL_DATA;
constexpr uint32_t kReportDataBytes = 100;
// What every embedded header starts with: eye-catcher, version, length,
// encoding, CCSID, the format of what follows.
constexpr uint32_t kHeaderFixedPart = 28;
constexpr uint32_t kDefaultCodePage = 850;

void BlankOr(char* field, const char* name) {
  std::memset(field, ' ', 48);
  if (name != nullptr) std::memcpy(field, name, 48);
}

// The 48-character string attribute `selector` of the connected queue
// manager.
uint32_t InquireQueueManagerName(rrxWorkArea* work, int32_t selector, char* value) {
  const std::string qmgr = Field(work->QMgrName, sizeof work->QMgrName);
  char name[48];
  bool opened = false;
  int32_t reason = 0;
  if (!InquireQueueManagerAttribute(work, selector, nullptr, name, &opened, &reason)) {
    return RecordQueueFailure(work, opened ? rrcE_YKINC_FAILED : rrcE_YKOPEN_FAILED, reason, qmgr, qmgr);
  }
  std::memcpy(value, name, sizeof name);
  return 0;
}

uint32_t ReadNumber(const uint8_t* at, int32_t encoding) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  // Integer encoding 1 is most significant byte first; 0 and 2 are ours.
  if ((encoding & 0x0F) == 1) value = __builtin_bswap32(value);
  return value;
}

// The exception report of a message that could not be delivered: the
// reported message's descriptor turned into a report with `reason` as its
// feedback, put to its reply-to queue. `buffer` holds the message's data
// at kXqhLength and room for the transmission-queue header before it.
uint32_t SendExceptionReport(rrxWorkArea* work, const YKMD& reported, uint8_t* buffer, uint32_t length,
                             int32_t reason, uint32_t sync) {
  const uint8_t* data = buffer + kXqhLength;
  const uint32_t carried = ExceptionReportLength(work, reported, length, data);
  YKMD report = reported;
  report.msgType = YKMT_REPORT;
  report.report = 0;
  report.feedback = reason;
  report.putApplType = YKAT_CONNECTED;
  if ((reported.report & YKRO_PASS_MSG_ID) == 0) std::memset(report.msgId, 0, sizeof report.msgId);
  if ((reported.report & YKRO_PASS_CORREL_ID) == 0) {
    std::memcpy(report.correlId, reported.msgId, sizeof report.correlId);
  }
  ProgramName(work, report.putApplName);
  xcsQueryPutDateTime(report.putDate, report.putTime);

  auto* xqh = reinterpret_cast<YKXQH*>(buffer);
  std::memset(xqh, 0, sizeof *xqh);
  std::memcpy(xqh->eyeCatcher, "XQH ", 4);
  xqh->version = 1;
  std::memcpy(xqh->remoteQName, reported.replyToQ, 48);
  std::memcpy(xqh->remoteQMgrName, reported.replyToQMgr, 48);
  xqh->msgDesc = report;
  return rriAddMessage(work, 1, 1, xqh->remoteQMgrName, xqh->remoteQName, &report, data, carried,
                       rriPUTAUT_CHANNEL, sync, buffer, 0, 0);
}

}  // namespace

extern "C" {

uint32_t rriGetDlqName(rrxWorkArea* work, char* name) {
  // A channel asks once a batch, however many of its messages go to the
  // dead-letter queue.
  rriSession* session = SessionOf(work);
  if (session != nullptr && session->DlqNameKnown != 0) {
    std::memcpy(name, session->DlqName, sizeof session->DlqName);
    return 0;
  }
  const uint32_t rc = InquireQueueManagerName(work, yk::sel::DEADQ, name);
  if (rc == 0 && session != nullptr) {
    std::memcpy(session->DlqName, name, sizeof session->DlqName);
    session->DlqNameKnown = 1;
  }
  return rc;
}

uint32_t rriGetQMName(rrxWorkArea* work) {
  return InquireQueueManagerName(work, yk::sel::QMNAME, work->QMgrName);
}

uint32_t rriIsQtheDlq(rrxWorkArea* work, const char* queue, uint32_t* isDlq) {
  TracedOperation traced(kComponentRemote, kFunctionIsQtheDlq, __FILE__);
  *isDlq = 0;
  char dlq[48];
  if (uint32_t rc = rriGetDlqName(work, dlq)) return traced.Return(rc);
  *isDlq = std::memcmp(dlq, queue, sizeof dlq) == 0 ? 1 : 0;
  return traced.Return(0);
}

uint32_t rriAddDLQMessage(rrxWorkArea* work, const char* destQMgr, const char* destQueue, const YKMD* descriptor,
                          const void* data, uint32_t length, int32_t reason, uint32_t sync) {
  TracedOperation traced(kComponentRemote, kFunctionAddDLQMessage, __FILE__);
  // The room in front holds the dead-letter header, and later the
  // transmission-queue header of an exception report.
  std::vector<uint8_t> buffer(kXqhLength + length);
  if (length != 0) std::memcpy(buffer.data() + kXqhLength, data, length);

  if ((descriptor->report & YKRO_DISCARD_MSG) == 0) {
    auto* dlh = reinterpret_cast<YKDLH*>(buffer.data() + kXqhLength - kDlhLength);
    std::memcpy(dlh->eyeCatcher, "DLH ", 4);
    dlh->version = 1;
    dlh->reason = reason;
    BlankOr(dlh->destQName, destQueue);
    BlankOr(dlh->destQMgrName, destQMgr);
    dlh->encoding = descriptor->encoding;
    dlh->codedCharSetId = descriptor->codedCharSetId;
    std::memcpy(dlh->format, descriptor->format, sizeof dlh->format);
    dlh->putApplType = YKAT_CONNECTED;
    ProgramName(work, dlh->putApplName);
    xcsQueryPutDateTime(dlh->putDate, dlh->putTime);

    YKMD dead = *descriptor;
    std::memcpy(dead.format, YKFMT_DEAD_LETTER_HEADER, sizeof dead.format);
    dead.encoding = YKENC_NATIVE;
    dead.codedCharSetId = 0;
    KeepDeadLetterFeedbackPuttable(&dead);
    char dlq[48];
    if (uint32_t rc = rriAddMessage(work, 0, 0, work->QMgrName, dlq, &dead, dlh, kDlhLength + length,
                                    rriPUTAUT_DEFAULT, sync, nullptr, 0, 0)) {
      return traced.Return(rc);
    }
    if (rriSession* session = SessionOf(work)) session->DlqUsed = 1;
  }
  uint32_t rc = 0;
  if ((descriptor->report & YKRO_EXCEPTION) != 0) {
    rc = SendExceptionReport(work, *descriptor, buffer.data(), length, reason, sync);
  }
  return traced.Return(rc);
}

uint32_t rriExceptionDataLength(rrxWorkArea*, const YKMD* descriptor, uint32_t dataLength, const void* data,
                                uint32_t* length) {
  const uint32_t requested = *length;
  const auto* bytes = static_cast<const uint8_t*>(data);
  char format[8];
  std::memcpy(format, descriptor->format, sizeof format);
  int32_t encoding = descriptor->encoding;
  uint32_t ccsid = static_cast<uint32_t>(descriptor->codedCharSetId);
  const uint32_t machine = CSCtrl != nullptr && CSCtrl->CodePage != 0 ? CSCtrl->CodePage : kDefaultCodePage;
  uint32_t headers = 0;
  while (headers + requested < dataLength && std::memcmp(format, "YKH", 3) == 0) {
    if (dataLength - headers < kHeaderFixedPart) break;
    const uint8_t* header = bytes + headers;
    const uint32_t headerLength = ReadNumber(header + 8, encoding);
    // A header that claims less than its fixed part or more than the data
    // ends the walk.
    if (headerLength < kHeaderFixedPart || headerLength > dataLength - headers) break;
    std::memcpy(format, header + 20, sizeof format);
    if (ccsid != 0 && ccsid != machine) {
      uint32_t converted = 0;
      xcsConvertString(ccsid, machine, format, sizeof format, format, &converted);
    }
    const int32_t nextEncoding = static_cast<int32_t>(ReadNumber(header + 12, encoding));
    ccsid = ReadNumber(header + 16, encoding);
    encoding = nextEncoding;
    headers += headerLength;
  }
  *length = std::min(dataLength, headers + requested);
  return 0;
}

}  // extern "C"

namespace yk::mca {

bool InquireQueueManagerAttribute(rrxWorkArea* work, int32_t selector, int32_t* number, char* text, bool* opened,
                                  int32_t* reason) {
  YKOD descriptor = MakeDefaultYKOD();
  descriptor.objectType = YKOT_Q_MGR;
  YKHOBJ object = YKHO_NONE;
  int32_t completion = 0;
  forwarded::Open(work->Hconn, &descriptor, YKOO_INQUIRE, &object, &completion, reason);
  *opened = completion != YKCC_FAILED;
  if (!*opened) return false;
  forwarded::Inq(work->Hconn, object, 1, &selector, number != nullptr ? 1 : 0, number, text != nullptr ? 48 : 0,
                 text, &completion, reason);
  const bool inquired = completion != YKCC_FAILED;
  int32_t close_completion = 0;
  int32_t close_reason = 0;
  forwarded::Close(work->Hconn, &object, 0, &close_completion, &close_reason);
  return inquired;
}

void KeepDeadLetterFeedbackPuttable(YKMD* dead) {
  if (!yk::FeedbackValid(dead->feedback)) dead->feedback = YKFB_NONE;
}

void ProgramName(const rrxWorkArea* work, char name[28]) {
  char text[29] = {};
  uint16_t length = sizeof text;
  std::memset(name, ' ', 28);
  if (CSCtrl == nullptr) return;
  if (xcsQueryValueForSubpool(static_cast<uint32_t>(work->Hpool > 0 ? work->Hpool : 0), xcsPROGRAM_NAME, text,
                              &length) == 0) {
    std::memcpy(name, text, strnlen(text, 28));
  }
}

uint32_t ExceptionReportLength(rrxWorkArea* work, const YKMD& descriptor, uint32_t length, const void* data) {
  const uint32_t report = descriptor.report;
  if ((report & kReportExceptionWithFullData) == kReportExceptionWithFullData) return length;
  uint32_t carried = (report & kReportExceptionWithData) == kReportExceptionWithData ? kReportDataBytes : 0;
  rriExceptionDataLength(work, &descriptor, length, data, &carried);
  return carried;
}

}  // namespace yk::mca
