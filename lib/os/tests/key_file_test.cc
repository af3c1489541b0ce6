// Key files: made whole and owner-only, never replaced once made, one key
// for every process that races to make it, and refused when of another size.
#include "lib/os/key_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "testing/yk_testing.h"

namespace yk::os {
namespace {

using yk::testing::Child;
using KeyFileTest = yk::testing::InstallationTest;

// A failed draw is only recorded and the key still returned, since a fatal assertion cannot leave
// a function that returns a value.
std::string Random16() {
  std::string key(16, '\0');
  EXPECT_TRUE(RandomBytes(key.data(), key.size()));
  return key;
}

// Makes the key file argv[1] with random bytes and writes the key it ends
// up with to argv[2].
YK_CHILD_ROLE(make_key) {
  std::string stored;
  // The key handed in is only a proposal: when another process has already made the file, this one
  // is dropped and stored takes the file's key.
  if (!CreateKeyFile(argv[1], Random16(), &stored).ok()) return 2;
  std::ofstream(argv[2], std::ios::binary) << stored;
  return 0;
}

// A file that cannot be opened reads as an empty string, so callers must rule out emptiness before
// they compare two results.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(KeyFileTest, RandomBytesDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) seen.insert(Random16());
  EXPECT_EQ(seen.size(), 8u);
}

TEST_F(KeyFileTest, AKeyIsMadeOwnerOnlyOnceAndThenOnlyRead) {
  // A folder of its own, so that the count of entries below sees only what CreateKeyFile leaves
  // behind.
  const std::string directory = home() + "/keys";
  ASSERT_TRUE(std::filesystem::create_directory(directory));
  const std::string path = directory + "/secret.key";
  std::string key;
  EXPECT_EQ(ReadKeyFile(path, 16, &key).error, FileError::kNotFound);

  const std::string first = Random16();
  std::string stored;
  ASSERT_TRUE(CreateKeyFile(path, first, &stored).ok());
  EXPECT_EQ(stored, first);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 16);

  // Success does not mean that the caller's key was kept: the second key is discarded and stored
  // brings back the first, which is the one to use.
  ASSERT_TRUE(CreateKeyFile(path, Random16(), &stored).ok());
  EXPECT_EQ(stored, first);
  ASSERT_TRUE(ReadKeyFile(path, 16, &key).ok());
  EXPECT_EQ(key, first);
  // No temporary file is left beside the key.
  auto entries = std::distance(std::filesystem::directory_iterator(directory), {});
  EXPECT_EQ(entries, 1);
  // The size must match exactly: asking for 8 of the 16 bytes fails as well as asking for 17, but
  // only the file that is too small reports kShort.
  EXPECT_EQ(ReadKeyFile(path, 8, &key).error, FileError::kOther);
  EXPECT_EQ(ReadKeyFile(path, 17, &key).error, FileError::kShort);
}

TEST_F(KeyFileTest, AFileOfAnotherSizeIsNotAKeyAndIsNotReplaced) {
  const std::string path = home() + "/secret.key";
  std::ofstream(path, std::ios::binary) << "short";
  std::string stored;
  EXPECT_FALSE(CreateKeyFile(path, Random16(), &stored).ok());
  EXPECT_EQ(FileBytes(path), "short");
  EXPECT_EQ(CreateKeyFile(home() + "/missing/secret.key", Random16(), &stored).error, FileError::kNotFound);
}

TEST_F(KeyFileTest, ProcessesRacingToMakeAKeyAllGetTheWinnersKey) {
  const std::string path = home() + "/secret.key";
  std::vector<Child> children;
  for (int i = 0; i < 6; ++i) {
    children.push_back(Child::StartRole("make_key", {path, home() + "/got" + std::to_string(i)}));
  }
  for (Child& child : children) ASSERT_EQ(child.Wait(), 0);
  const std::string key = FileBytes(path);
  // Checked before the comparison, because missing files would all read as empty and so agree with
  // each other.
  ASSERT_EQ(key.size(), 16u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(FileBytes(home() + "/got" + std::to_string(i)), key);
}

}  // namespace
}  // namespace yk::os
