// The channel status table across real processes: child processes that own
// a channel window and claim their channel, one that dies holding the
// status mutex, and an administration window in another process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/control_block.h"
#include "lib/common/test_support/marker_files.h"
#include "lib/os/message_loop.h"
#include "lib/remote/status_table.h"
#include "lib/remote/tests/mca_test_support.h"

namespace {

using yk::common::testing::AwaitMarker;
using yk::common::testing::Marker;
using yk::common::testing::MarkerExists;
using yk::common::testing::Touch;
using yk::mca::StatusMutexHold;
using yk::mca::testing::ChannelLibraryTest;
using yk::mca::testing::MakeDefinition;
using yk::mca::testing::Name20;
using yk::testing::Child;

void WriteMarker(const std::string& name, const std::string& text) {
  std::string path = Marker(name);
  std::ofstream(path + ".part") << text;
  std::rename((path + ".part").c_str(), path.c_str());
}

std::string ReadMarker(const std::string& name) {
  std::ifstream file(Marker(name));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A channel program: owns a channel window, claims its channel (argv[1]
// name, argv[2] type, argv[3] "secret" for a definition with a user id and
// password) and runs its message loop until it is ended. The claim's code
// goes to the marker "claimed-<name>".
YK_CHILD_ROLE(channel_program) {
  if (!yk::common::LoadCommonServices()) return 2;
  if (!yk::os::RegisterWindowClass(yk::mca::kChannelWindowClass, yk::os::DefaultWindowProcedure) ||
      yk::os::CreateWindow(yk::mca::kChannelWindowClass, "channel") == 0) {
    return 3;
  }
  rrxOldChannelDef definition = MakeDefinition(argv[1], static_cast<uint32_t>(std::stoul(argv[2])));
  if (argc > 3) yk::mca::testing::AddSecrets(&definition);
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  rrxStatusEntry* entry = nullptr;
  uint32_t code = rriAddStatusEntry(&definition, 1, &entry, &work);
  WriteMarker(std::string("claimed-") + argv[1], std::to_string(code));
  return yk::os::RunMessageLoop();
}

// Takes the status mutex, says so, and waits to be killed.
YK_CHILD_ROLE(mutex_holder) {
  if (!yk::common::LoadCommonServices()) return 2;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1);
  StatusMutexHold hold;
  if (hold.Acquire(&work, 1) != 0) return 3;
  Touch("holding");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// An administration window: it runs `on_not_started` with the status
// buffer for each "ZYKChannelNotStarted" it is sent, answering once that
// returns, until it is ended.
int RunPanelWindow(const std::function<void(const CommBuffer&)>& on_not_started) {
  if (!yk::common::LoadCommonServices()) return 2;
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  uint32_t message = yk::os::RegisterWindowMessage(yk::mca::kChannelNotStartedMessage);
  if (buffer == nullptr || message == 0) return 3;
  yk::os::RegisterWindowClass("TestPanelWindow", [&](uint32_t window, uint32_t msg, uint32_t wParam,
                                                     int32_t lParam) {
    if (msg != message) return yk::os::DefaultWindowProcedure(window, msg, wParam, lParam);
    on_not_started(*buffer);
    return 0;
  });
  uint32_t window = yk::os::CreateWindow("TestPanelWindow", "panel");
  if (window == 0) return 4;
  buffer->PanelWindow = window;
  Touch("panel-ready");
  return yk::os::RunMessageLoop();
}

// The administration window: on "ZYKChannelNotStarted" it reads the name
// from the status buffer, walks the whole status table with its own work
// area (taking the status mutex), and writes what it found to the marker
// "panel-saw" before it answers.
YK_CHILD_ROLE(panel) {
  return RunPanelWindow([](const CommBuffer& buffer) {
    std::string name = buffer.NotStartedChannel;
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1);
    rrxStatusHandle* handle = nullptr;
    rrxChannelStatus copy;
    int entries = 0;
    for (;;) {
      rrxStatusHandle* previous = handle;
      uint32_t code = rrxGetNextStatusEntry(&handle, &copy, &work);
      rrxReleaseStatusEntry(previous, &work);
      if (code != 0) break;
      ++entries;
    }
    rrxReleaseStatusTable(&work);
    WriteMarker("panel-saw", name + "|" + std::to_string(entries));
  });
}

// An administration window that takes its time over "ZYKChannelNotStarted":
// it gives the name in the status buffer a while to change (another
// channel that found the table full may be overwriting it) before it reads
// the name and adds it to the marker "panel-read", a line each.
YK_CHILD_ROLE(reading_panel) {
  return RunPanelWindow([](const CommBuffer& buffer) {
    const std::string first = buffer.NotStartedChannel;
    // Well inside the sender's 5-second wait for the answer.
    yk::testing::WaitUntil([&] { return first != buffer.NotStartedChannel; }, std::chrono::seconds(2));
    std::ofstream(Marker("panel-read"), std::ios::app) << buffer.NotStartedChannel << "\n";
  });
}

class StatusTableProcessTest : public ChannelLibraryTest {
 protected:
  void TearDown() override {
    rrxReleaseStatusTable(&work_);
    ChannelLibraryTest::TearDown();
  }

  // Starts a channel program and waits for its claim; its code.
  uint32_t StartChannel(Child* child, const std::string& name, uint32_t type,
                        bool secret = false) {
    std::vector<std::string> args{name, std::to_string(type)};
    if (secret) args.push_back("secret");
    *child = Child::StartRole("channel_program", args);
    EXPECT_TRUE(AwaitMarker("claimed-" + name));
    return static_cast<uint32_t>(std::stoul(ReadMarker("claimed-" + name)));
  }

  uint32_t Claim(const std::string& name, uint32_t type, rrxStatusEntry** entry) {
    rrxOldChannelDef definition = MakeDefinition(name, type);
    return rriAddStatusEntry(&definition, 1, entry, &work_);
  }

  // A table with room for the channels `names` alone, the administration
  // window of `role` running, and the table filled with claims of them.
  void FillTableUnderPanel(const std::string& role, const std::vector<std::string>& names, Child* panel) {
    WriteQmIni("CHANNELS:\nMAXCHANNELS=" + std::to_string(names.size()) + "\n");
    ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
    *panel = Child::StartRole(role);
    ASSERT_TRUE(AwaitMarker("panel-ready"));
    rrxStatusEntry* entry = nullptr;
    for (const std::string& name : names) ASSERT_EQ(Claim(name, rrxCT_SENDER, &entry), 0u) << name;
  }

  rrxStatusEntry* Find(const std::string& name) {
    rrxStatusHandle* handle = nullptr;
    if (rrxAccessStatusEntry(Name20(name).c_str(), &handle, &work_) != 0) return nullptr;
    rrxStatusEntry* entry = handle->Entry;
    rrxReleaseStatusEntry(handle, &work_);
    return entry;
  }
};

TEST_F(StatusTableProcessTest, ARunningSenderIsInUseUntilItsProcessEnds) {
  // This process stays attached, so the table outlives the children.
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  Child sender;
  ASSERT_EQ(StartChannel(&sender, "TO.REMOTE", rrxCT_SENDER), 0u);

  rrxStatusEntry* entry = nullptr;
  EXPECT_EQ(Claim("TO.REMOTE", rrxCT_SENDER, &entry), rrcE_CHANNEL_IN_USE);
  EXPECT_STREQ(work_.Error.Text1, "TO.REMOTE");
  rrxStatusEntry* running = Find("TO.REMOTE");
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->Status.Running, 1u);
  EXPECT_EQ(running->Status.Sync.ProcessId, static_cast<uint32_t>(sender.pid()));

  sender.Kill();
  sender.Wait();
  rrxReportError(0, &work_.Error, 0);
  ASSERT_EQ(Claim("TO.REMOTE", rrxCT_SENDER, &entry), 0u);
  EXPECT_EQ(entry, running);  // the same entry, reused
  EXPECT_EQ(entry->EntryNumber, 124);
  EXPECT_EQ(work_.StatusTable->EndOffset, 96u + 2260);
}

TEST_F(StatusTableProcessTest, ARunningServerConnectionGetsASecondEntry) {
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  Child server;
  ASSERT_EQ(StartChannel(&server, "SVRCONN", rrxCT_SERVER_CONNECTION), 0u);
  rrxStatusEntry* entry = nullptr;
  ASSERT_EQ(Claim("SVRCONN", rrxCT_SERVER_CONNECTION, &entry), 0u);
  EXPECT_EQ(entry->EntryNumber, 125);
  EXPECT_EQ(work_.StatusTable->EndOffset, 96u + 2 * 2260);
  rrxStatusEntry* first = Find("SVRCONN");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, entry);
  EXPECT_EQ(first->Status.Running, 1u);
}

