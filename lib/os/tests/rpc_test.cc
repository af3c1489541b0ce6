#include "lib/os/rpc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/os/installation.h"
#include "lib/os/local_socket.h"
#include "lib/os/process.h"
#include "lib/os/rpc_area_groups.h"
#include "lib/os/rpc_call_area.h"
#include "lib/os/section.h"
#include "lib/os/thread.h"
#include "testing/yk_testing.h"

namespace {

using yk::os::RpcClient;
using yk::os::RpcInterface;
using yk::os::RpcPeer;
using yk::os::RpcReply;
using yk::os::RpcRequest;
using yk::os::RpcServer;
using yk::os::RpcSession;
using yk::os::RpcStatus;
using yk::testing::Child;
using yk::testing::WaitUntil;

constexpr char kEndpoint[] = "YarkonService";

enum Procedure : uint32_t {
  kEcho = 1,       // reply = request, status = its length
  kStore = 2,      // keeps 4 bytes in the session
  kLoad = 3,       // replies with the kept 4 bytes (0 when none)
  kReadFd = 4,     // replies with up to 64 bytes read from the call's descriptor
  kBlock = 5,      // waits for a permit of the test
  kStop = 6,       // stops the server's listening and still replies "bye"
  kKeepFd = 7,     // takes the call's descriptor into the session
  kReadKept = 8,   // replies with up to 64 bytes read from the kept descriptor
  kThrow = 9,      // throws
  kAwaitGone = 10, // waits until the session hears that its client has gone
  kPause = 11,     // sleeps the milliseconds the 4 request bytes give, or with
                   // kPauseBlocks waits for a permit as kBlock; replies with the request
  kBlockedNow = 12,  // status = the calls held at the gate or awaiting a post now
  kAwaitPost = 13,   // waits for a post of another call (kPost), first saying
                     // so (RpcCallWaits) when its request byte is 1
  kPost = 14,        // lets one kAwaitPost go on
};

// kPause's request that makes it wait at the gate.
constexpr uint32_t kPauseBlocks = 0xFFFFFFFFu;

std::span<const std::byte> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

std::string Text(const RpcReply& reply) {
  auto bytes = reply.bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void AppendRead(int fd, std::vector<std::byte>& reply) {
  char buffer[64];
  ssize_t n = pread(fd, buffer, sizeof buffer, 0);
  if (n > 0) reply.insert(reply.end(), reinterpret_cast<std::byte*>(buffer), reinterpret_cast<std::byte*>(buffer + n));
}

// A small server interface that counts sessions and rundowns and lets a test
// hold calls at a gate.
class TestInterface : public RpcInterface {
 public:
  std::atomic<int> opened{0};
  std::atomic<int> rundowns{0};
  std::atomic<int> blocked_now{0};
  std::atomic<int> blocked_most{0};
  std::atomic<int> blocked_total{0};
  std::atomic<int> awaiting_gone{0};
  std::atomic<int> peers_gone{0};
  std::atomic<int> awaiting_post{0};
  std::atomic<bool> caller_gone_seen{false};  // RpcCallerGone inside the call, once told
  RpcServer* server = nullptr;

  void Permit(int n) {
    std::lock_guard<std::mutex> guard(lock_);
    permits_ += n;
    gate_.notify_all();
  }

  std::unique_ptr<RpcSession> OpenSession(const RpcPeer&) override {
    ++opened;
    return std::make_unique<Session>(this);
  }

 private:
  class Session : public RpcSession {
   public:
    explicit Session(TestInterface* owner) : owner_(owner) {}
    ~Session() override {
      if (kept_ >= 0) close(kept_);
    }
    int32_t Call(const RpcRequest& request, std::vector<std::byte>& reply) override {
      switch (request.procedure) {
        case kEcho:
          reply.assign(request.bytes.begin(), request.bytes.end());
          return static_cast<int32_t>(request.bytes.size());
        case kStore:
          if (request.bytes.size() != 4) return -1;
          std::memcpy(&value_, request.bytes.data(), 4);
          return 0;
        case kLoad:
          reply.resize(4);
          std::memcpy(reply.data(), &value_, 4);
          return 0;
        case kReadFd:
          if (request.descriptors.size() != 1) return -1;
          AppendRead(request.descriptors[0], reply);
          return 0;
        case kBlock:
          owner_->Block();
          return 0;
        case kPause: {
          uint32_t milliseconds = 0;
          if (request.bytes.size() < 4) return -1;
          std::memcpy(&milliseconds, request.bytes.data(), 4);
          if (milliseconds == kPauseBlocks) {
            owner_->Block();
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
          }
          reply.assign(request.bytes.begin(), request.bytes.end());
          return 0;
        }
        case kBlockedNow:
          return owner_->blocked_now + owner_->awaiting_post;
        case kAwaitPost:
          if (request.bytes.size() == 1 && request.bytes[0] == std::byte{1}) yk::os::RpcCallWaits();
          owner_->AwaitPost();
          return 0;
        case kPost:
          owner_->Post();
          return 0;
        case kStop:
          owner_->server->StopListening();
          for (char c : std::string_view("bye")) reply.push_back(static_cast<std::byte>(c));
          return 0;
        case kKeepFd:
          if (request.descriptors.size() != 1) return -1;
          kept_ = request.descriptors[0];
          request.descriptors[0] = -1;
          return 0;
        case kReadKept:
          if (kept_ < 0) return -1;
          AppendRead(kept_, reply);
          return 0;
        case kThrow:
          throw std::runtime_error("call failed");
        case kAwaitGone:
          ++owner_->awaiting_gone;
          if (yk::os::RpcCallerGone()) return -1;  // the client is still there
          owner_->AwaitGone(gone_);
          owner_->caller_gone_seen = yk::os::RpcCallerGone();
          return 0;
      }
      return -2;
    }
    void Rundown() override { ++owner_->rundowns; }
    void PeerGone() override {
      ++owner_->peers_gone;
      owner_->MarkGone(gone_);
    }

   private:
    TestInterface* owner_;
    int32_t value_ = 0;
    int kept_ = -1;
    bool gone_ = false;  // under owner_->lock_
  };

  void MarkGone(bool& gone) {
    std::lock_guard<std::mutex> guard(lock_);
    gone = true;
    gate_.notify_all();
  }
  // Until the session's client has gone, or the test ends.
  void AwaitGone(const bool& gone) {
    std::unique_lock<std::mutex> guard(lock_);
    gate_.wait(guard, [&] { return gone || permits_ >= 1000; });
  }

  void AwaitPost() {
    ++awaiting_post;
    std::unique_lock<std::mutex> guard(lock_);
    gate_.wait(guard, [&] { return posts_ > 0 || permits_ >= 1000; });
    if (posts_ > 0) --posts_;
    --awaiting_post;
  }
  void Post() {
    std::lock_guard<std::mutex> guard(lock_);
    ++posts_;
    gate_.notify_all();
  }

  void Block() {
    int now = ++blocked_now;
    ++blocked_total;
    for (int most = blocked_most; now > most && !blocked_most.compare_exchange_weak(most, now);) {
    }
    std::unique_lock<std::mutex> guard(lock_);
    gate_.wait(guard, [&] { return permits_ > 0; });
    --permits_;
    --blocked_now;
  }

  std::mutex lock_;
  std::condition_variable gate_;
  int permits_ = 0;
  int posts_ = 0;
};

class Rpc : public yk::testing::InstallationTest {
 protected:
  void StartServer() {
    server_ = std::make_unique<RpcServer>(interface_);
    interface_.server = server_.get();
    ASSERT_EQ(server_->Listen(kEndpoint), RpcStatus::Ok);
  }
  void TearDown() override {
    interface_.Permit(1000);
    server_.reset();
    yk::testing::InstallationTest::TearDown();
  }

  TestInterface interface_;
  std::unique_ptr<RpcServer> server_;
};

// ---------------------------------------------------------------- calls

// Binds `client`, with a shared call area when `area` (false when the
// server does not serve it). The tests of the area want it whatever the
// environment of the run says (YK_CALL_SOCKET=1 runs every other test on
// the socket).
bool BindOn(RpcClient& client, bool area) {
  if (area) unsetenv("YK_CALL_SOCKET");
  return client.Bind(kEndpoint) == RpcStatus::Ok && (!area || client.AttachCallArea());
}

int EchoClient(bool area) {
  RpcClient client;
  if (!BindOn(client, area)) return 10;
  if (!client.IsServerListening()) return 11;
  RpcReply reply;  // reused across calls, as a client would
  for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{4097}, yk::os::kCallAreaRequestBytes,
                      yk::os::kCallAreaRequestBytes + 1, yk::os::kCallAreaReplyBytes + 1, size_t{1} << 20,
                      yk::os::kRpcMaxMessageBytes, size_t{3}}) {
    std::string request(size, '\0');
    for (size_t i = 0; i < size; ++i) request[i] = static_cast<char>('a' + i % 23);
    if (client.Call(kEcho, Bytes(request), &reply) != RpcStatus::Ok) return 12;
    if (reply.status != static_cast<int32_t>(size) || Text(reply) != request) return 13;
  }
  // Too long for the protocol: refused before anything is sent.
  std::string huge(yk::os::kRpcMaxMessageBytes + 1, 'x');
  if (client.Call(kEcho, Bytes(huge), &reply) != RpcStatus::TooLarge) return 14;
  if (client.Call(kEcho, Bytes("still bound"), &reply) != RpcStatus::Ok || Text(reply) != "still bound") return 15;
  return 0;
}

