// A server-connection channel served by the real listener and responder
// programs: a test peer speaks the wire protocol as a remote client over
// loopback TCP, and the queue manager QM1 runs in its own daemon.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmd/remote/tests/listener_test_support.h"
#include "lib/common/services/control_block.h"
#include "lib/os/process.h"
#include "lib/os/tcp.h"
#include "lib/os/thread.h"
#include "lib/remote/queue_interface_server.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "lib/remote/tests/server_connection_test_support.h"
#include "testing/channel_peer.h"
#include "testing/process_probe.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykobjects.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::Bytes;
using yk::testing::ChannelPeer;
using yk::testing::Child;
using yk::testing::PeerReply;

constexpr char kChannel[] = "SVR.CONN";
constexpr char kBeatChannel[] = "SVR.BEAT";
constexpr uint32_t kChannelMaxMessage = 100000;
constexpr uint16_t kClientCcsid = 850;
constexpr int32_t kOpenOptions = YKOO_INPUT_SHARED | YKOO_OUTPUT | YKOO_INQUIRE | YKOO_SET;

// The status data of the server's close: error type and value.
std::pair<uint32_t, uint32_t> CloseStatus(const Bytes& segment) {
  return {yk::testing::WordAt(segment, 32), yk::testing::WordAt(segment, 36)};
}

// A client in its own process: connects through the port in argv[1],
// opens Q1, puts one message under syncpoint and writes "ready" to argv[2];
// then either closes the channel cleanly (argv[3] "close") or waits to be
// killed.
YK_CHILD_ROLE(client_in_unit_of_work) {
  ChannelPeer peer(kClientCcsid);
  if (!StartClient(&peer, static_cast<uint16_t>(std::stoi(argv[1])), kChannel)) return 2;
  std::optional<PeerReply> open =
      peer.Call(peer.Request(rfpTST_YKOPEN, yk::testing::OpenBody(QueueDescriptor("Q1"), YKOO_OUTPUT)));
  if (!open || open->completion != YKCC_OK) return 3;
  const Bytes data = {'u', 'o', 'w'};
  std::optional<PeerReply> put = peer.Call(peer.Request(
      rfpTST_YKPUT, yk::testing::PutBody(MakeDefaultYKMD(), PutOptions(YKPMO_SYNCPOINT), data), 0, open->hobj));
  if (!put || put->completion != YKCC_OK) return 4;
  if (!WriteResults(argv[2], {{"ready", 1}})) return 5;
  if (std::string(argv[3]) == "close") return peer.SendClose() ? 0 : 6;
  std::this_thread::sleep_for(std::chrono::minutes(5));
  return 7;
}

