// The layer on its own test library (every control kind in template 500):
// each control operation and what it notifies, sizes that follow the font,
// the rules of the modal loop, boxes, menus, accelerators, timers, help and
// the editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "gui/ui/image_list.h"
#include "gui/ui/internal.h"
#include "gui/ui/menu.h"
#include "gui/ui/testing/ykuitesting.h"
#include "gui/ui/ui_host.h"
#include "lib/os/registry.h"

namespace yk::ui {
namespace {

using testing::Driver;
namespace key = resources::key;

// The switch has no default, so a value outside the listed ones falls out of it and shows as "?".
// The names are one half of the expected strings in the tables below, such as "1002 Changed", so a
// renamed or missing case makes rows fail on the string and not on the behaviour.
std::string NameOf(Notification code) {
  switch (code) {
    case Notification::Command: return "Command";
    case Notification::Clicked: return "Clicked";
    case Notification::DoubleClicked: return "DoubleClicked";
    case Notification::Changed: return "Changed";
    case Notification::SelectionChanged: return "SelectionChanged";
    case Notification::SetFocus: return "SetFocus";
    case Notification::KillFocus: return "KillFocus";
    case Notification::DropDown: return "DropDown";
  }
  return "?";
}

// The overload for codes that arrive through OnNotify, with the same "?" fallback as above.
// OnNotify appends the details of the notification after this name, so the name must stay free of
// them.
std::string NameOf(NotifyCode code) {
  switch (code) {
    case NotifyCode::TreeSelectionChanged: return "TreeSelectionChanged";
    case NotifyCode::TreeItemExpanding: return "TreeItemExpanding";
    case NotifyCode::TreeDoubleClick: return "TreeDoubleClick";
    case NotifyCode::TreeRightClick: return "TreeRightClick";
    case NotifyCode::TreeCheckChanged: return "TreeCheckChanged";
    case NotifyCode::ListItemChanged: return "ListItemChanged";
    case NotifyCode::ListDoubleClick: return "ListDoubleClick";
    case NotifyCode::ListRightClick: return "ListRightClick";
    case NotifyCode::ListHotItem: return "ListHotItem";
    case NotifyCode::TabSelectionChanging: return "TabSelectionChanging";
    case NotifyCode::TabSelectionChanged: return "TabSelectionChanged";
    case NotifyCode::SpinDelta: return "SpinDelta";
  }
  return "?";
}

// Template 500, recording every command and notification (focus changes
// aside) as "1006 Clicked" or "1016 TreeSelectionChanged 3 0".
class EveryControl : public Dialog {
 public:
  EveryControl() : Dialog(500) {}
  std::vector<std::string> events;
  // A code stays refused until it is taken out again, across rows of a table too. The rows that
  // use it therefore insert the code, act and clear the set within one step.
  std::set<NotifyCode> refuse;  // notifications answered true
  // Takes the events recorded so far.
  std::vector<std::string> Take() { return std::exchange(events, {}); }

 protected:
  // The event is recorded before the base class handles the command, which fixes the order of what
  // follows from it: a click on the help button gives "9 Clicked" first and "help" second. The
  // base call is needed as well, since it turns OK, Cancel and help clicks into their actions.
  bool OnCommand(uint32_t id, Notification code) override {
    // Focus moves as a side effect of clicking and typing. Left out here, it does not have to be
    // listed in the rows, and a row that sets the focus by code can expect an empty event list.
    if (code != Notification::SetFocus && code != Notification::KillFocus)
      events.push_back(std::to_string(id) + " " + NameOf(code));
    return Dialog::OnCommand(id, code);
  }
  // Builds "id name details" and answers with what the test put into refuse. The details depend on
  // the code: trees report item ids, while lists, tabs and the spin report index and old_index.
  bool OnNotify(uint32_t id, const NotifyInfo& info) override {
    std::string event = std::to_string(id) + " " + NameOf(info.code);
    switch (info.code) {
      // New item first, then the one left: a click on item 3 while 2 is selected gives "1016
      // TreeSelectionChanged 3 2". An old item of 0 means that nothing was selected before.
      case NotifyCode::TreeSelectionChanged: event += " " + std::to_string(info.item) + " " + std::to_string(info.old_item); break;
      case NotifyCode::TreeItemExpanding: event += " " + std::to_string(info.item) + (info.expand ? " open" : " close"); break;
      // These three codes concern a single item, so no old value is written.
      case NotifyCode::TreeDoubleClick:
      case NotifyCode::TreeRightClick:
      case NotifyCode::TreeCheckChanged: event += " " + std::to_string(info.item); break;
      // Both numbers are written even where the second has no meaning for the code; it then shows
      // as -1, as in "1017 ListDoubleClick 0 -1". For SpinDelta they are the new and the old
      // position, as in "1020 SpinDelta 6 5".
      default: event += " " + std::to_string(info.index) + " " + std::to_string(info.old_index); break;
    }
    // Recorded before the answer is worked out, so a refused notification is seen in the events
    // too. That is how a row tells "asked and refused" from "not asked at all".
    events.push_back(event);
    return refuse.count(info.code) != 0;
  }
  // Ticks from a running timer and those fired by the driver land in the same list as commands. A
  // timer left running would therefore add events to the rows after it.
  void OnTimer(uint32_t id) override { events.push_back("timer " + std::to_string(id)); }
  void OnHelp() override { events.push_back("help"); }
};

// Shared set-up of the tests below. They name dialogs, menus, strings and icons by number, and
// those numbers refer to the library loaded in SetUp.
class LayerTest : public testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    UseResources("YKUITESTEW.DLL");
  }
  // Opens template 500, runs `body` inside its loop, and ends it with OK.
  void WithEveryControl(const std::function<void(EveryControl&, Driver&)>& body) {
    // The dialog lives on this stack frame and the queued action refers to it by reference. That
    // holds because DoModal does not return before the action has run and the dialog has ended.
    EveryControl dialog;
    // Queued before DoModal, because DoModal blocks: the action has to be waiting when the loop of
    // template 500 starts.
    WhenModal(500, [&](Driver& d) {
      // A failed ASSERT inside body returns from body alone, so the OK below is still pressed and
      // the loop ends instead of waiting for a user.
      body(dialog, d);
      EXPECT_TRUE(d.Ok());
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
  }
};

// Each row: an operation on the open dialog, then what the controls show
// and which events it sent.
struct Operation {
  // Printed when the events differ. A failed expectation inside act or check reports its own line
  // and does not show this text.
  const char* what;
  std::function<void(EveryControl&, Driver&)> act;
  // Runs after act and before the events are compared, so a notification caused by the check
  // itself counts against the row.
  std::function<void(EveryControl&, Driver&)> check;
  // Compared as a whole: order, repeats and the absence of further events matter. An empty list
  // states that the operation notifies nothing.
  std::vector<std::string> events;
};

// The rows run on one open dialog and build on each other: a row finds the texts, items and
// selections its predecessors left. Moving, dropping or inserting a row can change what later ones
// expect. Failures inside this function are not fatal, so the remaining rows still run.
void RunTable(EveryControl& dialog, Driver& d, const std::vector<Operation>& table) {
  for (const Operation& row : table) {
    // Drops what came in before the row, such as events sent while the dialog opened, so that the
    // comparison covers this row alone.
    dialog.Take();
    row.act(dialog, d);
    row.check(dialog, d);
    EXPECT_EQ(dialog.Take(), row.events) << row.what;
  }
}

// Most rows work on edit 1002 and hand its text on: "abc", then "abcde" by typing, "abcdef" under
// the limit, "aXdef" after replacing characters 1 to 3, then empty. Setting the text by code sends
// Changed here, unlike the selection calls of the combo and list boxes.
TEST_F(LayerTest, TextControls) {
  WithEveryControl([&](EveryControl& dialog, Driver& d) {
    // Looks the control up by id and kind at the time of the call. Item gives null when the
    // control is of another kind, as the next line shows.
    auto edit = [&dialog] { return dialog.Item<Edit>(1002); };
    EXPECT_EQ(dialog.Item<Edit>(1000), nullptr);  // a static is no edit
    const std::vector<Operation> table = {
        {"static text", [](EveryControl& w, Driver&) { w.SetItemText(1000, "New &label"); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.Text(1000), "New &label"); }, {}},
        {"static icon", [](EveryControl& w, Driver&) {
           // Icon 601 is in the test library and 9999 is not; a missing icon is reported by the
           // result and sends no notification.
           EXPECT_TRUE(w.Item<Static>(1022)->SetIcon(601));
           EXPECT_FALSE(w.Item<Static>(1022)->SetIcon(9999));
         }, [](EveryControl&, Driver&) {}, {}},
        {"group title", [](EveryControl& w, Driver&) { w.SetItemText(1001, "Frame"); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.Text(1001), "Frame"); }, {}},
        {"edit text by code", [&](EveryControl&, Driver&) { edit()->SetText("abc"); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.Text(1002), "abc"); }, {"1002 Changed"}},
        {"typing", [](EveryControl&, Driver& d) { d.Type(1002, "de"); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.Text(1002), "abcde"); }, {"1002 Changed", "1002 Changed"}},
        {"limit", [&](EveryControl&, Driver& d) {
           // The edit holds "abcde", five of six. Typing "fgh" lets the f in and turns g and h
           // away, and a refused key sends no Changed, which is why the row lists one event for
           // three keys.
           edit()->SetLimitText(6);
           d.Type(1002, "fgh");
         }, [&](EveryControl&, Driver& d) {
           EXPECT_EQ(d.Text(1002), "abcdef");
           EXPECT_EQ(edit()->GetLimitText(), 6);
         }, {"1002 Changed"}},
        {"selection", [&](EveryControl&, Driver&) { edit()->SetSel(1, 3); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.Selection(1002), std::make_pair(1, 3)); }, {}},
        {"replace selection", [&](EveryControl&, Driver&) { edit()->ReplaceSel("X"); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.Text(1002), "aXdef"); }, {"1002 Changed"}},
        {"clear", [](EveryControl&, Driver& d) { d.Clear(1002); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.Text(1002), ""); }, {"1002 Changed"}},
        {"paste and drop", [](EveryControl&, Driver& d) {
           // The check looks for "pa" in the text and not for the whole of it, because where the
           // dropped "d" lands is left open: "pad" and "dpa" both pass. What the row does fix is
           // one Changed for the paste and one for the drop. The limit of 6 set above leaves room
           // for both.
           d.Paste(1002, "pa");
           d.Drop(1002, "d");
         }, [](EveryControl&, Driver& d) { EXPECT_NE(d.Text(1002).find("pa"), std::string::npos); },
         {"1002 Changed", "1002 Changed"}},
        {"enter hook takes the key", [&](EveryControl&, Driver& d) {
           int calls = 0;
           // The hook returns true at its first call, which means the key is taken. Without that,
           // Enter in an edit presses the default button, as EscapeCloseAndOk shows, and the
           // dialog would end in the middle of the table.
           edit()->SetEnterHook([&calls] { return ++calls > 0; });
           d.Key(1002, key::kReturn);
           EXPECT_EQ(calls, 1);
           // The hook refers to the local variable calls, so it has to be gone before this step
           // returns; a later Enter would otherwise count into a dead variable.
           edit()->SetEnterHook({});
         }, [](EveryControl&, Driver&) {}, {}},
        {"multi-line", [](EveryControl& w, Driver&) { w.SetItemText(1003, "one\r\ntwo\r\nthree"); },
         [](EveryControl& w, Driver& d) {
           // Text goes in with CR LF line ends and the driver reads it back with LF alone. The
           // line count follows the breaks: two breaks make three lines.
           EXPECT_EQ(w.Item<Edit>(1003)->LineCount(), 3);
           EXPECT_EQ(d.Text(1003), "one\ntwo\nthree");
         }, {"1003 Changed"}},
        {"scrolled to a line", [](EveryControl& w, Driver&) {
           std::string text;
           for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\r\n";
           w.SetItemText(1003, text);
           w.Item<Edit>(1003)->SetFirstVisibleLine(20);
         }, [](EveryControl& w, Driver&) {
           EXPECT_EQ(w.Item<Edit>(1003)->GetFirstVisibleLine(), 20);
           w.Item<Edit>(1003)->SetFirstVisibleLine(0);
           EXPECT_EQ(w.Item<Edit>(1003)->GetFirstVisibleLine(), 0);
           // A one-line edit answers 0, so a caller does not have to ask for the kind of edit
           // first.
           EXPECT_EQ(w.Item<Edit>(1002)->GetFirstVisibleLine(), 0);
         }, {"1003 Changed"}},
        {"password", [](EveryControl&, Driver& d) { d.Type(1004, "secret"); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.Text(1004), "secret"); },
         std::vector<std::string>(6, "1004 Changed")},
        {"read-only", [](EveryControl&, Driver& d) { d.Type(1005, "zz"); },
         [](EveryControl& w, Driver& d) {
           // The typed "zz" leaves the text the template gave the control, and no Changed is sent.
           // The next row shows that code can still set the text of a read-only edit, and that
           // this does notify.
           EXPECT_EQ(d.Text(1005), "fixed");
           EXPECT_TRUE(w.Item<Edit>(1005)->IsReadOnly());
         }, {}},
        {"read-only with a text longer than it: its start is shown", [](EveryControl& w, Driver&) {
           w.SetItemText(1005, "START." + std::string(60, 'X') + ".END");
         }, [&](EveryControl& w, Driver&) {
           // Gives the edit time to lay out and scroll before a screen point is turned into a
           // character.
           ProcessEvents(100);
           const Edit* edit = w.Item<Edit>(1005);
           const Control::ScreenRect rect = edit->GetScreenRect();
           // Six pixels in from the left edge and at half height lies the first or second
           // character if the start is in view. Were the edit scrolled to its end, the index here
           // would be one far into the 70 characters.
           EXPECT_LE(edit->CharFromScreenPoint(rect.x + 6, rect.y + rect.height / 2), 1);
         }, {"1005 Changed"}},
        {"number only, a beep per refused key", [](EveryControl&, Driver& d) {
           // Three Changed come from four operations: the clearing, the 1 and the 2 send one each,
           // while the refused "a" beeps and sends none.
           d.Clear(1021);
           d.Type(1021, "1a2");
         }, [&](EveryControl&, Driver& d) {
           EXPECT_EQ(d.Text(1021), "12");
           EXPECT_EQ(beeps().size(), 1u);
         }, {"1021 Changed", "1021 Changed", "1021 Changed"}},
    };
    RunTable(dialog, d, table);
  });
}

