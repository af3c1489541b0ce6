#include "lib/os/section.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "testing/yk_testing.h"

namespace {

using yk::os::SharedSection;
using yk::testing::Child;

constexpr size_t kSize = 4096;

// Creates or opens the section argv[1], writes argv[2] at its start, reports
// whether it created the section in file argv[3], then waits to be killed.
YK_CHILD_ROLE(hold_section) {
  auto section = SharedSection::CreateOrOpen(argv[1], kSize);
  if (!section) return 2;
  std::strcpy(static_cast<char*>(section.data()), argv[2]);
  std::ofstream(argv[3]) << (section.created() ? "created" : "opened");
  for (;;) pause();
}

// Maps the anonymous section passed as descriptor argv[1] and writes "hello".
YK_CHILD_ROLE(write_passed_section) {
  auto section = SharedSection::FromDescriptor(std::atoi(argv[1]), kSize);
  if (!section) return 2;
  std::strcpy(static_cast<char*>(section.data()), "hello");
  return 0;
}

// Opens the sections zykTOGETHER and zykTOGETHER2, creates the file
// argv[1], waits until the file argv[2] exists and then lets the first go,
// by Close when argv[3] is "close" and at its exit either way.
YK_CHILD_ROLE(leave_together) {
  auto first = SharedSection::CreateOrOpen("zykTOGETHER", kSize);
  auto second = SharedSection::CreateOrOpen("zykTOGETHER2", kSize, nullptr, "mutex");
  if (!first || !second) return 2;
  std::ofstream(argv[1]) << "ready";
  while (access(argv[2], F_OK) != 0) usleep(200);
  if (std::strcmp(argv[3], "close") == 0) first.Close();
  std::exit(0);  // `second` is left to the exit's clean-up, as a kept section is
}

// Exit codes of the role below besides 0 (a clean refusal).
constexpr int kNoTinyFileSystem = 4;
constexpr int kMadeAnyway = 5;

// In a mount namespace of its own: puts a file system of 64 KiB at
// /dev/shm, fills it after the installation's folder is made there, then
// asks for a section of 32 KiB and writes all of it.
YK_CHILD_ROLE(section_on_a_full_shm) {
  if (mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=64k") != 0) return kNoTinyFileSystem;
  yk::os::ReloadInstallation();
  if (yk::os::SharedObjectDir().rfind("/dev/shm/", 0) != 0) return kNoTinyFileSystem;
  auto first = SharedSection::CreateOrOpen("zykFIRST", 64);
  if (!first) return 3;
  const int filler = open("/dev/shm/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::vector<char> block(4096, 'f');
  while (filler >= 0 && write(filler, block.data(), block.size()) > 0) {
  }
  auto section = SharedSection::CreateOrOpen("zykNOROOM", 32 * 1024);
  if (section) {
    std::memset(section.data(), 1, section.size());
    return kMadeAnyway;
  }
  return section.error() == ENOSPC ? 0 : 6;
}

// Size of the section that the roles below cut short.
constexpr size_t kCutSectionSize = 3 * 4096;

// Standard error to the file argv[1] from here on.
void ErrorsTo(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) dup2(fd, STDERR_FILENO);
  if (fd >= 0) close(fd);
}

// Opens the section zykCUT (standard error to argv[1]), fills it with 'a',
// creates the file argv[2] and waits for the file argv[3]; meanwhile the
// test cuts the section's file to argv[4] bytes. Then it checks that the
// bytes below the cut are kept and those past it read as zeros, and fills
// it with 'b'. Exit 0 when it read what it should, 3 when not.
YK_CHILD_ROLE(touch_cut_section) {
  ErrorsTo(argv[1]);
  auto section = SharedSection::CreateOrOpen("zykCUT", kCutSectionSize);
  if (!section) return 2;
  auto* bytes = static_cast<volatile char*>(section.data());
  for (size_t i = 0; i < kCutSectionSize; ++i) bytes[i] = 'a';
  std::ofstream(argv[2]) << "ready";
  while (access(argv[3], F_OK) != 0) usleep(200);
  const size_t cut = std::strtoul(argv[4], nullptr, 10);
  bool as_expected = true;
  for (size_t i = 0; i < kCutSectionSize; ++i) as_expected = as_expected && bytes[i] == (i < cut ? 'a' : 0);
  for (size_t i = 0; i < kCutSectionSize; ++i) bytes[i] = 'b';
  return as_expected ? 0 : 3;
}

// Keeps a section open (so that the process handles SIGBUS), then cuts a
// file it maps that is no section and touches a page past the cut.
YK_CHILD_ROLE(touch_cut_plain_file) {
  auto section = SharedSection::CreateOrOpen("zykKEPT", 64);
  if (!section) return 2;
  const int fd = open(argv[1], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, 8192) != 0) return 2;
  auto* bytes = static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (bytes == MAP_FAILED) return 2;
  if (ftruncate(fd, 0) != 0) return 2;
  bytes[4096] = 'x';
  return 0;
}

// Keeps a section open, creates the file argv[1] and waits to be signalled.
YK_CHILD_ROLE(wait_with_a_section) {
  auto section = SharedSection::CreateOrOpen("zykKEPT", 64);
  if (!section) return 2;
  std::ofstream(argv[1]) << "ready";
  for (;;) pause();
}

// In a mount namespace with a file system of 64 KiB at /dev/shm (standard
// error to argv[1]): a section of 32 KiB is filled, cut to nothing, and the
// room it gave back is filled by another file before the section is
// touched again. Exit 0 when the process went on with the section zeroed.
YK_CHILD_ROLE(cut_section_on_a_full_shm) {
  ErrorsTo(argv[1]);
  if (mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=64k") != 0) return kNoTinyFileSystem;
  yk::os::ReloadInstallation();
  if (yk::os::SharedObjectDir().rfind("/dev/shm/", 0) != 0) return kNoTinyFileSystem;
  auto section = SharedSection::CreateOrOpen("zykCUT", 32 * 1024);
  if (!section) return 3;
  auto* bytes = static_cast<volatile char*>(section.data());
  for (size_t i = 0; i < section.size(); ++i) bytes[i] = 'a';
  const std::string path = yk::os::SharedObjectDir() + "/" + yk::os::SharedObjectFileName("section", "zykCUT");
  if (truncate(path.c_str(), 0) != 0) return 3;
  const int filler = open("/dev/shm/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::vector<char> block(4096, 'f');
  while (filler >= 0 && write(filler, block.data(), block.size()) > 0) {
  }
  bool zeroed = true;
  for (size_t i = 0; i < section.size(); ++i) zeroed = zeroed && bytes[i] == 0;
  for (size_t i = 0; i < section.size(); ++i) bytes[i] = 'b';
  return zeroed && bytes[section.size() - 1] == 'b' ? 0 : 6;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// The files left in the installation's folder of shared objects.
std::vector<std::string> ObjectsLeft() {
  std::vector<std::string> left;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(yk::os::SharedObjectDir(), error)) {
    left.push_back(entry.path().filename().string());
  }
  return left;
}

class SharedSectionTest : public yk::testing::InstallationTest {};

TEST_F(SharedSectionTest, FirstOpenerCreatesZeroedMemoryAndLaterOpenersShareIt) {
  auto first = SharedSection::CreateOrOpen("zykTEST", kSize);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first.created());
  auto* bytes = static_cast<unsigned char*>(first.data());
  for (size_t i = 0; i < kSize; ++i) ASSERT_EQ(bytes[i], 0) << i;
  std::strcpy(static_cast<char*>(first.data()), "shared");

  auto second = SharedSection::CreateOrOpen("zykTEST", kSize);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second.created());
  EXPECT_STREQ(static_cast<char*>(second.data()), "shared");

  auto existing = SharedSection::OpenExisting("zykTEST", kSize);
  ASSERT_TRUE(existing);
  EXPECT_STREQ(static_cast<char*>(existing.data()), "shared");
}

TEST_F(SharedSectionTest, InitializerRunsOnlyForTheCreator) {
  int runs = 0;
  auto init = [&](void* memory, size_t size) {
    ++runs;
    std::memset(memory, 0x5a, size);
  };
  auto first = SharedSection::CreateOrOpen("zykINIT", 64, init);
  auto second = SharedSection::CreateOrOpen("zykINIT", 64, init);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(static_cast<unsigned char*>(second.data())[63], 0x5a);
}

TEST_F(SharedSectionTest, ContentsAreGoneAfterTheLastUserCloses) {
  {
    auto section = SharedSection::CreateOrOpen("zykGONE", kSize);
    ASSERT_TRUE(section);
    std::strcpy(static_cast<char*>(section.data()), "old");
  }
  EXPECT_EQ(SharedSection::OpenExisting("zykGONE", kSize).error(), ENOENT);
  auto again = SharedSection::CreateOrOpen("zykGONE", kSize);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again.created());
  EXPECT_STREQ(static_cast<char*>(again.data()), "");
}

