// Receiving channels of this process's queue manager, each served by a
// responding agent on a thread of its own, with a test peer as the sending
// side: what their answers carry on the wire, a message length above the
// agreed maximum, and an error of one agent beside another that goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/os/tcp.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "testing/channel_peer.h"
#include "tools/qmgr_setup.h"
#include "yk/ykcomms.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::Bytes;
using yk::testing::ChannelPeer;

constexpr uint32_t kMaxMessage = 4096;

// A sending peer and the responding agent that serves its connection.
struct Served {
  ChannelPeer peer;
  std::thread agent;
  std::atomic<uint32_t> result{0xDEAD};

  ~Served() {
    peer.Close();
    if (agent.joinable()) agent.join();
  }
  // The agent's end code once the connection is closed.
  uint32_t End() {
    peer.Close();
    if (agent.joinable()) agent.join();
    return result;
  }
};

uint8_t Flags(const Bytes& segment) { return segment[offsetof(rfpTSH, ControlFlags)]; }

class ReceiverWireTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    StartQueueManagerWith(10000, "DLQ");
    ASSERT_EQ(yk::qmsetup::LocalQueueAttributes().Define(hconn_, "TARGET"), 0);
    for (const char* name : {"ONE", "TWO"}) {
      rrxOldChannelDef receiver = AgentDefinition(name, rrxCT_RECEIVER);
      std::memset(receiver.Def.XmitQName, ' ', sizeof receiver.Def.XmitQName);
      receiver.Def.MaxMsgLength = kMaxMessage;
      receiver.Def.MsgRetryCount = 0;
      Define(receiver);
    }
    ASSERT_TRUE(Wire::Listen(&listener_, &port_));
  }

  // Connects `served`'s peer, starts a responding agent on the accepted
  // connection and negotiates as the sending side of `channel`.
  void Serve(Served* served, const std::string& channel) {
    ASSERT_TRUE(served->peer.Connect(port_));
    int error = 0;
    ASSERT_EQ(yk::os::TcpWaitReadable(listener_.get(), 30000, &error), 1);
    yk::os::UniqueDescriptor accepted;
    ASSERT_EQ(yk::os::TcpAccept(listener_.get(), &accepted, nullptr), 0);
    ccxConvParms parms;
    ccxPrepareConvParms(&parms, rrxTT_TCP);
    std::memcpy(parms.QMgrName, "QM1", 3);
    parms.TcpSocket = accepted.Release();
    served->agent = std::thread([served, parms]() mutable { served->result = ccxResponder(&parms); });
    ASSERT_TRUE(served->peer.NegotiateSender(channel));
  }

  static Bytes Message(const std::string& queue, const std::string& body) {
    YKMD md = MakeDefaultYKMD();
    md.persistence = YKPER_PERSISTENT;
    std::memcpy(md.format, "YKSTR   ", 8);
    return TransmissionMessage(queue, "QM1", md, body);
  }

  size_t Depth(const char* queue) { return DrainQueue(hconn_, queue).size(); }

  // Sends a message for TARGET that ends its batch, expects the batch
  // confirmed, then closes the channel, which ends normally.
  void ConfirmAndClose(Served* served, const std::string& body, uint32_t sequence) {
    const std::optional<Bytes> answer = served->peer.SendMessage(Message("TARGET", body), sequence, true);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(Flags(*answer), 0);
    EXPECT_TRUE(served->peer.SendClose());
    EXPECT_EQ(served->End(), 0u);
  }

  yk::os::UniqueDescriptor listener_;
  uint16_t port_ = 0;
};

TEST_F(ReceiverWireTest, TheAnswerToABatchThatUsedTheDeadLetterQueueSaysSo) {
  Served served;
  Serve(&served, "ONE");
  // One message a batch: the flag belongs to the batch that dead-lettered.
  const struct {
    const char* queue;
    uint8_t flags;
  } batches[] = {{"TARGET", 0}, {"MISSING", rfpTCF_DLQ_USED}, {"TARGET", 0}};
  uint32_t sequence = 0;
  for (const auto& batch : batches) {
    SCOPED_TRACE(batch.queue);
    const std::optional<Bytes> answer = served.peer.SendMessage(Message(batch.queue, "body"), ++sequence, true);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)[offsetof(rfpTSH, SegmentType)], rfpTST_STATUS_DATA);
    EXPECT_EQ(Flags(*answer), batch.flags);
  }
  EXPECT_TRUE(served.peer.SendClose());
  EXPECT_EQ(served.End(), 0u);
  EXPECT_EQ(Depth("TARGET"), 2u);
  EXPECT_EQ(Depth("DLQ"), 1u);
}

