// The sync store against a real queue manager in a fresh installation: the
// numbering of the index, the two-slot scheme on SYSTEM.CHANNEL.SYNCQ, long
// records, the channel walk, the delete, the refusals, and channel
// processes killed before their unit of work ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "lib/api/tests/qmgr_test_support.h"
#include "lib/common/services/control_block.h"
#include "lib/common/test_support/marker_files.h"
#include "lib/remote/keyed_file.h"
#include "lib/remote/qm_ini.h"
#include "lib/remote/sync_store.h"
#include "lib/remote/tests/mca_test_support.h"
#include "yk/ykmca.h"

namespace {

using yk::common::testing::AwaitMarker;
using yk::common::testing::Touch;
using yk::mca::testing::ForwardedCalls;
using yk::mca::testing::TextOf;
using yk::testing::Child;
using yk::testing::Name48;

constexpr char kQueue[] = "SYSTEM.CHANNEL.SYNCQ";

// A sync record of `ids` message ids in its own storage: key (transmission
// queue, channel, connection), in doubt or not, and `sequence` as both
// sequence numbers, so that a read shows which write it came from.
struct SyncRecord {
  std::vector<uint8_t> bytes;
  rrxChannelSync* record() { return reinterpret_cast<rrxChannelSync*>(bytes.data()); }
};

SyncRecord MakeRecord(const std::string& xmitq, const std::string& channel, const std::string& conn,
                      bool in_doubt, uint32_t sequence, uint32_t ids = 0) {
  SyncRecord made;
  made.bytes.assign(rrxSyncRecordBase + rrxSyncMsgIdLength * ids, 0);
  rrxChannelSync* r = made.record();
  YKSetField(r->XmitQName, xmitq.c_str());
  YKSetField(r->ChannelName, channel.c_str());
  YKSetField(r->ConnectionName, conn.c_str());
  r->InDoubt = in_doubt ? 'Y' : 'N';
  r->Length = static_cast<uint16_t>(made.bytes.size());
  r->LastSeqNumber = sequence;
  r->CurrentSeqNumber = sequence;
  r->ProcessId = 0x11111111;
  r->ThreadId = 0x22222222;
  if (in_doubt) {
    r->MsgIdCount = ids;
    r->MsgIdBytes = static_cast<uint16_t>(rrxSyncMsgIdLength * ids);
    for (uint32_t i = 0; i < rrxSyncMsgIdLength * ids; ++i) {
      made.bytes[offsetof(rrxChannelSync, MsgIds) + i] = static_cast<uint8_t>(i * 7 + 1);
    }
  }
  return made;
}

rrxSyncIndexRecord KeyOf(const rrxChannelSync* record) {
  rrxSyncIndexRecord key;
  std::memcpy(&key, record, rrxSyncKeyLength);
  key.MsgNumber = 0;
  return key;
}

rrxSyncIndexRecord BlankKey() {
  rrxSyncIndexRecord key;
  std::memset(&key, ' ', rrxSyncKeyLength);
  key.MsgNumber = 0;
  return key;
}

uint32_t NumberOf(const YKMD& md) {
  return md.msgId[0] | (md.msgId[1] << 8) | (md.msgId[2] << 16) | (uint32_t{md.msgId[3]} << 24);
}

// Prepares a work area on the thread's connection and attaches it to the
// status table, as every user of the sync store does.
bool PrepareWork(rrxWorkArea* work, YKHCONN hconn) {
  rrxPrepareWorkArea(work, hconn, "QM1");
  return rrxAccessStatusTable(1, work) == 0;
}

YKHCONN Connect() {
  YKHCONN hconn = -1;
  int32_t cc = 0, rc = 0;
  YKCONN("QM1", &hconn, &cc, &rc);
  return cc == YKCC_FAILED ? -1 : hconn;
}

// Writes one record in its own unit of work: `type` 0 committed, or an
// in-doubt write when the record is in doubt.
uint32_t WriteAndCommit(rrxSyncHandle* handle, rrxChannelSync* record, rrxWorkArea* work) {
  const uint32_t rc = rrxWriteSync(handle, record, 0, work);
  int32_t cc = 0, reason = 0;
  YKCMIT(work->Hconn, &cc, &reason);
  return rc;
}

class SyncStoreTest : public yk::testing::QMgrTest {
 protected:
  void SetUp() override {
    QMgrTest::SetUp();
    ASSERT_TRUE(yk::common::LoadCommonServices());
    yk::mca::ForgetQmIniPath();
    rrxSetTerminate(0);
    ASSERT_TRUE(StartQueueManager("QM1"));
    hconn_ = Connect();
    ASSERT_NE(hconn_, -1);
    ASSERT_TRUE(DefineLocalQueue(hconn_, kQueue));
    ASSERT_TRUE(PrepareWork(&work_, hconn_));
    ASSERT_EQ(rrxOpenSync(2, 0, &handle_, &work_), 0u);
  }
  void TearDown() override {
    if (handle_ != nullptr) rrxCloseSync(handle_, &work_);
    rrxReleaseStatusTable(&work_);
    int32_t cc = 0, rc = 0;
    if (hconn_ != -1) YKDISC(&hconn_, &cc, &rc);
    yk::mca::ForgetQmIniPath();
    QMgrTest::TearDown();
    yk::common::UnloadCommonServices();
  }

