// The cutting rule for messages and the check of a received segment.
#include "yk/ykwire.h"

#include <algorithm>

uint8_t rfpMessageCut::Flags(uint32_t index, bool endsBatch) const {
  uint8_t flags = 0;
  if (index == 0) flags |= rfpTCF_FIRST;
  if (index + 1 == Segments) {
    flags |= rfpTCF_LAST;
    if (endsBatch) flags |= rfpTCF_CONFIRM_REQUEST;
  }
  return flags;
}

rfpMessageCut rfpCutMessage(uint32_t messageBytes, uint32_t transmissionSize) {
  const uint32_t room = transmissionSize > sizeof(rfpMSH) ? transmissionSize - sizeof(rfpMSH) : 1;
  rfpMessageCut cut;
  if (messageBytes <= room) {
    cut.Segments = 1;
    cut.PieceLength = messageBytes;
    cut.LastLength = messageBytes;
    return cut;
  }
  cut.Segments = (messageBytes - 1) / room + 1;
  cut.PieceLength = std::min(messageBytes / cut.Segments + 1, room);
  cut.LastLength = messageBytes - (cut.Segments - 1) * cut.PieceLength;
  return cut;
}

namespace {

struct SegmentView {
  const unsigned char* bytes;
  uint32_t length;
  uint8_t byteOrder;

  // The 32-bit number at `offset`, when it lies wholly inside the segment.
  bool Read32(uint32_t offset, uint32_t* value) const {
    if (length < offset + 4) return false;
    uint32_t field;
    std::memcpy(&field, bytes + offset, 4);
    *value = rfpGet(field, byteOrder);
    return true;
  }
};

constexpr uint64_t kNeverEnough = UINT64_MAX;

// The shortest length a segment of its type may have; kNeverEnough when a
// field that fixes the length lies past the end.
uint64_t ShortestLength(const SegmentView& view, uint8_t type, uint8_t flags) {
  uint32_t dataLength = 0;
  switch (type) {
    case rfpTST_INITIAL_DATA:
      if (view.length <= offsetof(rfpID, ProtocolLevel)) return kNeverEnough;
      return rfpIDLength(view.bytes[offsetof(rfpID, ProtocolLevel)]);
    case rfpTST_RESYNCH:
      return sizeof(rfpResyncData);
    case rfpTST_RESET:
      return sizeof(rfpResetData);
    case rfpTST_MESSAGE_DATA:
      // The receiving loop checks a message segment's length itself, so
      // that a short one that asks for confirmation is answered with the
      // length error rather than closed unanswered.
      return rfpTSH_LENGTH;
    case rfpTST_STATUS_DATA:
    case rfpTST_HEARTBEAT:
      if (view.length == rfpTSH_LENGTH) return rfpTSH_LENGTH;
      if (!view.Read32(offsetof(rfpStatusData, Length), &dataLength)) return kNeverEnough;
      return uint64_t{rfpTSH_LENGTH} + dataLength;
    case rfpTST_SECURITY_DATA:
      if (!view.Read32(offsetof(rfpSecurityData, Length), &dataLength)) return kNeverEnough;
      return uint64_t{sizeof(rfpSecurityData)} + dataLength;
    case rfpTST_USERID_DATA:
      return sizeof(rfpUID);
    default:
      if (rfpIsQueueInterfaceType(type) && (flags & rfpTCF_FIRST) != 0) return sizeof(rfpQueueInterfaceHeader);
      return rfpTSH_LENGTH;
  }
}

}  // namespace

uint32_t rfpCheckSegment(const void* segment, uint32_t length, uint32_t* insert1, uint32_t* insert2) {
  auto refuse = [&](uint32_t errorType) {
    *insert1 = errorType;
    *insert2 = length;
    return rfpPROTOCOL_ERROR_CODE;
  };
  if (length < rfpTSH_LENGTH) return refuse(rfpERR_PROTOCOL_LENGTH_ERROR);
  rfpTSH tsh;
  std::memcpy(&tsh, segment, sizeof tsh);
  if (!rfpIsEyeCatcher(tsh.EyeCatcher, rfpEYE_TSH) ||
      (tsh.ByteOrder != rfpBYTE_ORDER_BIG && tsh.ByteOrder != rfpBYTE_ORDER_LITTLE)) {
    return refuse(rfpERR_PROTOCOL_SEGMENT_ERROR);
  }
  SegmentView view{static_cast<const unsigned char*>(segment), length, tsh.ByteOrder};
  if (length < ShortestLength(view, tsh.SegmentType, tsh.ControlFlags)) {
    return refuse(tsh.SegmentType == rfpTST_MESSAGE_DATA ? rfpERR_MESSAGE_LENGTH_ERROR
                                                        : rfpERR_PROTOCOL_LENGTH_ERROR);
  }
  return 0;
}
