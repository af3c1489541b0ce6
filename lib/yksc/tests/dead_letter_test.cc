// What cannot be answered: dead-letter copies and "CommandServerError".
#include <chrono>
#include <cstring>
#include <ctime>
#include <tuple>

#include "lib/yksc/tests/cmdsrv_test_support.h"

namespace yk::cmdsrv::testing {
namespace {

// Checks what becomes of a request or response that cannot be delivered: it goes to the
// dead-letter queue behind a YKDLH header, or, when no such queue can be used, the host's notice
// carries an error number. The fixtures differ in the dead-letter queue name they hand to the
// queue manager at creation. A test provokes the failure with a datagram, an unknown reply-to
// queue or a full one, waits for the notice so that the server has finished, and then drains the
// queue to inspect the copies.
constexpr int32_t kPing = 40;
constexpr int32_t kChangeChannel = 21;
constexpr int32_t kCreateChannel = 23;
constexpr int32_t kCreateQ = 11;
constexpr int32_t kChangeQMgr = 1;
constexpr char kDeadLetterQueue[] = "DEAD.LETTERS";

// GMT date "YYYYMMDD" and time "HHMMSSTT" now.
std::pair<std::string, std::string> GmtNow() {
  // Date, time and hundredths all come from this one reading, so they cannot disagree across a
  // second boundary. At 14:05:09.987 the time is "14050998": 987 ms / 10 gives 98. The fixed width
  // with leading zeros lets callers compare times as strings.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char date[9], time[16];
  std::strftime(date, sizeof date, "%Y%m%d", &tm);
  const auto hundredths =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
  std::snprintf(time, sizeof time, "%02d%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(hundredths));
  return {date, time};
}

// Reads the current depth of a queue without getting its messages.
int32_t Depth(YKHCONN hconn, const std::string& queue) {
  LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = kSelectorKindAnyQueue;
  YKSetField(selector.name, queue.c_str());
  const int32_t depth = sel::CURDEPTH;
  // Starting at -1 keeps a failed inquiry from looking like an empty queue, since the function
  // returns even after its EXPECT has failed.
  int32_t value = -1, cc = -1, rc = -1;
  lpiSPIInq1(hconn, &selector, 1, &depth, 1, &value, 0, nullptr, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << rc;
  return value;
}

// The name is set in the constructor because SetUp creates the queue manager with it. That only
// names the queue, so SetUp then defines it.
class DeadLetterTest : public CommandServerTest {
 protected:
  DeadLetterTest() { deadLetterQueue_ = kDeadLetterQueue; }
  void SetUp() override {
    CommandServerTest::SetUp();
    // A fatal failure in the base SetUp returns only from there, so the connection is tested
    // before it is used.
    if (hconn_ != 0) {
      ASSERT_TRUE(DefineLocalQueue(hconn_, kDeadLetterQueue));
    }
  }
};

// Leaves deadLetterQueue_ empty, so the queue manager is created without a dead-letter queue.
class NoDeadLetterQueueTest : public CommandServerTest {};

// Names the command queue itself as the dead-letter queue, where a copy would be read back as the
// next request.
class CommandQueueAsDeadLetterQueueTest : public CommandServerTest {
 protected:
  CommandQueueAsDeadLetterQueueTest() { deadLetterQueue_ = kCommandQueue; }
};

// The dead-letter queue is an alias whose base is the command queue.
class AliasOfCommandQueueAsDeadLetterQueueTest : public CommandServerTest {
 protected:
  // Only the name is given here; the test creates the alias itself once the host is running.
  AliasOfCommandQueueAsDeadLetterQueueTest() { deadLetterQueue_ = "DEAD.TO.COMMANDS"; }
};

TEST_F(DeadLetterTest, DatagramIsDeadLetteredByteForByte) {
  CommandClient client(hconn_);
  RequestOptions datagram;
  datagram.msgType = YKMT_DATAGRAM;
  const std::vector<uint8_t> request = PcfRequest(kPing).Bytes();
  // The two readings enclose the exchange, so the time in the dead-letter header must lie between
  // them.
  const auto before = GmtNow();
  HostNotice notice;
  YKMD put;
  // A datagram asks for no reply, so nothing comes back; the request itself is kept on the
  // dead-letter queue, and the error number below stays 0 because that put succeeded.
  EXPECT_TRUE(client.Exchange(request, datagram, &notice, &put).empty());
  const auto after = GmtNow();
  EXPECT_EQ(notice.errorNumber, 0u);

  const auto dead = client.Drain(kDeadLetterQueue);
  ASSERT_EQ(dead.size(), 1u);
  const auto& [md, data] = dead[0];
  EXPECT_EQ(std::string(md.format, 8), "YKDEAD  ");
  // The copy's correlation id is the request's message id, which lets a reader match the two.
  EXPECT_EQ(std::memcmp(md.correlId, put.msgId, 24), 0);
  ASSERT_EQ(data.size(), sizeof(YKDLH) + request.size());
  YKDLH dlh;
  std::memcpy(&dlh, data.data(), sizeof dlh);
  // The whole header is compared at once, so a field not set here must be zero in the copy. Values
  // the test cannot predict are taken from the copy and checked separately further down.
  YKDLH expected{};
  std::memcpy(expected.eyeCatcher, "DLH ", 4);
  expected.version = 1;
  expected.reason = YKRC_MSG_TYPE_ERROR;
  std::memcpy(expected.destQName, put.replyToQ, 48);
  // The queue manager fills in the request's blank reply-to queue manager.
  YKSetField(expected.destQMgrName, qmgr_.c_str());
  // The request's own encoding, character set and format.
  expected.encoding = put.encoding;
  expected.codedCharSetId = dlh.codedCharSetId;
  std::memcpy(expected.format, "YKADMIN ", 8);
  expected.putApplType = 11;
  // The host's process id stands in the first four bytes as a binary number, not as text; the rest
  // of the field stays zero.
  std::memcpy(expected.putApplName, &notice.hostPid, 4);
  std::memcpy(expected.putDate, dlh.putDate, 8);
  std::memcpy(expected.putTime, dlh.putTime, 8);
  EXPECT_EQ(std::memcmp(&dlh, &expected, sizeof dlh), 0);
  EXPECT_NE(dlh.codedCharSetId, 0);
  EXPECT_EQ(std::string(dlh.destQName, 10), "TEST.REPLY");
  EXPECT_EQ(std::string(dlh.destQMgrName, 48), yk::testing::Name48(qmgr_));
  const std::string date(dlh.putDate, 8), time(dlh.putTime, 8);
  // Midnight may pass during the exchange, so either date is accepted. Times are compared only
  // when both readings fall on one day, because after midnight they start again from zero.
  EXPECT_TRUE(date == before.first || date == after.first) << date;
  if (before.first == after.first) {
    // The lower bound is the start of the second: a reading of "14050998" accepts anything from
    // "14050900" on, so the hundredths need not be as fine as the test's own.
    EXPECT_GE(time, before.second.substr(0, 6) + "00");
    EXPECT_LE(time, after.second);
  }
  // Behind the header the request follows unchanged, including its own command header.
  EXPECT_EQ(std::memcmp(data.data() + sizeof dlh, request.data(), request.size()), 0);
  EXPECT_TRUE(client.TakeResponses(put.msgId).empty());
}

TEST_F(NoDeadLetterQueueTest, MissingReplyToQueueIsRecorded) {
  CommandClient client(hconn_);
  RequestOptions lost;
  lost.replyToQ = "NO.SUCH.QUEUE";
  // 3708, then reset by the next request, which is answered.
  const YKMD put = client.Put(PcfRequest(kPing).Bytes(), lost);
  const auto notice = client.WaitNotice(put.msgId);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->errorNumber, 3708u);
  EXPECT_EQ(notice->errorInsert, 0);
  HostNotice next;
  ExpectExchange(client.Exchange(PcfRequest(kPing).Bytes(), {}, &next), kPing, {{0, 0, 1}});
  EXPECT_EQ(next.errorNumber, 0u);
}

// With local events switched on, a request whose reply-to queue is unknown
// raises the one event that names that queue; having no dead-letter queue
// raises none, since the command server then puts nothing there.
TEST_F(NoDeadLetterQueueTest, OnlyTheUnknownReplyToQueueRaisesAnEvent) {
  CommandClient client(hconn_);
  constexpr char kEventQueue[] = "SYSTEM.ADMIN.QMGR.EVENT";
  // The event queue has to exist and local events have to be on before the first row runs, or an
  // event would leave no message to count.
  ExpectExchange(client.Exchange(PcfRequest(kCreateQ).String(2016, kEventQueue).Integer(20, kQTypeLocal).Bytes()),
                 kCreateQ, kDone);
  ExpectExchange(client.Exchange(PcfRequest(kChangeQMgr).Integer(sel::LOCALEV, 1).Bytes()), kChangeQMgr, kDone);
  struct Row {
    const char* name;
    RequestOptions options;
    uint32_t errorNumber;
    int32_t errorInsert;
    std::vector<std::string> eventQueues;  // the queue each event names
  };
  RequestOptions datagram;
  datagram.msgType = YKMT_DATAGRAM;
  RequestOptions lost;
  lost.replyToQ = "NO.SUCH.QUEUE";
  const Row rows[] = {
      {"datagram", datagram, 3709, YKRC_MSG_TYPE_ERROR, {}},
      {"unknown reply-to queue", lost, 3708, 0, {"NO.SUCH.QUEUE"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const YKMD put = client.Put(PcfRequest(kPing).Bytes(), row.options);
    const auto notice = client.WaitNotice(put.msgId);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->errorNumber, row.errorNumber);
    EXPECT_EQ(notice->errorInsert, row.errorInsert);
    std::vector<std::string> named;
    // Draining after the notice collects the events of this row and leaves the queue empty for the
    // next one.
    for (const auto& [md, data] : client.Drain(kEventQueue)) {
      const PcfResponse event = ParseResponse(md, data.data(), data.size());
      EXPECT_EQ(event.header.reason, YKRC_UNKNOWN_OBJECT_NAME);
      const PcfParameter* queue = event.Find(2016);
      // The name is padded with blanks, so it is cut at the first one. An event without the
      // parameter adds an empty string, which makes the comparison below fail rather than be
      // overlooked.
      named.push_back(queue != nullptr ? queue->text.substr(0, queue->text.find(' ')) : "");
    }
    EXPECT_EQ(named, row.eventQueues);
  }
}

// The same loss that gives 3708 without a dead-letter queue leaves no error here, because the
// message could be kept. Its header names the missing queue and the reason the put failed.
TEST_F(DeadLetterTest, MissingReplyToQueue) {
  CommandClient client(hconn_);
  RequestOptions lost;
  lost.replyToQ = "NO.SUCH.QUEUE";
  const YKMD put = client.Put(PcfRequest(kPing).Bytes(), lost);
  const auto notice = client.WaitNotice(put.msgId);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->errorNumber, 0u);
  EXPECT_EQ(notice->errorInsert, 0);
  const auto dead = client.Drain(kDeadLetterQueue);
  ASSERT_EQ(dead.size(), 1u);
  YKDLH dlh;
  std::memcpy(&dlh, dead[0].second.data(), sizeof dlh);
  EXPECT_EQ(dlh.reason, YKRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(std::string(dlh.destQName, 13), "NO.SUCH.QUEUE");
}

// Whatever its length, a password shows as the twelve asterisks of its
// field: the copy tells neither the password nor how long it is, and the
// rest of the request is kept as it came.
TEST_F(DeadLetterTest, PasswordIsMaskedInTheCopy) {
  const struct {
    const char* name;
    int32_t command;
    std::string password;
  } rows[] = {
      {"change, the field's width", kChangeChannel, "secret123456"},
      {"create, six characters", kCreateChannel, "secret"},
      {"create, longer than the field", kCreateChannel, "secretsecretsecret"},
  };
  CommandClient client(hconn_);
  RequestOptions datagram;
  datagram.msgType = YKMT_DATAGRAM;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto request = PcfRequest(row.command)
                             .String(3501, "TO.PARTNER")
                             .Integer(1511, 1)
                             .String(3518, row.password)
                             .String(3517, "user")
                             .Bytes();
    // No response is expected for a datagram; the call is made for the copy it leaves and for its
    // wait until the host is done.
    client.Exchange(request, datagram);
    const auto dead = client.Drain(kDeadLetterQueue);
    ASSERT_EQ(dead.size(), 1u);
    const std::vector<uint8_t>& data = dead[0].second;
    ASSERT_GE(data.size(), sizeof(YKDLH));
    // Built from a range, the string keeps embedded zero bytes, so the search covers the whole
    // copy.
    const std::string copy(data.begin() + sizeof(YKDLH), data.end());
    EXPECT_EQ(copy.find("secret"), std::string::npos);
    // The copy is parsed rather than compared byte for byte, because masking can change its
    // length: the structure for "secret" grows from 28 to 32 bytes, and the one for 18 characters
    // shrinks from 40 to 32.
    const PcfResponse parsed = ParseResponse(dead[0].first, data.data() + sizeof(YKDLH), copy.size());
    EXPECT_EQ(parsed.problem, "");
    // The command header stays identical, as masking neither adds nor removes a parameter.
    EXPECT_EQ(std::memcmp(&parsed.header, request.data(), sizeof(YKCFH)), 0);
    EXPECT_EQ(parsed.Ids(), (std::vector<int32_t>{3501, 1511, 3518, 3517}));
    ASSERT_NE(parsed.Find(3518), nullptr);
    EXPECT_EQ(parsed.Find(3518)->text, std::string(12, '*'));
    // The length is 20 bytes of fixed fields plus 12 asterisks, whatever the password was.
    EXPECT_EQ(parsed.Find(3518)->strucLength, 32);
    ASSERT_NE(parsed.Find(3501), nullptr);
    EXPECT_EQ(parsed.Find(3501)->text, "TO.PARTNER");
    ASSERT_NE(parsed.Find(3517), nullptr);
    EXPECT_EQ(parsed.Find(3517)->text, "user");
    EXPECT_EQ(parsed.Find(1511)->value, 1);
  }

  // A password whose structure claims more than the request holds: what
  // there is of it is masked all the same.
  const YKCFST overlong{kPcfTypeString, 64, 3518, 0, 6};
  std::vector<uint8_t> cut(sizeof overlong);
  std::memcpy(cut.data(), &overlong, sizeof overlong);
  // The explicit length of 8 keeps the two zero bytes, which would otherwise end the string.
  for (char c : std::string("secret\0\0", 8)) cut.push_back(static_cast<uint8_t>(c));
  const auto request = PcfRequest(kCreateChannel).String(3501, "TO.PARTNER").Raw(cut).Bytes();
  client.Exchange(request, datagram);
  const auto dead = client.Drain(kDeadLetterQueue);
  ASSERT_EQ(dead.size(), 1u);
  const std::string copy(dead[0].second.begin() + sizeof(YKDLH), dead[0].second.end());
  // Here the length is kept, unlike in the rows above: what cannot be followed is masked in place
  // instead of being rebuilt to the field's width.
  EXPECT_EQ(copy.size(), request.size());
  EXPECT_EQ(copy.find("secret"), std::string::npos);
  EXPECT_NE(copy.find("TO.PARTNER"), std::string::npos);
}

// A password where the walk cannot follow the request, or in a list of
// strings, is masked too: from its place to the end of what cannot be
// followed, or its strings, while the rest keeps its length and bytes.
TEST_F(DeadLetterTest, APasswordTheWalkCannotReachIsMaskedAsWell) {
  // Returns a structure's bytes followed by `tail`, so that a request can carry stated lengths
  // that the Integer and String builders would not produce.
  auto bytes = [](const auto& record, const std::string& tail) {
    std::vector<uint8_t> out(sizeof record);
    std::memcpy(out.data(), &record, sizeof record);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  // The stated length of 8 is less than the structure's own 16 bytes, so it does not lead to the
  // next parameter and the password behind it is out of the walk's reach.
  const YKCFIN tooShort{kPcfTypeInteger, 8, 1511, 1};
  // Two strings of 8 bytes each account for the 16 added to the length: "secret" with two zeros,
  // and "secretly".
  const YKCFSL passwords{kPcfTypeStringList, static_cast<int32_t>(sizeof(YKCFSL)) + 16, 3518, 0, 2, 8};
  const struct {
    const char* name;
    std::vector<uint8_t> request;
  } rows[] = {
      {"a header of another length",
       PcfRequest(kCreateChannel).String(3501, "TO.PARTNER").String(3518, "secret").Header(4, 40).Bytes()},
      {"behind a structure too short to follow",
       PcfRequest(kCreateChannel)
           .String(3501, "TO.PARTNER")
           .Raw(bytes(tooShort, std::string(8, '\0')))
           .String(3518, "secret")
           .String(3517, "user")
           .Bytes()},
      {"a list of passwords", PcfRequest(kCreateChannel)
                                  .String(3501, "TO.PARTNER")
                                  .Raw(bytes(passwords, std::string("secret\0\0secretly", 16)))
                                  .Bytes()},
  };
  CommandClient client(hconn_);
  RequestOptions datagram;
  datagram.msgType = YKMT_DATAGRAM;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client.Exchange(row.request, datagram);
    const auto dead = client.Drain(kDeadLetterQueue);
    ASSERT_EQ(dead.size(), 1u);
    const std::string copy(dead[0].second.begin() + sizeof(YKDLH), dead[0].second.end());
    // Masking in place leaves the copy as long as the request, and the name before the password is
    // still readable.
    EXPECT_EQ(copy.size(), row.request.size());
    EXPECT_EQ(copy.find("secret"), std::string::npos);
    EXPECT_NE(copy.find("TO.PARTNER"), std::string::npos);
  }
}

TEST_F(CommandQueueAsDeadLetterQueueTest, IsNotUsed) {
  CommandClient client(hconn_);
  RequestOptions datagram;
  datagram.msgType = YKMT_DATAGRAM;
  HostNotice notice;
  client.Exchange(PcfRequest(kPing).Bytes(), datagram, &notice);
  // The datagram ends as it would without a dead-letter queue. Depth 0 shows that the request was
  // taken and no copy was put in its place.
  EXPECT_EQ(notice.errorNumber, 3709u);
  EXPECT_EQ(notice.errorInsert, YKRC_MSG_TYPE_ERROR);
  EXPECT_EQ(Depth(hconn_, kCommandQueue), 0);
}

// A copy put through the alias would land on the command queue, be got
// as a message that is no request, and be dead-lettered again without end.
TEST_F(AliasOfCommandQueueAsDeadLetterQueueTest, IsNotUsedEither) {
  CommandClient client(hconn_);
  // The alias must exist before the datagram is sent; otherwise a copy would fail on an unknown
  // queue, and the test would show nothing about aliases.
  ExpectExchange(client.Exchange(PcfRequest(kCreateQ).String(2016, deadLetterQueue_).Integer(20, kQTypeAlias)
                                     .String(2002, kCommandQueue).Bytes()),
                 kCreateQ, kDone);
  RequestOptions datagram;
  datagram.msgType = YKMT_DATAGRAM;
  HostNotice notice;
  EXPECT_TRUE(client.Exchange(PcfRequest(kPing).Bytes(), datagram, &notice).empty());
  EXPECT_EQ(notice.errorNumber, 3709u);
  EXPECT_EQ(notice.errorInsert, YKRC_MSG_TYPE_ERROR);
  EXPECT_EQ(Depth(hconn_, kCommandQueue), 0);
  // Answered as before.
  ExpectExchange(client.Exchange(PcfRequest(kPing).Bytes()), kPing, {{0, 0, 1}});
}

// Statistics are reset as they are read: the response of a queue's
// statistics that the full reply-to queue cannot take goes to the
// dead-letter queue, not lost, and the queues after it keep theirs.
TEST_F(DeadLetterTest, StatisticsThatCannotBeDeliveredAreDeadLettered) {
  // FULL is created to hold a single message: the first response fills it and each later one is
  // refused.
  CommandClient client(hconn_);
  ExpectExchange(client.Exchange(PcfRequest(kCreateQ).String(2016, "FULL").Integer(20, 1).Integer(15, 1).Bytes()),
                 kCreateQ, {{0, 0, 1}});
  // Different numbers of puts make the statistics of the three queues distinguishable.
  const std::vector<std::pair<std::string, int32_t>> queues = {{"S1", 1}, {"S2", 2}, {"S3", 3}};
  for (const auto& [queue, puts] : queues) {
    ASSERT_TRUE(DefineLocalQueue(hconn_, queue));
    for (int32_t i = 0; i < puts; ++i) {
      YKOD od = MakeDefaultYKOD();
      YKSetField(od.objectName, queue.c_str());
      YKMD md = MakeDefaultYKMD();
      YKPMO pmo = MakeDefaultYKPMO();
      int32_t cc = -1, rc = -1;
      YKPUT1(hconn_, &od, &md, &pmo, 1, "s", &cc, &rc);
      ASSERT_EQ(cc, YKCC_OK) << rc;
    }
  }
  constexpr int32_t kResetQStats = 17;
  RequestOptions full;
  full.replyToQ = "FULL";
  // The name also matches the SYSTEM queues. The test relies on S1 and S2 being answered first,
  // with the command ending at the failed put for S2.
  const auto delivered = client.Exchange(PcfRequest(kResetQStats).String(2016, "S*").Bytes(), full);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].Find(2016)->text, yk::testing::Name48("S1"));

