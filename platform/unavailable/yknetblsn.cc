// The NetBIOS listener: present, not available.
#include "platform/unavailable/unavailable_transport.h"

YK_UNAVAILABLE_LISTENER(cciNetb, "NETBIOS");
