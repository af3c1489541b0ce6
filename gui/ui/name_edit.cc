#include "gui/ui/name_edit.h"
