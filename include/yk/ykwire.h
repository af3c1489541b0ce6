// The channel wire protocol: the segments two channel agents (and a client
// with its server-connection agent) exchange through a transport.
//
// A segment is a 28-byte transmission segment header (`rfpTSH`) followed by
// a body whose layout depends on the segment type. Each layout below is a
// packed struct whose bytes are exactly the bytes on the wire; its offsets
// are given from the start of the segment and checked by static_assert.
//
// Byte order. Every number of a segment except `SegmentLength` is written
// in the order named by the segment's `ByteOrder` byte (rfpBYTE_ORDER_*),
// whatever the host is; `SegmentLength` always travels big-endian. Numeric
// fields are therefore never read or written directly: rfpGet/rfpSet take
// the segment's byte order, rfpGetSegmentLength/rfpSetSegmentLength the
// length. Character fields are blank-padded, not terminated, in the code
// page named by the segment's `Ccsid`; eye-catchers come in an ASCII and an
// EBCDIC form (rfpEYE_*).
//
// Besides the layouts this header declares the two rules every user of the
// protocol shares: how a message is cut into segments (rfpCutMessage) and
// the check of a received segment that runs before anything else looks at
// it (rfpCheckSegment). Both live in the channel library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// Header values
// ---------------------------------------------------------------------------

inline constexpr uint32_t rfpTSH_LENGTH = 28;

// `ByteOrder`
inline constexpr uint8_t rfpBYTE_ORDER_BIG = 1;     // most significant byte first
inline constexpr uint8_t rfpBYTE_ORDER_LITTLE = 2;  // least significant byte first; what this agent sends

// `Encoding` this agent always sends.
inline constexpr uint32_t rfpENCODING_NATIVE = 546;

// Segment types (`SegmentType`).
inline constexpr uint8_t rfpTST_INITIAL_DATA = 1;
inline constexpr uint8_t rfpTST_RESYNCH = 2;
inline constexpr uint8_t rfpTST_RESET = 3;
inline constexpr uint8_t rfpTST_MESSAGE_DATA = 4;
inline constexpr uint8_t rfpTST_STATUS_DATA = 5;
inline constexpr uint8_t rfpTST_SECURITY_DATA = 6;
inline constexpr uint8_t rfpTST_PING_DATA = 7;
inline constexpr uint8_t rfpTST_USERID_DATA = 8;
inline constexpr uint8_t rfpTST_HEARTBEAT = 9;
inline constexpr uint8_t rfpTST_YKCONN = 129;
inline constexpr uint8_t rfpTST_YKDISC = 130;
inline constexpr uint8_t rfpTST_YKOPEN = 131;
inline constexpr uint8_t rfpTST_YKCLOSE = 132;
inline constexpr uint8_t rfpTST_YKGET = 133;
inline constexpr uint8_t rfpTST_YKPUT = 134;
inline constexpr uint8_t rfpTST_YKPUT1 = 135;
inline constexpr uint8_t rfpTST_YKSET = 136;
inline constexpr uint8_t rfpTST_YKINQ = 137;
inline constexpr uint8_t rfpTST_YKCMIT = 138;
inline constexpr uint8_t rfpTST_YKBACK = 139;
// The reply to queue-interface request type t has type t + rfpTST_REPLY_OFFSET.
inline constexpr uint8_t rfpTST_REPLY_OFFSET = 16;
inline constexpr uint8_t rfpTST_YKCONN_REPLY = 145;
inline constexpr uint8_t rfpTST_YKDISC_REPLY = 146;
inline constexpr uint8_t rfpTST_YKOPEN_REPLY = 147;
inline constexpr uint8_t rfpTST_YKCLOSE_REPLY = 148;
inline constexpr uint8_t rfpTST_YKGET_REPLY = 149;
inline constexpr uint8_t rfpTST_YKPUT_REPLY = 150;
inline constexpr uint8_t rfpTST_YKPUT1_REPLY = 151;
inline constexpr uint8_t rfpTST_YKSET_REPLY = 152;
inline constexpr uint8_t rfpTST_YKINQ_REPLY = 153;
inline constexpr uint8_t rfpTST_YKCMIT_REPLY = 154;
inline constexpr uint8_t rfpTST_YKBACK_REPLY = 155;