  // S2's statistics, then the answers to its failed put.
  const auto dead = client.Drain(kDeadLetterQueue);
  // Three messages met the full queue: the statistics of S2, the response reporting that failure
  // and the closing one. Each is kept with the same reason in its header.
  ASSERT_EQ(dead.size(), 3u);
  std::vector<PcfResponse> copies;
  for (const auto& [md, data] : dead) {
    ASSERT_GE(data.size(), sizeof(YKDLH));
    YKDLH dlh;
    std::memcpy(&dlh, data.data(), sizeof dlh);
    EXPECT_EQ(dlh.reason, YKRC_Q_FULL);
    copies.push_back(ParseResponse(md, data.data() + sizeof dlh, data.size() - sizeof dlh));
  }
  const std::vector<std::tuple<int32_t, int32_t, int32_t>> codes = {
      {YKCC_OK, YKRC_NONE, 0}, {YKCC_FAILED, YKRC_Q_FULL, 0}, {YKCC_FAILED, 3008, 1}};
  for (size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(copies[i].problem, "");
    EXPECT_EQ(copies[i].header.command, kResetQStats);
    EXPECT_EQ(std::make_tuple(copies[i].header.compCode, copies[i].header.reason, copies[i].header.control), codes[i])
        << i;
  }
  EXPECT_EQ(copies[0].Ids(), (std::vector<int32_t>{2016, 37, 38, 36, 35}));
  EXPECT_EQ(copies[0].Find(2016)->text, yk::testing::Name48("S2"));
  // The copy holds the 2 puts made to S2, a count that its reset has already removed from the
  // queue.
  EXPECT_EQ(copies[0].Find(37)->value, 2);

