// The channel agent across processes: two installations, each with its
// own queue manager, negotiate over loopback TCP; the entry points start,
// refuse and end channels with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/client/transport_binding.h"
#include "lib/common/ipc/code_page_decision.h"
#include "lib/common/services/control_block.h"
#include "lib/common/services/mutex_table.h"
#include "lib/common/services/process_services.h"
#include "lib/os/installation.h"
#include "lib/os/registry.h"
#include "lib/remote/session.h"
#include "lib/remote/stanzas.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"

namespace {

using namespace yk::mca::testing;
using yk::testing::Child;

// The sending side in installation B (CCSID 850): negotiates with the
// receiver on the port in argv[1] and writes what it agreed to argv[2].
YK_CHILD_ROLE(sender_side) {
  YKHCONN hconn = -1;
  if (!SecondInstallation("850", &hconn)) return 2;
  const rrxOldChannelDef definition =
      AgentDefinition("A.TO.B", rrxCT_SENDER, std::string("127.0.0.1(") + argv[1] + ")");
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, "QM2");
  if (cccGetConfig(work.QMgrName, &work.ChannelsConfig, &work.Error) != 0) return 3;
  Results results;
  results["rc"] = rriInitSess(&work, &definition, 1);
  if (rriSession* session = yk::mca::SessionOf(&work)) {
    results["role"] = session->Role;
    results["level"] = session->NegotiatedLevel;
    results["size"] = session->MaxSegment;
    results["local"] = session->Conversion.LocalCcsid;
    results["partner"] = session->Conversion.PartnerCcsid;
    if (session->StatusEntry != nullptr) {
      results["batch"] = session->StatusEntry->Status.NegotiatedBatchSize;
      results["state"] = session->StatusEntry->Status.State;
    }
  }
  uint32_t took = 0;
  rriFreeSess("", &work, &took);
  return WriteResults(argv[2], results) ? 0 : 4;
}

// The responding side in installation B: its channel R.S is a sender that
// calls the requester back on the port in argv[1]; it listens on a port it
// writes to argv[2] and runs ccxResponder on the connection it accepts.
YK_CHILD_ROLE(responder_side) {
  YKHCONN hconn = -1;
  if (!SecondInstallation("437", &hconn)) return 2;
  if (DefineChannel(hconn, "QM2", AgentDefinition("R.S", rrxCT_SENDER, std::string("127.0.0.1(") + argv[1] + ")")) !=
      0) {
    return 3;
  }
  ccxConvParms parms;
  if (!AcceptForResponder(argv[2], &parms, 30000)) return 4;
  // The callback's partner ends the conversation once it saw the initial
  // data, so the responder's sender side ends abnormally.
  ccxResponder(&parms);
  return 0;
}

class AgentProcessTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    StartQueueManagerWith(10000);
  }
  std::string ResultPath(const std::string& name) const { return home() + "/" + name + ".results"; }
  // Defines the sender S to a partner that listens on `*listener` (its
  // connection name in `*connection`): one message a batch, ending after a
  // second without messages.
  void DefineSenderS(yk::os::UniqueDescriptor* listener, std::string* connection) {
    uint16_t port = 0;
    ASSERT_TRUE(Wire::Listen(listener, &port));
    *connection = "127.0.0.1(" + std::to_string(port) + ")";
    rrxOldChannelDef sender = AgentDefinition("S", rrxCT_SENDER, *connection);
    sender.Def.BatchSize = 1;
    sender.Def.DiscInterval = 1;
    sender.Def.HeartbeatInterval = 0;
    Define(sender);
  }
  // Runs the responding side for QM1 on the next connection to `listener`,
  // as the responder program does; 0xDEAD when no connection came.
  static uint32_t RespondOn(int listener) {
    int error = 0;
    yk::os::UniqueDescriptor accepted;
    if (yk::os::TcpWaitReadable(listener, 30000, &error) != 1 ||
        yk::os::TcpAccept(listener, &accepted, nullptr) != 0) {
      return 0xDEAD;
    }
    ccxConvParms parms;
    ccxPrepareConvParms(&parms, rrxTT_TCP);
    std::memcpy(parms.QMgrName, "QM1", 3);
    parms.TcpSocket = accepted.Release();
    return ccxResponder(&parms);
  }
};

