// Resolve and delete of a channel against a real queue manager in a fresh
// installation: a batch in doubt settled by commit or back out (also after
// the queue manager's restart, for a batch longer than the first record
// buffer, and with its process killed anywhere on the way), the refusals
// that change nothing, and the delete of a channel with its sync records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/services/control_block.h"
#include "lib/common/test_support/marker_files.h"
#include "lib/os/message_loop.h"
#include "lib/os/sync.h"
#include "lib/remote/status_table.h"
#include "lib/remote/sync_store.h"
#include "lib/remote/tests/agent_test_support.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykmca.h"
#include "yk/ykobjects.h"

namespace {

using yk::common::testing::AwaitMarker;
using yk::common::testing::Marker;
using yk::common::testing::Touch;
using yk::mca::testing::AgentDefinition;
using yk::mca::testing::Name20;
using yk::mca::testing::PaddedTextOf;
using yk::mca::testing::ReadResults;
using yk::mca::testing::TextOf;
using yk::mca::testing::WriteResults;
using yk::testing::Child;

constexpr char kXmitQ[] = "XQ";
constexpr char kConnection[] = "partner.example(1414)";
const uint8_t kCurrentLuw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kLastLuw[8] = {11, 12, 13, 14, 15, 16, 17, 18};

// A 24-byte message id holding `text`.
std::vector<uint8_t> MessageId(const std::string& text) {
  std::vector<uint8_t> id(24, 0);
  std::memcpy(id.data(), text.data(), std::min<size_t>(text.size(), id.size()));
  return id;
}

std::string IdText(const uint8_t* id) { return TextOf(reinterpret_cast<const char*>(id), 24); }

// A sync record of `channel` over XQ and `connection`: in doubt with the
// given message ids, or settled (no ids); current sequence 7 and last 6,
// with distinct units of work.
std::vector<uint8_t> SyncRecord(const std::string& channel, const std::string& connection, bool in_doubt,
                                const std::vector<std::string>& ids = {}) {
  std::vector<uint8_t> bytes(rrxSyncRecordBase + rrxSyncMsgIdLength * ids.size(), 0);
  auto* record = reinterpret_cast<rrxChannelSync*>(bytes.data());
  YKSetField(record->XmitQName, kXmitQ);
  YKSetField(record->ChannelName, channel.c_str());
  YKSetField(record->ConnectionName, connection.c_str());
  record->InDoubt = in_doubt ? 'Y' : 'N';
  record->Length = static_cast<uint16_t>(bytes.size());
  record->LastSeqNumber = 6;
  record->CurrentSeqNumber = in_doubt ? 7 : 6;
  std::memcpy(record->LastLuwId, kLastLuw, 8);
  std::memcpy(record->CurrentLuwId, in_doubt ? kCurrentLuw : kLastLuw, 8);
  record->ChannelType = rrxCT_SENDER;
  record->MsgIdCount = static_cast<uint32_t>(ids.size());
  record->MsgIdBytes = static_cast<uint16_t>(rrxSyncMsgIdLength * ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    std::memcpy(bytes.data() + offsetof(rrxChannelSync, MsgIds) + rrxSyncMsgIdLength * i, MessageId(ids[i]).data(),
                rrxSyncMsgIdLength);
  }
  return bytes;
}

// The descriptor that selects sync message `number`.
YKMD SyncDescriptor(uint32_t number) {
  YKMD md = MakeDefaultYKMD();
  for (int i = 0; i < 4; ++i) md.msgId[i] = static_cast<uint8_t>(number >> (8 * i));
  return md;
}

rrxSyncIndexRecord KeyOf(const std::string& channel, const std::string& connection) {
  rrxSyncIndexRecord key;
  std::memset(&key, ' ', rrxSyncKeyLength);
  YKSetField(key.XmitQName, kXmitQ);
  YKSetField(key.ChannelName, channel.c_str());
  YKSetField(key.ConnectionName, connection.c_str());
  key.MsgNumber = 0;
  return key;
}

// The sync store through a work area of its own on `hconn`.
class SyncAccess {
 public:
  explicit SyncAccess(YKHCONN hconn) {
    rrxPrepareWorkArea(&work_, hconn, "QM1");
    EXPECT_EQ(rrxAccessStatusTable(1, &work_), 0u);
    EXPECT_EQ(rrxOpenSync(2, 0, &handle_, &work_), 0u);
  }
  ~SyncAccess() {
    if (handle_ != nullptr) rrxCloseSync(handle_, &work_);
    rrxReleaseStatusTable(&work_);
  }

