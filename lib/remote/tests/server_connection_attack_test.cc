// The server-connection channel attacked by its clients, through the real
// listener, responders and daemon: requests out of order, handles forged,
// stale or of another client, one client's hunger for handles, uncommitted
// messages, buffers and sessions, clients that vanish in the middle of a
// unit of work or a waiting get, and a seeded mutation loop of valid
// requests of every verb. Each must leave the daemon, the listener and
// every other client as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cmd/remote/tests/listener_test_support.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "lib/remote/tests/server_connection_test_support.h"
#include "testing/channel_peer.h"
#include "lib/os/thread.h"
#include "lib/remote/queue_interface_server.h"
#include "testing/process_probe.h"
#include "tools/qmgr_setup.h"
#include "yk/ykapi.h"
#include "yk/ykobjects.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::Bytes;
using yk::testing::ChannelPeer;
using yk::testing::Footprint;
using yk::testing::FootprintOf;
using yk::testing::NumberSetting;
using yk::testing::Child;
using yk::testing::PeerReply;

constexpr char kPlain[] = "SVR.PLAIN";  // no heartbeat
constexpr char kBeat[] = "SVR.BEAT";    // a heartbeat every second
// Set as MaxMsgLength on both channels. The test of handles and units of work builds requests of
// exactly this plus rriSERVER_RECORD_ROOM and of one byte more, and the mutation loop uses it as a
// boundary value, so a change here moves all of them together.
constexpr uint32_t kChannelMaxMessage = 100000;
constexpr uint16_t kClientCcsid = 850;
// The verb's own body begins at this offset of a request or reply. For a set or inquire the body
// opens with three count words, so the selectors start at kHeader + 12, and with one selector the
// first integer lies at kHeader + 16.
constexpr uint32_t kHeader = sizeof(rfpQueueInterfaceHeader);

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

class ServerConnectionAttackTest : public ServerConnectionFixture {
 protected:
  // The listener starts last, once the queues and both channel definitions exist, so the first
  // client finds them. WELL is kept for the clients that must go on undisturbed; the mutation
  // loop's own list of object names leaves it out.
  void SetUp() override {
    ServerConnectionFixture::SetUp();
    StartQueueManagerWith(kMaxUncommitted);
    for (const char* queue : {"Q1", "Q2", "WELL"}) {
      ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Define(hconn_, queue), 0);
    }
    rrxOldChannelDef plain = AgentDefinition(kPlain, rrxCT_SERVER_CONNECTION);
    plain.Def.MaxMsgLength = kChannelMaxMessage;
    plain.Def.HeartbeatInterval = 0;
    Define(plain);
    rrxOldChannelDef beat = AgentDefinition(kBeat, rrxCT_SERVER_CONNECTION);
    beat.Def.MaxMsgLength = kChannelMaxMessage;
    Define(beat);
    SetHeartbeat(kBeat, 1);
    StartListener();
  }

  // Negotiates, sends the user id and, with `connect`, connects to QM1.
  bool Start(ChannelPeer* peer, const std::string& channel = kPlain, bool connect = true) {
    // With `connect` false the client stops after the user id, which lets a test send verbs on a
    // negotiated channel that has no queue manager connection yet.
    return StartClient(peer, port_, channel, connect);
  }

  std::optional<PeerReply> Open(ChannelPeer& peer, const char* queue, int32_t options) {
    return peer.Call(peer.Request(rfpTST_YKOPEN, yk::testing::OpenBody(QueueDescriptor(queue), options)));
  }
  std::optional<PeerReply> Put(ChannelPeer& peer, int32_t hobj, const Bytes& data, uint32_t options) {
    return peer.Call(
        peer.Request(rfpTST_YKPUT, yk::testing::PutBody(MakeDefaultYKMD(), PutOptions(options), data), 0, hobj));
  }
  std::optional<PeerReply> Get(ChannelPeer& peer, int32_t hobj, uint32_t options, int32_t wait = 0,
                               int32_t room = 100) {
    // The room is given twice: in the body as the buffer length of the get, and to Request, where
    // it counts towards the length of the whole request. A test that needs the two to disagree
    // builds its request itself instead of calling this.
    return peer.Call(peer.Request(
        rfpTST_YKGET, yk::testing::GetBody(MakeDefaultYKMD(), GetOptions(options, wait), room), room, hobj));
  }
  std::optional<PeerReply> Simple(ChannelPeer& peer, uint8_t type) { return peer.Call(peer.Request(type, {})); }

  // The messages on `queue`, got (and so removed) through the test's
  // connection.
  std::vector<Bytes> DrainDirect(const char* queue) {
    // Goes through the test's own connection and no channel, so what it finds does not depend on
    // the listener or a responder. The list ends at the first get that does not complete OK. An
    // empty list means that no message was got or that the open failed. Call it after
    // RespondersDownTo when the outcome of a client's unit of work matters, because that is
    // settled by its responder.
    YKOD od = QueueDescriptor(queue);
    YKHOBJ hobj = YKHO_NONE;
    int32_t cc = 0;
    int32_t rc = 0;
    YKOPEN(hconn_, &od, YKOO_INPUT_SHARED, &hobj, &cc, &rc);
    std::vector<Bytes> messages;
    if (cc != YKCC_OK) return messages;
    for (;;) {
      // Twice the channels' maximum message length, so that a message put through a channel is not
      // cut short: a warning for truncation would end the loop like an empty queue does.
      Bytes buffer(200000);
      // A fresh descriptor and fresh options for each get, so that nothing one get wrote into them
      // selects the next message.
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

  // The put is outside a unit of work, so the message can be got at once. The assertion ends only
  // this helper when it fails; the calling test records the failure and goes on.
  void PutDirect(const char* queue, const Bytes& data) {
    YKOD od = QueueDescriptor(queue);
    YKMD md = MakeDefaultYKMD();
    YKPMO pmo = PutOptions(YKPMO_NO_SYNCPOINT);
    int32_t cc = 0;
    int32_t rc = 0;
    YKPUT1(hconn_, &od, &md, &pmo, static_cast<int32_t>(data.size()), data.data(), &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
  }

  // Waits until no more than `count` responders of this installation run.
  static bool RespondersDownTo(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    // A responder ends some time after its client is gone, so the tests wait here before they look
    // at queues or descriptors. The count is that of the clients still meant to be connected: 0
    // when all have left, 1 while a bystander stays.
    return yk::testing::WaitUntil([&] { return yk::remote::testing::ChannelProcesses().size() <= count; },
                                  timeout);
  }

  // Given to the queue manager at its start. It is small enough for a test to reach: of 520 puts
  // in one unit of work 500 succeed and 20 are refused.
  static constexpr int32_t kMaxUncommitted = 500;
};

// Only the object type differs from the default descriptor; no name is set. The tests open it for
// inquire, to have a handle that is not a queue's.
YKOD QueueManagerDescriptor() {
  YKOD od = MakeDefaultYKOD();
  od.objectType = YKOT_Q_MGR;
  return od;
}

// Verbs before a connect, after a disconnect, and a second connect.
TEST_F(ServerConnectionAttackTest, VerbsOutsideAConnectionAreRefusedAndADisconnectClosesTheHandles) {
  ChannelPeer peer(kClientCcsid);
  ASSERT_TRUE(Start(&peer, kPlain, false));
  // Before the connect: no verb is called.
  struct Refused {
    const char* name;
    uint8_t type;
    Bytes body;
  };
  // Each request is well formed for its verb, so the missing connection is what is left to refuse
  // it for. The put1 matters most: it needs no handle, and the drain after the loop shows that it
  // left no message.
  const std::vector<Refused> before = {
      {"open", rfpTST_YKOPEN, yk::testing::OpenBody(QueueDescriptor("Q1"), YKOO_OUTPUT)},
      {"put1", rfpTST_YKPUT1,
       yk::testing::Put1Body(QueueDescriptor("Q1"), MakeDefaultYKMD(), PutOptions(YKPMO_NO_SYNCPOINT), Text("x"))},
      {"get", rfpTST_YKGET, yk::testing::GetBody(MakeDefaultYKMD(), GetOptions(YKGMO_NO_SYNCPOINT), 10)},
      {"inquire", rfpTST_YKINQ, yk::testing::AttributesBody({yk::sel::CCSID}, {0}, "", 0)},
      {"commit", rfpTST_YKCMIT, {}},
      {"back out", rfpTST_YKBACK, {}},
      {"disconnect", rfpTST_YKDISC, {}},
  };
  for (const Refused& r : before) {
    SCOPED_TRACE(std::string("before the connect: ") + r.name);
    std::optional<PeerReply> reply = peer.Call(peer.Request(r.type, r.body, 10));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type, r.type + rfpTST_REPLY_OFFSET);
    EXPECT_EQ(reply->completion, YKCC_FAILED);
    EXPECT_EQ(reply->reason, YKRC_HCONN_ERROR);
    // The length stated in the reply's header must be the number of bytes that came, for a refusal
    // as for a success.
    EXPECT_EQ(reply->requestLength, reply->bytes.size());
  }
  EXPECT_TRUE(DrainDirect("Q1").empty());

  std::optional<PeerReply> connect = peer.Call(peer.Request(rfpTST_YKCONN, yk::testing::ConnectBody("QM1")));
  ASSERT_TRUE(connect && connect->completion == YKCC_OK);
  // A second connect is a warning and not a failure, and the session keeps its connection: the
  // open and the put that follow work without another connect.
  std::optional<PeerReply> again = peer.Call(peer.Request(rfpTST_YKCONN, yk::testing::ConnectBody("QM1")));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->completion, YKCC_WARNING);
  EXPECT_EQ(again->reason, YKRC_ALREADY_CONNECTED);

  // The exclusive input is the means of the later check: as long as this handle stays open, no
  // other client can open Q1 for input, so the other client's success shows that the disconnect
  // closed it.
  std::optional<PeerReply> open = Open(peer, "Q1", YKOO_OUTPUT | YKOO_INPUT_EXCLUSIVE);
  ASSERT_TRUE(open && open->completion == YKCC_OK);
  // Put in syncpoint and never committed by the client itself. That the final drain finds it shows
  // that the disconnect committed it.
  std::optional<PeerReply> put = Put(peer, open->hobj, Text("kept"), YKPMO_SYNCPOINT);
  ASSERT_TRUE(put && put->completion == YKCC_OK);
  // A disconnect commits and closes what the client opened.
  std::optional<PeerReply> disconnect = Simple(peer, rfpTST_YKDISC);
  ASSERT_TRUE(disconnect && disconnect->completion == YKCC_OK);
  // The channel is still up after the disconnect, so a reply comes. The reason names the
  // connection and not the handle, since there is no connection to look the handle up in.
  std::optional<PeerReply> after = Put(peer, open->hobj, Text("after"), YKPMO_NO_SYNCPOINT);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->completion, YKCC_FAILED);
  EXPECT_EQ(after->reason, YKRC_HCONN_ERROR);
  // The exclusive open went with the disconnect: another client opens.
  ChannelPeer other(kClientCcsid);
  ASSERT_TRUE(Start(&other));
  std::optional<PeerReply> exclusive = Open(other, "Q1", YKOO_INPUT_EXCLUSIVE);
  ASSERT_TRUE(exclusive.has_value());
  EXPECT_EQ(exclusive->completion, YKCC_OK) << exclusive->reason;
  ASSERT_TRUE(other.SendClose());
  ASSERT_TRUE(RespondersDownTo(1));

  // A connect after the disconnect serves the client again, with none of
  // its earlier handles.
  connect = peer.Call(peer.Request(rfpTST_YKCONN, yk::testing::ConnectBody("QM1")));
  ASSERT_TRUE(connect && connect->completion == YKCC_OK);
  // The same old handle number as before, now with a connection again: the reason changes from
  // YKRC_HCONN_ERROR to YKRC_HOBJ_ERROR. A handle that outlived the disconnect would let this put
  // through, and the drain would find "after" next to "kept".
  after = Put(peer, open->hobj, Text("after"), YKPMO_NO_SYNCPOINT);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->reason, YKRC_HOBJ_ERROR);
  ASSERT_TRUE(peer.SendClose());
  ASSERT_TRUE(RespondersDownTo(0));
  EXPECT_EQ(DrainDirect("Q1"), std::vector<Bytes>{Text("kept")});
}

