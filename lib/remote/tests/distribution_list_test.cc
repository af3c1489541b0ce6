// Distribution-list messages: the header check, the expansion of a list
// message into single messages for a partner without list support, and a
// receiving channel (the real listener and responder, a test peer as the
// sending side) that puts a list message to its destinations and
// dead-letters exactly those that fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd/remote/tests/listener_test_support.h"
#include "lib/client/transport_binding.h"
#include "lib/common/services/control_block.h"
#include "lib/remote/distribution_lists.h"
#include "lib/remote/session.h"
#include "lib/remote/session_exchange.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "testing/channel_peer.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykobjects.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::Bytes;
using yk::testing::ChannelPeer;
using yk::testing::Child;
using yk::testing::Field48;

struct Destination {
  std::string queue;
  std::string qmgr;
};

// A distribution header with its records, as a sender builds it: the
// destination records at 48, the field records behind them.
Bytes DistHeader(const std::vector<Destination>& destinations, uint32_t fieldSet, const std::vector<Bytes>& fields,
                 uint32_t flags, const char* format = "        ") {
  const uint32_t fieldLength = yk::mca::DistFieldRecordLength(fieldSet);
  const uint32_t count = static_cast<uint32_t>(destinations.size());
  rriDistHeader header{};
  std::memcpy(header.EyeCatcher, "DH  ", 4);
  header.Version = 1;
  header.HeaderLength = sizeof header + count * (sizeof(rriDestRecord) + fieldLength);
  header.Encoding = YKENC_NATIVE;
  header.Ccsid = 850;
  std::memcpy(header.Format, format, 8);
  header.Flags = flags;
  header.DestFieldSet = fieldSet;
  header.DestCount = count;
  header.DestListOffset = sizeof header;
  header.DestFieldsOffset = fieldLength != 0 ? sizeof header + count * sizeof(rriDestRecord) : 0;
  Bytes bytes;
  yk::testing::Append(&bytes, header);
  for (const Destination& destination : destinations) {
    const std::string names = Field48(destination.queue) + Field48(destination.qmgr);
    bytes.insert(bytes.end(), names.begin(), names.end());
  }
  for (const Bytes& record : fields) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

// A transmission message carrying a list: YKXQH (format "YKHDIST "), the
// header, the data.
Bytes ListMessage(const Bytes& header, const Bytes& data, uint32_t report = 0, const std::string& replyTo = "",
                  int32_t ccsid = 0) {
  YKXQH xqh{};
  std::memcpy(xqh.eyeCatcher, "XQH ", 4);
  xqh.version = 1;
  std::memcpy(xqh.remoteQName, Field48("").data(), 48);
  std::memcpy(xqh.remoteQMgrName, Field48("").data(), 48);
  xqh.msgDesc = MakeDefaultYKMD();
  std::memcpy(xqh.msgDesc.format, "YKHDIST ", 8);
  xqh.msgDesc.persistence = YKPER_PERSISTENT;
  xqh.msgDesc.codedCharSetId = ccsid;
  xqh.msgDesc.report = report;
  std::memcpy(xqh.msgDesc.msgId, "ORIGINAL-MESSAGE-ID.....", 24);
  std::memcpy(xqh.msgDesc.replyToQ, Field48(replyTo).data(), 48);
  std::memcpy(xqh.msgDesc.replyToQMgr, Field48("QM1").data(), 48);
  Bytes message;
  yk::testing::Append(&message, xqh);
  message.insert(message.end(), header.begin(), header.end());
  message.insert(message.end(), data.begin(), data.end());
  return message;
}

Bytes Id(const std::string& text) {
  Bytes id(24, ' ');
  std::memcpy(id.data(), text.data(), std::min<size_t>(text.size(), 24));
  return id;
}

Bytes FeedbackRecord(const Bytes& msgId, int32_t feedback) {
  Bytes record = msgId;
  yk::testing::AppendWord(&record, static_cast<uint32_t>(feedback));
  return record;
}

TEST(DistributionHeaderTest, FieldRecordsHaveTheLengthsOfTheirFields) {
  EXPECT_EQ(yk::mca::DistFieldRecordLength(0), 0u);
  EXPECT_EQ(yk::mca::DistFieldRecordLength(rriDIST_FIELD_MSG_ID | rriDIST_FIELD_FEEDBACK), 28u);
  EXPECT_EQ(yk::mca::DistFieldRecordLength(rriDIST_KNOWN_FIELDS), 108u);
}

// A header is followed only when it and its records lie inside the message.
TEST(DistributionHeaderTest, AHeaderIsFollowedOnlyInsideTheMessage) {
  const Bytes good = DistHeader({{"A", "QM"}, {"B", "QM"}}, rriDIST_FIELD_FEEDBACK,
                                {Bytes{1, 0, 0, 0}, Bytes{2, 0, 0, 0}}, 0);
  struct Case {
    const char* name;
    size_t offset;  // a field of the header, set to `value`; SIZE_MAX: none
    uint32_t value;
    uint32_t available;
    bool fits;
  };
  const uint32_t whole = static_cast<uint32_t>(good.size());
  const std::vector<Case> cases = {
      {"as built", SIZE_MAX, 0, whole, true},
      {"shorter than the header", SIZE_MAX, 0, 47, false},
      {"header length past the message", offsetof(rriDistHeader, HeaderLength), whole + 1, whole, false},
      {"header length below its size", offsetof(rriDistHeader, HeaderLength), 40, whole, false},
      {"count past the records", offsetof(rriDistHeader, DestCount), 3, whole, false},
      {"a huge count", offsetof(rriDistHeader, DestCount), 0x7FFFFFFF, whole, false},
      {"no destination", offsetof(rriDistHeader, DestCount), 0, whole, false},
      {"list inside the header's own fields", offsetof(rriDistHeader, DestListOffset), 8, whole, false},
      {"fields past the header", offsetof(rriDistHeader, DestFieldsOffset), whole - 4, whole, false},
      {"unknown field bits", offsetof(rriDistHeader, DestFieldSet), 0x28, whole, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes header = good;
    if (c.offset != SIZE_MAX) std::memcpy(header.data() + c.offset, &c.value, 4);
    EXPECT_EQ(yk::mca::DistHeaderFits(header.data(), c.available), c.fits);
  }
}

// The sending side without a partner that takes lists, in this process:
// the list message on the transmission queue becomes one message per
// destination, each naming its own destination.
class ExpansionTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    StartQueueManagerWith(10000);
    yk::mca::session::TakeSession(&work_);
    ASSERT_NE(yk::mca::SessionOf(&work_), nullptr);
  }
  void TearDown() override {
    yk::mca::session::FreeSessionRecord(&work_);
    AgentTest::TearDown();
  }

  // The transmission messages on XQ, got and committed away.
  std::vector<Bytes> DrainXmitQueue() {
    YKHOBJ hobj = OpenQueue(hconn_, "XQ", YKOO_INPUT_SHARED);
    std::vector<Bytes> messages;
    for (;;) {
      Bytes buffer(8192);
      YKMD md = MakeDefaultYKMD();
      YKGMO gmo = MakeDefaultYKGMO();
      gmo.options = YKGMO_NO_SYNCPOINT;
      int32_t length = 0;
      int32_t cc = 0;
      int32_t rc = 0;
      YKGET(hconn_, hobj, &md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc, &rc);
      if (cc != YKCC_OK) break;
      buffer.resize(static_cast<size_t>(length));
      messages.push_back(buffer);
    }
    int32_t cc = 0;
    int32_t rc = 0;
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
    return messages;
  }
};