TEST_F(ReceiverWireTest, AMessageLengthAboveTheAgreedMaximumIsAProtocolErrorNamingTheLength) {
  // The lengths are only claimed: the data is small, so only a length check
  // before anything is allocated for the message answers with them.
  for (const uint32_t claimed : {kMaxMessage + 1, 0xFFFFFFF0u}) {
    SCOPED_TRACE(claimed);
    Served served;
    Serve(&served, "ONE");
    const std::optional<Bytes> answer = served.peer.SendMessage(Message("TARGET", "short"), 1, true, claimed);
    ASSERT_TRUE(answer.has_value());
    ASSERT_GE(answer->size(), sizeof(rfpStatusData));
    EXPECT_EQ(Flags(*answer) & (rfpTCF_ERROR | rfpTCF_REQUEST_CLOSE), rfpTCF_ERROR | rfpTCF_REQUEST_CLOSE);
    EXPECT_EQ(Word(*answer, offsetof(rfpStatusData, ErrorType)), rfpERR_MESSAGE_LENGTH_ERROR);
    EXPECT_EQ(Word(*answer, offsetof(rfpStatusData, ErrorValue)), claimed);
    EXPECT_NE(served.End(), 0u);
  }
  EXPECT_EQ(Depth("TARGET"), 0u);
}

TEST_F(ReceiverWireTest, AnErrorOfOneAgentEndsThatAgentOnly) {
  Served failing;
  Served going;
  Serve(&failing, "ONE");
  Serve(&going, "TWO");
  // A sequence number the receiver does not expect ends ONE's batch with
  // an error.
  const std::optional<Bytes> refused = failing.peer.SendMessage(Message("TARGET", "out of order"), 5, true);
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(Flags(*refused) & rfpTCF_ERROR, 0);
  EXPECT_NE(failing.End(), 0u);

  // TWO goes on: its batches are confirmed without a close request.
  for (uint32_t sequence = 1; sequence <= 2; ++sequence) {
    const std::optional<Bytes> answer = going.peer.SendMessage(Message("TARGET", "in order"), sequence, true);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(Flags(*answer), 0) << sequence;
  }
  EXPECT_EQ(rrxGetTerminate(), 0u);
  EXPECT_EQ(Depth("TARGET"), 2u);
  // The programs' stop word still ends it: the answer to its next batch
  // asks to close, or (when it saw the stop while waiting) its own close
  // comes first.
  rrxSetTerminate(rrcI_CHANNEL_CLOSED);
  const std::optional<Bytes> last = going.peer.SendMessage(Message("TARGET", "last"), 3, true);
  const uint8_t ending = last.has_value() ? Flags(*last) : rfpTCF_CLOSE_CHANNEL;
  EXPECT_NE(ending & (rfpTCF_REQUEST_CLOSE | rfpTCF_CLOSE_CHANNEL), 0);
  going.End();
  rrxSetTerminate(0);
}

// The malformed message segments (and segments out of place) a sending
// partner may send, each asking for confirmation, and the error its answer
// carries.
struct WireCase {
  const char* name;
  std::vector<Bytes> (*segments)(const ChannelPeer& peer, const Bytes& message, uint32_t sequence);
  uint32_t errorType;
  uint32_t errorValue;
};

// The unit of work the malformed batch claims; the answer names the last
// confirmed one instead.
constexpr uint8_t kOtherLuw[8] = {'O', 'T', 'H', 'E', 'R', 'L', 'U', 'W'};

Bytes WithLuw(Bytes segment) {
  std::memcpy(segment.data() + offsetof(rfpTSH, LuwId), kOtherLuw, sizeof kOtherLuw);
  return segment;
}

uint32_t Data(const Bytes& message) { return static_cast<uint32_t>(message.size()) - rfpXQH_LENGTH; }
Bytes Piece(const Bytes& message, size_t from, size_t to) { return Bytes(message.begin() + from, message.begin() + to); }

