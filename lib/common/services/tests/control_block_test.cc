// The control block across loads and processes, the initialisation count
// and unique tags.
#include "lib/common/services/control_block.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/services/process_services.h"
#include "lib/common/services/xcs_codes.h"
#include "lib/os/clock.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "testing/yk_testing.h"

namespace {

using yk::testing::Child;

// The ASSERTs end just this helper when they fail; the calling test runs on. Call it before
// LoadCommonServices() when the block is still to be created, since a block already in use keeps
// the values it was filled with.
void SetProductValues(const std::string& data_dir, const std::string& base_dir) {
  auto key = yk::os::RegistryKey::Create(yk::os::kProductKey);
  ASSERT_TRUE(key);
  ASSERT_EQ(key.SetString("DataDir", data_dir), yk::os::RegStatus::Ok);
  ASSERT_EQ(key.SetString("BaseDir", base_dir), yk::os::RegStatus::Ok);
}

// SetUp is left to the base class, because the tests have to write the registry values before the
// load that reads them. TearDown unloads before the installation goes, and also runs after tests
// that have unloaded already, so UnloadCommonServices() has to put up with a call that finds
// nothing loaded.
class ControlBlockTest : public yk::testing::InstallationTest {
 protected:
  void TearDown() override {
    yk::common::UnloadCommonServices();
    yk::ipc::CloseCommBuffer();
    InstallationTest::TearDown();
  }
  // Gives the first line without its newline. A file that does not exist yet gives an empty
  // string, which the wait for the holder's report relies on.
  std::string ReadFile(const std::string& name) {
    std::ifstream in(home() + "/" + name);
    std::string text;
    std::getline(in, text);
    return text;
  }
};

// Writes the child's view of the control block to a file, then waits to be
// killed when asked to hold it.
YK_CHILD_ROLE(report_block) {
  if (!yk::common::LoadCommonServices()) return 2;
  {
    std::ofstream out(std::string(argv[1]) + ".tmp");
    out << CSCtrl->DataDir << "|" << CSCtrl->BaseDir << "|" << CSCtrl->CodePage << "\n";
  }
  // The stream was closed by the end of its scope, so the whole line is in the temporary file
  // before the rename. A parent polling for the final name therefore sees no file or a complete
  // one, not half a line.
  std::rename((std::string(argv[1]) + ".tmp").c_str(), argv[1]);
  // Any second argument makes the child hold the block; its text is not looked at. The sleep is
  // longer than the test needs, as the parent kills the child.
  if (argc > 2) std::this_thread::sleep_for(std::chrono::minutes(5));
  return 0;
}

TEST_F(ControlBlockTest, FirstLoaderFillsTheBlockFromTheRegistry) {
  SetProductValues(home() + "/yk/data/", home() + "/yk/prog/");
  ASSERT_TRUE(yk::common::LoadCommonServices());
  ASSERT_NE(CSCtrl, nullptr);
  // The length is given because the field is compared as exactly four characters, the trailing
  // blank included, without counting on a NUL after them.
  EXPECT_EQ(std::string(CSCtrl->EyeCatcher, 4), "XIH ");
  // DataDir loses its trailing separator while BaseDir keeps the one it was given; the file name
  // and the subpool query below build on that difference.
  EXPECT_EQ(std::string(CSCtrl->DataDir), home() + "/yk/data");
  EXPECT_EQ(std::string(CSCtrl->BaseDir), home() + "/yk/prog/");
  EXPECT_EQ(CSCtrl->UniqueTagCounter, 0u);
  EXPECT_EQ(CSCtrl->CodePage, yk::ipc::OpenCommBuffer()->CodePage);

  char ini[267];
  ASSERT_EQ(xcsGetIniFilename("ANY", ini), xecOK);
  EXPECT_EQ(std::string(ini), home() + "/yk/data/qm.ini");

  char dir[261];
  // Passed in as the size of the buffer and overwritten with the length of the answer. With a home
  // of 20 characters the path returned has 28, and the length is 30.
  uint16_t length = sizeof dir;
  ASSERT_EQ(xcsQueryValueForSubpool(0, xcsDLL_LIB, dir, &length), xecOK);
  EXPECT_EQ(std::string(dir), home() + "/yk/prog");
  EXPECT_EQ(length, home().size() + 10);  // the path, the removed '/', the NUL
}

// The values are deleted rather than assumed absent, so the result does not depend on what a fresh
// installation holds. The file name then follows from the default directory: "." and "/qm.ini"
// give "./qm.ini".
TEST_F(ControlBlockTest, MissingProductValuesLeaveTheDefaults) {
  {
    auto key = yk::os::RegistryKey::Create(yk::os::kProductKey);
    ASSERT_TRUE(key);
    key.DeleteValue("DataDir");
    key.DeleteValue("BaseDir");
  }
  ASSERT_TRUE(yk::common::LoadCommonServices());
  EXPECT_STREQ(CSCtrl->DataDir, ".");
  EXPECT_STREQ(CSCtrl->BaseDir, "");
  char ini[267];
  ASSERT_EQ(xcsGetIniFilename(nullptr, ini), xecOK);
  EXPECT_STREQ(ini, "./qm.ini");
}

// Guards against cutting the last character blindly: "/data" must not become "/dat".
TEST_F(ControlBlockTest, DataDirWithoutTrailingSeparatorKeepsItsLastCharacter) {
  SetProductValues(home() + "/data", home() + "/prog/");
  ASSERT_TRUE(yk::common::LoadCommonServices());
  EXPECT_EQ(std::string(CSCtrl->DataDir), home() + "/data");
}

// The values are input: one that leads out of the installation (written
// elsewhere, through "..", or through a link in it) is not taken, and the
// block keeps its defaults, so that no qm.ini, error record or table is
// looked for or written there.
TEST_F(ControlBlockTest, ProductValuesLeadingOutOfTheInstallationLeaveTheDefaults) {
  // A sibling of the installation whose path begins with all the characters of home(), so a check
  // that merely compares prefixes would wrongly accept it.
  const std::string outside = home() + ".outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  ASSERT_EQ(symlink(outside.c_str(), (home() + "/out").c_str()), 0);
  // In turn: the sibling folder itself, the same folder through "..", the same folder through the
  // link, an unrelated absolute path and a relative path.
  for (const std::string& value : {outside + "/", home() + "/../" + outside.substr(outside.rfind('/') + 1) + "/",
                                   home() + "/out/", std::string("/tmp/"), std::string("data/")}) {
    SCOPED_TRACE(value);
    SetProductValues(value, value);
    ASSERT_TRUE(yk::common::LoadCommonServices());
    EXPECT_STREQ(CSCtrl->DataDir, ".");
    EXPECT_STREQ(CSCtrl->BaseDir, "");
    // Without this the next round would find the block of this round still in use and would not
    // read its own values.
    yk::common::UnloadCommonServices();
  }
  rmdir(outside.c_str());
}

// A value too long for its field is not read into it: cut short it would
// name another place, here a link out of the installation whose name
// begins the name of the folder the whole value names.
TEST_F(ControlBlockTest, ProductValuesTooLongForTheBlockLeaveTheDefaults) {
  const std::string outside = home() + ".outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  // Fills the path up to exactly 260 characters: a home of 20 characters is followed by '/' and
  // 239 times 'd'. The folder the full value names starts with the same letters and goes on with
  // "more".
  const std::string cut = home() + "/" + std::string(260 - home().size() - 1, 'd');
  ASSERT_EQ(cut.size(), 260u);
  ASSERT_EQ(symlink(outside.c_str(), cut.c_str()), 0);
  const std::string value = cut + "more/data/";
  // Shows that the complete value is acceptable as a path, so its length is the one reason left
  // for the defaults expected below.
  ASSERT_EQ(yk::os::StoredPathProblem(value), "");
  SetProductValues(value, value);
  ASSERT_TRUE(yk::common::LoadCommonServices());
  EXPECT_STREQ(CSCtrl->DataDir, ".");
  EXPECT_STREQ(CSCtrl->BaseDir, "");
  rmdir(outside.c_str());
}

TEST_F(ControlBlockTest, LaterLoadersUseTheBlockUnchangedAndKeepItsCodePage) {
  SetProductValues(home() + "/first/data/", home() + "/first/prog/");
  ASSERT_TRUE(yk::common::LoadCommonServices());
  // A marker value that filling the block again would overwrite. Together with the changed
  // registry paths it shows whether the child took over the existing block or filled it anew.
  CSCtrl->CodePage = 4321;
  SetProductValues(home() + "/second/data/", home() + "/second/prog/");

  std::string report = home() + "/report";
  Child child = Child::StartRole("report_block", {report});
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_EQ(ReadFile("report"), home() + "/first/data|" + home() + "/first/prog/|4321");
  EXPECT_EQ(CSCtrl->CodePage, 4321u);
}

TEST_F(ControlBlockTest, BlockIsDiscardedAfterItsLastUserEvenWhenKilled) {
  SetProductValues(home() + "/first/data/", home() + "/first/prog/");
  std::string report = home() + "/report";
  Child holder = Child::StartRole("report_block", {report, "hold"});
  // The registry may change only after the holder has filled the block from the first values; its
  // report is the sign that it has.
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return !ReadFile("report").empty(); }));

  SetProductValues(home() + "/second/data/", home() + "/second/prog/");
  ASSERT_TRUE(yk::common::LoadCommonServices());
  EXPECT_EQ(std::string(CSCtrl->DataDir), home() + "/first/data");  // the holder's block
  // Gives up this process's use, so that the holder is the last user when it is killed.
  yk::common::UnloadCommonServices();

  holder.Kill();
  // The kill gives the child no chance to unload. Waiting for its end makes sure that it no longer
  // counts as a user when the next load looks for the block.
  holder.Wait();
  ASSERT_TRUE(yk::common::LoadCommonServices());
  EXPECT_EQ(std::string(CSCtrl->DataDir), home() + "/second/data");  // created and filled again
  EXPECT_EQ(std::string(CSCtrl->BaseDir), home() + "/second/prog/");
}

