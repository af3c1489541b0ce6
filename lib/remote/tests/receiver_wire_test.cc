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

}  // namespace
