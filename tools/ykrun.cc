// ykrun: starts, tries out and stops a queue manager of the installation
// named by YKHOME.
//
//   ykrun start NAME          create NAME through the configuration
//                             library when it has no record (registered,
//                             made by the kernel, the default objects of
//                             QMGRS/ZYKSCOMW.TST played into it), then
//                             start ykdaemon when none listens and start
//                             the queue manager (a created one whose store
//                             is missing is refused; one whose create was
//                             cut short is finished first); a start that
//                             meets NAME stopping waits for its ykdaemon
//                             to end (30 s at most) and starts it anew;
//                             Ctrl-C ends it only once the start is done
//   ykrun demo NAME [QUEUE]   put a persistent message on QUEUE (default
//                             "DEMO.QUEUE", which the sample objects
//                             SAMPLES/ZYKSCOSW.TST define), commit, get it
//                             back, commit
//   ykrun put NAME QUEUE TEXT put TEXT as a persistent message on QUEUE (a
//                             remote queue too) and commit
//   ykrun get NAME QUEUE [SECONDS]
//                             wait up to SECONDS (default 30) for a
//                             message on QUEUE, get it and commit
//   ykrun listen NAME [PORT]  start yklistener for NAME on TCP port PORT
//                             (default 0: a free one the system chooses)
//                             and print the port it listens on, alone on
//                             standard output
//   ykrun channels NAME       the status of the channels of NAME that have
//                             one (while a channel program or another
//                             user of the status table runs)
//   ykrun log NAME            the records of NAME's channel log, oldest
//                             first (those the administration program
//                             shows), the time with two-digit seconds
//   ykrun stop NAME           stop the installation's channel programs and
//                             listener, then the queue manager through the
//                             configuration library, and wait for ykdaemon;
//                             a ykdaemon that does not answer within 30 s
//                             (hung, or stopped by a signal) is reported
//                             and left running
//   ykrun status              whether ykdaemon and a queue manager run
//   ykrun apply FILE [LOG]    apply the definition file FILE through the
//                             configuration library, writing its run log to
//                             LOG (default FILE with ".log" added); the run
//                             is kept when it ends with result 0 or 4
//                             (warnings), else discarded; the log is
//                             printed either way
//
// Every command first settles a definition-file run whose process ended
// unfinished (the configuration library's restore), so what it reads is the
// configuration as it stands.
//
// Progress goes to standard output, errors to standard error. Exit codes:
// 0 success, 1 the action failed, 2 a wrong command line or name.
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/api/daemon_status.h"
#include "lib/api/qmgr_rpc_wire.h"
#include "lib/api/qmgr_registry.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/channel_log.h"
#include "lib/common/services/code_text.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/message_display.h"
#include "lib/config/definition_file.h"
#include "lib/os/clock.h"
#include "lib/os/file_system.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/program_help.h"
#include "lib/os/rpc.h"
#include "lib/os/tcp.h"
#include "lib/os/termination_signals.h"
#include "lib/os/thread.h"
#include "platform/language/config_texts.h"
#include "tools/listener_port.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykcfg_provisioning.h"
#include "yk/ykmca.h"

namespace {

using yk::qmsetup::Name48;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The configuration library's results of a create.
constexpr uint16_t kCreateFailed = 8;
constexpr uint16_t kCreateScriptFailed = 9;
constexpr uint16_t kCreateExists = 10;

// How long a stop may take before ykdaemon counts as hung: for its
// answer to each call of the stop, and then for its end.
constexpr int64_t kStopWaitMilliseconds = 30000;

constexpr char kDefaultQueue[] = "DEMO.QUEUE";

constexpr char kUsageText[] =
    "usage: ykrun start NAME\n"
    "       ykrun demo NAME [QUEUE]\n"
    "       ykrun put NAME QUEUE TEXT\n"
    "       ykrun get NAME QUEUE [SECONDS]\n"
    "       ykrun listen NAME [PORT]\n"
    "       ykrun channels NAME\n"
    "       ykrun log NAME\n"
    "       ykrun stop NAME\n"
    "       ykrun status\n"
    "       ykrun apply FILE [LOG]\n"
    "NAME and QUEUE: 1 to 48 of A-Z a-z 0-9 . / _ %\n";

int Usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

int Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
int Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("ykrun: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  return kFailed;
}

bool CheckName(const char* what, std::string_view name) {
  if (yk::qmsetup::IsValidName(name)) return true;
  std::fprintf(stderr, "ykrun: invalid %s name \"%.*s\": use 1 to 48 of A-Z a-z 0-9 . / _ %%\n", what,
               static_cast<int>(std::min<size_t>(name.size(), 64)), name.data());
  return false;
}

const char* ReasonText(int32_t reason) {
  switch (reason) {
    case YKRC_Q_MGR_NOT_AVAILABLE: return "the queue manager is not available";
    case lpiRC_Q_MGR_LOCATION_INVALID: return "no usable registry record of that name";
    case lpiRC_FILE_ERROR: return "the store cannot be created, opened or closed";
    case lpiRC_Q_MGR_RUNNING: return "a queue manager is already running";
    case lpiRC_Q_MGR_DOES_NOT_EXIST: return "the store holds no queue manager";
    case YKRC_PAGESET_FULL: return "no space left for the store on its file system";
    case YKRC_FILE_SYSTEM_ERROR: return "a store record cannot be read or copied (the kernel's trace names it)";
    case YKRC_UNEXPECTED_ERROR: return "a store record is damaged (the kernel's trace names it)";
    case YKRC_UNKNOWN_OBJECT_NAME: return "no such queue";
    case YKRC_NO_MSG_AVAILABLE: return "no message available";
    case YKRC_MAX_CONNS_LIMIT_REACHED: return "every connection of the queue manager is in use";
    default: return "see the reason code";
  }
}

// The connection of the calling thread, given up when it goes.
class Connection {
 public:
  explicit Connection(std::string_view qmgr) { YKCONN(Name48(qmgr).c_str(), &hconn_, &cc_, &rc_); }
  ~Connection() { Disconnect(); }
  // True when the connection was given up without a failure.
  bool Disconnect() {
    if (!ok()) return false;
    int32_t cc, rc;
    YKDISC(&hconn_, &cc, &rc);
    cc_ = YKCC_FAILED;
    return cc != YKCC_FAILED;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return cc_ != YKCC_FAILED; }
  int32_t reason() const { return rc_; }
  YKHCONN handle() const { return hconn_; }

