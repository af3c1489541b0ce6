/*
 * Starts, watches and ends real processes to test the process functions. Most tests build a
 * ProcessStart that runs this same test program again with a --yk-child switch, which makes it run
 * one of the small roles below instead of the tests. A role answers through its exit code or
 * through a file under home(), so a test waits for the process to end before it reads the file. A
 * process is named by pid and start time together, and the later tests rest on that pair.
 */
#include "lib/os/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/yk_testing.h"

namespace {

using yk::os::ProcessId;
using yk::os::ProcessStart;
using yk::os::ProcessWait;

// Writes its arguments (after the output path argv[1]), each with its
// length, and its working directory to argv[1].
YK_CHILD_ROLE(record_args) {
  std::ofstream out(argv[1]);
  char cwd[4096];
  out << (getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") << '\n';
  // The length makes empty arguments and trailing blanks visible: an empty one gives "0:" and "QM1
  // " gives "5:QM1  ".
  for (int i = 2; i < argc; ++i) out << std::string(argv[i]).size() << ':' << argv[i] << '\n';
  return 0;
}

// Writes to argv[1] whether descriptors argv[2] and argv[3] are open ("1"/"0").
YK_CHILD_ROLE(check_fds) {
  std::ofstream out(argv[1]);
  for (int i = 2; i < 4; ++i) out << (fcntl(std::atoi(argv[i]), F_GETFD) >= 0 ? '1' : '0');
  return 0;
}

YK_CHILD_ROLE(exit_with) { return std::atoi(argv[1]); }

YK_CHILD_ROLE(sleep_long) {
  sleep(60);
  return 0;
}

// With every descriptor in use, checks that the running process argv[1]
// (pid) argv[2] (start time) is not taken for ended or gone. Exit code 0
// when all holds, else the number of the first check that failed.
YK_CHILD_ROLE(watch_without_descriptors) {
  ProcessId watched{std::atoi(argv[1]), std::strtoull(argv[2], nullptr, 10)};
  // A low limit keeps the loop below short, and it binds only this process.
  struct rlimit limit {64, 64};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
  // The descriptors are left open on purpose: each takes a free slot until open fails.
  while (open("/dev/null", O_RDONLY) >= 0) {
  }
  // Any other error would mean that slots may still be free, and the checks below would prove
  // nothing.
  if (errno != EMFILE) return 11;
  if (yk::os::WaitForProcess(watched, 100) != ProcessWait::Timeout) return 1;
  if (!yk::os::IsAlive(watched)) return 2;
  // Results other than ESRCH pass here, but the test that starts this role expects the watched
  // process to be alive afterwards.
  if (yk::os::TerminateProcess(watched) == ESRCH) return 3;
  return 0;
}

// Builds the start of a role. The role sees its own arguments from argv[1] on, without the switch:
// Role("exit_with", {"7"}) runs exit_with with argv[1] "7".
ProcessStart Role(const std::string& role, std::vector<std::string> args = {}) {
  ProcessStart start;
  start.program = yk::os::ProgramPath();
  start.arguments = {start.program, "--yk-child=" + role};
  start.arguments.insert(start.arguments.end(), args.begin(), args.end());
  return start;
}

// A file that is missing or empty gives an empty string, so a role that wrote nothing shows up as
// a failed comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProcessTest : public yk::testing::InstallationTest {};

TEST_F(ProcessTest, ArgumentsArriveUnchangedAndTheWorkingDirectoryIsSet) {
  // Each of these would change if a shell or a split at blanks came between the caller and the
  // program.
  const std::vector<std::string> arguments = {
      "two words", "\"double quoted\"", "'single'", "", "back\\slash\\", "$HOME", "*", "a;b|c&d", "tab\there",
      "-dash",     "QM1  "};
  std::string out = home() + "/args";
  auto start = Role("record_args", {out});
  start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
  start.working_directory = home();
  ProcessId child;
  ASSERT_EQ(yk::os::StartProcess(start, &child), 0);
  EXPECT_TRUE(child);
  EXPECT_NE(child.start_time, 0u);
  ASSERT_EQ(yk::os::WaitForProcess(child, 30000), ProcessWait::Ended);

  std::string expected = home() + "\n";
  for (const auto& a : arguments) expected += std::to_string(a.size()) + ":" + a + "\n";
  EXPECT_EQ(ReadAll(out), expected);
}

TEST_F(ProcessTest, OnlyHandedOverDescriptorsReachTheProgram) {
  int passed[2];
  int kept[2];
  ASSERT_EQ(pipe(passed), 0);  // deliberately without close-on-exec
  ASSERT_EQ(pipe(kept), 0);
  std::string out = home() + "/fds";
  auto start = Role("check_fds", {out, std::to_string(passed[0]), std::to_string(kept[0])});
  // Both pipes could be inherited, so only this list makes the difference between them.
  start.pass_fds = {passed[0]};
  ProcessId child;
  ASSERT_EQ(yk::os::StartProcess(start, &child), 0);
  ASSERT_EQ(yk::os::WaitForProcess(child, 30000), ProcessWait::Ended);
  // "1" for the listed descriptor, which keeps its number in the new program, and "0" for the one
  // left out.
  EXPECT_EQ(ReadAll(out), "10");
  for (int fd : {passed[0], passed[1], kept[0], kept[1]}) close(fd);
}

TEST_F(ProcessTest, StartedProgramIsDetachedAndNotOurChild) {
  ProcessId child;
  ASSERT_EQ(yk::os::StartProcess(Role("sleep_long"), &child), 0);
  ASSERT_TRUE(yk::os::IsAlive(child));
  EXPECT_NE(getsid(child.pid), getsid(0));  // in a session of its own
  // waitpid knows only the caller's own children, so ECHILD shows that the program is not one of
  // them.
  EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // A timeout of 0 only looks at the state and returns.
  EXPECT_EQ(yk::os::WaitForProcess(child, 0), ProcessWait::Timeout);
  EXPECT_EQ(yk::os::WaitForProcess(child, 100), ProcessWait::Timeout);
  EXPECT_EQ(yk::os::TerminateProcess(child), 0);
  // A return of 0 from TerminateProcess does not say that the process is gone yet, so the end is
  // awaited before IsAlive is asked.
  EXPECT_EQ(yk::os::WaitForProcess(child, 10000), ProcessWait::Ended);
  EXPECT_FALSE(yk::os::IsAlive(child));
  EXPECT_EQ(yk::os::TerminateProcess(child), ESRCH);
}

TEST_F(ProcessTest, AProgramStartedAsOurChildGivesItsExitCode) {
  // 255 is the largest code that fits the eight bits of an exit status.
  for (int code : {0, 7, 255}) {
    SCOPED_TRACE(code);
    auto start = Role("exit_with", {std::to_string(code)});
    start.as_child = true;
    ProcessId child;
    ASSERT_EQ(yk::os::StartProcess(start, &child), 0);
    // -2 is neither a code used here nor the -1 that stands for an unknown code, so a value left
    // unwritten is noticed.
    int exit_code = -2;
    EXPECT_EQ(yk::os::WaitForProcess(child, 30000, &exit_code), ProcessWait::Ended);
    EXPECT_EQ(exit_code, code);
    EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), -1);  // reaped
  }