TEST_F(SharedSectionTest, ContentsAreGoneAfterTheLastUserIsKilled) {
  std::string report = home() + "/report";
  auto holder = Child::StartRole("hold_section", {"zykKILLED", "from child", report});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return !ReadFile(report).empty(); }));
  EXPECT_EQ(ReadFile(report), "created");
  {
    auto seen = SharedSection::OpenExisting("zykKILLED", kSize);
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_STREQ(static_cast<char*>(seen.data()), "from child");
  }
  holder.Kill(SIGKILL);
  holder.Wait();

  // The killed process's hold goes with its memory, which another process
  // that reads its /proc files at that moment may keep for a little longer.
  EXPECT_TRUE(yk::testing::WaitUntil(
      [] { return SharedSection::OpenExisting("zykKILLED", kSize).error() == ENOENT; }));
  auto fresh = SharedSection::CreateOrOpen("zykKILLED", kSize);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh.created());
  EXPECT_STREQ(static_cast<char*>(fresh.data()), "");
}

// A section whose only user was killed, and that no one opens again, goes
// when the last user of the installation's other sections lets go: the
// folder in /dev/shm does not outlive the installation's programs. One
// still in use stays.
TEST_F(SharedSectionTest, AKilledUsersSectionGoesWithTheLastUserOfTheOthers) {
  const std::string report = home() + "/report";
  const std::string kept_report = home() + "/kept";
  auto mine = SharedSection::CreateOrOpen("zykMINE", kSize);
  ASSERT_TRUE(mine);
  auto killed = Child::StartRole("hold_section", {"zykSTRAY", "left", report});
  auto holder = Child::StartRole("hold_section", {"zykHELD", "kept", kept_report});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return !ReadFile(report).empty() && !ReadFile(kept_report).empty(); }));
  killed.Kill(SIGKILL);
  killed.Wait();
  const std::string stray = yk::os::SharedObjectDir() + "/" + yk::os::SharedObjectFileName("section", "zykSTRAY");
  ASSERT_TRUE(std::filesystem::exists(stray));

  // Let go while another process still holds its section: that one stays
  // and keeps its contents.
  {
    auto again = SharedSection::CreateOrOpen("zykMINE", kSize);
    ASSERT_TRUE(again);
  }
  mine.Close();
  {
    auto held = SharedSection::OpenExisting("zykHELD", kSize);
    ASSERT_TRUE(held) << held.error();
    EXPECT_STREQ(static_cast<char*>(held.data()), "kept");
  }
  holder.Kill(SIGKILL);
  holder.Wait();

  // The killed holds go with the processes' memory, which another process
  // reading their /proc files may keep a little longer.
  EXPECT_TRUE(yk::testing::WaitUntil([] {
    SharedSection::CreateOrOpen("zykLAST", kSize);
    return !std::filesystem::exists(yk::os::SharedObjectDir());
  })) << ::testing::PrintToString(ObjectsLeft());
}