  // The message numbers on SYSTEM.CHANNEL.SYNCQ, in order, by browsing.
  std::vector<uint32_t> QueueNumbers() {
    std::vector<uint32_t> numbers;
    for (const YKMD& md : BrowseDescriptors(hconn_, kQueue)) numbers.push_back(NumberOf(md));
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

  // Reads a key (read mode 0) into a buffer of `size`: the result, the
  // record read and its length.
  uint32_t Read(rrxChannelSync* key_of, std::vector<uint8_t>* out, uint16_t size = 1024) {
    rrxSyncIndexRecord key = KeyOf(key_of);
    out->assign(size, 0);
    uint16_t length = size;
    const uint32_t rc = rrxReadSync(handle_, 0, 0, &key, nullptr, 0, &length, out->data(), &work_);
    out->resize(std::min<size_t>(length, size));
    return rc;
  }
  uint32_t ReadSequence(rrxChannelSync* key_of) {
    std::vector<uint8_t> read;
    if (Read(key_of, &read) != 0) return 0;
    return reinterpret_cast<rrxChannelSync*>(read.data())->CurrentSeqNumber;
  }

  enum End { kCommit, kBackOut, kNone };
  // Ends a step's unit of work (or leaves it open), then checks the numbers
  // on the queue and the sequence number a read of `key`'s record gives.
  void EndAndCheck(End end, rrxChannelSync* key, const std::vector<uint32_t>& numbers, uint32_t read_sequence) {
    int32_t cc = 0, rc = 0;
    if (end == kCommit) YKCMIT(hconn_, &cc, &rc);
    if (end == kBackOut) YKBACK(hconn_, &cc, &rc);
    EXPECT_EQ(cc, YKCC_OK);
    EXPECT_EQ(QueueNumbers(), numbers);
    EXPECT_EQ(ReadSequence(key), read_sequence);
  }

  uint32_t IndexNumber(rrxSyncIndexRecord key) {
    return rriGetSyncIndex(&work_, handle_, 0, 0, &key) == 0 ? key.MsgNumber : 0;
  }

  YKHCONN hconn_ = -1;
  rrxWorkArea work_{};
  rrxSyncHandle* handle_ = nullptr;
};

TEST_F(SyncStoreTest, ANewIndexNumbersKeysFromFourAndTheControlRecordKeepsTheNext) {
  SyncRecord first = MakeRecord("XQ1", "TO.QM2", "host2(1414)", false, 1);
  ASSERT_EQ(WriteAndCommit(handle_, first.record(), &work_), 0u);
  EXPECT_EQ(first.record()->MsgNumber, 4u);
  EXPECT_EQ(first.record()->Format, 2u);
  EXPECT_EQ(IndexNumber(BlankKey()), 6u);
  EXPECT_EQ(IndexNumber(KeyOf(first.record())), 4u);

  SyncRecord second = MakeRecord("", "FROM.QM2", "", false, 1);
  ASSERT_EQ(WriteAndCommit(handle_, second.record(), &work_), 0u);
  EXPECT_EQ(second.record()->MsgNumber, 6u);
  EXPECT_EQ(IndexNumber(BlankKey()), 8u);
  EXPECT_EQ(QueueNumbers(), (std::vector<uint32_t>{4, 6}));

  // The index lies in the queue manager's directory, owner-only.
  std::string directory(512, '\0');
  ASSERT_EQ(lpiObtainQMDetails(0, "QM1", 0, directory.data()), 0);
  const std::string path = std::string(directory.c_str()) + "/ZYKRSYNA.DAT";
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The queue calls went through the forwarding library.
  std::ifstream maps("/proc/self/maps");
  std::stringstream mapped;
  mapped << maps.rdbuf();
  EXPECT_NE(mapped.str().find("/libykmcaapi.so"), std::string::npos);
}

TEST_F(SyncStoreTest, ANewIndexBesideMessagesItDoesNotDescribeIsRefused) {
  const YKHOBJ hobj = OpenQueue(hconn_, kQueue, YKOO_OUTPUT);
  YKMD md = MakeDefaultYKMD();
  YKPMO pmo = MakeDefaultYKPMO();
  int32_t cc = 0, rc = 0;
  YKPUT(hconn_, hobj, &md, &pmo, 4, "left", &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK);

  SyncRecord record = MakeRecord("XQ1", "TO.QM2", "host2", false, 1);
  EXPECT_EQ(WriteAndCommit(handle_, record.record(), &work_), rrcE_SYNC_INDEX_LOST);
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_SYNC_INDEX_LOST);
  EXPECT_EQ(TextOf(work_.Error.Text1, sizeof work_.Error.Text1), "ZYKRSYNA.DAT");
  EXPECT_EQ(TextOf(work_.Error.Text2, sizeof work_.Error.Text2), "QM1");
  EXPECT_EQ(record.record()->MsgNumber, 0u);
  EXPECT_EQ(IndexNumber(BlankKey()), 0u);
  EXPECT_EQ(QueueNumbers().size(), 1u);
}

// Each step writes a record and ends its unit of work; then the numbers on
// the queue and the record a read returns are checked.
TEST_F(SyncStoreTest, TheTwoSlotsFollowInDoubtCommittedAndBackedOutBatches) {
  const struct Step {
    const char* what;
    bool in_doubt;
    uint32_t write_type;
    End end;
    uint32_t sequence;
    std::vector<uint32_t> numbers;
    uint32_t read_sequence;
  } steps[] = {
      {"first committed batch", false, 0, kCommit, 1, {4}, 1},
      {"in doubt: n and n + 1, the read gives n + 1", true, 0, kNone, 2, {4, 5}, 2},
      {"type 0 and commit: only n", false, 0, kCommit, 3, {4}, 3},
      {"in doubt again", true, 0, kNone, 4, {4, 5}, 4},
      {"type 1 and back-out: the old n only", false, 1, kBackOut, 5, {4}, 3},
      {"in doubt", true, 0, kNone, 6, {4, 5}, 6},
      {"in doubt twice: one n + 1 holding the second", true, 0, kNone, 7, {4, 5}, 7},
      {"type 2 and commit: n + 1 stays", false, 2, kCommit, 8, {4, 5}, 7},
      {"type 0 and commit", false, 0, kCommit, 9, {4}, 9},
  };
  SyncRecord key = MakeRecord("XQ1", "TO.QM2", "host2", false, 0);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    SyncRecord record = MakeRecord("XQ1", "TO.QM2", "host2", step.in_doubt, step.sequence,
                                   step.in_doubt ? 3 : 0);
    ASSERT_EQ(rrxWriteSync(handle_, record.record(), step.write_type, &work_), 0u);
    EndAndCheck(step.end, key.record(), step.numbers, step.read_sequence);
  }
}

