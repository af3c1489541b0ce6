// The LAN installation verification across two installations: A (this
// test's) runs the page, B (a peer inside it) the partner queue manager
// with its listener, receiver, server channel and the remote queue back.
#include <cstdlib>
#include <fstream>

#include "cmd/remote/tests/listener_test_support.h"
#include "cmd/servers/tests/peer_installation.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/sysinfo/tests/sysinfo_test_support.h"
#include "lib/common/ipc/comm_buffer.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;

const std::string kConnection = Field("SYSTEM.LANVFY.USER.CONNECTION");
const std::string kQueueManager = Field("SYSTEM.LANVFY.USER.QUEUE.MANAGER");
const std::string kGroup = Field("SYSTEM.LANVFY.USER.CHANNEL.GROUP");

// Puts argv[2] persistently on the queue argv[1] of the default queue
// manager: 0 done.
YK_CHILD_ROLE(lan_put_text) { return PutText(argv[1], argv[2], true) == 0 ? 0 : 1; }
// Exits 0 when it takes the installation's start/stop lock within 2 s.
YK_CHILD_ROLE(lan_take_lock) { return yk::ipc::LockStartStopConnWithin(2000) == 1 ? 0 : 1; }

class VerifyLanTest : public SysInfoTest {
 protected:
  void SetUp() override {
    SysInfoTest::SetUp();
    peer_ = std::make_unique<yk::testing::PeerInstallation>(home());
  }
  void TearDown() override {
    listener_ = yk::testing::Child();
    peer_.reset();
    unsetenv("YKW_LANVFYPATH");
    SysInfoTest::TearDown();
  }

  // B with QMB, its definitions and a listener of its own; A's script and
  // settings. The port, 0 after a failure.
  uint16_t SetUpPartners() {
    if (!peer_->StartQueueManager("QMB")) return 0;
    // B's server channel, started by A's requester, ends after 10 idle
    // seconds: long enough for A's message to reach its transmission queue
    // on a loaded machine, short enough that the next run finds it free.
    EXPECT_EQ(peer_->Play("DEFINE QLOCAL(LANVFY.XMIT) USAGE(XMITQ)\n"
                          "DEFINE QREMOTE(LANVFY.BACK) RNAME(LANVFY.USER.LOCAL.QUEUE) "
                          "RQMNAME(SYSTEM.LANVFY.USER.QUEUE.MANAGER) XMITQ(LANVFY.XMIT)\n"
                          "DEFINE CHANNEL(A.TO.B) CHLTYPE(RCVR) TRPTYPE(TCP)\n"
                          "DEFINE CHANNEL(B.TO.A) CHLTYPE(SVR) TRPTYPE(TCP) XMITQ(LANVFY.XMIT) DISCINT(10)\n"),
              0)
        << peer_->Log();
    StartListener();
    const std::string conname = "CONNAME('127.0.0.1(" + std::to_string(port_) + ")')";
    const std::string script = home() + "/lanvfy.tst";
    std::ofstream(script) << "DEFINE QLOCAL(LANVFY.USER.LOCAL.QUEUE)\n"
                             "DEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
                             "DEFINE QREMOTE(LANVFY.USER.REMOTE.QUEUE) RNAME(LANVFY.BACK) RQMNAME(QMB) XMITQ(QMB)\n"
                             "DEFINE CHANNEL(A.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(QMB) "
                          << conname << "\n"
                          << "DEFINE CHANNEL(B.TO.A) CHLTYPE(RQSTR) TRPTYPE(TCP) " << conname << "\n"
                          << "DEFINE CHANNEL(A.IN) CHLTYPE(RCVR) TRPTYPE(TCP)\n";
    setenv("YKW_LANVFYPATH", script.c_str(), 1);
    SetDword("EnableLANVerify", 1);
    return port_;
  }
  void StartListener() {
    listener_ = yk::testing::Child::StartProgram("yklistener", {"-t", "TCP", "-p", std::to_string(port_)},
                                                 {"YKHOME=" + peer_->home()});
    ASSERT_TRUE(yk::testing::WaitUntil([&] {
      if (!listener_.running()) return true;
      port_ = yk::remote::testing::ListeningPort(listener_.pid());
      return port_ != 0;
    }));
    ASSERT_NE(port_, 0);
  }