 private:
  YKHCONN hconn_ = 0;
  int32_t cc_ = YKCC_FAILED;
  int32_t rc_ = 0;
};

// False (and says why) when YKHOME is not a private directory of this user.
// True when the installation may be used; a definition-file run whose
// process ended unfinished is then settled, so that what every command
// reads is the configuration as it stands.
bool InstallationUsable() {
  const std::string& problem = yk::os::InstallationProblem();
  if (problem.empty()) {
    yk::config::SettleUnfinishedRun();
    return true;
  }
  Fail("refusing the installation: %s", problem.c_str());
  return false;
}

// The installation ykrun looks in, for the messages that say a queue
// manager or listener runs or does not: with YKHOME unset it is the
// default one, and a queue manager of another installation is not seen.
const char* Installation() { return yk::os::HomeDir().c_str(); }

// The name of the queue manager that runs (the default one of the
// registry), or "" when none is named.
std::string RunningName() {
  char name[48];
  std::memset(name, ' ', sizeof name);
  if (lpiGetDefaultQmgrName(name) != 0) return "";
  std::string text(name, sizeof name);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// "another queue manager" or "queue manager QM7", the one that runs.
std::string TheOneRunning() {
  const std::string running = RunningName();
  return running.empty() ? "another queue manager" : "queue manager " + running;
}

// Whether the queue manager that runs is `name`: the kernel takes a
// connection only for the name of the one it runs, and refuses another
// name with 2059. Any other refusal (every entry taken, the daemon not
// answering) says nothing about the name.
enum class Running { kThisOne, kAnother, kCannotTell };
Running WhichRuns(std::string_view name, int32_t* reason) {
  Connection connection(name);
  *reason = connection.reason();
  if (connection.ok()) return Running::kThisOne;
  return connection.reason() == YKRC_Q_MGR_NOT_AVAILABLE ? Running::kAnother : Running::kCannotTell;
}

// A queue manager that is stopping refuses connections with 2059, as one of
// another name does, while the registry still names it the one that runs:
// then it is `name` itself that is stopping, and no other one runs. Its
// daemon clears the active flag a moment before it ends, so a daemon that
// still lives counts as the flag does. Says so and gives kFailed.
bool Stopping(const std::string& name) {
  return (yk::api::IsQMgrActive() || yk::api::ActiveDaemonPid() != 0) && RunningName() == name;
}
int SayStopping(const std::string& name) {
  return Fail("queue manager %s is stopping in installation %s and takes no connections (ykrun status shows when it "
              "has stopped)",
              name.c_str(), Installation());
}

// kOk when the queue manager that runs is `name`; otherwise says why not
// (`refusal` when another one runs) and gives kFailed. With `stopping`
// given, a refusal while the registry still names `name` the one that runs
// sets it instead, and nothing is said: `name` is stopping, or its daemon
// has just ended (it clears its flags a moment before it ends).
int CheckItRuns(const std::string& name, const std::string& refusal, bool* stopping = nullptr) {
  int32_t reason = 0;
  switch (WhichRuns(name, &reason)) {
    case Running::kThisOne: return kOk;
    case Running::kAnother:
      if (stopping != nullptr && RunningName() == name) {
        *stopping = true;
        return kFailed;
      }
      return Stopping(name) ? SayStopping(name) : Fail("%s", refusal.c_str());
    case Running::kCannotTell: break;
  }
  return Fail("cannot connect to queue manager %s to tell whether it is the one running: reason %d (%s)",
              name.c_str(), reason, ReasonText(reason));
}

// Shows the configuration library's messages on standard error: ykrun has
// no windows, so "the owner window" of its calls is the terminal.
class TerminalHost : public yk::config::UiHost {
 public:
  TerminalHost() { yk::config::InstallUiHost(this); }
  ~TerminalHost() override { yk::config::InstallUiHost(nullptr); }
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;
  void ShowMessageBox(uint32_t, const std::string&, const std::string& text) override {
    std::fprintf(stderr, "ykrun: %s\n", text.c_str());
  }
};
constexpr uint32_t kTerminal = 1;

// The directory of the registered queue manager `name`, without its
// trailing '/'; "" (and says why) when there is none.
std::string DirectoryOf(const std::string& name) {
  char directory[yk::api::kDirectoryBufferSize] = {};
  if (lpiObtainQMDetails(0, Name48(name).c_str(), 0, directory) != 0) {
    Fail("the registry record of %s names no usable directory (none, or one outside installation %s)",
         name.c_str(), Installation());
    return "";
  }
  return directory;
}

// Creates the queue manager through the configuration library: its record
// and folder, its store, and the default objects played into it, with the
// daemon stopped again at the end. kOk or kFailed.
int Create(const std::string& name, const yk::LanguageLibrary& language) {
  QueueManagerRecord request{};
  std::memcpy(request.Name, Name48(name).data(), sizeof request.Name);
  std::memset(request.Description, ' ', sizeof request.Description);
  request.DisplayFlags = 7;
  std::vector<std::string> failing_logs;
  const uint16_t code = ZYKUCreateQueueManager(0, &request, nullptr, nullptr, nullptr, &language, nullptr,
                                               kTerminal, nullptr, &failing_logs);
  if (code == kCreateFailed || code == kCreateExists) return kFailed;  // the library said why
  std::string directory(request.Directory, strnlen(request.Directory, sizeof request.Directory));
  if (!directory.empty() && directory.back() == '/') directory.pop_back();
  if (code == kCreateScriptFailed) {
    for (const std::string& log : failing_logs) {
      Fail("queue manager %s was created, but a command script failed; see %s", name.c_str(), log.c_str());
    }
    if (failing_logs.empty()) Fail("queue manager %s was created, but it did not stop cleanly", name.c_str());
    return kFailed;
  }
  std::printf("created queue manager %s in %s\n", name.c_str(), directory.c_str());
  char base[261] = {};
  ZYKUIniGetBinaryPath(0, base, sizeof base);
  std::printf("defined the default objects from %sQMGRS/ZYKSCOMW.TST\n", base);
  if (!yk::qmsetup::MarkCreated(directory)) {
    Fail("cannot write %s/%s: a lost store would not be noticed", directory.c_str(), yk::qmsetup::kCreatedMarkName);
  }
  return kOk;
}

// Runs `call`, which waits for an answer of ykdaemon `pid`, on a thread of
// its own, and waits kStopWaitMilliseconds for it. A daemon that is hung,
// or stopped (SIGSTOP), never answers, and a stop must not leave the
// user's terminal waiting for ever: then ykrun says so and ends at once
// with kFailed, without waiting for the thread, and leaves the daemon as
// it is: whether to kill it is the user's decision. Returns when the call
// returned.
void AwaitDaemonAnswer(uint32_t pid, const char* what, std::function<void()> call) {
  yk::os::Thread caller = yk::os::Thread::Start(std::move(call));
  if (!caller) {
    Fail("cannot start a thread to wait for %s: error %d", what, caller.error());
    std::fflush(stdout);
    std::_Exit(kFailed);
  }
  if (caller.Join(kStopWaitMilliseconds)) return;
  Fail("ykdaemon (pid %u) did not answer %s within %lld ms: it is hung or stopped (ps shows state T for a "
       "stopped one); it was left as it is: continue it (kill -CONT %u) and stop it again, or end it (kill %u)",
       pid, what, static_cast<long long>(kStopWaitMilliseconds), pid, pid);
  std::fflush(stdout);
  std::_Exit(kFailed);
}

// Stops the queue manager through the configuration library and waits for
// the daemon `pid` to end. True when both happened.
bool StopDaemon(std::string_view name, uint32_t pid) {
  const yk::os::ProcessId daemon = yk::os::ProcessFromPid(static_cast<int32_t>(pid));
  int32_t cc = -1, rc = -1;
  AwaitDaemonAnswer(pid, "the stop", [&] { ZYKUStopQM(0, Name48(name).c_str(), 0, &cc, &rc); });
  if (cc != YKCC_OK && rc != YKRC_Q_MGR_NOT_AVAILABLE) {
    Fail("stopping queue manager %.*s failed: reason %d (%s)", static_cast<int>(name.size()), name.data(), rc,
         ReasonText(rc));
  }
  if (daemon && yk::os::WaitForProcess(daemon, kStopWaitMilliseconds) != yk::os::ProcessWait::Ended) {
    Fail("ykdaemon (pid %u) did not end within %lld ms", pid, static_cast<long long>(kStopWaitMilliseconds));
    return false;
  }
  return cc == YKCC_OK || rc == YKRC_Q_MGR_NOT_AVAILABLE;
}

// Finishes the create of `name`, which runs now, that a process ending
// inside it cut short: plays the default objects into it again (each is
// defined with REPLACE, so those made before are made the same), then
// removes the mark. kOk or kFailed (the mark stays, so the next start tries
// again).
int FinishCreate(const std::string& name, const std::string& directory) {
  char base[261] = {};
  ZYKUIniGetBinaryPath(0, base, sizeof base);
  const std::string script = std::string(base) + "QMGRS/ZYKSCOMW.TST";
  const std::string program = yk::os::ProgramDir() + "/ykscript";
  const char* arguments[] = {script.c_str(), "/A", nullptr};
  if (ZYKUPlayYKSCFile(0, nullptr, program.c_str(), arguments) != 1) {
    return Fail("cannot finish the create of queue manager %s, cut short before: defining the default objects from "
                "%s failed; see %s/yksc.log",
                name.c_str(), script.c_str(), directory.c_str());
  }
  if (!yk::config::EndCutShortCreate(directory)) {
    return Fail("cannot remove %s/%s: the next start would define the default objects again", directory.c_str(),
                yk::config::kCreateUnfinishedMarkName);
  }
  std::printf("finished the create of queue manager %s, cut short before: defined the default objects from %s\n",
              name.c_str(), script.c_str());
  return kOk;
}

// One try of the start. `*stopping` becomes true, with nothing said, when
// the try met the queue manager `name` stopping: its daemon takes no start
// while it ends.
int StartOnce(const std::string& name, bool* stopping) {
  // The kernel runs one queue manager: leave another one's alone.
  const std::string another = TheOneRunning() + " runs in installation " + Installation() +
                              "; one queue manager runs per installation: stop it first (ykrun stop), or give "
                              "this one an installation of its own (YKHOME)";
  if (yk::api::IsQMgrActive() && CheckItRuns(name, another, stopping) != kOk) return kFailed;
  const std::string name48 = Name48(name);
  const TerminalHost terminal;
  const yk::language::TableLanguage language;
  if (ZYKUDoesQMgrExist(0, name48.c_str()) == 0 && Create(name, language) != kOk) return kFailed;

  const std::string directory = DirectoryOf(name);
  if (directory.empty()) return kFailed;
  // Another user's directory, or one reached by a link: its owner could swap
  // the store.
  if (const std::string problem = yk::os::DataDirectoryProblem(directory); !problem.empty()) {
    return Fail("refusing the directory of queue manager %s: %s", name.c_str(), problem.c_str());
  }
  // One that lost its store must not come back empty without a word.
  if (!yk::qmsetup::StoreExists(directory) && yk::qmsetup::WasCreated(directory)) {
    return Fail("queue manager %s was created, but its store %s/ykpers.yki is missing: restore it; or, to create "
                "the queue manager anew and empty, remove %s/%s",
                name.c_str(), directory.c_str(), directory.c_str(), yk::qmsetup::kCreatedMarkName);
  }

  const bool finish_create = yk::config::CreateWasCutShort(directory);
  const bool started_daemon = !yk::api::IsDaemonActive();
  if (started_daemon) {
    if (ZYKUStartDaemon(0, name48.c_str()) == 0) {
      return Fail("cannot start %s/ykdaemon", yk::os::ProgramDir().c_str());
    }
    if (!yk::api::IsDaemonActive()) return Fail("ykdaemon did not listen");
    std::printf("started ykdaemon (pid %u)\n", yk::api::ActiveDaemonPid());
  } else {
    std::printf("ykdaemon already runs (pid %u)\n", yk::api::ActiveDaemonPid());
  }
  int32_t cc = -1, rc = -1;
  if (finish_create && !yk::qmsetup::StoreExists(directory)) {
    yk::qmsetup::CreateQueueManager(name, &cc, &rc);
    if (cc != YKCC_OK) {
      Fail("cannot finish the create of queue manager %s, cut short before: making its store failed with reason "
           "%d (%s)",
           name.c_str(), rc, ReasonText(rc));
      if (started_daemon) StopDaemon(name, yk::api::ActiveDaemonPid());
      return kFailed;
    }
  }
  ZYKUStartQM(0, name48.c_str(), &cc, &rc);
  if (cc == YKCC_OK) {
    std::printf("started queue manager %s\n", name.c_str());
  } else if (rc == lpiRC_Q_MGR_RUNNING) {
    if (CheckItRuns(name, another, stopping) != kOk) return kFailed;
    std::printf("queue manager %s is already running\n", name.c_str());
  } else if (rc == YKRC_Q_MGR_NOT_AVAILABLE && !started_daemon) {
    // The daemon that listened has stopped since, or is ending: a stop
    // came first.
    *stopping = true;
    return kFailed;
  } else {
    Fail("cannot start queue manager %s: reason %d (%s)", name.c_str(), rc, ReasonText(rc));
    // A failed start leaves no daemon behind that this call started.
    if (started_daemon) StopDaemon(name, yk::api::ActiveDaemonPid());
    return kFailed;
  }
  if (finish_create && FinishCreate(name, directory) != kOk) {
    if (started_daemon) StopDaemon(name, yk::api::ActiveDaemonPid());
    return kFailed;
  }
  // Also for one created before the mark existed.
  if (cc == YKCC_OK && !yk::qmsetup::MarkCreated(directory)) {
    Fail("cannot write %s/%s: a lost store would not be noticed", directory.c_str(), yk::qmsetup::kCreatedMarkName);
  }
  return kOk;
}

// Starts the queue manager `name`. A start that meets it stopping (a stop
// came first) waits for its daemon to end, at most kStopWaitMilliseconds,
// and then starts it anew with a daemon of its own.
int Start(const std::string& name) {
  bool stopping = false;
  const uint32_t daemon_pid = yk::api::ActiveDaemonPid();
  const int code = StartOnce(name, &stopping);
  if (!stopping) return code;
  const uint32_t ending_pid = yk::api::ActiveDaemonPid() != 0 ? yk::api::ActiveDaemonPid() : daemon_pid;
  const yk::os::ProcessId ending = yk::os::ProcessFromPid(static_cast<int32_t>(ending_pid));
  if (ending && yk::os::WaitForProcess(ending, kStopWaitMilliseconds) == yk::os::ProcessWait::Timeout) {
    return SayStopping(name);
  }
  std::printf("queue manager %s was stopping; its ykdaemon ended, so it is started again\n", name.c_str());
  stopping = false;
  const int again = StartOnce(name, &stopping);
  return stopping ? SayStopping(name) : again;
}

// "Hello from ykrun, 2026-12-14 18:03:07.123 UTC".
std::string TimestampedText() {
  const yk::os::CalendarTime t = yk::os::UtcTime(yk::os::Now());
  char text[80];
  std::snprintf(text, sizeof text, "Hello from ykrun, %04d-%02d-%02d %02d:%02d:%02d.%03d UTC", t.year, t.month,
                t.day, t.hour, t.minute, t.second, t.millisecond);
  return text;
}

// Says why the connection to `name` failed; kFailed.
int ConnectFailure(const std::string& name, const Connection& connection) {
  if (connection.reason() == YKRC_Q_MGR_NOT_AVAILABLE && Stopping(name)) return SayStopping(name);
  if (connection.reason() == YKRC_Q_MGR_NOT_AVAILABLE && yk::api::IsQMgrActive()) {
    return Fail("queue manager %s is not running in installation %s: %s runs there (one queue manager runs per "
                "installation)",
                name.c_str(), Installation(), TheOneRunning().c_str());
  }
  if (connection.reason() == YKRC_Q_MGR_NOT_AVAILABLE) {
    return Fail("queue manager %s is not running in installation %s (ykrun start %s starts it there; a queue "
                "manager of another installation is reached with its YKHOME)",
                name.c_str(), Installation(), name.c_str());
  }
  return Fail("cannot connect to %s: reason %d", name.c_str(), connection.reason());
}

// Opens `queue` with `options` on `hconn`: kOk, or kFailed (said why).
int OpenQueue(YKHCONN hconn, const std::string& queue, uint32_t options, YKHOBJ* hobj) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue.c_str());
  int32_t cc = -1, rc = -1;
  YKOPEN(hconn, &od, options, hobj, &cc, &rc);
  if (cc == YKCC_FAILED && rc == YKRC_UNKNOWN_OBJECT_NAME) {
    return Fail("queue %s is not defined: a script defines it (ykscript; DEMO.QUEUE is one of the sample "
                "objects, SAMPLES/ZYKSCOSW.TST)",
                queue.c_str());
  }
  if (cc == YKCC_FAILED) return Fail("cannot open %s: reason %d (%s)", queue.c_str(), rc, ReasonText(rc));
  return kOk;
}

