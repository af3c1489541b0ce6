// Stored-field encipherment: the user id and password of a channel
// definition (24 bytes at offset 984) never reach the definition file in
// plain text. The write path enciphers them in place with raiSaveData, the
// read path deciphers them with raiRestoreData.
//
// The cipher is DES (FIPS 46) in electronic-codebook mode with the
// published tables, from Nettle: 8-byte blocks, no initialisation vector,
// no padding. The key is read up to its first 0 byte; that byte and every
// byte after it count as zero bits.
//
// The key is a setting of the installation, not built in: 8 random bytes
// (none of them 0, and not a DES weak or semi-weak key) in the installation
// key file "storedfield.key" (lib/os/data_protection.h: in YKHOME,
// owner-only). The first encipher makes it (whole or not at all; when two
// processes race, both use the winner's key); a decipher never makes one. Every file with enciphered
// fields can be read only with the key of the installation that wrote it,
// so the key is backed up with the definition files and travels with a
// client channel table taken to another installation.
//
// All routines are safe to call from any number of threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "yk/ykmca.h"

namespace yk::mca {

inline constexpr uint32_t kStoredFieldBlock = 8;
inline constexpr char kStoredFieldKeyFile[] = "storedfield.key";

// Enciphers (raiSaveData) or deciphers (raiRestoreData) `length` bytes of
// `data` in place, block by block, under the installation's key. Results:
// 0 (also for length 0, which needs no key); rrcE_BAD_PARAMETER when the
// length is not a multiple of 8; rrcE_FILE_ERROR (text insert: the key
// file's path) when the key cannot be read, or for raiSaveData made. A
// failure changes nothing of `data`, is recorded in the work area's error
// block (when a work area is given) and writes a first-failure record.
uint32_t raiSaveData(uint8_t* data, uint32_t length, rrxWorkArea* work);
uint32_t raiRestoreData(uint8_t* data, uint32_t length, rrxWorkArea* work);

// One block under `key` (read up to its first 0 byte). The key schedule is
// made afresh for every call; nothing is kept.
void raiEncipherBlock(const uint8_t key[8], const uint8_t input[8], uint8_t output[8]);
void raiDecipherBlock(const uint8_t key[8], const uint8_t input[8], uint8_t output[8]);

// The path of the installation's stored-field key file, for messages.
std::string StoredFieldKeyPath();

// Reads the installation's key into `key`, making it first when `create`
// is set and there is none. False when the key cannot be read or made (a
// file that is not of 8 bytes cannot be read); `*path` names the file
// either way.
bool LoadStoredFieldKey(bool create, uint8_t key[8], std::string* path);

}  // namespace yk::mca
