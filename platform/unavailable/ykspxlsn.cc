// The SPX listener: present, not available.
#include "platform/unavailable/unavailable_transport.h"

YK_UNAVAILABLE_LISTENER(cciSpx, "SPX");
