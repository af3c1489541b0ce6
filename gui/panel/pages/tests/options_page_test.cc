// The options page: what its controls show for the stored values, what
// Apply stores (registry and model), the taskbar applet told of the status
// icon, unapplied changes dropped by ResetPage, and an Apply whose writes
// fail leaving everything as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "gui/panel/model/settings.h"
#include "gui/panel/pages/page_options.h"
#include "gui/panel/pages/tests/pages_test_support.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/config/tests/config_test_support.h"
#include "lib/os/message_loop.h"
#include "lib/os/registry.h"
#include "lib/os/window.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;
using ui::testing::kAnyPropertySheet;

constexpr uint32_t kShowConnection = 577;
constexpr uint32_t kShowStatusIcon = 576;
constexpr uint32_t kShowSmallIcons = 644;
constexpr uint32_t kStartSrvTrace = 626;
constexpr uint32_t kRefresh = 720;
constexpr uint32_t kRate = 663;

// A taskbar applet's window: records each "WM_ZYK_YKWIN_TASKBAR" as
// "wParam lParam" lines in the file argv[1].
YK_CHILD_ROLE(tray) {
  if (argc < 2 || ipc::OpenCommBuffer() == nullptr) return 2;
  const std::string record = argv[1];
  const uint32_t taskbar = os::RegisterWindowMessage("WM_ZYK_YKWIN_TASKBAR");
  os::RegisterWindowClass("YkTestTray", [&](os::WindowHandle window, uint32_t message, uint32_t w, int32_t l) {
    if (message == taskbar) {
      std::ofstream(record, std::ios::app) << w << " " << l << "\n";
      return 0;
    }
    return os::DefaultWindowProcedure(window, message, w, l);
  });
  const os::WindowHandle window = os::CreateWindow("YkTestTray", "tray");
  if (window == 0) return 3;
  pCommBuffer->TrayWindow = window;
  return os::RunMessageLoop();
}

class OptionsPageTest : public PagesTest {
 protected:
  static void Store(const std::string& name, uint32_t value) {
    ASSERT_EQ(os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite).SetDword(name, value), os::RegStatus::Ok);
  }
  static std::optional<uint32_t> Stored(const std::string& name) {
    return os::RegistryKey::Open(os::kProductKey).QueryDword(name);
  }
  static void SetCreateDate() {
    ASSERT_EQ(os::RegistryKey::Open(os::kProductKey, os::RegAccess::ReadWrite)
                  .SetBinary("CreateYKDDate", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)),
              os::RegStatus::Ok);
  }
  // A main dialog from the registry as it stands and a sheet with the page;
  // `action` inside it, then Cancel.
  void RunSheet(const std::function<void(Driver&, CPagOpt&)>& action) {
    MakeMain();
    CPagOpt page(*main_);
    ui::PropertySheet sheet("Options");
    sheet.AddPage(&page);
    WhenModal(kAnyPropertySheet, [&](Driver& d) {
      action(d, page);
      d.Cancel();
    });
    sheet.DoModal();
  }
};

