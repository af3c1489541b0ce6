#include "lib/os/data_protection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/os/installation.h"
#include "testing/yk_testing.h"

namespace {

using yk::os::ProtectData;
using yk::os::UnprotectData;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Seals argv[1] and writes the box to the file argv[2].
YK_CHILD_ROLE(seal) {
  const auto box = ProtectData(argv[1]);
  if (!box) return 2;
  std::ofstream(argv[2], std::ios::binary) << *box;
  return 0;
}

class DataProtectionTest : public yk::testing::InstallationTest {
 protected:
  std::string KeyPath() const { return home() + "/" + std::string(yk::os::kProtectionKeyFile); }

  // Runs `body` with YKHOME pointing at another installation inside home().
  template <typename Body>
  void InOtherInstallation(Body body) {
    const std::string other = home() + "/other";
    setenv("YKHOME", other.c_str(), 1);
    yk::os::ReloadInstallation();
    body();
    setenv("YKHOME", home().c_str(), 1);
    yk::os::ReloadInstallation();
  }
};

TEST_F(DataProtectionTest, ABoxHidesItsContentsAndOpensOnlyUnchanged) {
  const std::string secret = "PASSWORD1234";
  const auto box = ProtectData(secret);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->size(), secret.size() + yk::os::kProtectionOverhead);
  EXPECT_EQ(box->find("PASSWORD"), std::string::npos);
  EXPECT_EQ(UnprotectData(*box), secret);
  // A fresh nonce each time: the same secret never gives the same box.
  EXPECT_NE(ProtectData(secret), box);
  EXPECT_EQ(UnprotectData(*ProtectData("")), "");

  for (size_t at : {size_t{0}, size_t{30}, box->size() - 1}) {
    std::string changed = *box;
    changed[at] ^= 1;
    EXPECT_EQ(UnprotectData(changed), std::nullopt) << "byte " << at;
  }
  EXPECT_EQ(UnprotectData(secret), std::nullopt);
  EXPECT_EQ(UnprotectData(box->substr(0, box->size() - 1)), std::nullopt);
}

TEST_F(DataProtectionTest, TheKeyFileIsPrivateAndItsInstallationsAlone) {
  const auto box = ProtectData("secret");
  ASSERT_TRUE(box);
  struct stat st;
  ASSERT_EQ(lstat(KeyPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  const std::string key = ReadFile(KeyPath());

  InOtherInstallation([&] {
    EXPECT_EQ(UnprotectData(*box), std::nullopt);
    EXPECT_TRUE(ProtectData("secret"));
  });
  EXPECT_NE(ReadFile(home() + "/other/" + std::string(yk::os::kProtectionKeyFile)), key);
  EXPECT_EQ(UnprotectData(*box), "secret");
}

TEST_F(DataProtectionTest, AKeyFileOthersCouldReadOrReplaceIsNotUsed) {
  ASSERT_TRUE(ProtectData("x"));
  ASSERT_EQ(chmod(KeyPath().c_str(), 0644), 0);
  EXPECT_EQ(ProtectData("x"), std::nullopt);
  ASSERT_EQ(chmod(KeyPath().c_str(), 0600), 0);
  EXPECT_TRUE(ProtectData("x"));

  // A link in its place is neither followed nor replaced.
  const std::string elsewhere = home() + "/elsewhere.key";
  std::filesystem::rename(KeyPath(), elsewhere);
  ASSERT_EQ(symlink(elsewhere.c_str(), KeyPath().c_str()), 0);
  EXPECT_EQ(ProtectData("x"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(KeyPath()));

  // A key of another size (a cut file) is refused, not extended.
  EXPECT_EQ(yk::os::InstallationKey("short.key", 8)->size(), 8u);
  EXPECT_EQ(yk::os::InstallationKey("short.key", 16), std::nullopt);
  for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_EQ(yk::os::InstallationKey(bad, 8), std::nullopt) << bad;
}

// A FIFO where a key file is read, or where a new key is first written, is
// refused at once: an open that waited for the FIFO's other end would hang
// every program that needs the key.
TEST_F(DataProtectionTest, AFifoInAKeyFilesPlaceIsRefusedWithoutWaiting) {
  const std::string made_temporary = home() + "/made.key." + std::to_string(getpid()) + ".new";
  const struct {
    std::string name;
    std::string fifo;
  } cases[] = {
      {"read.key", home() + "/read.key"},
      {"made.key", made_temporary},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(mkfifo(c.fifo.c_str(), 0600), 0) << c.fifo;
    auto key = std::async(std::launch::async, [&] {
      return yk::os::InstallationKey(c.name, 4, [] { return std::string("abcd"); });
    });
    const bool done = yk::testing::WaitUntil(
        [&] { return key.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(60));
    // When the open waits, its other end is given (and kept until it is
    // done), so that the test can end.
    std::vector<int> ends;
    if (!done) {
      for (int mode : {O_RDONLY, O_WRONLY}) ends.push_back(open(c.fifo.c_str(), mode | O_NONBLOCK));
    }
    EXPECT_TRUE(done) << c.name << ": the open waited on the FIFO";
    EXPECT_EQ(key.get(), std::nullopt) << c.name;
    for (int fd : ends) {
      if (fd >= 0) close(fd);
    }
    unlink(c.fifo.c_str());
  }
  EXPECT_FALSE(std::filesystem::exists(home() + "/made.key"));
}

TEST_F(DataProtectionTest, AKeyWithRulesOfItsOwnIsMadeFromItsMakerOrNotAtAll) {
  using yk::os::InstallationKey;
  const std::string path = home() + "/rules.key";
  EXPECT_EQ(InstallationKey("rules.key", 4, nullptr), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(InstallationKey("rules.key", 4, [] { return std::string("toolong"); }), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(InstallationKey("rules.key", 4, [] { return std::string("abcd"); }), "abcd");
  EXPECT_EQ(InstallationKey("rules.key", 4, [] { return std::string("wxyz"); }), "abcd");
  EXPECT_EQ(InstallationKey("rules.key", 4, nullptr), "abcd");
  EXPECT_EQ(ReadFile(path), "abcd");
}

TEST_F(DataProtectionTest, AKeyAnotherProcessLinksInJustAfterTheReadFoundNoneIsUsed) {
  // Another process links the key in between this one's read, which found
  // no file, and its look whether the file is there: the key is read then,
  // not taken for one that is there but unusable.
  static std::string path;
  path = home() + "/raced.key";
  yk::os::SetAfterKeyReadMissedForTests([] {
    std::ofstream(path, std::ios::binary) << "abcd";
    chmod(path.c_str(), 0600);
  });
  const auto key = yk::os::InstallationKey("raced.key", 4, nullptr);
  yk::os::SetAfterKeyReadMissedForTests(nullptr);
  EXPECT_EQ(key, "abcd");
}

TEST_F(DataProtectionTest, ProcessesMakingTheKeyAtOnceShareIt) {
  std::vector<yk::testing::Child> children;
  for (int i = 0; i < 4; ++i) {
    children.push_back(yk::testing::Child::StartRole(
        "seal", {"secret" + std::to_string(i), home() + "/box" + std::to_string(i)}));
  }
  for (auto& child : children) ASSERT_EQ(child.Wait(), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(UnprotectData(ReadFile(home() + "/box" + std::to_string(i))), "secret" + std::to_string(i));
  }
  // Only the key remains: no temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(home())) {
    EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
  }
}

}  // namespace