// The clients a server-connection channel served at once each took an
// entry; once they have ended, a full table gives all but one of them to
// other channels, and never an entry whose client is still served.
TEST_F(StatusTableProcessTest, AFullTableTakesTheEntriesOfEndedServerConnectionClientsButOne) {
  WriteQmIni("CHANNELS:\nMAXCHANNELS=3\n");
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  Child clients[3];
  for (Child& client : clients) {
    ASSERT_EQ(StartChannel(&client, "SVRCONN", rrxCT_SERVER_CONNECTION), 0u);
    std::remove(Marker("claimed-SVRCONN").c_str());  // the next client's claim has a marker of its own
  }
  rrxStatusEntry* entry = nullptr;
  EXPECT_EQ(Claim("SENDER.ONE", rrxCT_SENDER, &entry), rrcE_STATUS_TABLE_FULL);
  for (Child* client : {&clients[0], &clients[1]}) {
    client->Kill();
    client->Wait();
  }
  rrxReportError(0, &work_.Error, 0);
  EXPECT_EQ(Claim("SENDER.ONE", rrxCT_SENDER, &entry), 0u);
  EXPECT_EQ(Claim("SENDER.TWO", rrxCT_SENDER, &entry), 0u);
  rrxStatusEntry* served = Find("SVRCONN");
  ASSERT_NE(served, nullptr);
  EXPECT_EQ(served->Status.Running, 1u);
  EXPECT_EQ(served->Status.Sync.ProcessId, static_cast<uint32_t>(clients[2].pid()));

  // The channel's last entry stays, to show its status.
  clients[2].Kill();
  clients[2].Wait();
  EXPECT_EQ(Claim("SENDER.THREE", rrxCT_SENDER, &entry), rrcE_STATUS_TABLE_FULL);
  EXPECT_NE(Find("SVRCONN"), nullptr);
}

