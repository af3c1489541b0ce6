#include "gui/ui/controls.h"