TEST_F(AgentProcessTest, TwoInstallationsAgreeInOneInitialDataAndOneBareStatus) {
  rrxOldChannelDef receiver = AgentDefinition("A.TO.B", rrxCT_RECEIVER);
  receiver.Def.BatchSize = 20;
  Define(receiver);
  yk::os::UniqueDescriptor listener;
  uint16_t port = 0;
  ASSERT_TRUE(Wire::Listen(&listener, &port));
  Child sender = Child::StartRole("sender_side", {std::to_string(port), ResultPath("sender")});

  int error = 0;
  ASSERT_EQ(yk::os::TcpWaitReadable(listener.get(), 60000, &error), 1);
  yk::os::UniqueDescriptor accepted;
  ASSERT_EQ(yk::os::TcpAccept(listener.get(), &accepted, nullptr), 0);
  ccxConvParms parms;
  ccxPrepareConvParms(&parms, rrxTT_TCP);
  parms.TcpSocket = accepted.Release();
  ccxConv* conv = nullptr;
  ASSERT_EQ(ccxNetworkInit(&parms, &conv, &work_.Error, 0), 0u);
  ASSERT_EQ(ccxAcceptConv(&parms, conv), 0u);
  char name[21];
  ASSERT_EQ(cccGetConfig(work_.QMgrName, &work_.ChannelsConfig, &work_.Error), 0u);
  EXPECT_EQ(rriAcceptSess(&work_, name, conv), 0u) << std::hex << work_.Error.ReturnCode;
  rriSession* session = yk::mca::SessionOf(&work_);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(std::string(name), Name20("A.TO.B"));
  EXPECT_EQ(session->Role, rriROLE_RECEIVER);
  EXPECT_EQ(session->NegotiatedLevel, 3);
  EXPECT_EQ(session->MaxSegment, 32768u);
  EXPECT_EQ(session->StatusEntry->Status.NegotiatedBatchSize, 20u);
  EXPECT_EQ(session->StatusEntry->Status.State, rrxCS_READY);
  EXPECT_EQ(session->Conversion.LocalCcsid, 437);
  EXPECT_EQ(session->Conversion.PartnerCcsid, 850);
  // The receiver's turn to send is over: the sender ends the session.
  uint32_t took = 0;
  rriFreeSess("", &work_, &took);

  ASSERT_EQ(sender.Wait(std::chrono::seconds(120)), 0);
  Results results = ReadResults(ResultPath("sender"));
  EXPECT_EQ(results["rc"], 0);
  EXPECT_EQ(results["role"], rriROLE_SENDER);
  EXPECT_EQ(results["level"], 3);
  EXPECT_EQ(results["size"], 32768);
  EXPECT_EQ(results["batch"], 20);
  EXPECT_EQ(results["state"], rrxCS_READY);
  EXPECT_EQ(results["local"], 850);
  EXPECT_EQ(results["partner"], 437);
}

TEST_F(AgentProcessTest, ARequesterEndsNormallyAndTheRespondingSenderCallsItBack) {
  yk::os::UniqueDescriptor callback;
  uint16_t callbackPort = 0;
  ASSERT_TRUE(Wire::Listen(&callback, &callbackPort));
  Child responder = Child::StartRole("responder_side", {std::to_string(callbackPort), ResultPath("responder")});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return ReadResults(ResultPath("responder")).count("port") == 1; },
                                     std::chrono::seconds(120)));
  const int64_t port = ReadResults(ResultPath("responder"))["port"];
  Define(AgentDefinition("R.S", rrxCT_REQUESTER, "127.0.0.1(" + std::to_string(port) + ")"));

  MessageCapture capture;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM1");
  EXPECT_EQ(rriCallerEntry(yk::mca::testing::Name20("R.S").c_str(), &work), 0u);
  const std::vector<ShownMessage> shown = capture.Messages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].code, rrcI_CHANNEL_START);
  EXPECT_EQ(shown[0].text1, "R.S");
  EXPECT_EQ(shown[1].code, rrcI_NORMAL_CHANNEL_END);
  EXPECT_EQ(shown[1].text1, "R.S");

  // The sender's call back: its initial data names the channel.
  Wire wire;
  ASSERT_TRUE(wire.Accept(callback.get()));
  std::optional<Segment> proposal = wire.Receive();
  ASSERT_TRUE(proposal.has_value());
  ASSERT_GE(proposal->size(), 76u);
  EXPECT_EQ((*proposal)[9], rfpTST_INITIAL_DATA);
  EXPECT_EQ((*proposal)[32], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(proposal->data()) + 52, 20), Name20("R.S"));
  wire.Close();
  EXPECT_EQ(responder.Wait(std::chrono::seconds(120)), 0);
}