  auto start = Role("sleep_long");
  start.as_child = true;
  ProcessId child;
  ASSERT_EQ(yk::os::StartProcess(start, &child), 0);
  int exit_code = -2;
  EXPECT_EQ(yk::os::WaitForProcess(child, 50, &exit_code), ProcessWait::Timeout);
  EXPECT_EQ(yk::os::TerminateProcess(child), 0);
  EXPECT_EQ(yk::os::WaitForProcess(child, 10000, &exit_code), ProcessWait::Ended);
  // An end by signal reads as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(exit_code, 128 + SIGKILL);

  // A detached program's exit code is not ours to read.
  ASSERT_EQ(yk::os::StartProcess(Role("exit_with", {"3"}), &child), 0);
  EXPECT_EQ(yk::os::WaitForProcess(child, 30000, &exit_code), ProcessWait::Ended);
  // The variable still held 137 from the wait before, so the call itself must have written -1.
  EXPECT_EQ(exit_code, -1);
}

TEST_F(ProcessTest, StartFailuresAreReported) {
  // Starts out non-empty, so that the check after the first failure shows that StartProcess
  // cleared it.
  ProcessId child{1, 1};
  ProcessStart relative;
  relative.program = "bin/program";
  EXPECT_EQ(yk::os::StartProcess(relative, &child), EINVAL);
  EXPECT_FALSE(child);

  ProcessStart missing;
  missing.program = home() + "/no-such-program";
  EXPECT_EQ(yk::os::StartProcess(missing, &child), ENOENT);

  ProcessStart bad_directory = Role("sleep_long");
  bad_directory.working_directory = home() + "/no-such-directory";
  // The program itself exists here, so ENOENT comes from the directory.
  EXPECT_EQ(yk::os::StartProcess(bad_directory, &child), ENOENT);

  ProcessStart bad_fd = Role("sleep_long");
  bad_fd.pass_fds = {987};
  EXPECT_EQ(yk::os::StartProcess(bad_fd, &child), EBADF);

  missing.as_child = true;  // the failed child is reaped, not left as a zombie
  EXPECT_EQ(yk::os::StartProcess(missing, &child), ENOENT);
  // Asks for any child at all: a single one left unreaped would give 0 or its pid instead of -1.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessTest, AReusedProcessIdReadsAsAnotherProcess) {
  ProcessId self = yk::os::CurrentProcess();
  ASSERT_EQ(self.pid, getpid());
  EXPECT_TRUE(yk::os::IsAlive(self));
  EXPECT_EQ(yk::os::ProcessFromPid(getpid()), self);

  // The same pid with another start time is an earlier process that ended.
  ProcessId earlier{self.pid, self.start_time - 1};
  EXPECT_FALSE(yk::os::IsAlive(earlier));
  EXPECT_EQ(yk::os::WaitForProcess(earlier, 1000), ProcessWait::Ended);
  EXPECT_EQ(yk::os::TerminateProcess(earlier), ESRCH);  // and we are still here

  // An empty id must not reach kill as pid 0, which would address the caller's whole process
  // group.
  EXPECT_FALSE(yk::os::IsAlive(ProcessId{}));
  EXPECT_FALSE(yk::os::ProcessFromPid(0));
}

