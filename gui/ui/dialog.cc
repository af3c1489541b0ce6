#include "gui/ui/dialog.h"
