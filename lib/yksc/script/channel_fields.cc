/*
 * Reads and writes the fields of a channel definition by attribute number instead of by member
 * name. One table gives each selector a byte offset and a width, and the three functions search it
 * and copy bytes at that offset. Integers and texts are set through separate functions, while the
 * copy handles both. Each function returns false when the table has no row that suits the
 * selector, and then changes nothing.
 */
#include "lib/yksc/script/channel_fields.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace yk::script {
namespace {

struct ChannelField {
  int32_t selector;
  size_t offset;
  size_t width;    // 0: a 32-bit integer
};

// Each width must equal the size of its member, since the functions rely on it alone. Selector
// 3506 has two rows, a 20-byte and a 264-byte form of the same name, so text and copy searches
// must not stop at the first match.
constexpr ChannelField kFields[] = {
    {1501, offsetof(rrxChannelDef, TransportType), 0},
    {1511, offsetof(rrxChannelDef, ChannelType), 0},
    {2013, offsetof(rrxChannelDef, Desc), 64},
    {2024, offsetof(rrxChannelDef, XmitQName), 48},
    {3506, offsetof(rrxChannelDef, ShortConnectionName), 20},
    {3506, offsetof(rrxChannelDef, ConnectionName), 264},
    {3507, offsetof(rrxChannelDef, MCAName), 20},
    {3503, offsetof(rrxChannelDef, ModeName), 8},
    {3504, offsetof(rrxChannelDef, TpName), 64},
    {1502, offsetof(rrxChannelDef, BatchSize), 0},
    {1503, offsetof(rrxChannelDef, DiscInterval), 0},
    {1505, offsetof(rrxChannelDef, ShortRetryCount), 0},
    {1504, offsetof(rrxChannelDef, ShortRetryInterval), 0},
    {1507, offsetof(rrxChannelDef, LongRetryCount), 0},
    {1506, offsetof(rrxChannelDef, LongRetryInterval), 0},
    {3508, offsetof(rrxChannelDef, SecurityExit), 128},
    {3509, offsetof(rrxChannelDef, MsgExit), 128},
    {3510, offsetof(rrxChannelDef, SendExit), 128},
    {3511, offsetof(rrxChannelDef, ReceiveExit), 128},
    {1509, offsetof(rrxChannelDef, SeqNumberWrap), 0},
    {13, offsetof(rrxChannelDef, MaxMsgLength), 0},
    {1508, offsetof(rrxChannelDef, PutAuthority), 0},
    {1515, offsetof(rrxChannelDef, DataConversion), 0},
    {3513, offsetof(rrxChannelDef, SecurityUserData), 32},
    {3514, offsetof(rrxChannelDef, MsgUserData), 32},
    {3515, offsetof(rrxChannelDef, SendUserData), 32},
    {3516, offsetof(rrxChannelDef, ReceiveUserData), 32},
    {3517, offsetof(rrxChannelDef, UserIdentifier), 12},
    {3518, offsetof(rrxChannelDef, Password), 12},
    {3527, offsetof(rrxChannelDef, MCAUserIdentifier), 12},
    {1517, offsetof(rrxChannelDef, MCAType), 0},
    {1562, offsetof(rrxChannelDef, NonPersistentMsgSpeed), 0},
};

unsigned char* Bytes(rrxChannelDef* definition) { return reinterpret_cast<unsigned char*>(definition); }

}  // namespace

// Stops at the first match, because no integer selector has a second row. A text selector is not
// found here.
bool SetChannelInteger(int32_t selector, int32_t value, rrxChannelDef* definition) {
  for (const ChannelField& field : kFields) {
    if (field.selector != selector || field.width != 0) continue;
    std::memcpy(Bytes(definition) + field.offset, &value, sizeof value);
    return true;
  }
  return false;
}

// Fills every row of the selector. A 30-byte value for 3506 leaves its first 20 bytes in
// ShortConnectionName, and all 30 followed by 234 blanks in ConnectionName.
bool SetChannelText(int32_t selector, std::string_view value, rrxChannelDef* definition) {
  bool found = false;
  for (const ChannelField& field : kFields) {
    if (field.selector != selector || field.width == 0) continue;
    unsigned char* target = Bytes(definition) + field.offset;
    std::memset(target, ' ', field.width);
    // A value longer than the field is cut without notice, and one that fills it has no
    // terminator.
    std::memcpy(target, value.data(), std::min(value.size(), field.width));
    found = true;
  }
  return found;
}

bool CopyChannelField(int32_t selector, const rrxChannelDef& from, rrxChannelDef* to) {
  bool found = false;
  for (const ChannelField& field : kFields) {
    if (field.selector != selector) continue;
    // Width 0 marks an integer in the table, so the real size of 4 bytes is put in its place. The
    // bytes are then copied as they are, padding included.
    const size_t width = field.width == 0 ? sizeof(int32_t) : field.width;
    std::memcpy(Bytes(to) + field.offset, reinterpret_cast<const unsigned char*>(&from) + field.offset, width);
    found = true;
  }
  return found;
}

}  // namespace yk::script