// The rows depend on their order here too: 1024 has to refuse a click while disabled before the
// next row enables it, and the check box is ticked by a click before code clears it without a
// notification.
TEST_F(LayerTest, Buttons) {
  WithEveryControl([&](EveryControl& dialog, Driver& d) {
    const std::vector<Operation> table = {
        {"push", [](EveryControl&, Driver& d) { EXPECT_TRUE(d.Click(1006)); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.Text(1006), "&More"); }, {"1006 Clicked"}},
        {"push by code", [](EveryControl& w, Driver&) { w.Item<Button>(1007)->Click(); },
         [](EveryControl& w, Driver&) { EXPECT_TRUE(w.Item<Button>(1007)->SetIcon(601)); }, {"1007 Clicked"}},
        {"disabled takes no click", [](EveryControl&, Driver& d) { EXPECT_FALSE(d.Click(1024)); },
         [](EveryControl&, Driver& d) { EXPECT_FALSE(d.IsEnabled(1024)); }, {}},
        {"enabled", [](EveryControl& w, Driver& d) {
           w.EnableItem(1024);
           EXPECT_TRUE(d.Click(1024));
         }, [](EveryControl&, Driver& d) { EXPECT_TRUE(d.IsEnabled(1024)); }, {"1024 Clicked"}},
        {"hidden until shown", [](EveryControl& w, Driver& d) {
           // Hidden is asked twice, once through the driver and once through the control, to see
           // that both views agree before ShowItem changes it.
           EXPECT_FALSE(d.IsVisible(1023));
           EXPECT_FALSE(w.Item(1023)->IsVisible());
           w.ShowItem(1023);
         }, [](EveryControl&, Driver& d) { EXPECT_TRUE(d.IsVisible(1023)); }, {}},
        {"check box", [](EveryControl&, Driver& d) { d.Click(1008); },
         [](EveryControl& w, Driver& d) {
           EXPECT_EQ(d.Check(1008), 1);
           EXPECT_EQ(w.Item<CheckBox>(1008)->GetCheck(), 1);
         }, {"1008 Clicked"}},
        {"check by code sends nothing", [](EveryControl& w, Driver&) { w.Item<CheckBox>(1008)->SetCheck(0); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.Check(1008), 0); }, {}},
        {"radios of a group", [](EveryControl&, Driver& d) {
           // 1011 is checked first so that the later clicks could disturb it. 1010 then takes the
           // check from 1009, while 1011 keeps its own. The loss of the check at 1009 sends no
           // event, so three clicks give three events.
           d.Click(1011);
           d.Click(1009);
           d.Click(1010);
         }, [](EveryControl&, Driver& d) {
           EXPECT_EQ(d.Check(1009), 0);
           EXPECT_EQ(d.Check(1010), 1);
           EXPECT_EQ(d.Check(1011), 1);  // a group of its own
         }, {"1011 Clicked", "1009 Clicked", "1010 Clicked"}},
        {"a radio unchecked by code leaves none", [](EveryControl& w, Driver&) { w.Item<RadioButton>(1010)->SetCheck(0); },
         [](EveryControl&, Driver& d) {
           // A Qt exclusive group ignores setChecked(false) on its checked button. A layer that
           // lets radios exclude each other that way has to work round it for a group with none
           // checked to be possible.
           EXPECT_EQ(d.Check(1009), 0);
           EXPECT_EQ(d.Check(1010), 0);
         }, {}},
        {"help button", [](EveryControl&, Driver& d) { d.Click(IDHELP); }, [](EveryControl&, Driver&) {},
         {"9 Clicked", "help"}},
        {"F1", [](EveryControl&, Driver& d) { d.Help(); }, [](EveryControl&, Driver&) {}, {"help"}},
        {"focus by code", [](EveryControl& w, Driver&) { w.SetFocusItem(1004); },
         [](EveryControl& w, Driver& d) {
           EXPECT_TRUE(d.HasFocus(1004));
           EXPECT_EQ(w.FocusedItem(), 1004u);
         }, {}},
    };
    RunTable(dialog, d, table);
  });
}

