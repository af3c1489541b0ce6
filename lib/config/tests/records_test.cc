// The three record lists: slots, lookups, enumerations, deletes, the
// queue managers' folders and their readers in the kernel and the
// application library.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "lib/config/config_store.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/kernel/qmgr_registry.h"
#include "yk/ykapi.h"

namespace yk::config::testing {
namespace {

namespace fs = std::filesystem;

using QMgrRecordTest = ConfigTest;
using GroupRecordTest = ConfigTest;
using ConnectionRecordTest = ConfigTest;

// Copies the path out of the record, so the result stays valid when the record was a temporary,
// and comparisons are made on text instead of on array addresses.
std::string DirectoryOf(const QueueManagerRecord& record) { return record.Directory; }

TEST_F(QMgrRecordTest, AnExistingFolderGivesTheNameASuffix) {
  // Called for its side effect and not for the rate: the first use of the library sets up the
  // installation, and create_directory below fails unless QMGRS is there.
  ZYKURegGetRefreshRate(0);
  ASSERT_TRUE(fs::create_directory(home() + "/QMGRS/QM1"));
  const uint16_t index = AddQMgr("QM1");
  EXPECT_EQ(index, 1);
  const QueueManagerRecord record = QMgrAt(index);
  // The folder in the way is not taken over, since it may hold someone's files. The new one is
  // called QM1.000, and the record carries that path while the name stays QM1.
  EXPECT_EQ(DirectoryOf(record), home() + "/QMGRS/QM1.000/");
  EXPECT_TRUE(fs::is_directory(home() + "/QMGRS/QM1.000"));
  EXPECT_EQ(record.DisplayFlags, 7);
  EXPECT_EQ(record.NameEnd, '\0');
}

TEST_F(QMgrRecordTest, SlotsAreNeverReused) {
  for (const char* name : {"QM1", "QM2", "QM3"}) AddQMgr(name);
  // Read while the record still exists; after the delete there is nothing left to tell which
  // folder to check.
  const std::string second = DirectoryOf(QMgrAt(2));
  EXPECT_EQ(ZYKURegDeleteQueueManager(0, 2, 1), 0);
  // The count falls from 3 to 2, but the last slot given out stays 3. The next add therefore gets
  // 4, not the freed 2, and an index remembered elsewhere cannot come to mean another queue
  // manager.
  EXPECT_EQ(Dword("NumberOfQueueManagers"), 2u);
  EXPECT_EQ(Dword("LastQueueManagerIndex"), 3u);
  EXPECT_FALSE(HasValue("QueueManager_2"));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(AddQMgr("QM4"), 4);
}

TEST_F(QMgrRecordTest, EnumerationSkipsMissingSlots) {
  for (const char* name : {"QM1", "QM2", "QM3", "QM4"}) AddQMgr(name);
  ASSERT_EQ(ZYKURegDeleteQueueManager(0, 3, 1), 0);
  uint16_t cursor = 0;
  QueueManagerRecord record;
  // The cursor is left one past the slot that was returned. Slot 3 is gone, so the third call
  // moves from 3 on to QM4 in slot 4 and leaves 5.
  for (auto [name, next] : {std::pair{"QM1", 2}, {"QM2", 3}, {"QM4", 5}}) {
    ASSERT_EQ(ZYKURegGetNextQueueManager(0, &cursor, &record), 0);
    EXPECT_EQ(std::string(record.Name, 48), Field(name));
    EXPECT_EQ(cursor, next);
  }
  // Filled with other bytes first, so that the empty name below proves that the call cleared the
  // record at the end of the list and did not leave old contents standing.
  std::memset(&record, 'x', sizeof record);
  EXPECT_EQ(ZYKURegGetNextQueueManager(0, &cursor, &record), 8);
  EXPECT_EQ(cursor, 5);
  EXPECT_EQ(record.Name[0], '\0');
}

TEST_F(QMgrRecordTest, ASoftDeletedRecordIsAbsentToLookupsButStillReadable) {
  const uint16_t index = AddQMgr("QM1");
  const std::string directory = DirectoryOf(QMgrAt(index));
  ASSERT_EQ(ZYKURegDeleteQueueManager(0, index, 0), 0);
  uint16_t found = 0;
  EXPECT_EQ(ZYKURegGetQueueManagerIndex(0, Field("QM1").c_str(), &found), 8);
  QueueManagerRecord record{};
  // The code says 8, as for a missing slot, yet the record is filled in. Callers that work on
  // marked records rely on the contents despite the code.
  EXPECT_EQ(ZYKURegGetQueueManager(0, index, &record), 8);
  EXPECT_EQ(std::string(record.Name, 48), Field("QM1"));
  EXPECT_EQ(record.Deleted, 1u);
  uint16_t cursor = 0;
  // Both calls use one cursor. The plain enumeration passes over the marked record and reports the
  // end; the other one, with 1 as its last argument, still finds it from there.
  EXPECT_EQ(ZYKURegGetNextQueueManager(0, &cursor, &record), 8);
  EXPECT_EQ(ZYKURegGetNextQM(0, &cursor, &record, 1), 0);
  // Starts as "x", so the empty text expected afterwards must have been written by the reader when
  // it failed.
  char path[300] = "x";
  EXPECT_EQ(ZYKUIniGetQueueManagerPath(0, Field("QM1").c_str(), path, sizeof path), 2);
  EXPECT_STREQ(path, "");
  std::string kernel_directory;
  EXPECT_EQ(yk::kernel::LookupQMgrPath(Field("QM1").c_str(), &kernel_directory), yk::kernel::kQMgrPathNotFound);
  EXPECT_TRUE(fs::is_directory(directory));  // a soft delete keeps the folder
}

// Names may hold "/", "%" and dots: each gets one folder of its own
// directly in QMGRS, and both readers find it by the name.
TEST_F(QMgrRecordTest, EveryNameGetsAFolderOfItsOwnDirectlyInQMGRS) {
  // A slash and a percent sign are escaped wherever they stand. Dots are escaped only when the
  // name is "." or "..", so "QM.1" stays as it is and "../x" becomes "..%2Fx", which is harmless
  // as one folder name.
  const std::pair<const char*, const char*> cases[] = {
      {"A/B%C_2", "A%2FB%25C_2"}, {"..", "%2E%2E"}, {"../x", "..%2Fx"}, {"QM.1", "QM.1"}, {".", "%2E"}};
  for (const auto& [name, folder] : cases) {
    SCOPED_TRACE(name);
    const std::string name48 = Field(name);
    const uint16_t index = AddQMgr(name);
    const std::string expected = home() + "/QMGRS/" + folder + "/";
    EXPECT_EQ(DirectoryOf(QMgrAt(index)), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    // canonical resolves links and dots, so this proves that the folder really lies directly in
    // QMGRS and not merely that its path looks so.
    EXPECT_EQ(fs::canonical(expected).parent_path(), fs::canonical(home() + "/QMGRS"));
    char path[300];
    EXPECT_EQ(ZYKUIniGetQueueManagerPath(0, name48.c_str(), path, sizeof path), 0);
    EXPECT_EQ(path, expected);
    std::string kernel_directory;
    EXPECT_EQ(yk::kernel::LookupQMgrPath(name48.c_str(), &kernel_directory), yk::kernel::kQMgrPathFound);
    EXPECT_EQ(kernel_directory, expected);
    // Room for the 246 characters a reader accepts and the closing zero. This reader returns the
    // folder without the final slash, which is why one is added for the comparison.
    char api_directory[247];
    EXPECT_EQ(lpiObtainQMDetails(0, name48.c_str(), 0, api_directory), 0);
    EXPECT_EQ(std::string(api_directory) + "/", expected);
  }
  // Five names gave five folders, so no two of them were mapped to the same one.
  EXPECT_EQ(FoldersIn(home() + "/QMGRS"), 5u);
}

TEST_F(QMgrRecordTest, NoDirectoryMeansNothingWritten) {
  ZYKURegGetRefreshRate(0);
  // A base directory so long that an escaped 48-character name passes the
  // readers' limit of 246 characters.
  const std::string base = home() + "/" + std::string(120, 'b') + "/";
  ASSERT_TRUE(fs::create_directories(base + "QMGRS"));
  ASSERT_EQ(Key().SetString("BaseDir", base), os::RegStatus::Ok);
  const auto before = Snapshot();
  // The first name is too long once escaped: 48 percent signs become 144 characters, and with the
  // base, "QMGRS/" and the final slash the path is 273 characters longer than home(). The second,
  // all blanks, has nothing to name a folder by. Both are refused with 5.
  for (const std::string& name : {std::string(48, '%'), std::string(48, ' ')}) {
    QueueManagerRecord record = QMgrRequest(name);
    EXPECT_EQ(ZYKURegAddQueueManager(0, &record), 5);
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(fs::is_empty(base + "QMGRS"));
  // Forty plain letters need no escaping, so under the same long base the path still fits. This
  // shows that the length was the reason for the refusal, not the base directory itself.
  QueueManagerRecord fits = QMgrRequest(std::string(40, 'q'));
  EXPECT_EQ(ZYKURegAddQueueManager(0, &fits), 0);
  EXPECT_LE(std::strlen(fits.Directory), 246u);
}

TEST_F(QMgrRecordTest, AHardDeleteEmptiesOnlyItsOwnFolderAndFollowsNoLink) {
  const uint16_t index = AddQMgr("QM1");
  const std::string directory = DirectoryOf(QMgrAt(index));
  const std::string outside = home() + "/outside";
  ASSERT_TRUE(fs::create_directory(outside));
  std::ofstream(outside + "/keep") << "keep";
  std::ofstream(directory + "ykpers.yki") << "store";
  // One link to a file and one to a folder, because a recursive delete could go wrong with either.
  // The links themselves have to go, while what they point to must stay.
  fs::create_symlink(outside + "/keep", directory + "link-to-file");
  fs::create_directory_symlink(outside, directory + "link-to-folder");
  EXPECT_EQ(ZYKURegDeleteQueueManager(0, index, 1), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(directory)));
  EXPECT_TRUE(fs::exists(outside + "/keep"));

  // A record whose directory is not a folder of QMGRS loses only its value.
  for (const std::string& elsewhere : {outside + "/", home() + "/QMGRS/../outside/", home() + "/QMGRS/"}) {
    SCOPED_TRACE(elsewhere);
    const uint16_t other = AddQMgr("QM2");
    QueueManagerRecord record = QMgrAt(other);
    // The add made a real folder that the record is about to stop naming. It is removed by hand so
    // that the next round can use the plain name QM2 again.
    fs::remove(record.Directory);
    std::strcpy(record.Directory, elsewhere.c_str());
    ASSERT_EQ(ZYKURegUpdateQueueManager(0, other, &record), 0);
    // The delete still succeeds, since the record has to be removable even when its folder may not
    // be touched.
    EXPECT_EQ(ZYKURegDeleteQueueManager(0, other, 1), 0);
    EXPECT_FALSE(HasValue("QueueManager_" + std::to_string(other)));
    EXPECT_TRUE(fs::exists(outside + "/keep"));
    EXPECT_TRUE(fs::is_directory(home() + "/QMGRS"));
  }
}

// An installation copied whole keeps the "BaseDir" of the one it was copied
// from, and records whose folders lie there: no folder of that other
// installation is made or emptied from here.
TEST_F(QMgrRecordTest, ABaseDirOutsideTheInstallationIsNotFollowed) {
  // A sibling of the installation's folder, not a part of it, so the test removes it itself at the
  // end.
  const std::string other = home() + ".other";
  ASSERT_TRUE(fs::create_directories(other + "/QMGRS/QB"));
  std::ofstream(other + "/QMGRS/QB/important.dat") << "theirs";
  // The record is first made in the usual way, while the base directory is still right, and only
  // then turned to the other installation. An add after the change would be refused.
  const uint16_t index = AddQMgr("QB");
  QueueManagerRecord record = QMgrAt(index);
  std::strcpy(record.Directory, (other + "/QMGRS/QB/").c_str());
  ASSERT_EQ(ZYKURegUpdateQueueManager(0, index, &record), 0);
  ASSERT_EQ(Key().SetString("BaseDir", other + "/"), os::RegStatus::Ok);

  QueueManagerRecord fresh = QMgrRequest("QC");
  EXPECT_NE(ZYKURegAddQueueManager(0, &fresh), 0);
  // Deleting gives 0 and drops the record, although the folder it names is left alone. The file
  // checked next would be lost if the path were trusted.
  EXPECT_EQ(ZYKURegDeleteQueueManager(0, index, 1), 0);
  EXPECT_TRUE(fs::exists(other + "/QMGRS/QB/important.dat"));
  // Still one folder: the refused add of QC has not created anything in the other installation
  // either.
  EXPECT_EQ(FoldersIn(other + "/QMGRS"), 1u);
  fs::remove_all(other);
}

// A record's directory is input: one that leads out of the installation
// (written elsewhere, through "..", or through a link in the installation)
// is given to no reader, so that no store, log or error record goes there.
TEST_F(QMgrRecordTest, ARecordDirectoryLeadingOutOfTheInstallationIsFoundByNoReader) {
  const std::string other = home() + ".other";
  // The last part of the path, needed to spell the same folder with "..": from QMGRS, two steps up
  // lead to the parent of home(), where the other installation lies.
  const std::string other_name = other.substr(other.rfind('/') + 1);
  ASSERT_TRUE(fs::create_directories(other + "/QMGRS/QB"));
  ZYKURegGetRefreshRate(0);
  // With this link the path "QMGRS/out/QB/" begins inside the installation and contains no "..",
  // so comparing the text alone would not reveal where it leads.
  fs::create_directory_symlink(other + "/QMGRS", home() + "/QMGRS/out");
  const uint16_t index = AddQMgr("QB");
  // Kept for the last part of the test. It ends in a slash, so the folder's own name is found by
  // searching back from the character before it, which gives "QB/".
  const std::string own = DirectoryOf(QMgrAt(index));
  const std::string name48 = Field("QB");
  // The four spellings are a direct path, one through "..", one through the link, and a relative
  // path, whose meaning would depend on the current directory of the process.
  for (const std::string& elsewhere : {other + "/QMGRS/QB/", home() + "/QMGRS/../../" + other_name + "/QMGRS/QB/",
                                       home() + "/QMGRS/out/QB/", std::string("QMGRS/QB/")}) {
    SCOPED_TRACE(elsewhere);
    QueueManagerRecord record = QMgrAt(index);
    std::strcpy(record.Directory, elsewhere.c_str());
    ASSERT_EQ(ZYKURegUpdateQueueManager(0, index, &record), 0);
    char path[300] = "x";
    EXPECT_EQ(ZYKUIniGetQueueManagerPath(0, name48.c_str(), path, sizeof path), 2);
    EXPECT_STREQ(path, "");
    std::string kernel_directory, problem;
    EXPECT_EQ(yk::kernel::LookupQMgrPath(name48.c_str(), &kernel_directory, &problem), yk::kernel::kQMgrPathNotFound);
    // The kernel's reader also explains the refusal, and its text must quote the rejected
    // directory so that the bad record can be found.
    EXPECT_NE(problem.find(elsewhere), std::string::npos) << problem;
    char api_directory[247] = "x";
    EXPECT_NE(lpiObtainQMDetails(0, name48.c_str(), 0, api_directory), 0);
    EXPECT_STREQ(api_directory, "");
  }
  // A spelling that stays inside is found as it is written.
  const std::string roundabout = home() + "/QMGRS/../QMGRS/" + own.substr(own.rfind('/', own.size() - 2) + 1);
  QueueManagerRecord record = QMgrAt(index);
  std::strcpy(record.Directory, roundabout.c_str());
  ASSERT_EQ(ZYKURegUpdateQueueManager(0, index, &record), 0);
  char path[300] = "";
  EXPECT_EQ(ZYKUIniGetQueueManagerPath(0, name48.c_str(), path, sizeof path), 0);
  // The path comes back as it was written, with its ".." and not in a shortened form. The check
  // decides whether it may be used but does not rewrite it.
  EXPECT_EQ(path, roundabout);
  fs::remove_all(other);
}

// The folder of a new queue manager is made only inside the installation:
// not through a "BaseDir" or a QMGRS that is a link leading out of it.
TEST_F(QMgrRecordTest, NoFolderIsMadeThroughALinkLeadingOutOfTheInstallation) {
  const std::string other = home() + ".other";
  ASSERT_TRUE(fs::create_directories(other + "/QMGRS"));
  ZYKURegGetRefreshRate(0);
  fs::create_directory_symlink(other, home() + "/base");
  const std::string qmgrs = home() + "/QMGRS";
  // The two cases build on each other and must run in this order. The lambdas return nothing
  // because a failing ASSERT leaves only the function it stands in.
  const std::function<void()> cases[] = {
      [&] { ASSERT_EQ(Key().SetString("BaseDir", home() + "/base/"), os::RegStatus::Ok); },
      [&] {
        // Sets the base back first, so that the second case tests the linked QMGRS alone and is
        // not refused because of the first case's link.
        ASSERT_EQ(Key().SetString("BaseDir", home() + "/"), os::RegStatus::Ok);
        // The real folder has to be moved away before a link can take its name.
        fs::rename(qmgrs, home() + "/QMGRS.own");
        fs::create_directory_symlink(other + "/QMGRS", qmgrs);
      },
  };
  for (const auto& arrange : cases) {
    arrange();
    // Taken after the arrangement, which itself changes "BaseDir"; the comparison is to show only
    // what the add did.
    const auto before = Snapshot();
    QueueManagerRecord request = QMgrRequest("QC");
    EXPECT_EQ(ZYKURegAddQueueManager(0, &request), 5);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(fs::is_empty(other + "/QMGRS"));
  }
  fs::remove_all(other);
}

TEST_F(QMgrRecordTest, AHardDeleteTakesTheQueueManagersChannelGroupsWithIt) {
  const uint16_t qm1 = AddQMgr("QM1");
  AddQMgr("QM2");
  const uint16_t g1 = AddGroup("G1", "QM1");
  const uint16_t g2 = AddGroup("G2", "QM1");
  // The same group name under another queue manager. It must survive, which shows that groups are
  // removed by their owner and not by their name.
  const uint16_t other = AddGroup("G1", "QM2");
  EXPECT_EQ(QMgrAt(qm1).ChannelGroupCount, 2);
  EXPECT_EQ(ZYKURegDeleteQueueManager(0, qm1, 1), 0);
  EXPECT_FALSE(HasValue("ChannelGroup_" + std::to_string(g1)));
  EXPECT_FALSE(HasValue("ChannelGroup_" + std::to_string(g2)));
  EXPECT_TRUE(HasValue("ChannelGroup_" + std::to_string(other)));
  EXPECT_EQ(Dword("NumberOfChannelGroups"), 1u);
}

// Codes that keep the lists sound where a blind write would not.
TEST_F(QMgrRecordTest, MissingSlotsAndFullListsChangeNothing) {
  const uint16_t qm = AddQMgr("QM1");
  AddGroup("G1", "QM1");
  AddConnection("C1", "QM1");
  QueueManagerRecord qmgr = QMgrAt(qm);
  ChannelGroupRecord group = GroupAt(1);
  ConnectionRecord connection = ConnectionAt(1);
  const auto before = Snapshot();
  // The calls run while the table is being filled, in the order listed, and the results are
  // compared afterwards. The snapshot therefore has to be taken before it. Note the difference in
  // the soft deletes: a missing queue manager gives 8, a missing group or connection 0.
  struct Case {
    const char* what;
    uint16_t code;
    uint16_t expected;
  } const cases[] = {
      {"update of a missing queue-manager slot", ZYKURegUpdateQueueManager(0, 9, &qmgr), 8},
      {"update of a missing channel-group slot", ZYKURegUpdateChannelGroup(0, 9, &group), 8},
      {"update of a missing connection slot", ZYKURegUpdateConnection(0, 9, &connection), 8},
      {"update of slot 0", ZYKURegUpdateQueueManager(0, 0, &qmgr), 8},
      {"delete of a missing queue manager", ZYKURegDeleteQueueManager(0, 9, 0), 8},
      {"hard delete of a missing queue manager", ZYKURegDeleteQueueManager(0, 9, 1), 8},
      {"soft delete of a missing channel group", ZYKURegDeleteChannelGroup(0, 9, 0), 0},
      {"hard delete of a missing channel group", ZYKURegDeleteChannelGroup(0, 9, 1), 8},
      {"soft delete of a missing connection", ZYKURegDeleteConnection(0, 9, 0), 0},
      {"hard delete of a missing connection", ZYKURegDeleteConnection(0, 9, 1), 8},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
  EXPECT_EQ(Snapshot(), before);

  // The slots run out after 65534: the enumeration's cursor must be able
  // to point past the last one.
  ASSERT_EQ(Key().SetDword("LastQueueManagerIndex", 65534), os::RegStatus::Ok);
  const auto full = Snapshot();
  QueueManagerRecord request = QMgrRequest("QMX");
  // The cursor is a 16-bit number that stands one past the last slot returned: after 65534 it is
  // 65535 and still fits, while one slot more would turn it to 0 and start the list again.
  EXPECT_EQ(ZYKURegAddQueueManager(0, &request), 8);
  EXPECT_EQ(Snapshot(), full);
  EXPECT_FALSE(fs::exists(home() + "/QMGRS/QMX"));
}

// A counter that went missing or was damaged (another value type, a number
// below the records there) must not make an add write over a record: the
// new record goes to the first slot past it that holds nothing.
TEST_F(QMgrRecordTest, AnAddNeverWritesOverARecordItsCounterLostTrackOf) {
  AddQMgr("QM1");
  AddGroup("G1", "QM1");
  AddQMgr("QM2");
  RegisterConnection("C1", "QM1");
  // The damage is a plain function pointer, which a lambda without captures converts to. The cases
  // run one after the other on the same registry, so the records added by earlier rounds are at
  // stake in later ones.
  struct Case {
    const char* what;
    const char* counter;
    void (*damage)(const char* counter);
  } const cases[] = {
      {"missing", "LastQueueManagerIndex", [](const char* c) { Key().DeleteValue(c); }},
      {"a string", "LastQueueManagerIndex", [](const char* c) { Key().SetString(c, "2"); }},
      {"too low", "LastQueueManagerIndex", [](const char* c) { Key().SetDword(c, 1); }},
      {"missing", "LastChannelGroupIndex", [](const char* c) { Key().DeleteValue(c); }},
      {"missing", "LastConnectionIndex", [](const char* c) { Key().DeleteValue(c); }},
  };
  // For the queue managers, slots 1 and 2 are taken at the start, so the three rounds add in 3, 4
  // and 5. In the third the counter says 1, and the add has to pass over 2, 3 and 4.
  for (const Case& c : cases) {
    const auto before = Snapshot();
    c.damage(c.counter);
    const std::string prefix = std::string(c.counter) == "LastQueueManagerIndex" ? "QueueManager_"
                               : std::string(c.counter) == "LastChannelGroupIndex" ? "ChannelGroup_"
                                                                                     : "Connection_";
    if (prefix == "QueueManager_") {
      // The first letter of the case is appended, giving QMNm, QMNa and QMNt, so that no add is
      // affected by a name already in use.
      QueueManagerRecord request = QMgrRequest(std::string("QMN") + c.what[0]);
      EXPECT_EQ(ZYKURegAddQueueManager(0, &request), 0) << c.what;
    } else if (prefix == "ChannelGroup_") {
      ChannelGroupRecord request = GroupRequest("GN", "QM2");
      EXPECT_EQ(ZYKURegAddChannelGroup(0, &request), 0) << c.what;
    } else {
      ConnectionRecord request = ConnectionRequest("CN", "QM2");
      EXPECT_EQ(ZYKURegAddConnection(0, &request), 0) << c.what;
    }
    const auto after = Snapshot();
    for (const auto& [name, bytes] : before) {
      // Compares only the records of the list under test. The counter was damaged on purpose, and
      // adding a group also changes the record of its queue manager, QM2.
      if (name.rfind(prefix, 0) != 0) continue;
      const auto kept = after.find(name);
      ASSERT_NE(kept, after.end()) << c.what << " " << c.counter << ": " << name;
      EXPECT_EQ(kept->second, bytes) << c.what << " " << c.counter << ": " << name << " was written over";
    }
    // The counter must be repaired as well: it names a slot that holds a record, and the slot
    // after it is empty, so the next add starts from the right place.
    const auto last = Dword(c.counter);
    ASSERT_TRUE(last.has_value()) << c.what;
    EXPECT_TRUE(HasValue(prefix + std::to_string(*last))) << c.what << " " << c.counter;
    EXPECT_FALSE(HasValue(prefix + std::to_string(*last + 1))) << c.what << " " << c.counter;
  }
}

TEST_F(QMgrRecordTest, APathTooLongForTheBufferIsNotCut) {
  AddQMgr("QM1");
  const std::string expected = home() + "/QMGRS/QM1/";
  char path[300];
  // The exact fit: the path's length and one more for the closing zero. One byte less, further
  // down, must fail with 2 and leave an empty string, since a shortened path could name another
  // folder.
  EXPECT_EQ(ZYKUIniGetQueueManagerPath(0, Field("QM1").c_str(), path, expected.size() + 1), 0);
  EXPECT_EQ(path, expected);
  std::memset(path, 'x', sizeof path);
  EXPECT_EQ(ZYKUIniGetQueueManagerPath(0, Field("QM1").c_str(), path, expected.size()), 2);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(ZYKUIniGetQueueManagerPath(0, Field("QM9").c_str(), path, sizeof path), 2);
}

TEST_F(GroupRecordTest, ASeventeenthGroupIsRefused) {
  const uint16_t qm = AddQMgr("QM1");
  for (int n = 1; n <= 16; ++n) AddGroup("G" + std::to_string(n), "QM1");
  const auto before = Snapshot();
  ChannelGroupRecord request = GroupRequest("G17", "QM1");
  // The record has room for sixteen group slots, so the seventeenth is refused with 1. An unknown
  // queue manager gives 8 instead, and neither attempt may change a counter or a record.
  EXPECT_EQ(ZYKURegAddChannelGroup(0, &request), 1);
  ChannelGroupRecord stranger = GroupRequest("G1", "NOQM");
  EXPECT_EQ(ZYKURegAddChannelGroup(0, &stranger), 8);
  EXPECT_EQ(Snapshot(), before);
  uint16_t count = 0;
  EXPECT_EQ(ZYKURegGetNoOfChannelGroups(0, Field("QM1").c_str(), &count), 0);
  EXPECT_EQ(count, 16);
  EXPECT_EQ(ZYKURegGetNoOfChannelGroupsForAllQMgrs(0, &count), 0);
  EXPECT_EQ(count, 16);
  // The last place in the list holds 16, the slot of the last group added, so the list is filled
  // to its end.
  EXPECT_EQ(QMgrAt(qm).ChannelGroupIds[15], 16);
}

TEST_F(GroupRecordTest, RemovingChannels) {
  AddQMgr("QM1");
  ChannelGroupRecord request = GroupRequest("G1", "QM1");
  // Channel names fill 20 bytes, padded with blanks and without a closing zero, so they are copied
  // and compared by length and not as C strings.
  for (int slot = 0; slot < 3; ++slot) std::memcpy(request.Channels[slot], Field("CH" + std::to_string(slot), 20).data(), 20);
  request.ChannelCount = 3;
  ASSERT_EQ(ZYKURegAddChannelGroup(0, &request), 0);
  const std::string ch1 = Field("CH1", 20);
  EXPECT_EQ(ZYKURegDeleteChannelFromChannelGroup(0, 1, ch1.c_str()), 0);
  ChannelGroupRecord group = GroupAt(1);
  EXPECT_EQ(group.ChannelCount, 2);
  EXPECT_EQ(std::string(group.Channels[0], 20), Field("CH0", 20));
  // The channels after the removed one move up, so the used places stay together at the front. The
  // place freed at the end is filled with zeros.
  EXPECT_EQ(std::string(group.Channels[1], 20), Field("CH2", 20));
  EXPECT_EQ(std::string(group.Channels[2], 20), std::string(20, '\0'));
  EXPECT_EQ(ZYKURegDeleteChannelFromChannelGroup(0, 1, ch1.c_str()), 8);
  EXPECT_EQ(ZYKURegDeleteChannelFromChannelGroup(0, 1, Field("CH0", 20).c_str()), 0);
  // CH2 is the only channel left by now, and naming it gives 7 instead of 0. A channel that is not
  // in the group and a group that does not exist both give 8.
  EXPECT_EQ(ZYKURegDeleteChannelFromChannelGroup(0, 1, Field("CH2", 20).c_str()), 7);
  EXPECT_EQ(ZYKURegDeleteChannelFromChannelGroup(0, 9, Field("CH2", 20).c_str()), 8);
}

TEST_F(GroupRecordTest, OnlyTheGroupsAQueueManagerListsAreFoundByIt) {
  const uint16_t qm = AddQMgr("QM1");
  const uint16_t group = AddGroup("G1", "QM1");
  QueueManagerRecord record = QMgrAt(qm);
  // Empties the queue manager's own list while the group's record, which still names QM1, stays in
  // place. The two now disagree.
  record.ChannelGroupIds[0] = 0;
  record.ChannelGroupCount = 0;
  ASSERT_EQ(ZYKURegUpdateQueueManager(0, qm, &record), 0);
  uint16_t index = 0;
  // The lookup by name goes through the queue manager's list and finds nothing, while reading the
  // record by its slot still works.
  EXPECT_EQ(ZYKURegGetChannelGroupIndex(0, Field("QM1").c_str(), Field("G1").c_str(), &index), 8);
  ChannelGroupRecord present{};
  EXPECT_EQ(ZYKURegGetChannelGroup(0, group, &present), 0);
}

TEST_F(ConnectionRecordTest, AddingResolvesTheNamesIntoIndices) {
  // QM0 and G0 come first so that the pair used below lies in slot 2 of each list. An index left
  // at 1 or mixed up would then show.
  AddQMgr("QM0");
  const uint16_t qm = AddQMgr("QM1");
  AddGroup("G0", "QM1");
  const uint16_t group = AddGroup("G1", "QM1");
  const uint16_t with_group = AddConnection("C1", "QM1", "G1");
  EXPECT_EQ(ConnectionAt(with_group).QMgrIndex, qm);
  EXPECT_EQ(ConnectionAt(with_group).ChannelGroupIndex, group);

  ConnectionRecord without = ConnectionRequest("C2", "QM1", "G1");
  // The flag decides, not the name: the request still says G1, but the stored group index must be
  // 0.
  without.HasChannelGroup = 0;
  ASSERT_EQ(ZYKURegAddConnection(0, &without), 0);
  EXPECT_EQ(ConnectionAt(2).ChannelGroupIndex, 0u);

  const auto before = Snapshot();
  ConnectionRecord no_qmgr = ConnectionRequest("C3", "QM9");
  EXPECT_EQ(ZYKURegAddConnection(0, &no_qmgr), 2);
  // G1 exists, but under QM1. It is looked up only among the groups of the connection's queue
  // manager, so this gives 3, while an unknown queue manager gives 2.
  ConnectionRecord no_group = ConnectionRequest("C3", "QM0", "G1");
  EXPECT_EQ(ZYKURegAddConnection(0, &no_group), 3);
  EXPECT_EQ(Snapshot(), before);

  uint16_t user = 0;
  // 6 means in use, and the slot of a connection that uses it is returned as well. QM0 in slot 1
  // has none and gives 0.
  EXPECT_EQ(ZYKURegIsQueueManagerInUse(0, qm, &user), 6);
  EXPECT_EQ(user, with_group);
  EXPECT_EQ(ZYKURegIsChannelGroupInUse(0, group, &user), 6);
  EXPECT_EQ(ZYKURegIsQueueManagerInUse(0, 1, &user), 0);
}

TEST_F(ConnectionRecordTest, AutostartIsClearedEverywhere) {
  AddQMgr("QM1");
  for (const char* name : {"C1", "C2", "C3"}) {
    ConnectionRecord record = ConnectionRequest(name, "QM1");
    // C2 starts without the flag, so the call meets both kinds of record.
    record.Autostart = std::string(name) != "C2";
    ASSERT_EQ(ZYKURegAddConnection(0, &record), 0);
  }
  // The result tells whether anything was changed: 1 here, and 0 for the second call, which finds
  // no flag left to clear.
  EXPECT_EQ(ZYKURegRemoveAutostartFromAllConnections(0), 1);
  for (uint16_t index : {1, 2, 3}) EXPECT_EQ(ConnectionAt(index).Autostart, 0u) << index;
  EXPECT_EQ(ZYKURegRemoveAutostartFromAllConnections(0), 0);
}

}  // namespace
}  // namespace yk::config::testing
