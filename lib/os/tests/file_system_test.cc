// The file layer: the real file system's calls and errors, and the model of
// the fault-injecting file system that the durable stores are tested with.
#include "lib/os/file_system.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "lib/os/tests/fault_file_system.h"
#include "testing/yk_testing.h"

namespace yk::os {
namespace {

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

using RealFiles = yk::testing::InstallationTest;

std::string ReadAll(File& file) {
  uint64_t size = 0;
  EXPECT_TRUE(file.Size(&size).ok());
  std::string bytes(size, '\0');
  EXPECT_TRUE(file.Read(0, bytes.data(), bytes.size()).ok());
  return bytes;
}

TEST_F(RealFiles, PositionedWritesReadsLengthsAndOwnerOnlyCreation) {
  FileSystem& fs = RealFileSystem();
  const std::string path = home() + "/data";
  std::unique_ptr<File> file;
  ASSERT_TRUE(fs.Open(path, OpenMode::kCreate, AccessHint::kRandom, &file).ok());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(file->Write(4, "world", 5).ok());
  ASSERT_TRUE(file->Write(0, "helo", 4).ok());
  EXPECT_TRUE(file->DataSync().ok());
  EXPECT_EQ(ReadAll(*file), "heloworld");
  char buffer[8];
  size_t done = 0;
  FileStatus s = file->Read(6, buffer, sizeof buffer, &done);
  EXPECT_EQ(s.error, FileError::kShort);
  EXPECT_EQ(done, 3u);

  ASSERT_TRUE(file->Allocate(4096).ok());
  uint64_t size = 0;
  ASSERT_TRUE(file->Size(&size).ok());
  EXPECT_EQ(size, 4096u);
  ASSERT_TRUE(file->Allocate(100).ok());  // never shrinks
  ASSERT_TRUE(file->Truncate(5).ok());
  EXPECT_TRUE(file->Sync().ok());
  EXPECT_EQ(ReadAll(*file), "helow");

  // A write that syncs its own range lands like any other, past the end too.
  ASSERT_TRUE(file->WriteDurable(1, "ELO", 3).ok());
  ASSERT_TRUE(file->WriteDurable(7, "!", 1).ok());
  EXPECT_EQ(ReadAll(*file), std::string("hELOw\0\0!", 8));

  std::unique_ptr<File> again;
  ASSERT_TRUE(fs.Open(path, OpenMode::kCreateTruncate, AccessHint::kNormal, &again).ok());
  EXPECT_EQ(ReadAll(*again), "");
}

// A view shows the file's bytes, also after the File is closed and as
// writes change them; a range that the file no longer holds (cut shorter
// after the view was made) is refused by MakePresent as a read error,
// where touching it would end the process with a signal.
TEST_F(RealFiles, AViewShowsTheBytesAndAPartCutOffIsAnErrorNotASignal) {
  FileSystem& fs = RealFileSystem();
  const std::string path = home() + "/viewed";
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  std::string bytes(3 * page, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  std::unique_ptr<File> file;
  ASSERT_TRUE(fs.Open(path, OpenMode::kCreate, AccessHint::kNormal, &file).ok());
  ASSERT_TRUE(file->Write(0, bytes.data(), bytes.size()).ok());
  EXPECT_EQ(file->MapForReading(0), nullptr);
  std::unique_ptr<FileMapping> view = file->MapForReading(bytes.size());
  // A kernel that cannot make pages present on request (before Linux 5.14)
  // gives no view: the store is read through Read there.
  if (madvise(nullptr, 0, MADV_POPULATE_READ) != 0 && errno == EINVAL) {
    EXPECT_EQ(view, nullptr);
    return;
  }
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->size(), bytes.size());
  ASSERT_TRUE(view->MakePresent(0, bytes.size()).ok());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view->data()), bytes.size()), bytes);
  ASSERT_TRUE(file->Write(page + 1, "XY", 2).ok());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view->data()) + page, 4), bytes.substr(page, 1) + "XY" +
                                                                                  bytes.substr(page + 3, 1));
  // Beyond its size, nothing is asked.
  EXPECT_TRUE(view->MakePresent(bytes.size(), page).ok());

  ASSERT_TRUE(file->Truncate(page).ok());
  file.reset();
  EXPECT_TRUE(view->MakePresent(0, page).ok());
  const FileStatus cut = view->MakePresent(page, 2 * page);
  EXPECT_FALSE(cut.ok());
  EXPECT_EQ(cut.error, FileError::kIo);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view->data()), 8), bytes.substr(0, 8));
}