  // Writes settled records (type 0) and commits them; in-doubt records go
  // to the queue at once.
  void Write(std::vector<uint8_t> bytes) {
    ASSERT_EQ(rrxWriteSync(handle_, reinterpret_cast<rrxChannelSync*>(bytes.data()), 0, &work_), 0u);
    int32_t cc = 0, rc = 0;
    YKCMIT(work_.Hconn, &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK);
  }
  // The record of the key; empty when there is none.
  std::vector<uint8_t> Read(const std::string& channel, const std::string& connection = kConnection) {
    rrxSyncIndexRecord key = KeyOf(channel, connection);
    std::vector<uint8_t> bytes(65535);
    uint16_t length = static_cast<uint16_t>(bytes.size());
    if (rrxReadSync(handle_, 0, 0, &key, nullptr, 0, &length, bytes.data(), &work_) != 0) return {};
    bytes.resize(length);
    return bytes;
  }
  // The key's message number in the index; 0 when it has no index record.
  uint32_t IndexNumber(const std::string& channel, const std::string& connection) {
    rrxSyncIndexRecord key = KeyOf(channel, connection);
    return rriGetSyncIndex(&work_, handle_, 0, 0, &key) == 0 ? key.MsgNumber : 0;
  }

 private:
  rrxWorkArea work_{};
  rrxSyncHandle* handle_ = nullptr;
};

const rrxChannelSync& AsSync(const std::vector<uint8_t>& bytes) {
  return *reinterpret_cast<const rrxChannelSync*>(bytes.data());
}

class ChannelRepairTest : public yk::mca::testing::AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    StartQueueManagerWith(10000);
    Define(AgentDefinition("SDR", rrxCT_SENDER, kConnection));
  }
  void TearDown() override {
    rrxReleaseStatusTable(&work_);
    AgentTest::TearDown();
  }

  void PutMessages(const std::vector<std::string>& ids) {
    const YKHOBJ hobj = OpenQueue(hconn_, kXmitQ, YKOO_OUTPUT);
    for (const std::string& id : ids) {
      YKMD md = MakeDefaultYKMD();
      md.persistence = YKPER_PERSISTENT;
      std::memcpy(md.msgId, MessageId(id).data(), sizeof md.msgId);
      YKPMO pmo = MakeDefaultYKPMO();
      pmo.options = YKPMO_NO_SYNCPOINT;
      int32_t cc = 0, rc = 0;
      YKPUT(hconn_, hobj, &md, &pmo, static_cast<int32_t>(id.size()), id.data(), &cc, &rc);
      ASSERT_EQ(cc, YKCC_OK) << rc;
    }
    YKHOBJ closing = hobj;
    int32_t cc = 0, rc = 0;
    YKCLOSE(hconn_, &closing, YKCO_NONE, &cc, &rc);
  }

  // The ids of the messages on the transmission queue, in queue order.
  std::vector<std::string> QueueIds() {
    std::vector<std::string> ids;
    for (const YKMD& md : BrowseDescriptors(hconn_, kXmitQ)) ids.push_back(IdText(md.msgId));
    return ids;
  }

  // The batch of the tests: A to E on the queue; SDR's last batch (6)
  // settled and its batch 7 in doubt, listing A, B, C and a message that
  // already left.
  void PrepareInDoubtBatch() {
    PutMessages({"A", "B", "C", "D", "E"});
    SyncAccess sync(hconn_);
    sync.Write(SyncRecord("SDR", kConnection, false));
    sync.Write(SyncRecord("SDR", kConnection, true, {"A", "B", "C", "GONE"}));
  }

  // Claims the status entry of SDR in this process and leaves it as a
  // channel program that ended would: not running, in RETRY, with live
  // statistics that a resolve must keep.
  rrxStatusEntry* ClaimEndedEntry() {
    const rrxOldChannelDef definition = AgentDefinition("SDR", rrxCT_SENDER, kConnection);
    rrxStatusEntry* entry = nullptr;
    EXPECT_EQ(rriAddStatusEntry(&definition, 1, &entry, &work_), 0u);
    if (entry == nullptr) return nullptr;
    entry->Status.Running = 0;
    entry->Status.State = rrxCS_RETRY;
    entry->Status.Sync.ProcessId = 0;
    entry->Status.Sync.Counters[0] = 42;
    entry->Status.Sync.ShortRetriesLeft = 2;
    return entry;
  }

  void RestartQueueManager() {
    int32_t cc = 0, rc = 0;
    rrxReleaseStatusTable(&work_);
    YKDISC(&hconn_, &cc, &rc);
    hconn_ = -1;
    ASSERT_TRUE(StopQueueManager());
    ASSERT_TRUE(StartDaemon("QM1"));
    lpiStartQM(yk::testing::Name48("QM1").c_str(), &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    YKCONN("QM1", &hconn_, &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    rrxPrepareWorkArea(&work_, hconn_, "QM1");
  }

  // Takes sync message `number` off SYSTEM.CHANNEL.SYNCQ.
  void RemoveSyncMessage(uint32_t number) {
    const YKHOBJ hobj = OpenQueue(hconn_, "SYSTEM.CHANNEL.SYNCQ", YKOO_INPUT_SHARED);
    YKMD md = SyncDescriptor(number);
    YKGMO gmo = MakeDefaultYKGMO();
    gmo.options = YKGMO_ACCEPT_TRUNCATED_MSG;
    int32_t length = 0, cc = 0, rc = 0;
    YKGET(hconn_, hobj, &md, &gmo, 0, nullptr, &length, &cc, &rc);
    EXPECT_EQ(rc, YKRC_TRUNCATED_MSG_ACCEPTED);
    YKHOBJ closing = hobj;
    YKCLOSE(hconn_, &closing, YKCO_NONE, &cc, &rc);
  }

  // Inhibits gets on the transmission queue (1), as a channel that ended to
  // be retried leaves it, or allows them (0).
  void SetXmitQGetInhibit(int32_t inhibited) {
    YKHOBJ hobj = OpenQueue(hconn_, kXmitQ, YKOO_SET);
    const int32_t selector = yk::sel::GET;
    int32_t cc = 0, rc = 0;
    YKSET(hconn_, hobj, 1, &selector, 1, &inhibited, 0, nullptr, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << rc;
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
  }
  int32_t XmitQGetInhibit() {
    YKHOBJ hobj = OpenQueue(hconn_, kXmitQ, YKOO_INQUIRE);
    const int32_t selector = yk::sel::GET;
    int32_t inhibited = -1, cc = 0, rc = 0;
    YKINQ(hconn_, hobj, 1, &selector, 1, &inhibited, 0, nullptr, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK) << rc;
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
    return inhibited;
  }

  // Expects the state PrepareInDoubtBatch left: all five messages and the
  // record still in doubt.
  void ExpectBatchUntouched() {
    EXPECT_EQ(QueueIds(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    SyncAccess sync(hconn_);
    const std::vector<uint8_t> record = sync.Read("SDR");
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(AsSync(record).InDoubt, 'Y');
    EXPECT_EQ(AsSync(record).MsgIdCount, 4u);
  }
};

// ---- Resolve ----

class ResolveOutcomeTest : public ChannelRepairTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ResolveOutcomeTest, SettlesTheBatchAndTheStatusEntryAndKeepsItAcrossARestart) {
  const bool commit = GetParam();
  PrepareInDoubtBatch();
  rrxStatusEntry* entry = ClaimEndedEntry();
  ASSERT_NE(entry, nullptr);
  // The queue as the channel's end left it: the resolve's gets go through,
  // and the queue stays inhibited for the channel's next start to allow.
  SetXmitQGetInhibit(1);

  ASSERT_EQ(rrxResolveChannel(Name20("SDR").c_str(), commit ? 1 : 0, &work_), 0u);
  EXPECT_EQ(work_.Error.ReturnCode, 0u);
  EXPECT_EQ(XmitQGetInhibit(), 1);
  SetXmitQGetInhibit(0);

  const std::vector<std::string> remaining =
      commit ? std::vector<std::string>{"D", "E"} : std::vector<std::string>{"A", "B", "C", "D", "E"};
  const uint32_t last = commit ? 7 : 6;
  const uint8_t* luw = commit ? kCurrentLuw : kLastLuw;
  auto expect_settled = [&](const rrxChannelSync& sync) {
    EXPECT_EQ(sync.InDoubt, 'N');
    EXPECT_EQ(sync.MsgIdCount, 0u);
    EXPECT_EQ(sync.LastSeqNumber, last);
    EXPECT_EQ(sync.CurrentSeqNumber, last);
    EXPECT_EQ(std::memcmp(sync.LastLuwId, luw, 8), 0);
    EXPECT_EQ(std::memcmp(sync.CurrentLuwId, luw, 8), 0);
  };
  {
    SCOPED_TRACE("status entry");
    expect_settled(entry->Status.Sync);
    EXPECT_EQ(PaddedTextOf(entry->Status.Sync.ConnectionName, 264), kConnection);
    EXPECT_EQ(entry->Status.Sync.Counters[0], 42u);
    EXPECT_EQ(entry->Status.Sync.ShortRetriesLeft, 2u);
  }
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after the restart" : "before the restart");
    if (restarted) RestartQueueManager();
    EXPECT_EQ(QueueIds(), remaining);
    SyncAccess sync(hconn_);
    const std::vector<uint8_t> record = sync.Read("SDR");
    ASSERT_EQ(record.size(), rrxSyncRecordBase);
    expect_settled(AsSync(record));
  }
}

INSTANTIATE_TEST_SUITE_P(CommitAndBackOut, ResolveOutcomeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Commit" : "BackOut"; });

TEST_F(ChannelRepairTest, ResolveCommitsABatchOfTwoThousandMessagesWhole) {
  std::vector<std::string> batch;
  for (int i = 0; i < 2000; ++i) batch.push_back("M" + std::to_string(i));
  PutMessages(batch);
  PutMessages({"AFTER"});
  {
    SyncAccess sync(hconn_);
    sync.Write(SyncRecord("SDR", kConnection, true, batch));
  }
  ASSERT_EQ(rrxResolveChannel(Name20("SDR").c_str(), 1, &work_), 0u);
  EXPECT_EQ(QueueIds(), std::vector<std::string>{"AFTER"});
  SyncAccess sync(hconn_);
  EXPECT_EQ(AsSync(sync.Read("SDR")).InDoubt, 'N');
}

// A channel program: claims the entry of argv[1] on its own connection
// (the pool the channel programs share), owns a channel window, says so
// and runs until it is killed.
YK_CHILD_ROLE(channel_program) {
  if (!yk::common::LoadCommonServices()) return 2;
  if (!yk::os::RegisterWindowClass(yk::mca::kChannelWindowClass, yk::os::DefaultWindowProcedure) ||
      yk::os::CreateWindow(yk::mca::kChannelWindowClass, "channel") == 0) {
    return 3;
  }
  YKHCONN hconn = -1;
  int32_t cc = 0, rc = 0;
  YKCONN("QM1", &hconn, &cc, &rc);
  if (cc == YKCC_FAILED) return 4;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn, "QM1");
  // argv[2], when given, is a server-connection client's number.
  const bool client = argc > 2;
  const rrxOldChannelDef definition =
      client ? AgentDefinition(argv[1], rrxCT_SERVER_CONNECTION) : AgentDefinition(argv[1], rrxCT_SENDER, kConnection);
  rrxStatusEntry* entry = nullptr;
  if (rriAddStatusEntry(&definition, client ? 2 : 1, &entry, &work) != 0) return 5;
  Touch(std::string("claimed-") + argv[1] + (client ? std::string("-") + argv[2] : std::string()));
  return yk::os::RunMessageLoop();
}

TEST_F(ChannelRepairTest, ResolveRefusalsChangeNothing) {
  PrepareInDoubtBatch();
  Define(AgentDefinition("RCV", rrxCT_RECEIVER));
  Define(AgentDefinition("SETTLED", rrxCT_SENDER, kConnection));
  {
    SyncAccess sync(hconn_);
    sync.Write(SyncRecord("SETTLED", kConnection, false));
  }

  EXPECT_EQ(rrxResolveChannel(Name20("RCV").c_str(), 1, &work_), rrcE_BAD_CHANNEL_TYPE);
  EXPECT_EQ(work_.Error.Insert1, rrxCT_RECEIVER);
  EXPECT_EQ(TextOf(work_.Error.Text1, sizeof work_.Error.Text1), "RCV");

  Child program = Child::StartRole("channel_program", {"SDR"});
  ASSERT_TRUE(AwaitMarker("claimed-SDR"));
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  EXPECT_EQ(rrxResolveChannel(Name20("SDR").c_str(), 1, &work), rrcE_CHANNEL_IN_USE);
  EXPECT_EQ(TextOf(work.Error.Text1, sizeof work.Error.Text1), "SDR");
  rrxReleaseStatusTable(&work);
  ExpectBatchUntouched();

  // Nothing in doubt: no unit of work is ended, so the caller's own
  // uncommitted put stays the caller's to back out.
  const YKHOBJ hobj = OpenQueue(hconn_, kXmitQ, YKOO_OUTPUT);
  YKMD md = MakeDefaultYKMD();
  std::memcpy(md.msgId, MessageId("MINE").data(), sizeof md.msgId);
  YKPMO pmo = MakeDefaultYKPMO();
  pmo.options = YKPMO_SYNCPOINT;
  int32_t cc = 0, rc = 0;
  YKPUT(hconn_, hobj, &md, &pmo, 4, "mine", &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK);
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  EXPECT_EQ(rrxResolveChannel(Name20("SETTLED").c_str(), 1, &work), 0u);
  EXPECT_EQ(work.Error.ReturnCode, 0u);
  rrxReleaseStatusTable(&work);
  YKBACK(hconn_, &cc, &rc);
  YKHOBJ closing = hobj;
  YKCLOSE(hconn_, &closing, YKCO_NONE, &cc, &rc);
  ExpectBatchUntouched();
  SyncAccess sync(hconn_);
  EXPECT_EQ(AsSync(sync.Read("SETTLED")).CurrentSeqNumber, 6u);
}

// A record whose message-id count runs past its length cannot be settled:
// the resolve backs out what it did for the channel's other records.
TEST_F(ChannelRepairTest, AResolveThatMeetsACorruptRecordBacksOutWhole) {
  PrepareInDoubtBatch();
  uint32_t number = 0;
  {
    SyncAccess sync(hconn_);
    sync.Write(SyncRecord("SDR", "zz.later", true, {"D"}));
    number = sync.IndexNumber("SDR", "zz.later");
    ASSERT_NE(number, 0u);
  }
  // Its in-doubt message replaced by one that claims five ids but holds one.
  std::vector<uint8_t> bad = SyncRecord("SDR", "zz.later", true, {"D"});
  reinterpret_cast<rrxChannelSync*>(bad.data())->MsgIdCount = 5;
  reinterpret_cast<rrxChannelSync*>(bad.data())->MsgNumber = number;
  RemoveSyncMessage(number + 1);
  const YKHOBJ hobj = OpenQueue(hconn_, "SYSTEM.CHANNEL.SYNCQ", YKOO_OUTPUT);
  YKMD md = SyncDescriptor(number + 1);
  md.persistence = YKPER_PERSISTENT;
  YKPMO pmo = MakeDefaultYKPMO();
  int32_t cc = 0, rc = 0;
  YKPUT(hconn_, hobj, &md, &pmo, static_cast<int32_t>(bad.size()), bad.data(), &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK);
  YKHOBJ closing = hobj;
  YKCLOSE(hconn_, &closing, YKCO_NONE, &cc, &rc);

  EXPECT_EQ(rrxResolveChannel(Name20("SDR").c_str(), 1, &work_), rrcE_FILE_CORRUPT);
  ExpectBatchUntouched();
}

// A resolve in a process of its own: its work area has no connection, so
// the resolve makes one. Waits for the marker "go-<n>" (checking for it
// without pause, so that the test's kill lands at a random point of the
// resolve), resolves SDR by commit and writes its result and duration.
YK_CHILD_ROLE(resolver) {
  if (!yk::common::LoadCommonServices()) return 2;
  const std::string round = argv[1];
  Touch("ready-" + round);
  while (!yk::common::testing::MarkerExists("go-" + round)) {
  }
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, -1, "QM1");
  const auto start = std::chrono::steady_clock::now();
  const uint32_t rc = rrxResolveChannel(Name20("SDR").c_str(), 1, &work);
  const auto took = std::chrono::steady_clock::now() - start;
  WriteResults(Marker("done-" + round),
               {{"rc", rc}, {"us", std::chrono::duration_cast<std::chrono::microseconds>(took).count()}});
  return 0;
}

// SIGKILL at random points of a resolve leaves it done whole or not at all.
TEST_F(ChannelRepairTest, AResolveKilledAnywhereIsDoneWholeOrNotAtAll) {
  std::mt19937 random(20261215);
  int64_t duration_us = 0;
  constexpr int kRounds = 12;
  for (int round = 0; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round starts from the batch in doubt.
    {
      std::vector<std::string> present = QueueIds();
      std::vector<std::string> missing;
      for (const char* id : {"A", "B", "C", "D", "E"}) {
        if (std::find(present.begin(), present.end(), id) == present.end()) missing.push_back(id);
      }
      if (round == 0) {
        PrepareInDoubtBatch();
      } else if (!missing.empty()) {
        PutMessages(missing);
        SyncAccess sync(hconn_);
        sync.Write(SyncRecord("SDR", kConnection, false));
        sync.Write(SyncRecord("SDR", kConnection, true, {"A", "B", "C", "GONE"}));
      }
    }
    const std::string name = std::to_string(round);
    Child resolver = Child::StartRole("resolver", {name});
    ASSERT_TRUE(AwaitMarker("ready-" + name));
    Touch("go-" + name);
    if (round == 0) {
      // The first round runs to its end and tells how long a resolve takes.
      ASSERT_EQ(resolver.Wait(), 0);
      const auto results = ReadResults(Marker("done-" + name));
      ASSERT_EQ(results.at("rc"), 0);
      duration_us = results.at("us");
    } else {
      std::uniform_int_distribution<int64_t> delay(0, duration_us + duration_us / 4);
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      resolver.Kill(9);
      resolver.Wait();
    }
    // The dead process's unit of work is backed out when the queue manager
    // has run its connection down; until then its gets hide messages.
    const std::vector<std::string> done_ids{"D", "E"};
    const std::vector<std::string> untouched_ids{"A", "B", "C", "D", "E"};
    auto state = [&] {
      SyncAccess sync(hconn_);
      const std::vector<uint8_t> record = sync.Read("SDR");
      // A round puts back the messages a commit removed, after D and E.
      std::vector<std::string> ids = QueueIds();
      std::sort(ids.begin(), ids.end());
      if (record.empty()) return 0;
      const rrxChannelSync& sync_record = AsSync(record);
      if (ids == done_ids && sync_record.InDoubt == 'N' && sync_record.LastSeqNumber == 7) return 1;
      if (ids == untouched_ids && sync_record.InDoubt == 'Y' && sync_record.MsgIdCount == 4) return 2;
      return 0;
    };
    EXPECT_TRUE(yk::testing::WaitUntil([&] { return state() != 0; }));
  }
}

// ---- Delete ----

TEST_F(ChannelRepairTest, DeleteRemovesTheDefinitionItsRecordsAndTheirIndexAndFreesTheEntry) {
  rrxStatusEntry* entry = ClaimEndedEntry();
  ASSERT_NE(entry, nullptr);
  Define(AgentDefinition("OTHER", rrxCT_SENDER, kConnection));
  {
    SyncAccess sync(hconn_);
    sync.Write(SyncRecord("SDR", kConnection, false));
    sync.Write(SyncRecord("SDR", "second.host", false));
    sync.Write(SyncRecord("SDR", "messages.gone", false));
    sync.Write(SyncRecord("OTHER", kConnection, false));
  }
  // A key whose messages are gone keeps its index record until the delete.
  RemoveSyncMessage(SyncAccess(hconn_).IndexNumber("SDR", "messages.gone"));

  // A caller on a thread without a connection: the delete makes one and
  // ends it.
  uint32_t result = 1;
  int32_t hconn_after = 0;
  uint32_t connected_here_after = 1;
  std::thread([&] {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1, "QM1");
    result = rrxDeleteChannel(nullptr, Name20("SDR").c_str(), &work);
    hconn_after = work.Hconn;
    connected_here_after = work.ConnectedHere;
    rrxReleaseStatusTable(&work);
  }).join();
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(hconn_after, -1);
  EXPECT_EQ(connected_here_after, 0u);

  EXPECT_FALSE(Defined("SDR"));
  EXPECT_TRUE(Defined("OTHER"));
  EXPECT_EQ(entry->InUse, 0u);
  // Also as readers see it: no status of the channel that is gone, and the
  // administration program's restart finds no channel to start.
  rrxStatusHandle* handle = nullptr;
  rrxChannelStatus seen;
  EXPECT_EQ(rrxGetNextStatusEntry(&handle, &seen, &work_), rrcE_NOT_FOUND);
  rrxReleaseStatusEntry(handle, &work_);
  EXPECT_EQ(rrxRestartChannel(Name20("SDR").c_str(), 1, &work_), rrcE_CHANNEL_NOT_FOUND);
  EXPECT_EQ(entry->InUse, 0u);
  SyncAccess sync(hconn_);
  for (const char* connection : {kConnection, "second.host", "messages.gone"}) {
    SCOPED_TRACE(connection);
    EXPECT_TRUE(sync.Read("SDR", connection).empty());
    EXPECT_EQ(sync.IndexNumber("SDR", connection), 0u);
  }
  EXPECT_FALSE(sync.Read("OTHER").empty());
  EXPECT_EQ(rrxDeleteChannel(nullptr, Name20("SDR").c_str(), &work_), rrcE_CHANNEL_NOT_FOUND);
}