TEST_F(ProcessTest, AProcessThatEndedButIsNotReapedCountsAsEnded) {
  auto child = yk::testing::Child::StartRole("sleep_long");
  ProcessId id;
  // The id has to be taken while the process runs, since the checks below need its start time.
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return static_cast<bool>(id = yk::os::ProcessFromPid(child.pid())); }));
  // Until it is reaped, a killed child keeps its pid, so finding the pid is no proof of life.
  kill(child.pid(), SIGKILL);
  // Not reaped yet: a zombie.
  EXPECT_EQ(yk::os::WaitForProcess(id, 10000), ProcessWait::Ended);
  EXPECT_FALSE(yk::os::IsAlive(id));
}

TEST_F(ProcessTest, RunningOutOfDescriptorsDoesNotMakeAProcessLookEnded) {
  ProcessId watched;
  ASSERT_EQ(yk::os::StartProcess(Role("sleep_long"), &watched), 0);
  // The watcher is a separate process because using up the descriptors here would break the test
  // program itself.
  auto watcher = yk::testing::Child::StartRole(
      "watch_without_descriptors", {std::to_string(watched.pid), std::to_string(watched.start_time)});
  // A code of 1 to 3 names the check that failed; 10 and 11 mean that the descriptors could not be
  // used up.
  EXPECT_EQ(watcher.Wait(), 0);
  EXPECT_TRUE(yk::os::IsAlive(watched));
  EXPECT_EQ(yk::os::TerminateProcess(watched), 0);
  EXPECT_EQ(yk::os::WaitForProcess(watched, 30000), ProcessWait::Ended);
}

TEST(ProcessIdentity, ThreadIdsDifferPerThread) {
  int32_t main_tid = yk::os::CurrentTid();
  int32_t other = 0;
  // join comes before the read of `other`, so the thread's write is complete and visible.
  std::thread([&] { other = yk::os::CurrentTid(); }).join();
  // On Linux the main thread's id equals the process id.
  EXPECT_EQ(main_tid, getpid());
  EXPECT_NE(other, main_tid);
  EXPECT_NE(yk::os::ProgramPath().find("ykos_process_test"), std::string::npos);
}

}  // namespace
