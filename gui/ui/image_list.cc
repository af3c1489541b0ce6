#include "gui/ui/image_list.h"