// Adding, deleting and selecting by code send nothing in these controls; choices and typing by the
// user do. The rows for one control run in sequence: combo 1012 is filled, chosen from, typed into
// and emptied, and list 1014 keeps its three items from row to row.
TEST_F(LayerTest, ComboAndListBoxes) {
  WithEveryControl([&](EveryControl& dialog, Driver& d) {
    auto combo = [&dialog] { return dialog.Item<ComboBox>(1012); };
    auto sorted = [&dialog] { return dialog.Item<ComboBox>(1013); };
    auto list = [&dialog] { return dialog.Item<ListBox>(1014); };
    auto multiple = [&dialog] { return dialog.Item<ListBox>(1015); };
    const std::vector<Operation> table = {
        {"combo items and data", [&](EveryControl&, Driver&) {
           // The results are positions: Red goes to 0 and Green to 1, then Blue is put in front
           // and moves both. Index 2 is therefore Green when its data is set, and index 3 lies one
           // past the end and is refused.
           EXPECT_EQ(combo()->AddString("Red"), 0);
           EXPECT_EQ(combo()->AddString("Green"), 1);
           EXPECT_EQ(combo()->InsertString(0, "Blue"), 0);
           // The value needs more than 32 bits, so a layer that stored item data in 32 bits would
           // lose its upper part and fail the check below.
           EXPECT_TRUE(combo()->SetItemData(2, 0x1234567890ull));
           EXPECT_FALSE(combo()->SetItemData(3, 1));
         }, [&](EveryControl&, Driver& d) {
           EXPECT_EQ(d.Items(1012), (std::vector<std::string>{"Blue", "Red", "Green"}));
           EXPECT_EQ(combo()->GetItemData(2), 0x1234567890ull);
           // An index past the end reads as 0, the same as an item without data, so 0 does not
           // prove that the item exists.
           EXPECT_EQ(combo()->GetItemData(7), 0u);
           // The whole text must match but its case need not: "green" finds Green, while "gree"
           // finds nothing.
           EXPECT_EQ(combo()->FindStringExact("green"), 2);
           EXPECT_EQ(combo()->FindStringExact("gree"), -1);
           // Filling a combo selects no item by itself.
           EXPECT_EQ(d.CurSel(1012), -1);
         }, {}},
        {"combo selection by code sends nothing", [&](EveryControl&, Driver&) { EXPECT_TRUE(combo()->SetCurSel(1)); },
         [&](EveryControl&, Driver& d) {
           EXPECT_EQ(d.CurSel(1012), 1);
           EXPECT_EQ(d.Text(1012), "Red");
         }, {}},
        {"combo choice by the user", [](EveryControl&, Driver& d) { d.Choose(1012, 2); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.Text(1012), "Green"); }, {"1012 SelectionChanged"}},
        {"combo typing", [](EveryControl&, Driver& d) {
           // The text is "Green" from the choice before. Clearing it sends one Changed and the two
           // letters send one each.
           d.Clear(1012);
           d.Type(1012, "Ye");
         }, [](EveryControl&, Driver& d) { EXPECT_EQ(d.Text(1012), "Ye"); },
         {"1012 Changed", "1012 Changed", "1012 Changed"}},
        {"combo delete and reset", [&](EveryControl&, Driver&) {
           // The result is the number of items left, 3 - 1 = 2, and not the index that was
           // deleted; -1 tells that there was no such item.
           EXPECT_EQ(combo()->DeleteString(0), 2);
           EXPECT_EQ(combo()->DeleteString(5), -1);
           combo()->ResetContent();
         }, [&](EveryControl&, Driver&) { EXPECT_EQ(combo()->GetCount(), 0); }, {}},
        {"sorted drop-down list", [&](EveryControl&, Driver&) {
           // Items are placed by sort order, not by the order of the calls. SelectString matches
           // the start of a text whatever its case, so "F" finds "fig" at index 1 and selects it.
           for (const char* text : {"pear", "Apple", "fig"}) sorted()->AddString(text);
           EXPECT_EQ(sorted()->SelectString("F"), 1);
         }, [](EveryControl&, Driver& d) {
           EXPECT_EQ(d.Items(1013), (std::vector<std::string>{"Apple", "fig", "pear"}));
           EXPECT_EQ(d.Text(1013), "fig");
         }, {}},
        {"list items", [&](EveryControl&, Driver&) {
           for (const char* text : {"one", "two", "three"}) list()->AddString(text);
           list()->SetItemData(1, 22);
         }, [&](EveryControl&, Driver& d) {
           EXPECT_EQ(d.Items(1014).size(), 3u);
           EXPECT_EQ(list()->GetItemData(1), 22u);
           EXPECT_EQ(list()->GetCurSel(), -1);
         }, {}},
        {"list choice by the user", [](EveryControl&, Driver& d) { d.Choose(1014, 2); },
         [&](EveryControl&, Driver& d) {
           // The user's choice sends one SelectionChanged. In the row after it, a double click on
           // another item first moves the selection and then reports DoubleClicked, in that order.
           EXPECT_EQ(d.CurSel(1014), 2);
           EXPECT_EQ(list()->GetText(), "three");
         }, {"1014 SelectionChanged"}},
        {"list double click", [](EveryControl&, Driver& d) { d.DoubleClickItem(1014, 0); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.CurSel(1014), 0); },
         {"1014 SelectionChanged", "1014 DoubleClicked"}},
        {"list selection by code", [&](EveryControl&, Driver&) {
           // Both calls are silent. The extent is read back as it was set, so it is kept apart
           // from the width the items need.
           list()->SetCurSel(1);
           list()->SetHorizontalExtent(400);
         }, [&](EveryControl&, Driver& d) {
           EXPECT_EQ(d.CurSel(1014), 1);
           EXPECT_EQ(list()->GetHorizontalExtent(), 400);
         }, {}},
        {"multiple choice", [&](EveryControl&, Driver& d) {
           // Every toggle is a notification of its own, and the selected items are reported by
           // ascending index.
           for (const char* text : {"a", "b", "c", "d"}) multiple()->AddString(text);
           d.ToggleItem(1015, 0);
           d.ToggleItem(1015, 2);
         }, [&](EveryControl&, Driver& d) {
           EXPECT_EQ(d.SelectedItems(1015), (std::vector<int>{0, 2}));
           EXPECT_EQ(multiple()->GetSelCount(), 2);
           EXPECT_TRUE(multiple()->GetSel(2));
         }, {"1015 SelectionChanged", "1015 SelectionChanged"}},
        {"multiple choice by code", [&](EveryControl&, Driver&) {
           // Index -1 stands for the whole list: it selects a to d, then item 1 is taken out
           // again, which leaves 0, 2 and 3.
           multiple()->SetSel(-1, true);
           multiple()->SetSel(1, false);
         }, [&](EveryControl&, Driver&) { EXPECT_EQ(multiple()->GetSelItems(), (std::vector<int>{0, 2, 3})); }, {}},
    };
    RunTable(dialog, d, table);
  });
}

// The horizontal scroll bar of `view` has a way to go, and scrolled to its
// end it shows the end of the item at `item_rect`, `needed` pixels wide.
void ExpectScrollsToTheEnd(QAbstractItemView* view, int needed, const std::function<QRect()>& item_rect) {
  // Shared by the tree and list tests below. The item's place is passed as a function because
  // visual rectangles are in viewport coordinates and shift with the scroll bar; one taken before
  // scrolling would be out of date.
  QScrollBar* bar = view->horizontalScrollBar();
  // With the policy at always off, the range below could still be positive while the user has no
  // bar to move.
  EXPECT_NE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_GT(bar->maximum(), 0) << "the scroll bar has a way to go";
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  const QRect shown = item_rect();
  // The two checks belong together: the right edge in view shows that the bar reaches far enough,
  // and the width shows that the item was not cut short to get there.
  EXPECT_LE(shown.right(), view->viewport()->width()) << "the end of the item is in view";
  EXPECT_GE(shown.width(), needed);
}

// A tree item wider than the view is shown whole: no "..." and a
// horizontal scroll bar that reaches its end.
TEST_F(LayerTest, ALongTreeItemIsShownWholeBehindAHorizontalScrollBar) {
  WithEveryControl([&](EveryControl& dialog, Driver&) {
    TreeView* tree = dialog.Item<TreeView>(1016);
    ASSERT_NE(tree, nullptr);
    auto* widget = qobject_cast<QTreeWidget*>(tree->impl()->widget.data());
    ASSERT_NE(widget, nullptr);
    const std::string text = "ZYK3556: The queue manager is not available. Return code = 2059.";
    const TreeItem item = tree->InsertItem(text, kTreeRoot);
    tree->InsertItem("short", kTreeRoot);
    QApplication::processEvents();
    // Measured with the widget's own font and not as a fixed number, so the test holds for
    // whatever font the layer chose.
    const int needed = widget->fontMetrics().horizontalAdvance(QString::fromStdString(text));
    // Without this the test would say nothing: a text that fits needs no scroll bar and is not
    // shortened either.
    ASSERT_GT(needed, widget->viewport()->width()) << "the text must be wider than the view";
    EXPECT_EQ(widget->textElideMode(), Qt::ElideNone);
    // Items are drawn inside column 0 of the tree, so a column narrower than the text would cut it
    // even with eliding switched off.
    EXPECT_GE(widget->header()->sectionSize(0), needed) << "the column holds the whole text";
    ExpectScrollsToTheEnd(widget, needed, [widget] { return widget->visualItemRect(widget->topLevelItem(0)); });
    EXPECT_NE(item, 0u);
  });
}

// A list item wider than the view is shown whole, whatever the length of
// the items around it: no "..." and a horizontal scroll bar that reaches
// its end.
TEST_F(LayerTest, ALongListItemIsShownWholeBehindAHorizontalScrollBar) {
  WithEveryControl([&](EveryControl& dialog, Driver&) {
    // 1014 takes one choice and 1015 several; both have to behave the same here. The trace names
    // the list in a failure.
    for (uint32_t id : {1014u, 1015u}) {
      SCOPED_TRACE(id);
      ListBox* list = dialog.Item<ListBox>(id);
      ASSERT_NE(list, nullptr);
      auto* widget = qobject_cast<QListWidget*>(list->impl()->widget.data());
      ASSERT_NE(widget, nullptr);
      const std::string text = "Maximum uncommitted messages (MAXUMSGS) of the queue manager";
      // The long text stands in the middle at index 1, so a width taken from the first or the last
      // item would be too small.
      for (const std::string& item : {std::string("Name"), text, std::string("Syncpoint")}) list->AddString(item);
      QApplication::processEvents();
      const int needed = widget->fontMetrics().horizontalAdvance(QString::fromStdString(text));
      ASSERT_GT(needed, widget->viewport()->width()) << "the text must be wider than the view";
      EXPECT_GE(widget->visualItemRect(widget->item(1)).width(), needed) << "the item holds the whole text";
      ExpectScrollsToTheEnd(widget, needed, [widget] { return widget->visualItemRect(widget->item(1)); });
    }
  });
}