TEST_F(SharedSectionTest, ASectionOpenInAnotherProcessSurvivesOurClose) {
  std::string report = home() + "/report";
  {
    auto mine = SharedSection::CreateOrOpen("zykBOTH", kSize);
    ASSERT_TRUE(mine && mine.created());
    auto holder = Child::StartRole("hold_section", {"zykBOTH", "child text", report});
    ASSERT_TRUE(yk::testing::WaitUntil([&] { return !ReadFile(report).empty(); }));
    EXPECT_EQ(ReadFile(report), "opened");
    mine.Close();
    auto again = SharedSection::CreateOrOpen("zykBOTH", kSize);
    EXPECT_FALSE(again.created());
    EXPECT_STREQ(static_cast<char*>(again.data()), "child text");
  }
}

// Processes that let a section go at the same moment, by Close or at
// their exit, still leave nothing behind: one of them is the last.
TEST_F(SharedSectionTest, UsersThatLeaveTogetherLeaveNothingBehind) {
  constexpr int kRounds = 20;
  constexpr int kUsers = 6;
  for (int round = 0; round < kRounds; ++round) {
    const std::string go = home() + "/go." + std::to_string(round);
    std::vector<Child> users;
    std::vector<std::string> ready;
    for (int user = 0; user < kUsers; ++user) {
      ready.push_back(home() + "/ready." + std::to_string(round) + "." + std::to_string(user));
      users.push_back(Child::StartRole("leave_together", {ready.back(), go, user % 2 == 0 ? "close" : "exit"}));
    }
    for (const std::string& path : ready) {
      ASSERT_TRUE(yk::testing::WaitUntil([&] { return access(path.c_str(), F_OK) == 0; })) << round;
    }
    std::ofstream(go) << "go";
    for (Child& user : users) ASSERT_EQ(user.Wait(), 0) << round;
    ASSERT_FALSE(std::filesystem::exists(yk::os::SharedObjectDir())) << "round " << round << " left " << ::testing::PrintToString(ObjectsLeft());
  }
}

