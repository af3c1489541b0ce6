// Test support shared by every test program of the tree.
//
// - InstallationTest: a fixture that gives each test a fresh installation
//   (a temporary YKHOME) and removes it, with its shared objects, afterwards.
// - Child roles: a test program can start itself as a child process that runs
//   a named role (YK_CHILD_ROLE), so cross-process tests need no extra
//   programs. The test program's main() (from this library) dispatches
//   "--yk-child=<role> args..." to the role.
// - Child: a started process (a role or a real program) that is killed and
//   reaped when the object goes away, so no test leaves anything running.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace yk::testing {

class InstallationTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The installation's directory (YKHOME) of this test.
  const std::string& home() const { return home_; }

 private:
  std::string home_;
};

// Creates a fresh YKHOME for code that does not use the fixture; returns it.
std::string MakeFreshInstallation();
// Removes an installation made by MakeFreshInstallation (and its shared objects).
void RemoveInstallation(const std::string& home);

using ChildMain = int (*)(int argc, char** argv);
struct ChildRoleRegistrar {
  ChildRoleRegistrar(const char* role, ChildMain main);
};

// Defines a child role: YK_CHILD_ROLE(writer) { ...; return exit_code; }
// argv[0] is the role name, argv[1..] the arguments given to StartRole.
#define YK_CHILD_ROLE(role)                                              \
  static int role##_child_main(int argc, char** argv);                   \
  static ::yk::testing::ChildRoleRegistrar role##_child_registrar(#role, \
                                                                  role##_child_main); \
  static int role##_child_main([[maybe_unused]] int argc, [[maybe_unused]] char** argv)

class Child {
 public:
  Child() = default;
  // Starts this test program as the named role (environment inherited).
  static Child StartRole(const std::string& role, const std::vector<std::string>& args = {});
  // Starts a program by absolute path, or a name resolved in the program dir.
  static Child StartProgram(const std::string& program, const std::vector<std::string>& args = {});

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // SIGKILL and reap when still running

  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the exit; returns the exit code (128+signal when killed),
  // or -1 on time-out.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void Kill(int signal = 9);  // sends the signal; does not reap

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Directory of the running test program (the build's program directory).
std::string ProgramDir();

// Polls `condition` every few milliseconds until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace yk::testing