// Channels that come and go leave their slots of the status table to the
// channels that follow: a full table of deleted channels takes a full table
// of new ones.
TEST_F(ChannelRepairTest, DeletedChannelsLeaveTheirSlotsToNewChannels) {
  rrxStatusEntry* first = nullptr;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int i = 1; i <= 16; ++i) {
      const std::string name = "R" + std::to_string(round) + ".C" + std::to_string(i);
      const rrxOldChannelDef definition = AgentDefinition(name, rrxCT_SENDER, kConnection);
      Define(definition);
      rrxStatusEntry* entry = nullptr;
      ASSERT_EQ(rriAddStatusEntry(&definition, 1, &entry, &work_), 0u) << name;
      entry->Status.Running = 0;
      entry->Status.Sync.ProcessId = 0;
      if (first == nullptr) first = entry;
    }
    for (int i = 1; i <= 16; ++i) {
      const std::string name = "R" + std::to_string(round) + ".C" + std::to_string(i);
      ASSERT_EQ(rrxDeleteChannel(nullptr, Name20(name).c_str(), &work_), 0u) << name;
    }
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->InUse, 0u);
}

// A client of a server-connection channel whose responder was killed holds
// the channel no longer, whichever of its entries it had.
TEST_F(ChannelRepairTest, DeleteTakesAServerConnectionChannelWhoseRespondersWereKilled) {
  Define(AgentDefinition("SVRCONN", rrxCT_SERVER_CONNECTION));
  std::vector<Child> responders;
  for (const char* client : {"1", "2"}) {
    responders.push_back(Child::StartRole("channel_program", {"SVRCONN", client}));
    ASSERT_TRUE(AwaitMarker(std::string("claimed-SVRCONN-") + client));
  }
  EXPECT_EQ(rrxDeleteChannel(nullptr, Name20("SVRCONN").c_str(), &work_), rrcE_CHANNEL_IN_USE);
  for (Child& responder : responders) {
    responder.Kill(9);
    responder.Wait();
  }
  EXPECT_EQ(rrxDeleteChannel(nullptr, Name20("SVRCONN").c_str(), &work_), 0u);
  EXPECT_FALSE(Defined("SVRCONN"));
}

