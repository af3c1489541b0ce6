// ykrun: starts, tries out and stops a queue manager of the installation
// named by YKHOME.
//
//   ykrun start NAME          create NAME through the configuration
//                             library when it has no record (registered,
//                             made by the kernel, the default objects of
//                             QMGRS/ZYKSCOMW.TST played into it), then
//                             start ykdaemon when none listens and start
//                             the queue manager (a created one whose store
//                             is missing is refused)
//   ykrun demo NAME [QUEUE]   put a persistent message on QUEUE (default
//                             "DEMO.QUEUE", which the sample objects
//                             SAMPLES/ZYKSCOSW.TST define), commit, get it
//                             back, commit
//   ykrun stop NAME           stop the queue manager through the
//                             configuration library and wait for ykdaemon
//   ykrun status              whether ykdaemon and a queue manager run
//   ykrun apply FILE [LOG]    apply the definition file FILE through the
//                             configuration library, writing its run log to
//                             LOG (default FILE with ".log" added); the run
//                             is kept when it ends with result 0 or 4
//                             (warnings), else discarded; the log is
//                             printed either way
//
// Progress goes to standard output, errors to standard error. Exit codes:
// 0 success, 1 the action failed, 2 a wrong command line or name.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lib/api/daemon_status.h"
#include "lib/api/qmgr_registry.h"
#include "lib/os/clock.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/thread.h"
#include "platform/language/config_texts.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykcfg_provisioning.h"

