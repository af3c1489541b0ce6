// The NetBIOS transport: present, not available.
#include "platform/unavailable/unavailable_transport.h"

YK_UNAVAILABLE_TRANSPORT(cciNetb, "NETBIOS");
