// The steps of the uninstall hook (libykuninst.so) that decide what may be
// touched: who may uninstall, which trees of the installation may go, what
// stays of the system search path, and the hand-over file that carries the
// final message across the removal of the program files.
//
// An uninstaller runs the hook on a user's machine, and the hook deletes
// trees: every path it deletes is checked here to lie inside the
// installation (YKHOME) as a proper subdirectory, reached without a link
// and without "." or ".." parts. Nothing here shows anything but through
// ShowBox; nothing throws. Not thread-safe (the uninstaller's one thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace yk::uninstall {

// A message box of the hook: one line "<title>: <text>" on standard error.
// Tests put their own function in its place (null puts the line back).
using BoxFunction = void (*)(const std::string& title, const std::string& text);
void SetBoxFunction(BoxFunction function);
void ShowBox(const std::string& title, const std::string& text);

// True when `uid` owns the installation directory `home` itself (not a
// link's target): the installation's owner is its administrator.
bool MayUninstall(const std::string& home, uint32_t uid);

// The tree `candidate` of the installation `home` (both absolute, `home`
// without a trailing '/'), with trailing '/'s dropped, when it may be
// deleted: a proper subdirectory of `home` whose parts are neither empty,
// "." nor "..", and whose parts between `home` and the last are real
// directories (no link). The last part may be a link: removing the tree
// then removes the link alone. nullopt otherwise, `*why` saying why.
std::optional<std::string> InstallationTree(const std::string& home, const std::string& candidate,
                                            std::string* why);

// True when the product key's "BaseDir" names the installation `home`
// (trailing '/'s aside): the hook deletes nothing for any other value.
bool BaseDirNamesHome(const std::string& base_dir, const std::string& home);

// The search path `value` (entries separated by ':') without the entries
// that name `program_dir` or a directory below it, compared by whole path
// components, case-sensitive, with an entry's trailing '/'s dropped.
// Every other entry, empty ones included, stays in its order.
std::string RemoveFromSearchPath(const std::string& value, const std::string& program_dir);

// The hand-over file, "uninst.tmp" in the installation `home`.
std::string HandOverFile(const std::string& home);
// Writes "<title>\n<text>\n" to the hand-over file, made anew owner-only
// after removing any old one; a link planted at its name is removed, never
// followed, and one planted between the removal and the making fails the
// save. False when it cannot be written (then no file stays).
bool SaveFinalMessage(const std::string& home, const std::string& title, const std::string& text);
// Removes the hand-over file (a link at its name as a link), if any.
void DiscardFinalMessage(const std::string& home);
struct FinalMessage {
  std::string title;  // at most 39 characters
  std::string text;   // at most 255 characters
};
// Reads the hand-over file (at most 4 KiB, never through a link) and
// deletes it in every case; nullopt when it was missing or unreadable.
std::optional<FinalMessage> LoadFinalMessage(const std::string& home);

}  // namespace yk::uninstall
