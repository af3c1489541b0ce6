// The road between two queue managers in two installations, every piece a
// real program: in installation B (a child of the test) the queue manager
// QMB with the queue TARGET, the receiver A.TO.B and the listener started
// through ccxStartListener; in installation A (the test) the queue manager
// QMA with the transmission queue QMB, the remote queue TO.B and the
// sender A.TO.B, started and stopped through the channel library. The
// sender's program and the responder are ykchanrun and ykresponder, the
// listener yklistener.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/client/transport_binding.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/process_services.h"
#include "lib/os/process.h"
#include "lib/os/message_loop.h"
#include "lib/os/window.h"
#include "lib/remote/qm_ini.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "lib/os/tcp.h"
#include "testing/process_probe.h"
#include "testing/segment_relay.h"
#include "tools/listener_port.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::Child;
using yk::testing::WaitUntil;

constexpr uint32_t kBodyLength = 1024;
// Within the test's limit, so that a flow that stops shows where.
constexpr auto kArrivalTime = std::chrono::seconds(90);

std::string Blank48(const std::string& text) {
  std::string field = text;
  field.resize(48, ' ');
  return field;
}

std::set<int32_t> ChannelProcesses() {
  std::set<int32_t> pids;
  for (const auto& window : yk::os::EnumerateTopLevelWindows()) {
    if (window.class_name == "zykChannelWindowClass") pids.insert(window.owner_pid);
  }
  return pids;
}

// The messages got off TARGET since the last "forget".
struct Gathered {
  std::vector<uint32_t> indexes;
  std::set<std::string> ids;
  int64_t persistent = 0;
};

// Gets what TARGET holds (committed) into `gathered` and describes all
// gathered: how many, the first index, how many follow each other from
// there, how many distinct indexes and message ids, how many persistent.
Results Drain(YKHCONN hconn, Gathered* gathered) {
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, Blank48("TARGET").data(), 48);
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0, rc = 0;
  YKOPEN(hconn, &od, YKOO_INPUT_SHARED, &hobj, &cc, &rc);
  if (cc != YKCC_OK) return {{"open_failed", rc}};
  std::vector<uint8_t> buffer(kBodyLength + 100);
  for (;;) {
    YKMD md = MakeDefaultYKMD();
    YKGMO gmo = MakeDefaultYKGMO();
    int32_t length = 0;
    YKGET(hconn, hobj, &md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc, &rc);
    if (cc != YKCC_OK) break;
    uint32_t index = UINT32_MAX;
    if (length == static_cast<int32_t>(kBodyLength)) std::memcpy(&index, buffer.data(), sizeof index);
    gathered->indexes.push_back(index);
    gathered->ids.insert(std::string(reinterpret_cast<const char*>(md.msgId), sizeof md.msgId));
    if (md.persistence == YKPER_PERSISTENT) ++gathered->persistent;
  }
  YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  const std::vector<uint32_t>& indexes = gathered->indexes;
  Results results;
  results["count"] = static_cast<int64_t>(indexes.size());
  results["first"] = indexes.empty() ? -1 : indexes[0];
  int64_t in_order = indexes.empty() ? 0 : 1;
  while (in_order < static_cast<int64_t>(indexes.size()) && indexes[in_order] == indexes[in_order - 1] + 1) {
    ++in_order;
  }
  results["in_order"] = in_order;
  results["distinct_indexes"] = static_cast<int64_t>(std::set<uint32_t>(indexes.begin(), indexes.end()).size());
  results["distinct_ids"] = static_cast<int64_t>(gathered->ids.size());
  results["persistent"] = gathered->persistent;
  return results;
}

// A whole-number attribute of a queue; -1 when it cannot be read.
int64_t QueueNumber(YKHCONN hconn, const char* queue, int32_t selector) {
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, Blank48(queue).data(), 48);
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0, rc = 0;
  YKOPEN(hconn, &od, YKOO_INQUIRE, &hobj, &cc, &rc);
  if (cc != YKCC_OK) return -1;
  int32_t value = -1;
  YKINQ(hconn, hobj, 1, &selector, 1, &value, 0, nullptr, &cc, &rc);
  YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  return value;
}

