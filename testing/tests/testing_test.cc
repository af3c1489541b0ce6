// The test support's promise: whatever a test does or fails to do, no
// process it started and no installation it made outlives it.
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/section.h"
#include "testing/installation_processes.h"
#include "testing/yk_testing.h"

namespace {

using yk::testing::Child;

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

YK_CHILD_ROLE(sleep_long) {
  sleep(60);
  return 0;
}

YK_CHILD_ROLE(exit_with) { return std::atoi(argv[1]); }

// Starts the sleep_long role as its Child, writes that process's id and
// start time to argv[1], then dies without running any destructor, as a
// crashing test program does.
YK_CHILD_ROLE(crash_leaving_a_child) {
  auto child = Child::StartRole("sleep_long");
  yk::os::ProcessId id;
  if (!yk::testing::WaitUntil([&] { return static_cast<bool>(id = yk::os::ProcessFromPid(child.pid())); })) return 2;
  std::ofstream(argv[1]) << id.pid << ' ' << id.start_time << '\n';
  raise(SIGKILL);
  return 3;
}

// Starts the sleep_long role of this program detached (not our child), as
// a test starts a daemon.
yk::os::ProcessId StartDetachedSleeper() {
  yk::os::ProcessStart start;
  start.program = yk::os::ProgramPath();
  start.arguments = {start.program, "--yk-child=sleep_long"};
  yk::os::ProcessId started;
  EXPECT_EQ(yk::os::StartProcess(start, &started), 0);
  return started;
}

TEST(TestSupport, RemovingAnInstallationEndsItsProcessesAndItsSharedObjects) {
  std::string home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(home.empty());
  yk::os::ProcessId detached = StartDetachedSleeper();
  ASSERT_TRUE(yk::os::IsAlive(detached));
  auto section = yk::os::SharedSection::CreateOrOpen("zykLEFT", 64);
  ASSERT_TRUE(section);
  const std::string shared = yk::os::SharedObjectDir();

  // The test switches to a second installation inside its own.
  std::string second = home + "/second";
  setenv("YKHOME", second.c_str(), 1);
  yk::os::ReloadInstallation();
  auto other = yk::os::SharedSection::CreateOrOpen("zykLEFT", 64);
  ASSERT_TRUE(other);
  const std::string second_shared = yk::os::SharedObjectDir();
  yk::os::ProcessId second_detached = StartDetachedSleeper();
  // And to a third, with no registry, which it leaves again with a shared
  // object still open there.
  const std::string third = home + "/third";
  setenv("YKHOME", third.c_str(), 1);
  yk::os::ReloadInstallation();
  auto third_section = yk::os::SharedSection::CreateOrOpen("zykLEFT", 64);
  ASSERT_TRUE(third_section);
  const std::string third_shared = yk::os::SharedObjectDir();
  ASSERT_TRUE(Exists(third_shared)) << third_shared;
  setenv("YKHOME", second.c_str(), 1);
  yk::os::ReloadInstallation();

  yk::testing::RemoveInstallation(home);
  EXPECT_FALSE(yk::os::IsAlive(detached));
  EXPECT_FALSE(yk::os::IsAlive(second_detached));
  EXPECT_FALSE(Exists(home));
  EXPECT_FALSE(Exists(shared)) << shared;
  EXPECT_FALSE(Exists(second_shared)) << second_shared;
  EXPECT_FALSE(Exists(third_shared)) << third_shared;
}

// Removes the installation argv[1] while its directory "data" cannot be
// removed, as when a program that was starting still writes into it: here
// a file system mounted there, in a mount namespace of this process's own,
// which is taken away after a while. Exit code 0 once the installation is
// gone, 1 when it is left, 77 when no mount can be made here.
YK_CHILD_ROLE(remove_while_a_directory_stays) {
  const std::string home = argv[1];
  const std::string data = home + "/data";
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", data.c_str(), "tmpfs", 0, nullptr) != 0) {
    return 77;
  }
  std::thread remover([&] { yk::testing::RemoveInstallation(home); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  umount2(data.c_str(), MNT_DETACH);
  remover.join();
  return Exists(home) ? 1 : 0;
}

// The removal of an installation goes on until nothing of it is left, also
// when a directory in it could not be removed at first.
TEST(TestSupport, AnInstallationIsRemovedEvenWhenADirectoryInItStaysForAWhile) {
  const std::string home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(home.empty());
  std::filesystem::create_directories(home + "/data");
  const int code = Child::StartRole("remove_while_a_directory_stays", {home}).Wait();
  if (code == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(Exists(home)) << home;
}

// A test with no installation of its own gets the test program's, never
// the machine's.
TEST(TestSupport, ATestWithoutAFixtureRunsInAnInstallationOfTheProgram) {
  const std::string home = yk::os::HomeDir();
  const std::string temporary = std::filesystem::temp_directory_path().string() + "/ykhome.";
  EXPECT_EQ(home.rfind(temporary, 0), 0u) << home;
}

// A program that starts another in its place (as a script that execs the
// real program does) shows no environment for a moment while its new
// program is being set up. It belongs to the installation all along: a
// look that falls into that moment must still count it, or the removal
// leaves it running and it makes the installation again.
TEST(TestSupport, AProgramIsFoundWhileItReplacesItself) {
  std::string home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(home.empty());
  // Replaces itself without end, so that the looks below keep falling
  // into that moment at random.
  const std::string script = home + "/again";
  std::ofstream(script) << "#!/bin/sh\nexec \"$0\"\n";
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  yk::os::ProcessStart start;
  start.program = script;
  start.null_stdio = true;
  yk::os::ProcessId started;
  ASSERT_EQ(yk::os::StartProcess(start, &started), 0);

  int missed = 0;
  for (int look = 0; look < 300; ++look) {
    const std::vector<pid_t> found = yk::testing::InstallationProcesses(home);
    if (std::find(found.begin(), found.end(), started.pid) == found.end()) ++missed;
  }
  EXPECT_EQ(missed, 0);
  yk::testing::RemoveInstallation(home);
  EXPECT_FALSE(yk::os::IsAlive(started));
  EXPECT_FALSE(Exists(home));
  yk::os::TerminateProcess(started);
}

// Run by the next test in a test program of its own: makes an installation
// and leaves it (as a test that fails half-way does), reporting its path.
// Disabled, so that it runs only when that test asks for it by name.
TEST(TestSupport, DISABLED_LeavesAnInstallationWhenAskedTo) {
  const char* report = std::getenv("YK_TESTING_REPORT");
  ASSERT_NE(report, nullptr);
  std::string home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(home.empty());
  ASSERT_TRUE(yk::os::SharedSection::CreateOrOpen("zykLEFT", 64));
  std::ofstream(report) << home << '\n' << yk::os::SharedObjectDir() << '\n';
  StartDetachedSleeper();
}

TEST(TestSupport, InstallationsLeftBehindGoWhenTheProgramEnds) {
  std::string home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(home.empty());
  std::string report = home + "/report";
  setenv("YK_TESTING_REPORT", report.c_str(), 1);
  auto run = Child::StartProgram(yk::os::ProgramPath(),
                                 {"--gtest_also_run_disabled_tests",
                                  "--gtest_filter=TestSupport.DISABLED_LeavesAnInstallationWhenAskedTo"});
  unsetenv("YK_TESTING_REPORT");
  EXPECT_EQ(run.Wait(), 0);
  std::ifstream in(report);
  std::string left_home, left_shared;
  std::getline(in, left_home);
  std::getline(in, left_shared);
  ASSERT_FALSE(left_home.empty());
  EXPECT_FALSE(Exists(left_home)) << left_home;
  EXPECT_FALSE(Exists(left_shared)) << left_shared;
  yk::testing::RemoveInstallation(home);
}

// Makes an installation of its own with a detached program running for it
// (as a role with a second queue manager does), reports both and waits to
// be killed.
YK_CHILD_ROLE(own_installation_until_killed) {
  const std::string home = yk::testing::MakeFreshInstallation();
  if (home.empty()) return 2;
  const yk::os::ProcessId sleeper = StartDetachedSleeper();
  std::ofstream(argv[1] + std::string(".part")) << home << '\n' << sleeper.pid << ' ' << sleeper.start_time << '\n';
  std::filesystem::rename(argv[1] + std::string(".part"), argv[1]);
  sleep(60);
  return 0;
}

// A role killed before it removed its own installation (its test ended
// first, or failed) leaves neither the installation nor its programs: they
// go with the installation of the test that started the role.
TEST(TestSupport, ARoleKilledBeforeItsCleanUpLeavesNothingOfItsInstallation) {
  const std::string home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(home.empty());
  const std::string report = home + "/report";
  auto role = Child::StartRole("own_installation_until_killed", {report});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return Exists(report) || !role.running(); }));
  std::string role_home;
  yk::os::ProcessId sleeper;
  std::ifstream in(report);
  std::getline(in, role_home);
  in >> sleeper.pid >> sleeper.start_time;
  ASSERT_FALSE(role_home.empty());
  role.Kill(SIGKILL);
  role.Wait();
  yk::testing::RemoveInstallation(home);
  EXPECT_FALSE(Exists(role_home)) << role_home;
  EXPECT_FALSE(yk::os::IsAlive(sleeper));
  yk::os::TerminateProcess(sleeper);
  std::filesystem::remove_all(role_home);
}

