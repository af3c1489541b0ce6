// Test harness code: it talks to the system directly (fork, exec, kill) so
// that it can test the platform layer rather than depend on it.
#include "testing/yk_testing.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "lib/os/installation.h"
#include "lib/os/tcp.h"
#include "testing/installation_processes.h"
#include "testing/process_probe.h"

namespace yk::testing {
namespace {

std::map<std::string, ChildMain>& Roles() {
  static std::map<std::string, ChildMain> roles;
  return roles;
}

std::string SelfExe() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Names the test process to a child role, which ends itself when that
// process is gone (see WatchTestProcess).
constexpr char kParentVariable[] = "YK_TEST_PARENT";

// A bind mount made in a mount namespace of the started process's own.
struct BindMount {
  std::string source;
  std::string target;
};

// Writes `text` to the file `path` of /proc (between fork and exec: plain
// calls only). False when it cannot.
bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Between fork and exec: moves the process into a mount namespace of its
// own (as root, or as the owner of a new user namespace that maps the
// caller's own ids), makes every mount there private, so that nothing done
// in it reaches the test's namespace, and makes `bind`. On failure writes
// why to `report` and returns false.
bool EnterBindMountNamespace(const BindMount& bind, const std::string& uid_map, const std::string& gid_map,
                             int report) {
  auto fail = [report](const char* step) {
    const std::string why = std::string(step) + ": " + std::strerror(errno);
    (void)!write(report, why.data(), why.size());
    return false;
  };
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return fail("no mount namespace can be made (unshare)");
    if (!WriteProcFile("/proc/self/setgroups", "deny") || !WriteProcFile("/proc/self/uid_map", uid_map) ||
        !WriteProcFile("/proc/self/gid_map", gid_map)) {
      return fail("the user namespace cannot map the caller's ids");
    }
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("mounts cannot be made private");
  if (mount(bind.source.c_str(), bind.target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return fail("the bind mount cannot be made");
  }
  return true;
}

// Starts `path` with `argv` and the environment, with the "NAME=value"
// entries of `extra_environment` added or replacing those of their names;
// with `bind`, in a mount namespace of its own that has that bind mount
// (-1 and `*why` when it cannot be made).
pid_t Spawn(const std::string& path, const std::vector<std::string>& argv,
            const std::vector<std::string>& extra_environment = {}, const BindMount* bind = nullptr,
            std::string* why = nullptr) {
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  auto replaced = [&](const char* entry) {
    const std::string_view name(entry, std::strcspn(entry, "="));
    for (const std::string& e : extra_environment) {
      if (std::string_view(e).substr(0, e.find('=')) == name) return true;
    }
    return false;
  };
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!replaced(*e)) env.push_back(*e);
  }
  for (auto& e : extra_environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  const std::string uid_map = std::to_string(getuid()) + " " + std::to_string(getuid()) + " 1";
  const std::string gid_map = std::to_string(getgid()) + " " + std::to_string(getgid()) + " 1";
  // The child reports a namespace it could not make through this pipe;
  // an exec closes it empty.
  int report[2] = {-1, -1};
  if (bind != nullptr && pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (bind != nullptr && !EnterBindMountNamespace(*bind, uid_map, gid_map, report[1])) _exit(125);
    execve(path.c_str(), raw.data(), env.data());
    _exit(127);
  }
  if (bind == nullptr) return pid;
  close(report[1]);
  std::string reported;
  char buffer[256];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) reported.append(buffer, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  close(report[0]);
  if (pid < 0 || reported.empty()) return pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (why != nullptr) *why = reported;
  return -1;
}

// Starts this test program as `role`, watching the test process.
pid_t SpawnRole(const std::string& role, const std::vector<std::string>& args,
                const std::vector<std::string>& environment, const BindMount* bind = nullptr,
                std::string* why = nullptr) {
  std::vector<std::string> argv{SelfExe(), "--yk-child=" + role};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> extra{std::string(kParentVariable) + "=" + std::to_string(getpid())};
  extra.insert(extra.end(), environment.begin(), environment.end());
  return Spawn(argv[0], argv, extra, bind, why);
}

// In a child role: ends the process when the test process that started it
// ends, even by a crash that runs no destructor, so that no role (many wait
// forever to be killed) outlives its test program. The role's other
// processes do not inherit the watch.
void WatchTestProcess() {
  const char* variable = std::getenv(kParentVariable);
  if (variable == nullptr) return;
  pid_t parent = static_cast<pid_t>(std::atol(variable));
  unsetenv(kParentVariable);
  int fd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
  if (fd < 0) {
    if (errno == ESRCH) _exit(126);
    return;  // no pidfd on this kernel: no watch
  }
  if (getppid() != parent) _exit(126);  // it ended before the watch began
  // The watching thread blocks every signal, so that signals meant for the
  // role still reach its own thread.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::thread([fd] {
    struct pollfd p {fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    _exit(126);
  }).detach();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The installations made by MakeFreshInstallation and not yet removed;
// main() removes what a test left behind.
std::mutex installations_lock;
// This process runs a child role (set by main() before the role runs).
bool in_child_role = false;
std::set<std::string>& Installations() {
  static std::set<std::string> homes;
  return homes;
}

// What /proc/<pid>/stat tells of a process: its state, the processor time
// it has used (clock ticks), the size of its address space (0 when it has
// none: a kernel thread, or a process whose exit has released it) and where
// its environment ends (0 while an exec has not yet set up the new
// program's environment).
struct ProcessFacts {
  char state = 0;
  uint64_t processor_ticks = 0;
  uint64_t size = 0;
  uint64_t environment_end = 0;
};

std::optional<ProcessFacts> ReadProcessFacts(pid_t pid) {
  const std::string text = ReadProcFile(pid, "stat").value_or("");
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  // The fields after the name, from the third (the state) on.
  std::istringstream in(text.substr(paren + 1));
  const std::vector<std::string> fields{std::istream_iterator<std::string>(in), {}};
  if (fields.size() < 49) return std::nullopt;
  auto number = [&](size_t field) { return std::strtoull(fields[field - 3].c_str(), nullptr, 10); };
  return ProcessFacts{fields[0][0], number(14) + number(15), number(23), number(51)};
}

// True when the environment names `home`, or an installation inside it, as
// YKHOME.
bool NamesInstallation(const std::string& environment, const std::string& home) {
  const std::string exact = "YKHOME=" + home;
  size_t start = 0;
  while (start < environment.size()) {
    size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    std::string_view entry(environment.data() + start, end - start);
    if (entry == exact || (entry.size() > exact.size() && entry.substr(0, exact.size() + 1) == exact + "/")) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Whose a running process is, by the YKHOME of its environment (as it was
// started).
enum class Owner { kOther, kInstallation, kNotKnownYet };

// An environment that cannot be read at all is another user's process's.
// One that reads empty is the process's own (a kernel thread, a process
// whose exit has released its memory, a program started with none), or
// that of a process in the middle of an exec: from the moment its new
// address space replaces the old one until the new program's stack is set
// up, the environment reads empty. That moment passes without sleeping and
// with next to no processor time, and the environment's end moves when it
// is over. So an empty environment counts as the process's own when its end
// stays put across a second read while the process sleeps, or while the
// process has used processor time since `first_seen` (its facts when it was
// first not known); until then the process is kNotKnownYet, and `seen` gets
// its facts.
Owner OwnerOf(pid_t pid, const std::string& home, const ProcessFacts* first_seen = nullptr,
              ProcessFacts* seen = nullptr) {
  std::optional<std::string> environment = ReadProcFile(pid, "environ");
  if (environment && environment->empty()) {
    const std::optional<ProcessFacts> before = ReadProcessFacts(pid);
    if (!before || before->size == 0) return Owner::kOther;
    environment = ReadProcFile(pid, "environ");
    const std::optional<ProcessFacts> after = ReadProcessFacts(pid);
    if (environment && environment->empty()) {
      if (!after || after->size == 0) return Owner::kOther;
      const bool stays = before->environment_end != 0 && before->environment_end == after->environment_end;
      auto asleep = [](char state) { return state == 'S' || state == 'T' || state == 't' || state == 'I'; };
      if (stays && asleep(before->state) && asleep(after->state)) return Owner::kOther;
      if (stays && first_seen != nullptr && first_seen->environment_end == after->environment_end &&
          after->processor_ticks >= first_seen->processor_ticks + 2) {
        return Owner::kOther;
      }
      if (seen != nullptr) *seen = *after;
      return Owner::kNotKnownYet;
    }
  }
  if (!environment) return Owner::kOther;
  return NamesInstallation(*environment, home) ? Owner::kInstallation : Owner::kOther;
}

// Gone, or ended and waiting to be reaped: it runs no more code.
bool Ended(pid_t pid) {
  const std::string text = ReadProcFile(pid, "stat").value_or("");
  auto paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return true;
  return text[paren + 2] == 'Z' || text[paren + 2] == 'X';
}

}  // namespace

std::vector<pid_t> InstallationProcesses(const std::string& home) {
  const pid_t self = getpid();
  std::vector<pid_t> found;
  std::map<pid_t, ProcessFacts> not_known_yet;
  std::error_code ec;
  // Incremented with an error code: processes come and go while we look.
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
    if (pid == self || Ended(pid)) continue;
    ProcessFacts facts;
    const Owner owner = OwnerOf(pid, home, nullptr, &facts);
    if (owner == Owner::kInstallation) found.push_back(pid);
    if (owner == Owner::kNotKnownYet) not_known_yet[pid] = facts;
  }
  // A process caught in an exec (a program just started through a script,
  // say) shows its environment again once its new program is set up.
  WaitUntil([&] {
    std::erase_if(not_known_yet, [&](const auto& entry) {
      const Owner owner = Ended(entry.first) ? Owner::kOther : OwnerOf(entry.first, home, &entry.second);
      if (owner == Owner::kInstallation) found.push_back(entry.first);
      return owner != Owner::kNotKnownYet;
    });
    return not_known_yet.empty();
  });
  return found;
}

// A test's installation goes with every process started for it: the
// programs a test started detached (they are not our children, so no Child
// object ends them) would otherwise outlive a failed test and keep writing
// into its directory.
void KillInstallationProcesses(const std::string& home) {
  // A few rounds: a process may start another one while we look.
  for (int round = 0; round < 5; ++round) {
    const std::vector<pid_t> found = InstallationProcesses(home);
    if (found.empty()) return;
    for (pid_t pid : found) kill(pid, SIGKILL);
    WaitUntil([&] {
      for (pid_t pid : found) {
        if (!Ended(pid)) return false;
      }
      return true;
    });
  }
}

ChildRoleRegistrar::ChildRoleRegistrar(const char* role, ChildMain main) { Roles()[role] = main; }

std::string MakeFreshInstallation() {
  std::error_code ec;
  std::string parent = std::filesystem::temp_directory_path(ec).string();
  // A child role makes its installation inside the one it was started in:
  // a role killed before it removed its own (by its test, by the end of
  // its test program) would otherwise leave it, and the programs running
  // for it, behind; inside, they go with its test's installation.
  const char* started_in = std::getenv("YKHOME");
  if (in_child_role && started_in != nullptr && *started_in == '/' &&
      std::strlen(started_in) + sizeof "/ykhome.XXXXXX" - 1 <= yk::os::kMaxHomeLength &&
      std::filesystem::is_directory(started_in, ec)) {
    parent = started_in;
  }
  std::string tmpl = parent + "/ykhome.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return {};
  std::string home(buf.data());
  {
    std::lock_guard<std::mutex> guard(installations_lock);
    Installations().insert(home);
  }
  setenv("YKHOME", home.c_str(), 1);
  yk::os::ReloadInstallation();
  return home;
}

void RemoveInstallation(const std::string& home) {
  if (home.empty()) return;
  KillInstallationProcesses(home);
  std::error_code ec;
  // A test, or a program it ran, may have made other installations inside
  // this one (each holds its run directory or its registry.db, or is the
  // current one); their shared objects live outside the directory and go
  // with it.
  std::vector<std::string> nested;
  const std::string& current = yk::os::HomeDir();
  if (current.rfind(home + "/", 0) == 0) nested.push_back(current);
  for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if ((name == "registry.db" || name == "run") && it->path().parent_path() != home) {
      nested.push_back(it->path().parent_path().string());
    }
  }
  // A program that was starting while the processes were killed (a
  // responder the listener had just forked, say) may still write into the
  // tree, or open a shared object, while they are removed, and a directory
  // that gains an entry then cannot go: the removal stops there. So all of
  // it is tried again, after another round of killing, until nothing is
  // left.
  // Found while the directories are there: their places name the shared
  // objects.
  const std::string shared = yk::os::SharedObjectDirOf(home);
  std::vector<std::string> nested_shared;
  for (const std::string& installation : nested) nested_shared.push_back(yk::os::SharedObjectDirOf(installation));
  for (int attempt = 0; attempt < 20; ++attempt) {
    ec.clear();
    for (const std::string& dir : nested_shared) std::filesystem::remove_all(dir, ec);
    std::filesystem::remove_all(shared, ec);
    std::filesystem::remove_all(home, ec);
    if (!std::filesystem::exists(home, ec) && !std::filesystem::exists(shared, ec)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    KillInstallationProcesses(home);
  }
  if (std::filesystem::exists(home, ec)) std::fprintf(stderr, "the installation %s could not be removed\n", home.c_str());
  std::lock_guard<std::mutex> guard(installations_lock);
  Installations().erase(home);
}

void InstallationTest::SetUp() {
  home_ = MakeFreshInstallation();
  ASSERT_FALSE(home_.empty()) << "no temporary directory for the installation: " << std::strerror(errno);
}

void InstallationTest::TearDown() { RemoveInstallation(home_); }

Child Child::StartRole(const std::string& role, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
  Child c;
  c.pid_ = SpawnRole(role, args, environment);
  return c;
}

Child Child::StartRoleWithBindMount(const std::string& source, const std::string& target, std::string* why,
                                    const std::string& role, const std::vector<std::string>& args,
                                    const std::vector<std::string>& environment) {
  const BindMount bind{source, target};
  Child c;
  c.pid_ = SpawnRole(role, args, environment, &bind, why);
  return c;
}

Child Child::StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment) {
  std::string path = program.find('/') == std::string::npos ? ProgramDir() + "/" + program : program;
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  Child c;
  c.pid_ = Spawn(path, argv, environment);
  return c;
}

Child::Child(Child&& other) noexcept : pid_(other.pid_), status_(other.status_), reaped_(other.reaped_) {
  other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    End();
    pid_ = other.pid_;
    status_ = other.status_;
    reaped_ = other.reaped_;
    other.pid_ = -1;
  }
  return *this;
}

Child::~Child() { End(); }

void Child::End() {
  // running() reaps a child that already ended, and tells one that someone
  // else reaped: then the pid may be another process's by now, not ours to kill.
  if (running()) {
    kill(pid_, SIGKILL);
    int st;
    pid_t r;
    while ((r = waitpid(pid_, &st, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  pid_ = -1;
}

bool Child::running() {
  if (pid_ <= 0 || reaped_) return false;
  int st;
  pid_t r;
  while ((r = waitpid(pid_, &st, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return true;
  reaped_ = true;  // by us now, or (ECHILD) by someone else before
  if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return false;
}

int Child::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status_;
}

void Child::Kill(int signal) {
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

std::string ProgramDir() {
  std::string exe = SelfExe();
  return exe.substr(0, exe.rfind('/'));
}

namespace {

// A socket listening on `address` and a port the system chose; the port.
uint16_t ListenOnChosenPort(yk::os::UniqueDescriptor* socket, uint32_t address, int backlog) {
  EXPECT_EQ(yk::os::TcpOpen(socket), 0);
  EXPECT_EQ(yk::os::TcpBind(socket->get(), {address, 0}), 0);
  EXPECT_EQ(yk::os::TcpListen(socket->get(), backlog), 0);
  yk::os::TcpEndpoint local;
  EXPECT_EQ(yk::os::TcpLocalEndpoint(socket->get(), &local), 0);
  return local.port;
}

}  // namespace

EndpointHolder::EndpointHolder(std::string_view endpoint) : status_(server_.Listen(endpoint, 1, 1)) {}

BusyPort MakeBusyPort() {
  BusyPort busy;
  busy.port = ListenOnChosenPort(&busy.socket, yk::os::kTcpAnyAddress, 5);
  return busy;
}

UnansweredPort MakeUnansweredPort() {
  UnansweredPort unanswered;
  unanswered.port = ListenOnChosenPort(&unanswered.listener, yk::os::kTcpLoopbackAddress, 0);
  const yk::os::TcpEndpoint local{yk::os::kTcpLoopbackAddress, unanswered.port};
  EXPECT_EQ(yk::os::TcpOpen(&unanswered.waiting), 0);
  EXPECT_EQ(yk::os::TcpConnect(unanswered.waiting.get(), local), 0);
  // The queue is full now: a further connect gets no answer.
  yk::os::UniqueDescriptor probe;
  EXPECT_EQ(yk::os::TcpOpen(&probe), 0);
  EXPECT_EQ(yk::os::TcpConnectWithin(probe.get(), local, 1000, nullptr), ETIMEDOUT)
      << "the system answers connects to a full listen queue";
  return unanswered;
}

int RunForked(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int code = 255;
    try {
      code = body();
    } catch (...) {
    }
    // Nothing of the parent's (its gtest state, its exit handlers) runs here.
    _exit(code);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  old_handler_ = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  old_soft_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = old_soft_;
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, old_handler_);
}

}  // namespace yk::testing

int main(int argc, char** argv) {
  if (argc >= 2 && std::strncmp(argv[1], "--yk-child=", 11) == 0) {
    auto& roles = yk::testing::Roles();
    auto it = roles.find(argv[1] + 11);
    if (it == roles.end()) return 126;
    yk::testing::WatchTestProcess();
    yk::testing::in_child_role = true;
    argv[1] = argv[1] + 11;  // argv[0] of the role is its name
    const int code = it->second(argc - 1, argv + 1);
    // A role that made installations of its own (a second queue manager,
    // say) takes them, and the daemons running in them, with it.
    std::set<std::string> made;
    {
      std::lock_guard<std::mutex> guard(yk::testing::installations_lock);
      made = yk::testing::Installations();
    }
    for (const std::string& home : made) yk::testing::RemoveInstallation(home);
    return code;
  }
  ::testing::InitGoogleTest(&argc, argv);
  // A test without an installation of its own uses this one, so that no
  // test touches the machine's installation.
  yk::testing::MakeFreshInstallation();
  int result = RUN_ALL_TESTS();
  // Installations a failed test made without the fixture and did not remove.
  std::set<std::string> left;
  {
    std::lock_guard<std::mutex> guard(yk::testing::installations_lock);
    left = yk::testing::Installations();
  }
  for (const std::string& home : left) yk::testing::RemoveInstallation(home);
  return result;
}