// A delete that comes while a start waits for its program's claim is done
// after it: it finds the program running and refuses, instead of taking the
// definition from under the program and leaving its entry behind.
TEST_F(ChannelRepairTest, ADeleteWaitsForAStartUnderWayAndThenFindsItsProgram) {
  // This thread is the start: it holds the start lock until the program
  // has claimed the channel's entry.
  yk::os::Mutex start_lock = yk::os::Mutex::Create("ZYKChannelStartLock");
  ASSERT_TRUE(start_lock);
  ASSERT_TRUE(yk::os::Succeeded(start_lock.Wait()));
  std::atomic<bool> done{false};
  uint32_t result = 1;
  std::thread deleter([&] {
    rrxWorkArea work;
    rrxPrepareWorkArea(&work, -1, "QM1");
    result = rrxDeleteChannel(nullptr, Name20("SDR").c_str(), &work);
    rrxReleaseStatusTable(&work);
    done = true;
  });
  EXPECT_FALSE(yk::testing::WaitUntil([&] { return done.load(); }, std::chrono::seconds(2)));
  Child program = Child::StartRole("channel_program", {"SDR"});
  const bool claimed = AwaitMarker("claimed-SDR");
  start_lock.Release();
  deleter.join();
  ASSERT_TRUE(claimed);
  EXPECT_EQ(result, rrcE_CHANNEL_IN_USE);
  EXPECT_TRUE(Defined("SDR"));
}

