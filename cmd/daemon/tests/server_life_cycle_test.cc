// The daemon's server sessions around a stop, run in this process with the
// kernel linked in: the calls are made on the sessions in a fixed order,
// which a real daemon's call threads give only by chance (a call that
// reached its session just before the stop ended listening, or that waited
// behind the stop).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cmd/daemon/kernel_calls.h"
#include "cmd/daemon/qmgr_server.h"
#include "lib/api/qmgr_rpc_wire.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/kernel/admin.h"
#include "lib/os/process.h"
#include "lib/os/rpc.h"
#include "yk/ykapi.h"

namespace yk::testing {
namespace {

namespace rpc = qmgr_rpc;
using Codes = std::pair<int32_t, int32_t>;

class ServerLifeCycleTest : public InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    daemon::kernel_calls::Initialize();
    RegisterQueueManager("QM1", 1);
  }
  void TearDown() override {
    spiStopQM(Name48("QM1").c_str(), 0, nullptr, nullptr);  // whatever a failed test left running
    InstallationTest::TearDown();
  }

  std::unique_ptr<os::RpcSession> OpenSession() {
    return interface_.OpenSession(os::RpcPeer{os::CurrentPid(), getuid(), getgid()});
  }

  // Calls `procedure` with `request` on `session`; the codes at the start of
  // the reply, or at `codes_offset` in it.
  template <typename Request>
  static Codes Call(os::RpcSession& session, uint32_t procedure, const Request& request, size_t codes_offset = 0) {
    std::vector<std::byte> bytes(sizeof request);
    std::memcpy(bytes.data(), &request, sizeof request);
    return CallBytes(session, procedure, bytes, codes_offset);
  }
  static Codes CallBytes(os::RpcSession& session, uint32_t procedure, std::span<const std::byte> bytes,
                         size_t codes_offset = 0) {
    std::vector<std::byte> reply;
    const int32_t wire = session.Call(os::RpcRequest{procedure, bytes, {}}, reply);
    EXPECT_EQ(wire, rpc::kWireOk);
    if (reply.size() < codes_offset + sizeof(rpc::Codes)) return {-1, -1};
    rpc::Codes codes;
    std::memcpy(&codes, reply.data() + codes_offset, sizeof codes);
    return {codes.compCode, codes.reason};
  }

  static Codes Create(os::RpcSession& session) {
    rpc::CreateQMRequest request{};
    std::memcpy(request.name, Name48("QM1").data(), 48);
    std::memset(request.description, ' ', sizeof request.description);
    std::memset(request.deadLetterQName, ' ', 48);
    std::memset(request.xmitQName, ' ', 48);
    request.triggerInterval = 999999999;
    request.maxHandles = 256;
    request.maxUncommitted = 10000;
    return Call(session, rpc::kCreateQM, request);
  }
  static Codes Start(os::RpcSession& session) {
    rpc::QMNameRequest request{};
    std::memcpy(request.name, Name48("QM1").data(), 48);
    return Call(session, rpc::kStartQM, request);
  }
  static Codes Stop(os::RpcSession& session) {
    rpc::StopQMRequest request{};
    std::memcpy(request.name, Name48("QM1").data(), 48);
    return Call(session, rpc::kStopQM, request);
  }
  static Codes Connect(os::RpcSession& session) {
    rpc::ConnRequest request{};
    std::memcpy(request.qmgrName, Name48("QM1").data(), 48);
    return Call(session, rpc::kYKCONN, request, offsetof(rpc::ConnReply, codes));
  }

  daemon::QMgrRpcInterface interface_;
};

constexpr Codes kOk{YKCC_OK, YKRC_NONE};
constexpr Codes kNotAvailable{YKCC_FAILED, YKRC_Q_MGR_NOT_AVAILABLE};

// A daemon serves one start: a start that comes after the stop (it waited
// behind it) is refused, rather than answered with success by a daemon that
// is about to exit.
TEST_F(ServerLifeCycleTest, AStartAfterTheStopIsRefused) {
  auto first = OpenSession();
  auto stopper = OpenSession();
  auto late = OpenSession();
  ASSERT_EQ(Create(*first), kOk);
  ASSERT_EQ(Start(*first), kOk);
  EXPECT_EQ(Stop(*stopper), kOk);
  EXPECT_EQ(Start(*late), kNotAvailable);
  EXPECT_EQ(Start(*first), kNotAvailable);
}

// A connection's verbs after the stop discarded it are told that the queue
// manager is not available, not that their connection handle is wrong.
TEST_F(ServerLifeCycleTest, VerbsOfAConnectionTheStopDiscardedGiveNotAvailable) {
  auto admin = OpenSession();
  auto application = OpenSession();
  ASSERT_EQ(Create(*admin), kOk);
  ASSERT_EQ(Start(*admin), kOk);
  ASSERT_EQ(Connect(*application), kOk);
  ASSERT_EQ(Stop(*admin), kOk);

  rpc::OpenRequest open{};
  open.od = MakeDefaultYKOD();
  YKSetField(open.od.objectName, "SYSTEM.DEFAULT.LOCAL.QUEUE");
  open.options = YKOO_OUTPUT;
  rpc::PutRequest put{1, MakeDefaultYKMD(), MakeDefaultYKPMO(), 0, 0};
  rpc::CloseRequest close{1, 0};
  struct Case {
    const char* verb;
    Codes codes;
  } const cases[] = {
      {"open", Call(*application, rpc::kYKOPEN, open, offsetof(rpc::OpenReply, codes))},
      {"put", Call(*application, rpc::kYKPUT, put, offsetof(rpc::PutReply, codes))},
      {"close", Call(*application, rpc::kYKCLOSE, close, offsetof(rpc::CloseReply, codes))},
      {"commit", CallBytes(*application, rpc::kYKCMIT, {})},
      {"backout", CallBytes(*application, rpc::kYKBACK, {})},
      {"disconnect", CallBytes(*application, rpc::kYKDISC, {}, offsetof(rpc::DiscReply, codes))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    EXPECT_EQ(c.codes, kNotAvailable);
  }
}

}  // namespace
}  // namespace yk::testing
