// Connections started and stopped as one unit, phone entries dialed
// through the dial-up object (not available here; scripted in tests), and
// the model root built from the registry.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/model/start_stop_block.h"
#include "gui/panel/model/tests/model_test_support.h"
#include "gui/panel/model/tests/partner_support.h"
#include "lib/api/daemon_status.h"
#include "lib/os/clock.h"
#include "lib/os/registry.h"
#include "platform/dialup/ras_connection.h"
#include "yk/ykcfg.h"
#include "yk/ykmca.h"

namespace yk::panel::testing {
namespace {

using yk::testing::WaitUntil;

// A missing value gives nullopt, which doesn't equal 0, so a test that expects 0u also demands
// that the value exists.
std::optional<uint32_t> Dword(const std::string& name) {
  return os::RegistryKey::Open(os::kProductKey).QueryDword(name);
}

std::string DataDir() { return os::RegistryKey::Open(os::kProductKey).QueryString("DataDir").value_or(""); }

// A file that can't be opened gives no lines, just as an empty one does. A newline at the very end
// adds no empty line.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A dialer that reports the states of its script from a thread of its
// own. A step marked `after_pause` waits until the dial answered a paused
// state; a script ending in `hold` reports nothing more until Close.
class ScriptedDialer : public dialup::RasConnection {
 public:
  // The state and error are handed to the dial callback as they stand; after_pause holds the step
  // back until Paused has been called.
  struct Step {
    uint32_t state;
    uint32_t error;
    bool after_pause = false;
  };
  // The script and the two settings below are read without the lock once a dial runs, so they must
  // be filled in before Start.
  std::vector<Step> script;
  bool hold = false;
  uint32_t paused_answer = 0;
  // Atomic, because the test reads the counters while other threads raise them. The counts of
  // Paused and Close are also what the dial thread waits for, so those two are raised under the
  // lock.
  std::atomic<int> paused_calls{0}, start_monitors{0}, stop_monitors{0}, closes{0};

