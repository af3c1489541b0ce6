// yklistener: accepts the incoming conversations of one transport and hands
// each to a new responder program, until it is told to stop.
//
// Three threads: the main thread owns the hidden window of the class
// "zykListenerWindowClass" and runs the message loop; the listener thread
// runs the listen loop (ccxListener) in the listener library; the job
// monitor answers on the job pipe. Only one listener runs in an
// installation: the run mutex "zykListener_Run_Mutex" is held by the main
// thread for the life of the process.
//
// Exit codes: the job-end class of the listen loop (0 when it was stopped,
// 10 for a warning such as an option error, 20 for an error), 20 when the
// program could not start (the installation is refused, a listener runs
// already, or the common services, a registration, the window or the
// thread failed).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/remote/program_support.h"
#include "cmd/remote/listener_parms.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/comms/listener_trace.h"
#include "lib/os/installation.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/program_help.h"
#include "lib/os/sync.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"
#include "yk/ykcomms.h"
#include "yk/ykmca.h"

namespace {

using yk::comms::TraceLine;
using yk::comms::TracedFunction;
using namespace yk::remote;

constexpr uint16_t kProgramFunction = 135;
constexpr uint16_t kListenerFunction = 15;
constexpr char kWindowClass[] = "zykListenerWindowClass";
constexpr char kRunMutexName[] = "zykListener_Run_Mutex";
constexpr int64_t kThreadWaitMilliseconds = 60000;

// The process state.
struct Listener {
  std::string display_name;
  int argc = 0;
  char** argv = nullptr;
  yk::os::WindowHandle window = 0;
  yk::os::Thread thread;
  uint32_t close_listener_message = 0;
  uint32_t status_change_message = 0;
  ListenerSettings settings;
  // The job-end class of the listen loop; a program that never ran it ends
  // with the start-up failure's class.
  std::atomic<int> exit_class{kStartFailureExit};
};
Listener listener;

void StopFlag() {
  if (CSCtrl != nullptr) CSCtrl->ListenerStop = 1;
}

// Publishes (1) or withdraws (0) the listener in the CommBuffer and tells
// the administration program.
void SetListenerActive(int active) {
  CommBuffer* buffer = pCommBuffer;
  if (buffer == nullptr) return;
  if (active != 0) {
    buffer->ListenerWindow = listener.window;
    buffer->ListenerPid = static_cast<uint32_t>(yk::os::CurrentPid());
    buffer->ListenerActive = 1;
    TraceLine("Listener active");
  } else {
    buffer->ListenerActive = 0;
    buffer->ListenerPid = 0;
    buffer->ListenerWindow = 0;
    TraceLine("Listener not active");
  }
  NotifyPanel(listener.status_change_message);
}

// The job monitor's answer to a settings request: {4, 0} and the settings.
uint32_t GiveListenerSettings(cccJobPipe* pipe) {
  ccxListenerReply reply = listener.settings.Snapshot();
  cccJobRequest header{};
  header.Code = 4;
  if (uint32_t rc = cccProcessSend(pipe, &header, sizeof header, nullptr)) return rc;
  return cccProcessSend(pipe, &reply, sizeof reply, nullptr);
}

// The listen loop: parse, prepare the conversation, then listen and give
// until one of them fails (or the stop flag ends the listen).
void ccxListener(int argc, char** argv) {
  rrxErrorBlock error{};
  std::memcpy(error.EyeCatcher, "RERR", 4);
  uint32_t rc = cccJobStart(argv[0], 1, &error, 1, GiveListenerSettings);
  if (rc == 0) {
    TracedFunction traced(kTraceComponentComms, kListenerFunction, __FILE__);
    ccxConv* conv = nullptr;
    {
      std::lock_guard<std::mutex> hold(listener.settings.lock());
      ccxConvParms* parms = listener.settings.parms();
      PrepareListenerParms(parms);
      rc = cciParseListenerParms(argc, argv, parms, &error);
      if (rc == 0) rc = ccxNetworkInit(parms, &conv, &error, 1);
    }
    if (rc == 0) {
      // Published once its transport is loaded. The port is bound by the
      // first listen: one that is taken ends the listener there.
      SetListenerActive(1);
      ccxConvParms* parms = listener.settings.parms();
      conv->FirstListen = 1;
      for (;;) {
        rc = ccxListenConv(parms, conv);
        conv->FirstListen = 0;
        if (rc != 0) break;
        rc = ccxGiveConv(parms, conv);
        if (rc != 0) break;
      }
    }
    traced.Return(rc);
  }
  uint32_t kept = error.ReturnCode;
  if (kept != 0) {
    ReportEndToStandardError("yklistener", error);
    rrxReportError(0, &error, 0xf0000002);
  }
  listener.exit_class = static_cast<int>(cccJobEnd(argv[0], rc != 0 ? rc : kept));
}

void ListenerThread() {
  TraceLine("Listener thread 0x%8.8lx started", static_cast<unsigned long>(yk::os::CurrentTid()));
  ccxListener(listener.argc, listener.argv);
  TraceLine("Listener thread 0x%8.8lx ending", static_cast<unsigned long>(yk::os::CurrentTid()));
  // Whatever ended the loop, the program ends with it: a stop flag set in
  // the control block alone must end it too, or it would keep the run mutex.
  TraceLine("Posting WM_CLOSE");
  yk::os::PostMessage(listener.window, yk::os::WM_CLOSE, 0, 0);
}

int32_t ListenerWndProc(yk::os::WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
  if (message == yk::os::WM_CLOSE) {
    TraceLine("yklistener got WM_CLOSE");
    StopFlag();
    TraceLine("Posting WM_QUIT");
    yk::os::PostQuitMessage(0);
    return 0;
  }
  if (message == listener.close_listener_message && message != 0) {
    TraceLine("yklistener got wm_CloseListener %i", static_cast<int>(wParam));
    StopFlag();
    TraceLine("Waiting for listener thread to end...");
    if (!listener.thread) {
      TraceLine("...it wasn't running");
    } else if (listener.thread.Join(kThreadWaitMilliseconds)) {
      TraceLine("...it ended");
    } else {
      TraceLine("...it timed out");
    }
    TraceLine("Posting WM_QUIT");
    yk::os::PostQuitMessage(0);
    return 1;
  }
  return yk::os::DefaultWindowProcedure(window, message, wParam, lParam);
}

// Starts the program's parts; false when one failed (the end steps run).
bool StartUp(int argc, char** argv) {
  if (xcsInitialize(16, 4096, 0, 0, 0) != 0 || yk::ipc::OpenCommBuffer() == nullptr) return false;
  SetListenerActive(0);
  // The whole listener area of the control block, from the process id to
  // the last message text.
  std::memset(&CSCtrl->ListenerPid, 0,
              offsetof(CSCtrlBlock, ListenerMsgText3) + sizeof CSCtrl->ListenerMsgText3 -
                  offsetof(CSCtrlBlock, ListenerPid));
  CSCtrl->ListenerPid = static_cast<uint32_t>(yk::os::CurrentPid());

  TraceCommandLine(argc, argv);
  listener.display_name = ProgramName();
  xugoptind = 1;
  for (int option = xugGetOpt(argc, argv, kListenerOptions); option != -1;
       option = xugGetOpt(argc, argv, kListenerOptions)) {
    if (option == 'm' && xugoptarg != nullptr) {
      listener.display_name = xugoptarg;
      TraceLine("Found Q Mgr name: %s", xugoptarg);
    } else if (option == 't' && xugoptarg != nullptr) {
      TraceLine("Found protocol: %s", xugoptarg);
    }
  }
  listener.argc = argc;
  listener.argv = argv;

  listener.close_listener_message = yk::os::RegisterWindowMessage("ZYKCloseListener");
  listener.status_change_message = yk::os::RegisterWindowMessage("ZYKChannelStatusChange");
  if (listener.close_listener_message == 0 || listener.status_change_message == 0) return false;
  if (!yk::os::RegisterWindowClass(kWindowClass, ListenerWndProc)) return false;
  listener.window = yk::os::CreateWindow(kWindowClass, "Listener: " + listener.display_name);
  if (listener.window == 0) return false;
  listener.thread = yk::os::Thread::Start(ListenerThread);
  if (!listener.thread) {
    TraceLine("Failed to create listener thread");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (yk::os::PrintUsageIfAsked(argc, argv,
                                "usage: yklistener -t TCP [-m QMGR] [-p PORT]\n"
                                "Accepts incoming channels for the queue manager QMGR (blank: the default\n"
                                "one) on PORT (-p 0: a port the system chooses) until it is stopped.\n")) {
    return 0;
  }
  if (yk::os::RefuseUnusableInstallation("yklistener")) return kStartFailureExit;
  xtrTraceInit(kTraceComponentComms);
  TracedFunction traced(kTraceComponentComms, kProgramFunction, __FILE__);
  yk::os::Mutex run_mutex = yk::os::Mutex::Create(kRunMutexName);
  yk::os::WaitResult taken = run_mutex ? run_mutex.Wait(yk::os::kWaitNone) : yk::os::WaitResult::Failed;
  if (!yk::os::Succeeded(taken)) {
    TraceLine(taken == yk::os::WaitResult::Timeout ? "Listener already running" : "Listener run mutex failed");
    std::fprintf(stderr, "yklistener: %s\n",
                 taken == yk::os::WaitResult::Timeout ? "a listener runs already" : "the run mutex failed");
    traced.Return(kStartFailureExit);
    xtrTraceTerm(kTraceComponentComms);
    return kStartFailureExit;
  }

  if (StartUp(argc, argv)) {
    TraceLine("GetMessage loop");
    yk::os::RunMessageLoop();
  }

  // End steps.
  if (listener.thread) listener.thread.Join(kThreadWaitMilliseconds);
  SetListenerActive(0);
  if (listener.window != 0) yk::os::DestroyWindow(listener.window);
  uint32_t error_flag = 0;
  uint32_t message_id = 0;
  rrxGetChanErrStat(nullptr, &error_flag, &message_id, nullptr, nullptr, nullptr, nullptr);
  TraceLine("Listener message %u (error %u)", message_id, error_flag);
  xcsTerminate(1, 1);
  int exit_code = listener.exit_class.load();
  traced.Return(static_cast<uint32_t>(exit_code));
  xtrTraceTerm(kTraceComponentComms);
  run_mutex.Release();
  return exit_code;
}
