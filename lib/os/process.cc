#include "lib/os/process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace yk::os {

ProcessId CurrentProcess() { return ProcessId{CurrentPid(), 0}; }
int32_t CurrentPid() { return getpid(); }
int32_t CurrentTid() { return static_cast<int32_t>(syscall(SYS_gettid)); }
const std::string& ProgramPath() { static std::string p; return p; }
ProcessId ProcessFromPid(int32_t) { return {}; }
bool IsAlive(const ProcessId&) { return false; }
int StartProcess(const ProcessStart&, ProcessId*) { return ENOSYS; }
ProcessWait WaitForProcess(const ProcessId&, int64_t) { return ProcessWait::Failed; }
int TerminateProcess(const ProcessId&) { return ENOSYS; }
int RequestProcessStop(const ProcessId&) { return ENOSYS; }

}  // namespace yk::os
