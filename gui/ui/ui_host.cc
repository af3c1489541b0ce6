#include "gui/ui/ui_host.h"