// A sending channel notes each commit of its committed state, so that its
// next in-doubt write puts without removing message n + 1 first (the
// removal would find nothing): one queue call less a batch. Without that
// note, as after a back-out that brought n + 1 back, or with a note for
// another number, the removal comes first, so a read never finds a stale
// in-doubt record.
TEST_F(SyncStoreTest, AnInDoubtWriteLeavesOutTheRemovalOnlyAfterANotedCommit) {
  const struct Step {
    const char* what;
    uint32_t noted;  // noted before the write (0: nothing)
    bool in_doubt;
    End end;
    uint32_t sequence;
    uint64_t removals;
    std::vector<uint32_t> numbers;
    uint32_t read_sequence;
  } steps[] = {
      {"first committed batch", 0, false, kCommit, 1, 2, {4}, 1},
      {"in doubt, nothing noted: n + 1 removed first", 0, true, kNone, 2, 1, {4, 5}, 2},
      {"committed", 0, false, kCommit, 3, 2, {4}, 3},
      {"in doubt after the commit was noted: the put alone", 4, true, kNone, 4, 0, {4, 5}, 4},
      {"committed, backed out: n + 1 is back", 0, false, kBackOut, 5, 2, {4, 5}, 4},
      {"in doubt: the stale n + 1 is removed first", 0, true, kNone, 6, 1, {4, 5}, 6},
      {"committed", 0, false, kCommit, 7, 2, {4}, 7},
      {"in doubt after a note for another number: n + 1 removed first", 6, true, kNone, 8, 1, {4, 5}, 8},
  };
  SyncRecord key = MakeRecord("XQ1", "TO.QM2", "host2", false, 0);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.noted != 0) yk::mca::NoteSyncSettled(handle_, step.noted);
    SyncRecord record = MakeRecord("XQ1", "TO.QM2", "host2", step.in_doubt, step.sequence, step.in_doubt ? 3 : 0);
    const uint64_t before = ForwardedCalls(yk::mca::testing::kForwardedGets);
    ASSERT_EQ(rrxWriteSync(handle_, record.record(), 0, &work_), 0u);
    EXPECT_EQ(ForwardedCalls(yk::mca::testing::kForwardedGets) - before, step.removals);
    EndAndCheck(step.end, key.record(), step.numbers, step.read_sequence);
  }
}

