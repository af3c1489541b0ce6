// Test support shared by every test program of the tree.
//
// - InstallationTest: a fixture that gives each test a fresh installation
//   (a temporary YKHOME) and removes it, with its shared objects, afterwards,
//   also when the test failed or threw. Before removing it, every process
//   still running for it (its environment names that YKHOME, e.g. a program
//   the test started detached) is killed. A test may switch YKHOME to another
//   installation inside home(); that one goes too.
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
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/os/descriptor.h"
#include "lib/os/rpc.h"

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

// Creates a fresh YKHOME (mode 0700, in the temporary directory), points
// the environment and the platform layer at it and returns it; empty when
// it cannot be made. For code that does not use the fixture. One that a
// test leaves behind is removed when the test program ends.
std::string MakeFreshInstallation();
// Removes an installation made by MakeFreshInstallation, whichever
// installation is current: kills the processes still running for it, then
// removes its shared objects and its directory.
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

// Not thread-safe: one thread uses a Child at a time.
class Child {
 public:
  Child() = default;
  // Starts this test program as the named role (environment inherited).
  // When no process can be started, pid() is -1, running() is false and
  // Wait() returns -1; a role or program that cannot run exits with 126/127.
  // `environment` as for StartProgram.
  static Child StartRole(const std::string& role, const std::vector<std::string>& args = {},
                         const std::vector<std::string>& environment = {});
  // Starts the role as StartRole does, in a mount namespace of its own (as
  // root, or in a user namespace that maps the caller's ids to themselves)
  // in which `source` is bind-mounted on `target`; every mount there is
  // private, so nothing of it reaches the test. When no such namespace can
  // be made here, pid() is -1 and `*why` says why (tests skip then).
  static Child StartRoleWithBindMount(const std::string& source, const std::string& target, std::string* why,
                                      const std::string& role, const std::vector<std::string>& args = {},
                                      const std::vector<std::string>& environment = {});
  // Starts a program by absolute path, or a name resolved in the program dir.
  // `environment` entries ("NAME=value") replace the test's own of the same
  // name, e.g. YKHOME to run the program in another installation.
  static Child StartProgram(const std::string& program, const std::vector<std::string>& args = {},
                            const std::vector<std::string>& environment = {});

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // SIGKILL and reap when still running

  pid_t pid() const { return pid_; }
  // True while it runs; reaps it once it ended.
  bool running();
  // Waits for the exit; returns the exit code (128+signal when killed),
  // or -1 on time-out or when the exit code is lost (someone else reaped it).
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void Kill(int signal = 9);  // sends the signal; does not reap

 private:
  void End();  // SIGKILL and reap when still running; forgets the pid

  pid_t pid_ = -1;
  int status_ = -1;      // exit code once reaped by us
  bool reaped_ = false;  // the pid is no longer ours to signal
};

// A full disk for this process: while it lives, no file of the process can
// grow past `bytes` (the file-size limit), and a write or reservation past
// it fails as a full file system's would (SIGXFSZ is ignored meanwhile).
// Started processes inherit the limit. Restores both on destruction.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  uint64_t old_soft_ = 0;
  void (*old_handler_)(int) = nullptr;
};

// Directory of the running test program (the build's program directory).
std::string ProgramDir();

// A socket listening on a port the system chose, on every local address:
// the port is in use while it lives, and free again once it is reset.
struct BusyPort {
  yk::os::UniqueDescriptor socket;
  uint16_t port = 0;
};
BusyPort MakeBusyPort();

// A loopback port whose listener never answers a connect, as a host that is
// down or a firewall that drops: its listen queue is full (room for one
// connection, and one waits there that nobody accepts), so the system drops
// every further connection request and the connecting side hears nothing.
struct UnansweredPort {
  yk::os::UniqueDescriptor listener;
  yk::os::UniqueDescriptor waiting;
  uint16_t port = 0;
};
UnansweredPort MakeUnansweredPort();

// Holds the RPC endpoint `endpoint` of the installation while it lives, as
// a daemon does, refusing every client: a test whose process stands in for
// the daemon (the status buffer's DaemonPid naming it) holds the daemon's
// endpoint with it, since readers of the buffer count a daemon only while
// it holds its endpoint. ok() tells whether the endpoint was taken.
class EndpointHolder {
 public:
  explicit EndpointHolder(std::string_view endpoint);
  bool ok() const { return status_ == yk::os::RpcStatus::Ok; }

 private:
  struct Refusing : yk::os::RpcInterface {
    std::unique_ptr<yk::os::RpcSession> OpenSession(const yk::os::RpcPeer&) override { return nullptr; }
  };
  Refusing interface_;
  yk::os::RpcServer server_{interface_};
  yk::os::RpcStatus status_;
};

// Forks the calling process and runs `body` in the child, which then ends
// with the value `body` returned (an exception ends it with 255); waits for
// the child and returns that exit code, -1 when it could not be started or
// ended by a signal. For what only a forked copy of this process shows:
// what it inherits from its parent.
int RunForked(const std::function<int()>& body);

// Polls `condition` every few milliseconds until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace yk::testing
