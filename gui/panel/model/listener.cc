// The listener of a channel group: started through the channel library,
// ended by its close message.
#include "gui/panel/model/listener.h"

#include <atomic>
#include <cstring>

#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/queue_manager.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/message_loop.h"
#include "lib/os/tcp.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"
#include "yk/ykcfg.h"
#include "yk/ykcomms.h"
#include "yk/ykmca.h"

namespace yk::panel {
namespace {


constexpr int32_t kListenerFailed = 9996;
constexpr uint32_t kListenerNotStarted = 0x20009217;

// The process id of the listener program while it runs, else 0. The
// status buffer's flag alone stays set when the program is killed, so the
// program it names must also live: its window, which lib/os knows by pid
// and start time (a reused pid does not keep it alive), must be live and
// owned by the recorded pid.
int32_t RunningListener() {
  if (ZYKUIsListenerActive(0) == 0) return 0;
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  if (buffer == nullptr) return 0;
  const uint32_t pid = std::atomic_ref<uint32_t>(buffer->ListenerPid).load();
  const uint32_t window = std::atomic_ref<uint32_t>(buffer->ListenerWindow).load();
  if (pid == 0 || pid > 0x7fffffffu || window == 0) return 0;
  const auto owner = os::GetWindowOwner(window);
  return owner.has_value() && static_cast<uint32_t>(owner->pid) == pid ? static_cast<int32_t>(pid) : 0;
}

bool ListenerRuns() { return RunningListener() != 0; }

// True once the listener program listens. It publishes itself before its
// first listen binds the port, and one whose port is taken ends there: it
// has started only once the system shows it listening.
bool ListenerListens() {
  const int32_t pid = RunningListener();
  return pid != 0 && !os::TcpPortsListenedOnBy(pid).empty();
}

}  // namespace

const RuntimeClass CYKListener::kRuntimeClass = {"CYKListener",
                                                  [] { return std::unique_ptr<CYKObject>(new CYKListener); }};

CYKListener::CYKListener() : CYKComponent(&kRuntimeClass) {
  SetType(kTypeListener);
  SetName(ModelText(860));
  SetDescription("");
}

void CYKListener::Start(int32_t* cc, int32_t* reason) {
  ModelTrace(4, "yklisten - into    Start");
  SetStatus(kStatusInTransition);
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  // The block names the owning queue manager, so the port is the one its
  // qm.ini gives.
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_TCP);
  if (owning_qmgr_ != nullptr) {
    const std::string name = owning_qmgr_->GetTrimmedName();
    std::memcpy(parms.QMgrName, name.data(), std::min(name.size(), sizeof parms.QMgrName));
    if (name.size() < sizeof parms.QMgrName) parms.QMgrName[name.size()] = '\0';
  }
  ModelTrace(0, "ykchan - starting listener...");
  uint32_t result = ccxStartListener(&parms, &work);
  ModelTrace(0, "ykchan - ccxStartListener ret %08lx", static_cast<unsigned long>(result));
  const int64_t pause = ModelTraceHandle() != 0 ? 500 : 250;
  for (int i = 0; i < 10 && !ListenerListens(); ++i) os::SleepMilliseconds(pause);
  // The library only starts the listener program; one that ended at once
  // (its port taken) must not pass for a started listener.
  if (result == 0 && !ListenerListens()) result = kListenerNotStarted;
  int32_t completion = 0, failure = 0, status = kStatusRunning;
  uint32_t action = 562;
  if (result != 0) {
    completion = 2;
    failure = static_cast<int32_t>(result);
    status = kStatusError;
    action = 564;
  } else {
    started_ = 1;
  }
  SetStartTime();
  SetLastReturnCodes(completion, failure);
  SetStatus(status);
  SetUserAction(action);
  if (cc != nullptr) *cc = completion;
  if (reason != nullptr) *reason = failure;
  ModelTrace(8, "yklisten - leaving Start, cc=%ld, rc=%ld", static_cast<long>(completion),
                static_cast<long>(failure));
}

void CYKListener::Stop(int32_t* cc, int32_t* reason) {
  ModelTrace(4, "yklisten - into    Stop");
  SetStatus(kStatusInTransition);
  started_ = 0;
  if (const uint32_t message = os::RegisterWindowMessage("ZYKCloseListener"); message != 0) {
    os::SendMessage(os::HWND_BROADCAST, message, 1, 0);
  }
  RecordCleanStop(cc, reason);
  ModelTrace(8, "yklisten - leaving Stop");
}

void CYKListener::UpdateStatus() {
  if (started_ == 0) return;
  if (ListenerRuns()) {
    SetStatus(kStatusRunning);
    return;
  }
  SetLastReturnCodes(2, kListenerFailed);
  SetStatus(kStatusError);
  SetUserStatus(988u);
  SetUserAction(564u);
}

}  // namespace yk::panel
