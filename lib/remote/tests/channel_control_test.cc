// Starting and stopping channels of one queue manager through the channel
// library: the refusals of a start, the start command of a THREAD agent,
// the real run-channel program started and stopped in every mode, the
// entries a stop leaves, and the restart that spends one retry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/os/process.h"
#include "lib/os/tcp.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "testing/process_probe.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::CommandLine;
using yk::testing::WaitUntil;

constexpr char kXmitQueue[] = "XQ";

std::string Blank48(const std::string& text) {
  std::string field = text;
  field.resize(48, ' ');
  return field;
}

class ChannelControlTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    StartQueueManagerWith(10000);
    ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Set(yk::sel::USAGE, 1).Define(hconn_, kXmitQueue), 0);
    for (const char* queue : {"PLAIN", "SYSTEM.CHANNEL.INITQ", "SYSTEM.ADMIN.CHANNEL.EVENT"}) {
      ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Define(hconn_, queue), 0) << queue;
    }
    // The table lives while a process is attached: the test holds it, as an
    // administration program does, so entries outlive the channel programs.
    ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
    ASSERT_TRUE(Wire::Listen(&silent_, &silent_port_));
  }
  void TearDown() override {
    if (work_.StatusTable != nullptr) rrxReleaseStatusTable(&work_);
    AgentTest::TearDown();
  }

  // A sender of XQ whose partner accepts the connection and never answers,
  // so its program runs until it is stopped.
  rrxOldChannelDef Sender(const std::string& name) {
    rrxOldChannelDef definition =
        AgentDefinition(name, rrxCT_SENDER, "127.0.0.1(" + std::to_string(silent_port_) + ")");
    Define(definition);
    return definition;
  }

  // A fresh work area on the test's connection, as an administration
  // program prepares one for each command.
  rrxWorkArea Command() const {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QM1");
    return work;
  }
  uint32_t Start(const std::string& name, rrxWorkArea* work = nullptr) {
    rrxWorkArea own = Command();
    return rrxStartChannel(Name20(name).c_str(), 1, work != nullptr ? work : &own);
  }
  uint32_t Stop(const std::string& name, uint32_t mode, rrxWorkArea* work = nullptr) {
    rrxWorkArea own = Command();
    return rrxStopChannel(Name20(name).c_str(), static_cast<int32_t>(mode), 0, 0, work != nullptr ? work : &own);
  }

  // A copy of the channel's entry; false when there is none.
  bool Entry(const std::string& name, rrxChannelStatus* status) {
    rrxStatusHandle* handle = nullptr;
    if (rrxAccessStatusEntry(Name20(name).c_str(), &handle, &work_) != 0) return false;
    std::memcpy(status, &handle->Entry->Status, sizeof *status);
    rrxReleaseStatusEntry(handle, &work_);
    return true;
  }
  rrxChannelStatus EntryOf(const std::string& name) {
    rrxChannelStatus status{};
    EXPECT_TRUE(Entry(name, &status)) << name;
    return status;
  }

  // The integer attributes GET and TRIGGER of the transmission queue.
  std::pair<int32_t, int32_t> XmitInhibits() {
    YKHOBJ hobj = OpenQueue(hconn_, kXmitQueue, YKOO_INQUIRE);
    const int32_t selectors[] = {yk::sel::GET, yk::sel::TRIGGER};
    int32_t values[2] = {-1, -1};
    int32_t cc = 0, rc = 0;
    YKINQ(hconn_, hobj, 2, selectors, 2, values, 0, nullptr, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << rc;
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
    return {values[0], values[1]};
  }
  void SetTrigger(int32_t trigger) {
    YKHOBJ hobj = OpenQueue(hconn_, kXmitQueue, YKOO_SET);
    const int32_t selectors[] = {yk::sel::GET, yk::sel::TRIGGER};
    const int32_t values[] = {0, trigger};
    int32_t cc = 0, rc = 0;
    YKSET(hconn_, hobj, 2, selectors, 2, values, 0, nullptr, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << rc;
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
  }

  // The channel events put since the last look: reason and stop qualifier
  // (-1 when it has none).
  std::vector<std::pair<int32_t, int32_t>> TakeEvents() {
    std::vector<std::pair<int32_t, int32_t>> events;
    for (const GotMessage& message : DrainQueue(hconn_, "SYSTEM.ADMIN.CHANNEL.EVENT")) {
      ChannelEvent event = ParseChannelEvent(message.data);
      events.emplace_back(event.reason, event.integers.count(1020) != 0 ? event.integers[1020] : -1);
    }
    return events;
  }

  static bool AnyChannelWindow() { return rrxGetHwndFromClass("zykChannelWindowClass", 0) != 0; }

  // The program of the channel's entry as it runs, once it runs.
  yk::os::ProcessId RunningProgram(const std::string& name) {
    rrxChannelStatus status{};
    const bool runs = WaitUntil([&] { return Entry(name, &status) && status.Running != 0 && status.Sync.ProcessId != 0; },
                                std::chrono::seconds(120));
    return runs ? yk::os::ProcessFromPid(static_cast<int32_t>(status.Sync.ProcessId)) : yk::os::ProcessId{};
  }

  yk::os::UniqueDescriptor silent_;
  uint16_t silent_port_ = 0;
};

TEST_F(ChannelControlTest, StartsThatAreRefusedOrStartNothing) {
  rrxOldChannelDef client = AgentDefinition("CLIENT", rrxCT_CLIENT_CONNECTION, "127.0.0.1(1)");
  Define(client);
  rrxOldChannelDef plain = AgentDefinition("PLAIN.SENDER", rrxCT_SENDER, "127.0.0.1(1)");
  YKSetField(plain.Def.XmitQName, "PLAIN");
  Define(plain);
  Define(AgentDefinition("BUSY.XMITQ", rrxCT_SENDER, "127.0.0.1(1)"));
  Define(AgentDefinition("RECEIVER", rrxCT_RECEIVER));
  Define(AgentDefinition("LONE.SERVER", rrxCT_SERVER));
  // Types that no channel has, as a damaged definition file holds them.
  Define(AgentDefinition("TYPE.FIVE", 5, "127.0.0.1(1)"));
  Define(AgentDefinition("TYPE.LARGE", 0x01000001, "127.0.0.1(1)"));
  struct Case {
    const char* channel;
    uint32_t code;
    uint32_t insert1;
    std::string text;  // the text insert that names what was refused
    size_t started_events;
  };
  const Case cases[] = {
      {"CLIENT", rrcE_BAD_CHANNEL_TYPE, rrxCT_CLIENT_CONNECTION, "CLIENT", 0},
      {"PLAIN.SENDER", rrcE_NOT_TRANSMISSION_Q, 0, "PLAIN.SENDER", 0},
      {"BUSY.XMITQ", rrcE_YKOPEN_FAILED, YKRC_OBJECT_IN_USE, kXmitQueue, 0},
      {"RECEIVER", 0, 0, "", 1},
      {"LONE.SERVER", 0, 0, "", 1},
      {"TYPE.FIVE", rrcE_BAD_CHANNEL_TYPE, 5, "TYPE.FIVE", 0},
      {"TYPE.LARGE", rrcE_BAD_CHANNEL_TYPE, 0x01000001, "TYPE.LARGE", 0},
      {"UNDEFINED", rrcE_CHANNEL_NOT_FOUND, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    // Another reader of the transmission queue, for one case.
    YKHOBJ reader = c.code == rrcE_YKOPEN_FAILED ? OpenQueue(hconn_, kXmitQueue, YKOO_INPUT_SHARED) : YKHO_NONE;
    rrxWorkArea work = Command();
    EXPECT_EQ(Start(c.channel, &work), c.code);
    EXPECT_EQ(work.Error.ReturnCode, c.code);
    if (!c.text.empty()) {
      EXPECT_EQ(work.Error.Insert1, c.insert1);
      const std::string texts = std::string(work.Error.Text1, work.Error.Text1Length) + "|" +
                                std::string(work.Error.Text2, work.Error.Text2Length);
      EXPECT_NE(texts.find(c.text), std::string::npos) << texts;
    }
    EXPECT_FALSE(AnyChannelWindow());
    EXPECT_EQ(TakeEvents(), (std::vector<std::pair<int32_t, int32_t>>(c.started_events, {2282, -1})));
    rrxSetTerminate(0);
    int32_t cc = 0, rc = 0;
    if (reader != YKHO_NONE) YKCLOSE(hconn_, &reader, YKCO_NONE, &cc, &rc);
  }
}

TEST_F(ChannelControlTest, AThreadAgentGetsItsStartCommandOnTheInitiationQueue) {
  rrxOldChannelDef sender = AgentDefinition("THREADED", rrxCT_SENDER, "127.0.0.1(1)");
  sender.Def.MCAType = 2;
  Define(sender);
  EXPECT_EQ(Start("THREADED"), 0u);
  EXPECT_FALSE(AnyChannelWindow());
  EXPECT_EQ(TakeEvents(), (std::vector<std::pair<int32_t, int32_t>>{{2282, -1}}));

  YKHOBJ hobj = OpenQueue(hconn_, "SYSTEM.CHANNEL.INITQ", YKOO_INPUT_SHARED);
  std::vector<uint8_t> buffer(200);
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  int32_t length = 0, cc = 0, rc = 0;
  YKGET(hconn_, hobj, &md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(std::string(md.format, 8), "YKADMIN ");
  EXPECT_EQ(md.msgType, YKMT_DATAGRAM);
  const int32_t words[] = {1, 36, 1, 28, 1, 1, 0, 0, 1, 4, 40, 3501, 0, 20};
  std::vector<uint8_t> expected(sizeof words);
  std::memcpy(expected.data(), words, sizeof words);
  const std::string name = Name20("THREADED");
  expected.insert(expected.end(), name.begin(), name.end());
  ASSERT_EQ(length, 76);
  buffer.resize(76);
  EXPECT_EQ(buffer, expected);
  // One message only.
  YKGET(hconn_, hobj, &md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc, &rc);
  EXPECT_EQ(rc, YKRC_NO_MSG_AVAILABLE);
  YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
}

// A definition whose exit lists are longer than the administration
// programs' own form holds (the graphical administration keeps every exit
// of a list) is still the definition a start and a stop act on.
TEST_F(ChannelControlTest, AChannelWithLongExitListsIsStartedAndStoppedAsDefined) {
  rrxOldChannelDef sender = AgentDefinition("MANY.EXITS", rrxCT_SENDER, "127.0.0.1(1)");
  sender.Def.MCAType = 2;  // started by a command on the initiation queue: no program runs
  Define(sender);
  {
    rrxWorkArea work = Command();
    rrxChannelDefHandle* handle = nullptr;
    ASSERT_EQ(rrxOpenChannelDef(2, "QM1", nullptr, &handle, &work), 0u);
    rrxStoredChannelDef* read = nullptr;
    ASSERT_EQ(rriGetChannelDef(handle, Name20("MANY.EXITS").c_str(), 0, &read, &work), 0u);
    std::vector<uint8_t> record(reinterpret_cast<uint8_t*>(read), reinterpret_cast<uint8_t*>(read) + sizeof *read);
    xcsFreeMem(20, read);
    // Six lists, the message exit user data holding 60 entries.
    std::string lists = "\x01";
    for (int i = 0; i < 60; ++i) lists += "DATA" + std::to_string(i) + std::string(20, ' ') + "\x02";
    lists += "\x01\x01\x01\x01\x01";
    ASSERT_GT(lists.size(), 2584u - sizeof(rrxStoredChannelDef));
    record.insert(record.end(), lists.begin(), lists.end());
    reinterpret_cast<rrxStoredChannelDef*>(record.data())->ExitListsLen = static_cast<uint32_t>(lists.size());
    ASSERT_EQ(rrxWriteChannelDef(handle, record.data(), &work), 0u);
    rrxCloseChannelDef(handle, &work);
  }

  EXPECT_EQ(Start("MANY.EXITS"), 0u);
  // The start command names the channel.
  const std::vector<GotMessage> commands = DrainQueue(hconn_, "SYSTEM.CHANNEL.INITQ");
  ASSERT_EQ(commands.size(), 1u);
  ASSERT_EQ(commands[0].data.size(), 76u);
  EXPECT_EQ(std::string(commands[0].data.begin() + 56, commands[0].data.end()), Name20("MANY.EXITS"));

  EXPECT_EQ(Stop("MANY.EXITS", rrxSTOP_CHANNEL), 0u);
  const rrxChannelStatus status = EntryOf("MANY.EXITS");
  EXPECT_EQ(status.State, rrxCS_DISABLED);
  EXPECT_EQ(std::string(status.Def.Def.XmitQName, 2), kXmitQueue);
  EXPECT_EQ(XmitInhibits(), std::make_pair(1, 0));
}

// A partner that accepts the connection and answers at once, but a byte of
// its answer every few seconds: the program waits in the receive of that
// answer, which it does not leave for a stop, and so runs on through a
// quiesce until it is forced to end. The partner goes on until the program
// has gone or the test ends.
class SlowPartner {
 public:
  SlowPartner() {
    EXPECT_TRUE(Wire::Listen(&listener_, &port_));
    thread_ = std::thread([this] {
      Wire wire;
      if (!wire.Accept(listener_.get())) return;
      wire.SendSlowly(InitialData(Proposal{}), std::chrono::seconds(3), [this] { return !done_.load(); });
    });
  }
  ~SlowPartner() {
    done_ = true;
    thread_.join();
  }
  SlowPartner(const SlowPartner&) = delete;
  SlowPartner& operator=(const SlowPartner&) = delete;
  std::string Connection() const { return "127.0.0.1(" + std::to_string(port_) + ")"; }

 private:
  yk::os::UniqueDescriptor listener_;
  uint16_t port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The run-channel program through the library: a start runs it with the
// padded name and queue manager; a second start finds it in use; a quiesce
// only marks the entry, and a start waits for the program's end and, as
// this one (held in the receive of its partner's slow answer) does not
// end, withdraws that stop; a forced stop returns once the program has
// ended and leaves the transmission queue inhibited; a stop of the stopped
// channel warns.
TEST_F(ChannelControlTest, AStartedProgramIsInUseUntilAForcedStopHasEndedIt) {
  SlowPartner partner;
  Define(AgentDefinition("TO.SILENT", rrxCT_SENDER, partner.Connection()));
  SetTrigger(1);
  ASSERT_EQ(Start("TO.SILENT"), 0u);
  using Events = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(TakeEvents(), (Events{{2282, -1}}));
  rrxChannelStatus status = EntryOf("TO.SILENT");
  const uint32_t pid = status.Sync.ProcessId;
  ASSERT_EQ(status.Running, 1u);
  ASSERT_EQ(xcsCheckProcess(pid), 0u) << "the entry names the program once the start returns";
  const std::vector<std::string> words = CommandLine(static_cast<int32_t>(pid));
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[1], "-c");
  EXPECT_EQ(words[2], Name20("TO.SILENT"));
  EXPECT_EQ(words[3], "-m");
  EXPECT_EQ(words[4], Blank48("QM1"));

  rrxWorkArea refused = Command();
  EXPECT_EQ(Start("TO.SILENT", &refused), rrcE_CHANNEL_IN_USE);
  rrxSetTerminate(0);
  EXPECT_EQ(TakeEvents(), Events{}) << "a refused start reports no start";

  EXPECT_EQ(Stop("TO.SILENT", rrxQUIESCE_CHANNEL), 0u);
  status = EntryOf("TO.SILENT");
  EXPECT_EQ(status.State, rrxCS_DISABLED);
  EXPECT_EQ(status.StopRequested, 1u);
  EXPECT_EQ(status.Sync.ProcessId, pid);
  EXPECT_EQ(XmitInhibits(), std::make_pair(0, 1)) << "a quiesce leaves the queue alone";
  EXPECT_EQ(TakeEvents(), Events{});

  EXPECT_EQ(Start("TO.SILENT"), 0u);
  status = EntryOf("TO.SILENT");
  EXPECT_EQ(status.State, rrxCS_READY);
  EXPECT_EQ(status.StopRequested, 0u);
  EXPECT_EQ(status.Sync.ProcessId, pid) << "the program that runs is kept";
  EXPECT_EQ(TakeEvents(), (Events{{2282, -1}}));

  // An earlier failure in the same work area is kept, not returned.
  rrxWorkArea work = Command();
  rrxError(&work.Error, rrcE_CHANNEL_NOT_FOUND, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr);
  rrxSetTerminate(0);
  const yk::os::ProcessId program = yk::os::ProcessFromPid(static_cast<int32_t>(pid));
  EXPECT_EQ(Stop("TO.SILENT", rrxFORCE_CHANNEL, &work), 0u);
  EXPECT_EQ(work.Error.ReturnCode, rrcE_CHANNEL_NOT_FOUND);
  EXPECT_FALSE(yk::os::IsAlive(program)) << "a forced stop returns once the program has ended";
  status = EntryOf("TO.SILENT");
  EXPECT_EQ(status.Running, 0u);
  EXPECT_EQ(status.Sync.ProcessId, 0u);
  EXPECT_EQ(status.State, rrxCS_DISABLED);
  EXPECT_EQ(XmitInhibits(), std::make_pair(1, 0));
  EXPECT_EQ(TakeEvents(), (Events{{2283, 10}}));

  EXPECT_EQ(Stop("TO.SILENT", rrxSTOP_CHANNEL), rrcW_CHANNEL_NOT_ACTIVE);
  EXPECT_EQ(TakeEvents(), Events{}) << "a stopped channel's stop reports nothing";
}

TEST_F(ChannelControlTest, AStopOfAChannelWithoutEntryMakesADisabledOne) {
  Sender("NEVER.RUN");
  EXPECT_EQ(Stop("NEVER.RUN", rrxSTOP_CHANNEL), 0u);
  rrxChannelStatus status = EntryOf("NEVER.RUN");
  EXPECT_EQ(status.State, rrxCS_DISABLED);
  EXPECT_EQ(status.Running, 0u);
  EXPECT_EQ(status.StopRequested, 1u);
  EXPECT_EQ(status.LastCode, 0u);
  EXPECT_EQ(status.Sync.ProcessId, 0u);
  EXPECT_EQ(status.Sync.LongRetriesLeft, 0u);
  EXPECT_EQ(XmitInhibits(), std::make_pair(1, 0));
  EXPECT_EQ(TakeEvents(), (std::vector<std::pair<int32_t, int32_t>>{{2283, 10}}));

  // The next start puts the stopped channel back with full retry counts.
  EXPECT_EQ(Stop("NEVER.RUN", rrxKILL_CHANNEL), rrcW_CHANNEL_NOT_ACTIVE);
  const rrxOldChannelDef definition = AgentDefinition("NEVER.RUN", rrxCT_SENDER);
  ASSERT_EQ(Start("NEVER.RUN"), 0u);
  status = EntryOf("NEVER.RUN");
  EXPECT_EQ(status.StopRequested, 0u);
  EXPECT_NE(status.State, rrxCS_DISABLED);
  EXPECT_EQ(status.Sync.LongRetriesLeft, definition.Def.LongRetryCount);
  EXPECT_EQ(status.Sync.ShortRetriesLeft, definition.Def.ShortRetryCount);
}

// The stopped event of a sender names its transmission queue and partner,
// whether the stop claimed the channel's entry or found it running.
TEST_F(ChannelControlTest, TheStoppedEventNamesTheSendersQueueAndPartner) {
  Sender("NEVER.RUN");
  Sender("TO.SILENT");
  ASSERT_EQ(Start("TO.SILENT"), 0u);
  DrainQueue(hconn_, "SYSTEM.ADMIN.CHANNEL.EVENT");
  const std::string partner = "127.0.0.1(" + std::to_string(silent_port_) + ")";
  struct Case {
    const char* channel;
    uint32_t mode;
  };
  for (const Case& c : {Case{"NEVER.RUN", rrxSTOP_CHANNEL}, Case{"TO.SILENT", rrxFORCE_CHANNEL}}) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(Stop(c.channel, c.mode), 0u);
    const std::vector<GotMessage> events = DrainQueue(hconn_, "SYSTEM.ADMIN.CHANNEL.EVENT");
    ASSERT_EQ(events.size(), 1u);
    ChannelEvent event = ParseChannelEvent(events[0].data);
    EXPECT_EQ(event.reason, 2283);
    EXPECT_EQ(event.integers[1020], 10);
    EXPECT_EQ(event.order, (std::vector<int32_t>{2015, 3501, 3505, 3506, 1020, 1013, 1070, 1071, 3026, 3027, 3028}));
    EXPECT_EQ(event.strings[3505], kXmitQueue);
    EXPECT_EQ(event.strings[3506], partner);
  }
}

// A sender whose partner took the connection but never answers waits for
// that answer as long as the partner keeps the connection open: a stop of
// any mode ends its program meanwhile, with the channel's entry stopped and
// its stopped event put once (a normal stop puts its own, and the
// program's end another).
TEST_F(ChannelControlTest, ASenderWhosePartnerNeverAnswersEndsAtItsStop) {
  Sender("TO.SILENT");
  using Events = std::vector<std::pair<int32_t, int32_t>>;
  const struct {
    const char* what;
    uint32_t mode;
    Events events;
  } cases[] = {
      {"quiesce", rrxQUIESCE_CHANNEL, {{2283, 10}}},
      {"stop", rrxSTOP_CHANNEL, {{2283, 10}, {2283, 10}}},
      {"forced stop", rrxFORCE_CHANNEL, {{2283, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Start("TO.SILENT"), 0u);
    const yk::os::ProcessId program = RunningProgram("TO.SILENT");
    ASSERT_TRUE(program);
    EXPECT_EQ(EntryOf("TO.SILENT").State, rrxCS_BINDING);
    TakeEvents();

    EXPECT_EQ(Stop("TO.SILENT", c.mode), 0u);
    // The partner stays silent all along: only the stop can end the program.
    EXPECT_TRUE(WaitUntil([&] { return !yk::os::IsAlive(program); }, std::chrono::seconds(120)))
        << "the program runs on after its stop";
    rrxChannelStatus status{};
    ASSERT_TRUE(WaitUntil([&] { return Entry("TO.SILENT", &status) && status.Sync.ProcessId == 0; },
                          std::chrono::seconds(120)));
    EXPECT_EQ(status.Running, 0u);
    EXPECT_EQ(status.State, rrxCS_DISABLED);
    EXPECT_EQ(TakeEvents(), c.events);
  }
}

// With MAXACTIVECHANNELS=1 and one sender running, a second sender's
// program is refused its claim: the queue shows the start, the refusal
// (2296, naming the channel) and the stop with the refusal's code, in that
// order, so that the last event tells how the channel stands.
TEST_F(ChannelControlTest, AStartBeyondTheActiveChannelLimitReportsTheStartTheRefusalAndTheStopInOrder) {
  std::filesystem::create_directories(home() + "/data");
  std::ofstream(home() + "/data/qm.ini") << "CHANNELS:\nMAXACTIVECHANNELS=1\n";
  Sender("FIRST");
  ASSERT_EQ(Start("FIRST"), 0u);
  ASSERT_TRUE(RunningProgram("FIRST"));
  using Events = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(TakeEvents(), (Events{{2282, -1}}));

  ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Set(yk::sel::USAGE, 1).Define(hconn_, "XQ2"), 0);
  rrxOldChannelDef second = AgentDefinition("SECOND", rrxCT_SENDER, "127.0.0.1(" + std::to_string(silent_port_) + ")");
  YKSetField(second.Def.XmitQName, "XQ2");
  Define(second);
  ASSERT_EQ(Start("SECOND"), 0u);
  std::vector<ChannelEvent> events;
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (const GotMessage& message : DrainQueue(hconn_, "SYSTEM.ADMIN.CHANNEL.EVENT")) {
          events.push_back(ParseChannelEvent(message.data));
        }
        return std::any_of(events.begin(), events.end(), [](const ChannelEvent& event) { return event.reason == 2283; });
      },
      std::chrono::seconds(120)));
  std::vector<int32_t> reasons;
  for (const ChannelEvent& event : events) reasons.push_back(event.reason);
  ASSERT_EQ(reasons, (std::vector<int32_t>{2282, 2296, 2283}));

  const ChannelEvent& refused = events[1];
  EXPECT_TRUE(refused.complete);
  EXPECT_EQ(refused.order, (std::vector<int32_t>{2015, 3501}));
  EXPECT_EQ(refused.strings.at(2015), "QM1");
  EXPECT_EQ(refused.strings.at(3501), "SECOND");
  const ChannelEvent& stopped = events[2];
  EXPECT_EQ(stopped.strings.at(3501), "SECOND");
  EXPECT_EQ(stopped.integers.at(1020), 8);
  EXPECT_EQ(static_cast<uint32_t>(stopped.integers.at(1013)), rrcE_CHANNEL_NOT_ACTIVATED);
  EXPECT_EQ(stopped.integers.at(1070), 1) << "the limit";
  EXPECT_EQ(EntryOf("SECOND").NotActivated, 1u);

  EXPECT_EQ(Stop("FIRST", rrxFORCE_CHANNEL), 0u);
}

