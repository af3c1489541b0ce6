#include "cmd/remote/run_channel.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "cmd/remote/channel_program.h"
#include "cmd/remote/program_support.h"
#include "lib/common/services/message_display.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/services/xcs_trace.h"
#include "lib/os/message_loop.h"
#include "lib/os/process.h"
#include "yk/ykapi.h"

namespace yk::channel_program {
namespace {

using yk::common::trace::EntryKind;
using yk::common::trace::TracedCall;

enum : uint16_t { kFunctionCaller = 29, kFunctionYkchanrun = 132 };

// Channel directions, from the definition's type.
enum : uint32_t { kDirectionUnknown = 0, kDirectionSending = 1, kDirectionReceiving = 2 };

// Process-wide state of the program. Written by the main thread before the
// worker starts, except where noted.
char ChannelName[20];
std::string DisplayName;
std::string ProgramName;
int ArgCount = 0;
char** ArgVector = nullptr;
rrxOldChannelDef ChannelDefinition;
uint32_t Direction = kDirectionUnknown;
uint32_t StopChannelMessage = 0;
CallerEntry RunCaller = nullptr;
// The job-end class of the run, set by the worker before it posts its
// notice; the exit code of a normal end.
std::atomic<int> RunClass{kStartupFailureExitCode};
// True while the worker is inside the channel agent: a process that ends
// then was ended by code the agent called (a user exit), not by the run.
std::atomic<bool> InsideRun{false};

void CopyPadded(char* field, size_t width, const char* text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text, strnlen(text, width));
}

// One run of the channel: returns the job-end class.
uint32_t rriCaller(int argc, char** argv) {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  char channel_name[20];
  std::memset(channel_name, ' ', sizeof channel_name);
  uint32_t result = cccJobStart(argv[0], 0, &work.Error, 1, nullptr);
  TracedCall traced(EntryKind::Fnc, kTraceComponentRemote, kFunctionCaller, __FILE__);
  if (result == 0) {
    // The usage message names the program by its file name, which fits the
    // message's text insert wherever the program was started from.
    auto bad_usage = [&] {
      rrxError(&work.Error, rrcW_BAD_CALLER_PARM_FORMAT, 0, 0,
               static_cast<int32_t>(ProgramName.size()), ProgramName.c_str(), 0, nullptr, 0,
               nullptr);
    };
    bool usable = true;
    if (argc == 2 && std::strcmp(argv[1], "?") == 0) {
      bad_usage();
      usable = false;
    }
    for (int option; usable && (option = xugGetOpt(argc, argv, "m:c:")) != -1;) {
      if (option == 'c') {
        CopyPadded(channel_name, sizeof channel_name, xugoptarg);
      } else if (option == 'm') {
        CopyPadded(work.QMgrName, sizeof work.QMgrName, xugoptarg);
      } else {
        bad_usage();
        usable = false;
      }
    }
    if (usable && (xugoptind != argc || channel_name[0] == ' ' || channel_name[0] == '\0')) {
      bad_usage();
      usable = false;
    }
    if (usable) result = RunCaller(channel_name, &work);
  }
  traced.Return(result);
  uint32_t remembered = work.Error.ReturnCode;
  // Errors reach standard error as they are shown (EchoErrorsToStandardError);
  // a warning, such as a command line the program cannot use, is written
  // here.
  if (remembered != 0 && (remembered & 0x60000000) == 0) {
    yk::remote::ReportEndToStandardError(ProgramName.c_str(), work.Error);
  }
  if (remembered != 0) rrxReportError(0, &work.Error, 0xf0000002);
  return cccJobEnd(argv[0], result != 0 ? result : remembered);
}

void ChannelThread() {
  TraceLine("Channel thread 0x%8.8x started", static_cast<unsigned>(yk::os::CurrentTid()));
  // rrxTerminate was cleared before the worker started; clearing it here
  // would lose a stop that came in meanwhile.
  xugoptind = 1;
  InsideRun.store(true);
  RunClass.store(static_cast<int>(rriCaller(ArgCount, ArgVector)));
  InsideRun.store(false);
  RecordRunEnd();
  NotifyStatusChange();
  TraceLine("Channel thread 0x%8.8x ending after %i attempts",
            static_cast<unsigned>(yk::os::CurrentTid()), 1);
  TraceLine("Posting wm_StopChannel, 0, TRUE");
  yk::os::PostMessage(ChannelWindow, StopChannelMessage, rrxSTOP_CHANNEL, 1);
}

// At a process end from inside the agent (an exit library that called
// exit()): the run did not end, so the program does not claim success.
void EndedInsideRun() {
  if (!InsideRun.load()) return;
  std::string channel(ChannelName, strnlen(ChannelName, sizeof ChannelName));
  while (!channel.empty() && channel.back() == ' ') channel.pop_back();
  const std::string line =
      ProgramName + ": channel " + channel + " did not end its run: code it called (a channel exit) ended the process\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(kStartupFailureExitCode);
}

// A stop: the agent ends at its next check; a sending channel's waiting get
// ends by the inhibit of its transmission queue.
void StopRun(uint32_t code) {
  if (rrxGetTerminate() != 0) {
    TraceLine("rrxTerminate is 0x%8.8x", rrxGetTerminate());
    return;
  }
  rrxSetTerminate(code);
  if (Direction == kDirectionSending) InhibitXmitQueue(ChannelDefinition.Def.XmitQName);
}

int32_t ChannelWndProc(yk::os::WindowHandle window, uint32_t message, uint32_t wParam,
                       int32_t lParam) {
  if (message == yk::os::WM_CLOSE) {
    TraceLine("Caller channel got WM_CLOSE");
    Closing = 1;
    if (rrxGetTerminate() == 0) rrxSetTerminate(rrcI_CHANNEL_CLOSED);
    PostProgramQuit(false);
    return 0;
  }
  if (message == WM_SOCKET) {
    TraceLine("Caller channel got WM_SOCKET %i", lParam);
    if (Closing != 0) {
      TraceLine("Already closing");
    } else {
      Closing = 1;
      if (rrxGetTerminate() == 0) {
        rrxSetTerminate(0x20009209);  // rrcE_CONNECTION_CLOSED
        if (Direction == kDirectionSending) InhibitXmitQueue(ChannelDefinition.Def.XmitQName);
      }
    }
    return 1;
  }
  if (message == WM_CHANNEL) {
    TraceLine("Caller channel got WM_CHANNEL %u", wParam);
    NotifyStatusChange();
    return 1;
  }
  if (message == StopChannelMessage && StopChannelMessage != 0) {
    TraceLine("Caller channel got wm_StopChannel %u %i", wParam, lParam);
    Closing = 1;
    if (lParam == 1) {
      if (WaitForChannelThread() == 1) {
        TraceLine("Posting WM_CLOSE");
        yk::os::PostMessage(ChannelWindow, yk::os::WM_CLOSE, 0, 0);
      }
    } else if (wParam == rrxQUIESCE_CHANNEL) {
      TraceLine("rrxQUIESCE_CHANNEL");
    } else if (wParam == rrxFORCE_CHANNEL || wParam == rrxKILL_CHANNEL) {
      TraceLine(wParam == rrxFORCE_CHANNEL ? "rrxFORCE_CHANNEL" : "rrxKILL_CHANNEL");
      PostProgramQuit(true);
    } else {
      TraceLine("rrxSTOP_CHANNEL");
      if (rrxGetTerminate() == 0) {
        StopRun(rrcI_CHANNEL_CLOSED);
        WaitForChannelThread();
      } else {
        TraceLine("rrxTerminate is 0x%8.8x", rrxGetTerminate());
      }
    }
    return 1;
  }
  return yk::os::DefaultWindowProcedure(window, message, wParam, lParam);
}

// Reads the channel's definition for its direction. A failure is not
// reported: the direction stays unknown, and no transmission queue is
// inhibited on a stop.
void ReadDirection() {
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, QMgrName);
  int32_t is_own = 0;
  int32_t completion = 0;
  int32_t reason = 0;
  lpiQueryHpool(-1, &is_own, &completion, &reason);
  work.Hpool = is_own;
  rrxChannelDefHandle* definitions = nullptr;
  if (rrxOpenChannelDef(1, QMgrName, "", &definitions, &work) != 0) return;
  uint16_t length = sizeof ChannelDefinition;
  if (rrxReadOldChannelDef(definitions, ChannelName, 0, &length, &ChannelDefinition, &work) == 0) {
    const uint32_t type = ChannelDefinition.Def.ChannelType;
    if (type == rrxCT_SENDER || type == rrxCT_SERVER) {
      Direction = kDirectionSending;
      TraceLine("Direction = SENDER");
    } else if (type == rrxCT_RECEIVER || type == rrxCT_REQUESTER) {
      Direction = kDirectionReceiving;
      TraceLine("Direction = RECEIVER");
    } else {
      TraceLine("Direction = Unknown");
    }
  }
  rrxCloseChannelDef(definitions, &work);
}

