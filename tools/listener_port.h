// The port a running TCP listener program listens on, asked through its
// job pipe, for those that start a listener on a port the system chooses
// (port 0) and must tell a partner where to connect: the channel tests and
// the channel benchmark.
#pragma once

#include <cstdint>

namespace yk::qmsetup {

// Asks the listener program `listener_pid` of the current installation for
// its settings (job-pipe request 3) and gives the port they hold; 0 when
// the pipe cannot be opened, the listener does not answer in time (another
// client holds its pipe), the listener answers with an error, or the
// port is not known yet (ask again then): until the listener has read its
// command line the settings hold -1, and until its socket is bound the 0
// it was given.
uint16_t ListenerPort(uint32_t listener_pid);

}  // namespace yk::qmsetup
