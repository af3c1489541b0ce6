// The two maps between return codes and the error types of status data.
#include <cstring>
#include <string>

#include "lib/remote/error_block.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

// Translates between this side's return codes and the error types that travel in status data.
// rriRcToStatus reads the work area's error block and appends the matching error to a segment
// about to be sent. rriStatusToRc reads a received segment, finds the local code and records it in
// the same error block with inserts that suit this side. The two maps are not inverses: several
// codes share one error type, and many types come back as a code that names the remote side.
constexpr uint32_t kStatusBase = offsetof(rfpStatusData, Length);
// Ends of the error type and of the value, counted from the start of the segment; rriStatusToRc
// compares the received length with them.
constexpr uint32_t kTypeEnd = offsetof(rfpStatusData, ErrorValue);
constexpr uint32_t kValueEnd = sizeof(rfpStatusData);

struct StatusOfCode {
  uint32_t code;
  uint32_t errorType;
  // Which insert of the error block travels as the error value. With kNone the status data has no
  // value and is four bytes shorter.
  enum Value { kNone, kInsert1, kInsert2 } value;
};

// Codes with an error type of their own; a protocol error's type is its
// first insert (below).
const StatusOfCode kStatusOfCode[] = {
    {rrcI_DISCINTERVAL_EXPIRED, rfpERR_TIMEOUT_EXPIRED, StatusOfCode::kNone},
    {rrcI_CHANNEL_CLOSED, rfpERR_USER_CLOSED, StatusOfCode::kNone},
    {rrcI_QM_TERMINATING, rfpERR_QM_TERMINATING, StatusOfCode::kNone},
    {0x20009190, rfpERR_TARGET_Q_UNKNOWN, StatusOfCode::kNone},
    {0x20009536, rfpERR_TARGET_Q_UNKNOWN, StatusOfCode::kNone},
    {rrcE_BAD_CHANNEL_TYPE, rfpERR_CHANNEL_WRONG_TYPE, StatusOfCode::kNone},
    {rrcE_MSGWRAP_DIFFERENT, rfpERR_WRAP_VALUE_ERROR, StatusOfCode::kInsert1},
    {rrcE_YKCONN_FAILED, rfpERR_QM_UNAVAILABLE, StatusOfCode::kNone},
    {rrcE_YKOPEN_FAILED, rfpERR_CAN_NOT_STORE, StatusOfCode::kNone},
    {rrcE_YKPUT_FAILED, rfpERR_CAN_NOT_STORE, StatusOfCode::kNone},
    {0x20009565, rfpERR_CAN_NOT_STORE, StatusOfCode::kNone},
    {rrcE_STATUS_TABLE_FULL, rfpERR_CHANNEL_UNAVAILABLE, StatusOfCode::kNone},
    {rrcE_CHANNEL_DISABLED, rfpERR_CHANNEL_UNAVAILABLE, StatusOfCode::kNone},
    {rrcE_CHANNEL_NOT_ACTIVATED, rfpERR_CHANNEL_UNAVAILABLE, StatusOfCode::kNone},
    {rrcE_CHANNEL_NOT_FOUND, rfpERR_NO_CHANNEL, StatusOfCode::kNone},
    {rrcE_MSG_SEQUENCE_ERROR, rfpERR_MSG_SEQUENCE_ERROR, StatusOfCode::kInsert2},
};

// The code a received error type stands for (0: none).
uint32_t CodeOfErrorType(uint32_t type) {
  switch (type) {
    case rfpERR_NO_CHANNEL: return rrcE_REMOTE_CHANNEL_NOT_FOUND;
    case rfpERR_CHANNEL_WRONG_TYPE: return rrcE_BAD_REMOTE_CHANNEL_TYPE;
    case rfpERR_QM_UNAVAILABLE: return rrcE_REMOTE_QM_UNAVAILABLE;
    case rfpERR_MSG_SEQUENCE_ERROR: return rrcE_MSG_SEQUENCE_ERROR;
    case rfpERR_QM_TERMINATING: return rrcE_REMOTE_QM_TERMINATING;
    // Both types come back as one code. A failed put here, for example, is sent as
    // rfpERR_CAN_NOT_STORE, and the partner records rrcE_MSG_NOT_RECEIVED.
    case rfpERR_CAN_NOT_STORE:
    case rfpERR_TARGET_Q_UNKNOWN: return rrcE_MSG_NOT_RECEIVED;
    case rfpERR_USER_CLOSED: return rrcI_CHANNEL_CLOSED;
    case rfpERR_TIMEOUT_EXPIRED: return rrcI_DISCINTERVAL_EXPIRED;
    case rfpERR_WRAP_VALUE_ERROR: return rrcE_MSGWRAP_DIFFERENT;
    case rfpERR_CHANNEL_UNAVAILABLE: return rrcE_REMOTE_CHANNEL_UNAVAILABLE;
    default:
      // The protocol errors are recognised by range, so a type outside it without a case of its
      // own gives 0.
      if (type >= rfpERR_PROTOCOL_SEGMENT_TYPE && type <= rfpERR_SEGMENT_NUMBER_ERROR) {
        return rrcE_REMOTE_PROTOCOL_ERROR;
      }
      return 0;
  }
}

