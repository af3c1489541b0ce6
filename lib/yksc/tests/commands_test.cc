// The queue and queue-manager commands across processes, against the
// hosted command server and a real queue manager.
#include <cstring>
#include <set>

#include "lib/yksc/attribute_sets.h"
#include "lib/yksc/tests/cmdsrv_test_support.h"

namespace yk::cmdsrv::testing {
namespace {

// Sends queue and queue-manager commands to a command server in another process and checks both
// the responses and what the commands leave behind. A test builds a request, the client puts it,
// waits for the host's notice and collects the responses, and ExpectExchange compares them in
// order. Later steps read back what earlier ones changed, so the order within a test matters. A
// refused command shows as failed responses with control 0, followed by a closing one with 3008
// and control 1.
constexpr int32_t kChangeQMgr = 1;
constexpr int32_t kInquireQMgr = 2;
constexpr int32_t kChangeQ = 8;
constexpr int32_t kClearQ = 9;
constexpr int32_t kCopyQ = 10;
constexpr int32_t kCreateQ = 11;
constexpr int32_t kDeleteQ = 12;
constexpr int32_t kInquireQ = 13;
constexpr int32_t kResetQStats = 17;
constexpr int32_t kInquireQNames = 18;

class CommandsTest : public CommandServerTest {
 protected:
  // Puts `count` five-byte messages on `queue` directly, without the command server. A failed
  // ASSERT leaves only this helper, so the calling test runs on with fewer messages than it asked
  // for.
  void PutMessages(const std::string& queue, int count) {
    YKOD od = MakeDefaultYKOD();
    YKSetField(od.objectName, queue.c_str());
    for (int i = 0; i < count; ++i) {
      // The descriptor is made anew for each put, because a put writes its results, such as the
      // message id, back into it.
      YKMD md = MakeDefaultYKMD();
      YKPMO pmo = MakeDefaultYKPMO();
      pmo.options = YKPMO_NO_SYNCPOINT;
      int32_t cc = -1, rc = -1;
      YKPUT1(hconn_, &od, &md, &pmo, 5, "hello", &cc, &rc);
      ASSERT_EQ(cc, YKCC_OK) << rc;
    }
  }
  // Runs `request`, expecting one closing response (cc, reason).
  void Expect(const PcfRequest& request, int32_t command, int32_t compCode, int32_t reason) {
    // The expected entry keeps checkParameters at true with an empty list, so the response must
    // also carry no parameters. Commands that return data are checked with ExpectExchange directly
    // instead.
    ExpectExchange(client_.Exchange(request.Bytes()), command, {{compCode, reason, 1}});
  }

