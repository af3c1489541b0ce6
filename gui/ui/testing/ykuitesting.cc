#include "gui/ui/testing/ykuitesting.h"