int64_t Depth(YKHCONN hconn, const char* queue) { return QueueNumber(hconn, queue, yk::sel::CURDEPTH); }

// Installation B. Sets up QMB, its receiver and its listener, writes the
// listener's port to "<argv[1]>/ready" and then carries out the test's
// commands: "<argv[1]>/command.<n>" holds one word, the results go to
// "<argv[1]>/reply.<n>". Words: depth (of TARGET, with uncommitted
// messages), drain, forget, channels (processes with a channel window),
// titled (whether a responder's window shows the channel's name),
// kill_responder (with the depth of TARGET just before), stop_channel (of
// A.TO.B, mode 0), stop_all, end.
YK_CHILD_ROLE(installation_b) {
  const std::string directory = argv[1];
  YKHCONN hconn = -1;
  if (yk::testing::MakeFreshInstallation().empty() || !yk::common::LoadCommonServices() ||
      !StartAgentQueueManager("QMB", &hconn).empty()) {
    return 2;
  }
  for (const char* queue : {"TARGET", "SYSTEM.ADMIN.CHANNEL.EVENT"}) {
    if (yk::qmsetup::LocalQueueAttributes().Define(hconn, queue) != 0) return 3;
  }
  if (DefineChannel(hconn, "QMB", AgentDefinition("A.TO.B", rrxCT_RECEIVER)) != 0) return 4;
  CommBuffer* comm = yk::ipc::OpenCommBuffer();
  if (comm == nullptr) return 5;
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_TCP);
  parms.TcpPort = 0;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, "QMB");
  if (ccxStartListener(&parms, &work) != 0) return 6;
  if (!WaitUntil([&] { return comm->ListenerActive == 1 && comm->ListenerPid != 0; })) return 7;
  const uint32_t listener = comm->ListenerPid;
  // The port is written back once the socket is bound.
  uint16_t port = 0;
  if (!WaitUntil([&] { return (port = yk::qmsetup::ListenerPort(listener)) != 0; })) return 8;
  if (!WriteResults(directory + "/ready", {{"port", port}})) return 9;

  Gathered gathered;
  for (int n = 0;; ++n) {
    const std::string command_file = directory + "/command." + std::to_string(n);
    if (!WaitUntil([&] { return std::filesystem::exists(command_file); }, std::chrono::seconds(300))) return 10;
    std::string word;
    std::ifstream(command_file) >> word;
    Results results;
    if (word == "drain") {
      results = Drain(hconn, &gathered);
    } else if (word == "forget") {
      gathered = Gathered();
    } else if (word == "depth") {
      results["depth"] = Depth(hconn, "TARGET");
    } else if (word == "channels") {
      results["channel_processes"] = static_cast<int64_t>(ChannelProcesses().size());
    } else if (word == "titled") {
      results["titled"] = yk::os::FindWindow("zykChannelWindowClass", "Responder: " + Name20("A.TO.B")) != 0;
    } else if (word == "kill_responder") {
      results["depth"] = Depth(hconn, "TARGET");
      int64_t killed = 0;
      for (int32_t pid : ChannelProcesses()) {
        if (yk::os::TerminateProcess(yk::os::ProcessFromPid(pid)) == 0) ++killed;
      }
      results["killed"] = killed;
    } else if (word == "stop_channel") {
      rrxWorkArea stop_work;
      rrxPrepareWorkArea(&stop_work, hconn, "QMB");
      results["result"] = rrxStopChannel(Name20("A.TO.B").c_str(), rrxSTOP_CHANNEL, 0, 0, &stop_work);
    } else if (word == "stop_all") {
      const std::set<int32_t> responders = ChannelProcesses();
      results["responders"] = static_cast<int64_t>(responders.size());
      results["responder_pid"] = responders.empty() ? 0 : *responders.begin();
      results["result"] = rrxStopAllChannels(1);
      int64_t alive = 0;
      for (int32_t pid : responders) alive += yk::os::IsAlive(yk::os::ProcessFromPid(pid)) ? 1 : 0;
      results["responders_alive"] = alive;
      results["listener_alive"] = yk::os::IsAlive(yk::os::ProcessFromPid(static_cast<int32_t>(listener)));
      results["listener_pid"] = comm->ListenerPid;
      results["listener_active"] = comm->ListenerActive;
      results["listener_window"] = comm->ListenerWindow;
    }
    if (!WriteResults(directory + "/reply." + std::to_string(n), results)) return 11;
    if (word == "end") return 0;
  }
}

