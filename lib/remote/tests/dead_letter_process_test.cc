// Messages that cannot be delivered, between two installations: a sender
// channel on QM1 (this process) and a receiver channel on QM2 (a child with
// its own YKHOME). What the receiving side cannot put, and what the sending
// side cannot send, goes to the dead-letter queue of that side behind a
// YKDLH, with the exception report its sender asked for; without a
// dead-letter queue the batch is backed out and nothing is lost. A message
// led by a descriptor extension in another byte order and code page
// arrives in the receiver's, or is dead-lettered when the extension cannot
// be converted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lib/client/transport_binding.h"
#include "lib/remote/conversion.h"
#include "lib/remote/message_put.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "tools/qmgr_setup.h"
#include "yk/ykadmin_reasons.h"
#include "yk/ykapi.h"
#include "yk/ykobjects.h"

namespace {

using namespace yk::mca::testing;
using yk::qmsetup::Name48;
using yk::testing::Child;

constexpr uint32_t kExceptionPassMsgId = YKRO_EXCEPTION | YKRO_PASS_MSG_ID;
constexpr uint32_t kExceptionDiscard = YKRO_EXCEPTION | 0x08000000;
constexpr uint32_t kSenderMaxMessage = 4000;
constexpr int32_t kNotXmitMessage = 271;
constexpr int32_t kMessageTooLong = 2218;

// Writes the messages to `path`: per message its descriptor, its length and
// its data.
bool WriteMessages(const std::string& path, const std::vector<GotMessage>& messages) {
  std::ofstream out(path + ".part", std::ios::binary);
  for (const GotMessage& message : messages) {
    const uint32_t length = static_cast<uint32_t>(message.data.size());
    out.write(reinterpret_cast<const char*>(&message.descriptor), sizeof message.descriptor);
    out.write(reinterpret_cast<const char*>(&length), sizeof length);
    out.write(reinterpret_cast<const char*>(message.data.data()), length);
  }
  out.close();
  return std::rename((path + ".part").c_str(), path.c_str()) == 0;
}

std::vector<GotMessage> ReadMessages(const std::string& path) {
  std::vector<GotMessage> messages;
  std::ifstream in(path, std::ios::binary);
  GotMessage message{MakeDefaultYKMD(), {}};
  uint32_t length = 0;
  while (in.read(reinterpret_cast<char*>(&message.descriptor), sizeof message.descriptor) &&
         in.read(reinterpret_cast<char*>(&length), sizeof length)) {
    message.data.resize(length);
    if (!in.read(reinterpret_cast<char*>(message.data.data()), length)) break;
    messages.push_back(message);
  }
  return messages;
}

// Inhibits the puts (yk::sel::PUT) or the gets (yk::sel::GET) of `queue`,
// or allows them again with `inhibited` 0: 0 or the reason.
int32_t Inhibit(YKHCONN hconn, const char* queue, int32_t selector, int32_t inhibited = 1) {
  YKOD od = MakeDefaultYKOD();
  std::memcpy(od.objectName, Name48(queue).data(), 48);
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0;
  int32_t rc = 0;
  YKOPEN(hconn, &od, YKOO_SET, &hobj, &cc, &rc);
  if (cc != YKCC_OK) return rc;
  YKSET(hconn, hobj, 1, &selector, 1, &inhibited, 0, nullptr, &cc, &rc);
  int32_t closeCc = 0;
  int32_t closeRc = 0;
  YKCLOSE(hconn, &hobj, YKCO_NONE, &closeCc, &closeRc);
  return cc == YKCC_OK ? 0 : rc;
}

// The depth of `queue` and whether its gets are inhibited.
std::pair<int32_t, int32_t> DepthAndGetInhibited(YKHCONN hconn, const char* queue) {
  const std::vector<int32_t> values =
      yk::qmsetup::InquireQueueNumbers(hconn, queue, {yk::sel::CURDEPTH, yk::sel::GET});
  return values.size() == 2 ? std::make_pair(values[0], values[1]) : std::make_pair(-1, -1);
}

// Runs `work` on a thread of its own with its own connection to `qmgr`
// (the channel under test holds the test thread's).
std::thread OnOwnConnection(std::function<void(YKHCONN)> work, const char* qmgr = "QM1") {
  return std::thread([work = std::move(work), qmgr] {
    YKHCONN hconn = -1;
    int32_t cc = 0;
    int32_t rc = 0;
    YKCONN(qmgr, &hconn, &cc, &rc);
    if (cc != YKCC_OK) return;
    work(hconn);
    YKDISC(&hconn, &cc, &rc);
  });
}

// Watches the state of a channel's status entry from its own thread, noting
// whether it was ever PAUSED.
class PausedWatch {
 public:
  PausedWatch(YKHCONN hconn, const std::string& channel) {
    int32_t pool = 0;
    int32_t cc = 0;
    int32_t rc = 0;
    lpiQueryHpool(hconn, &pool, &cc, &rc);
    thread_ = std::thread([this, pool, channel] {
      rrxWorkArea work;
      rrxPrepareWorkArea(&work, -1, "QM2");
      work.Hpool = pool;
      rrxStatusHandle* handle = nullptr;
      while (!stop_) {
        if (handle == nullptr && rrxAccessStatusEntry(Name20(channel).c_str(), &handle, &work) != 0) {
          handle = nullptr;
        }
        if (handle != nullptr && handle->Entry->Status.State == rrxCS_PAUSED) paused_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      rrxReleaseStatusEntry(handle, &work);
      rrxReleaseStatusTable(&work);
    });
  }
  ~PausedWatch() { Stop(); }
  bool Paused() const { return paused_; }
  bool Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return paused_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::thread thread_;
};

// Leaves the dead-letter queue DEAD.B as `how` says: "missing" (named by
// the queue manager but not defined), "full" or "inhibited" (its puts);
// anything else leaves it as it is. 0 or the reason.
int32_t SpoilDeadLetterQueue(YKHCONN hconn, const std::string& how) {
  if (how == "missing") {
    yk::LpiObjectSelector selector{};
    std::memcpy(selector.eyeCatcher, "LOS ", 4);
    selector.version = 1;
    selector.kind = yk::kSelectorKindLocal;
    std::memcpy(selector.name, Name48("DEAD.B").data(), 48);
    int32_t cc = 0;
    int32_t rc = 0;
    lpiSPIDelete(hconn, &selector, 0, &cc, &rc);
    return cc == YKCC_OK ? 0 : rc;
  }
  if (how == "full") {
    if (int32_t rc = yk::qmsetup::LocalQueueAttributes(1).Define(hconn, "DEAD.B")) return rc;
    return PutOne(hconn, "DEAD.B", MakeDefaultYKMD(), {'d'});
  }
  return how == "inhibited" ? Inhibit(hconn, "DEAD.B", yk::sel::PUT) : 0;
}

// The receiving side in installation B: QM2 with the dead-letter queue
// DEAD.B (none when argv[3] is "none"; named but "missing", "full" or put-
// "inhibited" so), the queues TARGET, REPLIES, FULL (full), INHIBITED
// (puts inhibited), SMALL (messages of 100 bytes at most) and the model
// queue MODEL, and the
// receiver channel A.TO.B with message-retry count argv[4] (interval
// 1000 ms), in code page argv[5]. With argv[6] "free-full" the message
// FULL held is got off it once the channel pauses for a message retry. It
// serves one connection, then writes its results to argv[1] and the
// messages of its queues beside it.
YK_CHILD_ROLE(dead_letter_receiver) {
  const std::string results = argv[1];
  YKHCONN hconn = -1;
  if (!SecondInstallation(argv[5], &hconn, std::string(argv[3]) == "none" ? "" : "DEAD.B")) return 2;
  if (SpoilDeadLetterQueue(hconn, argv[3]) != 0) return 3;
  for (const char* queue : {"TARGET", "REPLIES", "INHIBITED"}) {
    if (yk::qmsetup::LocalQueueAttributes().Define(hconn, queue) != 0) return 10;
  }
  if (yk::qmsetup::LocalQueueAttributes().Set(yk::sel::MAXMSGL, 100).Define(hconn, "SMALL") != 0) return 10;
  if (yk::qmsetup::LocalQueueAttributes(1).Define(hconn, "FULL") != 0) return 11;
  if (PutOne(hconn, "FULL", MakeDefaultYKMD(), {'f'}) != 0) return 12;
  if (Inhibit(hconn, "INHIBITED", yk::sel::PUT) != 0) return 13;
  if (DefineModelQueue(hconn, "MODEL") != 0) return 14;
  rrxOldChannelDef receiver = AgentDefinition("A.TO.B", rrxCT_RECEIVER);
  std::memset(receiver.Def.XmitQName, ' ', sizeof receiver.Def.XmitQName);
  receiver.Def.MsgRetryCount = static_cast<uint32_t>(std::stoul(argv[4]));
  receiver.Def.MsgRetryInterval = 1000;
  if (DefineChannel(hconn, "QM2", receiver) != 0) return 4;
  ccxConvParms parms;
  if (!AcceptForResponder(argv[2], &parms)) return 5;

  Results out;
  MessageCapture capture;
  PausedWatch watch(hconn, "A.TO.B");
  std::thread freer;
  if (std::string(argv[6]) == "free-full") {
    freer = OnOwnConnection(
        [&watch](YKHCONN own) {
          if (yk::testing::WaitUntil([&] { return watch.Paused(); }, std::chrono::seconds(120))) {
            DrainQueue(own, "FULL");
          }
        },
        "QM2");
  }
  out["responder"] = ccxResponder(&parms);
  if (freer.joinable()) freer.join();
  rrxChannelSync sync;
  out["sync_last"] = ReadSyncRecord(hconn, "QM2", "", Name20("A.TO.B"), "", &sync) ? sync.LastSeqNumber : -1;
  out["paused"] = watch.Stop() ? 1 : 0;
  for (const ShownMessage& shown : capture.Messages()) {
    out["shown." + std::to_string(shown.code)] = shown.insert1;
    if (shown.code == rrcI_MSGS_PUT_TO_DLQ) out["dlq_shown_insert"] = shown.insert1;
    if (shown.code == rrcE_NO_DLQ_DEFINED) ++out["no_dlq_shown"];
    if (shown.code == rrcE_INVALID_CCSID) out["unknown_ccsid_shown"] = shown.insert1;
  }
  for (const std::string queue : {"TARGET", "REPLIES", "FULL", "DEAD.B"}) {
    if (queue == "DEAD.B" && (std::string(argv[3]) == "none" || std::string(argv[3]) == "missing")) continue;
    if (!WriteMessages(results + "." + queue, DrainQueue(hconn, queue))) return 9;
  }
  return WriteResults(results, out) ? 0 : 9;
}

// A transmission message for `queue` at QM2: its header, then `body`.
std::vector<uint8_t> XmitMessage(const std::string& queue, const YKMD& md, const std::string& body) {
  return TransmissionMessage(queue, "QM2", md, body);
}

YKMD PersistentMd(const char* msgId = "") {
  YKMD md = MakeDefaultYKMD();
  md.persistence = YKPER_PERSISTENT;
  std::memcpy(md.format, "YKSTR   ", 8);
  md.codedCharSetId = 437;
  std::strncpy(reinterpret_cast<char*>(md.msgId), msgId, sizeof md.msgId);
  return md;
}

YKMD XmitMd() {
  YKMD md = PersistentMd();
  std::memcpy(md.format, "YKXMIT  ", 8);
  return md;
}

std::string Text(const char* field, size_t width) { return std::string(field, width); }

// Checks a dead letter field by field; `encoding` and `ccsid` are those
// of the message behind its YKDLH.
void ExpectDeadLetter(const GotMessage& got, int32_t reason, const std::string& queue, const std::string& qmgr,
                      const char* format, const std::string& body, int32_t encoding = YKENC_NATIVE,
                      int32_t ccsid = 437) {
  ASSERT_GE(got.data.size(), sizeof(YKDLH));
  EXPECT_EQ(Text(got.descriptor.format, 8), "YKDEAD  ");
  EXPECT_EQ(got.descriptor.encoding, YKENC_NATIVE);
  // Put with CCSID 0: the queue manager's own (437 in both installations).
  EXPECT_EQ(got.descriptor.codedCharSetId, 437);
  YKDLH dlh;
  std::memcpy(&dlh, got.data.data(), sizeof dlh);
  EXPECT_EQ(Text(dlh.eyeCatcher, 4), "DLH ");
  EXPECT_EQ(dlh.version, 1u);
  EXPECT_EQ(dlh.reason, reason);
  EXPECT_EQ(Text(dlh.destQName, 48), Name48(queue));
  EXPECT_EQ(Text(dlh.destQMgrName, 48), Name48(qmgr));
  EXPECT_EQ(dlh.encoding, encoding);
  EXPECT_EQ(dlh.codedCharSetId, ccsid);
  EXPECT_EQ(Text(dlh.format, 8), format);
  EXPECT_EQ(dlh.putApplType, YKAT_CONNECTED);
  EXPECT_EQ(Text(dlh.putApplName, 28).substr(0, 6), "ykmca_");
  for (const char* stamp : {dlh.putDate, dlh.putTime}) {
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << Text(stamp, 8);
  }
  EXPECT_EQ(std::string(got.data.begin() + sizeof(YKDLH), got.data.end()), body);
}

// Whose dead-letter queues the channel said it used, in the order it said
// so: 1 this side's, 2 the partner's.
std::vector<uint32_t> DeadLetterQueuesShown(const MessageCapture& capture) {
  std::vector<uint32_t> inserts;
  for (const ShownMessage& shown : capture.Messages()) {
    if (shown.code == rrcI_MSGS_PUT_TO_DLQ) inserts.push_back(shown.insert1);
  }
  return inserts;
}

class DeadLetterProcessTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    StartQueueManagerWith(10000, senderDeadLetterQueue_);
  }
  std::string ResultPath(const std::string& name) const { return home() + "/" + name + ".results"; }