  // Returns success at once; the outcome of the dial arrives later through the callback. The
  // thread of an earlier dial is joined first, because assigning to a std::thread that is still
  // joinable ends the program.
  uint32_t Open(const char*, dialup::RasEventProc callback, uint32_t) override {
    JoinDialThread();
    SetLastErrorText("line busy");
    dial_thread_ = std::thread([this, callback] {
      for (const Step& step : script) {
        if (step.after_pause) {
          std::unique_lock<std::mutex> hold_lock(lock_);
          // The condition is checked before waiting, so a Paused call that came earlier isn't
          // missed. After 30 seconds the script goes on regardless, which keeps a failing test
          // from hanging.
          changed_.wait_for(hold_lock, std::chrono::seconds(30), [this] { return paused_calls > 0; });
        }
        // Called without the lock held, so that Paused or Close can take it while the callback
        // runs.
        callback(step.state, step.error);
      }
      if (hold) {
        std::unique_lock<std::mutex> hold_lock(lock_);
        changed_.wait_for(hold_lock, std::chrono::seconds(60), [this] { return closes > 0; });
      }
    });
    return 0;
  }
  // The count is raised under the lock, so the dial thread can't test it, miss the change and then
  // sleep through the notification.
  uint32_t Paused(uint32_t) override {
    {
      std::lock_guard<std::mutex> hold_lock(lock_);
      ++paused_calls;
    }
    changed_.notify_all();
    return paused_answer;
  }
  // The comma raises the counter and then returns 0 for success.
  uint32_t StartMonitor() override { return ++start_monitors, 0; }
  uint32_t StopMonitor() override { return ++stop_monitors, 0; }
  // The order matters: a held script wakes when the count of closes rises, so joining first would
  // wait out its 60 seconds. The lock is released before the join, as the waking thread needs it.
  uint32_t Close(const char*) override {
    {
      std::lock_guard<std::mutex> hold_lock(lock_);
      ++closes;
    }
    changed_.notify_all();
    JoinDialThread();
    return 0;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

// A connection of the queue manager QMA (running), a group without
// channels and the phone entry HOME.
class DialTest : public ModelTest {
 protected:
  // Without a running queue manager the model has just a name, which is enough for dials that must
  // end before its turn comes. Without a group the connection has no reason to dial.
  void Build(bool with_group, bool running_qmgr) {
    if (running_qmgr) {
      ASSERT_TRUE(StartWithYkrun("QMA"));
      qmgr = ModelOf("QMA");
    } else {
      qmgr = std::make_unique<CYKQueueManager>();
      qmgr->SetName(Field("QMA"));
    }
    phone = std::make_unique<CYKPhoneEntry>();
    phone->SetName("HOME");
    group.SetOwningQueueManager(qmgr.get());
    connection.SetQueueManager(qmgr.get());
    if (with_group) connection.SetChannelGroup(&group);
    connection.SetPhoneEntry(phone.get());
    // The events must exist before the block goes to Start or a test sets CancelEvent.
    ASSERT_TRUE(block.CreateEvents());
  }
  void TearDown() override {
    // The pointer is still null if the test ended before Build made the model.
    if (qmgr != nullptr) qmgr->Disconnect();
    ModelTest::TearDown();
  }

  // Members are destroyed from last to first, so the connection goes before the group, phone entry
  // and queue manager it points to. Keep the connection declared after them.
  std::unique_ptr<CYKQueueManager> qmgr;
  std::unique_ptr<CYKPhoneEntry> phone;
  CYKChannelGroup group;
  CYKConnection connection;
  StartStopBlock block;
};

// Uses the real dialer, which can't dial here. The phone entry keeps the dialer's own reason and
// text, while the connection reports just that its dial failed: code 2, reason 9994, text 984. The
// queue manager is not started after that.
TEST_F(DialTest, DialingIsNotAvailableHereAndTheLogSaysSo) {
  dialup::RasConnection dialer;
  host.dialup = &dialer;
  Build(true, false);
  FakeProgressWindow window(&block, true);
  int32_t cc = -1, reason = -1;
  connection.Start(&cc, &reason, &block);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(reason, 9994);
  EXPECT_EQ(connection.GetUserStatus(), Shown(984));
  EXPECT_EQ(phone->GetStatus(), kStatusError);
  EXPECT_NE(phone->GetUserStatus().find("not available"), std::string::npos) << phone->GetUserStatus();
  int32_t phone_cc = 0, phone_reason = 0;
  phone->GetLastReturnCodes(&phone_cc, &phone_reason);
  EXPECT_EQ(phone_reason, static_cast<int32_t>(dialup::kDialUpNotAvailable));
  EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);
  EXPECT_EQ(qmgr->GetStatus(), kStatusStopped);

  const std::string log = DataDir() + "/ZYKDIALW.LOG";
  // Exactly read and write for the owner: permission for group or others would fail the comparison
  // too.
  EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 4u) << log;
  EXPECT_EQ(lines[0], "HOME");
  // rfind with position 0 can match at the start alone, so this tests the beginning of the line
  // and leaves what follows the colon open.
  EXPECT_EQ(lines[1].rfind(Shown(468) + ": ", 0), 0u);
  EXPECT_NE(lines[2].find("Status 0000/0731:  780|731|"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("Status 8193/0000:  "), std::string::npos) << lines[3];
}

// A link planted at the log's name is not written through: the file it
// points to keeps its bytes, and the dial goes on without a log.
TEST_F(DialTest, TheLogIsNeverWrittenThroughALink) {
  dialup::RasConnection dialer;
  host.dialup = &dialer;
  Build(true, false);
  // The target lies beside the data directory, so a write that followed the link would leave the
  // installation.
  const std::string target = DataDir() + "/../not-the-dial-log";
  std::ofstream(target) << "kept";
  const std::string log = DataDir() + "/ZYKDIALW.LOG";
  // The link has to be there before Start, so that the dial finds the log's name already taken.
  std::filesystem::create_symlink(target, log);
  FakeProgressWindow window(&block, true);
  int32_t cc = -1, reason = -1;
  connection.Start(&cc, &reason, &block);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(reason, 9994);
  EXPECT_EQ(phone->GetStatus(), kStatusError);
  EXPECT_EQ(Lines(target), std::vector<std::string>{"kept"});
  // The link must also survive as a link, neither removed nor replaced by a new log file.
  EXPECT_TRUE(std::filesystem::is_symlink(log));
  int32_t stop_cc = -1, stop_reason = -1;
  // Stopping the phone entry must not write through the link either, so the target is read a
  // second time.
  phone->Stop(&stop_cc, &stop_reason, &block);
  EXPECT_EQ(Lines(target), std::vector<std::string>{"kept"});
}

// The phone entry is set but there is no group to reach over the line, so the dialer isn't touched
// and the entry stays stopped, not in error. Start also accepts a null block, for a caller without
// a progress window.
TEST_F(DialTest, WithoutAGroupNothingIsDialedAndTheQueueManagerStarts) {
  ScriptedDialer dialer;
  host.dialup = &dialer;
  Build(false, true);
  int32_t cc = -1, reason = -1;
  connection.Start(&cc, &reason, nullptr);
  EXPECT_EQ(cc, 0);
  EXPECT_EQ(connection.GetStatus(), kStatusRunning);
  EXPECT_EQ(phone->GetStatus(), kStatusStopped);
  EXPECT_EQ(qmgr->GetStatus(), kStatusRunning);
  EXPECT_EQ(dialer.start_monitors, 0);
}

// One script and its expected end. A connection_cc of 0 also means that the queue manager must be
// running afterwards; other values expect reason 9994 and a stopped queue manager.
struct DialCase {
  const char* name;
  std::vector<ScriptedDialer::Step> script;
  uint32_t paused_answer;
  int32_t connection_cc;
  int32_t phone_status;
  int paused_calls;
};

class ScriptedDialTest : public DialTest, public ::testing::WithParamInterface<DialCase> {};

TEST_P(ScriptedDialTest, TheDialEndsAsItsStatesSay) {
  const DialCase& c = GetParam();
  ScriptedDialer dialer;
  dialer.script = c.script;
  dialer.paused_answer = c.paused_answer;
  host.dialup = &dialer;
  // A real queue manager is started only for scripts that should connect, since a failed dial
  // never gets that far.
  Build(true, c.connection_cc == 0);
  FakeProgressWindow window(&block, true);
  // Only Start is timed; starting the queue manager in Build would otherwise count towards the two
  // seconds.
  const uint64_t began = os::MonotonicMilliseconds();
  int32_t cc = -1, reason = -1;
  connection.Start(&cc, &reason, &block);
  const uint64_t took = os::MonotonicMilliseconds() - began;
  EXPECT_EQ(cc, c.connection_cc);
  EXPECT_EQ(phone->GetStatus(), c.phone_status);
  EXPECT_EQ(dialer.paused_calls, c.paused_calls);
  EXPECT_EQ(dialer.start_monitors, 1);
  if (c.connection_cc == 0) {
    EXPECT_EQ(qmgr->GetStatus(), kStatusRunning);
  } else {
    EXPECT_EQ(reason, 9994);
    EXPECT_EQ(connection.GetUserStatus(), Shown(984));
    EXPECT_EQ(qmgr->GetStatus(), kStatusStopped);
    // An error is shown for 2 s before the dial goes on.
    EXPECT_GE(took, 2000u);
  }
}

// The course of a dial without trouble: states 0 to 8 and then connected, ten steps, each with
// error 0.
std::vector<ScriptedDialer::Step> Progress() {
  std::vector<ScriptedDialer::Step> steps;
  for (uint32_t state = 0; state <= 8; ++state) steps.push_back({state, 0});
  steps.push_back({kRasConnected, 0});
  return steps;
}

// "error" reports 678 and then a disconnect. "paused" reports connected only after state 0x1001
// was answered, so a dial that didn't answer would wait. "paused answered" never reports
// connected: the answer 0 from Paused to state 0x1002 is enough to count as success.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptedDialTest,
    ::testing::Values(DialCase{"connected", Progress(), 0, 0, kStatusRunning, 0},
                      DialCase{"error", {{0, 678}, {kRasDisconnected, 0}}, 0, 2, kStatusError, 0},
                      DialCase{"paused", {{3, 0}, {0x1001, 0}, {kRasConnected, 0, true}}, 0, 0, kStatusRunning, 1},
                      DialCase{"paused answered", {{0x1002, 0}}, 0, 0, kStatusRunning, 1}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test names may hold letters, digits and underscores, so "paused answered" becomes
      // "paused_answered". The cast is needed because isalnum is undefined for negative char
      // values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The script holds the line open without a result, so nothing but the cancel can end the dial.
// Cancelling is no error: the parts end as stopped, the monitor and the line are each closed once,
// and no daemon is started.
TEST_F(DialTest, ACancelledDialStartsNothing) {
  ScriptedDialer dialer;
  dialer.script = {{1, 0}, {2, 0}, {3, 0}};
  dialer.hold = true;
  host.dialup = &dialer;
  Build(true, false);
  // Both values begin at 5, so finding 0 at the end proves that the cancelled start reset them.
  ZYKURegSetActiveConnectionStatus(0, 5);
  ZYKURegSetActiveConnectionIndex(0, 5);
  FakeProgressWindow window(&block, true);
  int32_t cc = -1, reason = -1;
  // Start doesn't return until the dial ends, so it needs its own thread while this one watches
  // the window and cancels.
  std::thread worker([&] { connection.Start(&cc, &reason, &block); });
  const std::string third = Shown(758);
  // Waiting for this text makes the cancel fall into a dial under way, not before it has begun.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& note : window.Notes()) {
      if (note.text == third) return true;
    }
    return false;
  }));
  block.CancelEvent.Set();
  // The worker writes cc and reason through pointers, so they may be read only after the join.
  worker.join();
  EXPECT_EQ(cc, kCancelled);
  EXPECT_EQ(reason, 1);
  EXPECT_EQ(connection.GetStatus(), kStatusStopped);
  EXPECT_EQ(phone->GetStatus(), kStatusStopped);
  EXPECT_EQ(Dword("ActiveConnectionStatus"), 0u);
  EXPECT_EQ(Dword("ActiveConnection"), 0u);
  EXPECT_EQ(ZYKUIsDaemonActive(0), 0u);
  EXPECT_EQ(dialer.stop_monitors, 1);
  EXPECT_EQ(dialer.closes, 1);
}