TEST_F(StatusTableProcessTest, TheActiveChannelLimitOfQmIni) {
  WriteQmIni("CHANNELS:\nMAXACTIVECHANNELS=2\n");
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  EXPECT_EQ(work_.StatusTable->MaxActiveChannels, 2u);
  Child first, second;
  ASSERT_EQ(StartChannel(&first, "FIRST", rrxCT_SENDER), 0u);
  ASSERT_EQ(StartChannel(&second, "SECOND", rrxCT_SENDER), 0u);

  rrxStatusEntry* entry = nullptr;
  EXPECT_EQ(Claim("THIRD", rrxCT_SENDER, &entry), rrcE_CHANNEL_NOT_ACTIVATED);
  EXPECT_EQ(work_.Error.Insert1, 2u);
  ASSERT_NE(entry, nullptr);  // the entry is still returned
  EXPECT_EQ(entry->Status.State, rrxCS_STARTING);
  EXPECT_EQ(entry->Status.NotActivated, 1u);
  EXPECT_EQ(entry->Status.Running, 0u);
  EXPECT_EQ(entry->InUse, 1u);
}

TEST_F(StatusTableProcessTest, AProcessKilledHoldingTheMutexLeavesTheTableUsable) {
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  Child holder = Child::StartRole("mutex_holder");
  ASSERT_TRUE(AwaitMarker("holding"));
  holder.Kill();
  holder.Wait();
  rrxStatusEntry* entry = nullptr;
  EXPECT_EQ(Claim("AFTER.DEATH", rrxCT_SENDER, &entry), 0u);
  EXPECT_EQ(work_.StatusMutexDepth, 0);
  EXPECT_EQ(Claim("AND.AGAIN", rrxCT_SENDER, &entry), 0u);
}

TEST_F(StatusTableProcessTest, APanelThatWalksTheTableAnswersTheTableFullSend) {
  Child panel;
  ASSERT_NO_FATAL_FAILURE(FillTableUnderPanel("panel", {"ONE", "TWO"}, &panel));
  rrxStatusEntry* entry = nullptr;

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Claim("THREE", rrxCT_SENDER, &entry), rrcE_STATUS_TABLE_FULL);
  auto took = std::chrono::steady_clock::now() - started;
  // The handler had walked the table and answered before the claim
  // returned: the send was made without the status mutex.
  ASSERT_TRUE(MarkerExists("panel-saw"));
  EXPECT_EQ(ReadMarker("panel-saw"), Name20("THREE") + "|2");
  // A send made under the mutex would have waited for its 5-second
  // time-out.
  EXPECT_LT(took, std::chrono::milliseconds(4500));
}

// Channels that find the table full at the same moment each tell the
// administration window their name through the one field of the status
// buffer: each is reported by its own name, none overwritten by another's
// before the window has read it.
TEST_F(StatusTableProcessTest, ChannelsThatFindTheTableFullAtOnceAreEachReportedByName) {
  Child panel;
  ASSERT_NO_FATAL_FAILURE(FillTableUnderPanel("reading_panel", {"ONE"}, &panel));

  const std::vector<std::string> late = {"LATE.A", "LATE.B", "LATE.C"};
  std::vector<Child> channels;
  for (const std::string& name : late) {
    channels.push_back(Child::StartRole("channel_program", {name, std::to_string(rrxCT_SENDER)}));
  }
  std::vector<std::string> expected;
  for (const std::string& name : late) {
    ASSERT_TRUE(AwaitMarker("claimed-" + name)) << name;
    EXPECT_EQ(ReadMarker("claimed-" + name), std::to_string(rrcE_STATUS_TABLE_FULL)) << name;
    expected.push_back(Name20(name));
  }
  std::vector<std::string> read;
  std::istringstream lines(ReadMarker("panel-read"));
  for (std::string line; std::getline(lines, line);) read.push_back(line);
  std::sort(read.begin(), read.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(read, expected);
}

TEST_F(StatusTableProcessTest, NoSecretOfAnotherProcessesClaimReachesTheSharedSection) {
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  Child channel;
  ASSERT_EQ(StartChannel(&channel, "WITH.SECRET", rrxCT_SENDER, true), 0u);
  yk::mca::testing::ExpectNoSecretsInTable(&work_);
}

}  // namespace
