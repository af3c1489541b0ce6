// The security exchange on real conversations: against a scripted partner
// on loopback TCP (the segments byte by byte), and between two
// installations whose channels run security, send and receive exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "lib/client/transport_binding.h"
#include "lib/common/services/trace_front_end.h"
#include "lib/common/trace/tests/test_collector.h"
#include "lib/remote/exits.h"
#include "lib/remote/session.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/exit_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::Child;

// The exit is always EXITLIB(Security); `data` goes into its user data field, which is also the
// key its script and its log lines go by. Call it before the definition is used to start a session
// or is stored.
void AddSecurityExit(rrxOldChannelDef* definition, const std::string& data) {
  SetField(definition->Def.SecurityExit, 128, ExitName("Security"));
  SetField(definition->Def.SecurityUserData, 32, data);
}

// Builds a security segment by turning a status segment into one: the type at byte 9 changes, and
// the data length at 28, the data from 32 and the whole length at 4 are rewritten. The 16 bytes
// "partner's answer" give a segment of 48 bytes, with 0, 0, 0, 48 at byte 4 and 16 at byte 28.
// Empty data leaves a segment of 32 bytes.
Segment SecuritySegment(const std::string& data) {
  Segment segment = StatusSegment(0);
  segment[9] = rfpTST_SECURITY_DATA;
  segment.resize(32 + data.size(), 0);
  const uint32_t length = static_cast<uint32_t>(data.size());
  std::memcpy(segment.data() + 28, &length, 4);
  std::memcpy(segment.data() + 32, data.data(), data.size());
  // The whole length goes big-endian while the data length above is copied in the machine's own
  // order. It is taken after the resize, so it covers the header and the data.
  const uint32_t whole = static_cast<uint32_t>(segment.size());
  const uint8_t big[4] = {static_cast<uint8_t>(whole >> 24), static_cast<uint8_t>(whole >> 16),
                          static_cast<uint8_t>(whole >> 8), static_cast<uint8_t>(whole)};
  std::memcpy(segment.data() + 4, big, 4);
  return segment;
}

// The queue of that name opened with `options`; YKHO_NONE when it fails.
YKHOBJ OpenQueue(YKHCONN hconn, const std::string& name, int32_t options) {
  YKOD od = MakeDefaultYKOD();
  // Only the bytes of the name are overwritten and the rest of the field keeps its default, so
  // `name` must not be longer than the field.
  std::memcpy(od.objectName, name.data(), name.size());
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0;
  int32_t rc = 0;
  YKOPEN(hconn, &od, options, &hobj, &cc, &rc);
  return cc == YKCC_OK ? hobj : YKHO_NONE;
}

// A partner on a thread: `script` runs on the accepted or called wire and
// then reads to the end of the connection; every received segment is kept.
class ScriptedPartner {
 public:
  using Script = std::function<void(Wire&, std::vector<Segment>&)>;
  void Answer(int listener, Script script) { Run([listener](Wire& wire) { return wire.Accept(listener); }, script); }
  void Call(uint16_t port, Script script) { Run([port](Wire& wire) { return wire.Connect(port); }, script); }
  // Waits until the peer has closed the connection, because the thread reads on after its script.
  // A test must therefore free its session first, or this join would not return. Before the join
  // the thread may still be appending to the vector. A second call finds nothing to join and
  // returns the same segments.
  const std::vector<Segment>& Finish() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }
  // A test that leaves early through an ASSERT still has a running thread, and destroying a
  // joinable std::thread would end the whole program.
  ~ScriptedPartner() { Finish(); }

 private:
  void Run(std::function<bool(Wire&)> open, Script script) {
    // The functions are captured by value, since they must outlive the call that started the
    // thread. When the connection cannot be opened the script does not run and nothing is
    // recorded. A script that returns early still falls through to the reading loop.
    thread_ = std::thread([this, open, script] {
      if (!open(wire_)) return;
      script(wire_, received_);
      while (auto segment = wire_.Receive()) received_.push_back(*segment);
    });
  }
  Wire wire_;
  std::thread thread_;
  std::vector<Segment> received_;
};

// Receives one segment into `received`; false at the end of the connection.
bool Take(Wire& wire, std::vector<Segment>& received) {
  // Scripts chain this with their sends by || and &&, so that a connection that ends early stops
  // the script at that step instead of leaving it to answer a segment that never came.
  auto segment = wire.Receive();
  if (!segment) return false;
  received.push_back(*segment);
  return true;
}

