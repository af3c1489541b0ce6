// Test harness code: talks to the system directly, like yk_testing.cc.
#include "testing/process_probe.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <thread>

namespace yk::testing {

int OpenDescriptorCount() {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
    ++count;
  return count - 1;  // the iterator's own descriptor
}

size_t HeapInUse() { return mallinfo2().uordblks; }

// Reads until the end of the file instead of sizing a buffer first, because /proc files report no
// useful size; a failure midway drops what was read so far.
std::optional<std::string> ReadProcFile(int32_t pid, const char* file) {
  std::string path = "/proc/" + std::to_string(pid) + "/" + file;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

std::vector<std::string> CommandLine(int32_t pid) {
  const std::string all = ReadProcFile(pid, "cmdline").value_or("");
  std::vector<std::string> words;
  // A zero byte ends each argument, and two in a row keep an empty one; a tail without a zero byte
  // is still taken.
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

bool AllThreadsStopped(int32_t pid) {
  std::error_code error;
  bool any = false;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    // The state follows the command name, which is in parentheses and may
    // itself hold ") ".
    const std::string file = "task/" + entry.path().filename().string() + "/stat";
    const std::string stat = ReadProcFile(pid, file.c_str()).value_or("");
    // The last ") " is taken: for "7 (x) T y) S 1" the state is S, where the first match would
    // read T out of the name.
    const size_t name_end = stat.rfind(") ");
    if (name_end == std::string::npos || stat.compare(name_end + 2, 1, "T") != 0) return false;
    any = true;
  }
  // An empty or failed listing shows no stopped thread, so it gives false.
  return any && !error;
}

}  // namespace yk::testing

namespace yk::testing {

Footprint FootprintOf(int32_t pid) {
  Footprint f;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // A process that is gone, or whose status has no VmRSS line, leaves 0 here.
    if (line.rfind("VmRSS:", 0) == 0) f.resident_kib = std::strtoull(line.c_str() + 6, nullptr, 10);
    if (line.rfind("Threads:", 0) == 0) f.threads = std::atoi(line.c_str() + 8);
  }
  std::error_code error;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    ++f.descriptors;
  }
  return f;
}

uint64_t NumberSetting(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  // Only leading digits count: "12x" gives 12, and text without digits gives 0, not the fallback.
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

// This must take effect before the starter ends, since the kernel picks the orphan's new parent at
// that moment.
bool AdoptOrphans() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

int AdoptedExitCode(int32_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // waitpid reaps the process, so a second call for it finds no child and gives -1. SIGKILL
    // gives 128 + 9 = 137.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The deadline is tested after the look, so even a zero timeout collects a process that has
    // already ended.
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace yk::testing
