// Frames on the test library's frame resource 700: the menu, the toolbar
// and the accelerators send commands that the update handlers allow, the
// handlers' states show on menu items and buttons alike, status panes and
// prompts, menu items added while running, the placement reported, and
// the line list with many lines.
#include <gtest/gtest.h>

#include <QWidget>

#include <string>
#include <vector>

#include "gui/ui/frame.h"
#include "gui/ui/internal.h"
#include "gui/ui/testing/ykuitesting.h"

namespace yk::ui {
namespace {

using testing::Driver;
namespace key = resources::key;

constexpr uint32_t kMark = 710, kSwitch = 711, kKeepAll = 712, kEnd = 713;
constexpr uint32_t kLinesPane = 720, kNamePane = 721;
constexpr uint32_t kList = 1040;

class TestFrame : public FrameWindow {
 public:
  TestFrame() : FrameWindow(700) {}
  std::vector<uint32_t> commands;
  std::vector<std::string> events;  // moves, sizes, closes, list notifications
  bool mark_allowed = true;
  bool switched = false;
  int lines = 0;

 protected:
  bool OnCommand(uint32_t id, Notification code) override {
    if (code == Notification::Command && id != ID_VIEW_TOOLBAR && id != ID_VIEW_STATUS_BAR && id != ID_APP_EXIT) {
      commands.push_back(id);
      return true;
    }
    return FrameWindow::OnCommand(id, code);
  }
  bool OnNotify(uint32_t id, const NotifyInfo& info) override {
    if (info.code == NotifyCode::ListItemChanged) events.push_back("changed " + std::to_string(info.index));
    if (info.code == NotifyCode::ListRightClick) events.push_back("right " + std::to_string(info.index));
    return FrameWindow::OnNotify(id, info);
  }
  void OnUpdateCommand(CommandUi& ui) override {
    switch (ui.id()) {
      case kMark: ui.Enable(mark_allowed); break;
      case kSwitch: ui.SetCheck(switched); break;
      case kLinesPane: ui.SetText("Lines: " + std::to_string(lines)); break;
      default: FrameWindow::OnUpdateCommand(ui); break;
    }
  }
  void OnMove(int x, int y) override { events.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
  void OnSize(SizeKind kind, int width, int height) override {
    const char* name = kind == SizeKind::Maximized ? "maximized" : kind == SizeKind::Minimized ? "minimized" : "restored";
    events.push_back(std::string("size ") + name + " " + std::to_string(width) + "x" + std::to_string(height));
  }
  // The program would end; the test only closes the frame.
  void OnClose() override {
    events.push_back("close");
    DestroyWindow();
  }
};

class FrameTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    UseResources("YKUITESTEW.DLL");
  }
  bool Has(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
};

TEST_F(FrameTest, MenuToolbarAndKeysSendTheCommandsTheUpdateHandlersAllow) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create("Test frame", {40, 40, 600, 350}));
  frame.CreateLineList(kList);
  frame.Show(ShowState::Normal);
  ProcessEvents(100);
  Driver d(frame);
  EXPECT_EQ(frame.GetWindowText(), "Test frame");
  EXPECT_EQ(d.ToolButtons(), (std::vector<uint32_t>{ID_APP_EXIT, 0, kMark, kSwitch, 0, kEnd}));
  for (uint32_t id : {ID_APP_EXIT, kMark, kSwitch, kEnd}) {
    EXPECT_TRUE(d.IsToolButtonShown(id)) << id;
    EXPECT_TRUE(d.HasToolButtonPicture(id)) << id;
  }
  // Tool tips are the second half of the command's string.
  EXPECT_EQ(d.ToolTip(kMark), "Mark");
  EXPECT_EQ(d.ToolTip(kEnd), "End");

  // Menu, toolbar and keys each send their command.
  EXPECT_TRUE(d.ChooseMenuItem(kMark));
  EXPECT_TRUE(d.ClickToolButton(kMark));
  EXPECT_TRUE(d.ClickToolButton(kEnd));
  EXPECT_FALSE(d.ChooseMenuItem(kEnd));  // on the toolbar only
  EXPECT_TRUE(d.Key(0, 'M', key::kControl));
  EXPECT_TRUE(d.Key(0, key::kF3));
  EXPECT_TRUE(d.Key(0, key::kF4));
  EXPECT_EQ(frame.commands, (std::vector<uint32_t>{kMark, kMark, kEnd, kMark, kSwitch, kEnd}));

  // A greyed command: its item, its button and its key send nothing.
  frame.commands.clear();
  frame.mark_allowed = false;
  EXPECT_FALSE(d.IsMenuItemEnabled(kMark));
  EXPECT_FALSE(d.IsToolButtonEnabled(kMark));
  EXPECT_FALSE(d.ChooseMenuItem(kMark));
  EXPECT_FALSE(d.ClickToolButton(kMark));
  EXPECT_TRUE(d.Key(0, 'M', key::kControl));
  EXPECT_TRUE(frame.commands.empty());
  frame.mark_allowed = true;
  EXPECT_TRUE(d.IsToolButtonEnabled(kMark));