// True for the queue-interface request and reply types.
constexpr bool rfpIsQueueInterfaceType(uint8_t type) {
  return (type >= rfpTST_YKCONN && type <= rfpTST_YKBACK) ||
         (type >= rfpTST_YKCONN_REPLY && type <= rfpTST_YKBACK_REPLY);
}

// Control flags (`ControlFlags`), any combination.
inline constexpr uint8_t rfpTCF_CONFIRM_REQUEST = 0x01;
inline constexpr uint8_t rfpTCF_ERROR = 0x02;
inline constexpr uint8_t rfpTCF_REQUEST_CLOSE = 0x04;
inline constexpr uint8_t rfpTCF_CLOSE_CHANNEL = 0x08;
inline constexpr uint8_t rfpTCF_FIRST = 0x10;
inline constexpr uint8_t rfpTCF_LAST = 0x20;
inline constexpr uint8_t rfpTCF_REQUEST_ACCEPTED = 0x40;
inline constexpr uint8_t rfpTCF_DLQ_USED = 0x80;

// Error types of status data (`ErrorType`).
inline constexpr uint32_t rfpERR_NO_CHANNEL = 1;
inline constexpr uint32_t rfpERR_CHANNEL_WRONG_TYPE = 2;
inline constexpr uint32_t rfpERR_QM_UNAVAILABLE = 3;
inline constexpr uint32_t rfpERR_MSG_SEQUENCE_ERROR = 4;
inline constexpr uint32_t rfpERR_QM_TERMINATING = 5;
inline constexpr uint32_t rfpERR_CAN_NOT_STORE = 6;
inline constexpr uint32_t rfpERR_USER_CLOSED = 7;
inline constexpr uint32_t rfpERR_TIMEOUT_EXPIRED = 8;
inline constexpr uint32_t rfpERR_TARGET_Q_UNKNOWN = 9;
inline constexpr uint32_t rfpERR_PROTOCOL_SEGMENT_TYPE = 10;
inline constexpr uint32_t rfpERR_PROTOCOL_LENGTH_ERROR = 11;
inline constexpr uint32_t rfpERR_PROTOCOL_INVALID_DATA = 12;
inline constexpr uint32_t rfpERR_PROTOCOL_SEGMENT_ERROR = 13;
inline constexpr uint32_t rfpERR_PROTOCOL_ID_ERROR = 14;
inline constexpr uint32_t rfpERR_PROTOCOL_MSH_ERROR = 15;
inline constexpr uint32_t rfpERR_PROTOCOL_GENERAL = 16;
inline constexpr uint32_t rfpERR_BATCH_FAILURE = 17;
inline constexpr uint32_t rfpERR_MESSAGE_LENGTH_ERROR = 18;
inline constexpr uint32_t rfpERR_SEGMENT_NUMBER_ERROR = 19;
inline constexpr uint32_t rfpERR_SECURITY_FAILURE = 20;
inline constexpr uint32_t rfpERR_WRAP_VALUE_ERROR = 21;
inline constexpr uint32_t rfpERR_CHANNEL_UNAVAILABLE = 22;

// The protocol error a receiver records (its first insert is an rfpERR_*
// type, its second the offending value).
inline constexpr uint32_t rfpPROTOCOL_ERROR_CODE = 0x20009504;  // rrcE_PROTOCOL_ERROR

// ---------------------------------------------------------------------------
// Eye-catchers, each as its ASCII and its EBCDIC bytes
// ---------------------------------------------------------------------------

struct rfpEyeCatcher {
  unsigned char Ascii[4];
  unsigned char Ebcdic[4];
};

inline constexpr rfpEyeCatcher rfpEYE_TSH = {{0x54, 0x53, 0x48, 0x20}, {0xE3, 0xE2, 0xC8, 0x40}};
inline constexpr rfpEyeCatcher rfpEYE_ID = {{0x49, 0x44, 0x20, 0x20}, {0xC9, 0xC4, 0x40, 0x40}};
inline constexpr rfpEyeCatcher rfpEYE_MSH = {{0x4D, 0x53, 0x48, 0x20}, {0xD4, 0xE2, 0xC8, 0x40}};
inline constexpr rfpEyeCatcher rfpEYE_XQH = {{0x58, 0x51, 0x48, 0x20}, {0xE7, 0xD8, 0xC8, 0x40}};
inline constexpr rfpEyeCatcher rfpEYE_UID = {{0x55, 0x49, 0x44, 0x20}, {0xE4, 0xC9, 0xC4, 0x40}};

