// The English library holds every id the applet and the configuration
// library name.
#include <algorithm>
#include <string>

#include "gui/desktop/definition_check.h"
#include "gui/desktop/icon_tray.h"
#include "gui/desktop/tests/tray_test_support.h"
#include "gui/desktop/tray_app.h"
#include "gui/ui/menu.h"
#include "gui/ui/resource_library.h"
#include "testing/string_ids.h"

namespace yk::tray::testing {
namespace {

class TrayLibraryTest : public TrayTest {};

TEST_F(TrayLibraryTest, EveryIdTheAppletNamesIsThere) {
  auto library = ui::ResourceLibrary::Load("ZYKTBREW.DLL");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->language(), "E");
  for (uint32_t id : {101u, 300u, 301u, 3010u, 302u, 304u, 305u, 401u, 402u, 407u, 408u, 411u, 32000u, 413u})
    EXPECT_TRUE(library->HasText(id)) << "string " << id;
  for (uint32_t id = 1000; id <= 1003; ++id) EXPECT_NE(library->FindIcon(id), nullptr) << "icon " << id;
  for (uint32_t id : {kFrameTemplate, kAboutTemplate, 200u, 103u})
    EXPECT_NE(library->FindTemplate(id), nullptr) << "template " << id;

  // The frame carries the icon and its tip, and its caption is the title a
  // second applet looks for.
  const resources::Template* frame = library->FindTemplate(kFrameTemplate);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(std::string(frame->caption), library->Text(kTitleText));
  auto has_control = [&](uint32_t id, resources::ControlKind kind) {
    return std::any_of(frame->controls, frame->controls + frame->control_count,
                       [&](const resources::Control& c) { return c.id == id && c.kind == kind; });
  };
  EXPECT_TRUE(has_control(kFrameIconControl, resources::ControlKind::Static));
  EXPECT_TRUE(has_control(kFrameTipControl, resources::ControlKind::Static));

  auto plain = [&](uint32_t id) {
    std::string text = library->Text(id);
    std::erase(text, '&');
    return text;
  };
  for (int popup : {kOneConnectionPopup, kSeveralConnectionsPopup}) {
    ui::PopupMenu menu(kTrayMenuId, popup);
    ASSERT_TRUE(menu.IsValid()) << popup;
    EXPECT_EQ(menu.ItemText(kCommandOpen), plain(300));
    EXPECT_EQ(menu.ItemText(kCommandStart), plain(popup == kOneConnectionPopup ? 301 : 3010));
    EXPECT_EQ(menu.ItemText(kCommandStop), plain(302));
    EXPECT_EQ(menu.ItemText(kCommandRun), plain(304));
    EXPECT_EQ(menu.ItemText(kCommandAbout), plain(305));
  }
}

// Every string the applet's code (with the gui/ui layer and the
// configuration library it hands its library to) loads has its text, and
// each text takes the inserts the code gives it.
TEST_F(TrayLibraryTest, EveryStringTheAppletLoadsIsThere) {
  auto library = ui::ResourceLibrary::Load("ZYKTBREW.DLL");
  ASSERT_NE(library, nullptr);
  using yk::testing::InsertUse;
  std::vector<yk::testing::Loader> loaders = yk::testing::UiLoaders();
  loaders.insert(loaders.end(), {{"Text", 0, InsertUse::kPlain, -1, ""},
                                 {"StartPanel", 1, InsertUse::kPlain, -1, ""}});
  std::vector<yk::testing::LoadedId> ids =
      yk::testing::ScanLoadedStringIds({"gui/desktop", "gui/ui", "lib/config"}, loaders);
  for (uint32_t id : {kTitleText, kNoConnectionText, kPanelNotStartedText, kYkdChangedText, 32001u, 9000u})
    EXPECT_TRUE(std::any_of(ids.begin(), ids.end(), [id](const auto& loaded) { return loaded.id == id; })) << id;
  // The definition-file check's messages, prepared before they are shown.
  ids.insert(ids.end(), {{kYkdUndoneText, 0, "definition check"},
                         {kYkdCannotOpenText, 0, "definition check"},
                         {kYkdNotDueText, 0, "definition check"},
                         {kYkdAppliedText, 1, "definition check: the file"},
                         {32000, 0, "the caption of every box"}});
  for (const std::string& fault : yk::testing::MissingOrMisformatted(ids, *library)) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace yk::tray::testing