// Puts `text` as a persistent message on the open `hobj` under syncpoint
// and commits; `*md` gets the message's descriptor. kOk or kFailed.
int PutCommitted(YKHCONN hconn, YKHOBJ hobj, const std::string& queue, const std::string& text, YKMD* md) {
  *md = MakeDefaultYKMD();
  md->persistence = YKPER_PERSISTENT;
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_SYNCPOINT;
  int32_t cc = -1, rc = -1;
  YKPUT(hconn, hobj, md, &pmo, static_cast<int32_t>(text.size()), text.data(), &cc, &rc);
  if (cc == YKCC_FAILED) return Fail("put to %s failed: reason %d", queue.c_str(), rc);
  YKCMIT(hconn, &cc, &rc);
  if (cc == YKCC_FAILED) return Fail("commit of the put failed: reason %d", rc);
  std::printf("put persistent message: %s\n", text.c_str());
  return kOk;
}

// Gets a message from the open `hobj` with `options` (waiting up to
// `wait_ms` with YKGMO_WAIT) and commits; its data goes to `*got`. kOk or
// kFailed.
int GetCommitted(YKHCONN hconn, YKHOBJ hobj, const std::string& queue, YKMD* md, uint32_t options, int32_t wait_ms,
                 std::string* got) {
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = options;
  gmo.waitInterval = wait_ms;
  std::vector<char> buffer(4096);
  int32_t length = 0;
  int32_t cc = -1, rc = -1;
  YKGET(hconn, hobj, md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc, &rc);
  if (cc == YKCC_FAILED && rc == YKRC_NO_MSG_AVAILABLE && (options & YKGMO_WAIT) != 0) {
    return Fail("no message arrived on %s within %d s", queue.c_str(), wait_ms / 1000);
  }
  if (cc == YKCC_WARNING && rc == YKRC_TRUNCATED_MSG_FAILED && length > 0) {
    // Longer than the buffer: the message stayed on the queue, and the
    // descriptor now names it. It is got again whole, and no other.
    buffer.resize(static_cast<size_t>(length));
    gmo = MakeDefaultYKGMO();
    gmo.options = options & ~static_cast<uint32_t>(YKGMO_WAIT);
    YKGET(hconn, hobj, md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc, &rc);
  }
  if (cc == YKCC_FAILED) return Fail("get from %s failed: reason %d (%s)", queue.c_str(), rc, ReasonText(rc));
  if (cc == YKCC_WARNING && rc == YKRC_TRUNCATED_MSG_FAILED) {
    return Fail("get from %s failed: the message of %d bytes was not got whole", queue.c_str(), length);
  }
  YKCMIT(hconn, &cc, &rc);
  if (cc == YKCC_FAILED) return Fail("commit of the get failed: reason %d", rc);
  got->assign(buffer.data(), static_cast<size_t>(std::clamp<int32_t>(length, 0, buffer.size())));
  return kOk;
}