  // A check shows on the item and the button alike.
  EXPECT_FALSE(d.IsMenuItemChecked(kSwitch));
  frame.switched = true;
  EXPECT_TRUE(d.IsMenuItemChecked(kSwitch));
  EXPECT_TRUE(d.IsToolButtonChecked(kSwitch));
  // A click on a checked button does not uncheck what the handler says.
  EXPECT_TRUE(d.ClickToolButton(kSwitch));
  EXPECT_TRUE(d.IsToolButtonChecked(kSwitch));
}

TEST_F(FrameTest, PanesPromptsAndBars) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create("Test frame", {40, 40, 600, 350}));
  frame.SetIdleMessage(Application::LoadString(57345));
  frame.Show(ShowState::Normal);
  ProcessEvents(100);
  Driver d(frame);
  frame.lines = 3;
  EXPECT_EQ(d.PaneText(kLinesPane), "Lines: 3");
  EXPECT_EQ(d.PaneText(kNamePane), "");  // no handler: as it was
  frame.SetPaneText(kNamePane, "name");
  EXPECT_EQ(d.PaneText(kNamePane), "name");
  // The message pane: idle text, a button's prompt under the pointer.
  EXPECT_EQ(d.PaneText(kMessagePane), "Ready");
  EXPECT_TRUE(d.HoverToolButton(kMark));
  EXPECT_EQ(d.PaneText(kMessagePane), "Put a mark in the list");

  // The standard commands hide and show the bars and check their items.
  EXPECT_TRUE(d.IsMenuItemChecked(ID_VIEW_TOOLBAR));
  EXPECT_TRUE(d.ChooseMenuItem(ID_VIEW_TOOLBAR));
  EXPECT_FALSE(frame.IsControlBarVisible(ID_VIEW_TOOLBAR));
  EXPECT_FALSE(d.IsMenuItemChecked(ID_VIEW_TOOLBAR));
  EXPECT_FALSE(d.ClickToolButton(kMark));
  EXPECT_TRUE(d.ChooseMenuItem(ID_VIEW_TOOLBAR));
  EXPECT_TRUE(d.ClickToolButton(kMark));
  EXPECT_TRUE(d.ChooseMenuItem(ID_VIEW_STATUS_BAR));
  EXPECT_FALSE(frame.IsControlBarVisible(ID_VIEW_STATUS_BAR));
  EXPECT_FALSE(d.IsMenuItemChecked(ID_VIEW_STATUS_BAR));

  // Exit closes the frame as its close box does.
  EXPECT_TRUE(d.ClickToolButton(ID_APP_EXIT));
  EXPECT_FALSE(frame.IsOpen());
  EXPECT_EQ(frame.events.back(), "close");
}

TEST_F(FrameTest, MenuItemsAddedWhileRunning) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create("Test frame", {40, 40, 600, 350}));
  Driver d(frame);
  EXPECT_TRUE(frame.AppendMenuItem({2}, 730, "Trace &one"));
  EXPECT_TRUE(frame.AppendSubmenu({2, 0}, "Saved A&&B", {{740, "Open"}, {741, "Delete"}}, 740));
  EXPECT_FALSE(frame.AppendMenuItem({2, 1}, 731, "no popup there"));
  EXPECT_FALSE(frame.AppendMenuItem({7}, 731, "no popup there"));
  EXPECT_EQ(frame.MenuItemTexts({2}), (std::vector<std::string>{"Kept", "", "Trace one"}));
  EXPECT_EQ(frame.MenuItemTexts({2, 0}), (std::vector<std::string>{"Keep all", "", "Saved A&B"}));
  EXPECT_EQ(frame.MenuItemTexts({0}), (std::vector<std::string>{"Mark", "", "Exit"}));
  EXPECT_TRUE(d.ChooseMenuItem(730));
  EXPECT_TRUE(d.ChooseMenuItem(741));
  EXPECT_TRUE(d.ChooseMenuItem(kKeepAll));
  EXPECT_EQ(frame.commands, (std::vector<uint32_t>{730, 741, kKeepAll}));

  EXPECT_TRUE(frame.RemoveMenuItem(741, true));
  EXPECT_TRUE(frame.RemoveMenuItem(730));
  EXPECT_FALSE(frame.RemoveMenuItem(730));
  EXPECT_FALSE(d.ChooseMenuItem(740));
  EXPECT_EQ(frame.MenuItemTexts({2}), (std::vector<std::string>{"Kept", ""}));
  EXPECT_EQ(frame.MenuItemTexts({2, 0}), (std::vector<std::string>{"Keep all", ""}));
}

