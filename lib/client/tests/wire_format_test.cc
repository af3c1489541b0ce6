/*
 * Checks the records and helpers of ykwire.h against literal offsets, lengths and codes. The
 * layout tests walk a table of fields, write each one into a zeroed segment in both byte orders
 * and compare the whole segment. The cutting tests ask how a message is divided into segments and
 * whether the pieces add up to it again. The last group builds segments with MakeSegment, runs
 * them through Check and compares the code and the two inserts, for lengths that just suffice and
 * for shorter ones. The tests share no changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "yk/ykwire.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- Layouts -------------------------------------------------------------

// One field of one layout, at the offset the protocol gives it: written
// through the layout's struct into an empty segment, it must land on
// exactly these bytes, and read back as written.
struct FieldCase {
  std::string name;
  size_t offset;
  size_t width;
  uint32_t value;  // numbers; characters and bytes are a pattern
  bool numeric;
  // Changes one field and copies the whole record back, so the rest of the segment keeps its
  // zeros.
  std::function<void(unsigned char* segment, uint8_t order)> write;
  // Empty for character fields, so call it only when numeric is true: an empty std::function
  // throws std::bad_function_call.
  std::function<uint32_t(const unsigned char* segment, uint8_t order)> read;
};

// Copies the record out rather than casting the pointer, which avoids alignment and aliasing
// trouble. It reads sizeof(Record) bytes, so the segment must be at least that long.
template <typename Record>
Record Load(const unsigned char* segment) {
  Record record;
  std::memcpy(&record, segment, sizeof record);
  return record;
}

// The offset comes from the table but the width from the struct itself. One-byte fields have no
// byte order and are assigned directly; wider ones go through rfpSet and rfpGet with the order
// under test. The name is built from the arguments, for example rfpTSH.Ccsid.
#define NUMBER(Record, Field, offset, value)                                                   \
  FieldCase{#Record "." #Field, offset, sizeof(Record::Field), value, true,                    \
            [](unsigned char* s, uint8_t order) {                                              \
              Record r = Load<Record>(s);                                                      \
              if constexpr (sizeof(r.Field) == 1) {                                            \
                r.Field = static_cast<uint8_t>(value);                                         \
              } else {                                                                         \
                rfpSet(r.Field, static_cast<decltype(r.Field)>(value), order);                 \
              }                                                                                \
              std::memcpy(s, &r, sizeof r);                                                    \
            },                                                                                 \
            [](const unsigned char* s, uint8_t order) -> uint32_t {                            \
              Record r = Load<Record>(s);                                                      \
              if constexpr (sizeof(r.Field) == 1) {                                            \
                return r.Field;                                                                \
              } else {                                                                         \
                return rfpGet(r.Field, order);                                                 \
              }                                                                                \
            }}

// Fills the field with 0xA0, 0xA1, 0xA2 and so on, the same in either byte order. No byte is zero
// or equal to its neighbour, so a field that is shifted or reversed shows up in the comparison.
#define CHARS(Record, Field, offset)                                                     \
  FieldCase{#Record "." #Field, offset, sizeof(Record::Field), 0, false,                 \
            [](unsigned char* s, uint8_t) {                                              \
              Record r = Load<Record>(s);                                                \
              for (size_t i = 0; i < sizeof r.Field; ++i) {                              \
                reinterpret_cast<unsigned char*>(r.Field)[i] = static_cast<unsigned char>(0xA0 + i); \
              }                                                                          \
              std::memcpy(s, &r, sizeof r);                                              \
            },                                                                           \
            nullptr}

// Offsets count from the start of the segment, not of the record's own part. That is why the
// bodies begin at 28, after the header, and why several records claim the same offsets: each is a
// different body for the same place.
const std::vector<FieldCase>& Layouts() {
  static const std::vector<FieldCase> cases = {
      CHARS(rfpTSH, EyeCatcher, 0),
      NUMBER(rfpTSH, ByteOrder, 8, 2),
      NUMBER(rfpTSH, SegmentType, 9, 4),
      NUMBER(rfpTSH, ControlFlags, 10, 0x31),
      NUMBER(rfpTSH, ControlFlags2, 11, 0),
      CHARS(rfpTSH, LuwId, 12),
      NUMBER(rfpTSH, Encoding, 20, 546),
      NUMBER(rfpTSH, Ccsid, 24, 850),
      NUMBER(rfpTSH, Reserved, 26, 0x0102),

      CHARS(rfpID, EyeCatcher, 28),
      NUMBER(rfpID, ProtocolLevel, 32, 4),
      NUMBER(rfpID, Flags, 33, 0x81),
      NUMBER(rfpID, AcceptedFlags, 34, 0x42),
      NUMBER(rfpID, ErrorFlags, 35, 0x24),
      NUMBER(rfpID, Reserved, 36, 0x0304),
      NUMBER(rfpID, MaxBatchSize, 38, 50),
      NUMBER(rfpID, TransmissionSize, 40, 32768),
      NUMBER(rfpID, MaxMessageLength, 44, 4194304),
      NUMBER(rfpID, SeqWrap, 48, 999999999),
      CHARS(rfpID, ChannelName, 52),
      NUMBER(rfpID, Capabilities, 72, 0x01),
      NUMBER(rfpID, CapabilityErrors, 73, 0x02),
      NUMBER(rfpID, Ccsid, 74, 1208),
      CHARS(rfpID, QMgrName, 76),
      NUMBER(rfpID, HeartbeatInterval, 124, 300),
      NUMBER(rfpID, Reserved2, 128, 0x0506),
      CHARS(rfpID, Padding, 130),

      NUMBER(rfpStatusData, Length, 28, 12),
      NUMBER(rfpStatusData, ErrorType, 32, rfpERR_MSG_SEQUENCE_ERROR),
      NUMBER(rfpStatusData, ErrorValue, 36, 0x01020304),

      NUMBER(rfpResyncData, Length, 28, 16),
      NUMBER(rfpResyncData, SeqNumber, 32, 0x0A0B0C0D),
      CHARS(rfpResyncData, LuwId, 36),

      NUMBER(rfpResetData, Length, 28, 8),
      NUMBER(rfpResetData, SeqNumber, 32, 77),

      CHARS(rfpMSH, EyeCatcher, 28),
      NUMBER(rfpMSH, SeqNumber, 32, 0x11121314),
      NUMBER(rfpMSH, MessageLength, 36, 100000),
      NUMBER(rfpMSH, SegmentNumber, 40, 3),
      NUMBER(rfpMSH, SegmentDataLength, 44, 32720),

      NUMBER(rfpSecurityData, Length, 28, 0x00010203),

      CHARS(rfpUID, EyeCatcher, 28),
      CHARS(rfpUID, UserId, 32),
      CHARS(rfpUID, UidPassword, 44),

      NUMBER(rfpQueueInterfaceHeader, RequestLength, 28, 0x00001000),
      NUMBER(rfpQueueInterfaceHeader, CompCode, 32, 2),
      NUMBER(rfpQueueInterfaceHeader, Reason, 36, 2033),
      NUMBER(rfpQueueInterfaceHeader, Hobj, 40, 0x00030001),
  };
  return cases;
}

// The bytes a number takes on the wire in a byte order.
Bytes WireBytes(uint32_t value, size_t width, uint8_t order) {
  // Takes the value apart from its lowest byte up and places each byte from the front or the back.
  // For 850, which is 0x0352, in two bytes, the first byte taken is 0x52: it goes to index 0 in
  // little-endian, giving 52 03, and to index 1 in big-endian, giving 03 52.
  Bytes bytes(width);
  for (size_t i = 0; i < width; ++i) {
    unsigned char b = static_cast<unsigned char>(value >> (8 * i));
    bytes[order == rfpBYTE_ORDER_BIG ? width - 1 - i : i] = b;
  }
  return bytes;
}

TEST(WireLayouts, EveryFieldLandsOnItsBytesInEitherByteOrder) {
  for (uint8_t order : {rfpBYTE_ORDER_LITTLE, rfpBYTE_ORDER_BIG}) {
    for (const FieldCase& field : Layouts()) {
      SCOPED_TRACE(field.name + (order == rfpBYTE_ORDER_BIG ? " big-endian" : " little-endian"));
      // rfpID sets the buffer size for all the records in the table. Load and the copy back work
      // on whole records, so a longer record added to the table needs a longer buffer here.
      Bytes segment(sizeof(rfpID), 0);
      field.write(segment.data(), order);
      Bytes expected(segment.size(), 0);
      for (size_t i = 0; i < field.width; ++i) {
        expected[field.offset + i] =
            field.numeric ? WireBytes(field.value, field.width, order)[i] : static_cast<unsigned char>(0xA0 + i);
      }
      // Comparing the whole segment, not just the field, also catches a write that spills into
      // neighbouring bytes.
      EXPECT_EQ(segment, expected);
      if (field.numeric) {
        EXPECT_EQ(field.read(segment.data(), order), field.value);
      }
    }
  }
}

// The byte order is itself a field of the header, yet the length in bytes 4 to 7 does not follow
// it. 300 is 0x012C, so both rounds must give 00 00 01 2C.
TEST(WireLayouts, TheSegmentLengthIsBigEndianWhateverTheByteOrder) {
  for (uint8_t order : {rfpBYTE_ORDER_LITTLE, rfpBYTE_ORDER_BIG}) {
    Bytes segment(300, 0);
    rfpTSH tsh = Load<rfpTSH>(segment.data());
    tsh.ByteOrder = order;
    rfpSetSegmentLength(tsh, 300);
    std::memcpy(segment.data(), &tsh, sizeof tsh);
    EXPECT_EQ(Bytes(segment.begin() + 4, segment.begin() + 8), (Bytes{0x00, 0x00, 0x01, 0x2C}));
    EXPECT_EQ(rfpGetSegmentLength(tsh), 300u);
  }
}

// Levels 1 and 2 share one length, level 3 adds 4 bytes and level 4 another 56. The
// received-segment cases below use the same four lengths.
TEST(WireLayouts, RecordsHaveTheirProtocolLengths) {
  EXPECT_EQ(rfpIDLength(1), 72u);
  EXPECT_EQ(rfpIDLength(2), 72u);
  EXPECT_EQ(rfpIDLength(3), 76u);
  EXPECT_EQ(rfpIDLength(4), 132u);
  EXPECT_EQ(rfpFIRST_MESSAGE_SEGMENT_LENGTH, 476u);
}

// Each row holds one four-character tag in ASCII and in EBCDIC, padded with a blank, which is 0x20
// in the first and 0x40 in the second. Both forms must be recognised.
TEST(WireLayouts, EyeCatchersInBothFamilies) {
  struct Case {
    const rfpEyeCatcher& eye;
    const char* ascii;
    Bytes ebcdic;
  };
  const Case cases[] = {
      {rfpEYE_TSH, "TSH ", {0xE3, 0xE2, 0xC8, 0x40}}, {rfpEYE_ID, "ID  ", {0xC9, 0xC4, 0x40, 0x40}},
      {rfpEYE_MSH, "MSH ", {0xD4, 0xE2, 0xC8, 0x40}}, {rfpEYE_XQH, "XQH ", {0xE7, 0xD8, 0xC8, 0x40}},
      {rfpEYE_UID, "UID ", {0xE4, 0xC9, 0xC4, 0x40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ascii);
    EXPECT_EQ(std::memcmp(c.eye.Ascii, c.ascii, 4), 0);
    EXPECT_EQ(Bytes(c.eye.Ebcdic, c.eye.Ebcdic + 4), c.ebcdic);
    EXPECT_TRUE(rfpIsEyeCatcher(c.ascii, c.eye));
    EXPECT_TRUE(rfpIsEyeCatcher(c.ebcdic.data(), c.eye));
    // The comparison is exact: for the TSH row this differs from the real tag only in case, and it
    // must still fail.
    EXPECT_FALSE(rfpIsEyeCatcher("tsh ", c.eye));
  }
}

// ---- Cutting ---------------------------------------------------------------

TEST(MessageCut, WhatFitsTheRoomIsOneSegmentFirstAndLast) {
  const uint32_t size = 32768;
  // 48 bytes of each segment go to the headers, which leaves a room of 32720 in 32768. A message
  // of exactly that length must not spill into a second segment.
  rfpMessageCut cut = rfpCutMessage(size - 48, size);
  EXPECT_EQ(cut.Segments, 1u);
  EXPECT_EQ(cut.Length(0), size - 48);
  EXPECT_EQ(cut.Flags(0, false), 0x30);
  EXPECT_EQ(cut.Flags(0, true), 0x31);
}

// The cut shares the bytes out evenly instead of filling the first segment: 32721 becomes 16361
// and 16360, not 32720 and 1. The odd byte goes to the first piece, so the second starts at offset
// 16361. The confirm request shows up only in the flags of the last segment.
TEST(MessageCut, OneByteMoreGivesTwoSegmentsOfNearlyEqualSize) {
  const uint32_t size = 32768;
  rfpMessageCut cut = rfpCutMessage(size - 48 + 1, size);
  ASSERT_EQ(cut.Segments, 2u);
  EXPECT_EQ(cut.Length(0), 16361u);
  EXPECT_EQ(cut.Length(1), 16360u);
  EXPECT_EQ(cut.Offset(1), 16361u);
  EXPECT_EQ(cut.Flags(0, true), rfpTCF_FIRST);
  EXPECT_EQ(cut.Flags(1, false), rfpTCF_LAST);
  EXPECT_EQ(cut.Flags(1, true), rfpTCF_LAST | rfpTCF_CONFIRM_REQUEST);
}

TEST(MessageCut, MiddleSegmentsCarryNeitherFirstNorLast) {
  // The room is 1000 - 48 = 952 bytes, and 10000 / 952 is a little over 10, hence 11 segments. The
  // loop visits indexes 1 to 9, where even a requested confirm must leave the flags zero.
  rfpMessageCut cut = rfpCutMessage(10000, 1000);
  ASSERT_EQ(cut.Segments, 11u);
  for (uint32_t i = 1; i + 1 < cut.Segments; ++i) EXPECT_EQ(cut.Flags(i, true), 0);
}

// Every cut covers the message exactly with pieces that fit the room; from
// a transmission size of 901 up the first segment holds the whole XQH.
TEST(MessageCut, PiecesCoverTheMessageAndTheFirstHoldsTheWholeXqh) {
  for (uint32_t size = 901; size <= 4200; size += 37) {
    const uint32_t room = size - 48;
    // Lengths up to six times the size give everything from a single segment to cuts of several
    // pieces.
    for (uint32_t length = rfpXQH_LENGTH; length <= 6 * size; length += 13) {
      rfpMessageCut cut = rfpCutMessage(length, size);
      uint64_t total = 0;
      for (uint32_t i = 0; i < cut.Segments; ++i) {
        // An empty piece would still add up to the right total, so it has to be ruled out
        // separately.
        ASSERT_GE(cut.Length(i), 1u) << size << " " << length << " " << i;
        ASSERT_LE(cut.Length(i), room) << size << " " << length << " " << i;
        // Each offset must equal the sum of the lengths before it, so the pieces neither overlap
        // nor leave a gap.
        ASSERT_EQ(cut.Offset(i), total);
        total += cut.Length(i);
      }
      ASSERT_EQ(total, length) << size;
      ASSERT_GE(cut.Length(0) + 48, rfpFIRST_MESSAGE_SEGMENT_LENGTH) << size << " " << length;
    }
  }
}

// ---- The received-segment check -------------------------------------------

// A segment of `length` bytes of `type` with `flags`, in `order`, with a
// valid header and the body numbers that fix its length.
Bytes MakeSegment(uint8_t type, uint8_t flags, uint8_t order, uint32_t length, uint8_t level = 4,
                  uint32_t dataLength = 0) {
  // The buffer starts at least as long as an rfpID, so the header and the body numbers can be
  // written at their offsets even for a requested length of 0. The resize at the end cuts it down
  // to the requested length.
  Bytes segment(std::max<uint32_t>(length, sizeof(rfpID)), 0);
  rfpTSH tsh{};
  std::memcpy(tsh.EyeCatcher, rfpEYE_TSH.Ascii, 4);
  rfpSetSegmentLength(tsh, length);
  tsh.ByteOrder = order;
  tsh.SegmentType = type;
  tsh.ControlFlags = flags;
  rfpSet(tsh.Encoding, rfpENCODING_NATIVE, order);
  std::memcpy(segment.data(), &tsh, sizeof tsh);
  // Written for every type, since only the initial data cases depend on it. Elsewhere it is just a
  // byte of the body, or is cut off by the resize.
  segment[offsetof(rfpID, ProtocolLevel)] = level;
  // These types carry a length right after the header, at offset 28. For other types dataLength is
  // ignored and the bytes stay zero.
  if (type == rfpTST_STATUS_DATA || type == rfpTST_HEARTBEAT || type == rfpTST_SECURITY_DATA) {
    uint32_t field = 0;
    rfpSet(field, dataLength, order);
    std::memcpy(segment.data() + 28, &field, 4);
  }
  segment.resize(length);
  return segment;
}

struct CheckOutcome {
  uint32_t code;
  uint32_t insert1;
  uint32_t insert2;
};

// Runs the check on a copy of exactly `length` bytes, so that a read past
// the length touches memory that is not the segment's.
CheckOutcome Check(const Bytes& segment) {
  auto copy = std::make_unique<unsigned char[]>(segment.size());
  std::memcpy(copy.get(), segment.data(), segment.size());
  // The inserts start with a value that no test expects, so a failed check that leaves them unset
  // is noticed.
  CheckOutcome outcome{0, 0xEEEEEEEE, 0xEEEEEEEE};
  outcome.code = rfpCheckSegment(copy.get(), static_cast<uint32_t>(segment.size()), &outcome.insert1,
                                 &outcome.insert2);
  return outcome;
}

// One kind of segment with the smallest length the check accepts, and the first insert expected
// when it is cut shorter.
struct ShortestCase {
  const char* name;
  uint8_t type;
  uint8_t flags;
  uint8_t level;
  uint32_t dataLength;
  uint32_t shortest;
  uint32_t insert;
};

// The status length counts its own four bytes, so 28 + 12 gives 40. The security length does not,
// so 28 + 4 + 20 gives 52. Queue-interface segments need 44 bytes when flag 0x10 is set, as in the
// request (0x10) and the reply (0x30); the continuation with 0x20 needs only the header's 28.
const ShortestCase kShortest[] = {
    {"initial data level 1", rfpTST_INITIAL_DATA, 0x01, 1, 0, 72, 11},
    {"initial data level 2", rfpTST_INITIAL_DATA, 0x01, 2, 0, 72, 11},
    {"initial data level 3", rfpTST_INITIAL_DATA, 0x01, 3, 0, 76, 11},
    {"initial data level 4", rfpTST_INITIAL_DATA, 0x01, 4, 0, 132, 11},
    {"status with length 8", rfpTST_STATUS_DATA, 0x02, 0, 8, 36, 11},
    {"status with length 12", rfpTST_STATUS_DATA, 0x02, 0, 12, 40, 11},
    {"security answer", rfpTST_STATUS_DATA, 0x00, 0, 0, 32, 11},
    {"heartbeat with status", rfpTST_HEARTBEAT, 0x04, 0, 12, 40, 11},
    {"resync", rfpTST_RESYNCH, 0x01, 0, 0, 44, 11},
    {"reset", rfpTST_RESET, 0x00, 0, 0, 36, 11},
    // A message segment's own length is the receiving loop's to check.
    {"message, further segment", rfpTST_MESSAGE_DATA, 0x20, 0, 0, 28, 11},
    {"message, first segment", rfpTST_MESSAGE_DATA, 0x10, 0, 0, 28, 11},
    {"security", rfpTST_SECURITY_DATA, 0x00, 0, 20, 52, 11},
    {"user id", rfpTST_USERID_DATA, 0x00, 0, 0, 56, 11},
    {"queue-interface request", rfpTST_YKGET, 0x10, 0, 0, 44, 11},
    {"queue-interface reply", rfpTST_YKPUT_REPLY, 0x30, 0, 0, 44, 11},
    {"queue-interface continuation", rfpTST_YKPUT, 0x20, 0, 0, 28, 11},
    {"ping", rfpTST_PING_DATA, 0x00, 0, 0, 28, 11},
};

TEST(SegmentCheck, EveryTypeCutShortOfItsLengthIsRefusedWithTheLength) {
  for (uint8_t order : {rfpBYTE_ORDER_LITTLE, rfpBYTE_ORDER_BIG}) {
    for (const ShortestCase& c : kShortest) {
      SCOPED_TRACE(std::string(c.name) + (order == rfpBYTE_ORDER_BIG ? " big-endian" : " little-endian"));
      CheckOutcome whole = Check(MakeSegment(c.type, c.flags, order, c.shortest, c.level, c.dataLength));
      EXPECT_EQ(whole.code, 0u);
      // Below the header the type cannot even be seen: a length error.
      // A bare header is a whole status or heartbeat segment.
      const bool bareHeaderPasses = c.type == rfpTST_STATUS_DATA || c.type == rfpTST_HEARTBEAT;
      // Tries every length from 0 up to one below the shortest. For the reset case that is 0 to
      // 35, and the second insert must name the length each time.
      for (uint32_t length = 0; length < c.shortest; ++length) {
        if (bareHeaderPasses && length == 28) continue;
        CheckOutcome cut = Check(MakeSegment(c.type, c.flags, order, length, c.level, c.dataLength));
        ASSERT_EQ(cut.code, rfpPROTOCOL_ERROR_CODE) << length;
        EXPECT_EQ(cut.insert1, length < 28 ? 11u : c.insert) << length;
        EXPECT_EQ(cut.insert2, length) << length;
      }
    }
  }
}

TEST(SegmentCheck, BareStatusAndHeartbeatHeadersPass) {
  for (uint8_t type : {rfpTST_STATUS_DATA, rfpTST_HEARTBEAT}) {
    EXPECT_EQ(Check(MakeSegment(type, rfpTCF_ERROR, rfpBYTE_ORDER_LITTLE, 28)).code, 0u);
  }
}

TEST(SegmentCheck, StatusLengthsReadInTheSegmentsOwnByteOrder) {
  // Length 12 written big-endian: read little-endian it would be 0x0C000000.
  Bytes big = MakeSegment(rfpTST_STATUS_DATA, 0, rfpBYTE_ORDER_BIG, 40, 0, 12);
  // The segment is 40 bytes, exactly 28 + 12, so it passes only if the length is read as 12.
  EXPECT_EQ(Check(big).code, 0u);
  big[8] = rfpBYTE_ORDER_LITTLE;
  EXPECT_EQ(Check(big).insert1, 11u);
  // A security length near 2^32 must not wrap around to look short.
  EXPECT_EQ(Check(MakeSegment(rfpTST_SECURITY_DATA, 0, rfpBYTE_ORDER_LITTLE, 64, 0, 0xFFFFFFF0)).insert1, 11u);
}

TEST(SegmentCheck, BadEyeCatcherOrByteOrderIsASegmentError) {
  struct Case {
    const char* name;
    size_t offset;
    unsigned char value;
    uint32_t code;
  };
  const Case cases[] = {
      {"lower-case eye-catcher", 0, 't', rfpPROTOCOL_ERROR_CODE},
      {"eye-catcher without its blank", 3, 0, rfpPROTOCOL_ERROR_CODE},
      {"byte order 0", 8, 0, rfpPROTOCOL_ERROR_CODE},
      {"byte order 3", 8, 3, rfpPROTOCOL_ERROR_CODE},
      {"byte order 1", 8, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A reset segment passes here with its body numbers zero, so changing the byte order byte
    // alone cannot turn into a length error. Each row therefore tests just the one byte it
    // replaces, and insert 13 tells a malformed header from the 11 of a wrong length.
    Bytes segment = MakeSegment(rfpTST_RESET, 0, rfpBYTE_ORDER_LITTLE, 36);
    segment[c.offset] = c.value;
    CheckOutcome outcome = Check(segment);
    EXPECT_EQ(outcome.code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(outcome.insert1, 13u);
      EXPECT_EQ(outcome.insert2, 36u);
    }
  }
  // An EBCDIC eye-catcher is as good as an ASCII one in a received segment.
  Bytes ebcdic = MakeSegment(rfpTST_RESET, 0, rfpBYTE_ORDER_BIG, 36);
  std::memcpy(ebcdic.data(), rfpEYE_TSH.Ebcdic, 4);
  EXPECT_EQ(Check(ebcdic).code, 0u);
}

}  // namespace