// The controls show the stored values; a page the user has not changed
// has nothing to apply, and a change writes only itself: the other values
// keep what was stored, even where a box is disabled or a rate is none of
// the choices.
TEST_F(OptionsPageTest, TheControlsShowTheStoredValuesAndApplyWritesOnlyWhatChanged) {
  config::testing::RegisterConnection("C1", "");
  const struct {
    const char* what;
    uint32_t rate;
    bool create_date;
    bool second_connection;
    std::function<void(Driver&)> check;
    std::map<std::string, uint32_t> kept;
  } rows[] = {
      {"one connection", 30000, false, false,
       [](Driver& d) {
         EXPECT_FALSE(d.IsEnabled(kShowConnection));
         EXPECT_EQ(d.Check(kShowConnection), 0);
       },
       {{"ShowConnection", 1}, {"RefreshRate", 30000}}},
      // Before the applet has ever run: greyed and unchecked, as there is
      // no icon yet, and the stored value stays as it is.
      {"no CreateYKDDate", 30000, false, false,
       [](Driver& d) {
         EXPECT_FALSE(d.IsEnabled(kShowStatusIcon));
         EXPECT_EQ(d.Check(kShowStatusIcon), 0);
       },
       {{"ShowStatusIcon", 1}}},
      {"rate 45000", 45000, true, false,
       [](Driver& d) {
         EXPECT_EQ(d.CurSel(kRate), 3);
         EXPECT_EQ(d.Check(kRefresh), 1);
         EXPECT_TRUE(d.IsEnabled(kRate));
         EXPECT_TRUE(d.IsEnabled(kShowStatusIcon));
         EXPECT_EQ(d.Check(kShowStatusIcon), 1);
       },
       {{"RefreshRate", 45000}, {"ShowStatusIcon", 1}}},
      {"rate 0", 0, true, false,
       [](Driver& d) {
         EXPECT_EQ(d.Check(kRefresh), 0);
         EXPECT_FALSE(d.IsEnabled(kRate));
       },
       {{"RefreshRate", 0}}},
      {"rate 5000, two connections", 5000, true, true,
       [](Driver& d) {
         EXPECT_EQ(d.CurSel(kRate), 0);
         EXPECT_EQ(d.Check(kRefresh), 1);
         EXPECT_TRUE(d.IsEnabled(kShowConnection));
         EXPECT_EQ(d.Check(kShowConnection), 1);
       },
       {{"RefreshRate", 5000}, {"ShowConnection", 1}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Store("RefreshRate", row.rate);
    if (row.create_date) SetCreateDate();
    if (row.second_connection) config::testing::RegisterConnection("C2", "");
    Store("ShowConnection", 1);
    Store("ShowStatusIcon", 1);
    Store("ShowSmallIcons", 1);
    RunSheet([&](Driver& d, CPagOpt& page) {
      row.check(d);
      EXPECT_FALSE(page.IsModified());
      EXPECT_FALSE(d.IsEnabled(ui::ID_APPLY_NOW));
      ASSERT_TRUE(d.Click(kShowSmallIcons));
      ASSERT_TRUE(d.Click(ui::ID_APPLY_NOW));
      EXPECT_EQ(Stored("ShowSmallIcons"), 0u);
      for (const auto& [name, value] : row.kept) EXPECT_EQ(Stored(name), value) << name;
      EXPECT_EQ(static_cast<uint32_t>(main_->model->GetRefreshRate()), row.rate);
      EXPECT_EQ(std::count(main_->calls.begin(), main_->calls.end(), "ApplyNewRefreshRate"), 0);
    });
  }
}

TEST_F(OptionsPageTest, ApplyStoresTheFiveValuesAndResetDropsWhatWasNotApplied) {
  SetCreateDate();
  Store("RefreshRate", 5000);
  Store("ShowSmallIcons", 0);
  Store("StartSrvTrace", 0);
  Store("ShowStatusIcon", 0);
  RunSheet([&](Driver& d, CPagOpt& page) {
    ASSERT_TRUE(d.Click(kShowSmallIcons));
    ASSERT_TRUE(d.Click(kStartSrvTrace));
    ASSERT_TRUE(d.Click(kShowStatusIcon));
    ASSERT_TRUE(d.Choose(kRate, 2));
    ASSERT_TRUE(d.Click(ui::ID_APPLY_NOW));
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(Stored("ShowSmallIcons"), 1u);
    EXPECT_EQ(Stored("StartSrvTrace"), 1u);
    EXPECT_EQ(Stored("ShowStatusIcon"), 1u);
    EXPECT_EQ(Stored("ShowConnection"), std::nullopt);  // disabled, never changed
    EXPECT_EQ(Stored("RefreshRate"), 60000u);
    EXPECT_NE(std::find(main_->calls.begin(), main_->calls.end(), "SetNewIconsSize 1 0"), main_->calls.end());

    // Unapplied changes go with ResetPage.
    ASSERT_TRUE(d.Click(kShowSmallIcons));
    ASSERT_TRUE(d.Click(kRefresh));
    EXPECT_TRUE(page.IsModified());
    page.ResetPage();
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(d.Check(kShowSmallIcons), 1);
    EXPECT_EQ(d.Check(kRefresh), 1);
    EXPECT_EQ(d.CurSel(kRate), 2);
    EXPECT_EQ(page.RefreshRate(), 60000);
  });
  // A main dialog built from the registry shows what was applied.
  RunSheet([&](Driver& d, CPagOpt&) {
    EXPECT_EQ(main_->GetImageList(), &main_->small_images);
    EXPECT_EQ(main_->model->GetRefreshRate(), 60000);
    EXPECT_EQ(d.Check(kShowSmallIcons), 1);
    EXPECT_EQ(d.Check(kStartSrvTrace), 1);
    EXPECT_EQ(d.Check(kShowStatusIcon), 1);
    EXPECT_EQ(d.CurSel(kRate), 2);
  });
}

TEST_F(OptionsPageTest, AnApplyThatCannotWriteChangesNothing) {
  Store("ShowSmallIcons", 0);
  RunSheet([&](Driver& d, CPagOpt& page) {
    ASSERT_TRUE(d.Click(kShowSmallIcons));
    ASSERT_EQ(os::RegistryKey::DeleteKey(os::kProductKey), os::RegStatus::Ok);
    main_->calls.clear();
    ASSERT_TRUE(d.Click(ui::ID_APPLY_NOW));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].string_id, CPagOpt::kApplyFailedText);
    EXPECT_FALSE(boxes()[0].text.empty());
    EXPECT_TRUE(page.IsModified());
    EXPECT_EQ(main_->model->GetShowSmallIcons(), 0);
    EXPECT_TRUE(main_->calls.empty());
  });
}

TEST_F(OptionsPageTest, TheTaskbarAppletHearsOfTheStatusIcon) {
  SetCreateDate();
  Store("ShowStatusIcon", 1);
  const std::string record = home() + "/tray.record";
  yk::testing::Child tray = yk::testing::Child::StartRole("tray", {record});
  CommBuffer* comm = ipc::OpenCommBuffer();
  ASSERT_NE(comm, nullptr);
  ASSERT_TRUE(ProcessEvents(30000, [&] { return comm->TrayWindow != 0; }));
  const auto lines = [&] {
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  RunSheet([&](Driver& d, CPagOpt&) {
    ASSERT_TRUE(d.Click(kShowStatusIcon));
    ASSERT_TRUE(d.Click(ui::ID_APPLY_NOW));
    EXPECT_EQ(lines(), "2 -1\n");
    ASSERT_TRUE(d.Click(kShowStatusIcon));
    ASSERT_TRUE(d.Click(ui::ID_APPLY_NOW));
    EXPECT_EQ(lines(), "2 -1\n0 -1\n");
    // No change of the icon: nothing sent.
    ASSERT_TRUE(d.Click(kShowSmallIcons));
    ASSERT_TRUE(d.Click(ui::ID_APPLY_NOW));
    EXPECT_EQ(lines(), "2 -1\n0 -1\n");
    // No applet: nothing sent.
    comm->TrayWindow = 0;
    ASSERT_TRUE(d.Click(kShowStatusIcon));
    ASSERT_TRUE(d.Click(ui::ID_APPLY_NOW));
    EXPECT_EQ(Stored("ShowStatusIcon"), 0u);
    EXPECT_EQ(lines(), "2 -1\n0 -1\n");
  });
}

}  // namespace
}  // namespace yk::panel::testing
