// The release of the channel agent's queue-manager resources
// (agent_steps.h).
#include "lib/remote/agent_steps.h"

#include <cstring>
#include <string>

#include "lib/common/services/control_block.h"
#include "lib/remote/batch.h"
#include "lib/remote/message_put.h"
#include "lib/remote/error_block.h"
#include "lib/remote/mca_trace.h"
#include "lib/remote/session.h"
#include "yk/ykapi.h"
#include "yk/ykwire.h"

using namespace yk::mca;

namespace {
enum : uint16_t { kFunctionReleaseQMResources = 61 };
}  // namespace

extern "C" {

uint32_t rriReleaseQMResources(rrxWorkArea* work) {
  TracedOperation traced(kComponentRemote, kFunctionReleaseQMResources, __FILE__);
  // Runs first, while Hconn still holds the connection that the next block may end.
  rriFreePutQueueCache(work);
  // A connection the thread already had (ConnectedHere 0) stays open, and Hconn keeps it.
  if (work->Hconn != -1 && work->ConnectedHere != 0) {
    int32_t completion = 0;
    int32_t reason = 0;
    YKHCONN hconn = work->Hconn;
    YKDISC(&hconn, &completion, &reason);
    // Reset whatever completion YKDISC gave: a second call skips this block, and rriCommit and
    // rriRollback return 0 at once on -1.
    work->Hconn = -1;
    work->ConnectedHere = 0;
  }
  if (work->StatusTable != nullptr) rrxReleaseStatusTable(work);
  // Comes last, after the steps that still take the work area with its pool; the zero keeps a
  // repeated call from ending the services twice.
  if (work->Hpool > 0) {
    xcsTerminate(4, 0);
    work->Hpool = 0;
  }
  return traced.Return(0);
}

}  // extern "C"