// A restart of a channel without entry starts its program; a restart while
// that program runs starts nothing and leaves the entry as it was.
TEST_F(ChannelControlTest, ARestartStartsAChannelWithoutEntryAndLeavesARunningOneAlone) {
  Sender("TO.SILENT");
  using Events = std::vector<std::pair<int32_t, int32_t>>;
  rrxWorkArea work = Command();
  ASSERT_EQ(rrxRestartChannel(Name20("TO.SILENT").c_str(), 1, &work), 0u);
  EXPECT_EQ(TakeEvents(), (Events{{2282, -1}}));
  const rrxChannelStatus before = EntryOf("TO.SILENT");
  ASSERT_EQ(before.Running, 1u);
  ASSERT_EQ(xcsCheckProcess(before.Sync.ProcessId), 0u);

  rrxWorkArea again = Command();
  EXPECT_EQ(rrxRestartChannel(Name20("TO.SILENT").c_str(), 1, &again), 0u);
  EXPECT_EQ(again.Error.ReturnCode, 0u);
  const rrxChannelStatus after = EntryOf("TO.SILENT");
  EXPECT_EQ(after.Running, 1u);
  EXPECT_EQ(after.Sync.ProcessId, before.Sync.ProcessId);
  EXPECT_EQ(after.State, before.State);
  EXPECT_EQ(after.Sync.ShortRetriesLeft, before.Sync.ShortRetriesLeft);
  EXPECT_EQ(after.Sync.LongRetriesLeft, before.Sync.LongRetriesLeft);
  EXPECT_EQ(TakeEvents(), Events{}) << "nothing was started";

  EXPECT_EQ(Stop("TO.SILENT", rrxFORCE_CHANNEL), 0u);
}

