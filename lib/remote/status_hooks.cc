// The two calls the status table makes into other parts of the library:
// the status evaluation of a look-up or iteration, and the channel event of
// a claim refused by the active-channel limit.
#include "lib/common/services/process_services.h"
#include "lib/remote/status_table.h"

namespace yk::mca {

void EvaluateStatus(rrxChannelStatus* status) {
  if (status->Running == 0 || xcsCheckProcess(status->Sync.ProcessId) == 0) return;
  status->Running = 0;
  status->Sync.ProcessId = 0;
  if (status->LastCode == 0 || status->LastCode == rrcI_CHANNEL_START) {
    status->LastCode = rrcE_ABNORMAL_CHANNEL_END;
  }
}

void PutChannelNotActivatedEvent(const rrxOldChannelDef&, rrxWorkArea*) {}

}  // namespace yk::mca