const WireCase kWireCases[] = {
    {"a following segment numbered 5 carries the confirm request",
     [](const ChannelPeer& peer, const Bytes& message, uint32_t sequence) {
       return std::vector<Bytes>{
           WithLuw(peer.MessageSegment(rfpTCF_FIRST, sequence, Data(message), 0, Piece(message, 0, 450))),
           WithLuw(peer.MessageSegment(rfpTCF_LAST | rfpTCF_CONFIRM_REQUEST, sequence, Data(message), 5,
                                       Piece(message, 450, message.size())))};
     },
     rfpERR_SEGMENT_NUMBER_ERROR, 5},
    {"a first segment numbered 3",
     [](const ChannelPeer& peer, const Bytes& message, uint32_t sequence) {
       return std::vector<Bytes>{WithLuw(peer.MessageSegment(rfpTCF_FIRST | rfpTCF_CONFIRM_REQUEST, sequence,
                                                             Data(message), 3, Piece(message, 0, 450)))};
     },
     rfpERR_SEGMENT_NUMBER_ERROR, 3},
    {"a first segment of 100 bytes",
     [](const ChannelPeer& peer, const Bytes& message, uint32_t sequence) {
       return std::vector<Bytes>{WithLuw(peer.MessageSegment(rfpTCF_FIRST | rfpTCF_LAST | rfpTCF_CONFIRM_REQUEST,
                                                             sequence, Data(message), 0, Piece(message, 0, 52)))};
     },
     rfpERR_MESSAGE_LENGTH_ERROR, 100},
    {"a message segment of 40 bytes, shorter than its own header",
     [](const ChannelPeer& peer, const Bytes& message, uint32_t sequence) {
       Bytes segment = peer.MessageSegment(rfpTCF_FIRST | rfpTCF_LAST | rfpTCF_CONFIRM_REQUEST, sequence, Data(message),
                                           0, {});
       segment.resize(40);
       return std::vector<Bytes>{WithLuw(segment)};
     },
     rfpERR_MESSAGE_LENGTH_ERROR, 40},
    {"a following segment of 40 bytes carries the confirm request",
     [](const ChannelPeer& peer, const Bytes& message, uint32_t sequence) {
       Bytes last = peer.MessageSegment(rfpTCF_LAST | rfpTCF_CONFIRM_REQUEST, sequence, Data(message), 1, {});
       last.resize(40);
       return std::vector<Bytes>{
           WithLuw(peer.MessageSegment(rfpTCF_FIRST, sequence, Data(message), 0, Piece(message, 0, 450))),
           WithLuw(last)};
     },
     rfpERR_MESSAGE_LENGTH_ERROR, 40},
    {"a status segment asks for confirmation in the middle of a message",
     [](const ChannelPeer& peer, const Bytes& message, uint32_t sequence) {
       return std::vector<Bytes>{
           WithLuw(peer.MessageSegment(rfpTCF_FIRST, sequence, Data(message), 0, Piece(message, 0, 450))),
           WithLuw(peer.Header(rfpTST_STATUS_DATA, rfpTCF_CONFIRM_REQUEST))};
     },
     rfpERR_PROTOCOL_SEGMENT_TYPE, rfpTST_STATUS_DATA},
    {"initial data again, which asks for confirmation as every proposal does",
     [](const ChannelPeer& peer, const Bytes&, uint32_t) {
       Bytes proposal = WithLuw(peer.Header(rfpTST_INITIAL_DATA, rfpTCF_CONFIRM_REQUEST));
       proposal.resize(rfpIDLength(3), 0);
       std::memcpy(proposal.data() + offsetof(rfpID, EyeCatcher), "ID  ", 4);
       proposal[offsetof(rfpID, ProtocolLevel)] = 3;
       return std::vector<Bytes>{proposal};
     },
     rfpERR_PROTOCOL_SEGMENT_TYPE, rfpTST_INITIAL_DATA},
};

