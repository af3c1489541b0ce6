// The serial-line transport: present, not available.
#include "platform/unavailable/unavailable_transport.h"

YK_UNAVAILABLE_TRANSPORT(cciSer, "SERIAL");