// Gives each test an installation with the exit library in it and a listener on loopback. The
// listener is open from SetUp on, so a session may connect before the partner's thread has come to
// its accept.
class SecurityExchangeTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    ASSERT_TRUE(exits_.Install(home()));
    ASSERT_TRUE(Wire::Listen(&listener_, &port_));
  }
  void TearDown() override {
    uint32_t took = 0;
    // The tests free their sessions themselves, to let the partner see the end of the connection.
    // This call is for those that left before that point, and it comes before the base class takes
    // its environment down.
    rriFreeSess("", &work_, &took);
    AgentTest::TearDown();
  }
  std::string Connection() const { return "127.0.0.1(" + std::to_string(port_) + ")"; }
  // With the queue manager started: the sender TO.PARTNER to the test's
  // listener, its security exit of data `data`.
  rrxOldChannelDef SecuredSender(const std::string& data) {
    // Besides building the definition this starts the queue manager, so a test calls it once and
    // before its session starts.
    StartQueueManagerWith(10000);
    rrxOldChannelDef sender = AgentDefinition("TO.PARTNER", rrxCT_SENDER, Connection());
    AddSecurityExit(&sender, data);
    return sender;
  }

  TestExits exits_;
  yk::os::UniqueDescriptor listener_;
  uint16_t port_ = 0;
};

// The first segment the partner takes is the sender's initial data, the second is the exit's.
// Forty bytes of data behind a 32-byte header make the 72 of the expected segment, which is
// compared whole, so that a stray byte in an otherwise unused header field fails the test too.
TEST_F(SecurityExchangeTest, ASecurityExitsFortyBytesTravelInASeventyTwoByteSegment) {
  rrxOldChannelDef sender = SecuredSender("SEND40");
  ScriptedPartner partner;
  partner.Answer(listener_.get(), [](Wire& wire, std::vector<Segment>& received) {
    // The sender's initial data has to be accepted with a good status before its security data
    // follows, and that data is answered in turn because the sender waits for a reply.
    if (!Take(wire, received) || !wire.Send(StatusSegment(0))) return;
    if (Take(wire, received)) wire.Send(SecuritySegment("partner's answer"));
  });
  ASSERT_EQ(rriInitSess(&work_, &sender, 1), 0u);
  rriSession* session = yk::mca::SessionOf(&work_);
  EXPECT_EQ(session->SecurityDone, 1u);
  // Read now, because the session belongs to the work area and is gone after rriFreeSess. The
  // expected header needs it further down.
  const uint16_t ccsid = session->Conversion.LocalCcsid;
  uint32_t took = 0;
  rriFreeSess("", &work_, &took);
  const std::vector<Segment>& received = partner.Finish();
  ASSERT_GE(received.size(), 2u);

  // Starting from zeros checks the bytes nobody sets below: 12 to 19 and 26 to 27 must arrive as
  // zero. The length 72 is spelled out big-endian in the header array, while the encoding, the
  // character set and the data length are copied in the machine's order.
  Segment expected(72, 0);
  const uint8_t header[] = {'T', 'S', 'H', ' ', 0, 0, 0, 72, rfpBYTE_ORDER_LITTLE, rfpTST_SECURITY_DATA,
                            rfpTCF_CONFIRM_REQUEST, 0};
  std::memcpy(expected.data(), header, sizeof header);
  const uint32_t encoding = 546;
  std::memcpy(expected.data() + 20, &encoding, 4);
  std::memcpy(expected.data() + 24, &ccsid, 2);
  const uint32_t length = 40;
  std::memcpy(expected.data() + 28, &length, 4);
  std::memset(expected.data() + 32, 'S', 40);
  EXPECT_EQ(received[1], expected);

  // Comparing the whole list also shows that the exit was called for a message exactly once.
  const std::vector<std::string> calls = exits_.Calls(rriEXIT_SECURITY_MESSAGE);
  EXPECT_EQ(calls, (std::vector<std::string>{"SEND40 11"})) << "the partner's answer went to the exit";
}

