// The dialog templates, icons and menus of the trace viewer and the table
// that joins them with the frame's resources (menu, accelerators, frame
// bars and the toolbar's strip). The program has English
// texts of its own and no language library: this table is built into it.
#include <algorithm>
#include <vector>

#include "gui/tracer/frame_resources.h"

namespace yk::tracer {
namespace {

using namespace yk::resources;
using namespace yk::resources::style;
using resources::Control;
namespace id = control;

// Only the strings that belong to no frame command list stand here; MakeArrays appends those of
// FrameStrings() and sorts the whole, so the order of these rows is free.
constexpr StringEntry kStrings[] = {
    {kCaptionString, "Service Trace"},
    {kNoHelpString, "Help is not available"},
};

// After the id come x, y, width and height in dialog units, relative to the dialog. The OK button
// spans 150 to 200 across, inside the template's width of 208. The two .data() texts pass on no
// length, so both constants must be null-terminated.
constexpr Control kAboutBox[] = {
    {ControlKind::Static, kNoControlId, 11, 14, 21, 20, kIcon, "", kProgramIcon},
    {ControlKind::Static, kNoControlId, 40, 10, 160, 8, kNoWrap, kFileDescription.data()},
    {ControlKind::Static, kNoControlId, 40, 22, 160, 8, kNoWrap, kProductLine.data()},
    {ControlKind::Static, kNoControlId, 40, 38, 160, 8, 0, "Additional Information:"},
    {ControlKind::Static, kNoControlId, 40, 48, 160, 34, kBorder, ""},
    {ControlKind::Button, 1, 150, 88, 50, 14, kDefault | kTabStop, "OK"},
};

// Ids 1 and 2 are the standard OK and Cancel results, here and in the other dialogs, so they must
// not be given to other controls.
constexpr Control kDirectTrace[] = {
    {ControlKind::CheckBox, id::kSelect, 10, 12, 110, 10, kTabStop, "S&elect"},
    {ControlKind::Button, 1, 129, 7, 50, 14, kDefault | kTabStop, "&OK"},
    {ControlKind::Button, 2, 129, 25, 50, 14, kTabStop, "Cancel"},
    {ControlKind::Button, id::kSave, 129, 43, 50, 14, kTabStop, "&Save"},
};

// Two columns of eight boxes with consecutive ids, 12 units apart: box 1012 is the fourth of the
// right column, so y is 7 + 3 * 12 = 43. The labels are empty, so the text a box shows has to be
// set at run time.
constexpr Control kTracePoints[] = {
    {ControlKind::CheckBox, 1001, 7, 7, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1002, 7, 19, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1003, 7, 31, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1004, 7, 43, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1005, 7, 55, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1006, 7, 67, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1007, 7, 79, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1008, 7, 91, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1009, 122, 7, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1010, 122, 19, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1011, 122, 31, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1012, 122, 43, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1013, 122, 55, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1014, 122, 67, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1015, 122, 79, 110, 10, kTabStop, ""},
    {ControlKind::CheckBox, 1016, 122, 91, 110, 10, kTabStop, ""},
    {ControlKind::Button, 1, 240, 7, 50, 14, kDefault | kTabStop, "OK"},
    {ControlKind::Button, 2, 240, 25, 50, 14, kTabStop, "Cancel"},
    {ControlKind::Button, id::kSelectAll, 240, 47, 50, 14, kTabStop, "Select all"},
    {ControlKind::Button, id::kSelectNone, 240, 65, 50, 14, kTabStop, "Select none"},
    {ControlKind::Button, id::kSave, 240, 87, 50, 14, kTabStop, "Save"},
};

// kGroup on Up opens the radio group, Down without it stays inside, and kGroup on Find Next closes
// it. Putting a control between the two radio buttons with kGroup set would split the pair, and
// both could then be chosen.
constexpr Control kFind[] = {
    {ControlKind::Static, kNoControlId, 7, 9, 40, 8, kNoWrap, "Fi&nd what:"},
    {ControlKind::Edit, id::kFindText, 47, 7, 128, 12, kTabStop, ""},
    {ControlKind::Button, id::kFieldCodes, 178, 6, 16, 14, kTabStop, "", kFieldCodeIcon},
    {ControlKind::CheckBox, id::kMatchCase, 7, 30, 64, 10, kTabStop, "Match &case"},
    {ControlKind::GroupBox, kNoControlId, 107, 21, 88, 28, 0, "Direction"},
    {ControlKind::RadioButton, id::kUp, 113, 33, 32, 10, kGroup | kTabStop, "&Up"},
    {ControlKind::RadioButton, id::kDown, 150, 33, 38, 10, 0, "&Down"},
    {ControlKind::Button, id::kFindNext, 201, 6, 50, 14, kGroup | kDefault | kTabStop, "&Find Next"},
    {ControlKind::Button, 2, 201, 24, 50, 14, kTabStop, "Cancel"},
};

// kAutoBuddy names no edit: a spin button takes the control just before it as its partner, so each
// edit and spin pair must stay adjacent. The Bad Handle box carries kGroup to end the Erase/Append
// radio group, and the three file types form a second group that runs to the end of the array. The
// size group box has an id, unlike the other group boxes, so code can address it.
constexpr Control kLogPage[] = {
    {ControlKind::GroupBox, kNoControlId, 7, 7, 130, 38, 0, "Start-up action"},
    {ControlKind::RadioButton, id::kErase, 13, 18, 120, 10, kGroup | kTabStop, "&Erase existing log file"},
    {ControlKind::RadioButton, id::kAppend, 13, 30, 120, 10, 0, "&Append to existing log file"},
    {ControlKind::CheckBox, id::kBadHandle, 147, 18, 100, 10, kGroup | kTabStop, "Trace Bad Handle"},
    {ControlKind::GroupBox, kNoControlId, 7, 50, 130, 30, 0, "Log to File frequency"},
    {ControlKind::Static, kNoControlId, 13, 63, 24, 8, kNoWrap, "Every "},
    {ControlKind::Edit, id::kFrequency, 40, 61, 30, 12, kNumber | kTabStop, ""},
    {ControlKind::SpinButton, id::kFrequencySpin, 71, 61, 10, 12, kAutoBuddy},
    {ControlKind::Static, kNoControlId, 86, 63, 40, 8, kNoWrap, "Lines"},
    {ControlKind::GroupBox, id::kFileMaxGroup, 145, 50, 100, 30, 0, "Maximum file size "},
    {ControlKind::Edit, id::kFileMax, 151, 61, 30, 12, kNumber | kTabStop, ""},
    {ControlKind::SpinButton, id::kFileMaxSpin, 182, 61, 10, 12, kAutoBuddy},
    {ControlKind::Static, kNoControlId, 197, 63, 40, 8, kNoWrap, "x100 Kb"},
    {ControlKind::GroupBox, kNoControlId, 7, 86, 238, 28, 0, "Type of log file"},
    {ControlKind::RadioButton, id::kContinuous, 13, 98, 72, 10, kGroup | kTabStop, "Co&ntinuous file"},
    {ControlKind::RadioButton, id::kCircular, 90, 98, 70, 10, 0, "Ci&rcular file"},
    {ControlKind::RadioButton, id::kFlipFlop, 165, 98, 75, 10, 0, "&Flip-flop files"},
};

// The spin buttons pair with the edit before them, as on the log page, and start one unit right of
// it: the list-size edit ends at 138 + 44 = 182 and its spin button stands at 183. An inserted
// control must not come between such a pair.
constexpr Control kEditPage[] = {
    {ControlKind::GroupBox, kNoControlId, 7, 7, 118, 46, 0, "List Box Font"},
    {ControlKind::Static, kNoControlId, 13, 21, 30, 8, kNoWrap, "Height"},
    {ControlKind::Edit, id::kFontHeight, 45, 19, 30, 12, kNumber | kTabStop, ""},
    {ControlKind::SpinButton, id::kFontHeightSpin, 76, 19, 10, 12, kAutoBuddy},
    {ControlKind::Static, kNoControlId, 13, 36, 30, 8, kNoWrap, "Width"},
    {ControlKind::Edit, id::kFontWidth, 45, 34, 30, 12, kNumber | kTabStop, ""},
    {ControlKind::SpinButton, id::kFontWidthSpin, 76, 34, 10, 12, kAutoBuddy},
    {ControlKind::GroupBox, kNoControlId, 132, 7, 113, 46, 0, "Max List Box Lines"},
    {ControlKind::CheckBox, id::kFixedLines, 138, 19, 100, 10, kTabStop, "Fixed Lines"},
    {ControlKind::Edit, id::kMaxList, 138, 34, 44, 12, kNumber | kTabStop, ""},
    {ControlKind::SpinButton, id::kMaxListSpin, 183, 34, 10, 12, kAutoBuddy},
    {ControlKind::CheckBox, id::kFocusRectangle, 7, 60, 120, 10, kTabStop, "Show Focus Rectangle"},
    {ControlKind::GroupBox, kNoControlId, 7, 76, 238, 30, 0, "Marker Text"},
    {ControlKind::Edit, id::kMarkerText, 13, 88, 226, 12, kTabStop, ""},
};

// Each row gives id, caption, width, height, style, controls and their count. std::size takes the
// count from the array, so an added control needs no change here unless it outgrows the dialog's
// size. Find lacks kVisible because the frame creates it hidden at start and shows it later.
constexpr Template kTemplates[] = {
    {dialog::kEditPage, "List Box", 252, 114, 0, kEditPage, std::size(kEditPage)},
    {dialog::kAbout, "About Service Trace", 208, 108, kVisible, kAboutBox, std::size(kAboutBox)},
    {dialog::kDirectTrace, "Direct trace", 186, 64, kVisible, kDirectTrace, std::size(kDirectTrace)},
    {dialog::kTracePoints, "Trace points", 297, 108, kVisible, kTracePoints, std::size(kTracePoints)},
    {dialog::kFind, "Find", 258, 56, 0, kFind, std::size(kFind)},
    {dialog::kLogPage, "Log File", 252, 120, 0, kLogPage, std::size(kLogPage)},
};

// The viewer's icon: a list of lines with a trace curve.
constexpr const char* kProgramSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">
  <rect x="2" y="3" width="28" height="26" rx="2" fill="#ffffff" stroke="#30408c" stroke-width="2"/>
  <rect x="2" y="3" width="28" height="6" fill="#30408c"/>
  <path d="M6 14h12M6 18h16M6 22h10M6 26h14" stroke="#707070" stroke-width="1.5"/>
  <path d="M19 25l3-8 3 5 3-10" fill="none" stroke="#c03030" stroke-width="2"/></svg>)svg";
// The field-code button: a magnifier over a hash sign.
constexpr const char* kFieldCodeSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <circle cx="6.5" cy="6.5" r="4.5" fill="#e8f0ff" stroke="#30408c" stroke-width="1.5"/>
  <path d="M10 10l4.5 4.5" stroke="#30408c" stroke-width="2"/>
  <path d="M5 4.5v4M8 4.5v4M4 5.5h5M4 7.5h5" stroke="#c03030" stroke-width="0.9"/></svg>)svg";

