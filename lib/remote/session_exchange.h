// What both negotiating sides share (internal to the session unit): the
// session record's allocation, the queue-manager inquiry, the transmission
// queue, the status entry's statistics and state, and the sending and
// receiving of one segment with its check and conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/remote/session.h"
#include "yk/ykqi.h"

namespace yk::mca::session {

// The code-page service does not know a CCSID of the pair: the partner's
// record cannot be used as it stands.
inline constexpr uint32_t kConversionUnknownCcsid = 0x20006050;
// The Windows Sockets number of a receive that timed out (WSAETIMEDOUT),
// recorded with rrcE_RECEIVE_FAILED when a partner stays silent too long.
inline constexpr uint32_t kReceiveTimedOut = 10060;

// The work area's session, or a new zeroed one ("RSES", CCSIDs from the
// control block's code page or 850, encoding 546 until a segment arrives,
// no transmission queue, blank partner name). Null when no memory (recorded).
rriSession* TakeSession(rrxWorkArea* work);
// Frees the session record and clears it from the work area.
void FreeSessionRecord(rrxWorkArea* work);

// Connects the work area to its queue manager (with the application
// library's own YKCONN when `plain`, else through the forwarding library),
// marks a connection made here, and initialises the common services for
// the connection's pool. rrcE_YKCONN_FAILED (the reason, the queue manager
// name as text 2) when the connect fails.
uint32_t ConnectWorkArea(rrxWorkArea* work, bool plain);

// A fixed-width character field as text: up to its NUL, trailing blanks
// cut.
std::string Field(const char* field, size_t width);
// Records a queue-interface failure: `code` with the reason as insert 1 and
// the queue and queue manager names as texts 2 and 3. Returns `code`.
uint32_t RecordQueueFailure(rrxWorkArea* work, uint32_t code, int32_t reason, const std::string& text2,
                            const std::string& text3);

// The process text of the end and completion messages: the process id
// with the thread id in parentheses.
std::string ProcessText();

// The 20-character name of the session's channel, cut after its last
// character; empty before the channel is known.
std::string ChannelName(const rriSession* session);

// Opens the queue manager object and reads its name (into the work area),
// its CCSID (LocalCcsid and PartnerCcsid) and, for `maxUncommitted`
// non-null, MAXUMSGS. rrcE_YKOPEN_FAILED or rrcE_YKINC_FAILED (the reason,
// the queue manager name as texts 2 and 3) on failure.
uint32_t InquireQueueManager(rrxWorkArea* work, rriSession* session, int32_t* maxUncommitted);

// How a sending channel, and a resolve of its batch, opens its transmission
// queue: exclusive input (so no other program reads it meanwhile), output,
// inquire, set, all context, fail if quiescing.
inline constexpr int32_t kTransmissionQueueOpenOptions = YKOO_INPUT_EXCLUSIVE | YKOO_OUTPUT | YKOO_INQUIRE |
                                                         YKOO_SET | YKOO_SET_ALL_CONTEXT | YKOO_FAIL_IF_QUIESCING;

// Opens the definition's transmission queue for the session (XmitQ) and
// inhibits nothing but allows gets (GET 0) with triggering on (TRIGGER 1).
// rrcE_YKOPEN_FAILED or rrcE_YKSET_FAILED with the reason, queue and queue
// manager names.
uint32_t OpenTransmissionQueue(rrxWorkArea* work, rriSession* session);
// Closes the session's transmission queue handle, which the queue manager
// no longer takes (2019, 2041), and opens the queue again as above.
uint32_t ReopenTransmissionQueue(rrxWorkArea* work, rriSession* session);

// The status entry's statistics of one segment, bracketed by the entry's
// update counters.
void CountSent(rriSession* session, uint32_t length);
void CountReceived(rriSession* session, uint32_t length);
// A message moved (with the time of its get or put in seconds), and a
// confirmed batch.
void CountMessage(rriSession* session, uint32_t seconds);
void CountBatch(rriSession* session);
// Sets the entry's state unless it is DISABLED (and, with `keepStarting`,
// unless it is STARTING).
void SetEntryState(rriSession* session, uint8_t state, bool keepStarting = false);
// The agreed values of the session's definition into the entry's copy:
// batch size (also the negotiated batch size), message length, heartbeat
// interval, NPMSPEED, queue manager name.
void PublishAgreedValues(rriSession* session);
// Records the conversation in the status entry (a non-zero token while one
// runs) and in the session, with the transport's segment size.
void AttachConversation(rriSession* session, ccxConv* conv);

// True when this process was asked to end or the session's channel to
// stop (a stop of any mode marks the status entry).
bool StopAsked(const rriSession* session);

// Waits for the partner's next flow in steps of a second, looking between
// the steps whether a stop was asked (StopAsked). A stop reaches an agent
// that waits for its partner only through the partner's flows (the answer
// to the next confirm request carries the close request); while the partner
// is silent nothing would carry it, and the program would hold the channel
// until it is forced to end. False on a stop seen so, recorded as
// rrcI_CHANNEL_CLOSED with the entry marked stopped and closing: the channel
// closes as stopped, and work still open is backed out by its end.
bool AwaitPartnerOrStop(rrxWorkArea* work, rriSession* session);
// The stop check of AwaitPartnerOrStop on its own: true when a stop was
// asked, recorded and marked as there.
bool StopSeen(rrxWorkArea* work, rriSession* session);

// How long this side waits for an answer of its partner, in seconds:
// CONFIRMWAIT of qm.ini's TCP stanza, read once a session (0: no limit).
int32_t AnswerWaitSeconds(rrxWorkArea* work, rriSession* session);
// Waits for the answer this side's last segment asked for, in steps of a
// second. A stop of the channel ends the wait at the next step (recorded as
// `stopCode` with the channel name), and so does a partner that stays
// silent past the answer wait, or `leastSeconds` when that is longer
// (rrcE_RECEIVE_FAILED, timed out: a failed receive, which the channel's
// retry mends). Without this a partner that no longer answers, while its
// connection stays open, would hold this side, its batch and its
// transmission queue for ever. 0 once the answer is there.
uint32_t AwaitAnswer(rrxWorkArea* work, rriSession* session, uint32_t stopCode, int32_t leastSeconds = 0);

// How long a responding side gives its partner to bind the session (the
// rest of a segment begun, the negotiation, the security exchange); its
// answers may take that long.
inline constexpr int32_t kBindLimitSeconds = 30;

// A header as every segment of this agent starts: "TSH ", byte order 2,
// `type`, `flags`, the unit of work, encoding 546 and the local CCSID.
void FillHeader(rfpTSH* header, uint8_t type, uint8_t flags, const uint8_t luwId[8], uint16_t ccsid);

// Sends `length` bytes at `segment` (converted first to the partner's byte
// order and CCSID when ConvertOnSend is set, then passed through the send
// exits once the session's SegmentExits is on), counts it and gives this
// side's turn away. Transport failures are taken over from the conversation.
uint32_t SendSegment(rrxWorkArea* work, rriSession* session, void* segment, uint32_t length);
// The same for a segment already in the form the partner takes (a piece of
// a reply converted whole before it was cut): sent as it is, through the
// send exits once the session's SegmentExits is on.
uint32_t SendConverted(rrxWorkArea* work, rriSession* session, void* segment, uint32_t length);

// One received segment, in a buffer of the conversation, given back when
// it goes (or when Release is called).
class ReceivedSegment {
 public:
  ReceivedSegment() = default;
  ~ReceivedSegment() { Release(); }
  ReceivedSegment(const ReceivedSegment&) = delete;
  ReceivedSegment& operator=(const ReceivedSegment&) = delete;