// Gives up the connection once the command's unit of work is committed.
// A disconnect that fails then (the queue manager stopped meanwhile) leaves
// nothing undone: the message is put or got for good, and the command
// succeeded: saying otherwise would have a caller put it a second time.
// True when the connection was given up cleanly.
bool DisconnectAfterCommit(const std::string& name, Connection& connection) {
  if (connection.Disconnect()) return true;
  std::fprintf(stderr, "ykrun: disconnecting from %s failed after the commit (the queue manager stopped?)\n",
               name.c_str());
  return false;
}

int Demo(const std::string& name, const std::string& queue) {
  Connection connection(name);
  if (!connection.ok()) return ConnectFailure(name, connection);
  const YKHCONN hconn = connection.handle();
  std::printf("connected to queue manager %s\n", name.c_str());

  YKHOBJ hobj = 0;
  if (OpenQueue(hconn, queue, YKOO_INPUT_SHARED | YKOO_OUTPUT, &hobj) != kOk) return kFailed;
  const std::string text = TimestampedText();
  YKMD put_md;
  if (PutCommitted(hconn, hobj, queue, text, &put_md) != kOk) return kFailed;

  // The message put above, by its id, whatever else the queue holds.
  YKMD get_md = MakeDefaultYKMD();
  std::memcpy(get_md.msgId, put_md.msgId, sizeof get_md.msgId);
  std::string got;
  if (GetCommitted(hconn, hobj, queue, &get_md, YKGMO_SYNCPOINT, 0, &got) != kOk) return kFailed;
  std::printf("got message: %s\n", yk::common::TerminalText(got).c_str());

  int32_t cc = -1, rc = -1;
  YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  if (got != text) return Fail("the message got back differs from the one put");
  if (DisconnectAfterCommit(name, connection)) std::printf("disconnected from queue manager %s\n", name.c_str());
  return kOk;
}

