#include "gui/ui/property_sheet.h"