  // Receives the next segment, counts it, takes this side's turn and checks
  // it (rfpCheckSegment: a protocol error is recorded with the channel
  // name); once the session's SegmentExits is on it then passes the receive
  // exits, and what they hand back is checked again. 0 or the recorded code.
  uint32_t Receive(rrxWorkArea* work, rriSession* session);
  // Takes over a segment the caller received.
  void Release();

  uint8_t* data() const { return static_cast<uint8_t*>(data_); }
  uint32_t length() const { return length_; }
  const rfpTSH& header() const { return *reinterpret_cast<const rfpTSH*>(data_); }
  uint8_t type() const { return data()[offsetof(rfpTSH, SegmentType)]; }
  uint8_t flags() const { return data()[offsetof(rfpTSH, ControlFlags)]; }
  // True when the segment carries another byte order or CCSID than ours.
  bool Foreign(const rriSession* session) const;
  // Converts it to byte order 2 and the local CCSID; gives what it
  // carried. 0, kConversionUnknownCcsid (the conversion's own record of it
  // is in the error block), or the recorded code.
  uint32_t Convert(rrxWorkArea* work, rriSession* session, uint8_t* carriedOrder, uint16_t* carriedCcsid);

 private:
  // Takes `length` bytes at `data` into the segment's own copy, giving the
  // conversation's buffer back.
  void Replace(const void* data, uint32_t length);

  ccxConv* conv_ = nullptr;
  void* data_ = nullptr;
  uint32_t length_ = 0;
  std::vector<uint8_t> own_;  // a segment the receive exits replaced
  bool owned_ = false;        // data_ is own_, not the conversation's buffer
};

// The initial data of a received segment, read into a zeroed record so that
// nothing past the segment is read: `length` bytes at most 132.
rfpID ReadInitialData(const uint8_t* segment, uint32_t length);

// Records the protocol error for a value no session can run with (insert 1
// rfpERR_PROTOCOL_ID_ERROR, insert 2 the value, the channel name).
uint32_t UnusableValue(rrxWorkArea* work, rriSession* session, uint32_t value);

// Takes a recorded `code` back out of the work area's error block, for
// failures the negotiation handles itself.
void ForgetError(rrxWorkArea* work, uint32_t code);

// Little-endian numbers of segments this side builds or has converted.
template <typename Number>
Number Get(const Number& field) {
  return rfpGet(field, rfpBYTE_ORDER_LITTLE);
}
template <typename Number>
void Set(Number& field, Number value) {
  rfpSet(field, value, rfpBYTE_ORDER_LITTLE);
}

}  // namespace yk::mca::session