TEST_F(ControlBlockTest, InitialiseAndTerminateBalanceAndCopyTheCodePage) {
  ASSERT_TRUE(yk::common::LoadCommonServices());
  // Overwritten so that the copy made by xcsInitialize() shows; otherwise the value from the load
  // could pass for it.
  CSCtrl->CodePage = 1;
  ASSERT_EQ(xcsInitialize(0, 0, 0, 0, 0), xecOK);
  EXPECT_EQ(CSCtrl->CodePage, yk::ipc::OpenCommBuffer()->CodePage);
  ASSERT_EQ(xcsInitialize(0, 0, 0, 0, 0), xecOK);
  EXPECT_EQ(yk::common::CommonServicesUseCount(), 2);
  xcsTerminate(0, 0);
  xcsTerminate(0, 0);
  EXPECT_EQ(yk::common::CommonServicesUseCount(), 0);
}

// ---- Unique tags ----------------------------------------------------------

struct Tag {
  uint32_t seconds;
  uint32_t word;
  // Orders by seconds first and by word within a second, which is the order in which tags are
  // expected to grow.
  bool operator<(const Tag& o) const {
    return seconds < o.seconds || (seconds == o.seconds && word < o.word);
  }
};

Tag NextTag() {
  uint8_t bytes[8];
  EXPECT_EQ(xcsGetUniqueTag(bytes, 0), xecOK);
  Tag t;
  // The eight bytes are two 32-bit halves in the machine's own byte order; memcpy avoids any
  // demand on the alignment of the array.
  std::memcpy(&t.seconds, bytes, 4);
  std::memcpy(&t.word, bytes + 4, 4);
  return t;
}

