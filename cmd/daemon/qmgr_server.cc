#include "cmd/daemon/qmgr_server.h"

#include <atomic>
#include <type_traits>

#include "cmd/daemon/kernel_calls.h"
#include "lib/api/qmgr_rpc_wire.h"
#include "lib/os/process.h"
#include "lib/os/user.h"

namespace yk::daemon {
namespace {

namespace rpc = qmgr_rpc;
using Bytes = std::vector<std::byte>;

// Reads a request that is exactly one fixed record.
template <typename Record>
bool Decode(const os::RpcRequest& request, Record* record) {
  return rpc::GetExact(request.bytes, record);
}

template <typename Record>
void Append(Bytes& reply, const Record& record) {
  rpc::WireWriter(reply).Put(record);
}

class QMgrSession : public os::RpcSession {
 public:
  // The peer's start time is read once, while it is connected, so that a
  // later process with a reused pid is never taken for it.
  QMgrSession(const os::RpcPeer& peer, os::RpcServer* server, QMgrRpcInterface::LifeCycle* life_cycle)
      : peer_(peer),
        peer_start_time_(os::ProcessFromPid(peer.pid).start_time),
        server_(server),
        life_cycle_(life_cycle) {}

  int32_t Call(const os::RpcRequest& request, Bytes& reply) override;

  void Rundown() override {
    if (const int32_t conn = conn_.exchange(0); conn != 0) kernel_calls::Rundown(conn);
  }

  void PeerGone() override {
    if (const int32_t conn = conn_.load(); conn != 0) kernel_calls::Gone(conn);
  }

 private:
  int32_t Connect(const os::RpcRequest& request, Bytes& reply);
  int32_t Disconnect(Bytes& reply);
  int32_t Get(const os::RpcRequest& request, Bytes& reply);
  template <typename Request>
  int32_t Put(const os::RpcRequest& request, Bytes& reply);
  int32_t Attributes(const os::RpcRequest& request, Bytes& reply);
  int32_t LifeCycle(const os::RpcRequest& request, Bytes& reply);

  // The calling process and the descriptor of its message-data section,
  // when one came with the call (smsMap keeps it when it maps it).
  shmem::SmsCaller Caller(const os::RpcRequest& request) const {
    return shmem::SmsCaller{peer_.pid, peer_start_time_,
                            request.descriptors.empty() ? nullptr : &request.descriptors[0]};
  }

  // True when the call names the caller's slot for `length` bytes of data,
  // this process must map that section again and no descriptor came: the
  // client is asked to call again with it (kWireSectionNeeded). A slot that
  // is not the caller's, or a length beyond its section, goes on to the
  // kernel, which refuses it.
  bool SectionNeeded(const os::RpcRequest& request, uint32_t slot, int32_t length) const {
    return slot != 0 && length > 0 && request.descriptors.empty() &&
           smsNeedsDescriptor(static_cast<uint32_t>(length), slot, Caller(request));
  }

  // True when the verb failed only because the mapping of the slot went
  // between SectionNeeded and the verb (another connection of the same
  // process named the slot and ran down): the verb did nothing, so the
  // client is asked to call again with the descriptor, as SectionNeeded
  // would have.
  bool LostMappingMeanwhile(const os::RpcRequest& request, uint32_t slot, int32_t length,
                            const rpc::Codes& codes) const {
    return codes.compCode == YKCC_FAILED && codes.reason == YKRC_STORAGE_NOT_AVAILABLE &&
           SectionNeeded(request, slot, length);
  }