// Everything before the message loop; false when the program cannot run.
bool StartProgram(int argc, char** argv) {
  if (xcsInitialize(16, 4096, 0, 0, 0) != 0) return false;
  std::memset(QMgrName, ' ', 48);
  QMgrName[48] = '\0';
  std::memset(ChannelName, ' ', sizeof ChannelName);
  if (TraceOn()) {
    std::string line;
    for (int i = 0; i < argc; ++i) line += (i == 0 ? "" : " ") + std::string(argv[i]);
    TraceLine("Command line: %s", line.c_str());
    const char* path = std::getenv("PATH");
    TraceLine("%.256s", path != nullptr ? path : "");
  }
  char program[101] = {};
  uint16_t length = sizeof program;
  xcsQueryValueForSubpool(0, xcsPROGRAM_NAME, program, &length);
  ProgramName = program;
  // Its errors also go to standard error, which it inherits from whoever
  // started it and which may be a pipe whose reader has gone: such a write
  // must fail rather than end the channel.
  yk::os::IgnoreBrokenPipes();
  yk::common::EchoErrorsToStandardError(ProgramName);

  ArgCount = argc;
  ArgVector = argv;
  DisplayName = ProgramName;
  xugoptind = 1;
  for (int option; (option = xugGetOpt(argc, argv, "m:c:")) != -1;) {
    if (option == 'c') {
      DisplayName = xugoptarg;
      CopyPadded(ChannelName, sizeof ChannelName, xugoptarg);
      TraceLine("Found channel name: %s", xugoptarg);
    } else if (option == 'm') {
      CopyPadded(QMgrName, 48, xugoptarg);
      TraceLine("Found Q Mgr name: %s", xugoptarg);
    }
  }
  ReadDirection();

  StopChannelMessage = yk::os::RegisterWindowMessage(kStopChannelMessage);
  if (StopChannelMessage == 0 || yk::os::RegisterWindowMessage(kStatusChangeMessage) == 0) {
    return false;
  }
  if (!yk::os::RegisterWindowClass(kChannelWindowClass, ChannelWndProc)) return false;
  ChannelWindow = yk::os::CreateWindow(kChannelWindowClass, "Caller: " + DisplayName);
  if (ChannelWindow == 0) return false;
  ChannelThreadHandle = yk::os::Thread::Start(ChannelThread);
  if (!ChannelThreadHandle) {
    TraceLine("Failed to create channel thread");
    return false;
  }
  return true;
}

}  // namespace

