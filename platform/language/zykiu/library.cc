// The English library of the uninstall hook.
#include "yk/ykresources.h"

YK_RESOURCE_LIBRARY("E");

namespace {

using yk::resources::StringEntry;

constexpr StringEntry kStrings[] = {
    {201, "Yarkon uninstall"},
    {202, "Yarkon for Linux has been removed: its programs were closed, and its queue managers and their data "
          "deleted."},
    {203, "Cannot uninstall Yarkon for Linux: only the owner of the installation may uninstall it."},
};

}  // namespace

YK_RESOURCE_STRINGS(kStrings);