// The toolbar strip is missing here because its SVG comes from a function; MakeArrays adds it
// under the frame's id.
constexpr Icon kIcons[] = {
    {kProgramIcon, kProgramSvg},
    {kFieldCodeIcon, kFieldCodeSvg},
};

// The first number is the nesting depth: "Field" at depth 0 is the popup's heading with no command
// id, and the rows at depth 1 are its entries. An entry must therefore follow its heading
// directly.
constexpr MenuItem kFieldCodes[] = {
    {0, 0, 0, "Field"},
    {1, 0, id::kCodeLine, "Line"},
    {1, 0, id::kCodeHandle, "Handle"},
    {1, 0, id::kCodePoint, "Trace Point"},
    {1, 0, id::kCodeProcess, "Pid"},
    {1, 0, id::kCodeThread, "Tid"},
};

// Works for any item type with an `id` member that can be compared, which is what lets strings,
// templates, icons and menus share it.
template <class Item>
void SortById(std::vector<Item>& items) {
  // The stable sort keeps entries with equal ids in the order they were added, so a string of
  // kStrings stays ahead of a frame string with the same id instead of the order being left to
  // chance.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.id < b.id; });
}

// The arrays of the table, sorted by id as lookups need.
struct Arrays {
  std::vector<StringEntry> strings;
  std::vector<Template> templates;
  std::vector<Icon> icons;
  // A Menu holds just a pointer to its items and their count; the items themselves must live
  // elsewhere for as long as the table is used. The accelerator tables work the same way.
  std::vector<Menu> menus;
  std::vector<AcceleratorTable> accelerators;
  std::vector<FrameBars> frame_bars;
};

