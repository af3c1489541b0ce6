// The SPX transport: present, not available.
#include "platform/unavailable/unavailable_transport.h"

YK_UNAVAILABLE_TRANSPORT(cciSpx, "SPX");
