// The LU 6.2 transport: present, not available.
#include "platform/unavailable/unavailable_transport.h"

YK_UNAVAILABLE_TRANSPORT(cciLu62, "APPC");
