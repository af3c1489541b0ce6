// Data conversion of channel segments, queue-interface records and message
// headers (conversion.h).
#include "lib/remote/conversion.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "lib/common/services/codepage.h"
#include "lib/remote/distribution_lists.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "yk/ykqi.h"
#include "yk/ykwire.h"

namespace {

using yk::mca::RecordError;

constexpr uint16_t kFunctionConvert = 39;
constexpr uint16_t kFunctionConvertMsgHdrs = 122;

// Record lengths by version.
constexpr uint32_t kMDLength[2] = {324, 364};
constexpr uint32_t kODLength[2] = {168, 200};
constexpr uint32_t kGMOLength[2] = {72, 80};
constexpr uint32_t kPMOLength[2] = {128, 152};
constexpr uint32_t kXQHFixedPart = 104;  // before the descriptor
constexpr uint32_t kDLHLength = sizeof(YKDLH);
constexpr uint32_t kDistHeaderLength = 48;
constexpr uint32_t kExtensionLength = 72;

// Destination records (queue and queue manager names) and result records
// (completion and reason codes) of version-2 descriptors and options.
constexpr uint32_t kDestinationRecordLength = 96;
constexpr uint32_t kResultRecordLength = 8;

// A region of `length` bytes whose numbers are in byte order `order` now
// and go to the opposite one when `swap`. Nothing outside the region is
// touched: an access that would leave it does nothing, and the converters
// check every offset they take from the data before they use it.
class Region {
 public:
  Region(rrxWorkArea* work, rriConversion* conv, void* base, uint32_t length, uint8_t order, bool swap,
         bool ccsidDiffers)
      : work_(work), conv_(conv), base_(static_cast<unsigned char*>(base)), length_(length),
        order_(order), swap_(swap), ccsidDiffers_(ccsidDiffers) {}

  unsigned char* At(uint32_t offset) const { return base_ + offset; }
  uint32_t Length() const { return length_; }
  bool Fits(uint64_t offset, uint64_t width) const { return offset + width <= length_; }
  bool CcsidDiffers() const { return ccsidDiffers_; }
  // Characters go through the tables only between families.
  bool ConvertsCharacters() const { return ccsidDiffers_ && conv_->ConvCompatible == 0; }

  // The number at `offset` as it reads before any swap here.
  uint32_t Read32(uint32_t offset) const {
    if (!Fits(offset, 4)) return 0;
    uint32_t field;
    std::memcpy(&field, base_ + offset, 4);
    return rfpGet(field, order_);
  }

  void Swap32(uint32_t offset, uint32_t count = 1) {
    for (uint32_t i = 0; i < count; ++i, offset += 4) {
      if (!swap_ || !Fits(offset, 4)) continue;
      std::reverse(base_ + offset, base_ + offset + 4);
    }
  }
  void Swap16(uint32_t offset) {
    if (swap_ && Fits(offset, 2)) std::swap(base_[offset], base_[offset + 1]);
  }

  // Converts the pieces (offset, width) through the prepared pair as one
  // block, as a single call of the code-page service.
  struct Piece {
    uint32_t offset;
    uint32_t width;
  };
  uint32_t Characters(std::initializer_list<Piece> pieces) {
    unsigned char block[256];
    uint32_t total = 0;
    for (const Piece& piece : pieces) {
      if (!Fits(piece.offset, piece.width) || total + piece.width > sizeof block) return 0;
      std::memcpy(block + total, base_ + piece.offset, piece.width);
      total += piece.width;
    }
    uint32_t rc = Convert(block, total);
    if (rc != 0) return rc;
    total = 0;
    for (const Piece& piece : pieces) {
      std::memcpy(base_ + piece.offset, block + total, piece.width);
      total += piece.width;
    }
    return 0;
  }
  // `width` characters at `offset`, of any length.
  uint32_t Characters(uint32_t offset, uint64_t width) {
    if (!Fits(offset, width)) return 0;
    return Convert(base_ + offset, static_cast<uint32_t>(width));
  }

  // `width` characters at `offset` that are a secret: never dumped into the
  // trace as other conversions are.
  uint32_t SecretCharacters(uint32_t offset, uint32_t width) {
    if (!Fits(offset, width)) return 0;
    uint32_t rc = yk::codepage::ConvertUnseen(conv_->ConvFromCcsid, conv_->ConvToCcsid, base_ + offset, width);
    if (rc != 0) return RecordError(&work_->Error, rc, conv_->ConvFromCcsid, conv_->ConvToCcsid);
    return 0;
  }

  // A segment record's eye-catcher takes the target family's fixed form.
  void EyeCatcher(uint32_t offset, const rfpEyeCatcher& eye) {
    if (!Fits(offset, 4)) return;
    std::memcpy(base_ + offset, conv_->ConvTargetAscii != 0 ? eye.Ascii : eye.Ebcdic, 4);
  }

 private:
  uint32_t Convert(unsigned char* bytes, uint32_t width) {
    if (width == 0) return 0;
    uint32_t converted = 0;
    uint32_t rc = xcsConvertString(conv_->ConvFromCcsid, conv_->ConvToCcsid, bytes, width, bytes, &converted);
    if (rc != 0) return RecordError(&work_->Error, rc, conv_->ConvFromCcsid, conv_->ConvToCcsid);
    return 0;
  }

