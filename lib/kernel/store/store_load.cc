#include "lib/kernel/store/store.h"