class ChannelRoadTest : public yk::testing::QMgrTest {
 protected:
  void SetUp() override {
    QMgrTest::SetUp();
    ASSERT_TRUE(yk::testing::AdoptOrphans());
    ASSERT_TRUE(yk::common::LoadCommonServices());
    yk::mca::ForgetQmIniPath();
    rrxSetTerminate(0);
    uint16_t index = 0;
    bool added = false;
    ASSERT_EQ(yk::qmsetup::RegisterQueueManager("QMA", &index, &added), 0);
    ASSERT_TRUE(StartDaemon("QMA"));
    ASSERT_EQ(CreateAgentQueueManager("QMA", 10000, &hconn_), "");
    ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Set(yk::sel::USAGE, 1).Define(hconn_, "QMB"), 0);
    ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Define(hconn_, "SYSTEM.ADMIN.CHANNEL.EVENT"), 0);
    ASSERT_EQ(yk::qmsetup::DefineRemoteQueue(hconn_, "TO.B", "TARGET", "QMB", "QMB"), 0);
    rrxPrepareWorkArea(&work_, hconn_, "QMA");
    ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);

    b_directory_ = home() + "/b";
    std::filesystem::create_directories(b_directory_);
    b_ = Child::StartRole("installation_b", {b_directory_});
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(b_directory_ + "/ready") || !b_.running(); },
                          std::chrono::seconds(60)));
    ASSERT_TRUE(std::filesystem::exists(b_directory_ + "/ready")) << "installation B ended with " << b_.Wait();
    const int64_t port = ReadResults(b_directory_ + "/ready")["port"];
    b_port_ = static_cast<uint16_t>(port);
    sender_ = AgentDefinition("A.TO.B", rrxCT_SENDER, "127.0.0.1(" + std::to_string(port) + ")");
    YKSetField(sender_.Def.XmitQName, "QMB");
    ASSERT_EQ(DefineChannel(hconn_, "QMA", sender_), 0u);
  }

  void TearDown() override {
    if (b_.running()) {
      Ask("end");
      b_.Wait();
    }
    if (work_.StatusTable != nullptr) rrxReleaseStatusTable(&work_);
    if (hconn_ != -1) {
      int32_t cc = 0, rc = 0;
      YKDISC(&hconn_, &cc, &rc);
    }
    QMgrTest::TearDown();
    yk::mca::ForgetQmIniPath();
    yk::common::UnloadCommonServices();
  }

  // Has installation B carry out one command and gives its results.
  Results Ask(const std::string& word) {
    const std::string n = std::to_string(commands_++);
    const std::string file = b_directory_ + "/command." + n;
    std::ofstream(file + ".part") << word;
    std::filesystem::rename(file + ".part", file);
    const std::string reply = b_directory_ + "/reply." + n;
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(reply); }, std::chrono::seconds(60))) << word;
    return ReadResults(reply);
  }

  // Waits until TARGET in B holds `count` messages.
  bool AwaitArrivals(int64_t count) {
    return WaitUntil([&] { return Ask("depth")["depth"] >= count; }, kArrivalTime);
  }

  // Puts `count` persistent 1 KiB messages to TO.B, their bodies starting
  // with the indexes `first` on.
  void Put(uint32_t first, uint32_t count) {
    YKOD od = MakeDefaultYKOD();
    std::memcpy(od.objectName, Blank48("TO.B").data(), 48);
    YKHOBJ hobj = YKHO_NONE;
    int32_t cc = 0, rc = 0;
    YKOPEN(hconn_, &od, YKOO_OUTPUT, &hobj, &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    std::vector<uint8_t> body(kBodyLength, 'x');
    for (uint32_t i = first; i < first + count; ++i) {
      std::memcpy(body.data(), &i, sizeof i);
      YKMD md = MakeDefaultYKMD();
      md.persistence = YKPER_PERSISTENT;
      YKPMO pmo = MakeDefaultYKPMO();
      pmo.options = YKPMO_NO_SYNCPOINT;
      YKPUT(hconn_, hobj, &md, &pmo, static_cast<int32_t>(body.size()), body.data(), &cc, &rc);
      ASSERT_EQ(cc, YKCC_OK) << rc;
    }
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
  }

  // A sender that ended without closing its transmission queue (forced,
  // killed) holds it until the queue manager has seen its connection go;
  // a start refuses a queue in use meanwhile.
  bool AwaitTransmissionQueueFree() {
    return WaitUntil([&] { return QueueNumber(hconn_, "QMB", yk::sel::IPPROCS) == 0; });
  }
  uint32_t Start() {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QMA");
    return rrxStartChannel(Name20("A.TO.B").c_str(), 1, &work);
  }
  uint32_t Stop(uint32_t mode) {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QMA");
    return rrxStopChannel(Name20("A.TO.B").c_str(), static_cast<int32_t>(mode), 0, 0, &work);
  }
  rrxChannelStatus Entry() {
    rrxChannelStatus status{};
    rrxStatusHandle* handle = nullptr;
    EXPECT_EQ(rrxAccessStatusEntry(Name20("A.TO.B").c_str(), &handle, &work_), 0u);
    if (handle != nullptr) std::memcpy(&status, &handle->Entry->Status, sizeof status);
    rrxReleaseStatusEntry(handle, &work_);
    return status;
  }
  // The sender's program once it has claimed its entry.
  int32_t Program() {
    const rrxChannelStatus status = Entry();
    EXPECT_EQ(status.Running, 1u);
    return static_cast<int32_t>(status.Sync.ProcessId);
  }

  // Every one of `count` messages from `first` on arrives on TARGET
  // exactly once (and, with `in_order`, in the order put), persistent.
  void ExpectDelivered(uint32_t first, int64_t count, bool in_order) {
    Results drained;
    ASSERT_TRUE(WaitUntil([&] { return (drained = Ask("drain"))["count"] >= count; }, kArrivalTime))
        << drained["count"];
    // Nothing more comes.
    drained = Ask("drain");
    Ask("forget");
    EXPECT_EQ(drained["count"], count);
    EXPECT_EQ(drained["distinct_indexes"], count);
    EXPECT_EQ(drained["distinct_ids"], count);
    EXPECT_EQ(drained["persistent"], count);
    if (in_order) {
      EXPECT_EQ(drained["first"], first);
      EXPECT_EQ(drained["in_order"], count);
    }
  }

  // Points the sender at `port` on the loopback address (a relay's).
  void ConnectSenderTo(uint16_t port) {
    const std::string connection = "127.0.0.1(" + std::to_string(port) + ")";
    std::memset(sender_.Def.ConnectionName, ' ', sizeof sender_.Def.ConnectionName);
    std::memcpy(sender_.Def.ConnectionName, connection.data(), connection.size());
    ASSERT_EQ(DefineChannel(hconn_, "QMA", sender_), 0u);
  }
  // Sends `count` messages through `relay`, which keeps the receiving
  // side's connection when the sending one goes, and kills the sender's
  // program in the middle of the flow.
  void KillSenderInFlowBehind(yk::testing::SegmentRelay& relay, uint32_t count) {
    ASSERT_NE(relay.port(), 0);
    relay.KeepReceiverSideOpen();
    ConnectSenderTo(relay.port());
    Put(0, count);
    ASSERT_EQ(Start(), 0u);
    const int32_t program = Program();
    ASSERT_TRUE(AwaitArrivals(100));
    ASSERT_EQ(yk::os::TerminateProcess(yk::os::ProcessFromPid(program)), 0);
    yk::testing::AdoptedExitCode(program);
  }
  // Installation A's qm.ini, which its channel programs read.
  void WriteQmIni(const std::string& text) {
    std::filesystem::create_directories(home() + "/data");
    std::ofstream(home() + "/data/qm.ini") << text;
  }
  // Starts the sender again each time its program has ended, as its retry
  // would, until TARGET in B holds `count` messages.
  bool RestartUntilArrived(int64_t count) {
    return WaitUntil(
        [&] {
          if (Ask("depth")["depth"] >= count) return true;
          const rrxChannelStatus status = Entry();
          if (status.Running == 0 || !yk::os::IsAlive(yk::os::ProcessFromPid(static_cast<int32_t>(status.Sync.ProcessId)))) {
            Start();
          }
          return false;
        },
        std::chrono::seconds(100));
  }

  YKHCONN hconn_ = -1;
  uint16_t b_port_ = 0;
  rrxWorkArea work_{};
  rrxOldChannelDef sender_{};
  std::string b_directory_;
  Child b_;
  int commands_ = 0;
};

