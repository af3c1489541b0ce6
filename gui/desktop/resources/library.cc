// The English library of the taskbar applet: its language letter. The
// configuration library's texts come from platform/language's
// config_resources.cc, built into this library.
#include "yk/ykresources.h"

YK_RESOURCE_LIBRARY("E");