YK_CHILD_ROLE(rpc_echo_client) { return EchoClient(false); }
// Requests and replies up to the area's size go through it, longer ones
// over the socket.
YK_CHILD_ROLE(rpc_echo_client_area) { return EchoClient(true); }

TEST_F(Rpc, ACallFromAnotherProcessEchoesRequestsOfEverySizeUpToTheLimit) {
  StartServer();
  EXPECT_EQ(Child::StartRole("rpc_echo_client").Wait(), 0);
  EXPECT_EQ(Child::StartRole("rpc_echo_client_area").Wait(), 0);
}

TEST_F(Rpc, EachConnectionHasItsOwnSession) {
  StartServer();
  RpcClient first, second;
  ASSERT_EQ(first.Bind(kEndpoint), RpcStatus::Ok);
  ASSERT_EQ(second.Bind(kEndpoint), RpcStatus::Ok);
  RpcReply reply;
  int32_t value = 0x1234;
  ASSERT_EQ(first.Call(kStore, std::as_bytes(std::span(&value, 1)), &reply), RpcStatus::Ok);
  ASSERT_EQ(second.Call(kLoad, {}, &reply), RpcStatus::Ok);
  int32_t seen;
  std::memcpy(&seen, reply.bytes().data(), 4);
  EXPECT_EQ(seen, 0);
  ASSERT_EQ(first.Call(kLoad, {}, &reply), RpcStatus::Ok);
  std::memcpy(&seen, reply.bytes().data(), 4);
  EXPECT_EQ(seen, 0x1234);
  EXPECT_EQ(interface_.opened, 2);
  first.Unbind();
  EXPECT_TRUE(WaitUntil([&] { return interface_.rundowns == 1; }));
}

TEST_F(Rpc, ACallThatThrowsEndsOnlyItsOwnConnection) {
  StartServer();
  RpcClient failing, other;
  ASSERT_EQ(failing.Bind(kEndpoint), RpcStatus::Ok);
  ASSERT_EQ(other.Bind(kEndpoint), RpcStatus::Ok);
  RpcReply reply;
  EXPECT_EQ(failing.Call(kThrow, {}, &reply), RpcStatus::ConnectionLost);
  EXPECT_FALSE(failing.is_bound());
  EXPECT_TRUE(WaitUntil([&] { return interface_.rundowns == 1; }));
  EXPECT_EQ(other.Call(kEcho, Bytes("on"), &reply), RpcStatus::Ok);
  EXPECT_EQ(Text(reply), "on");
}

TEST_F(Rpc, BindWithoutServerFailsAndCallWithoutBindingIsRefused) {
  RpcClient client;
  EXPECT_EQ(client.Bind(kEndpoint), RpcStatus::ServerUnavailable);
  RpcReply reply;
  EXPECT_EQ(client.Call(kEcho, {}, &reply), RpcStatus::NotBound);
  EXPECT_FALSE(client.IsServerListening());
}

// ---------------------------------------------------------------- rundown

int StoreAndHang(bool area) {
  RpcClient client;
  if (!BindOn(client, area)) return 10;
  RpcReply reply;
  int32_t value = 7;
  if (client.Call(kStore, std::as_bytes(std::span(&value, 1)), &reply) != RpcStatus::Ok) return 11;
  pause();
  return 0;
}
YK_CHILD_ROLE(rpc_store_and_hang) { return StoreAndHang(false); }
YK_CHILD_ROLE(rpc_store_and_hang_area) { return StoreAndHang(true); }

TEST_F(Rpc, RundownRunsWhenTheClientIsKilled) {
  StartServer();
  int expected = 0;
  for (const char* role : {"rpc_store_and_hang", "rpc_store_and_hang_area"}) {
    auto child = Child::StartRole(role);
    ASSERT_TRUE(WaitUntil([&] { return interface_.opened == expected + 1; })) << role;
    EXPECT_EQ(interface_.rundowns, expected) << role;
    child.Kill(SIGKILL);
    child.Wait();
    EXPECT_TRUE(WaitUntil([&] { return interface_.rundowns == expected + 1; })) << role;
    ++expected;
  }
}

