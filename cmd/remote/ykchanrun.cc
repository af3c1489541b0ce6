// ykchanrun: the run-channel program (run_channel.h), running the channel
// library's initiating agent.
#include "cmd/remote/channel_program.h"
#include "cmd/remote/run_channel.h"
#include "lib/os/installation.h"
#include "lib/os/program_help.h"
#include "yk/ykmca.h"

// Passes the command line and the initiating agent's entry point to rrxYkchanrun, whose result
// becomes the exit code, once two early exits are ruled out.
int main(int argc, char** argv) {
  if (yk::os::PrintUsageIfAsked(argc, argv,
                                "usage: ykchanrun -c CHANNEL [-m QMGR]\n"
                                "Runs the initiating side of the channel CHANNEL of the queue manager QMGR\n"
                                "(blank: the default one) once.\n")) {
    return 0;
  }
  // Checked after the usage request, so asking for help still exits with 0 where the installation
  // would be refused.
  if (yk::os::RefuseUnusableInstallation("ykchanrun")) return yk::channel_program::kStartupFailureExitCode;
  return yk::channel_program::rrxYkchanrun(argc, argv, rriCallerEntry);
}
