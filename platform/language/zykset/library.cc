// The English library of the administration program: its language letter.
// The configuration library's texts come from ../config_resources.cc, the
// gui/ui layer's dialogs and texts from config_dialogs.cc.
#include "yk/ykresources.h"

YK_RESOURCE_LIBRARY("E");