// Handles of another client, closed ones and made-up ones are refused with
// 2019, and nothing of the other client changes.
TEST_F(ServerConnectionAttackTest, ForeignStaleAndForgedHandlesAreRefused) {
  ChannelPeer owner(kClientCcsid);
  ChannelPeer thief(kClientCcsid);
  ASSERT_TRUE(Start(&owner));
  ASSERT_TRUE(Start(&thief));
  // The owner opens for output, input, inquire and set, so that options missing from the handle
  // cannot be the reason when a verb of the other client is refused.
  std::optional<PeerReply> queue = Open(owner, "Q1", YKOO_OUTPUT | YKOO_INPUT_SHARED | YKOO_INQUIRE | YKOO_SET);
  std::optional<PeerReply> qmgr =
      owner.Call(owner.Request(rfpTST_YKOPEN, yk::testing::OpenBody(QueueManagerDescriptor(), YKOO_INQUIRE)));
  ASSERT_TRUE(queue && queue->completion == YKCC_OK && qmgr && qmgr->completion == YKCC_OK);
  // Left uncommitted while the other client tries its handles. If one of those requests reached
  // the owner's unit of work, the owner's get further down would not bring this message back.
  ASSERT_TRUE(Put(owner, queue->hobj, Text("owned"), YKPMO_SYNCPOINT)->completion == YKCC_OK);
  std::optional<PeerReply> closed = Open(thief, "Q1", YKOO_OUTPUT);
  ASSERT_TRUE(closed && closed->completion == YKCC_OK);
  ASSERT_EQ(thief.Call(thief.Request(rfpTST_YKCLOSE, yk::testing::CloseBody(0), 0, closed->hobj))->completion,
            YKCC_OK);

  // Ten values, each tried with five verbs, so 50 replies are checked: the owner's two handles,
  // the thief's own closed one, made-up numbers, both ends of a range above YKHO_QMGR_BASE, and
  // two near misses of a live handle, one higher and with a single bit changed.
  for (const int32_t hobj : {queue->hobj, qmgr->hobj, closed->hobj, 0x12345678, -1, 0, YKHO_QMGR_BASE,
                             YKHO_QMGR_BASE + 0xFFFF, queue->hobj + 1, queue->hobj ^ 0x10000}) {
    SCOPED_TRACE(hobj);
    std::optional<PeerReply> put = Put(thief, hobj, Text("stolen"), YKPMO_NO_SYNCPOINT);
    std::optional<PeerReply> get = Get(thief, hobj, YKGMO_NO_SYNCPOINT);
    std::optional<PeerReply> inq = thief.Call(thief.Request(
        rfpTST_YKINQ, yk::testing::AttributesBody({yk::sel::CURDEPTH}, {0}, "", 0), 0, hobj));
    std::optional<PeerReply> set =
        thief.Call(thief.Request(rfpTST_YKSET, yk::testing::AttributesBody({yk::sel::PUT}, {1}, "", 0), 0, hobj));
    std::optional<PeerReply> close =
        thief.Call(thief.Request(rfpTST_YKCLOSE, yk::testing::CloseBody(YKCO_DELETE_PURGE), 0, hobj));
    for (const auto& reply : {put, get, inq, set, close}) {
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->completion, YKCC_FAILED);
      EXPECT_TRUE(reply->reason == YKRC_HOBJ_ERROR || reply->reason == YKRC_OPTION_NOT_VALID_FOR_TYPE)
          << reply->reason;
    }
  }
  // The owner's handles, its unit of work and its queue are as they were.
  std::optional<PeerReply> got = Get(owner, queue->hobj, YKGMO_SYNCPOINT);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->completion, YKCC_OK) << got->reason;
  EXPECT_EQ(ReplyData(*got), Text("owned"));
  // The back out undoes the put together with the get, so Q1 must be empty at the end; a message
  // put through a wrongly accepted handle would be left there.
  ASSERT_TRUE(Simple(owner, rfpTST_YKBACK)->completion == YKCC_OK);
  ASSERT_TRUE(owner.SendClose());
  ASSERT_TRUE(thief.SendClose());
  ASSERT_TRUE(RespondersDownTo(0));
  EXPECT_TRUE(DrainDirect("Q1").empty());
}

