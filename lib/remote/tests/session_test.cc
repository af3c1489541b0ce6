// The session negotiation against a scripted partner over loopback TCP:
// each side of the agent meets proposals, demands and faults it must
// answer, and the maps between return codes and status data.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/client/transport_binding.h"
#include "lib/remote/session.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "testing/guarded_memory.h"
#include "testing/yk_testing.h"

namespace {

using namespace yk::mca::testing;

// What the partner sends next, given what it received so far: a segment,
// or nothing to stop sending and read to the end of the connection.
using Script = std::function<std::optional<Segment>(const std::vector<Segment>& received)>;

// Runs a script on a partner thread; keeps every segment it received.
class Partner {
 public:
  // The partner calls our accepting side on `port`; it speaks first.
  void Call(uint16_t port, Script script) {
    // The thread copies the script and uses this object's members, so the Partner has to outlive
    // it; Finish, which the destructor also calls, joins it.
    thread_ = std::thread([this, port, script] {
      // A failed connect leaves no received segments, and the case then sees it through its own
      // checks.
      if (!wire_.Connect(port)) return;
      Run(script, true);
    });
  }
  // The partner answers our initiating side on `listener`.
  void Answer(int listener, Script script) {
    // The listener is already listening when this thread starts, so it does not matter whether the
    // agent connects before or after Accept is reached.
    thread_ = std::thread([this, listener, script] {
      if (!wire_.Accept(listener)) return;
      Run(script, false);
    });
  }
  // After the script, the partner ends the connection instead of reading
  // to its end.
  void HangUpAfterScript() { hangUp_ = true; }
  // Waits for the script and the end of the connection.
  const std::vector<Segment>& Finish() {
    // The check lets Finish be called more than once: a test calls it to get the segments, and the
    // destructor calls it again.
    if (thread_.joinable()) thread_.join();
    // The reference is handed out after the join, so the reader and the partner thread never touch
    // the vector at the same time and it needs no lock.
    return received_;
  }
  // Destroying a std::thread that is still joinable ends the process, so a test that leaves early
  // on a failed ASSERT still has to join here.
  ~Partner() { Finish(); }

 private:
  // Sends and receives strictly alternate, one segment for one. A script that has stopped leaves
  // the partner reading until the agent closes, so a test ends its session before it calls Finish;
  // the other way round both threads would wait for each other.
  void Run(const Script& script, bool speaksFirst) {
    if (!speaksFirst) {
      // On the answering side the agent's proposal is stored before the script first runs, so the
      // script starts with one segment received, not with none.
      auto segment = wire_.Receive();
      if (!segment) return;
      received_.push_back(*segment);
    }
    for (;;) {
      std::optional<Segment> next = script(received_);
      if (!next) break;
      if (!wire_.Send(*next)) return;
      // If the agent closes instead of answering, the run ends here and the script is not asked
      // again.
      auto segment = wire_.Receive();
      if (!segment) return;
      received_.push_back(*segment);
    }
    // Leaves out the final read, so anything the agent sends after the script is not in received_.
    if (hangUp_) {
      wire_.Close();
      return;
    }
    // Whatever the agent sends until it ends the conversation (its close).
    while (auto segment = wire_.Receive()) received_.push_back(*segment);
  }

  // A plain bool: it must be set before Call or Answer starts the thread that reads it.
  bool hangUp_ = false;
  Wire wire_;
  std::thread thread_;
  // Written by the partner thread alone; tests reach it through Finish.
  std::vector<Segment> received_;
};

// Sends the segments in turn, one after each received segment.
Script InTurn(std::vector<Segment> segments) {
  // A partner that speaks first has received as many segments as it has sent, so that count is the
  // index of the next one. With two segments, 0 received gives the first, 1 the second, and 2
  // stops the script.
  return [segments](const std::vector<Segment>& received) -> std::optional<Segment> {
    const size_t sent = received.size();
    if (sent >= segments.size()) return std::nullopt;
    return segments[sent];
  };
}
Script InTurnAfterFirst(std::vector<Segment> segments) {
  return [segments](const std::vector<Segment>& received) -> std::optional<Segment> {
    // Takes off the agent's opening proposal, which came before any answer: 1 received gives index
    // 0. An empty vector would wrap to a huge index and also stop the script.
    const size_t index = received.size() - 1;
    if (index >= segments.size()) return std::nullopt;
    return segments[index];
  };
}

// An insert a case does not look at.
constexpr uint32_t kAny = 0xFFFFFFFF;

// 28 bytes is a segment without data behind its header, and byte 9 holds the type. The size is
// tested first so that a short segment is not read past its end.
bool IsStatus(const Segment& segment) { return segment.size() >= 28 && segment[9] == rfpTST_STATUS_DATA; }
// 72 admits the level-2 record as well as the 76-byte level-3 one.
bool IsInitialData(const Segment& segment) { return segment.size() >= 72 && segment[9] == rfpTST_INITIAL_DATA; }

class SessionTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    // 10000 is high enough that the sync record's limit, not the queue manager's, bounds the batch
    // size offered below.
    StartQueueManagerWith(10000);
    ASSERT_TRUE(Wire::Listen(&listener_, &port_));
  }
  void TearDown() override {
    uint32_t took = 0;
    // Frees a session that a failed ASSERT left open. It has to happen before partner_ is
    // destroyed, whose join waits for the end of the connection. After a test that ended its
    // session itself, this is a repeated call.
    rriFreeSess("", &work_, &took);
    AgentTest::TearDown();
  }

  // Our accepting side on the next connection to the listener.
  uint32_t Accept(char* channelName) {
    yk::os::UniqueDescriptor accepted;
    int error = 0;
    // Waiting with a limit keeps a partner that never connects from blocking the test in the
    // accept. 0xDEAD marks a failure of this setup; it is not recorded in work_, so comparing the
    // result with the recorded code exposes it.
    if (yk::os::TcpWaitReadable(listener_.get(), 30000, &error) != 1) return 0xDEAD;
    if (yk::os::TcpAccept(listener_.get(), &accepted, nullptr) != 0) return 0xDEAD;
    ccxConvParms parms;
    ccxPrepareConvParms(&parms, rrxTT_TCP);
    // Release gives up ownership; otherwise the descriptor's destructor would close the socket on
    // return while the session still uses it.
    parms.TcpSocket = accepted.Release();
    ccxConv* conv = nullptr;
    if (ccxNetworkInit(&parms, &conv, &work_.Error, 0) != 0 || ccxAcceptConv(&parms, conv) != 0) return 0xDEAD;
    return rriAcceptSess(&work_, channelName, conv);
  }
  // Ends the session, as the agent does after a negotiation.
  void EndSession() {
    // Closing the conversation is also what lets a partner that reads to the end finish, so this
    // comes before Partner::Finish.
    uint32_t took = 0;
    rriFreeSess("", &work_, &took);
  }
  // One negotiation whose partner sends `segment`: as its proposal to our
  // accepting side, or as its answer to our initiating sender.
  uint32_t NegotiateWith(Partner& partner, const Segment& segment, bool accepting) {
    if (accepting) {
      // The partner runs on its own thread because Accept blocks this one until the negotiation is
      // over.
      partner.Call(port_, InTurn({segment}));
      char name[21];
      return Accept(name);
    }
    // The agent's own proposal arrives first, so the segment is held back until that has been
    // read.
    partner.Answer(listener_.get(), InTurnAfterFirst({segment}));
    const rrxOldChannelDef definition = AgentDefinition("TO.PARTNER", rrxCT_SENDER, Connection());
    return rriInitSess(&work_, &definition, 1);
  }
  // Tests look at the session between a successful negotiation and EndSession, which frees it.
  rriSession* session() { return yk::mca::SessionOf(&work_); }
  // Valid once SetUp has bound the listener, since the port is not known before.
  std::string Connection() const { return "127.0.0.1(" + std::to_string(port_) + ")"; }

  yk::os::UniqueDescriptor listener_;
  uint16_t port_ = 0;
  Partner partner_;
};

