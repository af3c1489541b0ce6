// RemoveTree: what goes, what stays, and that nothing outside the tree is
// reached through a link.
#include "lib/os/directory.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/yk_testing.h"

namespace yk::os {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_TRUE(fs::exists(outside_ + "/file"));
    EXPECT_TRUE(fs::exists(outside_ + "/dir/inner"));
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

}  // namespace
}  // namespace yk::os