  // Starts a LAN run with the time-out item `timeout_item` of combo 664 (3:
  // a minute, 0: five seconds, 6: no limit) and
  // takes it to its wait for the reply (step 4).
  void RunToTheWait(Driver& d, int timeout_item, int expected_range) {
    ASSERT_TRUE(d.Click(579));
    ASSERT_TRUE(d.Choose(664, timeout_item));
    AnswerBox(ui::IDYES);
    ASSERT_TRUE(d.Click(580));
    int low = 0, high = 0;
    page->Item<ui::ProgressBar>(584)->GetRange(&low, &high);
    EXPECT_EQ(high, expected_range);
    while (d.Text(585) != Text(132)) ASSERT_TRUE(Fire()) << d.Text(585);
    EXPECT_TRUE(page->IsVerifying());
  }
  // Waits for the reply's signal (the timer runs again), then runs the
  // rest: the last status.
  std::string FinishRun(Driver& d) {
    EXPECT_TRUE(ProcessEvents(90000, [&] { return page->HasTimer(CPagSInfo::kVerifyTimer); }));
    const auto statuses = RunToEnd(d);
    return statuses.empty() ? std::string() : statuses.back();
  }
  // The depth of a queue of A's LAN queue manager, started for the look.
  int32_t DepthOnA(const std::string& queue) {
    EXPECT_EQ(Run("ykrun", {"start", "SYSTEM.LANVFY.USER.QUEUE.MANAGER"}), 0);
    Play("DISPLAY QUEUE(" + queue + ") CURDEPTH\n");
    char directory[261] = {};
    ZYKUIniGetQueueManagerPath(0, kQueueManager.c_str(), directory, sizeof directory);
    std::ifstream in(std::string(directory) + "yksc.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = log.rfind("CURDEPTH(");
    return at == std::string::npos ? -1 : static_cast<int32_t>(std::strtol(log.c_str() + at + 9, nullptr, 10));
  }
  // True when B's channel log ends the last run of its server channel:
  // the server notices that the requester went only when it ends after
  // its disconnect interval, and until then holds the transmission queue
  // that the next run's server needs.
  bool PartnerServerEnded() {
    std::ifstream in(peer_->home() + "/QMGRS/QMB/channel.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string latest_time, latest_code;
    for (size_t at = kSlot; at + kSlot <= log.size(); at += kSlot) {
      const std::string slot = log.substr(at, kSlot);
      if (slot.compare(21, 20, Field("B.TO.A", 20)) != 0) continue;
      const std::string time = slot.substr(0, 20);
      if (time >= latest_time) {
        latest_time = time;
        latest_code = slot.substr(45, 10);
      }
    }
    return latest_code != "0x00009002";
  }
  static constexpr size_t kSlot = 284;

  void StopOnA() {
    int32_t cc = 0, rc = 0;
    ZYKUStopQM(0, kQueueManager.c_str(), 0, &cc, &rc);
    EXPECT_TRUE(yk::testing::WaitUntil([] { return ZYKUIsDaemonActive(0) == 0; }));
  }

  std::unique_ptr<yk::testing::PeerInstallation> peer_;
  yk::testing::Child listener_;
  uint16_t port_ = 0;
};

TEST_F(VerifyLanTest, TheMessageComesBackOverTheChannelsAndTheConnectionStays) {
  ASSERT_NE(SetUpPartners(), 0);
  WithPage([&](Driver& d) {
    RunToTheWait(d, 3, 7);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back().string_id, 947u);
    EXPECT_EQ(FinishRun(d), Text(136));
    EXPECT_EQ(d.ProgressPos(584), 7);
    EXPECT_FALSE(page->IsVerifying());
    ASSERT_TRUE(yk::testing::WaitUntil([&] { return PartnerServerEnded(); }, std::chrono::seconds(120)));

    // The second run finds the connection and starts it at once.
    RunToTheWait(d, 3, 6);
    EXPECT_EQ(FinishRun(d), Text(136));
  });
  EXPECT_EQ(ZYKUDoesConnExist(0, kConnection.c_str()), 1);
  EXPECT_EQ(ZYKUDoesQMgrExist(0, kQueueManager.c_str()), 1);
  EXPECT_EQ(ZYKUDoesChnGExist(0, kQueueManager.c_str(), kGroup.c_str()), 1);
  ChannelGroupRecord group{};
  uint16_t index = 0;
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, kQueueManager.c_str(), kGroup.c_str(), &index), 0);
  ASSERT_EQ(ZYKURegGetChannelGroup(0, index, &group), 0);
  // The sender and the requester, not the receiver.
  ASSERT_EQ(group.ChannelCount, 2);
  EXPECT_EQ(std::string(group.Channels[0], 20), Field("A.TO.B", 20));
  EXPECT_EQ(std::string(group.Channels[1], 20), Field("B.TO.A", 20));
  EXPECT_EQ(main->model->FindQueueManager(kQueueManager) != nullptr, true);
  EXPECT_EQ(peer_->QueueDepth("LANVFY.XMIT"), 0);
  EXPECT_EQ(DepthOnA("LANVFY.USER.LOCAL.QUEUE"), 0);
  StopOnA();
}

