// The LU 6.2 listener: present, not available.
#include "platform/unavailable/unavailable_transport.h"

YK_UNAVAILABLE_LISTENER(cciLu62, "APPC");