// The entry's refusals: a channel that cannot be started here, a queue
// manager that cannot be reached.
TEST_F(AgentProcessTest, TheInitiatingEntryRefusesAReceiverAfterItsStartMessage) {
  Define(AgentDefinition("ONLY.RECEIVES", rrxCT_RECEIVER));
  MessageCapture capture;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM1");
  EXPECT_EQ(rriCallerEntry(Name20("ONLY.RECEIVES").c_str(), &work), rrcE_ABNORMAL_CHANNEL_END);
  const std::vector<ShownMessage> shown = capture.Messages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].code, rrcI_CHANNEL_START);
  EXPECT_EQ(shown[1].code, rrcE_BAD_CHANNEL_TYPE);
  EXPECT_EQ(shown[1].insert1, rrxCT_RECEIVER);
  EXPECT_EQ(shown[1].text1, "ONLY.RECEIVES");
  EXPECT_EQ(shown[2].code, rrcE_ABNORMAL_CHANNEL_END);
}

TEST_F(AgentProcessTest, AQueueManagerThatRefusesTheConnectionGivesNoStartMessage) {
  MessageCapture capture;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "NO.SUCH.QMGR");
  EXPECT_EQ(rriCallerEntry(Name20("ANY").c_str(), &work), rrcE_ABNORMAL_CHANNEL_END);
  const std::vector<ShownMessage> shown = capture.Messages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].code, rrcE_YKCONN_FAILED);
  EXPECT_NE(shown[0].insert1, 0u);
  EXPECT_EQ(shown[0].text2, "NO.SUCH.QMGR");
  EXPECT_EQ(shown[1].code, rrcE_ABNORMAL_CHANNEL_END);
}

TEST_F(AgentProcessTest, MalformedInitialDataAtAResponderEndsWithTheProtocolName) {
  yk::os::UniqueDescriptor listener;
  uint16_t port = 0;
  ASSERT_TRUE(Wire::Listen(&listener, &port));
  std::thread partner([port] {
    Wire wire;
    if (!wire.Connect(port)) return;
    Proposal proposal;
    proposal.length = 60;  // shorter than any initial data
    wire.Send(InitialData(proposal));
    while (wire.Receive()) {
    }
  });
  MessageCapture capture;
  EXPECT_EQ(RespondOn(listener.get()), rrcE_RESPONDER_FAILED);
  partner.join();
  const std::vector<ShownMessage> shown = capture.Messages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].code, rrcE_PROTOCOL_ERROR);
  EXPECT_EQ(shown[0].insert1, rfpERR_PROTOCOL_LENGTH_ERROR);
  EXPECT_EQ(shown[1].code, rrcE_RESPONDER_FAILED);
  EXPECT_EQ(shown[1].text2, "TCP/IP");
}

