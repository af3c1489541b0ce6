// The processes of a test's installation, for tests that check that a
// program they interrupted or ran leaves nothing running.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace yk::testing {

// The other processes that run now for the installation at `home`: those
// whose environment (as they were started) names it, or an installation
// inside it, as YKHOME. A process caught in the middle of an exec, whose
// environment cannot be told for that moment, is looked at again until it
// can.
std::vector<pid_t> InstallationProcesses(const std::string& home);

// Kills (SIGKILL) every process of InstallationProcesses(home), in up to
// five rounds until a look finds none (one may start another while it is
// killed), and waits until they run no more: what a machine failure
// leaves of them.
void KillInstallationProcesses(const std::string& home);

}  // namespace yk::testing