// The character room of an inquire comes back as the verb left it: what
// the verb did not write is zeros, never what the server's buffer held.
TEST_F(ServerConnectionAttackTest, AnInquireReturnsNothingTheVerbDidNotWrite) {
  ChannelPeer peer(kClientCcsid);
  ASSERT_TRUE(Start(&peer));
  std::optional<PeerReply> qmgr =
      peer.Call(peer.Request(rfpTST_YKOPEN, yk::testing::OpenBody(QueueManagerDescriptor(), YKOO_INQUIRE)));
  ASSERT_TRUE(qmgr && qmgr->completion == YKCC_OK);
  std::optional<PeerReply> queue = Open(peer, "Q1", YKOO_OUTPUT | YKOO_INPUT_SHARED);
  ASSERT_TRUE(queue && queue->completion == YKCC_OK);
  // Bytes of this client's own in the buffers first: a put and a get of a
  // message in the buffer served in place and in the reassembly buffer.
  for (const uint32_t length : {3000u, 9000u}) {
    // The message is filled with the letter S so that anything left over in a server buffer would
    // show as bytes that are not zero in the replies checked below.
    const Bytes secret(length, 'S');
    ASSERT_EQ(Put(peer, queue->hobj, secret, YKPMO_NO_SYNCPOINT)->completion, YKCC_OK);
    std::optional<PeerReply> got = Get(peer, queue->hobj, YKGMO_NO_SYNCPOINT, 0, static_cast<int32_t>(length));
    ASSERT_TRUE(got && got->completion == YKCC_OK);
  }
  // No selectors: the verb writes nothing.
  for (const int32_t room : {3800, 9000}) {
    SCOPED_TRACE(room);
    std::optional<PeerReply> inq = peer.Call(
        peer.Request(rfpTST_YKINQ, yk::testing::AttributesBody({}, {}, "", room), room, qmgr->hobj));
    ASSERT_TRUE(inq.has_value());
    EXPECT_EQ(inq->completion, YKCC_OK);
    // The reply holds the header, the three count words and the whole character room, with no
    // selectors or integers between them. For a room of 3800 that is kHeader + 3812 bytes, and the
    // last 3800 must all be zero; one byte left from an earlier message makes the count fall
    // short.
    ASSERT_EQ(inq->bytes.size(), kHeader + 12 + static_cast<size_t>(room));
    EXPECT_EQ(std::count(inq->bytes.begin() + kHeader + 12, inq->bytes.end(), 0), room);
  }
  ASSERT_TRUE(peer.SendClose());
}

// A client that vanishes while its get waits leaves no responder behind,
// and a message that arrives afterwards stays on its queue; so does one
// whose client closed the channel in the middle of the wait.
TEST_F(ServerConnectionAttackTest, AClientThatVanishesInAWaitingGetLosesNoMessage) {
  for (const char* channel : {kPlain, kBeat}) {
    for (const bool vanish : {true, false}) {
      SCOPED_TRACE(std::string(channel) + (vanish ? " vanished" : " closed"));
      ChannelPeer peer(kClientCcsid);
      ASSERT_TRUE(Start(&peer, channel));
      std::optional<PeerReply> open = Open(peer, "Q2", YKOO_INPUT_SHARED);
      ASSERT_TRUE(open && open->completion == YKCC_OK);
      // Sent without waiting for a reply, because none is due while the queue is empty. Call would
      // wait for one that does not come.
      ASSERT_TRUE(peer.SendRequest(peer.Request(
          rfpTST_YKGET,
          yk::testing::GetBody(MakeDefaultYKMD(), GetOptions(YKGMO_WAIT | YKGMO_NO_SYNCPOINT, YKWI_UNLIMITED), 100),
          100, open->hobj)));
      // Time for the request to reach the responder and for its get to begin waiting. Without the
      // pause the client could be gone before there is a wait to interrupt.
      yk::os::SleepMilliseconds(300);
      if (vanish) {
        peer.Close();
      } else {
        ASSERT_TRUE(peer.SendClose());
      }
      // The responder has to be gone before the message is put. The get is outside a unit of work,
      // so one still waiting would remove the message for good and send it to a client that no
      // longer listens.
      EXPECT_TRUE(RespondersDownTo(0, std::chrono::seconds(10)));
      PutDirect("Q2", Text("after"));
      // Leaves time for a get that is still waiting somewhere to take the message, so that the
      // drain would miss it and the test would notice.
      yk::os::SleepMilliseconds(200);
      EXPECT_EQ(DrainDirect("Q2"), std::vector<Bytes>{Text("after")});
    }
  }
}

// A stop of the channel reaches an agent whose client waits in a get with
// no time limit, on a channel without heartbeats.
TEST_F(ServerConnectionAttackTest, AStopReachesAnAgentInAWaitingGet) {
  ChannelPeer peer(kClientCcsid);
  ASSERT_TRUE(Start(&peer));
  std::optional<PeerReply> open = Open(peer, "Q2", YKOO_INPUT_SHARED);
  ASSERT_TRUE(open && open->completion == YKCC_OK);
  // The get waits without limit, the queue stays empty and the client sends nothing more, so
  // neither a message nor the partner wakes the agent. It can end within the ten seconds only by
  // noticing the stop itself.
  ASSERT_TRUE(peer.SendRequest(peer.Request(
      rfpTST_YKGET, yk::testing::GetBody(MakeDefaultYKMD(), GetOptions(YKGMO_WAIT | YKGMO_SYNCPOINT, -1), 100), 100,
      open->hobj)));
  yk::os::SleepMilliseconds(300);
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  EXPECT_EQ(rrxStopChannel(Name20(kPlain).c_str(), rrxSTOP_CHANNEL, 0, 0, &work), 0u);
  EXPECT_TRUE(RespondersDownTo(0, std::chrono::seconds(10)));
  PutDirect("Q2", Text("after"));
  EXPECT_EQ(DrainDirect("Q2"), std::vector<Bytes>{Text("after")});
}