TEST_F(SyncStoreTest, ALongRecordIsReadWholeOrTruncatedKeepingTheCallersProcessWords) {
  SyncRecord record = MakeRecord("XQ1", "TO.QM2", "host2", true, 5, 100);
  ASSERT_EQ(rrxWriteSync(handle_, record.record(), 0, &work_), 0u);
  EXPECT_EQ(record.record()->Length, 2832u);

  // Into 456 bytes: truncated, the length needed, the caller's words kept.
  std::vector<uint8_t> buffer(456, 0xAB);
  rrxSyncIndexRecord key = KeyOf(record.record());
  uint16_t length = 456;
  EXPECT_EQ(rrxReadSync(handle_, 0, 0, &key, nullptr, 0, &length, buffer.data(), &work_),
            rrcW_TRUNCATED);
  EXPECT_EQ(length, 2832u);
  EXPECT_EQ(key.MsgNumber, 4u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 420, buffer.begin() + 428),
            std::vector<uint8_t>(8, 0xAB));
  EXPECT_EQ(std::memcmp(buffer.data(), record.bytes.data(), 420), 0);

  // Grown to the length given, the whole record; the key record is the
  // buffer itself.
  buffer.assign(2832, 0xCD);
  length = 2832;
  auto* shared = reinterpret_cast<rrxSyncIndexRecord*>(buffer.data());
  std::memcpy(shared, &key, sizeof key);
  EXPECT_EQ(rrxReadSync(handle_, 0, 0, shared, nullptr, 0, &length, buffer.data(), &work_), 0u);
  EXPECT_EQ(length, 2832u);
  std::vector<uint8_t> expected = record.bytes;
  std::memset(expected.data() + 420, 0xCD, 8);
  EXPECT_EQ(buffer, expected);
}

TEST_F(SyncStoreTest, TheLargestRecordRoundTripsAndInconsistentOrLargerOnesAreRefused) {
  SyncRecord largest = MakeRecord("XQ1", "TO.QM2", "host2", true, 5, rrxSyncMaxMsgIds);
  ASSERT_EQ(rrxWriteSync(handle_, largest.record(), 0, &work_), 0u);
  EXPECT_EQ(largest.record()->Length, 65520u);
  std::vector<uint8_t> read;
  ASSERT_EQ(Read(largest.record(), &read, 65535), 0u);
  ASSERT_EQ(read.size(), 65520u);
  EXPECT_EQ(std::memcmp(read.data() + 430, largest.bytes.data() + 430, 65520 - 430), 0);

  const struct {
    const char* what;
    uint32_t ids;
    void (*spoil)(rrxChannelSync*);
  } refusals[] = {
      {"2713 ids", rrxSyncMaxMsgIds + 1, [](rrxChannelSync*) {}},
      {"Length not 432 + MsgIdBytes", 3, [](rrxChannelSync* r) { r->Length = 432; }},
      {"MsgIdBytes not 24 x MsgIdCount", 3, [](rrxChannelSync* r) { r->MsgIdCount = 2; }},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    SyncRecord record = MakeRecord("XQ9", "OTHER", "host9", true, 1, refusal.ids);
    refusal.spoil(record.record());
    work_.Error.ReturnCode = 0;
    EXPECT_EQ(rrxWriteSync(handle_, record.record(), 0, &work_), rrcE_BAD_PARAMETER);
    EXPECT_EQ(work_.Error.ReturnCode, rrcE_BAD_PARAMETER);
    EXPECT_EQ(record.record()->MsgNumber, 0u);
    EXPECT_EQ(IndexNumber(KeyOf(record.record())), 0u);
  }
  EXPECT_EQ(QueueNumbers(), (std::vector<uint32_t>{5}));
  rrxSetTerminate(0);
}

