// Directories the product makes and removes by name (a queue manager's
// folder), as opposed to the files of its durable stores (file_system.h).
//
// Each call is one step on the real file system, never follows a link in
// the last component, and returns 0 or the platform's error number.
// Thread-safe.
#pragma once

#include <string>

namespace yk::os {

// Creates the one directory `path` (its parent must exist), owner-only
// (0700). EEXIST when the name exists, whatever it names.
int MakeDirectory(const std::string& path);

// True when `path` is a directory; a link to one is not.
bool IsDirectory(const std::string& path);

// Unlinks every entry directly in the directory `path` that is not itself
// a directory (files, links: a link is removed, never followed), then
// removes `path` when it is then empty. `path` must be a directory, not a
// link to one (ENOTDIR/ELOOP otherwise, nothing removed). 0 when `path` is
// gone; otherwise the error of the first step that failed (the entries
// removed before it stay removed; ENOTEMPTY when directories in it stay).
int RemoveDirectoryFiles(const std::string& path);

}  // namespace yk::os