// Many states in quick succession let the texts change while the window reads them. A text mixed
// from two states would not be in the set of those sent. The window need not see all 501, so the
// test checks only those it saw.
TEST_F(DialTest, TheWindowSeesEveryStatusTextWhole) {
  ScriptedDialer dialer;
  std::set<std::string> sent;
  for (uint32_t state = 23; state < 523; ++state) {
    dialer.script.push_back({state, 0});
    sent.insert(CYKPhoneEntry::StateText(state, 0));
  }
  // The script needs this last state, as none of the 500 before it says how the dial ended.
  dialer.script.push_back({kRasDisconnected, 0});
  sent.insert(CYKPhoneEntry::StateText(kRasDisconnected, 0));
  host.dialup = &dialer;
  Build(true, false);
  FakeProgressWindow window(&block, true);
  int32_t cc = -1, reason = -1;
  connection.Start(&cc, &reason, &block);
  size_t seen = 0;
  for (const auto& note : window.Notes()) {
    // Progress of other parts and notes without text are left out, as the set holds texts of the
    // phone entry alone.
    if (note.message != block.NotifyMessage || note.type != kTypePhoneEntry || note.text.empty()) continue;
    ++seen;
    EXPECT_EQ(sent.count(note.text), 1u) << note.text;
  }
  // Without this the test would pass even if the window had seen no text at all.
  EXPECT_GT(seen, 0u);
}

