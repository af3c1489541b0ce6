// A held file: what askers are told while another process holds it, and
// after that process has ended, however it ended.
#include "lib/os/held_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "lib/os/thread.h"
#include "testing/yk_testing.h"

namespace yk::os {
namespace {

YK_CHILD_ROLE(hold_file) {
  UniqueDescriptor held;
  if (HoldFile(argv[1], argv[2], &held) != 0) return 1;
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

class HeldFileTest : public yk::testing::InstallationTest {
 protected:
  std::string Path() const { return home() + "/claim"; }
};

TEST_F(HeldFileTest, AskersSeeTheHoldAndItsTextUntilTheHolderEnds) {
  EXPECT_EQ(HeldFileText(Path()), std::nullopt);
  auto child = yk::testing::Child::StartRole("hold_file", {Path(), "first holder"});
  // The text follows the hold: an asker between the two reads none yet.
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return HeldFileText(Path()) == "first holder"; },
                                     std::chrono::seconds(30)))
      << HeldFileText(Path()).value_or("(not held)");
  // A second holder waits for the first, then gives up.
  UniqueDescriptor second;
  EXPECT_EQ(HoldFile(Path(), "second", &second), EBUSY);
  EXPECT_FALSE(second.valid());
  EXPECT_EQ(HeldFileText(Path()), "first holder");

  child.Kill();
  child.Wait();
  ASSERT_TRUE(yk::testing::WaitUntil([&] { return !HeldFileText(Path()).has_value(); }, std::chrono::seconds(30)));
  ASSERT_EQ(HoldFile(Path(), "second", &second), 0);
  EXPECT_EQ(HeldFileText(Path()), "second");
  ReleaseFile(&second);
  EXPECT_EQ(HeldFileText(Path()), std::nullopt);
}

TEST_F(HeldFileTest, ALinkInThePlaceOfTheFileIsNotFollowed) {
  const std::string target = home() + "/elsewhere";
  std::filesystem::create_symlink(target, Path());
  UniqueDescriptor held;
  EXPECT_NE(HoldFile(Path(), "text", &held), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
  // Whoever asks cannot tell, and is told it is held.
  EXPECT_EQ(HeldFileText(Path()), "");
}

}  // namespace
}  // namespace yk::os