namespace {

using yk::qmsetup::Name48;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The configuration library's results of a create.
constexpr uint16_t kCreateFailed = 8;
constexpr uint16_t kCreateScriptFailed = 9;
constexpr uint16_t kCreateExists = 10;

// How long a stop may take before ykdaemon counts as hung.
constexpr int64_t kStopWaitMilliseconds = 30000;

constexpr char kDefaultQueue[] = "DEMO.QUEUE";

int Usage() {
  std::fprintf(stderr,
               "usage: ykrun start NAME\n"
               "       ykrun demo NAME [QUEUE]\n"
               "       ykrun stop NAME\n"
               "       ykrun status\n"
               "       ykrun apply FILE [LOG]\n"
               "NAME and QUEUE: 1 to 48 of A-Z a-z 0-9 . / _ %%\n");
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
bool InstallationUsable() {
  const std::string& problem = yk::os::InstallationProblem();
  if (problem.empty()) return true;
  Fail("refusing the installation: %s", problem.c_str());
  return false;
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

// kOk when the queue manager that runs is `name`; otherwise says why not
// (`refusal` when another one runs) and gives kFailed.
int CheckItRuns(const std::string& name, const char* refusal) {
  int32_t reason = 0;
  switch (WhichRuns(name, &reason)) {
    case Running::kThisOne: return kOk;
    case Running::kAnother: return Fail("%s", refusal);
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
    Fail("the registry record of %s names no usable directory", name.c_str());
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

// Stops the queue manager through the configuration library and waits for
// the daemon `pid` to end. True when both happened.
bool StopDaemon(std::string_view name, uint32_t pid) {
  const yk::os::ProcessId daemon = yk::os::ProcessFromPid(static_cast<int32_t>(pid));
  int32_t cc = -1, rc = -1;
  ZYKUStopQM(0, Name48(name).c_str(), 0, &cc, &rc);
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

int Start(const std::string& name) {
  // The kernel runs one queue manager: leave another one's alone.
  constexpr char kAnother[] = "another queue manager runs in this installation; stop it first";
  if (yk::api::IsQMgrActive() && CheckItRuns(name, kAnother) != kOk) return kFailed;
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
  ZYKUStartQM(0, name48.c_str(), &cc, &rc);
  if (cc == YKCC_OK) {
    std::printf("started queue manager %s\n", name.c_str());
    // Also for one created before the mark existed.
    if (!yk::qmsetup::MarkCreated(directory)) {
      Fail("cannot write %s/%s: a lost store would not be noticed", directory.c_str(),
           yk::qmsetup::kCreatedMarkName);
    }
    return kOk;
  }
  if (rc == lpiRC_Q_MGR_RUNNING) {
    if (CheckItRuns(name, kAnother) != kOk) return kFailed;
    std::printf("queue manager %s is already running\n", name.c_str());
    return kOk;
  }
  Fail("cannot start queue manager %s: reason %d (%s)", name.c_str(), rc, ReasonText(rc));
  // A failed start leaves no daemon behind that this call started.
  if (started_daemon) StopDaemon(name, yk::api::ActiveDaemonPid());
  return kFailed;
}

// "Hello from ykrun, 2026-12-14 18:03:07.123 UTC".
std::string TimestampedText() {
  const yk::os::CalendarTime t = yk::os::UtcTime(yk::os::Now());
  char text[80];
  std::snprintf(text, sizeof text, "Hello from ykrun, %04d-%02d-%02d %02d:%02d:%02d.%03d UTC", t.year, t.month,
                t.day, t.hour, t.minute, t.second, t.millisecond);
  return text;
}

int Demo(const std::string& name, const std::string& queue) {
  Connection connection(name);
  if (!connection.ok()) {
    if (connection.reason() == YKRC_Q_MGR_NOT_AVAILABLE) {
      return Fail("queue manager %s is not running (ykrun start %s starts it)", name.c_str(), name.c_str());
    }
    return Fail("cannot connect to %s: reason %d", name.c_str(), connection.reason());
  }
  const YKHCONN hconn = connection.handle();
  std::printf("connected to queue manager %s\n", name.c_str());

  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, queue.c_str());
  YKHOBJ hobj = 0;
  int32_t cc = -1, rc = -1;
  YKOPEN(hconn, &od, YKOO_INPUT_SHARED | YKOO_OUTPUT, &hobj, &cc, &rc);
  if (cc == YKCC_FAILED && rc == YKRC_UNKNOWN_OBJECT_NAME) {
    return Fail("queue %s is not defined: a script defines it (ykscript; DEMO.QUEUE is one of the sample "
                "objects, SAMPLES/ZYKSCOSW.TST)",
                queue.c_str());
  }
  if (cc == YKCC_FAILED) return Fail("cannot open %s: reason %d (%s)", queue.c_str(), rc, ReasonText(rc));

  const std::string text = TimestampedText();
  YKMD put_md = MakeDefaultYKMD();
  put_md.persistence = YKPER_PERSISTENT;
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_SYNCPOINT;
  YKPUT(hconn, hobj, &put_md, &pmo, static_cast<int32_t>(text.size()), text.data(), &cc, &rc);
  if (cc == YKCC_FAILED) return Fail("put to %s failed: reason %d", queue.c_str(), rc);
  YKCMIT(hconn, &cc, &rc);
  if (cc == YKCC_FAILED) return Fail("commit of the put failed: reason %d", rc);
  std::printf("put persistent message: %s\n", text.c_str());

  // The message put above, by its id, whatever else the queue holds.
  YKMD get_md = MakeDefaultYKMD();
  std::memcpy(get_md.msgId, put_md.msgId, sizeof get_md.msgId);
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_SYNCPOINT;
  std::vector<char> buffer(4096);
  int32_t length = 0;
  YKGET(hconn, hobj, &get_md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc, &rc);
  if (cc == YKCC_FAILED) return Fail("get from %s failed: reason %d (%s)", queue.c_str(), rc, ReasonText(rc));
  YKCMIT(hconn, &cc, &rc);
  if (cc == YKCC_FAILED) return Fail("commit of the get failed: reason %d", rc);
  const std::string got(buffer.data(), static_cast<size_t>(std::min<int32_t>(length, buffer.size())));
  std::printf("got message: %s\n", got.c_str());

  YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  if (got != text) return Fail("the message got back differs from the one put");
  if (!connection.Disconnect()) return Fail("disconnecting from %s failed", name.c_str());
  std::printf("disconnected from queue manager %s\n", name.c_str());
  return kOk;
}

int Stop(const std::string& name) {
  const uint32_t pid = yk::api::ActiveDaemonPid();
  if (pid == 0) {
    std::printf("queue manager %s is not running (no ykdaemon)\n", name.c_str());
    return kOk;
  }
  if (yk::api::IsQMgrActive()) {
    const std::string another = "queue manager " + name + " is not the one running; nothing stopped";
    if (CheckItRuns(name, another.c_str()) != kOk) return kFailed;
  }
  if (!StopDaemon(name, pid)) return kFailed;
  std::printf("stopped queue manager %s; ykdaemon (pid %u) ended\n", name.c_str(), pid);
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

// Prints the run log as it stands (CR LF lines).
void PrintLog(const std::string& path) {
  std::FILE* log = std::fopen(path.c_str(), "rb");
  if (log == nullptr) return;
  for (int c; (c = std::fgetc(log)) != EOF;) {
    if (c != '\r') std::putchar(c);
  }
  std::fclose(log);
}

int Apply(const std::string& file, const std::string& log) {
  constexpr int32_t kApplied = 0;
  constexpr int32_t kAppliedWithWarnings = 4;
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
  PrintLog(log);
  std::printf("%s: result %d, %u sections applied, %s\n", file.c_str(), result, sections,
              keep ? "kept" : "discarded");
  return keep ? kOk : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  if (command == "status") return args.size() != 1 ? Usage() : InstallationUsable() ? Status() : kFailed;
  if (command == "apply") {
    if (args.size() < 2 || args.size() > 3) return Usage();
    if (!InstallationUsable()) return kFailed;
    return Apply(args[1], args.size() == 3 ? args[2] : args[1] + ".log");
  }
  if (command != "start" && command != "demo" && command != "stop") return Usage();
  const size_t most = command == "demo" ? 3 : 2;
  if (args.size() < 2 || args.size() > most) return Usage();
  const std::string& name = args[1];
  if (!CheckName("queue manager", name)) return kUsage;
  if (!InstallationUsable()) return kFailed;
  if (command == "start") return Start(name);
  if (command == "stop") return Stop(name);
  const std::string queue = args.size() == 3 ? args[2] : kDefaultQueue;
  if (!CheckName("queue", queue)) return kUsage;
  return Demo(name, queue);
}
