// The layer tests' own language library (libykuitestew.so): a template
// with every control kind, a hidden template, three small dialogs to nest,
// two property pages, strings, icons, a menu and an accelerator table.
#include "yk/ykresources.h"

// Constant tables which the macros at the end publish under numeric ids, so that tests can load
// them as a resource library. Templates point at control arrays, and controls name icons by id, so
// a changed id has to be changed wherever it is named. Array order matters: the window code builds
// controls in this order and hands each one the control built before it.
YK_RESOURCE_LIBRARY("E");

namespace {

using namespace yk::resources;
using namespace yk::resources::style;

// String ids must stay unique: the faulty test library repeats one, and a library like that must
// not load.
constexpr StringEntry kStrings[] = {
    {700, "Value %1 of %2"},
    {701, "Sheet caption"},
    {32000, "Test caption"},
    {32001, "No help here."},
};

// The bottom row ends at 186 + 14 = 200, inside the height of 205 given to template 500. Edit 1021
// stands right before spin button 1020, whose kAutoBuddy pairs it with its predecessor, so an
// entry put between them would break the pair. kGroup starts a new radio group: 1009 and 1010
// belong together, 1011 stands apart.
constexpr Control kEveryControl[] = {
    {ControlKind::Static, 1000, 7, 7, 80, 8, 0, "&Label"},
    {ControlKind::Edit, 1002, 90, 5, 80, 12, kTabStop, "start"},
    {ControlKind::GroupBox, 1001, 7, 20, 163, 60, 0, "Group"},
    {ControlKind::Edit, 1003, 12, 30, 70, 30, kMultiLine | kTabStop, ""},
    {ControlKind::Edit, 1004, 90, 30, 75, 12, kPassword | kTabStop, ""},
    {ControlKind::Edit, 1005, 90, 45, 75, 12, kReadOnly | kTabStop, "fixed"},
    {ControlKind::Button, 1006, 12, 62, 50, 14, kArrow | kTabStop, "&More"},
    {ControlKind::Button, 1007, 66, 62, 20, 14, kTabStop, "", 600},
    {ControlKind::CheckBox, 1008, 90, 62, 75, 10, kTabStop, "&Check"},
    {ControlKind::RadioButton, 1009, 180, 7, 60, 10, kGroup | kTabStop, "One"},
    {ControlKind::RadioButton, 1010, 180, 19, 60, 10, 0, "Two"},
    {ControlKind::RadioButton, 1011, 180, 31, 60, 10, kGroup | kTabStop, "Other"},
    {ControlKind::ComboBox, 1012, 180, 45, 80, 12, kGroup | kTabStop, ""},
    {ControlKind::ComboBox, 1013, 180, 62, 80, 12, kDropDownList | kSort | kTabStop, ""},
    {ControlKind::ListBox, 1014, 7, 85, 80, 40, kTabStop},
    {ControlKind::ListBox, 1015, 92, 85, 80, 40, kMultipleChoice | kTabStop},
    {ControlKind::TreeView, 1016, 180, 80, 80, 60, kTabStop | kBorder},
    {ControlKind::ListView, 1017, 7, 130, 165, 40, kTabStop},
    {ControlKind::ProgressBar, 1018, 7, 175, 165, 8, 0},
    {ControlKind::TabControl, 1019, 180, 145, 80, 14, kTabStop},
    {ControlKind::Edit, 1021, 180, 165, 40, 12, kNumber | kTabStop, "5"},
    {ControlKind::SpinButton, 1020, 221, 165, 10, 12, kAutoBuddy},
    {ControlKind::Static, 1022, 240, 162, 20, 20, kIcon, "", 600},
    {ControlKind::Static, 1023, 7, 188, 60, 8, kHidden, "hidden"},
    {ControlKind::Button, 1024, 70, 186, 50, 14, kDisabled | kTabStop, "Off"},
    {ControlKind::Button, 1, 130, 186, 40, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 174, 186, 40, 14, kTabStop, "Cancel"},
    {ControlKind::Button, 9, 218, 186, 40, 14, kTabStop, "Help"},
};

// Shared by templates 501 to 504, so an edit here changes all four. The label has kNoControlId and
// so stays out of the id lookup.
constexpr Control kSmall[] = {
    {ControlKind::Static, kNoControlId, 7, 7, 100, 8, 0, "A small dialog."},
    {ControlKind::Edit, 1100, 7, 18, 100, 12, kTabStop, ""},
    {ControlKind::Button, 1101, 7, 36, 50, 14, kTabStop, "&Next"},
    {ControlKind::Button, 1, 61, 36, 40, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 105, 36, 40, 14, kTabStop, "Cancel"},
};

constexpr Control kPageOne[] = {
    {ControlKind::Static, kNoControlId, 7, 7, 100, 8, 0, "First page"},
    {ControlKind::Edit, 1200, 7, 18, 100, 12, kTabStop, ""},
};

constexpr Control kPageTwo[] = {
    {ControlKind::CheckBox, 1201, 7, 7, 100, 10, kTabStop, "Second page"},
};

constexpr const char* kSquare = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <rect x="1" y="1" width="14" height="14" fill="#c03030"/></svg>)svg";
constexpr const char* kCircle = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <circle cx="8" cy="8" r="7" fill="#3050c0"/></svg>)svg";

// The first number is the depth: 803 at depth 2 belongs to the submenu of the depth 1 item before
// it.
constexpr MenuItem kMenu[] = {
    {0, 0, 0, "First"},
    {1, 0, 801, "&Open"},
    {1, menu::kGrayed, 802, "&Closed"},
    {1, menu::kSeparator, 0, ""},
    {1, 0, 0, "&More"},
    {2, menu::kChecked, 803, "&Deep"},
    {0, 0, 0, "Second"},
    {1, 0, 811, "Only"},
};

constexpr Accelerator kKeys[] = {
    {key::kF5, 0, 950},
    {'N', key::kControl, 951},
};

}  // namespace

YK_RESOURCE_STRINGS(kStrings);
YK_RESOURCE_TEMPLATE(500, "Every control", 265, 205, kVisible, kEveryControl);
// The template lacks kVisible, but none of its controls is kHidden, so the screenshot test still
// expects more than one colour.
YK_RESOURCE_TEMPLATE(501, "Hidden", 150, 56, 0, kSmall);
YK_RESOURCE_TEMPLATE(502, "Outer", 150, 56, kVisible, kSmall);
YK_RESOURCE_TEMPLATE(503, "Middle", 150, 56, kVisible, kSmall);
YK_RESOURCE_TEMPLATE(504, "Inner", 150, 56, kVisible, kSmall);
YK_RESOURCE_TEMPLATE(510, "One", 150, 60, 0, kPageOne);
YK_RESOURCE_TEMPLATE(511, "Two", 150, 40, 0, kPageTwo);
// Controls 1007 and 1022 name this icon in their last field.
YK_RESOURCE_ICON(600, kSquare);
YK_RESOURCE_ICON(601, kCircle);
YK_RESOURCE_MENU(800, kMenu);
YK_RESOURCE_ACCELERATORS(900, kKeys);