  rrxWorkArea* work_;
  rriConversion* conv_;
  unsigned char* base_;
  uint32_t length_;
  uint8_t order_;
  bool swap_;
  bool ccsidDiffers_;
};

uint8_t OrderOf(bool readBeforeSwap) { return readBeforeSwap ? rfpBYTE_ORDER_LITTLE : rfpBYTE_ORDER_BIG; }

// The byte order of the integers of a numeric encoding (its low digit 1:
// most significant byte first; anything else counts as this machine's).
uint8_t EncodingOrder(uint32_t encoding) {
  return (encoding & 0x0F) == 1 ? rfpBYTE_ORDER_BIG : rfpBYTE_ORDER_LITTLE;
}

// The length a record's version gives it: version 1, or version 2 when the
// session allows it; 0 for any other.
// 0 also when the record does not fit in what it may touch.
uint32_t RecordLength(const rriConversion* conv, const Region& record, const uint32_t (&lengths)[2]) {
  if (!record.Fits(0, 8)) return 0;
  const uint32_t version = record.Read32(4);
  uint32_t length = 0;
  if (version == 1) length = lengths[0];
  if (version == 2 && (conv->ServerOptions & rriSERVER_OPTION_V2_RECORDS) != 0) length = lengths[1];
  return record.Fits(0, length) ? length : 0;
}

// True when the 8 bytes at `field` are `format` in ASCII or, for the
// upper-case letters and blanks that formats are made of, in EBCDIC: a
// format read after its conversion is in the target's family.
bool IsFormat(const unsigned char* field, const char (&format)[9]) {
  if (std::memcmp(field, format, 8) == 0) return true;
  for (int i = 0; i < 8; ++i) {
    unsigned char c = static_cast<unsigned char>(format[i]);
    unsigned char ebcdic = c == ' '              ? 0x40
                           : c >= 'A' && c <= 'I' ? 0xC1 + (c - 'A')
                           : c >= 'J' && c <= 'R' ? 0xD1 + (c - 'J')
                           : c >= 'S' && c <= 'Z' ? 0xE2 + (c - 'S')
                                                  : 0;
    if (field[i] != ebcdic) return false;
  }
  return true;
}

// Where a version-2 record finds its destination (or put-message) records
// and its result records, checked against the bytes the record may touch.
struct RecordLists {
  uint32_t count = 0;
  uint32_t listOffset = 0;    // destination or put-message records, 0: none here
  uint32_t resultOffset = 0;  // result records, 0: none here
  uint64_t end = 0;           // first byte after the record and its records
};

// `at` is the offset of the record count, followed by the two offsets at
// `at` + 16 and + 20 (descriptor) or + 8 and + 12 (put options); the
// pointers follow the offsets.
uint32_t LocateRecords(const Region& record, uint32_t recordLength, uint32_t countAt, uint32_t listAt,
                       uint32_t listPointerAt, uint32_t listRecordLength, uint32_t listReason,
                       RecordLists* lists) {
  const int32_t count = static_cast<int32_t>(record.Read32(countAt));
  const uint32_t listOffset = record.Read32(listAt);
  const uint32_t resultOffset = record.Read32(listAt + 4);
  const bool listPointer = record.Read32(listPointerAt) != 0;
  const bool resultPointer = record.Read32(listPointerAt + 4) != 0;
  lists->end = recordLength;
  if (count < 0) return YKRC_RECS_PRESENT_ERROR;
  if (count == 0) return 0;
  if (listOffset == 0 && !listPointer && resultOffset == 0 && !resultPointer) return YKRC_RECS_PRESENT_ERROR;
  if (listOffset != 0 && listPointer) return YKRC_PUT_MSG_RECORDS_ERROR;
  if (resultOffset != 0 && resultPointer) return YKRC_RESPONSE_RECORDS_ERROR;
  // Records located by offset lie behind the record, inside what it may
  // touch; records located by a pointer are not in the segment at all.
  const uint64_t listEnd = listOffset + uint64_t{listRecordLength} * static_cast<uint32_t>(count);
  const uint64_t resultEnd = resultOffset + uint64_t{kResultRecordLength} * static_cast<uint32_t>(count);
  if (listOffset != 0 && (listOffset < recordLength || listEnd > record.Length())) return listReason;
  if (resultOffset != 0 && (resultOffset < recordLength || resultEnd > record.Length())) {
    return YKRC_RESPONSE_RECORDS_ERROR;
  }
  lists->count = static_cast<uint32_t>(count);
  lists->listOffset = listOffset;
  lists->resultOffset = resultOffset;
  if (listOffset != 0) lists->end = std::max(lists->end, listEnd);
  if (resultOffset != 0) lists->end = std::max(lists->end, resultEnd);
  return 0;
}

void SwapResultRecords(Region& record, const RecordLists& lists) {
  if (lists.resultOffset != 0) record.Swap32(lists.resultOffset, 2 * lists.count);
}

// The offset of the feedback word in a put-message record (the layout of a
// destination field record) with the fields `flags` selects: behind the
// identifiers.
uint32_t FeedbackOffset(uint32_t flags) {
  return 24 * std::popcount(flags & (rriDIST_FIELD_MSG_ID | rriDIST_FIELD_CORREL_ID | rriDIST_FIELD_GROUP_ID));
}

void SetEnd(unsigned char** end, unsigned char* record, uint64_t length) {
  if (end != nullptr) *end = record + length;
}

// ---------------------------------------------------------------------------
// Segment bodies
// ---------------------------------------------------------------------------

// What every body converter needs besides the segment.
struct SegmentConversion {
  rrxWorkArea* work;
  rriConversion* conv;
  bool byteOrderDiffers;
  bool readBeforeSwap;
  bool ccsidDiffers;
};

uint32_t ConvertInitialData(const SegmentConversion& how, Region& segment) {
  const rriConversion* conv = how.conv;
  const uint8_t level = *segment.At(offsetof(rfpID, ProtocolLevel));
  if (segment.ConvertsCharacters()) {
    if (conv->Initiator == 0 || conv->ConvertOnSend != 0) {
      uint32_t rc = segment.Characters(offsetof(rfpID, ChannelName), sizeof(rfpID::ChannelName));
      if (rc != 0) return rc;
    }
    segment.EyeCatcher(offsetof(rfpID, EyeCatcher), rfpEYE_ID);
  }
  segment.Swap16(offsetof(rfpID, MaxBatchSize));
  segment.Swap32(offsetof(rfpID, TransmissionSize), 3);
  if (level > 2) segment.Swap16(offsetof(rfpID, Ccsid));
  if (level > 3) {
    if (segment.ConvertsCharacters()) {
      uint32_t rc = segment.Characters(offsetof(rfpID, QMgrName), sizeof(rfpID::QMgrName));
      if (rc != 0) return rc;
    }
    segment.Swap32(offsetof(rfpID, HeartbeatInterval));
    segment.Swap16(offsetof(rfpID, Reserved2));
  }
  return 0;
}

uint32_t ConvertMessageSegment(const SegmentConversion& how, Region& segment, uint8_t flags) {
  segment.Swap32(offsetof(rfpMSH, SeqNumber), 4);
  if (segment.ConvertsCharacters()) segment.EyeCatcher(offsetof(rfpMSH, EyeCatcher), rfpEYE_MSH);
  // A first segment too short for the whole transmission-queue header is
  // left as it is: the receiving loop answers it with a length error.
  if ((flags & rfpTCF_FIRST) == 0 || !segment.Fits(0, rfpFIRST_MESSAGE_SEGMENT_LENGTH)) return 0;
  // Its version is a number like any other.
  constexpr uint32_t xqh = sizeof(rfpMSH);
  segment.Swap32(xqh + offsetof(YKXQH, version));
  constexpr uint32_t descriptor = xqh + offsetof(YKXQH, msgDesc);
  uint32_t rc = rriConvertYKMD(how.work, how.conv, how.byteOrderDiffers, how.readBeforeSwap, how.ccsidDiffers,
                               segment.At(descriptor), segment.Length() - descriptor, nullptr);
  if (rc != 0) return rc;
  if (!segment.ConvertsCharacters()) return 0;
  segment.EyeCatcher(xqh, rfpEYE_XQH);
  return segment.Characters(xqh + offsetof(YKXQH, remoteQName), 96);
}

// The data behind the records of a get or put: its 32-bit length, then the
// message, whose leading header is converted when the descriptor's format
// names one and the message holds any of it.
uint32_t ConvertMessageBytes(const SegmentConversion& how, Region& segment, uint32_t at,
                             uint32_t descriptor, bool deadLetterHeader) {
  if (!segment.Fits(at, 4)) return 0;
  const uint32_t dataLength = segment.Read32(at);
  // The length first: a reply whose message does not hold the header its
  // format names is still sent, and its length must read right.
  segment.Swap32(at);
  const uint32_t data = at + 4;
  const uint32_t present = std::min(dataLength, segment.Length() - data);
  const unsigned char* format = segment.At(descriptor + offsetof(YKMD, format));
  if (present > 0 && IsFormat(format, YKFMT_XMIT_Q_HEADER)) {
    return rriConvertYKXQH(how.work, how.conv, how.byteOrderDiffers, how.readBeforeSwap, how.ccsidDiffers,
                           segment.At(data), present);
  }
  if (present > 0 && deadLetterHeader && IsFormat(format, YKFMT_DEAD_LETTER_HEADER)) {
    return rriConvertYKDLH(how.work, how.conv, how.byteOrderDiffers, how.readBeforeSwap, how.ccsidDiffers,
                           segment.At(data), present);
  }
  return 0;
}

// Runs a record converter on the record at `*at`, then moves `*at` behind it.
template <typename Converter>
uint32_t NextRecord(const SegmentConversion& how, Region& segment, uint32_t* at, Converter converter) {
  unsigned char* end = nullptr;
  uint32_t rc = converter(how.work, how.conv, how.byteOrderDiffers, how.readBeforeSwap, how.ccsidDiffers,
                          segment.At(*at), segment.Length() - *at, &end);
  if (rc != 0) return rc;
  *at = static_cast<uint32_t>(end - segment.At(0));
  return 0;
}

uint32_t ConvertGetOrPut(const SegmentConversion& how, Region& segment, uint8_t verb) {
  uint32_t at = sizeof(rfpQueueInterfaceHeader);
  uint32_t rc = 0;
  if (verb == rfpTST_YKPUT1 && (rc = NextRecord(how, segment, &at, rriConvertYKOD)) != 0) return rc;
  const uint32_t descriptor = at;
  if ((rc = NextRecord(how, segment, &at, rriConvertYKMD)) != 0) return rc;
  bool deadLetterHeader = true;
  if (verb == rfpTST_YKGET) {
    // The options as they read before their conversion are the options.
    if (segment.Fits(at + offsetof(YKGMO, options), 4)) {
      deadLetterHeader = (segment.Read32(at + offsetof(YKGMO, options)) & YKGMO_CONVERT) == 0;
    }
    rc = NextRecord(how, segment, &at, rriConvertYKGMO);
  } else {
    rc = NextRecord(how, segment, &at, rriConvertYKPMO);
  }
  if (rc != 0) return rc;
  return ConvertMessageBytes(how, segment, at, descriptor, deadLetterHeader);
}

// Set and inquire: three counts, the selectors and integers, the characters.
uint32_t ConvertAttributes(Region& segment, bool withCharacters) {
  constexpr uint32_t counts = sizeof(rfpQueueInterfaceHeader);
  if (!segment.Fits(counts, 12)) return 0;
  const uint64_t selectors = segment.Read32(counts);
  const uint64_t integers = segment.Read32(counts + 4);
  const uint64_t characters = withCharacters ? segment.Read32(counts + 8) : 0;
  const uint32_t words = counts + 12;
  if (!segment.Fits(words, 4 * selectors)) return YKRC_SELECTOR_COUNT_ERROR;
  if (!segment.Fits(words, 4 * (selectors + integers))) return YKRC_INT_ATTR_COUNT_ERROR;
  const uint64_t text = words + 4 * (selectors + integers);
  if (!segment.Fits(text, characters)) return YKRC_CHAR_ATTR_LENGTH_ERROR;
  segment.Swap32(counts, 3);
  segment.Swap32(words, static_cast<uint32_t>(selectors + integers));
  if (characters == 0 || !segment.ConvertsCharacters()) return 0;
  return segment.Characters(static_cast<uint32_t>(text), characters);
}

uint32_t ConvertQueueInterface(const SegmentConversion& how, Region& segment, uint8_t type, uint8_t flags) {
  constexpr uint32_t body = sizeof(rfpQueueInterfaceHeader);
  // A request or reply is converted whole, before it is cut into segments
  // or after they are joined; a further segment alone holds only
  // continuation bytes, which have no layout of their own.
  if ((flags & rfpTCF_FIRST) == 0 || !segment.Fits(0, body)) return 0;
  segment.Swap32(offsetof(rfpQueueInterfaceHeader, CompCode), 3);
  if (segment.Length() <= body) return 0;
  const bool request = type <= rfpTST_YKBACK;
  const uint8_t verb = request ? type : static_cast<uint8_t>(type - rfpTST_REPLY_OFFSET);
  uint32_t at = body;
  uint32_t rc = 0;
  switch (verb) {
    case rfpTST_YKCONN:
      if (!request) return 0;
      // The queue manager name and the 28 characters behind it, one field.
      if (segment.ConvertsCharacters() && (rc = segment.Characters(body, 76)) != 0) return rc;
      segment.Swap32(120);
      if (segment.Length() >= 160) segment.Swap32(156);
      if (segment.Length() >= 164) segment.Swap32(160);
      return 0;
    case rfpTST_YKOPEN:
      if ((rc = NextRecord(how, segment, &at, rriConvertYKOD)) != 0) return rc;
      segment.Swap32(at);
      return 0;
    case rfpTST_YKCLOSE:
      if (request) segment.Swap32(body);
      return 0;
    case rfpTST_YKGET:
    case rfpTST_YKPUT:
    case rfpTST_YKPUT1:
      return ConvertGetOrPut(how, segment, verb);
    case rfpTST_YKSET:
      return request ? ConvertAttributes(segment, true) : 0;
    case rfpTST_YKINQ:
      return ConvertAttributes(segment, !request);
    default:
      return 0;
  }
}

uint32_t ConvertBody(const SegmentConversion& how, Region& segment, uint8_t type, uint8_t flags) {
  switch (type) {
    case rfpTST_INITIAL_DATA:
      return ConvertInitialData(how, segment);
    case rfpTST_RESYNCH:
    case rfpTST_RESET:
      segment.Swap32(rfpTSH_LENGTH, 2);
      return 0;
    case rfpTST_MESSAGE_DATA:
      return ConvertMessageSegment(how, segment, flags);
    case rfpTST_STATUS_DATA:
    case rfpTST_HEARTBEAT:
      // Only the words the segment holds: a 32-byte status has its length
      // word alone, a 36-byte one its length and error type.
      if (segment.Length() > rfpTSH_LENGTH) segment.Swap32(rfpTSH_LENGTH, (segment.Length() - rfpTSH_LENGTH) / 4);
      return 0;
    case rfpTST_SECURITY_DATA:
      segment.Swap32(offsetof(rfpSecurityData, Length));
      return 0;
    case rfpTST_USERID_DATA:
      if (!segment.ConvertsCharacters()) return 0;
      segment.EyeCatcher(offsetof(rfpUID, EyeCatcher), rfpEYE_UID);
      if (uint32_t rc = segment.Characters(offsetof(rfpUID, UserId), sizeof(rfpUID::UserId))) return rc;
      return segment.SecretCharacters(offsetof(rfpUID, UidPassword), sizeof(rfpUID::UidPassword));
    default:
      return rfpIsQueueInterfaceType(type) ? ConvertQueueInterface(how, segment, type, flags) : 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Preparing a pair
// ---------------------------------------------------------------------------

uint32_t rriSetConversion(rrxWorkArea* work, rriConversion* conv, uint32_t from, uint32_t to) {
  conv->ConvFromCcsid = from;
  conv->ConvToCcsid = to;
  // A failed preparation must not leave the pair looking prepared, or the
  // next segment of the same pair would be converted with stale state.
  auto fail = [conv](uint32_t rc) {
    conv->ConvFromCcsid = 0;
    conv->ConvToCcsid = 0;
    return rc;
  };
  uint32_t rc = xcsCCSIDCompatible(from, to);
  if (rc == 0) {
    conv->ConvCompatible = 1;
  } else if (rc == xecX_W_INCOMPATIBLE_CCSIDS) {
    conv->ConvCompatible = 0;
  } else if (rc == xecX_E_FROM_CCSID || rc == xecX_E_TO_CCSID) {
    RecordError(&work->Error, rrcE_INVALID_CCSID, from, to);
    return fail(rc);
  } else {
    return fail(RecordError(&work->Error, rc, from, to));
  }
  uint32_t type[2] = {0, 0};
  if ((rc = xcsQueryCCSIDType(to, type)) != 0) return fail(RecordError(&work->Error, rc, from, to));
  conv->ConvTargetAscii = type[0] != kCcsidTypeEbcdic ? 1 : 0;
  if (conv->Initiator == 0 && (rc = xcsQueryCCSIDType(from, type)) != 0) {
    return fail(RecordError(&work->Error, rc, to, from));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Segments
// ---------------------------------------------------------------------------

uint32_t rriConvert(rrxWorkArea* work, rriConversion* conv, void* segment, uint32_t length,
                    uint8_t targetByteOrder, uint32_t targetCcsid, uint8_t* carriedByteOrder,
                    uint32_t* carriedCcsid) {
  yk::mca::TracedOperation traced(yk::mca::kComponentRemote, kFunctionConvert, __FILE__);
  uint32_t insert1 = 0, insert2 = 0;
  uint32_t rc = rfpCheckSegment(segment, length, &insert1, &insert2);
  if (rc != 0) return traced.Return(RecordError(&work->Error, rc, insert1, insert2));

  const uint8_t target = targetByteOrder == rfpBYTE_ORDER_BIG ? rfpBYTE_ORDER_BIG : rfpBYTE_ORDER_LITTLE;
  auto* tsh = static_cast<rfpTSH*>(segment);
  const uint8_t carried = tsh->ByteOrder;
  const uint16_t carriedCcsidValue = rfpGet(tsh->Ccsid, carried);
  if (carriedByteOrder != nullptr) *carriedByteOrder = carried;
  if (carriedCcsid != nullptr) *carriedCcsid = carriedCcsidValue;

  const bool byteOrderDiffers = carried != target;
  rfpSet(tsh->Ccsid, static_cast<uint16_t>(targetCcsid), target);
  if (byteOrderDiffers) {
    rfpSet(tsh->Encoding, rfpGet(tsh->Encoding, carried), target);
    tsh->ByteOrder = target;
  }
  const bool ccsidDiffers = carriedCcsidValue != targetCcsid;
  if (ccsidDiffers) {
    if (conv->ConvFromCcsid != carriedCcsidValue || conv->ConvToCcsid != targetCcsid) {
      if ((rc = rriSetConversion(work, conv, carriedCcsidValue, targetCcsid)) != 0) return traced.Return(rc);
    }
    std::memcpy(tsh->EyeCatcher, conv->ConvTargetAscii != 0 ? rfpEYE_TSH.Ascii : rfpEYE_TSH.Ebcdic, 4);
  }
  SegmentConversion how{work, conv, byteOrderDiffers, carried == rfpBYTE_ORDER_LITTLE, ccsidDiffers};
  Region region(work, conv, segment, length, carried, byteOrderDiffers, ccsidDiffers);
  return traced.Return(ConvertBody(how, region, tsh->SegmentType, tsh->ControlFlags));
}

// ---------------------------------------------------------------------------
// Queue-interface records
// ---------------------------------------------------------------------------

uint32_t rriConvertYKMD(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                        bool ccsidDiffers, void* record, uint32_t available, unsigned char** end) {
  Region md(work, conv, record, available, OrderOf(readBeforeSwap), byteOrderDiffers, ccsidDiffers);
  const uint32_t length = RecordLength(conv, md, kMDLength);
  if (length == 0) return YKRC_MD_ERROR;
  md.Swap32(offsetof(YKMD, version));
  md.Swap32(offsetof(YKMD, report), 6);
  md.Swap32(offsetof(YKMD, priority), 2);
  md.Swap32(offsetof(YKMD, backoutCount));
  md.Swap32(offsetof(YKMD, putApplType));
  if (length == kMDLength[1]) md.Swap32(348, 4);
  uint32_t rc = 0;
  if (md.ConvertsCharacters() &&
      (rc = md.Characters({{0, 4}, {offsetof(YKMD, format), 8}, {offsetof(YKMD, replyToQ), 96},
                           {offsetof(YKMD, putDate), 16}})) != 0) {
    return rc;
  }
  // The identity and origin texts are converted between any two CCSIDs,
  // also within one family.
  if (ccsidDiffers &&
      (rc = md.Characters({{offsetof(YKMD, userId), 12}, {offsetof(YKMD, applIdentityData), 32},
                           {offsetof(YKMD, putApplName), 28}, {offsetof(YKMD, applOriginData), 4}})) != 0) {
    return rc;
  }
  SetEnd(end, md.At(0), length);
  return 0;
}

uint32_t rriConvertYKXQH(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                         bool ccsidDiffers, void* record, uint32_t available) {
  Region xqh(work, conv, record, available, OrderOf(readBeforeSwap), byteOrderDiffers, ccsidDiffers);
  if (!xqh.Fits(0, kXQHFixedPart)) return YKRC_HEADER_ERROR;
  xqh.Swap32(offsetof(YKXQH, version));
  uint32_t rc = 0;
  if (xqh.ConvertsCharacters() && (rc = xqh.Characters({{0, 4}, {offsetof(YKXQH, remoteQName), 96}})) != 0) {
    return rc;
  }
  return rriConvertYKMD(work, conv, byteOrderDiffers, readBeforeSwap, ccsidDiffers, xqh.At(kXQHFixedPart),
                        available - kXQHFixedPart, nullptr);
}

uint32_t rriConvertYKDLH(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                         bool ccsidDiffers, void* record, uint32_t available) {
  Region dlh(work, conv, record, available, OrderOf(readBeforeSwap), byteOrderDiffers, ccsidDiffers);
  if (!dlh.Fits(0, kDLHLength)) return YKRC_DLH_ERROR;
  dlh.Swap32(offsetof(YKDLH, version), 2);
  dlh.Swap32(offsetof(YKDLH, encoding), 2);
  dlh.Swap32(offsetof(YKDLH, putApplType));
  uint32_t rc = 0;
  if (dlh.ConvertsCharacters() &&
      (rc = dlh.Characters({{0, 4}, {offsetof(YKDLH, destQName), 96}, {offsetof(YKDLH, format), 8},
                            {offsetof(YKDLH, putDate), 16}})) != 0) {
    return rc;
  }
  if (ccsidDiffers) return dlh.Characters(offsetof(YKDLH, putApplName), 28);
  return 0;
}

uint32_t rriConvertYKGMO(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                         bool ccsidDiffers, void* record, uint32_t available, unsigned char** end) {
  Region gmo(work, conv, record, available, OrderOf(readBeforeSwap), byteOrderDiffers, ccsidDiffers);
  const uint32_t length = RecordLength(conv, gmo, kGMOLength);
  if (length == 0) return YKRC_GMO_ERROR;
  const bool version2 = length == kGMOLength[1];
  gmo.Swap32(offsetof(YKGMO, version));
  gmo.Swap32(offsetof(YKGMO, options), 4);
  if (version2) gmo.Swap32(72);
  if (gmo.ConvertsCharacters()) {
    // Version 2 adds a number at 72 and four single characters at 76.
    uint32_t rc = version2 ? gmo.Characters({{0, 4}, {offsetof(YKGMO, resolvedQName), 48}, {76, 4}})
                           : gmo.Characters({{0, 4}, {offsetof(YKGMO, resolvedQName), 48}});
    if (rc != 0) return rc;
  }
  SetEnd(end, gmo.At(0), length);
  return 0;
}

uint32_t rriConvertYKPMO(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                         bool ccsidDiffers, void* record, uint32_t available, unsigned char** end) {
  Region pmo(work, conv, record, available, OrderOf(readBeforeSwap), byteOrderDiffers, ccsidDiffers);
  const uint32_t length = RecordLength(conv, pmo, kPMOLength);
  if (length == 0) return YKRC_PMO_ERROR;
  RecordLists lists;
  lists.end = length;
  uint32_t fields = 0;
  if (length == kPMOLength[1]) {
    fields = pmo.Read32(132);
    if ((fields & ~rriDIST_KNOWN_FIELDS) != 0 && pmo.Read32(128) != 0) return YKRC_PMO_RECORD_FLAGS_ERROR;
    uint32_t rc = LocateRecords(pmo, length, 128, 136, 144, yk::mca::DistFieldRecordLength(fields),
                                YKRC_PUT_MSG_RECORDS_ERROR, &lists);
    if (rc != 0) return rc;
  }
  pmo.Swap32(offsetof(YKPMO, version));
  pmo.Swap32(offsetof(YKPMO, options), 6);
  if (length == kPMOLength[1]) {
    pmo.Swap32(128, 4);
    if (lists.listOffset != 0 && (fields & rriDIST_FIELD_FEEDBACK) != 0) {
      const uint32_t recordLength = yk::mca::DistFieldRecordLength(fields);
      for (uint32_t i = 0; i < lists.count; ++i) {
        pmo.Swap32(lists.listOffset + i * recordLength + FeedbackOffset(fields));
      }
    }
    SwapResultRecords(pmo, lists);
  }
  if (pmo.ConvertsCharacters()) {
    uint32_t rc = pmo.Characters({{0, 4}, {offsetof(YKPMO, resolvedQName), 96}});
    if (rc != 0) return rc;
  }
  SetEnd(end, pmo.At(0), lists.end);
  return 0;
}

uint32_t rriConvertYKOD(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers, bool readBeforeSwap,
                        bool ccsidDiffers, void* record, uint32_t available, unsigned char** end) {
  Region od(work, conv, record, available, OrderOf(readBeforeSwap), byteOrderDiffers, ccsidDiffers);
  const uint32_t length = RecordLength(conv, od, kODLength);
  if (length == 0) return YKRC_OD_ERROR;
  RecordLists lists;
  lists.end = length;
  if (length == kODLength[1]) {
    uint32_t rc = LocateRecords(od, length, 168, 184, 192, kDestinationRecordLength, YKRC_OBJECT_RECORDS_ERROR,
                                &lists);
    if (rc != 0) return rc;
  }
  od.Swap32(offsetof(YKOD, version));
  od.Swap32(offsetof(YKOD, objectType));
  if (length == kODLength[1]) {
    od.Swap32(168, 8);
    SwapResultRecords(od, lists);
  }
  if (od.ConvertsCharacters()) {
    uint32_t rc = od.Characters({{0, 4}, {offsetof(YKOD, objectName), 156}});
    if (rc == 0 && lists.listOffset != 0) {
      rc = od.Characters(lists.listOffset, uint64_t{kDestinationRecordLength} * lists.count);
    }
    if (rc != 0) return rc;
  }
  SetEnd(end, od.At(0), lists.end);
  return 0;
}

// ---------------------------------------------------------------------------
// Message headers
// ---------------------------------------------------------------------------

uint32_t rriConvertDistHeader(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers,
                              bool readBeforeSwap, bool ccsidDiffers, void* header, uint32_t available) {
  Region dh(work, conv, header, available, OrderOf(readBeforeSwap), byteOrderDiffers, ccsidDiffers);
  if (!dh.Fits(0, kDistHeaderLength)) return YKRC_DH_ERROR;
  const uint32_t fields = dh.Read32(32);
  const int32_t count = static_cast<int32_t>(dh.Read32(36));
  const uint32_t listOffset = dh.Read32(40);
  const uint32_t fieldsOffset = dh.Read32(44);
  const uint32_t fieldRecordLength = yk::mca::DistFieldRecordLength(fields);
  const bool feedback = byteOrderDiffers && (fields & rriDIST_FIELD_FEEDBACK) != 0;
  if (count < 0) return YKRC_DH_ERROR;
  if (count > 0) {
    const uint64_t records = static_cast<uint32_t>(count);
    if (listOffset < kDistHeaderLength || !dh.Fits(listOffset, kDestinationRecordLength * records)) {
      return YKRC_DH_ERROR;
    }
    if (feedback && (fieldsOffset < kDistHeaderLength || !dh.Fits(fieldsOffset, fieldRecordLength * records))) {
      return YKRC_DH_ERROR;
    }
  }
  dh.Swap32(4, 4);
  dh.Swap32(28, 5);
  uint32_t rc = 0;
  if (dh.ConvertsCharacters() && (rc = dh.Characters({{0, 4}, {20, 8}})) != 0) return rc;
  if (count > 0 && ccsidDiffers &&
      (rc = dh.Characters(listOffset, uint64_t{kDestinationRecordLength} * static_cast<uint32_t>(count))) != 0) {
    return rc;
  }
  if (feedback) {
    for (int32_t i = 0; i < count; ++i) dh.Swap32(fieldsOffset + i * fieldRecordLength + FeedbackOffset(fields));
  }
  return 0;
}

uint32_t rriConvertMsgExtension(rrxWorkArea* work, rriConversion* conv, bool byteOrderDiffers,
                                bool readBeforeSwap, bool ccsidDiffers, void* header, uint32_t available) {
  Region mde(work, conv, header, available, OrderOf(readBeforeSwap), byteOrderDiffers, ccsidDiffers);
  if (!mde.Fits(0, kExtensionLength)) return YKRC_HEADER_ERROR;
  mde.Swap32(4, 4);
  mde.Swap32(28);
  mde.Swap32(56, 4);
  if (mde.ConvertsCharacters()) return mde.Characters({{0, 4}, {20, 8}});
  return 0;
}

namespace {

// The fields of the structure in front of a header that describe it.
struct Front {
  unsigned char* encoding;
  unsigned char* ccsid;
  const unsigned char* format;
  uint8_t order;  // the byte order the structure's numbers are in now
};

uint32_t Get32(const unsigned char* field, uint8_t order) {
  uint32_t value;
  std::memcpy(&value, field, 4);
  return rfpGet(value, order);
}
void Put32(unsigned char* field, uint32_t value, uint8_t order) {
  uint32_t wire;
  rfpSet(wire, value, order);
  std::memcpy(field, &wire, 4);
}

constexpr unsigned char kExtensionEyeAscii[4] = {0x4D, 0x44, 0x45, 0x20};
constexpr unsigned char kExtensionEyeEbcdic[4] = {0xD4, 0xC4, 0xC5, 0x40};

}  // namespace

uint32_t rriConvertMsgHdrs(rrxWorkArea* work, rriConversion* conv, void* xqh, void* header,
                           uint32_t headerBytes, uint32_t targetEncoding, uint32_t targetCcsid,
                           uint32_t* distResult, uint32_t* extResult) {
  yk::mca::TracedOperation traced(yk::mca::kComponentRemote, kFunctionConvertMsgHdrs, __FILE__);
  *distResult = 0;
  *extResult = 0;
  auto* descriptor = static_cast<unsigned char*>(xqh) + offsetof(YKXQH, msgDesc);
  Front front{descriptor + offsetof(YKMD, encoding), descriptor + offsetof(YKMD, codedCharSetId),
              descriptor + offsetof(YKMD, format), rfpBYTE_ORDER_LITTLE};
  const uint8_t targetOrder = EncodingOrder(targetEncoding);
  auto* at = static_cast<unsigned char*>(header);
  uint32_t left = headerBytes;
  for (;;) {
    const bool distribution = IsFormat(front.format, YKFMT_DIST_HEADER);
    if (!distribution && !IsFormat(front.format, YKFMT_MD_EXTENSION)) break;
    uint32_t* result = distribution ? distResult : extResult;
    const uint32_t size = distribution ? kDistHeaderLength : kExtensionLength;
    const uint32_t reason = distribution ? YKRC_DH_ERROR : YKRC_HEADER_ERROR;
    if (left < size) {
      *result = reason;
      break;
    }
    const uint32_t encoding = Get32(front.encoding, front.order);
    uint32_t ccsid = Get32(front.ccsid, front.order);
    const uint8_t order = EncodingOrder(encoding);
    bool converts = true;
    if (!distribution) {
      // Only a version-2 extension is converted; a version-1 one is passed
      // by as it is. An extension in a CCSID the code-page service does not
      // know is taken to be in the usual code page of its eye-catcher's family.
      converts = Get32(at + 4, order) == 2;
      if (converts && ccsid != targetCcsid && xcsCCSIDCompatible(ccsid, targetCcsid) == xecX_E_FROM_CCSID) {
        if (std::memcmp(at, kExtensionEyeAscii, 4) == 0) ccsid = 850;
        if (std::memcmp(at, kExtensionEyeEbcdic, 4) == 0) ccsid = 500;
      }
    }
    const bool ccsidDiffers = ccsid != targetCcsid;
    converts = converts && (encoding != targetEncoding || ccsidDiffers);
    uint8_t orderNow = order;
    if (converts) {
      uint32_t rc = 0;
      if (ccsidDiffers && (conv->ConvFromCcsid != ccsid || conv->ConvToCcsid != targetCcsid)) {
        rc = rriSetConversion(work, conv, ccsid, targetCcsid);
      }
      if (rc == 0) {
        const bool byteOrderDiffers = order != targetOrder;
        const bool readBeforeSwap = order == rfpBYTE_ORDER_LITTLE;
        rc = distribution
                 ? rriConvertDistHeader(work, conv, byteOrderDiffers, readBeforeSwap, ccsidDiffers, at, left)
                 : rriConvertMsgExtension(work, conv, byteOrderDiffers, readBeforeSwap, ccsidDiffers, at, left);
      }
      if (rc != 0) {
        *result = rc;
        break;
      }
      Put32(front.encoding, targetEncoding, front.order);
      Put32(front.ccsid, targetCcsid, front.order);
      orderNow = targetOrder;
    }
    // A header length short of the header would walk in place or backwards.
    const uint32_t headerLength = Get32(at + 8, orderNow);
    if (headerLength < size) {
      *result = reason;
      break;
    }
    front = Front{at + 12, at + 16, at + 20, orderNow};
    const uint32_t step = std::min(headerLength, left);
    at += step;
    left -= step;
  }
  return traced.Return(*distResult != 0 ? *distResult : *extResult);
}
