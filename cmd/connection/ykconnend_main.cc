// ykconnend: ends the active connection through the administration program
// once its last user asks, and tells by its exit code what happened.
//
//   ykconnend [/HWND:<window>]
//
// Each ykconnstart that started (or found running) the connection counted
// one user in the CommBuffer; ykconnend takes one away and asks for the
// stop only when none is left. The stop is asked of the administration
// program's window, or of an ykpanel started with "/T" when none lives;
// CommBuffer.ConnStopStatus, set to "requested" first, carries its answer.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cmd/connection/connection_utility.h"
#include "lib/os/installation.h"
#include "lib/os/program_help.h"
#include "lib/common/ipc/comm_buffer.h"
#include "yk/ykcfg.h"

namespace {

using namespace yk::connection;

enum : int {
  kEnded = 0,
  kNoActive = 9990,
  kNotEnded = 9991,
  kCancelled = 9993,
  kBusy = 9994,
};

// The administration program's answers in ConnStopStatus.
constexpr uint16_t kAnswerEnded = 0;
constexpr uint16_t kAnswerCancelled = 3;
constexpr auto kStatusPause = std::chrono::milliseconds(100);

int Stop(ConnectionUtility& utility, const std::string& name) {
  if (ZYKULockStartStopConn() != 1) {
    utility.Print(128, name);
    return kBusy;
  }
  WriteConnStopStatus(kRequested);
  bool requested;
  if (yk::os::WindowHandle panel = ConnectionUtility::LivePanelWindow(); panel != 0)
    requested = utility.AskPanel(panel, yk::os::RegisterWindowMessage("WM_ZYK_STOP_CONNECTION"), 0, 0);
  else
    requested = utility.StartProperties({"/T"});
  utility.Print(122, name, " ");
  const uint16_t status = requested ? utility.Poll(ReadConnStopStatus) : kRequested;
  ZYKUUnlockStartStopConn();
  utility.Write("\n");
  if (status == kAnswerEnded) {
    utility.Print(125, name);
    return kEnded;
  }
  if (status == kAnswerCancelled) {
    utility.Print(127, name);
    return kCancelled;
  }
  utility.Print(126, name);
  return kNotEnded;
}

int Run(ConnectionUtility& utility, const std::vector<std::string>& words) {
  const uint32_t subscribe_message = yk::os::RegisterWindowMessage("WM_ZYK_STATUS_MSGS_REQUIRED");
  const uint32_t status_message = yk::os::RegisterWindowMessage("WM_ZYK_CONNECTION_STATUS");
  if (!utility.LoadLanguage()) return 1;
  const yk::os::WindowHandle caller = CallerWindow(words, 1);
  const uint32_t trace = utility.trace();

  int code;
  uint16_t active = 0;
  ZYKURegGetActiveConnectionIndex(trace, &active);
  if (active == 0 || utility.ActiveConnectionStatus() == 0) {
    utility.Print(123);
    utility.Write("\n");
    code = kNoActive;
  } else {
    ConnectionRecord record{};
    ZYKURegGetConnection(trace, active, &record);
    const std::string name = TrimmedName(record);
    if (ChangeUseCount(-1) > 0) {
      utility.Print(125, name);
      code = kEnded;
    } else {
      code = Stop(utility, name);
    }
  }

  const bool caller_lives = caller != 0 && yk::os::IsWindow(caller);
  if ((code == kEnded || code == kNoActive) && caller_lives) {
    if (yk::os::WindowHandle panel = ConnectionUtility::LivePanelWindow(); panel != 0)
      yk::os::SendMessage(panel, subscribe_message, 0, static_cast<int32_t>(caller));
  }
  if (code == kEnded && ReadUseCount() != 0 && caller_lives) {
    yk::os::SendMessage(caller, status_message, 1, 0);
    std::this_thread::sleep_for(kStatusPause);
    yk::os::SendMessage(caller, status_message, 0, 0);
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  // "?", "/?", "--help" and "-h" alone: the usage, before anything is opened.
  if (words.size() == 2 && (words[1] == "?" || yk::os::AsksForHelp(words, yk::os::SwitchStyle::kWindows))) {
    ConnectionUtility usage("YKCONNEND");
    if (!usage.LoadLanguage()) return ExitCode(1);
    usage.Print(120);
    usage.Write("\n");
    usage.Print(121);
    usage.Write("\n");
    return 0;
  }
  if (yk::os::RefuseUnusableInstallation("ykconnend")) return ExitCode(kNotEnded);
  int code;
  {
    ConnectionUtility utility("YKCONNEND - End Yarkon Connection utility", "~YKCONNEND", "YKCONNEND");
    code = Run(utility, words);
    utility.Write("\n");
  }
  return ExitCode(code);
}