TEST_F(ChannelRoadTest, MessagesCrossOnceInOrderAndAStopHoldsTheRestUntilTheNextStart) {
  Put(0, 1000);
  ASSERT_EQ(Start(), 0u);
  const int32_t first_program = Program();
  ExpectDelivered(0, 1000, true);
  EXPECT_TRUE(WaitUntil([&] { return Ask("titled")["titled"] == 1; })) << "the responder shows its channel";

  EXPECT_EQ(Stop(rrxSTOP_CHANNEL), 0u);
  EXPECT_EQ(yk::testing::AdoptedExitCode(first_program), 0) << "the program ends itself normally";
  rrxChannelStatus status = Entry();
  EXPECT_EQ(status.State, rrxCS_DISABLED);
  EXPECT_EQ(status.Running, 0u);
  {
    YKHOBJ hobj = OpenQueue(hconn_, "QMB", YKOO_INQUIRE);
    const int32_t selectors[] = {yk::sel::GET, yk::sel::TRIGGER};
    int32_t values[2] = {-1, -1};
    int32_t cc = 0, rc = 0;
    YKINQ(hconn_, hobj, 2, selectors, 2, values, 0, nullptr, &cc, &rc);
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 0);
  }

  int stopped_events = 0;
  for (const GotMessage& message : DrainQueue(hconn_, "SYSTEM.ADMIN.CHANNEL.EVENT")) {
    ChannelEvent event = ParseChannelEvent(message.data);
    if (event.reason == 2283 && event.integers[1020] == 10) ++stopped_events;
  }
  EXPECT_GE(stopped_events, 1) << "the stopped event, channel disabled";

  Put(1000, 100);
  EXPECT_EQ(Depth(hconn_, "QMB"), 100) << "a stopped channel moves nothing";
  ASSERT_EQ(Start(), 0u);
  EXPECT_NE(Program(), first_program);
  ExpectDelivered(1000, 100, true);

  Results stopped = Ask("stop_all");
  EXPECT_EQ(stopped["result"], 1);
  EXPECT_EQ(stopped["responders"], 1);
  EXPECT_EQ(stopped["responders_alive"], 0);
  // Its partner was idle: the stop reached the responder while it waited
  // for the next flow, and it ended its run itself instead of being forced
  // to end once its wait for the run was over.
  EXPECT_EQ(yk::testing::AdoptedExitCode(static_cast<int32_t>(stopped["responder_pid"])), 0);
  EXPECT_EQ(stopped["listener_alive"], 0);
  EXPECT_EQ(stopped["listener_pid"], 0);
  EXPECT_EQ(stopped["listener_active"], 0);
  EXPECT_EQ(stopped["listener_window"], 0);
}