int rrxYkchanrun(int argc, char** argv, CallerEntry caller_entry) {
  Closing = 0;
  Direction = kDirectionUnknown;
  rrxSetTerminate(0);
  RunCaller = caller_entry;
  static const bool guarded = std::atexit(EndedInsideRun) == 0;
  (void)guarded;
  xtrTraceInit(0);
  int exit_code = kStartupFailureExitCode;
  {
    TracedCall traced(EntryKind::Fnc, kTraceComponentRemote, kFunctionYkchanrun, __FILE__);
    if (StartProgram(argc, argv)) {
      TraceLine("GetMessage loop");
      yk::os::RunMessageLoop();
      const bool forced = EndWasForced() || ChannelThreadHandle;
      // A worker still inside the agent gets a short while to leave it;
      // otherwise the process ends here, before any clean-up.
      EndWorkerOrProcess(kForcedEndExitCode);
      exit_code = forced ? kForcedEndExitCode : RunClass.load();
    }
    EndThreadConnection();
    if (ChannelWindow != 0) yk::os::DestroyWindow(ChannelWindow);
    ChannelWindow = 0;
    NotifyStatusChange();
    xcsTerminate(1, 1);
    traced.Return(static_cast<uint32_t>(exit_code));
  }
  xtrTraceTerm(0);
  return exit_code;
}

}  // namespace yk::channel_program