// Users that come and go all the time: the last to leave removes the
// installation's folder of shared objects while others are about to open
// a section in it. Each open makes the folder again and succeeds.
TEST_F(SharedSectionTest, OpensSucceedWhileTheLastUsersRemoveTheFolder) {
  constexpr int kUsers = 6;
  constexpr int kRounds = 3000;
  std::atomic<int> failed{0};
  std::atomic<int> error{0};
  std::vector<std::thread> users;
  for (int user = 0; user < kUsers; ++user) {
    users.emplace_back([&, user] {
      const std::string name = "churn" + std::to_string(user % 2);
      for (int round = 0; round < kRounds && failed == 0; ++round) {
        SharedSection section = SharedSection::CreateOrOpen(name, 64);
        if (!section) {
          error = section.error();
          ++failed;
        }
      }
    });
  }
  for (std::thread& user : users) user.join();
  EXPECT_EQ(failed.load(), 0) << "error " << error.load() << ": " << std::strerror(error.load());
  EXPECT_FALSE(std::filesystem::exists(yk::os::SharedObjectDir())) << ::testing::PrintToString(ObjectsLeft());
}

// A program that only looks whether a section is there (whether a daemon
// runs, say) finds it missing and leaves nothing in /dev/shm; a failed
// create does not either.
TEST_F(SharedSectionTest, OpensThatFailLeaveNoFolderBehind) {
  ASSERT_FALSE(std::filesystem::exists(yk::os::SharedObjectDir())) << ::testing::PrintToString(ObjectsLeft());
  EXPECT_EQ(SharedSection::OpenExisting("zykNONE", 100).error(), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(yk::os::SharedObjectDir())) << ::testing::PrintToString(ObjectsLeft());
  {
    auto kept = SharedSection::CreateOrOpen("zykKEPT", 100);
    ASSERT_TRUE(kept);
    EXPECT_EQ(SharedSection::CreateOrOpen("zykKEPT", 200).error(), EINVAL);
    EXPECT_EQ(SharedSection::OpenExisting("zykNONE", 100).error(), ENOENT);
    // The folder stays while a section in it is open.
    EXPECT_EQ(ObjectsLeft().size(), 2u) << ::testing::PrintToString(ObjectsLeft());
  }
  EXPECT_FALSE(std::filesystem::exists(yk::os::SharedObjectDir())) << ::testing::PrintToString(ObjectsLeft());
}

