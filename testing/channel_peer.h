// A test partner that speaks the channel wire protocol over TCP, for tests
// of the responding agent: it reaches the server side through a real
// listener and responder (or any socket that leads to one).
//
// As a client connection it negotiates (flags 0x25, level 3), sends its
// user-id segment, builds queue-interface requests of types 129 to 139,
// cuts them into segments of its transmission size, joins the segments of
// each reply, answers the server's heartbeats and decodes the replies. As a
// sending channel it negotiates, sends message segments with the confirm
// request and reads the answer, so that a receiver can be handed any
// message, also malformed ones. Raw segments can be sent and received at
// any time.
//
// Everything it sends is little-endian (byte order 2) with the CCSID it
// was given. Every wait is bounded (60 s unless set shorter), so a peer
// never hangs a test.
// One thread uses a peer at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/os/descriptor.h"
#include "yk/ykqi.h"
#include "yk/ykwire.h"

namespace yk::testing {

using Bytes = std::vector<uint8_t>;

// A reply joined from its segments.
struct PeerReply {
  uint8_t type = 0;
  uint32_t requestLength = 0;  // the RequestLength the reply carries
  int32_t completion = 0;
  int32_t reason = 0;
  int32_t hobj = 0;
  Bytes bytes;                 // the whole reply, header included
  uint32_t segments = 0;       // segments it came in
  uint32_t heartbeats = 0;     // heartbeats answered while the peer waited for it
};

// Sets the reply's request length, codes and handle from its header in
// `bytes`.
void ReadReplyHeader(PeerReply* reply);

class ChannelPeer {
 public:
  explicit ChannelPeer(uint16_t ccsid = 437) : ccsid_(ccsid) {}

  bool Connect(uint16_t port);
  void Close() { socket_.Reset(); }
  bool connected() const { return socket_.valid(); }
  // True once a receive found the end of the connection (rather than
  // waiting in vain).
  bool ended() const { return ended_; }
  // How long a receive waits for each piece of a segment (default 60 s).
  void SetWait(int milliseconds) { wait_ = milliseconds; }

  // The agreed transmission size (what the peer offered until a session
  // is agreed).
  uint32_t transmissionSize() const { return transmissionSize_; }

  // Raw segments: Send writes the length big-endian into bytes 4 to 7.
  bool Send(Bytes segment);
  std::optional<Bytes> Receive();

  // A 28-byte header as the peer sends it.
  Bytes Header(uint8_t type, uint8_t flags) const;

  // Negotiates as a client connection of `channel`: true when the server
  // accepted (a bare status answer), after at most one counter-proposal.
  bool NegotiateClient(const std::string& channel, uint32_t transmissionSize = 4096,
                       uint32_t maxMessageLength = 4194304);
  // The 56-byte user-id segment (upper-cased user, password as given).
  bool SendUserId(const std::string& user, const std::string& password);

  // Sends a request (header and body as built by Request()) cut into
  // segments of the transmission size.
  bool SendRequest(const Bytes& request);
  // The next reply, its segments joined; heartbeats that come first are
  // answered with a heartbeat of flags 0.
  std::optional<PeerReply> ReceiveReply();
  // Both.
  std::optional<PeerReply> Call(const Bytes& request);

  // A request of `type`: header (RequestLength: the bytes sent plus
  // `room`), then `body`.
  Bytes Request(uint8_t type, const Bytes& body, uint32_t room = 0, int32_t hobj = 0) const;

  // Negotiates as the sending side of `channel` (flags 0x05, batch size
  // `batch`, wrap 999999999): true when accepted.
  bool NegotiateSender(const std::string& channel, uint16_t batch = 50, uint32_t transmissionSize = 32768);
  // Sends one transmission message (YKXQH and data) as message segments
  // with sequence number `sequence`; with `confirm` the last segment asks
  // for confirmation and the answer is returned. `claimedLength` replaces
  // the MessageLength the segments carry (the data's length after the
  // YKXQH), so that a receiver can be told a length the data does not have.
  std::optional<Bytes> SendMessage(const Bytes& message, uint32_t sequence, bool confirm,
                                   std::optional<uint32_t> claimedLength = std::nullopt);

  // One message segment as SendMessage builds them: the header with
  // `flags`, the message header with `sequence`, `messageLength`, segment
  // `number` and the data's length, then `data`. Send() sends it.
  Bytes MessageSegment(uint8_t flags, uint32_t sequence, uint32_t messageLength, uint32_t number,
                       const Bytes& data) const;

  // Ends the channel: a status segment with the close flag.
  bool SendClose();

 private:
  bool ReadExactly(void* data, size_t length);
  std::optional<Bytes> Negotiate(Bytes proposal);

  yk::os::UniqueDescriptor socket_;
  uint16_t ccsid_;
  uint32_t transmissionSize_ = 4096;
  int wait_ = 60000;
  bool ended_ = false;
};

// Request bodies (everything after the 44-byte queue-interface header).
Bytes ConnectBody(const std::string& qmgr, uint32_t options = 0, uint32_t word = 0);
Bytes OpenBody(const YKOD& od, int32_t options);
Bytes CloseBody(int32_t options);
Bytes GetBody(const YKMD& md, const YKGMO& gmo, int32_t bufferLength);
Bytes PutBody(const YKMD& md, const YKPMO& pmo, const Bytes& data);
Bytes Put1Body(const YKOD& od, const YKMD& md, const YKPMO& pmo, const Bytes& data);
// Set (characters sent) and inquire (character room only counted).
Bytes AttributesBody(const std::vector<int32_t>& selectors, const std::vector<int32_t>& integers,
                     const std::string& characters, int32_t characterLength);

// Appends the bytes of a record.
template <typename Record>
void Append(Bytes* bytes, const Record& record) {
  const auto* data = reinterpret_cast<const uint8_t*>(&record);
  bytes->insert(bytes->end(), data, data + sizeof record);
}
void AppendWord(Bytes* bytes, uint32_t value);
uint32_t WordAt(const Bytes& bytes, size_t offset);

// A 48-character blank-padded field.
std::string Field48(const std::string& text);

}  // namespace yk::testing
