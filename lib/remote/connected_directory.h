// The directory of the queue manager a work area's connection reaches: the
// place of the sync index, and of the channel definition file for a
// connected caller.
#pragma once

#include <string>

#include "yk/ykmca.h"

namespace yk::mca {

// The directory (without a trailing '/') of the queue manager the work
// area's connection reaches: YKDATA when set, else that queue manager's
// registered directory (the work area's QMgrName, inquired over the
// connection when blank). Hpool becomes the connection's pool. 0, or the
// failing code (recorded, except a failing pool query, returned as it is).
uint32_t ConnectedQMgrDirectory(rrxWorkArea* work, std::string* directory);

}  // namespace yk::mca