// A full /dev/shm refuses a new section at once, rather than killing with
// SIGBUS whoever first writes a page of it.
TEST_F(SharedSectionTest, NoRoomForASectionIsAFailedCreateNotACrash) {
  const std::string stand_in = home() + "/shm";
  ASSERT_EQ(mkdir(stand_in.c_str(), 0700), 0);
  std::string why;
  Child child = Child::StartRoleWithBindMount(stand_in, "/dev/shm", &why, "section_on_a_full_shm");
  const int result = child.Wait();
  if (result == 125 || result == kNoTinyFileSystem) GTEST_SKIP() << "no file system of our own at /dev/shm " << why;
  EXPECT_EQ(result, 0) << "5: made and written anyway; 128 + 7: killed by SIGBUS";
}

// A section's file cut short by another process while this one maps it
// gets its size back at the first touch past the cut, instead of killing
// the toucher with SIGBUS; the process says so, and goes on sharing the
// section with the others.
TEST_F(SharedSectionTest, ASectionCutShortUnderAProcessIsGivenItsSizeBackNotASignal) {
  const std::string path = yk::os::SharedObjectDir() + "/" + yk::os::SharedObjectFileName("section", "zykCUT");
  for (const size_t cut : {size_t{0}, size_t{4096}, size_t{5000}}) {
    SCOPED_TRACE(cut);
    const std::string errors = home() + "/errors", ready = home() + "/ready", go = home() + "/go";
    std::remove(ready.c_str());
    std::remove(go.c_str());
    auto toucher = Child::StartRole("touch_cut_section", {errors, ready, go, std::to_string(cut)});
    ASSERT_TRUE(yk::testing::WaitUntil([&] { return access(ready.c_str(), F_OK) == 0; }));
    auto seen = SharedSection::OpenExisting("zykCUT", kCutSectionSize);
    ASSERT_TRUE(seen) << seen.error();
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    std::ofstream(go) << "go";
    EXPECT_EQ(toucher.Wait(), 0) << "3: wrong bytes; 128 + 7: killed by SIGBUS";

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), kCutSectionSize);
    const auto* shared = static_cast<const char*>(seen.data());
    EXPECT_EQ(shared[0], 'b');
    EXPECT_EQ(shared[kCutSectionSize - 1], 'b');
    EXPECT_NE(ReadFile(errors).find("shared section " + path + " was cut short under process " +
                                    std::to_string(toucher.pid()) + ": its size is given back"),
              std::string::npos)
        << ReadFile(errors);
  }
}

// Every other SIGBUS still ends the process as it did: a fault on a
// mapping that is no section, and the signal sent by another process.
TEST_F(SharedSectionTest, OtherBusErrorsStillEndTheProcess) {
  auto toucher = Child::StartRole("touch_cut_plain_file", {home() + "/plain"});
  EXPECT_EQ(toucher.Wait(), 128 + SIGBUS);

  const std::string ready = home() + "/ready";
  auto waiter = Child::StartRole("wait_with_a_section", {ready});
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return access(ready.c_str(), F_OK) == 0; }));
  waiter.Kill(SIGBUS);
  EXPECT_EQ(waiter.Wait(), 128 + SIGBUS);
}

