// The hook's decisions, directly: the search path table, who may
// uninstall, which trees count as the installation's, the hand-over file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gui/ui/resource_library.h"
#include "lib/uninstall/uninstall_steps.h"
#include "testing/string_ids.h"
#include "testing/yk_testing.h"

namespace yk::uninstall {
namespace {

namespace fs = std::filesystem;

// Checks the decisions an uninstall rests on, each by calling its function directly. Path and tree
// rules run as tables of named cases, so a failure tells which rule broke. The tests that need
// real files work below the fixture's home(), which stands for the installation directory, and
// build their own directories and links there. The last test compares the string ids that the
// sources load with the resource library.
struct PathCase {
  const char* name;
  const char* value;
  const char* kept;
};

// An entry goes when it is the program directory or lies below it, compared part by part:
// /opt/yk/bin/tools goes, while /opt/yk/bin2 stays although it starts with the same letters. Empty
// entries must survive, since an empty PATH entry means the current directory: dropping the fourth
// of the six entries in ":/usr/bin::/opt/yk/bin:/bin:" leaves ":/usr/bin::/bin:".
TEST(SearchPathTest, EntriesOfTheProgramDirectoryGoByWholeComponents) {
  const std::string dir = "/opt/yk/bin";
  const PathCase cases[] = {
      {"first", "/opt/yk/bin:/usr/bin:/bin", "/usr/bin:/bin"},
      {"middle", "/usr/bin:/opt/yk/bin:/bin", "/usr/bin:/bin"},
      {"last", "/usr/bin:/bin:/opt/yk/bin", "/usr/bin:/bin"},
      {"trailing slash", "/usr/bin:/opt/yk/bin/:/sbin", "/usr/bin:/sbin"},
      {"twice", "/opt/yk/bin:/usr/bin:/opt/yk/bin", "/usr/bin"},
      {"subdirectory", "/usr/bin:/opt/yk/bin/tools:/bin", "/usr/bin:/bin"},
      {"prefix-sharing sibling stays", "/usr/bin:/opt/yk/bin2:/opt/yk/bi", "/usr/bin:/opt/yk/bin2:/opt/yk/bi"},
      {"other case stays", "/OPT/yk/bin:/opt/YK/bin", "/OPT/yk/bin:/opt/YK/bin"},
      {"empty entries and order kept", ":/usr/bin::/opt/yk/bin:/bin:", ":/usr/bin::/bin:"},
      {"only the program directory", "/opt/yk/bin", ""},
      {"nothing to do", "/usr/bin:/bin", "/usr/bin:/bin"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(RemoveFromSearchPath(c.value, dir), c.kept) << c.name;
    EXPECT_EQ(RemoveFromSearchPath(c.value, dir + "/"), c.kept) << c.name << " (program directory with '/')";
    // A program directory that could not be told takes nothing out.
    EXPECT_EQ(RemoveFromSearchPath(c.value, ""), c.value) << c.name << " (no program directory)";
  }
}

class StepsTest : public yk::testing::InstallationTest {};

TEST_F(StepsTest, OnlyTheOwnerOfTheInstallationMayUninstall) {
  const uint32_t me = static_cast<uint32_t>(::geteuid());
  EXPECT_TRUE(MayUninstall(home(), me));
  // The user id is a parameter, so a foreign user can be tried without switching accounts.
  EXPECT_FALSE(MayUninstall(home(), me + 1));
  EXPECT_FALSE(MayUninstall(home() + "/missing", me));
  // A link to our own directory is not an installation directory.
  fs::create_directory_symlink(home(), home() + "/link");
  // Following the link would find a directory with the right owner and wrongly pass, so the link
  // itself has to be examined.
  EXPECT_FALSE(MayUninstall(home() + "/link", me));
}

struct TreeCase {
  const char* name;
  // An owned string, because most candidates are put together from home() at run time.
  std::string candidate;
  bool taken;
};

// A link may be the last part of a tree's path but not a part on the way: /link is taken,
// /link/sub is not. Dot and empty parts are refused by their spelling, even where the path would
// lead back inside, as /./data does; /data/../.. would end up above the installation.
TEST_F(StepsTest, OnlyProperSubdirectoriesReachedWithoutALinkAreTrees) {
  fs::create_directories(home() + "/data/sub");
  fs::create_directories(home() + "/outside");
  fs::create_directory_symlink(home() + "/outside", home() + "/link");
  const std::string h = home();
  const TreeCase cases[] = {
      {"the queue managers", h + "/QMGRS", true},
      {"the data directory with '/'", h + "/data/", true},
      {"deeper", h + "/data/sub", true},
      {"a link as the last part", h + "/link", true},
      {"the installation itself", h, false},
      {"the installation with '/'", h + "/", false},
      {"a prefix-sharing sibling", h + "2/data", false},
      {"outside", "/tmp", false},
      {"empty", "", false},
      {"a '..' part", h + "/data/../..", false},
      {"a '.' part", h + "/./data", false},
      {"an empty part", h + "//data", false},
      {"through a link", h + "/link/sub", false},
  };
  for (const TreeCase& c : cases) {
    // Fresh for each case, so that a reason left from an earlier refusal cannot satisfy the check
    // below.
    std::string why;
    const std::optional<std::string> tree = InstallationTree(h, c.candidate, &why);
    EXPECT_EQ(tree.has_value(), c.taken) << c.name << ": " << why;
    if (!c.taken) {
      EXPECT_FALSE(why.empty()) << c.name;
    }
  }
  EXPECT_TRUE(BaseDirNamesHome(h + "/", h));
  EXPECT_TRUE(BaseDirNamesHome(h, h));
  // Neither an empty value nor a bare "/" may pass for the installation, even though a trailing
  // '/' is otherwise ignored.
  EXPECT_FALSE(BaseDirNamesHome("", h));
  EXPECT_FALSE(BaseDirNamesHome("/", h));
  EXPECT_FALSE(BaseDirNamesHome(h + "2/", h));
}

// Keeps line ends, so contents compare byte for byte. A file that cannot be opened gives an empty
// string.
std::string ReadWhole(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// The steps depend on their order: each load removes the file, which leaves the name free for the
// next part.
TEST_F(StepsTest, TheHandOverFileIsPrivateReadOnceAndNeverFollowed) {
  ASSERT_TRUE(SaveFinalMessage(home(), "Title", "The text"));
  struct stat st;
  // lstat looks at the name itself, so the mode checked is not that of some link's target.
  ASSERT_EQ(::lstat(HandOverFile(home()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::optional<FinalMessage> message = LoadFinalMessage(home());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->title, "Title");
  EXPECT_EQ(message->text, "The text");
  EXPECT_FALSE(fs::exists(HandOverFile(home())));
  EXPECT_FALSE(LoadFinalMessage(home()));

  // Long texts are cut as the box shows them.
  ASSERT_TRUE(SaveFinalMessage(home(), std::string(60, 't'), std::string(400, 'x')));
  const std::optional<FinalMessage> cut = LoadFinalMessage(home());
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->title.size(), 39u);
  EXPECT_EQ(cut->text.size(), 255u);

  // A link planted at the name: a save replaces the link, a load removes
  // it; its target is neither written nor read nor removed.
  const std::string target = home() + "/target";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // link is made.
  std::ofstream(target) << "keep\nme\n";
  fs::create_symlink(target, HandOverFile(home()));
  EXPECT_FALSE(LoadFinalMessage(home()));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(HandOverFile(home()))));
  // The load above removed the first link, so it is planted again for the save; create_symlink
  // would throw if the name were still taken.
  fs::create_symlink(target, HandOverFile(home()));
  ASSERT_TRUE(SaveFinalMessage(home(), "T", "X"));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(HandOverFile(home()))));
  // Checked last, so it covers both the load and the save.
  EXPECT_EQ(ReadWhole(target), "keep\nme\n");
}

// The hook's library holds the texts its code loads: the title and each
// final message (the hook saves the one that says what it did).
TEST(UninstallTextsTest, TheLibraryHasEveryTextTheHookLoads) {
  std::string error;
  auto library = ui::ResourceLibrary::Load("ZYKIUEW.DLL", nullptr, &error);
  ASSERT_NE(library, nullptr) << error;
  const std::vector<testing::LoadedId> ids =
      testing::ScanLoadedStringIds({"lib/uninstall"}, {{"Text", 0, testing::InsertUse::kPlain, -1, ""},
                                                       {"Format", 0, testing::InsertUse::kArgument, 1, ""},
                                                       {"save_final_message", 0, testing::InsertUse::kPlain, -1, ""}});
  // Guards against a scan that finds too little: with no ids the loop below would pass without
  // checking a single text.
  EXPECT_GE(ids.size(), 5u);
  // Each fault is a failure of its own that does not stop the test, so one run lists them all.
  for (const std::string& fault : testing::MissingOrMisformatted(ids, *library)) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace yk::uninstall