// Each destination's message id is the one of its field record, a new one
// when the header asks for it, else the list message's own.
TEST_F(ExpansionTest, EachDestinationGetsItsOwnMessageWithItsFields) {
  const std::vector<Destination> destinations = {{"B1", "QM2"}, {"B2", "QM2"}, {"B3", "QM3"}};
  const std::vector<Bytes> records = {FeedbackRecord(Id("ID-ONE"), 301), FeedbackRecord(Id("ID-TWO"), 302),
                                      FeedbackRecord(Id("ID-THREE"), 303)};
  const Bytes none(24, 0);
  const Bytes original = Id("ORIGINAL-MESSAGE-ID.....");
  struct Case {
    const char* name;
    uint32_t fieldSet;
    uint32_t flags;
    bool msgIdFromRecord;  // else `msgId` below
    Bytes msgId;
    bool correlIdFromRecord;
    bool feedback;
  };
  const std::vector<Case> cases = {
      {"new ids, correlation ids given", rriDIST_FIELD_CORREL_ID | rriDIST_FIELD_FEEDBACK, rriDIST_NEW_MSG_ID, false,
       none, true, true},
      {"message ids given", rriDIST_FIELD_MSG_ID | rriDIST_FIELD_FEEDBACK, 0, true, {}, false, true},
      {"no fields", 0, 0, false, original, false, false},
  };
  const Bytes data = {'l', 'i', 's', 't'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As the session opens it: the copies keep the message's context.
    YKHOBJ xmitq = OpenQueue(hconn_, "XQ", YKOO_OUTPUT | YKOO_SET_ALL_CONTEXT);
    yk::mca::SessionOf(&work_)->XmitQ = xmitq;
    const Bytes message = ListMessage(
        DistHeader(destinations, c.fieldSet, c.fieldSet != 0 ? records : std::vector<Bytes>{}, c.flags, "TEXT    "),
        data);
    YKMD got = MakeDefaultYKMD();
    std::memcpy(got.format, YKFMT_XMIT_Q_HEADER, 8);
    ASSERT_EQ(rriExpandMsgList(&work_, &got, message.data(), static_cast<uint32_t>(message.size())), 0u);
    int32_t cc = 0;
    int32_t rc = 0;
    YKCMIT(hconn_, &cc, &rc);
    YKCLOSE(hconn_, &xmitq, YKCO_NONE, &cc, &rc);

    const std::vector<Bytes> expanded = DrainXmitQueue();
    ASSERT_EQ(expanded.size(), destinations.size());
    for (size_t i = 0; i < expanded.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(expanded[i].size(), sizeof(YKXQH) + data.size());
      const auto* xqh = reinterpret_cast<const YKXQH*>(expanded[i].data());
      const Bytes recordId(records[i].begin(), records[i].begin() + 24);
      EXPECT_EQ(std::string(xqh->remoteQName, 48), Field48(destinations[i].queue));
      EXPECT_EQ(std::string(xqh->remoteQMgrName, 48), Field48(destinations[i].qmgr));
      EXPECT_EQ(std::string(xqh->msgDesc.format, 8), "TEXT    ");
      EXPECT_EQ(Bytes(xqh->msgDesc.msgId, xqh->msgDesc.msgId + 24), c.msgIdFromRecord ? recordId : c.msgId);
      EXPECT_EQ(Bytes(xqh->msgDesc.correlId, xqh->msgDesc.correlId + 24), c.correlIdFromRecord ? recordId : none);
      EXPECT_EQ(xqh->msgDesc.feedback, c.feedback ? static_cast<int32_t>(301 + i) : 0);
      EXPECT_EQ(Bytes(expanded[i].begin() + sizeof(YKXQH), expanded[i].end()), data);
    }
  }
}

