// Without an active connection the command and command-server pages offer
// nothing to run: their controls are disabled and a start request from the
// sheet does nothing.
#include <gtest/gtest.h>

#include "gui/panel/pages/page_cmdserver.h"
#include "gui/panel/pages/page_command.h"
#include "gui/panel/pages/tests/pages_test_support.h"
#include "lib/os/registry.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;
using ui::testing::kAnyPropertySheet;

class NoConnectionTest : public PagesTest {};

TEST_F(NoConnectionTest, ThePagesOfferNothingToRun) {
  // A flag left by a program that ended while serving describes nothing.
  ASSERT_EQ(os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite).SetDword("CmdServerActive", 1),
            os::RegStatus::Ok);
  MakeMain();
  CPagYKSC command(*main_);
  CPagCmdSrv server(*main_);
  EXPECT_EQ(os::RegistryKey::Open(os::kProductKey).QueryDword("CmdServerActive"), 0u);
  ui::PropertySheet sheet("Pages");
  sheet.AddPage(&command);
  sheet.AddPage(&server);
  WhenModal(kAnyPropertySheet, [&](Driver& d) {
    for (uint32_t id : {631u, 632u, 639u, 888u, 673u, 885u, 886u}) EXPECT_FALSE(d.IsEnabled(id)) << id;
    ASSERT_TRUE(d.ClickPage(1));
    for (uint32_t id : {730u, 729u, 726u}) EXPECT_FALSE(d.IsEnabled(id)) << id;
    server.Activate(true);
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(server.GetTabIconIndex(), -1);
    EXPECT_TRUE(TreeLines(server, 726).empty());
    d.Ok();
  });
  sheet.DoModal();
  EXPECT_EQ(os::RegistryKey::Open(os::kProductKey).QueryDword("CmdServerActive"), 0u);
}

}  // namespace
}  // namespace yk::panel::testing