// The rows share the item ids through the variables captured by reference, and the event strings
// contain these ids as numbers. Both therefore hang on the order in which the first row inserts
// its items.
TEST_F(LayerTest, TreeView) {
  // Declared outside the dialog because the tree is given a pointer to it; the list has to outlive
  // the loop that shows the tree.
  ImageList images(16);
  ASSERT_EQ(images.Add(600), 0);
  ASSERT_EQ(images.Add(601), 1);
  // An icon that cannot be loaded gives -1 and takes no place in the list, so the count stays at 2
  // and the indices of the others do not move.
  EXPECT_EQ(images.Add(9999), -1);
  EXPECT_EQ(images.GetImageCount(), 2);
  EXPECT_EQ(images.IconId(1), 601u);
  WithEveryControl([&](EveryControl& dialog, Driver& d) {
    TreeView* tree = dialog.Item<TreeView>(1016);
    ASSERT_NE(tree, nullptr);
    tree->SetImageList(&images);
    TreeItem a = 0, a1 = 0, a2 = 0, b = 0;
    const std::vector<Operation> table = {
        {"items", [&](EveryControl&, Driver&) {
           // Ids are handed out in order of creation, not of position: A is 1, B is 2, A2 is 3 and
           // A1 is 4, although A1 stands before A2. The expected events below use these numbers,
           // so "TreeSelectionChanged 3 2" is a move from B to A2.
           a = tree->InsertItem("A", kTreeRoot, kTreeLast, 0, 1, 0xA);
           b = tree->InsertItem("B", kTreeRoot, kTreeLast, 1);
           a2 = tree->InsertItem("A2", a);
           a1 = tree->InsertItem("A1", a, 0);  // first
           // A parent that does not exist gives 0 and inserts nothing; the count of 4 below would
           // otherwise be 5.
           EXPECT_EQ(tree->InsertItem("x", 0xFFFFFF), 0u);
         }, [&](EveryControl&, Driver& d) {
           // Four different ids, none of them 0, since 0 serves as "no item" in the results: no
           // sibling, no parent, no selection.
           EXPECT_EQ(std::set<TreeItem>({a, a1, a2, b}).size(), 4u);
           EXPECT_EQ(std::set<TreeItem>({a, a1, a2, b}).count(0), 0u);
           EXPECT_EQ(d.TreePaths(1016), (std::vector<std::string>{"A", "A/A1", "A/A2", "B"}));
           EXPECT_EQ(tree->GetRootItem(), a);
           EXPECT_EQ(tree->GetChildItem(a), a1);
           EXPECT_EQ(tree->GetNextSiblingItem(a1), a2);
           EXPECT_EQ(tree->GetPrevSiblingItem(a2), a1);
           EXPECT_EQ(tree->GetNextSiblingItem(a2), 0u);
           EXPECT_EQ(tree->GetParentItem(a2), a);
           EXPECT_EQ(tree->GetParentItem(a), 0u);
           EXPECT_TRUE(tree->ItemHasChildren(a));
           EXPECT_EQ(tree->GetItemData(a), 0xAu);
           EXPECT_EQ(tree->GetCount(), 4);
           EXPECT_EQ(d.FindTreeItem(1016, "A/A2"), a2);
         }, {}},
        {"selection by code is notified", [&](EveryControl&, Driver&) { EXPECT_TRUE(tree->SelectItem(b)); },
         [&](EveryControl&, Driver& d) {
           // A selection made by code is notified, unlike that of a combo or list box. The old
           // item is 0 because nothing was selected before.
           EXPECT_EQ(d.TreeSelection(1016), "B");
           EXPECT_EQ(tree->GetSelectedItem(), b);
         }, {"1016 TreeSelectionChanged 2 0"}},
        {"expanding", [&](EveryControl&, Driver& d) { d.ExpandTreeItem(1016, "A"); },
         [&](EveryControl&, Driver&) { EXPECT_TRUE(tree->IsExpanded(a)); }, {"1016 TreeItemExpanding 1 open"}},
        {"click", [](EveryControl&, Driver& d) { EXPECT_TRUE(d.ClickTreeItem(1016, "A/A2")); },
         [&](EveryControl&, Driver& d) { EXPECT_EQ(d.TreeSelection(1016), "A/A2"); },
         {"1016 TreeSelectionChanged 3 2"}},
        {"double click", [](EveryControl&, Driver& d) { d.DoubleClickTreeItem(1016, "A/A1"); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.TreeSelection(1016), "A/A1"); },
         {"1016 TreeSelectionChanged 4 3", "1016 TreeDoubleClick 4"}},
        {"right click", [](EveryControl&, Driver& d) { d.RightClickTreeItem(1016, "B"); },
         [](EveryControl&, Driver&) {}, {"1016 TreeRightClick 2"}},
        {"a refused collapse stays open", [&](EveryControl& w, Driver& d) {
           // The handler's true answer to TreeItemExpanding stops the change. The set is cleared
           // in the same step so that later rows can open and close items again. The event is
           // listed as "close" although the item stays open.
           w.refuse.insert(NotifyCode::TreeItemExpanding);
           d.ExpandTreeItem(1016, "A", false);
           w.refuse.clear();
         }, [&](EveryControl&, Driver&) { EXPECT_TRUE(tree->IsExpanded(a)); }, {"1016 TreeItemExpanding 1 close"}},
        {"text, image, data, bold", [&](EveryControl&, Driver&) {
           EXPECT_TRUE(tree->SetItemText(b, "Bee"));
           EXPECT_TRUE(tree->SetItemImage(b, 0, 1));
           EXPECT_TRUE(tree->SetItemData(b, 77));
           EXPECT_TRUE(tree->SetItemBold(b, true));
           tree->EnsureVisible(b);
         }, [&](EveryControl&, Driver&) {
           EXPECT_EQ(tree->GetItemText(b), "Bee");
           EXPECT_EQ(tree->GetItemData(b), 77u);
         }, {}},
        {"deleting an item deletes its children", [&](EveryControl&, Driver&) { EXPECT_TRUE(tree->DeleteItem(a)); },
         [&](EveryControl&, Driver& d) {
           // The children go with their parent, and their ids become dead: reading gives an empty
           // text and writing gives false. The double click had left the selection on A1, yet
           // deleting it sends no TreeSelectionChanged.
           EXPECT_EQ(d.TreePaths(1016), std::vector<std::string>{"Bee"});
           EXPECT_EQ(tree->GetItemText(a1), "");
           EXPECT_FALSE(tree->SetItemData(a2, 1));
           EXPECT_EQ(tree->GetCount(), 1);
         }, {}},
        {"delete all", [&](EveryControl&, Driver&) { tree->DeleteAllItems(); },
         [&](EveryControl&, Driver&) {
           EXPECT_EQ(tree->GetRootItem(), 0u);
           EXPECT_EQ(tree->GetSelectedItem(), 0u);
         }, {}},
        {"ids are never reused", [&](EveryControl&, Driver&) {
           // Compared with b, an id from before the deletion of all items: numbering goes on and
           // does not start again at 1. An id kept by a caller can therefore not come to name a
           // new item by accident.
           TreeItem again = tree->InsertItem("again");
           EXPECT_GT(again, b);
         }, [](EveryControl&, Driver&) {}, {}},
    };
    RunTable(dialog, d, table);
  });
}

// The window as it shows: painted at once on request, restored from an
// icon when activated, and placed where it shows already in OnInitDialog.
class PlacedAtInit : public EveryControl {
 public:
  // Filled during DoModal, from inside OnInitDialog, and compared later with the place the window
  // has once its loop runs.
  Placement at_init;

 protected:
  bool OnInitDialog() override {
    at_init = GetPlacement();
    return true;
  }
};

// Counts paint events on their way to the widget it is installed on. It returns false so that the
// event goes on and the widget still paints itself.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(LayerTest, TheWindowPaintsOnRequestComesBackFromAnIconAndKnowsItsPlaceAtInit) {
  PlacedAtInit dialog;
  WhenModal(500, [&](Driver& d) {
    // The window around the dialog is taken because minimizing acts on top-level windows.
    QWidget* top = detail::WidgetOf(dialog)->window();
    // The variable is called edit, but 1008 is the check box of the Buttons test. It serves as a
    // control whose painting can be counted.
    QWidget* edit = dialog.Item(1008)->impl()->widget.data();
    PaintCounter counter;
    edit->installEventFilter(&counter);
    // Works off the paints still due from opening the window. Otherwise one of them could be taken
    // for the paint that UpdateWindow is to cause.
    QApplication::processEvents();
    // Painted inside the handler, before it returns to the loop.
    const int before = counter.paints;
    // A changed text by itself is painted later, by the event loop. No events are processed
    // between here and the comparison, so a higher count can come from UpdateWindow alone.
    dialog.SetItemText(1008, "painted now");
    dialog.UpdateWindow();
    EXPECT_GT(counter.paints, before);
    edit->removeEventFilter(&counter);

    const Placement shown = dialog.GetPlacement();
    EXPECT_EQ(dialog.at_init.x, shown.x);
    EXPECT_EQ(dialog.at_init.y, shown.y);
    EXPECT_TRUE(shown.x != 0 || shown.y != 0) << "centred, not at the corner";

    top->showMinimized();
    QApplication::processEvents();
    // Makes sure that the window really went down to an icon; without that, the check after
    // Activate would pass with nothing restored.
    ASSERT_TRUE(dialog.GetPlacement().minimized);
    dialog.Activate();
    EXPECT_FALSE(dialog.GetPlacement().minimized);
    EXPECT_TRUE(d.Ok());
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

// A tab control as tall as a page: its tabs keep to a bar at the top, so
// nothing of them covers what lies below, and the rest is framed on every
// side.
TEST_F(LayerTest, ATabControlKeepsItsTabsInABarAndFramesTheArea) {
  WithEveryControl([&](EveryControl& dialog, Driver& d) {
    TabControl* tabs = dialog.Item<TabControl>(1019);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->InsertItem(0, "Verification"), 0);
    EXPECT_EQ(tabs->InsertItem(1, "Installation"), 1);
    QWidget* widget = tabs->impl()->widget.data();
    // Made far taller than a row of tabs, so that a bar stretched over the control would show in
    // the checks. With a height of 160, the bar has to stay below 53 pixels.
    widget->setGeometry(widget->x(), 4, 240, 160);
    QApplication::processEvents();
    auto* bar = widget->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), bar->sizeHint().height());
    EXPECT_LT(bar->height(), widget->height() / 3);
    // The bar's own height is not enough: a tab could still reach below it, so the lower edge of
    // both tabs is checked as well.
    for (int i = 0; i < 2; ++i) EXPECT_LT(bar->tabRect(i).bottom(), bar->height()) << i;
    // The frame: its left, right and bottom lines differ from the area inside.
    const QImage image = widget->grab().toImage();
    // A point in the middle of the page area: half the width, and halfway between the bar's lower
    // edge and the bottom. With a bar of 30 in an image 160 high, y is (30 + 160) / 2 = 95. The
    // frame is then probed along lines through this point, clear of the corners and the tabs.
    const int inside_x = image.width() / 2, inside_y = (bar->height() + image.height()) / 2;
    const QRgb inside = image.pixel(inside_x, inside_y);
    EXPECT_NE(image.pixel(0, inside_y), inside) << "left";
    EXPECT_NE(image.pixel(image.width() - 1, inside_y), inside) << "right";
    EXPECT_NE(image.pixel(inside_x, image.height() - 1), inside) << "bottom";
    // The tabs still work by click.
    EXPECT_TRUE(d.ClickTab(1019, 1));
    EXPECT_EQ(tabs->GetCurSel(), 1);
  });
}