// Equal proposals: one initial data, one bare status.
TEST_F(SessionTest, TheAcceptingSideAcceptsAnEqualProposalWithABareStatus) {
  Define(AgentDefinition("TO.PARTNER", rrxCT_RECEIVER));
  partner_.Call(port_, InTurn({InitialData({})}));
  char name[21];
  ASSERT_EQ(Accept(name), 0u) << std::hex << work_.Error.ReturnCode;
  EXPECT_EQ(std::string(name), Name20("TO.PARTNER"));
  EXPECT_EQ(session()->Role, rriROLE_RECEIVER);
  EXPECT_EQ(session()->StatusEntry->Status.State, rrxCS_READY);
  EXPECT_EQ(session()->StatusEntry->Status.NegotiatedBatchSize, 50u);
  EXPECT_EQ(session()->Conversion.PartnerCcsid, 437);
  // The session is checked above and ended here, because Finish returns only when the connection
  // has closed.
  EndSession();
  const auto& received = partner_.Finish();
  // One segment in all: the accepting side ends this session without sending a close of its own,
  // unlike the initiating side in the acceptance case further down.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(IsStatus(received[0]));
  // Header only, without status data, and with neither the error nor the close flag in byte 10.
  EXPECT_EQ(received[0].size(), 28u);
  EXPECT_EQ(received[0][10], 0);
}

