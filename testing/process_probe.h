// Probes a test takes of its own process (the descriptors it holds open
// and the heap it has in use, so that a long run can show it leaks
// neither) and of a process it started (its arguments), and the exit code
// of a program that another program started detached.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yk::testing {

// The number of file descriptors the process has open.
int OpenDescriptorCount();
// Bytes of the heap in use by the process (allocated and not freed).
size_t HeapInUse();
// The contents of the file `file` of /proc/<pid>, read with plain calls:
// a process that ends while it is read makes the read fail (ESRCH), and
// the standard streams throw on that. Nothing when it cannot be opened or
// read.
std::optional<std::string> ReadProcFile(int32_t pid, const char* file);
// The argument vector of a running process, word for word (empty when it
// cannot be read).
std::vector<std::string> CommandLine(int32_t pid);

// Whether every thread of process `pid` is stopped, as SIGSTOP leaves it;
// false for a process that is gone. The kill() that sends SIGSTOP returns
// before the stop takes effect: one thread of the process has to take the
// signal first and then stop the others, and until they are scheduled they
// run on (a loaded machine makes that last). A test that needs the process
// stopped waits until this holds.
bool AllThreadsStopped(int32_t pid);

// What a process holds of the machine, from /proc.
struct Footprint {
  uint64_t resident_kib = 0;
  int threads = 0;
  int descriptors = 0;
};
Footprint FootprintOf(int32_t pid);

// The number the environment variable `name` holds (a test's seed or round
// count); `fallback` when it is unset or empty.
uint64_t NumberSetting(const char* name, uint64_t fallback);

// Makes this process the one that adopts the orphans of its descendants: a
// program one of them starts detached becomes this process's child once
// its starter let go of it, so its exit code can be collected. False when
// the system refused.
bool AdoptOrphans();
// The exit code of an adopted process (128 + signal number when a signal
// ended it), once it has ended; -1 when it did not end within `timeout` or
// is not this process's child.
int AdoptedExitCode(int32_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace yk::testing