// Security data that would make a segment longer than the session's ends
// the session start with the exit named, before anything of it is sent.
TEST_F(SecurityExchangeTest, SecurityDataPastTheSessionsSegmentSizeFailsTheExit) {
  rrxOldChannelDef sender = SecuredSender("OWN40000");
  ScriptedPartner partner;
  partner.Answer(listener_.get(), [](Wire& wire, std::vector<Segment>& received) {
    if (Take(wire, received)) wire.Send(StatusSegment(0));
  });
  MessageCapture capture;
  EXPECT_EQ(rriInitSess(&work_, &sender, 1), rrcE_EXIT_FAILED);
  // The text in the error block is taken by its length, not up to a terminator.
  EXPECT_EQ(std::string(work_.Error.Text1, work_.Error.Text1Length), "EXITLIB(Security)");
  uint32_t took = 0;
  rriFreeSess("", &work_, &took);
  const std::vector<uint32_t> codes = capture.Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), rrcE_EXIT_ABOVE_AGENT_BUFFER), codes.end());
  const std::vector<Segment>& received = partner.Finish();
  // Segment 0 is the initial data, so the search starts behind it. The sender may still send
  // something else before it hangs up, which is why the types are checked and not the number of
  // segments.
  for (size_t i = 1; i < received.size(); ++i) {
    EXPECT_NE(received[i][offsetof(rfpTSH, SegmentType)], rfpTST_SECURITY_DATA) << "nothing of the data went";
  }
}

// A partner that takes the sender's security data and never answers it,
// its connection open: a stop reaches the sender while it waits for that
// answer, and its session start ends closed rather than bound.
TEST_F(SecurityExchangeTest, AStopReachesASenderThatWaitsForItsPartnersSecurityAnswer) {
  rrxOldChannelDef sender = SecuredSender("SEND40");
  // Both flags cross between the test's thread and the partner's, so they are atomic. `ended`
  // tells the partner that the session start has returned, and `hungUp` tells the test that the
  // partner had to give up waiting for that.
  std::atomic<bool> ended{false};
  std::atomic<bool> hungUp{false};
  ScriptedPartner partner;
  partner.Answer(listener_.get(), [&](Wire& wire, std::vector<Segment>& received) {
    if (!Take(wire, received) || !wire.Send(StatusSegment(0)) || !Take(wire, received)) return;
    // The stop is set only after the security data has been taken, so the sender has already sent
    // it and has nothing left but to wait for the answer.
    rrxSetTerminate(rrcI_CHANNEL_CLOSED);
    // The connection stays open and silent until the session start returns, so that only the stop
    // can end the wait. After 120 seconds the partner closes it, which turns a sender that ignores
    // the stop into a failed expectation instead of a test that hangs.
    if (!yk::testing::WaitUntil([&] { return ended.load(); }, std::chrono::seconds(120))) {
      hungUp = true;
      wire.Close();
    }
  });
  const uint32_t rc = rriInitSess(&work_, &sender, 1);
  // Set before the session is freed and the partner joined, because Finish would otherwise sit out
  // the partner's 120 seconds.
  ended = true;
  uint32_t took = 0;
  rriFreeSess("", &work_, &took);
  const std::vector<Segment>& received = partner.Finish();
  // Cleared only after the join, when the partner's thread can no longer set it. A stop left
  // behind would reach the sessions of later tests in this process.
  rrxSetTerminate(0);
  EXPECT_FALSE(hungUp) << "the sender waits for its partner's answer through the stop";
  EXPECT_EQ(rc, rrcI_CHANNEL_CLOSED);
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[1][offsetof(rfpTSH, SegmentType)], rfpTST_SECURITY_DATA);
}