// The accepting side's answers to proposals it must change, and the
// values no session can run with.
TEST_F(SessionTest, TheAcceptingSideAnswersEachProposalItMustChange) {
  using Wired = std::function<void(const std::vector<Segment>&)>;
  using Agreed = std::function<void(rriSession*)>;
  struct Case {
    const char* what;
    uint32_t localType;
    std::vector<Proposal> proposals;  // sent in turn, one per answer
    // Expected both as the return value and in work_.Error.ReturnCode.
    uint32_t rc;
    // The inserts are compared for failing cases; kAny here skips both of them.
    uint32_t insert1;
    uint32_t insert2;
    Agreed agreed;  // the session, before it ends
    Wired wired;    // what the partner received
  };
  // Starts from the default proposal, so a case shows just the fields in which it departs from an
  // equal one.
  auto with = [](auto change) {
    Proposal p;
    change(p);
    return p;
  };
  const Proposal equal;
  std::vector<Proposal> alternating;
  // Batches 60, 61, 60 and so on: each is above our 50 and so has to be answered, and no two
  // neighbours are equal. That separates the limit of ten from the rule that ends a negotiation
  // when the same proposal comes twice.
  for (uint16_t i = 0; i < 10; ++i) alternating.push_back(with([i](Proposal& p) { p.batch = 60 + i % 2; }));
  const Case cases[] = {
      {"level 5 is answered 3", rrxCT_RECEIVER, {with([](Proposal& p) { p.level = 5; }), equal}, 0, 0, 0,
       [](rriSession* s) { EXPECT_EQ(s->NegotiatedLevel, 3); },
       [](const std::vector<Segment>& r) {
         // The size is asserted before the segment is indexed; a failed ASSERT leaves this lambda
         // alone, and the loop goes on to the next case.
         ASSERT_GE(r.size(), 2u);
         EXPECT_TRUE(IsInitialData(r[0]));
         // Initial data with the error flag is a counterproposal. Byte 35 tells which field is
         // refused, here 0x08 for the level, and byte 32 carries the level this side can run.
         EXPECT_EQ(r[0][10], rfpTCF_ERROR);
         EXPECT_EQ(r[0][35], 0x08);
         EXPECT_EQ(r[0][32], 3);
         // The partner's second proposal is acceptable, so the answer changes from initial data to
         // a status.
         EXPECT_TRUE(IsStatus(r[1]));
       }},
      {"size 4096 is taken", rrxCT_RECEIVER, {with([](Proposal& p) { p.size = 4096; })}, 0, 0, 0,
       [](rriSession* s) { EXPECT_EQ(s->MaxSegment, 4096u); },
       [](const std::vector<Segment>& r) {
         ASSERT_GE(r.size(), 1u);
         EXPECT_TRUE(IsStatus(r[0]));
       }},
      {"size 65536 is answered 32768", rrxCT_RECEIVER, {with([](Proposal& p) { p.size = 65536; }), equal}, 0, 0,
       0, [](rriSession* s) { EXPECT_EQ(s->MaxSegment, 32768u); },
       [](const std::vector<Segment>& r) {
         ASSERT_GE(r.size(), 1u);
         // 0x04 marks the segment size, whose replacement is the word at offset 40.
         EXPECT_EQ(r[0][35], 0x04);
         EXPECT_EQ(Word(r[0], 40), 32768u);
       }},
      {"a smaller batch is taken", rrxCT_RECEIVER, {with([](Proposal& p) { p.batch = 7; })}, 0, 0, 0,
       [](rriSession* s) { EXPECT_EQ(s->StatusEntry->Status.NegotiatedBatchSize, 7u); }, nullptr},
      {"a larger batch is answered ours", rrxCT_RECEIVER, {with([](Proposal& p) { p.batch = 60; }), equal}, 0, 0,
       0, [](rriSession* s) { EXPECT_EQ(s->StatusEntry->Status.NegotiatedBatchSize, 50u); },
       [](const std::vector<Segment>& r) {
         ASSERT_GE(r.size(), 1u);
         // 0x20 marks the batch size, whose replacement is the halfword at offset 38.
         EXPECT_EQ(r[0][35], 0x20);
         EXPECT_EQ(Half(r[0], 38), 50);
       }},
      {"different wraps", rrxCT_RECEIVER, {with([](Proposal& p) { p.wrap = 99999; })}, rrcE_MSGWRAP_DIFFERENT,
       999999999, 99999, nullptr,
       [](const std::vector<Segment>& r) {
         // The wrap value is not bargained over: the first mismatch closes the channel. The
         // partner is told our 999999999, while the local error keeps ours in Insert1 and the
         // partner's 99999 in Insert2.
         ASSERT_EQ(r.size(), 1u);
         EXPECT_EQ(r[0][10], rfpTCF_CLOSE_CHANNEL | rfpTCF_ERROR);
         EXPECT_EQ(Word(r[0], 32), rfpERR_WRAP_VALUE_ERROR);
         EXPECT_EQ(Word(r[0], 36), 999999999u);
       }},
      {"a requester calling a receiver", rrxCT_RECEIVER, {with([](Proposal& p) { p.flags |= 0x08; })},
       rrcE_BAD_CHANNEL_TYPE, 3, 0, nullptr,
       [](const std::vector<Segment>& r) {
         ASSERT_EQ(r.size(), 1u);
         EXPECT_EQ(Word(r[0], 32), rfpERR_CHANNEL_WRONG_TYPE);
       }},
      {"an unknown channel", rrxCT_RECEIVER, {with([](Proposal& p) { p.channel = "NOT.DEFINED"; })},
       rrcE_CHANNEL_NOT_FOUND, kAny, kAny, nullptr,
       [](const std::vector<Segment>& r) {
         ASSERT_EQ(r.size(), 1u);
         EXPECT_EQ(Word(r[0], 32), rfpERR_NO_CHANNEL);
       }},
      {"ten alternating proposals", rrxCT_RECEIVER, alternating, rrcE_BIND_FAILED, 0, 0, nullptr,
       [](const std::vector<Segment>& r) {
         // Ten answers; no eleventh proposal is read, and with the turn
         // the partner's the conversation just ends.
         ASSERT_EQ(r.size(), 10u);
         // The tenth answer is still an ordinary counterproposal for the batch size; the limit
         // shows in what does not follow it.
         EXPECT_EQ(r[9][35], 0x20);
       }},
      {"the same proposal again", rrxCT_RECEIVER, {alternating[0], alternating[0]}, rrcE_BIND_FAILED, 0, 0,
       nullptr, [](const std::vector<Segment>& r) { ASSERT_EQ(r.size(), 2u); }},
      {"batch 0", rrxCT_RECEIVER, {with([](Proposal& p) { p.batch = 0; })}, rrcE_PROTOCOL_ERROR,
       rfpERR_PROTOCOL_ID_ERROR, 0, nullptr, nullptr},
      {"size 900", rrxCT_RECEIVER, {with([](Proposal& p) { p.size = 900; })}, rrcE_PROTOCOL_ERROR,
       rfpERR_PROTOCOL_ID_ERROR, 900, nullptr, nullptr},
      {"level 0", rrxCT_RECEIVER, {with([](Proposal& p) { p.level = 0; p.length = 72; })}, rrcE_PROTOCOL_ERROR,
       rfpERR_PROTOCOL_ID_ERROR, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets the error left by the previous case, which would otherwise satisfy or spoil the
    // checks on work_.Error.
    rrxPrepareWorkArea(&work_, hconn_, "QM1");
    // The stop request is not part of the work area, so preparing that does not replace this call.
    rrxSetTerminate(0);
    Define(AgentDefinition("TO.PARTNER", c.localType));
    std::vector<Segment> segments;
    for (const Proposal& p : c.proposals) segments.push_back(InitialData(p));
    // A new partner for each case gives it its own connection and an empty list of received
    // segments.
    Partner partner;
    partner.Call(port_, InTurn(segments));
    char name[21];
    EXPECT_EQ(Accept(name), c.rc) << std::hex << work_.Error.ReturnCode;
    EXPECT_EQ(work_.Error.ReturnCode, c.rc);
    if (c.rc != 0 && c.insert1 != kAny) {
      EXPECT_EQ(work_.Error.Insert1, c.insert1);
      EXPECT_EQ(work_.Error.Insert2, c.insert2);
    } else if (c.rc == 0 && c.agreed) {
      // Runs while the session still exists; the wire checks come after EndSession, when the
      // partner has read everything.
      c.agreed(session());
    }
    EndSession();
    const std::vector<Segment>& received = partner.Finish();
    if (c.wired) c.wired(received);
    // An impossible value is refused at once, without a counterproposal, and sent back to the
    // partner. For size 900, Insert2 is 900 and so is the word at offset 36 of the single status.
    if (c.rc == rrcE_PROTOCOL_ERROR) {
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(Word(received[0], 32), rfpERR_PROTOCOL_ID_ERROR);
      EXPECT_EQ(Word(received[0], 36), c.insert2);
    }
  }
  // Refusing an unknown name must not leave a definition of that name behind.
  EXPECT_FALSE(Defined("NOT.DEFINED"));
}

// The initiating side against a partner's answers: acceptance, demands it
// adapts to and resends, demands it cannot meet, and the limit of ten.
TEST_F(SessionTest, TheInitiatingSideAdaptsToWhatThePartnerDemands) {
  using Agreed = std::function<void(rriSession*)>;
  using Wired = std::function<void(const std::vector<Segment>&)>;
  struct Case {
    const char* what;
    std::vector<Segment> answers;  // one after each proposal
    uint32_t rc;
    uint32_t insert1;
    uint32_t insert2;
    Agreed agreed;
    Wired wired;
  };
  // The error flag is what makes initial data a demand; the case then sets the error bits and the
  // value it demands.
  auto demand = [](auto change) {
    Proposal p;
    p.controlFlags = rfpTCF_ERROR;
    change(p);
    return InitialData(p);
  };
  const Segment accept = StatusSegment(0);
  Segment reset = StatusSegment(0);
  // Turns a well-formed status into a type that is no answer to a proposal. The resize fills the
  // added bytes with zeros.
  reset[9] = rfpTST_RESET;
  reset.resize(36);
  std::vector<Segment> nineThenDone;
  // Each demand lowers the message length by one, from 100000 down to 99992 at i = 8, so the final
  // session shows that the ninth demand was taken too.
  for (uint32_t i = 0; i < 9; ++i) {
    nineThenDone.push_back(demand([i](Proposal& p) {
      p.errors = 0x10;
      p.maxMessage = 100000 - i;
    }));
  }
  // The tenth answer is initial data without a demand, which completes the negotiation just within
  // the limit.
  nineThenDone.push_back(InitialData(Proposal{}));
  std::vector<Segment> tenDemands = nineThenDone;
  // Differs from the list above in its last entry alone: with a demand as the tenth answer, the
  // limit is reached before any agreement.
  tenDemands.back() = demand([](Proposal& p) { p.errors = 0x10; p.maxMessage = 5000; });
  std::vector<Segment> tenUnusable(10, demand([](Proposal& p) { p.errors = 0x01; }));

  // A demand is met when it lowers a value to one that can be used, as size 4096 or level 2. Batch
  // 0, size 900, level 0 and level 4, which is above the 3 we offered, end as protocol errors with
  // the offending value as the second insert.
  const Case cases[] = {
      {"acceptance", {accept}, 0, 0, 0,
       [](rriSession* s) {
         EXPECT_EQ(s->Role, rriROLE_SENDER);
         EXPECT_EQ(s->SendTurn, 1u);
         EXPECT_EQ(s->StatusEntry->Status.State, rrxCS_READY);
       },
       [](const std::vector<Segment>& r) {
         // The proposal and then the close: the partner's segments are checked after EndSession,
         // which sends the second one.
         ASSERT_EQ(r.size(), 2u);
         EXPECT_TRUE(IsInitialData(r[0]));
         EXPECT_EQ(r[0].size(), 76u);
         EXPECT_EQ(r[0][10], rfpTCF_CONFIRM_REQUEST);
         EXPECT_EQ(r[0][32], 3);
         EXPECT_EQ(r[0][33], 0x07);
         EXPECT_EQ(Half(r[0], 38), 50);
         EXPECT_EQ(Word(r[0], 40), 32768u);
         EXPECT_EQ(Word(r[0], 48), 999999999u);
         // The CCSID at offset 74 lies in the last four bytes, which a level-2 record of 72 bytes
         // does not have.
         EXPECT_EQ(Half(r[0], 74), 437);
         EXPECT_EQ(r[1].size(), 28u);
         EXPECT_EQ(r[1][10], rfpTCF_CLOSE_CHANNEL);
       }},
      {"size 4096 demanded", {demand([](Proposal& p) { p.errors = 0x04; p.size = 4096; }), accept}, 0, 0, 0,
       [](rriSession* s) { EXPECT_EQ(s->MaxSegment, 4096u); },
       [](const std::vector<Segment>& r) {
         // r[0] is the first proposal; r[1] is the one resent after the demand.
         ASSERT_GE(r.size(), 2u);
         EXPECT_EQ(Word(r[1], 40), 4096u);
       }},
      {"level 2 demanded", {demand([](Proposal& p) { p.errors = 0x08; p.level = 2; }), accept}, 0, 0, 0,
       [](rriSession* s) {
         EXPECT_EQ(s->NegotiatedLevel, 2);
         EXPECT_EQ(s->SessionCapabilities, 0);
       },
       [](const std::vector<Segment>& r) {
         ASSERT_GE(r.size(), 2u);
         // Lowering the level also shortens the record from 76 to 72 bytes, not just the level
         // byte.
         EXPECT_EQ(r[1].size(), 72u);
         EXPECT_EQ(r[1][32], 2);
       }},
      {"a smaller batch demanded", {demand([](Proposal& p) { p.errors = 0x20; p.batch = 9; }), accept}, 0, 0, 0,
       [](rriSession* s) { EXPECT_EQ(s->StatusEntry->Status.NegotiatedBatchSize, 9u); }, nullptr},
      {"different wraps", {demand([](Proposal& p) { p.errors = 0x40; p.wrap = 99999; })}, rrcE_MSGWRAP_DIFFERENT,
       999999999, 99999, nullptr,
       [](const std::vector<Segment>& r) {
         ASSERT_EQ(r.size(), 2u);
         EXPECT_EQ(Word(r[1], 32), rfpERR_WRAP_VALUE_ERROR);
       }},
      {"batch 0 demanded", {demand([](Proposal& p) { p.errors = 0x20; p.batch = 0; })}, rrcE_PROTOCOL_ERROR,
       rfpERR_PROTOCOL_ID_ERROR, 0, nullptr, nullptr},
      {"size 900 demanded", {demand([](Proposal& p) { p.errors = 0x04; p.size = 900; })}, rrcE_PROTOCOL_ERROR,
       rfpERR_PROTOCOL_ID_ERROR, 900, nullptr, nullptr},
      {"level 0 demanded", {demand([](Proposal& p) { p.errors = 0x08; p.level = 0; p.length = 72; })},
       rrcE_PROTOCOL_ERROR, rfpERR_PROTOCOL_ID_ERROR, 0, nullptr, nullptr},
      {"a lowered level above ours", {demand([](Proposal& p) { p.errors = 0x08; p.level = 4; })},
       rrcE_PROTOCOL_ERROR, rfpERR_PROTOCOL_ID_ERROR, 4, nullptr, nullptr},
      {"the partner's close with an error", {StatusSegment(rfpTCF_CLOSE_CHANNEL | rfpTCF_ERROR, 8, 1)},
       rrcE_REMOTE_CHANNEL_NOT_FOUND, 0, 0, nullptr, nullptr},
      {"a segment of another type", {reset}, rrcE_PROTOCOL_ERROR, rfpERR_PROTOCOL_SEGMENT_TYPE, rfpTST_RESET,
       nullptr, nullptr},
      {"completion on the tenth", nineThenDone, 0, 0, 0,
       [](rriSession* s) {
         // Ten answers were read: nine demands and the acceptance.
         EXPECT_EQ(s->StatusEntry->Status.Sync.SegmentsReceived, 10u);
         EXPECT_EQ(s->StatusEntry->Status.Def.Def.MaxMsgLength, 99992u);
       },
       nullptr},
      {"ten demands", tenDemands, rrcE_BIND_FAILED, 0, 0, nullptr,
       [](const std::vector<Segment>& r) {
         // Ten proposals, then the close: no eleventh proposal.
         ASSERT_EQ(r.size(), 11u);
         EXPECT_TRUE(IsStatus(r[10]));
       }},
      {"ten unusable answers", tenUnusable, rrcE_BIND_FAILED, 0, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rrxPrepareWorkArea(&work_, hconn_, "QM1");
    rrxSetTerminate(0);
    const rrxOldChannelDef definition = AgentDefinition("TO.PARTNER", rrxCT_SENDER, Connection());
    Partner partner;
    // The partner has to be started first, since rriInitSess blocks this thread until it is
    // answered.
    partner.Answer(listener_.get(), InTurnAfterFirst(c.answers));
    EXPECT_EQ(rriInitSess(&work_, &definition, 1), c.rc) << std::hex << work_.Error.ReturnCode;
    EXPECT_EQ(work_.Error.ReturnCode, c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(work_.Error.Insert1, c.insert1);
      EXPECT_EQ(work_.Error.Insert2, c.insert2);
    } else if (c.agreed) {
      c.agreed(session());
    }
    EndSession();
    const std::vector<Segment>& received = partner.Finish();
    if (c.wired) c.wired(received);
    // The test on Insert1 leaves out the wrong segment type, which is also a protocol error but
    // has its own error type. The close is looked for at the end, behind the proposals sent before
    // it.
    if (c.rc == rrcE_PROTOCOL_ERROR && c.insert1 == rfpERR_PROTOCOL_ID_ERROR) {
      ASSERT_GE(received.size(), 2u);
      EXPECT_EQ(Word(received.back(), 32), rfpERR_PROTOCOL_ID_ERROR);
    }
  }
}

// MAXUMSGS bounds the batch size the initiating side offers, and so does
// the sync record: never more than 2712 messages.
TEST_F(SessionTest, TheOfferedBatchSizeFitsTheQueueManagerAndTheSyncRecord) {
  const rrxOldChannelDef definition = [&] {
    rrxOldChannelDef d = AgentDefinition("TO.PARTNER", rrxCT_SENDER, Connection());
    // Below the queue manager's 10000, so the 2712 seen on the wire can come from the sync
    // record's limit alone.
    d.Def.BatchSize = 9999;
    return d;
  }();
  partner_.Answer(listener_.get(), InTurnAfterFirst({StatusSegment(0)}));
  ASSERT_EQ(rriInitSess(&work_, &definition, 1), 0u);
  EndSession();
  const auto& received = partner_.Finish();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(Half(received[0], 38), 2712);
}

// Not based on SessionTest, whose SetUp would already have started the queue manager with 10000.
class SmallUnitOfWorkTest : public AgentTest {};

TEST_F(SmallUnitOfWorkTest, MaxUncommittedTwoOffersABatchOfOne) {
  StartQueueManagerWith(2);
  yk::os::UniqueDescriptor listener;
  uint16_t port = 0;
  ASSERT_TRUE(Wire::Listen(&listener, &port));
  const rrxOldChannelDef definition =
      AgentDefinition("TO.PARTNER", rrxCT_SENDER, "127.0.0.1(" + std::to_string(port) + ")");
  Partner partner;
  partner.Answer(listener.get(), InTurnAfterFirst({StatusSegment(0)}));
  ASSERT_EQ(rriInitSess(&work_, &definition, 1), 0u) << std::hex << work_.Error.ReturnCode;
  uint32_t took = 0;
  // Ends the conversation so that the partner's final read, and with it Finish, can return.
  rriFreeSess("", &work_, &took);
  const auto& received = partner.Finish();
  ASSERT_FALSE(received.empty());
  // With a limit of 2, the batch offered is smaller than the limit itself.
  EXPECT_EQ(Half(received[0], 38), 1);
}

// A big-endian EBCDIC partner (CCSID 500) that does not convert: its
// initial data are used, and what goes back to it is in its own form.
TEST_F(SessionTest, ABigEndianEbcdicPartnerIsAnsweredInItsOwnForm) {
  Define(AgentDefinition("TO.PARTNER", rrxCT_RECEIVER));
  Proposal foreign;
  foreign.byteOrder = rfpBYTE_ORDER_BIG;
  foreign.ebcdic = true;
  foreign.ccsid = 500;
  // Shows that the field is read in the partner's byte order: 20 is 0x0014, and read the wrong way
  // round it would be 0x1400, or 5120, which is above our 50 and would be answered with a
  // counterproposal.
  foreign.batch = 20;
  partner_.Call(port_, InTurn({InitialData(foreign)}));
  char name[21];
  ASSERT_EQ(Accept(name), 0u) << std::hex << work_.Error.ReturnCode;
  EXPECT_EQ(std::string(name), Name20("TO.PARTNER"));
  EXPECT_EQ(session()->Conversion.PartnerCcsid, 500);
  EXPECT_EQ(session()->Conversion.ConvertOnSend, 1u);
  EXPECT_EQ(session()->StatusEntry->Status.NegotiatedBatchSize, 20u);
  EndSession();
  const auto& received = partner_.Finish();
  ASSERT_FALSE(received.empty());
  const Segment& answer = received[0];
  ASSERT_EQ(answer.size(), 28u);
  // The eye-catcher "TSH " in EBCDIC.
  EXPECT_EQ(Segment(answer.begin(), answer.begin() + 4), (Segment{0xE3, 0xE2, 0xC8, 0x40}));
  EXPECT_EQ(answer[8], rfpBYTE_ORDER_BIG);
  // Big-endian numbers in the header: 0x00000222 is encoding 546, and 0x01F4 is CCSID 500.
  EXPECT_EQ(Segment(answer.begin() + 20, answer.begin() + 26), (Segment{0x00, 0x00, 0x02, 0x22, 0x01, 0xF4}));
}

TEST_F(SessionTest, AnInitiatorAskedToConvertResendsInThePartnersForm) {
  Proposal unusable;
  unusable.byteOrder = rfpBYTE_ORDER_BIG;
  unusable.ebcdic = true;
  unusable.ccsid = 500;
  unusable.controlFlags = rfpTCF_ERROR;
  // 0x01 says that the partner cannot use the record's form at all. No single value is at fault,
  // so the initiator has to convert and send the same offer again.
  unusable.errors = 0x01;
  // The acceptance too comes in the partner's byte order and CCSID.
  const Segment accept = StatusSegment(0, 0, 0, 0, rfpBYTE_ORDER_BIG, 500);
  partner_.Answer(listener_.get(), InTurnAfterFirst({InitialData(unusable), accept}));
  const rrxOldChannelDef definition = AgentDefinition("TO.PARTNER", rrxCT_SENDER, Connection());
  ASSERT_EQ(rriInitSess(&work_, &definition, 1), 0u) << std::hex << work_.Error.ReturnCode;
  EXPECT_EQ(session()->Conversion.ConvertOnSend, 1u);
  EndSession();
  const auto& received = partner_.Finish();
  ASSERT_GE(received.size(), 2u);
  const Segment& resent = received[1];
  // Still the full level-3 record: the form changes, the offer does not.
  ASSERT_EQ(resent.size(), 76u);
  EXPECT_EQ(Segment(resent.begin(), resent.begin() + 4), (Segment{0xE3, 0xE2, 0xC8, 0x40}));
  // The record's own eye-catcher "ID  " in EBCDIC, so the data behind the header are converted as
  // well.
  EXPECT_EQ(Segment(resent.begin() + 28, resent.begin() + 32), (Segment{0xC9, 0xC4, 0x40, 0x40}));
  EXPECT_EQ(resent[8], rfpBYTE_ORDER_BIG);
  // Batch size 50 as a big-endian halfword, then segment size 32768 as the big-endian word
  // 0x00008000.
  EXPECT_EQ(Segment(resent.begin() + 38, resent.begin() + 44), (Segment{0x00, 50, 0x00, 0x00, 0x80, 0x00}));
  // "TO" in EBCDIC.
  EXPECT_EQ(resent[52], 0xE3);
  EXPECT_EQ(resent[53], 0xD6);
}

// A big-endian EBCDIC partner (CCSID 500) that this side may not convert
// for: its record comes back unchanged but for ErrorFlags exactly 0x01 and
// a header in this side's byte order and CCSID.
TEST_F(SessionTest, WithoutConversionAForeignRecordComesBackMarkedUnusable) {
  Define(AgentDefinition("TO.PARTNER", rrxCT_RECEIVER));
  // Set after SetUp has prepared the work area and before the negotiation reads it.
  work_.ChannelsConfig.Convert = 0;
  Proposal foreign;
  foreign.byteOrder = rfpBYTE_ORDER_BIG;
  foreign.ebcdic = true;
  foreign.ccsid = 500;
  const Segment sent = InitialData(foreign);
  // After its answer the accepting side waits for another proposal, and a partner that merely read
  // on would wait too. Hanging up ends both.
  partner_.HangUpAfterScript();
  partner_.Call(port_, InTurn({sent}));
  char name[21];
  EXPECT_NE(Accept(name), 0u);
  // The channel name arrived in a form this side does not read, so none is reported.
  EXPECT_STREQ(name, "");
  EndSession();
  const auto& received = partner_.Finish();
  ASSERT_EQ(received.size(), 1u);
  const Segment& answer = received[0];
  ASSERT_EQ(answer.size(), sent.size());
  // Compares byte by byte, so that a field altered by accident is reported with its offset.
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    switch (i) {
      case 4: case 5: case 6: case 7: break;  // the length, written on sending
      case 8: EXPECT_EQ(answer[i], rfpBYTE_ORDER_LITTLE); break;
      case 10: EXPECT_EQ(answer[i], rfpTCF_ERROR); break;
      // 437 is 0x01B5, in little-endian order 0xB5 and then 0x01.
      case 24: EXPECT_EQ(answer[i], 437 & 0xFF); break;
      case 25: EXPECT_EQ(answer[i], 437 >> 8); break;
      case 35: EXPECT_EQ(answer[i], 0x01); break;
      default: EXPECT_EQ(answer[i], sent[i]);
    }
  }
}

// Segments no negotiation can use, as the first segment at the accepting
// side and as the answer at the initiating side: each ends in a recorded
// code, and the partner hears of it.
TEST_F(SessionTest, MalformedSegmentsEndTheNegotiationWithARecordedCode) {
  Define(AgentDefinition("TO.PARTNER", rrxCT_RECEIVER));
  const Segment valid = InitialData({});
  std::vector<std::pair<std::string, Segment>> cases;
  // Initial data cut at each field, and a level-3 record of a level-2 length.
  for (uint32_t length : {28u, 32u, 33u, 34u, 35u, 36u, 38u, 40u, 44u, 48u, 52u, 71u, 72u, 75u}) {
    // Cuts fall on field boundaries and inside fields. At 72 the record would be complete for
    // level 2 but still claims level 3, and 75 is one byte short of that.
    cases.emplace_back("initial data of " + std::to_string(length), Segment(valid.begin(), valid.begin() + length));
  }
  Segment eye = valid;
  eye[0] = 'X';
  cases.emplace_back("no TSH eye-catcher", eye);
  Segment order = valid;
  order[8] = 7;
  cases.emplace_back("byte order 7", order);
  Segment status = StatusSegment(rfpTCF_ERROR, 8, 1);
  // Byte 28 is the low byte of the status data's length: it claims 100 bytes where the segment
  // holds 8.
  status[28] = 100;  // status data longer than the segment
  cases.emplace_back("status data past the end", status);
  Segment unknown = valid;
  unknown[9] = 200;
  cases.emplace_back("an unknown type", unknown);
  Segment security = StatusSegment(0);
  security[9] = rfpTST_SECURITY_DATA;
  // Leaves room for the length word alone, which the next line sets to more than the segment
  // holds.
  security.resize(32);
  security[28] = 100;  // security data longer than the segment
  cases.emplace_back("security data past the end", security);

  for (const auto& [what, segment] : cases) {
    SCOPED_TRACE(what);
    for (bool accepting : {true, false}) {
      SCOPED_TRACE(accepting ? "accepting" : "initiating");
      rrxPrepareWorkArea(&work_, hconn_, "QM1");
      rrxSetTerminate(0);
      Partner partner;
      const uint32_t rc = NegotiateWith(partner, segment, accepting);
      EXPECT_NE(rc, 0u);
      // Also catches the 0xDEAD of a failed setup, which the check for a nonzero code would let
      // through.
      EXPECT_EQ(work_.Error.ReturnCode, rc);
      EndSession();
      const std::vector<Segment>& received = partner.Finish();
      // The accepting side has no role once the partner sent something
      // other than initial data, and so sends no close.
      uint32_t insert1 = 0;
      uint32_t insert2 = 0;
      // The library's own check sorts the cases: a segment it refuses is answered with a close on
      // either side, whatever its type byte says.
      const bool wellFormed =
          rfpCheckSegment(segment.data(), static_cast<uint32_t>(segment.size()), &insert1, &insert2) == 0;
      // The one combination left out is a well-formed segment other than initial data at the
      // accepting side, such as the status data that run past the end.
      if (!accepting || !wellFormed || segment[9] == rfpTST_INITIAL_DATA) {
        ASSERT_FALSE(received.empty());
        const Segment& close = received.back();
        EXPECT_TRUE(IsStatus(close));
        // Tested as a bit, because the error flag may be set beside it.
        EXPECT_NE(close[10] & rfpTCF_CLOSE_CHANNEL, 0);
      }
    }
  }
}

// A partner that takes the connection and reads the proposal but never
// answers it: the initiating side waits no longer than its answer wait
// (here shorter than a responder may take to bind, which it waits at
// least), and a stop reaches it while it waits without a limit.
TEST_F(SessionTest, TheInitiatingSideWaitsForASilentPartnerOnlyUntilItsAnswerWaitOrAStop) {
  const struct {
    const char* what;
    const char* qmIni;
    bool stop;
    uint32_t rc;
  } cases[] = {
      {"silent past the answer wait", "TCP:\n  CONFIRMWAIT=1\n", false, rrcE_RECEIVE_FAILED},
      {"stopped while it waits without a limit", "TCP:\n  CONFIRMWAIT=0\n", true, rrcI_CHANNEL_CLOSED},
  };
  const rrxOldChannelDef definition = AgentDefinition("TO.PARTNER", rrxCT_SENDER, Connection());
  std::filesystem::create_directories(home() + "/data");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, before the work area is prepared and the session starts, so that
    // the case runs with its own wait. The value 0 stands for no limit.
    std::ofstream(home() + "/data/qm.ini", std::ios::binary | std::ios::trunc) << c.qmIni;
    rrxPrepareWorkArea(&work_, hconn_, "QM1");
    rrxSetTerminate(0);
    // The partner reads the proposal, asks for the stop when the case
    // does, and hangs up only when the agent has not ended long after.
    std::atomic<bool> ended{false};
    std::atomic<bool> proposed{false};
    std::atomic<bool> hungUp{false};
    // The Wire lives in this thread, so the connection stays open and silent until the thread
    // ends.
    std::thread partner([&] {
      Wire wire;
      if (!wire.Accept(listener_.get())) return;
      const std::optional<Segment> proposal = wire.Receive();
      proposed = proposal.has_value() && IsInitialData(*proposal);
      // Asked for after the proposal has arrived, so the stop meets an agent that has already sent
      // and is waiting for the answer.
      if (c.stop) rrxSetTerminate(rrcI_CHANNEL_CLOSED);
      // A guard for the test itself: if the agent never returns, leaving the thread closes the
      // connection, which releases rriInitSess, and hungUp reports the failure.
      if (!yk::testing::WaitUntil([&] { return ended.load(); }, std::chrono::seconds(60))) hungUp = true;
    });
    const uint32_t rc = rriInitSess(&work_, &definition, 1);
    // Set before the join; otherwise the partner would wait out its full 60 seconds and report a
    // hang that did not happen.
    ended = true;
    partner.join();
    // The stop would otherwise still stand for whatever runs next.
    rrxSetTerminate(0);
    EXPECT_TRUE(proposed);
    EXPECT_FALSE(hungUp) << "the initiating side waits for ever";
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(work_.Error.ReturnCode, c.rc);
    EndSession();
  }
}

