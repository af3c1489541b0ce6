// The text log's open: what it does with a link or a missing file at the
// path, by default and with the options that forbid following or creating;
// and a whole write that a full disk cuts short.
#include "lib/os/text_log.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/yk_testing.h"

namespace yk::os {
namespace {

using TextLogTest = yk::testing::InstallationTest;

std::string Contents(const std::string& path) {
  std::ostringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

// By default a link at the path is followed and a missing log is created.
// Without following, a link is refused (the file it points to unchanged,
// the link left as it is); without creating, a missing log stays missing.
// A log that is there is appended to under any options.
TEST_F(TextLogTest, ALinkIsFollowedAndAMissingLogMadeOnlyWhenAllowed) {
  enum class At { kFile, kLink, kNothing };
  struct Case {
    const char* name;
    At at;
    TextLogOptions options;
    FileError expected;
    const char* log_after;     // what the path reads as after the write (null: nothing there)
    const char* target_after;  // the file the link points to, afterwards
  };
  const Case cases[] = {
      {"file, defaults", At::kFile, {}, FileError::kNone, "old\nnew\n", "target\n"},
      {"file, neither", At::kFile, {false, false}, FileError::kNone, "old\nnew\n", "target\n"},
      {"link, defaults", At::kLink, {}, FileError::kNone, "target\nnew\n", "target\nnew\n"},
      {"link, no follow", At::kLink, {false, true}, FileError::kNotRegular, "target\n", "target\n"},
      {"link, no follow or create", At::kLink, {false, false}, FileError::kNotRegular, "target\n", "target\n"},
      {"nothing, defaults", At::kNothing, {}, FileError::kNone, "new\n", "target\n"},
      {"nothing, no create", At::kNothing, {true, false}, FileError::kNotFound, nullptr, "target\n"},
  };
  const std::string log = home() + "/run.log";
  const std::string target = home() + "/elsewhere";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log);
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "target\n";
    if (c.at == At::kFile) std::ofstream(log, std::ios::binary) << "old\n";
    if (c.at == At::kLink) std::filesystem::create_symlink(target, log);

    TextLog text_log;
    const FileStatus opened = text_log.Open(log, true, c.options);
    EXPECT_EQ(opened.error, c.expected);
    if (opened.ok()) {
      EXPECT_TRUE(text_log.Write("new\n"));
      EXPECT_TRUE(text_log.Close());
    }
    EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(log)), c.at == At::kLink);
    if (c.log_after == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(log)));
    } else {
      EXPECT_EQ(Contents(log), c.log_after);
    }
    EXPECT_EQ(Contents(target), c.target_after);
  }
}

// A piece that a full disk (here the file size limit) cuts short is taken
// back whole: the log keeps what it had, and once there is room again the
// next piece follows the last whole one. A piece that fits is written.
TEST_F(TextLogTest, AWholeWriteThatTheDiskCutsShortLeavesNoPartOfItself) {
  const std::string path = home() + "/whole.log";
  TextLog log;
  ASSERT_TRUE(log.Open(path, /*append=*/true).ok());
  ASSERT_TRUE(log.WriteWhole("first line\n"));
  {
    yk::testing::FileSizeLimit full(16);
    EXPECT_FALSE(log.WriteWhole("a line much longer than the room left\n"));
    EXPECT_EQ(Contents(path), "first line\n");
    EXPECT_TRUE(log.WriteWhole("fits\n"));
  }
  EXPECT_TRUE(log.WriteWhole("third\n"));
  EXPECT_TRUE(log.Close());
  EXPECT_EQ(Contents(path), "first line\nfits\nthird\n");
}

}  // namespace
}  // namespace yk::os
