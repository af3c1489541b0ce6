// The parameter walk of a request and the packing of inquiry values.
//
// A request's lengths, counts and types are outside input: a structure
// length is checked against the bytes left before anything inside it is
// read, a string against the structure holding it, and a list's count
// against the allowed list (in 64-bit arithmetic) before its values are.
#include <algorithm>
#include <cstring>

#include "lib/yksc/attribute_sets.h"
#include "lib/yksc/cmdsrv_internal.h"

namespace yk::cmdsrv {
namespace {

// Sixteen bytes cover the four words read before a parameter's kind is known: type at 0, length at
// 4, id at 8, and the value or count at 12.
constexpr int32_t kParameterMinimum = 16;

bool Contains(const int32_t* ids, int32_t count, int32_t id) { return std::find(ids, ids + count, id) != ids + count; }

// The walk's state of one parameter's fault: answered, and the whole walk
// failed.
struct Walk {
  CommandContext* context;
  bool failed = false;
  // Sends the response at once and only marks the walk as failed. The caller decides whether to go
  // on, so one request can draw several responses.
  void Fault(int32_t reason, int32_t parameter = 0, int32_t value = 0) {
    Respond(context, reason, parameter, value);
    failed = true;
  }
};

// Takes force (1005) or replace (1006) when the walk allows it: `badValue` is
// the reason for a value other than 0 or 1.
void TakeSwitch(Walk* walk, int32_t id, int32_t value, bool* seen, int32_t* out, int32_t badValue) {
  // `seen` is set even when the value was refused, so a second force or replace is answered as
  // repeated whatever its value. `out` changes only for a first, valid value.
  if (*seen)
    walk->Fault(kRcIntegerRepeated, kParmInError, id);
  else if (value != 0 && value != 1)
    walk->Fault(badValue, kParmInError, id);
  else
    *out = value;
  *seen = true;
}

}  // namespace

// A request shorter than the header leaves `remaining` negative, which both unpackers refuse as a
// structure length fault before they read a word.
ParameterCursor FirstParameter(const void* request, int32_t requestLength) {
  return {static_cast<const uint8_t*>(request) + sizeof(YKCFH), requestLength - static_cast<int32_t>(sizeof(YKCFH))};
}

// This is the sender's own count, taken as it stands. The queue commands bound it with
// CheckParameterCount before they use it as a loop limit.
int32_t ParameterCount(const void* request) {
  return ReadWord(static_cast<const uint8_t*>(request) + offsetof(YKCFH, parameterCount));
}

// Reads `toRead` parameters from the cursor and leaves it after the last one, so a second call
// with another allowed set can go on from there. Ids are kept in order of arrival, with integers
// in `ints` and texts in `text`. Faults that make a structure's length unusable end the walk. The
// others are answered and stepped over, so the sender learns of several in one go. After a false
// return `out` may be partly filled and must not be used.
bool UnpackMsgParms(CommandContext* context, int32_t toRead, ParameterCursor* cursor,
                    const AllowedParameters& allowed, bool forceAllowed, bool replaceAllowed,
                    UnpackedParameters* out, int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(kFnUnpackMsgParms, reason);
  Walk walk{context};
  bool forceSeen = false, replaceSeen = false;
  for (int32_t n = 0; n < toRead; ++n) {
    const uint8_t* at = cursor->at;
    const int32_t structure = cursor->remaining >= kParameterMinimum ? ReadWord(at + 4) : 0;
    // With fewer than 16 bytes left the length was taken as 0 and fails here too. The walk must
    // stop, because only this length tells where the next parameter starts.
    if (structure < kParameterMinimum || structure > cursor->remaining) {
      walk.Fault(kRcStructureLength);
      break;
    }
    const int32_t type = ReadWord(at);
    const int32_t id = ReadWord(at + 8);
    if (type == kPcfTypeInteger) {
      if (structure != static_cast<int32_t>(sizeof(YKCFIN))) {
        walk.Fault(kRcIntegerLength, kParmInError, id);
        break;
      }
      const int32_t value = ReadWord(at + 12);
      // `ids` and `maxLengths` are parallel arrays, so the position found in one is the index into
      // the other.
      const int32_t* position = std::find(allowed.ids, allowed.ids + allowed.count, id);
      // A text attribute (one with a length) given as an integer is not
      // allowed either: it would stand among the integers in the place of
      // another attribute's value, and no text would stand for it.
      const bool allowedInteger =
          position != allowed.ids + allowed.count && allowed.maxLengths[position - allowed.ids] == 0;
      // Force and replace are tested before the allowed set and kept out of `ids` and `ints`. They
      // take no room there and never reach the administration call as attributes. Where the caller
      // does not allow them, they fall through to the ordinary checks.
      if (forceAllowed && id == kParmForce) {
        TakeSwitch(&walk, id, value, &forceSeen, &out->force, kRcForceValue);
      } else if (replaceAllowed && id == kParmReplace) {
        TakeSwitch(&walk, id, value, &replaceSeen, &out->replace, kRcReplaceValue);
      } else if (!allowedInteger) {
        walk.Fault(kRcIntegerNotAllowed, kParmInError, id);
      } else if (Contains(out->ids, out->idCount, id)) {
        walk.Fault(kRcIntegerRepeated, kParmInError, id);
      } else if (out->idCount >= UnpackedParameters::kMaxIds) {
        // Only allowed ids that have not come before get this far. With a fresh `out`, running out
        // of room therefore means the caller's capacities are too small for its set, so it is
        // answered as an internal failure. The probes 1, 2 and 3 tell ids, integers and text
        // apart.
        InternalFailure(context, kFnUnpackMsgParms, 1);
        walk.failed = true;
      } else if (out->intCount >= std::min(out->intCapacity, UnpackedParameters::kMaxInts)) {
        InternalFailure(context, kFnUnpackMsgParms, 2);
        walk.failed = true;
      } else {
        // `ids` also holds the string ids, so `ints[k]` belongs to the k-th integer id and not
        // always to `ids[k]`.
        out->ids[out->idCount++] = id;
        out->ints[out->intCount++] = value;
      }
    } else if (type == kPcfTypeString) {
      // A string must fit the structure that holds it, or nothing after it
      // can be found.
      const int32_t length = structure >= static_cast<int32_t>(sizeof(YKCFST)) ? ReadWord(at + 16) : 0;
      // A structure too short for YKCFST had its length taken as 0 without reading the word at 16,
      // and is refused by size here. A negative length passes this test and is caught by the
      // `length <= 0` test below.
      if (structure % 4 != 0 || structure < static_cast<int32_t>(sizeof(YKCFST)) ||
          static_cast<int64_t>(length) > structure - static_cast<int64_t>(sizeof(YKCFST))) {
        walk.Fault(kRcStringLength, kParmInError, id);
        break;
      }
      const int32_t* position = std::find(allowed.ids, allowed.ids + allowed.count, id);
      // An allowed integer attribute has a maximum of 0, so when it is sent as a string every
      // length fails the length test and is answered with kRcStringTooLong. An empty string gets
      // the same answer.
      const int32_t maxLength = position != allowed.ids + allowed.count ? allowed.maxLengths[position - allowed.ids] : 0;
      if (position == allowed.ids + allowed.count) {
        walk.Fault(kRcStringNotAllowed, kParmInError, id);
      } else if (Contains(out->ids, out->idCount, id)) {
        walk.Fault(kRcStringRepeated, kParmInError, id);
      } else if (length <= 0 || length > maxLength) {
        walk.Fault(kRcStringTooLong, kParmInError, id);
      } else if (out->idCount >= UnpackedParameters::kMaxIds) {
        InternalFailure(context, kFnUnpackMsgParms, 1);
        // The room test above uses the full width of the attribute, not the length sent, because
        // the field is always filled to that width.
        walk.failed = true;
      } else if (maxLength > std::min(out->textCapacity, UnpackedParameters::kMaxText) - out->textUsed) {
        InternalFailure(context, kFnUnpackMsgParms, 3);
        walk.failed = true;
      } else {
        // Each text takes its full width, padded with blanks, so later fields lie at fixed
        // offsets. A 3-byte name in a 48-byte attribute gets 45 blanks and moves `textUsed` on by
        // 48.
        char* field = out->text + out->textUsed;
        std::memset(field, ' ', static_cast<size_t>(maxLength));
        std::memcpy(field, at + sizeof(YKCFST), static_cast<size_t>(length));
        out->textUsed += maxLength;
        out->ids[out->idCount++] = id;
      }
    } else {
      // An unknown type does not end the walk: its length has already been checked, so it can be
      // stepped over.
      walk.Fault(kRcParameterType, kParmInError, id);
    }
    // Refused parameters are stepped over as well, so those after them are still checked.
    cursor->at += structure;
    cursor->remaining -= structure;
  }
  if (walk.failed) {
    Failed(compCode, reason);
    return false;
  }
  *compCode = YKCC_OK;
  *reason = YKRC_NONE;
  return true;
}

// Reads one integer list parameter whose values must come from `allowed`. `list` needs room for
// `allowedCount` values, because the single value `allValue` is replaced by the whole allowed
// list. An `allValue` of 0 turns that off. The cursor moves only on success.
bool UnpackIntList(CommandContext* context, ParameterCursor* cursor, int32_t allValue, int32_t expectedId,
                   int32_t allowedCount, const int32_t* allowed, int32_t* count, int32_t* list,
                   int32_t* compCode, int32_t* reason) {
  FunctionTrace trace(kFnUnpackIntList, reason);
  Walk walk{context};
  const uint8_t* at = cursor->at;
  // When fewer than 16 bytes are left, all three words become 0 and the first test below fails, so
  // the type word is not read either.
  const bool whole = cursor->remaining >= kParameterMinimum;
  const int32_t structure = whole ? ReadWord(at + 4) : 0;
  const int32_t id = whole ? ReadWord(at + 8) : 0;
  const int32_t listed = whole ? ReadWord(at + 12) : 0;
  if (structure < kParameterMinimum || structure > cursor->remaining)
    walk.Fault(kRcStructureLength);
  else if (ReadWord(at) != kPcfTypeIntegerList)
    walk.Fault(kRcParameterType, kParmInError, id);
  else if (id != expectedId)
    walk.Fault(kRcListParameterId, kParmInError, id);
  else if (listed < 0 || listed > allowedCount)
    walk.Fault(kRcListCount, kParmInError, id);
  else if (structure < kParameterMinimum + 4 * static_cast<int64_t>(listed))
    walk.Fault(kRcListLength, kParmInError, id);
  // Failed sets both codes, and the comma then makes the result false.
  if (walk.failed) return Failed(compCode, reason), false;

  const uint8_t* values = at + sizeof(YKCFIL);
  // `allValue` counts only when it stands alone. Next to other values it is checked like any of
  // them.
  if (allValue != 0 && listed == 1 && ReadWord(values) == allValue) {
    std::copy(allowed, allowed + allowedCount, list);
    *count = allowedCount;
  } else {
    for (int32_t i = 0; i < listed; ++i) {
      const int32_t value = ReadWord(values + 4 * i);
      bool repeated = false;
      // Looks only at later entries, so every occurrence but the last is answered: 5, 5, 5 gives
      // two responses. The count was held to `allowedCount` above, which also bounds this double
      // loop.
      for (int32_t later = i + 1; later < listed && !repeated; ++later) repeated = ReadWord(values + 4 * later) == value;
      if (repeated)
        walk.Fault(kRcListValueRepeated, kParmSelectorInError, value);
      else if (!walk.failed && (value == 0 || !Contains(allowed, allowedCount, value)))
        walk.Fault(YKRC_SELECTOR_ERROR, kParmSelectorInError, value);
      // Stored even when the value was refused. The false return below tells the caller not to use
      // the list.
      list[i] = value;
    }
    *count = listed;
  }
  if (walk.failed) return Failed(compCode, reason), false;
  cursor->at += structure;
  cursor->remaining -= structure;
  *compCode = YKCC_OK;
  *reason = YKRC_NONE;
  return true;
}

// Appends the wanted values to `area` as parameters, starting at `*length` and moving it on.
// `values` holds the values end to end in the order of `valueIds`, each as wide as `widths` says,
// or ValueWidth where `widths` is null. On false the area was too small: `*length` still counts
// the parameters already written, but `*parameterCount` is not set.
bool BuildMsgParms(int32_t valueCount, const int32_t* valueIds, int32_t wantedCount, const int32_t* wanted,
                   const uint8_t* values, int32_t* parameterCount, int32_t* length, uint8_t* area,
                   int32_t capacity, const int32_t* widths) {
  int32_t traced = 0;
  FunctionTrace trace(kFnBuildMsgParms, &traced);
  int32_t written = 0;
  for (int32_t i = 0; i < valueCount; ++i) {
    const int32_t id = valueIds[i];
    const int32_t width = widths != nullptr ? widths[i] : ValueWidth(id);
    const uint8_t* value = values;
    // Moved on before the value can be skipped. Otherwise each value after an unwanted one would
    // be read from the wrong place.
    values += width;
    if (id == 0 || !Contains(wanted, wantedCount, id)) continue;
    if (id > 2000) {
      // The text ends at its first zero byte or at the full width. Trailing blanks are kept.
      const void* end = std::memchr(value, 0, static_cast<size_t>(width));
      const int32_t text = end != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - value) : width;
      // Rounds up to a multiple of 4, so 5 becomes 8 and 48 stays 48. The header gives the rounded
      // size as the string length too, so the zero padding counts as part of the string.
      const int32_t rounded = (text + 3) & ~3;
      const YKCFST header{kPcfTypeString, static_cast<int32_t>(sizeof(YKCFST)) + rounded, id, 0, rounded};
      // Tested before anything is written, so `area` never ends in half a parameter. Setting
      // `traced` makes the trace show 1 for this return.
      if (capacity - *length < header.strucLength) return traced = 1, false;
      uint8_t* at = area + *length;
      std::memcpy(at, &header, sizeof header);
      std::memcpy(at + sizeof header, value, static_cast<size_t>(text));
      std::memset(at + sizeof header + text, 0, static_cast<size_t>(rounded - text));
      *length += header.strucLength;
    } else {
      const YKCFIN integer{kPcfTypeInteger, sizeof(YKCFIN), id, ReadWord(value)};
      if (capacity - *length < integer.strucLength) return traced = 1, false;
      std::memcpy(area + *length, &integer, sizeof integer);
      *length += integer.strucLength;
    }
    ++written;
  }
  *parameterCount = written;
  return true;
}

}  // namespace yk::cmdsrv