int Put(const std::string& name, const std::string& queue, const std::string& text) {
  Connection connection(name);
  if (!connection.ok()) return ConnectFailure(name, connection);
  YKHOBJ hobj = 0;
  if (OpenQueue(connection.handle(), queue, YKOO_OUTPUT, &hobj) != kOk) return kFailed;
  YKMD md;
  if (PutCommitted(connection.handle(), hobj, queue, text, &md) != kOk) return kFailed;
  int32_t cc = -1, rc = -1;
  YKCLOSE(connection.handle(), &hobj, YKCO_NONE, &cc, &rc);
  DisconnectAfterCommit(name, connection);
  return kOk;
}

int Get(const std::string& name, const std::string& queue, int32_t seconds) {
  Connection connection(name);
  if (!connection.ok()) return ConnectFailure(name, connection);
  YKHOBJ hobj = 0;
  if (OpenQueue(connection.handle(), queue, YKOO_INPUT_SHARED, &hobj) != kOk) return kFailed;
  YKMD md = MakeDefaultYKMD();
  std::string got;
  if (GetCommitted(connection.handle(), hobj, queue, &md, YKGMO_SYNCPOINT | YKGMO_WAIT, seconds * 1000, &got) !=
      kOk) {
    return kFailed;
  }
  std::printf("got message: %s\n", yk::common::TerminalText(got).c_str());
  int32_t cc = -1, rc = -1;
  YKCLOSE(connection.handle(), &hobj, YKCO_NONE, &cc, &rc);
  DisconnectAfterCommit(name, connection);
  return kOk;
}

