// Secret keys of the installation, each kept in a small owner-only file.
//
// A key file holds exactly the key's bytes. It is made whole or not at all:
// the bytes go to a temporary file (0600) in the same directory, which is
// flushed and then linked to the key's name, so no reader ever sees a part
// of a key. When two processes make the same key file at once, the first
// link wins and both go on with the winner's key. The directory is flushed
// after the link, so a key that was handed out survives a crash.
//
// The functions are thread-safe and never throw.
#pragma once

#include <cstddef>
#include <string>

#include "lib/os/file_system.h"

namespace yk::os {

// Fills `buffer` with `size` bytes from the kernel's random source. False
// (errno set) only when the source fails.
bool RandomBytes(void* buffer, size_t size);

// Reads the key file at `path` into `*key`. A file that does not hold
// exactly `size` bytes is not a key: kShort (too few) or kOther (too many),
// with system_error 0. A missing file gives kNotFound.
FileStatus ReadKeyFile(const std::string& path, size_t size, std::string* key);

// Makes the key file at `path` with the bytes of `key` unless a file of that
// name exists, and reads back what the name then holds into `*stored`: the
// given key, or the key of the process that made the file first (which must
// also be of the same size). The directory must exist.
FileStatus CreateKeyFile(const std::string& path, const std::string& key, std::string* stored);

}  // namespace yk::os