// Here the partner plays a requester that calls in, and the sender under test has no security
// exit. It answers with an empty security segment at each turn: received[0] follows the initial
// data, received[1] follows the requester's data, and received[2] is the closing status sent after
// the exchange is over.
TEST_F(SecurityExchangeTest, ARespondingSenderAnswersARequesterThatAsksAndStillClosesForTheCallback) {
  StartQueueManagerWith(10000);
  Define(AgentDefinition("TO.PARTNER", rrxCT_SENDER, "127.0.0.1(1)"));
  ScriptedPartner partner;
  Proposal asking;
  asking.flags = 0x05 | 0x08 | 0x10;
  partner.Call(port_, [&asking](Wire& wire, std::vector<Segment>& received) {
    if (!wire.Send(InitialData(asking)) || !Take(wire, received)) return;
    // Its exit leads: our answer to the sender's empty start ...
    if (!wire.Send(SecuritySegment("requester data")) || !Take(wire, received)) return;
    // ... and the final status of the exchange.
    Segment final = StatusSegment(0);
    // The final status is cut or extended to exactly 32 bytes, with zeros for what is added. Its
    // length field must follow: byte 7 is the low byte of the big-endian length, and 32 fits into
    // it.
    final.resize(32, 0);
    final[7] = 32;
    wire.Send(final);
  });
  // The accept runs on the test's own thread, so the partner's call has to be under way already.
  ccxConv* conv = AcceptConversation(listener_.get(), &work_.Error);
  ASSERT_NE(conv, nullptr);
  char name[21];
  EXPECT_EQ(rriAcceptSess(&work_, name, conv), 0u);
  EXPECT_EQ(yk::mca::SessionOf(&work_)->Role, rriROLE_SENDER);
  rrxSetTerminate(0);
  uint32_t took = 0;
  rriFreeSess("", &work_, &took);
  const std::vector<Segment>& received = partner.Finish();
  ASSERT_GE(received.size(), 3u);
  for (size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(received[i].size(), 32u) << "an empty security segment";
    EXPECT_EQ(received[i][9], rfpTST_SECURITY_DATA);
    // The word at byte 28 is the data length, so zero here together with the size of 32 shows a
    // header without data.
    EXPECT_EQ(Word(received[i], 28), 0u);
  }
  EXPECT_EQ(received[2][9], rfpTST_STATUS_DATA);
  EXPECT_EQ(received[2][10] & rfpTCF_CLOSE_CHANNEL, rfpTCF_CLOSE_CHANNEL) << "the acceptance keeps its close";
}

// The segment has 28 header bytes, a 4-byte identifier and two fields of 12, which makes 56. The
// user ID arrives in upper case and padded with blanks, and the password keeps its case. Having
// seen the password on the wire, the test then looks for it in the trace and in the files of the
// installation.
TEST_F(SecurityExchangeTest, AClientConnectionSendsItsUserIdAndThePasswordGoesNowhereElse) {
  const std::string password = "Pa55.w0rdXy";
  ::setenv("YK_USER_ID", "fred", 1);
  ::setenv("YK_PASSWORD", password.c_str(), 1);
  // The collector has to run before the trace is initialised, and the trace is ended before the
  // lines are read, so that the session's whole trace lies between the two.
  yk::trace::testing::TestCollector collector;
  ASSERT_TRUE(collector.Start());
  xtrTraceInit(kTraceComponentRemote);

  rrxOldChannelDef client = AgentDefinition("TO.SERVER", rrxCT_CLIENT_CONNECTION, Connection());
  ScriptedPartner partner;
  partner.Answer(listener_.get(), [](Wire& wire, std::vector<Segment>& received) {
    if (wire.Send(StatusSegment(0))) Take(wire, received);
  });
  // This test starts no queue manager, so the work area is prepared with -1 in place of a
  // connection handle.
  rrxPrepareWorkArea(&work_, -1);
  EXPECT_EQ(rriInitSess(&work_, &client, 1), 0u);
  uint32_t took = 0;
  rriFreeSess("", &work_, &took);
  const std::vector<Segment>& received = partner.Finish();
  ::unsetenv("YK_PASSWORD");
  ::unsetenv("YK_USER_ID");
  xtrTraceTerm(kTraceComponentRemote);
  std::vector<std::string> lines = collector.Lines();
  collector.Stop();

  ASSERT_GE(received.size(), 2u);
  const Segment& uid = received[1];
  ASSERT_EQ(uid.size(), 56u);
  EXPECT_EQ(uid[9], rfpTST_USERID_DATA);
  EXPECT_EQ(std::string(uid.begin() + 28, uid.begin() + 32), "UID ");
  EXPECT_EQ(std::string(uid.begin() + 32, uid.begin() + 44), "FRED        ");
  EXPECT_EQ(std::string(uid.begin() + 44, uid.begin() + 56), password + " ");

  // Without any lines the search below would pass and prove nothing.
  ASSERT_FALSE(lines.empty()) << "the trace was collected";
  for (const std::string& line : lines) EXPECT_EQ(line.find(password), std::string::npos) << line;
  for (const auto& file : std::filesystem::recursive_directory_iterator(home())) {
    if (!file.is_regular_file()) continue;
    std::ifstream in(file.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(password), std::string::npos) << file.path();
  }
}

