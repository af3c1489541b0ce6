// The intake across processes: each request is built byte for byte, put
// on the command queue of a running queue manager, answered by the hosted
// command server, and every response is checked field by field.
#include <cstring>

#include "lib/yksc/attribute_sets.h"
#include "lib/yksc/tests/cmdsrv_test_support.h"

namespace yk::cmdsrv::testing {
namespace {

// Command numbers as the request header carries them. The responses repeat them, so each also
// serves as the expected command.
constexpr int32_t kPing = 40;
constexpr int32_t kInquireQMgr = 2;
constexpr int32_t kCreateQ = 11;
constexpr int32_t kChangeQ = 8;
constexpr int32_t kDeleteQ = 12;

class IntakeTest : public CommandServerTest {
 protected:
  // The qualified call is required: inside the class the plain name finds this member, which hides
  // the free function that takes a connection.
  int32_t QMgrCcsid() { return yk::cmdsrv::testing::QMgrCcsid(hconn_); }
};

// Every attribute of a local queue with a valid value, as Create Queue
// takes them.
PcfRequest& AddLocalAttributes(PcfRequest& r) {
  // The attributes come from the set itself, so one added to kLocalQueueSet is sent too, and the
  // parameter counts of create33 and create34 below shift with it.
  for (int32_t id : kLocalQueueSet) {
    // Ids above 2000 are sent as strings, the others as integers.
    if (id > 2000) {
      r.String(id, "x");
    } else {
      // Integers not named here are sent as 0. The two depth limits are kept in order, 80 for the
      // high one and 20 for the low one.
      const int32_t value = id == sel::MAXDEPTH ? 1000 : id == sel::MAXMSGL ? 4096 : id == sel::SHARE ? 1
                            : id == sel::DEFSOPT ? 2 : id == sel::TRIGTYPE ? 1 : id == sel::TRIGDPTH ? 1
                            : id == sel::RETINTVL ? 999999999 : id == sel::QSVCINT ? 999999999
                            : id == sel::QDEPTHHI ? 80 : id == sel::QDEPTHLO ? 20 : id == sel::SCOPE ? 1 : 0;
      r.Integer(id, value);
    }
  }
  // Returning the same request lets callers chain further parameters behind the set.
  return r;
}

// Runs each row against the same host, in table order, and the order matters: "33 parameters"
// creates the queue that "purge 2" names later. An expected response reads completion code,
// reason, control, then parameters: {2, 3007, 0, {{1021, 3}}} is a failure with reason 3007, not
// the last response, carrying parameter 1021 with value 3. Where details are reported this way, a
// closing {2, 3008, 1} follows.
TEST_F(IntakeTest, EdgeCasesTable) {
  const int32_t ccsid = QMgrCcsid();
  struct Row {
    const char* name;
    std::vector<uint8_t> request;
    RequestOptions options;
    int32_t command;  // as the responses name it
    std::vector<Expected> expected;
  };
  RequestOptions blankUser;
  blankUser.userId = "";
  RequestOptions otherCcsid;
  // Picks a character set that is sure to differ from the queue manager's: 437 becomes 850, and
  // anything else becomes 437.
  otherCcsid.codedCharSetId = ccsid == 437 ? 850 : 437;
  RequestOptions otherFormat;
  otherFormat.format = "YKSTRING";
  RequestOptions otherEncoding;
  otherEncoding.encoding = 273;
  PcfRequest create33(kCreateQ);
  create33.String(2016, "MADE.BY.33").Integer(20, 1);
  AddLocalAttributes(create33).Integer(1006, 1);
  PcfRequest create34(kCreateQ);
  create34.String(2016, "MADE.BY.34").Integer(20, 1);
  // The same parameters as create33 plus 1005, so the two requests lie on either side of the
  // limit: one more parameter turns success into 3020, which names no parameter.
  AddLocalAttributes(create34).Integer(1006, 1).Integer(1005, 1);
  std::vector<uint8_t> shortPing = PcfRequest(kPing).Bytes();
  // Twenty bytes end just before the control word at offset 20, so the parameter count at 32 is
  // gone as well. The response is still expected to name the ping command.
  shortPing.resize(20);
  // Header takes a byte offset and a value: type at 0, length at 4, version at 8, sequence number
  // at 16, control at 20, parameter count at 32. When length and type are both wrong, the length's
  // reason 3002 is the one reported, not 3001. Requests refused for their format or encoding are
  // answered with command 0, while a wrong character set still gets the command's own number.
  const std::vector<Row> rows = {
      {"ping", PcfRequest(kPing).Bytes(), {}, kPing, {{0, 0, 1}}},
      {"blank user id", PcfRequest(kPing).Bytes(), blankUser, kPing, {{2, 2035, 1}}},
      {"other character set", PcfRequest(kPing).Bytes(), otherCcsid, kPing,
       {{2, 3049, 0, {{2, ccsid}}}, {2, 3008, 1}}},
      {"format", PcfRequest(kPing).Bytes(), otherFormat, 0, {{2, 3023, 1}}},
      {"encoding", PcfRequest(kPing).Bytes(), otherEncoding, 0, {{2, 3050, 1}}},
      {"short request", shortPing, {}, kPing, {{2, 3016, 1}}},
      {"length and type wrong", PcfRequest(kPing).Header(4, 40).Header(0, 2).Bytes(), {}, kPing, {{2, 3002, 1}}},
      {"type", PcfRequest(kPing).Header(0, 2).Bytes(), {}, kPing, {{2, 3001, 1}}},
      {"version", PcfRequest(kPing).Header(8, 2).Bytes(), {}, kPing, {{2, 3003, 1}}},
      {"sequence", PcfRequest(kPing).Header(16, 2).Bytes(), {}, kPing, {{2, 3004, 1}}},
      {"control", PcfRequest(kPing).Header(20, 0).Bytes(), {}, kPing, {{2, 3005, 1}}},
      {"negative count", PcfRequest(kPing).Header(32, -1).Bytes(), {}, kPing, {{2, 3006, 1}}},
      {"unknown command", PcfRequest(3).Bytes(), {}, 3, {{2, 3007, 0, {{1021, 3}}}, {2, 3008, 1}}},
      {"a command nobody serves", PcfRequest(26).String(3501, "CHL").Bytes(), {}, 26,
       {{2, 3007, 0, {{1021, 26}}}, {2, 3008, 1}}},
      {"required out of place", PcfRequest(kCreateQ).Integer(20, 1).String(2016, "Q.ORDER").Bytes(), {}, kCreateQ,
       {{2, 3035, 0, {{1012, 2016}}}, {2, 3008, 1}}},
      {"force on a model queue",
       PcfRequest(kChangeQ).String(2016, "SYSTEM.DEFAULT.MODEL.QUEUE").Integer(20, 2).Integer(1005, 1).Bytes(), {},
       kChangeQ, {{2, 3014, 0, {{1012, 1005}}}, {2, 3008, 1}}},
      {"34 parameters", create34.Bytes(), {}, kCreateQ, {{2, 3020, 0}, {2, 3008, 1}}},
      {"33 parameters", create33.Bytes(), {}, kCreateQ, {{0, 0, 1}}},
      {"purge 2", PcfRequest(kDeleteQ).String(2016, "MADE.BY.33").Integer(1007, 2).Bytes(), {}, kDeleteQ,
       {{2, 3046, 0, {{1012, 1007}}}, {2, 3008, 1}}},
      {"repeated selector", PcfRequest(kInquireQMgr).IntList(1001, {2015, 2006, 2015}).Bytes(), {}, kInquireQMgr,
       {{2, 3026, 0, {{1014, 2015}}}, {2, 3008, 1}}},
      {"ping with a parameter", PcfRequest(kPing).Integer(20, 1).Bytes(), {}, kPing, {{2, 3020, 0}, {2, 3008, 1}}},
  };
  CommandClient client(hconn_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HostNotice notice;
    const auto responses = client.Exchange(row.request, row.options, &notice);
    ExpectExchange(responses, row.command, row.expected);
    // Refusing a request is ordinary work for the host: the error number in its notice must stay 0
    // for refused and served requests alike.
    EXPECT_EQ(notice.errorNumber, 0u);
  }
}

// The rows cover the four combinations of the two report options. Priority and persistence vary
// along with them, so a reply that used fixed values instead of the request's would fail in some
// row.
TEST_F(IntakeTest, ReplyDescriptorCopiesWhatTheRequestAsks) {
  struct Row {
    uint32_t report;
    int32_t priority;
    int32_t persistence;
  };
  CommandClient client(hconn_);
  for (const Row& row : {Row{0, 0, 0}, Row{YKRO_PASS_CORREL_ID, 7, 1}, Row{YKRO_PASS_MSG_ID, 3, 0},
                         Row{YKRO_PASS_CORREL_ID | YKRO_PASS_MSG_ID, 9, 1}}) {
    SCOPED_TRACE(row.report);
    RequestOptions options;
    options.report = row.report;
    options.priority = row.priority;
    options.persistence = row.persistence;
    // A recognisable correlation id for each row, so that passing it on can be told apart from
    // using the request's message id.
    options.correlId = "correlation " + std::to_string(row.report);
    YKMD request;
    // Unknown command: two responses, so the rule is seen on each.
    const auto responses = client.Exchange(PcfRequest(3).Bytes(), options, nullptr, &request);
    // The loop would pass without checking anything if no response came, so the count is settled
    // first.
    ASSERT_EQ(responses.size(), 2u);
    for (const PcfResponse& r : responses) {
      EXPECT_EQ(r.md.msgType, YKMT_REPLY);
      // Descriptor fields have a fixed width and need not end in a zero byte, hence the explicit
      // lengths here and below.
      EXPECT_EQ(std::string(r.md.format, 8), "YKADMIN ");
      EXPECT_EQ(r.md.priority, row.priority);
      EXPECT_EQ(r.md.persistence, row.persistence);
      EXPECT_EQ(r.md.encoding, YKENC_NATIVE);
      // The request's report options steer the reply but are not copied into it.
      EXPECT_EQ(r.md.report, 0u);
      // With YKRO_PASS_CORREL_ID the reply carries the request's correlation id, otherwise the
      // request's message id.
      const uint8_t* correl = (row.report & YKRO_PASS_CORREL_ID) ? request.correlId : request.msgId;
      EXPECT_EQ(std::memcmp(r.md.correlId, correl, 24), 0);
      // Checked both ways: the message ids must be equal when the option is set and must differ
      // when it is not.
      EXPECT_EQ(std::memcmp(r.md.msgId, request.msgId, 24) == 0, (row.report & YKRO_PASS_MSG_ID) != 0);
      EXPECT_EQ(std::string(r.md.userId, 12), std::string(request.userId, 12));
      EXPECT_EQ(std::memcmp(r.md.accountingToken, request.accountingToken, 32), 0);
      EXPECT_EQ(std::string(r.md.applIdentityData, 32), std::string(request.applIdentityData, 32));
    }
  }
}

// The queue manager's name, 2015, is returned even when the list leaves it out: asking for 2006
// gives 2006 and 2015. Results follow the order of the set, not of the request, so {13, 2014}
// comes back as 2014, 2015, 13. The value 1009 stands for the whole set.
TEST_F(IntakeTest, InquireQueueManagerAlwaysNamesItself) {
  CommandClient client(hconn_);
  struct Row {
    std::vector<int32_t> list;
    std::vector<int32_t> ids;  // returned, in the order of the set
  };
  const std::vector<int32_t> all(kQMgrList.begin(), kQMgrList.end());
  for (const Row& row : {Row{{2006}, {2006, 2015}}, Row{{2015}, {2015}}, Row{{1009}, all},
                         Row{{13, 2014}, {2014, 2015, 13}}}) {
    const auto responses = client.Exchange(PcfRequest(kInquireQMgr).IntList(1001, row.list).Bytes());
    ExpectExchange(responses, kInquireQMgr, {{0, 0, 1, {}, false}});
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].Ids(), row.ids);
    const PcfParameter* name = responses[0].Find(2015);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->stringLength, 48);
    // The string parameter has 20 bytes in front of its text, so a 48-byte name makes a structure
    // of 20 + 48 = 68, already a multiple of 4.
    EXPECT_EQ(name->strucLength, 68);
    EXPECT_EQ(name->codedCharSetId, 0);
    EXPECT_EQ(name->text, yk::testing::Name48(qmgr_));
  }
  // Without a list: all 20, strings rounded to 4 with zero padding.
  const auto responses = client.Exchange(PcfRequest(kInquireQMgr).Bytes());
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].Ids(), all);
  EXPECT_EQ(responses[0].problem, "");
  EXPECT_EQ(responses[0].Find(2003)->text, yk::testing::Name48("SYSTEM.ADMIN.COMMAND.QUEUE"));
}

}  // namespace
}  // namespace yk::cmdsrv::testing
