// The registry's queue-manager records: which values count as live records,
// which slots a search covers, and the directory text a lookup gives.
#include "lib/common/qmgr_records/qmgr_records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "testing/yk_testing.h"

namespace yk::qmgr_records {
namespace {

// Pads with blanks because names are compared over all 48 bytes: "QM1" gets 45 of them. A longer
// name would be cut to 48.
std::string Name48(const std::string& name) {
  std::string field = name;
  field.resize(kNameLength, ' ');
  return field;
}

// The bytes of a record of `name` (48 bytes as given, blank-padded).
std::string RecordBytes(const std::string& name, const std::string& directory, uint32_t deleteMark = 0) {
  QueueManagerRecord record{};
  // A name of exactly 48 bytes is taken as it is, which lets a test supply its own padding, such
  // as NULs.
  const std::string field = name.size() == kNameLength ? name : Name48(name);
  std::memcpy(record.Name, field.data(), kNameLength);
  // A directory as long as the field leaves no NUL in it; a shorter one is ended by the zeros the
  // record starts with.
  std::memcpy(record.Directory, directory.data(), std::min(directory.size(), sizeof record.Directory));
  record.Deleted = deleteMark;
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

class QMgrRecordsTest : public yk::testing::InstallationTest {
 protected:
  // Creates the product key when it is missing, so a test that needs it absent must do its check
  // before the first Write or SetLast.
  os::RegistryKey Key() { return os::RegistryKey::Create(os::kProductKey); }
  void Write(uint32_t slot, const std::string& bytes) {
    ASSERT_EQ(Key().SetBinary(RecordValueName(slot), bytes), os::RegStatus::Ok);
  }
  void SetLast(uint32_t value) { ASSERT_EQ(Key().SetDword(kLastIndexValue, value), os::RegStatus::Ok); }
};

// The delete mark takes bytes 428 to 431, so 432 bytes is the shortest value that counts as a
// record. No last index is set, so the search looks at slot 0 alone, which each case overwrites.
TEST_F(QMgrRecordsTest, WhichValuesAreLiveRecords) {
  const std::string full = RecordBytes("QM1", "/d/");
  struct Case {
    const char* what;
    std::string bytes;
    bool live;
  } const cases[] = {
      {"a whole record", full, true},
      {"one byte short of the delete mark", full.substr(0, 431), false},
      {"just holding the delete mark", full.substr(0, 432), true},
      {"longer than a record", full + std::string(20, 'x'), true},
      {"marked deleted", RecordBytes("QM1", "/d/", 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(0, c.bytes);
    EXPECT_EQ(ReadLiveRecord(Key(), 0).has_value(), c.live);
    EXPECT_EQ(FindQMgrRecord(Name48("QM1").c_str()).has_value(), c.live);
  }
}

TEST_F(QMgrRecordsTest, SearchCoversSlotsUpToTheLastIndex) {
  Write(0, RecordBytes("QM0", "/zero/"));
  Write(1, RecordBytes("QM1", "/one/"));
  // "LastQueueManagerIndex" missing: slot 0 alone.
  EXPECT_EQ(LastSlot(Key()), std::nullopt);
  EXPECT_TRUE(FindQMgrRecord(Name48("QM0").c_str()));
  EXPECT_FALSE(FindQMgrRecord(Name48("QM1").c_str()));
  // Only its low 16 bits count.
  SetLast(0x10001);
  // 0x10001 & 0xFFFF is 1, so the search now reaches slot 1.
  EXPECT_EQ(LastSlot(Key()), 1u);
  const auto found = FindQMgrRecord(Name48("QM1").c_str());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->slot, 1u);
}

// Slot 0 matches but is deleted, slot 1 differs in its padding, and slot 2 is the first live
// match; slot 3 matches too but must not be chosen.
TEST_F(QMgrRecordsTest, NamesCompareByteForByteAndTheFirstLiveRecordWins) {
  SetLast(3);
  Write(0, RecordBytes("QM1", "/deleted/", 1));
  Write(1, RecordBytes(std::string("QM1\0", 4) + std::string(44, '\0'), "/nul-padded/"));
  Write(2, RecordBytes("QM1", home() + "/live/"));
  Write(3, RecordBytes("QM1", home() + "/later/"));
  EXPECT_EQ(FindQMgrDirectory(Name48("QM1").c_str()), home() + "/live/");
}

TEST_F(QMgrRecordsTest, DirectoryText) {
  struct Case {
    const char* what;
    std::string stored;
    std::optional<std::string> found;
  } const cases[] = {
      {"backslashes become slashes", home() + "\\QMGRS\\QM1\\", home() + "/QMGRS/QM1/"},
      {"no separator is added", home() + "/d", home() + "/d"},
      {"a way round that stays inside", home() + "/d/../QMGRS/", home() + "/d/../QMGRS/"},
      {"empty", "", ""},
      {"no NUL within its field", std::string(sizeof(QueueManagerRecord::Directory), 'x'), std::nullopt},
      // A record is input: a directory that leads out of the installation
      // is not given out.
      {"elsewhere", "/var/tmp/QM1/", std::nullopt},
      {"out through \"..\"", home() + "/QMGRS/../../QM1/", std::nullopt},
      {"out through a link", home() + "/out/QM1/", std::nullopt},
      {"relative", "QMGRS/QM1/", std::nullopt},
  };
  // The link's own path lies inside the installation, so the "out through a link" case is refused
  // only if the link is resolved. It has to exist before the loop runs.
  ASSERT_EQ(symlink("/var/tmp", (home() + "/out").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(0, RecordBytes("QM1", c.stored));
    std::string problem;
    EXPECT_EQ(FindQMgrDirectory(Name48("QM1").c_str(), &problem), c.found);
    // A reason is expected only when the path check refused the text. The field without a NUL is
    // turned down before that check, so it gives nullopt with an empty problem.
    EXPECT_EQ(problem.empty(), c.found.has_value() || c.stored.size() == sizeof(QueueManagerRecord::Directory))
        << problem;
  }
  EXPECT_EQ(FindQMgrDirectory(Name48("QM9").c_str()), std::nullopt);
}

TEST_F(QMgrRecordsTest, ActiveRecord) {
  // Has to come first: the SetLast below creates the key.
  EXPECT_FALSE(ReadActiveRecord());  // no product key
  SetLast(1);
  Write(0, RecordBytes("QM0", "/zero/"));
  Write(1, RecordBytes("QM1", "/one/"));
  auto active = ReadActiveRecord();  // "ActiveQueueManager" missing: slot 0
  ASSERT_TRUE(active);
  EXPECT_EQ(std::string(active->Name, 3), "QM0");
  // Only the low 16 bits name the slot, so 0x10001 selects slot 1.
  ASSERT_EQ(Key().SetDword(kActiveValue, 0x10001), os::RegStatus::Ok);
  active = ReadActiveRecord();
  ASSERT_TRUE(active);
  EXPECT_EQ(std::string(active->Name, 3), "QM1");
  Write(1, RecordBytes("QM1", "/one/", 1));
  // A deleted default gives nothing, although slot 0 still holds a live record: there is no
  // falling back to another slot.
  EXPECT_FALSE(ReadActiveRecord());
}

}  // namespace
}  // namespace yk::qmgr_records
