// Stored records made by hand, as older versions and damaged files leave
// them, read through the definition operations: the upgrade to version 4,
// the exit lists rebuilt, truncation and its recovery, and corruption.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/services/mutex_table.h"
#include "lib/remote/keyed_file.h"
#include "lib/remote/tests/channel_def_test_support.h"

namespace yk::mca::testing {
namespace {

// Puts raw bytes into the definition file through the keyed-file layer, so the checks and list
// packing of the definition writes do not apply and a test can plant a damaged record. The tests
// here store their records before they open a definition handle.
class StoredRecordTest : public ChannelDefTest {
 protected:
  // Stores `record` as it stands, bypassing the definition operations.
  void Store(const std::vector<uint8_t>& record) {
    rflFile* file = nullptr;
    ASSERT_EQ(rflOpen(DefinitionPath(), 20, kRflModeUpdate, &file), 0u);
    ASSERT_EQ(rflWrite(file, record.data(), static_cast<uint32_t>(record.size())), 0u);
    rflClose(file);
  }
};

// Writes in the machine's own byte order and, thanks to memcpy, at any alignment. Nothing checks
// the range: `at + 4` must not pass the record's size.
void PutWord(std::vector<uint8_t>* record, size_t at, uint32_t value) { std::memcpy(record->data() + at, &value, 4); }

// A stored record of `version` whose definition part ends at `end`, every
// text field blank, followed by the tail words and `lists`.
std::vector<uint8_t> OldRecord(const std::string& name, uint32_t version, uint32_t end, uint32_t pending,
                               const std::string& lists = "") {
  rrxOldChannelDef base = BlankExitDefinition(name, rrxCT_SENDER);
  base.Def.StrucVersion = version;
  std::memset(base.Def.ConnectionName, 'c', sizeof base.Def.ConnectionName);
  // These three differ from the upgrade defaults (10, 300 and 2), so a value read back shows
  // whether it came from the record or from the default.
  base.Def.MsgRetryCount = 5;
  base.Def.HeartbeatInterval = 77;
  base.Def.NonPersistentMsgSpeed = 1;
  std::memcpy(base.Def.MsgExit, "OLDEXIT", 7);
  std::memcpy(base.Def.SendUserData, "senddata", 8);
  // Copying only `end` bytes drops the fields beyond that offset; `end` must not exceed the 1540
  // bytes of the definition. With 984, for instance, the user id and password are gone.
  std::vector<uint8_t> record(reinterpret_cast<uint8_t*>(&base.Def), reinterpret_cast<uint8_t*>(&base.Def) + end);
  // Twelve bytes make the three tail words: the pending sequence number at `end`, the enciphered
  // mark at `end + 4`, left 0 here, and the length of the lists at `end + 8`.
  record.resize(end + 12, 0);
  PutWord(&record, end, pending);
  PutWord(&record, end + 8, static_cast<uint32_t>(lists.size()));
  record.insert(record.end(), lists.begin(), lists.end());
  return record;
}

TEST_F(StoredRecordTest, OlderVersionsAreUpgradedWithDefaults) {
  struct Case {
    const char* name;
    uint32_t version;
    uint32_t end;
    uint32_t retry_count, heartbeat, speed, mca_type;
    bool connection_kept;
  };
  // The end offset decides which values survive. V3 stops at 1480, which takes in the retry count,
  // so its 5 is kept, but not the heartbeat, so 77 is lost and 300 appears.
  const Case cases[] = {
      {"V1", 1, 984, 10, 300, 2, 1, false},
      {"V2", 2, 1312, 10, 300, 2, 0, true},
      {"V3", 3, 1480, 5, 300, 2, 0, true},
  };
  for (const Case& test : cases) Store(OldRecord(test.name, test.version, test.end, 9, "stale\x02\x01"));
  rrxChannelDefHandle* handle = Open(nullptr, 1);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    rrxOldChannelDef read;
    ASSERT_EQ(ReadOld(handle, test.name, &read), 0u);
    const rrxChannelDef& def = read.Def;
    EXPECT_EQ(def.StrucVersion, 4u);
    EXPECT_EQ(def.StrucLength, 1540u);
    EXPECT_EQ(def.MsgRetryCount, test.retry_count);
    EXPECT_EQ(def.MsgRetryInterval, test.end < 1480 ? 1000u : 0u);
    EXPECT_EQ(def.HeartbeatInterval, test.heartbeat);
    EXPECT_EQ(def.BatchInterval, 0u);
    EXPECT_EQ(def.NonPersistentMsgSpeed, test.speed);
    EXPECT_EQ(def.MCAType, test.mca_type);
    EXPECT_EQ(read.PendingResetSeq, 9u);
    EXPECT_EQ(std::string(def.ConnectionName, 3), test.connection_kept ? "ccc" : std::string(3, '\0'));
    if (test.version == 1) {
      EXPECT_EQ(std::string(def.UserIdentifier, 36), std::string(36, '\0'));
    }
    // The exits come from the single fields, cut after their last character.
    EXPECT_EQ(std::string(def.MsgExit, 128), "OLDEXIT" + std::string(121, '\0'));
    EXPECT_EQ(std::string(def.SendUserData, 32), "senddata" + std::string(24, '\0'));
    EXPECT_EQ(std::string(def.MsgUserData, 32), std::string(32, '\0'));
  }
  std::vector<uint8_t> buffer(2584);
  uint16_t length = static_cast<uint16_t>(buffer.size());
  ASSERT_EQ(rrxReadChannelDef(handle, Name20("V3").c_str(), 0, &length, buffer.data(), &work_), 0u);
  // The six lists are message exit, message data, send exit, send data, receive exit and receive
  // data; \x02 ends an entry and \x01 a list. The stored "stale" entry is gone: only OLDEXIT and
  // senddata give entries, and the other four lists are a bare \x01.
  EXPECT_EQ(std::string(buffer.begin() + 1552, buffer.begin() + length),
            std::string("OLDEXIT\x02\x01\x01\x01senddata\x02\x01\x01\x01"));
  Close(handle);
}

// A record that ends before the user id and password yet is marked as
// holding them enciphered (damage, or a writer that set the mark regardless)
// reads with the fields empty, not with their defaults deciphered.
TEST_F(StoredRecordTest, AMarkOfEncipheredFieldsTheRecordDoesNotHoldIsPassedOver) {
  std::vector<uint8_t> record = OldRecord("V1MARKED", 1, 984, 0);
  PutWord(&record, 984 + 4, 1);
  Store(record);
  rrxChannelDefHandle* handle = Open(nullptr, 1);
  rrxOldChannelDef read;
  ASSERT_EQ(ReadOld(handle, "V1MARKED", &read), 0u);
  EXPECT_EQ(std::string(read.Def.UserIdentifier, 12), std::string(12, '\0'));
  EXPECT_EQ(std::string(read.Def.Password, 12), std::string(12, '\0'));
  Close(handle);
}

TEST_F(StoredRecordTest, AnEmptyExitWithUserDataGivesTheDataAlone) {
  std::vector<uint8_t> record = OldRecord("DATAONLY", 3, 1480, 0);
  // OldRecord put OLDEXIT here, so all 128 bytes must be blanked for the exit to count as empty.
  std::memset(record.data() + offsetof(rrxChannelDef, MsgExit), ' ', 128);
  std::memcpy(record.data() + offsetof(rrxChannelDef, MsgUserData), "msgdata", 7);
  Store(record);
  rrxChannelDefHandle* handle = Open(nullptr, 1);
  rrxOldChannelDef read;
  ASSERT_EQ(ReadOld(handle, "DATAONLY", &read), 0u);
  EXPECT_EQ(std::string(read.Def.MsgExit, 128), std::string(128, '\0'));
  EXPECT_EQ(TextOf(read.Def.MsgUserData, 32), "msgdata");
  Close(handle);
}

TEST_F(StoredRecordTest, ATruncatedReadGivesTheLengthAndTheGrowingReadRecovers) {
  std::string lists;
  for (int i = 0; i < 200; ++i) lists += "EXIT" + std::to_string(i) + "\x02";
  // The first \x01 closes the list of 200 entries and the other five are empty lists. That makes
  // 1490 + 6 = 1496 bytes of lists, and 3048 with the fixed 1552.
  lists += "\x01\x01\x01\x01\x01\x01";
  Store(OldRecord("LONG", 4, 1540, 0, lists));
  rrxChannelDefHandle* handle = Open(nullptr, 1);
  // Room for the fixed 1552 bytes and only 8 of the lists. On truncation the length comes back as
  // the size needed, 3048, not as the bytes that fitted.
  std::vector<uint8_t> buffer(1560, 0xEE);
  uint16_t length = 1560;
  EXPECT_EQ(rrxReadChannelDef(handle, Name20("LONG").c_str(), 0, &length, buffer.data(), &work_), rrcW_TRUNCATED);
  EXPECT_EQ(length, 1552 + lists.size());
  // The caller form reads it whole: the first entry of each list.
  rrxOldChannelDef read;
  std::memset(&read, 0x77, sizeof read);
  EXPECT_EQ(ReadOld(handle, "LONG", &read), 0u);
  EXPECT_EQ(read.Def.StrucVersion, 4u);
  EXPECT_EQ(std::string(read.Def.MsgExit, 6), std::string("EXIT0\0", 6));

  rrxStoredChannelDef* definition = nullptr;
  ASSERT_EQ(rriGetChannelDef(handle, Name20("LONG").c_str(), 0, &definition, &work_), 0u);
  EXPECT_EQ(definition->ExitListsLen, lists.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(definition + 1), lists.size()), lists);
  // The definition arrives in memory that the caller must release, with the lists directly behind
  // the fixed part.
  xcsFreeMem(20, definition);
  EXPECT_EQ(rriGetChannelDef(handle, Name20("NONE").c_str(), 0, &definition, &work_), rrcE_CHANNEL_NOT_FOUND);
  // The pointer still held the freed address before the call, so null shows that a failing call
  // clears it.
  EXPECT_EQ(definition, nullptr);
  Close(handle);
}