class ServerConnectionTest : public ServerConnectionFixture {
 protected:
  void SetUp() override {
    ServerConnectionFixture::SetUp();
    StartQueueManagerWith(10000);
    ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Define(hconn_, "Q1"), 0);
    rrxOldChannelDef server = AgentDefinition(kChannel, rrxCT_SERVER_CONNECTION);
    server.Def.MaxMsgLength = kChannelMaxMessage;
    server.Def.HeartbeatInterval = 0;
    Define(server);
    Define(AgentDefinition(kBeatChannel, rrxCT_SERVER_CONNECTION));
    SetHeartbeat(kBeatChannel, 2);
    StartListener();
  }

  // A connected client of `channel`.
  void Start(ChannelPeer* peer, const std::string& channel = kChannel) {
    ASSERT_TRUE(StartClient(peer, port_, channel));
  }

  // Two clients of the channel served at once, then closed.
  void ServeTwoClients() {
    ChannelPeer one;
    ChannelPeer other;
    Start(&one);
    Start(&other);
    EXPECT_TRUE(one.SendClose() && other.SendClose());
    EXPECT_TRUE(RespondersEnded());
  }

  // Puts `data` on Q1 through the test's own connection, outside syncpoint.
  void PutDirect(const Bytes& data) {
    YKOD od = QueueDescriptor("Q1");
    YKMD md = MakeDefaultYKMD();
    YKPMO pmo = PutOptions(YKPMO_NO_SYNCPOINT);
    int32_t cc = 0;
    int32_t rc = 0;
    YKPUT1(hconn_, &od, &md, &pmo, static_cast<int32_t>(data.size()), data.data(), &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
  }

  // The messages on Q1, got (and so removed) through the test's connection.
  std::vector<Bytes> DrainDirect() {
    YKOD od = QueueDescriptor("Q1");
    YKHOBJ hobj = YKHO_NONE;
    int32_t cc = 0;
    int32_t rc = 0;
    YKOPEN(hconn_, &od, YKOO_INPUT_SHARED, &hobj, &cc, &rc);
    std::vector<Bytes> messages;
    if (cc != YKCC_OK) return messages;
    for (;;) {
      Bytes buffer(20000);
      YKMD md = MakeDefaultYKMD();
      YKGMO gmo = GetOptions(YKGMO_NO_SYNCPOINT);
      int32_t length = 0;
      YKGET(hconn_, hobj, &md, &gmo, static_cast<int32_t>(buffer.size()), buffer.data(), &length, &cc, &rc);
      if (cc != YKCC_OK) break;
      buffer.resize(static_cast<size_t>(length));
      messages.push_back(buffer);
    }
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
    return messages;
  }

  // The queue manager's own CCSID, through the test's connection.
  int32_t QueueManagerCcsid() {
    YKOD od = MakeDefaultYKOD();
    od.objectType = YKOT_Q_MGR;
    YKHOBJ hobj = YKHO_NONE;
    int32_t cc = 0;
    int32_t rc = 0;
    YKOPEN(hconn_, &od, YKOO_INQUIRE, &hobj, &cc, &rc);
    const int32_t selector = yk::sel::CCSID;
    int32_t ccsid = 0;
    YKINQ(hconn_, hobj, 1, &selector, 1, &ccsid, 0, nullptr, &cc, &rc);
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
    return ccsid;
  }

  // Waits until no responder of this installation runs any more.
  static bool RespondersEnded() {
    return yk::testing::WaitUntil([] { return yk::remote::testing::ChannelProcesses().empty(); },
                                  std::chrono::seconds(60));
  }

};

