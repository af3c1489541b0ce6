#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/os/installation.h"
#include "lib/os/section.h"
#include "testing/yk_testing.h"

namespace {

using InstallationPaths = yk::testing::InstallationTest;

TEST_F(InstallationPaths, EverythingLivesUnderTheTestsOwnHomeAndIsOwnerOnly) {
  EXPECT_EQ(yk::os::HomeDir(), home());
  EXPECT_EQ(yk::os::RunDir(), home() + "/run");
  // The folder of shared objects is there while one is.
  auto section = yk::os::SharedSection::CreateOrOpen("zykHERE", 64);
  ASSERT_TRUE(section) << section.error();
  for (const std::string& dir : {yk::os::RunDir(), yk::os::SharedObjectDir()}) {
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
}

TEST_F(InstallationPaths, ObjectNamesAreEscapedIntoSafeFileNames) {
  EXPECT_EQ(yk::os::SharedObjectFileName("mutex", "ZYKXCS_MUTEX_MSR_MTX"), "mutex.ZYKXCS_MUTEX_MSR_MTX");
  EXPECT_EQ(yk::os::SharedObjectFileName("pipe", "\\\\.\\PIPE\\a/b"), "pipe.%5c%5c.%5cPIPE%5ca%2fb");
}

YK_CHILD_ROLE(print_tag) { return yk::os::InstallationTag() == argv[1] ? 0 : 1; }

TEST_F(InstallationPaths, AChildInheritsTheInstallation) {
  auto child = yk::testing::Child::StartRole("print_tag", {yk::os::InstallationTag()});
  EXPECT_EQ(child.Wait(), 0);
}

YK_CHILD_ROLE(same_installation) {
  return yk::os::HomeDir() == argv[1] && yk::os::InstallationTag() == argv[2] ? 0 : 1;
}

// One directory is one installation however YKHOME spells it: a "." or an
// empty component, or a trailing "/", neither makes another installation
// (whose programs would share the directory's sockets and store while
// seeing none of its running processes) nor shows in the path.
TEST_F(InstallationPaths, EverySpellingOfTheDirectoryIsTheSameInstallation) {
  const std::string parent = home().substr(0, home().rfind('/'));
  const std::string name = home().substr(home().rfind('/') + 1);
  for (const std::string& spelling : {home() + "/", home() + "/.", home() + "/./", parent + "/./" + name,
                                      parent + "//" + name, "/" + home()}) {
    auto child = yk::testing::Child::StartRole("same_installation", {home(), yk::os::InstallationTag()},
                                               {"YKHOME=" + spelling});
    EXPECT_EQ(child.Wait(), 0) << spelling;
  }
}

YK_CHILD_ROLE(same_shared_objects) {
  return yk::os::InstallationTag() == argv[1] && yk::os::SharedObjectDir() == argv[2] ? 0 : 1;
}

// A YKHOME that reaches the directory through a link to a parent, or with
// "..", is the same installation too: its programs find the shared objects
// of the programs that run there (a daemon's status, the message-data
// slots), not shared objects of their own beside the same sockets.
TEST_F(InstallationPaths, EveryPathToTheDirectoryFindsTheSameSharedObjects) {
  const std::string parent = home().substr(0, home().rfind('/'));
  const std::string name = home().substr(home().rfind('/') + 1);
  const std::string linked_parent = home() + "/up";
  ASSERT_EQ(symlink(parent.c_str(), linked_parent.c_str()), 0);
  ASSERT_EQ(mkdir((home() + "/sub").c_str(), 0700), 0);
  for (const std::string& path : {linked_parent + "/" + name, home() + "/sub/../../" + name}) {
    // A spelling longer than a YKHOME may be is refused as an installation
    // (its sockets would not fit): under a long TMPDIR it cannot be tried.
    if (path.size() > yk::os::kMaxHomeLength) {
      std::printf("not tried, longer than a YKHOME may be: %s\n", path.c_str());
      continue;
    }
    EXPECT_EQ(yk::os::SharedObjectDirOf(path), yk::os::SharedObjectDir()) << path;
    auto child = yk::testing::Child::StartRole(
        "same_shared_objects", {yk::os::InstallationTag(), yk::os::SharedObjectDir()}, {"YKHOME=" + path});
    EXPECT_EQ(child.Wait(), 0) << path;
  }
}

// 0 when the installation is refused and a named object cannot be made in
// it either (a program that opens one before it looks at the refusal).
YK_CHILD_ROLE(refused_installation) {
  if (yk::os::InstallationProblem().empty()) return 1;
  return yk::os::SharedSection::CreateOrOpen("zykREFUSED", 64) ? 2 : 0;
}

TEST_F(InstallationPaths, ARefusedInstallationGetsNothingMadeInIt) {
  // YKHOME names a link to a directory of ours, or is too long for its
  // sockets: refused, and nothing is made in the directory it leads to,
  // nor for it in /dev/shm.
  const std::string target = home() + "/target";
  const std::string link = home() + "/link";
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string too_long = home() + "/" + std::string(yk::os::kMaxHomeLength - home().size(), 'h');
  for (const auto& [ykhome, made] : {std::pair{link, target}, std::pair{too_long, too_long}}) {
    auto child = yk::testing::Child::StartRole("refused_installation", {}, {"YKHOME=" + ykhome});
    EXPECT_EQ(child.Wait(), 0) << ykhome;
    EXPECT_TRUE(!std::filesystem::exists(made) || std::filesystem::is_empty(made)) << made;
    const std::string shared = yk::os::SharedObjectDirOf(ykhome);
    if (shared.rfind("/dev/shm/", 0) == 0) {
      EXPECT_FALSE(std::filesystem::exists(shared)) << shared;
    }
  }
}

YK_CHILD_ROLE(own_paths_inside) {
  const std::string& home = yk::os::HomeDir();
  if (!yk::os::StoredPathProblem(home + "/").empty() || !yk::os::StoredPathProblem(home + "/data/").empty()) return 1;
  return yk::os::StoredPathProblem(home + "/up/elsewhere").empty() ? 2 : 0;
}

// "/.." once for each folder of the absolute path `dir`: from `dir` up to
// the root.
std::string ToRootFrom(const std::string& dir) {
  std::string up;
  for (char c : dir) {
    if (c == '/') up += "/..";
  }
  return up;
}

// A path the installation keeps and reads back may lead anywhere inside it,
// however it is spelt and through whatever links that stay inside it, and
// nowhere else: not to a place written elsewhere, up through "..", or out
// through a link, even one whose way comes back in.
TEST_F(InstallationPaths, AStoredPathMustLeadIntoTheInstallation) {
  const std::string parent = home().substr(0, home().rfind('/'));
  const std::string name = home().substr(home().rfind('/') + 1);
  ASSERT_EQ(mkdir((home() + "/data").c_str(), 0700), 0);
  ASSERT_EQ(symlink("data", (home() + "/inward").c_str()), 0);
  ASSERT_EQ(symlink(parent.c_str(), (home() + "/up").c_str()), 0);
  ASSERT_EQ(symlink("/", (home() + "/root").c_str()), 0);
  ASSERT_EQ(symlink("loop", (home() + "/loop").c_str()), 0);
  ASSERT_EQ(symlink((home() + "/up").c_str(), (home() + "/data/chain").c_str()), 0);
  ASSERT_EQ(symlink((home() + "/data").c_str(), (home() + "/absolute").c_str()), 0);
  ASSERT_EQ(symlink((home() + "/../" + name + "/data").c_str(), (home() + "/roundabout").c_str()), 0);
  struct Case {
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {home(), true},
      {home() + "/", true},
      {home() + "/data/", true},
      {home() + "/not/there/yet/", true},
      {home() + "//data/./x", true},
      {home() + "/data/../QMGRS/QM1/", true},
      {home() + "/inward/x", true},
      {home() + "/absolute/x", true},  // a link written from the root that stays inside
      {parent + "/" + name + "/data/", true},
      {parent + ToRootFrom(parent) + parent + "/" + name + "/data/", true},
      {home() + "/not/there/../../data/", true},
      {parent, false},
      {parent + "/", false},
      {home() + "x/data/", false},  // a sibling whose name begins with the installation's
      {home() + "/..", false},
      {home() + "/data/../../elsewhere/", false},
      {home() + "/not/there/../../../elsewhere/", false},
      {home() + "/not/there/../../up/elsewhere/", false},  // back from a missing part, out through a link
      {home() + "/not/../root/tmp/", false},
      {home() + "/up/elsewhere/", false},
      {home() + "/root/tmp/", false},
      {home() + "/data/chain/", false},
      {home() + "/up/" + name + "/data/", false},  // out through a link and back in
      {home() + "/data/../../" + name + "/data/", false},  // out through ".." and back in
      {home() + "/roundabout/x", false},  // a link whose way goes out and back in
      {home() + "/loop/x", false},
      {"/etc/", false},
      {"/", false},
      {"data/", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const std::string problem = yk::os::StoredPathProblem(c.path);
    EXPECT_EQ(problem.empty(), c.inside) << c.path << ": " << problem;
    if (!c.inside) {
      EXPECT_NE(problem.find(c.path), std::string::npos) << problem;
    }
  }
  // An installation spelt through a link to a parent, or with "..", keeps
  // the paths it writes under its own spelling.
  for (const std::string& spelling : {home() + "/up/" + name, home() + "/data/../../" + name}) {
    auto child = yk::testing::Child::StartRole("own_paths_inside", {}, {"YKHOME=" + spelling});
    EXPECT_EQ(child.Wait(), 0) << spelling;
  }
  // The queue manager's directory check refuses the same.
  EXPECT_NE(yk::os::DataDirectoryProblem(home() + "/up/elsewhere/").find("outside the installation"), std::string::npos);
}

TEST_F(InstallationPaths, AShmDirectoryThatIsNotPrivatelyOursIsNotUsed) {
  const std::string dir = yk::os::SharedObjectDir();
  EXPECT_EQ(yk::os::SharedObjectDirOf(home()), dir);
  if (dir.rfind("/dev/shm/", 0) != 0) GTEST_SKIP() << "no /dev/shm here";
  std::filesystem::remove_all(dir);

  // A link in its place (someone else's directory, in real life): the
  // installation keeps its shared objects in its own run directory instead.
  const std::string elsewhere = home() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), dir.c_str()), 0);
  yk::os::ReloadInstallation();
  EXPECT_EQ(yk::os::SharedObjectDir(), home() + "/run/shm");
  EXPECT_EQ(yk::os::SharedObjectDirOf(home()), home() + "/run/shm");
  auto section = yk::os::SharedSection::CreateOrOpen("zykLINKED", 64);
  ASSERT_TRUE(section) << section.error();
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  section.Close();
  ASSERT_EQ(unlink(dir.c_str()), 0);

