// cciTcpGiveConv and cciTcpStartListener: starting the responder for an
// accepted connection, and the listener program.
#include <cstring>
#include <string>
#include <string_view>

#include "lib/comms/listener_state.h"
#include "lib/comms/listener_trace.h"
#include "lib/comms/tcp_listener.h"
#include "lib/common/services/message_display.h"
#include "lib/common/services/process_services.h"
#include "lib/os/clock.h"
#include "lib/os/library.h"
#include "lib/os/process.h"
#include "lib/os/thread.h"
#include "yk/ykmca.h"
#include "yk/yktcpcomm.h"

namespace yk::comms {
namespace {

constexpr char kProtocol[] = "TCP/IP";
constexpr uint16_t kGiveConvFunction = 57;
constexpr size_t kArgumentListSize = 256;
constexpr uint16_t kLingerSeconds = 10;
// How long a new responder may take to hold its socket and own its window.
constexpr uint64_t kReadyWaitMilliseconds = 60000;
constexpr int32_t kDefaultMaxChannels = 16;

// The queue manager name of an argument list, or empty when it has none.
std::string_view ArgumentName(const ccxConvParms& parms) {
  std::string_view name(parms.QMgrName, strnlen(parms.QMgrName, sizeof parms.QMgrName));
  if (name.empty() || name.front() == ' ') return {};
  return name.substr(0, name.find(' '));
}

// Appends one word with its NUL; the words end with an empty one, so a list
// holds at most kArgumentListSize - 1 bytes of words.
void AddWord(std::string* list, std::string_view word) {
  if (list->size() + word.size() + 1 < kArgumentListSize) {
    list->append(word);
    list->push_back('\0');
  }
}

std::string FinishList(std::string list) {
  list.push_back('\0');
  return list;
}

// Shows what was recorded in the conversation's error block now, so that a
// failed hand-over reaches the channel log while the listener goes on.
void ShowRecordedError(ccxConv* conv) { rrxReportError(0, conv->ErrorBlock, 0xf0000002); }

// A program that could not be started is reported twice: the start's error
// with the program's path (shown at once), then `code` with the protocol.
uint32_t ReportStartFailure(ccxConv* conv, uint32_t rc, const std::string& path, uint32_t code) {
  cciReportError(conv, rc, 0, 0, path.c_str(), nullptr, nullptr);
  ShowRecordedError(conv);
  cciReportError(conv, code, 0, 0, nullptr, kProtocol, nullptr);
  return code;
}

// The responders that still run, starting ones included; forgets the
// others.
size_t RunningResponders(ListenerState& state) {
  std::erase_if(state.responders, [](const yk::os::ProcessId& process) { return !yk::os::IsAlive(process); });
  return state.responders.size() + state.starting.size();
}

int32_t MaxResponders(ListenerState& state, const ccxConvParms& parms) {
  if (state.max_responders > 0) return state.max_responders;
  char qmgr_name[48];
  std::memcpy(qmgr_name, parms.QMgrName, sizeof qmgr_name);
  cccChannelsConfig config;
  std::memset(&config, 0xFF, sizeof config);
  config.Parsed = 0;
  rrxErrorBlock ignored{};
  state.max_responders =
      cccGetConfig(qmgr_name, &config, &ignored) == 0 && config.MaxChannels > 0 ? config.MaxChannels
                                                                                 : kDefaultMaxChannels;
  TraceLine("At most %i responders at once", state.max_responders);
  return state.max_responders;
}


// Starts the responder for TcpSocket, handing the socket over under its
// own number.
uint32_t StartResponder(ccxConv* conv, ccxConvParms* parms, uint32_t* pid) {
  std::string list = ResponderArgumentList(*parms);
  std::string path;
  if (uint32_t rc = ProgramPath("ykresponder", &path)) return rc;
  int32_t socket = parms->TcpSocket;
  uint32_t rc = xcsExecProgramPassing(path.c_str(), list.c_str(), &socket, 1, pid);
  return rc == 0 ? 0 : ReportStartFailure(conv, rc, path, kResponderNotStarted);
}

}  // namespace

void CheckStartingResponders(ccxConv* conv) {
  ListenerState& state = State();
  const uint64_t now = yk::os::MonotonicMilliseconds();
  std::erase_if(state.starting, [&](const ListenerState::Starting& starting) {
    // The socket went over when the responder started, so a responder that
    // cannot be watched needs no more looking at either.
    if (!starting.process || !yk::os::IsAlive(starting.process)) {
      TraceLine("Responder %u ended", starting.pid);
      return true;
    }
    if (xcsCheckProcess(starting.pid) == 0) {
      TraceLine("Responder %u initialised", starting.pid);
      state.responders.push_back(starting.process);
      return true;
    }
    if (now - starting.started_ms < kReadyWaitMilliseconds) return false;
    TraceLine("Responder %u not ready: ending it", starting.pid);
    yk::os::TerminateProcess(starting.process);
    cciReportError(conv, kResponderNotStarted, 0, 0, nullptr, kProtocol, nullptr);
    ShowRecordedError(conv);
    return true;
  });
}

std::string ListenerArgumentList(const ccxConvParms& parms) {
  std::string list;
  AddWord(&list, "yklistener");
  if (std::string_view name = ArgumentName(parms); !name.empty()) {
    AddWord(&list, "-m");
    AddWord(&list, name);
  }
  AddWord(&list, "-t");
  AddWord(&list, "TCP");
  if (parms.TcpPort != -1) {
    AddWord(&list, "-p");
    AddWord(&list, std::to_string(parms.TcpPort));
  }
  return FinishList(std::move(list));
}

std::string ResponderArgumentList(const ccxConvParms& parms) {
  std::string list;
  AddWord(&list, "ykresponder");
  if (std::string_view name = ArgumentName(parms); !name.empty()) {
    AddWord(&list, "-m");
    AddWord(&list, name);
  }
  if (parms.TcpSocket != -1) {
    AddWord(&list, "-x");
    AddWord(&list, std::to_string(parms.TcpSocket));
  }
  return FinishList(std::move(list));
}

uint32_t ProgramPath(const char* program, std::string* path) {
  char directory[128] = {};
  uint16_t length = sizeof directory - 1;
  uint32_t rc = xcsQueryValueForSubpool(0, xcsEXECLIB, directory, &length);
  if ((rc >> 24) == 0x20 || (rc >> 24) == 0x40) {
    MessageInserts none{{'X', 'M', 'S', 'A'}, 0, 0, nullptr, nullptr, nullptr};
    xcsDisplayMessageForSubpool(0, rc, none, 0xf0000002);
    return rc;
  }
  // The directory is taken whole: a directory name may hold blanks.
  std::string_view text(directory, strnlen(directory, length));
  *path = text.empty() ? std::string(program) : std::string(text) + "/" + program;
  return 0;
}

}  // namespace yk::comms

