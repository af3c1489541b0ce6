// The English library of the administration program: its language letter
// and the texts shared by every dialog. The configuration library's texts
// come from ../config_resources.cc.
#include "yk/ykresources.h"

YK_RESOURCE_LIBRARY("E");

namespace {

constexpr yk::resources::StringEntry kStrings[] = {
    {32001, "No help is available: this installation has no help files."},
};

}  // namespace

YK_RESOURCE_STRINGS(kStrings);
