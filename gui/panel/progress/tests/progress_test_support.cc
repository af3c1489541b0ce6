// Test support for the progress and status dialogs.
#include "gui/panel/progress/tests/progress_test_support.h"

#include <cstring>
#include <fstream>

#include "gui/panel/model/connection.h"
#include "gui/panel/model/tests/partner_support.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/os/message_loop.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"

namespace yk::panel::testing {

// ---- The worker ---------------------------------------------------------------

TestWorker::TestWorker(StartStopBlock* block, int64_t linger_ms) : block_(block), linger_ms_(linger_ms) {
  // The thread may run before the next statement has stored its pointer in the block; that does no
  // harm, as Run begins by waiting for ResumeEvent and uses nothing else until then. The block
  // keeps a pointer into this object, so it must not use Thread after the worker is destroyed.
  thread_ = os::Thread::Start([this] { Run(); });
  block_->Thread = &thread_;
}

TestWorker::~TestWorker() {
  // A test that failed before its dialog ran: the worker is let go.
  block_->ResumeEvent.Set();
  block_->AckEvent.Set();
  if (thread_) thread_.Join();
}

void TestWorker::Run() {
  // Created running: it starts when the dialog resumes it.
  if (block_->ResumeEvent.Wait(120000) != os::WaitResult::Acquired || block_->Connection == nullptr) {
    // Not resumed within two minutes, or no connection to work on: nothing is sent or posted, and
    // completion() stays at -1.
    ended_ = true;
    return;
  }
  int32_t cc = 0, reason = 0;
  // A Start of 1 starts the connection; any other value stops it.
  if (block_->Start == 1) {
    block_->Connection->Start(&cc, &reason, block_);
  } else {
    block_->Connection->Stop(&cc, &reason, block_);
  }
  if (cc != kCancelled) os::SleepMilliseconds(1000);
  // The block is filled in before the message is sent, so the dialog's handler finds the
  // connection as current component, an empty status text and both buttons disabled.
  block_->CurrentComponent = block_->Connection;
  block_->SetStatusText("");
  // Clears an acknowledgement left from an earlier step, which would otherwise end the wait below
  // at once. The reset before the done message has the same purpose.
  block_->AckEvent.Reset();
  block_->CancelEnabled = 0;
  block_->DetailsEnabled = 0;
  os::SendMessage(block_->ProgressWindow, block_->NotifyMessage, 0, 0, kNotifySendTimeoutMs);
  block_->AckEvent.Wait(kNotifyAckTimeoutMs);
  os::SleepMilliseconds(250);
  block_->AckEvent.Reset();
  // The completion code travels in the first parameter, cast to unsigned, and the reason in the
  // second.
  os::PostMessage(block_->ProgressWindow, block_->DoneMessage, static_cast<uint32_t>(cc), reason);
  done_posted_ = true;
  block_->AckEvent.Wait(kNotifyAckTimeoutMs);
  os::SleepMilliseconds(250 + linger_ms_);
  // Stored before ended_, so a test that has seen ended() return true reads the final code.
  completion_ = cc;
  ended_ = true;
}

// ---- The dialer ---------------------------------------------------------------

HoldingDialer::~HoldingDialer() {
  // Joins the dial thread: destroying a std::thread that is still joinable would terminate the
  // program.
  Close("");
}

uint32_t HoldingDialer::Open(const char*, dialup::RasEventProc callback, uint32_t) {
  // A dial that was not closed is waited for, up to the end of its hold. After the join no thread
  // reads closed_, so it is reset without the lock.
  if (dial_.joinable()) dial_.join();
  closed_ = false;
  dial_ = std::thread([this, callback] {
    // The callback runs on the dial thread with the lock free. It must not call Close, which would
    // make the thread join itself.
    for (uint32_t state : states_) callback(state, 0);
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate is tested before sleeping, so a Close that came during the callbacks ends the
    // hold at once. Without a Close it ends after 60 seconds.
    closed_changed_.wait_for(hold, std::chrono::seconds(60), [this] { return closed_; });
  });
  return 0;
}

uint32_t HoldingDialer::Close(const char*) {
  {
    // The lock is held for this block alone: the dial thread needs it to wake up, so joining with
    // the lock held would deadlock.
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
  }
  closed_changed_.notify_all();
  if (dial_.joinable()) dial_.join();
  return 0;
}

// ---- The fixture --------------------------------------------------------------

void ProgressTest::SetUp() {
  UiTest::SetUp();
  InstallModelHost(&host);
  config::InstallUiHost(&ui_host);
  UseResources("ZYKSETEW.DLL");
}

void ProgressTest::TearDown() {
  // The partner installation goes first, then this one's queue manager. The hosts are members of
  // the fixture, so they are uninstalled before it is destroyed.
  peer.reset();
  StopActiveQueueManager();
  config::InstallUiHost(nullptr);
  InstallModelHost(nullptr);
  yk::testing::CloseInstallationViews();
  UiTest::TearDown();
}

int ProgressTest::Run(const std::string& program, const std::vector<std::string>& args) {
  return yk::testing::Child::StartProgram(yk::testing::ProgramDir() + "/" + program, args)
      .Wait(std::chrono::seconds(60));
}

int ProgressTest::Play(const std::string& text) {
  const std::string path = home() + "/script.tst";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before ykscript opens it. Each call overwrites the previous script.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return Run("ykscript", {path});
}

bool ProgressTest::CreateStopped(const std::string& name) {
  return Run("ykrun", {"start", name}) == 0 && Run("ykrun", {"stop", name}) == 0;
}

void ProgressTest::SetListenerPort(uint16_t port) {
  const std::string data = os::RegistryKey::Open(os::kProductKey).QueryString("DataDir").value_or("");
  std::ofstream(data + "/qm.ini", std::ios::app) << "TCP:\n   PORT=" << port << "\n";
}

uint16_t ProgressTest::StartPartner() {
  peer = std::make_unique<yk::testing::PeerInstallation>(home());
  if (!peer->StartQueueManager("QMB")) return 0;
  if (peer->Play("DEFINE QLOCAL(TARGET)\nDEFINE CHANNEL(A.TO.B) CHLTYPE(RCVR) TRPTYPE(TCP)\n") != 0) return 0;
  const uint16_t port = FreePort();
  // YKHOME points the child at the partner's home, so it works on B and not on this installation.
  yk::testing::Child partner =
      yk::testing::Child::StartRole("partner_group", {std::to_string(port)}, {"YKHOME=" + peer->home()});
  return partner.Wait(std::chrono::seconds(60)) == 0 ? port : 0;
}

bool ProgressTest::DefineA(uint16_t port) {
  // Messages put to TO.B go to TARGET on QMB by way of the transmission queue QMB, which the
  // sender A.TO.B empties. The sender has the same name as the receiver StartPartner defines.
  return Run("ykrun", {"start", "QMA"}) == 0 &&
         Play("DEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
              "DEFINE QREMOTE(TO.B) RNAME(TARGET) RQMNAME(QMB) XMITQ(QMB)\n"
              "DEFINE CHANNEL(A.TO.B) CHLTYPE(SDR) TRPTYPE(TCP) XMITQ(QMB) CONNAME('127.0.0.1(" +
              std::to_string(port) + ")')\n"
              "DEFINE CHANNEL(B.TO.A) CHLTYPE(RCVR) TRPTYPE(TCP)\n") == 0;
}

uint16_t ProgressTest::AddConnection(const std::string& name, const std::string& group, bool listener,
                                     const std::vector<std::string>& channels) {
  ConnectionRecord record{};
  // Copies exactly 48 bytes, so Field must return at least that many characters.
  std::memcpy(record.Name, Field(name).data(), 48);
  record.HasQMgr = 1;
  std::memcpy(record.QMgrName, Field("QMA").data(), 48);
  uint16_t qmgr_index = 0;
  EXPECT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QMA").c_str(), &qmgr_index), 0);
  record.QMgrIndex = qmgr_index;
  // The group is registered before the connection, because the connection's record holds the
  // group's index.
  if (!group.empty()) {
    ChannelGroupRecord group_record{};
    std::memcpy(group_record.Name, Field(group).data(), 48);
    std::memcpy(group_record.QMgrName, Field("QMA").data(), 48);
    group_record.StartListener = listener ? 1 : 0;
    group_record.DisplayFlags = 7;
    for (const std::string& channel : channels) {
      // ChannelCount is both the next free slot and the total: two channels fill slots 0 and 1 and
      // leave it at 2. The 21 bytes are a 20-character name and its terminator.
      std::memcpy(group_record.Channels[group_record.ChannelCount++], Field(channel, 20).c_str(), 21);
    }
    EXPECT_EQ(ZYKURegAddChannelGroup(0, &group_record), 0);
    uint16_t group_index = 0;
    EXPECT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QMA").c_str(), Field(group).c_str(), &group_index), 0);
    record.HasChannelGroup = 1;
    record.ChannelGroupIndex = group_index;
    std::memcpy(record.ChannelGroupName, Field(group).data(), 48);
  }
  record.DisplayFlags = 7;
  EXPECT_EQ(ZYKURegAddConnection(0, &record), 0);
  uint16_t index = 0;
  EXPECT_EQ(ZYKURegGetConnectionIndex(0, Field(name).c_str(), &index), 0);
  return index;
}

}  // namespace yk::panel::testing
