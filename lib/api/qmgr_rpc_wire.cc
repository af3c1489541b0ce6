/*
 * Moves the attribute arrays of one call between the caller's pointers and the packed messages. On
 * the client, CountsOf notes which pointers are set, PutAttrArrays appends the arrays to the
 * request, and GetAttrOutputs unpacks the reply with the same counts. On the server, GetAttrArrays
 * fills a ReceivedAttrArrays, View lends its storage to the kernel, and PutAttrOutputs sends back
 * what was left there. Both sides must walk the arrays in the same order, since the messages hold
 * no separators.
 */
#include "lib/api/qmgr_rpc_wire.h"

namespace yk::qmgr_rpc {

AttrCounts CountsOf(const AttrArrays& arrays, bool with_errors) {
  AttrCounts counts{};
  counts.selectorCount = arrays.selectorCount;
  counts.intCount = arrays.intCount;
  counts.charLength = arrays.charLength;
  if (arrays.selectors != nullptr) counts.present |= kSelectorsPresent;
  if (arrays.integers != nullptr) counts.present |= kIntegersPresent;
  if (arrays.characters != nullptr) counts.present |= kCharactersPresent;
  if (with_errors && arrays.errors != nullptr) counts.present |= kErrorsPresent;
  return counts;
}

void PutAttrArrays(WireWriter& writer, const AttrCounts& counts, const AttrArrays& arrays) {
  // An absent array gives length 0, for which PutBytes returns before it looks at the null
  // pointer.
  writer.PutBytes(arrays.selectors,
                  ElementsFor(counts.present & kSelectorsPresent, counts.selectorCount) * 4);
  writer.PutBytes(arrays.integers, ElementsFor(counts.present & kIntegersPresent, counts.intCount) * 4);
  writer.PutBytes(arrays.characters,
                  ElementsFor(counts.present & kCharactersPresent, counts.charLength));
}

AttrArrays ReceivedAttrArrays::View() {
  AttrArrays view;
  view.selectorCount = counts.selectorCount;
  view.intCount = counts.intCount;
  view.charLength = counts.charLength;
  // A present array of count 0 is still a non-null pointer for the kernel.
  auto ints = [this](std::vector<int32_t>& array) { return array.empty() ? empty_integers : array.data(); };
  if (counts.present & kSelectorsPresent) view.selectors = ints(selectors);
  if (counts.present & kIntegersPresent) view.integers = ints(integers);
  if (counts.present & kCharactersPresent)
    view.characters = characters.empty() ? empty_characters : characters.data();
  if (counts.present & kErrorsPresent) view.errors = ints(errors);
  return view;
}

namespace {

// Reads `elements` items of T into `out` when they are all there; the size
// is checked against the bytes received before the vector is sized.
template <typename T>
bool GetArray(WireReader& reader, size_t elements, std::vector<T>* out) {
  // Dividing avoids a product that could wrap: with 10 bytes left, 2 int32 items pass and 3 are
  // refused.
  if (elements > reader.remaining() / sizeof(T)) return false;
  out->resize(elements);
  return reader.GetBytes(out->data(), elements * sizeof(T));
}

}  // namespace

bool GetAttrArrays(WireReader& reader, const AttrCounts& counts, ReceivedAttrArrays* out) {
  // An unknown presence bit is refused before `out` is changed.
  if (counts.present & ~(kSelectorsPresent | kIntegersPresent | kCharactersPresent | kErrorsPresent))
    return false;
  out->counts = counts;
  if (!GetArray(reader, ElementsFor(counts.present & kSelectorsPresent, counts.selectorCount),
                &out->selectors) ||
      !GetArray(reader, ElementsFor(counts.present & kIntegersPresent, counts.intCount),
                &out->integers) ||
      !GetArray(reader, ElementsFor(counts.present & kCharactersPresent, counts.charLength),
                &out->characters) ||
      !reader.AtEnd()) {
    return false;
  }
  // The error array is output only; its size follows the selectors that
  // arrived, so it is bounded by the request too.
  out->errors.assign(counts.present & kErrorsPresent ? out->selectors.size() : 0, 0);
  return true;
}

void PutAttrOutputs(WireWriter& writer, const ReceivedAttrArrays& arrays, bool integers_and_characters,
                    bool errors) {
  if (integers_and_characters) {
    writer.PutBytes(arrays.integers.data(), arrays.integers.size() * 4);
    writer.PutBytes(arrays.characters.data(), arrays.characters.size());
  }
  if (errors) writer.PutBytes(arrays.errors.data(), arrays.errors.size() * 4);
}

bool GetAttrOutputs(WireReader& reader, const AttrCounts& counts, const AttrArrays& arrays,
                    bool integers_and_characters, bool errors) {
  if (integers_and_characters) {
    // The integers are already in the caller's array when the characters or the closing AtEnd
    // fail, so false does not mean that the arrays are unchanged.
    if (!reader.GetBytes(arrays.integers,
                         ElementsFor(counts.present & kIntegersPresent, counts.intCount) * 4) ||
        !reader.GetBytes(arrays.characters,
                         ElementsFor(counts.present & kCharactersPresent, counts.charLength))) {
      return false;
    }
  }
  if (errors) {
    // Mirrors GetAttrArrays, which sizes the errors by the selectors that arrived: with 3
    // selectors present 12 bytes are expected, with the selector bit clear none, even if the error
    // bit is set.
    const size_t n = (counts.present & kErrorsPresent) && (counts.present & kSelectorsPresent)
                         ? ElementsFor(true, counts.selectorCount)
                         : 0;
    if (!reader.GetBytes(arrays.errors, n * 4)) return false;
  }
  return reader.AtEnd();
}

}  // namespace yk::qmgr_rpc
