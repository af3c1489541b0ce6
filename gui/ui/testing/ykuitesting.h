// Test support for graphical code (library `ykuitesting`): a fixture that
// runs the toolkit offscreen in a fresh installation, a driver that works a
// window's controls by id as a user would, and answerers and recorders for
// what would otherwise wait for a person (boxes, file dialogs, popup
// menus) or make a sound (beeps) or show help.
//
//   class NamePromptTest : public yk::ui::testing::UiTest {};
//   TEST_F(NamePromptTest, TypingDropsWhatANameCannotHold) {
//     UseResources("ZYKSETEW.DLL");
//     WhenModal(200, [](yk::ui::testing::Driver& d) {
//       d.Type(1008, "My QM!");
//       EXPECT_EQ(d.Text(1008), "MyQM");
//       d.Click(yk::ui::IDOK);
//     });
//     yk::ui::CDlgNamePrompt prompt;
//     EXPECT_EQ(prompt.DoModal(), yk::ui::IDOK);
//     EXPECT_EQ(beeps().size(), 2u);
//   }
//
// How it runs: the code under test calls DoModal (or a function that does)
// on the test's thread, which is the GUI thread. Each WhenModal action is
// queued for the next modal window with its template id and runs inside
// that window's modal loop once it is open (after OnInitDialog, shown or
// hidden); actions for one id run in the order given, one per opening. An
// action usually ends the window (Click(IDOK), Cancel(), ...). A modal
// window that stays open with no action left for it for the watchdog time
// (20 s) fails the test and is cancelled, so a fault never hangs a test.
// Actions queued but never run fail the test at its end.
//
// Driver input goes through real toolkit events (mouse clicks, key presses,
// clipboard paste, drops), so focus, disabled state, validators and
// default buttons behave as for a user: clicking a disabled or hidden
// control does nothing (and says so by returning false).
//
// Boxes: while the fixture runs, no box is shown; each is recorded
// (boxes()) and answered by the next queued AnswerBox result, else by its
// default button. File dialogs likewise (AnswerOpenFile, file_dialogs()),
// and popup menus (AnswerMenu, menus()). Beeps and help calls are
// recorded (beeps(), help_calls()); help still shows its box.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/dialog.h"
#include "gui/ui/property_sheet.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/shell.h"
#include "testing/yk_testing.h"

namespace yk::ui::testing {

// Works the controls of one open window.
class Driver {
 public:
  explicit Driver(Window& window) : window_(&window) {}
  Window& window() const { return *window_; }

  // --- State ---------------------------------------------------------------
  bool Exists(uint32_t id) const;
  bool IsEnabled(uint32_t id) const;
  bool IsVisible(uint32_t id) const;   // as shown on screen (its window shown or not)
  bool HasFocus(uint32_t id) const;
  std::string Text(uint32_t id) const;     // edit, static, button, combo's edit or selection
  int Check(uint32_t id) const;            // check box or radio: 0 or 1
  // Edit selection in characters.
  std::pair<int, int> Selection(uint32_t id) const;
  // Combo and list boxes: the item texts, the selected index (-1 none),
  // the selected indexes (multiple choice).
  std::vector<std::string> Items(uint32_t id) const;
  int CurSel(uint32_t id) const;
  std::vector<int> SelectedItems(uint32_t id) const;
  // Trees: each item as its path of texts joined by "/", in display order
  // (depth first); the selected item's path ("" none).
  std::vector<std::string> TreePaths(uint32_t id) const;
  std::string TreeSelection(uint32_t id) const;
  TreeItem FindTreeItem(uint32_t id, std::string_view path) const;  // 0 none
  // List views: rows of cells; the selected rows.
  std::vector<std::vector<std::string>> Rows(uint32_t id) const;
  int ProgressPos(uint32_t id) const;
  int TabIndex(uint32_t id) const;

  // --- Input, as a user -------------------------------------------------------
  // A left click in the middle of the control; false when it is disabled,
  // hidden or missing.
  bool Click(uint32_t id);
  bool DoubleClick(uint32_t id);
  // Gives `id` the focus and types `text` key by key (characters as key
  // presses; "\b" backspace, "\n" Enter, "\t" Tab).
  bool Type(uint32_t id, std::string_view text);
  // One key (resources::key code, or a letter) with modifiers to `id`
  // (0: to the window's focused control).
  bool Key(uint32_t id, uint16_t key, uint16_t modifiers = 0);
  // Selects all text of an edit or combo (as Ctrl+A) and deletes it.
  bool Clear(uint32_t id);
  // Puts `text` on the clipboard and pastes it into `id` (Ctrl+V).
  bool Paste(uint32_t id, std::string_view text);
  // Drops `text` (plain text) on `id`.
  bool Drop(uint32_t id, std::string_view text);
  // Combo or list: chooses item `index` as a click does (SelectionChanged).
  bool Choose(uint32_t id, int index);
  bool ChooseText(uint32_t id, std::string_view text);
  // Multiple-choice list: Ctrl+click on item `index`.
  bool ToggleItem(uint32_t id, int index);
  bool DoubleClickItem(uint32_t id, int index);
  // Trees by path ("Parent/Child"): click, double click, right click, expand.
  bool ClickTreeItem(uint32_t id, std::string_view path);
  bool DoubleClickTreeItem(uint32_t id, std::string_view path);
  bool RightClickTreeItem(uint32_t id, std::string_view path);
  bool ExpandTreeItem(uint32_t id, std::string_view path, bool expand = true);
  // List views by row.
  bool ClickRow(uint32_t id, int row);
  // Multiple-choice list views: Ctrl+click on row `row`.
  bool ToggleRow(uint32_t id, int row);
  bool DoubleClickRow(uint32_t id, int row);
  bool RightClickRow(uint32_t id, int row);
  bool ClickTab(uint32_t id, int index);
  // Moves the mouse pointer over character `index` of multi-line edit `id`
  // (at its left edge); false when it is hidden, missing or another kind.
  bool PointAtChar(uint32_t id, int index);
  // Spin: one step up (true) or down.
  bool Spin(uint32_t id, bool up);
  // Spin: the auto-repeat step of an arrow held for `held_ms` (the
  // control's accelerations apply).
  bool SpinHeld(uint32_t id, bool up, uint64_t held_ms);

