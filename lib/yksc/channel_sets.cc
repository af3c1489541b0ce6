/*
 * Serves lookups over constant tables that tie channel attribute selectors to their places in a
 * definition's caller form and to the channel types that use them. Everything about the form
 * derives from kChannelSlots: the selector and width columns, a slot's offset and a text
 * attribute's width. The per-type lists feed the kind table, which the inquiry lookup consults
 * before its own rows. Nothing here changes at run time, so the calls need no order.
 */
#include "lib/yksc/channel_sets.h"

#include <algorithm>

namespace yk::cmdsrv {
namespace {

constexpr std::array<int32_t, kChannelSlotCount> SlotColumn(bool widths) {
  std::array<int32_t, kChannelSlotCount> column{};
  for (int32_t i = 0; i < kChannelSlotCount; ++i)
    column[i] = widths ? kChannelSlots[i].width : kChannelSlots[i].selector;
  return column;
}

constexpr int32_t FormLength() {
  int32_t length = 0;
  for (const ChannelSlot& slot : kChannelSlots) length += slot.width;
  return length;
}
// The sum catches a single wrong width, but not two slots swapped, which would shift offsets
// unnoticed.
static_assert(FormLength() == 1492, "the slots tile the caller form up to its length field");

// Accepted after the name and type, by channel type.
constexpr int32_t kSenderAttributes[] = {1501, 3502, 3505, 3507, 3503, 3504, 1502, 1503, 1505, 1504,
                                         1507, 1506, 3508, 3509, 3510, 3511, 1509, 1510, 1515, 3513,
                                         3514, 3515, 3516, 3517, 3518, 3527, 1517, 3506, 1562};
constexpr int32_t kReceiverAttributes[] = {1501, 3502, 1502, 3508, 3509, 3510, 3511, 1509, 1510, 1508,
                                           3513, 3514, 3515, 3516, 3527, 3534, 3535, 1544, 1545, 1562};
constexpr int32_t kRequesterAttributes[] = {1501, 3502, 3507, 3503, 3504, 1502, 3508, 3509, 3510,
                                            3511, 1509, 1510, 1508, 3513, 3514, 3515, 3516, 3517,
                                            3518, 3527, 1517, 3506, 3534, 3535, 1544, 1545, 1562};

// Returned by Inquire Channel: the name, the type and the type's attributes.
template <size_t N>
constexpr std::array<int32_t, N + 2> InquiryRow(const int32_t (&attributes)[N]) {
  // Two entries longer than the attribute list: the sender's 29 attributes give a row of 31.
  std::array<int32_t, N + 2> row{kChChannelName, kChChannelType};
  for (size_t i = 0; i < N; ++i) row[i + 2] = attributes[i];
  return row;
}
constexpr auto kSenderRow = InquiryRow(kSenderAttributes);
constexpr auto kReceiverRow = InquiryRow(kReceiverAttributes);
constexpr auto kRequesterRow = InquiryRow(kRequesterAttributes);

constexpr int32_t kClientConnectionRow[] = {3501, 1511, 1501, 3502, 2015, 3503, 3504, 3508, 3509, 3510, 3511,
                                            1510, 3513, 3514, 3515, 3516, 3517, 3518, 3506, 3534, 1544};
constexpr int32_t kServerConnectionRow[] = {3501, 1511, 1501, 3502, 3508, 3509, 3510, 3511,
                                            1510, 3513, 3514, 3515, 3516, 3527};
constexpr int32_t kNameAndTypeRow[] = {kChChannelName, kChChannelType};

// The spans point into the arrays above, so those must keep static storage. Types 1 and 2 share
// one list and one row.
constexpr ChannelKind kChannelKinds[] = {
    {1, "SYSTEM.DEF.SENDER", kSenderAttributes, kSenderRow},
    {2, "SYSTEM.DEF.SERVER", kSenderAttributes, kSenderRow},
    {3, "SYSTEM.DEF.RECEIVER", kReceiverAttributes, kReceiverRow},
    {4, "SYSTEM.DEF.REQUESTER", kRequesterAttributes, kRequesterRow},
};

}  // namespace

const std::array<int32_t, kChannelSlotCount> kChannelAllList = SlotColumn(false);
const std::array<int32_t, kChannelSlotCount> kChannelSlotWidths = SlotColumn(true);

const std::array<int32_t, kStatusAttributeCount> kStatusAttributes = {
    3501, 3505, 3506, 1523, 1528, 1529, 3531, 1531, 1532, 3532, 1527, 3524, 3525, 1534,
    1535, 1536, 1537, 1562, 3528, 3529, 1538, 1539, 1540, 1541, 3530, 1542, 1543};
// Paired by index with kStatusAttributes, so both change together; an entry too few would still
// compile and leave a zero at the end.
const std::array<int32_t, kStatusAttributeCount> kStatusWidths = {
    20, 48, 264, 4, 4, 4, 16, 4, 4, 16, 4, 8, 12, 4, 4, 4, 4, 4, 8, 12, 4, 4, 4, 4, 28, 4, 4};

const ChannelSlot* FindChannelSlot(int32_t selector) {
  // Several slots carry selector 0; without this test the search would return the first of them.
  if (selector == 0) return nullptr;
  const auto* slot = std::find_if(kChannelSlots.begin(), kChannelSlots.end(),
                                  [selector](const ChannelSlot& s) { return s.selector == selector; });
  return slot != kChannelSlots.end() ? slot : nullptr;
}

int32_t ChannelSlotOffset(const ChannelSlot* slot) {
  int32_t offset = 0;
  // Compares addresses, so `slot` must point into kChannelSlots itself; null or a copy would run
  // the walk off the end. For 1501, the fourth slot, the offset is 20 + 4 + 4 = 28.
  for (const ChannelSlot* s = kChannelSlots.data(); s != slot; ++s) offset += s->width;
  return offset;
}

int32_t ChannelTextWidth(int32_t selector) {
  // Selectors above 2000 are text: 3502 gives 64, while 1501 gives 0 although its slot is 4 wide.
  const ChannelSlot* slot = selector > 2000 ? FindChannelSlot(selector) : nullptr;
  return slot != nullptr ? slot->width : 0;
}

std::span<const int32_t> ChannelInquiryRow(int32_t type) {
  if (const ChannelKind* kind = FindChannelKind(type)) return kind->inquiryRow;
  // Types 6 and 7 have no ChannelKind, so their definitions can be inquired though FindChannelKind
  // gives null for them.
  if (type == 6) return kClientConnectionRow;
  if (type == 7) return kServerConnectionRow;
  return kNameAndTypeRow;
}

const ChannelKind* FindChannelKind(int32_t type) {
  for (const ChannelKind& kind : kChannelKinds)
    if (kind.type == type) return &kind;
  return nullptr;
}

}  // namespace yk::cmdsrv
