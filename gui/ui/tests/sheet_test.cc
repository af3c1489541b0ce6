// Property sheets: pages made on first activation, page changes that a page
// may refuse, Apply only while a page is modified, and what OK, Apply,
// Cancel and Help run on the pages.
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTabWidget>

#include "gui/ui/internal.h"
#include "gui/ui/testing/ykuitesting.h"

namespace yk::ui {
namespace {

using testing::Driver;
using testing::kAnyPropertySheet;

// Records its handlers in a log shared by the pages: "one set", "two apply".
class LoggingPage : public PropertyPage {
 public:
  // The log is borrowed and must outlive the page. Pages that share one log show the order of
  // calls across pages, not just within each.
  LoggingPage(uint32_t id, std::string name, std::vector<std::string>* log)
      : PropertyPage(id), name_(std::move(name)), log_(log) {}
  // All false, so a page agrees to everything until a test sets a flag, which may happen while the
  // sheet is open. The handlers write to the log before they answer, so a refused call is recorded
  // too.
  bool refuse_kill = false, refuse_set = false, refuse_apply = false;

 protected:
  bool OnInitDialog() override {
    Note("init");
    return true;
  }
  bool OnSetActive() override {
    Note("set");
    return !refuse_set;
  }
  bool OnKillActive() override {
    Note("kill");
    return !refuse_kill;
  }
  bool OnApply() override {
    Note("apply");
    return !refuse_apply;
  }
  void OnOK() override { Note("ok"); }
  void OnCancel() override { Note("cancel"); }
  void OnHelp() override { Note("help"); }
  // One class serves both templates: a change in 1200 or a click on 1201 marks the page modified,
  // which is what enables Apply. Everything else goes on to the base class.
  bool OnCommand(uint32_t id, Notification code) override {
    if ((id == 1200 && code == Notification::Changed) || (id == 1201 && code == Notification::Clicked)) {
      SetModified();
      return true;
    }
    return PropertyPage::OnCommand(id, code);
  }