  // S3 was not reached: its statistics are still there to be read.
  client.Drain("FULL");
  // This reply goes to the default TEST.REPLY. A count of 3 proves that the failed command did not
  // reset S3.
  const auto s3 = client.Exchange(PcfRequest(kResetQStats).String(2016, "S3").Bytes());
  ASSERT_EQ(s3.size(), 1u);
  EXPECT_EQ(s3[0].Find(37)->value, 3);
}

TEST_F(DeadLetterTest, HighPriorityIsAnsweredOnce) {
  CommandClient client(hconn_);
  RequestOptions urgent;
  // A response takes over the request's priority, and putting it at 12 gives a warning. The
  // message is delivered all the same, so the server must not treat the warning as a failure and
  // answer again.
  urgent.priority = 12;
  HostNotice notice;
  const auto responses = client.Exchange(PcfRequest(kPing).Bytes(), urgent, &notice);
  ExpectExchange(responses, kPing, {{0, 0, 1}});
  EXPECT_EQ(responses.at(0).md.priority, 12);
  EXPECT_EQ(notice.errorNumber, 0u);
  // An inquiry's data response put with that warning is its last response.
  ExpectExchange(client.Exchange(PcfRequest(2).Bytes(), urgent), 2, {{0, 0, 1, {}, false}});
  // A response put with a warning has reached its queue, so no copy of it may appear here.
  EXPECT_EQ(Depth(hconn_, kDeadLetterQueue), 0);
}

}  // namespace
}  // namespace yk::cmdsrv::testing
