// The status buffer: how its creator decides the code page, its lifetime
// across processes, and the two locks across processes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/ipc/code_page_decision.h"
#include "lib/common/test_support/marker_files.h"
#include "lib/os/registry.h"
#include "testing/yk_testing.h"

namespace {

using yk::testing::Child;
namespace fs = std::filesystem;

// Child processes meet the test through marker files in YKHOME.
using yk::common::testing::AwaitMarker;
using yk::common::testing::Touch;

// Every field but CodePage is zero.
bool AllZeroButCodePage(const CommBuffer& b) {
  CommBuffer copy = b;
  copy.CodePage = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&copy);
  for (size_t i = 0; i < sizeof copy; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

class CommBufferTest : public yk::testing::InstallationTest {
 protected:
  void TearDown() override {
    yk::ipc::CloseCommBuffer();
    InstallationTest::TearDown();
  }
};

// --- The code page the creator decides -----------------------------------

enum class DataDir { Default, Missing, TooLong };

struct CodePageCase {
  const char* name;
  std::optional<std::string> oem;    // "OEMCP" value; nullopt: not set (437)
  DataDir data_dir;
  std::optional<std::string> file;   // "zykcdpgw.chg"; nullopt: no file
  bool read_only;
  uint32_t expected;
};

void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }

class CodePageDecisionTest : public CommBufferTest,
                             public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(CodePageDecisionTest, CreatorDecidesCodePage) {
  const CodePageCase& c = GetParam();
  if (c.oem) {
    ASSERT_EQ(yk::os::RegistryKey::Create(yk::ipc::kOemCodePageKey).SetString("OEMCP", *c.oem),
              yk::os::RegStatus::Ok);
  }
  auto product = yk::os::RegistryKey::Open(yk::os::kProductKey, yk::os::RegAccess::ReadWrite);
  ASSERT_TRUE(product);
  std::string data_dir = *product.QueryString("DataDir");
  if (c.data_dir == DataDir::Missing) {
    ASSERT_EQ(product.DeleteValue("DataDir"), yk::os::RegStatus::Ok);
  }
  if (c.data_dir == DataDir::TooLong) {
    // Long enough to overrun the path, yet the file exists under it.
    data_dir = home() + "/" + std::string(250, 'd') + "/";
    fs::create_directories(data_dir);
    ASSERT_EQ(product.SetString("DataDir", data_dir), yk::os::RegStatus::Ok);
  }
  if (c.file) {
    fs::create_directories(data_dir);
    std::string path = data_dir + "zykcdpgw.chg";
    std::ofstream(path) << *c.file;
    if (c.read_only) fs::permissions(path, fs::perms::owner_read);
  }

  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->CodePage, c.expected);
  EXPECT_TRUE(AllZeroButCodePage(*buffer));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageDecisionTest,
    ::testing::Values(
        CodePageCase{"DefaultOemNoFile", std::nullopt, DataDir::Default, std::nullopt, false, 437},
        CodePageCase{"SubstitutedOnce", "437", DataDir::Default, "437 850", false, 850},
        CodePageCase{"NoChaining", "437", DataDir::Default, "437 850\n850 1252\n", false, 850},
        CodePageCase{"OtherPairsPassedOver", "437", DataDir::Default, "850 1252 437\n1047", false, 1047},
        CodePageCase{"TextEndsReading", "437", DataDir::Default, "abc\n437 850", false, 437},
        CodePageCase{"FileReadOnly", "437", DataDir::Default, "437 850", true, 850},
        CodePageCase{"Oem936NoFile", "936", DataDir::Default, std::nullopt, false, 1386},
        CodePageCase{"Oem936NoDataDir", "936", DataDir::Missing, "936 850", false, 1386},
        CodePageCase{"Oem936DataDirTooLong", "936", DataDir::TooLong, "936 850", false, 1386},
        CodePageCase{"Oem936FileWithoutPair", "936", DataDir::Default, "437 850", false, 936},
        CodePageCase{"Oem936Substituted", "936", DataDir::Default, "936 1381", false, 1381},
        CodePageCase{"OemNotANumber", "abc", DataDir::Default, std::nullopt, false, 437}),
    [](const auto& info) { return std::string(info.param.name); });