using namespace yk::comms;

extern "C" {

__attribute__((visibility("default"))) uint32_t cciTcpGiveConv(ccxConv* conv, ccxConvParms* parms) {
  TracedFunction traced(kTraceComponentComms, kGiveConvFunction, __FILE__);
  ListenerState& state = State();
  ykLinger linger{1, kLingerSeconds};
  if (SetSockOptProc(parms->TcpSocket, ykSOL_SOCKET, ykSO_LINGER, &linger, sizeof linger) != 0) {
    TraceLine("setsockopt(SO_LINGER) not supported.");
  }
  CheckStartingResponders(conv);
  // Past the cap the connection is refused: closed before anything runs
  // for it.
  int32_t max_responders = MaxResponders(state, *parms);
  if (RunningResponders(state) >= static_cast<size_t>(max_responders)) {
    TraceLine("%i responders run: connection refused", max_responders);
  } else {
    uint32_t pid = 0;
    if (StartResponder(conv, parms, &pid) == 0) {
      // Its readiness is looked at beside the accepts: the next connection
      // does not wait for this responder to start.
      TraceLine("Responder %u started", pid);
      state.starting.push_back(
          {pid, yk::os::ProcessFromPid(static_cast<int32_t>(pid)), yk::os::MonotonicMilliseconds()});
    }
    // A failed hand-over ends this connection, not the listener.
    ShowRecordedError(conv);
  }
  int32_t closed = SoCloseProc(parms->TcpSocket);
  TraceLine("Closesocket(%i) rc = %i", parms->TcpSocket, closed);
  parms->TcpSocket = ykINVALID_SOCKET;
  return traced.Return(0);
}

__attribute__((visibility("default"))) uint32_t cciTcpStartListener(ccxConv* conv, ccxConvParms* parms) {
  std::string list = ListenerArgumentList(*parms);
  std::string path;
  if (uint32_t rc = ProgramPath("yklistener", &path)) return rc;
  uint32_t pid = 0;
  uint32_t rc = xcsExecProgram(path.c_str(), 2, list.c_str(), 0, 1, 0, &pid);
  return rc == 0 ? 0 : ReportStartFailure(conv, rc, path, rrcE_LISTENER_NOT_STARTED);
}

}  // extern "C"

YK_LIBRARY_ENTRY(cciTcpStartListener);
