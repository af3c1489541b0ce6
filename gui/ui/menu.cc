#include "gui/ui/menu.h"
