/*
 * Plays one end of a channel over a loopback TCP socket, building and taking apart its segments
 * byte by byte. A caller connects, negotiates, and then exchanges requests or messages.
 * Negotiation settles transmissionSize_, by which SendRequest and SendMessage later cut long
 * bodies into segments, so it has to come first. Outgoing segments go through Send, which fills in
 * their length, and incoming ones through Receive, which reads by that length. The free functions
 * at the end lay out bodies for Request to put behind a header.
 */
#include "testing/channel_peer.h"

#include <algorithm>
#include <cstring>

#include "lib/os/tcp.h"

namespace yk::testing {
namespace {

// Upper bound on the length Receive believes, 1048576 bytes, checked before the buffer is resized
// to it.
constexpr uint32_t kLongestSegment = 1 << 20;
constexpr uint32_t kWrap = 999999999;
constexpr uint8_t kLevel = 3;
constexpr uint8_t kClientFlags = 0x25;
constexpr uint8_t kSenderFlags = 0x05;
constexpr uint8_t kLuwId[8] = {'P', 'E', 'E', 'R', 0, 0, 0, 1};

// Overwrites four bytes in place with no bounds check, so the caller must have grown the buffer
// past offset + 4 first.
void PutAt(Bytes* bytes, size_t offset, uint32_t value) { std::memcpy(bytes->data() + offset, &value, 4); }

}  // namespace

// Copies the word in the machine's own byte order. Header declares little-endian numbers, so the
// two agree on a little-endian host.
void AppendWord(Bytes* bytes, uint32_t value) {
  const auto* data = reinterpret_cast<const uint8_t*>(&value);
  bytes->insert(bytes->end(), data, data + 4);
}

// A word that would run past the end reads as 0: offset 26 in 28 bytes needs 30, so nothing is
// copied. A short reply therefore gives zeros and not a failure.
uint32_t WordAt(const Bytes& bytes, size_t offset) {
  uint32_t value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Cuts or blank-pads to exactly 48 characters with no terminating null: a 4-character name gets 44
// blanks.
std::string Field48(const std::string& text) {
  std::string field = text.substr(0, 48);
  field.resize(48, ' ');
  return field;
}

bool ChannelPeer::Connect(uint16_t port) {
  if (yk::os::TcpOpen(&socket_) != 0) return false;
  return yk::os::TcpConnect(socket_.get(), {yk::os::kTcpLoopbackAddress, port}) == 0;
}

// Takes the segment by value, so the length is patched into a copy and the caller's bytes stay as
// they were. The length is big-endian whatever byte order the header declares: 28 bytes go out as
// 00 00 00 1C. Builders can thus leave the field zero.
bool ChannelPeer::Send(Bytes segment) {
  if (segment.size() < rfpTSH_LENGTH || !socket_.valid()) return false;
  uint32_t length = 0;
  rfpSet(length, static_cast<uint32_t>(segment.size()), rfpBYTE_ORDER_BIG);
  std::memcpy(segment.data() + offsetof(rfpTSH, SegmentLength), &length, 4);
  return yk::os::TcpSend(socket_.get(), segment.data(), segment.size()) == 0;
}

// TCP may deliver a segment in pieces, so this loops until the count is reached. The wait applies
// to each piece and not to the whole read. ended_ is set only when the receive fails or returns no
// bytes, so a caller can tell a closed connection from a peer that is merely silent.
bool ChannelPeer::ReadExactly(void* data, size_t length) {
  auto* bytes = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < length) {
    int error = 0;
    if (yk::os::TcpWaitReadable(socket_.get(), wait_, &error) != 1) return false;
    size_t received = 0;
    if (yk::os::TcpReceive(socket_.get(), bytes + done, length - done, &received) != 0 || received == 0) {
      ended_ = true;
      return false;
    }
    done += received;
  }
  return true;
}

std::optional<Bytes> ChannelPeer::Receive() {
  if (!socket_.valid()) return std::nullopt;
  Bytes segment(rfpTSH_LENGTH);
  if (!ReadExactly(segment.data(), rfpTSH_LENGTH)) return std::nullopt;
  uint32_t length = 0;
  std::memcpy(&length, segment.data() + offsetof(rfpTSH, SegmentLength), 4);
  length = rfpGet(length, rfpBYTE_ORDER_BIG);
  // A length below the header's own could not cover the bytes just read, and one such as
  // 0xFFFFFFFF would otherwise drive a huge resize. Either is refused with the rest of the segment
  // left unread.
  if (length < rfpTSH_LENGTH || length > kLongestSegment) return std::nullopt;
  segment.resize(length);
  if (length > rfpTSH_LENGTH && !ReadExactly(segment.data() + rfpTSH_LENGTH, length - rfpTSH_LENGTH)) {
    return std::nullopt;
  }
  return segment;
}

// Starts from zeros, so fields not set here, the segment length among them, stay 0. Callers grow
// the result to their full structure and fill in the rest.
Bytes ChannelPeer::Header(uint8_t type, uint8_t flags) const {
  Bytes header(rfpTSH_LENGTH, 0);
  auto* tsh = reinterpret_cast<rfpTSH*>(header.data());
  std::memcpy(tsh->EyeCatcher, rfpEYE_TSH.Ascii, 4);
  tsh->ByteOrder = rfpBYTE_ORDER_LITTLE;
  tsh->SegmentType = type;
  tsh->ControlFlags = flags;
  std::memcpy(tsh->LuwId, kLuwId, sizeof kLuwId);
  rfpSet(tsh->Encoding, rfpENCODING_NATIVE, rfpBYTE_ORDER_LITTLE);
  rfpSet(tsh->Ccsid, ccsid_, rfpBYTE_ORDER_LITTLE);
  return header;
}

// Sends the proposal and adopts one counter-proposal; the accepting answer,
// or nullopt.
std::optional<Bytes> ChannelPeer::Negotiate(Bytes proposal) {
  // The first round sends the original proposal, the second the one amended by the counter-offer.
  // A second counter-offer ends the loop without agreement.
  for (int round = 0; round < 2; ++round) {
    if (!Send(proposal)) return std::nullopt;
    std::optional<Bytes> answer = Receive();
    if (!answer) return std::nullopt;
    const uint8_t type = (*answer)[offsetof(rfpTSH, SegmentType)];
    const uint8_t flags = (*answer)[offsetof(rfpTSH, ControlFlags)];
    if (type == rfpTST_STATUS_DATA && (flags & (rfpTCF_ERROR | rfpTCF_CLOSE_CHANNEL)) == 0) return answer;
    // A counter-offer is initial data with the error flag set. It must be at least as long as the
    // proposal, because the fields below are read from it through a cast.
    if (type != rfpTST_INITIAL_DATA || (flags & rfpTCF_ERROR) == 0 || answer->size() < proposal.size()) break;
    // Take what the server offers for the values it lowered.
    const auto* offer = reinterpret_cast<const rfpID*>(answer->data());
    auto* id = reinterpret_cast<rfpID*>(proposal.data());
    id->ProtocolLevel = offer->ProtocolLevel;
    id->TransmissionSize = offer->TransmissionSize;
    id->MaxMessageLength = offer->MaxMessageLength;
    id->MaxBatchSize = offer->MaxBatchSize;
    id->Flags = offer->Flags;
    // Later splitting must follow the lowered size, not the one first proposed. The offer is read
    // as little-endian, and its fields are copied above without conversion, so it has to use the
    // same byte order as the proposal.
    transmissionSize_ = rfpGet(offer->TransmissionSize, rfpBYTE_ORDER_LITTLE);
  }
  return std::nullopt;
}

namespace {

Bytes Proposal(const ChannelPeer& peer, uint8_t flags, const std::string& channel, uint16_t batch, uint32_t size,
               uint32_t maxMessage, uint16_t ccsid) {
  Bytes segment = peer.Header(rfpTST_INITIAL_DATA, rfpTCF_CONFIRM_REQUEST);
  // The structure's length depends on the protocol level, so the size and the level set below both
  // come from kLevel.
  segment.resize(rfpIDLength(kLevel), 0);
  auto* id = reinterpret_cast<rfpID*>(segment.data());
  std::memcpy(id->EyeCatcher, rfpEYE_ID.Ascii, 4);
  id->ProtocolLevel = kLevel;
  id->Flags = flags;
  rfpSet(id->MaxBatchSize, batch, rfpBYTE_ORDER_LITTLE);
  rfpSet(id->TransmissionSize, size, rfpBYTE_ORDER_LITTLE);
  rfpSet(id->MaxMessageLength, maxMessage, rfpBYTE_ORDER_LITTLE);
  rfpSet(id->SeqWrap, kWrap, rfpBYTE_ORDER_LITTLE);
  std::memset(id->ChannelName, ' ', sizeof id->ChannelName);
  std::memcpy(id->ChannelName, channel.data(), std::min(channel.size(), sizeof id->ChannelName));
  rfpSet(id->Ccsid, ccsid, rfpBYTE_ORDER_LITTLE);
  return segment;
}

}  // namespace

bool ChannelPeer::NegotiateClient(const std::string& channel, uint32_t transmissionSize,
                                  uint32_t maxMessageLength) {
  // Set before negotiating, since an answer that accepts at once leaves it untouched; only a
  // counter-offer replaces it.
  transmissionSize_ = transmissionSize;
  return Negotiate(Proposal(*this, kClientFlags, channel, 1, transmissionSize, maxMessageLength, ccsid_))
      .has_value();
}

// Blank-pads both fields and cuts values that are too long. Only the letters a to z of the user
// are raised, so "app1" goes out as "APP1", while the password keeps its case. The segment asks
// for confirmation, but the answer is not read here: the caller has to receive it.
bool ChannelPeer::SendUserId(const std::string& user, const std::string& password) {
  Bytes segment = Header(rfpTST_USERID_DATA, rfpTCF_CONFIRM_REQUEST);
  segment.resize(sizeof(rfpUID), ' ');
  auto* uid = reinterpret_cast<rfpUID*>(segment.data());
  std::memcpy(uid->EyeCatcher, rfpEYE_UID.Ascii, 4);
  for (size_t i = 0; i < user.size() && i < sizeof uid->UserId; ++i) {
    const char c = user[i];
    uid->UserId[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::memcpy(uid->UidPassword, password.data(), std::min(password.size(), sizeof uid->UidPassword));
  return Send(segment);
}

// The length field counts `room` bytes beyond those actually present: a 60-byte request with room
// 100 states 160. The first and last flags set here are replaced for each segment when SendRequest
// sends it.
Bytes ChannelPeer::Request(uint8_t type, const Bytes& body, uint32_t room, int32_t hobj) const {
  Bytes request = Header(type, rfpTCF_FIRST | rfpTCF_LAST);
  request.resize(sizeof(rfpQueueInterfaceHeader), 0);
  request.insert(request.end(), body.begin(), body.end());
  PutAt(&request, offsetof(rfpQueueInterfaceHeader, RequestLength), static_cast<uint32_t>(request.size()) + room);
  PutAt(&request, offsetof(rfpQueueInterfaceHeader, Hobj), static_cast<uint32_t>(hobj));
  return request;
}

bool ChannelPeer::SendRequest(const Bytes& request) {
  if (request.size() < sizeof(rfpQueueInterfaceHeader)) return false;
  // Each segment repeats only the leading transmission header; the remainder of the request header
  // travels once, as the start of the body. With a transmission size of 128 and a 28-byte header
  // the room is 100, so a 250-byte body goes as 100, 100 and 50. The transmission size must exceed
  // the header, or there is no room to divide by.
  const size_t room = transmissionSize_ - rfpTSH_LENGTH;
  const size_t body = request.size() - rfpTSH_LENGTH;
  const size_t segments = body == 0 ? 1 : (body - 1) / room + 1;
  for (size_t i = 0; i < segments; ++i) {
    const size_t offset = i * room;
    const size_t length = std::min(room, body - offset);
    Bytes segment(request.begin(), request.begin() + rfpTSH_LENGTH);
    uint8_t flags = i == 0 ? rfpTCF_FIRST : 0;
    if (i + 1 == segments) flags |= rfpTCF_LAST;
    segment[offsetof(rfpTSH, ControlFlags)] = flags;
    segment.insert(segment.end(), request.begin() + rfpTSH_LENGTH + offset,
                   request.begin() + rfpTSH_LENGTH + offset + length);
    if (!Send(segment)) return false;
  }
  return true;
}

std::optional<PeerReply> ChannelPeer::ReceiveReply() {
  PeerReply reply;
  for (;;) {
    std::optional<Bytes> segment = Receive();
    if (!segment) return std::nullopt;
    const uint8_t type = (*segment)[offsetof(rfpTSH, SegmentType)];
    const uint8_t flags = (*segment)[offsetof(rfpTSH, ControlFlags)];
    // Heartbeats are answered and counted only while no part of the reply has arrived. Each one
    // starts a fresh wait for the next segment.
    if (type == rfpTST_HEARTBEAT && reply.segments == 0) {
      ++reply.heartbeats;
      if (!Send(Header(rfpTST_HEARTBEAT, 0))) return std::nullopt;
      continue;
    }
    if (!rfpIsQueueInterfaceType(type)) return std::nullopt;
    if (reply.segments == 0) {
      if ((flags & rfpTCF_FIRST) == 0) return std::nullopt;
      // The first segment is kept with its header and later ones lose theirs, so the joined bytes
      // read like one long segment and header offsets stay valid. The type is taken from the first
      // segment alone.
      reply.type = type;
      reply.bytes = *segment;
    } else {
      reply.bytes.insert(reply.bytes.end(), segment->begin() + rfpTSH_LENGTH, segment->end());
    }
    ++reply.segments;
    if ((flags & rfpTCF_LAST) != 0) break;
  }
  ReadReplyHeader(&reply);
  return reply;
}

void ReadReplyHeader(PeerReply* reply) {
  reply->requestLength = WordAt(reply->bytes, offsetof(rfpQueueInterfaceHeader, RequestLength));
  reply->completion = static_cast<int32_t>(WordAt(reply->bytes, offsetof(rfpQueueInterfaceHeader, CompCode)));
  reply->reason = static_cast<int32_t>(WordAt(reply->bytes, offsetof(rfpQueueInterfaceHeader, Reason)));
  reply->hobj = static_cast<int32_t>(WordAt(reply->bytes, offsetof(rfpQueueInterfaceHeader, Hobj)));
}

// Pairs request and reply purely by order, so an earlier reply left unread would be returned here
// instead.
std::optional<PeerReply> ChannelPeer::Call(const Bytes& request) {
  if (!SendRequest(request)) return std::nullopt;
  return ReceiveReply();
}

bool ChannelPeer::NegotiateSender(const std::string& channel, uint16_t batch, uint32_t transmissionSize) {
  transmissionSize_ = transmissionSize;
  return Negotiate(Proposal(*this, kSenderFlags, channel, batch, transmissionSize, 4194304, ccsid_)).has_value();
}

std::optional<Bytes> ChannelPeer::SendMessage(const Bytes& message, uint32_t sequence, bool confirm,
                                              std::optional<uint32_t> claimedLength) {
  // Without a claimed length the header states the size less 428, never below zero: 528 bytes give
  // 100, and 300 give 0. A claimed length is sent as it is, even when it disagrees with the data.
  const uint32_t messageLength =
      claimedLength.value_or(static_cast<uint32_t>(message.size() - std::min<size_t>(message.size(), 428)));
  // Unlike a request, every segment of a message carries the full message header, so that whole
  // header comes off the room. An empty message still yields one segment with no data.
  const size_t room = transmissionSize_ - sizeof(rfpMSH);
  const size_t segments = message.empty() ? 1 : (message.size() - 1) / room + 1;
  for (size_t i = 0; i < segments; ++i) {
    const size_t offset = i * room;
    const size_t length = std::min(room, message.size() - offset);
    uint8_t flags = i == 0 ? rfpTCF_FIRST : 0;
    // Only the last segment asks for confirmation, which matches the single answer read below.
    if (i + 1 == segments) flags |= rfpTCF_LAST | (confirm ? rfpTCF_CONFIRM_REQUEST : 0);
    const Bytes piece(message.begin() + offset, message.begin() + offset + length);
    if (!Send(MessageSegment(flags, sequence, messageLength, static_cast<uint32_t>(i), piece))) return std::nullopt;
  }
  // An empty but present value means sent with no answer expected; nullopt is kept for failure.
  if (!confirm) return Bytes{};
  return Receive();
}

// Builds a segment without sending it and checks nothing against the transmission size or the
// sequence. SendMessage numbers segments from 0.
Bytes ChannelPeer::MessageSegment(uint8_t flags, uint32_t sequence, uint32_t messageLength, uint32_t number,
                                  const Bytes& data) const {
  Bytes segment = Header(rfpTST_MESSAGE_DATA, flags);
  segment.resize(sizeof(rfpMSH), 0);
  auto* msh = reinterpret_cast<rfpMSH*>(segment.data());
  std::memcpy(msh->EyeCatcher, rfpEYE_MSH.Ascii, 4);
  rfpSet(msh->SeqNumber, sequence, rfpBYTE_ORDER_LITTLE);
  rfpSet(msh->MessageLength, messageLength, rfpBYTE_ORDER_LITTLE);
  rfpSet(msh->SegmentNumber, number, rfpBYTE_ORDER_LITTLE);
  rfpSet(msh->SegmentDataLength, static_cast<uint32_t>(data.size()), rfpBYTE_ORDER_LITTLE);
  segment.insert(segment.end(), data.begin(), data.end());
  return segment;
}

// Sends a bare header with the close flag; the socket itself stays open.
bool ChannelPeer::SendClose() { return Send(Header(rfpTST_STATUS_DATA, rfpTCF_CLOSE_CHANNEL)); }

// The numbers beside the lines are offsets in the whole request, where the body starts at 44: the
// 48-byte name ends at 92, and the last word at 160 brings the total to 164.
Bytes ConnectBody(const std::string& qmgr, uint32_t options, uint32_t word) {
  Bytes body;
  const std::string name = Field48(qmgr);
  body.insert(body.end(), name.begin(), name.end());
  body.resize(body.size() + 28, ' ');  // 92
  AppendWord(&body, 0);                // 120
  body.resize(body.size() + 32, 0);    // 124
  AppendWord(&body, options);          // 156
  AppendWord(&body, word);             // 160
  return body;
}

Bytes OpenBody(const YKOD& od, int32_t options) {
  Bytes body;
  Append(&body, od);
  AppendWord(&body, static_cast<uint32_t>(options));
  return body;
}

Bytes CloseBody(int32_t options) {
  Bytes body;
  AppendWord(&body, static_cast<uint32_t>(options));
  return body;
}

// Ends with the buffer length alone; no buffer bytes follow it.
Bytes GetBody(const YKMD& md, const YKGMO& gmo, int32_t bufferLength) {
  Bytes body;
  Append(&body, md);
  Append(&body, gmo);
  AppendWord(&body, static_cast<uint32_t>(bufferLength));
  return body;
}

// The length word counts only the data behind it, so empty data gives a zero and nothing more.
Bytes PutBody(const YKMD& md, const YKPMO& pmo, const Bytes& data) {
  Bytes body;
  Append(&body, md);
  Append(&body, pmo);
  AppendWord(&body, static_cast<uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  return body;
}

Bytes Put1Body(const YKOD& od, const YKMD& md, const YKPMO& pmo, const Bytes& data) {
  Bytes body;
  Append(&body, od);
  Bytes rest = PutBody(md, pmo, data);
  body.insert(body.end(), rest.begin(), rest.end());
  return body;
}

// The three counts come first so that a reader can find where each array ends: two selectors and
// one integer put the characters at 12 + 8 + 4 = 24. The character length is written as given and
// is not checked against the characters appended.
Bytes AttributesBody(const std::vector<int32_t>& selectors, const std::vector<int32_t>& integers,
                     const std::string& characters, int32_t characterLength) {
  Bytes body;
  AppendWord(&body, static_cast<uint32_t>(selectors.size()));
  AppendWord(&body, static_cast<uint32_t>(integers.size()));
  AppendWord(&body, static_cast<uint32_t>(characterLength));
  for (int32_t selector : selectors) AppendWord(&body, static_cast<uint32_t>(selector));
  for (int32_t integer : integers) AppendWord(&body, static_cast<uint32_t>(integer));
  body.insert(body.end(), characters.begin(), characters.end());
  return body;
}

}  // namespace yk::testing