// True when `field` holds the eye-catcher in either family.
inline bool rfpIsEyeCatcher(const void* field, const rfpEyeCatcher& eye) {
  return std::memcmp(field, eye.Ascii, 4) == 0 || std::memcmp(field, eye.Ebcdic, 4) == 0;
}

// ---------------------------------------------------------------------------
// Layouts (offsets from the start of the segment)
// ---------------------------------------------------------------------------

#pragma pack(push, 1)

// Transmission segment header, at the start of every segment.
struct rfpTSH {
  char EyeCatcher[4];          //  0 "TSH "
  uint32_t SegmentLength;      //  4 whole segment; always big-endian
  uint8_t ByteOrder;           //  8 rfpBYTE_ORDER_*
  uint8_t SegmentType;         //  9 rfpTST_*
  uint8_t ControlFlags;        // 10 rfpTCF_*
  uint8_t ControlFlags2;       // 11 0
  unsigned char LuwId[8];      // 12 unit of work of the sending channel, opaque
  uint32_t Encoding;           // 20 num
  uint16_t Ccsid;              // 24 num
  uint16_t Reserved;           // 26 0
};
static_assert(sizeof(rfpTSH) == 28);
static_assert(offsetof(rfpTSH, SegmentLength) == 4 && offsetof(rfpTSH, ByteOrder) == 8 &&
              offsetof(rfpTSH, ControlFlags2) == 11 && offsetof(rfpTSH, LuwId) == 12 &&
              offsetof(rfpTSH, Encoding) == 20 && offsetof(rfpTSH, Ccsid) == 24 &&
              offsetof(rfpTSH, Reserved) == 26);

// Initial data (type 1). Levels 1 and 2 end at 72, level 3 at 76, level 4
// at 132 (rfpIDLength).
struct rfpID {
  rfpTSH Tsh;                  //   0
  char EyeCatcher[4];          //  28 "ID  "
  uint8_t ProtocolLevel;       //  32 1 to 4
  uint8_t Flags;               //  33
  uint8_t AcceptedFlags;       //  34
  uint8_t ErrorFlags;          //  35
  uint16_t Reserved;           //  36 0
  uint16_t MaxBatchSize;       //  38 num
  uint32_t TransmissionSize;   //  40 num
  uint32_t MaxMessageLength;   //  44 num
  uint32_t SeqWrap;            //  48 num
  char ChannelName[20];        //  52
  uint8_t Capabilities;        //  72 levels 3 and 4
  uint8_t CapabilityErrors;    //  73 levels 3 and 4
  uint16_t Ccsid;              //  74 num, levels 3 and 4
  char QMgrName[48];           //  76 level 4
  uint32_t HeartbeatInterval;  // 124 num, level 4
  uint16_t Reserved2;          // 128 num, level 4
  unsigned char Padding[2];    // 130 level 4
};
static_assert(sizeof(rfpID) == 132);
static_assert(offsetof(rfpID, ProtocolLevel) == 32 && offsetof(rfpID, MaxBatchSize) == 38 &&
              offsetof(rfpID, TransmissionSize) == 40 && offsetof(rfpID, SeqWrap) == 48 &&
              offsetof(rfpID, ChannelName) == 52 && offsetof(rfpID, Capabilities) == 72 &&
              offsetof(rfpID, Ccsid) == 74 && offsetof(rfpID, QMgrName) == 76 &&
              offsetof(rfpID, HeartbeatInterval) == 124 && offsetof(rfpID, Reserved2) == 128);

// Segment length of initial data of a protocol level: 72 up to level 2,
// 76 at level 3, 132 from level 4.
constexpr uint32_t rfpIDLength(uint8_t level) { return level <= 2 ? 72 : level == 3 ? 76 : 132; }

// Status data (types 5 and 9, when the segment is longer than the header):
// 36 bytes with `Length` 8, 40 with `Length` 12 (then `ErrorValue` counts).
struct rfpStatusData {
  rfpTSH Tsh;                  //  0
  uint32_t Length;             // 28 num: 8 or 12
  uint32_t ErrorType;          // 32 num: rfpERR_*
  uint32_t ErrorValue;         // 36 num: only when `Length` is 12
};
static_assert(sizeof(rfpStatusData) == 40);
static_assert(offsetof(rfpStatusData, Length) == 28 && offsetof(rfpStatusData, ErrorType) == 32 &&
              offsetof(rfpStatusData, ErrorValue) == 36);