// Takes tags on several threads; writes them all, one per line, to argv[1].
YK_CHILD_ROLE(take_tags) {
  // The parent's expected total is built from the same two numbers, so change them together with
  // TagsNeverRepeatAcrossProcessesAndThreads.
  constexpr int kThreads = 4, kTags = 300;
  std::vector<std::vector<Tag>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread appends to its own list, so the lists need no lock and keep the order in which
      // that thread got its tags. Order between threads is not checked.
      for (int n = 0; n < kTags; ++n) taken[i].push_back(NextTag());
    });
  }
  for (auto& t : threads) t.join();
  std::ofstream out(argv[1]);
  for (auto& list : taken) {
    for (size_t n = 0; n < list.size(); ++n) {
      if (n > 0 && !(list[n - 1] < list[n])) return 3;  // not increasing on its thread
      out << list[n].seconds << " " << list[n].word << "\n";
    }
  }
  return 0;
}

TEST_F(ControlBlockTest, TagsOfOneThreadWithinOneSecondDiffer) {
  ASSERT_TRUE(yk::common::LoadCommonServices());
  // Stops the clock at one second, so that both tags are made from the same time and thread and
  // would be equal if nothing told them apart.
  yk::os::SetClockForTests(yk::os::WallTime(std::chrono::seconds(1000000000)));
  Tag first = NextTag();
  Tag second = NextTag();
  yk::os::ResetClockForTests();
  EXPECT_EQ(first.seconds, 1000000000u);
  EXPECT_EQ(first.word, static_cast<uint32_t>(yk::os::CurrentTid()));
  EXPECT_TRUE(first < second);
  // One step per tag and one more when the second found its fresh tag taken.
  EXPECT_EQ(CSCtrl->UniqueTagCounter, 3u);
  // The block remembers the tag handed out last, byte for byte as the caller received it.
  EXPECT_EQ(std::memcmp(CSCtrl->LastUniqueTag, &second, 8), 0);
}

