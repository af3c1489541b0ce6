// RemoveTree: what goes, what stays, and that nothing outside the tree is
// reached through a link or a mount point.
#include "lib/os/directory.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/yk_testing.h"

namespace yk::os {
namespace {

namespace fs = std::filesystem;

// argv[1] the tree: prints what RemoveTree gave and whether argv[2] (the
// mount point) is still there, as "<code> <1|0>".
YK_CHILD_ROLE(remove_tree) {
  const int result = RemoveTree(argv[1]);
  std::printf("%d %d\n", result, fs::exists(argv[2]) ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

std::string Content(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

class RemoveTreeTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override {
    InstallationTest::SetUp();
    tree_ = home() + "/tree";
    outside_ = home() + "/outside";
    fs::create_directories(outside_ + "/dir");
    std::ofstream(outside_ + "/file") << "outside";
    std::ofstream(outside_ + "/dir/inner") << "inner";
  }
  void ExpectOutsideIntact() const {
    EXPECT_EQ(Content(outside_ + "/file"), "outside");
    EXPECT_EQ(Content(outside_ + "/dir/inner"), "inner");
  }
  std::string tree_, outside_;
};

TEST_F(RemoveTreeTest, LinksGoAsLinksAndTheirTargetsStay) {
  fs::create_directories(tree_ + "/a/b");
  std::ofstream(tree_ + "/a/b/file") << "x";
  fs::create_directory_symlink(outside_, tree_ + "/a/dlink");
  fs::create_symlink(outside_ + "/file", tree_ + "/a/b/flink");
  EXPECT_EQ(RemoveTree(tree_), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree_)));
  ExpectOutsideIntact();

  // The top itself a link: the link alone goes.
  fs::create_directory_symlink(outside_, tree_);
  EXPECT_EQ(RemoveTree(tree_), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree_)));
  ExpectOutsideIntact();

  // A file, and nothing at all.
  std::ofstream(tree_) << "x";
  EXPECT_EQ(RemoveTree(tree_), 0);
  EXPECT_FALSE(fs::exists(tree_));
  EXPECT_EQ(RemoveTree(tree_), 0);
}

TEST_F(RemoveTreeTest, DotFoldersAndFoldersTooDeepStayWithTheirAncestors) {
  fs::create_directories(tree_ + "/.hidden");
  std::ofstream(tree_ + "/.hidden/kept") << "x";
  std::ofstream(tree_ + "/.dotfile") << "x";
  fs::create_directories(tree_ + "/gone/deeper");
  fs::create_directories(tree_ + "/l1/l2/l3/l4");
  std::ofstream(tree_ + "/l1/l2/l3/f") << "x";
  std::ofstream(tree_ + "/l1/l2/l3/l4/f") << "x";
  EXPECT_EQ(RemoveTree(tree_, 3), ENOTEMPTY);
  EXPECT_TRUE(fs::exists(tree_ + "/.hidden/kept"));
  EXPECT_FALSE(fs::exists(tree_ + "/.dotfile")) << "only folders are kept by a leading \".\"";
  EXPECT_FALSE(fs::exists(tree_ + "/gone"));
  EXPECT_FALSE(fs::exists(tree_ + "/l1/l2/l3/f")) << "level 3 is walked";
  EXPECT_TRUE(fs::exists(tree_ + "/l1/l2/l3/l4/f")) << "level 4 is not";
}

TEST_F(RemoveTreeTest, WhatCannotBeRemovedStaysAndTheWalkGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may remove what the mode forbids";
  fs::create_directories(tree_ + "/a/locked");
  fs::create_directories(tree_ + "/z");
  std::ofstream(tree_ + "/a/locked/file") << "x";
  std::ofstream(tree_ + "/z/file") << "x";
  fs::permissions(tree_ + "/a/locked", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  EXPECT_EQ(RemoveTree(tree_), EACCES);
  fs::permissions(tree_ + "/a/locked", fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_TRUE(fs::exists(tree_ + "/a/locked/file"));
  EXPECT_FALSE(fs::exists(tree_ + "/z"));
}

// Bind mounts of the same file system, which have the same st_dev as the
// tree: a mount point is neither entered nor removed, inside the tree or at
// its top, and nothing beneath it is touched.
TEST_F(RemoveTreeTest, AMountPointIsNeitherEnteredNorRemoved) {
  struct Row {
    const char* what;
    std::string source;
    const char* mount_point;  // below the tree
    int code;
    std::vector<const char*> stay, go;  // below the tree
  };
  const Row rows[] = {
      {"a folder", outside_, "/a/mnt", ENOTEMPTY, {"/a/mnt"}, {"/a/file", "/b"}},
      {"a file", outside_ + "/file", "/a/file", ENOTEMPTY, {"/a/file"}, {"/a/mnt", "/b"}},
      {"the top", outside_, "", EBUSY, {"/a/file", "/a/mnt", "/b/file"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("mounted on ") + row.what);
    fs::create_directories(tree_ + "/a/mnt");
    fs::create_directories(tree_ + "/b");
    std::ofstream(tree_ + "/a/file") << "x";
    std::ofstream(tree_ + "/b/file") << "x";
    const std::string mount_point = tree_ + row.mount_point;
    std::string why;
    ::testing::internal::CaptureStdout();
    yk::testing::Child child =
        yk::testing::Child::StartRoleWithBindMount(row.source, mount_point, &why, "remove_tree", {tree_, mount_point});
    const int exit_code = child.Wait(std::chrono::seconds(60));
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (child.pid() < 0 && !why.empty()) GTEST_SKIP() << "no bind mount can be made here: " << why;
    ASSERT_EQ(exit_code, 0) << out;
    EXPECT_EQ(out, std::to_string(row.code) + " 1\n");
    ExpectOutsideIntact();
    for (const char* path : row.stay) EXPECT_TRUE(fs::exists(tree_ + path)) << path;
    for (const char* path : row.go) EXPECT_FALSE(fs::exists(tree_ + path)) << path;
    fs::remove_all(tree_);
  }
}

}  // namespace
}  // namespace yk::os