  // Our own directory with a wide mode (and something left in it, so that
  // it stays) is used, narrowed to 0700.
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  std::ofstream(dir + "/left") << "left";
  yk::os::ReloadInstallation();
  EXPECT_EQ(yk::os::SharedObjectDir(), dir);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Every process of the installation makes the /dev/shm folder to check it
// and removes it again, so another's check can find it gone halfway: that
// is no reason to keep its shared objects apart from everyone else's.
TEST_F(InstallationPaths, AnotherProgramsCheckOfTheShmDirectoryDoesNotMoveOurs) {
  const std::string dir = yk::os::SharedObjectDir();
  if (dir.rfind("/dev/shm/", 0) != 0) GTEST_SKIP() << "no /dev/shm here";
  std::atomic<bool> done{false};
  // Other programs starting, one after another: each makes the folder and
  // removes it.
  std::thread other([&] {
    while (!done.load()) {
      if (mkdir(dir.c_str(), 0700) == 0) rmdir(dir.c_str());
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  int moved = 0;
  for (int n = 0; n < 2000; ++n) {
    yk::os::ReloadInstallation();
    if (yk::os::SharedObjectDir() != dir) ++moved;
  }
  done = true;
  other.join();
  EXPECT_EQ(moved, 0);
}

}  // namespace
