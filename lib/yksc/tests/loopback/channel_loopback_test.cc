// Channel control through the command server between two installations:
// the host in the test's own installation creates and starts a sender,
// reports its status, stops, resolves and deletes it, while its receiver
// and the listener run in a second installation and the messages cross
// over loopback TCP.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>

#include "cmd/remote/tests/listener_test_support.h"
#include "cmd/servers/tests/peer_installation.h"
#include "cmd/servers/tests/ykscript_test_support.h"
#include "lib/os/clock.h"
#include "lib/yksc/tests/cmdsrv_test_support.h"

namespace yk::cmdsrv::testing {
namespace {

using yk::remote::testing::ChannelProcesses;
using yk::testing::PeerInstallation;
using yk::testing::WaitUntil;

// Command numbers for the channel requests. kSender is not a command but the channel type, sent as
// parameter 1511.
constexpr int32_t kCreate = 23;
constexpr int32_t kDelete = 24;
constexpr int32_t kStart = 28;
constexpr int32_t kStop = 29;
constexpr int32_t kResolve = 39;
constexpr int32_t kStatus = 42;
constexpr int32_t kSender = 1;
// Upper bound for each wait below; WaitUntil is given a condition, so the test does not depend on
// how fast the channel runs.
constexpr std::chrono::seconds kArrival{120};

// Owns the second installation and the objects both sides need. SetUp builds from the local queue
// manager outwards to the peer's listener, whose port the test puts in the sender's connection
// name; TearDown takes it apart in reverse.
class ChannelLoopbackTest : public CommandServerTest {
 protected:
  void SetUp() override {
    // The host reports start dates and times in the local time of UTC.
    setenv("TZ", "UTC", 1);
    // The zone is set and reread before the base set-up, so this process and the children it
    // starts later work with the same local time.
    yk::os::ReloadTimeZone();
    CommandServerTest::SetUp();
    // A fatal assertion in the base set-up returns from that function alone, so it has to be asked
    // for here before its connection is used.
    if (HasFatalFailure()) return;
    // QMB is at once the transmission queue's name and the remote queue manager's: a message put
    // on TO.B waits on the local queue QMB, bound for TARGET over there.
    const std::string script = home() + "/queues.tst";
    yk::testing::WriteFile(script,
                           "DEFINE QLOCAL(SYSTEM.CHANNEL.SYNCQ)\nDEFINE QLOCAL(SYSTEM.ADMIN.CHANNEL.EVENT)\n"
                           "DEFINE QLOCAL(QMB) USAGE(XMITQ)\n"
                           "DEFINE QREMOTE(TO.B) RNAME(TARGET) RQMNAME(QMB) XMITQ(QMB) DEFPSIST(YES)\n");
    ASSERT_EQ(yk::testing::RunYkscript({script}), 0);
    hold_ = std::make_unique<yk::testing::StatusTableHold>(hconn_);
    peer_ = std::make_unique<PeerInstallation>(home());
    ASSERT_TRUE(peer_->StartQueueManager("QMB"));
    ASSERT_EQ(peer_->Play("DEFINE QLOCAL(TARGET)\nDEFINE CHANNEL(A.TO.B) CHLTYPE(RCVR)\n"), 0) << peer_->Log();
    // The port is learned from the peer once its listener is up; 0 counts as a failed start.
    port_ = peer_->StartListener();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    // The peer goes first, then the hold, which was built on hconn_ and so has to go before the
    // base class tears down.
    peer_.reset();
    hold_.reset();
    CommandServerTest::TearDown();
  }

