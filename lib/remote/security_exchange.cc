// The security exchange of a session: the side that begins it
// (rriInitSecurity) and the side that answers a received security or
// user-id segment (rriAcceptSecurity). The security exit, when one is
// loaded, produces the data each side sends; without one the exchange
// still runs its fixed steps (the user id of a client connection, empty
// security segments, the final status).
//
// The segments of the exchange pass no send or receive exit: those see the
// session's data flow only.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/remote/agent_steps.h"
#include "lib/remote/error_block.h"
#include "lib/remote/exits.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

enum : uint16_t { kFunctionInitSecurity = 50, kFunctionAcceptSecurity = 51 };

constexpr uint32_t kHeaderLength = sizeof(rfpSecurityData);
// The room a security exit is always offered.
constexpr uint32_t kLeastExitRoom = 3968;
constexpr uint32_t kUserIdWidth = 12;

// Segment sends of the exchange bypass the session's send exits.
class WithoutSegmentExits {
 public:
  explicit WithoutSegmentExits(rriSession* session) : session_(session), saved_(session->SegmentExits) {
    session_->SegmentExits = 0;
  }
  ~WithoutSegmentExits() { session_->SegmentExits = saved_; }
  WithoutSegmentExits(const WithoutSegmentExits&) = delete;
  WithoutSegmentExits& operator=(const WithoutSegmentExits&) = delete;

 private:
  rriSession* session_;
  uint32_t saved_;
};

const uint8_t* CurrentLuw(const rriSession* session) {
  return session->StatusEntry != nullptr ? session->StatusEntry->Status.Sync.CurrentLuwId : nullptr;
}

std::vector<uint8_t> Segment(const rriSession* session, uint8_t type, uint32_t length) {
  std::vector<uint8_t> segment(length, 0);
  auto* tsh = reinterpret_cast<rfpTSH*>(segment.data());
  FillHeader(tsh, type, rfpTCF_CONFIRM_REQUEST, CurrentLuw(session), session->Conversion.LocalCcsid);
  rfpSetSegmentLength(*tsh, length);
  return segment;
}

std::vector<uint8_t> SecuritySegment(const rriSession* session, const uint8_t* data, uint32_t length) {
  std::vector<uint8_t> segment = Segment(session, rfpTST_SECURITY_DATA, kHeaderLength + length);
  Set(reinterpret_cast<rfpSecurityData*>(segment.data())->Length, length);
  if (length != 0) std::memcpy(segment.data() + kHeaderLength, data, length);
  return segment;
}

// The final status of an exchange: 32 bytes, no status data.
std::vector<uint8_t> FinalStatus(const rriSession* session) {
  std::vector<uint8_t> segment = Segment(session, rfpTST_STATUS_DATA, kHeaderLength);
  Set(reinterpret_cast<rfpSecurityData*>(segment.data())->Length, 0u);
  return segment;
}

