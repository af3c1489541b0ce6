// The listener library's state in the listener process (internal).
#pragma once

#include <cstdint>
#include <vector>

#include "lib/os/process.h"
#include "yk/ykcomms.h"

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
  // Responders started that do not yet hold their socket and own their
  // channel window, with the time each was started (monotonic
  // milliseconds): the listener accepts on meanwhile and looks at them
  // beside its accepts. They count against the cap as well.
  struct Starting {
    uint32_t pid = 0;
    yk::os::ProcessId process;
    uint64_t started_ms = 0;
  };
  std::vector<Starting> starting;
  // Connections accepted that have not yet sent their whole first segment,
  // oldest first, with the time each was accepted and the bytes it must
  // have sent before it is looked at again (1 until it sent any). Until its
  // first segment is whole a connection has named no channel: it gets no
  // responder and no place under the cap, so a crowd of silent or slow ones
  // delays a channel at most by their limit.
  struct Unspoken {
    int32_t socket = -1;
    uint64_t accepted_ms = 0;
    uint32_t awaited = 1;
  };
  std::vector<Unspoken> unspoken;
};

// Looks at the responders still starting: a ready one joins `responders`,
// an ended one is forgotten, and one not ready within its time (a minute)
// is ended and reported into `conv` (shown at once). Listener thread.
void CheckStartingResponders(ccxConv* conv);

// The one state of the process.
ListenerState& State();

}  // namespace yk::comms