// How long a started listener may take to tell its port.
constexpr int64_t kListenWaitMilliseconds = 30000;
constexpr int64_t kListenPollMilliseconds = 100;

// The listener's code for a port it could not bind.
constexpr uint32_t kListenerBindFailure = 0x20009218;

// Why the listener `listener`, started on `port`, ended before it told its
// port: from what it kept in the installation's control block, or, when it
// never took the control block's listener area, the listener that holds
// the installation. Says it and gives kFailed.
int ListenerEndedAtOnce(const std::string& name, const yk::os::ProcessId& listener, uint16_t port) {
  const CommBuffer* buffer = pCommBuffer;
  if (CSCtrl == nullptr || CSCtrl->ListenerPid != static_cast<uint32_t>(listener.pid)) {
    if (buffer != nullptr && buffer->ListenerActive != 0 &&
        yk::os::IsAlive(yk::os::ProcessFromPid(static_cast<int32_t>(buffer->ListenerPid)))) {
      return Fail("another listener (pid %u) runs in installation %s; one listener runs per installation (ykrun "
                  "stop %s ends it with the queue manager)",
                  buffer->ListenerPid, Installation(), name.c_str());
    }
    return Fail("yklistener (pid %d) ended before it started listening", listener.pid);
  }
  const auto* kept = reinterpret_cast<const yk::common::KeptMessage*>(&CSCtrl->ListenerMsgCode);
  if (kept->Code == 0) return Fail("yklistener (pid %d) ended before it told its port, with no message", listener.pid);
  const uint32_t code = kept->Code == yk::common::kUnexpectedReturnCode ? kept->Insert1 : kept->Code;
  if (code == lrcE_Q_MGR_NOT_AVAILABLE) {
    return Fail("queue manager %s is not running in installation %s, and the listener needs it (ykrun start %s "
                "starts it)",
                name.c_str(), Installation(), name.c_str());
  }
  if (code == kListenerBindFailure) {
    return Fail("yklistener cannot listen on port %u: it is in use or not allowed (%s, socket error %u)", port,
                yk::common::CodeWithText(code).c_str(), kept->Insert2);
  }
  auto text = [](const char (&field)[64]) { return std::string_view(field, strnlen(field, sizeof field)); };
  return Fail("yklistener ended with %s",
              yk::common::MessageLine(kept->Code, kept->Insert1, kept->Insert2,
                                      {text(kept->Text1), text(kept->Text2), text(kept->Text3)})
                  .c_str());
}

int Listen(const std::string& name, uint16_t port) {
  // The control block stays while a process has it: ykrun holds it, so
  // that the listener's kept message outlives a listener that ended.
  if (xcsInitialize(16, 4096, 0, 0, 0) != 0 || yk::ipc::OpenCommBuffer() == nullptr) {
    return Fail("cannot open the installation's control block in %s", Installation());
  }
  // The listener outlives ykrun: detached, its output not tied to ours.
  yk::os::ProcessStart start{yk::os::ProgramDir() + "/yklistener",
                             {"yklistener", "-t", "TCP", "-m", name, "-p", std::to_string(port)},
                             yk::os::HomeDir(),
                             {}};
  start.null_stdio = true;
  yk::os::ProcessId listener;
  if (const int error = yk::os::StartProcess(start, &listener); error != 0) {
    return Fail("cannot start %s: %s", start.program.c_str(), std::strerror(error));
  }
  // The listener answers on its job pipe, and publishes itself in the
  // CommBuffer, before its first listen binds the port; its settings hold a
  // port it was given from the start. So it is taken to listen only once
  // the system shows it listening on that port.
  auto bound_port = [&]() -> uint16_t {
    const uint16_t port = yk::qmsetup::ListenerPort(static_cast<uint32_t>(listener.pid));
    if (port == 0) return 0;
    const std::vector<uint16_t> listening = yk::os::TcpPortsListenedOnBy(listener.pid);
    return std::find(listening.begin(), listening.end(), port) != listening.end() ? port : 0;
  };
  // Counted on the clock: an answer of the job pipe may take a while when
  // another client holds the pipe.
  const uint64_t deadline = yk::os::MonotonicMilliseconds() + kListenWaitMilliseconds;
  while (yk::os::MonotonicMilliseconds() < deadline) {
    if (const uint16_t bound = bound_port(); bound != 0) {
      std::fprintf(stderr, "started yklistener (pid %d) for queue manager %s on port %u\n", listener.pid,
                   name.c_str(), bound);
      std::printf("%u\n", bound);
      return kOk;
    }
    if (!yk::os::IsAlive(listener)) return ListenerEndedAtOnce(name, listener, port);
    yk::os::SleepMilliseconds(kListenPollMilliseconds);
  }
  yk::os::TerminateProcess(listener);
  return Fail("yklistener (pid %d) did not tell its port within %lld ms; it was ended", listener.pid,
              static_cast<long long>(kListenWaitMilliseconds));
}

