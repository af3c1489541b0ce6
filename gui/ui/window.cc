#include "gui/ui/window.h"
