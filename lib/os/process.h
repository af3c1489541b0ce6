// Processes: starting programs, telling whether a process still runs,
// waiting for and ending any process of the user.
//
// A process is named by ProcessId: its pid and the start time the kernel
// recorded for it. A pid that the system has given to a new process since
// does not match the start time, so a stale ProcessId reads as dead and is
// never signalled.
//
// Programs are started from an absolute path and an argument vector, never
// through a command line or a shell, so no argument can change what runs.
// The started process runs in a session of its own, with the caller's
// environment, default signal handling and no signal blocked, and inherits
// only descriptors 0, 1, 2 and those listed in ProcessStart::pass_fds. By default
// it is detached: not our child, reaped by the system, never our zombie.
// A caller that needs the exit code starts it as its child instead
// (ProcessStart::as_child) and must then collect it with WaitForProcess.
//
// All functions are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yk::os {

struct ProcessId {
  int32_t pid = 0;
  uint64_t start_time = 0;  // clock ticks after boot (/proc/<pid>/stat field 22)

  bool operator==(const ProcessId&) const = default;
  explicit operator bool() const { return pid > 0; }
};

// The calling process.
ProcessId CurrentProcess();
int32_t CurrentPid();
// The kernel thread id of the calling thread (gettid).
int32_t CurrentTid();
// Has `callback` run in the child of every later fork() of this process, in
// the thread that forked, before fork() returns there. The child of a
// multi-threaded process may do little before it execs: the callback keeps
// to closing descriptors, unmapping memory and plain stores.
void OnForkInChild(void (*callback)());
// Absolute path of the running program's executable.
const std::string& ProgramPath();

// Identifies a running process by pid (its start time read now); an empty
// ProcessId when no such process runs or /proc cannot be read.
ProcessId ProcessFromPid(int32_t pid);

// True while the process runs (a process that ended but is not yet reaped
// counts as ended). When the system cannot tell (no descriptor left to read
// /proc), a process is not taken for dead: the answer is true.
bool IsAlive(const ProcessId& process);

struct ProcessStart {
  std::string program;                 // absolute path of the executable
  std::vector<std::string> arguments;  // argv; empty means {program}
  std::string working_directory;       // empty: the caller's
  std::vector<int> pass_fds;           // descriptors handed over, same numbers
  // Standard input, output and error go to /dev/null instead of the
  // caller's: for a program that outlives its starter, which would otherwise
  // hold the starter's pipes open (a shell reading its output would wait).
  bool null_stdio = false;
  // With null_stdio: standard error stays the caller's, for a program that
  // reports its errors to whoever started it; its input and output still
  // go to /dev/null.
  bool keep_stderr = false;
  // Started as our child, so that WaitForProcess can give its exit code.
  // The caller must wait for it with an exit_code pointer, or it stays a
  // zombie of ours until we end.
  bool as_child = false;
};

// Starts the program. Returns 0 and fills `started`, or an errno value:
// EINVAL for a relative or empty program path, the exec's errno (ENOENT,
// EACCES, ...) when the program cannot run, or that of chdir.
int StartProcess(const ProcessStart& start, ProcessId* started);

enum class ProcessWait { Ended, Timeout, Failed };

// Waits until the process ends, at most `timeout_ms` (-1 forever, 0 poll).
// Works for any process, not only our children. A process that is already
// gone (or whose id was reused) counts as ended.
// With `exit_code` given, an ended process that is our child is reaped and
// its exit code stored (128 + signal number when a signal ended it); for
// any other process -1 is stored. Without it, nothing is reaped.
ProcessWait WaitForProcess(const ProcessId& process, int64_t timeout_ms, int* exit_code = nullptr);

// From now on a write to a pipe whose reader has gone fails with EPIPE
// instead of ending this process with SIGPIPE: for a program that writes to
// a standard error it inherited from whoever started it, who may be gone.
// Programs it starts with StartProcess begin with default signal handling.
void IgnoreBrokenPipes();

// Ends the process at once (SIGKILL). 0, ESRCH when it no longer runs, or
// another errno value (EPERM; EMFILE when its identity cannot be checked,
// in which case nothing is sent).
int TerminateProcess(const ProcessId& process);

// Asks the process to end (SIGTERM); same results as TerminateProcess.
int RequestProcessStop(const ProcessId& process);

}  // namespace yk::os