// Every verb answered with its type + 16 and its reply length, in one
// session, closed by the client.
TEST_F(ServerConnectionTest, EveryVerbIsAnsweredWithItsReplyTypeAndLength) {
  // The client's CCSID is not the queue manager's: its requests are
  // converted, and the inquire below shows whose CCSID it answers.
  ASSERT_NE(QueueManagerCcsid(), kClientCcsid);
  ChannelPeer peer(kClientCcsid);
  ASSERT_TRUE(peer.Connect(port_));
  ASSERT_TRUE(peer.NegotiateClient(kChannel));
  ASSERT_TRUE(peer.SendUserId("fred", "secret"));
  int32_t hobj = 0;
  int32_t qmgr = 0;
  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  struct Step {
    const char* name;
    std::function<Bytes()> request;
    uint8_t replyType;
    uint32_t replyLength;
    std::function<void(const PeerReply&)> check;
  };
  const uint32_t kMd = sizeof(YKMD);
  const std::vector<Step> steps = {
      {"connect", [&] { return peer.Request(rfpTST_YKCONN, yk::testing::ConnectBody("QM1")); }, 145, 44, nullptr},
      {"open",
       [&] { return peer.Request(rfpTST_YKOPEN, yk::testing::OpenBody(QueueDescriptor("Q1"), kOpenOptions)); }, 147,
       48 + sizeof(YKOD), [&](const PeerReply& reply) { hobj = reply.hobj; }},
      {"put",
       [&] {
         return peer.Request(rfpTST_YKPUT, yk::testing::PutBody(MakeDefaultYKMD(), PutOptions(YKPMO_SYNCPOINT), hello),
                             0, hobj);
       },
       150, 48 + kMd + sizeof(YKPMO), nullptr},
      {"get",
       [&] {
         return peer.Request(rfpTST_YKGET,
                             yk::testing::GetBody(MakeDefaultYKMD(), GetOptions(YKGMO_SYNCPOINT), 100), 100, hobj);
       },
       149, 48 + kMd + sizeof(YKGMO) + 5, [&](const PeerReply& reply) { EXPECT_EQ(ReplyData(reply), hello); }},
      {"open the queue manager",
       [&] {
         YKOD od = MakeDefaultYKOD();
         od.objectType = YKOT_Q_MGR;
         return peer.Request(rfpTST_YKOPEN, yk::testing::OpenBody(od, YKOO_INQUIRE));
       },
       147, 48 + sizeof(YKOD), [&](const PeerReply& reply) { qmgr = reply.hobj; }},
      // The client sees its own CCSID and the channel's message length, and
      // the name the queue manager gives.
      {"inquire",
       [&] {
         return peer.Request(
             rfpTST_YKINQ,
             yk::testing::AttributesBody({yk::sel::CCSID, yk::sel::QMNAME, yk::sel::MAXMSGL}, {0, 0}, "", 48), 48,
             qmgr);
       },
       153, 56 + 12 + 8 + 48,
       [&](const PeerReply& reply) {
         EXPECT_EQ(yk::testing::WordAt(reply.bytes, 68), kClientCcsid);
         EXPECT_EQ(yk::testing::WordAt(reply.bytes, 72), kChannelMaxMessage);
         EXPECT_EQ(std::string(reply.bytes.begin() + 76, reply.bytes.end()), yk::testing::Field48("QM1"));
       }},
      {"set", [&] { return peer.Request(rfpTST_YKSET, yk::testing::AttributesBody({yk::sel::PUT}, {0}, "", 0), 0, hobj); },
       152, 44, nullptr},
      {"commit", [&] { return peer.Request(rfpTST_YKCMIT, {}); }, 154, 44, nullptr},
      {"back out", [&] { return peer.Request(rfpTST_YKBACK, {}); }, 155, 44, nullptr},
      {"close", [&] { return peer.Request(rfpTST_YKCLOSE, yk::testing::CloseBody(YKCO_NONE), 0, hobj); }, 148, 44,
       nullptr},
      {"disconnect", [&] { return peer.Request(rfpTST_YKDISC, {}); }, 146, 44, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::optional<PeerReply> reply = peer.Call(step.request());
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type, step.replyType);
    EXPECT_EQ(reply->completion, YKCC_OK) << reply->reason;
    EXPECT_EQ(reply->requestLength, step.replyLength);
    EXPECT_EQ(reply->bytes.size(), step.replyLength);
    if (step.check) step.check(*reply);
  }
  ASSERT_TRUE(peer.SendClose());
  EXPECT_FALSE(peer.Receive().has_value());
  // The got message was committed away.
  EXPECT_TRUE(DrainDirect().empty());
}

// A put longer than a segment arrives in three segments and is answered
// once; a get of it comes back in as many segments, joined to the same
// bytes.
TEST_F(ServerConnectionTest, ALongPutIsJoinedAndALongGetIsCut) {
  EXPECT_EQ(yk::mca::ReassemblyBufferSize(10500), 12288u);
  ChannelPeer peer(kClientCcsid);
  Start(&peer);
  std::optional<PeerReply> open =
      peer.Call(peer.Request(rfpTST_YKOPEN, yk::testing::OpenBody(QueueDescriptor("Q1"), kOpenOptions)));
  ASSERT_TRUE(open && open->completion == YKCC_OK);
  Bytes data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const Bytes put = peer.Request(
      rfpTST_YKPUT, yk::testing::PutBody(MakeDefaultYKMD(), PutOptions(YKPMO_NO_SYNCPOINT), data), 0, open->hobj);
  ASSERT_EQ(put.size(), 10500u);
  std::optional<PeerReply> reply = peer.Call(put);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->completion, YKCC_OK) << reply->reason;
  EXPECT_EQ(reply->segments, 1u);
  EXPECT_EQ(reply->requestLength, 48 + sizeof(YKMD) + sizeof(YKPMO));

  std::optional<PeerReply> got = peer.Call(peer.Request(
      rfpTST_YKGET, yk::testing::GetBody(MakeDefaultYKMD(), GetOptions(YKGMO_NO_SYNCPOINT), 10000), 10000,
      open->hobj));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->completion, YKCC_OK) << got->reason;
  EXPECT_EQ(got->segments, 3u);
  EXPECT_EQ(ReplyData(*got), data);
  ASSERT_TRUE(peer.SendClose());
}