// ---- A connection across two installations ------------------------------------------

class ConnectionTest : public GroupTest {
 protected:
  // The connection record of QMA with A's group; its index.
  uint16_t AddRecords() {
    uint16_t qmgr_index = 0;
    // EXPECT is used throughout because the fatal ASSERT forms need a function that returns void,
    // and this one returns the index.
    EXPECT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QMA").c_str(), &qmgr_index), 0);
    ChannelGroupRecord group{};
    std::memcpy(group.Name, Field("GA").data(), 48);
    std::memcpy(group.QMgrName, Field("QMA").data(), 48);
    EXPECT_EQ(ZYKURegAddChannelGroup(0, &group), 0);
    ConnectionRecord record{};
    std::memcpy(record.Name, Field("CA").data(), 48);
    // The flags say that the names after them count, so each is set together with its name.
    record.HasQMgr = 1;
    std::memcpy(record.QMgrName, Field("QMA").data(), 48);
    record.HasChannelGroup = 1;
    std::memcpy(record.ChannelGroupName, Field("GA").data(), 48);
    EXPECT_EQ(ZYKURegAddConnection(0, &record), 0);
    uint16_t index = 0;
    EXPECT_EQ(ZYKURegGetConnectionIndex(0, Field("CA").c_str(), &index), 0);
    return index;
  }
};

