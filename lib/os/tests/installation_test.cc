#include <sys/stat.h>

#include "lib/os/installation.h"
#include "testing/yk_testing.h"

namespace {

using InstallationPaths = yk::testing::InstallationTest;

TEST_F(InstallationPaths, EverythingLivesUnderTheTestsOwnHomeAndIsOwnerOnly) {
  EXPECT_EQ(yk::os::HomeDir(), home());
  EXPECT_EQ(yk::os::RunDir(), home() + "/run");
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

}  // namespace