// Valid proposals and answers with random bytes changed and random cuts:
// whatever arrives, each negotiation ends in 0 or in the code it recorded.
// YK_MUTATION_ROUNDS and YK_MUTATION_SEED make longer or other runs.
TEST_F(SessionTest, MutatedSegmentsEndInSuccessOrARecordedCode) {
  Define(AgentDefinition("TO.PARTNER", rrxCT_RECEIVER));
  const char* roundsText = std::getenv("YK_MUTATION_ROUNDS");
  const char* seedText = std::getenv("YK_MUTATION_SEED");
  // Text that is not a number counts as 0, which runs no rounds.
  const int rounds = roundsText != nullptr ? std::atoi(roundsText) : 60;
  // The fixed default seed repeats the same segments in each run, so a failing round can be
  // reproduced.
  std::mt19937 random(seedText != nullptr ? static_cast<uint32_t>(std::atoi(seedText)) : 20);
  Proposal demand;
  demand.controlFlags = rfpTCF_ERROR;
  // 0x3C is 0x04, 0x08, 0x10 and 0x20 together: size, level, message length and batch are demanded
  // at once.
  demand.errors = 0x3C;
  demand.size = 4096;
  demand.batch = 9;
  const std::vector<Segment> originals = {InitialData({}), InitialData(demand), StatusSegment(0),
                                          StatusSegment(rfpTCF_ERROR | rfpTCF_CLOSE_CHANNEL, 12, 14, 900)};
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    Segment segment = originals[random() % originals.size()];
    const int changes = 1 + static_cast<int>(random() % 4);
    // Bytes 0 to 7, the eye-catcher and the length, stay as they are, so that the changes reach
    // the fields behind them.
    for (int i = 0; i < changes; ++i) segment[8 + random() % (segment.size() - 8)] = static_cast<uint8_t>(random());
    // About one round in four is cut. For 76 bytes the new size is 28 + random % 49, so 28 to 76;
    // a segment of 28 bytes gives % 1 and stays whole.
    if (random() % 4 == 0) segment.resize(28 + random() % (segment.size() - 27));
    rrxPrepareWorkArea(&work_, hconn_, "QM1");
    rrxSetTerminate(0);
    Partner partner;
    // A changed segment may still count as a demand or a proposal to be answered, after which the
    // agent waits for more; the hang-up ends that wait.
    partner.HangUpAfterScript();
    // Even rounds test the accepting side, odd rounds the initiating one.
    const uint32_t rc = NegotiateWith(partner, segment, round % 2 == 0);
    if (rc != 0) {
      EXPECT_EQ(work_.Error.ReturnCode, rc);
    }
    EndSession();
    partner.Finish();
  }
}