TEST_F(RealFiles, NamesRenameOverAndErrorsAreValues) {
  FileSystem& fs = RealFileSystem();
  const std::string a = home() + "/a", b = home() + "/b";
  std::unique_ptr<File> file;
  EXPECT_EQ(fs.Open(a, OpenMode::kRead, AccessHint::kNormal, &file).error, FileError::kNotFound);
  EXPECT_EQ(fs.Open(a, OpenMode::kReadWrite, AccessHint::kNormal, &file).error, FileError::kNotFound);
  EXPECT_EQ(fs.Exists(a).error, FileError::kNotFound);
  EXPECT_EQ(fs.Open(home() + "/missing/x", OpenMode::kCreate, AccessHint::kNormal, &file).error,
            FileError::kNotFound);

  ASSERT_TRUE(fs.Open(a, OpenMode::kCreate, AccessHint::kNormal, &file).ok());
  ASSERT_TRUE(file->Write(0, "new", 3).ok());
  file.reset();
  ASSERT_TRUE(fs.Open(b, OpenMode::kCreate, AccessHint::kNormal, &file).ok());
  ASSERT_TRUE(file->Write(0, "old", 3).ok());
  file.reset();
  ASSERT_TRUE(fs.Rename(a, b).ok());  // replaces b in one step
  EXPECT_TRUE(fs.SyncDirectory(home()).ok());
  EXPECT_EQ(fs.Exists(a).error, FileError::kNotFound);
  ASSERT_TRUE(fs.Open(b, OpenMode::kRead, AccessHint::kSequential, &file).ok());
  EXPECT_EQ(ReadAll(*file), "new");
  EXPECT_FALSE(file->Write(0, "x", 1).ok());  // opened for reading
  file.reset();
  EXPECT_TRUE(fs.Remove(b).ok());
  EXPECT_EQ(fs.Remove(b).error, FileError::kNotFound);
  EXPECT_EQ(fs.SyncDirectory(home() + "/missing").error, FileError::kNotFound);
  EXPECT_NE(DescribeFileStatus(fs.Remove(b)).find("not found"), std::string::npos);

  EXPECT_EQ(DirectoryOf("/x/y/z"), "/x/y");
  EXPECT_EQ(DirectoryOf("/z"), "/");
  EXPECT_EQ(DirectoryOf("z"), ".");
}

// A FIFO or a directory where a file is expected is refused at once: an
// open that waited for a FIFO's writer would hang whoever opened it.
TEST_F(RealFiles, OnlyRegularFilesOpenAndNothingBlocks) {
  FileSystem& fs = RealFileSystem();
  const std::string fifo = home() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, home()}) {
    for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kCreate, OpenMode::kCreateTruncate}) {
      std::unique_ptr<File> file;
      FileStatus status = fs.Open(path, mode, AccessHint::kNormal, &file);
      EXPECT_FALSE(status.ok()) << path;
      EXPECT_FALSE(file);
      if (path == fifo) {
        EXPECT_EQ(status.error, FileError::kNotRegular);
        EXPECT_NE(DescribeFileStatus(status).find("not a regular file"), std::string::npos);
      }
    }
  }
}

