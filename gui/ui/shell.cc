#include "gui/ui/shell.h"
