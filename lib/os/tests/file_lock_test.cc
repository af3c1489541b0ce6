// File identity and the lock named by it: every path to one file gives one
// identity and one lock, other files others; a holder killed in the middle
// leaves the lock abandoned for the next process.
#include "lib/os/file_lock.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "testing/yk_testing.h"

namespace yk::os {
namespace {

using yk::testing::Child;
using FileLockTest = yk::testing::InstallationTest;

FileIdentity IdentityOf(const std::string& path) {
  std::unique_ptr<File> file;
  EXPECT_TRUE(RealFileSystem().Open(path, OpenMode::kCreate, AccessHint::kNormal, &file).ok());
  FileIdentity identity;
  if (file) {
    EXPECT_TRUE(file->Identity(&identity).ok());
  }
  return identity;
}

// Takes the lock of file argv[1], reports through file argv[2], then waits
// to be killed.
YK_CHILD_ROLE(hold_file_lock) {
  std::unique_ptr<File> file;
  if (!RealFileSystem().Open(argv[1], OpenMode::kRead, AccessHint::kNormal, &file).ok()) return 2;
  FileIdentity identity;
  if (!file->Identity(&identity).ok()) return 3;
  Mutex lock = CreateFileLock(identity);
  if (!lock || !Succeeded(lock.Wait())) return 4;
  std::ofstream(argv[2]) << "held";
  for (;;) pause();
}

TEST_F(FileLockTest, EveryPathToOneFileGivesOneIdentityAndOthersDiffer) {
  const std::string a = home() + "/a.dat";
  const std::string b = home() + "/b.dat";
  const FileIdentity first = IdentityOf(a);
  ASSERT_EQ(link(a.c_str(), (home() + "/a.link").c_str()), 0);
  EXPECT_EQ(IdentityOf(home() + "/./a.link"), first);
  EXPECT_EQ(IdentityOf(a), first);
  EXPECT_NE(IdentityOf(b), first);
}

TEST_F(FileLockTest, TheLockIsSharedByIdentityAndAbandonedByAKilledHolder) {
  const std::string path = home() + "/keyed.dat";
  const std::string other = home() + "/other.dat";
  const FileIdentity identity = IdentityOf(path);
  IdentityOf(other);
  const std::string ready = home() + "/ready";
  Child holder = Child::StartRole("hold_file_lock", {path, ready});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return access(ready.c_str(), F_OK) == 0; }));

  Mutex lock = CreateFileLock(identity);
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock.Wait(0), WaitResult::Timeout);
  Mutex unrelated = CreateFileLock(IdentityOf(other));
  EXPECT_EQ(unrelated.Wait(0), WaitResult::Acquired);
  unrelated.Release();

  holder.Kill();
  holder.Wait();
  EXPECT_EQ(lock.Wait(), WaitResult::Abandoned);
  lock.Release();
  EXPECT_EQ(lock.Wait(), WaitResult::Acquired);
  lock.Release();
}

}  // namespace
}  // namespace yk::os
