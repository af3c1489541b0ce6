// The installation: the Linux stand-in for "one Windows machine".
//
// Everything the product treats as machine-wide (registry, named sections,
// mutexes and events, the window table, registered messages, the RPC
// endpoint, named pipes) belongs to one installation, chosen by the
// environment variable YKHOME. Two installations on one machine never see
// each other, which is how tests run in parallel.
//
// Everything created here is owner-only (directories 0700, files 0600).
// The functions are thread-safe; the paths are resolved once per process
// (ReloadInstallation re-reads YKHOME, for tests that change it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yk::os {

// YKHOME as an absolute path without a trailing '/'; default /var/lib/yarkon
// for root, ~/.yarkon otherwise. Created (0700) on first use.
const std::string& HomeDir();

// The path HomeDir() gives, worked out without creating or loading
// anything: for a caller that must leave a missing installation missing.
std::string HomeDirPath();

// HomeDir()/run: sockets, pipes and lock files of the installation.
const std::string& RunDir();

// The sockets of an installation are files in RunDir(), and a socket's
// path holds at most 107 characters on Linux. The product's socket names
// take at most kSocketNameRoom characters (the longest, a channel
// program's job pipe, "pipe.%5c%5c.%5cPIPE%5cYarkon%5c" with a process id
// of up to 7 digits, takes 38), so YKHOME may have at most kMaxHomeLength
// characters; a longer one is an InstallationProblem.
inline constexpr size_t kSocketPathRoom = 107;
inline constexpr size_t kSocketNameRoom = 40;
inline constexpr size_t kMaxHomeLength = kSocketPathRoom - (sizeof "/run/" - 1) - kSocketNameRoom;

// The directory that holds the backing files of the installation's named
// shared objects: /dev/shm/yk.<tag>, or RunDir()/shm when /dev/shm is
// absent or that name there is not a private directory of ours (another
// user made it first, or it is a link). Either way it is owner-only. The
// /dev/shm folder is there only while a shared object is: the first one
// makes it, and its last user removes it (lib/os/section.cc).
const std::string& SharedObjectDir();

// What SharedObjectDir() is, or would be, for the installation at `home`
// (another installation than the current one, e.g. to remove it); nothing
// is created.
std::string SharedObjectDirOf(std::string_view home);

// A short stable tag of the directory HomeDir() leads to, unique per
// installation: a YKHOME that reaches it through a link to a parent or
// with ".." has the same tag.
const std::string& InstallationTag();

// Maps a Windows-style object name (any characters, case kept) to a file
// name that is safe inside SharedObjectDir(): prefixed by `kind` ("section",
// "mutex", "event", ...), with '/' and other unsafe bytes escaped.
std::string SharedObjectFileName(std::string_view kind, std::string_view name);

// The directory of the running program, without a trailing '/': the
// product's program directory, where its libraries and programs live. It
// does not depend on YKHOME, and reading it makes nothing.
const std::string& ProgramDir();

// Re-reads YKHOME. Only for tests that switch installations in-process;
// objects opened before keep their old paths.
void ReloadInstallation();

// Creates `path` and its missing parents with mode 0700; true on success or
// when it exists as a directory. The mode is given to mkdir, so a umask can
// only narrow it; an existing directory is taken as it is.
bool MakeOwnerOnlyDirectory(const std::string& path);

// For a directory in a place every user can write to (/dev/shm): creates it
// like MakeOwnerOnlyDirectory, and is true only when it is then a real
// directory (not a link) of the calling user that no one else may enter
// (a wider mode of our own directory is narrowed to 0700).
bool MakePrivateDirectory(const std::string& path);

// Why `path` must not hold the installation's files, or "" when it may: it
// must be a real directory (the path's last name not a symbolic link) that
// belongs to the calling user; a mode of ours that lets others in is
// narrowed to 0700 first, as for the /dev/shm folder. Another user's
// directory could have its files swapped under us. The text reads on after
// the path: "is a symbolic link", "belongs to user 1001", ...
std::string PrivateDirectoryProblem(const std::string& path);

// Why `path`, a path the installation keeps and reads back (a registry
// value such as "DataDir" or "BaseDir", a queue manager's directory in its
// record), must not be used, or "" when it may: it must be absolute and
// lead to HomeDir() or a place inside it once every link in it is followed
// and every ".." taken (the parts that are not there yet as written), and
// once it has reached the installation no link or ".." may lead it out
// again, even on a way back in. Such a value is input: whoever can change
// it must not make the programs create, write or remove files elsewhere.
// The text names the path: "<path> leads to <place>, outside the
// installation <home>", "<path> is not an absolute path", ...
std::string StoredPathProblem(const std::string& path);

// PrivateDirectoryProblem for a directory that holds a queue manager's
// files (`path`, with or without a trailing '/') and, when it lies inside
// HomeDir(), for every directory between the two (QMGRS): "" when all are
// ours, else "<path> <why>" for the first that is not. A directory outside
// the installation (StoredPathProblem) is refused first.
std::string DataDirectoryProblem(std::string path);

// Why the installation (YKHOME and its run directory) cannot be used, or ""
// when it can. Checked once per process with the paths; the programs refuse
// to run on such an installation and the registry does not open there.
const std::string& InstallationProblem();

// For a program's main(), before anything of the installation is opened or
// made: when InstallationProblem() is not "", writes "<program>: refusing
// the installation: <problem>" on standard error and returns true (the
// program then ends with its start-failure code).
bool RefuseUnusableInstallation(const char* program);

}  // namespace yk::os
