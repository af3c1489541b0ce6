// The server side of the queue manager's RPC interface: one session per
// client connection, each procedure decoded from its wire record
// (lib/api/qmgr_rpc_wire.h) and run by the kernel export of the same name.
//
// What the server trusts: nothing from the wire names a connection. A
// session holds the kernel connection id that its own connect procedure
// obtained, passes it to every verb, and gives it up in its rundown (the
// client ended, died or unbound without disconnecting): the kernel backs out
// its unit of work and frees the entry. A session without a connection gets
// 2/2018 from every connection-bound procedure. The connection's user id is
// the calling process's own user (peer credentials), not the client's
// claim. Message data is used only through a slot that belongs to the
// calling process (its pid, checked by smsMap) and within the slot's size.
// Malformed requests (wrong lengths, counts that do not match the bytes)
// are refused before anything is allocated for them.
//
// spiStopQM also stops the server's listening, which lets the daemon's main
// thread clear its flags and exit. A daemon serves one start: the start and
// stop procedures run one at a time, and a start that comes after a stop
// (one that waited behind it, or reached a session before listening ended)
// is refused with 2/2059 instead of starting a queue manager in a daemon
// that is about to exit.
#pragma once

#include <memory>
#include <mutex>

#include "lib/os/rpc.h"

namespace yk::daemon {

class QMgrRpcInterface : public os::RpcInterface {
 public:
  // `server` is told to stop listening by the stop procedure; it must
  // outlive every session.
  void set_server(os::RpcServer* server) { server_ = server; }

  std::unique_ptr<os::RpcSession> OpenSession(const os::RpcPeer& peer) override;

  // What the start and stop procedures of every session share.
  struct LifeCycle {
    std::mutex mutex;      // held by each start and stop
    bool stopped = false;  // a stop has run: no further start
  };

 private:
  os::RpcServer* server_ = nullptr;
  LifeCycle life_cycle_;
};

}  // namespace yk::daemon
