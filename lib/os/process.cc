#include "lib/os/process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/os/installation.h"

extern char** environ;

namespace yk::os {
namespace {

struct ProcStat {
  bool found = false;
  // An errno value when the file could not be read for another reason than
  // the process being gone (e.g. EMFILE): then nothing is known about it.
  int error = 0;
  char state = 0;
  uint64_t start_time = 0;
};

// Reads state and start time from /proc/<pid>/stat. The command name (field
// 2) may hold blanks and parentheses, so fields are counted after its last ')'.
ProcStat ReadProcStat(int32_t pid) {
  ProcStat result;
  if (pid <= 0) return result;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT && errno != ESRCH) result.error = errno;
    return result;
  }
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return result;
  buf[n] = '\0';
  char* p = std::strrchr(buf, ')');
  if (p == nullptr || p[1] != ' ') return result;
  p += 2;
  result.state = *p;
  // p is at field 3 (state); the start time is field 22.
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p, ' ');
    if (p == nullptr) return result;
    ++p;
  }
  result.start_time = std::strtoull(p, nullptr, 10);
  result.found = true;
  return result;
}

bool Running(const ProcStat& s) { return s.found && s.state != 'Z' && s.state != 'X'; }

int PidfdOpen(int32_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Whether a pid still names `process`, with a pidfd of it when one could be
// opened.
struct Identified {
  int fd = -1;    // the pidfd; -1 when the kernel has none or descriptors ran out
  int error = 0;  // 0: it is the process and it runs; ESRCH: it is not
                  // (gone, or the pid names another process); else: cannot tell
};

Identified Identify(const ProcessId& process) {
  Identified id;
  id.fd = PidfdOpen(process.pid);
  // Only ESRCH says the pid is free; other failures (no pidfd on this
  // kernel, no descriptor left) say nothing about the process.
  if (id.fd < 0 && errno == ESRCH) {
    id.error = ESRCH;
    return id;
  }
  // Checked after opening the pidfd: from here on the pid cannot be reused
  // under us, so the identity stays true for the pidfd's lifetime.
  ProcStat s = ReadProcStat(process.pid);
  if (s.error != 0) {
    id.error = s.error;
  } else if (!Running(s) || s.start_time != process.start_time) {
    id.error = ESRCH;
  }
  if (id.error != 0 && id.fd >= 0) {
    close(id.fd);
    id.fd = -1;
  }
  return id;
}

int Signal(const ProcessId& process, int sig) {
  if (process.pid <= 0) return ESRCH;
  Identified id = Identify(process);
  if (id.error != 0) return id.error;
  // Without a pidfd the identity was read just now; that is the best there is.
  if (id.fd < 0) return kill(process.pid, sig) == 0 ? 0 : errno;
  int rc = static_cast<int>(syscall(SYS_pidfd_send_signal, id.fd, sig, nullptr, 0)) == 0 ? 0 : errno;
  close(id.fd);
  return rc;
}

// Reaps `process` when it is an ended child of ours with that identity and
// returns its exit code (128 + signal); -1 for anything else.
int ReapChild(const ProcessId& process) {
  ProcStat s = ReadProcStat(process.pid);
  // Only a zombie with the same start time is the process named; a pid
  // that is no longer there may already be someone else's.
  if (!s.found || s.start_time != process.start_time) return -1;
  int status = 0;
  pid_t r;
  while ((r = waitpid(process.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r != process.pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool ReadExact(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// The environment of a started program: the caller's, with a relative
// YKHOME replaced by the installation this process resolved it to. Such a
// YKHOME names a directory from the starter's current directory, and the
// program may run in another one (the daemon runs in the installation),
// where the same text would name another installation that nobody else
// uses. Empty when the caller's environment is passed as it is.
std::vector<std::string> StartedEnvironment() {
  const char* home = std::getenv("YKHOME");
  if (home == nullptr || *home == '\0' || *home == '/') return {};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "YKHOME=", 7) != 0) environment.emplace_back(*entry);
  }
  environment.push_back("YKHOME=" + HomeDir());
  return environment;
}

// Runs in the started process between fork and exec: async-signal-safe
// calls only. Reports a failure as an errno through `status_fd`.
[[noreturn]] void ExecStarted(const ProcessStart& start, char* const* argv, char* const* envp, const int* pass_fds,
                              size_t pass_count, int status_fd, int go_fd) {
  // Wait until the starter has recorded our identity.
  char c;
  while (read(go_fd, &c, 1) < 0 && errno == EINTR) {
  }
  close(go_fd);

  // A fresh program starts with default signal handling and nothing blocked.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (start.null_stdio) {
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      const int last = start.keep_stderr ? 1 : 2;
      for (int fd = 0; fd <= last; ++fd) dup2(null_fd, fd);
      if (null_fd > 2) close(null_fd);
    }
  }

  // Every descriptor but 0, 1, 2 and the handed-over ones closes at exec.
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  for (size_t i = 0; i < pass_count; ++i) fcntl(pass_fds[i], F_SETFD, 0);

  int err = 0;
  if (!start.working_directory.empty() && chdir(start.working_directory.c_str()) != 0) {
    err = errno;
  } else {
    execve(start.program.c_str(), argv, envp != nullptr ? envp : environ);
    err = errno;
  }
  WriteAll(status_fd, &err, sizeof err);
  _exit(127);
}

}  // namespace

int32_t CurrentPid() { return getpid(); }

void OnForkInChild(void (*callback)()) { pthread_atfork(nullptr, nullptr, callback); }
int32_t CurrentTid() { return static_cast<int32_t>(syscall(SYS_gettid)); }

ProcessId CurrentProcess() {
  static const ProcessId self = ProcessFromPid(getpid());
  // A forked child has a new pid: look it up again.
  if (self.pid != getpid()) return ProcessFromPid(getpid());
  return self;
}