// Installation B of a child: QM2 with the queue TARGET, the test exits
// installed.
bool SecondSide(YKHCONN* hconn, TestExits* exits) {
  // The steps run left to right and stop at the first failure. YKHOME must be set by the time the
  // exits are installed, since its value is turned into a string without a check.
  return SecondInstallation("437", hconn) && exits->Install(std::getenv("YKHOME")) &&
         yk::qmsetup::LocalQueueAttributes().Define(*hconn, "TARGET") == 0;
}

// True when the next message on TARGET is the one PutForTarget put.
bool SecuredArrived(YKHCONN hconn) {
  const YKHOBJ hobj = OpenQueue(hconn, "TARGET", YKOO_INPUT_SHARED);
  int32_t cc = 0;
  int32_t rc = 0;
  char body[64] = {};
  YKMD md = MakeDefaultYKMD();
  YKGMO gmo = MakeDefaultYKGMO();
  int32_t length = 0;
  YKGET(hconn, hobj, &md, &gmo, sizeof body, body, &length, &cc, &rc);
  // The body is compared by the length returned and only after a good completion code. A
  // scrambled, shortened or lengthened body therefore counts as not arrived.
  return cc == YKCC_OK && std::string(body, static_cast<size_t>(length)) == "secured";
}

// The receiving side in installation B: QM2 with the queue TARGET and the
// receiver channel A.TO.B whose security exit begins the exchange with its
// own data as the negotiation completes (the responding side leads) and
// whose receive exit turns back what the sender's send exit turned;
// it listens on a port it writes to argv[2], serves one connection with
// ccxResponder and writes what arrived and the codes it showed to argv[1].
YK_CHILD_ROLE(secured_receiver) {
  YKHCONN hconn = -1;
  TestExits exits;
  if (!SecondSide(&hconn, &exits)) return 2;
  rrxOldChannelDef receiver = AgentDefinition("A.TO.B", rrxCT_RECEIVER);
  AddSecurityExit(&receiver, "ANSWER");
  SetField(receiver.Def.ReceiveExit, 128, ExitName("Scramble"));
  if (DefineChannel(hconn, "QM2", receiver) != 0) return 5;
  // Created after the definitions, so that it holds what the responder showed and not what the
  // setup did.
  MessageCapture capture;
  Results results;
  // Returns only after the one connection has been served. The exit log and TARGET are read
  // afterwards and so show the finished run.
  results["responder"] = RespondOnce(argv[2], "QM2");
  for (uint32_t code : capture.Codes()) {
    // The entry is written only when the message was shown; the parent reads a missing one as 0.
    if (code == rrcE_MSG_NOT_RECEIVED) results["not_received"] = 1;
  }
  results["security_calls"] = static_cast<int64_t>(exits.Calls(rriEXIT_SECURITY_MESSAGE).size());
  results["term_calls"] = static_cast<int64_t>(exits.Calls(rriEXIT_TERM).size());
  results["segment_calls"] = static_cast<int64_t>(exits.Calls(rriEXIT_SEGMENT).size());
  results["arrived"] = SecuredArrived(hconn) ? 1 : 0;
  return WriteResults(argv[1], results) ? 0 : 10;
}

// Installation A with QM1 lives in the test process and installation B with QM2 in a child
// process. They share no memory, so ports, the start signal and results pass through small files
// under A's home directory.
class TwoInstallationsTest : public SecurityExchangeTest {
 protected:
  std::string ResultPath(const std::string& name) const { return home() + "/" + name + ".results"; }

