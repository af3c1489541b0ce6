// Test harness code: it talks to the system directly (fork, exec, kill) so
// that it can test the platform layer rather than depend on it.
#include "testing/yk_testing.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "lib/os/installation.h"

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

pid_t Spawn(const std::string& path, const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execv(path.c_str(), raw.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

ChildRoleRegistrar::ChildRoleRegistrar(const char* role, ChildMain main) { Roles()[role] = main; }

std::string MakeFreshInstallation() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/ykhome.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return {};
  std::string home(buf.data());
  setenv("YKHOME", home.c_str(), 1);
  yk::os::ReloadInstallation();
  return home;
}

void RemoveInstallation(const std::string& home) {
  if (home.empty()) return;
  std::error_code ec;
  if (yk::os::HomeDir() == home) std::filesystem::remove_all(yk::os::SharedObjectDir(), ec);
  std::filesystem::remove_all(home, ec);
}

void InstallationTest::SetUp() { home_ = MakeFreshInstallation(); }
void InstallationTest::TearDown() { RemoveInstallation(home_); }

Child Child::StartRole(const std::string& role, const std::vector<std::string>& args) {
  std::vector<std::string> argv{SelfExe(), "--yk-child=" + role};
  argv.insert(argv.end(), args.begin(), args.end());
  Child c;
  c.pid_ = Spawn(argv[0], argv);
  return c;
}

Child Child::StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::string path = program.find('/') == std::string::npos ? ProgramDir() + "/" + program : program;
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  Child c;
  c.pid_ = Spawn(path, argv);
  return c;
}

Child::Child(Child&& other) noexcept : pid_(other.pid_), status_(other.status_) { other.pid_ = -1; }

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    this->~Child();
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

Child::~Child() {
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Child::running() {
  if (pid_ <= 0 || status_ != -1) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return r == 0;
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
  if (pid_ > 0 && status_ == -1) kill(pid_, signal);
}

std::string ProgramDir() {
  std::string exe = SelfExe();
  return exe.substr(0, exe.rfind('/'));
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace yk::testing

int main(int argc, char** argv) {
  if (argc >= 2 && std::strncmp(argv[1], "--yk-child=", 11) == 0) {
    auto& roles = yk::testing::Roles();
    auto it = roles.find(argv[1] + 11);
    if (it == roles.end()) return 126;
    argv[1] = argv[1] + 11;  // argv[0] of the role is its name
    return it->second(argc - 1, argv + 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
