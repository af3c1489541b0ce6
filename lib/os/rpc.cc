#include "lib/os/rpc.h"

#include <unistd.h>

namespace yk::os {

const char* RpcStatusText(RpcStatus) { return "not built yet"; }

RpcClient::~RpcClient() { Unbind(); }
RpcClient::RpcClient(RpcClient&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
RpcClient& RpcClient::operator=(RpcClient&& other) noexcept {
  if (this != &other) {
    Unbind();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}
RpcStatus RpcClient::Bind(std::string_view) { return RpcStatus::ServerUnavailable; }
bool RpcClient::IsServerListening() { return false; }
RpcStatus RpcClient::Call(uint32_t, std::span<const std::byte>, RpcReply*, std::span<const int>) {
  return RpcStatus::NotBound;
}
void RpcClient::Unbind() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

struct RpcServer::State {};
RpcServer::RpcServer(RpcInterface&) : state_(std::make_unique<State>()) {}
RpcServer::~RpcServer() = default;
RpcStatus RpcServer::Listen(std::string_view, int, int) { return RpcStatus::Failed; }
void RpcServer::StopListening() {}
void RpcServer::WaitUntilStopped() {}
int RpcServer::call_threads() const { return 0; }

}  // namespace yk::os