// A client that keeps its connection open but stops answering: it never
// answers the heartbeat its waiting get sends, or stops between the
// segments of a request. A stop of the channel still reaches the agent,
// and nothing of the request is done.
TEST_F(ServerConnectionAttackTest, AStopReachesAnAgentWhoseClientStopsAnswering) {
  struct Case {
    const char* name;
    const char* channel;
    // Brings the session to the point where the agent waits for the client, then returns with the
    // connection still open. An assertion that fails in here leaves only this function, not the
    // test.
    std::function<void(ChannelPeer&, int32_t)> stall;
  };
  const Case cases[] = {
      {"heartbeat never answered", kBeat,
       [&](ChannelPeer& peer, int32_t hobj) {
         ASSERT_TRUE(peer.SendRequest(peer.Request(
             rfpTST_YKGET,
             yk::testing::GetBody(MakeDefaultYKMD(), GetOptions(YKGMO_WAIT | YKGMO_SYNCPOINT, -1), 100), 100, hobj)));
         // Waiting for the heartbeat to arrive makes sure that the agent has sent it and now
         // expects the answer, which is then withheld.
         std::optional<Bytes> beat = peer.Receive();
         ASSERT_TRUE(beat.has_value());
         ASSERT_EQ((*beat)[offsetof(rfpTSH, SegmentType)], rfpTST_HEARTBEAT);
       }},
      {"request cut after its first segment", kPlain,
       [&](ChannelPeer& peer, int32_t hobj) {
         const Bytes put = peer.Request(
             rfpTST_YKPUT, yk::testing::PutBody(MakeDefaultYKMD(), PutOptions(YKPMO_NO_SYNCPOINT), Bytes(10000, 'p')),
             0, hobj);
         // The first 2000 bytes of a put of 10000, marked as first but not as last segment. The
         // agent must therefore wait for the rest, and no put can be made from what it has.
         Bytes first(put.begin(), put.begin() + 2000);
         first[offsetof(rfpTSH, ControlFlags)] = rfpTCF_FIRST;
         ASSERT_TRUE(peer.Send(first));
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ChannelPeer peer(kClientCcsid);
    ASSERT_TRUE(Start(&peer, test.channel));
    std::optional<PeerReply> open = Open(peer, "Q2", YKOO_INPUT_SHARED | YKOO_OUTPUT);
    ASSERT_TRUE(open && open->completion == YKCC_OK);
    test.stall(peer, open->hobj);
    yk::os::SleepMilliseconds(300);
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, hconn_, "QM1");
    EXPECT_EQ(rrxStopChannel(Name20(test.channel).c_str(), rrxSTOP_CHANNEL, 0, 0, &work), 0u);
    EXPECT_TRUE(RespondersDownTo(0));
    rrxPrepareWorkArea(&work, hconn_, "QM1");
    EXPECT_EQ(rrxStartChannel(Name20(test.channel).c_str(), 1, &work), 0u);
    // The stopped client asked for a get in one case and a put in the other. Finding exactly this
    // one message rules out both that the get took it and that part of the cut put reached the
    // queue.
    PutDirect("Q2", Text("after"));
    EXPECT_EQ(DrainDirect("Q2"), std::vector<Bytes>{Text("after")});
  }
}

// One client's hunger: it opens until no handle is left, fills its unit of
// work to the limit, then vanishes. The other client is served throughout,
// and everything the hungry one held comes back.
TEST_F(ServerConnectionAttackTest, OneClientsHungerForHandlesAndUncommittedMessagesHurtsNoOther) {
  // On Q2 before any client starts. The greedy client holds handles to Q2 and tries to get from
  // it, and this message must still be there after both sessions.
  PutDirect("Q2", Text("stays"));
  const Footprint before = FootprintOf(daemon_.pid());
  ChannelPeer bystander(kClientCcsid);
  ASSERT_TRUE(Start(&bystander));
  std::optional<PeerReply> mine = Open(bystander, "WELL", YKOO_OUTPUT | YKOO_INPUT_SHARED);
  ASSERT_TRUE(mine && mine->completion == YKCC_OK);
  // One complete unit of work on WELL: a put, a get of the same text and a commit. Each call takes
  // out what it put in, so the next one starts with an empty queue, and a text left over from an
  // earlier call would fail the comparison.
  auto served = [&](const std::string& text) {
    std::optional<PeerReply> put = Put(bystander, mine->hobj, Text(text), YKPMO_SYNCPOINT);
    std::optional<PeerReply> get = Get(bystander, mine->hobj, YKGMO_SYNCPOINT);
    std::optional<PeerReply> commit = Simple(bystander, rfpTST_YKCMIT);
    return put && put->completion == YKCC_OK && get && get->completion == YKCC_OK && ReplyData(*get) == Text(text) &&
           commit && commit->completion == YKCC_OK;
  };

  // The first session ends by vanishing, the second by a request one byte too long. The second
  // also shows that the handles of the first came back, since it must again open more than a
  // hundred.
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    ChannelPeer hungry(kClientCcsid);
    ASSERT_TRUE(Start(&hungry));
    std::map<int32_t, int> reasons;
    std::vector<int32_t> handles;
    // Far more opens than there are handles. The queues alternate, so handles[0] belongs to Q1 and
    // handles[1] to Q2, which the puts and gets below rely on. Two different reasons are allowed
    // in all: success, and no handle available.
    for (int i = 0; i < 2000; ++i) {
      std::optional<PeerReply> open = Open(hungry, i % 2 == 0 ? "Q1" : "Q2", YKOO_OUTPUT | YKOO_INPUT_SHARED);
      ASSERT_TRUE(open.has_value());
      ++reasons[open->reason];
      if (open->completion == YKCC_OK) handles.push_back(open->hobj);
    }
    EXPECT_EQ(reasons.size(), 2u);
    EXPECT_GT(reasons[YKRC_NONE], 100);
    EXPECT_GT(reasons[YKRC_HANDLE_NOT_AVAILABLE], 0);
    EXPECT_TRUE(served("handles"));
    // Its unit of work: puts to the limit, then gets of Q2's message.
    reasons.clear();
    for (int i = 0; i < kMaxUncommitted + 20; ++i) {
      std::optional<PeerReply> put = Put(hungry, handles[0], Text("u" + std::to_string(i)), YKPMO_SYNCPOINT);
      ASSERT_TRUE(put.has_value());
      ++reasons[put->reason];
    }
    EXPECT_EQ(reasons[YKRC_NONE], kMaxUncommitted);
    EXPECT_EQ(reasons[YKRC_SYNCPOINT_LIMIT_REACHED], 20);
    EXPECT_TRUE(served("unit of work"));
    // Huge get buffers: the largest request allowed, and one byte more.
    const uint32_t largest = kChannelMaxMessage + rriSERVER_RECORD_ROOM;
    Bytes body = yk::testing::GetBody(MakeDefaultYKMD(), GetOptions(YKGMO_SYNCPOINT), INT32_MAX);
    std::optional<PeerReply> huge = hungry.Call(
        hungry.Request(rfpTST_YKGET, body, largest - kHeader - static_cast<uint32_t>(body.size()), handles[1]));
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(huge->completion, YKCC_FAILED);
    EXPECT_EQ(huge->reason, YKRC_SYNCPOINT_LIMIT_REACHED);
    if (session == 0) {
      hungry.Close();
    } else {
      ASSERT_TRUE(hungry.SendRequest(
          hungry.Request(rfpTST_YKGET, body, largest + 1 - kHeader - static_cast<uint32_t>(body.size()), handles[1])));
      std::optional<Bytes> end = hungry.Receive();
      ASSERT_TRUE(end.has_value());
      EXPECT_EQ((*end)[offsetof(rfpTSH, ControlFlags)], rfpTCF_CLOSE_CHANNEL | rfpTCF_ERROR);
    }
    // The bystander's responder is the one that remains. Only when the greedy one has ended is its
    // unit of work backed out, so the final checks of Q1 and Q2 depend on this wait.
    ASSERT_TRUE(RespondersDownTo(1));
    EXPECT_TRUE(served("after"));
  }
  ASSERT_TRUE(bystander.SendClose());
  ASSERT_TRUE(RespondersDownTo(0));
  EXPECT_TRUE(DrainDirect("Q1").empty());
  EXPECT_EQ(DrainDirect("Q2"), std::vector<Bytes>{Text("stays")});
  // Looked at repeatedly, because the daemon may let go of a client's descriptors a little after
  // its responder has ended. The starting count was taken before the bystander connected, so its
  // share must be gone as well.
  EXPECT_TRUE(yk::testing::WaitUntil([&] { return FootprintOf(daemon_.pid()).descriptors <= before.descriptors; }))
      << FootprintOf(daemon_.pid()).descriptors << " descriptors, " << before.descriptors << " before";
}

// More clients than MAXCHANNELS at once, in units of work, half of them
// vanishing: those past the cap are refused, every responder ends, and
// exactly the work of the clients that closed cleanly stays.
TEST_F(ServerConnectionAttackTest, ManySessionsAtOnceEndAndKeepExactlyTheCommittedWork) {
  // Taken after the first wave: the daemon maps the message-data section
  // of the first client that puts, and keeps it.
  Footprint first;
  for (int wave = 0; wave < 3; ++wave) {
    std::vector<std::unique_ptr<ChannelPeer>> peers;
    int refused = 0;
    // The clients alternate between the two channels, yet only 8 of the 24 get in and 16 are
    // refused: the limit counts the channels together. A refused peer is destroyed at the end of
    // its turn and does not count in `peers`.
    for (int i = 0; i < 24; ++i) {
      auto peer = std::make_unique<ChannelPeer>(kClientCcsid);
      if (!Start(peer.get(), i % 2 == 0 ? kPlain : kBeat)) {
        ++refused;
        continue;
      }
      peers.push_back(std::move(peer));
    }
    // MAXACTIVECHANNELS (8 when qm.ini does not say).
    EXPECT_EQ(peers.size(), 8u);
    EXPECT_EQ(refused, 16);
    std::set<Bytes> committed;
    for (size_t i = 0; i < peers.size(); ++i) {
      ChannelPeer& peer = *peers[i];
      std::optional<PeerReply> open = Open(peer, "Q1", YKOO_OUTPUT);
      ASSERT_TRUE(open && open->completion == YKCC_OK);
      const Bytes data = Text("w" + std::to_string(wave) + "-" + std::to_string(i));
      ASSERT_EQ(Put(peer, open->hobj, data, YKPMO_SYNCPOINT)->completion, YKCC_OK);
      // Neither kind of client commits. Of the 8 admitted, those at 0, 2, 4 and 6 close the
      // channel, which keeps their message, and the other four drop the connection, which must
      // back theirs out. Each wave leaves four messages.
      if (i % 2 == 0) {
        ASSERT_TRUE(peer.SendClose());
        committed.insert(data);
      } else {
        peer.Close();
      }
    }
    ASSERT_TRUE(RespondersDownTo(0));
    const std::vector<Bytes> left = DrainDirect("Q1");
    // The comparison as sets finds a missing message or one that should have been backed out. The
    // comparison of sizes finds a message that arrived twice, which a set would hide.
    EXPECT_EQ(std::set<Bytes>(left.begin(), left.end()), committed);
    EXPECT_EQ(left.size(), committed.size());
    if (wave == 0) {
      first = FootprintOf(daemon_.pid());
      continue;
    }
    EXPECT_TRUE(yk::testing::WaitUntil([&] { return FootprintOf(daemon_.pid()).descriptors <= first.descriptors; }))
        << FootprintOf(daemon_.pid()).descriptors << " descriptors, " << first.descriptors << " after the first wave";
  }
}