  // --- The window ---------------------------------------------------------------
  bool Ok() { return Click(IDOK); }
  bool Cancel();        // Escape
  void Close();         // the close box (WM_CLOSE)
  void Help();          // F1
  // Runs OnTimer(timer_id) now; false when that timer is not running.
  bool FireTimer(uint32_t timer_id);
  // Property sheets: press a sheet button, click a page's tab.
  bool ClickPage(int index);
  int ActivePage() const;

  // --- Frames (FrameWindow) ----------------------------------------------------
  // Each state query runs the frame's update handlers first, as a menu
  // opening or the idle update does. Commands go by id.
  // Chooses the menu item of command `id`; false when the menu has no
  // such item or it is greyed.
  bool ChooseMenuItem(uint32_t id);
  bool IsMenuItemEnabled(uint32_t id) const;  // false when not in the menu
  bool IsMenuItemChecked(uint32_t id) const;
  // Clicks the toolbar button of command `id`; false when the toolbar has
  // none, it is greyed or the toolbar is hidden.
  bool ClickToolButton(uint32_t id);
  bool IsToolButtonEnabled(uint32_t id) const;  // false when not on the toolbar
  bool IsToolButtonChecked(uint32_t id) const;
  // Whether the button shows in the toolbar as it is now (not pushed into
  // the toolbar's overflow menu, not hidden), and draws a picture.
  bool IsToolButtonShown(uint32_t id) const;
  bool HasToolButtonPicture(uint32_t id) const;
  std::string ToolTip(uint32_t id) const;
  // The toolbar's command ids in order, 0 for a separator.
  std::vector<uint32_t> ToolButtons() const;
  // Moves the pointer onto the button (its prompt shows in the message pane).
  bool HoverToolButton(uint32_t id);
  // A status pane's text (0: the message pane), after the update.
  std::string PaneText(uint32_t pane) const;
  // Where a status pane (not the message pane) lies in the status bar, in
  // pixels, with the width its text (as it stands, no update) needs as
  // drawn and the bar's width; all 0 when the frame has no such pane.
  struct PaneSpace {
    int left = 0, width = 0;  // the pane's frame
    int room = 0;             // the width its text has inside the frame
    int text = 0;             // the width its text takes
    int bar = 0;              // the status bar's width
    std::string shown;        // its text as shown (cut when it does not fit)
  };
  PaneSpace PaneSpaceOf(uint32_t pane) const;
  // Whether a combo box's field is as wide as `text` drawn in its font, or
  // a label wraps its text and is tall enough for all of its lines: the
  // text is then shown whole, not cut at the control's edge.
  bool ShowsWhole(uint32_t id, std::string_view text) const;

 private:
  Window* window_;
};

// Template id that WhenModal uses for property sheets.
inline constexpr uint32_t kAnyPropertySheet = 0;

struct FileDialogRecord {
  OpenFileRequest request;
  std::optional<std::string> answer;
};

struct MenuRecord {
  uint32_t menu_id = 0;
  int submenu = 0;
  uint32_t answer = 0;
};

struct HelpRecord {
  std::string file;
  uint32_t context = 0;
};

// The fixture: a fresh installation (InstallationTest), the toolkit
// offscreen (QT_QPA_PLATFORM=offscreen unless set), one Application for the
// test program, the shell hooks installed, and the watchdog.
class UiTest : public yk::testing::InstallationTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  Application& app();
  // Loads a resource library by name and makes it the Application's; the
  // test fails (and this returns null) when it does not load.
  const ResourceLibrary* UseResources(std::string_view name = "ZYKSETEW.DLL");

  // Queues `action` for the next modal opening of template `template_id`
  // (kAnyPropertySheet for a property sheet).
  void WhenModal(uint32_t template_id, std::function<void(Driver&)> action);
  // Actions queued and not yet run.
  size_t PendingModalActions() const;

  // Answers: each queued one answers the next box / file dialog / menu.
  void AnswerBox(int result);
  void AnswerOpenFile(std::optional<std::string> path);
  void AnswerMenu(uint32_t command);

  const std::vector<BoxRequest>& boxes() const;
  const std::vector<FileDialogRecord>& file_dialogs() const;
  const std::vector<MenuRecord>& menus() const;
  const std::vector<BeepKind>& beeps() const;
  const std::vector<HelpRecord>& help_calls() const;
  void ClearRecords();

  // Runs the toolkit's events for `ms` milliseconds, or until `done` says
  // so (checked between events, at most `ms`). True when `done` held.
  bool ProcessEvents(int ms, std::function<bool()> done = {});

 private:
  struct Records;
  std::shared_ptr<Records> records_;
};

}  // namespace yk::ui::testing