TEST_F(ChannelRepairTest, DeleteRefusesAChannelInDoubtOrRunningAndKeepsEverything) {
  rrxStatusEntry* entry = ClaimEndedEntry();
  ASSERT_NE(entry, nullptr);
  {
    SyncAccess sync(hconn_);
    sync.Write(SyncRecord("SDR", "aa.first", false));
    sync.Write(SyncRecord("SDR", kConnection, true, {"A"}));
  }
  // Everything stays, the entry in the state it had before the call.
  auto expect_kept = [&](uint8_t state) {
    EXPECT_TRUE(Defined("SDR"));
    EXPECT_EQ(entry->Status.State, state);
    SyncAccess sync(hconn_);
    EXPECT_EQ(AsSync(sync.Read("SDR", "aa.first")).InDoubt, 'N');
    EXPECT_NE(sync.IndexNumber("SDR", "aa.first"), 0u);
    EXPECT_EQ(AsSync(sync.Read("SDR")).InDoubt, 'Y');
  };

  EXPECT_EQ(rrxDeleteChannel(nullptr, Name20("SDR").c_str(), &work_), rrcE_CHANNEL_INDOUBT);
  EXPECT_EQ(TextOf(work_.Error.Text1, sizeof work_.Error.Text1), "SDR");
  EXPECT_EQ(TextOf(work_.Error.Text2, sizeof work_.Error.Text2), kConnection);
  expect_kept(rrxCS_RETRY);

  Child program = Child::StartRole("channel_program", {"SDR"});
  ASSERT_TRUE(AwaitMarker("claimed-SDR"));
  const uint8_t claimed = entry->Status.State;
  rrxWorkArea work;
  rrxPrepareWorkArea(&work, hconn_, "QM1");
  EXPECT_EQ(rrxDeleteChannel(nullptr, Name20("SDR").c_str(), &work), rrcE_CHANNEL_IN_USE);
  rrxReleaseStatusTable(&work);
  expect_kept(claimed);
}

}  // namespace