// Four kinds of control share one table. Text in 1021 and position of spin 1020 are two views of
// one value, so rows that change one of them also decide what the next reads from the other.
TEST_F(LayerTest, ListViewProgressTabAndSpin) {
  WithEveryControl([&](EveryControl& dialog, Driver& d) {
    ListView* view = dialog.Item<ListView>(1017);
    ProgressBar* bar = dialog.Item<ProgressBar>(1018);
    TabControl* tabs = dialog.Item<TabControl>(1019);
    SpinButton* spin = dialog.Item<SpinButton>(1020);
    ASSERT_TRUE(view && bar && tabs && spin);
    const std::vector<Operation> table = {
        {"columns and rows", [&](EveryControl&, Driver&) {
           // Row index -1 appends, so QM1 lands at 0 and is pushed to 1 when QM0 is inserted
           // before it. The state and the data are then set on row 1, which is QM1.
           EXPECT_EQ(view->InsertColumn(0, "Name", 80), 0);
           EXPECT_EQ(view->InsertColumn(1, "State", 60), 1);
           EXPECT_EQ(view->InsertItem(-1, "QM1"), 0);
           EXPECT_EQ(view->InsertItem(0, "QM0"), 0);
           view->SetItemText(1, 1, "running");
           view->SetItemData(1, 5);
           // A column put in front shifts the cells that are already there: "running" was written
           // to column 1 and is read from column 2 afterwards, and the new column is empty.
           EXPECT_EQ(view->InsertColumn(0, "#", 20), 0);
         }, [&](EveryControl&, Driver& d) {
           EXPECT_EQ(d.Rows(1017), (std::vector<std::vector<std::string>>{{"", "QM0", ""}, {"", "QM1", "running"}}));
           EXPECT_EQ(view->GetColumnCount(), 3);
           EXPECT_EQ(view->GetItemData(1), 5u);
           EXPECT_EQ(view->GetNextSelected(), -1);
         }, {}},
        {"click a row", [](EveryControl&, Driver& d) { d.ClickRow(1017, 1); },
         [&](EveryControl&, Driver&) {
           EXPECT_EQ(view->GetNextSelected(), 1);
           EXPECT_EQ(view->GetSelectedCount(), 1);
         }, {"1017 ListItemChanged 1 -1"}},
        {"double and right click", [](EveryControl&, Driver& d) {
           // The double click moves the selection from row 1 to row 0 and so sends ListItemChanged
           // first. The right click hits the row that is selected already and sends its own event
           // alone.
           d.DoubleClickRow(1017, 0);
           d.RightClickRow(1017, 0);
         }, [](EveryControl&, Driver&) {},
         {"1017 ListItemChanged 0 1", "1017 ListDoubleClick 0 -1", "1017 ListRightClick 0 -1"}},
        {"selection by code is notified", [&](EveryControl&, Driver&) { view->SetSelected(1); },
         [&](EveryControl&, Driver&) { EXPECT_EQ(view->GetNextSelected(), 1); }, {"1017 ListItemChanged 1 0"}},
        {"delete rows", [&](EveryControl&, Driver&) {
           // Deleting row 0 moves QM1 up to index 0 with its texts, without a notification. Index
           // 4 is past the end and is refused.
           EXPECT_TRUE(view->DeleteItem(0));
           EXPECT_FALSE(view->DeleteItem(4));
         }, [&](EveryControl&, Driver&) {
           EXPECT_EQ(view->GetItemCount(), 1);
           EXPECT_EQ(view->GetItemText(0, 2), "running");
         }, {}},
        {"progress", [&](EveryControl&, Driver&) {
           bar->SetRange(0, 4);
           bar->SetStep(1);
           for (int i = 0; i < 3; ++i) bar->StepIt();
         }, [&](EveryControl&, Driver& d) { EXPECT_EQ(d.ProgressPos(1018), 3); }, {}},
        {"progress wraps and clamps", [&](EveryControl&, Driver&) {
           // The bar stands at 3 in a range of 0 to 4. Two more steps would make 5, which is past
           // the end, and show as 1: stepping wraps round. SetPos behaves differently and stops at
           // the limit, so 99 becomes 4.
           bar->StepIt();
           bar->StepIt();
         }, [&](EveryControl&, Driver&) {
           EXPECT_EQ(bar->GetPos(), 1);
           bar->SetPos(99);
           EXPECT_EQ(bar->GetPos(), 4);
         }, {}},
        {"the configuration library's progress bar", [&](EveryControl&, Driver&) {
           bar->SetRange(0, 10);
           bar->SetPos(0);
           ProgressBarAdapter adapter(bar);
           // The steps go through the library's interface and not through the adapter's own type,
           // which is how code that knows nothing of the dialog moves the bar.
           config::ProgressBar& progress = adapter;
           progress.Step();
           progress.Step();
         }, [&](EveryControl&, Driver& d) { EXPECT_EQ(d.ProgressPos(1018), 2); }, {}},
        {"tabs", [&](EveryControl&, Driver&) {
           // Inserting at the current count appends. The first tab becomes the current one on the
           // way, without a notification.
           for (const char* text : {"First", "Second", "Third"}) tabs->InsertItem(tabs->GetItemCount(), text);
         }, [&](EveryControl&, Driver& d) {
           EXPECT_EQ(d.TabIndex(1019), 0);
           EXPECT_EQ(tabs->GetItemText(2), "Third");
         }, {}},
        {"tab click", [](EveryControl&, Driver& d) { d.ClickTab(1019, 2); },
         [](EveryControl&, Driver& d) { EXPECT_EQ(d.TabIndex(1019), 2); },
         {"1019 TabSelectionChanging 0 -1", "1019 TabSelectionChanged 2 -1"}},
        {"a refused tab change", [](EveryControl& w, Driver& d) {
           // TabSelectionChanging carries the tab that is being left and TabSelectionChanged the
           // new one: the click before gave 0 and then 2. Here the first is answered with true, so
           // the second does not follow and tab 2 stays.
           w.refuse.insert(NotifyCode::TabSelectionChanging);
           d.ClickTab(1019, 1);
           w.refuse.clear();
         }, [](EveryControl&, Driver& d) { EXPECT_EQ(d.TabIndex(1019), 2); }, {"1019 TabSelectionChanging 2 -1"}},
        {"spin with its buddy", [&](EveryControl&, Driver& d) {
           // Setting range and position is silent. Two presses go from 5 to 6 and 7, each told as
           // new and old position, and the buddy's text follows without a Changed of its own.
           spin->SetRange(0, 10);
           spin->SetPos(5);
           d.Spin(1020, true);
           d.Spin(1020, true);
         }, [&](EveryControl&, Driver& d) {
           EXPECT_EQ(spin->GetPos(), 7);
           EXPECT_EQ(d.Text(1021), "7");
         }, {"1020 SpinDelta 6 5", "1020 SpinDelta 7 6"}},
        {"spin reads what was typed", [](EveryControl&, Driver& d) {
           // The position is read from the buddy's text: after typing, GetPos gives 9 although no
           // SetPos was called.
           d.Clear(1021);
           d.Type(1021, "9");
         }, [&](EveryControl&, Driver&) { EXPECT_EQ(spin->GetPos(), 9); }, {"1021 Changed", "1021 Changed"}},
        {"a spin stops at its range", [&](EveryControl&, Driver& d) {
           // Already at the upper end, the arrow changes nothing, and no SpinDelta is sent for a
           // step that does not happen.
           spin->SetPos(10);
           d.Spin(1020, true);
         }, [&](EveryControl&, Driver&) { EXPECT_EQ(spin->GetPos(), 10); }, {}},
        {"a held arrow steps by its accelerations", [&](EveryControl&, Driver& d) {
           spin->SetRange(0, 100);
           // Pairs of seconds held and step size. From 10 upwards: 0 ms steps by 1 to 11, 2500 ms
           // by 2 to 13, and 4000 ms, exactly at the threshold, by 3 to 16. Held down for 1999 ms
           // the first pair still counts, which gives 15. The wider range above keeps the old
           // limit of 10 from stopping this.
           spin->SetAccelerations({{0, 1}, {2, 2}, {4, 3}});
           d.SpinHeld(1020, true, 0);
           d.SpinHeld(1020, true, 2500);
           d.SpinHeld(1020, true, 4000);
           d.SpinHeld(1020, false, 1999);
           // An empty list brings back the plain step of 1 however long the arrow is held: 9000 ms
           // moves 15 to 16.
           spin->SetAccelerations({});
           d.SpinHeld(1020, true, 9000);
         }, [&](EveryControl&, Driver& d) {
           EXPECT_EQ(spin->GetPos(), 16);
           EXPECT_EQ(d.Text(1021), "16");
         }, {"1020 SpinDelta 11 10", "1020 SpinDelta 13 11", "1020 SpinDelta 16 13", "1020 SpinDelta 15 16",
             "1020 SpinDelta 16 15"}},
    };
    RunTable(dialog, d, table);
  });
}