// Resynchronisation data (type 2).
struct rfpResyncData {
  rfpTSH Tsh;                  //  0
  uint32_t Length;             // 28 num: 16
  uint32_t SeqNumber;          // 32 num: last message of the in-doubt batch
  unsigned char LuwId[8];      // 36 the in-doubt batch
};
static_assert(sizeof(rfpResyncData) == 44);
static_assert(offsetof(rfpResyncData, SeqNumber) == 32 && offsetof(rfpResyncData, LuwId) == 36);

// Reset data (type 3).
struct rfpResetData {
  rfpTSH Tsh;                  //  0
  uint32_t Length;             // 28 num: 8
  uint32_t SeqNumber;          // 32 num: what the next message carries
};
static_assert(sizeof(rfpResetData) == 36);
static_assert(offsetof(rfpResetData, SeqNumber) == 32);

// Message segment header (type 4); the message bytes follow at 48.
struct rfpMSH {
  rfpTSH Tsh;                  //  0
  char EyeCatcher[4];          // 28 "MSH "
  uint32_t SeqNumber;          // 32 num
  uint32_t MessageLength;      // 36 num: message without its transmission-queue header
  uint32_t SegmentNumber;      // 40 num: 0, 1, 2, ...
  uint32_t SegmentDataLength;  // 44 num: segment length less 48
};
static_assert(sizeof(rfpMSH) == 48);
static_assert(offsetof(rfpMSH, SeqNumber) == 32 && offsetof(rfpMSH, MessageLength) == 36 &&
              offsetof(rfpMSH, SegmentNumber) == 40 && offsetof(rfpMSH, SegmentDataLength) == 44);

// Length of the transmission-queue header that leads every message's bytes.
inline constexpr uint32_t rfpXQH_LENGTH = 428;
// The shortest first segment of a message: the header and the whole XQH.
inline constexpr uint32_t rfpFIRST_MESSAGE_SEGMENT_LENGTH = sizeof(rfpMSH) + rfpXQH_LENGTH;

// Security data (type 6); `Length` bytes of exit data follow at 32.
struct rfpSecurityData {
  rfpTSH Tsh;                  //  0
  uint32_t Length;             // 28 num
};
static_assert(sizeof(rfpSecurityData) == 32);

// User-id data (type 8).
struct rfpUID {
  rfpTSH Tsh;                  //  0
  char EyeCatcher[4];          // 28 "UID "
  char UserId[12];             // 32 upper case, blank-padded
  char UidPassword[12];        // 44 blank-padded
};
static_assert(sizeof(rfpUID) == 56);
static_assert(offsetof(rfpUID, UserId) == 32 && offsetof(rfpUID, UidPassword) == 44);

// Queue-interface header (types 129 to 139 and 145 to 155), in the first
// segment of a request or reply; the verb's body follows at 44. Further
// segments of the same request carry its bytes right after their header.
struct rfpQueueInterfaceHeader {
  rfpTSH Tsh;                  //  0
  uint32_t RequestLength;      // 28 total over all segments; never converted
  uint32_t CompCode;           // 32 num (replies)
  uint32_t Reason;             // 36 num (replies)
  uint32_t Hobj;               // 40 num
};
static_assert(sizeof(rfpQueueInterfaceHeader) == 44);
static_assert(offsetof(rfpQueueInterfaceHeader, CompCode) == 32 &&
              offsetof(rfpQueueInterfaceHeader, Reason) == 36 && offsetof(rfpQueueInterfaceHeader, Hobj) == 40);

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Numbers in a segment's byte order
// ---------------------------------------------------------------------------

// Reads the 16- or 32-bit number whose wire bytes are `field` in `byteOrder`
// (rfpBYTE_ORDER_BIG, else least significant byte first).
template <typename Number>
Number rfpGet(const Number& field, uint8_t byteOrder) {
  static_assert(sizeof(Number) == 2 || sizeof(Number) == 4);
  unsigned char bytes[sizeof(Number)];
  std::memcpy(bytes, &field, sizeof bytes);
  uint32_t value = 0;
  for (size_t i = 0; i < sizeof bytes; ++i) {
    size_t index = byteOrder == rfpBYTE_ORDER_BIG ? i : sizeof bytes - 1 - i;
    value = (value << 8) | bytes[index];
  }
  return static_cast<Number>(value);
}