// Group ids need a descriptor extension in the data to go into; without
// one nothing is expanded.
TEST_F(ExpansionTest, GroupIdsWithoutAnExtensionStopTheExpansion) {
  YKHOBJ xmitq = OpenQueue(hconn_, "XQ", YKOO_OUTPUT);
  yk::mca::SessionOf(&work_)->XmitQ = xmitq;
  const Bytes message =
      ListMessage(DistHeader({{"B1", "QM2"}, {"B2", "QM2"}}, rriDIST_FIELD_GROUP_ID, {Id("G1"), Id("G2")}, 0),
                  Bytes(100, 'd'));
  YKMD got = MakeDefaultYKMD();
  EXPECT_EQ(rriExpandMsgList(&work_, &got, message.data(), static_cast<uint32_t>(message.size())),
            rrcE_GROUP_ID_WITHOUT_EXTENSION);
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_GROUP_ID_WITHOUT_EXTENSION);
  int32_t cc = 0;
  int32_t rc = 0;
  YKCMIT(hconn_, &cc, &rc);
  YKCLOSE(hconn_, &xmitq, YKCO_NONE, &cc, &rc);
  EXPECT_TRUE(DrainXmitQueue().empty());
}

// The receiving side in installation B: QM2 with the queues B1 to B3 and
// the receiver channel A.TO.B; it listens on a port it writes to argv[2],
// serves the connection it accepts and writes, per queue, the number of
// messages that arrived and the feedback of the first, to argv[1].
YK_CHILD_ROLE(list_receiving_side) {
  YKHCONN hconn = -1;
  if (!SecondInstallation("437", &hconn)) return 2;
  for (const char* queue : {"B1", "B2", "B3"}) {
    if (yk::qmsetup::LocalQueueAttributes().Define(hconn, queue) != 0) return 3;
  }
  if (DefineChannel(hconn, "QM2", AgentDefinition("A.TO.B", rrxCT_RECEIVER)) != 0) return 4;
  yk::os::UniqueDescriptor listener;
  uint16_t port = 0;
  if (!Wire::Listen(&listener, &port)) return 5;
  if (!WriteResults(argv[2], {{"port", port}})) return 6;
  int error = 0;
  if (yk::os::TcpWaitReadable(listener.get(), 60000, &error) != 1) return 7;
  yk::os::UniqueDescriptor accepted;
  if (yk::os::TcpAccept(listener.get(), &accepted, nullptr) != 0) return 8;
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_TCP);
  std::memcpy(parms.QMgrName, "QM2", 3);
  parms.TcpSocket = accepted.Release();
  Results results;
  results["responder"] = ccxResponder(&parms);
  for (const char* queue : {"B1", "B2", "B3"}) {
    YKOD od = MakeDefaultYKOD();
    std::memcpy(od.objectName, Field48(queue).data(), 48);
    YKHOBJ hobj = YKHO_NONE;
    int32_t cc = 0;
    int32_t rc = 0;
    YKOPEN(hconn, &od, YKOO_INPUT_SHARED, &hobj, &cc, &rc);
    if (cc != YKCC_OK) return 9;
    int64_t count = 0;
    for (;;) {
      YKMD md = MakeDefaultYKMD();
      YKGMO gmo = MakeDefaultYKGMO();
      Bytes buffer(1024);
      int32_t length = 0;
      YKGET(hconn, hobj, &md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc, &rc);
      if (cc != YKCC_OK) break;
      if (count++ == 0) results[std::string(queue) + ".feedback"] = md.feedback;
    }
    results[queue] = count;
    YKCLOSE(hconn, &hobj, YKCO_NONE, &cc, &rc);
  }
  return WriteResults(argv[1], results) ? 0 : 10;
}

// A list message on A's transmission queue, sent by a sender channel to a
// partner that takes no lists: each destination's message arrives once.
TEST_F(ExpansionTest, ASenderChannelDeliversEachDestinationOnce) {
  const std::string results = home() + "/receiver.results";
  const std::string portFile = home() + "/port.results";
  Child receiving = Child::StartRole("list_receiving_side", {results, portFile});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return ReadResults(portFile).count("port") == 1 || !receiving.running(); },
                                     std::chrono::seconds(120)));
  ASSERT_EQ(ReadResults(portFile).count("port"), 1u);
  rrxOldChannelDef sender =
      AgentDefinition("A.TO.B", rrxCT_SENDER, "127.0.0.1(" + std::to_string(ReadResults(portFile)["port"]) + ")");
  sender.Def.DiscInterval = 2;
  sender.Def.HeartbeatInterval = 0;
  Define(sender);

  const std::vector<Destination> destinations = {{"B1", "QM2"}, {"B2", "QM2"}, {"B3", "QM2"}};
  const std::vector<Bytes> fields = {Bytes{1, 1, 0, 0}, Bytes{2, 1, 0, 0}, Bytes{3, 1, 0, 0}};
  const Bytes message =
      ListMessage(DistHeader(destinations, rriDIST_FIELD_FEEDBACK, fields, rriDIST_NEW_MSG_ID), Bytes(20, 'e'));
  YKMD md = MakeDefaultYKMD();
  std::memcpy(md.format, YKFMT_XMIT_Q_HEADER, 8);
  md.persistence = YKPER_PERSISTENT;
  ASSERT_EQ(PutOne(hconn_, "XQ", md, message), 0);

  // The sender ends once the queue stayed empty for DISCINT.
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM1");
  EXPECT_EQ(rriCallerEntry(Name20("A.TO.B").c_str(), &work), 0u);
  ASSERT_EQ(receiving.Wait(std::chrono::seconds(120)), 0);
  Results arrived = ReadResults(results);
  EXPECT_EQ(arrived["responder"], 0);
  for (int i = 1; i <= 3; ++i) {
    const std::string queue = "B" + std::to_string(i);
    EXPECT_EQ(arrived[queue], 1) << queue;
    EXPECT_EQ(arrived[queue + ".feedback"], 256 + i) << queue;
  }
  EXPECT_TRUE(DrainXmitQueue().empty());
}