// The user id (upper case) and password (as given) from YK_USER_ID and
// YK_PASSWORD, each at most 12 characters, blank padded.
std::vector<uint8_t> UserIdSegment(const rriSession* session) {
  std::vector<uint8_t> segment = Segment(session, rfpTST_USERID_DATA, sizeof(rfpUID));
  auto* uid = reinterpret_cast<rfpUID*>(segment.data());
  std::memcpy(uid->EyeCatcher, "UID ", 4);
  std::memset(uid->UserId, ' ', kUserIdWidth);
  std::memset(uid->UidPassword, ' ', kUserIdWidth);
  if (const char* user = std::getenv("YK_USER_ID")) {
    for (size_t i = 0; i < kUserIdWidth && user[i] != '\0'; ++i) {
      const char c = user[i];
      uid->UserId[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  if (const char* password = std::getenv("YK_PASSWORD")) {
    std::memcpy(uid->UidPassword, password, strnlen(password, kUserIdWidth));
  }
  return segment;
}

uint32_t Send(rrxWorkArea* work, rriSession* session, std::vector<uint8_t>* segment) {
  WithoutSegmentExits plain(session);
  const uint32_t rc = SendSegment(work, session, segment->data(), static_cast<uint32_t>(segment->size()));
  // The user-id segment held the password: nothing of it stays in memory.
  std::fill(segment->begin(), segment->end(), 0);
  return rc;
}

uint32_t ProtocolError(rrxWorkArea* work, rriSession* session, uint32_t type, uint32_t value) {
  return RecordError(&work->Error, rrcE_PROTOCOL_ERROR, type, value, ChannelName(session).c_str());
}

// The data length a received security segment of `length` bytes carries,
// checked to fit the segment before any exit sees the data.
uint32_t SecurityDataLength(rrxWorkArea* work, rriSession* session, const uint8_t* segment, uint32_t length,
                            uint32_t* dataLength) {
  if (length < kHeaderLength) return ProtocolError(work, session, rfpERR_PROTOCOL_LENGTH_ERROR, length);
  *dataLength = Get(reinterpret_cast<const rfpSecurityData*>(segment)->Length);
  if (*dataLength > length - kHeaderLength) {
    return ProtocolError(work, session, rfpERR_PROTOCOL_LENGTH_ERROR, *dataLength);
  }
  return 0;
}

// The exit's working buffer: the segment's data part, at least 3968 bytes.
class ExchangeBuffer {
 public:
  explicit ExchangeBuffer(uint32_t segmentSize)
      : data_(std::max(kLeastExitRoom, segmentSize > kHeaderLength ? segmentSize - kHeaderLength : 0u), 0) {}
  ~ExchangeBuffer() { std::fill(data_.begin(), data_.end(), 0); }
  ExchangeBuffer(const ExchangeBuffer&) = delete;
  ExchangeBuffer& operator=(const ExchangeBuffer&) = delete;

  // Takes the partner's security data.
  void Take(const uint8_t* data, uint32_t length) {
    if (length > data_.size()) data_.resize(length);
    std::memcpy(data_.data(), data, length);
  }
  uint8_t* data() { return data_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(data_.size()); }

 private:
  std::vector<uint8_t> data_;
};

// The partner's answer in an exchange: 0 with a checked security segment in
// `segment` (its data in `buffer`, its length in `*dataLength`), or the code
// that ends the exchange (rrcW_BIND_COMPLETE for a final status).
uint32_t ReceivePartner(rrxWorkArea* work, rriSession* session, int32_t lastResponse, bool statusCompletes,
                        ExchangeBuffer* buffer, uint32_t* dataLength) {
  // A stop reaches this side while the partner is silent.
  if (!AwaitPartnerOrStop(work, session)) return work->Error.ReturnCode;
  ReceivedSegment segment;
  if (uint32_t rc = segment.Receive(work, session)) return rc;
  if (segment.Foreign(session)) {
    uint8_t order = 0;
    uint16_t ccsid = 0;
    if (uint32_t rc = segment.Convert(work, session, &order, &ccsid)) {
      return work->Error.ReturnCode != 0 ? work->Error.ReturnCode : rc;
    }
  }
  const std::string name = ChannelName(session);
  const uint8_t flags = segment.flags();
  const uint8_t type = segment.type();
  const bool failed = (flags & rfpTCF_CLOSE_CHANNEL) != 0 ||
                      (type == rfpTST_STATUS_DATA && (flags & rfpTCF_ERROR) != 0);
  if (failed) {
    if ((flags & rfpTCF_CLOSE_CHANNEL) != 0) session->Role = rriROLE_NONE;
    uint32_t rc = rriStatusToRc(work, segment.length(), segment.data());
    if (rc == 0) rc = RecordError(&work->Error, rrcE_BIND_FAILED, 0, 0, name.c_str());
    return rc;
  }
  if (type == rfpTST_STATUS_DATA) {
    if (lastResponse == rriEXIT_RESPONSE_SEND_AND_REQUEST) {
      return RecordError(&work->Error, rrcE_SECURITY_NOT_RECEIVED, 0, 0, name.c_str());
    }
    if (!statusCompletes) return ProtocolError(work, session, rfpERR_PROTOCOL_SEGMENT_TYPE, type);
    return rrcW_BIND_COMPLETE;
  }
  if (type != rfpTST_SECURITY_DATA) return ProtocolError(work, session, rfpERR_PROTOCOL_SEGMENT_TYPE, type);
  if (uint32_t rc = SecurityDataLength(work, session, segment.data(), segment.length(), dataLength)) return rc;
  buffer->Take(segment.data() + kHeaderLength, *dataLength);
  return 0;
}

bool HasSecurityExit(const rriSession* session) {
  return session->SecurityExit != nullptr && session->SecurityExit->Active != 0;
}

}  // namespace

extern "C" {

uint32_t rriInitSecurity(rrxWorkArea* work, uint32_t bufferSize, void**, uint32_t partnerAsked, uint32_t client) {
  TracedOperation traced(kComponentRemote, kFunctionInitSecurity, __FILE__);
  rriSession* session = SessionOf(work);
  const bool asked = partnerAsked != 0;
  const bool isClient = client != 0;
  ExchangeBuffer buffer(std::max(bufferSize, session->MaxSegment));
  session->SecurityDone = 1;
  bool first = true;
  bool userIdSent = false;
  int32_t reason = rriEXIT_START_SECURITY;
  uint32_t received = 0;
  for (;;) {
    int32_t response = 0;
    const uint8_t* data = nullptr;
    uint32_t length = received;
    // When the partner asked, its exit leads: this side starts empty.
    if (!(first && asked)) {
      if (uint32_t rc = exits::CallSecurityExit(work, session, reason, buffer.data(), buffer.size(), &length, &data,
                                                &response)) {
        return traced.Return(rc);
      }
    }
    first = false;
    std::vector<uint8_t> segment;
    if (response == rriEXIT_RESPONSE_SEND_AND_REQUEST || response == rriEXIT_RESPONSE_SEND) {
      segment = SecuritySegment(session, data, length);
    } else if (isClient && !HasSecurityExit(session) && !userIdSent) {
      segment = UserIdSegment(session);
      userIdSent = true;
    } else if (asked || isClient) {
      segment = SecuritySegment(session, nullptr, 0);
    } else {
      return traced.Return(0);
    }
    const bool sentUserId = segment[offsetof(rfpTSH, SegmentType)] == rfpTST_USERID_DATA;
    if (uint32_t rc = Send(work, session, &segment)) return traced.Return(rc);
    if (sentUserId && session->ServerSecurity == 0) return traced.Return(0);
    if (uint32_t rc = ReceivePartner(work, session, response, asked || isClient, &buffer, &received)) {
      return traced.Return(rc);
    }
    reason = rriEXIT_SECURITY_MESSAGE;
  }
}

uint32_t rriAcceptSecurity(rrxWorkArea* work, uint32_t bufferSize, void** segment) {
  TracedOperation traced(kComponentRemote, kFunctionAcceptSecurity, __FILE__);
  rriSession* session = SessionOf(work);
  const auto* bytes = static_cast<const uint8_t*>(*segment);
  const uint8_t type = bufferSize >= rfpTSH_LENGTH ? bytes[offsetof(rfpTSH, SegmentType)] : 0;
  uint32_t received = 0;
  ExchangeBuffer buffer(session->MaxSegment);
  if (type == rfpTST_SECURITY_DATA) {
    if (uint32_t rc = SecurityDataLength(work, session, bytes, bufferSize, &received)) return traced.Return(rc);
    buffer.Take(bytes + kHeaderLength, received);
  } else if (type == rfpTST_USERID_DATA) {
    if (bufferSize < sizeof(rfpUID)) {
      return traced.Return(ProtocolError(work, session, rfpERR_PROTOCOL_LENGTH_ERROR, bufferSize));
    }
  } else {
    return traced.Return(ProtocolError(work, session, rfpERR_PROTOCOL_SEGMENT_TYPE, type));
  }
  const bool serverConnection = session->Definition.Def.ChannelType == rrxCT_SERVER_CONNECTION;
  const bool goesOn = serverConnection || (received == 0 && session->SecurityDone == 0);
  int32_t reason = received > 0 ? rriEXIT_SECURITY_MESSAGE : rriEXIT_START_SECURITY;
  for (;;) {
    std::vector<uint8_t> answer;
    bool final = false;
    int32_t response = 0;
    if (HasSecurityExit(session)) {
      const uint8_t* data = nullptr;
      uint32_t length = received;
      if (uint32_t rc = exits::CallSecurityExit(work, session, reason, buffer.data(), buffer.size(), &length, &data,
                                                &response)) {
        return traced.Return(rc);
      }
      if (response != rriEXIT_RESPONSE_OK) {
        answer = SecuritySegment(session, data, length);
      } else if (goesOn) {
        final = true;
      } else {
        answer = SecuritySegment(session, nullptr, 0);
      }
    } else if (received > 0) {
      answer = SecuritySegment(session, nullptr, 0);
    } else {
      final = true;
    }
    if (final) answer = FinalStatus(session);
    if (uint32_t rc = Send(work, session, &answer)) return traced.Return(rc);
    if (final) return traced.Return(rrcW_BIND_COMPLETE);
    if (!goesOn) return traced.Return(0);
    if (uint32_t rc = ReceivePartner(work, session, response, true, &buffer, &received)) return traced.Return(rc);
    reason = rriEXIT_SECURITY_MESSAGE;
  }
}

}  // extern "C"