TEST_F(FrameTest, MovesSizesAndStatesAreReportedOnceShown) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create("Test frame", {30, 50, 500, 300}));
  frame.SetPlacement({60, 70, 0, 0});
  ProcessEvents(50);
  EXPECT_TRUE(frame.events.empty());  // not shown yet
  frame.Show(ShowState::Normal);
  ProcessEvents(100);
  frame.events.clear();
  frame.SetPlacement({80, 90, 0, 0});
  EXPECT_TRUE(ProcessEvents(2000, [&] { return Has(frame.events, "move 80,90"); })) << ::testing::PrintToString(frame.events);
  frame.SetPlacement({80, 90, 640, 380});
  EXPECT_TRUE(ProcessEvents(2000, [&] { return Has(frame.events, "size restored 640x380"); }));
  frame.Show(ShowState::Maximized);
  EXPECT_TRUE(ProcessEvents(2000, [&] { return frame.GetShowState() == ShowState::Maximized; }));
  ProcessEvents(100);
  EXPECT_EQ(frame.events.back().rfind("size maximized", 0), 0u) << frame.events.back();
  frame.Show(ShowState::Normal);
  EXPECT_TRUE(ProcessEvents(2000, [&] { return frame.GetShowState() == ShowState::Normal; }));
  EXPECT_TRUE(ProcessEvents(2000, [&] { return frame.events.back().rfind("size restored", 0) == 0; }));
  // The close box asks the frame.
  Driver(frame).Close();
  EXPECT_EQ(frame.events.back(), "close");
  EXPECT_FALSE(frame.IsOpen());
}

TEST_F(FrameTest, TheLineListHoldsManyLinesWithoutAWidgetEach) {
  constexpr size_t kLines = 100000;
  std::vector<std::string> lines;
  for (size_t i = 0; i < kLines; ++i) lines.push_back("line " + std::to_string(i) + (i % 7 == 0 ? " Seven" : ""));
  TestFrame frame;
  ASSERT_TRUE(frame.Create("Test frame", {40, 40, 600, 350}));
  LineList* list = frame.CreateLineList(kList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(frame.CreateLineList(kList + 1), nullptr);  // one view
  EXPECT_EQ(frame.Item<LineList>(kList), list);
  list->SetSource([&](size_t index) { return std::string_view(lines[index]); });
  list->SetFixedFont(14);
  list->SetHeading("Sec   P/TID");
  list->SetCount(kLines);
  frame.Show(ShowState::Normal);
  ProcessEvents(100);
  frame.events.clear();
  Driver d(frame);
  EXPECT_LT(detail::WidgetOf(frame)->findChildren<QWidget*>().size(), 100);
  EXPECT_GT(list->LineHeight(), 14);
  const int page = list->VisibleLineCount();
  EXPECT_GT(page, 5);

  // Scrolling to the end and the top.
  list->SetCurSel(kLines - 1);
  EXPECT_EQ(list->GetCurSel(), static_cast<int64_t>(kLines - 1));
  EXPECT_EQ(list->GetTopIndex(), static_cast<int64_t>(kLines) - page);
  list->SetCurSel(0);
  EXPECT_EQ(list->GetTopIndex(), 0);
  list->SetCurSel(-1);
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_TRUE(frame.events.empty());  // code's changes notify nothing

  // Find: down and up from a line, wrapping, case folded or not.
  struct Case {
    const char* text;
    bool match_case, down;
    int64_t from, found;
  } cases[] = {
      {"line 99998", true, true, -1, 99998}, {"seven", false, true, 0, 7},   {"seven", true, true, 0, -1},
      {"Seven", true, false, 0, 99995},       {"line 3", true, false, 3, 39999}, {"", true, true, 0, -1},
      {"line 5", true, true, 99999, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list->FindText(c.text, c.match_case, c.down, c.from), c.found) << c.text << " from " << c.from;
  }

  // The user's clicks and keys select and notify.
  EXPECT_TRUE(d.ClickRow(kList, 3));
  EXPECT_EQ(d.CurSel(kList), 3);
  EXPECT_TRUE(d.RightClickRow(kList, 5));
  EXPECT_TRUE(d.Key(kList, key::kEnd));
  EXPECT_TRUE(d.Key(kList, key::kUp));
  EXPECT_EQ(frame.events, (std::vector<std::string>{"changed 3", "changed 5", "right 5", "changed 99999",
                                                    "changed 99998"}));
  EXPECT_EQ(list->GetTopIndex(), static_cast<int64_t>(kLines) - page);

  // Lines leaving the top take the selection with them.
  lines.erase(lines.begin(), lines.begin() + 10);
  list->RemoveFromTop(10);
  EXPECT_EQ(list->GetCount(), kLines - 10);
  EXPECT_EQ(list->GetCurSel(), 99988);
  list->SetCurSel(4);
  lines.erase(lines.begin(), lines.begin() + 5);
  list->RemoveFromTop(5);
  EXPECT_EQ(list->GetCurSel(), -1);
  // Emptied.
  lines.clear();
  list->SetCount(0);
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(list->FindText("line", true, true, -1), -1);
  ProcessEvents(50);
}

}  // namespace
}  // namespace yk::ui