TEST_F(SyncStoreTest, ReadingOnWithAChannelFilterGivesThatChannelsRecordsAndSkipsEmptyKeys) {
  struct Key {
    const char* xmitq;
    const char* channel;
    const char* conn;
  } keys[] = {{"XQ1", "CHA", "one"}, {"XQ2", "CHB", "two"}, {"XQ3", "CHA", "gone"},
              {"XQ4", "CHA", "four"}};
  uint32_t sequence = 10;
  std::vector<SyncRecord> records;
  for (const Key& k : keys) {
    records.push_back(MakeRecord(k.xmitq, k.channel, k.conn, false, sequence++));
    ASSERT_EQ(WriteAndCommit(handle_, records.back().record(), &work_), 0u);
  }
  // The third key's message goes; its index record stays.
  const YKHOBJ hobj = OpenQueue(hconn_, kQueue, YKOO_INPUT_SHARED);
  YKMD md = MakeDefaultYKMD();
  md.msgId[0] = static_cast<uint8_t>(records[2].record()->MsgNumber);
  YKGMO gmo = MakeDefaultYKGMO();
  gmo.options = YKGMO_ACCEPT_TRUNCATED_MSG;
  int32_t length = 0, cc = 0, rc = 0;
  YKGET(hconn_, hobj, &md, &gmo, 0, nullptr, &length, &cc, &rc);
  ASSERT_NE(cc, YKCC_FAILED) << rc;

  char filter[20];
  YKSetField(filter, sizeof filter, "CHA");
  rrxSyncIndexRecord key = BlankKey();
  std::vector<uint32_t> seen;
  std::vector<uint8_t> buffer(456);
  for (;;) {
    uint16_t size = 456;
    const uint32_t result =
        rrxReadSync(handle_, 1, 0, &key, filter, 0, &size, buffer.data(), &work_);
    if (result != 0) {
      EXPECT_EQ(result, rrcE_NOT_FOUND);
      break;
    }
    seen.push_back(reinterpret_cast<rrxChannelSync*>(buffer.data())->CurrentSeqNumber);
    ASSERT_LT(seen.size(), 5u);
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{10, 13}));
  EXPECT_EQ(work_.Error.ReturnCode, 0u);
}

TEST_F(SyncStoreTest, DeleteRemovesWhicheverMessagesExistAndThenTheIndexRecord) {
  SyncRecord only_in_doubt = MakeRecord("XQ1", "CHA", "one", true, 1, 2);
  ASSERT_EQ(rrxWriteSync(handle_, only_in_doubt.record(), 0, &work_), 0u);
  SyncRecord only_committed = MakeRecord("XQ2", "CHB", "two", false, 1);
  ASSERT_EQ(WriteAndCommit(handle_, only_committed.record(), &work_), 0u);
  SyncRecord both = MakeRecord("XQ3", "CHC", "three", false, 1);
  ASSERT_EQ(WriteAndCommit(handle_, both.record(), &work_), 0u);
  SyncRecord both_in_doubt = MakeRecord("XQ3", "CHC", "three", true, 2, 1);
  ASSERT_EQ(rrxWriteSync(handle_, both_in_doubt.record(), 0, &work_), 0u);
  ASSERT_EQ(QueueNumbers(), (std::vector<uint32_t>{5, 6, 8, 9}));

  for (SyncRecord* record : {&only_in_doubt, &only_committed, &both}) {
    SyncRecord fresh = MakeRecord("", "", "", false, 0);
    std::memcpy(fresh.record(), record->record(), rrxSyncKeyLength);  // number looked up
    ASSERT_EQ(rriDeleteSync(handle_, fresh.record(), &work_), 0u);
    EXPECT_EQ(IndexNumber(KeyOf(record->record())), 0u);
  }
  EXPECT_TRUE(QueueNumbers().empty());
  std::vector<uint8_t> read;
  EXPECT_EQ(Read(both.record(), &read), rrcE_NOT_FOUND);
  EXPECT_EQ(IndexNumber(BlankKey()), 10u);  // numbers are never given again
}

TEST_F(SyncStoreTest, AFailedBrowseOfTheInDoubtRecordIsReportedNotPassedOverToTheCommittedOne) {
  SyncRecord committed = MakeRecord("XQ1", "CHA", "one", false, 1);
  ASSERT_EQ(WriteAndCommit(handle_, committed.record(), &work_), 0u);
  SyncRecord in_doubt = MakeRecord("XQ1", "CHA", "one", true, 2, 1);
  ASSERT_EQ(rrxWriteSync(handle_, in_doubt.record(), 0, &work_), 0u);

  const YKHOBJ hobj = OpenQueue(hconn_, kQueue, YKOO_SET);
  const int32_t selector = yk::sel::GET;
  const int32_t inhibited = 1;
  int32_t cc = 0, rc = 0;
  YKSET(hconn_, hobj, 1, &selector, 1, &inhibited, 0, nullptr, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK) << rc;

  std::vector<uint8_t> read;
  EXPECT_EQ(Read(committed.record(), &read), rrcE_YKGET_FAILED);
  EXPECT_EQ(work_.Error.ReturnCode, rrcE_YKGET_FAILED);
  EXPECT_EQ(work_.Error.Insert1, static_cast<uint32_t>(YKRC_GET_INHIBITED));
  EXPECT_EQ(TextOf(work_.Error.Text1, sizeof work_.Error.Text1), kQueue);
  EXPECT_EQ(TextOf(work_.Error.Text2, sizeof work_.Error.Text2), "QM1");
  rrxSetTerminate(0);
}