// kCreateNew makes a file only where nothing has the name: a file stays as
// it is, and a link planted there is neither followed nor replaced.
TEST_F(RealFiles, CreateNewTakesOnlyAFreeName) {
  const std::string path = home() + "/new";
  std::unique_ptr<File> file;
  ASSERT_TRUE(OpenRegularFileNoLink(path, OpenMode::kCreateNew, &file).ok());
  ASSERT_TRUE(file->Write(0, "abc", 3).ok());
  file.reset();
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  FileStatus again = OpenRegularFileNoLink(path, OpenMode::kCreateNew, &file);
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(again.system_error, EEXIST);
  uint64_t size = 0;
  ASSERT_TRUE(RealFileSystem().Open(path, OpenMode::kRead, AccessHint::kNormal, &file).ok());
  ASSERT_TRUE(file->Size(&size).ok());
  EXPECT_EQ(size, 3u);
  file.reset();

  const std::string link = home() + "/link";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(OpenRegularFileNoLink(link, OpenMode::kCreateNew, &file).ok());
  EXPECT_FALSE(file);
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

using testing::FaultFileSystem;

std::string Contents(FaultFileSystem& fs, const std::string& path) { return fs.Contents(path).value_or("<none>"); }

TEST(FaultFiles, UnsyncedWritesAreKeptOrDroppedAndSyncedOnesStay) {
  struct Case {
    FaultFileSystem::Keep keep;
    std::string expected;
  };
  const Case cases[] = {{FaultFileSystem::Keep::kNone, "AAAA"}, {FaultFileSystem::Keep::kAll, "ABBA"}};
  for (const Case& c : cases) {
    FaultFileSystem fs;
    std::unique_ptr<File> file;
    ASSERT_TRUE(fs.Open("/f", OpenMode::kCreate, AccessHint::kNormal, &file).ok());
    ASSERT_TRUE(fs.SyncDirectory("/").ok());
    ASSERT_TRUE(file->Write(0, "AAAA", 4).ok());
    ASSERT_TRUE(file->DataSync().ok());
    ASSERT_TRUE(file->Write(1, "BB", 2).ok());
    EXPECT_EQ(Contents(fs, "/f"), "ABBA");  // the cache shows it at once
    fs.Restart(c.keep);
    EXPECT_EQ(Contents(fs, "/f"), c.expected);
    EXPECT_FALSE(file->Write(0, "x", 1).ok());  // opened before the restart
  }
  // Random keeps each write whole or not at all, independently.
  std::set<std::string> seen;
  for (uint32_t seed = 0; seed < 64; ++seed) {
    FaultFileSystem fs;
    fs.SetContents("/f", "....");
    std::unique_ptr<File> file;
    ASSERT_TRUE(fs.Open("/f", OpenMode::kReadWrite, AccessHint::kNormal, &file).ok());
    file->Write(0, "ab", 2);
    file->Write(2, "cd", 2);
    fs.Restart(FaultFileSystem::Keep::kRandom, seed);
    seen.insert(Contents(fs, "/f"));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"....", "ab..", "..cd", "abcd"}));
}

TEST(FaultFiles, TornPagesCutOnlyWritesLongerThanAPageAtThePageBoundaries) {
  constexpr size_t kPage = FaultFileSystem::kPageSize;
  std::set<std::string> seen;
  for (uint32_t seed = 0; seed < 64; ++seed) {
    FaultFileSystem fs;
    fs.SetContents("/f", std::string(3 * kPage, '.'));
    std::unique_ptr<File> file;
    ASSERT_TRUE(fs.Open("/f", OpenMode::kReadWrite, AccessHint::kNormal, &file).ok());
    // One long write from the middle of page 0 to the middle of page 2, and
    // one short write across the boundary of pages 0 and 1.
    file->Write(kPage / 2, std::string(2 * kPage, 'x').data(), 2 * kPage);
    file->Write(kPage - 2, "ab", 2);
    fs.Restart(FaultFileSystem::Keep::kTornPages, seed);
    const std::string bytes = Contents(fs, "/f");
    std::string shape;
    for (size_t at : {kPage / 2, kPage - 3, kPage - 2, kPage - 1, kPage, 2 * kPage, 2 * kPage + kPage / 2 - 1}) {
      shape += bytes[at];
    }
    seen.insert(shape);
  }
  // The long write's three pieces come and go on their own; the short one
  // comes whole or not at all.
  for (const std::string& shape : seen) {
    EXPECT_EQ(shape[0], shape[1]) << shape;  // one piece: page 0
    EXPECT_EQ(shape[5], shape[6]) << shape;  // one piece: page 2
    EXPECT_TRUE(shape.substr(2, 2) == "ab" || shape.substr(2, 2) == std::string(2, shape[1])) << shape;
  }
  std::set<char> first_pieces, last_pieces;
  for (const std::string& shape : seen) {
    first_pieces.insert(shape[0]);
    last_pieces.insert(shape[6]);
  }
  EXPECT_EQ(first_pieces.size(), 2u);
  EXPECT_EQ(last_pieces.size(), 2u);
  EXPECT_GT(seen.size(), 4u);
}