TEST_F(StoredRecordTest, RecordsWhoseLengthsPointOutsideAreCorrupt) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
  };
  std::vector<Case> cases;
  cases.push_back({"SHORTDEF", OldRecord("SHORTDEF", 4, 1540, 0)});
  PutWord(&cases.back().record, 1492, 900);  // a definition part under 984 bytes
  cases.push_back({"PASTEND", OldRecord("PASTEND", 5, 1540, 0)});
  PutWord(&cases.back().record, 1492, 5000);  // past the record's end
  cases.push_back({"HUGELISTS", OldRecord("HUGELISTS", 4, 1540, 0)});
  PutWord(&cases.back().record, 1548, 20000);
  cases.push_back({"LISTSPAST", OldRecord("LISTSPAST", 4, 1540, 0, "\x01\x01\x01\x01\x01\x01")});
  // Only 6 bytes of lists follow, so a length as modest as 100 must be measured against the
  // record's end.
  PutWord(&cases.back().record, 1548, 100);
  for (const Case& test : cases) Store(test.record);
  rrxChannelDefHandle* handle = Open(nullptr, 1);
  for (const Case& test : cases) {
    // Clears the code recorded in the previous pass, which could otherwise satisfy the ReturnCode
    // check below.
    rrxPrepareWorkArea(&work_, -1, "QM1");
    std::vector<uint8_t> buffer(2584);
    uint16_t length = static_cast<uint16_t>(buffer.size());
    EXPECT_EQ(rrxReadChannelDef(handle, Name20(test.name).c_str(), 0, &length, buffer.data(), &work_),
              rrcE_FILE_CORRUPT)
        << test.name;
    EXPECT_EQ(work_.Error.ReturnCode, rrcE_FILE_CORRUPT);
  }
  Close(handle);
}

}  // namespace
}  // namespace yk::mca::testing