TEST_F(VerifyLanTest, WithoutThePartnerNoOtherMessageIsTakenAndStopEndsTheWait) {
  ASSERT_NE(SetUpPartners(), 0);
  WithPage([&](Driver& d) {
    RunToTheWait(d, 3, 7);
    EXPECT_EQ(FinishRun(d), Text(136));
  });
  listener_ = yk::testing::Child();  // ends B's listener
  // A message of another run waits on A's reply queue.
  ASSERT_EQ(Run("ykrun", {"start", "SYSTEM.LANVFY.USER.QUEUE.MANAGER"}), 0);
  ASSERT_EQ(yk::testing::Child::StartRole("lan_put_text", {"LANVFY.USER.LOCAL.QUEUE", "stale"})
                .Wait(std::chrono::seconds(30)),
            0);
  StopOnA();

  WithPage([&](Driver& d) {
    RunToTheWait(d, 0, 6);  // 5 seconds
    EXPECT_EQ(FinishRun(d), ui::Application::Resources()->Format(157, {Text(145)}));
    EXPECT_TRUE(d.IsEnabled(580));

    // Without a limit the run waits until Stop.
    RunToTheWait(d, 6, 6);
    EXPECT_FALSE(page->HasTimer(CPagSInfo::kVerifyTimer));
    EXPECT_FALSE(ProcessEvents(2000, [&] { return page->HasTimer(CPagSInfo::kVerifyTimer); }));
    EXPECT_TRUE(page->IsVerifying());
    // The page cannot be left while it waits.
    ClearRecords();
    EXPECT_FALSE(d.ClickPage(1));
    EXPECT_EQ(beeps().size(), 1u);
    // A message of someone else arrives: the run takes it for none of its
    // own and waits on.
    ASSERT_EQ(yk::testing::Child::StartRole("lan_put_text", {"LANVFY.USER.LOCAL.QUEUE", "another"})
                  .Wait(std::chrono::seconds(30)),
              0);
    EXPECT_FALSE(ProcessEvents(3000, [&] { return page->HasTimer(CPagSInfo::kVerifyTimer); }));
    EXPECT_TRUE(page->IsVerifying());
    EXPECT_EQ(d.Text(585), Text(132));
    ASSERT_TRUE(d.Click(582));
    EXPECT_EQ(d.Text(585), Text(127));
    EXPECT_FALSE(page->IsVerifying());
    EXPECT_TRUE(d.ClickPage(1));
  });
  EXPECT_TRUE(yk::testing::WaitUntil([] { return ZYKUIsQueueManagerActive(0) == 0; }));
  EXPECT_EQ(yk::testing::Child::StartRole("lan_take_lock").Wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(ZYKUDoesConnExist(0, kConnection.c_str()), 1);
  EXPECT_EQ(DepthOnA("LANVFY.USER.LOCAL.QUEUE"), 2);
  StopOnA();
}

TEST_F(VerifyLanTest, MoreThanEightChannelsFailTheCreateAndALaterCreateReplacesTheQueueManager) {
  const std::string script = home() + "/lanvfy.tst";
  auto write_script = [&](int senders) {
    std::ofstream out(script, std::ios::trunc);
    out << "DEFINE QLOCAL(LANVFY.USER.LOCAL.QUEUE)\nDEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
           "DEFINE QREMOTE(LANVFY.USER.REMOTE.QUEUE) RNAME(LANVFY.BACK) RQMNAME(QMB) XMITQ(QMB)\n";
    for (int i = 0; i < senders; ++i)
      out << "DEFINE CHANNEL(TO.B." << i << ") CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(QMB) CONNAME('127.0.0.1(9)')\n";
  };
  write_script(9);
  setenv("YKW_LANVFYPATH", script.c_str(), 1);
  SetDword("EnableLANVerify", 1);
  auto lan_queue_managers = [&] {
    int count = 0;
    for (size_t i = 0; i < main->model->GetQueueManagerCount(); ++i)
      count += main->model->GetQueueManager(i)->GetName().compare(0, 48, kQueueManager) == 0;
    return count;
  };
  WithPage([&](Driver& d) {
    ASSERT_TRUE(d.Click(579));
    AnswerBox(ui::IDYES);
    ASSERT_TRUE(d.Click(580));
    const auto statuses = RunToEnd(d);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses.back(), ui::Application::Resources()->Format(157, {Text(141)}));
    EXPECT_EQ(ZYKUDoesChnGExist(0, kQueueManager.c_str(), kGroup.c_str()), 0);
    EXPECT_EQ(ZYKUDoesConnExist(0, kConnection.c_str()), 0);
    EXPECT_EQ(lan_queue_managers(), 1);

    // Eight are taken; the connection names the group just made.
    write_script(8);
    AnswerBox(ui::IDYES);
    ASSERT_TRUE(d.Click(580));
    EXPECT_EQ(d.Text(585), Text(128));
    EXPECT_TRUE(page->IsVerifying());
    ASSERT_TRUE(d.Click(582));
    EXPECT_EQ(d.Text(585), Text(127));
  });
  EXPECT_EQ(lan_queue_managers(), 1);
  CYKConnection* connection = main->model->FindConnection(kConnection);
  ASSERT_NE(connection, nullptr);
  ASSERT_NE(connection->GetChannelGroup(), nullptr);
  EXPECT_EQ(connection->GetQueueManager(), main->model->FindQueueManager(kQueueManager));
  ConnectionRecord record{};
  uint16_t index = 0;
  ASSERT_EQ(ZYKURegGetConnectionIndex(0, kConnection.c_str(), &index), 0);
  ASSERT_EQ(ZYKURegGetConnection(0, index, &record), 0);
  EXPECT_EQ(record.HasChannelGroup, 1u);
  EXPECT_EQ(std::string(record.ChannelGroupName, 48), kGroup);
  ChannelGroupRecord group{};
  ASSERT_EQ(ZYKURegGetChannelGroupIndex(0, kQueueManager.c_str(), kGroup.c_str(), &index), 0);
  ASSERT_EQ(ZYKURegGetChannelGroup(0, index, &group), 0);
  EXPECT_EQ(group.ChannelCount, 8);
}

}  // namespace
}  // namespace yk::panel::testing
