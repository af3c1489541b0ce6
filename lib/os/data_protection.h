// The data-protection service: secrets the product stores (the
// administrator password under the product key, enciphered fields of its
// files) are kept under keys that belong to one installation alone.
//
// An installation key is a file of random bytes in HomeDir(), made on first
// use with mode 0600 and never changed afterwards. Two installations have
// different keys, so a secret protected by one does not open in another;
// whoever copies such a secret to another installation must copy the key
// file with it.
//
// ProtectData seals bytes in an authenticated box (XSalsa20-Poly1305 under
// the key file "protection.key", a fresh random nonce per box); UnprotectData
// opens it and refuses, rather than guesses, anything that was not sealed by
// this installation or was changed since.
//
// All functions are thread-safe and safe between processes: two processes
// making the same key file at once end up with the same key. Nothing throws;
// failures are empty results.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace yk::os {

// `size` bytes from the system's random source.
std::string RandomBytes(size_t size);

// The contents of HomeDir()/<file_name>, a key of exactly `size` bytes:
// made with random bytes (0600) when the file is missing. nullopt when it
// cannot be made or read, or when the file found is not a regular file of
// the calling user, of that size, that no one else may read (a key that
// others could have read or changed is not used). `file_name` is one path
// component.
std::optional<std::string> InstallationKey(std::string_view file_name, size_t size);

// The same for a key with rules of its own: the key file is read when it
// is there; when it is missing and `make` is given, it is made with the
// bytes `make` returns (it may draw RandomBytes until they suit it; fewer
// or more than `size` bytes: none could be made). A null `make` never
// makes a key file. Making is as above: whole or not at all, and of two
// processes making it at once both get the first one's key.
std::optional<std::string> InstallationKey(std::string_view file_name, size_t size,
                                           const std::function<std::string()>& make);

// Test seam: called by InstallationKey when its first read found no key,
// before it looks whether the file is there (null: nothing).
void SetAfterKeyReadMissedForTests(void (*hook)());

// The name of the key file the boxes below are sealed under.
inline constexpr std::string_view kProtectionKeyFile = "protection.key";

// Bytes added to a secret by sealing it (nonce and authenticator): a box
// is always this much longer than what it holds.
inline constexpr size_t kProtectionOverhead = 40;

// `plain` sealed in a box; nullopt when the installation key is unusable.
std::optional<std::string> ProtectData(std::string_view plain);

// What the box holds; nullopt when it is not a box of this installation's
// key, has been changed, or the key is unusable.
std::optional<std::string> UnprotectData(std::string_view box);

}  // namespace yk::os