  void Put(int count) {
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, "TO.B");
    for (int i = 0; i < count; ++i) {
      YKMD md = MakeDefaultYKMD();
      YKPMO pmo = MakeDefaultYKPMO();
      const std::string text = "message " + std::to_string(i);
      int32_t cc = -1, rc = -1;
      // YKPUT1 takes a pointer to non-const data even for a put, which is why the text's constness
      // is cast away.
      YKPUT1(hconn_, &od, &md, &pmo, static_cast<int32_t>(text.size()), const_cast<char*>(text.data()), &cc, &rc);
      // A failed assertion leaves Put but not the calling test, which would then run on to its
      // wait for arrival.
      ASSERT_EQ(rc, 0);
    }
  }
  // The instance selects the current status with 1011 or the saved one with 1012. The list holding
  // 1009 asks for every attribute that kind of status has, 27 for the one and 10 for the other.
  std::vector<PcfResponse> Status(int32_t instance) {
    return client_.Exchange(
        PcfRequest(kStatus).String(3501, "A.TO.B").Integer(1523, instance).IntList(1524, {1009}).Bytes());
  }

  // Members are built before SetUp has run, so this client holds a dummy handle until the test
  // replaces it with one on hconn_.
  CommandClient client_{0};
  std::unique_ptr<yk::testing::StatusTableHold> hold_;
  std::unique_ptr<PeerInstallation> peer_;
  uint16_t port_ = 0;
};

int32_t IntegerOf(const PcfResponse& response, int32_t id) {
  const PcfParameter* parameter = response.Find(id);
  // A missing parameter reads as -1, which matches none of the values expected below, so its
  // absence fails the comparison without a null check at each use.
  return parameter != nullptr ? parameter->value : -1;
}
std::string TextOf(const PcfResponse& response, int32_t id) {
  const PcfParameter* parameter = response.Find(id);
  return parameter != nullptr ? parameter->text : std::string();
}

// One channel's life, where each step needs the state left by the one before: running for the
// refusals, stopped for the saved status, not in doubt for the resolve, deleted for the last two
// reasons.
TEST_F(ChannelLoopbackTest, StartReportStopResolveAndDelete) {
  client_ = CommandClient(hconn_);
  ExpectExchange(client_.Exchange(PcfRequest(kCreate).String(3501, "SYSTEM.DEF.SENDER").Integer(1511, kSender).Bytes()),
                 kCreate, kDone);
  const std::string connection = "127.0.0.1(" + std::to_string(port_) + ")";
  ExpectExchange(client_.Exchange(PcfRequest(kCreate)
                                      .String(3501, "A.TO.B")
                                      .Integer(1511, kSender)
                                      .String(3505, "QMB")
                                      .String(3506, connection)
                                      .Bytes()),
                 kCreate, kDone);
  // Taken before the start, and paired with a second reading after the status, so that a run
  // across midnight still matches one of the two dates.
  const auto started = yk::os::LocalTime(yk::os::Now());
  ExpectExchange(client_.Exchange(PcfRequest(kStart).String(3501, "A.TO.B").Bytes()), kStart, kDone);
  Put(100);
  ASSERT_TRUE(WaitUntil([&] { return peer_->QueueDepth("TARGET") == 100; }, kArrival)) << peer_->Log();

  // The running sender's current status, once its counters show the
  // messages and their last batch confirmed.
  std::vector<PcfResponse> current;
  // Messages can reach the target before the sender has counted them, hence a second wait. The
  // lambda stores each answer in current, so the checks below see the very response that met the
  // condition.
  ASSERT_TRUE(WaitUntil([&] {
    current = Status(1011);
    // The size is tested first because the next two terms read current[0].
    return current.size() == 1 && IntegerOf(current[0], 1534) == 100 && IntegerOf(current[0], 1529) == 100;
  }, kArrival));
  ExpectExchange(current, kStatus, kDone);
  const PcfResponse& status = current[0];
  EXPECT_EQ(status.parameters.size(), 27u);
  EXPECT_EQ(IntegerOf(status, 1527), 3) << "running";
  EXPECT_EQ(IntegerOf(status, 1523), 1011);
  EXPECT_EQ(IntegerOf(status, 1529), 100) << "last sequence number";
  EXPECT_EQ(IntegerOf(status, 1542), 3) << "agent running";
  const std::set<int32_t> programs = ChannelProcesses();
  // With exactly one channel program there is no doubt which process id the job name should show.
  ASSERT_EQ(programs.size(), 1u);
  char pid[9];
  // Eight upper-case hexadecimal digits: process 255 gives 000000FF. The ninth byte of pid is for
  // the terminator.
  std::snprintf(pid, sizeof pid, "%08X", static_cast<unsigned>(*programs.begin()));
  const std::string job = TextOf(status, 3530);
  // The job name is the process id, eight more hexadecimal digits and twelve blanks, 28 characters
  // in all.
  EXPECT_TRUE(std::regex_match(job, std::regex(std::string(pid) + "[0-9A-F]{8} {12}"))) << job;
  const auto ended = yk::os::LocalTime(yk::os::Now());
  char date[2][13];
  // Ten characters of date and two blanks make the field's twelve; the array's thirteenth byte
  // ends the string.
  std::snprintf(date[0], sizeof date[0], "%04d-%02d-%02d  ", started.year, started.month, started.day);
  std::snprintf(date[1], sizeof date[1], "%04d-%02d-%02d  ", ended.year, ended.month, ended.day);
  const std::string startDate = TextOf(status, 3529);
  EXPECT_TRUE(startDate == date[0] || startDate == date[1]) << startDate;
  EXPECT_TRUE(std::regex_match(TextOf(status, 3528), std::regex("[0-2][0-9]\\.[0-5][0-9]\\.[0-5][0-9]")))
      << TextOf(status, 3528);

  // A running channel is neither resolved nor deleted.
  ExpectExchange(client_.Exchange(PcfRequest(kResolve).String(3501, "A.TO.B").Integer(1516, 1).Bytes()), kResolve,
                 Fails({{2, 4031, 0}}));
  ExpectExchange(client_.Exchange(PcfRequest(kDelete).String(3501, "A.TO.B").Bytes()), kDelete,
                 Fails({{2, 4031, 0}}));

  // Stopped without the quiesce parameter, the program ends; a second stop
  // finds nothing to stop.
  ExpectExchange(client_.Exchange(PcfRequest(kStop).String(3501, "A.TO.B").Bytes()), kStop, kDone);
  // The stop may be answered while the program is still ending, so the second stop waits until no
  // channel process is left.
  ASSERT_TRUE(WaitUntil([] { return ChannelProcesses().empty(); }, kArrival));
  ExpectExchange(client_.Exchange(PcfRequest(kStop).String(3501, "A.TO.B").Bytes()), kStop, Fails({{2, 4064, 0}}));

  // The saved status: only its ten attributes.
  const std::vector<PcfResponse> saved = Status(1012);
  ExpectExchange(saved, kStatus, kDone);
  ASSERT_EQ(saved.size(), 1u);
  // The ids are compared as a sequence, so their order counts as well as their number.
  EXPECT_EQ(saved[0].Ids(), (std::vector<int32_t>{3501, 3505, 3506, 1523, 1528, 1529, 3531, 1531, 1532, 3532}));
  EXPECT_EQ(IntegerOf(saved[0], 1523), 1012);
  EXPECT_EQ(IntegerOf(saved[0], 1528), 0) << "not in doubt";
  EXPECT_EQ(IntegerOf(saved[0], 1529), 100);

  // Nothing in doubt: backing out changes nothing. Then the definition goes
  // with its saved status.
  ExpectExchange(client_.Exchange(PcfRequest(kResolve).String(3501, "A.TO.B").Integer(1516, 2).Bytes()), kResolve,
                 kDone);
  ExpectExchange(client_.Exchange(PcfRequest(kDelete).String(3501, "A.TO.B").Integer(1526, 1).Bytes()), kDelete,
                 kDone);
  // With definition and status both gone, the inquiry gives 3065 and the start 4032.
  ExpectExchange(Status(1012), kStatus, Fails({{2, 3065, 0}}));
  ExpectExchange(client_.Exchange(PcfRequest(kStart).String(3501, "A.TO.B").Bytes()), kStart, Fails({{2, 4032, 0}}));
}

}  // namespace
}  // namespace yk::cmdsrv::testing
