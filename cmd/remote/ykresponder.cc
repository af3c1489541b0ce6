// ykresponder: runs the responding side of one channel on one incoming TCP
// connection, which the listener hands over under its own descriptor
// number ("-x n").
//
// The main thread owns a hidden window of the class "zykChannelWindowClass"
// (so the channel library's stop-all and status notices reach it as they
// reach the run-channel program) and runs the message loop; a worker runs
// the agent's responding entry on the connection.
//
// Exit codes: the class of the agent's result (0, 10, 20); 20 when the
// program could not start or the socket was not taken; 1 for a forced end
// (stop modes 1 and 3, or the channel library's WM_QUIT).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "cmd/remote/channel_program.h"
#include "cmd/remote/program_support.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/comms/listener_trace.h"
#include "lib/os/installation.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "lib/os/program_help.h"
#include "lib/os/tcp.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"
#include "yk/ykcomms.h"
#include "yk/ykmca.h"

namespace {

using yk::comms::TracedFunction;
using namespace yk::remote;
using namespace yk::channel_program;

constexpr uint16_t kProgramFunction = 133;
// A partner that sends nothing in this time gets no agent.
constexpr int kPartnerSilenceSeconds = 30;
constexpr size_t kSocketTextLength = 31;

// The process state (the queue manager, the window, the worker and Closing
// are the shared ones of channel_program.h).
struct Responder {
  std::string socket_text;
  alignas(8) ccxConvParms parms;
  uint32_t stop_message = 0;
  // Set when this program put the lost-connection code into rrxTerminate.
  std::atomic<bool> lost_connection_set{false};
  // The agent's result once the worker ran it.
  std::atomic<uint32_t> result{rrcE_ABNORMAL_CHANNEL_END};
  // The own status entry, published once (by whichever thread's walk found
  // it first) and read under the lock.
  std::mutex own_lock;
  bool own_found = false;
  OwnChannel own{};
};
Responder responder;

// Takes over the socket named by -x: a number, open under that number and a
// connected TCP socket. -1 otherwise.
int32_t TakeSocket(std::string_view text) {
  if (text.empty() || text.size() > kSocketTextLength) return -1;
  int32_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || number > (INT32_MAX - 9) / 10) return -1;
    number = number * 10 + (c - '0');
  }
  int error = yk::os::TcpAdoptInherited(number);
  if (error != 0) {
    TraceLine("Socket %i not taken: error %i", number, error);
    return -1;
  }
  TraceLine("Took socket %i", number);
  return number;
}

enum class Partner { Spoke, Silent, Stopped };

// Waits until the partner has sent something (or closed), in steps of a
// second so that a stop is seen: a stop before the conversation began runs
// no agent, which would wait for the partner's first word.
Partner AwaitPartner(int32_t socket) {
  for (int waited = 0; waited < kPartnerSilenceSeconds; ++waited) {
    if (rrxGetTerminate() != 0) return Partner::Stopped;
    int error = 0;
    if (yk::os::TcpWaitReadable(socket, 1000, &error) != 0) return Partner::Spoke;
  }
  return Partner::Silent;
}

// Looks for the own status entry until it is found once, and publishes it;
// the window's title then shows the channel's name (its 20 characters) in
// place of the program's. Main thread.
void FindOwnChannel() {
  {
    std::lock_guard<std::mutex> hold(responder.own_lock);
    if (responder.own_found) return;
  }
  OwnChannel found{};
  if (!WalkOwnEntry(false, &found)) return;
  {
    std::lock_guard<std::mutex> hold(responder.own_lock);
    if (responder.own_found) return;
    responder.own = found;
    responder.own_found = true;
  }
  yk::os::SetWindowText(ChannelWindow,
                        "Responder: " + std::string(found.ChannelName, sizeof found.ChannelName));
}

// The transmission queue of the own channel when it is a sending one (the
// partner is a requester), else empty.
std::string SendingXmitQueue() {
  std::lock_guard<std::mutex> hold(responder.own_lock);
  if (!responder.own_found ||
      (responder.own.ChannelType != rrxCT_SENDER && responder.own.ChannelType != rrxCT_SERVER)) {
    return {};
  }
  return std::string(responder.own.XmitQName, sizeof responder.own.XmitQName);
}

