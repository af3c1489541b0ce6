/*
 * Runs QM1 in the test's own installation and QM2 in a second one below it, joined over TCP
 * through a relay. Work at QM2 is done by child roles started with that installation's YKHOME,
 * which hand results back through files and exit codes. StartPair comes first; then a test fills
 * the transmission queue, runs the sender, drains TARGET and compares. After Kill, Recover waits
 * for the channel programs to end and restarts what is down. FindResync reads from the relay's log
 * how the two sides agreed again.
 */
#include "lib/remote/tests/channel_pair_test_support.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "cmd/remote/tests/listener_test_support.h"
#include "lib/common/services/control_block.h"
#include "lib/remote/tests/mca_test_support.h"
#include "testing/process_probe.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykobjects.h"

namespace yk::mca::testing {
namespace {

using yk::testing::Child;
using yk::testing::WaitUntil;

constexpr auto kLongWait = std::chrono::seconds(180);
constexpr char kChannel[] = "A.TO.B";
// StartPair gives this channel a receiver at QM2 but no sender at QM1; a test that uses it has to
// define one.
constexpr char kSecondChannel[] = "A.TO.B.TWO";

// The program a process runs (the last part of its executable's path);
// empty when it is gone or not ours to look at.
std::string ProgramOf(int32_t pid) {
  // The process may end at any moment, so the error is taken as a value instead of an exception.
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::string() : exe.filename().string();
}

// The processes running `program` in the installation at `home`.
std::vector<int32_t> ProgramsIn(const std::string& home, const std::string& program) {
  std::vector<int32_t> found;
  // Compared with a whole variable, so an installation whose path merely begins with `home` does
  // not match.
  const std::string entry = "YKHOME=" + home;
  std::error_code error;
  // An error while walking ends the loop, and the processes found up to then are returned.
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only names made of digits are process ids; std::stoi would throw on an entry such as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int32_t pid = std::stoi(name);
    if (ProgramOf(pid) != program) continue;
    // Both installations can run the same program, so the environment decides which one a process
    // belongs to. A process whose environment cannot be read counts as not found.
    std::istringstream environment(yk::testing::ReadProcFile(pid, "environ").value_or(""));
    std::string variable;
    // The variables in this file are separated by NUL characters, not by line ends.
    while (std::getline(environment, variable, '\0')) {
      if (variable == entry) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// QM2 with the queue TARGET and the receiving channels, in the installation
// the role was started in. argv[1] the batch size, argv[2] the results
// (the daemon's process id).
YK_CHILD_ROLE(pair_receiving_setup) {
  YKHCONN hconn = -1;
  yk::os::ProcessId daemon{};
  if (!PrepareInstallation("437", &hconn, "", &daemon)) return 2;
  if (yk::qmsetup::LocalQueueAttributes().Define(hconn, "TARGET") != 0) return 3;
  for (const char* name : {kChannel, kSecondChannel}) {
    rrxOldChannelDef receiver = AgentDefinition(name, rrxCT_RECEIVER);
    receiver.Def.BatchSize = static_cast<uint32_t>(std::stoul(argv[1]));
    if (DefineChannel(hconn, "QM2", receiver) != 0) return 4;
  }
  int32_t cc = 0;
  int32_t rc = 0;
  YKDISC(&hconn, &cc, &rc);
  // The daemon lives on after this role, so its process id is handed over for the test to watch or
  // kill it.
  return WriteResults(argv[2], {{"daemon", daemon.pid}}) ? 0 : 5;
}

// Starts the daemon and QM2 again after they were killed. argv[1] the
// results (the daemon's process id).
YK_CHILD_ROLE(pair_receiving_restart) {
  if (!yk::common::LoadCommonServices()) return 2;
  yk::os::ProcessId daemon{};
  int error = 0;
  if (yk::qmsetup::StartDaemon("QM2", &daemon, &error) != yk::qmsetup::DaemonStart::kListening) return 3;
  // The killed daemon's flags may still say it listens: the start is asked
  // again until the new one takes it.
  const bool started = WaitUntil(
      [] {
        int32_t cc = -1;
        int32_t rc = -1;
        lpiStartQM(yk::qmsetup::Name48("QM2").c_str(), &cc, &rc);
        // With this pause the 60 seconds allow at most about 300 attempts.
        if (cc != YKCC_OK) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return cc == YKCC_OK;
      },
      std::chrono::seconds(60));
  if (!started) return 4;
  return WriteResults(argv[1], {{"daemon", daemon.pid}}) ? 0 : 5;
}

// Connects a role to QM2 of the installation it runs in.
bool ConnectReceivingSide(YKHCONN* hconn) {
  if (!yk::common::LoadCommonServices()) return false;
  int32_t cc = 0;
  int32_t rc = 0;
  YKCONN("QM2", hconn, &cc, &rc);
  return cc == YKCC_OK;
}

// Defines at QM2 the channel argv[1] of type argv[2] whose partner is at
// argv[3].
YK_CHILD_ROLE(pair_receiving_define) {
  YKHCONN hconn = -1;
  if (!ConnectReceivingSide(&hconn)) return 3;
  // The type arrives as a decimal number in text, and a missing argv[3] gives an empty connection
  // name.
  const rrxOldChannelDef definition =
      AgentDefinition(argv[1], static_cast<uint32_t>(std::stoul(argv[2])), argc > 3 ? argv[3] : "");
  const uint32_t defined = DefineChannel(hconn, "QM2", definition);
  int32_t cc = 0;
  int32_t rc = 0;
  YKDISC(&hconn, &cc, &rc);
  return defined == 0 ? 0 : 4;
}

// Stops (argv[2] "stop", mode 0) or starts (anything else) the channel
// argv[1] at QM2 through the channel library; the exit code is 0 when the
// library's call gave 0.
YK_CHILD_ROLE(pair_receiving_control) {
  YKHCONN hconn = -1;
  if (!ConnectReceivingSide(&hconn)) return 3;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, "QM2");
  const std::string name = Name20(argv[1]);
  const uint32_t rc = std::string(argv[2]) == "stop" ? rrxStopChannel(name.c_str(), rrxSTOP_CHANNEL, 0, 0, &work)
                                                     : rrxStartChannel(name.c_str(), 1, &work);
  int32_t cc = 0;
  // Kept apart from `rc`, which still holds the library's result for the exit code.
  int32_t reason = 0;
  YKDISC(&hconn, &cc, &reason);
  return rc == 0 ? 0 : 4;
}

// Gets every message off TARGET and writes "index persistence" lines to
// argv[1], then "doubt <InDoubt of the receiver's sync record>".
YK_CHILD_ROLE(pair_receiving_drain) {
  YKHCONN hconn = -1;
  if (!ConnectReceivingSide(&hconn)) return 3;
  int32_t cc = 0;
  int32_t rc = 0;
  // Written under another name and renamed at the end, so that a file with the final name is a
  // finished one.
  std::ofstream out(std::string(argv[1]) + ".part");
  for (const GotMessage& got : DrainQueue(hconn, "TARGET")) {
    // Stays in place for a message that is not 1024 bytes long; Compare then counts it as an index
    // never sent.
    uint32_t index = UINT32_MAX;
    if (got.data.size() == 1024) std::memcpy(&index, got.data.data(), sizeof index);
    out << index << ' ' << (got.descriptor.persistence == YKPER_PERSISTENT ? 1 : 0) << '\n';
  }
  rrxChannelSync record;
  // The flag is written as its character code, so 'N' appears as 78. Without a sync record the
  // line is left out.
  if (ReadSyncRecord(hconn, "QM2", "", Name20(kChannel), "", &record)) out << "doubt " << static_cast<int>(record.InDoubt) << '\n';
  out.close();
  YKDISC(&hconn, &cc, &rc);
  return std::rename((std::string(argv[1]) + ".part").c_str(), argv[1]) == 0 ? 0 : 4;
}

}  // namespace

const char* VictimName(Victim victim) {
  switch (victim) {
    case Victim::kSendingAgent:
      return "SendingAgent";
    case Victim::kReceivingAgent:
      return "ReceivingAgent";
    case Victim::kSendingDaemon:
      return "SendingDaemon";
    case Victim::kReceivingDaemon:
      return "ReceivingDaemon";
  }
  return "?";
}

void ChannelPairTest::SetUp() {
  AgentTest::SetUp();
  StartQueueManagerWith(10000);
}

void ChannelPairTest::TearDown() {
  // The sender, the listener and the relay are let go before the directory of the second
  // installation is removed.
  sender_ = Child();
  listener_ = Child();
  relay_.reset();
  // Empty when StartPair never ran, and then there is no second installation to remove.
  if (!bHome_.empty()) yk::testing::RemoveInstallation(bHome_);
  AgentTest::TearDown();
}

std::string ChannelPairTest::RelayConnection() const {
  // Port 0 stands for a relay not made yet, so definitions that use this name have to come after
  // the relay in StartPair. SenderSync looks up its record under the same text.
  return "127.0.0.1(" + std::to_string(relay_ != nullptr ? relay_->port() : 0) + ")";
}

void ChannelPairTest::StartPair(uint32_t batchSize) {
  batchSize_ = batchSize;
  bHome_ = home() + "/b";
  ASSERT_TRUE(std::filesystem::create_directory(bHome_));
  std::filesystem::permissions(bHome_, std::filesystem::perms::owner_all);
  Child setup = Child::StartRole("pair_receiving_setup", {std::to_string(batchSize), Path("b.setup")},
                                 {"YKHOME=" + bHome_});
  ASSERT_EQ(setup.Wait(kLongWait), 0);
  bDaemon_ = yk::os::ProcessFromPid(static_cast<int32_t>(ReadResults(Path("b.setup"))["daemon"]));
  ASSERT_TRUE(static_cast<bool>(bDaemon_));
  ASSERT_NO_FATAL_FAILURE(StartListener());
  // The relay asks for the port through this callback instead of keeping a copy, so a listener
  // restarted on another port is reached without a change to the sender's definition.
  relay_ = std::make_unique<yk::testing::SegmentRelay>([this] { return listenerPort_.load(); });
  ASSERT_NE(relay_->port(), 0);

  rrxOldChannelDef sender = AgentDefinition(kChannel, rrxCT_SENDER, RelayConnection());
  sender.Def.BatchSize = batchSize;
  // A short interval lets the sender end by itself once its queue stays empty; RunUntilEmpty and
  // Recover wait for that end.
  sender.Def.DiscInterval = 2;
  sender.Def.HeartbeatInterval = 0;
  Define(sender);
}

void ChannelPairTest::StartListener() {
  // Port 0 leaves the choice to the system, so the port has to be found out from the running
  // process.
  listener_ = Child::StartProgram("yklistener", {"-m", "QM2", "-t", "TCP", "-p", "0"}, {"YKHOME=" + bHome_});
  const int32_t pid = listener_.pid();
  uint16_t port = 0;
  // Until the program runs, the started process holds the test's sockets.
  WaitUntil(
      [&] {
        // Ends the wait early when the listener has died; the port is then still 0 and the
        // assertion below reports it.
        if (!listener_.running()) return true;
        if (ProgramOf(pid) != "yklistener") return false;
        port = yk::remote::testing::ListeningPort(pid);
        return port != 0;
      },
      kLongWait);
  ASSERT_NE(port, 0) << "the listener did not listen";
  listenerPort_ = port;
}

void ChannelPairTest::Fill(uint32_t count, const std::function<bool(uint32_t)>& persistent) {
  // The helper returns an empty string on success. Its messages are numbered from 0 in each call,
  // so TARGET has to be drained between fills for Compare to tell a duplicate from a new message.
  ASSERT_EQ(PutTransmissionMessages(hconn_, "XQ", "TARGET", "QM2", count, persistent), "");
}

void ChannelPairTest::StartSender() {
  sender_ = Child::StartProgram("ykchanrun", {"-c", Name20(kChannel), "-m", yk::qmsetup::Name48("QM1")});
  // Shows only that a process was started, not that the channel runs.
  ASSERT_GT(sender_.pid(), 0);
}

bool ChannelPairTest::Kill(Victim victim) {
  switch (victim) {
    case Victim::kSendingAgent:
      // A sender that already ended cannot be the victim, and false tells the test that nothing
      // was killed.
      if (!sender_.running()) return false;
      sender_.Kill(9);
      return true;
    case Victim::kReceivingAgent: {
      bool killed = false;
      for (int32_t pid : ProgramsIn(bHome_, "ykresponder")) {
        // The call stands before `|| killed` so that it is made for each process found, also after
        // one has been ended; one success is enough for true.
        killed = yk::os::TerminateProcess(yk::os::ProcessFromPid(pid)) == 0 || killed;
      }
      return killed;
    }
    case Victim::kSendingDaemon:
      if (!daemon_.running()) return false;
      daemon_.Kill(9);
      return true;
    case Victim::kReceivingDaemon:
      // This daemon was started by a role and is no child of the test, so it is ended through its
      // process identity.
      return yk::os::TerminateProcess(bDaemon_) == 0;
  }
  return false;
}

// The channel programs of both sides have to be gone before a daemon is started again. After that
// only what is down is restarted, so the call fits any victim and also a run in which nothing was
// killed.
void ChannelPairTest::Recover() {
  if (sender_.pid() > 0) {
    ASSERT_NE(sender_.Wait(kLongWait), -1) << "the sender did not end";
  }
  ASSERT_TRUE(ReceivingSideProgramsEnded("ykresponder")) << "a responder did not end";
  if (!daemon_.running()) {
    ASSERT_NO_FATAL_FAILURE(RestartSendingSide());
  }
  if (!yk::os::IsAlive(bDaemon_)) {
    ASSERT_NO_FATAL_FAILURE(RestartReceivingSide());
  }
  if (!listener_.running()) {
    ASSERT_NO_FATAL_FAILURE(StartListener());
  }
}

void ChannelPairTest::RestartSendingSide() {
  // Collects the end of the killed daemon before another one is started.
  daemon_.Wait();
  ASSERT_TRUE(StartDaemon("QM1"));
  int32_t cc = -1;
  int32_t rc = -1;
  lpiStartQM(yk::qmsetup::Name48("QM1").c_str(), &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  Reconnect();
}

void ChannelPairTest::Reconnect() {
  // The first connect finds the connection of the killed daemon broken.
  int32_t cc = -1;
  int32_t rc = -1;
  // cc starts at -1 so that the first attempt is made; the loop stops at the first success or
  // after three attempts.
  for (int attempt = 0; attempt < 3 && cc != YKCC_OK; ++attempt) YKCONN("QM1", &hconn_, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  // The work area carries the connection handle, so it is prepared again with the new one.
  rrxPrepareWorkArea(&work_, hconn_, "QM1");
}

void ChannelPairTest::RestartReceivingSide() {
  Child restart = Child::StartRole("pair_receiving_restart", {Path("b.restart")}, {"YKHOME=" + bHome_});
  ASSERT_EQ(restart.Wait(kLongWait), 0);
  // Replaces the id of the dead daemon, which Kill and Recover would otherwise go on using.
  bDaemon_ = yk::os::ProcessFromPid(static_cast<int32_t>(ReadResults(Path("b.restart"))["daemon"]));
  ASSERT_TRUE(static_cast<bool>(bDaemon_));
}

bool ChannelPairTest::RunUntilEmpty() {
  for (int run = 0; run < 10; ++run) {
    StartSender();
    const int code = sender_.Wait(std::chrono::seconds(300));
    const int32_t depth = XmitDepth();
    // Both conditions count: a clean end with messages left, or an empty queue after a failed run,
    // leads to another run. A depth of -1 from a failed inquiry also leads to one.
    if (code == 0 && depth == 0) return true;
    std::printf("sender run %d ended with %d, %d messages left\n", run, code, depth);
    Recover();
    // A failed assertion in Recover leaves only Recover itself, so the loop has to look for it
    // here.
    if (::testing::Test::HasFatalFailure()) return false;
  }
  return false;
}

void ChannelPairTest::DefineAtReceivingSide(const std::string& name, uint32_t type, const std::string& connection) {
  Child define = Child::StartRole("pair_receiving_define", {name, std::to_string(type), connection},
                                  {"YKHOME=" + bHome_});
  ASSERT_EQ(define.Wait(kLongWait), 0);
}

bool ChannelPairTest::ControlAtReceivingSide(const std::string& name, bool stop) {
  Child control = Child::StartRole("pair_receiving_control", {name, stop ? "stop" : "start"}, {"YKHOME=" + bHome_});
  return control.Wait(kLongWait) == 0;
}

bool ChannelPairTest::ReceivingSideProgramsEnded(const std::string& program) {
  return WaitUntil([&] { return ProgramsIn(bHome_, program).empty(); }, kLongWait);
}

std::vector<Arrival> ChannelPairTest::DrainTarget(int64_t* inDoubt) {
  std::vector<Arrival> arrivals;
  Child drain = Child::StartRole("pair_receiving_drain", {Path("b.arrivals")}, {"YKHOME=" + bHome_});
  EXPECT_EQ(drain.Wait(kLongWait), 0);
  std::ifstream in(Path("b.arrivals"));
  std::string line;
  // Stays 0 when the receiver has no sync record and the role wrote no "doubt" line.
  if (inDoubt != nullptr) *inDoubt = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first;
    int64_t second = 0;
    // Both kinds of line have two fields: "17 1" becomes the persistent message 17, and "doubt 78"
    // the flag 'N'.
    fields >> first >> second;
    if (first == "doubt") {
      if (inDoubt != nullptr) *inDoubt = second;
    } else {
      arrivals.push_back({static_cast<uint32_t>(std::stoul(first)), second != 0});
    }
  }
  return arrivals;
}

Tally ChannelPairTest::Compare(const std::vector<Arrival>& arrivals, uint32_t count,
                               const std::function<bool(uint32_t)>& persistent) {
  std::map<uint32_t, uint32_t> seen;
  Tally tally;
  for (const Arrival& arrival : arrivals) {
    // Counts each copy beyond the first, so an index that came three times adds 2.
    if (++seen[arrival.index] > 1) {
      ++(persistent(arrival.index) ? tally.duplicated : tally.duplicatedNonPersistent);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (seen.count(i) == 0) ++(persistent(i) ? tally.lost : tally.lostNonPersistent);
  }
  // An index never sent counts as a duplicate: something made it up.
  for (const auto& [index, times] : seen) {
    // With a count of 20 the valid indexes are 0 to 19, so a single arrival of 20 already adds 1.
    if (index >= count) tally.duplicated += times;
  }
  return tally;
}

int32_t ChannelPairTest::XmitDepth() { return XmitAttribute(yk::sel::CURDEPTH); }

int32_t ChannelPairTest::XmitAttribute(int32_t selector) {
  YKOD od = MakeDefaultYKOD();
  YKSetField(od.objectName, "XQ");
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0;
  int32_t rc = 0;
  YKOPEN(hconn_, &od, YKOO_INQUIRE, &hobj, &cc, &rc);
  // A failed open or inquiry gives -1, which callers can tell from an empty queue's depth of 0.
  if (cc != YKCC_OK) return -1;
  int32_t value = -1;
  YKINQ(hconn_, hobj, 1, &selector, 1, &value, 0, nullptr, &cc, &rc);
  // The close has its own completion code, because the last line still needs that of the inquiry.
  int32_t closeCc = 0;
  YKCLOSE(hconn_, &hobj, YKCO_NONE, &closeCc, &rc);
  return cc == YKCC_OK ? value : -1;
}

bool ChannelPairTest::SenderSync(rrxChannelSync* record) {
  // The sender's record is found by queue and partner as well as by channel, while the drain role
  // reads the receiver's with both of these empty.
  return ReadSyncRecord(hconn_, "QM1", "XQ", Name20(kChannel), RelayConnection(), record);
}

bool AllPersistent(uint32_t) { return true; }

Resync FindResync(const std::vector<yk::testing::RelayedSegment>& log, int after) {
  constexpr uint8_t kResyncType = 2;
  constexpr uint8_t kMessageType = 4;
  constexpr uint8_t kFirstSegment = 0x10;
  using yk::testing::RelayDirection;
  Resync resync;
  int connection = 0;
  for (const yk::testing::RelayedSegment& segment : log) {
    // Skips the sessions the caller already knows: with `after` 3 the search begins at connection
    // 4.
    if (segment.connection <= after) continue;
    // 0 means that no resync was found yet. The first connection on which the sender sends one is
    // then followed to the end, and segments of others are passed over.
    if (connection == 0) {
      if (segment.direction == RelayDirection::kToReceiver && segment.type == kResyncType) {
        connection = segment.connection;
        resync.found = true;
        resync.length = segment.length;
      }
      continue;
    }
    if (segment.connection != connection) continue;
    // The first segment back on that connection is taken as the answer whatever its type; a
    // negative value means none was seen yet.
    if (resync.answerFlags < 0 && segment.direction == RelayDirection::kToSender) {
      resync.answerFlags = segment.flags;
    } else if (segment.direction == RelayDirection::kToReceiver && segment.type == kMessageType &&
               (segment.flags & kFirstSegment) != 0) {
      // Only a segment flagged as a message's first gets here, and the loop ends with it, so later
      // messages do not replace the sequence number.
      resync.nextSequence = segment.sequence;
      break;
    }
  }
  return resync;
}

}  // namespace yk::mca::testing
