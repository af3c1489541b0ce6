// The server-connection loop (queue_interface_server.h): requests in,
// queue-interface verbs on the agent's connection, replies out.
#include "lib/remote/queue_interface_server.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "lib/common/services/mutex_table.h"
#include "lib/client/transport_binding.h"
#include "lib/common/services/process_services.h"
#include "lib/remote/agent_steps.h"
#include "lib/remote/batch.h"
#include "lib/remote/conversion.h"
#include "lib/remote/error_block.h"
#include "lib/remote/forwarded_calls.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "yk/ykapi.h"
#include "yk/ykobjects.h"
#include "yk/ykqi.h"
#include "yk/ykwire.h"

using namespace yk::mca;
using namespace yk::mca::session;

namespace {

enum : uint16_t { kFunctionYKIServer = 46 };

constexpr uint32_t kHeader = sizeof(rfpQueueInterfaceHeader);
constexpr uint32_t kHobjAt = offsetof(rfpQueueInterfaceHeader, Hobj);
// A request of at most this many bytes in one segment is served in the
// loop's own small buffer; larger ones in the reassembly buffer.
constexpr uint32_t kInPlaceLimit = 4000;
// The reassembly buffer goes after this many requests in a row that used
// less than half of it.
constexpr uint32_t kShrinkAfter = 10;
// Connect: the queue manager name at 44, 28 characters at 92, a word at
// 120 and 32 bytes at 124; the options at 156 and a word at 160 follow
// when the client sends them.
constexpr uint32_t kConnectNameAt = 44;
constexpr uint32_t kConnectTextAt = 92;
constexpr uint32_t kConnectValueAt = 120;
constexpr uint32_t kConnectBytesAt = 124;
constexpr uint32_t kConnectFieldsEnd = 156;
constexpr uint32_t kConnectOptionsAt = 156;
constexpr uint32_t kConnectWordAt = 160;
constexpr uint32_t kConnectWantsV2Records = 0x01;
constexpr uint32_t kConnectWithWord = 0x02;
// Set and inquire: three counts at 44, then the arrays.
constexpr uint32_t kCountsAt = kHeader;
constexpr uint32_t kArraysAt = kHeader + 12;
// Selectors above this one name character attributes.
constexpr int32_t kLastIntegerSelector = 2000;
// A get that waits is cut into slices of at most this long, so that the
// agent sees between them whether its client is still there and whether
// the channel is being stopped.
constexpr int64_t kWatchSliceMs = 1000;
// lpiSPIAdoptUser: the channel's MCAUSER, or the client's own user.
constexpr int32_t kAdoptMcaUser = 15;
constexpr int32_t kAdoptClientUser = 14;

uint32_t Word(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
int32_t Signed(const uint8_t* at) { return static_cast<int32_t>(Word(at)); }
void PutWord(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

uint32_t NowSeconds() {
  uint32_t time[2] = {};
  xcsQueryTime(time);
  return static_cast<uint32_t>(((static_cast<uint64_t>(time[0]) << 32) | time[1]) / 1000);
}

bool Blank(const char* field, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    if (field[i] != ' ' && field[i] != '\0') return false;
  }
  return true;
}

std::string Trimmed(const char* field, size_t width) {
  std::string text(field, strnlen(field, width));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The reply length of a request whose record check failed while version-2
// records are not allowed: what the request would have taken with them.
uint32_t FixedFailureLength(uint8_t verb) {
  switch (verb) {
    case rfpTST_YKOPEN: return 248;
    case rfpTST_YKGET: return 492;
    case rfpTST_YKPUT: return 564;
    case rfpTST_YKPUT1: return 764;
    default: return kHeader;
  }
}
constexpr uint32_t kLongestFailureReply = 764;
static_assert(kLongestFailureReply <= kInPlaceLimit);

// Runs a record converter of the conversion unit as a check only: nothing
// differs, so nothing is changed, and the converter's own bounds and
// version rules give the length or the reason.
template <typename Converter>
uint32_t CheckedLength(rrxWorkArea* work, Converter converter, const void* record, uint32_t available,
                       uint32_t* length) {
  *length = 0;
  rriConversion rules{};
  if (const rriSession* session = SessionOf(work)) rules.ServerOptions = session->Conversion.ServerOptions;
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(record));
  unsigned char* end = nullptr;
  if (uint32_t reason = converter(work, &rules, false, true, false, bytes, available, &end)) return reason;
  *length = static_cast<uint32_t>(end - bytes);
  return 0;
}

// A block of the common services' memory, freed with its owner.
class Block {
 public:
  Block() = default;
  ~Block() { Free(); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  uint32_t Allocate(uint32_t size) {
    Free();
    void* memory = nullptr;
    if (uint32_t rc = xcsGetMem(kComponentRemote, 0, size, 0, &memory)) return rc;
    data_ = static_cast<uint8_t*>(memory);
    size_ = size;
    return 0;
  }
  void Free() {
    if (data_ != nullptr) xcsFreeMem(kComponentRemote, data_);
    data_ = nullptr;
    size_ = 0;
  }

 private:
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

// One request, joined from its segments. The buffer holds `total` bytes at
// least (and never less than the longest fixed failure reply).
struct Request {
  uint8_t* bytes = nullptr;
  uint32_t received = 0;  // bytes that arrived
  uint32_t total = 0;     // RequestLength: the bytes sent and the room offered for the reply
  uint8_t type = 0;
};

// What a verb leaves for its reply.
struct Outcome {
  int32_t completion = YKCC_OK;
  int32_t reason = YKRC_NONE;
  int32_t hobj = 0;
  uint32_t length = kHeader;
};

class Server {
 public:
  Server(rrxWorkArea* work, rriSession* session)
      : work_(work), session_(session), channel_(ChannelName(session)) {}

  uint32_t Run();

 private:
  uint32_t ProtocolError(uint32_t type, uint32_t value) {
    return RecordError(&work_->Error, rrcE_PROTOCOL_ERROR, type, value, channel_.c_str());
  }
  // Converts a received segment to this side's byte order and CCSID.
  uint32_t Local(ReceivedSegment& segment);
  uint32_t Close(ReceivedSegment& segment);
  uint32_t UserId(ReceivedSegment& segment);
  uint32_t Collect(ReceivedSegment& first, Request* request);
  uint32_t Serve(Request& request);
  void Fail(const Request& request, Outcome* out, uint32_t reason);
  void ShrinkAfter(const Request& request);

  uint32_t Connect(Request& request, Outcome* out);
  uint32_t Open(Request& request, Outcome* out);
  uint32_t CloseObject(Request& request, Outcome* out);
  uint32_t Get(Request& request, Outcome* out);
  uint32_t WaitingGet(YKMD* md, YKGMO* gmo, int32_t hobj, int32_t bufferLength, uint8_t* data,
                      int32_t* dataLength, int32_t* completion, int32_t* reason);
  uint32_t Heartbeat();
  uint32_t WatchClient();
  void Disconnect(Outcome* out);
  uint32_t Put(Request& request, Outcome* out, bool once);
  uint32_t Attributes(Request& request, Outcome* out, bool inquire);
  uint32_t SendReply(Request& request, const Outcome& out);

  rrxWorkArea* work_;
  rriSession* session_;
  std::string channel_;
  bool clean_ = false;
  bool closed_ = false;
  // Between a successful connect and a disconnect; the handles the client
  // opened meanwhile, closed by its disconnect.
  bool connected_ = false;
  std::set<int32_t> handles_;
  alignas(8) uint8_t small_[kInPlaceLimit];
  Block large_;
  uint32_t smallRequests_ = 0;
  std::vector<uint8_t> piece_;
};

uint32_t Server::Local(ReceivedSegment& segment) {
  if (!segment.Foreign(session_)) return 0;
  uint8_t order = 0;
  uint16_t ccsid = 0;
  if (uint32_t rc = segment.Convert(work_, session_, &order, &ccsid)) {
    return work_->Error.ReturnCode != 0 ? work_->Error.ReturnCode : rc;
  }
  return 0;
}

// The client ends the channel: its close is its turn's end, so nothing
// goes back. A close that reports no error commits the client's work.
uint32_t Server::Close(ReceivedSegment& segment) {
  closed_ = true;
  session_->Role = rriROLE_NONE;
  session_->SendTurn = 0;
  if (uint32_t rc = Local(segment)) return rc;
  const uint32_t rc = rriStatusToRc(work_, segment.length(), segment.data());
  if (rc == 0 && (segment.flags() & rfpTCF_ERROR) == 0) {
    clean_ = true;
    int32_t completion = 0;
    int32_t reason = 0;
    rriSrvCommit(work_, &completion, &reason);
  }
  return rc;
}

// The client's user id becomes the channel's remote user id (and its
// MCAUSER when the definition has none), in lower case. The password is
// used by no one here and is wiped from the segment at once.
uint32_t Server::UserId(ReceivedSegment& segment) {
  uint32_t rc = Local(segment);
  uint8_t* password = segment.data() + offsetof(rfpUID, UidPassword);
  if (rc == 0) {
    char user[sizeof(rfpUID::UserId)];
    std::memcpy(user, segment.data() + offsetof(rfpUID, UserId), sizeof user);
    for (char& c : user) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (rrxStatusEntry* entry = session_->StatusEntry) {
      rrxChannelDef& copy = entry->Status.Def.Def;
      std::memcpy(copy.Version2Field1, user, sizeof copy.Version2Field1);
      if (Blank(copy.MCAUserIdentifier, sizeof copy.MCAUserIdentifier)) {
        std::memcpy(copy.MCAUserIdentifier, user, sizeof copy.MCAUserIdentifier);
      }
    }
  }
  if (rc == 0 && session_->SecurityExit != nullptr) {
    void* data = segment.data();
    const uint32_t answer = rriAcceptSecurity(work_, segment.length(), &data);
    if (rrxIsErrorOrSevere(answer)) rc = answer;
  }
  std::memset(password, 0, sizeof(rfpUID::UidPassword));
  return rc;
}

uint32_t Server::Collect(ReceivedSegment& first, Request* request) {
  if ((first.flags() & rfpTCF_FIRST) == 0) return ProtocolError(rfpERR_PROTOCOL_SEGMENT_ERROR, first.type());
  // The total length is read as it arrived: it is never converted.
  uint32_t total = 0;
  std::memcpy(&total, first.data() + offsetof(rfpQueueInterfaceHeader, RequestLength), sizeof total);
  total = rfpGet(total, first.header().ByteOrder);
  // Checked before anything is allocated for it.
  const uint64_t limit = uint64_t{session_->Definition.Def.MaxMsgLength} + rriSERVER_RECORD_ROOM;
  if (total > limit || total < first.length()) return ProtocolError(rfpERR_PROTOCOL_LENGTH_ERROR, total);

  const uint8_t type = first.type();
  bool last = (first.flags() & rfpTCF_LAST) != 0;
  // A get that may send heartbeats while it waits keeps its request apart
  // from the segments those exchanges receive.
  const bool waitingGet = type == rfpTST_YKGET && session_->Definition.Def.HeartbeatInterval != 0;
  uint8_t* buffer = small_;
  if (!last || total > kInPlaceLimit || waitingGet) {
    if (large_.size() < total) {
      const uint32_t size = ReassemblyBufferSize(total);
      if (uint32_t rc = large_.Allocate(size)) return RecordError(&work_->Error, rc, size);
    }
    buffer = large_.data();
  }
  std::memcpy(buffer, first.data(), first.length());
  uint32_t received = first.length();
  while (!last) {
    // A client that stops between the segments of its request is waited
    // for as between requests: a stop still reaches the agent.
    if (!AwaitPartnerOrStop(work_, session_)) return work_->Error.ReturnCode;
    ReceivedSegment next;
    if (uint32_t rc = next.Receive(work_, session_)) return rc;
    if ((next.flags() & rfpTCF_CLOSE_CHANNEL) != 0) return Close(next);
    if (next.type() != type) return ProtocolError(rfpERR_PROTOCOL_SEGMENT_TYPE, next.type());
    if ((next.flags() & rfpTCF_FIRST) != 0) return ProtocolError(rfpERR_PROTOCOL_SEGMENT_ERROR, next.type());
    const uint32_t piece = next.length() - rfpTSH_LENGTH;
    if (uint64_t{received} + piece > total) return ProtocolError(rfpERR_PROTOCOL_LENGTH_ERROR, received + piece);
    std::memcpy(buffer + received, next.data() + rfpTSH_LENGTH, piece);
    received += piece;
    last = (next.flags() & rfpTCF_LAST) != 0;
  }
  *request = Request{buffer, received, total, type};
  return 0;
}

void Server::Fail(const Request& request, Outcome* out, uint32_t reason) {
  out->completion = YKCC_FAILED;
  out->reason = static_cast<int32_t>(reason);
  const bool v2 = (session_->Conversion.ServerOptions & rriSERVER_OPTION_V2_RECORDS) != 0;
  out->length = v2 ? kHeader : FixedFailureLength(request.type);
  // Nothing of an earlier request shows through a fixed-length reply.
  if (out->length > request.received) {
    std::memset(request.bytes + request.received, 0, out->length - request.received);
  }
}

uint32_t Server::Serve(Request& request) {
  uint8_t* bytes = request.bytes;
  const auto* header = reinterpret_cast<const rfpTSH*>(bytes);
  uint32_t recordReason = 0;
  if (header->ByteOrder != rfpBYTE_ORDER_LITTLE ||
      rfpGet(header->Ccsid, header->ByteOrder) != session_->Conversion.LocalCcsid) {
    const uint32_t rc = rriConvert(work_, &session_->Conversion, bytes, request.received, rfpBYTE_ORDER_LITTLE,
                                   session_->Conversion.LocalCcsid, nullptr, nullptr);
    if (rc >= 0x10000) return work_->Error.ReturnCode != 0 ? work_->Error.ReturnCode : rc;
    // Arrays that run past the request are no record fault of the client.
    if (rc == YKRC_SELECTOR_COUNT_ERROR || rc == YKRC_INT_ATTR_COUNT_ERROR || rc == YKRC_CHAR_ATTR_LENGTH_ERROR) {
      return ProtocolError(rfpERR_PROTOCOL_INVALID_DATA, rc);
    }
    recordReason = rc;
  }
  session_->SendTurn = 1;
  CountMessage(session_, NowSeconds());

  Outcome out;
  out.hobj = Signed(bytes + kHobjAt);
  if (recordReason != 0) {
    Fail(request, &out, recordReason);
    return SendReply(request, out);
  }
  // Only a connected client is served: the connect adopts the user the
  // verbs run for, and a disconnect ends what the client had.
  if (!connected_ && request.type != rfpTST_YKCONN) {
    Fail(request, &out, YKRC_HCONN_ERROR);
    return SendReply(request, out);
  }
  uint32_t rc = 0;
  switch (request.type) {
    case rfpTST_YKCONN:
      rc = Connect(request, &out);
      break;
    case rfpTST_YKDISC:
      Disconnect(&out);
      break;
    case rfpTST_YKCMIT:
      rriSrvCommit(work_, &out.completion, &out.reason);
      break;
    case rfpTST_YKBACK:
      forwarded::Back(work_->Hconn, &out.completion, &out.reason);
      break;
    case rfpTST_YKOPEN:
      rc = Open(request, &out);
      break;
    case rfpTST_YKCLOSE:
      rc = CloseObject(request, &out);
      break;
    case rfpTST_YKGET:
      rc = Get(request, &out);
      break;
    case rfpTST_YKPUT:
      rc = Put(request, &out, false);
      break;
    case rfpTST_YKPUT1:
      rc = Put(request, &out, true);
      break;
    case rfpTST_YKSET:
      rc = Attributes(request, &out, false);
      break;
    case rfpTST_YKINQ:
      rc = Attributes(request, &out, true);
      break;
    default:
      rc = ProtocolError(rfpERR_PROTOCOL_SEGMENT_TYPE, request.type);
      break;
  }
  // A client that closed the channel while its get waited gets no reply.
  if (rc != 0 || closed_) return rc;
  return SendReply(request, out);
}

// The client's work is committed, and every handle it opened is closed, as
// a disconnect of the queue interface closes them: left open, an exclusive
// open would keep every other client out for as long as the channel runs.
void Server::Disconnect(Outcome* out) {
  rriSrvCommit(work_, &out->completion, &out->reason);
  for (int32_t hobj : handles_) {
    YKHOBJ handle = hobj;
    int32_t completion = 0;
    int32_t reason = 0;
    forwarded::Close(work_->Hconn, &handle, YKCO_NONE, &completion, &reason);
  }
  handles_.clear();
  connected_ = false;
}

uint32_t Server::Connect(Request& request, Outcome* out) {
  const uint8_t* bytes = request.bytes;
  if (request.received < kConnectFieldsEnd) return ProtocolError(rfpERR_PROTOCOL_INVALID_DATA, request.received);
  if (request.received >= kConnectOptionsAt + 4) {
    const uint32_t options = Word(bytes + kConnectOptionsAt);
    if ((options & kConnectWantsV2Records) != 0) session_->Conversion.ServerOptions |= rriSERVER_OPTION_V2_RECORDS;
    const uint32_t word = request.received >= kConnectWordAt + 4 ? Word(bytes + kConnectWordAt) : 0;
    if ((options & kConnectWithWord) != 0 && word != 0) {
      out->completion = YKCC_FAILED;
      out->reason = YKRC_OPTIONS_ERROR;
      return 0;
    }
  }
  if (connected_) {
    out->completion = YKCC_WARNING;
    out->reason = YKRC_ALREADY_CONNECTED;
    return 0;
  }
  const char* name = reinterpret_cast<const char*>(bytes + kConnectNameAt);
  if (name[0] != ' ' && name[0] != '*' && name[0] != '\0' &&
      Trimmed(name, YK_NAME_LENGTH) != Trimmed(work_->QMgrName, sizeof work_->QMgrName)) {
    out->completion = YKCC_FAILED;
    out->reason = YKRC_Q_MGR_NAME_ERROR;
    return 0;
  }
  // The agent's own connection serves the client: no connection is made.
  const rrxChannelDef& def =
      session_->StatusEntry != nullptr ? session_->StatusEntry->Status.Def.Def : session_->Definition.Def;
  const char* mcaUser = def.MCAUserIdentifier;
  const bool hasMcaUser = !Blank(mcaUser, sizeof def.MCAUserIdentifier);
  lpiSPIAdoptUser(work_->Hconn, hasMcaUser ? kAdoptMcaUser : kAdoptClientUser, mcaUser,
                  reinterpret_cast<const char*>(bytes + kConnectTextAt), Signed(bytes + kConnectValueAt),
                  reinterpret_cast<const char*>(bytes + kConnectBytesAt), &out->completion, &out->reason);
  connected_ = out->completion != YKCC_FAILED;
  return 0;
}

uint32_t Server::Open(Request& request, Outcome* out) {
  uint8_t* bytes = request.bytes;
  uint32_t odLength = 0;
  if (uint32_t reason = rriObjDescLength(work_, bytes + kHeader, request.received - kHeader, &odLength)) {
    Fail(request, out, reason);
    return 0;
  }
  const uint32_t optionsAt = kHeader + odLength;
  if (uint64_t{optionsAt} + 4 > request.received) return ProtocolError(rfpERR_PROTOCOL_INVALID_DATA, optionsAt);
  YKHOBJ hobj = YKHO_NONE;
  forwarded::Open(work_->Hconn, reinterpret_cast<YKOD*>(bytes + kHeader), Signed(bytes + optionsAt), &hobj,
                  &out->completion, &out->reason);
  out->hobj = hobj;
  out->length = optionsAt + 4;
  if (out->completion != YKCC_FAILED) handles_.insert(hobj);
  return 0;
}

uint32_t Server::CloseObject(Request& request, Outcome* out) {
  if (request.received < kHeader + 4) return ProtocolError(rfpERR_PROTOCOL_INVALID_DATA, request.received);
  YKHOBJ hobj = out->hobj;
  forwarded::Close(work_->Hconn, &hobj, Signed(request.bytes + kHeader), &out->completion, &out->reason);
  if (out->completion != YKCC_FAILED) handles_.erase(out->hobj);
  out->hobj = hobj;
  return 0;
}

uint32_t Server::Get(Request& request, Outcome* out) {
  uint8_t* bytes = request.bytes;
  uint32_t mdLength = 0;
  uint32_t gmoLength = 0;
  uint32_t reason = rriMsgDescLength(work_, bytes + kHeader, request.received - kHeader, &mdLength);
  if (reason == 0) {
    const uint32_t gmoAt = kHeader + mdLength;
    reason = rriGetOptsLength(work_, bytes + gmoAt, request.received - gmoAt, &gmoLength);
  }
  if (reason != 0) {
    Fail(request, out, reason);
    return 0;
  }
  const uint32_t lengthAt = kHeader + mdLength + gmoLength;
  const uint32_t dataAt = lengthAt + 4;
  if (dataAt > request.received) return ProtocolError(rfpERR_PROTOCOL_INVALID_DATA, lengthAt);
  // The message goes behind the records, into the room the request offers
  // and no further, whatever buffer length the client names.
  const uint32_t room = request.total - dataAt;
  int32_t bufferLength = Signed(bytes + lengthAt);
  if (bufferLength > 0 && static_cast<uint32_t>(bufferLength) > room) bufferLength = static_cast<int32_t>(room);
  auto* md = reinterpret_cast<YKMD*>(bytes + kHeader);
  if (md->codedCharSetId == 0) md->codedCharSetId = session_->Conversion.PartnerCcsid;
  auto* gmo = reinterpret_cast<YKGMO*>(bytes + kHeader + mdLength);
  int32_t dataLength = 0;
  if (uint32_t rc = WaitingGet(md, gmo, out->hobj, bufferLength, bytes + dataAt, &dataLength, &out->completion,
                               &out->reason)) {
    return rc;
  }
  PutWord(bytes + lengthAt, static_cast<uint32_t>(dataLength));
  // Only what the get wrote goes back: a truncated message's length says
  // how long it was, its bytes stop at the buffer.
  uint32_t returned = 0;
  if (out->completion != YKCC_FAILED && dataLength > 0 && bufferLength > 0) {
    returned = static_cast<uint32_t>(std::min(dataLength, bufferLength));
  }
  out->length = dataAt + returned;
  return 0;
}

// A get that waits does so in slices of at most a second. Between them
// the agent looks whether its client has gone, closed the channel or sent
// anything (it has nothing to send while its get waits), and whether the
// channel is being stopped: otherwise a client gone from a channel without
// heartbeats would leave its agent waiting, and take the next message on
// the queue to nowhere. On a channel with a heartbeat interval the client
// is also asked whether it is still there each time that interval has
// passed, so that a long wait does not look like a dead partner.
uint32_t Server::WaitingGet(YKMD* md, YKGMO* gmo, int32_t hobj, int32_t bufferLength, uint8_t* data,
                            int32_t* dataLength, int32_t* completion, int32_t* reason) {
  const int32_t wanted = gmo->waitInterval;
  if ((gmo->options & YKGMO_WAIT) == 0 || (wanted < 0 && wanted != YKWI_UNLIMITED)) {
    forwarded::Get(work_->Hconn, hobj, md, gmo, bufferLength, data, dataLength, completion, reason);
    return 0;
  }
  const int64_t heartbeat = int64_t{session_->Definition.Def.HeartbeatInterval} * 1000;
  int64_t left = wanted;
  int64_t sinceBeat = 0;
  uint32_t rc = 0;
  for (;;) {
    int64_t wait = kWatchSliceMs;
    if (wanted != YKWI_UNLIMITED) wait = std::min(wait, left);
    if (heartbeat != 0) wait = std::min(wait, heartbeat - sinceBeat);
    gmo->waitInterval = static_cast<int32_t>(wait);
    forwarded::Get(work_->Hconn, hobj, md, gmo, bufferLength, data, dataLength, completion, reason);
    if (wanted != YKWI_UNLIMITED) left -= wait;
    sinceBeat += wait;
    if (*completion != YKCC_FAILED || *reason != YKRC_NO_MSG_AVAILABLE) break;
    if (wanted != YKWI_UNLIMITED && left <= 0) break;
    if ((rc = WatchClient()) != 0 || closed_) break;
    if (heartbeat != 0 && sinceBeat >= heartbeat) {
      if ((rc = Heartbeat()) != 0) break;
      sinceBeat = 0;
    }
  }
  gmo->waitInterval = wanted;
  return rc;
}

// Between the slices of a waiting get: a stop, or anything from the client
// (its end, its close, or a segment out of turn), ends the wait. 0 while
// the client is there and quiet; after a clean close also 0, with the
// channel closed.
uint32_t Server::WatchClient() {
  if (StopSeen(work_, session_)) return work_->Error.ReturnCode;
  // Only a TCP conversation can be watched; another would answer at once
  // that the client is there to receive from, and the receive would wait.
  const ccxConv* conv = session_->Conversation;
  if (conv == nullptr || conv->TransportType != rrxTT_TCP || conv->Socket < 0) return 0;
  if (!ccxPartnerReady(session_->Conversation, 0)) return 0;
  ReceivedSegment segment;
  if (uint32_t rc = segment.Receive(work_, session_)) return rc;
  if ((segment.flags() & rfpTCF_CLOSE_CHANNEL) != 0) return Close(segment);
  return ProtocolError(rfpERR_PROTOCOL_SEGMENT_TYPE, segment.type());
}

// One heartbeat exchange. It only asks whether the client is there: the
// client's unit of work is left as it is.
uint32_t Server::Heartbeat() {
  rfpTSH beat;
  FillHeader(&beat, rfpTST_HEARTBEAT, rfpTCF_CONFIRM_REQUEST, nullptr, session_->Conversion.LocalCcsid);
  if (uint32_t rc = SendSegment(work_, session_, &beat, sizeof beat)) return rc;
  // A client that keeps its connection open but never answers must not
  // hold the agent past a stop of the channel or the answer wait.
  if (uint32_t rc = AwaitAnswer(work_, session_, rrcI_CHANNEL_CLOSED)) return rc;
  ReceivedSegment answer;
  if (uint32_t rc = answer.Receive(work_, session_)) return rc;
  if (uint32_t rc = Local(answer)) return rc;
  const uint8_t type = answer.type();
  if (type != rfpTST_HEARTBEAT && type != rfpTST_STATUS_DATA) {
    return ProtocolError(rfpERR_PROTOCOL_SEGMENT_TYPE, type);
  }
  const uint8_t flags = answer.flags();
  if ((flags & (rfpTCF_ERROR | rfpTCF_CLOSE_CHANNEL)) != 0) {
    if ((flags & rfpTCF_CLOSE_CHANNEL) != 0) {
      closed_ = true;
      session_->Role = rriROLE_NONE;
      session_->SendTurn = 0;
    }
    rriStatusToRc(work_, answer.length(), answer.data());
    RecordError(&work_->Error, rrcI_CHANNEL_CLOSED, 0, 0, channel_.c_str());
    return work_->Error.ReturnCode;
  }
  return 0;
}

uint32_t Server::Put(Request& request, Outcome* out, bool once) {
  uint8_t* bytes = request.bytes;
  uint32_t at = kHeader;
  uint32_t odLength = 0;
  uint32_t mdLength = 0;
  uint32_t pmoLength = 0;
  uint32_t reason = 0;
  if (once) {
    reason = rriObjDescLength(work_, bytes + at, request.received - at, &odLength);
    at += odLength;
  }
  const uint32_t mdAt = at;
  if (reason == 0) {
    reason = rriMsgDescLength(work_, bytes + at, request.received - at, &mdLength);
    at += mdLength;
  }
  const uint32_t pmoAt = at;
  if (reason == 0) {
    reason = rriPutOptsLength(work_, bytes + at, request.received - at, &pmoLength);
    at += pmoLength;
  }
  if (reason != 0) {
    Fail(request, out, reason);
    return 0;
  }
  const uint32_t dataAt = at + 4;
  if (dataAt > request.received) return ProtocolError(rfpERR_PROTOCOL_INVALID_DATA, at);
  const int32_t dataLength = Signed(bytes + at);
  if (dataLength > 0 && static_cast<uint32_t>(dataLength) > request.received - dataAt) {
    return ProtocolError(rfpERR_PROTOCOL_INVALID_DATA, static_cast<uint32_t>(dataLength));
  }
  auto* md = reinterpret_cast<YKMD*>(bytes + mdAt);
  if (md->codedCharSetId == 0) md->codedCharSetId = session_->Conversion.PartnerCcsid;
  auto* pmo = reinterpret_cast<YKPMO*>(bytes + pmoAt);
  if (once) {
    forwarded::Put1(work_->Hconn, reinterpret_cast<YKOD*>(bytes + kHeader), md, pmo, dataLength, bytes + dataAt,
                    &out->completion, &out->reason);
  } else {
    forwarded::Put(work_->Hconn, out->hobj, md, pmo, dataLength, bytes + dataAt, &out->completion, &out->reason);
  }
  out->length = dataAt;
  return 0;
}

uint32_t Server::Attributes(Request& request, Outcome* out, bool inquire) {
  uint8_t* bytes = request.bytes;
  if (request.received < kArraysAt) return ProtocolError(rfpERR_PROTOCOL_INVALID_DATA, request.received);
  const int32_t selectorCount = Signed(bytes + kCountsAt);
  const int32_t integerCount = Signed(bytes + kCountsAt + 4);
  const int32_t characterLength = Signed(bytes + kCountsAt + 8);
  // Negative counts go to the verb, which answers them; the arrays they
  // would take must still lie in the request.
  const uint64_t selectors = static_cast<uint64_t>(std::max(selectorCount, 0));
  const uint64_t integers = static_cast<uint64_t>(std::max(integerCount, 0));
  const uint64_t characters = static_cast<uint64_t>(std::max(characterLength, 0));
  const uint64_t integersAt = kArraysAt + 4 * selectors;
  const uint64_t charactersAt = integersAt + 4 * integers;
  // A set sends its characters; an inquire gets them into the room it
  // offers.
  const uint64_t charactersEnd = charactersAt + characters;
  if (charactersAt > request.received || charactersEnd > (inquire ? request.total : request.received)) {
    return ProtocolError(rfpERR_PROTOCOL_INVALID_DATA, static_cast<uint32_t>(std::min<uint64_t>(charactersEnd, UINT32_MAX)));
  }
  // The verb writes only the characters of the attributes it answers (none
  // without selectors): the rest of the room goes back as zeros, never as
  // what the buffer held before this request.
  if (inquire && charactersEnd > request.received) {
    const uint64_t from = std::max<uint64_t>(charactersAt, request.received);
    std::memset(bytes + from, 0, charactersEnd - from);
  }
  auto* selectorArray = reinterpret_cast<int32_t*>(bytes + kArraysAt);
  auto* integerArray = reinterpret_cast<int32_t*>(bytes + integersAt);
  auto* characterArray = reinterpret_cast<char*>(bytes + charactersAt);
  if (!inquire) {
    forwarded::Set(work_->Hconn, out->hobj, selectorCount, selectorArray, integerCount, integerArray,
                   characterLength, characterArray, &out->completion, &out->reason);
    return 0;
  }
  forwarded::Inq(work_->Hconn, out->hobj, selectorCount, selectorArray, integerCount, integerArray,
                 characterLength, characterArray, &out->completion, &out->reason);
  if (out->completion == YKCC_FAILED) {
    PutWord(bytes + kCountsAt, 0);
    PutWord(bytes + kCountsAt + 4, 0);
    PutWord(bytes + kCountsAt + 8, 0);
    out->length = kArraysAt;
    return 0;
  }
  // The client sees its own CCSID and the channel's message length limit.
  uint64_t next = 0;
  for (uint64_t i = 0; i < selectors && next < integers; ++i) {
    const int32_t selector = selectorArray[i];
    if (selector > kLastIntegerSelector) continue;
    if (selector == yk::sel::CCSID) integerArray[next] = session_->Conversion.PartnerCcsid;
    if (selector == yk::sel::MAXMSGL) {
      const int64_t limit = session_->Definition.Def.MaxMsgLength;
      if (integerArray[next] > limit) integerArray[next] = static_cast<int32_t>(limit);
    }
    ++next;
  }
  out->length = static_cast<uint32_t>(charactersEnd);
  return 0;
}

uint32_t Server::SendReply(Request& request, const Outcome& out) {
  uint8_t* bytes = request.bytes;
  auto* header = reinterpret_cast<rfpQueueInterfaceHeader*>(bytes);
  FillHeader(&header->Tsh, static_cast<uint8_t>(request.type + rfpTST_REPLY_OFFSET), rfpTCF_FIRST, nullptr,
             session_->Conversion.LocalCcsid);
  PutWord(bytes + offsetof(rfpQueueInterfaceHeader, RequestLength), out.length);
  PutWord(bytes + offsetof(rfpQueueInterfaceHeader, CompCode), static_cast<uint32_t>(out.completion));
  PutWord(bytes + offsetof(rfpQueueInterfaceHeader, Reason), static_cast<uint32_t>(out.reason));
  PutWord(bytes + kHobjAt, static_cast<uint32_t>(out.hobj));
  // A reply is converted whole, then cut: the pieces of a reply have no
  // layout of their own.
  const rriConversion& conv = session_->Conversion;
  if (conv.ConvertOnSend != 0) {
    const uint8_t order = conv.PartnerEncoding != 0 ? conv.PartnerEncoding : rfpBYTE_ORDER_LITTLE;
    const uint32_t rc = rriConvert(work_, &session_->Conversion, bytes, out.length, order, conv.PartnerCcsid,
                                   nullptr, nullptr);
    if (rc >= 0x10000) return work_->Error.ReturnCode != 0 ? work_->Error.ReturnCode : rc;
  }
  const uint32_t room = session_->MaxSegment - rfpTSH_LENGTH;
  const uint32_t body = out.length - rfpTSH_LENGTH;
  const uint32_t segments = body == 0 ? 1 : (body - 1) / room + 1;
  piece_.resize(session_->MaxSegment);
  for (uint32_t i = 0; i < segments; ++i) {
    const uint32_t offset = i * room;
    const uint32_t length = std::min(room, body - offset);
    std::memcpy(piece_.data(), bytes, rfpTSH_LENGTH);
    uint8_t flags = i == 0 ? rfpTCF_FIRST : 0;
    if (i + 1 == segments) flags |= rfpTCF_LAST;
    piece_[offsetof(rfpTSH, ControlFlags)] = flags;
    std::memcpy(piece_.data() + rfpTSH_LENGTH, bytes + rfpTSH_LENGTH + offset, length);
    if (uint32_t rc = SendConverted(work_, session_, piece_.data(), rfpTSH_LENGTH + length)) return rc;
  }
  return 0;
}

void Server::ShrinkAfter(const Request& request) {
  if (large_.size() == 0) return;
  smallRequests_ = request.total < large_.size() / 2 ? smallRequests_ + 1 : 0;
  if (smallRequests_ >= kShrinkAfter) {
    large_.Free();
    smallRequests_ = 0;
  }
}

uint32_t Server::Run() {
  for (;;) {
    // A stop reaches the agent while it waits for the client's next request.
    if (!AwaitPartnerOrStop(work_, session_)) break;
    ReceivedSegment segment;
    if (segment.Receive(work_, session_) != 0) break;
    if (session_->Role == rriROLE_NONE || (segment.flags() & rfpTCF_CLOSE_CHANNEL) != 0) {
      Close(segment);
      break;
    }
    const uint8_t type = segment.type();
    if (type == rfpTST_SECURITY_DATA) {
      if (Local(segment) != 0) break;
      void* data = segment.data();
      if (rrxIsErrorOrSevere(rriAcceptSecurity(work_, segment.length(), &data))) break;
      continue;
    }
    if (type == rfpTST_USERID_DATA) {
      if (UserId(segment) != 0) break;
      continue;
    }
    if (type < rfpTST_YKCONN || type > rfpTST_YKBACK) {
      ProtocolError(rfpERR_PROTOCOL_SEGMENT_TYPE, type);
      break;
    }
    Request request;
    if (Collect(segment, &request) != 0 || closed_) break;
    // The transport's buffer goes back before the verb runs: a waiting
    // get's heartbeats receive into the conversation's buffers.
    segment.Release();
    if (Serve(request) != 0 || closed_) break;
    ShrinkAfter(request);
  }
  // Work of a client that did not close cleanly is not the client's to
  // keep: the agent's disconnect would commit it.
  if (!clean_) rriRollback(work_);
  large_.Free();
  return work_->Error.ReturnCode;
}

}  // namespace

extern "C" {

uint32_t rriSrvCommit(rrxWorkArea* work, int32_t* completion, int32_t* reason) {
  forwarded::Cmit(work->Hconn, completion, reason);
  return 0;
}

uint32_t rriMsgDescLength(rrxWorkArea* work, const void* record, uint32_t available, uint32_t* length) {
  return CheckedLength(work, rriConvertYKMD, record, available, length);
}

uint32_t rriObjDescLength(rrxWorkArea* work, const void* record, uint32_t available, uint32_t* length) {
  return CheckedLength(work, rriConvertYKOD, record, available, length);
}

uint32_t rriGetOptsLength(rrxWorkArea* work, const void* record, uint32_t available, uint32_t* length) {
  return CheckedLength(work, rriConvertYKGMO, record, available, length);
}

uint32_t rriPutOptsLength(rrxWorkArea* work, const void* record, uint32_t available, uint32_t* length) {
  return CheckedLength(work, rriConvertYKPMO, record, available, length);
}

uint32_t rriYKIServer(rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionYKIServer, __FILE__);
  rriSession* session = SessionOf(work);
  if (session == nullptr) return traced.Return(0);
  Server server(work, session);
  return traced.Return(server.Run());
}

}  // extern "C"