  // A message for TARGET at QM2 on the transmission queue.
  void PutForTarget() {
    YKHOBJ hobj = OpenQueue(hconn_, "XQ", YKOO_OUTPUT);
    ASSERT_NE(hobj, YKHO_NONE);
    int32_t cc = 0;
    int32_t rc = 0;
    // The buffer is filled with blanks, so the name fields of the header come out blank-padded
    // when only the names are copied in. Fields that are not text, such as the version and the
    // message descriptor, have to be set explicitly for the same reason.
    std::vector<uint8_t> data(sizeof(YKXQH) + 7, ' ');
    auto* xqh = reinterpret_cast<YKXQH*>(data.data());
    std::memcpy(xqh->eyeCatcher, "XQH ", 4);
    xqh->version = 1;
    std::memcpy(xqh->remoteQName, "TARGET", 6);
    std::memcpy(xqh->remoteQMgrName, "QM2", 3);
    xqh->msgDesc = MakeDefaultYKMD();
    std::memcpy(data.data() + sizeof(YKXQH), "secured", 7);
    YKMD md = MakeDefaultYKMD();
    std::memcpy(md.format, "YKXMIT  ", 8);
    YKPMO pmo = MakeDefaultYKPMO();
    // The message is put outside a unit of work, as no commit follows before the channel is
    // started.
    pmo.options = YKPMO_NO_SYNCPOINT;
    YKPUT(hconn_, hobj, &md, &pmo, static_cast<int32_t>(data.size()), data.data(), &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
  }
};

// One message serves both rounds. The closing exit comes first and must leave the message on the
// transmission queue, and the second round then moves that same message. In the other order the
// closing round would have nothing to send.
TEST_F(TwoInstallationsTest, BothSidesRunTheirSecurityExitsOrTheSenderEndsTheChannel) {
  struct Case {
    const char* senderData;
    bool moves;
  };
  StartQueueManagerWith(10000);
  PutForTarget();
  for (const Case& c : {Case{"CLOSE", false}, Case{"SEND40", true}}) {
    SCOPED_TRACE(c.senderData);
    // The file of the round before would satisfy the wait below at once, and the sender would call
    // a port on which nobody listens any more.
    std::filesystem::remove(ResultPath("port"));
    Child receiving = Child::StartRole("secured_receiver", {ResultPath("receiver"), ResultPath("port")});
    ASSERT_TRUE(yk::testing::WaitUntil([&] { return ReadResults(ResultPath("port")).count("port") == 1; },
                                       std::chrono::seconds(120)));
    const std::string connection = "127.0.0.1(" + std::to_string(ReadResults(ResultPath("port"))["port"]) + ")";
    rrxOldChannelDef sender = AgentDefinition("A.TO.B", rrxCT_SENDER, connection);
    sender.Def.DiscInterval = 1;
    sender.Def.HeartbeatInterval = 0;
    AddSecurityExit(&sender, c.senderData);
    SetField(sender.Def.SendExit, 128, ExitName("Scramble"));
    Define(sender);

    MessageCapture capture;
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1, "QM1");
    const uint32_t rc = rriCallerEntry(Name20("A.TO.B").c_str(), &work);
    // The run may leave the process marked for ending, which would stop the sender of the next
    // round.
    rrxSetTerminate(0);
    const std::vector<uint32_t> codes = capture.Codes();
    // The child writes its results as its last step, so they are complete once it has ended with
    // 0. Any other exit code tells which step of its setup failed.
    ASSERT_EQ(receiving.Wait(std::chrono::seconds(300)), 0);
    Results results = ReadResults(ResultPath("receiver"));
    // The receiver has two exits, security and receive, and each is called once for the end,
    // whether the channel moved its message or was closed.
    EXPECT_EQ(results["term_calls"], 2) << "the receiver's exits heard of the end";
    if (c.moves) {
      EXPECT_EQ(rc, 0u);
      EXPECT_EQ(results["responder"], 0);
      EXPECT_EQ(results["security_calls"], 1) << "the sender's data reached the receiver's exit";
      EXPECT_EQ(results["arrived"], 1) << "the send and receive exits turned the message and back";
      EXPECT_GE(results["segment_calls"], 1);
      EXPECT_FALSE(exits_.Calls(rriEXIT_SEGMENT).empty()) << "the sender's send exit turned its segments";
    } else {
      EXPECT_EQ(rc, rrcE_ABNORMAL_CHANNEL_END);
      EXPECT_NE(std::find(codes.begin(), codes.end(), rrcE_TERMINATED_BY_EXIT), codes.end());
      EXPECT_EQ(results["not_received"], 1) << "the receiver ends with the exit's close";
      EXPECT_EQ(results["arrived"], 0);
    }
  }
}