// Something at the substitution file's name that is not a regular file
// counts as no file: the creator does not wait on it, and 936 becomes 1386.
TEST_F(CommBufferTest, FifoAtTheSubstitutionFilesNameIsNotWaitedOn) {
  ASSERT_EQ(yk::os::RegistryKey::Create(yk::ipc::kOemCodePageKey).SetString("OEMCP", "936"),
            yk::os::RegStatus::Ok);
  auto product = yk::os::RegistryKey::Open(yk::os::kProductKey, yk::os::RegAccess::Read);
  ASSERT_TRUE(product);
  const std::string data_dir = *product.QueryString("DataDir");
  fs::create_directories(data_dir);
  const std::string path = data_dir + "zykcdpgw.chg";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);

  std::atomic<CommBuffer*> buffer{nullptr};
  std::atomic<bool> opened{false};
  std::thread opener([&] {
    buffer = yk::ipc::OpenCommBuffer();
    opened = true;
  });
  const bool returned = yk::testing::WaitUntil([&] { return opened.load(); });
  if (!returned) {
    // Give the waiting open its writer, so that the test ends.
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  opener.join();
  ASSERT_TRUE(returned) << "the creator waited on the FIFO";
  ASSERT_NE(buffer.load(), nullptr);
  EXPECT_EQ(buffer.load()->CodePage, 1386u);
}

// --- Lifetime across processes --------------------------------------------

// Opens the buffer, checks it is new, writes two fields and holds the buffer
// until told to end.
YK_CHILD_ROLE(first_user) {
  CommBuffer* b = yk::ipc::OpenCommBuffer();
  if (b == nullptr || !AllZeroButCodePage(*b) || b->CodePage != 437) return 1;
  b->ListenerPid = 4711;
  b->PanelWindow = 99;
  Touch("first_ready");
  return AwaitMarker("first_end") ? 0 : 2;
}

// Checks the values the first user left.
YK_CHILD_ROLE(second_user) {
  CommBuffer* b = yk::ipc::OpenCommBuffer();
  return b != nullptr && b->ListenerPid == 4711 && b->PanelWindow == 99 && b->CodePage == 437 ? 0 : 1;
}

// Checks that the buffer is new again.
YK_CHILD_ROLE(later_user) {
  CommBuffer* b = yk::ipc::OpenCommBuffer();
  return b != nullptr && AllZeroButCodePage(*b) && b->CodePage == 437 ? 0 : 1;
}

TEST_F(CommBufferTest, SharedWhileUsedAndNewAgainAfterAllUsersEnd) {
  Child first = Child::StartRole("first_user");
  ASSERT_TRUE(AwaitMarker("first_ready"));
  EXPECT_EQ(Child::StartRole("second_user").Wait(), 0);
  Touch("first_end");
  ASSERT_EQ(first.Wait(), 0);
  EXPECT_EQ(Child::StartRole("later_user").Wait(), 0);
}

TEST_F(CommBufferTest, KilledUserLeavesNoBufferBehind) {
  Child first = Child::StartRole("first_user");
  ASSERT_TRUE(AwaitMarker("first_ready"));
  first.Kill();
  first.Wait();
  EXPECT_EQ(Child::StartRole("later_user").Wait(), 0);
}

// --- The use-count lock ----------------------------------------------------

YK_CHILD_ROLE(lock_and_die) {
  if (ZYKULockCommBuffer() != 1) return 1;
  Touch("locked");
  AwaitMarker("never");
  return 0;
}