// Requests the server answers with a reason, without calling the verb.
TEST_F(ServerConnectionTest, RecordAndConnectChecksAnswerWithTheirReasons) {
  ChannelPeer peer(kClientCcsid);
  ASSERT_TRUE(peer.Connect(port_));
  ASSERT_TRUE(peer.NegotiateClient(kChannel));
  YKMD v2 = MakeDefaultYKMD();
  v2.version = 2;
  Bytes v2Get;
  yk::testing::Append(&v2Get, v2);
  v2Get.resize(v2Get.size() + 40, 0);  // the fields a version-2 descriptor adds
  yk::testing::Append(&v2Get, GetOptions(YKGMO_NO_SYNCPOINT));
  yk::testing::AppendWord(&v2Get, 100);
  struct Case {
    const char* name;
    uint8_t type;
    Bytes body;
    int32_t reason;
    uint32_t replyLength;
  };
  const std::vector<Case> cases = {
      {"another queue manager", rfpTST_YKCONN, yk::testing::ConnectBody("QM9"), YKRC_Q_MGR_NAME_ERROR, 44},
      {"option word", rfpTST_YKCONN, yk::testing::ConnectBody("QM1", 0x02, 7), YKRC_OPTIONS_ERROR, 44},
      {"version-2 descriptor not asked for", rfpTST_YKGET, v2Get, YKRC_MD_ERROR, 492},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Verbs other than the connect are served only once it succeeded.
    if (c.type != rfpTST_YKCONN) {
      std::optional<PeerReply> connect = peer.Call(peer.Request(rfpTST_YKCONN, yk::testing::ConnectBody("QM1")));
      ASSERT_TRUE(connect && connect->completion == YKCC_OK);
    }
    std::optional<PeerReply> reply = peer.Call(peer.Request(c.type, c.body, 100));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type, c.type + rfpTST_REPLY_OFFSET);
    EXPECT_EQ(reply->completion, YKCC_FAILED);
    EXPECT_EQ(reply->reason, c.reason);
    EXPECT_EQ(reply->requestLength, c.replyLength);
    EXPECT_EQ(reply->bytes.size(), c.replyLength);
  }
  ASSERT_TRUE(peer.SendClose());
}