// A section cut short when the file system has no room left to give its
// pages back: the process goes on alone with zeroed memory in its place.
TEST_F(SharedSectionTest, ASectionCutShortOnAFullShmIsReplacedByPrivateZerosNotASignal) {
  const std::string stand_in = home() + "/shm";
  ASSERT_EQ(mkdir(stand_in.c_str(), 0700), 0);
  const std::string errors = home() + "/errors";
  std::string why;
  Child child = Child::StartRoleWithBindMount(stand_in, "/dev/shm", &why, "cut_section_on_a_full_shm", {errors});
  const int result = child.Wait();
  if (result == 125 || result == kNoTinyFileSystem) GTEST_SKIP() << "no file system of our own at /dev/shm " << why;
  EXPECT_EQ(result, 0) << "6: not zeroed; 128 + 7: killed by SIGBUS";
  EXPECT_NE(ReadFile(errors).find("pages cannot be had again: the process goes on with zeroed memory of its own"), std::string::npos) << ReadFile(errors);
}

TEST_F(SharedSectionTest, BadRequestsFailWithReasons) {
  auto small = SharedSection::CreateOrOpen("zykSIZE", 100);
  ASSERT_TRUE(small);
  EXPECT_EQ(SharedSection::CreateOrOpen("zykSIZE", 200).error(), EINVAL);
  EXPECT_TRUE(SharedSection::CreateOrOpen("zykSIZE", 50));  // a smaller view of it is fine
  EXPECT_EQ(SharedSection::OpenExisting("zykNONE", 100).error(), ENOENT);
  EXPECT_EQ(SharedSection::CreateOrOpen("", 100).error(), EINVAL);
  EXPECT_EQ(SharedSection::CreateOrOpen("zykZERO", 0).error(), EINVAL);
}

TEST_F(SharedSectionTest, NamesKeepTheirCaseAndKindsAreSeparate) {
  auto upper = SharedSection::CreateOrOpen("zykCase", 64);
  auto lower = SharedSection::CreateOrOpen("zykcase", 64);
  auto other_kind = SharedSection::CreateOrOpen("zykCase", 64, nullptr, "mutex");
  EXPECT_TRUE(upper.created());
  EXPECT_TRUE(lower.created());
  EXPECT_TRUE(other_kind.created());
}

TEST_F(SharedSectionTest, BackingFilesAreOwnerOnly) {
  auto section = SharedSection::CreateOrOpen("zyk/ODD\\name", 64);
  ASSERT_TRUE(section);
  struct stat st;
  ASSERT_EQ(fstat(section.fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SharedSectionTest, AnonymousSectionTravelsToAnotherProcessByDescriptor) {
  auto section = SharedSection::CreateAnonymous(kSize);
  ASSERT_TRUE(section) << section.error();
  yk::os::ProcessId child;
  yk::os::ProcessStart start;
  start.program = yk::os::ProgramPath();
  start.arguments = {start.program, "--yk-child=write_passed_section", std::to_string(section.fd())};
  start.pass_fds = {section.fd()};
  ASSERT_EQ(yk::os::StartProcess(start, &child), 0);
  EXPECT_EQ(yk::os::WaitForProcess(child, 30000), yk::os::ProcessWait::Ended);
  EXPECT_STREQ(static_cast<char*>(section.data()), "hello");
}

TEST_F(SharedSectionTest, ReceivedMemoryMustBeSealedAgainstShrinking) {
  int unsealed = memfd_create("plain", MFD_CLOEXEC);
  ASSERT_GE(unsealed, 0);
  ASSERT_EQ(ftruncate(unsealed, kSize), 0);
  EXPECT_EQ(SharedSection::FromDescriptor(unsealed, kSize).error(), EINVAL);

  auto sealed = SharedSection::CreateAnonymous(kSize);
  EXPECT_EQ(SharedSection::FromDescriptor(dup(sealed.fd()), kSize * 2).error(), EINVAL);
  EXPECT_EQ(ftruncate(sealed.fd(), 1), -1);  // the seal holds
}

}  // namespace