int AwaitGone(bool area) {
  RpcClient client;
  if (!BindOn(client, area)) return 10;
  RpcReply reply;
  client.Call(kAwaitGone, {}, &reply);
  return 11;  // killed before the call returns
}
YK_CHILD_ROLE(rpc_await_gone) { return AwaitGone(false); }
YK_CHILD_ROLE(rpc_await_gone_area) { return AwaitGone(true); }

// A client that dies while its call runs is noticed at once, while the
// call still runs: the session is told and the call can see it, whichever
// way the call came.
class RpcBothPaths : public Rpc, public ::testing::WithParamInterface<bool> {
 protected:
  std::string Role(const std::string& role) const { return GetParam() ? role + "_area" : role; }
};
INSTANTIATE_TEST_SUITE_P(Paths, RpcBothPaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "SharedArea" : "Socket");
                         });

TEST_P(RpcBothPaths, AClientThatDiesDuringACallIsNoticedWhileTheCallRuns) {
  StartServer();
  auto child = Child::StartRole(Role("rpc_await_gone"));
  ASSERT_TRUE(WaitUntil([&] { return interface_.awaiting_gone == 1; }));
  EXPECT_EQ(interface_.peers_gone, 0);
  child.Kill(SIGKILL);
  child.Wait();
  EXPECT_TRUE(WaitUntil([&] { return interface_.peers_gone == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return interface_.rundowns == 1; }));
  EXPECT_TRUE(interface_.caller_gone_seen);
  // Other calls are not told anything.
  RpcClient client;
  ASSERT_EQ(client.Bind(kEndpoint), RpcStatus::Ok);
  RpcReply reply;
  EXPECT_EQ(client.Call(kEcho, Bytes("x"), &reply), RpcStatus::Ok);
  EXPECT_EQ(interface_.peers_gone, 1);
  EXPECT_FALSE(yk::os::RpcCallerGone());  // not a call thread
}

TEST_F(Rpc, DestroyingTheServerRunsDownTheSessionsLeft) {
  StartServer();
  RpcClient client;
  ASSERT_EQ(client.Bind(kEndpoint), RpcStatus::Ok);
  ASSERT_TRUE(client.IsServerListening());
  server_.reset();
  EXPECT_EQ(interface_.rundowns, 1);
  RpcReply reply;
  EXPECT_EQ(client.Call(kEcho, {}, &reply), RpcStatus::ConnectionLost);
}

// ---------------------------------------------------------------- call threads

TEST_F(Rpc, TheSixtySixthConcurrentCallWaitsForACallThread) {
  StartServer();
  EXPECT_EQ(server_->call_threads(), yk::os::kRpcMinCallThreads);
  constexpr int kCalls = yk::os::kRpcMaxCallThreads + 1;
  std::atomic<int> done{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&] {
      RpcClient client;
      RpcReply reply;
      if (client.Bind(kEndpoint) == RpcStatus::Ok && client.Call(kBlock, {}, &reply) == RpcStatus::Ok) ++done;
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return interface_.blocked_now == yk::os::kRpcMaxCallThreads; },
                        std::chrono::seconds(60)));
  // Give the last call every chance to start, then show that it has not.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(interface_.blocked_total, yk::os::kRpcMaxCallThreads);
  EXPECT_EQ(server_->call_threads(), yk::os::kRpcMaxCallThreads);
  interface_.Permit(1);
  EXPECT_TRUE(WaitUntil([&] { return interface_.blocked_total == kCalls; }, std::chrono::seconds(60)));
  interface_.Permit(kCalls);
  for (auto& t : callers) t.join();
  EXPECT_EQ(done, kCalls);
  EXPECT_EQ(interface_.blocked_most, yk::os::kRpcMaxCallThreads);
  EXPECT_EQ(server_->call_threads(), yk::os::kRpcMaxCallThreads);
}

// Clients that send half a request header and stop hold no call thread: a
// server with a single call thread still serves a well-formed client, and
// the stalled requests are served once they are complete.
TEST_F(Rpc, ClientsThatStallInsideARequestHoldNoCallThread) {
  server_ = std::make_unique<RpcServer>(interface_);
  interface_.server = server_.get();
  ASSERT_EQ(server_->Listen(kEndpoint, 1, 1), RpcStatus::Ok);
  const uint32_t header[4] = {0, kEcho, 0, 0};  // an empty echo
  std::vector<yk::os::UniqueDescriptor> stalled(3);
  for (auto& socket : stalled) {
    ASSERT_EQ(yk::os::ConnectLocal(yk::os::LocalSocketPath("rpc", kEndpoint), false, &socket), 0);
    ASSERT_EQ(yk::os::SendAll(socket.get(), header, 8), 0);
  }
  EXPECT_EQ(Child::StartRole("rpc_echo_client").Wait(std::chrono::seconds(120)), 0);
  for (auto& socket : stalled) {
    ASSERT_EQ(yk::os::SendAll(socket.get(), header + 2, 8), 0);
    uint32_t reply[2] = {1, 1};
    ASSERT_EQ(yk::os::ReceiveExact(socket.get(), reply, sizeof reply), 0);
    EXPECT_EQ(reply[0], 0u);  // no bytes
    EXPECT_EQ(reply[1], 0u);  // status: the length echoed
  }
}

// ---------------------------------------------------------------- the endpoint