// A listener library's own thread serves a conversation through
// cciResponderThread, which owns the parameters it is given.
TEST_F(AgentProcessTest, TheResponderThreadServesAConversationOnAThreadOfItsOwn) {
  yk::os::UniqueDescriptor listener;
  uint16_t port = 0;
  ASSERT_TRUE(Wire::Listen(&listener, &port));
  Wire wire;
  ASSERT_TRUE(wire.Connect(port));
  yk::os::UniqueDescriptor accepted;
  ASSERT_EQ(yk::os::TcpAccept(listener.get(), &accepted, nullptr), 0);
  void* memory = nullptr;
  ASSERT_EQ(xcsGetMem(8, 0, sizeof(ccxConvParms), 0, &memory), 0u);
  auto* parms = static_cast<ccxConvParms*>(memory);
  ccxPrepareConvParms(parms, rrxTT_TCP);
  std::memcpy(parms->QMgrName, "QM1", 3);
  parms->TcpSocket = accepted.Release();
  uint32_t thread = 0;
  ASSERT_EQ(xcsCreateThread(&thread, 0, cciResponderThread, parms), 0u);
  // An initial data naming no channel of this queue manager: the
  // responding agent answers with the close that says so.
  Proposal proposal;
  proposal.channel = "NOT.DEFINED";
  ASSERT_TRUE(wire.Send(InitialData(proposal)));
  std::optional<Segment> close = wire.Receive();
  ASSERT_TRUE(close.has_value());
  EXPECT_NE((*close)[10] & rfpTCF_CLOSE_CHANNEL, 0);
  EXPECT_EQ(Word(*close, 32), rfpERR_NO_CHANNEL);
  EXPECT_FALSE(wire.Receive().has_value());
  // The thread runs on by itself after the close (it logs the channel's
  // end): the test ends once it has, so that the installation is not
  // removed under its last writes.
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  EXPECT_TRUE(yk::testing::WaitUntil([&task] { return !std::filesystem::exists(task); }, std::chrono::seconds(120)));
}

// A requester accepted by its partner runs as a receiver: with no sync
// record yet, its status entry starts a fresh one under the channel's key.
TEST_F(AgentProcessTest, AReceivingChannelWithoutASyncRecordStartsAFreshOne) {
  yk::os::UniqueDescriptor listener;
  uint16_t port = 0;
  ASSERT_TRUE(Wire::Listen(&listener, &port));
  Define(AgentDefinition("R.S", rrxCT_REQUESTER, "127.0.0.1(" + std::to_string(port) + ")"));
  std::thread partner([&listener] {
    Wire wire;
    if (!wire.Accept(listener.get()) || !wire.Receive()) return;
    wire.Send(StatusSegment(0));
    // As a sender with nothing to send, it ends the channel.
    wire.Send(StatusSegment(rfpTCF_CLOSE_CHANNEL));
    while (wire.Receive()) {
    }
  });
  // The table lasts while a process is attached: the test stays attached.
  ASSERT_EQ(rrxAccessStatusTable(1, &work_), 0u);
  MessageCapture capture;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM1");
  EXPECT_EQ(rriCallerEntry(Name20("R.S").c_str(), &work), 0u);
  partner.join();
  EXPECT_EQ(capture.Codes(), (std::vector<uint32_t>{rrcI_CHANNEL_START, rrcI_NORMAL_CHANNEL_END}));

  rrxStatusHandle* handle = nullptr;
  ASSERT_EQ(rrxAccessStatusEntry(Name20("R.S").c_str(), &handle, &work_), 0u);
  const rrxChannelSync& sync = handle->Entry->Status.Sync;
  EXPECT_EQ(sync.InDoubt, 'N');
  EXPECT_EQ(sync.Length, 432);
  EXPECT_EQ(sync.LastSeqNumber, 0u);
  EXPECT_EQ(sync.CurrentSeqNumber, 0u);
  EXPECT_EQ(sync.MsgIdCount, 0u);
  EXPECT_EQ(sync.ChannelType, rrxCT_REQUESTER);
  EXPECT_EQ(std::string(sync.ChannelName, 20), Name20("R.S"));
  EXPECT_EQ(std::string(sync.XmitQName, 48), std::string(48, ' '));
  EXPECT_NE(sync.StartTime, 0u);
  rrxReleaseStatusEntry(handle, &work_);
  rrxReleaseStatusTable(&work_);
}