 private:
  void Note(const char* what) { log_->push_back(name_ + " " + what); }
  std::string name_;
  std::vector<std::string>* log_;
};

class SheetTest : public testing::UiTest {
 protected:
  // The pages are members and so are constructed before this runs; the library has to be named
  // here, before a sheet creates their controls.
  void SetUp() override {
    UiTest::SetUp();
    UseResources("YKUITESTEW.DLL");
  }
  // Hands over the log and leaves it empty, so each check sees only the calls made since the last
  // one.
  std::vector<std::string> Take() { return std::exchange(log, {}); }
  // Declared before the pages, which hold its address, so that it is built first and destroyed
  // last.
  std::vector<std::string> log;
  LoggingPage one{510, "one", &log};
  LoggingPage two{511, "two", &log};
};

TEST_F(SheetTest, PagesApplyAndOk) {
  PropertySheet sheet(701);
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  two.SetTabIcon(601);
  EXPECT_EQ(sheet.GetPageCount(), 2);
  // Sets up what to do once the sheet is open; the DoModal below opens it and does not return
  // until the sheet ends. Capturing locals by reference works because they are still alive then.
  WhenModal(kAnyPropertySheet, [&](Driver& d) {
    EXPECT_EQ(sheet.GetWindowText(), "Sheet caption");
    EXPECT_TRUE(sheet.IsWindowVisible());
    EXPECT_EQ(Take(), (std::vector<std::string>{"one init", "one set"}));
    EXPECT_EQ(d.ActivePage(), 0);
    // The second page has no controls until it is first shown.
    EXPECT_FALSE(two.IsCreated());
    EXPECT_EQ(two.Item(1201), nullptr);
    for (uint32_t id : {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP}) EXPECT_TRUE(d.Exists(id)) << id;
    EXPECT_FALSE(d.IsEnabled(ID_APPLY_NOW));
    d.Type(1200, "x");
    EXPECT_TRUE(one.IsModified());
    EXPECT_TRUE(d.IsEnabled(ID_APPLY_NOW));

    one.refuse_kill = true;
    // A refused kill stops the change at once: page two gets neither init nor set, and page one
    // gets no second set.
    EXPECT_FALSE(d.ClickPage(1));
    EXPECT_EQ(d.ActivePage(), 0);
    EXPECT_EQ(Take(), std::vector<std::string>{"one kill"});
    one.refuse_kill = false;
    EXPECT_TRUE(d.ClickPage(1));
    EXPECT_EQ(Take(), (std::vector<std::string>{"one kill", "two init", "two set"}));
    EXPECT_EQ(sheet.GetActivePage(), &two);
    EXPECT_TRUE(d.Click(1201));

    d.Click(ID_APPLY_NOW);
    // Apply first asks the active page to let go, then runs apply on the pages in sheet order. No
    // set follows, though page two stays active.
    EXPECT_EQ(Take(), (std::vector<std::string>{"two kill", "one apply", "two apply"}));
    EXPECT_FALSE(d.IsEnabled(ID_APPLY_NOW));
    EXPECT_FALSE(one.IsModified());
    EXPECT_TRUE(sheet.IsOpen());

    d.Click(IDHELP);
    EXPECT_EQ(Take(), std::vector<std::string>{"two help"});
    d.Ok();
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // OK takes the same steps as Apply, then runs ok on each page. The apply calls come again even
  // though the Apply button was already disabled.
  EXPECT_EQ(Take(), (std::vector<std::string>{"two kill", "one apply", "two apply", "one ok", "two ok"}));
  // Closing destroys the controls but not the page objects, which belong to the fixture.
  EXPECT_FALSE(two.IsCreated());
  EXPECT_EQ(one.Item(1200), nullptr);
}

TEST_F(SheetTest, ARefusedApplyKeepsTheSheetOpenOnThatPage) {
  PropertySheet sheet("Refusing");
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  sheet.SetStartPage(1);
  WhenModal(kAnyPropertySheet, [&](Driver& d) {
    EXPECT_EQ(d.ActivePage(), 1);
    // Visits page one and comes back, so both pages have been created; the log of those moves is
    // then dropped.
    EXPECT_TRUE(d.ClickPage(0));
    EXPECT_TRUE(d.ClickPage(1));
    Take();
    one.refuse_apply = true;
    d.Ok();
    EXPECT_TRUE(sheet.IsOpen());
    EXPECT_EQ(d.ActivePage(), 0);
    // Page one answers false, so page two's apply is never reached and no ok runs. The sheet moves
    // to the page that refused, which is why "one set" comes last.
    EXPECT_EQ(Take(), (std::vector<std::string>{"two kill", "one apply", "one set"}));
    d.Cancel();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  // Cancel asks no page for permission: there is no kill or apply, only cancel on each page in
  // order.
  EXPECT_EQ(Take(), (std::vector<std::string>{"one cancel", "two cancel"}));
}

TEST_F(SheetTest, APageThatRefusesToBecomeActiveIsPassedOver) {
  PropertySheet sheet("Passing");
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  // Set before the sheet opens, so the first page tried at opening refuses and the sheet comes up
  // on page 1.
  one.refuse_set = true;
  sheet.ShowApplyButton(false);
  WhenModal(kAnyPropertySheet, [&](Driver& d) {
    EXPECT_EQ(d.ActivePage(), 1);
    EXPECT_FALSE(d.IsVisible(ID_APPLY_NOW));
    Take();
    // Refused when asked: the page left becomes active again.
    EXPECT_FALSE(sheet.SetActivePage(&one));
    EXPECT_EQ(d.ActivePage(), 1);
    // Page two is killed before page one is asked, so when page one refuses, page two needs a
    // second set to be active again.
    EXPECT_EQ(Take(), (std::vector<std::string>{"two kill", "one set", "two set"}));
    d.Close();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(SheetTest, AHiddenSheetRunsUntilEnded) {
  PropertySheet sheet("Hidden sheet");
  sheet.AddPage(&one);
  sheet.SetInitiallyHidden(true);
  WhenModal(kAnyPropertySheet, [&](Driver&) {
    EXPECT_FALSE(sheet.IsWindowVisible());
    // Nothing is visible to click, so the sheet is ended from code; the value given here is what
    // DoModal returns.
    sheet.EndDialog(12);
  });
  EXPECT_EQ(sheet.DoModal(), 12);
  PropertySheet empty("Empty");
  // A sheet without pages returns -1 instead of opening, so no WhenModal is needed for it.
  EXPECT_EQ(empty.DoModal(), -1);
}

// A tab's icon and text change on the open sheet as soon as they are set,
// on the active page and on one not shown yet.
TEST_F(SheetTest, ATabShowsANewIconAndTitleAtOnce) {
  PropertySheet sheet("Icons");
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  WhenModal(kAnyPropertySheet, [&](Driver& d) {
    // Fetched inside the callback, while the sheet is open and its tab widget exists.
    QTabWidget* tabs = detail::ImplOf(sheet)->tabs;
    ASSERT_NE(tabs, nullptr);
    for (int index : {0, 1}) EXPECT_TRUE(tabs->tabIcon(index).isNull()) << index;
    for (LoggingPage* page : {&one, &two}) {
      const int index = page == &one ? 0 : 1;
      page->SetTabIcon(601);
      EXPECT_FALSE(tabs->tabIcon(index).isNull()) << index;
      // Icon id 0 takes the icon off again.
      page->SetTabIcon(0);
      EXPECT_TRUE(tabs->tabIcon(index).isNull()) << index;
      page->SetTitle("Renamed");
      EXPECT_EQ(tabs->tabText(index).toStdString(), "Renamed");
    }
    d.Cancel();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

// Pages narrower than their tabs: the sheet widens until every tab shows
// whole in one row, none behind scroll arrows.
TEST_F(SheetTest, EveryTabShowsWholeOnANarrowSheet) {
  // Declared before the sheet, which is given plain pointers, so the pages are destroyed after it.
  std::vector<std::unique_ptr<LoggingPage>> pages;
  PropertySheet sheet("Many pages");
  for (const char* title : {"Connections", "Components", "Options", "Command", "Command Server", "System information"}) {
    // Every page uses the same template, 511, so only the titles make the row of tabs wide.
    pages.push_back(std::make_unique<LoggingPage>(511, title, &log));
    pages.back()->SetTitle(title);
    sheet.AddPage(pages.back().get());
  }
  WhenModal(kAnyPropertySheet, [&](Driver& d) {
    QTabWidget* tabs = detail::ImplOf(sheet)->tabs;
    ASSERT_NE(tabs, nullptr);
    QTabBar* bar = tabs->tabBar();
    ASSERT_EQ(bar->count(), 6);
    for (int i = 0; i < bar->count(); ++i) {
      // QRect's right() is left plus width minus one, so a tab at 330 that is 70 wide ends at 399
      // and fits a bar of 400. The check on left() catches a row scrolled the other way.
      EXPECT_LE(bar->tabRect(i).right(), bar->width()) << i;
      EXPECT_GE(bar->tabRect(i).left(), 0) << i;
    }
    d.Cancel();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

}  // namespace
}  // namespace yk::ui