TEST_F(Rpc, TheEndpointIsOwnerOnlyWhateverTheUmask) {
  const mode_t old = umask(0);
  StartServer();
  umask(old);
  struct stat status {};
  ASSERT_EQ(stat(yk::os::LocalSocketPath("rpc", kEndpoint).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Keeps the inherited descriptor argv[1] open for a while, as the last
// threads of a killed server keep its endpoint's lock.
YK_CHILD_ROLE(rpc_lingering_lock) {
  yk::os::SleepMilliseconds(1500);
  return argc > 1 ? 0 : 1;
}

// Takes the endpoint, hands its lock to a process that lingers, and ends.
YK_CHILD_ROLE(rpc_dying_owner) {
  yk::os::LocalListener listener;
  if (yk::os::ListenLocal(yk::os::LocalSocketPath("rpc", kEndpoint), 4, &listener) != 0) return 10;
  const int lock = listener.lock.get();
  yk::os::ProcessId heir;
  if (yk::os::StartProcess({yk::os::ProgramPath(), {"rpc_test", "--yk-child=rpc_lingering_lock",
                                                    std::to_string(lock)}, "", {lock}},
                           &heir) != 0)
    return 11;
  return 0;
}

TEST_F(Rpc, AServerWaitsForTheEndpointOfAnOwnerThatHasEnded) {
  ASSERT_EQ(Child::StartRole("rpc_dying_owner").Wait(), 0);
  StartServer();
  RpcClient client;
  ASSERT_EQ(client.Bind(kEndpoint), RpcStatus::Ok);
  EXPECT_TRUE(client.IsServerListening());
}

YK_CHILD_ROLE(rpc_server) {
  TestInterface interface;
  RpcServer server(interface);
  interface.server = &server;
  if (server.Listen(kEndpoint) != RpcStatus::Ok) return 10;
  server.WaitUntilStopped();
  return 0;
}

TEST_F(Rpc, ASecondServerIsRefusedAndAKilledServersEndpointCanBeTaken) {
  auto child = Child::StartRole("rpc_server");
  RpcClient probe;
  ASSERT_TRUE(WaitUntil([&] { return probe.Bind(kEndpoint) == RpcStatus::Ok && probe.IsServerListening(); }));

  TestInterface interface;
  {
    RpcServer second(interface);
    EXPECT_EQ(second.Listen(kEndpoint), RpcStatus::EndpointInUse);
  }
  ASSERT_TRUE(probe.IsServerListening());  // the refused server did not disturb the first

  child.Kill(SIGKILL);
  child.Wait();
  EXPECT_FALSE(probe.IsServerListening());
  RpcServer third(interface);
  ASSERT_EQ(third.Listen(kEndpoint), RpcStatus::Ok);
  RpcClient client;
  ASSERT_EQ(client.Bind(kEndpoint), RpcStatus::Ok);
  RpcReply reply;
  EXPECT_EQ(client.Call(kEcho, Bytes("hi"), &reply), RpcStatus::Ok);
  EXPECT_EQ(Text(reply), "hi");
}

TEST_F(Rpc, StopListeningFromInsideACallStillRepliesAndFreesTheEndpoint) {
  StartServer();
  RpcClient client, idle;
  ASSERT_EQ(client.Bind(kEndpoint), RpcStatus::Ok);
  ASSERT_EQ(idle.Bind(kEndpoint), RpcStatus::Ok);
  RpcReply reply;
  ASSERT_EQ(client.Call(kStop, {}, &reply), RpcStatus::Ok);
  EXPECT_EQ(Text(reply), "bye");
  server_->WaitUntilStopped();
  EXPECT_FALSE(idle.IsServerListening());
  RpcClient late;
  EXPECT_EQ(late.Bind(kEndpoint), RpcStatus::ServerUnavailable);
  server_.reset();
  EXPECT_EQ(interface_.rundowns, 2);
  StartServer();  // the endpoint is free again
}

// ---------------------------------------------------------------- descriptors

// Descriptors go over the socket also when the connection has an area; the
// call after them (kReadKept) takes the area and finds the same session.
int PassFd(bool area) {
  std::string path = yk::os::HomeDir() + "/passed";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, "shared text", 11) != 11) return 9;
  unlink(path.c_str());  // only the descriptor reaches the server
  RpcClient client;
  if (!BindOn(client, area)) return 10;
  RpcReply reply;
  if (client.Call(kReadFd, {}, &reply, std::span<const int>(&fd, 1)) != RpcStatus::Ok) return 11;
  if (reply.status != 0 || Text(reply) != "shared text") return 12;
  if (client.Call(kKeepFd, {}, &reply, std::span<const int>(&fd, 1)) != RpcStatus::Ok) return 13;
  close(fd);
  if (client.Call(kReadKept, {}, &reply) != RpcStatus::Ok || Text(reply) != "shared text") return 14;
  int too_many[yk::os::kRpcMaxDescriptorsPerCall + 1];
  for (int& d : too_many) d = 0;
  if (client.Call(kEcho, {}, &reply, std::span<const int>(too_many)) != RpcStatus::TooLarge) return 15;
  return 0;
}
YK_CHILD_ROLE(rpc_pass_fd) { return PassFd(false); }
YK_CHILD_ROLE(rpc_pass_fd_area) { return PassFd(true); }

TEST_P(RpcBothPaths, ADescriptorPassedWithACallIsUsableByTheServerAndCanBeKept) {
  StartServer();
  EXPECT_EQ(Child::StartRole(Role("rpc_pass_fd")).Wait(), 0);
}

// ---------------------------------------------------------------- hostile peers

struct BadFrame {
  const char* what;
  uint32_t length;
  uint32_t descriptor_count;
  bool send_descriptor;
};

class RpcBadFrames : public Rpc, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(RpcBadFrames, ThePeerLosesItsConnectionAndNothingRuns) {
  StartServer();
  const BadFrame& frame = GetParam();
  yk::os::UniqueDescriptor socket;
  ASSERT_EQ(yk::os::ConnectLocal(yk::os::LocalSocketPath("rpc", kEndpoint), false, &socket), 0);
  uint32_t header[4] = {frame.length, kEcho, frame.descriptor_count, 0};
  iovec piece{header, sizeof header};
  int passed = 0;  // stdin
  ASSERT_EQ(yk::os::SendAll(socket.get(), std::span<const iovec>(&piece, 1),
                            frame.send_descriptor ? std::span<const int>(&passed, 1) : std::span<const int>()),
            0);
  char byte;
  EXPECT_EQ(yk::os::ReceiveExact(socket.get(), &byte, 1), ECONNRESET) << frame.what;
  EXPECT_TRUE(WaitUntil([&] { return interface_.rundowns == 1; }));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, RpcBadFrames,
    ::testing::Values(BadFrame{"longer than the limit", uint32_t(yk::os::kRpcMaxMessageBytes + 1), 0, false},
                      BadFrame{"length 4 GiB - 1", 0xFFFFFFFFu, 0, false},
                      BadFrame{"descriptor announced, none sent", 0, 1, false},
                      BadFrame{"descriptor sent, none announced", 0, 0, true}),
    [](const ::testing::TestParamInfo<BadFrame>& info) {
      std::string name;
      for (const char* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

// ---------------------------------------------------------------- the shared call area

TEST_F(Rpc, TheSharedAreaIsServedUntilTheServerStopsAndEndsWithIt) {
  StartServer();
  RpcClient client, idle;
  ASSERT_TRUE(BindOn(client, true));
  ASSERT_TRUE(BindOn(idle, true));
  RpcReply reply;
  ASSERT_EQ(client.Call(kStop, {}, &reply), RpcStatus::Ok);  // through the area, from inside its call
  EXPECT_EQ(Text(reply), "bye");
  server_->WaitUntilStopped();
  EXPECT_EQ(idle.Call(kEcho, Bytes("x"), &reply), RpcStatus::ConnectionLost);
  EXPECT_FALSE(idle.is_bound());
  server_.reset();
  EXPECT_EQ(interface_.rundowns, 2);
}

// A kPause request of `milliseconds` (or kPauseBlocks), with `text` after
// it so that each reply can be told apart.
std::string PauseRequest(uint32_t milliseconds, const std::string& text = {}) {
  std::string request(4, '\0');
  std::memcpy(request.data(), &milliseconds, 4);
  return request + text;
}

// Makes calls through the area that keep the client waiting long enough
// that its waits for them learn to sleep at once, and the server's waits
// for what follows them too; then one that waits until the client has gone.
YK_CHILD_ROLE(rpc_long_calls_then_hang) {
  RpcClient client;
  if (!BindOn(client, true)) return 10;
  RpcReply reply;
  for (int n = 0; n < 8; ++n) {
    if (client.Call(kPause, Bytes(PauseRequest(2)), &reply) != RpcStatus::Ok) return 11;
  }
  client.Call(kAwaitGone, {}, &reply);
  return 12;  // killed before the call returns
}

// Through their areas, calls that keep the client and then the server
// waiting past any spin alternate with calls answered at once, on many
// connections at a time; each gets its own reply, and a client killed in a
// call after such waits ends only its own session.
TEST_F(Rpc, CallsThatSleepAndCallsThatDoNotAlternateOnManyAreasAndAKilledClientEndsOnlyItsOwn) {
  StartServer();
  auto doomed = Child::StartRole("rpc_long_calls_then_hang");
  ASSERT_TRUE(WaitUntil([&] { return interface_.awaiting_gone == 1; }));
  constexpr int kClients = 8;
  constexpr int kRounds = 24;
  std::atomic<int> finished{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      RpcClient client;
      RpcReply reply;
      if (!BindOn(client, true)) ++wrong;
      for (int round = 0; round < kRounds && wrong == 0; ++round) {
        const std::string text = "client " + std::to_string(i) + " round " + std::to_string(round);
        // Every other round the call sleeps, and the client then makes the
        // next call at once or after a pause of its own.
        const std::string request = PauseRequest(round % 2 == 0 ? 2 : 0, text);
        if (client.Call(kPause, Bytes(request), &reply) != RpcStatus::Ok || Text(reply) != request) ++wrong;
        if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (client.Call(kEcho, Bytes(text), &reply) != RpcStatus::Ok || Text(reply) != text) ++wrong;
      }
      ++finished;
    });
  }
  doomed.Kill(SIGKILL);
  doomed.Wait();
  EXPECT_TRUE(WaitUntil([&] { return interface_.peers_gone == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return finished == kClients; }, std::chrono::seconds(120)));
  for (auto& client : clients) client.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(interface_.peers_gone, 1);  // only the killed client's session heard of it
  EXPECT_TRUE(WaitUntil([&] { return interface_.rundowns == kClients + 1; }));
}

// When the server is killed, every client waiting for a reply through its
// area sees its connection end: those whose waits learnt that the call
// takes long (they sleep at once) as well as those that spin first.
TEST_F(Rpc, ClientsWaitingThroughTheirAreasAllSeeTheirConnectionEndWhenTheServerIsKilled) {
  auto server = Child::StartRole("rpc_server");
  RpcClient probe;
  ASSERT_TRUE(WaitUntil([&] { return probe.Bind(kEndpoint) == RpcStatus::Ok && probe.IsServerListening(); }));
  constexpr int kClients = 8;
  std::atomic<int> lost{0};
  std::atomic<int> ended{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      RpcClient client;
      RpcReply reply;
      bool fine = BindOn(client, true);
      for (int n = 0; fine && i % 2 == 0 && n < 8; ++n) {
        fine = client.Call(kPause, Bytes(PauseRequest(2)), &reply) == RpcStatus::Ok;
      }
      if (fine && client.Call(kPause, Bytes(PauseRequest(kPauseBlocks)), &reply) == RpcStatus::ConnectionLost &&
          !client.is_bound()) {
        ++lost;
      }
      ++ended;
    });
  }
  RpcReply reply;
  const bool all_waiting = WaitUntil(
      [&] { return probe.Call(kBlockedNow, {}, &reply) == RpcStatus::Ok && reply.status == kClients; });
  EXPECT_TRUE(all_waiting);
  EXPECT_EQ(ended, 0);
  server.Kill(SIGKILL);
  server.Wait();
  ASSERT_TRUE(WaitUntil([&] { return ended == kClients; }, std::chrono::seconds(60)));
  for (auto& client : clients) client.join();
  EXPECT_EQ(lost, kClients);
}