// A receiving channel TO.QM1 served by the real listener and responder,
// on a queue manager with the dead-letter queue DLQ; the test peer is the
// sending side.
class ListReceiveTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    StartQueueManagerWith(maxUncommitted_, "DLQ");
    int32_t cc = 0;
    int32_t rc = 0;
    // The headers of a received list message are described in the queue
    // manager's own CCSID, so none of them needs converting.
    YKOD qmgr = MakeDefaultYKOD();
    qmgr.objectType = YKOT_Q_MGR;
    YKHOBJ object = YKHO_NONE;
    YKOPEN(hconn_, &qmgr, YKOO_INQUIRE, &object, &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    const int32_t selector = yk::sel::CCSID;
    YKINQ(hconn_, object, 1, &selector, 1, &ccsid_, 0, nullptr, &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    YKCLOSE(hconn_, &object, YKCO_NONE, &cc, &rc);
    for (const char* queue : {"A1", "A2", "A3", "REPLY"}) {
      ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Define(hconn_, queue), 0) << queue;
    }
    ASSERT_EQ(yk::qmsetup::LocalQueueAttributes(1).Define(hconn_, "FULL"), 0);
    ASSERT_EQ(PutOne(hconn_, "FULL", MakeDefaultYKMD(), {'x'}), 0);
    // TO.QM1 dead-letters failed puts at once; TO.QM1.RETRY tries once more.
    rrxOldChannelDef receiver = AgentDefinition("TO.QM1", rrxCT_RECEIVER);
    receiver.Def.MsgRetryCount = 0;
    Define(receiver);
    rrxOldChannelDef retrying = AgentDefinition("TO.QM1.RETRY", rrxCT_RECEIVER);
    retrying.Def.MsgRetryCount = 1;
    retrying.Def.MsgRetryInterval = 10;
    Define(retrying);
    listener_ = Child::StartProgram("yklistener", {"-t", "TCP", "-p", "0", "-m", "QM1"});
    ASSERT_TRUE(yk::testing::WaitUntil([&] {
      port_ = listener_.running() ? yk::remote::testing::ListeningPort(listener_.pid()) : 0;
      return port_ != 0;
    }));
  }

  struct Got {
    YKMD md;
    Bytes data;
  };
  // The messages on `queue`, got away.
  std::vector<Got> Drain(const char* queue) {
    YKHOBJ hobj = OpenQueue(hconn_, queue, YKOO_INPUT_SHARED);
    std::vector<Got> messages;
    for (;;) {
      Got got{MakeDefaultYKMD(), Bytes(8192)};
      YKGMO gmo = MakeDefaultYKGMO();
      gmo.options = YKGMO_NO_SYNCPOINT;
      int32_t length = 0;
      int32_t cc = 0;
      int32_t rc = 0;
      YKGET(hconn_, hobj, &got.md, &gmo, static_cast<int32_t>(got.data.size()), got.data.data(), &length, &cc, &rc);
      if (cc != YKCC_OK) break;
      got.data.resize(static_cast<size_t>(length));
      messages.push_back(got);
    }
    int32_t cc = 0;
    int32_t rc = 0;
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
    return messages;
  }

  // Sends the messages in one batch each through a new session of
  // `channel` and closes it; the confirm answers.
  std::vector<Bytes> Send(const std::vector<Bytes>& messages, const std::string& channel = "TO.QM1") {
    ChannelPeer peer;
    std::vector<Bytes> answers;
    EXPECT_TRUE(peer.Connect(port_));
    EXPECT_TRUE(peer.NegotiateSender(channel));
    for (size_t i = 0; i < messages.size(); ++i) {
      std::optional<Bytes> answer = peer.SendMessage(messages[i], static_cast<uint32_t>(i + 1), true);
      EXPECT_TRUE(answer.has_value());
      if (answer) answers.push_back(*answer);
    }
    EXPECT_TRUE(peer.SendClose());
    EXPECT_TRUE(yk::testing::WaitUntil([] { return yk::remote::testing::ChannelProcesses().empty(); },
                                       std::chrono::seconds(60)));
    return answers;
  }

  void ExpectTwoOfFiveDeadLettered(const std::string& channel);

  // A list message described in the queue manager's CCSID.
  Bytes List(const Bytes& header, const Bytes& data, uint32_t report = 0, const std::string& replyTo = "") const {
    return ListMessage(header, data, report, replyTo, ccsid_);
  }

  int32_t maxUncommitted_ = 10000;
  int32_t ccsid_ = 0;
  Child listener_;
  uint16_t port_ = 0;
};

// Five destinations, two of which fail: exactly those two are
// dead-lettered, each with its own reason and destination, whether the
// channel retries them one by one first or not.
TEST_F(ListReceiveTest, FailedDestinationsAreDeadLetteredEachWithItsReason) {
  for (const char* channel : {"TO.QM1", "TO.QM1.RETRY"}) {
    SCOPED_TRACE(channel);
    ExpectTwoOfFiveDeadLettered(channel);
  }
}

