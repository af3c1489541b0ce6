// The two calls the status table makes into other parts of the library:
// the status evaluation of a look-up or iteration, and the channel event of
// a claim refused by the active-channel limit.
#include "lib/remote/agent_steps.h"
#include "lib/remote/channel_events.h"
#include "lib/remote/status_table.h"

namespace yk::mca {

void EvaluateStatus(rrxChannelStatus* status) {
  rrxGetChanErrStat(status, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PutChannelNotActivatedEvent(const rrxOldChannelDef& definition, rrxWorkArea* work) {
  // A lost event never changes the claim's outcome: a failure to learn the
  // queue manager's name for it is not the error the claim records.
  const rrxErrorBlock before = work->Error;
  rriEvent(kEventChannelNotActivated, 0, definition.Def.ChannelName, nullptr, work);
  work->Error = before;
}

}  // namespace yk::mca