void InhibitOwnXmitQueue() {
  std::string queue = SendingXmitQueue();
  if (!queue.empty()) InhibitXmitQueue(queue.c_str());
}

void ResponderThread() {
  TraceLine("Channel thread 0x%8.8lx started", static_cast<unsigned long>(yk::os::CurrentTid()));
  switch (AwaitPartner(responder.parms.TcpSocket)) {
    case Partner::Spoke:
      responder.result = ccxResponder(&responder.parms);
      RecordRunEnd();
      break;
    case Partner::Silent:
      TraceLine("Partner sent nothing in %i seconds", kPartnerSilenceSeconds);
      yk::os::TcpClose(responder.parms.TcpSocket);
      responder.result = rrcE_CONNECTION_CLOSED;
      break;
    case Partner::Stopped:
      TraceLine("Stopped before the partner spoke");
      yk::os::TcpClose(responder.parms.TcpSocket);
      responder.result = rrxGetTerminate();
      break;
  }
  TraceLine("Channel thread 0x%8.8lx ending", static_cast<unsigned long>(yk::os::CurrentTid()));
  TraceLine("Posting wm_StopChannel, 0, TRUE");
  yk::os::PostMessage(ChannelWindow, responder.stop_message, rrxSTOP_CHANNEL, 1);
}

int32_t HandleStop(uint32_t mode, int32_t own_notice) {
  TraceLine("Responder channel got wm_StopChannel %u %i", mode, own_notice);
  Closing = 1;
  FindOwnChannel();
  if (own_notice == 1) {
    if (WaitForChannelThread() == 1) {
      TraceLine("Posting WM_CLOSE");
      yk::os::PostMessage(ChannelWindow, yk::os::WM_CLOSE, 0, 0);
    }
    return 1;
  }
  switch (mode) {
    case rrxQUIESCE_CHANNEL:
      TraceLine("rrxQUIESCE_CHANNEL");
      break;
    case rrxFORCE_CHANNEL:
    case rrxKILL_CHANNEL:
      TraceLine(mode == rrxFORCE_CHANNEL ? "rrxFORCE_CHANNEL" : "rrxKILL_CHANNEL");
      PostProgramQuit(true);
      break;
    default:
      if (rrxGetTerminate() == 0) {
        TraceLine("rrxSTOP_CHANNEL");
        rrxSetTerminate(rrcI_CHANNEL_CLOSED);
        InhibitOwnXmitQueue();
        WaitForChannelThread();
      } else {
        TraceLine("rrxTerminate is 0x%8.8lx", static_cast<unsigned long>(rrxGetTerminate()));
      }
      break;
  }
  return 1;
}

int32_t ResponderWndProc(yk::os::WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
  if (message == yk::os::WM_CLOSE) {
    TraceLine("Responder channel got WM_CLOSE");
    if (rrxGetTerminate() == 0) rrxSetTerminate(rrcI_CHANNEL_CLOSED);
    PostProgramQuit(false);
    return 0;
  }
  if (message == WM_SOCKET) {
    TraceLine("Responder channel got WM_SOCKET %i", lParam);
    if (Closing != 0) {
      TraceLine("Already closing");
      return 1;
    }
    TraceLine("Terminate code is 0x%8.8lx", static_cast<unsigned long>(rrxGetTerminate()));
    if (rrxGetTerminate() != 0) return 1;
    rrxSetTerminate(rrcE_CONNECTION_CLOSED);
    responder.lost_connection_set = true;
    Closing = 1;
    FindOwnChannel();
    InhibitOwnXmitQueue();
    return 1;
  }
  if (message == WM_CHANNEL) {
    TraceLine("Responder channel got WM_CHANNEL %u", wParam);
    if (wParam != 0) {
      Closing = 0;
      // Only the lost-connection code this program set gives way to the
      // start: a stop stands.
      uint32_t lost = rrcE_CONNECTION_CLOSED;
      if (responder.lost_connection_set.exchange(false)) {
        std::atomic_ref<uint32_t>(rrxTerminate).compare_exchange_strong(lost, 0);
      }
      TraceLine("Terminate code is 0x%8.8lx", static_cast<unsigned long>(rrxGetTerminate()));
    }
    FindOwnChannel();
    NotifyStatusChange();
    return 1;
  }
  if (message == responder.stop_message && message != 0) return HandleStop(wParam, lParam);
  return yk::os::DefaultWindowProcedure(window, message, wParam, lParam);
}

