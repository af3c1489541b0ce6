// The round trip of the platform's local RPC to the daemon of the current
// installation, the floor of every figure that makes one call per verb: an
// empty call (a session without a connection, so no kernel work) repeated
// on one connection, over the socket or through a shared call area.
#pragma once

#include <chrono>

#include "lib/api/qmgr_rpc_wire.h"
#include "lib/os/rpc.h"

namespace yk::bench {

// Round trips per second over `seconds`; 0 when the daemon's endpoint
// cannot be bound, the area cannot be attached (`shared_area`) or a call
// fails.
inline double RpcRoundTripRate(double seconds, bool shared_area = false) {
  os::RpcClient client;
  if (client.Bind(qmgr_rpc::kEndpoint) != os::RpcStatus::Ok) return 0;
  if (shared_area && !client.AttachCallArea()) return 0;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  os::RpcReply reply;
  long calls = 0;
  double elapsed = 0;
  do {
    for (int i = 0; i < 64; ++i) {
      if (client.Call(qmgr_rpc::kCheckConnection, {}, &reply) != os::RpcStatus::Ok) return 0;
    }
    calls += 64;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return calls / elapsed;
}

}  // namespace yk::bench