// What came back for one request.
struct Answer {
  enum Kind { kReply, kClosed, kEnded, kSilent, kStrange } kind = kSilent;
  PeerReply reply;
  uint8_t closeFlags = 0;
  // The error type and value of a close with status data.
  uint32_t errorType = 0;
  uint32_t errorValue = 0;
};

// Reads the answer to a request, answering heartbeats; `waitMs` for each
// segment.
Answer Await(ChannelPeer& peer, int waitMs) {
  Answer answer;
  peer.SetWait(waitMs);
  for (;;) {
    std::optional<Bytes> segment = peer.Receive();
    if (!segment) {
      // The order matters: a connection that ended is reported as such even when part of a reply
      // had come. Silence on an open connection is harmless only if no segment of the reply has
      // arrived.
      answer.kind = peer.ended() ? Answer::kEnded : (answer.reply.segments > 0 ? Answer::kStrange : Answer::kSilent);
      return answer;
    }
    const uint8_t type = (*segment)[offsetof(rfpTSH, SegmentType)];
    const uint8_t flags = (*segment)[offsetof(rfpTSH, ControlFlags)];
    if (type == rfpTST_HEARTBEAT && answer.reply.segments == 0) {
      peer.Send(peer.Header(rfpTST_HEARTBEAT, 0));
      continue;
    }
    if (type == rfpTST_STATUS_DATA && answer.reply.segments == 0) {
      answer.kind = (flags & rfpTCF_CLOSE_CHANNEL) != 0 ? Answer::kClosed : Answer::kStrange;
      answer.closeFlags = flags;
      // The status data follows the segment header and begins with its length word; the two words
      // after that are the error type and value.
      answer.errorType = yk::testing::WordAt(*segment, 32);
      answer.errorValue = yk::testing::WordAt(*segment, 36);
      return answer;
    }
    if (!rfpIsQueueInterfaceType(type) || segment->size() < kHeader) {
      answer.kind = Answer::kStrange;
      return answer;
    }
    PeerReply& reply = answer.reply;
    if (reply.segments == 0) {
      reply.type = type;
      reply.bytes = *segment;
    } else {
      // The first segment is kept whole, and later ones lose their segment header, so the joined
      // bytes read as if the reply had come in one segment. ReadReplyHeader below and the length
      // rule in Check both need them in that form.
      reply.bytes.insert(reply.bytes.end(), segment->begin() + rfpTSH_LENGTH, segment->end());
    }
    ++reply.segments;
    if ((flags & rfpTCF_LAST) != 0) break;
  }
  yk::testing::ReadReplyHeader(&answer.reply);
  answer.kind = Answer::kReply;
  return answer;
}

// The seeded attacker: sessions of valid requests of every verb, changed
// at random.
class Attacker {
 public:
  Attacker(uint64_t seed, uint16_t port) : random_(seed), port_(port) {}

  // Handles that belong to someone else: the attacks try them.
  std::vector<int32_t> foreign;
  // What the sessions saw, by kind, and replies that broke a rule.
  std::map<std::string, uint64_t> seen;
  std::vector<std::string> broken;
  // Payloads the sessions put and got without syncpoint, unchanged
  // requests only.
  std::set<std::string> gotForGood;

  // One session of up to `requests` requests, ended by a close, a vanish
  // or the server.
  void Session(int requests) {
    ChannelPeer peer(kClientCcsid);
    const std::string channel = Chance(2) ? kPlain : kBeat;
    // One session in three agrees on the smaller transmission size, so that requests which fit in
    // one segment elsewhere have to be cut. A client that is refused is counted and is not an
    // error.
    if (!peer.Connect(port_) || !peer.NegotiateClient(channel, Chance(3) ? 4096 : 32768) ||
        !peer.SendUserId("fred", "secret")) {
      ++seen["refused"];
      return;
    }
    // Handles are only meaningful for the connection that opened them. The payload counter is not
    // reset here, so that payloads stay distinct over all sessions.
    hobjs_.clear();
    stale_.clear();
    // One session in ten never connects by itself and tries the verbs without a connection until
    // Build happens to pick a connect.
    const bool connect = !Chance(10);
    // The server may still wait for the rest of an earlier request: then
    // the next one breaks the protocol, however valid it is.
    bool owed = false;
    if (connect) {
      peer.Call(peer.Request(rfpTST_YKCONN, yk::testing::ConnectBody("QM1", Chance(3) ? 1 : 0)));
    }
    for (int i = 0; i < requests; ++i) {
      uint8_t type = 0;
      bool mutated = false;
      Bytes request = Build(peer, &type);
      uint32_t options = 0;
      // Read before the request can be changed, while the get options are still where the body was
      // built to hold them.
      if (type == rfpTST_YKGET) options = GetOptionsOf(request);
      if (Chance(3)) {
        // One request in three is changed.
        Mutate(&request);
        mutated = true;
      }
      if (!SendCut(peer, request, mutated)) {
        ++seen["send failed"];
        return;
      }
      // Twice the longest limited wait a built get can ask for, which is 1499 ms. An unchanged
      // request that stays silent for longer is therefore expected to be a get that waits without
      // limit.
      const Answer answer = Await(peer, 3000);
      switch (answer.kind) {
        case Answer::kReply:
          ++seen["reply"];
          Check(answer.reply, request, mutated);
          if (!mutated && answer.reply.completion == YKCC_OK) Learn(type, request, answer.reply, options);
          break;
        case Answer::kClosed:
          ++seen[(answer.closeFlags & rfpTCF_ERROR) != 0 ? "closed with an error" : "closed"];
          // Only a request sent unchanged, with nothing owed from an earlier one, proves anything
          // here: the server may close the session on a changed request, or when a valid one
          // arrives where it expected the rest of another.
          if (!mutated && !owed) {
            broken.push_back("a valid request ended the session: type " + std::to_string(type) + ", error " +
                             std::to_string(answer.errorType) + " value " + std::to_string(answer.errorValue));
          }
          return;
        case Answer::kEnded:
          ++seen["ended"];
          if (!mutated && !owed) broken.push_back("a valid request ended the connection: type " + std::to_string(type));
          return;
        case Answer::kStrange:
          ++seen["strange"];
          broken.push_back("an answer that is neither a reply nor a close, to type " + std::to_string(type));
          return;
        case Answer::kSilent:
          ++seen["silent"];
          // Never cleared again in this session, because from here on it is not known where the
          // server takes the next request to begin. The three outcomes below are equally likely:
          // one in three vanishes, half of the rest close, and the remaining third go on.
          owed = true;
          // Waiting for more of a cut request, or in a waiting get:
          // vanish, close, or go on.
          if (Chance(3)) {
            peer.Close();
            return;
          }
          if (Chance(2)) {
            peer.SendClose();
            Drain(peer);
            return;
          }
          break;
      }
    }
    // The end: a clean close, a close with an error, a vanish, or a vanish
    // in the middle of a request.
    switch (random_() % 4) {
      case 0:
        peer.SendClose();
        break;
      case 1: {
        Bytes close = peer.Header(rfpTST_STATUS_DATA, rfpTCF_CLOSE_CHANNEL | rfpTCF_ERROR);
        close.resize(rfpTSH_LENGTH + 12, 0);
        const uint32_t length = 12;
        std::memcpy(close.data() + rfpTSH_LENGTH, &length, 4);
        peer.Send(close);
        break;
      }
      case 2: {
        Bytes put =
            peer.Request(rfpTST_YKPUT, yk::testing::PutBody(MakeDefaultYKMD(), PutOptions(0), Bytes(9000, 'v')));
        // Half a put, marked as first but not last, so the server is left waiting for the rest
        // when the connection goes. Nothing of it may reach a queue.
        put.resize(put.size() / 2);
        put[offsetof(rfpTSH, ControlFlags)] = rfpTCF_FIRST;
        peer.Send(put);
        break;
      }
      default:
        break;
    }
    // For the last choice above, which sends nothing, this is what ends the session.
    Drain(peer);
  }