TEST(FaultFiles, ADurableWriteKeepsItsPagesAndLeavesTheOtherChangesPending) {
  constexpr size_t kPage = FaultFileSystem::kPageSize;
  struct Case {
    const char* what;
    size_t other_at;  // a pending write of "ab" before the durable one
    bool other_kept;  // on disk after the restart, which keeps nothing pending
  };
  const Case cases[] = {
      {"another page", 2 * kPage, false},
      {"the same page", 100, true},
      {"across the page's end (never torn, so all is flushed)", kPage - 1, true},
  };
  for (const Case& c : cases) {
    FaultFileSystem fs;
    fs.SetContents("/f", std::string(3 * kPage, '.'));
    std::unique_ptr<File> file;
    ASSERT_TRUE(fs.Open("/f", OpenMode::kReadWrite, AccessHint::kNormal, &file).ok());
    ASSERT_TRUE(file->Write(c.other_at, "ab", 2).ok());
    ASSERT_TRUE(file->WriteDurable(8, "HEAD", 4).ok());
    ASSERT_TRUE(file->Write(12, "late", 4).ok());  // after it: pending
    fs.Restart(FaultFileSystem::Keep::kNone);
    const std::string bytes = Contents(fs, "/f");
    EXPECT_EQ(bytes.substr(8, 8), "HEAD....") << c.what;
    EXPECT_EQ(bytes.substr(c.other_at, 2), c.other_kept ? "ab" : "..") << c.what;
  }
  // The write and its flush are two points: a crash at the second leaves
  // the write pending, and a failed flush reports kIo.
  FaultFileSystem fs;
  fs.SetContents("/f", "....");
  std::unique_ptr<File> file;
  ASSERT_TRUE(fs.Open("/f", OpenMode::kReadWrite, AccessHint::kNormal, &file).ok());
  fs.CrashAtPoint(fs.points() + 2);
  EXPECT_FALSE(file->WriteDurable(0, "xx", 2).ok());
  fs.Restart(FaultFileSystem::Keep::kAll);
  EXPECT_EQ(Contents(fs, "/f"), "xx..");
  ASSERT_TRUE(fs.Open("/f", OpenMode::kReadWrite, AccessHint::kNormal, &file).ok());
  fs.FailSync(1);
  EXPECT_EQ(file->WriteDurable(2, "yy", 2).error, FileError::kIo);
  fs.Restart(FaultFileSystem::Keep::kNone);
  EXPECT_EQ(Contents(fs, "/f"), "xx..");
}

TEST(FaultFiles, NamesNeedADirectoryFlushAndFaultsHitTheChosenCall) {
  FaultFileSystem fs;
  std::unique_ptr<File> file;
  ASSERT_TRUE(fs.Open("/new", OpenMode::kCreate, AccessHint::kNormal, &file).ok());
  ASSERT_TRUE(file->Write(0, "data", 4).ok());
  ASSERT_TRUE(file->Sync().ok());
  fs.Restart(FaultFileSystem::Keep::kNone);
  EXPECT_FALSE(fs.Contents("/new"));  // the file's bytes were durable, its name not

  fs.SetContents("/live", "old");
  fs.SetContents("/copy", "new");
  ASSERT_TRUE(fs.Rename("/copy", "/live").ok());
  fs.Restart(FaultFileSystem::Keep::kNone);
  EXPECT_EQ(Contents(fs, "/live"), "old");
  EXPECT_EQ(Contents(fs, "/copy"), "new");
  ASSERT_TRUE(fs.Rename("/copy", "/live").ok());
  ASSERT_TRUE(fs.SyncDirectory("/").ok());
  fs.Restart(FaultFileSystem::Keep::kNone);
  EXPECT_EQ(Contents(fs, "/live"), "new");
  EXPECT_FALSE(fs.Contents("/copy"));

  ASSERT_TRUE(fs.Open("/live", OpenMode::kReadWrite, AccessHint::kNormal, &file).ok());
  fs.FailWriteWithNoSpace(2);
  EXPECT_TRUE(file->Write(0, "1", 1).ok());
  EXPECT_EQ(file->Write(1, "2", 1).error, FileError::kNoSpace);
  EXPECT_TRUE(file->Write(2, "3", 1).ok());
  EXPECT_EQ(Contents(fs, "/live"), "1e3");
  fs.FailSync(1);
  EXPECT_EQ(file->DataSync().error, FileError::kIo);
  EXPECT_TRUE(file->DataSync().ok());

  uint64_t points = fs.points();
  fs.CrashAtPoint(points + 2);
  EXPECT_TRUE(file->Write(0, "x", 1).ok());
  EXPECT_FALSE(file->Write(0, "y", 1).ok());
  EXPECT_TRUE(fs.crashed());
  EXPECT_FALSE(file->DataSync().ok());
  EXPECT_FALSE(fs.Rename("/live", "/other").ok());
  fs.Restart(FaultFileSystem::Keep::kAll);
  EXPECT_EQ(Contents(fs, "/live"), "xe3");
}

}  // namespace
}  // namespace yk::os