// The maps work on a work area and a segment alone, so these tests pass -1 in place of a
// connection handle.
class StatusMapTest : public ChannelLibraryTest {};

TEST_F(StatusMapTest, StatusToRcCoversEveryErrorType) {
  struct Expected {
    uint32_t code;
    uint32_t insert1;
    uint32_t insert2;
  };
  rrxWorkArea work;
  for (uint32_t type = 1; type <= 23; ++type) {
    SCOPED_TRACE(type);
    // Types without an entry below, 20 and 23, are expected to give 0, that is, no error.
    Expected expected{0, 0, 0};
    switch (type) {
      case 1: expected = {rrcE_REMOTE_CHANNEL_NOT_FOUND, 0, 0}; break;
      case 2: expected = {rrcE_BAD_REMOTE_CHANNEL_TYPE, 0, 0}; break;
      case 3: expected = {rrcE_REMOTE_QM_UNAVAILABLE, 0, 0}; break;
      case 4: expected = {rrcE_MSG_SEQUENCE_ERROR, 1, 77}; break;
      case 5: expected = {rrcE_REMOTE_QM_TERMINATING, 0, 0}; break;
      case 6: case 9: expected = {rrcE_MSG_NOT_RECEIVED, 0, 0}; break;
      case 7: expected = {rrcI_CHANNEL_CLOSED, 0, 0}; break;
      case 8: expected = {rrcI_DISCINTERVAL_EXPIRED, 0, 0}; break;
      case 21: expected = {rrcE_MSGWRAP_DIFFERENT, 0, 77}; break;
      case 22: expected = {rrcE_REMOTE_CHANNEL_UNAVAILABLE, 0, 0}; break;
      default:
        // Types 10 to 19 share one code; Insert1 keeps the type, and Insert2 the value that came
        // with it.
        if (type >= 10 && type <= 19) expected = {rrcE_REMOTE_PROTOCOL_ERROR, type, 77};
        break;
    }
    rrxPrepareWorkArea(&work, -1);
    rrxSetTerminate(0);
    // Twelve bytes of status data: their length, the type and the value 77, so a mapping that
    // passes the value on can be told from one that drops it.
    const Segment segment = StatusSegment(rfpTCF_ERROR, 12, type, 77);
    EXPECT_EQ(rriStatusToRc(&work, static_cast<uint32_t>(segment.size()), segment.data()), expected.code);
    EXPECT_EQ(work.Error.ReturnCode, expected.code);
    if (expected.code != 0) {
      EXPECT_EQ(work.Error.Insert1, expected.insert1);
      EXPECT_EQ(work.Error.Insert2, expected.insert2);
    }
  }
  rrxSetTerminate(0);
}