// A batch of one message at a time, each confirmed before the next is got,
// from a remote queue's put to the target in B.
TEST_F(ChannelRoadTest, OneMessageBatchesFromARemoteQueueCrossOnceInOrder) {
  sender_.Def.BatchSize = 1;
  ASSERT_EQ(DefineChannel(hconn_, "QMA", sender_), 0u);
  Put(0, 300);
  ASSERT_EQ(Start(), 0u);
  ExpectDelivered(0, 300, true);
  EXPECT_EQ(Depth(hconn_, "QMB"), 0);
  EXPECT_EQ(Stop(rrxSTOP_CHANNEL), 0u);
}

// A forced stop, and the loss of the responder, in the middle of a flow:
// after the next start every message arrives exactly once.
TEST_F(ChannelRoadTest, NoMessageIsLostOrDoubledByAForcedStopOrALostResponder) {
  Put(0, 5000);
  ASSERT_EQ(Start(), 0u);
  int32_t program = Program();
  ASSERT_TRUE(AwaitArrivals(500));
  EXPECT_EQ(Stop(rrxFORCE_CHANNEL), 0u);
  EXPECT_FALSE(yk::os::IsAlive(yk::os::ProcessFromPid(program))) << "the stop returns once it has ended";
  EXPECT_EQ(yk::testing::AdoptedExitCode(program), 1);
  // The responder sees the connection go.
  ASSERT_TRUE(WaitUntil([&] { return Ask("channels")["channel_processes"] == 0; }));
  ASSERT_TRUE(AwaitTransmissionQueueFree());
  ASSERT_EQ(Start(), 0u);
  ExpectDelivered(0, 5000, false);

  // The next flow starts on a stopped channel: messages put while it runs
  // may all have crossed before the responder is lost, and an idle sender
  // learns of a lost partner only with its next batch.
  program = Program();
  EXPECT_EQ(Stop(rrxSTOP_CHANNEL), 0u);
  EXPECT_EQ(yk::testing::AdoptedExitCode(program), 0);
  ASSERT_TRUE(WaitUntil([&] { return Ask("channels")["channel_processes"] == 0; }));
  Put(5000, 5000);
  ASSERT_EQ(Start(), 0u);
  ASSERT_TRUE(AwaitArrivals(500));
  Results lost = Ask("kill_responder");
  EXPECT_EQ(lost["killed"], 1);
  ASSERT_LT(lost["depth"], 5000) << "the responder is lost in the middle of the flow";
  program = static_cast<int32_t>(Entry().Sync.ProcessId);
  if (program != 0) {
    EXPECT_NE(yk::testing::AdoptedExitCode(program), -1) << "the sender ends on the lost partner";
  }
  ASSERT_TRUE(AwaitTransmissionQueueFree());
  ASSERT_EQ(Start(), 0u);
  ExpectDelivered(5000, 5000, false);
}