// Follows one connection through start, message flow, the loss of its sender and stop. At each
// stage the model, the registry values and the broadcasts must agree.
TEST_F(ConnectionTest, AConnectionStartsReportsAndStopsItsParts) {
  const uint16_t port = StartPartner();
  ASSERT_NE(port, 0);
  // With no retries allowed, a sender that dies goes into error instead of waiting for a restart,
  // which the middle of this test depends on.
  DefineA(port, "SHORTRTY(0) LONGRTY(0)");
  const uint16_t index = AddRecords();
  auto qmgr = ModelOf("QMA");
  qmgr->LoadChannels(0);
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  group.AddChannel("A.TO.B");
  group.AddChannel("B.TO.A");
  CYKConnection connection;
  // This index is what Start must write to ActiveConnection, checked below.
  connection.SetRegistryIndex(index);
  connection.SetQueueManager(qmgr.get());
  connection.SetChannelGroup(&group);
  StartStopBlock block;
  ASSERT_TRUE(block.CreateEvents());
  int32_t cc = -1, reason = -1;
  {
    // Each operation has a window in its own scope, so Steps counts that operation alone. The
    // count must match CountSteps, 1 asking for a start and 0 for a stop, or a progress bar would
    // end short or overrun.
    FakeProgressWindow window(&block, true);
    connection.Start(&cc, &reason, &block);
    EXPECT_EQ(cc, 0);
    EXPECT_EQ(connection.GetStatus(), kStatusRunning);
    EXPECT_EQ(static_cast<int32_t>(window.Steps()), connection.CountSteps(1));
    EXPECT_EQ(connection.CountSteps(1), 3);
  }
  EXPECT_EQ(Dword("ActiveConnectionStatus"), 2u);
  EXPECT_EQ(Dword("ActiveConnection"), index);
  auto broadcasts = host.Broadcasts();
  ASSERT_EQ(broadcasts.size(), 2u);
  EXPECT_EQ(broadcasts[0].status, 1);
  EXPECT_EQ(broadcasts[1].status, 2);
  EXPECT_EQ(broadcasts[1].cause, 0);
  ASSERT_EQ(PutPersistent("TO.B", 5), 0);
  EXPECT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == 5; }, std::chrono::seconds(60)));
  // A poll that finds nothing changed must not broadcast: after two of them the count is still
  // two.
  connection.UpdateStatus();
  connection.UpdateStatus();
  EXPECT_EQ(connection.GetStatus(), kStatusRunning);
  EXPECT_EQ(host.Broadcasts().size(), 2u);

  // The sender's program dies; without retries the channel is in error.
  CYKChannel* sender = qmgr->FindChannel("A.TO.B");
  qmgr->GetChannelsStatus();
  // This must hold before the kill, since kill with 0 signals the caller's own process group and a
  // negative number other processes.
  ASSERT_GT(sender->AgentProcessId, 0);
  ::kill(sender->AgentProcessId, SIGKILL);
  ASSERT_TRUE(WaitUntil([&] {
    connection.UpdateStatus();
    return connection.GetStatus() == kStatusError;
  }));
  EXPECT_NE(sender->GetStatus(), kStatusRunning);
  int32_t last_cc = 0, last_reason = 0;
  connection.GetLastReturnCodes(&last_cc, &last_reason);
  // Reason and text tell which part failed: 9993 with 983 for the channels here, 9992 with 982 for
  // the queue manager and 9994 with 984 for the dial in other tests.
  EXPECT_EQ(last_reason, 9993);
  EXPECT_EQ(connection.GetUserStatus(), Shown(983));
  broadcasts = host.Broadcasts();
  ASSERT_EQ(broadcasts.size(), 3u);
  EXPECT_EQ(broadcasts[2].status, 3);
  // The cause holds an index in its upper 16 bits and a type in the lower ones; the mask keeps the
  // type.
  EXPECT_EQ(broadcasts[2].cause & 0xFFFF, 4);

  {
    FakeProgressWindow window(&block, true);
    connection.Stop(&cc, &reason, &block);
    EXPECT_EQ(cc, 0);
    EXPECT_EQ(static_cast<int32_t>(window.Steps()), connection.CountSteps(0));
  }
  EXPECT_EQ(connection.GetStatus(), kStatusStopped);
  EXPECT_EQ(qmgr->GetStatus(), kStatusStopped);
  EXPECT_EQ(group.GetStatus(), kStatusStopped);
  EXPECT_EQ(Dword("ActiveConnectionStatus"), 0u);
  EXPECT_EQ(Dword("ActiveConnection"), 0u);
  // The daemon may end a little after Stop has returned, hence the wait.
  EXPECT_TRUE(WaitUntil([] { return yk::api::ActiveDaemonPid() == 0; }));
  EXPECT_EQ(rrxGetHwndFromClass("zykChannelWindowClass", 0), 0u);
}

