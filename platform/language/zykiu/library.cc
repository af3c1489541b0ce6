// The English library of the uninstall hook.
#include "yk/ykresources.h"

// The letter stands for the language, as the "e" does in libzyksetew.so.
YK_RESOURCE_LIBRARY("E");

namespace {

using yk::resources::StringEntry;

// No text here takes an insert. Text 206 ends in a colon, so the details of what was kept have to
// follow it, while 204 and 205 are complete sentences.
constexpr StringEntry kStrings[] = {
    {201, "Yarkon uninstall"},
    {202, "Yarkon for Linux has been removed: its programs were closed, and its queue managers and their data "
          "deleted."},
    {203, "Cannot uninstall Yarkon for Linux: only the owner of the installation may uninstall it."},
    {204, "Yarkon for Linux was not removed completely: a queue manager still runs and could not be stopped, so "
          "its queue managers and their data were kept."},
    {205, "Yarkon for Linux was not removed completely: its recorded program directory (BaseDir) is not its "
          "installation, so its queue managers and their data were kept."},
    {206, "Yarkon for Linux has been removed, but not all of its queue managers and their data:"},
};

}  // namespace

YK_RESOURCE_STRINGS(kStrings);
