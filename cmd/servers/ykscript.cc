// ykscript: runs a file of script commands against the default queue
// manager of the installation and writes the log "yksc.log" in that queue
// manager's directory.
//
//   ykscript command-file [/A] [/W=window]
//
// "/A" (or "/a") appends to the log instead of rewriting it; "/W=" (or
// "/w=") names, in decimal, a window that receives WM_USER with the exit
// code (all 32 bits) as wParam and 0 as lParam before the program ends.
// Other arguments are ignored. No argument, more than three, or a first
// argument beginning "?" is a usage error: exit code 1, no log, no message.
// A first argument "--help", "-h" or "/?" prints the usage on standard
// output and ends with 0.
//
// Exit codes: 0 every command was carried out; 1 a command failed, the file
// stopped early or the log could not be written; 255 the command file could
// not be opened; 254 the log could not be opened; 253 no connection to the
// queue manager, or an installation the platform refuses (the codes -1,
// -2, -3 in their low 8 bits). Standard error
// gets a usage line, or one line naming the log and the first line that
// failed. Without a connection, the reason is also written to the default
// queue manager's log ("The queue manager is not available" when it does
// not run).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "lib/common/qmgr_records/qmgr_records.h"
#include "lib/os/installation.h"
#include "lib/os/message_loop.h"
#include "lib/os/program_help.h"
#include "lib/os/text_log.h"
#include "lib/yksc/script/script_execution.h"
#include "lib/yksc/script/script_file.h"
#include "lib/yksc/script/script_language.h"
#include "yk/ykapi.h"
#include "yk/ykqi.h"

namespace {

constexpr int kAllDone = 0;
constexpr int kFailed = 1;
constexpr int kNoCommandFile = -1;
constexpr int kNoLog = -2;
constexpr int kNoConnection = -3;

constexpr char kLogName[] = "yksc.log";

class LogWriter : public yk::script::ScriptLog {
 public:
  explicit LogWriter(yk::os::TextLog& log) : log_(log) {}
  bool Write(std::string_view text) override {
    const bool ok = log_.Write(text);
    if (!ok) failed_ = true;
    return ok;
  }
  bool failed() const { return failed_; }