 private:
  // True about once in `in` draws; `in` must not be 0, since it is the divisor. Below gives 0 to
  // bound - 1, and 0 for an empty range without drawing.
  bool Chance(uint32_t in) { return random_() % in == 0; }
  uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : static_cast<uint32_t>(random_() % bound); }

  static uint32_t GetOptionsOf(const Bytes& request) {
    YKGMO gmo;
    std::memcpy(&gmo, request.data() + kHeader + sizeof(YKMD), sizeof gmo);
    return gmo.options;
  }

  // Reads until 200 ms pass without a segment or the connection ends, so that the server can
  // finish what it was sending, and then closes. Nothing read here is checked.
  void Drain(ChannelPeer& peer) {
    peer.SetWait(200);
    while (peer.Receive().has_value()) {
    }
    peer.Close();
  }

  // Of ten draws six take a handle this session has open, and one each takes a closed handle, one
  // of another client and a random number. The last draw, and each one whose list is empty, gives
  // one of the 64 numbers from YKHO_QMGR_BASE up, which may or may not be in use.
  int32_t SomeHandle() {
    const uint32_t pick = Below(10);
    if (pick < 6 && !hobjs_.empty()) return hobjs_[Below(static_cast<uint32_t>(hobjs_.size()))];
    if (pick == 6 && !stale_.empty()) return stale_[Below(static_cast<uint32_t>(stale_.size()))];
    if (pick == 7 && !foreign.empty()) return foreign[Below(static_cast<uint32_t>(foreign.size()))];
    if (pick == 8) return static_cast<int32_t>(random_());
    return static_cast<int32_t>(YKHO_QMGR_BASE + Below(64));
  }

  // One object in six is the queue manager; the others are the two test queues, a queue that does
  // not exist and a model queue. The name table has four entries, and the bound given to Below
  // must follow it.
  YKOD SomeObject() {
    static const char* const kNames[] = {"Q1", "Q2", "NO.SUCH.QUEUE", "SYSTEM.DEFAULT.MODEL.QUEUE"};
    if (Chance(6)) return QueueManagerDescriptor();
    YKOD od = QueueDescriptor(kNames[Below(4)]);
    if (Chance(4)) od.version = 2;
    return od;
  }

  YKMD SomeDescriptor() {
    YKMD md = MakeDefaultYKMD();
    if (Chance(4)) md.persistence = 1;
    if (Chance(5)) md.codedCharSetId = 0;
    if (Chance(6)) md.version = 2;
    return md;
  }

  // The requests are well formed but the verbs need not succeed: handles, options and counts are
  // drawn without regard to each other. In the table of 15 entries open, get, put and inquire
  // stand twice, so each of these is drawn twice as often as any other verb. sizeof serves as the
  // entry count because the entries are single bytes.
  Bytes Build(const ChannelPeer& peer, uint8_t* type) {
    static const uint8_t kTypes[] = {rfpTST_YKCONN, rfpTST_YKDISC, rfpTST_YKOPEN, rfpTST_YKOPEN,  rfpTST_YKCLOSE,
                                     rfpTST_YKGET,  rfpTST_YKGET,  rfpTST_YKPUT,  rfpTST_YKPUT,   rfpTST_YKPUT1,
                                     rfpTST_YKSET,  rfpTST_YKINQ,  rfpTST_YKINQ,  rfpTST_YKCMIT,  rfpTST_YKBACK};
    *type = kTypes[Below(sizeof kTypes)];
    const int32_t hobj = SomeHandle();
    // Numbered for every request, put or not, so no two puts share a payload. The final check
    // relies on that: a payload found twice on a queue is one message that was delivered twice.
    const std::string payload = "p" + std::to_string(next_++);
    Bytes data(payload.begin(), payload.end());
    if (Chance(8)) data.resize(Below(20000) + data.size(), 'd');
    switch (*type) {
      case rfpTST_YKCONN:
        return peer.Request(*type, yk::testing::ConnectBody(Chance(4) ? "*" : "QM1", Below(4), Below(2)));
      case rfpTST_YKOPEN: {
        static const int32_t kOptions[] = {YKOO_OUTPUT, YKOO_INPUT_SHARED, YKOO_INPUT_EXCLUSIVE, YKOO_BROWSE,
                                           YKOO_INQUIRE, YKOO_SET, YKOO_INPUT_AS_Q_DEF};
        // One to three options are combined, and the same one may be drawn twice or with one that
        // conflicts. The verb may refuse the combination, but the session must go on.
        int32_t options = 0;
        for (int i = 0, n = 1 + static_cast<int>(Below(3)); i < n; ++i) options |= kOptions[Below(7)];
        return peer.Request(*type, yk::testing::OpenBody(SomeObject(), options));
      }
      case rfpTST_YKCLOSE:
        return peer.Request(*type, yk::testing::CloseBody(Chance(5) ? YKCO_DELETE : 0), 0, hobj);
      case rfpTST_YKGET: {
        static const uint32_t kOptions[] = {YKGMO_SYNCPOINT, YKGMO_NO_SYNCPOINT, YKGMO_BROWSE_FIRST,
                                            YKGMO_BROWSE_NEXT, YKGMO_ACCEPT_TRUNCATED_MSG, YKGMO_MSG_UNDER_CURSOR};
        uint32_t options = kOptions[Below(6)];
        int32_t wait = 0;
        // A quarter of the gets wait, and one in eight of these without limit, the others for less
        // than 1.5 seconds. The limited ones end within the wait that Session allows.
        if (Chance(4)) {
          options |= YKGMO_WAIT;
          wait = Chance(8) ? YKWI_UNLIMITED : static_cast<int32_t>(Below(1500));
        }
        // The room is at most 99999 bytes, below the channel's maximum message length. An
        // unchanged get is meant to be served, and Session reports it as a broken rule if the
        // server closes the channel instead.
        const int32_t room =
            Chance(6) ? static_cast<int32_t>(Below(kChannelMaxMessage)) : static_cast<int32_t>(Below(200));
        return peer.Request(*type, yk::testing::GetBody(SomeDescriptor(), GetOptions(options, wait), room),
                            static_cast<uint32_t>(room), hobj);
      }
      case rfpTST_YKPUT:
      case rfpTST_YKPUT1: {
        const uint32_t options = Chance(2) ? YKPMO_SYNCPOINT : YKPMO_NO_SYNCPOINT;
        if (*type == rfpTST_YKPUT) {
          return peer.Request(*type, yk::testing::PutBody(SomeDescriptor(), PutOptions(options), data), 0, hobj);
        }
        return peer.Request(*type, yk::testing::Put1Body(SomeObject(), SomeDescriptor(), PutOptions(options), data));
      }
      case rfpTST_YKSET:
      case rfpTST_YKINQ: {
        static const int32_t kSelectors[] = {yk::sel::CCSID, yk::sel::MAXMSGL, yk::sel::CURDEPTH, yk::sel::PUT,
                                             yk::sel::QMNAME, yk::sel::MAXHANDS, yk::sel::MAXUMSGS, 9999, -3};
        // The selectors and the integers are counted separately, so their numbers often disagree.
        // A set carries its characters in the request, whereas an inquire sends none and only asks
        // for that much room in the reply.
        std::vector<int32_t> selectors;
        for (uint32_t i = 0, n = Below(5); i < n; ++i) selectors.push_back(kSelectors[Below(9)]);
        std::vector<int32_t> integers(Below(5), 1);
        const int32_t characters = static_cast<int32_t>(Chance(3) ? Below(200) : 0);
        const std::string text = *type == rfpTST_YKSET ? std::string(static_cast<size_t>(characters), 'c') : "";
        return peer.Request(*type, yk::testing::AttributesBody(selectors, integers, text, characters),
                            *type == rfpTST_YKINQ ? static_cast<uint32_t>(characters) : 0, hobj);
      }
      default:
        return peer.Request(*type, {});
    }
  }

  // Makes one to three changes, each on the result of the one before, which is why the cases check
  // the size again. No case leaves fewer than 28 bytes, and the first two depend on that. The
  // bounds of 11 and 7 used with the tables are their entry counts.
  void Mutate(Bytes* request) {
    static const uint32_t kWords[] = {0, 1, 2, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF, 0x10000, 44, 4096,
                                      kChannelMaxMessage};
    for (uint32_t n = 1 + Below(3); n > 0; --n) {
      Bytes& r = *request;
      switch (Below(11)) {
        case 0:  // a byte anywhere after the segment header's length
          // The value combined with the byte is 1 to 255 and never 0, so the byte does change.
          r[8 + Below(static_cast<uint32_t>(r.size() - 8))] ^= static_cast<uint8_t>(1 + Below(255));
          break;
        case 1:
          if (r.size() >= 32) {
            // Picks a word after the first 28 bytes, at a multiple of four from there. The
            // division and multiplication act on the random number alone. For a request of 40
            // bytes Below gives 0 to 8, so `at` is 28, 32 or 36, and the last word ends exactly at
            // the end.
            const uint32_t at = 28 + Below(static_cast<uint32_t>(r.size() - 31)) / 4 * 4;
            const uint32_t word = Chance(3) ? static_cast<uint32_t>(random_()) : kWords[Below(11)];
            std::memcpy(r.data() + at, &word, 4);
          }
          break;
        case 2:  // cut
          r.resize(28 + Below(static_cast<uint32_t>(r.size() - 27)));
          // Half the cuts also correct the stated length. Such a request agrees with itself and
          // gets past a check of its length, so that the missing part of the body is met further
          // in.
          if (Chance(2) && r.size() >= kHeader) {
            const uint32_t total = static_cast<uint32_t>(r.size());
            std::memcpy(r.data() + offsetof(rfpQueueInterfaceHeader, RequestLength), &total, 4);
          }
          break;
        case 3: {  // lengthen
          const uint32_t more = 1 + Below(Chance(4) ? 20000 : 300);
          for (uint32_t i = 0; i < more; ++i) r.push_back(static_cast<uint8_t>(random_()));
          if (Chance(2) && r.size() >= kHeader) {
            const uint32_t total = static_cast<uint32_t>(r.size());
            std::memcpy(r.data() + offsetof(rfpQueueInterfaceHeader, RequestLength), &total, 4);
          }
          break;
        }
        case 4:
          if (r.size() >= kHeader) {
            // Here the stated length is changed and the data is not. When it promises more than is
            // sent, the server waits for the rest, which is the silence that Session remembers in
            // `owed`.
            const uint32_t total = Chance(2) ? kWords[Below(11)] : static_cast<uint32_t>(r.size() + Below(200000));
            std::memcpy(r.data() + offsetof(rfpQueueInterfaceHeader, RequestLength), &total, 4);
          }
          break;
        case 5:
          if (r.size() >= kHeader) {
            const int32_t hobj = SomeHandle();
            std::memcpy(r.data() + offsetof(rfpQueueInterfaceHeader, Hobj), &hobj, 4);
          }
          break;
        case 6:
          r[offsetof(rfpTSH, SegmentType)] = Chance(2) ? static_cast<uint8_t>(rfpTST_YKCONN + Below(11))
                                                       : static_cast<uint8_t>(random_());
          break;
        case 7:
          r[offsetof(rfpTSH, ControlFlags)] = static_cast<uint8_t>(random_());
          break;
        case 8:
          // Only the mark of the byte order changes. The numbers in the request stay as they were
          // built, so the server reads them the other way round.
          r[offsetof(rfpTSH, ByteOrder)] = Chance(2) ? rfpBYTE_ORDER_BIG : static_cast<uint8_t>(random_());
          break;
        case 9: {
          static const uint16_t kCcsids[] = {437, 500, 1208, 819, 37, 0, 65535};
          const uint16_t ccsid = kCcsids[Below(7)];
          std::memcpy(r.data() + offsetof(rfpTSH, Ccsid), &ccsid, 2);
          break;
        }
        default:  // the counts of a set or inquire, the length word of a get or put
          if (r.size() >= kHeader + 12) {
            const uint32_t at = kHeader + 4 * Below(3);
            const uint32_t word = Chance(2) ? kWords[Below(11)] : Below(300);
            std::memcpy(r.data() + at, &word, 4);
          }
          break;
      }
    }
  }

  // Sends the request in segments of the transmission size; a changed
  // request keeps the flags its first segment was given.
  bool SendCut(ChannelPeer& peer, const Bytes& request, bool mutated) {
    if (request.size() < rfpTSH_LENGTH) return false;
    const size_t room = peer.transmissionSize() - rfpTSH_LENGTH;
    const size_t body = request.size() - rfpTSH_LENGTH;
    // Rounded up, with a single segment for an empty body, where body - 1 would wrap round. With
    // room for 4000 bytes a body of 9000 gives 8999 / 4000 + 1 = 3 segments, of 4000, 4000 and
    // 1000 bytes.
    const size_t segments = body == 0 ? 1 : (body - 1) / room + 1;
    const uint8_t firstFlags = request[offsetof(rfpTSH, ControlFlags)];
    for (size_t i = 0; i < segments; ++i) {
      const size_t offset = i * room;
      const size_t length = std::min(room, body - offset);
      Bytes segment(request.begin(), request.begin() + rfpTSH_LENGTH);
      uint8_t flags = i == 0 ? rfpTCF_FIRST : 0;
      if (i + 1 == segments) flags |= rfpTCF_LAST;
      // Flags still equal to first and last were not changed, so the segment keeps those that fit
      // its position. Without this test every changed request that needs several segments would
      // claim to be complete in its first one.
      if (mutated && i == 0 && firstFlags != (rfpTCF_FIRST | rfpTCF_LAST)) flags = firstFlags;
      segment[offsetof(rfpTSH, ControlFlags)] = flags;
      segment.insert(segment.end(), request.begin() + rfpTSH_LENGTH + offset,
                     request.begin() + rfpTSH_LENGTH + offset + length);
      if (!peer.Send(segment)) return false;
    }
    return true;
  }

  // The rules every reply keeps.
  void Check(const PeerReply& reply, const Bytes& request, bool mutated) {
    // Taken from the request as it was sent: if the type was changed, the reply must belong to the
    // verb the server saw and not to the one that was built.
    const uint8_t type = request[offsetof(rfpTSH, SegmentType)];
    auto fail = [&](const std::string& what) {
      broken.push_back(what + ": request type " + std::to_string(type) + (mutated ? " (changed)" : "") +
                       ", reply type " + std::to_string(reply.type) + " cc " + std::to_string(reply.completion) +
                       " rc " + std::to_string(reply.reason));
    };
    if (reply.type != type + rfpTST_REPLY_OFFSET) fail("reply of another type");
    if (reply.requestLength != reply.bytes.size()) fail("reply length not what came");
    if (reply.completion < YKCC_OK || reply.completion > YKCC_FAILED) fail("completion code out of range");
    // Each direction counts: success with a reason set is as wrong as a warning or failure without
    // one.
    if ((reply.completion == YKCC_OK) != (reply.reason == YKRC_NONE)) fail("completion and reason disagree");
  }

  // What a successful unchanged request tells: handles opened and closed,
  // messages got for good.
  void Learn(uint8_t type, const Bytes& request, const PeerReply& reply, uint32_t options) {
    switch (type) {
      case rfpTST_YKOPEN:
        hobjs_.push_back(reply.hobj);
        break;
      case rfpTST_YKCLOSE: {
        const int32_t hobj =
            static_cast<int32_t>(yk::testing::WordAt(request, offsetof(rfpQueueInterfaceHeader, Hobj)));
        const auto it = std::find(hobjs_.begin(), hobjs_.end(), hobj);
        if (it != hobjs_.end()) {
          hobjs_.erase(it);
          stale_.push_back(hobj);
        }
        break;
      }
      case rfpTST_YKGET:
        // A get in syncpoint may still be backed out and a browse leaves the message where it is,
        // so neither proves that the message is gone. Only a get that removed it at once counts.
        if ((options & (YKGMO_NO_SYNCPOINT | YKGMO_BROWSE_FIRST | YKGMO_BROWSE_NEXT)) == YKGMO_NO_SYNCPOINT) {
          const Bytes data = ReplyData(reply);
          gotForGood.insert(std::string(data.begin(), data.end()));
        }
        break;
      default:
        break;
    }
  }

  // Each random choice comes from this one generator, so an added or removed draw changes the
  // whole run that follows it for the same seed. The choices also depend on the handles and
  // answers received, and a run repeats only as far as the server answers alike.
  std::mt19937_64 random_;
  uint16_t port_;
  uint64_t next_ = 0;
  std::vector<int32_t> hobjs_;
  std::vector<int32_t> stale_;
};