// The restart's decision on a THREAD sender's entry, whose start is a start
// command on the initiation queue. The name is given NUL-ended, as a caller
// may.
TEST_F(ChannelControlTest, ARestartSpendsOneRetryOfAChannelWorthRetrying) {
  rrxOldChannelDef sender = AgentDefinition("RETRYING", rrxCT_SENDER, "127.0.0.1(1)");
  sender.Def.MCAType = 2;
  Define(sender);
  // The quiesce makes the entry, which each case then sets.
  ASSERT_EQ(Stop("RETRYING", rrxQUIESCE_CHANNEL), 0u);
  const uint32_t dead_channel_process = static_cast<uint32_t>(yk::os::CurrentPid());  // owns no channel window
  struct Case {
    const char* what;
    uint8_t state;
    uint32_t running_pid;  // 0: not running
    uint32_t code;
    uint32_t short_left, long_left;
    bool started;
    uint8_t state_after;
    uint32_t short_after, long_after;
  };
  const Case cases[] = {
      {"a long retry when no short one is left", rrxCS_RETRY, 0, rrcE_HOST_NOT_AVAILABLE, 0, 3, true, rrxCS_RETRY, 0, 2},
      {"a short retry first", rrxCS_RETRY, 0, rrcE_HOST_NOT_AVAILABLE, 2, 3, true, rrxCS_RETRY, 1, 3},
      {"no retry left", rrxCS_RETRY, 0, rrcE_HOST_NOT_AVAILABLE, 0, 0, false, rrxCS_STOPPED, 0, 0},
      {"a failure not worth retrying", rrxCS_RETRY, 0, rrcE_REMOTE_CHANNEL_NOT_FOUND, 2, 3, false, rrxCS_STOPPED, 2, 3},
      {"a stopped channel", rrxCS_DISABLED, 0, rrcE_HOST_NOT_AVAILABLE, 2, 3, false, rrxCS_DISABLED, 2, 3},
      {"a program that ended while it ran", rrxCS_READY, dead_channel_process, rrcI_CHANNEL_START, 1, 3, true,
       rrxCS_RETRY, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      rrxStatusHandle* handle = nullptr;
      ASSERT_EQ(rrxAccessStatusEntry(Name20("RETRYING").c_str(), &handle, &work_), 0u);
      rrxChannelStatus& status = handle->Entry->Status;
      status.State = c.state;
      status.StopRequested = 0;
      status.Running = c.running_pid != 0 ? 1 : 0;
      status.Sync.ProcessId = c.running_pid;
      status.LastCode = c.code;
      status.LastInsert1 = 10061;  // connection refused: worth retrying
      status.Sync.ShortRetriesLeft = c.short_left;
      status.Sync.LongRetriesLeft = c.long_left;
      rrxReleaseStatusEntry(handle, &work_);
    }
    rrxWorkArea work = Command();
    EXPECT_EQ(rrxRestartChannel("RETRYING", 1, &work), 0u);
    EXPECT_EQ(work.Error.ReturnCode, 0u);
    const rrxChannelStatus status = EntryOf("RETRYING");
    EXPECT_EQ(status.State, c.state_after);
    EXPECT_EQ(status.Sync.ShortRetriesLeft, c.short_after);
    EXPECT_EQ(status.Sync.LongRetriesLeft, c.long_after);
    EXPECT_EQ(status.Running, 0u);
    EXPECT_EQ(status.Sync.ProcessId, 0u);
    if (c.running_pid != 0) {
      EXPECT_EQ(status.LastCode, rrcE_ABNORMAL_CHANNEL_END);
    }
    EXPECT_EQ(DrainQueue(hconn_, "SYSTEM.CHANNEL.INITQ").size(), c.started ? 1u : 0u);
    EXPECT_EQ(TakeEvents(), (std::vector<std::pair<int32_t, int32_t>>(c.started ? 1 : 0, {2282, -1})));
  }
}

}  // namespace