// Reads the options into the state: -m the queue manager, -x the socket.
void ParseOptions(int argc, char** argv) {
  std::memset(QMgrName, ' ', 48);
  QMgrName[48] = '\0';
  xugoptind = 1;
  for (int option = xugGetOpt(argc, argv, "m:n:x:"); option != -1; option = xugGetOpt(argc, argv, "m:n:x:")) {
    if (option == 'm' && xugoptarg != nullptr) {
      std::memcpy(QMgrName, xugoptarg, strnlen(xugoptarg, 48));
      TraceLine("Found Q Mgr name: %s", xugoptarg);
    } else if (option == 'x' && xugoptarg != nullptr) {
      responder.socket_text = xugoptarg;
      TraceLine("Found socket: %s", xugoptarg);
    }
  }
}

// Starts the program's parts; false when one failed (the end steps run).
bool StartUp(int argc, char** argv) {
  if (xcsInitialize(16, 4096, 0, 0, 0) != 0) return false;
  TraceCommandLine(argc, argv);
  ParseOptions(argc, argv);

  ccxPrepareConvParms(&responder.parms, 0xFFFF);
  // The agent serves the queue manager the listener serves.
  std::memcpy(responder.parms.QMgrName, QMgrName, sizeof responder.parms.QMgrName);
  int32_t socket = TakeSocket(responder.socket_text);
  if (socket < 0) return false;
  responder.parms.TransportType = rrxTT_TCP;
  responder.parms.TcpPort = -1;
  responder.parms.ListenSocket = -1;
  responder.parms.TcpSocket = socket;

  responder.stop_message = yk::os::RegisterWindowMessage(kStopChannelMessage);
  if (responder.stop_message == 0 || yk::os::RegisterWindowMessage(kStatusChangeMessage) == 0) return false;
  if (!yk::os::RegisterWindowClass(kChannelWindowClass, ResponderWndProc)) return false;
  ChannelWindow = yk::os::CreateWindow(kChannelWindowClass, "Responder: " + ProgramName());
  if (ChannelWindow == 0) return false;
  ChannelThreadHandle = yk::os::Thread::Start(ResponderThread);
  if (!ChannelThreadHandle) {
    TraceLine("Failed to create responder thread");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (yk::os::PrintUsageIfAsked(argc, argv,
                                "usage: ykresponder -m QMGR -x DESCRIPTOR\n"
                                "Runs the responding side of one channel of the queue manager QMGR on the\n"
                                "connection the listener hands over as DESCRIPTOR. Started by yklistener.\n")) {
    return 0;
  }
  if (yk::os::RefuseUnusableInstallation("ykresponder")) return kStartFailureExit;
  rrxSetTerminate(0);
  xtrTraceInit(kTraceComponentRemote);
  TracedFunction traced(kTraceComponentRemote, kProgramFunction, __FILE__);
  int exit_code = kStartFailureExit;
  bool worker_started = StartUp(argc, argv);
  if (worker_started) {
    TraceLine("GetMessage loop");
    yk::os::RunMessageLoop();
    exit_code = EndWasForced() ? kForcedEndExitCode : ExitClass(responder.result.load());
    // A worker still inside the agent is told to end and given a moment;
    // process clean-up never runs under it.
    EndWorkerOrProcess(exit_code);
    EndThreadConnection();
  }
  if (ChannelWindow != 0) yk::os::DestroyWindow(ChannelWindow);
  NotifyStatusChange();
  xcsTerminate(1, 1);
  traced.Return(static_cast<uint32_t>(exit_code));
  xtrTraceTerm(kTraceComponentRemote);
  return exit_code;
}