// A well-formed client that stays connected through the whole attack: each
// round it puts, gets and commits numbered messages on its own queue, and
// they must come back exactly, in order.
class Bystander {
 public:
  // Makes all three calls before it looks at any of them, and succeeds only if each completed OK.
  // The queue manager handle is not used by the bystander itself; it is opened so that handles()
  // has one of each kind to offer to the other sessions.
  bool Start(uint16_t port) {
    if (!peer_.Connect(port) || !peer_.NegotiateClient(kPlain) || !peer_.SendUserId("well", "formed")) return false;
    std::optional<PeerReply> connect = peer_.Call(peer_.Request(rfpTST_YKCONN, yk::testing::ConnectBody("QM1")));
    std::optional<PeerReply> open = peer_.Call(peer_.Request(
        rfpTST_YKOPEN, yk::testing::OpenBody(QueueDescriptor("WELL"), YKOO_OUTPUT | YKOO_INPUT_SHARED | YKOO_INQUIRE)));
    std::optional<PeerReply> qmgr =
        peer_.Call(peer_.Request(rfpTST_YKOPEN, yk::testing::OpenBody(QueueManagerDescriptor(), YKOO_INQUIRE)));
    if (!connect || connect->completion != YKCC_OK || !open || open->completion != YKCC_OK || !qmgr ||
        qmgr->completion != YKCC_OK) {
      return false;
    }
    hobj_ = open->hobj;
    qmgr_ = qmgr->hobj;
    return true;
  }
  std::vector<int32_t> handles() const { return {hobj_, qmgr_}; }