// A client's server-connection channel that the client closes at once
// shows neither a start nor an end message.
TEST_F(AgentProcessTest, AServerConnectionEndsNormallyWithoutMessages) {
  rrxOldChannelDef server = AgentDefinition("TO.SERVER", rrxCT_SERVER_CONNECTION);
  Define(server);
  yk::os::UniqueDescriptor listener;
  uint16_t port = 0;
  ASSERT_TRUE(Wire::Listen(&listener, &port));
  Segment answer;
  std::thread client([port, &answer] {
    Wire wire;
    if (!wire.Connect(port)) return;
    Proposal proposal;
    proposal.flags = 0x25;
    proposal.channel = "TO.SERVER";
    wire.Send(InitialData(proposal));
    if (auto segment = wire.Receive()) answer = *segment;
    wire.Send(StatusSegment(rfpTCF_CLOSE_CHANNEL));
    while (wire.Receive()) {
    }
  });
  MessageCapture capture;
  EXPECT_EQ(RespondOn(listener.get()), 0u);
  client.join();
  EXPECT_TRUE(capture.Codes().empty());
  ASSERT_EQ(answer.size(), 28u);
  EXPECT_EQ(answer[9], rfpTST_STATUS_DATA);
}

// A sender's batch left in doubt, listing `ids` message ids: sequence 100
// and "LASTLUW1" committed, 100 + ids and "CURRLUW1" sent.
void WriteInDoubtRecord(YKHCONN hconn, const std::string& connection, uint32_t ids) {
  std::vector<uint8_t> buffer(rrxSyncRecordBase + ids * rrxSyncMsgIdLength, 0);
  auto* record = reinterpret_cast<rrxChannelSync*>(buffer.data());
  std::memset(record, ' ', offsetof(rrxChannelSync, MsgNumber));
  std::memcpy(record->XmitQName, "XQ", 2);
  std::memcpy(record->ChannelName, "S", 1);
  std::memcpy(record->ConnectionName, connection.data(), connection.size());
  record->InDoubt = 'Y';
  record->Length = static_cast<uint16_t>(buffer.size());
  record->LastSeqNumber = 100;
  std::memcpy(record->LastLuwId, "LASTLUW1", 8);
  record->MsgIdCount = ids;
  record->CurrentSeqNumber = 100 + ids;
  std::memcpy(record->CurrentLuwId, "CURRLUW1", 8);
  record->ChannelType = rrxCT_SENDER;
  record->MsgIdBytes = static_cast<uint16_t>(ids * rrxSyncMsgIdLength);
  for (uint32_t i = 0; i < ids; ++i) {
    std::memset(record->MsgIds + i * rrxSyncMsgIdLength, static_cast<int>('a' + i), rrxSyncMsgIdLength);
  }
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, "QM1");
  rrxSyncHandle* handle = nullptr;
  ASSERT_EQ(rrxOpenSync(2, 0, &handle, &work), 0u);
  EXPECT_EQ(rrxWriteSync(handle, record, 3, &work), 0u);
  rrxCloseSync(handle, &work);
}

// The in-doubt record lists more ids than a batch of the channel's present
// size: it is read whole and the partner asked about it. The record written
// afterwards carries the partner's answer: after a commit the sent batch is
// the last one, after an error the last committed one is current again.
TEST_F(AgentProcessTest, AResyncOfALongerRecordThanTheBatchSizeAllowsWritesItsOutcome) {
  yk::os::UniqueDescriptor listener;
  std::string connection;
  ASSERT_NO_FATAL_FAILURE(DefineSenderS(&listener, &connection));
  const struct {
    const char* name;
    uint8_t answer;
    uint32_t sequence;  // last and current afterwards
    const char* luw;
  } cases[] = {{"committed", 0, 103, "CURRLUW1"}, {"backed out", rfpTCF_ERROR, 100, "LASTLUW1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteInDoubtRecord(hconn_, connection, 3);
    std::optional<Segment> resync;
    std::thread partner([&] {
      Wire wire;
      if (!wire.Accept(listener.get()) || !wire.Receive() || !wire.Send(StatusSegment(0))) return;
      resync = wire.Receive();
      if (!resync || !wire.Send(StatusSegment(c.answer))) return;
      while (wire.Receive()) {
      }
    });
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1, "QM1");
    EXPECT_EQ(rriCallerEntry(Name20("S").c_str(), &work), 0u);
    partner.join();

    ASSERT_TRUE(resync.has_value());
    ASSERT_EQ(resync->size(), sizeof(rfpResyncData));
    EXPECT_EQ((*resync)[offsetof(rfpTSH, SegmentType)], rfpTST_RESYNCH);
    EXPECT_EQ(Word(*resync, offsetof(rfpResyncData, SeqNumber)), 103u);
    EXPECT_EQ(std::string(resync->begin() + offsetof(rfpResyncData, LuwId),
                          resync->begin() + offsetof(rfpResyncData, LuwId) + 8),
              "CURRLUW1");
    rrxChannelSync record;
    ASSERT_TRUE(ReadSyncRecord(hconn_, "QM1", "XQ", Name20("S"), connection, &record));
    EXPECT_EQ(record.InDoubt, 'N');
    EXPECT_EQ(record.MsgIdCount, 0u);
    EXPECT_EQ(record.Length, rrxSyncRecordBase);
    EXPECT_EQ(record.LastSeqNumber, c.sequence);
    EXPECT_EQ(record.CurrentSeqNumber, c.sequence);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.LastLuwId), 8), c.luw);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.CurrentLuwId), 8), c.luw);
  }
}

}  // namespace

