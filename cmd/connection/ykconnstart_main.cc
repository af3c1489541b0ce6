// ykconnstart: starts a named connection through the administration
// program and tells by its exit code what happened.
//
//   ykconnstart <connection name> [/HWND:<window>]
//
// The connection's start is asked of the administration program's window
// (or of an ykpanel started with "/H"); CommBuffer.ConnStartStatus, set to
// "requested" before either request, carries its answer. A start that
// succeeds, or finds the connection already running, adds one to the
// CommBuffer's use count, so that ykconnend ends the connection only for
// its last user.
#include <string>
#include <vector>

#include "cmd/connection/connection_utility.h"
#include "lib/os/installation.h"
#include "lib/os/program_help.h"
#include "lib/common/ipc/comm_buffer.h"
#include "yk/ykcfg.h"

namespace {

using namespace yk::connection;

enum : int {
  kStarted = 0,
  kAnotherActive = 9980,
  kUnknownConnection = 9981,
  kNoName = 9982,
  kStartFailed = 9984,
  kCancelled = 9985,
  kBusy = 9986,
};

// The administration program's answers in ConnStartStatus.
constexpr uint16_t kAnswerStarted = 1;
constexpr uint16_t kAnswerFailed = 2;
constexpr uint16_t kAnswerCancelled = 3;

void Subscribe(yk::os::WindowHandle panel, yk::os::WindowHandle caller, uint32_t message) {
  if (panel != 0 && caller != 0 && yk::os::IsWindow(caller))
    yk::os::SendMessage(panel, message, 1, static_cast<int32_t>(caller));
}

int Run(ConnectionUtility& utility, const std::vector<std::string>& words) {
  const uint32_t start_message = yk::os::RegisterWindowMessage("WM_ZYK_START_CONNECTION");
  const uint32_t subscribe_message = yk::os::RegisterWindowMessage("WM_ZYK_STATUS_MSGS_REQUIRED");
  if (!utility.LoadLanguage()) return 1;
  const std::string name = TrimTrailingBlanks(words[1]);
  const yk::os::WindowHandle caller = CallerWindow(words, 2);
  const uint32_t trace = utility.trace();

  uint16_t active = 0;
  ZYKURegGetActiveConnectionIndex(trace, &active);
  const uint16_t active_status = utility.ActiveConnectionStatus();
  if (active != 0 && active_status != 0) {
    ConnectionRecord record{};
    ZYKURegGetConnection(trace, active, &record);
    const std::string active_name = TrimmedName(record);
    if (active_name != name) {
      utility.Print(105, active_name);
      return kAnotherActive;
    }
    // The active connection is started, whatever its parts do now (a
    // channel that retries keeps it in transition, one that failed in
    // error); only a start or stop that really runs, and so holds the
    // start/stop lock, makes this request wait for nothing.
    if (!StartStopIdle()) {
      utility.Print(111, name);
      return kBusy;
    }
    utility.Print(104, name);
    ChangeUseCount(+1);
    Subscribe(ConnectionUtility::LivePanelWindow(), caller, subscribe_message);
    return kStarted;
  }

  uint16_t cursor = 0;
  ConnectionRecord record{};
  bool found = false;
  while (ZYKURegGetNextConnection(trace, &cursor, &record) == 0) {
    if (TrimmedName(record) == name) {
      found = true;
      break;
    }
  }
  if (!found) {
    utility.Print(109, name);
    return kUnknownConnection;
  }
  const uint16_t slot = static_cast<uint16_t>(cursor - 1);

  utility.Print(103, name, " ");
  if (ZYKULockStartStopConn() != 1) {
    utility.Write("\n");
    utility.Print(111, name);
    return kBusy;
  }
  // Before either request: the poll must not read the last start's answer.
  WriteConnStartStatus(kRequested);
  bool requested;
  if (yk::os::WindowHandle panel = ConnectionUtility::LivePanelWindow(); panel != 0) {
    Subscribe(panel, caller, subscribe_message);
    requested = utility.AskPanel(panel, start_message, slot, 0);
  } else {
    ZYKURegSetConnectionIndexToStart(trace, slot);
    std::vector<std::string> switches{"/H"};
    if (caller != 0) switches.push_back("/HWND:" + std::to_string(caller));
    requested = utility.StartProperties(switches);
  }
  const uint16_t status = requested ? utility.Poll(ReadConnStartStatus) : kRequested;
  // No answer came: the word is not left saying a start was asked for.
  if (status == kRequested) WriteConnStartStatus(kAnswerFailed);
  // The count rises while the lock still keeps ykconnend from stopping.
  if (status == kAnswerStarted) ChangeUseCount(+1);
  ZYKUUnlockStartStopConn();
  utility.Write("\n");

  if (status == kAnswerStarted) {
    utility.Print(107, name);
    return kStarted;
  }
  if (status == kAnswerCancelled) {
    utility.Print(110, name);
    return kCancelled;
  }
  utility.Print(108, name);
  return kStartFailed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  // "?", "/?", "--help" and "-h" alone: the usage, before anything is opened.
  if (words.size() == 2 && (words[1] == "?" || yk::os::AsksForHelp(words, yk::os::SwitchStyle::kWindows))) {
    ConnectionUtility usage("YKCONNSTART");
    if (!usage.LoadLanguage()) return ExitCode(1);
    usage.Print(100);
    usage.Write("\n");
    usage.Print(101);
    usage.Print(102);
    usage.Write("\n");
    return 0;
  }
  // No connection name (an empty one, or one of white space only, is none
  // either): the usage lines, also before anything is opened.
  if (words.size() < 2 || TrimTrailingBlanks(words[1]).find_first_not_of(" \t\n\v\f\r") == std::string::npos) {
    ConnectionUtility usage("YKCONNSTART");
    if (!usage.LoadLanguage()) return ExitCode(1);
    usage.Print(101);
    usage.Print(102);
    usage.Write("\n");
    return ExitCode(kNoName);
  }
  if (yk::os::RefuseUnusableInstallation("ykconnstart")) return ExitCode(kStartFailed);
  int code;
  {
    ConnectionUtility utility("YKCONNSTART - Start Yarkon Connection utility", "~YKCONNSTART", "YKCONNSTART");
    code = Run(utility, words);
    utility.Write("\n");
  }
  return ExitCode(code);
}
