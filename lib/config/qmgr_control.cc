// Starting and stopping a queue manager through the kernel, and running the
// command-script utility against it.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "lib/api/daemon_status.h"
#include "lib/common/trace/trace_client.h"
#include "lib/config/qmgr_control.h"
#include "lib/os/clock.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/thread.h"
#include "yk/ykapi.h"

namespace yk::config {
namespace {

constexpr int kPolls = 50;
constexpr int64_t kPollMilliseconds = 250;
constexpr int64_t kDefaultScriptWait = 15000;
// How long an ended utility may take to be reaped.
constexpr int64_t kReapWait = 30000;

std::atomic<int64_t> script_wait{kDefaultScriptWait};
std::atomic<bool> daemon_was_active{false};

// Polls `flag` until it reads `wanted`, at most 50 times, pausing after
// each other answer (twice as long while tracing). True when it did.
bool PollFor(bool (*flag)(), bool wanted, uint32_t trace) {
  const int64_t pause = trace != 0 ? 2 * kPollMilliseconds : kPollMilliseconds;
  for (int poll = 0; poll < kPolls; ++poll) {
    if (flag() == wanted) return true;
    os::SleepMilliseconds(pause);
  }
  return false;
}

bool QMgrActive() { return api::IsQMgrActive(); }
bool DaemonActive() { return api::IsDaemonActive(); }

}  // namespace

uint32_t NowSeconds() { return static_cast<uint32_t>(os::NowSinceEpoch().seconds); }

bool DaemonWasActive() { return daemon_was_active.load(); }
void SetDaemonWasActive(bool active) { daemon_was_active.store(active); }

void SetScriptWaitForTests(int64_t milliseconds) { script_wait.store(milliseconds); }

bool QMgrRunning(const char* name48) {
  if (!QMgrActive()) return false;
  YKHCONN hconn = -1;
  int32_t cc = YKCC_FAILED, rc = 0;
  YKCONN(name48, &hconn, &cc, &rc);
  if (cc == YKCC_FAILED) return false;
  if (rc != YKRC_ALREADY_CONNECTED) YKDISC(&hconn, &cc, &rc);
  return true;
}

bool StopQueueManager(uint32_t trace, const char* name48, int32_t mode, int32_t* comp_code, int32_t* reason) {
  lpiStopQM(name48, mode, comp_code, reason);
  if (!PollFor(QMgrActive, false, trace)) return false;
  if (!PollFor(DaemonActive, false, trace)) return false;
  ZYKURegSetActiveQueueManagerIndex(trace, 0);
  return true;
}

}  // namespace yk::config

using namespace yk::config;

extern "C" {

void ZYKUStartQM(uint32_t trace, const char* name48, int32_t* comp_code, int32_t* reason) {
  CallTrace t(trace, "ZYKUStartQM");
  int32_t cc = YKCC_FAILED, rc = YKRC_UNEXPECTED_ERROR;
  if (name48 != nullptr) lpiStartQM(name48, &cc, &rc);
  // A queue manager that another start brought up is not ours to make the
  // default: only a start that completed names it.
  if (PollFor(QMgrActive, true, trace) && cc == YKCC_OK) {
    uint16_t index = 0;
    if (ZYKURegGetQueueManagerIndex(trace, name48, &index) == kDone) ZYKURegSetActiveQueueManagerIndex(trace, index);
  }
  if (comp_code != nullptr) *comp_code = cc;
  if (reason != nullptr) *reason = rc;
  t.Leave(rc, "reason");
}

void ZYKUStopQM(uint32_t trace, const char* name48, int32_t mode, int32_t* comp_code, int32_t* reason) {
  CallTrace t(trace, "ZYKUStopQM");
  int32_t cc = YKCC_FAILED, rc = YKRC_UNEXPECTED_ERROR;
  if (name48 != nullptr) StopQueueManager(trace, name48, mode, &cc, &rc);
  if (comp_code != nullptr) *comp_code = cc;
  if (reason != nullptr) *reason = rc;
  t.Leave(rc, "reason");
}

int32_t ZYKUPlayYKSCFile(uint32_t trace, const QueueManagerRecord*, const char* program,
                         const char* const* arguments) {
  CallTrace t(trace, "ZYKUPlayYKSCFile");
  char base[261];
  if (program == nullptr || ZYKUIniGetBinaryPath(0, base, sizeof base) != kDone) return t.Leave(0, "fOK");
  yk::os::ProcessStart start;
  start.program = program;
  start.arguments.push_back(program);
  for (const char* const* argument = arguments; argument != nullptr && *argument != nullptr; ++argument) {
    start.arguments.push_back(*argument);
  }
  start.working_directory = base;
  start.null_stdio = true;
  start.as_child = true;
  yk::os::ProcessId utility;
  if (const int error = yk::os::StartProcess(start, &utility); error != 0) {
    if (trace != 0) KvrtTrcPrintf(trace, 0, 0, "cannot start %s: %s", program, std::strerror(error));
    return t.Leave(0, "fOK");
  }
  int exit_code = -1;
  if (yk::os::WaitForProcess(utility, script_wait.load(), &exit_code) != yk::os::ProcessWait::Ended) {
    // Left running, it would go on changing the queue manager after the
    // create stopped it, and stay our zombie once it ends.
    if (trace != 0) KvrtTrcPrintf(trace, 0, 0, "%s still runs: ended", program);
    yk::os::TerminateProcess(utility);
    int ignored = 0;
    yk::os::WaitForProcess(utility, kReapWait, &ignored);
    return t.Leave(0, "fOK");
  }
  if (trace != 0) KvrtTrcPrintf(trace, 0, 0, "%s ended with %d", program, exit_code);
  return t.Leave(exit_code == 0 ? 1 : 0, "fOK");
}

}  // extern "C"