  // One round's exchange: an empty string when all went as it must.
  std::string Round(uint64_t round) {
    std::vector<Bytes> sent;
    for (int i = 0; i < 3; ++i) {
      sent.push_back(Text("well " + std::to_string(round) + "." + std::to_string(i)));
      std::optional<PeerReply> put = peer_.Call(peer_.Request(
          rfpTST_YKPUT, yk::testing::PutBody(MakeDefaultYKMD(), PutOptions(YKPMO_SYNCPOINT), sent.back()), 0, hobj_));
      if (!put || put->completion != YKCC_OK) return "put " + std::to_string(put ? put->reason : -1);
    }
    std::optional<PeerReply> commit = peer_.Call(peer_.Request(rfpTST_YKCMIT, {}));
    if (!commit || commit->completion != YKCC_OK) return "commit";
    for (const Bytes& expected : sent) {
      std::optional<PeerReply> got = peer_.Call(peer_.Request(
          rfpTST_YKGET, yk::testing::GetBody(MakeDefaultYKMD(), GetOptions(YKGMO_SYNCPOINT), 100), 100, hobj_));
      if (!got || got->completion != YKCC_OK) return "get " + std::to_string(got ? got->reason : -1);
      if (ReplyData(*got) != expected) return "got another message";
    }
    commit = peer_.Call(peer_.Request(rfpTST_YKCMIT, {}));
    if (!commit || commit->completion != YKCC_OK) return "second commit";
    std::optional<PeerReply> depth = peer_.Call(
        peer_.Request(rfpTST_YKINQ, yk::testing::AttributesBody({yk::sel::CURDEPTH}, {0}, "", 0), 0, hobj_));
    if (!depth || depth->completion != YKCC_OK) return "inquire";
    if (yk::testing::WordAt(depth->bytes, kHeader + 16) != 0) return "messages left on the queue";
    return "";
  }
  bool Close() { return peer_.SendClose(); }

 private:
  ChannelPeer peer_{kClientCcsid};
  int32_t hobj_ = 0;
  int32_t qmgr_ = 0;
};

// The seeded mutation loop. YK_FUZZ_SEED (default 12) and YK_FUZZ_ROUNDS
// (default 3; scripts/test runs that) choose the run, e.g.
//   YK_FUZZ_SEED=7 YK_FUZZ_ROUNDS=200 build/bin/ykmca_server_connection_attack_test --gtest_filter='*Mutated*'
TEST_F(ServerConnectionAttackTest, MutatedRequestsOfEveryVerbHurtNoOneElse) {
  const uint64_t seed = NumberSetting("YK_FUZZ_SEED", 12);
  const uint64_t rounds = NumberSetting("YK_FUZZ_ROUNDS", 3);
  SCOPED_TRACE("YK_FUZZ_SEED=" + std::to_string(seed) + " YK_FUZZ_ROUNDS=" + std::to_string(rounds));
  const int32_t daemon = daemon_.pid();
  Bystander bystander;
  ASSERT_TRUE(bystander.Start(port_));
  // The process list does not say whom a responder serves. While the bystander is the only client,
  // the one entry must be its responder, so this has to come before the first session of the loop.
  ASSERT_TRUE(yk::testing::WaitUntil([] { return yk::remote::testing::ChannelProcesses().size() == 1; }));
  const int32_t bystanderResponder = *yk::remote::testing::ChannelProcesses().begin();
  // One full exchange before the footprints are taken, so that what the daemon and the responder
  // set up at first use is already part of the numbers compared at the end.
  ASSERT_EQ(bystander.Round(0), "");
  const Footprint before = FootprintOf(daemon);
  const Footprint responderBefore = FootprintOf(bystanderResponder);

  Attacker attacker(seed, port_);
  attacker.foreign = bystander.handles();
  uint64_t residentWarm = 0;
  uint64_t residentMost = 0;
  for (uint64_t round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Up to 240 requests a round, fewer where a session ends early. The sessions run one after
    // another, all while the bystander stays connected.
    for (int session = 0; session < 8; ++session) attacker.Session(30);
    ASSERT_TRUE(daemon_.running());
    ASSERT_TRUE(listener_.running());
    ASSERT_EQ(bystander.Round(round), "");
    // Every attacking session has ended, whichever way it ended.
    ASSERT_TRUE(RespondersDownTo(1, std::chrono::seconds(30)))
        << yk::remote::testing::ChannelProcesses().size() << " responders";
    const uint64_t resident = FootprintOf(daemon).resident_kib;
    // The daemon's memory after one round is the base for the final comparison, because the first
    // round may make it allocate things that it then keeps.
    if (round == 1) residentWarm = resident;
    residentMost = std::max(residentMost, resident);
    ASSERT_TRUE(attacker.broken.empty()) << attacker.broken.front();
  }
  ASSERT_EQ(bystander.Round(rounds + 1), "");
  // The daemon holds what it held before, and so does the bystander's
  // responder.
  EXPECT_TRUE(yk::testing::WaitUntil([&] { return FootprintOf(daemon).descriptors <= before.descriptors; }))
      << FootprintOf(daemon).descriptors << " descriptors, " << before.descriptors << " before";
  EXPECT_EQ(FootprintOf(bystanderResponder).descriptors, responderBefore.descriptors);
  const uint64_t resident = FootprintOf(daemon).resident_kib;
#if !defined(__SANITIZE_ADDRESS__)
  // Allows 16 MiB of growth over the larger of the two early values, however many rounds ran, so a
  // leak for each session shows in a long run. It is left out under the address sanitizer, which
  // holds back freed memory and would make the figure meaningless.
  EXPECT_LE(resident, std::max(residentWarm, before.resident_kib) + 16 * 1024);
#endif
  ASSERT_TRUE(bystander.Close());
  ASSERT_TRUE(RespondersDownTo(0));
  // No message twice on a queue, none both got for good and still there.
  for (const char* queue : {"Q1", "Q2"}) {
    std::map<Bytes, int> count;
    for (const Bytes& message : DrainDirect(queue)) {
      // Counts the short payloads that Build numbered, a letter p and up to ten digits. Most of
      // the lengthened ones are passed over, and so are messages that do not begin with that
      // letter.
      if (message.size() > 1 && message[0] == 'p' && message.size() < 12) ++count[message];
    }
    for (const auto& [message, n] : count) {
      const std::string text(message.begin(), message.end());
      EXPECT_EQ(n, 1) << queue << " holds " << text << " " << n << " times";
      // The payload went to a client by a get outside a unit of work, which removes the message at
      // once. Finding it here would mean that it was delivered and kept as well.
      EXPECT_EQ(attacker.gotForGood.count(text), 0u) << text << " was got, and is still on " << queue;
    }
  }
  std::string summary;
  for (const auto& [kind, n] : attacker.seen) summary += " " + kind + " " + std::to_string(n) + ",";
  // Printed for passing runs too, so that the counts by kind show whether the sessions got far
  // enough to test anything, for instance that not all were refused.
  std::printf("attack: seed %llu, %llu rounds;%s daemon %llu KiB -> %llu KiB (most %llu), %d fds\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(rounds), summary.c_str(),
              static_cast<unsigned long long>(before.resident_kib), static_cast<unsigned long long>(resident),
              static_cast<unsigned long long>(residentMost), FootprintOf(daemon).descriptors);
}
}  // namespace