TEST_F(CommBufferTest, LockOfDeadHolderIsTaken) {
  ASSERT_NE(yk::ipc::OpenCommBuffer(), nullptr);  // keeps the mutex alive
  Child holder = Child::StartRole("lock_and_die");
  ASSERT_TRUE(AwaitMarker("locked"));
  holder.Kill();
  holder.Wait();
  EXPECT_EQ(ZYKULockCommBuffer(), 1);
  EXPECT_EQ(ZYKUUnlockCommBuffer(), 1);
}

// Counts ConnUseCount up under the lock, with a pause between reading and
// writing it that would lose updates without the lock.
YK_CHILD_ROLE(count_up) {
  const int rounds = std::stoi(argv[1]);
  if (yk::ipc::OpenCommBuffer() == nullptr) return 1;
  AwaitMarker("go");
  for (int i = 0; i < rounds; ++i) {
    if (ZYKULockCommBuffer() != 1) return 2;
    uint16_t count = pCommBuffer->ConnUseCount;
    std::this_thread::yield();
    pCommBuffer->ConnUseCount = static_cast<uint16_t>(count + 1);
    if (ZYKUUnlockCommBuffer() != 1) return 3;
  }
  return 0;
}

TEST_F(CommBufferTest, UseCountLockExcludesOtherProcesses) {
  ASSERT_NE(yk::ipc::OpenCommBuffer(), nullptr);
  Child a = Child::StartRole("count_up", {"400"});
  Child b = Child::StartRole("count_up", {"400"});
  Child c = Child::StartRole("count_up", {"400"});
  Touch("go");
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_EQ(c.Wait(), 0);
  EXPECT_EQ(pCommBuffer->ConnUseCount, 1200);
}

TEST_F(CommBufferTest, LocksAreRecursiveAndOnlyTheOwnerUnlocks) {
  EXPECT_EQ(ZYKUUnlockCommBuffer(), 0);
  EXPECT_EQ(ZYKULockCommBuffer(), 1);
  EXPECT_EQ(ZYKULockCommBuffer(), 1);
  int from_other_thread = -1;
  std::thread([&] { from_other_thread = ZYKUUnlockCommBuffer(); }).join();
  EXPECT_EQ(from_other_thread, 0);
  EXPECT_EQ(ZYKUUnlockCommBuffer(), 1);
  EXPECT_EQ(ZYKUUnlockCommBuffer(), 1);
  EXPECT_EQ(ZYKUUnlockCommBuffer(), 0);

  EXPECT_EQ(ZYKUUnlockStartStopConn(), 0);
  EXPECT_EQ(ZYKULockStartStopConn(), 1);
  EXPECT_EQ(ZYKULockStartStopConn(), 1);
  EXPECT_EQ(ZYKUUnlockStartStopConn(), 1);
  EXPECT_EQ(ZYKUUnlockStartStopConn(), 1);
  EXPECT_EQ(ZYKUUnlockStartStopConn(), 0);
}

// --- The start/stop lock ---------------------------------------------------

YK_CHILD_ROLE(hold_start_stop) {
  if (ZYKULockStartStopConn() != 1) return 1;
  Touch("start_stop_held");
  if (!AwaitMarker("start_stop_release")) return 2;
  return ZYKUUnlockStartStopConn() == 1 ? 0 : 3;
}

TEST_F(CommBufferTest, StartStopLockWaitIsBoundedWhileAnotherProcessHoldsIt) {
  Child holder = Child::StartRole("hold_start_stop");
  ASSERT_TRUE(AwaitMarker("start_stop_held"));
  // The lock call's own bound is 120 s; the same wait with a short bound
  // shows that it gives up with 0 while the other process holds the mutex.
  EXPECT_EQ(yk::ipc::LockStartStopConnWithin(300), 0);
  // The use-count lock is independent of it.
  EXPECT_EQ(ZYKULockCommBuffer(), 1);
  EXPECT_EQ(ZYKUUnlockCommBuffer(), 1);
  Touch("start_stop_release");
  // Released within the bound: the waiter gets it.
  EXPECT_EQ(yk::ipc::LockStartStopConnWithin(30000), 1);
  EXPECT_EQ(ZYKUUnlockStartStopConn(), 1);
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
