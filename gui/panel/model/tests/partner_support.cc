// Two installations for the model's tests: B's queue manager with its
// group and listener started by B's own model, A's definitions.
#include "gui/panel/model/tests/partner_support.h"

#include <fstream>
#include <functional>
#include <thread>

#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/listener.h"
#include "lib/os/registry.h"
#include "lib/os/tcp.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"
#include "yk/ykobjects.h"

namespace yk::panel::testing {

std::unique_ptr<CYKQueueManager> ModelOf(const std::string& name) {
  QueueManagerRecord record{};
  uint16_t index = 0;
  EXPECT_EQ(ZYKURegGetQueueManagerIndex(0, Field(name).c_str(), &index), 0);
  EXPECT_EQ(ZYKURegGetQueueManager(0, index, &record), 0);
  auto qmgr = std::make_unique<CYKQueueManager>(record);
  qmgr->SetRegistryIndex(index);
  return qmgr;
}

// The model's queue manager `name`, started (it runs already) with its
// channels loaded.
std::unique_ptr<CYKQueueManager> StartedModel(const std::string& name) {
  auto qmgr = ModelOf(name);
  int32_t cc = -1, rc = -1;
  qmgr->Start(&cc, &rc, 1);
  EXPECT_EQ(cc, 0) << rc;
  EXPECT_EQ(qmgr->LoadChannels(0), 1);
  return qmgr;
}

// B's side: its model starts a group with the listener on the port that
// argv[1] gives (written into its qm.ini) and the receiver A.TO.B. Exits 0
// when the listener runs.
YK_CHILD_ROLE(partner_group) {
  FakeModelHost host;
  InstallModelHost(&host);
  const auto key = os::RegistryKey::Open(os::kProductKey);
  const std::string data = key.QueryString("DataDir").value_or("");
  std::ofstream(data + "/qm.ini", std::ios::app) << "TCP:\n   PORT=" << argv[1] << "\n";
  auto qmgr = ModelOf("QMB");
  int32_t cc = -1, rc = -1;
  qmgr->Start(&cc, &rc, 1);
  if (cc != 0) return 10;
  qmgr->LoadChannels(0);
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  group.SetStartListener(1);
  group.AddChannel("A.TO.B");
  group.Start(&cc, &rc, nullptr);
  if (cc != 0) return 11;
  if (group.GetListener()->GetStatus() != kStatusRunning) return 12;
  if (ZYKUIsListenerActive(0) != 1) return 13;
  qmgr->Disconnect();
  InstallModelHost(nullptr);
  return 0;
}

uint16_t FreePort() {
  os::UniqueDescriptor socket;
  if (os::TcpOpen(&socket) != 0 || os::TcpBind(socket.get(), {os::kTcpLoopbackAddress, 0}) != 0) return 0;
  os::TcpEndpoint local;
  return os::TcpLocalEndpoint(socket.get(), &local) == 0 ? local.port : 0;
}

namespace {

// Runs `use` with a connection of a thread of its own to the running queue
// manager (the calling thread's connection may be a model's, which a
// disconnect here would end); 0, or the connect's reason.
int32_t WithOwnConnection(const std::function<void(YKHCONN)>& use) {
  int32_t reason = 0;
  std::thread([&] {
    YKHCONN hconn = 0;
    int32_t cc = 0, rc = 0;
    YKCONN(Field("").c_str(), &hconn, &cc, &rc);
    if (cc == YKCC_FAILED) {
      reason = rc;
      return;
    }
    use(hconn);
    YKDISC(&hconn, &cc, &rc);
  }).join();
  return reason;
}

}  // namespace

int32_t PutPersistent(const std::string& queue, int count) {
  int32_t result = 0;
  const int32_t connect = WithOwnConnection([&](YKHCONN hconn) {
    int32_t cc = 0, rc = 0;
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, queue.c_str());
    for (int i = 0; i < count && result == 0; ++i) {
      YKMD md = MakeDefaultYKMD();
      md.persistence = YKPER_PERSISTENT;
      YKPMO pmo = MakeDefaultYKPMO();
      const std::string text = "message " + std::to_string(i);
      YKPUT1(hconn, &od, &md, &pmo, static_cast<int32_t>(text.size()), text.data(), &cc, &rc);
      if (cc == YKCC_FAILED) result = rc;
    }
    YKCMIT(hconn, &cc, &rc);
  });
  return connect != 0 ? connect : result;
}

int32_t InputHandles(const std::string& queue) {
  int32_t count = -1;
  WithOwnConnection([&](YKHCONN hconn) {
    int32_t cc = 0, rc = 0;
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, queue.c_str());
    YKHOBJ hobj = YKHO_NONE;
    YKOPEN(hconn, &od, YKOO_INQUIRE, &hobj, &cc, &rc);
    if (cc == YKCC_FAILED) return;
    const int32_t selectors[] = {yk::sel::IPPROCS};
    int32_t value = -1;
    YKINQ(hconn, hobj, 1, selectors, 1, &value, 0, nullptr, &cc, &rc);
    if (cc != YKCC_FAILED) count = value;
    YKCLOSE(hconn, &hobj, 0, &cc, &rc);
  });
  return count;
}

void GroupTest::SetUp() {
  ModelTest::SetUp();
  peer_ = std::make_unique<yk::testing::PeerInstallation>(home());
}

void GroupTest::TearDown() {
  peer_.reset();
  ModelTest::TearDown();
}

uint16_t GroupTest::StartPartner() {
  if (!peer_->StartQueueManager("QMB")) return 0;
  if (peer_->Play("DEFINE QLOCAL(TARGET)\nDEFINE CHANNEL(A.TO.B) CHLTYPE(RCVR) TRPTYPE(TCP)\n") != 0) return 0;
  const uint16_t port = FreePort();
  yk::testing::Child partner =
      yk::testing::Child::StartRole("partner_group", {std::to_string(port)}, {"YKHOME=" + peer_->home()});
  const int code = partner.Wait(std::chrono::seconds(60));
  EXPECT_EQ(code, 0) << "B's group start";
  return code == 0 ? port : 0;
}

void GroupTest::DefineA(uint16_t port, const std::string& sender_extra) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Play("DEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
                 "DEFINE QREMOTE(TO.B) RNAME(TARGET) RQMNAME(QMB) XMITQ(QMB)\n"
                 "DEFINE CHANNEL(A.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(QMB) CONNAME('127.0.0.1(" +
                 std::to_string(port) + ")') " + sender_extra + "\n"
                 "DEFINE CHANNEL(B.TO.A) CHLTYPE(RCVR) TRPTYPE(TCP)\n"),
            0)
      << ScriptLog("QMA");
}

}  // namespace yk::panel::testing
