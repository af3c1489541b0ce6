/*
 * Converts channel definitions between a form with six single exit fields and a stored form with
 * six exit lists behind a fixed header. Towards storage, PackExitLists turns the fields into
 * lists, and KeepFurtherEntries adds entries of the replaced record that the fields cannot show.
 * Coming back, NormaliseStoredRecord checks a record of any version and lays it out as version 4,
 * and CallerFormFromRecord expects that result. kExitFields ties each list to its field by
 * position, so its order is part of the stored format. In the lists, 02 ends an entry and 01 ends
 * a list. No state is kept between calls.
 */
#include "lib/remote/channel_def_forms.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace yk::mca {

namespace {

struct ExitField {
  uint32_t offset;
  uint32_t width;
};

// The six single exit fields in list order.
constexpr ExitField kExitFields[6] = {
    {offsetof(rrxChannelDef, MsgExit), 128},     {offsetof(rrxChannelDef, MsgUserData), 32},
    {offsetof(rrxChannelDef, SendExit), 128},    {offsetof(rrxChannelDef, SendUserData), 32},
    {offsetof(rrxChannelDef, ReceiveExit), 128}, {offsetof(rrxChannelDef, ReceiveUserData), 32},
};

uint8_t* FieldOf(rrxChannelDef* definition, const ExitField& field) {
  return reinterpret_cast<uint8_t*>(definition) + field.offset;
}
const uint8_t* FieldOf(const rrxChannelDef& definition, const ExitField& field) {
  return reinterpret_cast<const uint8_t*>(&definition) + field.offset;
}

// Little-endian, byte by byte, so the source needs no alignment: 10 27 00 00 gives 0x2710, that is
// 10000.
uint32_t LoadWord(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// The defaults of the fields a stored version before 4 lacks (every field
// from 984 on that is not empty text).
void FillDefaults(rrxChannelDef* definition, uint32_t from) {
  struct Default {
    uint32_t offset;
    uint32_t value;
  };
  static constexpr Default kDefaults[] = {
      {offsetof(rrxChannelDef, MCAType), 1},
      {offsetof(rrxChannelDef, MsgRetryCount), 10},
      {offsetof(rrxChannelDef, MsgRetryInterval), 1000},
      {offsetof(rrxChannelDef, HeartbeatInterval), 300},
      {offsetof(rrxChannelDef, NonPersistentMsgSpeed), rrxNPMSPEED_FAST},
      {offsetof(rrxChannelDef, StrucLength), kDefinitionLength},
      {offsetof(rrxChannelDef, ExitNameLength), 128},
      {offsetof(rrxChannelDef, ExitDataLength), 32},
  };
  uint8_t* bytes = reinterpret_cast<uint8_t*>(definition);
  // from must not exceed kDefinitionLength, or the length here would wrap; the caller comes here
  // only with less.
  std::memset(bytes + from, 0, kDefinitionLength - from);
  for (const Default& field : kDefaults) {
    if (field.offset >= from) std::memcpy(bytes + field.offset, &field.value, 4);
  }
}

// The end of the definition part of a stored record by its version.
uint32_t DefinitionEnd(const rrxChannelDef& stored_prefix) {
  // A version outside 1 to 3, 0 included, is taken at its StrucLength, which is unchecked here;
  // the caller must hold it against the record's length.
  switch (stored_prefix.StrucVersion) {
    case 1: return kVersion1End;
    case 2: return kVersion2End;
    case 3: return kVersion3End;
    default: return stored_prefix.StrucLength;
  }
}

}  // namespace

// A field holding "AB" and a NUL packs as 41 42 00 02 01, and one of blanks as 02 01. A field of
// NULs is not blank: it packs its first NUL, giving 00 02 01.
bool PackExitLists(const rrxChannelDef& definition, std::vector<uint8_t>* lists) {
  lists->clear();
  for (const ExitField& field : kExitFields) {
    const uint8_t* text = FieldOf(definition, field);
    const bool blank = std::all_of(text, text + field.width, [](uint8_t c) { return c == ' '; });
    if (!blank) {
      const uint8_t* nul = std::find(text, text + field.width, 0);
      const uint8_t* end = nul == text + field.width ? nul : nul + 1;
      // Bytes after the first NUL are not tested, since they are not packed.
      if (std::any_of(text, end, [](uint8_t c) { return c == rrxExitListEnd || c == rrxExitEntryEnd; })) {
        return false;
      }
      lists->insert(lists->end(), text, end);
    }
    lists->push_back(rrxExitEntryEnd);
    lists->push_back(rrxExitListEnd);
  }
  return true;
}

namespace {

// The entries of each of the six lists (texts without their 0x02); an
// unended entry before a list's end is not one.
std::vector<std::vector<std::vector<uint8_t>>> SplitLists(const uint8_t* lists, uint32_t length) {
  std::vector<std::vector<std::vector<uint8_t>>> split(6);
  size_t list = 0;
  std::vector<uint8_t> entry;
  for (uint32_t position = 0; position < length && list < split.size(); ++position) {
    const uint8_t byte = lists[position];
    if (byte == rrxExitEntryEnd) {
      split[list].push_back(std::move(entry));
      entry.clear();
    } else if (byte == rrxExitListEnd) {
      entry.clear();
      ++list;
    } else {
      entry.push_back(byte);
    }
  }
  return split;
}

}  // namespace

std::vector<uint8_t> KeepFurtherEntries(const std::vector<uint8_t>& packed, const rrxChannelDef& form,
                                        const uint8_t* stored, uint32_t stored_length) {
  const auto firsts = SplitLists(packed.data(), static_cast<uint32_t>(packed.size()));
  const auto kept = SplitLists(stored, stored_length);
  rrxChannelDef shown;
  std::memset(&shown, 0, sizeof shown);
  // The stored lists are unpacked the way a reader of the caller form gets them, so an untouched
  // field compares equal byte for byte, padding included.
  UnpackExitLists(stored, stored_length, &shown);
  std::vector<uint8_t> lists;
  for (size_t list = 0; list < firsts.size(); ++list) {
    for (const auto& entry : firsts[list]) {
      lists.insert(lists.end(), entry.begin(), entry.end());
      lists.push_back(rrxExitEntryEnd);
    }
    const ExitField& field = kExitFields[list];
    // With A and B stored, a form that still shows A yields A and B; one that shows C yields C
    // alone. The loop starts at 1 because the form's entry already stands for the first.
    if (std::memcmp(FieldOf(form, field), FieldOf(shown, field), field.width) == 0) {
      for (size_t i = 1; i < kept[list].size(); ++i) {
        lists.insert(lists.end(), kept[list][i].begin(), kept[list][i].end());
        lists.push_back(rrxExitEntryEnd);
      }
    }
    lists.push_back(rrxExitListEnd);
  }
  return lists;
}

void NormaliseCallerWords(rrxChannelDef* definition) {
  definition->StrucVersion = 4;
  definition->StrucLength = kDefinitionLength;
  definition->HeartbeatInterval = 0;
  definition->BatchInterval = 0;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(definition);
  // Everything from ExitNameLength to the end is cleared, so StrucLength must lie before it, and a
  // field added behind it would be zeroed too.
  const size_t from = offsetof(rrxChannelDef, ExitNameLength);
  std::memset(bytes + from, 0, kDefinitionLength - from);
}

// For A 02 B 02 01 C 02 01 the first field gets A, the second C, and the other four, with no input
// left, are cleared.
void UnpackExitLists(const uint8_t* lists, uint32_t length, rrxChannelDef* definition) {
  uint32_t position = 0;
  for (const ExitField& field : kExitFields) {
    uint8_t* target = FieldOf(definition, field);
    std::memset(target, 0, field.width);
    // The first entry's text: up to its 0x02, or the list's end.
    uint32_t copied = 0;
    while (position < length && lists[position] != rrxExitEntryEnd && lists[position] != rrxExitListEnd) {
      // Text beyond the field's width is dropped but still stepped over, so the next field starts
      // at its own list.
      if (copied < field.width) target[copied++] = lists[position];
      ++position;
    }
    // Skip further entries up to and past the list's end.
    while (position < length && lists[position] != rrxExitListEnd) ++position;
    if (position < length) ++position;
  }
}

bool ExitListsWellFormed(const uint8_t* lists, uint32_t length) {
  if (length == 0) return true;
  uint32_t closed = 0;
  uint32_t list_start = 0;
  for (uint32_t position = 0; position < length; ++position) {
    if (lists[position] != rrxExitListEnd) continue;
    // An empty list passes, so six 01 bytes are well formed; text without its closing 02 does not.
    if (position > list_start && lists[position - 1] != rrxExitEntryEnd) return false;
    // The sixth end must be the last byte; a record with anything after it fails.
    if (++closed == 6) return position == length - 1;
    list_start = position + 1;
  }
  return false;
}

uint32_t NormaliseStoredRecord(const uint8_t* record, uint32_t record_length,
                               std::vector<uint8_t>* normalised) {
  // The version, and for versions after 3 the structure length, must lie
  // inside the record before they are believed.
  constexpr uint32_t kLengthFieldEnd = offsetof(rrxChannelDef, StrucLength) + 4;
  if (record_length < kVersion1End) return rrcE_FILE_CORRUPT;
  rrxChannelDef prefix;
  std::memset(&prefix, 0, sizeof prefix);
  std::memcpy(&prefix, record, std::min(record_length, kLengthFieldEnd));
  const bool old_version = prefix.StrucVersion >= 1 && prefix.StrucVersion <= 3;
  if (!old_version && record_length < kLengthFieldEnd) return rrcE_FILE_CORRUPT;
  const uint32_t definition_end = DefinitionEnd(prefix);
  if (definition_end < kVersion1End || definition_end > record_length) return rrcE_FILE_CORRUPT;

  // The tail words, zero where the record ends before them.
  const uint32_t tail_length = record_length - definition_end;
  uint8_t words[12] = {};
  std::memcpy(words, record + definition_end, std::min<uint32_t>(tail_length, sizeof words));
  uint32_t lists_length = 0;
  // With fewer than 12 tail bytes the lists length is incomplete or absent and counts as 0; with
  // 12 or more the subtraction below cannot wrap.
  if (tail_length >= sizeof words) {
    lists_length = LoadWord(words + 8);
    if (lists_length > rrxMaxExitListsLen || lists_length > tail_length - sizeof words) {
      return rrcE_FILE_CORRUPT;
    }
  }

  rrxStoredChannelDef head;
  std::memset(&head, 0, sizeof head);
  const uint32_t kept = std::min(definition_end, kDefinitionLength);
  std::memcpy(&head.Def, record, kept);
  if (kept < kDefinitionLength) FillDefaults(&head.Def, kept);
  std::memcpy(&head.PendingResetSeq, words, sizeof words);
  // A definition part that ends before the user id and password holds no
  // enciphered bytes, whatever its flag says: their defaults stand, and are
  // not deciphered into noise.
  if (definition_end < kSecretOffset + kSecretLength) head.FieldsEnciphered = 0;

  std::vector<uint8_t> lists;
  // Only a definition of exactly 1540 bytes has its stored lists taken over.
  if (definition_end == kDefinitionLength) {
    const uint8_t* stored = record + definition_end + sizeof words;
    lists.assign(stored, stored + lists_length);
  } else {
    // Older (or longer) layouts: one entry per list from the single fields,
    // each cut after its last character.
    for (const ExitField& field : kExitFields) {
      uint8_t* text = FieldOf(&head.Def, field);
      uint32_t used = field.width;
      while (used > 0 && (text[used - 1] == ' ' || text[used - 1] == 0)) --used;
      std::memset(text + used, 0, field.width - used);
      // "EXIT1" padded to 128 is cut to 5 bytes and followed by 02 and 01. A blank field gives a
      // list without entries, just 01, where PackExitLists writes an empty entry.
      if (used > 0) {
        lists.insert(lists.end(), text, text + used);
        lists.push_back(rrxExitEntryEnd);
      }
      lists.push_back(rrxExitListEnd);
    }
  }
  // Set after the copy, which brought the record's own version and length with it.
  head.Def.StrucVersion = 4;
  head.Def.StrucLength = kDefinitionLength;
  head.ExitListsLen = static_cast<uint32_t>(lists.size());

  normalised->resize(kStoredHeaderLength + lists.size());
  std::memcpy(normalised->data(), &head, sizeof head);
  if (!lists.empty()) std::memcpy(normalised->data() + kStoredHeaderLength, lists.data(), lists.size());
  return 0;
}

void CallerFormFromRecord(const uint8_t* record, uint32_t length, rrxOldChannelDef* caller) {
  std::memset(caller, 0, sizeof *caller);
  std::memcpy(caller, record, std::min(length, kStoredHeaderLength));
  const uint32_t lists_length = length > kStoredHeaderLength ? length - kStoredHeaderLength : 0;
  // Limited by both the bytes present and ExitListsLen, which must therefore be read before it is
  // set to 6 below.
  UnpackExitLists(record + kStoredHeaderLength, std::min(lists_length, caller->ExitListsLen),
                  &caller->Def);
  caller->ExitListsLen = 6;
  std::memset(caller->ExitLists, rrxExitListEnd, 6);
  caller->ExitLists[6] = 0;
  caller->ExitLists[7] = 0;
}

std::vector<uint8_t> MaskedCopy(const void* record, uint32_t length, uint32_t offset, uint32_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  std::vector<uint8_t> copy(bytes, bytes + length);
  // The range may run past the copy: with length 990, offset 984 and count 24, only bytes 984 to
  // 989 are masked.
  for (uint32_t i = offset; i < offset + count && i < length; ++i) copy[i] = '*';
  return copy;
}

}  // namespace yk::mca