TEST_F(ReceiverWireTest, AMalformedMessageThatAsksForConfirmationIsAnsweredWithItsError) {
  // The partner's confirmed unit of work, which every answer names.
  const Bytes confirmed = ChannelPeer().Header(rfpTST_STATUS_DATA, 0);
  // The channel's sequence goes on from one connection to the next; a
  // refused batch takes no number.
  uint32_t sequence = 0;
  for (const WireCase& c : kWireCases) {
    SCOPED_TRACE(c.name);
    Served served;
    Serve(&served, "ONE");
    const std::optional<Bytes> first = served.peer.SendMessage(Message("TARGET", "confirmed"), ++sequence, true);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(Flags(*first), 0);

    const Bytes message = Message("TARGET", std::string(200, 'x'));
    for (const Bytes& segment : c.segments(served.peer, message, sequence + 1)) {
      ASSERT_TRUE(served.peer.Send(segment));
    }
    const std::optional<Bytes> answer = served.peer.Receive();
    ASSERT_TRUE(answer.has_value()) << "no answer: the partner would wait for ever";
    ASSERT_EQ(answer->size(), sizeof(rfpStatusData));

    // The whole answer: a status segment with the error and the close
    // request, the last confirmed unit of work, this side's encoding and
    // CCSID, and the status data of the protocol error.
    Bytes expected(sizeof(rfpStatusData), 0);
    rfpStatusData status;
    std::memset(&status, 0, sizeof status);
    std::memcpy(status.Tsh.EyeCatcher, "TSH ", 4);
    rfpSet(status.Tsh.SegmentLength, static_cast<uint32_t>(sizeof status), rfpBYTE_ORDER_BIG);
    status.Tsh.ByteOrder = rfpBYTE_ORDER_LITTLE;
    status.Tsh.SegmentType = rfpTST_STATUS_DATA;
    status.Tsh.ControlFlags = rfpTCF_ERROR | rfpTCF_REQUEST_CLOSE;
    std::memcpy(status.Tsh.LuwId, confirmed.data() + offsetof(rfpTSH, LuwId), 8);
    rfpSet(status.Tsh.Encoding, 546u, rfpBYTE_ORDER_LITTLE);
    std::memcpy(&status.Tsh.Ccsid, answer->data() + offsetof(rfpTSH, Ccsid), 2);
    rfpSet(status.Length, 12u, rfpBYTE_ORDER_LITTLE);
    rfpSet(status.ErrorType, c.errorType, rfpBYTE_ORDER_LITTLE);
    rfpSet(status.ErrorValue, c.errorValue, rfpBYTE_ORDER_LITTLE);
    std::memcpy(expected.data(), &status, sizeof status);
    EXPECT_EQ(*answer, expected);
    EXPECT_NE(served.End(), 0u);
  }
  // Only the confirmed messages arrived.
  EXPECT_EQ(Depth("TARGET"), std::size(kWireCases));
}

// A resynchronisation asked in the middle of a batch is answered from the
// last confirmed batch, and the batch goes on to its confirmation; a close
// in the middle of a batch, with status data of an error type no side
// sends and bytes after it, backs the batch out, and the channel's next
// session takes the same numbers again.
TEST_F(ReceiverWireTest, AResyncOrACloseInTheMiddleOfABatch) {
  {
    Served served;
    Serve(&served, "ONE");
    ASSERT_TRUE(served.peer.SendMessage(Message("TARGET", "one"), 1, false).has_value());
    Bytes resync = served.peer.Header(rfpTST_RESYNCH, rfpTCF_CONFIRM_REQUEST);
    resync.resize(sizeof(rfpResyncData), 0);
    rfpSet(*reinterpret_cast<uint32_t*>(resync.data() + offsetof(rfpResyncData, Length)), 16u, rfpBYTE_ORDER_LITTLE);
    ASSERT_TRUE(served.peer.Send(resync));
    const std::optional<Bytes> answer = served.peer.Receive();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)[offsetof(rfpTSH, SegmentType)], rfpTST_STATUS_DATA);
    EXPECT_EQ(Flags(*answer), 0) << "nothing was confirmed yet";
    ConfirmAndClose(&served, "two", 2);
  }
  EXPECT_EQ(Depth("TARGET"), 2u);
  {
    Served served;
    Serve(&served, "ONE");
    ASSERT_TRUE(served.peer.SendMessage(Message("TARGET", "three"), 3, false).has_value());
    Bytes close = served.peer.Header(rfpTST_STATUS_DATA, rfpTCF_CLOSE_CHANNEL | rfpTCF_ERROR);
    yk::testing::AppendWord(&close, 12);
    yk::testing::AppendWord(&close, 99);
    yk::testing::AppendWord(&close, 7);
    ASSERT_TRUE(served.peer.Send(close));
    ASSERT_TRUE(served.peer.Send(served.peer.Header(rfpTST_STATUS_DATA, rfpTCF_CONFIRM_REQUEST)));
    served.End();
  }
  EXPECT_EQ(Depth("TARGET"), 0u);
  {
    Served served;
    Serve(&served, "ONE");
    ConfirmAndClose(&served, "three again", 3);
  }
  EXPECT_EQ(Depth("TARGET"), 1u);
}

}  // namespace