const std::string& ProgramPath() {
  static const std::string path = [] {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }();
  return path;
}

ProcessId ProcessFromPid(int32_t pid) {
  ProcStat s = ReadProcStat(pid);
  if (!Running(s)) return {};
  return ProcessId{pid, s.start_time};
}

bool IsAlive(const ProcessId& process) {
  ProcStat s = ReadProcStat(process.pid);
  if (s.error != 0) return process.pid > 0;  // cannot tell: not taken for dead
  return Running(s) && s.start_time == process.start_time;
}

int StartProcess(const ProcessStart& start, ProcessId* started) {
  if (started != nullptr) *started = {};
  if (start.program.empty() || start.program[0] != '/') return EINVAL;
  for (int fd : start.pass_fds) {
    if (fcntl(fd, F_GETFD) < 0) return EBADF;
  }
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls are allowed.
  std::vector<std::string> args = start.arguments.empty() ? std::vector<std::string>{start.program}
                                                          : start.arguments;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = StartedEnvironment();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* const* program_envp = environment.empty() ? nullptr : envp.data();

  int status_pipe[2];
  int go_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) return errno;
  if (pipe2(go_pipe, O_CLOEXEC) != 0) {
    int err = errno;
    close(status_pipe[0]);
    close(status_pipe[1]);
    return err;
  }

  pid_t program = -1;
  if (start.as_child) {
    program = fork();
    if (program == 0) {
      close(status_pipe[0]);
      close(go_pipe[1]);
      setsid();
      ExecStarted(start, argv.data(), program_envp, start.pass_fds.data(), start.pass_fds.size(), status_pipe[1],
                  go_pipe[0]);
    }
    int32_t report = program > 0 ? program : -errno;
    WriteAll(status_pipe[1], &report, sizeof report);
  } else {
    // Double fork: the intermediate child starts a new session and ends at
    // once, so the program is not our child and never our zombie.
    pid_t middle = fork();
    if (middle == 0) {
      close(status_pipe[0]);
      close(go_pipe[1]);
      setsid();
      program = fork();
      if (program == 0) {
        ExecStarted(start, argv.data(), program_envp, start.pass_fds.data(), start.pass_fds.size(), status_pipe[1],
                    go_pipe[0]);
      }
      int32_t report = program > 0 ? program : -errno;
      WriteAll(status_pipe[1], &report, sizeof report);
      _exit(0);
    }
    if (middle < 0) {
      int32_t report = -errno;
      WriteAll(status_pipe[1], &report, sizeof report);
    } else {
      while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  close(status_pipe[1]);
  close(go_pipe[0]);

  int result = 0;
  int32_t report = 0;
  if (!ReadExact(status_pipe[0], &report, sizeof report)) {
    result = ECHILD;
  } else if (report <= 0) {
    result = -report;
  }
  ProcessId id;
  if (result == 0) {
    // The program waits on the go pipe, so it is alive and its pid is its own.
    id = ProcessFromPid(report);
  }
  close(go_pipe[1]);  // lets the program go on to exec (or end, on failure)
  if (result == 0) {
    int exec_error = 0;
    if (ReadExact(status_pipe[0], &exec_error, sizeof exec_error)) {
      result = exec_error != 0 ? exec_error : ECHILD;
    } else if (!id) {
      result = ECHILD;
    }
  }
  close(status_pipe[0]);
  if (result != 0 && start.as_child && program > 0) {
    while (waitpid(program, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (result == 0 && started != nullptr) *started = id;
  return result;
}

ProcessWait WaitForProcess(const ProcessId& process, int64_t timeout_ms, int* exit_code) {
  if (exit_code != nullptr) *exit_code = -1;
  if (process.pid <= 0) return ProcessWait::Failed;
  Identified id = Identify(process);
  int fd = id.fd;
  if (id.error == ESRCH) {
    // An ended child of ours still waits to be reaped: OpenIdentified counts
    // a zombie as gone, but its pid is still its own until reaped.
    if (exit_code != nullptr) *exit_code = ReapChild(process);
    return ProcessWait::Ended;
  }
  struct timespec start {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  auto elapsed_ms = [&start] {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
  };
  for (;;) {
    int64_t left = timeout_ms < 0 ? -1 : timeout_ms - elapsed_ms();
    if (timeout_ms >= 0 && left < 0) left = 0;
    if (fd >= 0) {
      struct pollfd p {fd, POLLIN, 0};
      int slice = left < 0 || left > INT_MAX ? (left < 0 ? -1 : INT_MAX) : static_cast<int>(left);
      int rc = poll(&p, 1, slice);
      if (rc > 0) {
        if (exit_code != nullptr) *exit_code = ReapChild(process);
        close(fd);
        return ProcessWait::Ended;
      }
      if (rc < 0 && errno != EINTR) {
        close(fd);
        return ProcessWait::Failed;
      }
    } else {
      // No pidfd (old kernel, or no descriptor left): poll the identity.
      if (!IsAlive(process)) {
        if (exit_code != nullptr) *exit_code = ReapChild(process);
        return ProcessWait::Ended;
      }
      if (left != 0) usleep(5000);
    }
    if (timeout_ms >= 0 && elapsed_ms() >= timeout_ms) {
      if (fd >= 0) close(fd);
      if (IsAlive(process)) return ProcessWait::Timeout;
      if (exit_code != nullptr) *exit_code = ReapChild(process);
      return ProcessWait::Ended;
    }
  }
}

void IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
}

int TerminateProcess(const ProcessId& process) { return Signal(process, SIGKILL); }
int RequestProcessStop(const ProcessId& process) { return Signal(process, SIGTERM); }

}  // namespace yk::os