TEST_F(LayerTest, MenusAcceleratorsTimersBoxesAndHelp) {
  WithEveryControl([&](EveryControl& dialog, Driver& d) {
    const std::vector<Operation> table = {
        {"accelerators", [](EveryControl& w, Driver& d) {
           EXPECT_TRUE(w.LoadAccelerators(900));
           // Loading a table that does not exist gives false and leaves the one before it in
           // force, since the two keys below still send their commands.
           EXPECT_FALSE(w.LoadAccelerators(901));
           d.Key(1002, key::kF5);
           d.Key(0, 'N', key::kControl);
         }, [](EveryControl&, Driver&) {}, {"950 Command", "951 Command"}},
        {"popup menu", [&](EveryControl& w, Driver&) {
           // The second argument picks a submenu by position. There are two of them, so 2 gives a
           // menu that is not valid, and a submenu knows the texts of its own items alone.
           PopupMenu menu(800, 0);
           ASSERT_TRUE(menu.IsValid());
           EXPECT_FALSE(menu.IsItemEnabled(802));
           EXPECT_TRUE(menu.IsItemChecked(803));
           EXPECT_EQ(menu.ItemText(801), "Open");
           // The answer has to be queued before Track, which does not return without a choice.
           AnswerMenu(801);
           EXPECT_EQ(menu.Track(w), 801u);
           AnswerMenu(802);  // grayed: no choice
           EXPECT_EQ(menu.Track(w), 0u);
           EXPECT_TRUE(menu.EnableItem(802));
           AnswerMenu(802);
           // With true as the last argument the choice is returned and no command is sent. The
           // first Track, without it, did both, so the row lists "801 Command" and nothing for
           // 802.
           EXPECT_EQ(menu.Track(w, PopupMenu::Point{10, 10}, true), 802u);
           EXPECT_FALSE(PopupMenu(800, 2).IsValid());
           PopupMenu second(800, 1);
           EXPECT_EQ(second.ItemText(811), "Only");
           EXPECT_EQ(second.ItemText(801), "");
         }, [&](EveryControl&, Driver&) {
           // The refused choice leaves a record as well: the second entry holds the answer 802
           // although Track returned 0.
           ASSERT_EQ(menus().size(), 3u);
           EXPECT_EQ(menus()[0].menu_id, 800u);
           EXPECT_EQ(menus()[1].answer, 802u);
         }, {"801 Command"}},
        {"timers", [&](EveryControl& w, Driver& d) {
           EXPECT_FALSE(d.FireTimer(5));
           EXPECT_FALSE(w.SetTimer(5, 0));
           EXPECT_EQ(w.TimerInterval(5), 0u);
           EXPECT_TRUE(w.SetTimer(5, 10));
           EXPECT_EQ(w.TimerInterval(5), 10u);
           EXPECT_TRUE(d.FireTimer(5));
           // Taking the events here empties the list, so this tick does not show up in the
           // comparison at the end of the row.
           EXPECT_EQ(w.Take(), std::vector<std::string>{"timer 5"});
           // A real tick comes too.
           EXPECT_TRUE(ProcessEvents(10000, [&w] { return !w.events.empty(); }));
           EXPECT_EQ(w.Take().front(), "timer 5");
           EXPECT_TRUE(w.KillTimer(5));
           EXPECT_EQ(w.TimerInterval(5), 0u);
           EXPECT_FALSE(w.KillTimer(5));
           EXPECT_FALSE(d.FireTimer(5));
           // Time for several ticks of the 10 ms timer. The row expects no events, so a timer that
           // ran on after KillTimer would be caught.
           ProcessEvents(50);
         }, [](EveryControl& w, Driver&) { EXPECT_FALSE(w.HasTimer(5)); }, {}},
        {"a box from a string", [&](EveryControl& w, Driver&) {
           EXPECT_EQ(MessageBox(&w, 700, {"1", "2"}, BoxButtons::YesNo, BoxIcon::Question, 1), IDNO);
           // The queued answer is returned as it is: IDYES comes back from a box that has just OK
           // and Cancel.
           AnswerBox(IDYES);
           EXPECT_EQ(MessageBox(&w, "plain", "Mine", BoxButtons::OkCancel, BoxIcon::Warning), IDYES);
         }, [&](EveryControl& w, Driver&) {
           ASSERT_EQ(boxes().size(), 2u);
           // The record keeps the string's number and its inserts beside the finished text. A box
           // made from plain text has the number 0. The first call names no caption and gets the
           // library's, the second brings its own.
           EXPECT_EQ(boxes()[0].string_id, 700u);
           EXPECT_EQ(boxes()[0].inserts, (std::vector<std::string>{"1", "2"}));
           EXPECT_EQ(boxes()[0].text, "Value 1 of 2");
           EXPECT_EQ(boxes()[0].caption, "Test caption");
           EXPECT_EQ(boxes()[0].buttons, BoxButtons::YesNo);
           EXPECT_EQ(boxes()[0].icon, BoxIcon::Question);
           EXPECT_EQ(boxes()[0].default_button, 1);
           EXPECT_EQ(boxes()[0].owner, &w);
           EXPECT_EQ(boxes()[1].string_id, 0u);
           EXPECT_EQ(boxes()[1].caption, "Mine");
         }, {}},
        {"help shows that there is none", [&](EveryControl&, Driver&) {
           // Drops the two boxes of the row before, so that the counts of 1 below belong to this
           // call.
           ClearRecords();
           Help("panel.hlp", 0x20042);
         }, [&](EveryControl& w, Driver&) {
           ASSERT_EQ(help_calls().size(), 1u);
           EXPECT_EQ(help_calls()[0].file, "panel.hlp");
           EXPECT_EQ(help_calls()[0].context, 0x20042u);
           ASSERT_EQ(boxes().size(), 1u);
           EXPECT_EQ(boxes()[0].text, "No help here.");
           EXPECT_EQ(boxes()[0].icon, BoxIcon::Information);
           // Help was given no window, yet the box is owned by the dialog that is open, so it lies
           // over it.
           EXPECT_EQ(boxes()[0].owner, &w);
         }, {}},
        {"open-file dialog", [&](EveryControl& w, Driver&) {
           OpenFileRequest request;
           request.title = "Script";
           request.filters = {{"Scripts", "*.tst"}};
           request.owner = &w;
           // One answer for two calls: the second finds none and returns nullopt, as for a dialog
           // the user cancels. Both calls are recorded.
           AnswerOpenFile("/tmp/a.tst");
           EXPECT_EQ(GetOpenFileName(request), "/tmp/a.tst");
           EXPECT_EQ(GetOpenFileName(request), std::nullopt);
         }, [&](EveryControl&, Driver&) {
           ASSERT_EQ(file_dialogs().size(), 2u);
           EXPECT_EQ(file_dialogs()[0].request.title, "Script");
           EXPECT_EQ(file_dialogs()[1].answer, std::nullopt);
         }, {}},
        {"wait cursor nests", [](EveryControl&, Driver&) {
           EXPECT_FALSE(IsWaitCursorShown());
           {
             WaitCursor outer;
             {
               WaitCursor inner;
             }
             // The end of the inner one must not bring back the normal cursor while the outer one
             // still exists.
             EXPECT_TRUE(IsWaitCursorShown());
           }
           EXPECT_FALSE(IsWaitCursorShown());
         }, [](EveryControl&, Driver&) {}, {}},
    };
    RunTable(dialog, d, table);
  });
}