TEST_F(Rpc, YkCallSocketKeepsEveryCallOnTheSocket) {
  StartServer();
  ASSERT_EQ(setenv("YK_CALL_SOCKET", "1", 1), 0);
  RpcClient client;
  ASSERT_EQ(client.Bind(kEndpoint), RpcStatus::Ok);
  const bool attached = client.AttachCallArea();
  unsetenv("YK_CALL_SOCKET");
  EXPECT_FALSE(attached);
  EXPECT_FALSE(client.has_call_area());
  RpcReply reply;
  EXPECT_EQ(client.Call(kEcho, Bytes("socket"), &reply), RpcStatus::Ok);
  EXPECT_EQ(Text(reply), "socket");
}

// A client that writes its area by hand: the attach call framed on the
// socket, then requests written into the shared memory.
class HandMadeArea {
 public:
  // Connects and offers `area`; the attach call's status.
  int32_t Attach(const yk::os::SharedSection& area) {
    if (yk::os::ConnectLocal(yk::os::LocalSocketPath("rpc", kEndpoint), false, &socket_) != 0) return -100;
    const uint32_t header[4] = {0, yk::os::kAttachCallAreaProcedure, 1, 0};
    const int fd = area.fd();
    iovec piece{const_cast<uint32_t*>(header), sizeof header};
    if (yk::os::SendAll(socket_.get(), std::span<const iovec>(&piece, 1), std::span<const int>(&fd, 1)) != 0) {
      return -101;
    }
    uint32_t reply[2];
    if (yk::os::ReceiveExact(socket_.get(), reply, sizeof reply) != 0) return -102;
    words_ = static_cast<yk::os::CallAreaWords*>(area.data());
    bytes_ = static_cast<char*>(area.data());
    return static_cast<int32_t>(reply[1]);
  }
  // Writes a request and its sequence word without waiting for the reply.
  void Request(uint32_t procedure, uint32_t length, uint32_t sequence, const std::string& text = "") {
    std::memcpy(bytes_ + yk::os::kCallAreaRequestOffset, text.data(), text.size());
    words_->procedure = procedure;
    words_->request_length = length;
    // The server may sleep on its futex; it also wakes every tenth of a
    // second, which is soon enough for a test.
    Word(words_->request_sequence).store(sequence);
  }
  // The reply to `sequence`, once it is there (false when the connection
  // ends first).
  bool AwaitReply(uint32_t sequence) {
    return WaitUntil([&] { return Word(words_->reply_sequence).load() == sequence || Ended(); }) && !Ended();
  }
  std::string ReplyText() const {
    return std::string(bytes_ + yk::os::kCallAreaReplyOffset, words_->reply_length);
  }
  // True when the server has closed or shut the connection.
  bool Ended() {
    pollfd p{socket_.get(), POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0;
  }
  int socket() const { return socket_.get(); }

 private:
  static std::atomic_ref<uint32_t> Word(uint32_t& word) { return std::atomic_ref<uint32_t>(word); }

  yk::os::UniqueDescriptor socket_;
  yk::os::CallAreaWords* words_ = nullptr;
  char* bytes_ = nullptr;
};

TEST_F(Rpc, AnAreaThatCanBeResizedOrIsTooSmallIsRefusedAndTheSocketStillServes) {
  StartServer();
  // A sealed section of too few bytes, and memory that is no section.
  auto small = yk::os::SharedSection::CreateAnonymous(4096);
  ASSERT_TRUE(small);
  HandMadeArea client;
  EXPECT_EQ(client.Attach(small), 0);
  EXPECT_FALSE(client.Ended());
  const uint32_t echo[4] = {2, kEcho, 0, 0};
  ASSERT_EQ(yk::os::SendAll(client.socket(), echo, sizeof echo), 0);
  ASSERT_EQ(yk::os::SendAll(client.socket(), "hi", 2), 0);
  uint32_t reply[2];
  ASSERT_EQ(yk::os::ReceiveExact(client.socket(), reply, sizeof reply), 0);
  EXPECT_EQ(reply[1], 2u);
}

struct HostileArea {
  const char* what;
  bool ends;  // whether the server ends the connection
  std::function<void(HandMadeArea&, TestInterface&)> act;
};

class RpcHostileAreas : public Rpc, public ::testing::WithParamInterface<HostileArea> {};

TEST_P(RpcHostileAreas, TheServerCopesAndFreesTheConnection) {
  StartServer();
  auto area = yk::os::SharedSection::CreateAnonymous(yk::os::kCallAreaBytes);
  ASSERT_TRUE(area);
  {
    HandMadeArea client;
    ASSERT_EQ(client.Attach(area), yk::os::kCallAreaAttached);
    GetParam().act(client, interface_);
    if (GetParam().ends) {
      EXPECT_TRUE(WaitUntil([&] { return client.Ended(); })) << GetParam().what;
      EXPECT_TRUE(WaitUntil([&] { return interface_.rundowns == 1; })) << GetParam().what;
    } else {
      // Still served.
      client.Request(kEcho, 2, 1000, "ok");
      ASSERT_TRUE(client.AwaitReply(1000)) << GetParam().what;
      EXPECT_EQ(client.ReplyText(), "ok") << GetParam().what;
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return interface_.rundowns == 1; })) << GetParam().what;
  // A well-formed client is served afterwards.
  RpcClient other;
  ASSERT_TRUE(BindOn(other, true));
  RpcReply reply;
  EXPECT_EQ(other.Call(kEcho, Bytes("next"), &reply), RpcStatus::Ok);
  EXPECT_EQ(Text(reply), "next");
}

