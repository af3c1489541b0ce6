// The two calls the status table makes into other parts of the library:
// the status evaluation of a look-up or iteration, and the channel event of
// a claim refused by the active-channel limit.
#include "lib/remote/status_table.h"

namespace yk::mca {

void EvaluateStatus(rrxChannelStatus* status) {
  rrxGetChanErrStat(status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PutChannelNotActivatedEvent(const rrxOldChannelDef&, rrxWorkArea*) {}

}  // namespace yk::mca