// A template is laid out in dialog units of the font it is shown with.
TEST_F(LayerTest, SizesFollowTheFont) {
  struct Measure {
    int width, height, edit_width;
  };
  auto measure = [this](int points) {
    // Set before the dialog is made, since its sizes are worked out from the font when it opens.
    app().SetDialogFont("DejaVu Sans", points);
    EveryControl dialog;
    Measure m{};
    WhenModal(500, [&](Driver& d) {
      QWidget* top = detail::WidgetOf(dialog);
      m = {top->width(), top->height(), dialog.Item(1002)->impl()->widget->width()};
      // 265 by 205 is the size of template 500 in dialog units, and 80 the width of its edit 1002.
      // The numbers have to follow the template if that is changed.
      EXPECT_EQ(m.width, dialog.DialogUnitsToPixelsX(265));
      EXPECT_EQ(m.height, dialog.DialogUnitsToPixelsY(205));
      EXPECT_EQ(m.edit_width, dialog.DialogUnitsToPixelsX(80));
      d.Cancel();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    return m;
  };
  const Measure small = measure(9);
  const Measure large = measure(18);
  // The font belongs to the application and outlives this test, so the small one is put back.
  app().SetDialogFont("DejaVu Sans", 9);
  EXPECT_GT(small.width, 265);  // more than a pixel per unit
  // Twice the point size should give about twice the pixels. Font metrics are rounded, so a span
  // of 1.5 to 2.5 is allowed: a width of 400 at 9 points has to lie between 600 and 1000 at 18.
  for (auto [a, b] : {std::pair{small.width, large.width}, {small.height, large.height}, {small.edit_width, large.edit_width}}) {
    EXPECT_GT(b, a * 3 / 2);
    EXPECT_LT(b, a * 5 / 2);
  }
}

TEST_F(LayerTest, AHiddenTemplateStaysUnshownUntilShown) {
  Dialog dialog(501);
  WhenModal(501, [&](Driver& d) {
    EXPECT_TRUE(dialog.IsOpen());
    EXPECT_FALSE(dialog.IsWindowVisible());
    // Time for a delayed show to happen, so that the second check catches a window that appears
    // late.
    ProcessEvents(100);
    EXPECT_FALSE(dialog.IsWindowVisible());
    // Its controls work all the same.
    EXPECT_TRUE(d.Type(1100, "typed"));
    EXPECT_EQ(d.Text(1100), "typed");
    dialog.ShowWindow(true);
    EXPECT_TRUE(dialog.IsWindowVisible());
    dialog.ShowWindow(false);
    EXPECT_FALSE(dialog.IsWindowVisible());
    dialog.EndDialog(5);
  });
  EXPECT_EQ(dialog.DoModal(), 5);
  EXPECT_FALSE(dialog.IsOpen());
}

class EndsAtOnce : public Dialog {
 public:
  EndsAtOnce() : Dialog(502) {}
  bool end = true;
  int destroyed = 0;
  // Starts as true so that the false the test expects can come from OnInitDialog alone.
  bool visible_at_init = true;

 protected:
  bool OnInitDialog() override {
    // EndDialog does not leave the function: the lines after it still run and see a window that
    // was not shown.
    if (end) EndDialog(42);
    visible_at_init = IsWindowVisible();
    return true;
  }
  void OnDestroy() override { ++destroyed; }
};

TEST_F(LayerTest, EndDialogInsideOnInitDialogReturnsWithoutALoop) {
  EndsAtOnce dialog;
  // Queued for the next loop of 502: none runs for this DoModal.
  WhenModal(502, [](Driver& d) { d.Ok(); });
  EXPECT_EQ(dialog.DoModal(), 42);
  // The action is still waiting, which proves that no loop of 502 ran. The second DoModal below
  // uses it up, so nothing has to be queued again.
  EXPECT_EQ(PendingModalActions(), 1u);
  EXPECT_FALSE(dialog.visible_at_init);
  EXPECT_EQ(dialog.destroyed, 1);
  EXPECT_FALSE(dialog.IsOpen());
  // The same object opens again, this time with its loop.
  dialog.end = false;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(PendingModalActions(), 0u);
  EXPECT_EQ(dialog.destroyed, 2);
  // A template that is not in the library is reported as -1 by DoModal and not by the constructor.
  Dialog missing(4242);
  EXPECT_EQ(missing.DoModal(), -1);
}

// Three dialogs, each opening the next with its Next button (1101); the
// innermost may refuse its Cancel.
class Chain : public Dialog {
 public:
  // The next dialog is pointed to and not owned; the caller keeps it alive while this one is open.
  Chain(uint32_t id, Chain* next, Window* parent = nullptr) : Dialog(id, parent), next_(next) {}
  bool refuse_cancel = false;
  int cancels = 0;
  int next_result = 0;

 protected:
  bool OnCommand(uint32_t id, Notification code) override {
    if (id == 1101 && code == Notification::Clicked && next_ != nullptr) {
      // Runs the next loop inside this command handler. The click that led here does not return
      // before that dialog has ended, which is what stacks the three loops on top of each other.
      next_result = next_->DoModal();
      return true;
    }
    return Dialog::OnCommand(id, code);
  }
  void OnCancel() override {
    // Counted before the refusal, so a refused Cancel is seen too. Refusing means leaving out the
    // base call, which is what ends the dialog.
    ++cancels;
    if (!refuse_cancel) Dialog::OnCancel();
  }

 private:
  Chain* next_;
};

TEST_F(LayerTest, EndingADialogUnderTwoOthersEndsAllThreeUnlessTheTopRefuses) {
  Chain inner(504, nullptr);
  Chain middle(503, &inner);
  Chain outer(502, &middle);
  // The actions are matched to the loops by template number, so all three can be queued up front:
  // each click opens the next dialog, whose own action then runs in the nested loop.
  WhenModal(502, [](Driver& d) { d.Click(1101); });
  WhenModal(503, [](Driver& d) { d.Click(1101); });
  WhenModal(504, [&](Driver&) {
    inner.refuse_cancel = true;
    // Ending the outermost dialog first asks the top one to cancel. It refuses, so the middle one
    // is not even asked and the 7 is not kept for later.
    outer.EndDialog(7);
    // The top refused: nothing ended.
    EXPECT_EQ(inner.cancels, 1);
    EXPECT_EQ(middle.cancels, 0);
    EXPECT_TRUE(inner.IsOpen() && middle.IsOpen() && outer.IsOpen());
    EXPECT_EQ(Application::ActiveModal(), &inner);
    inner.refuse_cancel = false;
    // Now inner and middle cancel from the top down and outer ends with 7. That makes two cancels
    // for inner, counting the refused one, and one for middle.
    outer.EndDialog(7);
  });
  EXPECT_EQ(outer.DoModal(), 7);
  EXPECT_EQ(inner.cancels, 2);
  EXPECT_EQ(middle.cancels, 1);
  EXPECT_EQ(middle.next_result, IDCANCEL);
  EXPECT_EQ(outer.next_result, IDCANCEL);
  EXPECT_FALSE(inner.IsOpen() || middle.IsOpen() || outer.IsOpen());
  EXPECT_EQ(Application::ActiveModal(), nullptr);
}

// A box open over the dialog being ended gets its Cancel first.
TEST_F(LayerTest, EndingADialogClosesTheBoxOverIt) {
  // The fixture's hooks answer a box without showing it. Without them the box runs a loop of its
  // own, which this test needs.
  SetShellHooks({});  // a real box
  Dialog outer(502);
  int box_result = 0;
  WhenModal(502, [&](Driver&) {
    // MessageBox blocks, so the end of the dialog has to come from a timer that fires inside the
    // box's loop.
    QTimer::singleShot(50, [&] { outer.EndDialog(3); });
    box_result = MessageBox(&outer, "over", {}, BoxButtons::OkCancel);
  });
  EXPECT_EQ(outer.DoModal(), 3);
  EXPECT_EQ(box_result, IDCANCEL);
}

// Escape, the close box (WM_CLOSE) and OK end a dialog with their ids.
TEST_F(LayerTest, EscapeCloseAndOk) {
  struct Case {
    const char* what;
    std::function<void(Driver&)> act;
    int result;
  };
  const Case cases[] = {
      {"escape", [](Driver& d) { d.Cancel(); }, IDCANCEL},
      {"close box", [](Driver& d) { d.Close(); }, IDCANCEL},
      {"OK", [](Driver& d) { d.Ok(); }, IDOK},
      {"enter presses the default button", [](Driver& d) { d.Key(1100, key::kReturn); }, IDOK},
  };
  for (const Case& c : cases) {
    // A new dialog for every case, so no state is carried over from the one before.
    Dialog dialog(502);
    WhenModal(502, c.act);
    EXPECT_EQ(dialog.DoModal(), c.result) << c.what;
  }
}

// Quit ends the main loop with its code, and every modal dialog first with
// its Cancel; a dialog, box or file dialog opened after it ends at once.
TEST_F(LayerTest, QuitEndsTheLoopAndItsDialogs) {
  // The text comes back with its markers unfilled, and an unknown number gives an empty string,
  // not an error.
  EXPECT_EQ(Application::LoadString(700), "Value %1 of %2");
  EXPECT_EQ(Application::LoadString(7000), "");
  int result = 0, later_dialog = 0, later_box = 0;
  // Starts as true so that the false checked below has to come from the call.
  bool later_file = true;
  // Runs once the main loop has started, since Quit is to end a loop that is running with a dialog
  // open inside it.
  QTimer::singleShot(0, [&] {
    Chain dialog(502, nullptr);
    dialog.refuse_cancel = true;  // a program that ends does not ask
    WhenModal(502, [&](Driver&) { app().Quit(4); });
    result = dialog.DoModal();
    // What the code after that loop opens ends at once, unshown: a quitting
    // program never waits for a user again.
    Dialog next(502);
    later_dialog = next.DoModal();
    // A box with Yes and No has no Cancel to return, so a quitting program gets No from it.
    later_box = MessageBox(nullptr, "Stop?", "", BoxButtons::YesNo);
    later_file = GetOpenFileName(OpenFileRequest{}).has_value();
  });
  EXPECT_EQ(app().Run(), 4);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(later_dialog, IDCANCEL);
  EXPECT_EQ(later_box, IDNO);
  EXPECT_FALSE(later_file);
  EXPECT_EQ(Application::ActiveModal(), nullptr);
  // The next run opens dialogs again.
  int again = 0;
  // Quitting is a state of one run: after Run has returned, the next one starts afresh, and its
  // dialog waits for its OK and does not end at once.
  QTimer::singleShot(0, [&] {
    Dialog dialog(502);
    WhenModal(502, [&](Driver& d) { d.Ok(); });
    again = dialog.DoModal();
    app().Quit(0);
  });
  EXPECT_EQ(app().Run(), 0);
  EXPECT_EQ(again, IDOK);
}

TEST_F(LayerTest, OpenInEditorStartsTheRegisteredEditor) {
  const std::string marker = home() + "/opened";
  const std::string editor = home() + "/editor.sh";
  // A stand-alone script that writes its first argument to the marker file, so the test can see
  // both that it was started and with what.
  std::ofstream(editor) << "#!/bin/sh\necho \"$1\" > '" << marker << "'\n";
  std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
  auto key = os::RegistryKey::Create("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WORDPAD.EXE");
  ASSERT_EQ(key.SetString("", editor), os::RegStatus::Ok);
  // The name contains a space and has to reach the editor as one argument; split, the marker would
  // hold just the part before the space.
  EXPECT_TRUE(OpenInEditor(home() + "/file name.txt"));
  // The editor runs as a process of its own, so its result has to be waited for. The size is
  // checked as well because the shell creates the file before echo has written to it.
  EXPECT_TRUE(ProcessEvents(10000, [&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }));
  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, home() + "/file name.txt");
}

// Without a registered editor that starts, xdg-open (found on PATH) opens
// the file; when neither starts, a box says so.
TEST_F(LayerTest, OpenInEditorFallsBackToXdgOpenAndSaysWhenNothingStarts) {
  const std::string with_opener = home() + "/bin";
  const std::string without_opener = home() + "/empty";
  std::filesystem::create_directories(with_opener);
  std::filesystem::create_directories(without_opener);
  const std::string marker = home() + "/opened";
  std::ofstream(with_opener + "/xdg-open") << "#!/bin/sh\necho \"$1\" > '" << marker << "'\n";
  std::filesystem::permissions(with_opener + "/xdg-open", std::filesystem::perms::owner_all);
  auto key = os::RegistryKey::Create("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WORDPAD.EXE");
  // Kept to be put back after each call. An unset variable is taken as empty, since a string
  // cannot be made from a null pointer.
  const std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  const struct {
    const char* what;
    const char* editor;  // null: none registered
    std::string path;
    bool opened;
  } cases[] = {
      {"the registered editor is gone", "/nonexistent/editor", with_opener, true},
      {"no editor registered", nullptr, with_opener, true},
      {"neither starts", "/nonexistent/editor", without_opener, false},
      {"nothing registered, no xdg-open", nullptr, without_opener, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A marker left by the case before would make this one pass with nothing started.
    std::filesystem::remove(marker);
    if (c.editor != nullptr) {
      ASSERT_EQ(key.SetString("", c.editor), os::RegStatus::Ok);
    } else {
      // Removes what an earlier case registered; the key itself stays.
      key.DeleteValue("");
    }
    setenv("PATH", c.path.c_str(), 1);
    // Boxes add up over the cases, so the difference is checked and not the total.
    const size_t boxes_before = boxes().size();
    const bool opened = OpenInEditor(home() + "/a log.txt");
    // Put back before the first check, so a failing one cannot leave the process with the short
    // PATH.
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(opened, c.opened);
    if (c.opened) {
      EXPECT_EQ(boxes().size(), boxes_before);
      EXPECT_TRUE(ProcessEvents(10000, [&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }));
    } else {
      ASSERT_EQ(boxes().size(), boxes_before + 1);
      EXPECT_EQ(boxes().back().string_id, kNoEditorText);
      EXPECT_EQ(boxes().back().inserts, std::vector<std::string>{home() + "/a log.txt"});
      EXPECT_EQ(boxes().back().icon, BoxIcon::Warning);
    }
  }
}

TEST_F(LayerTest, TreeImagesScrollingAndButtonsWithATrailingIcon) {
  ImageList small(16), large(32);
  for (ImageList* list : {&small, &large}) {
    ASSERT_EQ(list->Add(600), 0);
    ASSERT_EQ(list->Add(601), 1);
  }
  WithEveryControl([&](EveryControl& dialog, Driver&) {
    TreeView* tree = dialog.Item<TreeView>(1016);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetImageList(), nullptr);
    tree->SetImageList(&large);
    EXPECT_EQ(tree->GetImageList(), &large);
    std::vector<TreeItem> items;
    // Images alternate by i % 2, so item 0 has image 0 and item 1 has image 1. An item inserted
    // without an image reads as -1, and so does an item that does not exist.
    for (int i = 0; i < 40; ++i) items.push_back(tree->InsertItem("item " + std::to_string(i), kTreeRoot, kTreeLast, i % 2));
    const TreeItem plain = tree->InsertItem("plain");
    EXPECT_EQ(tree->GetItemImage(items[0]), 0);
    EXPECT_EQ(tree->GetItemImage(items[1]), 1);
    EXPECT_EQ(tree->GetItemImage(plain), -1);
    EXPECT_TRUE(tree->SetItemImage(items[0], 1, 1));
    EXPECT_EQ(tree->GetItemImage(items[0]), 1);
    EXPECT_EQ(tree->GetItemImage(0xFFFFFF), -1);
    // The view is far shorter than 41 items: scrolling brings one to the top.
    EXPECT_EQ(tree->GetFirstVisibleItem(), items[0]);
    // Twenty more items follow number 20, enough to fill the view below it, so it can really reach
    // the top and is not held back by the end of the list.
    EXPECT_TRUE(tree->SetFirstVisibleItem(items[20]));
    EXPECT_EQ(tree->GetFirstVisibleItem(), items[20]);
    EXPECT_FALSE(tree->SetFirstVisibleItem(0xFFFFFF));
    tree->DeleteAllItems();
    EXPECT_EQ(tree->GetFirstVisibleItem(), 0u);

    Button* more = dialog.Item<Button>(1006);
    ASSERT_NE(more, nullptr);
    // On the screen: the button sits below the label and left of the check box.
    const Control::ScreenRect button = more->GetScreenRect();
    const Control::ScreenRect label = dialog.Item(1000)->GetScreenRect();
    const Control::ScreenRect check = dialog.Item(1008)->GetScreenRect();
    EXPECT_GT(button.width, 0);
    EXPECT_GT(button.height, 0);
    EXPECT_GT(button.y, label.y);
    EXPECT_LT(button.x + button.width, check.x);
    EXPECT_EQ(more->GetScreenRect().y, button.y);
    EXPECT_EQ(more->TrailingIcon(), 0u);
    // The three icons are taken together or not at all: 600 and 601 exist, but the missing one in
    // the middle leaves the button without any.
    EXPECT_FALSE(more->SetTrailingIcons(600, 9999, 601));  // a missing icon changes nothing
    EXPECT_EQ(more->TrailingIcon(), 0u);
    EXPECT_TRUE(more->SetTrailingIcons(600, 601, 600));
    EXPECT_EQ(more->TrailingIcon(), 600u);
    more->Enable(false);
    // The icon shown follows the state of the button: the first of the three while enabled, the
    // second while disabled. The button's text is not touched by it.
    EXPECT_EQ(more->TrailingIcon(), 601u);
    more->Enable(true);
    EXPECT_EQ(more->GetText(), "&More");
    more->SetFocus();
    ProcessEvents(50);  // painted with the focus
    // Three zeros take the icons away again and count as success, unlike an unknown number.
    EXPECT_TRUE(more->SetTrailingIcons(0, 0, 0));
    EXPECT_EQ(more->TrailingIcon(), 0u);
  });
}

TEST_F(LayerTest, APlacementResizesADialogOfFixedSize) {
  Dialog dialog(502);
  WhenModal(502, [&](Driver&) {
    const Placement full = dialog.GetPlacement();
    ASSERT_GT(full.height, 0);
    Placement half = full;
    // Height alone is changed, so the width checked below shows that a new placement leaves the
    // other side as it was. The division drops a remainder, and the check uses the same one.
    half.height = full.height / 2;
    dialog.SetPlacement(half);
    ProcessEvents(50);
    EXPECT_EQ(dialog.GetPlacement().height, full.height / 2);
    EXPECT_EQ(dialog.GetPlacement().width, full.width);
    half.height = full.height;
    dialog.SetPlacement(half);
    ProcessEvents(50);
    EXPECT_EQ(dialog.GetPlacement().height, full.height);
    dialog.EndDialog(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

// The fields texts are stored in count bytes: an edit's limit holds the
// text's UTF-8 form, and a character that does not fit whole stays out,
// however the text arrives.
TEST_F(LayerTest, AnEditsLimitCountsTheBytesOfItsText) {
  // Two bytes for the first character and three for the second in UTF-8. Under the limit of 5
  // bytes, "a" and two of the first make 1 + 2 + 2 = 5 and a third stays out. Two of the second
  // would need 6, so one is left.
  const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac";
  struct Case {
    const char* what;
    std::function<void(Edit&, Driver&)> enter;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"typed", [&](Edit&, Driver& d) { d.Type(1002, "a" + e_acute + e_acute + e_acute); },
       "a" + e_acute + e_acute},
      {"typed past a character that fits", [&](Edit&, Driver& d) { d.Type(1002, "abcd" + e_acute + "e"); },
       "abcde"},
      {"pasted", [&](Edit&, Driver& d) { d.Paste(1002, euro + euro); }, euro},
      {"dropped", [&](Edit&, Driver& d) { d.Drop(1002, "ab" + euro + "c"); }, "ab" + euro},
      {"set by code", [&](Edit& edit, Driver&) { edit.SetText(e_acute + e_acute + e_acute); }, e_acute + e_acute},
      {"replacing the selection", [&](Edit& edit, Driver&) {
         // Replacing "b" frees its byte: "a" and "c" take 2, the first three-byte character brings
         // the text to 5, and the second no longer fits.
         edit.SetText("abc");
         edit.SetSel(1, 2);
         edit.ReplaceSel(euro + euro);
       }, "a" + euro + "c"},
  };
  WithEveryControl([&](EveryControl& dialog, Driver& d) {
    Edit* edit = dialog.Item<Edit>(1002);
    ASSERT_NE(edit, nullptr);
    edit->SetLimitText(5);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Empties the edit so that the whole limit is free for each case. Typing "abcd" and a
      // two-byte character would need 6 bytes, so that character is left out, but the "e" after it
      // still fits.
      edit->SetText("");
      c.enter(*edit, d);
      EXPECT_EQ(d.Text(1002), c.shown);
    }
  });
}

TEST_F(LayerTest, TheCharacterUnderThePointerOfAnEdit) {
  WithEveryControl([&](EveryControl& dialog, Driver& d) {
    dialog.Item<Edit>(1003)->SetText("ab\ncdef");
    dialog.Item<Edit>(1002)->SetText("start");
    EXPECT_FALSE(d.PointAtChar(1002, 1));  // a one-line edit
    // In "ab", line break, "cdef" these are the first letter, the line break and the "e" of the
    // second line. The index therefore counts through the whole text, line break included, and not
    // within a line.
    for (int index : {0, 2, 5}) {
      ASSERT_TRUE(d.PointAtChar(1003, index));
      int x = 0, y = 0;
      GetCursorScreenPos(&x, &y);
      EXPECT_EQ(dialog.Item<Edit>(1003)->CharFromScreenPoint(x, y), index);
      // Over another control: none.
      EXPECT_EQ(dialog.Item<Edit>(1002)->CharFromScreenPoint(x, y), -1);
    }
  });
}

}  // namespace
}  // namespace yk::ui
