#include "gui/ui/application.h"
