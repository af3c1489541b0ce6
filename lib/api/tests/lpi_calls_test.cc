// The administration calls of the application library: the registry
// lookups, the connection test and the daemon's stop by process id.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/api/daemon_status.h"
#include "lib/api/tests/qmgr_test_support.h"
#include "lib/os/process.h"
#include "lib/os/registry.h"
#include "lib/os/thread.h"

namespace yk::testing {
namespace {

using LpiTest = QMgrTest;

// A null name, an empty name and the registered name must all lead to the same directory, with
// both reserved arguments 0.
TEST_F(LpiTest, ObtainQMDetailsGivesTheDirectoryWithoutItsTrailingSeparator) {
  const std::string directory = RegisterQueueManager("QM1", 0);
  // The comparisons below cut exactly one character off the registered directory, which gives the
  // expected text only if that character is the separator.
  ASSERT_EQ(directory.back(), '/');
  char buffer[247];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(lpiObtainQMDetails(0, nullptr, 0, buffer), 0);
  EXPECT_EQ(std::string(buffer), directory.substr(0, directory.size() - 1));
  // Filled again so that the second comparison cannot pass on the text the first call left behind.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(lpiObtainQMDetails(0, "", 0, buffer), 0);
  EXPECT_EQ(std::string(buffer), directory.substr(0, directory.size() - 1));
  EXPECT_EQ(lpiObtainQMDetails(0, "QM1", 0, buffer), 0);
  EXPECT_EQ(std::string(buffer), directory.substr(0, directory.size() - 1));
}

TEST_F(LpiTest, ObtainQMDetailsOutcomes) {
  // The name takes up all 48 characters, so the case that appends "EXTRA" passes 53 characters, of
  // which the first 48 still match this record.
  const std::string long_name(48, 'L');
  const std::string long_directory = RegisterQueueManager(long_name, 1, false);
  RegisterQueueManager("GONE", 2, false, /*delete_mark=*/1);
  RegisterQueueManager("QM1", 3, true);
  RegisterQueueManager("WINPATH", 4, false, 0, home() + "\\QMGRS\\WINPATH\\");
  // The path is always 252 characters: home, a separator, 250 less the length of home in d's, and
  // a last separator. With a home of 20 characters that is 20 + 1 + 230 + 1. Without the last
  // separator 251 remain, while the buffer of 247 holds 246 and the terminator. The length of home
  // must not exceed 250, or the unsigned subtraction wraps.
  RegisterQueueManager("LONGPATH", 5, false, 0, home() + "/" + std::string(250 - home().size(), 'd') + "/");
  // The text begins with the installation's own directory, but the two parent steps climb from
  // QMGRS past home, so the path ends up beside the installation. A check of the prefix alone
  // would accept it.
  RegisterQueueManager("OUTSIDE", 6, false, 0, home() + "/QMGRS/../../QMGRS/OUTSIDE/");
  struct Case {
    const char* what;
    int32_t reserved1, reserved2;
    std::string name;
    bool null_name;
    int32_t result;
    std::string directory;  // expected; "untouched" leaves the buffer
  } const cases[] = {
      {"reserved first argument", 1, 0, "", true, lrcE_UNEXPECTED_ERROR, "untouched"},
      {"reserved third argument", 0, 1, "", true, lrcE_UNEXPECTED_ERROR, "untouched"},
      {"only the first 48 characters count", 0, 0, long_name + "EXTRA", false, 0,
       long_directory.substr(0, long_directory.size() - 1)},
      {"unknown name", 0, 0, "NOPE", false, lrcE_UNEXPECTED_ERROR, ""},
      {"a deleted record is absent", 0, 0, "GONE", false, lrcE_UNEXPECTED_ERROR, ""},
      {"backslashes become separators", 0, 0, "WINPATH", false, 0, home() + "/QMGRS/WINPATH"},
      {"a directory that does not fit is refused, not cut", 0, 0, "LONGPATH", false, lrcE_UNEXPECTED_ERROR, ""},
      {"a directory outside the installation is refused", 0, 0, "OUTSIDE", false, lrcE_UNEXPECTED_ERROR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[247];
    std::memset(buffer, 'x', sizeof buffer);
    // The terminator makes the filled buffer a string of 246 x's, so the "untouched" cases can be
    // compared as strings like the others.
    buffer[246] = '\0';
    const std::string before(buffer);
    EXPECT_EQ(lpiObtainQMDetails(c.reserved1, c.null_name ? nullptr : c.name.c_str(), c.reserved2, buffer),
              c.result);
    // Failures come in two kinds: a nonzero reserved argument leaves the buffer as it was, while a
    // name that cannot be resolved leaves an empty string in it.
    EXPECT_EQ(std::string(buffer), c.directory == "untouched" ? before : c.directory);
  }
}

TEST_F(LpiTest, DefaultQueueManagerName) {
  char buffer[48];
  std::memset(buffer, 'x', sizeof buffer);
  // Nothing registered: not available, buffer unchanged.
  EXPECT_EQ(lpiGetDefaultQmgrName(buffer), lrcE_Q_MGR_NOT_AVAILABLE);
  // The buffer has no room for a terminator after 48 characters, so names are compared by length
  // here and below.
  EXPECT_EQ(std::string(buffer, 48), std::string(48, 'x'));
  char directory[247];
  // A null name asks for the default queue manager, so with nothing registered the result is the
  // one for a missing default, not the unexpected error that an unknown name gets.
  EXPECT_EQ(lpiObtainQMDetails(0, nullptr, 0, directory), lrcE_Q_MGR_NOT_AVAILABLE);

  // The default is given index 1 on purpose: were it at index 0, the active name and the fallback
  // to the first record would give the same answer.
  RegisterQueueManager("QM0", 0, false);
  RegisterQueueManager("QM1", 1, true);
  EXPECT_EQ(lpiGetDefaultQmgrName(buffer), 0);
  EXPECT_EQ(std::string(buffer, 48), Name48("QM1"));

  // "ActiveQueueManager" missing: the record of index 0 is used.
  auto key = yk::os::RegistryKey::Open(yk::os::kProductKey, yk::os::RegAccess::ReadWrite);
  ASSERT_EQ(key.DeleteValue("ActiveQueueManager"), yk::os::RegStatus::Ok);
  EXPECT_EQ(lpiGetDefaultQmgrName(buffer), 0);
  EXPECT_EQ(std::string(buffer, 48), Name48("QM0"));
}

TEST_F(LpiTest, QueryHpoolTellsTheThreadsOwnConnection) {
  ASSERT_TRUE(StartQueueManager());
  YKHCONN hconn = 0;
  int32_t cc = -1, rc = -1;
  YKCONN("", &hconn, &cc, &rc);
  ASSERT_EQ(cc, YKCC_OK);
  int32_t own = -1;
  lpiQueryHpool(hconn, &own, &cc, &rc);
  EXPECT_EQ(own, 1);
  EXPECT_EQ(cc, 0);
  EXPECT_EQ(rc, 0);
  // The variable still holds 1 from the query before, so a 0 here was written by this call.
  lpiQueryHpool(hconn + 1, &own, &cc, &rc);
  EXPECT_EQ(own, 0);
  // Asking about another thread's connection is not an error: the answer is 0 and the reason stays
  // 0. The administration call below fails with the same handle.
  std::thread([&] { lpiQueryHpool(hconn, &own, &cc, &rc); }).join();
  EXPECT_EQ(own, 0);
  EXPECT_EQ(rc, 0);

  // An administration call with a handle of another thread.
  LpiObjectSelector selector{};
  std::thread([&] { lpiSPIInq1(hconn, &selector, 0, nullptr, 0, nullptr, 0, nullptr, &cc, &rc); }).join();
  EXPECT_EQ(cc, YKCC_FAILED);
  EXPECT_EQ(rc, YKRC_HCONN_ERROR);
}

TEST_F(LpiTest, LifeCycleCallsWithoutDaemon) {
  int32_t cc = -1, rc = -1;
  lpiStartQM("QM1", &cc, &rc);
  EXPECT_EQ(cc, YKCC_FAILED);
  EXPECT_EQ(rc, YKRC_Q_MGR_NOT_AVAILABLE);
  lpiCreateQM("QM1", "", 0, "", "", 0, 0, &cc, &rc);
  EXPECT_EQ(rc, YKRC_Q_MGR_NOT_AVAILABLE);
  // Unlike start and create, removing succeeds without a daemon. Both codes hold a failure from
  // the calls before, so the zeros come from this call.
  lpiRemoveQM("QM1", &cc, &rc);
  EXPECT_EQ(cc, 0);
  EXPECT_EQ(rc, 0);
}

YK_CHILD_ROLE(sleeper) {
  yk::os::SleepMilliseconds(60000);
  return 0;
}

// Exits with 0 once the file argv[1] exists (at most a minute).
YK_CHILD_ROLE(until_released) {
  // 6000 rounds of 10 milliseconds make the minute; running out of rounds also ends with 0.
  for (int i = 0; i < 6000 && !std::filesystem::exists(argv[1]); ++i) yk::os::SleepMilliseconds(10);
  return 0;
}

TEST_F(LpiTest, StopQMgrProcessEndsOnlyTheDaemon) {
  ASSERT_TRUE(StartDaemon("QM1"));
  Child bystander = Child::StartRole("sleeper");
  lpiStopQMgrProcess(static_cast<uint32_t>(bystander.pid()));
  // The test's own process is a second bystander: ended by the call, it could not reach the checks
  // below.
  lpiStopQMgrProcess(static_cast<uint32_t>(yk::os::CurrentPid()));
  EXPECT_TRUE(bystander.running());
  EXPECT_TRUE(daemon_.running());
  EXPECT_TRUE(yk::api::IsDaemonActive());

  lpiStopQMgrProcess(static_cast<uint32_t>(daemon_.pid()));
  EXPECT_NE(daemon_.Wait(std::chrono::seconds(10)), -1);
  // The killed daemon left its flags set; they no longer count.
  EXPECT_EQ(Comm().DaemonActive, 1u);
  EXPECT_FALSE(yk::api::IsDaemonActive());
  EXPECT_EQ(yk::api::ActiveDaemonPid(), 0u);
  // Once another process has its pid, the flags name that process: it is
  // not the daemon (it does not hold the endpoint) and is left alone. It
  // ends on its own, with 0, once released; ended by the call, it would not.
  const std::string release = home() + "/release";
  Child reused = Child::StartRole("until_released", {release});
  // Writing the child's pid into the shared flags, where DaemonActive is still 1, stands for a
  // reused pid without waiting for the system to hand out the same number again.
  Comm().DaemonPid = static_cast<uint32_t>(reused.pid());
  lpiStopQMgrProcess(static_cast<uint32_t>(reused.pid()));
  ASSERT_TRUE(std::ofstream(release).good());
  EXPECT_EQ(reused.Wait(std::chrono::seconds(60)), 0);
  // A new daemon takes over the endpoint and the flags.
  ASSERT_TRUE(StartDaemon("QM1"));
  EXPECT_EQ(yk::api::ActiveDaemonPid(), static_cast<uint32_t>(daemon_.pid()));
}

// A null object selector or statistics record gets the kernel's reason for
// a record that is not one, and a null like-name means no like queue, as
// blanks do; none of them costs the caller its connection.
TEST_F(LpiTest, NullRecordsOfTheObjectCallsGetTheKernelsAnswers) {
  const YKHCONN hconn = StartWithLocalQueue("Q1");
  ASSERT_NE(hconn, 0);
  LpiObjectSelector q1{};
  YKSetField(q1.eyeCatcher, "LOS ");
  q1.version = 1;
  q1.kind = kSelectorKindLocal;
  YKSetField(q1.name, "Q1");
  int32_t selectors[1] = {sel::CURDEPTH};
  // No queue has a depth of -1, so the 0 expected at the end must have been written by the last
  // inquiry.
  int32_t integers[1] = {-1};
  int32_t errors[1] = {};
  // The record is filled in properly so that the statistics call in the list can be refused only
  // for its null selector; further down the roles are swapped.
  LpiPerfRecord perf{};
  YKSetField(perf.eyeCatcher, "LPIP");
  perf.version = 1;
  // The wrappers give calls with different parameters one shape, so a single loop can check them
  // all. They capture by reference and share the arrays above.
  const std::vector<std::pair<const char*, std::function<void(int32_t*, int32_t*)>>> calls = {
      {"define", [&](int32_t* cc, int32_t* rc) {
         lpiSPIDefine(hconn, 1, nullptr, Name48("Q1").c_str(), 1, selectors, 1, integers, 0, nullptr, errors, cc, rc);
       }},
      {"set", [&](int32_t* cc, int32_t* rc) {
         lpiSPISet1(hconn, 0, nullptr, 1, selectors, 1, integers, 0, nullptr, errors, cc, rc);
       }},
      {"inquire", [&](int32_t* cc, int32_t* rc) {
         lpiSPIInq1(hconn, nullptr, 1, selectors, 1, integers, 0, nullptr, cc, rc);
       }},
      {"delete", [&](int32_t* cc, int32_t* rc) { lpiSPIDelete(hconn, nullptr, 1, cc, rc); }},
      {"purge", [&](int32_t* cc, int32_t* rc) { lpiSPIPurge(hconn, nullptr, cc, rc); }},
      {"statistics", [&](int32_t* cc, int32_t* rc) { lpiSPIPerf1(hconn, nullptr, &perf, cc, rc); }},
  };
  for (const auto& [name, call] : calls) {
    // Set anew for each call, so that a call that writes no codes cannot pass on those of the one
    // before.
    int32_t cc = -1, rc = -1;
    call(&cc, &rc);
    EXPECT_EQ(cc, YKCC_FAILED) << name;
    EXPECT_EQ(rc, lpiRC_OBJECT_SELECTOR_ERROR) << name;
  }
  int32_t cc = -1, rc = -1;
  lpiSPIPerf1(hconn, &q1, nullptr, &cc, &rc);
  EXPECT_EQ(cc, YKCC_FAILED);
  EXPECT_EQ(rc, lpiRC_PERF_DATA_ERROR);

  const yk::qmsetup::LocalQueueAttributes attributes;
  // The copy keeps the eye catcher, version and kind; only the name differs.
  LpiObjectSelector q2 = q1;
  YKSetField(q2.name, "Q2");
  // The call takes no separate length for the error array, so it gets one entry for each selector.
  std::vector<int32_t> attribute_errors(attributes.selectors.size());
  // This runs on the same connection after seven refused calls, so its success also shows that
  // none of them ended the connection.
  lpiSPIDefine(hconn, 0, &q2, nullptr, static_cast<int32_t>(attributes.selectors.size()),
               attributes.selectors.data(), static_cast<int32_t>(attributes.integers.size()),
               attributes.integers.data(), static_cast<int32_t>(attributes.characters.size()),
               attributes.characters.data(), attribute_errors.data(), &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << rc;
  lpiSPIInq1(hconn, &q2, 1, selectors, 1, integers, 0, nullptr, &cc, &rc);
  EXPECT_EQ(cc, YKCC_OK) << rc;
  EXPECT_EQ(integers[0], 0);
}

}  // namespace
}  // namespace yk::testing