void ListReceiveTest::ExpectTwoOfFiveDeadLettered(const std::string& channel) {
  const std::vector<Destination> destinations = {
      {"A1", ""}, {"MISSING", ""}, {"A2", ""}, {"FULL", ""}, {"A3", ""}};
  const Bytes data = {'f', 'i', 'v', 'e'};
  const std::vector<Bytes> answers = Send({List(DistHeader(destinations, 0, {}, 0), data)}, channel);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0][offsetof(rfpTSH, ControlFlags)] & rfpTCF_ERROR, 0);
  for (const char* queue : {"A1", "A2", "A3"}) {
    std::vector<Got> got = Drain(queue);
    ASSERT_EQ(got.size(), 1u) << queue;
    EXPECT_EQ(got[0].data, data);
  }
  std::vector<Got> dead = Drain("DLQ");
  ASSERT_EQ(dead.size(), 2u);
  std::vector<std::pair<std::string, int32_t>> reasons;
  for (const Got& got : dead) {
    ASSERT_EQ(got.data.size(), sizeof(YKDLH) + data.size());
    const auto* dlh = reinterpret_cast<const YKDLH*>(got.data.data());
    reasons.emplace_back(std::string(dlh->destQName, 48), dlh->reason);
    EXPECT_EQ(Bytes(got.data.begin() + sizeof(YKDLH), got.data.end()), data);
  }
  std::sort(reasons.begin(), reasons.end());
  EXPECT_EQ(reasons, (std::vector<std::pair<std::string, int32_t>>{{Field48("FULL"), YKRC_Q_FULL},
                                                                   {Field48("MISSING"), YKRC_UNKNOWN_OBJECT_NAME}}));
}

// Each destination is put as a single message would be: a duplicate gets
// the message twice, a remote queue definition and a queue of another
// queue manager lead to its transmission queue, and a put-inhibited queue
// and a name no queue has are dead-lettered each with its reason.
TEST_F(ListReceiveTest, EachDestinationResolvesAsASingleMessageWould) {
  ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Set(yk::sel::USAGE, 1).Define(hconn_, "QM9"), 0);
  ASSERT_EQ(yk::qmsetup::DefineRemoteQueue(hconn_, "REMOTE.B", "B", "QM9", "QM9"), 0);
  ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Set(yk::sel::PUT, 1).Define(hconn_, "INHIBITED"), 0);
  const std::vector<Destination> destinations = {{"A1", ""},        {"INHIBITED", ""}, {"REMOTE.B", ""},
                                                 {"A1", "QM1"},     {"B2", "QM9"},     {"NO.SUCH.QUEUE", ""}};
  const Bytes data = {'r', 'o', 'u', 't', 'e'};
  const std::vector<Bytes> answers = Send({List(DistHeader(destinations, 0, {}, 0), data)});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0][offsetof(rfpTSH, ControlFlags)] & rfpTCF_ERROR, 0);
  const std::vector<Got> local = Drain("A1");
  ASSERT_EQ(local.size(), 2u);
  for (const Got& got : local) EXPECT_EQ(got.data, data);
  std::vector<std::string> routed;
  for (const Got& got : Drain("QM9")) {
    ASSERT_EQ(got.data.size(), sizeof(YKXQH) + data.size());
    const auto* xqh = reinterpret_cast<const YKXQH*>(got.data.data());
    routed.push_back(std::string(xqh->remoteQName, 48) + std::string(xqh->remoteQMgrName, 48));
    EXPECT_EQ(Bytes(got.data.begin() + sizeof(YKXQH), got.data.end()), data);
  }
  std::sort(routed.begin(), routed.end());
  EXPECT_EQ(routed, (std::vector<std::string>{Field48("B") + Field48("QM9"), Field48("B2") + Field48("QM9")}));
  std::vector<std::pair<std::string, int32_t>> reasons;
  for (const Got& got : Drain("DLQ")) {
    const auto* dlh = reinterpret_cast<const YKDLH*>(got.data.data());
    reasons.emplace_back(std::string(dlh->destQName, 48), dlh->reason);
  }
  std::sort(reasons.begin(), reasons.end());
  EXPECT_EQ(reasons, (std::vector<std::pair<std::string, int32_t>>{
                         {Field48("INHIBITED"), YKRC_PUT_INHIBITED}, {Field48("NO.SUCH.QUEUE"), YKRC_UNKNOWN_OBJECT_NAME}}));
}

// A list put belongs to its batch: when the partner goes before the batch
// is confirmed, no destination keeps the message and no dead-letter copy
// stays; sent again, the list reaches each destination once.
TEST_F(ListReceiveTest, AListInABatchThatIsNotConfirmedIsBackedOutWhole) {
  const std::vector<Destination> destinations = {{"A1", ""}, {"MISSING", ""}, {"A2", ""}};
  const Bytes list = List(DistHeader(destinations, 0, {}, 0), Bytes(7, 'u'));
  {
    ChannelPeer peer;
    ASSERT_TRUE(peer.Connect(port_));
    ASSERT_TRUE(peer.NegotiateSender("TO.QM1"));
    peer.SendMessage(list, 1, false);
    peer.Close();
  }
  ASSERT_TRUE(yk::testing::WaitUntil([] { return yk::remote::testing::ChannelProcesses().empty(); },
                                     std::chrono::seconds(60)));
  EXPECT_TRUE(Drain("A1").empty());
  EXPECT_TRUE(Drain("A2").empty());
  EXPECT_TRUE(Drain("DLQ").empty());

  const std::vector<Bytes> answers = Send({list});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0][offsetof(rfpTSH, ControlFlags)] & rfpTCF_ERROR, 0);
  EXPECT_EQ(Drain("A1").size(), 1u);
  EXPECT_EQ(Drain("A2").size(), 1u);
  EXPECT_EQ(Drain("DLQ").size(), 1u);
}