// Lengths from the client that would take the server past the request end
// the session with a protocol error; a get buffer beyond the room offered
// only truncates.
TEST_F(ServerConnectionTest, LengthsBeyondTheRequestEndTheSessionAndBufferLengthsAreCapped) {
  struct Ending {
    const char* name;
    std::function<Bytes(ChannelPeer&)> request;
    uint32_t errorType;
    uint32_t value;
  };
  const std::vector<Ending> endings = {
      {"announced total",
       [](ChannelPeer& peer) {
         Bytes request = peer.Request(rfpTST_YKPUT, Bytes(64, 0));
         request[offsetof(rfpTSH, ControlFlags)] = rfpTCF_FIRST;
         const uint32_t huge = 0x7FFFFFF0;
         std::memcpy(request.data() + offsetof(rfpQueueInterfaceHeader, RequestLength), &huge, 4);
         return request;
       },
       rfpERR_PROTOCOL_LENGTH_ERROR, 0x7FFFFFF0},
      {"put data length",
       [](ChannelPeer& peer) {
         Bytes body = yk::testing::PutBody(MakeDefaultYKMD(), PutOptions(YKPMO_NO_SYNCPOINT), Bytes(10, 'x'));
         const uint32_t claimed = 1000;
         std::memcpy(body.data() + sizeof(YKMD) + sizeof(YKPMO), &claimed, 4);
         return peer.Request(rfpTST_YKPUT, body);
       },
       rfpERR_PROTOCOL_INVALID_DATA, 1000},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    ChannelPeer peer(kClientCcsid);
    Start(&peer);
    const Bytes request = ending.request(peer);
    ASSERT_TRUE(peer.Send(request));
    std::optional<Bytes> close = peer.Receive();
    ASSERT_TRUE(close.has_value());
    EXPECT_EQ((*close)[offsetof(rfpTSH, SegmentType)], rfpTST_STATUS_DATA);
    EXPECT_EQ((*close)[offsetof(rfpTSH, ControlFlags)], rfpTCF_CLOSE_CHANNEL | rfpTCF_ERROR);
    EXPECT_EQ(CloseStatus(*close), std::make_pair(ending.errorType, ending.value));
    EXPECT_FALSE(peer.Receive().has_value());
  }

  PutDirect(Bytes(1000, 'm'));
  ChannelPeer peer(kClientCcsid);
  Start(&peer);
  std::optional<PeerReply> open =
      peer.Call(peer.Request(rfpTST_YKOPEN, yk::testing::OpenBody(QueueDescriptor("Q1"), kOpenOptions)));
  ASSERT_TRUE(open && open->completion == YKCC_OK);
  // 100 bytes of room, a buffer length of 100000.
  std::optional<PeerReply> got = peer.Call(peer.Request(
      rfpTST_YKGET, yk::testing::GetBody(MakeDefaultYKMD(), GetOptions(YKGMO_NO_SYNCPOINT), 100000), 100,
      open->hobj));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->completion, YKCC_WARNING);
  EXPECT_EQ(got->reason, YKRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(yk::testing::WordAt(got->bytes, sizeof(rfpQueueInterfaceHeader) + sizeof(YKMD) + sizeof(YKGMO)), 1000u);
  EXPECT_EQ(ReplyData(*got), Bytes(100, 'm'));
  // The session goes on, and the message stays.
  std::optional<PeerReply> commit = peer.Call(peer.Request(rfpTST_YKCMIT, {}));
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(commit->completion, YKCC_OK);
  ASSERT_TRUE(peer.SendClose());
  EXPECT_EQ(DrainDirect().size(), 1u);
}

// A get that waits 5 seconds on a channel with a 2-second heartbeat
// interval sends two heartbeats before it answers that no message came.
TEST_F(ServerConnectionTest, AWaitingGetSendsHeartbeatsBetweenSlices) {
  ChannelPeer peer(kClientCcsid);
  Start(&peer, kBeatChannel);
  std::optional<PeerReply> open =
      peer.Call(peer.Request(rfpTST_YKOPEN, yk::testing::OpenBody(QueueDescriptor("Q1"), kOpenOptions)));
  ASSERT_TRUE(open && open->completion == YKCC_OK);
  std::optional<PeerReply> got = peer.Call(peer.Request(
      rfpTST_YKGET, yk::testing::GetBody(MakeDefaultYKMD(), GetOptions(YKGMO_WAIT | YKGMO_NO_SYNCPOINT, 5000), 100),
      100, open->hobj));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->completion, YKCC_FAILED);
  EXPECT_EQ(got->reason, YKRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(got->heartbeats, 2u);
  // The client's own wait interval comes back in its get options.
  YKGMO gmo;
  std::memcpy(&gmo, got->bytes.data() + sizeof(rfpQueueInterfaceHeader) + sizeof(YKMD), sizeof gmo);
  EXPECT_EQ(gmo.waitInterval, 5000);
  ASSERT_TRUE(peer.SendClose());
}

// A clean close commits the client's unit of work; a client killed inside
// one leaves nothing behind.
TEST_F(ServerConnectionTest, ACleanCloseCommitsAndAKilledClientLeavesNothing) {
  for (const std::string ending : {"close", "kill"}) {
    SCOPED_TRACE(ending);
    const std::string results = home() + "/" + ending + ".results";
    Child client = Child::StartRole("client_in_unit_of_work", {std::to_string(port_), results, ending});
    ASSERT_TRUE(yk::testing::WaitUntil([&] { return ReadResults(results).count("ready") == 1 || !client.running(); },
                                       std::chrono::seconds(120)));
    ASSERT_EQ(ReadResults(results).count("ready"), 1u);
    if (ending == "kill") {
      client.Kill(9);
    } else {
      EXPECT_EQ(client.Wait(), 0);
    }
    ASSERT_TRUE(RespondersEnded());
    EXPECT_EQ(DrainDirect().size(), ending == "close" ? 1u : 0u);
  }
}