// The queue manager is stopped by command behind the model's back. Stop then has nothing left to
// end and reports code 2 with reason 9992, yet the connection and queue manager still finish as
// stopped, not in error.
TEST_F(ConnectionTest, AStopOfAQueueManagerThatEndedElsewhereIsReported) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  auto qmgr = ModelOf("QMA");
  CYKConnection connection;
  connection.SetQueueManager(qmgr.get());
  int32_t cc = -1, reason = -1;
  connection.Start(&cc, &reason, nullptr);
  ASSERT_EQ(cc, 0);
  ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
  connection.Stop(&cc, &reason, nullptr);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(reason, 9992);
  EXPECT_EQ(connection.GetUserStatus(), Shown(982));
  EXPECT_EQ(connection.GetStatus(), kStatusStopped);
  EXPECT_EQ(qmgr->GetStatus(), kStatusStopped);
}

// The queue manager is started before the group, so its failure must end the start there. The
// connection also has to name the culprit, by type and registry index, in its own cause and in the
// broadcast.
TEST_F(ConnectionTest, AQueueManagerWhoseStoreIsGoneFailsTheStartBeforeItsGroup) {
  ASSERT_TRUE(StartWithYkrun("QMA"));
  ASSERT_EQ(Run("ykrun", {"stop", "QMA"}), 0);
  char directory[261] = {};
  ASSERT_EQ(ZYKUIniGetQueueManagerPath(0, Field("QMA").c_str(), directory, sizeof directory), 0);
  // The path must already end in a separator, as the file name is simply appended. Removing a file
  // that doesn't exist is no error, so either of the two may be absent.
  std::filesystem::remove(std::string(directory) + "ykpers.yki");
  std::filesystem::remove(std::string(directory) + "ykpers.ykc");
  auto qmgr = ModelOf("QMA");
  CYKChannelGroup group;
  group.SetOwningQueueManager(qmgr.get());
  CYKConnection connection;
  connection.SetQueueManager(qmgr.get());
  connection.SetChannelGroup(&group);
  int32_t cc = -1, reason = -1;
  connection.Start(&cc, &reason, nullptr);
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(reason, 9992);
  EXPECT_EQ(connection.GetUserStatus(), Shown(982));
  EXPECT_EQ(connection.GetCauseType(), kTypeQueueManager);
  EXPECT_EQ(connection.GetCauseId(), qmgr->GetRegistryIndex());
  EXPECT_EQ(qmgr->GetStatus(), kStatusError);
  EXPECT_EQ(group.GetStatus(), kStatusStopped);
  // A start time of 0 shows that the group was never begun, which the stopped status alone would
  // not prove.
  EXPECT_EQ(group.GetStartTime(), 0);
  const auto broadcasts = host.Broadcasts();
  ASSERT_FALSE(broadcasts.empty());
  EXPECT_EQ(broadcasts.back().status, 3);
  // The index is shifted above the type: with index 1 the cause is 65536 plus the type number.
  EXPECT_EQ(broadcasts.back().cause, (qmgr->GetRegistryIndex() << 16) | kTypeQueueManager);
  qmgr->Disconnect();
}

}  // namespace
}  // namespace yk::panel::testing
