// The conversions between the three forms of a channel definition
// (ykmca.h): the caller form the administration programs exchange, the
// stored form of the definition files, and the definition the channel agent
// runs on. Pure byte work: nothing here touches a file, a lock or the
// cipher; the definition file operations (channel_def_file.cc) call these
// around their keyed-file reads and writes.
//
// Every routine stays inside the buffers it is given, whatever the bytes
// of a stored record say: a record whose lengths point outside itself is
// reported as corrupt, never followed.
#pragma once

#include <cstdint>
#include <vector>

#include "yk/ykmca.h"

namespace yk::mca {

inline constexpr uint32_t kStoredHeaderLength = sizeof(rrxStoredChannelDef);  // 1552
inline constexpr uint32_t kCallerFormLength = sizeof(rrxOldChannelDef);       // 1560
inline constexpr uint32_t kDefinitionLength = sizeof(rrxChannelDef);          // 1540
// Where a definition of versions 1 to 3 ends; the shortest one a stored
// record may have.
inline constexpr uint32_t kVersion1End = 984;
inline constexpr uint32_t kVersion2End = 1312;
inline constexpr uint32_t kVersion3End = 1480;
// The bytes of the user id and password (enciphered when stored).
inline constexpr uint32_t kSecretOffset = 984;
inline constexpr uint32_t kSecretLength = 24;
inline constexpr uint32_t kPasswordOffset = 996;
inline constexpr uint32_t kPasswordLength = 12;

// Packs the caller form's six single exit fields into `lists` (one entry
// each; a blank field an empty entry; a field's bytes up to and including
// its first NUL, or all of them). False, with `lists` undefined, when a
// packed text holds a list control byte (0x01 or 0x02): such a text would
// change the lists' structure.
bool PackExitLists(const rrxChannelDef& definition, std::vector<uint8_t>* lists);

// The six lists of `packed` (one entry each, as PackExitLists makes them
// from `form`), each followed, when `form` holds the list's single field
// as the caller form shows the `stored` lists (`stored_length` bytes),
// by the entries after the first of that stored list: what a caller-form
// write that replaces a definition keeps of the further exits the caller
// form does not carry. A list whose field the form changes, or which the
// form took from elsewhere, is the form's one entry.
std::vector<uint8_t> KeepFurtherEntries(const std::vector<uint8_t>& packed, const rrxChannelDef& form,
                                        const uint8_t* stored, uint32_t stored_length);

// Sets the version-4 words a caller-form write stores: version 4, length
// 1540, and 0 in the heartbeat and batch intervals, the exit widths, the
// exit counts and the six exit addresses.
void NormaliseCallerWords(rrxChannelDef* definition);

// Fills the six single exit fields of `definition` from the first entry of
// each of the six lists (`length` bytes at `lists`), at most each field's
// width; fields of empty or missing lists are left all NUL.
void UnpackExitLists(const uint8_t* lists, uint32_t length, rrxChannelDef* definition);

// True when `length` is 0, or the bytes are exactly six lists, each closed
// by 0x01, whose non-empty contents end with an entry's 0x02.
bool ExitListsWellFormed(const uint8_t* lists, uint32_t length);

// Brings a stored record of any version to the version-4 definition form:
// the tail words moved behind the 1540-byte definition, missing fields given
// their defaults, and, for other versions than a plain version 4, the exit
// lists rebuilt from the single exit fields (cut after their last
// character). The user id and password are left as stored. `*normalised`
// is the whole upgraded record. 0, or rrcE_FILE_CORRUPT when the definition
// part is shorter than 984 bytes or runs past the record, or ExitListsLen
// is above 10000 or runs past the record.
uint32_t NormaliseStoredRecord(const uint8_t* record, uint32_t record_length,
                               std::vector<uint8_t>* normalised);

// Builds the caller form from a normalised definition-form record
// (`length` bytes): the definition and tail words, the single exit fields
// from the lists, ExitListsLen 6 and six 0x01 bytes.
void CallerFormFromRecord(const uint8_t* record, uint32_t length, rrxOldChannelDef* caller);

// A copy of the first `length` bytes of a record with `count` bytes from
// `offset` shown as asterisks, for traces and dumps.
std::vector<uint8_t> MaskedCopy(const void* record, uint32_t length, uint32_t offset, uint32_t count);

}  // namespace yk::mca