// The channel whose status entry (or session) the work area has.
std::string EntryChannelName(rrxWorkArea* work) {
  rriSession* session = SessionOf(work);
  if (session == nullptr) return "";
  // The entry's name is preferred to the session's. It is a 20-character field that may have no
  // NUL, hence the bounded length.
  if (session->StatusEntry != nullptr) {
    const char* name = session->StatusEntry->Status.Sync.ChannelName;
    std::string text(name, strnlen(name, 20));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  return ChannelName(session);
}

}  // namespace

extern "C" {

// The caller must have set the segment type and put the length so far in `length`, and the buffer
// must hold a whole rfpStatusData. The return value is always 0; whether an error was added shows
// in the length.
uint32_t rriRcToStatus(rrxWorkArea* work, uint32_t* length, void* segment) {
  auto* status = static_cast<rfpStatusData*>(segment);
  const uint8_t type = status->Tsh.SegmentType;
  if (type != rfpTST_STATUS_DATA && type != rfpTST_HEARTBEAT) return 0;
  const rrxErrorBlock& error = work->Error;
  uint32_t errorType = 0;
  bool withValue = false;
  uint32_t value = 0;
  // A protocol error carries its own error type in insert 1 and the offending value in insert 2,
  // so it needs no table row.
  if (error.ReturnCode == rrcE_PROTOCOL_ERROR) {
    errorType = error.Insert1;
    withValue = true;
    value = error.Insert2;
  } else {
    for (const StatusOfCode& entry : kStatusOfCode) {
      if (entry.code != error.ReturnCode) continue;
      errorType = entry.errorType;
      withValue = entry.value != StatusOfCode::kNone;
      value = entry.value == StatusOfCode::kInsert1 ? error.Insert1 : error.Insert2;
      break;
    }
  }
  // A code with no error type adds nothing: the segment and its length stay as they were.
  if (errorType == 0) return 0;
  // The count includes the length field itself: 4 for the length, 4 for the type and, if present,
  // 4 for the value. A 28-byte header thus grows to 36 or 40 bytes.
  const uint32_t statusLength = withValue ? 12 : 8;
  Set(status->Length, statusLength);
  Set(status->ErrorType, errorType);
  Set(status->ErrorValue, withValue ? value : 0);
  *length += statusLength;
  return 0;
}

// Returns the recorded code, or 0 with nothing recorded when the segment holds no error type known
// here; HandleSegment then records rrcE_BIND_FAILED itself. The segment must already be in local
// byte order, as the numbers are read little-endian.
uint32_t rriStatusToRc(rrxWorkArea* work, uint32_t length, const void* segment) {
  const auto* bytes = static_cast<const uint8_t*>(segment);
  if (length <= kStatusBase) return 0;
  const uint8_t type = bytes[offsetof(rfpTSH, SegmentType)];
  if (type != rfpTST_STATUS_DATA && type != rfpTST_HEARTBEAT) return 0;
  // Only what the segment holds is read: the error type needs 36 bytes,
  // the value 40.
  if (length < kTypeEnd) return 0;
  rfpStatusData status;
  std::memset(&status, 0, sizeof status);
  std::memcpy(&status, bytes, std::min<uint32_t>(length, sizeof status));
  const uint32_t errorType = Get(status.ErrorType);
  // A segment of 36 to 39 bytes has a type but no complete value, which then counts as 0.
  const uint32_t value = length >= kValueEnd ? Get(status.ErrorValue) : 0;
  const uint32_t code = CodeOfErrorType(errorType);
  if (code == 0) return 0;
  uint32_t insert1 = 0;
  uint32_t insert2 = 0;
  rriSession* session = SessionOf(work);
  const rrxStatusEntry* entry = session != nullptr ? session->StatusEntry : nullptr;
  const uint32_t wrap = session != nullptr ? session->Definition.Def.SeqNumberWrap : 0;
  switch (errorType) {
    case rfpERR_MSG_SEQUENCE_ERROR: {
      const uint32_t current = entry != nullptr ? entry->Status.Sync.CurrentSeqNumber : 0;
      const uint32_t sent = session != nullptr ? session->BatchMessages : 0;
      // The first sequence number of the current batch: with 120 as the current number and 5
      // messages in the batch, 120 - 5 + 1 gives 116. The partner's number becomes insert 2.
      insert1 = current - sent + 1;
      if (insert1 == 0) insert1 = wrap;
      insert2 = value;
      break;
    }
    case rfpERR_WRAP_VALUE_ERROR:
      // This side's wrap first and the partner's second, the same order as ApplyDemands uses for
      // this code.
      insert1 = wrap;
      insert2 = value;
      break;
    // These types have no inserts. A new type given a code in CodeOfErrorType must be listed here
    // too, or it is recorded like a protocol error.
    case rfpERR_NO_CHANNEL: case rfpERR_CHANNEL_WRONG_TYPE: case rfpERR_QM_UNAVAILABLE:
    case rfpERR_QM_TERMINATING: case rfpERR_CAN_NOT_STORE: case rfpERR_TARGET_Q_UNKNOWN:
    case rfpERR_USER_CLOSED: case rfpERR_TIMEOUT_EXPIRED: case rfpERR_CHANNEL_UNAVAILABLE:
      break;
    default:  // the protocol errors
      // Insert 1 keeps the received type, because all protocol errors share one code and could not
      // be told apart without it.
      insert1 = errorType;
      insert2 = value;
      break;
  }
  RecordError(&work->Error, code, insert1, insert2, EntryChannelName(work).c_str());
  return code;
}

}  // extern "C"