TEST_F(ControlBlockTest, TagsStayIncreasingWhenTheClockGoesBack) {
  ASSERT_TRUE(yk::common::LoadCommonServices());
  yk::os::SetClockForTests(yk::os::WallTime(std::chrono::seconds(2000000000)));
  Tag later = NextTag();
  // A tag made from the clock alone would now have half the seconds of the one before and sort
  // below it.
  yk::os::SetClockForTests(yk::os::WallTime(std::chrono::seconds(1000000000)));
  Tag earlier_clock = NextTag();
  yk::os::ResetClockForTests();
  EXPECT_TRUE(later < earlier_clock);
}

TEST_F(ControlBlockTest, TagsNeverRepeatAcrossProcessesAndThreads) {
  // Keeps the block in use for the whole test. Otherwise it could be discarded between two
  // children, and with it the record of the last tag.
  ASSERT_TRUE(yk::common::LoadCommonServices());
  std::vector<Child> children;
  for (int i = 0; i < 3; ++i) {
    children.push_back(Child::StartRole("take_tags", {home() + "/tags" + std::to_string(i)}));
  }
  std::set<std::pair<uint32_t, uint32_t>> seen;
  size_t total = 0;
  for (int i = 0; i < 3; ++i) {
    // The child's files are complete once it has ended, as its stream is closed on return. An exit
    // code of 3 here means that tags on one of its threads did not increase.
    ASSERT_EQ(children[i].Wait(std::chrono::seconds(60)), 0);
    std::ifstream in(home() + "/tags" + std::to_string(i));
    uint32_t seconds, word;
    while (in >> seconds >> word) {
      seen.insert({seconds, word});
      ++total;
    }
  }
  // 3600 tags. The total is checked on its own because lost lines would otherwise go unnoticed:
  // the set size only reveals duplicates among the lines that were read.
  EXPECT_EQ(total, 3u * 4 * 300);
  EXPECT_EQ(seen.size(), total);
}

}  // namespace