// A stop of the channel (mode 0) reaches the agent while it waits for an
// idle client's next request: the responder ends, and the client's
// connection with it.
TEST_F(ServerConnectionTest, AStopEndsTheAgentWhileItWaitsForTheClient) {
  ChannelPeer peer;
  Start(&peer);
  ASSERT_EQ(yk::remote::testing::ChannelProcesses().size(), 1u);
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  EXPECT_EQ(rrxStopChannel(Name20(kChannel).c_str(), rrxSTOP_CHANNEL, 0, 0, &work), 0u);
  EXPECT_TRUE(RespondersEnded());
  // What the agent sent last, if anything, ends the conversation.
  for (std::optional<Bytes> segment = peer.Receive(); segment.has_value(); segment = peer.Receive()) {
    EXPECT_NE((*segment)[offsetof(rfpTSH, ControlFlags)] & rfpTCF_CLOSE_CHANNEL, 0);
  }
}

// A server-connection channel has a status entry for each client it
// serves. A stop reaches every one of them, keeps new clients out until the
// channel is started again, and a start lets them in again.
TEST_F(ServerConnectionTest, AStopEndsEveryClientOfTheChannelAndAStartLetsNewOnesIn) {
  for (const int32_t mode : {rrxSTOP_CHANNEL, rrxFORCE_CHANNEL}) {
    SCOPED_TRACE(mode);
    ChannelPeer first;
    ChannelPeer second;
    Start(&first);
    Start(&second);
    ASSERT_EQ(yk::remote::testing::ChannelProcesses().size(), 2u);
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QM1");
    EXPECT_EQ(rrxStopChannel(Name20(kChannel).c_str(), mode, 0, 0, &work), 0u);
    EXPECT_TRUE(RespondersEnded());
    ChannelPeer refused;
    EXPECT_FALSE(StartClient(&refused, port_, kChannel));

    rrxPrepareWorkArea(&work, hconn_, "QM1");
    ASSERT_EQ(rrxStartChannel(Name20(kChannel).c_str(), 1, &work), 0u);
    ServeTwoClients();
  }
}

// The channel is in use while any client is served, also when an earlier
// client's entry comes first in the table: its delete is refused and the
// definition stays; once the last client has gone it is deleted.
TEST_F(ServerConnectionTest, ADeleteIsRefusedWhileAnyClientOfTheChannelIsServed) {
  ChannelPeer gone;
  ChannelPeer staying;
  Start(&gone);
  Start(&staying);
  ASSERT_TRUE(gone.SendClose());
  ASSERT_TRUE(yk::testing::WaitUntil([] { return yk::remote::testing::ChannelProcesses().size() == 1; },
                                     std::chrono::seconds(60)));
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  EXPECT_EQ(rrxDeleteChannel(nullptr, Name20(kChannel).c_str(), &work), rrcE_CHANNEL_IN_USE);
  std::optional<PeerReply> served =
      staying.Call(staying.Request(rfpTST_YKOPEN, yk::testing::OpenBody(QueueDescriptor("Q1"), YKOO_OUTPUT)));
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->completion, YKCC_OK);

  ASSERT_TRUE(staying.SendClose());
  ASSERT_TRUE(RespondersEnded());
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  EXPECT_EQ(rrxDeleteChannel(nullptr, Name20(kChannel).c_str(), &work), 0u);
  ChannelPeer late;
  EXPECT_FALSE(StartClient(&late, port_, kChannel));
}

