// The name of a user id: the database's name for an id that has one, the
// id in decimal for one that has none.
#include "lib/os/user.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

namespace yk::os {
namespace {

TEST(UserTest, NamedIdsGiveTheDatabaseName) {
  // The superuser has an entry on every system the product runs on.
  const UserName root = UserNameOf(0);
  EXPECT_TRUE(root.known);
  EXPECT_EQ(root.text, "root");

  // The test's own user, when the database names it.
  const uid_t self = geteuid();
  if (const passwd* entry = getpwuid(self)) {
    const UserName own = UserNameOf(static_cast<uint32_t>(self));
    EXPECT_TRUE(own.known);
    EXPECT_EQ(own.text, entry->pw_name);
  }
}

TEST(UserTest, AnIdWithoutAnEntryGivesItsNumber) {
  // Far above any id a system hands out; the check keeps the test honest on
  // a system that has one anyway.
  constexpr uint32_t kUnused = 3999999999u;
  ASSERT_EQ(getpwuid(static_cast<uid_t>(kUnused)), nullptr);
  const UserName unnamed = UserNameOf(kUnused);
  EXPECT_FALSE(unnamed.known);
  EXPECT_EQ(unnamed.text, "3999999999");
}

}  // namespace
}  // namespace yk::os