const char* ChannelTypeName(uint32_t type) {
  switch (type) {
    case rrxCT_SENDER: return "sender";
    case rrxCT_SERVER: return "server";
    case rrxCT_RECEIVER: return "receiver";
    case rrxCT_REQUESTER: return "requester";
    case rrxCT_CLIENT_CONNECTION: return "client connection";
    case rrxCT_SERVER_CONNECTION: return "server connection";
    default: return "unknown type";
  }
}

const char* ChannelStateName(uint8_t state) {
  static const char* const kNames[] = {"STOPPED",  "BINDING",    "RUNNING",  "CLOSING", "RETRY",
                                       "DISABLED", "REQUESTING", "STARTING", "PAUSED",  "STARTED"};
  return state < std::size(kNames) ? kNames[state] : "NO STATUS";
}

// The entries of the installation's channel status table, one line each.
int Channels(const std::string& name) {
  Connection connection(name);
  if (!connection.ok()) return ConnectFailure(name, connection);
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, connection.handle());
  const uint32_t access = rrxAccessStatusTable(0, &work);
  if (access == rrcE_NOT_FOUND) {
    std::printf("no channel has a status: none runs\n");
    return kOk;
  }
  if (access != 0) {
    return Fail("cannot read the channel status table: code %s", yk::common::CodeWithText(access).c_str());
  }
  rrxStatusHandle* cursor = nullptr;
  rrxChannelStatus status;
  int shown = 0;
  for (;;) {
    rrxStatusHandle* previous = cursor;
    if (rrxGetNextStatusEntry(&cursor, &status, &work) != 0) break;
    rrxReleaseStatusEntry(previous, &work);
    const rrxChannelDef& def = status.Def.Def;
    std::string channel(def.ChannelName, sizeof def.ChannelName);
    channel.erase(channel.find_last_not_of(' ') + 1);
    std::printf("channel %-20s %-9s %-10s %s", channel.c_str(), ChannelTypeName(def.ChannelType),
                ChannelStateName(status.State), status.Running ? "program running" : "no program");
    if (status.Sync.InDoubt == 'Y') std::printf(", batch in doubt");
    // The message the channel keeps: its start, or why it ended.
    if (status.LastCode != 0 && status.LastCode != rrcI_CHANNEL_START) {
      std::printf(", last code %s", yk::common::CodeWithText(status.LastCode, status.LastInsert1).c_str());
    }
    std::printf("\n");
    ++shown;
  }
  rrxReleaseStatusEntry(cursor, &work);
  rrxReleaseStatusTable(&work);
  if (shown == 0) std::printf("no channel has a status: none runs\n");
  return kOk;
}

int Stop(const std::string& name) {
  const uint32_t pid = yk::api::ActiveDaemonPid();
  if (pid == 0) {
    std::printf("queue manager %s is not running in installation %s (no ykdaemon)\n", name.c_str(),
                Installation());
    return kOk;
  }
  // Everything below waits for the daemon's answers: one that gives none
  // is found here, before them.
  AwaitDaemonAnswer(pid, "a probe", [] {
    yk::os::RpcClient client;
    if (client.Bind(yk::qmgr_rpc::kEndpoint) == yk::os::RpcStatus::Ok) client.IsServerListening();
  });
  if (yk::api::IsQMgrActive()) {
    const std::string another = "queue manager " + name + " is not running in installation " + Installation() +
                                ": " + TheOneRunning() + " runs there; nothing stopped";
    if (CheckItRuns(name, another.c_str()) != kOk) return kFailed;
  }
  // Channel programs and the listener first: they hold connections and
  // would only end on their own at the queue manager's end, with a retry.
  rrxStopAllChannels(0);
  if (!StopDaemon(name, pid)) return kFailed;
  std::printf("stopped queue manager %s; ykdaemon (pid %u) ended\n", name.c_str(), pid);
  return kOk;
}

