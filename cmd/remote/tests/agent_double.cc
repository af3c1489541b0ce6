// ykchanrun with a stand-in for the channel agent, for the tests of the
// program's own behaviour: its command line, its job bracket, its stops and
// its exit codes, with runs whose length and end the test decides.
//
// The stand-in reads the channel's definition (not found: 0x20009519 with
// the name, as the agent reports it), connects to the work area's queue
// manager and claims the channel's status entry as the agent does, and then
// does what the definition's description says:
//   "END <code>"  returns <code> (hexadecimal) at once;
//   "STUCK"       never returns, whatever is asked;
//   anything else runs until rrxTerminate is set, and closes normally (0)
//                 when that was a stop (rrcI_CHANNEL_CLOSED).
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/remote/run_channel.h"
#include "lib/os/thread.h"
#include "lib/remote/error_block.h"
#include "lib/remote/status_table.h"
#include "yk/ykapi.h"
#include "yk/ykmca.h"

namespace {

uint32_t StandInCallerEntry(const char* channel_name, rrxWorkArea* work) {
  rrxOldChannelDef definition;
  rrxChannelDefHandle* definitions = nullptr;
  if (uint32_t code = rrxOpenChannelDef(1, work->QMgrName, nullptr, &definitions, work); code != 0) {
    return code;
  }
  uint16_t length = sizeof definition;
  uint32_t code = rrxReadOldChannelDef(definitions, channel_name, 0, &length, &definition, work);
  rrxCloseChannelDef(definitions, work);
  if (code != 0) return code;

  YKHCONN hconn = -1;
  int32_t completion = 0;
  int32_t reason = 0;
  char qmgr[49] = {};
  std::memcpy(qmgr, work->QMgrName, 48);
  YKCONN(qmgr, &hconn, &completion, &reason);
  if (completion == YKCC_FAILED) return yk::mca::RecordError(&work->Error, 0x20009508, reason);
  work->Hconn = hconn;
  rrxStatusEntry* entry = nullptr;
  code = rriAddStatusEntry(&definition, 1, &entry, work);
  if (code == 0) {
    entry->Status.Running = 1;
    entry->Status.State = rrxCS_READY;
  }
  rrxReleaseStatusTable(work);
  if (code != 0) return code;

  const std::string description(definition.Def.Desc, strnlen(definition.Def.Desc, 64));
  uint32_t result = 0;
  if (description.rfind("END ", 0) == 0) {
    result = static_cast<uint32_t>(std::strtoul(description.c_str() + 4, nullptr, 16));
  } else if (description.rfind("STUCK", 0) == 0) {
    for (;;) yk::os::SleepMilliseconds(1000);
  } else {
    while (rrxGetTerminate() == 0) yk::os::SleepMilliseconds(20);
    result = rrxGetTerminate() == rrcI_CHANNEL_CLOSED ? 0 : rrxGetTerminate();
  }
  YKDISC(&hconn, &completion, &reason);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  return yk::channel_program::rrxYkchanrun(argc, argv, StandInCallerEntry);
}
