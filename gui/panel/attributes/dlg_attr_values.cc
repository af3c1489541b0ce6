#include "gui/panel/attributes/dlg_attr.h"