// A delete leaves none of the channel's entries stopped: a channel defined
// again under the name serves its clients, however many the stop before
// the delete ended.
TEST_F(ServerConnectionTest, AChannelDefinedAgainAfterAStopAndADeleteServesItsClients) {
  ChannelPeer first;
  ChannelPeer second;
  Start(&first);
  Start(&second);
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  EXPECT_EQ(rrxStopChannel(Name20(kChannel).c_str(), rrxSTOP_CHANNEL, 0, 0, &work), 0u);
  ASSERT_TRUE(RespondersEnded());
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  ASSERT_EQ(rrxDeleteChannel(nullptr, Name20(kChannel).c_str(), &work), 0u);

  Define(AgentDefinition(kChannel, rrxCT_SERVER_CONNECTION));
  ServeTwoClients();
}

// The listener hands a connection whose first segment is whole to a
// responder that holds it under the number its command line names, and
// keeps no copy. Once the listener ended, its port is free while the
// responder runs; the partner's end ends the responder.
TEST_F(ServerConnectionTest, TheListenerHandsTheConnectionToAResponderAndKeepsNoCopy) {
  const size_t listener_descriptors = yk::remote::testing::Descriptors(listener_.pid()).size();
  ChannelPeer peer;
  Start(&peer);
  const std::set<int32_t> responders = yk::remote::testing::ChannelProcesses();
  ASSERT_EQ(responders.size(), 1u);
  const int32_t responder = *responders.begin();
  EXPECT_TRUE(yk::testing::WaitUntil(
      [&] { return yk::remote::testing::Descriptors(listener_.pid()).size() == listener_descriptors; }));

  const std::vector<std::string> words = yk::testing::CommandLine(responder);
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[1], "-m");
  EXPECT_EQ(words[2], "QM1");
  EXPECT_EQ(words[3], "-x");
  const int handed = std::stoi(words[4]);
  bool holds_socket = false;
  for (const auto& [fd, target] : yk::remote::testing::Descriptors(responder)) {
    if (fd == handed) holds_socket = target.starts_with("socket:");
  }
  EXPECT_TRUE(holds_socket);

  CSCtrl->ListenerStop = 1;
  EXPECT_EQ(listener_.Wait(), 0);
  CSCtrl->ListenerStop = 0;
  EXPECT_TRUE(yk::os::IsAlive(yk::os::ProcessFromPid(responder)));
  EXPECT_TRUE(yk::remote::testing::PortBinds(port_));

  peer.Close();
  EXPECT_TRUE(RespondersEnded());
}

// Connections that sent only part of their first segment (part of its
// header, or a header without the rest) take no place under MAXCHANNELS:
// with more of them held than the cap allows channels, a client's channel
// still starts. The listener closes them once their time is up, and no
// responder ever runs for one.
TEST_F(ServerConnectionTest, PartialFirstSegmentsTakeNoChannelPlaceAndAreClosedInTheEnd) {
  constexpr int kMaxChannels = 2;
  // Read by the listener at its first hand-over.
  std::ofstream(home() + "/data/qm.ini") << "CHANNELS:\n  MAXCHANNELS=" << kMaxChannels << "\n";
  std::atomic<bool> watching{true};
  std::atomic<size_t> most_running{0};
  yk::os::Thread watcher = yk::os::Thread::Start([&] {
    while (watching) {
      most_running = std::max(most_running.load(), yk::remote::testing::ChannelProcesses().size());
      yk::os::SleepMilliseconds(2);
    }
  });

  const std::vector<uint8_t> first = yk::remote::testing::FirstSegment(200);
  std::vector<yk::os::UniqueDescriptor> partial;
  for (int i = 0; i < 3 * kMaxChannels; ++i) {
    partial.push_back(yk::remote::testing::Connect(port_));
    ASSERT_EQ(yk::os::TcpSend(partial.back().get(), first.data(), i % 2 == 0 ? 10 : 100), 0);
  }
  ChannelPeer peer;
  Start(&peer);
  EXPECT_EQ(yk::remote::testing::ChannelProcesses().size(), 1u);

  for (const yk::os::UniqueDescriptor& client : partial) {
    EXPECT_TRUE(yk::remote::testing::EndedWithoutAWord(client, 120000));
  }
  watching = false;
  watcher.Join();
  EXPECT_EQ(most_running.load(), 1u);
  peer.SendClose();
  EXPECT_TRUE(RespondersEnded());
}

}  // namespace