// The channel log of NAME as the administration program shows it. Bytes
// other than printable ASCII (a text insert may come from a peer) are
// printed as '?', so that nothing reaches the terminal as a control.
int ChannelLogRecords(const std::string& name) {
  const std::string name48 = Name48(name);
  uint32_t length = 0;
  xcsGetChannelLogData(&length, nullptr, name48.c_str());
  if (length == 0) {
    const std::string why = yk::common::ChannelLogUnavailable(name48.c_str());
    return Fail("%s has no channel log: %s", name.c_str(), why.empty() ? "it could not be read" : why.c_str());
  }
  std::string buffer(length, ' ');
  xcsGetChannelLogData(&length, buffer.data(), name48.c_str());
  const auto records = yk::common::WrittenChannelLogRecords(buffer);
  if (records.empty()) std::printf("the channel log of %s holds no record\n", name.c_str());
  for (const std::vector<std::string>& record : records) {
    for (std::string line : record) {
      std::replace_if(line.begin(), line.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
      std::printf("%s\n", line.c_str());
    }
  }
  return kOk;
}

int Status() {
  std::printf("installation: %s\n", yk::os::HomeDir().c_str());
  const uint32_t pid = yk::api::ActiveDaemonPid();
  if (pid == 0) {
    std::printf("ykdaemon: not running\n");
  } else {
    std::printf("ykdaemon: pid %u, %s\n", pid, yk::api::IsDaemonActive() ? "listening" : "not listening");
  }
  std::printf("queue manager: %s\n", yk::api::IsQMgrActive() ? "running" : "not running");
  return kOk;
}

// Prints the run log as it stands (CR LF lines); false when there is none
// to read.
bool PrintLog(const std::string& path) {
  std::FILE* log = std::fopen(path.c_str(), "rb");
  if (log == nullptr) return false;
  for (int c; (c = std::fgetc(log)) != EOF;) {
    if (c != '\r') std::putchar(c);
  }
  std::fclose(log);
  return true;
}

int Apply(const std::string& file, const std::string& log) {
  constexpr int32_t kApplied = 0;
  constexpr int32_t kAppliedWithWarnings = 4;
  // The library reads a file it cannot open as one with nothing to apply:
  // a mistyped name would be told as an empty file, and its log written
  // beside a file that is not there.
  std::unique_ptr<yk::os::File> definitions;
  if (const yk::os::FileStatus status = yk::os::RealFileSystem().Open(file, yk::os::OpenMode::kRead,
                                                                      yk::os::AccessHint::kSequential, &definitions);
      !status.ok()) {
    return Fail("cannot read the definition file %s: %s; nothing applied", file.c_str(),
                yk::os::DescribeFileStatus(status).c_str());
  }
  // The library reads a larger file as one without sections, which its log
  // would call a file with nothing to apply.
  uint64_t size = 0;
  if (definitions->Size(&size).ok() && size > yk::config::DefinitionFile::kFileLimit) {
    return Fail("cannot read the definition file %s: it holds %llu bytes, more than the %zu a definition file may "
                "hold; nothing applied",
                file.c_str(), static_cast<unsigned long long>(size), yk::config::DefinitionFile::kFileLimit);
  }
  definitions.reset();
  const TerminalHost terminal;
  const yk::language::TableLanguage language;
  YkdWorkArea work;
  ZYKUSaveYKDConfig(0, &work);
  uint16_t sections = 0;
  const int32_t result = ZYKUProcessYKDFile(0, &work, &language, 0, nullptr, file.c_str(), log.c_str(), &sections);
  for (uint16_t cursor = 0;;) {
    char path[512];
    if (ZYKUGetNextFailingYKSCLog(0, &work, &cursor, path, sizeof path) != 0) break;
    std::printf("failed command script, see %s\n", path);
  }
  const bool keep = result == kApplied || result == kAppliedWithWarnings;
  if (keep) {
    ZYKUCommitYKDChanges(0, &work);
  } else {
    ZYKUDiscardYKDChanges(0, &work, &language, 0, log.c_str());
  }
  const bool logged = PrintLog(log);
  std::printf("%s: result %d, %u sections applied, %s\n", file.c_str(), result, sections,
              keep ? "kept" : "discarded");
  // The run goes on without a log it cannot create.
  if (!logged) Fail("the run log %s could not be written; the run went on without it", log.c_str());
  return keep ? kOk : kFailed;
}

// A whole number from `low` to `high`, or nothing.
std::optional<int32_t> Number(const std::string& text, int32_t low, int32_t high) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const int32_t value = std::stoi(text);
  if (value < low || value > high) return {};
  return value;
}

// put, get, listen and channels.
int ChannelCommand(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  const size_t least = command == "put" || command == "get" ? 3 : 2;
  const size_t most = command == "put" || command == "get" ? 4 : command == "listen" ? 3 : 2;
  if (args.size() < least || args.size() > most || (command == "put" && args.size() != 4)) return Usage();
  const std::string& name = args[1];
  if (!CheckName("queue manager", name)) return kUsage;
  if (least == 3 && !CheckName("queue", args[2])) return kUsage;
  std::optional<int32_t> number = 0;
  if (command == "get") number = args.size() == 4 ? Number(args[3], 0, 3600) : 30;
  if (command == "listen" && args.size() == 3) number = Number(args[2], 0, UINT16_MAX);
  if (!number) {
    std::fprintf(stderr, "ykrun: %s is not a %s\n", args.back().c_str(),
                 command == "get" ? "number of seconds from 0 to 3600" : "port from 0 to 65535");
    return kUsage;
  }
  if (!InstallationUsable()) return kFailed;
  if (command == "put") return Put(name, args[2], args[3]);
  if (command == "get") return Get(name, args[2], *number);
  if (command == "listen") return Listen(name, static_cast<uint16_t>(*number));
  return Channels(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (yk::os::PrintUsageIfAsked(argc, argv, kUsageText)) return kOk;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  if (command == "status") return args.size() != 1 ? Usage() : InstallationUsable() ? Status() : kFailed;
  if (command == "apply") {
    if (args.size() < 2 || args.size() > 3) return Usage();
    if (!InstallationUsable()) return kFailed;
    return Apply(args[1], args.size() == 3 ? args[2] : args[1] + ".log");
  }
  if (command == "listen" || command == "channels" || command == "put" || command == "get") {
    return ChannelCommand(args);
  }
  if (command == "log") {
    if (args.size() != 2) return Usage();
    if (!CheckName("queue manager", args[1])) return kUsage;
    return InstallationUsable() ? ChannelLogRecords(args[1]) : kFailed;
  }
  if (command != "start" && command != "demo" && command != "stop") return Usage();
  const size_t most = command == "demo" ? 3 : 2;
  if (args.size() < 2 || args.size() > most) return Usage();
  const std::string& name = args[1];
  if (!CheckName("queue manager", name)) return kUsage;
  if (command == "start") {
    // Ctrl-C in the middle of a create would leave a queue manager
    // registered without its default objects and ykdaemon running: the
    // start is carried to its end first, and the signal ends ykrun then,
    // after what it printed.
    const yk::os::TerminationSignalsDeferred deferred;
    const int code = InstallationUsable() ? Start(name) : kFailed;
    std::fflush(stdout);
    return code;
  }
  if (!InstallationUsable()) return kFailed;
  if (command == "stop") return Stop(name);
  const std::string queue = args.size() == 3 ? args[2] : kDefaultQueue;
  if (!CheckName("queue", queue)) return kUsage;
  return Demo(name, queue);
}