// The stops the program's window takes, against a live partner: a quiesce
// changes nothing; a stop ends the run normally; a force, a kill and a quit
// from outside end it with 1. Every message put meanwhile arrives once the
// channel runs again.
TEST_F(ChannelRoadTest, TheProgramsWindowStopsItAndNothingPutMeanwhileIsLost) {
  const uint32_t stop_message = yk::os::RegisterWindowMessage("ZYKStopChannel");
  auto window_of = [](int32_t pid) { return rrxGetHwndFromClass("zykChannelWindowClass", static_cast<uint32_t>(pid)); };
  uint32_t next = 0;
  ASSERT_EQ(Start(), 0u);
  int32_t program = Program();

  ASSERT_EQ(yk::os::PostMessage(window_of(program), stop_message, rrxQUIESCE_CHANNEL, 0), yk::os::MessageStatus::Ok);
  Put(next, 50);
  ExpectDelivered(next, 50, true);
  next += 50;
  EXPECT_EQ(Program(), program) << "a quiesce leaves the program running";

  struct Case {
    const char* how;
    uint32_t mode;  // the stop mode posted; UINT32_MAX: xcsKillProgram
    int exit_code;
  };
  const Case cases[] = {
      {"stop", rrxSTOP_CHANNEL, 0},
      {"force", rrxFORCE_CHANNEL, 1},
      {"kill", rrxKILL_CHANNEL, 1},
      {"quit from outside", UINT32_MAX, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.mode == UINT32_MAX) {
      const uint32_t pid = static_cast<uint32_t>(program);
      EXPECT_EQ(xcsKillProgram(&pid), 0u);
    } else {
      ASSERT_EQ(yk::os::PostMessage(window_of(program), stop_message, c.mode, 0), yk::os::MessageStatus::Ok);
    }
    EXPECT_EQ(yk::testing::AdoptedExitCode(program), c.exit_code);
    Put(next, 50);
    EXPECT_EQ(Depth(hconn_, "QMB"), 50) << "nothing moves while the channel does not run";
    ASSERT_TRUE(WaitUntil([&] { return Ask("channels")["channel_processes"] == 0; }));
    ASSERT_TRUE(AwaitTransmissionQueueFree());
    ASSERT_EQ(Start(), 0u);
    program = Program();
    ExpectDelivered(next, 50, true);
    next += 50;
  }
}