// The queue manager's SYSTEM.CHANNEL.SYNCQ holds the channels' sync
// records: a destination naming it (with the queue manager's name or none)
// is dead-lettered as not authorized, whether the channel retries or not.
TEST_F(ListReceiveTest, TheSyncQueueIsNoDestination) {
  const std::vector<Destination> destinations = {
      {"A1", ""}, {"SYSTEM.CHANNEL.SYNCQ", ""}, {"SYSTEM.CHANNEL.SYNCQ", "QM1"}};
  const Bytes data = {'s', 'y', 'n', 'c'};
  for (const char* channel : {"TO.QM1", "TO.QM1.RETRY"}) {
    SCOPED_TRACE(channel);
    const std::vector<Bytes> answers = Send({List(DistHeader(destinations, 0, {}, 0), data)}, channel);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][offsetof(rfpTSH, ControlFlags)] & rfpTCF_ERROR, 0);
    EXPECT_EQ(Drain("A1").size(), 1u);
    std::vector<Got> dead = Drain("DLQ");
    ASSERT_EQ(dead.size(), 2u);
    for (const Got& got : dead) {
      const auto* dlh = reinterpret_cast<const YKDLH*>(got.data.data());
      EXPECT_EQ(std::string(dlh->destQName, 48), Field48("SYSTEM.CHANNEL.SYNCQ"));
      EXPECT_EQ(dlh->reason, YKRC_NOT_AUTHORIZED);
    }
  }
}

// Exception reports with the discard option: reports, no dead-letter
// messages; each report's feedback is its destination's reason.
TEST_F(ListReceiveTest, DiscardedDestinationsGetReportsWithoutDeadLetters) {
  const std::vector<Destination> destinations = {{"A1", ""}, {"MISSING", ""}, {"FULL", ""}};
  const std::vector<Bytes> fields = {FeedbackRecord(Id("M1"), 0), FeedbackRecord(Id("M2"), 0),
                                     FeedbackRecord(Id("M3"), 0)};
  Send({List(DistHeader(destinations, rriDIST_FIELD_MSG_ID | rriDIST_FIELD_FEEDBACK, fields, 0), Bytes(10, 'r'),
             YKRO_EXCEPTION | 0x08000000 | YKRO_PASS_MSG_ID, "REPLY")});
  EXPECT_EQ(Drain("A1").size(), 1u);
  EXPECT_TRUE(Drain("DLQ").empty());
  std::vector<Got> reports = Drain("REPLY");
  ASSERT_EQ(reports.size(), 2u);
  std::vector<std::pair<std::string, int32_t>> seen;
  for (const Got& report : reports) {
    EXPECT_EQ(report.md.msgType, YKMT_REPORT);
    seen.emplace_back(std::string(reinterpret_cast<const char*>(report.md.msgId), 2), report.md.feedback);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int32_t>>{{"M2", YKRC_UNKNOWN_OBJECT_NAME}, {"M3", YKRC_Q_FULL}}));
}

// Exception reports of dead-lettered destinations: each report names the
// dead-letter copy's message id, and its correlation id is the one the
// report options ask for: with the option to pass it, the destination's
// own correlation id (from its field record, else the message's); without
// it, the id of the dead-letter copy.
TEST_F(ListReceiveTest, ReportsOfDeadLetteredDestinationsCarryTheAskedCorrelationId) {
  const std::vector<Destination> destinations = {{"A1", ""}, {"MISSING", ""}};
  const auto idsOf = [](const Bytes& msgId, const Bytes& correlId) {
    Bytes record = msgId;
    record.insert(record.end(), correlId.begin(), correlId.end());
    return record;
  };
  const Bytes original = Id("ORIGINAL-MESSAGE-ID.....");
  const Bytes none(24, 0);
  struct Case {
    const char* name;
    uint32_t fieldSet;
    std::vector<Bytes> fields;
    uint32_t passing;     // YKRO_PASS_* of the message
    Bytes reportMsgId;    // empty: a new one, not the dead-letter copy's
    Bytes reportCorrelId; // empty: the dead-letter copy's message id
  };
  const std::vector<Case> cases = {
      {"ids given, both passed", rriDIST_FIELD_MSG_ID | rriDIST_FIELD_CORREL_ID,
       {idsOf(Id("M1"), Id("C1")), idsOf(Id("M2"), Id("C2"))}, YKRO_PASS_MSG_ID | YKRO_PASS_CORREL_ID, Id("M2"),
       Id("C2")},
      {"correlation ids given and passed", rriDIST_FIELD_CORREL_ID, {Id("C1"), Id("C2")}, YKRO_PASS_CORREL_ID, {},
       Id("C2")},
      {"message ids given, correlation id passed", rriDIST_FIELD_MSG_ID, {Id("M1"), Id("M2")},
       YKRO_PASS_MSG_ID | YKRO_PASS_CORREL_ID, Id("M2"), none},
      {"ids given, none passed", rriDIST_FIELD_MSG_ID | rriDIST_FIELD_CORREL_ID,
       {idsOf(Id("M1"), Id("C1")), idsOf(Id("M2"), Id("C2"))}, 0, {}, {}},
      {"no fields, none passed", 0, {}, 0, {}, original},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // A channel of its own for each case: each starts at sequence number 1.
    const std::string channel = "TO.QM1.REPORTS." + std::to_string(i);
    rrxOldChannelDef receiver = AgentDefinition(channel, rrxCT_RECEIVER);
    receiver.Def.MsgRetryCount = 0;
    Define(receiver);
    Send({List(DistHeader(destinations, c.fieldSet, c.fields, 0), Bytes(6, 'c'), YKRO_EXCEPTION | c.passing,
               "REPLY")},
         channel);
    EXPECT_EQ(Drain("A1").size(), 1u);
    const std::vector<Got> dead = Drain("DLQ");
    const std::vector<Got> reports = Drain("REPLY");
    ASSERT_EQ(dead.size(), 1u);
    ASSERT_EQ(reports.size(), 1u);
    const Bytes deadId(dead[0].md.msgId, dead[0].md.msgId + 24);
    const Bytes reportId(reports[0].md.msgId, reports[0].md.msgId + 24);
    const Bytes reportCorrelId(reports[0].md.correlId, reports[0].md.correlId + 24);
    EXPECT_EQ(reports[0].md.feedback, YKRC_UNKNOWN_OBJECT_NAME);
    if (c.reportMsgId.empty()) {
      EXPECT_NE(reportId, deadId);
    } else {
      EXPECT_EQ(reportId, c.reportMsgId);
      EXPECT_EQ(deadId, c.reportMsgId);
    }
    EXPECT_EQ(reportCorrelId, c.reportCorrelId.empty() ? deadId : c.reportCorrelId);
  }
}