  // Built with handle 0 because hconn_ is connected only in SetUp. Each test must assign a client
  // on hconn_ before its first exchange.
  CommandClient client_{0};
};

TEST_F(CommandsTest, QueueLifeCycle) {
  client_ = CommandClient(hconn_);
  Expect(PcfRequest(kCreateQ).String(2016, "Q1").Integer(20, 1), kCreateQ, 0, 0);
  // Exists: the kernel's reason, then the closing failure.
  ExpectExchange(client_.Exchange(PcfRequest(kCreateQ).String(2016, "Q1").Integer(20, 1).Bytes()), kCreateQ,
                 {{2, 4001, 0}, {2, 3008, 1}});
  // Replace, and a copy of it.
  Expect(PcfRequest(kCreateQ).String(2016, "Q1").Integer(20, 1).String(2013, "first queue").Integer(1006, 1),
         kCreateQ, 0, 0);
  // The copy takes Q1's attributes except those given here: the inquiry below finds Q1's text in
  // 2013 but 77 in 15.
  Expect(PcfRequest(kCopyQ).String(3001, "Q1").String(3002, "Q2").Integer(20, 1).Integer(15, 77), kCopyQ, 0, 0);
  Expect(PcfRequest(kChangeQ).String(2016, "Q2").Integer(20, 1).Integer(6, 4).Integer(1005, 1), kChangeQ, 0, 0);

  const auto q2 = client_.Exchange(PcfRequest(kInquireQ).String(2016, "Q2").IntList(1002, {2013, 15, 6}).Bytes());
  ExpectExchange(q2, kInquireQ, {{0, 0, 1, {}, false}});
  ASSERT_EQ(q2.size(), 1u);
  // The answer follows the server's own order, not the order asked: 2013, 15, 6 comes back as
  // 2013, 2016, 6, 15. The name, 2016, is returned although it was not asked for.
  EXPECT_EQ(q2[0].Ids(), (std::vector<int32_t>{2013, 2016, 6, 15}));
  EXPECT_EQ(q2[0].Find(2013)->text.substr(0, 11), "first queue");
  EXPECT_EQ(q2[0].Find(15)->value, 77);
  EXPECT_EQ(q2[0].Find(6)->value, 4);

  // Statistics after 3 puts and 1 get, then again.
  PutMessages("Q1", 3);
  // Emptying the queue here fixes the highest depth at 3, since the two puts that follow only
  // bring it back up to 2.
  ASSERT_EQ(client_.Drain("Q1").size(), 3u);
  PutMessages("Q1", 2);
  // The first reset reports 3 + 2 = 5 puts, 3 gets and a highest depth of 3. Reading sets the
  // counters to zero, but the highest depth starts again from the current depth, so the second
  // reset gives 0, 0 and 2.
  for (const auto& [put, got, high] : {std::tuple{5, 3, 3}, std::tuple{0, 0, 2}}) {
    const auto stats = client_.Exchange(PcfRequest(kResetQStats).String(2016, "Q1").Bytes());
    ExpectExchange(stats, kResetQStats, {{0, 0, 1, {}, false}});
    ASSERT_EQ(stats.size(), 1u);
    // The value of 35 is not compared; only its presence and its place at the end are checked.
    EXPECT_EQ(stats[0].Ids(), (std::vector<int32_t>{2016, 37, 38, 36, 35}));
    EXPECT_EQ(stats[0].Find(2016)->text, yk::testing::Name48("Q1"));
    EXPECT_EQ(stats[0].Find(37)->value, put);
    EXPECT_EQ(stats[0].Find(38)->value, got);
    EXPECT_EQ(stats[0].Find(36)->value, high);
  }

  // Not empty: 2055, then purge deletes it with its messages.
  ExpectExchange(client_.Exchange(PcfRequest(kDeleteQ).String(2016, "Q1").Bytes()), kDeleteQ,
                 {{2, 2055, 0}, {2, 3008, 1}});
  // Clearing removes the two messages but keeps the queue, so the next put succeeds and gives the
  // purging delete a message to remove.
  Expect(PcfRequest(kClearQ).String(2016, "Q1"), kClearQ, 0, 0);
  PutMessages("Q1", 1);
  Expect(PcfRequest(kDeleteQ).String(2016, "Q1").Integer(20, 1).Integer(1007, 1), kDeleteQ, 0, 0);
  ExpectExchange(client_.Exchange(PcfRequest(kDeleteQ).String(2016, "Q1").Bytes()), kDeleteQ,
                 {{2, 2085, 0}, {2, 3008, 1}});
}

TEST_F(CommandsTest, RefusedAttributesAreNamedOneByOne) {
  client_ = CommandClient(hconn_);
  // Defined from nothing with two values out of range: each is named.
  const auto create = client_.Exchange(
      PcfRequest(kCopyQ).String(3001, "NO.SUCH.MODEL").String(3002, "BAD").Integer(20, 3).String(2013, "d")
          .String(2002, "").Integer(9, 0).Integer(10, 7).Integer(6, 0).Integer(5, 9).Integer(45, 1).Bytes());
  // An empty string is refused by the walk itself.
  ExpectExchange(create, kCopyQ, {{2, 3011, 0, {{1012, 2002}}}, {2, 3008, 1}});
  // The same request with a usable 2002 gets past the walk, so the values themselves are now
  // judged. The missing source queue is not reported; the two refused values are, each in its own
  // 4005 response whose 1012 holds the attribute's id.
  const auto refused = client_.Exchange(PcfRequest(kCopyQ)
                                            .String(3001, "NO.SUCH.MODEL")
                                            .String(3002, "BAD")
                                            .Integer(20, 3)
                                            .String(2013, "d")
                                            .String(2002, "TARGET")
                                            .Integer(9, 0)
                                            .Integer(10, 7)
                                            .Integer(6, 0)
                                            .Integer(5, 9)
                                            .Integer(45, 1)
                                            .Bytes());
  ExpectExchange(refused, kCopyQ, {{2, 4005, 0, {{1012, 10}}}, {2, 4005, 0, {{1012, 5}}}, {2, 3008, 1}});
  // A change is refused at the first value.
  Expect(PcfRequest(kCreateQ).String(2016, "Q3").Integer(20, 1), kCreateQ, 0, 0);
  // Q3 exists and has the right type, so the refusal can only concern the value 5 for attribute 9.
  ExpectExchange(client_.Exchange(PcfRequest(kChangeQ).String(2016, "Q3").Integer(20, 1).Integer(9, 5).Bytes()),
                 kChangeQ, {{2, 4005, 0, {{1012, 9}}}, {2, 3008, 1}});
  // The queue manager's description changes.
  Expect(PcfRequest(kChangeQMgr).String(2014, "changed by command"), kChangeQMgr, 0, 0);
  const auto qmgr = client_.Exchange(PcfRequest(kInquireQMgr).IntList(1001, {2014}).Bytes());
  ASSERT_EQ(qmgr.size(), 1u);
  EXPECT_EQ(qmgr[0].Find(2014)->text.substr(0, 18), "changed by command");
}

TEST_F(CommandsTest, InquireQueueAnswersOneResponsePerQueue) {
  client_ = CommandClient(hconn_);
  const auto responses = client_.Exchange(PcfRequest(kInquireQ).String(2016, "*").Bytes());
  // A lower bound, so that further queues on the queue manager do not break the test. It also
  // guarantees that back() below has an element.
  ASSERT_GE(responses.size(), 7u);  // the four defaults, the command queue, TEST.REPLY, HOST.LOG
  std::vector<Expected> expected(responses.size(), Expected{0, 0, 0, {}, false});
  // Control is 0 on each response but the last, which tells a client when it has received the
  // whole answer.
  expected.back().control = 1;
  ExpectExchange(responses, kInquireQ, expected);
  std::set<int32_t> types;
  for (const PcfResponse& r : responses) {
    const PcfParameter* type = r.Find(20);
    ASSERT_NE(type, nullptr);
    types.insert(type->value);
    const QueueKind* kind = FindQueueKind(type->value);
    ASSERT_NE(kind, nullptr);
    // Without a list of wanted attributes, a queue answers with the full inquiry list of its own
    // kind, in that list's order, so the expected ids differ from type to type.
    EXPECT_EQ(r.Ids(), std::vector<int32_t>(kind->inquiryList.begin(), kind->inquiryList.end()));
  }
  EXPECT_EQ(types, (std::set<int32_t>{1, 2, 3, 6}));

  // Only the local queues, with the asked attributes in the list's order.
  const auto locals = client_.Exchange(
      PcfRequest(kInquireQ).String(2016, "SYSTEM.*").Integer(20, 1).IntList(1002, {3, 2013}).Bytes());
  ASSERT_EQ(locals.size(), 2u);  // the command queue and the default local queue
  for (const PcfResponse& r : locals) EXPECT_EQ(r.Ids(), (std::vector<int32_t>{2013, 2016, 3}));

  // No match: 2085 and failure; the names inquiry answers a count of 0;
  // the next inquiry works.
  ExpectExchange(client_.Exchange(PcfRequest(kInquireQ).String(2016, "NOTHING.*").Bytes()), kInquireQ,
                 {{2, 2085, 0}, {2, 3008, 1}});
  const auto none = client_.Exchange(PcfRequest(kInquireQNames).String(2016, "NOTHING.*").Bytes());
  ExpectExchange(none, kInquireQNames, {{0, 0, 1, {}, false}});
  // Finding no name is a success here, unlike the queue inquiry above: one response with an empty
  // list, whose length of 24 is that of the fixed fields alone.
  ASSERT_EQ(none.size(), 1u);
  ASSERT_EQ(none[0].parameters.size(), 1u);
  EXPECT_EQ(none[0].parameters[0].type, kPcfTypeStringList);
  EXPECT_EQ(none[0].parameters[0].id, 3011);
  EXPECT_EQ(none[0].parameters[0].strucLength, 24);
  EXPECT_TRUE(none[0].parameters[0].strings.empty());

  // This must count the same queues as the first inquiry of the test, so no queue may be defined
  // or deleted between the two.
  const auto names = client_.Exchange(PcfRequest(kInquireQNames).String(2016, "*").Integer(20, 1001).Bytes());
  ASSERT_EQ(names.size(), 1u);
  const PcfParameter& list = names[0].parameters.at(0);
  EXPECT_EQ(list.stringLength, 48);
  EXPECT_EQ(list.strings.size(), responses.size());
  // Names take 48 bytes each after the 24 fixed bytes, so seven queues would give 24 + 7 * 48 =
  // 360.
  EXPECT_EQ(list.strucLength, 24 + 48 * static_cast<int32_t>(list.strings.size()));
}

}  // namespace
}  // namespace yk::cmdsrv::testing
