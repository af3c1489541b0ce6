// The attribute tables of the channel commands: the slots of a channel
// definition's caller form as the inquiries return them, the attributes
// each channel type accepts and returns, and the channel status attributes.
//
// A slot's width is its field's width in the caller form, so walking the
// slots walks the form's first 1492 bytes: the inquiries pack a
// definition's values straight from the form, and the creating commands
// write each attribute at its slot's offset.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace yk::cmdsrv {

// Channel attribute selectors.
enum ChannelSelector : int32_t {
  kChTransportType = 1501,
  kChBatchSize = 1502,
  kChDiscInterval = 1503,
  kChShortRetryInterval = 1504,
  kChShortRetryCount = 1505,
  kChLongRetryInterval = 1506,
  kChLongRetryCount = 1507,
  kChPutAuthority = 1508,
  kChSeqNumberWrap = 1509,
  kChMaxMsgLength = 1510,
  kChChannelType = 1511,
  kChSequenceNumber = 1514,
  kChDataConversion = 1515,
  kChInDoubtAction = 1516,
  kChAgentType = 1517,
  kChInstanceType = 1523,
  kChStatusAttrs = 1524,
  kChChannelTable = 1526,
  kChMsgRetryCount = 1544,
  kChMsgRetryInterval = 1545,
  kChNpmSpeed = 1562,
  kChChannelAttrs = 1015,
  kChQMgrName = 2015,
  kChChannelName = 3501,
  kChDescription = 3502,
  kChXmitQName = 3505,
  kChConnectionName = 3506,
  kChAgentName = 3507,
  kChChannelNames = 3512,
  kChPassword = 3518,
  kChMsgRetryExit = 3534,
  kChFromChannelName = 3007,
  kChToChannelName = 3008,
  kChQuiesce = 1008,
};

inline constexpr int32_t kChannelNameLength = 20;
inline constexpr int32_t kChannelSlotCount = 43;

struct ChannelSlot {
  int32_t selector;  // 0: never returned
  int32_t width;
};

// The slots in form order; their widths add up to 1492.
inline constexpr std::array<ChannelSlot, kChannelSlotCount> kChannelSlots = {{
    {3501, 20}, {0, 4},     {1511, 4},   {1501, 4},   {3502, 64},  {2015, 48},  {3505, 48},  {0, 20},
    {3507, 20}, {3503, 8},  {3504, 64},  {1502, 4},   {1503, 4},   {1505, 4},   {1504, 4},   {1507, 4},
    {1506, 4},  {3508, 128}, {3509, 128}, {3510, 128}, {3511, 128}, {1509, 4},  {1510, 4},   {1508, 4},
    {1515, 4},  {3513, 32}, {3514, 32},  {3515, 32},  {3516, 32},  {3517, 12},  {3518, 12},  {3527, 12},
    {1517, 4},  {3506, 264}, {0, 12},    {0, 12},     {3534, 128}, {3535, 32},  {1544, 4},   {1545, 4},
    {0, 4},     {0, 4},     {1562, 4},
}};

// The slot of a selector, or null.
const ChannelSlot* FindChannelSlot(int32_t selector);
// The offset in the caller form of a slot.
int32_t ChannelSlotOffset(const ChannelSlot* slot);
// A channel text attribute's width (0 for integers and unknown ids).
int32_t ChannelTextWidth(int32_t selector);

// The selectors of the slots in order (zeros included): the "all" list
// of Inquire Channel and the value ids of a packed form.
extern const std::array<int32_t, kChannelSlotCount> kChannelAllList;
extern const std::array<int32_t, kChannelSlotCount> kChannelSlotWidths;

// One channel type of the definition commands.
struct ChannelKind {
  int32_t type;                          // 1 sender, 2 server, 3 receiver, 4 requester
  const char* defaultChannel;            // Create Channel's base
  std::span<const int32_t> attributes;   // accepted after name and type, in this order
  std::span<const int32_t> inquiryRow;   // returned by Inquire Channel
};
// The kind of a channel type, or null for one the commands do not take.
const ChannelKind* FindChannelKind(int32_t type);
// What Inquire Channel returns of a stored definition of `type`: the
// kind's row, for client and server connections their own rows, else the
// name and type only.
std::span<const int32_t> ChannelInquiryRow(int32_t type);

// The channel status attributes in the order they are returned, with
// their widths, and how many of the first are kept in the sync store.
inline constexpr int32_t kStatusAttributeCount = 27;
inline constexpr int32_t kSavedStatusAttributeCount = 10;
extern const std::array<int32_t, kStatusAttributeCount> kStatusAttributes;
extern const std::array<int32_t, kStatusAttributeCount> kStatusWidths;

}  // namespace yk::cmdsrv
