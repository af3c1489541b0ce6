// Directories the product makes and removes by name (a queue manager's
// folder), as opposed to the files of its durable stores (file_system.h).
//
// Each call is one step on the real file system, never follows a link in
// the last component, and returns 0 or the platform's error number.
// Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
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

// How deep RemoveTree goes by default: directories more levels below the
// top than this stay, with what they hold.
inline constexpr int kRemoveTreeMaxDepth = 64;

// Removes the tree at `path` through directory descriptors, never through
// a path walked again, a change of the current directory or "..", so that
// nothing outside the tree can be reached while it is removed, even if
// someone swaps a directory for a link meanwhile:
// - `path` itself a symbolic link or a file: that one entry is removed;
//   a link's target is never touched.
// - In a directory, every entry that is not a directory is removed (links
//   as links); a subdirectory is emptied the same way and then removed.
// - What stays, with the directories that hold it: entries that cannot be
//   removed (permissions), subdirectories whose names begin with ".",
//   mount points of any kind (another file system, or a bind mount of the
//   same one: told by the mount id), which are neither entered nor
//   removed, and subdirectories more than `max_depth` levels below `path`.
//   The walk goes on past whatever stays.
// - `path` itself a mount point: nothing is removed (EBUSY).
// The walk needs the kernel's mount ids (Linux 5.8 and later); where they
// are not reported no directory can be told apart from a mount point, so
// none is entered and the tree stays (EBUSY).
// 0 when `path` is gone (or was never there); otherwise ENOTEMPTY when
// something in it stays, or the error of the step that failed.
int RemoveTree(const std::string& path, int max_depth = kRemoveTreeMaxDepth);

// The owner's user id of `path` itself (a link's own owner, not its
// target's); nullopt when it cannot be examined.
std::optional<uint32_t> OwnerOf(const std::string& path);

// True when `path` is a symbolic link.
bool IsSymbolicLink(const std::string& path);

// `candidate` with its trailing '/'s dropped, when it names an entry below
// the directory `top` (both absolute, `top` without a trailing '/'): a
// proper path below `top` whose parts are neither empty, "." nor "..", and
// whose parts between `top` and the last are real directories (no link).
// The last part may be anything, a link too. nullopt otherwise, `*why`
// saying why. For paths read back from files the product deletes or
// writes at: nothing above or beside `top` can be named.
std::optional<std::string> EntryBelow(const std::string& top, const std::string& candidate, std::string* why);

}  // namespace yk::os