// A header whose count runs past the message is not followed: the message
// goes to the dead-letter queue whole with reason 271, and the channel
// takes the next message.
TEST_F(ListReceiveTest, AHeaderRunningPastTheMessageIsDeadLetteredWhole) {
  Bytes header = DistHeader({{"A1", ""}}, 0, {}, 0);
  const uint32_t count = 1000;
  std::memcpy(header.data() + offsetof(rriDistHeader, DestCount), &count, 4);
  const Bytes broken = List(header, Bytes(8, 'b'));
  const Bytes next = List(DistHeader({{"A2", ""}}, 0, {}, 0), Bytes(8, 'n'));
  const std::vector<Bytes> answers = Send({broken, next});
  ASSERT_EQ(answers.size(), 2u);
  std::vector<Got> dead = Drain("DLQ");
  ASSERT_EQ(dead.size(), 1u);
  const auto* dlh = reinterpret_cast<const YKDLH*>(dead[0].data.data());
  EXPECT_EQ(dlh->reason, 271);
  EXPECT_EQ(Bytes(dead[0].data.begin() + sizeof(YKDLH), dead[0].data.end()), broken);
  EXPECT_TRUE(Drain("A1").empty());
  EXPECT_EQ(Drain("A2").size(), 1u);
}

// A list whose data is a list again is not followed either: each of its
// copies would be a list once more, and a few such layers in one small
// message would make millions of messages. It goes to the dead-letter
// queue whole, and no destination, of either list, gets anything.
TEST_F(ListReceiveTest, AListOfListsIsDeadLetteredWholeAndNotExpanded) {
  const Bytes inner = DistHeader({{"A1", ""}, {"A2", ""}}, 0, {}, 0, "YKSTR   ");
  Bytes innerList = inner;
  innerList.insert(innerList.end(), 8, 'i');
  Bytes outer = DistHeader({{"A1", ""}, {"A2", ""}, {"A3", ""}}, 0, {}, 0, "YKHDIST ");
  // The inner list in the queue manager's own code page: nothing of the
  // message is converted on its way.
  std::memcpy(outer.data() + offsetof(rriDistHeader, Ccsid), &ccsid_, 4);
  const Bytes nested = List(outer, innerList);
  const Bytes next = List(DistHeader({{"A3", ""}}, 0, {}, 0), Bytes(8, 'n'));
  const std::vector<Bytes> answers = Send({nested, next});
  ASSERT_EQ(answers.size(), 2u);
  std::vector<Got> dead = Drain("DLQ");
  ASSERT_EQ(dead.size(), 1u);
  const auto* dlh = reinterpret_cast<const YKDLH*>(dead[0].data.data());
  EXPECT_EQ(dlh->reason, 271);
  EXPECT_EQ(Bytes(dead[0].data.begin() + sizeof(YKDLH), dead[0].data.end()), nested);
  EXPECT_TRUE(Drain("A1").empty());
  EXPECT_TRUE(Drain("A2").empty());
  EXPECT_EQ(Drain("A3").size(), 1u);
}

// A destination whose field record carries a feedback no put takes is
// dead-lettered with the put's reason, whether the channel retries it one
// by one first or not; its dead-letter copy carries no feedback, which the
// dead-letter put would refuse in turn. The other destinations get the
// message, and the channel takes the next one.
TEST_F(ListReceiveTest, ADestinationWithAFeedbackNoPutTakesIsDeadLettered) {
  const std::vector<Destination> destinations = {{"A1", ""}, {"A2", ""}, {"A3", ""}};
  const std::vector<Bytes> fields = {FeedbackRecord(Id("M1"), 5), FeedbackRecord(Id("M2"), -1),
                                     FeedbackRecord(Id("M3"), 1000000000)};
  const Bytes data = {'f', 'e', 'e', 'd'};
  const Bytes list = List(DistHeader(destinations, rriDIST_FIELD_MSG_ID | rriDIST_FIELD_FEEDBACK, fields, 0), data);
  const Bytes next = List(DistHeader({{"A1", ""}}, 0, {}, 0), Bytes(4, 'n'));
  for (const char* channel : {"TO.QM1", "TO.QM1.RETRY"}) {
    SCOPED_TRACE(channel);
    const std::vector<Bytes> answers = Send({list, next}, channel);
    ASSERT_EQ(answers.size(), 2u);
    for (const Bytes& answer : answers) EXPECT_EQ(answer[offsetof(rfpTSH, ControlFlags)] & rfpTCF_ERROR, 0);
    const std::vector<Got> delivered = Drain("A1");
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].md.feedback, 5);
    EXPECT_EQ(delivered[1].data, Bytes(4, 'n'));
    EXPECT_TRUE(Drain("A2").empty());
    EXPECT_TRUE(Drain("A3").empty());
    std::vector<std::pair<std::string, int32_t>> reasons;
    for (const Got& got : Drain("DLQ")) {
      ASSERT_EQ(got.data.size(), sizeof(YKDLH) + data.size());
      const auto* dlh = reinterpret_cast<const YKDLH*>(got.data.data());
      reasons.emplace_back(std::string(dlh->destQName, 48), dlh->reason);
      EXPECT_EQ(got.md.feedback, YKFB_NONE);
      EXPECT_EQ(Bytes(got.data.begin() + sizeof(YKDLH), got.data.end()), data);
    }
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons, (std::vector<std::pair<std::string, int32_t>>{{Field48("A2"), YKRC_FEEDBACK_ERROR},
                                                                     {Field48("A3"), YKRC_FEEDBACK_ERROR}}));
  }
}