// The requesting side in installation B: QM2 with the queue TARGET and the
// requester B.REQ (CONNAME port argv[1]) whose security exit asks for an
// exchange. It listens for the callback on a port it writes to argv[2],
// starts the requester once argv[4] exists, then serves the callback and
// writes to argv[3] what both runs gave.
YK_CHILD_ROLE(secured_requester) {
  YKHCONN hconn = -1;
  TestExits exits;
  if (!SecondSide(&hconn, &exits)) return 2;
  rrxOldChannelDef requester = AgentDefinition("B.REQ", rrxCT_REQUESTER, std::string("127.0.0.1(") + argv[1] + ")");
  AddSecurityExit(&requester, "ANSWER");
  if (DefineChannel(hconn, "QM2", requester) != 0) return 5;
  yk::os::UniqueDescriptor listener;
  uint16_t port = 0;
  // The listener is open before the port is written, so the sender can be defined with a port that
  // already takes calls. The callback may even arrive before this process gets to its accept.
  if (!Wire::Listen(&listener, &port) || !WriteResults(argv[2], {{"port", port}})) return 6;
  // The requester must not call until the other side has its sender defined and a message waiting.
  // The parent creates this file after both.
  if (!yk::testing::WaitUntil([&] { return std::filesystem::exists(argv[4]); }, std::chrono::seconds(120))) {
    return 7;
  }
  MessageCapture capture;
  Results results;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM2");
  // The requester's own call ends here, and the message comes over a second conversation that the
  // sender opens. That is why the callback below gets a work area of its own and the stop state is
  // cleared in between.
  results["requester"] = rriCallerEntry(Name20("B.REQ").c_str(), &work);
  rrxSetTerminate(0);
  rrxWorkArea callback;
  rrxPrepareWorkArea(&callback, -1, "QM2");
  ccxConv* conv = AcceptConversation(listener.get(), &callback.Error);
  if (conv == nullptr) return 8;
  char qmgr[48];
  // The queue manager name is a field of 48 characters padded with blanks, not a terminated
  // string.
  std::memset(qmgr, ' ', sizeof qmgr);
  std::memcpy(qmgr, "QM2", 3);
  results["callback"] = rrxResponder(qmgr, conv);
  int64_t errors = 0;
  for (uint32_t code : capture.Codes()) {
    // Informational messages are expected when a channel ends for a callback, so only errors and
    // severe messages count.
    if (rrxIsErrorOrSevere(code)) ++errors;
  }
  results["errors"] = errors;
  results["asked"] = static_cast<int64_t>(exits.Calls(rriEXIT_START_SECURITY).size());  results["arrived"] = SecuredArrived(hconn) ? 1 : 0;
  return WriteResults(argv[3], results) ? 0 : 9;
}

// Each side needs the other's port. The child gets this process's port as an argument and reports
// its own in a file, then the sender is defined with it, the message is put and the go file lets
// the requester call. The sender has no security exit, so the requester's exit alone brings about
// the exchange.
TEST_F(TwoInstallationsTest, ARequesterThatAsksForSecurityIsCalledBackWithoutAnError) {
  StartQueueManagerWith(10000);
  Child requesting = Child::StartRole("secured_requester", {std::to_string(port_), ResultPath("port"),
                                                            ResultPath("requester"), ResultPath("go")});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return ReadResults(ResultPath("port")).count("port") == 1; },
                                     std::chrono::seconds(120)));
  const std::string connection = "127.0.0.1(" + std::to_string(ReadResults(ResultPath("port"))["port"]) + ")";
  rrxOldChannelDef sender = AgentDefinition("B.REQ", rrxCT_SENDER, connection);
  sender.Def.DiscInterval = 1;
  sender.Def.HeartbeatInterval = 0;
  Define(sender);
  PutForTarget();
  ASSERT_TRUE(WriteResults(ResultPath("go"), {{"go", 1}}));

  // The requester's call: the sender's side answers it and calls back.
  MessageCapture capture;
  ccxConv* conv = AcceptConversation(listener_.get(), &work_.Error);
  ASSERT_NE(conv, nullptr);
  char qmgr[48];
  std::memset(qmgr, ' ', sizeof qmgr);
  std::memcpy(qmgr, "QM1", 3);
  // This one call covers both conversations on the sender's side: it answers the requester, calls
  // back and sends the message, and returns 0 when the channel has ended normally.
  EXPECT_EQ(rrxResponder(qmgr, conv), 0u);
  rrxSetTerminate(0);
  for (uint32_t code : capture.Codes()) EXPECT_FALSE(rrxIsErrorOrSevere(code)) << std::hex << code;

  ASSERT_EQ(requesting.Wait(std::chrono::seconds(300)), 0);
  Results results = ReadResults(ResultPath("requester"));
  EXPECT_EQ(results["requester"], 0);
  EXPECT_EQ(results["callback"], 0);
  EXPECT_EQ(results["errors"], 0);
  EXPECT_GE(results["asked"], 1) << "the requester's exit led the exchange";
  // Checked last, because the child reads TARGET only after the callback has been served.
  EXPECT_EQ(results["arrived"], 1);
}

}  // namespace