std::string IndexPath() {
  std::string directory(512, '\0');
  if (lpiObtainQMDetails(0, "QM1", 0, directory.data()) != 0) return "";
  return std::string(directory.c_str()) + "/ZYKRSYNA.DAT";
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes the index record of `key` through the keyed file routines, as a
// damaged or made-up index could hold it: `length` bytes of it with
// `number`, or no record at all when `length` is 0.
void CraftIndexRecord(const rrxSyncIndexRecord& key, uint32_t number, uint32_t length) {
  yk::mca::rflFile* file = nullptr;
  ASSERT_EQ(yk::mca::rflOpen(IndexPath(), rrxSyncKeyLength, yk::mca::kRflModeUpdate, &file), 0u);
  rrxSyncIndexRecord found;
  uint32_t found_length = sizeof found;
  ASSERT_EQ(yk::mca::rflReadK(file, &key, &found, &found_length, yk::mca::kRflReadExact), 0u);
  found.MsgNumber = number;
  EXPECT_EQ(length == 0 ? yk::mca::rflDelete(file, &found, sizeof found) : yk::mca::rflUpdate(file, &found, length),
            0u);
  yk::mca::rflClose(file);
}

// The index is input: one that gives a key a number that is not its own
// alone (another key's, the other half of another key's pair, one not yet
// given, one the index never gives), has keys but no next number, a next
// number that would wrap round, or a record cut short, is refused when it
// is opened, before any channel reads, resends or removes another
// channel's sync messages through it.
TEST_F(SyncStoreTest, AnIndexThatGivesAKeyANumberNotItsOwnIsRefusedWhole) {
  SyncRecord first = MakeRecord("XQ1", "CHA", "one", false, 1);
  ASSERT_EQ(WriteAndCommit(handle_, first.record(), &work_), 0u);
  SyncRecord second = MakeRecord("XQ2", "CHB", "two", false, 2);
  ASSERT_EQ(WriteAndCommit(handle_, second.record(), &work_), 0u);
  SyncRecord second_in_doubt = MakeRecord("XQ2", "CHB", "two", true, 3, 2);
  second_in_doubt.record()->MsgNumber = second.record()->MsgNumber;
  ASSERT_EQ(rrxWriteSync(handle_, second_in_doubt.record(), 0, &work_), 0u);
  ASSERT_EQ(QueueNumbers(), (std::vector<uint32_t>{4, 6, 7}));
  ASSERT_EQ(rrxCloseSync(handle_, &work_), 0u);
  handle_ = nullptr;
  const std::string path = IndexPath();
  const std::string sound = FileBytes(path);

  const rrxSyncIndexRecord key = KeyOf(first.record());
  const struct Case {
    const char* what;
    rrxSyncIndexRecord key;
    uint32_t number;
    uint32_t length;
  } cases[] = {
      {"another key's number", key, 6, sizeof(rrxSyncIndexRecord)},
      {"the in-doubt half of another key's pair", key, 5, sizeof(rrxSyncIndexRecord)},
      {"a number not given yet", key, 8, sizeof(rrxSyncIndexRecord)},
      {"a number the index never gives", key, 2, sizeof(rrxSyncIndexRecord)},
      {"no number at all", key, 0, sizeof(rrxSyncIndexRecord)},
      {"a record cut short of its number", key, 4, rrxSyncKeyLength},
      {"keys without the next number", BlankKey(), 8, 0},
      {"a next number that wraps round", BlankKey(), 0xFFFFFFFEu, sizeof(rrxSyncIndexRecord)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CraftIndexRecord(c.key, c.number, c.length);
    rrxSyncHandle* handle = nullptr;
    work_.Error = {};
    EXPECT_EQ(rrxOpenSync(2, 0, &handle, &work_), rrcE_FILE_ERROR);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(work_.Error.Insert1, yk::mca::kRflFileEnded);
    if (handle != nullptr) rrxCloseSync(handle, &work_);
    EXPECT_EQ(QueueNumbers(), (std::vector<uint32_t>{4, 6, 7}));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << sound;
  }
  rrxSetTerminate(0);
  ASSERT_EQ(rrxOpenSync(2, 0, &handle_, &work_), 0u);
  EXPECT_EQ(ReadSequence(first.record()), 1u);
  EXPECT_EQ(ReadSequence(second.record()), 3u);
}

// A sync message begins with its key and number: one of another key in a
// key's place (put there by anyone who may put to the queue) is refused,
// not taken as that key's record, and so is one of the key with another
// number (the next write would replace that number's messages) and one too
// short to hold them.
TEST_F(SyncStoreTest, AMessageOfAnotherKeyInAKeysPlaceIsRefused) {
  SyncRecord own = MakeRecord("XQ1", "CHA", "one", false, 1);
  ASSERT_EQ(WriteAndCommit(handle_, own.record(), &work_), 0u);
  SyncRecord other = MakeRecord("XQ2", "CHB", "two", true, 9, 3);
  other.record()->MsgNumber = own.record()->MsgNumber;
  SyncRecord renumbered = MakeRecord("XQ1", "CHA", "one", true, 9, 3);
  renumbered.record()->MsgNumber = 6;
  auto body = [](const SyncRecord& made) {
    return std::string(reinterpret_cast<const char*>(made.bytes.data()), made.bytes.size());
  };
  const std::pair<const char*, std::string> cases[] = {
      {"another key's record", body(other)},
      {"the key's record with another number", body(renumbered)},
      {"a message shorter than a key", std::string(100, 'x')},
      {"the key alone", body(own).substr(0, rrxSyncKeyLength)},
  };
  for (const auto& [what, body] : cases) {
    SCOPED_TRACE(what);
    YKHOBJ hobj = OpenQueue(hconn_, kQueue, YKOO_OUTPUT);
    YKMD md = MakeDefaultYKMD();
    md.msgId[0] = 5;  // the in-doubt place of the key numbered 4
    YKPMO pmo = MakeDefaultYKPMO();
    pmo.options = YKPMO_NO_SYNCPOINT;
    int32_t cc = 0, rc = 0;
    YKPUT(hconn_, hobj, &md, &pmo, static_cast<int32_t>(body.size()), body.data(), &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    YKCLOSE(hconn_, &hobj, YKCO_NONE, &cc, &rc);
    std::vector<uint8_t> read;
    work_.Error = {};
    EXPECT_EQ(Read(own.record(), &read), rrcE_FILE_ERROR);
    EXPECT_EQ(work_.Error.Insert1, yk::mca::kRflFileEnded);
    // The key's own write replaces what lies in its place.
    ASSERT_EQ(WriteAndCommit(handle_, own.record(), &work_), 0u);
    EXPECT_EQ(ReadSequence(own.record()), 1u);
  }
  rrxSetTerminate(0);
}

TEST_F(SyncStoreTest, HandlesAreCheckedAndOpenNeedsAConnection) {
  rrxSyncHandle* closed = handle_;
  ASSERT_EQ(rrxCloseSync(handle_, &work_), 0u);
  handle_ = nullptr;
  SyncRecord record = MakeRecord("XQ1", "CHA", "one", false, 1);
  EXPECT_EQ(rrxWriteSync(closed, record.record(), 0, &work_), rrcE_BAD_PARAMETER);
  EXPECT_EQ(rrxCloseSync(closed, &work_), rrcE_BAD_PARAMETER);
  rrxSyncIndexRecord key = KeyOf(record.record());
  EXPECT_EQ(rriGetSyncIndex(&work_, closed, 1, 0, &key), rrcE_BAD_PARAMETER);
  rrxSetTerminate(0);

  rrxWorkArea unconnected;
  rrxPrepareWorkArea(&unconnected, -1, "QM1");
  rrxSyncHandle* handle = nullptr;
  EXPECT_EQ(rrxOpenSync(2, 0, &handle, &unconnected), static_cast<uint32_t>(YKRC_HCONN_ERROR));
  EXPECT_EQ(unconnected.Error.ReturnCode, 0u);
  EXPECT_EQ(handle, nullptr);
}

// ---- Across processes ----

// A child's start: the common services, a connection, an attached work
// area and a sync handle for update.
bool OpenInChild(rrxWorkArea* work, rrxSyncHandle** handle) {
  if (!yk::common::LoadCommonServices()) return false;
  const YKHCONN hconn = Connect();
  return hconn != -1 && PrepareWork(work, hconn) && rrxOpenSync(2, 0, handle, work) == 0;
}

// A channel process: writes the in-doubt record (sequence 2) of the key
// XQ1/CHA/one, then the committed record (sequence 3) under syncpoint;
// commits when argv[1] is "commit"; touches "written" and waits to be
// killed.
YK_CHILD_ROLE(sync_writer) {
  rrxWorkArea work;
  rrxSyncHandle* handle = nullptr;
  if (!OpenInChild(&work, &handle)) return 3;
  SyncRecord in_doubt = MakeRecord("XQ1", "CHA", "one", true, 2, 2);
  SyncRecord committed = MakeRecord("XQ1", "CHA", "one", false, 3);
  if (rrxWriteSync(handle, in_doubt.record(), 0, &work) != 0) return 4;
  if (rrxWriteSync(handle, committed.record(), 0, &work) != 0) return 5;
  if (std::string(argv[1]) == "commit") {
    int32_t cc = 0, rc = 0;
    YKCMIT(work.Hconn, &cc, &rc);
    if (cc != YKCC_OK) return 6;
  }
  Touch("written");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Writes argv[2] committed records of keys "<argv[1]>-<i>", each in its
// own unit of work with its own number; exits 0 when all were written.
YK_CHILD_ROLE(sync_key_writer) {
  rrxWorkArea work;
  rrxSyncHandle* handle = nullptr;
  if (!OpenInChild(&work, &handle)) return 3;
  const int count = std::stoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    SyncRecord record = MakeRecord("XQ", std::string(argv[1]) + "-" + std::to_string(i), "", false,
                                   static_cast<uint32_t>(i + 1));
    if (WriteAndCommit(handle, record.record(), &work) != 0) return 4;
  }
  rrxCloseSync(handle, &work);
  return 0;
}

class SyncStoreProcessTest : public SyncStoreTest {
 protected:
  // Kills the daemon, starts it and the queue manager again, and opens the
  // sync store on a new connection.
  void RestartQueueManager() {
    rrxCloseSync(handle_, &work_);
    handle_ = nullptr;
    rrxReleaseStatusTable(&work_);
    daemon_.Kill(9);
    daemon_.Wait();
    ASSERT_TRUE(StartDaemon("QM1"));
    int32_t cc = 0, rc = 0;
    lpiStartQM(Name48("QM1").c_str(), &cc, &rc);
    ASSERT_EQ(cc, YKCC_OK) << rc;
    YKCONN("QM1", &hconn_, &cc, &rc);  // finds the old connection broken
    hconn_ = Connect();
    ASSERT_NE(hconn_, -1);
    ASSERT_TRUE(PrepareWork(&work_, hconn_));
    ASSERT_EQ(rrxOpenSync(2, 0, &handle_, &work_), 0u);
  }
};

// A writer killed before its commit leaves the in-doubt record once the
// daemon has run its connection down, or once a daemon killed with it has
// been restarted; one that committed leaves the committed record.
TEST_F(SyncStoreProcessTest, AKilledWriterLeavesWhatItsUnitOfWorkReached) {
  SyncRecord committed = MakeRecord("XQ1", "CHA", "one", false, 1);
  ASSERT_EQ(WriteAndCommit(handle_, committed.record(), &work_), 0u);
  const struct {
    const char* end;
    bool restart;
    uint32_t sequence;
    std::vector<uint32_t> numbers;
  } cases[] = {{"no-commit", false, 2, {4, 5}},
               {"commit", false, 3, {4}},
               {"no-commit", true, 2, {4, 5}},
               {"commit", true, 3, {4}}};
  int step = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.end) + (c.restart ? ", daemon killed" : ", writer killed"));
    Child writer = Child::StartRole("sync_writer", {c.end});
    ASSERT_TRUE(AwaitMarker("written"));
    std::filesystem::rename(yk::common::testing::Marker("written"),
                            yk::common::testing::Marker("written-" + std::to_string(step++)));
    if (c.restart) RestartQueueManager();
    writer.Kill(9);
    writer.Wait();
    SyncRecord key = MakeRecord("XQ1", "CHA", "one", false, 0);
    EXPECT_TRUE(yk::testing::WaitUntil([&] {
      return ReadSequence(key.record()) == c.sequence && QueueNumbers() == c.numbers;
    }));
    EXPECT_EQ(ReadSequence(key.record()), c.sequence);
    EXPECT_EQ(QueueNumbers(), c.numbers);
  }
}

TEST_F(SyncStoreProcessTest, WritersOfDifferentKeysGetDistinctNumbersAndKeepTheirOwnMessages) {
  constexpr int kKeys = 15;
  Child a = Child::StartRole("sync_key_writer", {"A", std::to_string(kKeys)});
  Child b = Child::StartRole("sync_key_writer", {"B", std::to_string(kKeys)});
  ASSERT_EQ(a.Wait(), 0);
  ASSERT_EQ(b.Wait(), 0);
  std::vector<uint32_t> numbers;
  for (const char* prefix : {"A", "B"}) {
    for (int i = 0; i < kKeys; ++i) {
      SyncRecord key = MakeRecord("XQ", std::string(prefix) + "-" + std::to_string(i), "", false, 0);
      const uint32_t number = IndexNumber(KeyOf(key.record()));
      numbers.push_back(number);
      EXPECT_EQ(ReadSequence(key.record()), static_cast<uint32_t>(i + 1)) << prefix << i;
    }
  }
  std::vector<uint32_t> expected;
  for (uint32_t n = 4; n < 4 + 4 * kKeys; n += 2) expected.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(QueueNumbers(), expected);
}

}  // namespace