// Copies the constant tables into vectors, adds what the frame resources supply and sorts each
// list that has more than one entry. An id needs to be unique only within its own list, which is
// why kFrameResource can name an icon, a menu and an accelerator table at once.
Arrays MakeArrays() {
  Arrays arrays;
  arrays.strings.assign(std::begin(kStrings), std::end(kStrings));
  const auto frame_strings = FrameStrings();
  arrays.strings.insert(arrays.strings.end(), frame_strings.begin(), frame_strings.end());
  // Sorting has to wait until both sources are in: frame strings appended to a sorted list would
  // break the order at the seam.
  SortById(arrays.strings);
  arrays.templates.assign(std::begin(kTemplates), std::end(kTemplates));
  SortById(arrays.templates);
  arrays.icons.assign(std::begin(kIcons), std::end(kIcons));
  // The strip is stored as an ordinary icon and must be added before the sort below.
  arrays.icons.push_back(Icon{kFrameResource, ToolbarStripSvg()});
  SortById(arrays.icons);
  // Only the data pointer and size survive this function, so FrameMenu() has to return a view of
  // storage that lasts as long as the program, not a container that owns its items.
  const auto frame_menu = FrameMenu();
  arrays.menus = {Menu{kFrameResource, frame_menu.data(), frame_menu.size()},
                  Menu{kFieldCodeMenu, kFieldCodes, std::size(kFieldCodes)}};
  SortById(arrays.menus);
  // The same lifetime rule holds for the keys as for the menu items above.
  const auto keys = FrameAccelerators();
  arrays.accelerators = {AcceleratorTable{kFrameResource, keys.data(), keys.size()}};
  // Accelerators and frame bars have one entry each and so need no sort; a second entry in either
  // would need a SortById call like the other lists.
  arrays.frame_bars = {FrameBarsResource()};
  return arrays;
}

}  // namespace

// Builds the table on the first call and returns the same pointer afterwards. The caller does not
// own it, and it stays valid until static objects are destroyed at program exit.
const resources::Table* TracerResourceTable() {
  // Must be initialised before the table below, which takes pointers into these vectors. Being
  // const, they cannot grow later and move their storage away from those pointers.
  static const Arrays arrays = MakeArrays();
  static const Table table{kTableMagic,
                           kTableVersion,
                           "E",
                           arrays.strings.data(),
                           arrays.strings.size(),
                           arrays.templates.data(),
                           arrays.templates.size(),
                           arrays.icons.data(),
                           arrays.icons.size(),
                           arrays.menus.data(),
                           arrays.menus.size(),
                           arrays.accelerators.data(),
                           arrays.accelerators.size(),
                           arrays.frame_bars.data(),
                           arrays.frame_bars.size()};
  return &table;
}

}  // namespace yk::tracer