// Status data are read only as far as the segment holds them.
TEST_F(StatusMapTest, StatusDataAreReadOnlyAsFarAsTheSegmentHoldsThem) {
  rrxWorkArea work;
  // 28 bytes of header and 12 of status data. The value 900 fills bytes 36 to 39.
  Segment full = StatusSegment(rfpTCF_ERROR, 12, rfpERR_PROTOCOL_ID_ERROR, 900);
  struct Case {
    uint32_t length;
    uint32_t code;
    uint32_t value;
  };
  // The data's length word still says 12 in the cut copies, so the segment's length has to decide.
  // At 35 the type is incomplete and gives no error; at 36 and 39 the type counts but the value is
  // read as 0; at 40 the value is whole.
  const Case cases[] = {{28, 0, 0}, {32, 0, 0}, {35, 0, 0}, {36, rrcE_REMOTE_PROTOCOL_ERROR, 0},
                        {39, rrcE_REMOTE_PROTOCOL_ERROR, 0}, {40, rrcE_REMOTE_PROTOCOL_ERROR, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    rrxPrepareWorkArea(&work, -1);
    // The segment ends where its length says, right before a page that
    // faults on any access.
    yk::testing::GuardedMemory cut(c.length);
    ASSERT_NE(cut.data(), nullptr);
    std::memcpy(cut.data(), full.data(), c.length);
    EXPECT_EQ(rriStatusToRc(&work, c.length, cut.data()), c.code);
    if (c.code != 0) {
      EXPECT_EQ(work.Error.Insert2, c.value);
    }
  }
  rrxSetTerminate(0);
}

TEST_F(StatusMapTest, RcToStatusGivesEachCodeItsErrorType) {
  struct Case {
    uint32_t code;
    uint32_t insert1;
    uint32_t insert2;
    // Counts its own length word: 8 for length and type, 12 with a value behind them.
    uint32_t length;  // of the status data; 0: none
    uint32_t errorType;
    uint32_t value;
  };
  // Which insert travels depends on the code: a protocol error sends its first as the type and its
  // second as the value, 14 and 900; different wraps send the first, our own; a sequence error
  // sends the second, 6. The 2059 of a failed connect stays local.
  const Case cases[] = {
      {rrcI_DISCINTERVAL_EXPIRED, 0, 0, 8, rfpERR_TIMEOUT_EXPIRED, 0},
      {rrcI_CHANNEL_CLOSED, 0, 0, 8, rfpERR_USER_CLOSED, 0},
      {rrcI_QM_TERMINATING, 0, 0, 8, rfpERR_QM_TERMINATING, 0},
      {0x20009190, 0, 0, 8, rfpERR_TARGET_Q_UNKNOWN, 0},
      {0x20009536, 0, 0, 8, rfpERR_TARGET_Q_UNKNOWN, 0},
      {rrcE_BAD_CHANNEL_TYPE, 3, 0, 8, rfpERR_CHANNEL_WRONG_TYPE, 0},
      {rrcE_PROTOCOL_ERROR, 14, 900, 12, 14, 900},
      {rrcE_MSGWRAP_DIFFERENT, 999999999, 99999, 12, rfpERR_WRAP_VALUE_ERROR, 999999999},
      {rrcE_YKCONN_FAILED, 2059, 0, 8, rfpERR_QM_UNAVAILABLE, 0},
      {rrcE_YKOPEN_FAILED, 0, 0, 8, rfpERR_CAN_NOT_STORE, 0},
      {rrcE_YKPUT_FAILED, 0, 0, 8, rfpERR_CAN_NOT_STORE, 0},
      {0x20009565, 0, 0, 8, rfpERR_CAN_NOT_STORE, 0},
      {rrcE_STATUS_TABLE_FULL, 0, 0, 8, rfpERR_CHANNEL_UNAVAILABLE, 0},
      {rrcE_CHANNEL_DISABLED, 0, 0, 8, rfpERR_CHANNEL_UNAVAILABLE, 0},
      {rrcE_CHANNEL_NOT_ACTIVATED, 0, 0, 8, rfpERR_CHANNEL_UNAVAILABLE, 0},
      {rrcE_CHANNEL_NOT_FOUND, 0, 0, 8, rfpERR_NO_CHANNEL, 0},
      {rrcE_MSG_SEQUENCE_ERROR, 5, 6, 12, rfpERR_MSG_SEQUENCE_ERROR, 6},
      {rrcE_BIND_FAILED, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1);
    work.Error.ReturnCode = c.code;
    work.Error.Insert1 = c.insert1;
    work.Error.Insert2 = c.insert2;
    Segment segment = StatusSegment(rfpTCF_ERROR);
    // Makes room for the longest status data, 28 + 12 bytes, since the function writes into this
    // buffer.
    segment.resize(40);
    // In and out: it starts as the header's length and comes back 8 or 12 larger, or unchanged for
    // a code that has no error type, like rrcE_BIND_FAILED.
    uint32_t length = 28;
    EXPECT_EQ(rriRcToStatus(&work, &length, segment.data()), 0u);
    EXPECT_EQ(length, 28 + c.length);
    if (c.length != 0) {
      EXPECT_EQ(Word(segment, 28), c.length);
      EXPECT_EQ(Word(segment, 32), c.errorType);
      if (c.length == 12) {
        EXPECT_EQ(Word(segment, 36), c.value);
      }
    }
  }
}

}  // namespace