// A partner's message whose own descriptor no put takes, its dead-letter
// put included, goes to the dead-letter queue whole, with the refusal's
// reason, and the channel takes the next message: a single message as a
// list does.
TEST_F(ListReceiveTest, AMessageWhoseOwnDescriptorNoPutTakesIsDeadLetteredWhole) {
  const std::vector<RefusedDescriptor>& cases = RefusedDescriptors();
  const Bytes list = List(DistHeader({{"A1", ""}}, 0, {}, 0), Bytes(4, 'l'));
  std::vector<Bytes> spoilt;
  for (const auto& c : cases) {
    Bytes single = list;
    auto* xqh = reinterpret_cast<YKXQH*>(single.data());
    std::memcpy(xqh->remoteQName, Field48("A1").data(), 48);
    std::memcpy(xqh->msgDesc.format, "YKSTR   ", 8);
    single.resize(sizeof(YKXQH));
    single.insert(single.end(), {'o', 'n', 'e'});
    c.spoil(reinterpret_cast<YKXQH*>(single.data())->msgDesc);
    spoilt.push_back(single);
  }
  Bytes spoiltList = list;
  reinterpret_cast<YKXQH*>(spoiltList.data())->msgDesc.msgType = 0;
  std::vector<Bytes> sent = spoilt;
  sent.push_back(spoiltList);
  sent.push_back(List(DistHeader({{"A2", ""}}, 0, {}, 0), Bytes(4, 'n')));
  const std::vector<Bytes> answers = Send(sent);
  ASSERT_EQ(answers.size(), sent.size());
  for (const Bytes& answer : answers) EXPECT_EQ(answer[offsetof(rfpTSH, ControlFlags)] & rfpTCF_ERROR, 0);
  EXPECT_TRUE(Drain("A1").empty());
  EXPECT_EQ(Drain("A2").size(), 1u);
  const std::vector<Got> dead = Drain("DLQ");
  ASSERT_EQ(dead.size(), cases.size() + 1);
  for (size_t i = 0; i < dead.size(); ++i) {
    SCOPED_TRACE(i < cases.size() ? cases[i].name : "a list");
    const auto* dlh = reinterpret_cast<const YKDLH*>(dead[i].data.data());
    EXPECT_EQ(dlh->reason, i < cases.size() ? cases[i].reason : YKRC_MSG_TYPE_ERROR);
    EXPECT_EQ(std::string(dlh->format, 8), "YKXMIT  ");
    EXPECT_EQ(Bytes(dead[i].data.begin() + sizeof(YKDLH), dead[i].data.end()),
              i < cases.size() ? spoilt[i] : spoiltList);
  }
}

// A queue manager that takes at most six uncommitted messages in a unit of
// work, three of which a receiving batch keeps for its sync record.
class SmallUnitListReceiveTest : public ListReceiveTest {
 protected:
  SmallUnitListReceiveTest() { maxUncommitted_ = 6; }
};

// A list with more destinations than a unit of work has room for can never
// be put destination by destination, nor dead-lettered so: it goes to the
// dead-letter queue whole, with the limit's reason, and the channel takes
// the next message. A list that just fits is put.
TEST_F(SmallUnitListReceiveTest, AListBeyondTheUncommittedLimitIsDeadLetteredWhole) {
  const std::vector<Destination> three = {{"A1", ""}, {"A2", ""}, {"A1", ""}};
  std::vector<Destination> four = three;
  four.push_back({"A2", ""});
  const Bytes fits = List(DistHeader(three, 0, {}, 0), Bytes(4, 'f'));
  const Bytes beyond = List(DistHeader(four, 0, {}, 0), Bytes(5, 'b'));
  const Bytes next = List(DistHeader({{"A3", ""}}, 0, {}, 0), Bytes(4, 'n'));
  const std::vector<Bytes> answers = Send({fits, beyond, next});
  ASSERT_EQ(answers.size(), 3u);
  for (const Bytes& answer : answers) EXPECT_EQ(answer[offsetof(rfpTSH, ControlFlags)] & rfpTCF_ERROR, 0);
  EXPECT_EQ(Drain("A1").size(), 2u);
  EXPECT_EQ(Drain("A2").size(), 1u);
  const std::vector<Got> third = Drain("A3");
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].data, Bytes(4, 'n'));
  const std::vector<Got> dead = Drain("DLQ");
  ASSERT_EQ(dead.size(), 1u);
  const auto* dlh = reinterpret_cast<const YKDLH*>(dead[0].data.data());
  EXPECT_EQ(dlh->reason, YKRC_SYNCPOINT_LIMIT_REACHED);
  EXPECT_EQ(Bytes(dead[0].data.begin() + sizeof(YKDLH), dead[0].data.end()), beyond);
}

}  // namespace
