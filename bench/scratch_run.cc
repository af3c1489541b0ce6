#include "bench/scratch_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "lib/os/installation.h"
#include "lib/os/program_help.h"

namespace yk::bench {
namespace {

namespace fs = std::filesystem;

// The parent and state of a process from /proc/<pid>/stat, read with plain
// calls (a process may end while it is read). False when it is gone.
bool ReadParent(int32_t pid, int32_t* parent, char* state) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  ssize_t n;
  do {
    n = read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  const char* end_of_name = std::strrchr(text, ')');
  if (end_of_name == nullptr) return false;
  int ppid = 0;
  if (std::sscanf(end_of_name + 1, " %c %d", state, &ppid) != 2) return false;
  *parent = ppid;
  return true;
}

// Kills every process descending from this one, round after round (one
// may start another while we look), and reaps those that are our children,
// until none runs. Gives up after a minute of processes that do not end.
void EndDescendants() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const std::vector<int32_t> running = DescendantsOf(getpid());
    if (running.empty()) return;
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "benchmark supervisor: %zu processes of the run do not end\n", running.size());
      return;
    }
    for (int32_t pid : running) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Removes the run's folder and the shared objects of every installation in
// it (each directory is looked at: installations may be nested).
void RemoveFolder(const std::string& folder) {
  std::error_code ec;
  std::vector<fs::path> directories{folder};
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::directory) directories.push_back(it->path());
  }
  for (const fs::path& directory : directories) {
    std::error_code ignored;
    fs::remove_all(os::SharedObjectDirOf(directory.string()), ignored);
  }
  fs::remove_all(folder, ec);
  if (ec) std::fprintf(stderr, "benchmark supervisor: cannot remove %s: %s\n", folder.c_str(), ec.message().c_str());
}

[[noreturn]] void Supervise(pid_t child, const std::string& folder, const sigset_t& watched) {
  int exit_code = 1;
  bool child_runs = true;
  while (child_runs) {
    siginfo_t info;
    const int signal = sigwaitinfo(&watched, &info);
    if (signal < 0) continue;  // EINTR
    if (signal != SIGCHLD) {
      exit_code = 128 + signal;
      break;
    }
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
      if (ended != child) continue;
      child_runs = false;
      exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  // The child first, so that it starts nothing more.
  if (child_runs) kill(child, SIGKILL);
  EndDescendants();
  RemoveFolder(folder);
  std::fflush(nullptr);
  _exit(exit_code);
}

}  // namespace

std::vector<int32_t> DescendantsOf(int32_t pid) {
  std::multimap<int32_t, int32_t> children;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int32_t process = static_cast<int32_t>(std::atol(name.c_str()));
    int32_t parent = 0;
    char state = '?';
    // An ended process (a zombie) runs nothing and has no children left.
    if (ReadParent(process, &parent, &state) && state != 'Z' && state != 'X') children.emplace(parent, process);
  }
  std::vector<int32_t> found;
  std::vector<int32_t> parents{pid};
  while (!parents.empty()) {
    const int32_t parent = parents.back();
    parents.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      found.push_back(it->second);
      parents.push_back(it->second);
    }
  }
  return found;
}

void SuperviseRun(const std::string& name) {
  std::error_code ec;
  const fs::path temporary = fs::temp_directory_path(ec);
  // A short folder name: the scratch installations inside it must keep their
  // paths within what the installation's socket names allow.
  std::string folder = (ec ? fs::path("/tmp") : temporary) / "ykb-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "%s: cannot make a folder for the run in %s: %s\n", name.c_str(), temporary.c_str(),
                 std::strerror(errno));
    std::exit(1);
  }
  // Orphans of the run's processes become ours, so none escapes the end.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::fprintf(stderr, "%s: cannot adopt the run's processes: %s\n", name.c_str(), std::strerror(errno));
    RemoveFolder(folder);
    std::exit(1);
  }
  sigset_t watched, before;
  sigemptyset(&watched);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGCHLD);
  sigprocmask(SIG_BLOCK, &watched, &before);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "%s: cannot start the run: %s\n", name.c_str(), std::strerror(errno));
    RemoveFolder(folder);
    std::exit(1);
  }
  if (child > 0) Supervise(child, folder, watched);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  setenv("TMPDIR", folder.c_str(), 1);
}

bool StartRun(int argc, char** argv, const std::string& name, const char* usage) {
  if (os::PrintUsageIfAsked(argc, argv, usage)) return true;
  SuperviseRun(name);
  return false;
}

}  // namespace yk::bench
