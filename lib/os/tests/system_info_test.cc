/*
 * Checks the directory listing and the host queries against files made under home() and against
 * paths Linux provides, such as /proc.
 */
#include "lib/os/system_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/yk_testing.h"

namespace yk::os {
namespace {

class SystemInfoTest : public yk::testing::InstallationTest {};

TEST_F(SystemInfoTest, RegularFilesOnlyInNameOrderWithTheirSizes) {
  const std::string folder = home() + "/listed";
  std::filesystem::create_directories(folder + "/inner");
  // Written before a.txt, so a listing in creation order would fail the name-order checks.
  std::ofstream(folder + "/b.txt") << "12345";
  std::ofstream(folder + "/a.txt") << "1";
  // The link leads to a regular file, so a listing that followed links would return three entries
  // and not two.
  std::filesystem::create_symlink(folder + "/a.txt", folder + "/link");
  ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);

  std::vector<DirectoryFile> files;
  ASSERT_EQ(ListRegularFiles(folder, &files), 0);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a.txt");
  EXPECT_EQ(files[0].size, 1u);
  EXPECT_EQ(files[1].name, "b.txt");
  EXPECT_EQ(files[1].size, 5u);
  const auto age = Now() - files[1].modified;
  EXPECT_LT(std::chrono::abs(age), std::chrono::hours(1));

  // The vector still holds two entries from the first call, so finding it empty shows that a
  // failed call clears it.
  EXPECT_NE(ListRegularFiles(folder + "/missing", &files), 0);
  EXPECT_TRUE(files.empty());
}

TEST_F(SystemInfoTest, MountPointFreeSpaceMemoryAndNames) {
  const std::string mount = MountPointOf(home());
  ASSERT_FALSE(mount.empty());
  // Searching from position 0 only makes this a prefix test; the canonical path is used because
  // home() may pass through links.
  EXPECT_EQ(std::filesystem::canonical(home()).string().rfind(mount, 0), 0u) << mount;
  EXPECT_EQ(MountPointOf("/"), "/");
  EXPECT_EQ(MountPointOf("/proc/self"), "/proc");
  EXPECT_EQ(MountPointOf(home() + "/missing"), "");

  const auto space = FreeDiskBytes(home());
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(*space, 0u);
  EXPECT_FALSE(FreeDiskBytes(home() + "/missing").has_value());
  const auto memory = AvailableMemoryBytes();
  ASSERT_TRUE(memory.has_value());
  EXPECT_GT(*memory, 0u);
  EXPECT_FALSE(HostName().empty());
  EXPECT_FALSE(KernelRelease().empty());
}

}  // namespace
}  // namespace yk::os