  const os::RpcPeer peer_;
  const uint64_t peer_start_time_;
  os::RpcServer* const server_;
  QMgrRpcInterface::LifeCycle* const life_cycle_;
  // The kernel's connection id of this session; 0 = none. Written only by
  // its calls; read by PeerGone on the server's watcher thread as well.
  std::atomic<int32_t> conn_{0};
};

bool NeedsConnection(uint32_t procedure) {
  switch (procedure) {
    case rpc::kYKCONN:
    case rpc::kCreateQM:
    case rpc::kRemoveQM:
    case rpc::kStartQM:
    case rpc::kStopQM:
      return false;
    default:
      return true;
  }
}

// The reply of a connection-bound procedure called on a session without a
// connection: the codes the kernel gives a connection id it does not know.
void NoConnection(const os::RpcRequest& request, Bytes& reply) {
  const rpc::Codes codes{YKCC_FAILED, YKRC_HCONN_ERROR};
  switch (request.procedure) {
    case rpc::kYKCLOSE: {
      rpc::CloseRequest in{};
      Decode(request, &in);  // a failed close leaves the handle as it came
      Append(reply, rpc::CloseReply{in.hobj, codes});
      break;
    }
    case rpc::kYKDISC: Append(reply, rpc::DiscReply{0, codes}); break;
    case rpc::kCheckConnection: break;
    default:
      // Procedures whose replies carry records or arrays are refused as
      // malformed by the caller's decoding; a session without a connection
      // is a client that never connected, so it gets only the codes.
      Append(reply, codes);
  }
}

int32_t QMgrSession::Call(const os::RpcRequest& request, Bytes& reply) {
  const uint32_t procedure = request.procedure;
  if (procedure >= rpc::kProcedureCount) return rpc::kWireUnknownProcedure;
  if (NeedsConnection(procedure) && conn_ == 0) {
    NoConnection(request, reply);
    return rpc::kWireOk;
  }
  rpc::Codes codes{};
  switch (procedure) {
    case rpc::kYKBACK:
      if (!request.bytes.empty()) return rpc::kWireMalformed;
      kernel_calls::Back(conn_, &codes);
      Append(reply, codes);
      return rpc::kWireOk;
    case rpc::kYKCMIT:
      if (!request.bytes.empty()) return rpc::kWireMalformed;
      kernel_calls::Commit(conn_, &codes);
      Append(reply, codes);
      return rpc::kWireOk;
    case rpc::kYKCLOSE: {
      rpc::CloseRequest in;
      if (!Decode(request, &in)) return rpc::kWireMalformed;
      rpc::CloseReply out{in.hobj, {}};
      kernel_calls::Close(conn_, &out.hobj, in.options, &out.codes);
      Append(reply, out);
      return rpc::kWireOk;
    }
    case rpc::kYKCONN:
      return Connect(request, reply);
    case rpc::kYKDISC:
      if (!request.bytes.empty()) return rpc::kWireMalformed;
      return Disconnect(reply);
    case rpc::kYKGET:
      return Get(request, reply);
    case rpc::kYKOPEN: {
      rpc::OpenRequest in;
      if (!Decode(request, &in)) return rpc::kWireMalformed;
      rpc::OpenReply out{in.od, 0, {}};
      kernel_calls::Open(conn_, &out.od, in.options, &out.hobj, &out.codes);
      Append(reply, out);
      return rpc::kWireOk;
    }
    case rpc::kYKPUT:
      return Put<rpc::PutRequest>(request, reply);
    case rpc::kYKPUT1:
      return Put<rpc::Put1Request>(request, reply);
    case rpc::kYKINQ:
    case rpc::kYKSET:
    case rpc::kSPIInq1:
    case rpc::kSPISet1:
    case rpc::kSPIDefine:
      return Attributes(request, reply);
    case rpc::kCheckConnection:
      if (!request.bytes.empty()) return rpc::kWireMalformed;
      kernel_calls::CheckConnection(conn_);
      return rpc::kWireOk;
    case rpc::kSPIDelete: {
      rpc::SpiDeleteRequest in;
      if (!Decode(request, &in)) return rpc::kWireMalformed;
      kernel_calls::SpiDelete(conn_, &in.selector, in.purge, &codes);
      Append(reply, codes);
      return rpc::kWireOk;
    }
    case rpc::kSPIPurge: {
      rpc::SpiPurgeRequest in;
      if (!Decode(request, &in)) return rpc::kWireMalformed;
      kernel_calls::SpiPurge(conn_, &in.selector, &codes);
      Append(reply, codes);
      return rpc::kWireOk;
    }
    case rpc::kSPIPerf1: {
      rpc::SpiPerf1Request in;
      if (!Decode(request, &in)) return rpc::kWireMalformed;
      rpc::SpiPerf1Reply out{in.perf, {}};
      kernel_calls::SpiPerf1(conn_, &in.selector, &out.perf, &out.codes);
      Append(reply, out);
      return rpc::kWireOk;
    }
    case rpc::kSPIAdoptUser: {
      rpc::AdoptUserRequest in;
      if (!Decode(request, &in)) return rpc::kWireMalformed;
      kernel_calls::SpiAdoptUser(conn_, in, &codes);
      Append(reply, codes);
      return rpc::kWireOk;
    }
    default:
      return LifeCycle(request, reply);
  }
}

int32_t QMgrSession::Connect(const os::RpcRequest& request, Bytes& reply) {
  rpc::ConnRequest in;
  if (!Decode(request, &in)) return rpc::kWireMalformed;
  rpc::ConnReply out{};
  if (conn_ != 0) {
    // One session holds one connection; a second one could not be run down.
    out.codes = {YKCC_FAILED, YKRC_HCONN_ERROR};
  } else {
    // The kernel gets the user of the peer credentials, not the one the
    // client claims; a user without a name counts as unknown.
    const os::UserName user = os::UserNameOf(peer_.uid);
    rpc::SetConnectUserId(in.info, user.known ? user.text.c_str() : nullptr);
    int32_t conn = 0;
    kernel_calls::Connect(&in.info, in.qmgrName, &conn, &out.codes);
    if (out.codes.compCode != YKCC_FAILED && conn != 0) conn_ = conn;
  }
  out.connected = conn_ != 0 ? 1 : 0;
  Append(reply, out);
  return rpc::kWireOk;
}

int32_t QMgrSession::Disconnect(Bytes& reply) {
  rpc::DiscReply out{};
  int32_t conn = conn_;
  kernel_calls::Disconnect(&conn, &out.codes);
  if (conn == 0) conn_ = 0;
  out.connected = conn_ != 0 ? 1 : 0;
  Append(reply, out);
  return rpc::kWireOk;
}

int32_t QMgrSession::Get(const os::RpcRequest& request, Bytes& reply) {
  rpc::GetRequest in;
  if (!Decode(request, &in)) return rpc::kWireMalformed;
  if (SectionNeeded(request, in.slot, in.bufferLength)) return rpc::kWireSectionNeeded;
  rpc::GetReply out{in.md, in.gmo, 0, {}};
  kernel_calls::Get(conn_, in.hobj, &out.md, &out.gmo, in.bufferLength, in.slot, Caller(request),
                    &out.dataLength, &out.codes);
  if (LostMappingMeanwhile(request, in.slot, in.bufferLength, out.codes)) return rpc::kWireSectionNeeded;
  Append(reply, out);
  return rpc::kWireOk;
}

template <typename Request>
int32_t QMgrSession::Put(const os::RpcRequest& request, Bytes& reply) {
  Request in;
  if (!Decode(request, &in)) return rpc::kWireMalformed;
  if (SectionNeeded(request, in.slot, in.dataLength)) return rpc::kWireSectionNeeded;
  rpc::PutReply out{in.md, in.pmo, {}};
  if constexpr (std::is_same_v<Request, rpc::PutRequest>) {
    kernel_calls::Put(conn_, in.hobj, &out.md, &out.pmo, in.dataLength, in.slot, Caller(request), &out.codes);
  } else {
    kernel_calls::Put1(conn_, &in.od, &out.md, &out.pmo, in.dataLength, in.slot, Caller(request), &out.codes);
  }
  if (LostMappingMeanwhile(request, in.slot, in.dataLength, out.codes)) return rpc::kWireSectionNeeded;
  Append(reply, out);
  return rpc::kWireOk;
}

int32_t QMgrSession::Attributes(const os::RpcRequest& request, Bytes& reply) {
  rpc::WireReader reader(request.bytes);
  rpc::ReceivedAttrArrays arrays;
  rpc::Codes codes{};
  // Every attribute call answers with its codes, then the arrays it gives
  // back: integers and characters (inquire), attribute errors (the
  // administration calls' set and define), or nothing (set).
  const auto answer = [&](bool integers_and_characters, bool errors) -> int32_t {
    Append(reply, codes);
    rpc::WireWriter writer(reply);
    rpc::PutAttrOutputs(writer, arrays, integers_and_characters, errors);
    return rpc::kWireOk;
  };
  switch (request.procedure) {
    case rpc::kYKINQ:
    case rpc::kYKSET: {
      rpc::InqRequest in;  // the same layout as SetRequest
      static_assert(sizeof(rpc::InqRequest) == sizeof(rpc::SetRequest));
      if (!reader.Get(&in) || (in.counts.present & rpc::kErrorsPresent) ||
          !rpc::GetAttrArrays(reader, in.counts, &arrays)) {
        return rpc::kWireMalformed;
      }
      const rpc::AttrArrays view = arrays.View();
      const bool inquire = request.procedure == rpc::kYKINQ;
      if (inquire) {
        kernel_calls::Inquire(conn_, in.hobj, view, &codes);
      } else {
        kernel_calls::Set(conn_, in.hobj, view, &codes);
      }
      return answer(inquire, false);
    }
    case rpc::kSPIInq1: {
      rpc::SpiInq1Request in;
      if (!reader.Get(&in) || (in.counts.present & rpc::kErrorsPresent) ||
          !rpc::GetAttrArrays(reader, in.counts, &arrays)) {
        return rpc::kWireMalformed;
      }
      kernel_calls::SpiInq1(conn_, &in.selector, arrays.View(), &codes);
      return answer(true, false);
    }
    case rpc::kSPISet1: {
      rpc::SpiSet1Request in;
      if (!reader.Get(&in) || !rpc::GetAttrArrays(reader, in.counts, &arrays)) return rpc::kWireMalformed;
      kernel_calls::SpiSet1(conn_, &in.selector, in.force, arrays.View(), &codes);
      return answer(false, true);
    }
    default: {
      rpc::SpiDefineRequest in;
      if (!reader.Get(&in) || !rpc::GetAttrArrays(reader, in.counts, &arrays)) return rpc::kWireMalformed;
      kernel_calls::SpiDefine(conn_, in.replace, &in.selector, in.likeName, arrays.View(), &codes);
      return answer(false, true);
    }
  }
}

int32_t QMgrSession::LifeCycle(const os::RpcRequest& request, Bytes& reply) {
  rpc::Codes codes{};
  switch (request.procedure) {
    case rpc::kCreateQM: {
      rpc::CreateQMRequest in;
      if (!Decode(request, &in)) return rpc::kWireMalformed;
      kernel_calls::CreateQM(in, &codes);
      break;
    }
    case rpc::kRemoveQM: {
      rpc::QMNameRequest in;
      if (!Decode(request, &in)) return rpc::kWireMalformed;
      kernel_calls::RemoveQM(in.name, &codes);
      break;
    }
    case rpc::kStartQM: {
      rpc::QMNameRequest in;
      if (!Decode(request, &in)) return rpc::kWireMalformed;
      std::lock_guard life_cycle(life_cycle_->mutex);
      if (life_cycle_->stopped) {
        codes = {YKCC_FAILED, YKRC_Q_MGR_NOT_AVAILABLE};
      } else {
        kernel_calls::StartQM(in.name, &codes);
      }
      break;
    }
    default: {
      rpc::StopQMRequest in;
      if (!Decode(request, &in)) return rpc::kWireMalformed;
      // The stop ends the daemon whether or not a queue manager ran: once
      // the kernel has stopped, listening stops, the reply still goes out,
      // and the daemon's main thread clears its flags and exits.
      std::lock_guard life_cycle(life_cycle_->mutex);
      kernel_calls::StopQM(in.name, in.value, &codes);
      life_cycle_->stopped = true;
      if (server_ != nullptr) server_->StopListening();
      break;
    }
  }
  Append(reply, codes);
  return rpc::kWireOk;
}

}  // namespace

std::unique_ptr<os::RpcSession> QMgrRpcInterface::OpenSession(const os::RpcPeer& peer) {
  return std::make_unique<QMgrSession>(peer, server_, &life_cycle_);
}

}  // namespace yk::daemon
