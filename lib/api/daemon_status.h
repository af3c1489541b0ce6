// The daemon's state as the status buffer (CommBuffer) shows it, read so
// that a crash cannot fool the reader.
//
// The daemon sets DaemonPid and DaemonActive before it listens and the
// kernel sets QMgrActive while a queue manager runs; a daemon that is killed
// leaves all three set, and its process id may be another program's later.
// These readers therefore count the flags as set only while the process
// named by DaemonPid is alive and holds the installation's RPC endpoint.
// Thread-safe; each call reads the status buffer afresh, and only when it
// exists.
#pragma once

#include <cstdint>

namespace yk::api {

// DaemonPid when that process runs, else 0.
uint32_t ActiveDaemonPid();
// DaemonActive, counted only while the daemon process runs.
bool IsDaemonActive();
// QMgrActive, counted only while the daemon process runs.
bool IsQMgrActive();

}  // namespace yk::api
