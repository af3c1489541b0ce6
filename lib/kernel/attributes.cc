/*
 * Maps attribute selectors to fixed positions in a flat object record, and uses that map to read
 * and write the attributes of queue managers and queues. InqQAttrs and SetQAttrs take the type
 * from the record, look up a row by selector, then test its kind mask and bounds before touching
 * its bytes. CheckAttrs needs no record: it tests the values of a definition against IntegerRange
 * and CharacterRule instead of the tables. In all three, the selector list drives two cursors, one
 * through the integer array and one through the packed character buffer, so values must come in
 * selector order.
 */
#include "lib/kernel/attributes.h"

#include <cstring>
#include <span>

#include "lib/api/qmgr_rpc_wire.h"
#include "lib/kernel/names.h"

namespace yk::kernel {
namespace {

constexpr uint8_t Q = kKindQMgr;

// Columns are selector, character width (0 means a 4-byte integer), access, kind mask and byte
// offset. SetQAttrs gives access its meaning: 2 is refused, 0 is accepted only when the caller
// passes an errors array, 1 is accepted either way. Bytes 52 to 55, between QMNAME (4 + 48) and
// QMDESCR at 56, hold the record type.
constexpr AttributeRow kQMgrTable[] = {
    {sel::QMNAME, 48, 2, Q, 4},
    {sel::QMDESCR, 64, 0, Q, 56},
    {sel::PLATFORM, 0, 2, Q, 140},
    {sel::CMDLEVEL, 0, 2, Q, 144},
    {sel::TRIGINT, 0, 0, Q, 148},
    {sel::DEADQ, 48, 0, Q, 152},
    {sel::MAXPRTY, 0, 2, Q, 200},
    {sel::COMMANDQ, 48, 2, Q, 204},
    {sel::DEFXMITQ, 48, 0, Q, 252},
    {sel::CCSID, 0, 0, Q, 300},
    {sel::MAXHANDS, 0, 0, Q, 304},
    {sel::MAXUMSGS, 0, 0, Q, 308},
    {sel::MAXMSGL, 0, 2, Q, 312},
    {sel::SYNCPT, 0, 2, Q, 316},
    {sel::AUTHOREV, 0, 0, Q, 320},
    {sel::INHIBTEV, 0, 0, Q, 324},
    {sel::LOCALEV, 0, 0, Q, 328},
    {sel::REMOTEEV, 0, 0, Q, 332},
    {sel::STRSTPEV, 0, 0, Q, 336},
    {sel::PERFMEV, 0, 0, Q, 340},
};

// Offsets from 140 up are reused by different kinds: PROCESS, RNAME and TARGQ all start at 140
// under masks 0x09, 0x02 and 0x04. The mask is therefore what keeps one kind's bytes from being
// read as another's, and rows that overlap must not share a mask bit.
constexpr AttributeRow kQueueTable[] = {
    {sel::QNAME, 48, 2, 0x0F, 4},
    {sel::QDESCR, 64, 0, 0x0F, 56},
    {sel::QTYPE, 0, 2, 0x0F, 52},
    {sel::DEFPSIST, 0, 0, 0x0F, 132},
    {sel::DEFPRTY, 0, 0, 0x0F, 128},
    {sel::PUT, 0, 1, 0x0F, 124},
    {sel::GET, 0, 1, 0x0D, 120},
    {sel::SCOPE, 0, 0, 0x07, 136},
    {sel::PROCESS, 48, 0, 0x09, 140},
    {sel::MAXDEPTH, 0, 0, 0x09, 188},
    {sel::MAXMSGL, 0, 0, 0x09, 192},
    {sel::BOTHRESH, 0, 0, 0x09, 196},
    {sel::BOQNAME, 48, 0, 0x09, 200},
    {sel::SHARE, 0, 0, 0x09, 256},
    {sel::DEFSOPT, 0, 0, 0x09, 260},
    {sel::HARDENBO, 0, 0, 0x09, 264},
    {sel::MSGDLVSQ, 0, 0, 0x09, 268},
    {sel::RETINTVL, 0, 0, 0x09, 272},
    {sel::DEFTYPE, 0, 0, 0x09, 276},
    {sel::USAGE, 0, 0, 0x09, 280},
    {sel::IPPROCS, 0, 2, 0x09, 284},
    {sel::OPPROCS, 0, 2, 0x09, 288},
    {sel::CURDEPTH, 0, 2, 0x09, 292},
    {sel::CRDATE, 12, 2, 0x09, 296},
    {sel::CRTIME, 8, 2, 0x09, 308},
    {sel::INITQ, 48, 0, 0x09, 316},
    {sel::TRIGGER, 0, 1, 0x09, 364},
    {sel::TRIGTYPE, 0, 1, 0x09, 368},
    {sel::TRIGMPRI, 0, 1, 0x09, 372},
    {sel::TRIGDPTH, 0, 1, 0x09, 376},
    {sel::TRIGDATA, 64, 1, 0x09, 380},
    {sel::QDEPTHHI, 0, 0, 0x09, 444},
    {sel::QDEPTHLO, 0, 0, 0x09, 448},
    {sel::QDPMAXEV, 0, 0, 0x09, 452},
    {sel::QDPHIEV, 0, 0, 0x09, 456},
    {sel::QDPLOEV, 0, 0, 0x09, 460},
    {sel::QSVCINT, 0, 0, 0x09, 464},
    {sel::QSVCIEV, 0, 0, 0x09, 468},
    {sel::RNAME, 48, 0, 0x02, 140},
    {sel::RQMNAME, 48, 0, 0x02, 188},
    {sel::XMITQ, 48, 0, 0x02, 236},
    {sel::TARGQ, 48, 0, 0x04, 140},
};

// The application library sends no more characters per selector than this
// (qmgr_rpc_wire.h), so no row may be longer.
constexpr bool CharAttributesFitTheWire(std::span<const AttributeRow> table) {
  for (const AttributeRow& row : table) {
    if (row.charLength > static_cast<uint32_t>(qmgr_rpc::kLongestCharAttribute)) return false;
  }
  return true;
}
// Checked at compile time, so a row that is too wide stops the build.
static_assert(CharAttributesFitTheWire(kQMgrTable) && CharAttributesFitTheWire(kQueueTable));

// Reads the same bytes as the QTYPE row, without consulting the stored length, so a record must
// have at least 56 readable bytes. The copy avoids assuming that the byte pointer is aligned for
// an int32_t.
int32_t RecordType(const uint8_t* record) {
  int32_t type;
  std::memcpy(&type, record + 52, 4);
  return type;
}

// An unknown type yields 0, which matches no kind mask, so every row found for such a record
// counts as not for its type.
uint8_t KindBit(int32_t type) {
  switch (type) {
    case kQTypeLocal: return kKindLocal;
    case kQTypeModel: return kKindModel;
    case kQTypeAlias: return kKindAlias;
    case kQTypeRemote: return kKindRemote;
    case kObjectTypeQMgr: return kKindQMgr;
    default: return 0;
  }
}

// Offsets of a row must lie inside the record, whatever kind mask the row
// carries.
bool RowFits(const AttributeRow& row, const uint8_t* record) {
  // TRIGDATA, for example, needs 380 + 64 = 444 bytes, and an integer at 468 needs 472.
  uint32_t width = row.charLength == 0 ? 4 : row.charLength;
  return row.offset + width <= AttributeRecordLength(record);
}

}  // namespace

// The first four bytes of a record hold its length. They are read as unsigned, so a negative value
// turns into a huge one and is capped like any other excess.
uint32_t AttributeRecordLength(const uint8_t* record) {
  uint32_t length;
  std::memcpy(&length, record, 4);
  return length > kMaxAttributeRecordLength ? kMaxAttributeRecordLength : length;
}

// Zero is accepted; the loops of the callers then do nothing and the call succeeds.
Outcome CheckSelectorCount(int32_t selectorCount) {
  if (selectorCount < 0) return Fail(YKRC_SELECTOR_COUNT_ERROR);
  if (selectorCount > YK_MAX_SELECTORS) return Fail(YKRC_SELECTOR_LIMIT_EXCEEDED);
  return Ok();
}

// The type picks the table because a selector can occur in both with different rows: MAXMSGL is at
// 312 with access 2 for a queue manager, but at 192 with access 0 for a queue. Any other type,
// even an unknown one, searches the queue table. The result points into a static table, so it
// stays valid and is not to be freed; null means the selector is not listed.
const AttributeRow* FindAttribute(int32_t recordType, int32_t selector) {
  std::span<const AttributeRow> table =
      recordType == kObjectTypeQMgr ? std::span<const AttributeRow>(kQMgrTable)
                                    : std::span<const AttributeRow>(kQueueTable);
  for (const auto& row : table)
    if (row.selector == selector) return &row;
  return nullptr;
}

// Copies the requested attributes out in selector order. An unlisted selector fails the call at
// once, leaving the values already copied in the caller's arrays, while the other problems only
// set a warning and the loop goes on.
Outcome InqQAttrs(const uint8_t* record, const AttributeArrays& a) {
  if (Outcome count = CheckSelectorCount(a.selectorCount); count.failed()) return count;
  const int32_t type = RecordType(record);
  const uint8_t kind = KindBit(type);
  Outcome out;
  int32_t nextInt = 0;
  int32_t charsUsed = 0;
  for (int32_t i = 0; i < a.selectorCount; ++i) {
    const AttributeRow* row = FindAttribute(type, a.selectors[i]);
    if (row == nullptr) return {YKCC_FAILED, YKRC_SELECTOR_ERROR};
    const bool forType = (row->kinds & kind) != 0 && RowFits(*row, record);
    // This warning replaces any earlier one, and the two tests below keep it from being
    // overwritten, so it outranks both shortage warnings.
    if (!forType) out = Warn(YKRC_SELECTOR_NOT_FOR_TYPE);
    if (row->charLength != 0) {
      const int32_t len = static_cast<int32_t>(row->charLength);
      // Comparing the remaining space, rather than adding to charsUsed, avoids overflow and also
      // rejects a negative charLength. A value is copied whole or not at all.
      if (a.chars != nullptr && a.charLength - charsUsed >= len) {
        // An attribute that does not apply still takes up its full width, as asterisks, so the
        // values after it keep their expected positions. Integers do the same with -1 below.
        if (forType)
          std::memcpy(a.chars + charsUsed, record + row->offset, len);
        else
          std::memset(a.chars + charsUsed, '*', len);
        charsUsed += len;
      } else if (out.rc == YKRC_NONE) {
        out = Warn(YKRC_CHAR_ATTRS_TOO_SHORT);
      }
    } else {
      if (a.ints != nullptr && nextInt < a.intCount) {
        int32_t value = -1;
        if (forType) std::memcpy(&value, record + row->offset, 4);
        a.ints[nextInt++] = value;
      } else if (out.rc != YKRC_SELECTOR_NOT_FOR_TYPE) {
        out = Warn(YKRC_INT_ATTR_COUNT_TOO_SMALL);
      }
    }
  }
  return out;
}

// Applies values to the record in selector order and stops at the first error, so selectors before
// it have already been written and later entries of errors are not touched. A null errors selects
// the stricter mode, which refuses rows with access 0 and reports failures through the return
// value alone.
Outcome SetQAttrs(uint8_t* record, const AttributeArrays& a, int32_t* errors) {
  if (Outcome count = CheckSelectorCount(a.selectorCount); count.failed()) return count;
  const int32_t type = RecordType(record);
  const uint8_t kind = KindBit(type);
  int32_t nextInt = 0;
  int32_t charsUsed = 0;
  for (int32_t i = 0; i < a.selectorCount; ++i) {
    if (errors != nullptr) errors[i] = 0;
    int32_t reason = 0;
    const AttributeRow* row = FindAttribute(type, a.selectors[i]);
    // The null test must stay first, since the other conditions read the row.
    if (row == nullptr || row->access == 2 || (row->access == 0 && errors == nullptr)) {
      reason = YKRC_SELECTOR_ERROR;
    } else if ((row->kinds & kind) == 0 || !RowFits(*row, record)) {
      reason = YKRC_SELECTOR_NOT_FOR_TYPE;
    } else if (row->charLength != 0) {
      const int32_t len = static_cast<int32_t>(row->charLength);
      if (a.chars == nullptr || a.charLength - charsUsed < len) {
        reason = YKRC_CHAR_ATTR_LENGTH_ERROR;
      } else {
        std::memcpy(record + row->offset, a.chars + charsUsed, len);
        charsUsed += len;
      }
    } else if (a.ints == nullptr || nextInt >= a.intCount) {
      reason = YKRC_INT_ATTR_COUNT_ERROR;
    } else {
      const int32_t value = a.ints[nextInt++];
      std::memcpy(record + row->offset, &value, 4);
      if ((row->selector == sel::GET || row->selector == sel::PUT) && value != 0 && value != 1)
        reason = YKRC_INHIBIT_VALUE_ERROR;
    }
    if (reason != 0) {
      // Without an errors array the caller never sees the not-for-type reason; it becomes a
      // selector error, and other reasons pass through unchanged. With the array, not-for-type is
      // kept and everything else is folded into one general value error, both in the entry and in
      // the result.
      if (errors == nullptr)
        return Fail(reason == YKRC_SELECTOR_NOT_FOR_TYPE ? YKRC_SELECTOR_ERROR : reason);
      if (reason == YKRC_SELECTOR_NOT_FOR_TYPE) {
        errors[i] = reason;
        return Fail(reason);
      }
      errors[i] = YKRCCF_ATTR_VALUE_ERROR;
      return Fail(YKRCCF_ATTR_VALUE_ERROR);
    }
  }
  return Ok();
}

namespace {

// Allowed range of an integer selector in a definition; false for selectors
// that are not integers of a definition.
bool IntegerRange(int32_t selector, int32_t* low, int32_t* high) {
  auto range = [&](int32_t l, int32_t h) {
    *low = l;
    *high = h;
    return true;
  };
  // Selectors missing here and in CharacterRule, such as CURDEPTH or CRDATE, cannot appear in a
  // definition. QTYPE can, although SetQAttrs refuses it.
  switch (selector) {
    case sel::CCSID: case sel::MAXHANDS: case sel::RETINTVL: case sel::BOTHRESH: case sel::TRIGINT:
    case sel::TRIGDPTH: case sel::QSVCINT:
      return range(0, 999999999);
    case sel::DEFSOPT: return range(2, 4);  // 3 is refused below
    case sel::DEFPSIST: case sel::HARDENBO: case sel::GET: case sel::PUT: case sel::USAGE: case sel::MSGDLVSQ:
    case sel::SHARE:
      return range(0, 1);
    case sel::DEFPRTY: case sel::TRIGMPRI: return range(0, 9);
    case sel::DEFTYPE: return range(2, 3);
    case sel::MAXMSGL: return range(0, kMaxMsgLength);
    case sel::MAXDEPTH: return range(0, 640000);
    case sel::QTYPE: return range(1, 6);  // 4 and 5 are refused below
    // Equal bounds permit a single value: only 0 passes here, and only 1 for SCOPE.
    case sel::TRIGGER: return range(0, 0);
    case sel::TRIGTYPE: return range(0, 3);
    case sel::MAXUMSGS: return range(1, 10000);
    case sel::QDEPTHHI: case sel::QDEPTHLO: return range(0, 100);
    case sel::QDPMAXEV: case sel::QDPHIEV: case sel::QDPLOEV: case sel::INHIBTEV: case sel::LOCALEV:
    case sel::REMOTEEV: case sel::STRSTPEV: case sel::PERFMEV:
      return range(0, 1);
    case sel::SCOPE: return range(1, 1);
    case sel::QSVCIEV: return range(0, 2);
    case sel::AUTHOREV: return range(0, 0);
    default: return false;
  }
}

// None and NotChecked differ in one respect: both skip validation, but only None also skips the
// YKBlankPadAfterNul step in CheckAttrs.
enum class NameCheck { None, NameOrBlank, NonBlankName, NotChecked, BlankOnly };

// Character selectors of a definition: their width and check.
bool CharacterRule(int32_t selector, int32_t* width, NameCheck* check) {
  switch (selector) {
    case sel::TARGQ: case sel::INITQ: case sel::PROCESS: case sel::BOQNAME: case sel::XMITQ: case sel::DEFXMITQ:
      *width = 48; *check = NameCheck::NameOrBlank; return true;
    case sel::QNAME: *width = 48; *check = NameCheck::NonBlankName; return true;
    case sel::RQMNAME: case sel::RNAME: *width = 48; *check = NameCheck::NotChecked; return true;
    case sel::DEADQ: *width = 48; *check = NameCheck::BlankOnly; return true;
    case sel::QDESCR: case sel::QMDESCR: case sel::TRIGDATA:
      *width = 64; *check = NameCheck::None; return true;
    default: return false;
  }
}

}  // namespace

// Unlike SetQAttrs, this goes on after an error, so one call fills errors for every selector. The
// result is the general value error even when the only entry set is a name error; the detail is in
// errors, which may be null.
Outcome CheckAttrs(const AttributeArrays& a, int32_t* errors) {
  if (Outcome count = CheckSelectorCount(a.selectorCount); count.failed()) return count;
  bool failed = false;
  int32_t nextInt = 0;
  int32_t charsUsed = 0;
  for (int32_t i = 0; i < a.selectorCount; ++i) {
    const int32_t s = a.selectors[i];
    int32_t error = 0;
    int32_t low, high, width;
    NameCheck check;
    if (IntegerRange(s, &low, &high)) {
      if (a.ints == nullptr || nextInt >= a.intCount) {
        error = YKRCCF_ATTR_VALUE_ERROR;
      } else {
        // The slot is consumed before the range test, so a bad value does not shift later ones.
        // With MAXDEPTH and USAGE given 700000 and 1, the first is over 640000 and fails, yet
        // USAGE still reads its own 1.
        const int32_t v = a.ints[nextInt++];
        // These tests cut gaps out of the ranges: DEFSOPT accepts 2 and 4, QTYPE accepts 1, 2, 3
        // and 6.
        if (v < low || v > high || (s == sel::DEFSOPT && v == 3) ||
            (s == sel::QTYPE && (v == 4 || v == 5)))
          error = YKRCCF_ATTR_VALUE_ERROR;
      }
    } else if (CharacterRule(s, &width, &check)) {
      if (a.chars == nullptr || a.charLength - charsUsed < width) {
        error = YKRCCF_ATTR_VALUE_ERROR;
      } else {
        // This points into the caller's own buffer, so whatever the padding step changes is
        // changed there too. Padding comes before the checks, which then look at the padded field.
        char* field = a.chars + charsUsed;
        charsUsed += width;
        if (check != NameCheck::None) YKBlankPadAfterNul(field, width);
        if (check == NameCheck::NameOrBlank && ValidateYKName(field, true) != 0)
          error = YKRCCF_OBJECT_NAME_ERROR;
        if (check == NameCheck::NonBlankName && ValidateYKName(field, false) != 0)
          error = YKRCCF_OBJECT_NAME_ERROR;
        if (check == NameCheck::BlankOnly && !IsBlank(field, width)) error = YKRCCF_ATTR_VALUE_ERROR;
      }
    } else {
      error = YKRCCF_ATTR_VALUE_ERROR;
    }
    if (errors != nullptr) errors[i] = error;
    if (error != 0) failed = true;
  }
  return failed ? Fail(YKRCCF_ATTR_VALUE_ERROR) : Ok();
}

}  // namespace yk::kernel