// Writes `value` into `field` as wire bytes in `byteOrder`.
template <typename Number>
void rfpSet(Number& field, Number value, uint8_t byteOrder) {
  static_assert(sizeof(Number) == 2 || sizeof(Number) == 4);
  unsigned char bytes[sizeof(Number)];
  uint32_t rest = value;
  for (size_t i = 0; i < sizeof bytes; ++i) {
    size_t index = byteOrder == rfpBYTE_ORDER_BIG ? sizeof bytes - 1 - i : i;
    bytes[index] = static_cast<unsigned char>(rest & 0xFF);
    rest >>= 8;
  }
  std::memcpy(&field, bytes, sizeof bytes);
}

// `SegmentLength`, which is big-endian whatever the segment's byte order.
inline uint32_t rfpGetSegmentLength(const rfpTSH& tsh) { return rfpGet(tsh.SegmentLength, rfpBYTE_ORDER_BIG); }
inline void rfpSetSegmentLength(rfpTSH& tsh, uint32_t length) {
  rfpSet(tsh.SegmentLength, length, rfpBYTE_ORDER_BIG);
}

// ---------------------------------------------------------------------------
// Cutting a message into segments
// ---------------------------------------------------------------------------

// How a message of `MessageBytes` bytes (transmission-queue header included)
// travels: `Segments` segments, each but the last carrying `PieceLength`
// message bytes, the last `LastLength`. A message that fits the room of one
// segment (transmission size less 48) is one segment; a longer one is cut
// into pieces of nearly equal size, so that the first segment of a message
// is never much shorter than the others and always holds the whole XQH.
struct rfpMessageCut {
  uint32_t Segments = 0;
  uint32_t PieceLength = 0;
  uint32_t LastLength = 0;

  // Message bytes in segment `index` (0-based).
  uint32_t Length(uint32_t index) const { return index + 1 < Segments ? PieceLength : LastLength; }
  // Offset of segment `index`'s bytes in the message.
  uint32_t Offset(uint32_t index) const { return index * PieceLength; }
  // `ControlFlags` of segment `index`: rfpTCF_FIRST on the first,
  // rfpTCF_LAST on the last, and rfpTCF_CONFIRM_REQUEST on the last when
  // the message ends a batch.
  uint8_t Flags(uint32_t index, bool endsBatch) const;
};

// The cut for a transmission size of at least 49 bytes (the negotiated
// size is never below 476 + 1). A message of 0 bytes is one empty segment.
rfpMessageCut rfpCutMessage(uint32_t messageBytes, uint32_t transmissionSize);

// ---------------------------------------------------------------------------
// The check of a received segment
// ---------------------------------------------------------------------------

// Checks that `length` bytes at `segment` make a segment at all, before any
// conversion looks at it, reading numbers in the segment's own byte order
// and nothing at or past `length`:
// - shorter than its header, or a length short of its type: the protocol
//   error with insert 1 rfpERR_PROTOCOL_LENGTH_ERROR (11), or for a message
//   segment rfpERR_MESSAGE_LENGTH_ERROR (18), and insert 2 the length;
// - an eye-catcher that is not "TSH " in ASCII or EBCDIC, or a `ByteOrder`
//   other than 1 or 2: insert 1 rfpERR_PROTOCOL_SEGMENT_ERROR (13), insert
//   2 the length.
// Shortest lengths: initial data by level (rfpIDLength); status and
// heartbeat 28, or 28 plus their `Length` when longer; resync 44; reset
// 36; security 32 plus `Length`; user id 56; queue-interface 44, a
// continuation (no rfpTCF_FIRST) 28; message and other types 28 (the
// receiving loop checks a message segment's length, 48 and 476 for a first
// segment, and answers a short one; an unexpected type is the receiving
// exchange's concern).
// Returns 0, or rfpPROTOCOL_ERROR_CODE with `*insert1` and `*insert2` set.
uint32_t rfpCheckSegment(const void* segment, uint32_t length, uint32_t* insert1, uint32_t* insert2);
