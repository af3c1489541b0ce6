// The C program of README's "Writing a program" (first_program.c), built by
// the project as README builds it, against a real queue manager in the
// test's own installation: it puts a message and gets it back, and a call
// that fails names itself with its reason code.
#include <gtest/gtest.h>

#include <string>

#include "lib/api/tests/qmgr_test_support.h"

namespace yk::testing {
namespace {

struct ProgramRun {
  int code = -1;
  std::string out;
  std::string err;
};

ProgramRun FirstProgram(const std::vector<std::string>& args) {
  ProgramRun run;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run.code = Child::StartProgram(ProgramDir() + "/ykapi_first_program", args).Wait(std::chrono::seconds(60));
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

class FirstProgramTest : public QMgrTest {};

TEST_F(FirstProgramTest, PutsAndGetsItsMessageAndNamesTheReasonOfAFailedCall) {
  const YKHCONN hconn = StartWithLocalQueue("FIRST.QUEUE");
  ASSERT_NE(hconn, 0);

  const ProgramRun ok = FirstProgram({"QM1", "FIRST.QUEUE"});
  EXPECT_EQ(ok.code, 0) << ok.out << ok.err;
  EXPECT_EQ(ok.out, "got \"hello from C\" from FIRST.QUEUE\n") << ok.err;
  EXPECT_TRUE(BrowseDescriptors(hconn, "FIRST.QUEUE").empty());

  const ProgramRun unknown = FirstProgram({"QM1", "NO.SUCH.QUEUE"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err, "YKOPEN failed: completion code 2, reason 2085 (no such queue)\n");
}

}  // namespace
}  // namespace yk::testing