TEST(TestSupport, ARoleEndsWhenItsTestProgramCrashes) {
  std::string home = yk::testing::MakeFreshInstallation();
  ASSERT_FALSE(home.empty());
  std::string report = home + "/report";
  auto crashing = Child::StartRole("crash_leaving_a_child", {report});
  EXPECT_EQ(crashing.Wait(), 128 + SIGKILL);
  yk::os::ProcessId orphan;
  std::ifstream(report) >> orphan.pid >> orphan.start_time;
  ASSERT_TRUE(orphan);
  EXPECT_TRUE(yk::testing::WaitUntil([&] { return !yk::os::IsAlive(orphan); }));
  yk::os::TerminateProcess(orphan);
  yk::testing::RemoveInstallation(home);
}

TEST(TestSupport, AChildReapedElsewhereIsNotWaitedForNorSignalled) {
  auto child = Child::StartRole("exit_with", {"7"});
  int status = 0;
  ASSERT_EQ(waitpid(child.pid(), &status, 0), child.pid());  // someone else reaps it
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_FALSE(child.running());
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), -1);  // the code is lost; no hang

  auto own = Child::StartRole("exit_with", {"9"});
  EXPECT_EQ(own.Wait(), 9);
  EXPECT_FALSE(own.running());
  EXPECT_EQ(own.Wait(), 9);
}

}  // namespace