INSTANTIATE_TEST_SUITE_P(
    Areas, RpcHostileAreas,
    ::testing::Values(
        HostileArea{"a length beyond the area", true,
                    [](HandMadeArea& c, TestInterface&) { c.Request(kEcho, 0xFFFFFFF0u, 1); }},
        HostileArea{"a length one past the request part", true,
                    [](HandMadeArea& c, TestInterface&) {
                      c.Request(kEcho, uint32_t(yk::os::kCallAreaRequestBytes + 1), 1);
                    }},
        HostileArea{"sequence words out of order", false,
                    [](HandMadeArea& c, TestInterface&) {
                      for (uint32_t sequence : {7u, 3u, 3u, 0xFFFFFFFFu, 2u}) {
                        c.Request(kEcho, 1, sequence, "s");
                        EXPECT_TRUE(c.AwaitReply(sequence)) << sequence;
                      }
                    }},
        HostileArea{"a request changed while the server reads it", false,
                    [](HandMadeArea& c, TestInterface&) {
                      std::atomic<bool> stop{false};
                      std::thread scribbler([&] {
                        for (uint32_t i = 0; !stop; ++i) c.Request(kEcho, i % 4096, i | 0x10000u, "xyz");
                      });
                      std::this_thread::sleep_for(std::chrono::milliseconds(200));
                      stop = true;
                      scribbler.join();
                    }},
        HostileArea{"replies never collected", false,
                    [](HandMadeArea& c, TestInterface&) {
                      for (uint32_t sequence = 1; sequence < 50; ++sequence) c.Request(kEcho, 10, sequence);
                    }},
        HostileArea{"a call on the socket while one through the area runs", true,
                    [](HandMadeArea& c, TestInterface& interface) {
                      c.Request(kBlock, 0, 1);
                      ASSERT_TRUE(WaitUntil([&] { return interface.blocked_now == 1; }));
                      const uint32_t echo[4] = {0, kEcho, 0, 0};
                      ASSERT_EQ(yk::os::SendAll(c.socket(), echo, sizeof echo), 0);
                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                      interface.Permit(1);
                    }}),
    [](const ::testing::TestParamInfo<HostileArea>& info) {
      std::string name;
      for (const char* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

// ---------------------------------------------------------------- threads that serve many areas

// How the server serves the areas: its pool in one group, so that every
// area shares its serving threads with all the others, or (the fallback
// where the kernel cannot sleep on several words at once) a thread for
// each area. Child roles inherit the choice.
struct ServingMode {
  const char* name;
  const char* pool;    // YK_CALL_AREA_POOL
  const char* groups;  // YK_CALL_AREA_GROUPS
};

class RpcServing : public Rpc, public ::testing::WithParamInterface<ServingMode> {
 protected:
  void SetUp() override {
    Rpc::SetUp();
    setenv("YK_CALL_AREA_POOL", GetParam().pool, 1);
    setenv("YK_CALL_AREA_GROUPS", GetParam().groups, 1);
  }
  void TearDown() override {
    Rpc::TearDown();
    unsetenv("YK_CALL_AREA_POOL");
    unsetenv("YK_CALL_AREA_GROUPS");
  }
  // Binds `count` clients with areas.
  static bool BindAll(std::vector<RpcClient>& clients) {
    for (auto& client : clients) {
      if (!BindOn(client, true)) return false;
    }
    return true;
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, RpcServing,
                         ::testing::Values(ServingMode{"OnePool", "1", "1"}, ServingMode{"ThreadEach", "0", "1"}),
                         [](const ::testing::TestParamInfo<ServingMode>& info) { return info.param.name; });

// A call made on a thread of its own, whose end a test can wait for.
class PendingCall {
 public:
  PendingCall(RpcClient& client, uint32_t procedure, std::string request)
      : thread_([this, &client, procedure, request] {
          RpcReply reply;
          status_ = client.Call(procedure, Bytes(request), &reply);
          done_ = true;
        }) {}
  ~PendingCall() { thread_.join(); }
  bool done() const { return done_; }
  RpcStatus status() const { return status_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<RpcStatus> status_{RpcStatus::Failed};
  std::thread thread_;
};

// The request of kAwaitPost: whether the call says that it waits.
std::string AwaitPostRequest(bool announced) { return std::string(1, announced ? '\1' : '\0'); }

// While a call waits (whether it said so or not), the other areas that
// share its serving thread are served, as often as their clients call; a
// call of one of them ends the wait.
TEST_P(RpcServing, AWaitingCallLeavesTheOtherAreasOfItsThreadServed) {
  StartServer();
  RpcClient waiting;
  ASSERT_TRUE(BindOn(waiting, true));
  constexpr int kOthers = 4;
  constexpr int kCalls = 50;
  std::vector<RpcClient> others(kOthers);
  ASSERT_TRUE(BindAll(others));
  for (bool announced : {true, false}) {
    PendingCall wait(waiting, kAwaitPost, AwaitPostRequest(announced));
    ASSERT_TRUE(WaitUntil([&] { return interface_.awaiting_post == 1; })) << announced;
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kOthers; ++i) {
      callers.emplace_back([&, i] {
        RpcReply reply;
        const std::string text = "other " + std::to_string(i);
        for (int n = 0; n < kCalls; ++n) {
          if (others[i].Call(kEcho, Bytes(text), &reply) == RpcStatus::Ok && Text(reply) == text) ++answered;
        }
      });
    }
    const bool served = WaitUntil([&] { return answered == kOthers * kCalls; });
    EXPECT_TRUE(served) << "announced " << announced << ": " << answered << " answered";
    EXPECT_FALSE(wait.done());
    if (!served) interface_.Permit(1000);  // frees the thread, so the test ends
    for (auto& caller : callers) caller.join();
    RpcReply reply;
    EXPECT_EQ(others[announced ? 1 : 2].Call(kPost, {}, &reply), RpcStatus::Ok);
    EXPECT_TRUE(WaitUntil([&] { return wait.done(); }));
    EXPECT_EQ(wait.status(), RpcStatus::Ok);
  }
}

// Calls that wait for a call of another client (a get for a put) while
// those clients share their serving threads: every wait ends, whether it
// said that it waits or not, and however many wait at once.
TEST_P(RpcServing, WaitsThatOnlyACallOfAnotherAreaCanEndAllEnd) {
  StartServer();
  constexpr int kPairs = 4;
  constexpr int kRounds = 10;
  std::vector<RpcClient> waiters(kPairs), posters(kPairs);
  ASSERT_TRUE(BindAll(waiters));
  ASSERT_TRUE(BindAll(posters));
  std::atomic<int> waits_ended{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kPairs; ++i) {
    threads.emplace_back([&, i] {
      RpcReply reply;
      for (int round = 0; round < kRounds; ++round) {
        const bool announced = (i + round) % 2 == 0;
        if (waiters[i].Call(kAwaitPost, Bytes(AwaitPostRequest(announced)), &reply) == RpcStatus::Ok) {
          ++waits_ended;
        } else {
          ++wrong;
        }
      }
    });
    threads.emplace_back([&, i] {
      RpcReply reply;
      for (int round = 0; round < kRounds; ++round) {
        // The posts come late, after the waits began, or in between.
        if (round % 3 == i % 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (posters[i].Call(kPost, {}, &reply) != RpcStatus::Ok) ++wrong;
      }
    });
  }
  const bool all_ended = WaitUntil([&] { return waits_ended + wrong == kPairs * kRounds; }, std::chrono::seconds(60));
  EXPECT_TRUE(all_ended) << waits_ended << " of " << kPairs * kRounds << " waits ended";
  if (!all_ended) interface_.Permit(1000);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

// Clients that come and go while the others of their group keep calling,
// so that the thread serving the group looks at every area's word between
// calls: each area stops being looked at before it goes, and the others
// are served throughout.
TEST_P(RpcServing, ClientsComeAndGoWhileTheirGroupIsBusy) {
  StartServer();
  constexpr int kBusy = 3;
  constexpr int kComings = 150;
  std::vector<RpcClient> busy(kBusy);
  ASSERT_TRUE(BindAll(busy));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kBusy; ++i) {
    callers.emplace_back([&, i] {
      RpcReply reply;
      const std::string text = "busy " + std::to_string(i);
      while (!done) {
        if (busy[i].Call(kEcho, Bytes(text), &reply) != RpcStatus::Ok || Text(reply) != text) ++wrong;
      }
    });
  }
  for (int n = 0; n < kComings; ++n) {
    RpcClient passing;
    ASSERT_TRUE(BindOn(passing, true)) << n;
    RpcReply reply;
    EXPECT_EQ(passing.Call(kEcho, Bytes("passing"), &reply), RpcStatus::Ok) << n;
  }
  done = true;
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(WaitUntil([&] { return interface_.rundowns == kComings; }));
}

// Clients killed while their calls wait end their own sessions (the call
// hears PeerGone, the session runs down) and nobody else's: calls of the
// others that wait go on waiting, and their clients go on calling.
TEST_P(RpcServing, ClientsKilledInTheirCallsEndOnlyTheirOwnSessions) {
  StartServer();
  constexpr int kDoomed = 6;
  std::vector<Child> doomed;
  for (int i = 0; i < kDoomed; ++i) doomed.push_back(Child::StartRole("rpc_await_gone_area"));
  ASSERT_TRUE(WaitUntil([&] { return interface_.awaiting_gone == kDoomed; }));
  std::vector<RpcClient> alive(3);
  ASSERT_TRUE(BindAll(alive));
  PendingCall first(alive[0], kAwaitPost, AwaitPostRequest(false));
  PendingCall second(alive[1], kAwaitPost, AwaitPostRequest(true));
  ASSERT_TRUE(WaitUntil([&] { return interface_.awaiting_post == 2; }));
  for (int i = 0; i < kDoomed; i += 2) doomed[i].Kill(SIGKILL);
  for (int i = 0; i < kDoomed; i += 2) doomed[i].Wait();
  EXPECT_TRUE(WaitUntil([&] { return interface_.rundowns == kDoomed / 2; }));
  EXPECT_EQ(interface_.peers_gone, kDoomed / 2);
  EXPECT_FALSE(first.done());
  EXPECT_FALSE(second.done());
  RpcReply reply;
  EXPECT_EQ(alive[2].Call(kPost, {}, &reply), RpcStatus::Ok);
  EXPECT_EQ(alive[2].Call(kPost, {}, &reply), RpcStatus::Ok);
  EXPECT_TRUE(WaitUntil([&] { return first.done() && second.done(); }));
  EXPECT_EQ(first.status(), RpcStatus::Ok);
  EXPECT_EQ(second.status(), RpcStatus::Ok);
  for (int i = 1; i < kDoomed; i += 2) doomed[i].Kill(SIGKILL);
  for (int i = 1; i < kDoomed; i += 2) doomed[i].Wait();
  EXPECT_TRUE(WaitUntil([&] { return interface_.rundowns == kDoomed; }));
  EXPECT_EQ(interface_.peers_gone, kDoomed);
  for (auto& client : alive) {
    EXPECT_EQ(client.Call(kEcho, Bytes("still"), &reply), RpcStatus::Ok);
    EXPECT_EQ(Text(reply), "still");
  }
  EXPECT_EQ(interface_.rundowns, kDoomed);
}

// Clients with a call waiting, whether it said so or not, and clients
// between calls; the server is killed (a) or stopped (b), and every one
// of them sees its connection end.
TEST_P(RpcServing, EveryClientSeesTheServerGoWhetherItsCallWaitsOrNot) {
  constexpr int kWaiting = 6;
  constexpr int kIdle = 2;
  const auto start_waits = [](std::vector<RpcClient>& clients, std::vector<std::unique_ptr<PendingCall>>& calls) {
    for (int i = 0; i < kWaiting; ++i) {
      const bool blocks = i % 2 == 0;
      calls.push_back(std::make_unique<PendingCall>(clients[i], blocks ? kPause : kAwaitPost,
                                                    blocks ? PauseRequest(kPauseBlocks) : AwaitPostRequest(i % 4 == 1)));
    }
  };
  {
    auto server = Child::StartRole("rpc_server");
    RpcClient probe;
    ASSERT_TRUE(WaitUntil([&] { return probe.Bind(kEndpoint) == RpcStatus::Ok && probe.IsServerListening(); }));
    std::vector<RpcClient> clients(kWaiting + kIdle);
    ASSERT_TRUE(BindAll(clients));
    std::vector<std::unique_ptr<PendingCall>> calls;
    start_waits(clients, calls);
    RpcReply reply;
    EXPECT_TRUE(WaitUntil(
        [&] { return probe.Call(kBlockedNow, {}, &reply) == RpcStatus::Ok && reply.status == kWaiting; }));
    server.Kill(SIGKILL);
    server.Wait();
    EXPECT_TRUE(WaitUntil([&] {
      for (auto& call : calls) {
        if (!call->done()) return false;
      }
      return true;
    }, std::chrono::seconds(60)));
    for (auto& call : calls) EXPECT_EQ(call->status(), RpcStatus::ConnectionLost);
    for (int i = kWaiting; i < kWaiting + kIdle; ++i) {
      EXPECT_EQ(clients[i].Call(kEcho, Bytes("x"), &reply), RpcStatus::ConnectionLost);
    }
  }
  StartServer();
  std::vector<RpcClient> clients(kWaiting + kIdle);
  ASSERT_TRUE(BindAll(clients));
  std::vector<std::unique_ptr<PendingCall>> calls;
  start_waits(clients, calls);
  ASSERT_TRUE(WaitUntil([&] { return interface_.blocked_now + interface_.awaiting_post == kWaiting; }));
  server_->StopListening();
  // Calls that run when the server stops finish and send their replies.
  // (Each blocked call takes a permit; the waits for a post end at 1000.)
  interface_.Permit(1000 + kWaiting);
  server_->WaitUntilStopped();
  for (auto& call : calls) {
    EXPECT_TRUE(WaitUntil([&] { return call->done(); }));
    EXPECT_EQ(call->status(), RpcStatus::Ok);
  }
  RpcReply reply;
  for (auto& client : clients) EXPECT_EQ(client.Call(kEcho, Bytes("x"), &reply), RpcStatus::ConnectionLost);
}

YK_CHILD_ROLE(rpc_other_user_client) {
  if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) return 9;
  RpcClient client;
  RpcStatus bound = client.Bind(kEndpoint);
  if (bound != RpcStatus::Ok) return 10;  // the test opened the path: connect must work
  RpcReply reply;
  return client.Call(kEcho, Bytes("x"), &reply) == RpcStatus::ConnectionLost ? 0 : 11;
}

// Where a new area goes. While the clients (a thread each) and the groups'
// pollers fit the cores, each area has a group of its own; when one more
// group would not fit, areas pair up in the groups there are; once the
// clients alone outnumber the cores, they spread over every group again.
TEST(RpcAreaGroups, AreasPairUpOnlyWhereAGroupEachWouldOutnumberTheCores) {
  struct Case {
    const char* what;
    std::vector<size_t> groups;  // the areas each existing group serves
    size_t target;
    size_t cores;
    size_t expected;  // the group joined; groups.size() for a new one
  };
  const Case cases[] = {
      {"the first area", {}, 8, 8, 0},
      {"a second client still fits with its own poller", {1}, 8, 8, 1},
      {"the fourth client fills the cores with four pollers", {1, 1, 1}, 8, 8, 3},
      {"a fifth would make ten threads on eight cores", {1, 1, 1, 1}, 8, 8, 0},
      {"pairs fill the group with the fewest areas", {2, 1, 1, 1}, 8, 8, 1},
      {"a client a core: four groups of two", {2, 2, 1, 2}, 8, 8, 2},
      {"more clients than cores spread over new groups", {2, 2, 2, 2}, 8, 8, 4},
      {"and then over the group with the fewest", {2, 2, 2, 2, 1, 1, 1, 1}, 8, 8, 4},
      {"an emptied group is used before a new one", {0, 1}, 8, 8, 0},
      {"an emptied group, clients past the cores", {3, 0, 3, 3}, 4, 8, 1},
      {"pairing passes over an emptied group", {0, 1, 1, 1, 1}, 8, 8, 1},
      {"two cores: the second client shares the first's group", {1}, 2, 2, 0},
      {"two cores: the third opens the second group", {2}, 2, 2, 1},
      {"four cores: a second client still fits", {1}, 4, 4, 1},
      {"four cores: a third pairs up", {1, 1}, 4, 4, 0},
      {"one group wanted", {5}, 1, 8, 0},
      {"full groups take no more, pairing or not", {127, 127}, 8, 256, 2},
      {"every group full: a new one past the target", {127}, 1, 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(yk::os::AreaGroupToJoin(c.groups, c.target, c.cores), c.expected) << c.what;
  }
}

TEST_F(Rpc, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  StartServer();
  // Open the way to the socket for the other user, so that only the server's
  // credential check stands between it and a session.
  ASSERT_EQ(chmod(yk::os::HomeDir().c_str(), 0711), 0);
  ASSERT_EQ(chmod(yk::os::RunDir().c_str(), 0711), 0);
  ASSERT_EQ(chmod(yk::os::LocalSocketPath("rpc", kEndpoint).c_str(), 0777), 0);
  EXPECT_EQ(Child::StartRole("rpc_other_user_client").Wait(), 0);
  EXPECT_EQ(interface_.opened, 0);
  // The same server still serves its own user.
  EXPECT_EQ(Child::StartRole("rpc_echo_client").Wait(), 0);
}

}  // namespace