  // Starts the receiving side with its dead-letter queue (or "none") and
  // message-retry count, then runs the sender (BATCHSZ 50, MAXMSGL
  // kSenderMaxMessage, CONVERT `convert`) until its transmission queue
  // stays empty for DISCINT.
  uint32_t RunChannel(const std::string& deadLetterQueue, uint32_t retries, uint32_t convert = 0,
                      const std::string& codePage = "437", uint32_t discInterval = 1) {
    std::remove(ResultPath("port").c_str());
    receiving_ = Child::StartRole("dead_letter_receiver", {ResultPath("receiver"), ResultPath("port"),
                                                           deadLetterQueue, std::to_string(retries), codePage,
                                                           receiverAction_});
    EXPECT_TRUE(yk::testing::WaitUntil(
        [&] { return ReadResults(ResultPath("port")).count("port") == 1 || !receiving_.running(); },
        std::chrono::seconds(120)));
    const std::string connection = "127.0.0.1(" + std::to_string(ReadResults(ResultPath("port"))["port"]) + ")";
    rrxOldChannelDef sender = AgentDefinition("A.TO.B", rrxCT_SENDER, connection);
    sender.Def.DiscInterval = discInterval;
    sender.Def.HeartbeatInterval = 0;
    sender.Def.MaxMsgLength = kSenderMaxMessage;
    sender.Def.DataConversion = convert;
    if (adjust_) adjust_(sender.Def);
    Define(sender);
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1, "QM1");
    const uint32_t rc = rriCallerEntry(Name20("A.TO.B").c_str(), &work);
    EXPECT_EQ(receiving_.Wait(std::chrono::seconds(300)), 0);
    return rc;
  }
  // Runs the channel with `retries` message retries, which it uses: the
  // receiver pauses and ends well.
  void RunPausingChannel(uint32_t retries) {
    EXPECT_EQ(RunChannel("DEAD.B", retries), 0u);
    Results results = ReadResults(ResultPath("receiver"));
    EXPECT_EQ(results["responder"], 0);
    EXPECT_EQ(results["paused"], 1);
  }
  void PutXmit(const std::string& queue, const YKMD& md, const std::string& body) {
    ASSERT_EQ(PutOne(hconn_, "XQ", XmitMd(), XmitMessage(queue, md, body)), 0);
  }
  std::vector<GotMessage> Received(const std::string& queue) {
    return ReadMessages(ResultPath("receiver") + "." + queue);
  }

  // The sending side's dead-letter queue.
  std::string senderDeadLetterQueue_ = "DEAD.A";
  Child receiving_;
  // What the receiving side does besides serving the channel ("none" or
  // "free-full", see the role).
  std::string receiverAction_ = "none";
  // Changes the sender's definition before a run.
  std::function<void(rrxChannelDef&)> adjust_;
};