 private:
  yk::os::TextLog& log_;
  bool failed_ = false;
};

// "/W=" followed by a 32-bit decimal number; nullopt for anything else.
std::optional<uint32_t> WindowArgument(std::string_view value) {
  if (value.empty() || value.size() > 10) return std::nullopt;
  uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(number);
}

// The name of the queue manager the connection reached, without its
// trailing blanks; empty when it cannot be inquired.
std::string ConnectedQMgrName(YKHCONN hconn) {
  yk::LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = yk::kSelectorKindQMgr;
  std::memset(selector.name, ' ', sizeof selector.name);
  const int32_t selectors[1] = {2015};
  int32_t integers[1] = {0};
  char name[48];
  std::memset(name, ' ', sizeof name);
  int32_t cc = YKCC_FAILED, rc = 0;
  lpiSPIInq1(hconn, &selector, 1, selectors, 0, integers, sizeof name, name, &cc, &rc);
  if (cc == YKCC_FAILED) return {};
  std::string text(name, sizeof name);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The log is opened without following a link at its name: one planted in
// the queue manager's folder would have every run rewrite the file it
// names, wherever that is.
constexpr yk::os::TextLogOptions kLogOptions{.follow_link = false};

// The log's path: the queue manager's registered directory followed by
// "yksc.log", or "yksc.log" in the current directory.
std::string LogPath(const std::string& qmgr_name) {
  if (qmgr_name.empty()) return kLogName;
  std::string name48 = qmgr_name;
  name48.resize(48, ' ');
  const auto directory = yk::qmgr_records::FindQMgrDirectory(name48.c_str());
  if (!directory || directory->empty()) return kLogName;
  std::string path = *directory;
  if (path.back() != '/') path.push_back('/');
  return path + kLogName;
}

// No connection could be made. A queue manager that does not run (its
// daemon ended or was killed) is said as the administration program says
// it; the text goes to standard error and, when the default queue manager
// is registered, to the log in its directory, where a caller that reads the
// log looks for why nothing was done.
int NoConnection(int32_t reason, bool append) {
  std::string text = reason == YKRC_Q_MGR_NOT_AVAILABLE
                         ? yk::script::ScriptMessage::Of(3556, {std::to_string(reason)}).Text()
                         : "no connection to the default queue manager (reason " + std::to_string(reason) + ")";
  // Name the installation it looked in: a queue manager of another one is not seen.
  const std::string home = yk::os::HomeDir();
  if (reason == YKRC_Q_MGR_NOT_AVAILABLE) {
    std::fprintf(stderr, "ykscript: %s No queue manager runs in installation %s (ykrun start NAME starts one there).\n",
                 text.c_str(), home.c_str());
  } else {
    std::fprintf(stderr, "ykscript: no connection to the default queue manager of installation %s (reason %d)\n",
                 home.c_str(), reason);
  }
  const auto record = yk::qmgr_records::ReadActiveRecord();
  if (!record) return kNoConnection;
  std::string name(record->Name, sizeof record->Name);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  if (name.empty()) return kNoConnection;
  yk::os::TextLog log;
  if (!log.Open(LogPath(name), append, kLogOptions).ok()) return kNoConnection;
  log.Write(yk::script::BannerText(name));
  log.Write("\n" + text + "\n");
  log.Close();
  return kNoConnection;
}

// The command file opened for reading; null when it cannot be opened or
// is a directory, which Linux opens but no line can be read from.
std::FILE* OpenCommandFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  struct stat status {};
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// Whether both paths name one file (through links too).
bool SameFile(const std::string& first, const std::string& second) {
  struct stat a {}, b {};
  if (stat(first.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int Run(int argc, char** argv, std::optional<uint32_t>* window) {
  bool append = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "/a" || argument == "/A") append = true;
    if (argument.size() >= 3 && argument[0] == '/' && (argument[1] == 'w' || argument[1] == 'W') &&
        argument[2] == '=') {
      *window = WindowArgument(argument.substr(3));
    }
  }
  const std::string command_file = argv[1];
  // An installation the platform refuses has no queue manager to reach:
  // saying that none runs there would send the user to start one in vain.
  if (yk::os::RefuseUnusableInstallation("ykscript")) return kNoConnection;

  YKHCONN hconn = 0;
  int32_t cc = YKCC_FAILED, rc = 0;
  char blank_name[49];
  std::memset(blank_name, ' ', 48);
  blank_name[48] = '\0';
  YKCONN(blank_name, &hconn, &cc, &rc);
  if (cc == YKCC_FAILED) return NoConnection(rc, append);
  auto disconnect = [&] {
    int32_t dcc = 0, drc = 0;
    YKDISC(&hconn, &dcc, &drc);
  };

  const std::string qmgr_name = ConnectedQMgrName(hconn);
  const std::string log_path = LogPath(qmgr_name);
  // The log named as the command file would be read on past every line the
  // run writes into it, without end: it is refused, and the log it holds is
  // kept (appended to) rather than rewritten.
  const bool reads_the_log = SameFile(command_file, log_path);
  yk::os::TextLog log;
  if (const yk::os::FileStatus status = log.Open(log_path, append || reads_the_log, kLogOptions); !status.ok()) {
    std::fprintf(stderr, "ykscript: cannot open the log %s: %s\n", log_path.c_str(),
                 yk::os::DescribeFileStatus(status).c_str());
    disconnect();
    return kNoLog;
  }
  LogWriter writer(log);
  writer.Write(yk::script::BannerText(qmgr_name));

  std::FILE* file = reads_the_log ? nullptr : OpenCommandFile(command_file);
  if (file == nullptr) {
    writer.Write(yk::script::OpenFailedText(command_file));
    log.Close();
    disconnect();
    std::fprintf(stderr, "ykscript: cannot open the command file %s%s; see %s\n", command_file.c_str(),
                 reads_the_log ? ": it is the log itself" : "", log_path.c_str());
    return kNoCommandFile;
  }
  writer.Write(yk::script::ReadingText(command_file));
  yk::script::FileLineSource lines(file);
  yk::script::ScriptExecutor executor(hconn);
  yk::script::ScriptCounters counters;
  int exit_code = kAllDone;
  if (!writer.failed()) exit_code = yk::script::ProcessScriptFile(lines, writer, executor, &counters);
  writer.Write(yk::script::CountersText(counters));
  const bool closed = log.Close();
  std::fclose(file);
  disconnect();

  if (writer.failed() || !closed) {
    std::fprintf(stderr, "ykscript: writing the log %s failed\n", log_path.c_str());
    return kFailed;
  }
  if (exit_code != kAllDone) {
    std::fprintf(stderr, "ykscript: %s: line %ld failed; see %s\n", command_file.c_str(),
                 counters.first_failing_line, log_path.c_str());
  }
  return exit_code;
}

}  // namespace

constexpr char kUsage[] =
    "usage: ykscript command-file [/A] [/W=window]\n"
    "Runs the script commands of command-file against the default queue manager and\n"
    "writes the log yksc.log in its directory. /A appends to the log; /W= names a\n"
    "window that is sent the exit code.\n";

int main(int argc, char** argv) {
  if (yk::os::PrintUsageIfAsked(argc, argv, kUsage, yk::os::SwitchStyle::kWindows)) return kAllDone;
  if (argc < 2 || argc > 4 || argv[1][0] == '?') {
    std::fputs(kUsage, stderr);
    return kFailed;
  }
  std::optional<uint32_t> window;
  const int exit_code = Run(argc, argv, &window);
  if (window) {
    yk::os::PostMessage(*window, yk::os::WM_USER, static_cast<uint32_t>(exit_code), 0);
  }
  return exit_code & 0xFF;
}
