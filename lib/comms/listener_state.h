// The listener library's state in the listener process (internal).
#pragma once

#include <cstdint>
#include <vector>

#include "lib/os/process.h"

namespace yk::comms {

struct ListenerState {
  // The socket layer was started (done once; nothing to do on this system).
  bool sockets_started = false;
  // Set only once the listening socket was created, bound and put into
  // listen mode; cleared when it is closed. Later listens reuse it.
  bool listen_socket_created = false;
  // The responders this listener started that may still run, and the most
  // that may run at once (CHANNELS MAXCHANNELS, read at the first hand-over;
  // 0 until then).
  std::vector<yk::os::ProcessId> responders;
  int32_t max_responders = 0;
};

// The one state of the process.
ListenerState& State();

}  // namespace yk::comms