// Connections that send a byte, part of a header, or an initial data that
// needs an answer, and then nothing: every responder they got ends within
// the limit of a channel's start, and a real channel started meanwhile
// (its retries standing in for the channel initiator's) gets through.
TEST_F(ChannelRoadTest, SilentAndHalfSpokenConnectionsEndInTimeAndARealChannelGetsThrough) {
  std::vector<yk::os::UniqueDescriptor> hostile;
  auto connect = [&](const Segment& bytes) {
    yk::os::UniqueDescriptor socket;
    ASSERT_EQ(yk::os::TcpOpen(&socket), 0);
    ASSERT_EQ(yk::os::TcpConnect(socket.get(), {yk::os::kTcpLoopbackAddress, b_port_}), 0);
    ASSERT_EQ(yk::os::TcpSend(socket.get(), bytes.data(), bytes.size()), 0);
    hostile.push_back(std::move(socket));
  };
  Proposal proposal;
  proposal.channel = "A.TO.B";
  proposal.batch = 9999;  // answered with a lower batch size; the next proposal never comes
  Segment initial = InitialData(proposal);
  initial.resize(rfpIDLength(proposal.level));
  for (int i = 0; i < 20; ++i) connect(Segment{'T'});
  for (int i = 0; i < 20; ++i) connect(Segment(initial.begin(), initial.begin() + 14));
  for (int i = 0; i < 5; ++i) connect(initial);

  Put(0, 200);
  Start();  // refused at first while the cap is full
  ASSERT_TRUE(RestartUntilArrived(200));
  ExpectDelivered(0, 200, true);

  // Each hostile connection was closed: refused at the cap, or ended by
  // its responder within the limit.
  for (const auto& socket : hostile) {
    bool ended = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
          int error = 0;
          if (yk::os::TcpWaitReadable(socket.get(), 0, &error) == 0) return false;
          uint8_t byte[256];
          size_t received = 0;
          while (yk::os::TcpReceive(socket.get(), byte, sizeof byte, &received) == 0 && received == sizeof byte) {
          }
          ended = true;
          return true;
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(ended);
  }
  EXPECT_TRUE(WaitUntil([&] { return Ask("channels")["channel_processes"] <= 1; }));
  EXPECT_EQ(Stop(rrxSTOP_CHANNEL), 0u);
}

// A thousand connections held open without a word, the most a listener is
// likely to meet: they have named no channel, so they take no place among
// the running channels, and a real channel started while they are held
// delivers at its first start (nothing here starts it again).
TEST_F(ChannelRoadTest, AThousandSilentConnectionsHeldOpenKeepNoChannelOut) {
  size_t count = 1000;
  // The test's own ends need descriptors beyond the usual 1024.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < count + 500) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, count + 500);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  if (limit.rlim_cur < count + 500) {
    count = limit.rlim_cur > 600 ? limit.rlim_cur - 500 : 100;
    std::printf("descriptor limit %llu: %zu silent connections\n", static_cast<unsigned long long>(limit.rlim_cur),
                count);
  }
  std::vector<yk::os::UniqueDescriptor> silent(count);
  for (yk::os::UniqueDescriptor& socket : silent) {
    ASSERT_EQ(yk::os::TcpOpen(&socket), 0);
    ASSERT_EQ(yk::os::TcpConnect(socket.get(), {yk::os::kTcpLoopbackAddress, b_port_}), 0);
  }
  Put(0, 200);
  ASSERT_EQ(Start(), 0u);
  const int32_t program = Program();
  ExpectDelivered(0, 200, true);
  const rrxChannelStatus status = Entry();
  EXPECT_EQ(status.Running, 1u);
  EXPECT_EQ(static_cast<int32_t>(status.Sync.ProcessId), program) << "the first start delivered";
  EXPECT_EQ(Stop(rrxSTOP_CHANNEL), 0u);
}