TEST_F(DeadLetterProcessTest, UndeliverableMessagesGoToEachSidesDeadLetterQueueWithTheirReports) {
  YKMD reported = PersistentMd("REPORTED.ONE");
  reported.report = kExceptionPassMsgId;
  std::memcpy(reported.replyToQ, Name48("REPLIES").data(), 48);
  std::memcpy(reported.replyToQMgr, Name48("QM2").data(), 48);
  YKMD discarded = PersistentMd("DISCARDED.TWO");
  discarded.report = kExceptionDiscard;
  std::memcpy(discarded.replyToQ, Name48("REPLIES").data(), 48);
  std::memcpy(discarded.replyToQMgr, Name48("QM2").data(), 48);

  PutXmit("TARGET", PersistentMd(), "delivered");
  PutXmit("NO.SUCH.QUEUE", reported, "unknown queue");
  PutXmit("MODEL", PersistentMd(), "model queue");
  PutXmit("FULL", PersistentMd(), "full queue");
  PutXmit("NO.SUCH.QUEUE", discarded, "report alone");
  PutXmit("TARGET", PersistentMd(), std::string(kSenderMaxMessage + 1, 'L'));
  YKMD plain = PersistentMd();
  std::memcpy(plain.format, "PLAIN   ", 8);
  ASSERT_EQ(PutOne(hconn_, "XQ", plain, {'n', 'o', ' ', 'x', 'q', 'h'}), 0);

  MessageCapture capture;
  EXPECT_EQ(RunChannel("DEAD.B", 0), 0u);
  const std::vector<uint32_t> inserts = DeadLetterQueuesShown(capture);
  // This side's own dead letters, then the partner's (the answer's flag).
  EXPECT_EQ(inserts, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(DrainQueue(hconn_, "XQ").empty());

  // On A: the message too long for the channel and the one without a
  // transmission-queue header.
  const std::vector<GotMessage> deadA = DrainQueue(hconn_, "DEAD.A");
  ASSERT_EQ(deadA.size(), 2u);
  ExpectDeadLetter(deadA[0], kMessageTooLong, "TARGET", "QM2", "YKSTR   ", std::string(kSenderMaxMessage + 1, 'L'));
  ExpectDeadLetter(deadA[1], kNotXmitMessage, "", "", "PLAIN   ", "no xqh");

  Results results = ReadResults(ResultPath("receiver"));
  EXPECT_EQ(results["responder"], 0);
  EXPECT_EQ(results["dlq_shown_insert"], 1);
  const std::vector<GotMessage> target = Received("TARGET");
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(std::string(target[0].data.begin(), target[0].data.end()), "delivered");
  EXPECT_EQ(Received("FULL").size(), 1u);
  const std::vector<GotMessage> deadB = Received("DEAD.B");
  ASSERT_EQ(deadB.size(), 3u);
  ExpectDeadLetter(deadB[0], YKRC_UNKNOWN_OBJECT_NAME, "NO.SUCH.QUEUE", "QM2", "YKSTR   ", "unknown queue");
  EXPECT_EQ(Text(reinterpret_cast<const char*>(deadB[0].descriptor.msgId), 12), "REPORTED.ONE");
  ExpectDeadLetter(deadB[1], YKRC_Q_TYPE_ERROR, "MODEL", "QM2", "YKSTR   ", "model queue");
  ExpectDeadLetter(deadB[2], YKRC_Q_FULL, "FULL", "QM2", "YKSTR   ", "full queue");

  // Reports carry the reason as feedback; the message id only when asked,
  // the correlation id is the reported message's id.
  const std::vector<GotMessage> replies = Received("REPLIES");
  ASSERT_EQ(replies.size(), 2u);
  const struct {
    const char* msgId;
    const char* body;
    bool passesMsgId;
  } expected[] = {{"REPORTED.ONE", "unknown queue", true}, {"DISCARDED.TWO", "report alone", false}};
  for (size_t i = 0; i < replies.size(); ++i) {
    const YKMD& md = replies[i].descriptor;
    SCOPED_TRACE(expected[i].msgId);
    EXPECT_EQ(md.msgType, YKMT_REPORT);
    EXPECT_EQ(md.feedback, YKRC_UNKNOWN_OBJECT_NAME);
    EXPECT_EQ(md.report, 0u);
    EXPECT_EQ(Text(md.format, 8), "YKSTR   ");
    EXPECT_EQ(Text(reinterpret_cast<const char*>(md.correlId), std::strlen(expected[i].msgId)), expected[i].msgId);
    EXPECT_EQ(Text(reinterpret_cast<const char*>(md.msgId), std::strlen(expected[i].msgId)) == expected[i].msgId,
              expected[i].passesMsgId);
    // Without a "with data" option a report carries no data.
    EXPECT_TRUE(replies[i].data.empty());
  }
}

// A transmission message whose own descriptor the partner's queue manager
// refuses for any put, its dead-letter put included, is not sent: it would
// come back in every batch and hold up every message behind it. It goes to
// this side's dead-letter queue whole, with the reason of the refusal, and
// the message behind it is delivered.
TEST_F(DeadLetterProcessTest, AMessageWhoseOwnDescriptorNoPutTakesIsDeadLetteredWholeHere) {
  const std::vector<RefusedDescriptor>& cases = RefusedDescriptors();
  std::vector<std::vector<uint8_t>> spoilt;
  for (const auto& c : cases) {
    YKMD md = PersistentMd();
    c.spoil(md);
    spoilt.push_back(XmitMessage("TARGET", md, c.name));
    ASSERT_EQ(PutOne(hconn_, "XQ", XmitMd(), spoilt.back()), 0) << c.name;
  }
  PutXmit("TARGET", PersistentMd(), "delivered");

  MessageCapture capture;
  EXPECT_EQ(RunChannel("DEAD.B", 0), 0u);
  const std::vector<uint32_t> inserts = DeadLetterQueuesShown(capture);
  // Only this side dead-lettered.
  EXPECT_EQ(inserts, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(DrainQueue(hconn_, "XQ").empty());
  const std::vector<GotMessage> deadA = DrainQueue(hconn_, "DEAD.A");
  ASSERT_EQ(deadA.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ExpectDeadLetter(deadA[i], cases[i].reason, "", "", "YKXMIT  ", std::string(spoilt[i].begin(), spoilt[i].end()));
  }
  const std::vector<GotMessage> target = Received("TARGET");
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(std::string(target[0].data.begin(), target[0].data.end()), "delivered");
  EXPECT_TRUE(Received("DEAD.B").empty());
}

// Messages of every length the channel takes arrive whole, each got at once
// and sent in as many segments as it needs: empty, one that just fills a
// segment, one a byte longer, several segments, the longest the channel
// takes. One a byte longer than that goes to this side's dead-letter queue.
TEST_F(DeadLetterProcessTest, MessagesOfEveryLengthTheChannelTakesArriveWhole) {
  // The TCP transport's transmission size, less the segment's header and
  // the transmission-queue header: the data of a message in one segment.
  constexpr uint32_t kOneSegment = 32768 - 48 - 428;
  constexpr uint32_t kLongest = 3 * 32768 + 1000;
  adjust_ = [](rrxChannelDef& def) { def.MaxMsgLength = kLongest; };
  const uint32_t lengths[] = {0, 1, kOneSegment, kOneSegment + 1, 2 * 32768 + 7, kLongest};
  auto body = [](uint32_t length, uint32_t seed) {
    std::string made(length, '\0');
    for (uint32_t i = 0; i < length; ++i) made[i] = static_cast<char>((i * 31 + seed * 7) % 251);
    return made;
  };
  for (uint32_t i = 0; i < std::size(lengths); ++i) PutXmit("TARGET", PersistentMd(), body(lengths[i], i));
  PutXmit("TARGET", PersistentMd(), body(kLongest + 1, 99));

  MessageCapture capture;
  EXPECT_EQ(RunChannel("DEAD.B", 0), 0u);
  const std::vector<uint32_t> inserts = DeadLetterQueuesShown(capture);
  // Only this side dead-lettered.
  EXPECT_EQ(inserts, (std::vector<uint32_t>{1}));
  EXPECT_EQ(ReadResults(ResultPath("receiver"))["responder"], 0);
  EXPECT_TRUE(DrainQueue(hconn_, "XQ").empty());
  const std::vector<GotMessage> target = Received("TARGET");
  ASSERT_EQ(target.size(), std::size(lengths));
  for (uint32_t i = 0; i < std::size(lengths); ++i) {
    SCOPED_TRACE(lengths[i]);
    EXPECT_TRUE(std::string(target[i].data.begin(), target[i].data.end()) == body(lengths[i], i));
  }
  const std::vector<GotMessage> deadA = DrainQueue(hconn_, "DEAD.A");
  ASSERT_EQ(deadA.size(), 1u);
  ExpectDeadLetter(deadA[0], kMessageTooLong, "TARGET", "QM2", "YKSTR   ", body(kLongest + 1, 99));
  EXPECT_TRUE(Received("DEAD.B").empty());
}

// A channel asks for its dead-letter queue's name once a batch, however
// many of the batch's messages it dead-letters: five messages too long for
// the channel, in one batch of the sender in this process.
TEST_F(DeadLetterProcessTest, ABatchAsksForTheDeadLetterQueueOnce) {
  constexpr uint32_t kDeadLetters = 5;
  for (uint32_t i = 0; i < kDeadLetters; ++i) {
    PutXmit("TARGET", PersistentMd(), std::string(kSenderMaxMessage + 1, 'L'));
  }
  MessageCapture capture;
  const uint64_t before = ForwardedCalls(kForwardedInquiries);
  EXPECT_EQ(RunChannel("DEAD.B", 0), 0u);
  const uint64_t inquiries = ForwardedCalls(kForwardedInquiries) - before;
  EXPECT_EQ(DrainQueue(hconn_, "DEAD.A").size(), kDeadLetters);
  EXPECT_TRUE(DrainQueue(hconn_, "XQ").empty());
  // The one for the batch and those of the session's start.
  EXPECT_LT(inquiries, kDeadLetters);
}

TEST_F(DeadLetterProcessTest, APutRetriedWhilePausedThenDeadLettersWithItsReason) {
  PutXmit("INHIBITED", PersistentMd(), "inhibited queue");
  RunPausingChannel(2);
  const std::vector<GotMessage> deadB = Received("DEAD.B");
  ASSERT_EQ(deadB.size(), 1u);
  ExpectDeadLetter(deadB[0], YKRC_PUT_INHIBITED, "INHIBITED", "QM2", "YKSTR   ", "inhibited queue");
}

// A put that a message retry gets through is done, also when the queue
// manager takes it with a warning (a priority above the queue's highest):
// the message is on its queue, and not on the dead-letter queue as well.
TEST_F(DeadLetterProcessTest, APutARetryGetsThroughWithAWarningIsNotDeadLetteredToo) {
  YKMD md = PersistentMd();
  md.priority = 10;
  PutXmit("FULL", md, "high priority");
  receiverAction_ = "free-full";
  RunPausingChannel(100);
  const std::vector<GotMessage> full = Received("FULL");
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(std::string(full[0].data.begin(), full[0].data.end()), "high priority");
  EXPECT_TRUE(Received("DEAD.B").empty());
  EXPECT_EQ(DepthAndGetInhibited(hconn_, "XQ").first, 0);
}

TEST_F(DeadLetterProcessTest, WithoutADeadLetterQueueTheBatchIsBackedOutAndNothingIsLost) {
  PutXmit("TARGET", PersistentMd(), "first");
  PutXmit("NO.SUCH.QUEUE", PersistentMd(), "second");
  EXPECT_EQ(RunChannel("none", 0), rrcE_ABNORMAL_CHANNEL_END);
  Results results = ReadResults(ResultPath("receiver"));
  EXPECT_EQ(results["no_dlq_shown"], 1);
  EXPECT_TRUE(Received("TARGET").empty());
  // Both wait for the channel's retry, which keeps others from getting them.
  EXPECT_EQ(DepthAndGetInhibited(hconn_, "XQ"), std::make_pair(2, 1));
}

// A dead-letter queue the queue manager names but that cannot take the
// message (not defined, full, its puts inhibited) is as none: the batch
// fails on both sides, its good message too, and waits on the
// transmission queue for the channel's retry. The receiver shows why the
// dead-letter put failed and ends with the target's failure.
struct UnusableDeadLetterQueue {
  const char* how;
  uint32_t shown;
  int32_t shownReason;
  size_t deadLetters;
};

class UnusableDeadLetterQueueTest : public DeadLetterProcessTest,
                                    public ::testing::WithParamInterface<UnusableDeadLetterQueue> {};

TEST_P(UnusableDeadLetterQueueTest, FailsTheBatchAndLosesNothing) {
  const UnusableDeadLetterQueue& c = GetParam();
  PutXmit("TARGET", PersistentMd(), "first");
  PutXmit("NO.SUCH.QUEUE", PersistentMd(), "second");
  EXPECT_EQ(RunChannel(c.how, 0), rrcE_ABNORMAL_CHANNEL_END);
  Results results = ReadResults(ResultPath("receiver"));
  EXPECT_EQ(results["responder"], rrcE_ABNORMAL_CHANNEL_END);
  EXPECT_EQ(results["shown." + std::to_string(c.shown)], c.shownReason);
  EXPECT_EQ(results.count("dlq_shown_insert"), 0u);
  EXPECT_TRUE(Received("TARGET").empty());
  EXPECT_EQ(Received("DEAD.B").size(), c.deadLetters);
  EXPECT_EQ(DepthAndGetInhibited(hconn_, "XQ"), std::make_pair(2, 1));
  EXPECT_TRUE(DrainQueue(hconn_, "DEAD.A").empty());
}

INSTANTIATE_TEST_SUITE_P(DeadLetterQueues, UnusableDeadLetterQueueTest,
                         ::testing::Values(UnusableDeadLetterQueue{"missing", rrcE_YKOPEN_FAILED,
                                                                   YKRC_UNKNOWN_OBJECT_NAME, 0},
                                           UnusableDeadLetterQueue{"full", rrcE_YKPUT_FAILED, YKRC_Q_FULL, 1},
                                           UnusableDeadLetterQueue{"inhibited", rrcE_YKPUT_FAILED,
                                                                   YKRC_PUT_INHIBITED, 0}),
                         [](const ::testing::TestParamInfo<UnusableDeadLetterQueue>& info) {
                           return std::string(info.param.how);
                         });

TEST_F(DeadLetterProcessTest, AMessageLongerThanItsQueueTakesIsDeadLetteredWithTheReason) {
  PutXmit("SMALL", PersistentMd(), std::string(100, 's'));
  PutXmit("SMALL", PersistentMd(), std::string(101, 'l'));
  EXPECT_EQ(RunChannel("DEAD.B", 0), 0u);
  EXPECT_EQ(ReadResults(ResultPath("receiver"))["responder"], 0);
  const std::vector<GotMessage> deadB = Received("DEAD.B");
  ASSERT_EQ(deadB.size(), 1u);
  ExpectDeadLetter(deadB[0], YKRC_MSG_TOO_BIG_FOR_Q, "SMALL", "QM2", "YKSTR   ", std::string(101, 'l'));
  EXPECT_EQ(DepthAndGetInhibited(hconn_, "XQ").first, 0);
}

// The receiving queue manager's SYSTEM.CHANNEL.SYNCQ holds the channels'
// sync records, one message each, found by its message id: what a partner
// sends there, directly or as the exception report of a message it sends
// elsewhere, goes to the dead-letter queue instead (2035), so that it can
// take the place of no record.
TEST_F(DeadLetterProcessTest, NothingAPartnerSendsGoesAmongTheReceiversSyncRecords) {
  constexpr char kSyncQueue[] = "SYSTEM.CHANNEL.SYNCQ";
  constexpr int kForged = 8;
  // One message a batch: the receiver has its record before the others come.
  adjust_ = [](rrxChannelDef& def) { def.BatchSize = 1; };
  PutXmit("TARGET", PersistentMd(), "first");
  for (int n = 1; n <= kForged; ++n) {
    YKMD forged = PersistentMd();
    forged.msgType = YKMT_DATAGRAM;
    forged.msgId[0] = static_cast<uint8_t>(n);
    // The queue manager named, and left blank.
    const std::string qmgr = n % 2 == 0 ? "QM2" : "";
    ASSERT_EQ(PutOne(hconn_, "XQ", XmitMd(), TransmissionMessage(kSyncQueue, qmgr, forged, std::string(500, 'z'))),
              0);
  }
  YKMD reported = PersistentMd();
  reported.report = kExceptionPassMsgId;
  reported.msgId[0] = 1;
  std::memcpy(reported.replyToQ, Name48(kSyncQueue).data(), 48);
  std::memcpy(reported.replyToQMgr, Name48("QM2").data(), 48);
  PutXmit("NO.SUCH.QUEUE", reported, "report to the sync queue");
  PutXmit("TARGET", PersistentMd(), "last");

  EXPECT_EQ(RunChannel("DEAD.B", 0), 0u);
  Results results = ReadResults(ResultPath("receiver"));
  EXPECT_EQ(results["responder"], 0);
  EXPECT_EQ(results["sync_last"], kForged + 3);
  const std::vector<GotMessage> target = Received("TARGET");
  ASSERT_EQ(target.size(), 2u);
  EXPECT_EQ(std::string(target[1].data.begin(), target[1].data.end()), "last");
  const std::vector<GotMessage> deadB = Received("DEAD.B");
  ASSERT_EQ(deadB.size(), kForged + 2u);
  for (int n = 1; n <= kForged; ++n) {
    SCOPED_TRACE(n);
    ExpectDeadLetter(deadB[n - 1], YKRC_NOT_AUTHORIZED, kSyncQueue, n % 2 == 0 ? "QM2" : "", "YKSTR   ",
                     std::string(500, 'z'));
  }
  ExpectDeadLetter(deadB[kForged], YKRC_UNKNOWN_OBJECT_NAME, "NO.SUCH.QUEUE", "QM2", "YKSTR   ",
                   "report to the sync queue");
  const YKDLH* report = reinterpret_cast<const YKDLH*>(deadB[kForged + 1].data.data());
  EXPECT_EQ(report->reason, YKRC_NOT_AUTHORIZED);
  EXPECT_EQ(Text(report->destQName, 48), Name48(kSyncQueue));
  EXPECT_EQ(DepthAndGetInhibited(hconn_, "XQ").first, 0);
}

// Once a message of a batch has failed, the batch is backed out at its
// confirm: its later messages are not put, so none of them spends the
// message retry (each as long as the first) while the sender waits for the
// answer.
TEST_F(DeadLetterProcessTest, WithoutADeadLetterQueueAFailedBatchPutsNoMoreOfItsMessages) {
  constexpr int32_t kMessages = 5;
  for (int32_t i = 0; i < kMessages; ++i) PutXmit("FULL", PersistentMd(), "for a full queue");
  EXPECT_EQ(RunChannel("none", 1), rrcE_ABNORMAL_CHANNEL_END);
  Results results = ReadResults(ResultPath("receiver"));
  EXPECT_EQ(results["no_dlq_shown"], 1) << "the later messages were put and failed too";
  EXPECT_EQ(Received("FULL").size(), 1u) << "the message it held before";
  EXPECT_EQ(DepthAndGetInhibited(hconn_, "XQ"), std::make_pair(kMessages, 1));
}

// A batch whose every message went to this side's dead-letter queue lists
// nothing and sends nothing, yet its dead-letter puts and the gets they
// stand for are committed when the batch ends: at its size, and also when
// the sending loop stops in the middle of one (a stop while the get waits
// for the batch interval to fill the batch).
TEST_F(DeadLetterProcessTest, ABatchOfDeadLettersAloneIsCommittedWhenItEnds) {
  const struct {
    const char* name;
    uint32_t messages;
    uint32_t batchSize;
    bool stopped;
  } cases[] = {{"ended at its size and at the empty queue", 3, 2, false}, {"ended by a stop", 1, 50, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    YKMD plain = PersistentMd();
    std::memcpy(plain.format, "PLAIN   ", 8);
    for (uint32_t i = 0; i < c.messages; ++i) ASSERT_EQ(PutOne(hconn_, "XQ", plain, {'d', 'e', 'a', 'd'}), 0);
    adjust_ = [&c](rrxChannelDef& def) {
      def.BatchSize = c.batchSize;
      def.BatchInterval = c.stopped ? 600000 : 0;
    };
    std::thread stopper;
    if (c.stopped) {
      // The programs' stop once the message is dead-lettered (not yet
      // committed): the stop word, and the transmission queue's gets
      // inhibited, which ends the waiting get.
      stopper = OnOwnConnection([](YKHCONN hconn) {
        yk::testing::WaitUntil([&] { return DepthAndGetInhibited(hconn, "DEAD.A").first == 1; },
                               std::chrono::seconds(120));
        rrxSetTerminate(rrcI_CHANNEL_CLOSED);
        Inhibit(hconn, "XQ", yk::sel::GET);
      });
    }
    RunChannel("DEAD.B", 0);
    if (stopper.joinable()) stopper.join();
    rrxSetTerminate(0);

    const std::vector<GotMessage> dead = DrainQueue(hconn_, "DEAD.A");
    EXPECT_EQ(dead.size(), c.messages);
    for (const GotMessage& got : dead) ExpectDeadLetter(got, kNotXmitMessage, "", "", "PLAIN   ", "dead");
    EXPECT_EQ(DepthAndGetInhibited(hconn_, "XQ").first, 0);
    EXPECT_TRUE(Received("TARGET").empty());
  }
}

TEST_F(DeadLetterProcessTest, ANonPersistentMessageThatCannotBePutIsReportedAndTheChannelGoesOn) {
  // On a fast channel a non-persistent message is outside the batch: its
  // failure is shown and the message lost, and the channel carries on with
  // the next batches.
  YKMD lost = PersistentMd();
  lost.persistence = YKPER_NOT_PERSISTENT;
  PutXmit("NO.SUCH.QUEUE", lost, "lost");
  constexpr int kFollowing = 60;
  for (int i = 0; i < kFollowing; ++i) PutXmit("TARGET", PersistentMd(), "after");
  EXPECT_EQ(RunChannel("none", 0), 0u);
  Results results = ReadResults(ResultPath("receiver"));
  EXPECT_EQ(results["responder"], 0);
  EXPECT_EQ(results["no_dlq_shown"], 1);
  EXPECT_EQ(Received("TARGET").size(), static_cast<size_t>(kFollowing));
  EXPECT_EQ(DepthAndGetInhibited(hconn_, "XQ"), std::make_pair(0, 0));
}

TEST_F(DeadLetterProcessTest, ASenderThatCannotDeadLetterStopsForRetryAndTellsItsInitiator) {
  // This side's dead-letter queue is full, so a message too long for the
  // channel can go nowhere: the batch is backed out and the channel waits
  // for its retry.
  ASSERT_EQ(yk::qmsetup::LocalQueueAttributes(1).Define(hconn_, "DEAD.A"), 0);
  ASSERT_EQ(PutOne(hconn_, "DEAD.A", MakeDefaultYKMD(), {'d'}), 0);
  PutXmit("TARGET", PersistentMd(), std::string(kSenderMaxMessage + 1, 'L'));
  ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Define(hconn_, "INITQ"), 0);
  rrxWorkArea initiator;
  ASSERT_NE(FillInitiatorSlot(hconn_, "QM1", "INITQ", &initiator), nullptr);

  EXPECT_EQ(RunChannel("DEAD.B", 0), rrcE_ABNORMAL_CHANNEL_END);
  rrxReleaseStatusTable(&initiator);
  EXPECT_EQ(DepthAndGetInhibited(hconn_, "XQ"), std::make_pair(1, 1));

  const std::vector<GotMessage> completions = DrainQueue(hconn_, "INITQ");
  ASSERT_EQ(completions.size(), 1u);
  const GotMessage& completion = completions[0];
  EXPECT_EQ(Text(completion.descriptor.format, 8), "YKCHCOM ");
  EXPECT_EQ(completion.descriptor.feedback, 263);
  ASSERT_EQ(completion.data.size(), 852u);
  EXPECT_EQ(std::string(completion.data.begin() + 20, completion.data.begin() + 28), std::string("ZYK9511", 8));
  rrxErrorBlock error;
  std::memcpy(&error, completion.data.data() + 60, sizeof error);
  EXPECT_EQ(error.ReturnCode, rrcE_YKPUT_FAILED);
  EXPECT_EQ(error.Insert1, static_cast<uint32_t>(YKRC_Q_FULL));
}

TEST_F(DeadLetterProcessTest, AMessageTheGetCannotConvertForThePartnerIsDeadLetteredWithAnEvent) {
  // The partner works in code page 850, the message is in 437.
  PutXmit("TARGET", PersistentMd(), "not converted");
  EXPECT_EQ(RunChannel("DEAD.B", 0, 1, "850"), 0u);
  const std::vector<GotMessage> deadA = DrainQueue(hconn_, "DEAD.A");
  ASSERT_EQ(deadA.size(), 1u);
  ExpectDeadLetter(deadA[0], YKRC_NOT_CONVERTED, "TARGET", "QM2", "YKSTR   ", "not converted");
  std::vector<int32_t> reasons;
  for (const GotMessage& got : DrainQueue(hconn_, "SYSTEM.ADMIN.CHANNEL.EVENT")) {
    const ChannelEvent event = ParseChannelEvent(got.data);
    reasons.push_back(event.reason);
    if (event.reason == 2284) {
      EXPECT_EQ(event.integers.at(1072), YKRC_NOT_CONVERTED);
      EXPECT_EQ(event.strings.at(3533), "YKXMIT");
    }
  }
  EXPECT_EQ(reasons, (std::vector<int32_t>{2282, 2284, 2283}));
  EXPECT_TRUE(Received("TARGET").empty());
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A message whose data begins with a descriptor extension in `encoding`
// and `ccsid`.
YKMD ExtensionMd(int32_t encoding, int32_t ccsid) {
  YKMD md = PersistentMd();
  std::memcpy(md.format, "YKHMDE  ", 8);
  md.encoding = encoding;
  md.codedCharSetId = ccsid;
  return md;
}

TEST_F(DeadLetterProcessTest, DescriptorExtensionsArriveInTheReceiversFormOrGoToTheDeadLetterQueue) {
  constexpr int32_t kBigEndian = 273;
  constexpr int32_t kExtensionError = 2248;
  constexpr int32_t kUnknownCcsid = 4242;
  const std::string payload = Ebcdic("PAYLOAD");
  // A big-endian EBCDIC extension, one whose header length is short of
  // the extension, and one in a CCSID nobody knows whose eye-catcher is of
  // neither family; then a plain message.
  PutXmit("TARGET", ExtensionMd(kBigEndian, 500),
          Text(DescriptorExtension(2, rfpBYTE_ORDER_BIG, true, 72, kBigEndian, 500, "YKSTR")) + payload);
  PutXmit("TARGET", ExtensionMd(kBigEndian, 500),
          Text(DescriptorExtension(2, rfpBYTE_ORDER_BIG, true, 16, kBigEndian, 500, "YKSTR")) + payload);
  std::string unknown = Text(DescriptorExtension(2, rfpBYTE_ORDER_BIG, false, 72, kBigEndian, 500, "YKSTR"));
  unknown.replace(0, 4, "XDE ");
  PutXmit("TARGET", ExtensionMd(kBigEndian, kUnknownCcsid), unknown + payload);
  PutXmit("TARGET", PersistentMd(), "next");

  EXPECT_EQ(RunChannel("DEAD.B", 0), 0u);
  EXPECT_EQ(DepthAndGetInhibited(hconn_, "XQ").first, 0);
  Results results = ReadResults(ResultPath("receiver"));
  EXPECT_EQ(results["responder"], 0);
  // The extension's CCSID is shown as the cause; the channel goes on.
  EXPECT_EQ(results["unknown_ccsid_shown"], kUnknownCcsid);

  // The extension arrives little-endian in the receiver's code page, and
  // the descriptor says so; what follows it is left as it came.
  const std::vector<GotMessage> target = Received("TARGET");
  ASSERT_EQ(target.size(), 2u);
  EXPECT_EQ(Text(target[0].descriptor.format, 8), "YKHMDE  ");
  EXPECT_EQ(target[0].descriptor.encoding, YKENC_NATIVE);
  EXPECT_EQ(target[0].descriptor.codedCharSetId, 437);
  EXPECT_EQ(Text(target[0].data),
            Text(DescriptorExtension(2, rfpBYTE_ORDER_LITTLE, false, 72, kBigEndian, 500, "YKSTR")) + payload);
  EXPECT_EQ(Text(target[1].data), "next");

  // Each dead letter is described as its data stands: the short extension
  // was converted before its length was found wrong, the unknown one not.
  const std::vector<GotMessage> deadB = Received("DEAD.B");
  ASSERT_EQ(deadB.size(), 2u);
  ExpectDeadLetter(deadB[0], kExtensionError, "TARGET", "QM2", "YKHMDE  ",
                   Text(DescriptorExtension(2, rfpBYTE_ORDER_LITTLE, false, 16, kBigEndian, 500, "YKSTR")) + payload);
  ExpectDeadLetter(deadB[1], kExtensionError, "TARGET", "QM2", "YKHMDE  ", unknown + payload, kBigEndian,
                   kUnknownCcsid);
}

// Changes the usage of the transmission queue, which the running sender
// holds open, so that the queue manager no longer takes its handle (2041).
// True when the change needed force: the queue was open.
bool ChangeUsageUnderTheSender(YKHCONN hconn) {
  yk::LpiObjectSelector selector{};
  std::memcpy(selector.eyeCatcher, "LOS ", 4);
  selector.version = 1;
  selector.kind = yk::kSelectorKindLocal;
  std::memcpy(selector.name, Name48("XQ").data(), 48);
  const int32_t usage = yk::sel::USAGE;
  const int32_t transmission = 1;
  int32_t error = 0;
  int32_t cc = 0;
  int32_t rc = 0;
  lpiSPISet1(hconn, 0, &selector, 1, &usage, 1, &transmission, 0, nullptr, &error, &cc, &rc);
  if (cc == YKCC_OK || rc != lpiRC_FORCE_NEEDED) return false;
  lpiSPISet1(hconn, 1, &selector, 1, &usage, 1, &transmission, 0, nullptr, &error, &cc, &rc);
  return cc == YKCC_OK;
}

TEST_F(DeadLetterProcessTest, TheSenderOpensItsTransmissionQueueAgainWhenItsHandleIsNoLongerTaken) {
  PutXmit("TARGET", PersistentMd(), "before");
  // Once the first message has left, another connection puts the second
  // and changes the queue under the sender, whose next get finds its
  // handle changed.
  std::atomic<bool> changedWhileOpen{false};
  std::thread changer = OnOwnConnection([&](YKHCONN hconn) {
    yk::testing::WaitUntil([&] { return DepthAndGetInhibited(hconn, "XQ").first == 0; },
                           std::chrono::seconds(120));
    PutOne(hconn, "XQ", XmitMd(), XmitMessage("TARGET", PersistentMd(), "after"));
    changedWhileOpen = ChangeUsageUnderTheSender(hconn);
  });
  EXPECT_EQ(RunChannel("DEAD.B", 0, 0, "437", 5), 0u);
  changer.join();
  EXPECT_TRUE(changedWhileOpen);
  const std::vector<GotMessage> target = Received("TARGET");
  ASSERT_EQ(target.size(), 2u);
  EXPECT_EQ(std::string(target[1].data.begin(), target[1].data.end()), "after");
  EXPECT_EQ(DepthAndGetInhibited(hconn_, "XQ").first, 0);
}

// The sending side's dead-letter queue is its transmission queue.
class TransmissionQueueAsDeadLetterQueueTest : public DeadLetterProcessTest {
 protected:
  void SetUp() override {
    senderDeadLetterQueue_ = "XQ";
    DeadLetterProcessTest::SetUp();
  }
};

TEST_F(TransmissionQueueAsDeadLetterQueueTest, AMessageTheGetCannotConvertStaysAsItWasAndTheChannelStops) {
  // Dead-lettered, the message would be got again behind one more header,
  // batch after batch, until it no longer fit; a MAXMSGL of some hundred
  // headers makes that quick.
  ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Set(yk::sel::MAXMSGL, 20000).Define(hconn_, "XQ"), 0);
  PutXmit("TARGET", PersistentMd(), "not converted");
  MessageCapture capture;
  EXPECT_NE(RunChannel("DEAD.B", 0, 1, "850"), 0u);
  std::vector<std::pair<uint32_t, uint32_t>> shown;
  for (const ShownMessage& message : capture.Messages()) shown.emplace_back(message.code, message.insert1);
  EXPECT_NE(std::find(shown.begin(), shown.end(), std::make_pair(rrcE_YKGET_FAILED, 2119u)), shown.end());
  EXPECT_TRUE(DeadLetterQueuesShown(capture).empty());

  ASSERT_EQ(Inhibit(hconn_, "XQ", yk::sel::GET, 0), 0);
  const std::vector<GotMessage> left = DrainQueue(hconn_, "XQ");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(Text(left[0].descriptor.format, 8), "YKXMIT  ");
  EXPECT_EQ(left[0].data, XmitMessage("TARGET", PersistentMd(), "not converted"));
  EXPECT_TRUE(Received("TARGET").empty());
}

}  // namespace
