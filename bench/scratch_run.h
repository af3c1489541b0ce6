// A benchmark run that leaves nothing behind, however it ends.
//
// SuperviseRun, called first in a benchmark's main(), splits the process:
// the benchmark goes on in a child whose temporary directory (TMPDIR) is a
// fresh owner-only folder of this run, so that its scratch installations
// (scratch_installation.h) and temporary files all land inside it; the
// parent stays behind as the run's supervisor. It adopts the orphans of the
// child's descendants (a daemon that detached itself too) and waits. When
// the child ends, or when SIGINT or SIGTERM reaches the supervisor, it
// kills the child and every process still descending from it, removes the
// folder together with the shared objects of the installations in it, and
// ends with the child's exit code (128 + the signal's number after a
// signal).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yk::bench {

// The start of a benchmark's main(): prints `usage` on standard output and
// returns true (main then returns 0) when the first argument asks for
// help; otherwise SuperviseRun(name) and false.
bool StartRun(int argc, char** argv, const std::string& name, const char* usage);

// Returns in the child only; the supervisor ends the process itself. Must
// run before any thread starts. The run's folder is
// "<temporary directory>/ykb-XXXXXX"; `name` names the program in messages.
// A supervisor that cannot be set up ends the program with 1 and a line on
// standard error.
void SuperviseRun(const std::string& name);

// The processes descending from `pid` (children, their children, ...) that
// run now, read from /proc.
std::vector<int32_t> DescendantsOf(int32_t pid);

}  // namespace yk::bench