// A burst of 300 connections that connect and close at once, not paced to
// the listen queue: each is taken at once (none is dropped by a full queue
// and retried by its client a second later), and a real channel started
// during them runs and delivers.
TEST_F(ChannelRoadTest, AChannelStartedDuringABurstOfConnectAndCloseConnectionsRuns) {
  constexpr int kBurst = 300;
  Put(0, 200);
  std::atomic<int> connected{0};
  std::atomic<int> retried{0};
  double burst_seconds = 0;
  std::thread burst([&] {
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < kBurst; ++i) {
      yk::os::UniqueDescriptor socket;
      if (yk::os::TcpOpen(&socket) != 0 ||
          yk::os::TcpConnect(socket.get(), {yk::os::kTcpLoopbackAddress, b_port_}) != 0) {
        continue;
      }
      ++connected;
      uint32_t again = 0;
      if (yk::os::TcpRetransmissions(socket.get(), &again) != 0 || again != 0) ++retried;
    }
    burst_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  });
  ASSERT_TRUE(WaitUntil([&] { return connected >= 20; }));
  Start();
  const bool arrived = RestartUntilArrived(200);
  burst.join();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(connected.load(), kBurst);
  EXPECT_EQ(retried.load(), 0) << "connections whose SYN a full listen queue dropped";
  std::printf("%d connect-and-close connections in %.2f s\n", kBurst, burst_seconds);
  ExpectDelivered(0, 200, true);
  EXPECT_EQ(Stop(rrxSTOP_CHANNEL), 0u);
}

// The sender's program dies while a relay keeps the receiving side's
// connection open: a stop of the receiving channel (mode 0) reaches its
// responder, which waits for a partner that will never speak again.
TEST_F(ChannelRoadTest, AStopReachesAResponderWhosePartnerVanished) {
  yk::testing::SegmentRelay relay([&] { return b_port_; });
  ASSERT_NO_FATAL_FAILURE(KillSenderInFlowBehind(relay, 3000));
  EXPECT_EQ(Ask("channels")["channel_processes"], 1) << "the relay holds the responder's conversation";

  EXPECT_EQ(Ask("stop_channel")["result"], 0);
  EXPECT_TRUE(WaitUntil([&] { return Ask("channels")["channel_processes"] == 0; }, std::chrono::seconds(30)))
      << "the stop reaches the waiting responder";
}

// The same, without a stop: the restarted sender comes from the same
// address while the old responder still waits on its silent partner, takes
// the channel over, settles its batch in doubt, and every message arrives
// once.
TEST_F(ChannelRoadTest, ARestartedSenderTakesOverFromAResponderWhosePartnerVanished) {
  yk::testing::SegmentRelay relay([&] { return b_port_; });
  ASSERT_NO_FATAL_FAILURE(KillSenderInFlowBehind(relay, 3000));

  ASSERT_TRUE(RestartUntilArrived(3000));
  ExpectDelivered(0, 3000, false);
  EXPECT_EQ(Stop(rrxSTOP_CHANNEL), 0u);
}

// A partner that stops answering after three answers while its connection
// stays open: the sender ends within its answer wait with its batch in
// doubt, and the next start settles the batch and delivers every message
// once.
TEST_F(ChannelRoadTest, ASenderWhosePartnerStopsAnsweringEndsInDoubtAndTheNextStartDeliversOnce) {
  WriteQmIni("TCP:\n  CONFIRMWAIT=3\n");
  yk::testing::SegmentRelay relay([&] { return b_port_; });
  ASSERT_NE(relay.port(), 0);
  relay.SwallowAnswersAfter(3);
  ConnectSenderTo(relay.port());
  Put(0, 1000);
  ASSERT_EQ(Start(), 0u);
  const int32_t program = Program();
  EXPECT_NE(yk::testing::AdoptedExitCode(program, std::chrono::seconds(40)), -1)
      << "the sender does not wait for ever";
  const rrxChannelStatus ended = Entry();
  EXPECT_EQ(ended.Sync.InDoubt, 'Y');
  EXPECT_EQ(ended.LastCode, rrcE_RECEIVE_FAILED);

  ASSERT_TRUE(RestartUntilArrived(1000));
  ExpectDelivered(0, 1000, false);
  EXPECT_EQ(Stop(rrxSTOP_CHANNEL), 0u);
}

}  // namespace
