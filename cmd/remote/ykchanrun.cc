// ykchanrun: the run-channel program (run_channel.h), running the channel
// library's initiating agent.
#include "cmd/remote/run_channel.h"
#include "yk/ykmca.h"

int main(int argc, char** argv) {
  return yk::channel_program::rrxYkchanrun(argc, argv, rriCallerEntry);
}