// Puts `bytes` as they are in place of the sync record of channel S over
// `connection`, past the store's own checks: as message n + 1 when they
// say in doubt, else as message n, n being the key's number.
void ReplaceSyncRecord(YKHCONN hconn, const std::string& connection, std::vector<uint8_t> bytes) {
  WriteInDoubtRecord(hconn, connection, 1);
  rrxChannelSync stored;
  ASSERT_TRUE(ReadSyncRecord(hconn, "QM1", "XQ", "S", connection, &stored));
  auto* record = reinterpret_cast<rrxChannelSync*>(bytes.data());
  record->MsgNumber = stored.MsgNumber;
  record->Format = 2;
  YKOD od = MakeDefaultYKOD();
  YK_SET_FIELD(od.objectName, "SYSTEM.CHANNEL.SYNCQ");
  YKHOBJ hobj = YKHO_NONE;
  int32_t cc = 0, rc = 0;
  YKOPEN(hconn, &od, YKOO_INPUT_SHARED | YKOO_OUTPUT, &hobj, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;
  const auto descriptor = [](uint32_t number) {
    YKMD md = MakeDefaultYKMD();
    for (int i = 0; i < 4; ++i) md.msgId[i] = static_cast<uint8_t>(number >> (8 * i));
    return md;
  };
  YKMD md = descriptor(stored.MsgNumber + 1);
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_ACCEPT_TRUNCATED_MSG;
  int32_t length = 0;
  YKGET(hconn, hobj, &md, &gmo, 0, nullptr, &length, &cc, &rc);
  EXPECT_EQ(rc, YKRC_TRUNCATED_MSG_ACCEPTED);
  md = descriptor(record->InDoubt == 'Y' ? stored.MsgNumber + 1 : stored.MsgNumber);
  md.persistence = YKPER_PERSISTENT;
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_NO_SYNCPOINT;
  YKPUT(hconn, hobj, &md, &pmo, static_cast<int32_t>(bytes.size()), bytes.data(), &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << rc;
  YKHOBJ closing = hobj;
  YKCLOSE(hconn, &closing, YKCO_NONE, &cc, &rc);
}

// A sync record of channel S that lists one id ("A") but counts
// `counted`: in doubt (batch 101 after the committed 100), or settled.
std::vector<uint8_t> MiscountedRecord(const std::string& connection, bool inDoubt, uint32_t counted) {
  std::vector<uint8_t> bytes(rrxSyncRecordBase + (inDoubt ? rrxSyncMsgIdLength : 0), 0);
  auto* record = reinterpret_cast<rrxChannelSync*>(bytes.data());
  std::memset(record, ' ', offsetof(rrxChannelSync, MsgNumber));
  std::memcpy(record->XmitQName, "XQ", 2);
  std::memcpy(record->ChannelName, "S", 1);
  std::memcpy(record->ConnectionName, connection.data(), connection.size());
  record->InDoubt = inDoubt ? 'Y' : 'N';
  record->Length = static_cast<uint16_t>(bytes.size());
  record->LastSeqNumber = 100;
  std::memcpy(record->LastLuwId, "LASTLUW1", 8);
  record->CurrentSeqNumber = inDoubt ? 101 : 100;
  std::memcpy(record->CurrentLuwId, inDoubt ? "CURRLUW1" : "LASTLUW1", 8);
  record->ChannelType = rrxCT_SENDER;
  record->MsgIdCount = counted;
  if (inDoubt) {
    record->MsgIdBytes = rrxSyncMsgIdLength;
    record->MsgIds[0] = 'A';
  }
  return bytes;
}

// A sync record read back is input: an in-doubt record that counts more
// message ids than it holds is refused before the partner is asked about
// it, so no message leaves the transmission queue on the strength of ids
// the record does not hold; a settled record's count starts no batch, so
// the batch sent lists its own messages only.
TEST_F(AgentProcessTest, ASyncRecordWhoseIdCountItDoesNotHoldStartsNoWorkOnIt) {
  yk::os::UniqueDescriptor listener;
  std::string connection;
  ASSERT_NO_FATAL_FAILURE(DefineSenderS(&listener, &connection));

  {
    SCOPED_TRACE("in doubt, counting 2 ids and holding 1");
    for (const char* id : {"A", "B"}) {
      YKMD md = MakeDefaultYKMD();
      md.msgId[0] = static_cast<uint8_t>(id[0]);
      ASSERT_EQ(PutOne(hconn_, "XQ", md, {'m'}), 0);
    }
    ReplaceSyncRecord(hconn_, connection, MiscountedRecord(connection, true, 2));
    // A partner that would answer the resynchronisation with "committed".
    bool asked = false;
    std::thread partner([&] {
      Wire wire;
      if (!wire.Accept(listener.get()) || !wire.Receive() || !wire.Send(StatusSegment(0))) return;
      std::optional<Segment> next = wire.Receive();
      if (!next) return;
      asked = (*next)[offsetof(rfpTSH, SegmentType)] == rfpTST_RESYNCH;
      if (!wire.Send(StatusSegment(0))) return;
      while (wire.Receive()) {
      }
    });
    MessageCapture capture;
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1, "QM1");
    EXPECT_EQ(rriCallerEntry(Name20("S").c_str(), &work), rrcE_ABNORMAL_CHANNEL_END);
    partner.join();
    EXPECT_FALSE(asked);
    const std::vector<uint32_t> codes = capture.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), rrcE_FILE_CORRUPT), codes.end());
    EXPECT_EQ(BrowseDescriptors(hconn_, "XQ").size(), 2u);
    rrxChannelSync record;
    ASSERT_TRUE(ReadSyncRecord(hconn_, "QM1", "XQ", "S", connection, &record));
    EXPECT_EQ(record.InDoubt, 'Y');
    EXPECT_EQ(record.MsgIdCount, 2u);
    DrainQueue(hconn_, "XQ");
  }
  {
    SCOPED_TRACE("settled, counting 3 ids");
    ReplaceSyncRecord(hconn_, connection, MiscountedRecord(connection, false, 3));
    ASSERT_EQ(PutTransmissionMessages(hconn_, "XQ", "TARGET", "QM2", 1, [](uint32_t) { return true; }), "");
    // A partner that takes the batch and does not confirm it: the batch's
    // record stays in doubt as the sender wrote it.
    std::thread partner([&] {
      Wire wire;
      if (!wire.Accept(listener.get()) || !wire.Receive() || !wire.Send(StatusSegment(0))) return;
      if (!wire.Receive() || !wire.Send(StatusSegment(rfpTCF_ERROR))) return;
      while (wire.Receive()) {
      }
    });
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1, "QM1");
    EXPECT_EQ(rriCallerEntry(Name20("S").c_str(), &work), rrcE_ABNORMAL_CHANNEL_END);
    partner.join();
    rrxChannelSync record;
    ASSERT_TRUE(ReadSyncRecord(hconn_, "QM1", "XQ", "S", connection, &record));
    EXPECT_EQ(record.InDoubt, 'Y');
    EXPECT_EQ(record.MsgIdCount, 1u);
    EXPECT_EQ(record.Length, rrxSyncRecordBase + rrxSyncMsgIdLength);
  }
}
