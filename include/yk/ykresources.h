// Language resource libraries: the table a library hands to the programs
// that load it, and the macros with which its source files fill that table.
//
// The user-visible texts, dialog templates, icons, popup menus,
// accelerator tables and frame bars (a frame's toolbar and status panes) of the graphical programs live in a resource-only
// shared library per program and language ("ZYKSET%sW.DLL" with the letter
// "E" is libzyksetew.so). A program loads it with yk::ui::ResourceLibrary
// (gui/ui/resource_library.h) and takes everything from it by numeric id.
//
// A library is written as data. Each of its source files registers what it
// contributes with the YK_RESOURCE_... macros below, at namespace scope:
//
//   namespace {
//   using namespace yk::resources;
//   constexpr StringEntry kStrings[] = {{32001, "No help is available."}};
//   constexpr Control kPrompt[] = {
//       {ControlKind::Static, 1006, 7, 7, 186, 10, 0, "Name:"},
//       {ControlKind::Edit, 1008, 7, 20, 186, 14, style::kTabStop, ""},
//       {ControlKind::Button, 1, 89, 40, 50, 14, style::kDefault | style::kTabStop, "OK"},
//   };
//   }  // namespace
//   YK_RESOURCE_STRINGS(kStrings);
//   YK_RESOURCE_TEMPLATE(200, "Queue manager name", 200, 60, style::kVisible, kPrompt);
//   YK_RESOURCE_ICON(114, "<svg ...>...</svg>");
//
// and exactly one file of the library says which language it is:
//
//   YK_RESOURCE_LIBRARY("E");
//
// which defines the library's entry point (YK_LIBRARY_ENTRY, lib/os) as a
// function that returns the merged Table. A library without that entry is
// not a resource library and does not load. Registrations are collected
// per library (the collector is a hidden symbol of the library itself), so
// two resource libraries in one process never mix; each source file of a
// library may register any number of items, and any number of files may
// register, in any order. Duplicate ids of one kind are a fault of the
// library: ResourceLibrary refuses to load it and names the id.
//
// Everything registered must have static storage duration (string literals,
// namespace-scope constexpr arrays): the table points into it.
//
// Texts are UTF-8. A format string marks its inserts with "%1" to "%9"
// (yk::config::FormatMessage puts them in; an insert is never read as a
// format). A text may hold "\n" for a line break and "&" before the
// mnemonic letter of a control or menu item ("&&" is one "&").
//
// Dialog geometry is in dialog units: a horizontal unit is a quarter of the
// dialog font's average character width, a vertical unit an eighth of its
// height, so templates follow the font they are shown with.
//
// This header includes no toolkit; the table is plain data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/os/library.h"

namespace yk::resources {

// "YKRT", and the version of the layout below.
inline constexpr uint32_t kTableMagic = 0x54524B59;
inline constexpr uint32_t kTableVersion = 2;

// --- Strings -------------------------------------------------------------

struct StringEntry {
  uint32_t id;
  const char* text;
};

// --- Dialog templates ----------------------------------------------------

enum class ControlKind : uint16_t {
  Static,       // text (word-wrapped), an icon (style::kIcon) or a line (style::kEtched)
  GroupBox,     // a titled frame
  Edit,         // one line unless style::kMultiLine
  Button,       // push button: text, icon (Control::icon) or text with a drop arrow (style::kArrow)
  CheckBox,
  RadioButton,  // radios from one with style::kGroup up to the next kGroup form a group
  ComboBox,     // editable unless style::kDropDownList; Control::cy is the closed height
  ListBox,      // one choice unless style::kMultipleChoice
  TreeView,
  ListView,     // report view: columns added by code
  ProgressBar,
  TabControl,
  SpinButton,   // with style::kAutoBuddy it drives the control just before it in the template
  LineList,     // a list of many lines of text drawn on demand in a fixed-pitch font (yk::ui::LineList)
};

// Style bits. One 32-bit space; each bit says in its comment which kinds
// read it, and other kinds ignore it.
namespace style {
// Templates.
inline constexpr uint32_t kVisible = 1u << 0;        // shown when opened; without it a modal loop runs hidden
inline constexpr uint32_t kContextHelp = 1u << 1;    // the title bar offers help (template of a dialog)
// Every control.
inline constexpr uint32_t kHidden = 1u << 2;         // not visible until shown by code
inline constexpr uint32_t kDisabled = 1u << 3;       // disabled until enabled by code
inline constexpr uint32_t kTabStop = 1u << 4;        // reached with Tab
inline constexpr uint32_t kGroup = 1u << 5;          // starts a group (radio buttons)
inline constexpr uint32_t kBorder = 1u << 6;         // a sunken frame (Static)
// Static.
inline constexpr uint32_t kAlignRight = 1u << 7;
inline constexpr uint32_t kAlignCenter = 1u << 8;
inline constexpr uint32_t kIcon = 1u << 9;           // shows the icon Control::icon at 32 px
inline constexpr uint32_t kEtched = 1u << 10;        // a horizontal line
inline constexpr uint32_t kNoWrap = 1u << 11;
// Edit.
inline constexpr uint32_t kMultiLine = 1u << 12;
inline constexpr uint32_t kReadOnly = 1u << 13;
inline constexpr uint32_t kPassword = 1u << 14;
inline constexpr uint32_t kNumber = 1u << 15;        // digits only
inline constexpr uint32_t kUpperCase = 1u << 16;     // typed letters become capitals
// Button.
inline constexpr uint32_t kDefault = 1u << 17;       // the default button (Enter)
inline constexpr uint32_t kArrow = 1u << 18;         // text followed by a drop arrow
// ComboBox, ListBox.
inline constexpr uint32_t kDropDownList = 1u << 19;  // ComboBox: choose only, no typing
inline constexpr uint32_t kSort = 1u << 20;          // items kept in text order
inline constexpr uint32_t kMultipleChoice = 1u << 21;  // ListBox, ListView: several items selected
// TreeView.
inline constexpr uint32_t kCheckBoxes = 1u << 22;    // TreeView, ListView: a check box per item
// SpinButton.
inline constexpr uint32_t kAutoBuddy = 1u << 23;     // drives the preceding control's number
// ListView, TreeView, ListBox.
inline constexpr uint32_t kNoHeader = 1u << 24;      // ListView: no column header
}  // namespace style

struct Control {
  ControlKind kind;
  uint32_t id;                    // the id code addresses it by; 0xFFFF for "no id" (labels)
  int16_t x, y, cx, cy;           // dialog units, relative to the template's client area
  uint32_t style = 0;             // style:: bits
  const char* text = "";          // caption, label or initial text
  uint32_t icon = 0;              // icon id of a kIcon Static or an icon Button; 0 none
};

// Control id of labels and frames that code never addresses.
inline constexpr uint32_t kNoControlId = 0xFFFF;

struct Template {
  uint32_t id;
  const char* caption;            // the window title (empty for property pages: the tab text)
  int16_t cx, cy;                 // client size in dialog units
  uint32_t style;                 // style::kVisible, style::kContextHelp
  const Control* controls;        // in tab order
  size_t control_count;
};

// --- Icons ---------------------------------------------------------------

// An icon is SVG text, drawn at 16 and 32 pixels (and any other size asked).
struct Icon {
  uint32_t id;
  const char* svg;
};

// --- Menus ---------------------------------------------------------------

namespace menu {
inline constexpr uint16_t kSeparator = 1u << 0;  // a line; id and text unused
inline constexpr uint16_t kGrayed = 1u << 1;
inline constexpr uint16_t kChecked = 1u << 2;
inline constexpr uint16_t kDefault = 1u << 3;    // shown bold
}  // namespace menu

// A menu is a list of items with their depth: depth 0 items are the
// menu's popups (a popup menu resource usually has one, whose items are
// depth 1); an item followed by deeper items is a submenu holding them.
struct MenuItem {
  uint16_t depth;
  uint16_t flags;                 // menu:: bits
  uint32_t id;                    // command id sent when chosen (0 for submenus)
  const char* text;
};

struct Menu {
  uint32_t id;
  const MenuItem* items;
  size_t item_count;
};

// --- Accelerators --------------------------------------------------------

// Key codes are the virtual-key numbers of the product's programs: 'A' to
// 'Z' and '0' to '9' for letters and digits, and these:
namespace key {
inline constexpr uint16_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kEscape = 0x1B, kSpace = 0x20;
inline constexpr uint16_t kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24;
inline constexpr uint16_t kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
inline constexpr uint16_t kInsert = 0x2D, kDelete = 0x2E;
inline constexpr uint16_t kF1 = 0x70, kF2 = 0x71, kF3 = 0x72, kF4 = 0x73, kF5 = 0x74, kF6 = 0x75;
inline constexpr uint16_t kF7 = 0x76, kF8 = 0x77, kF9 = 0x78, kF10 = 0x79, kF11 = 0x7A, kF12 = 0x7B;
// Modifier bits of Accelerator::modifiers.
inline constexpr uint16_t kShift = 1u << 0, kControl = 1u << 1, kAlt = 1u << 2;
}  // namespace key

struct Accelerator {
  uint16_t key;                   // key:: code
  uint16_t modifiers;             // key::kShift | kControl | kAlt
  uint32_t command;               // command id it sends
};

struct AcceleratorTable {
  uint32_t id;
  const Accelerator* entries;
  size_t entry_count;
};

// --- Frame bars ------------------------------------------------------------

// A frame's toolbar and status bar (yk::ui::FrameWindow), by the frame's
// resource id, which also names its menu and accelerator table.
//
// The toolbar's pictures are one icon, a strip: its SVG is `buttons` cells
// of one square each side by side (viewBox width = cells x height), cell i
// the picture of the i-th button that is not a separator. A button's
// string (its command id in the string table) is "prompt\ntool tip": the
// prompt shows in the status bar's message pane while the pointer is on
// the button or its menu item, the tool tip by the button.
//
// The status bar has the message pane, then `panes` in order; each pane is
// as wide as its string (the pane id in the string table), a placeholder
// such as "Record: 00000:00000[00000]".
inline constexpr uint32_t kToolbarSeparator = 0;

struct FrameBars {
  uint32_t id;
  uint32_t strip;                 // icon id of the button strip
  const uint32_t* buttons;        // command ids in order; kToolbarSeparator a gap
  size_t button_count;
  const uint32_t* panes;          // pane ids after the message pane, left to right
  size_t pane_count;
};

// --- The table -----------------------------------------------------------

// What a library's entry returns. Each array is sorted by id; the arrays
// and everything they point to stay valid while the library is loaded.
struct Table {
  uint32_t magic;                 // kTableMagic
  uint32_t version;               // kTableVersion
  const char* language;           // the language letter, "E" for English
  const StringEntry* strings;
  size_t string_count;
  const Template* templates;
  size_t template_count;
  const Icon* icons;
  size_t icon_count;
  const Menu* menus;
  size_t menu_count;
  const AcceleratorTable* accelerators;
  size_t accelerator_count;
  const FrameBars* frame_bars;
  size_t frame_bars_count;
};

// The entry point's type: YK_RESOURCE_LIBRARY defines it.
using TableEntry = const Table* (*)();

// --- Registration (inside a library) -------------------------------------

namespace detail {

// What the files of one library registered; read once by its entry.
struct Collector {
  std::vector<StringEntry> strings;
  std::vector<Template> templates;
  std::vector<Icon> icons;
  std::vector<Menu> menus;
  std::vector<AcceleratorTable> accelerators;
  std::vector<FrameBars> frame_bars;
};

}  // namespace detail
}  // namespace yk::resources

// The collector of the library being built. Hidden, so that each library
// has its own; YK_RESOURCE_LIBRARY defines it.
__attribute__((visibility("hidden"))) yk::resources::detail::Collector& YkResourceCollector();

namespace yk::resources::detail {

struct __attribute__((visibility("hidden"))) Registrar {
  template <size_t N>
  explicit Registrar(const StringEntry (&strings)[N]) {
    auto& list = YkResourceCollector().strings;
    list.insert(list.end(), strings, strings + N);
  }
  explicit Registrar(const Template& t) { YkResourceCollector().templates.push_back(t); }
  explicit Registrar(const Icon& icon) { YkResourceCollector().icons.push_back(icon); }
  explicit Registrar(const Menu& m) { YkResourceCollector().menus.push_back(m); }
  explicit Registrar(const AcceleratorTable& a) { YkResourceCollector().accelerators.push_back(a); }
  explicit Registrar(const FrameBars& b) { YkResourceCollector().frame_bars.push_back(b); }
};

// Builds the table from the collector, each array sorted by id; inline so
// that a resource library needs no other library, and hidden so that it
// reads its own library's collector. Called once, by the entry.
__attribute__((visibility("hidden"))) inline const Table* BuildTable(const char* language) {
  Collector& c = YkResourceCollector();
  auto by_id = [](const auto& a, const auto& b) { return a.id < b.id; };
  std::stable_sort(c.strings.begin(), c.strings.end(), by_id);
  std::stable_sort(c.templates.begin(), c.templates.end(), by_id);
  std::stable_sort(c.icons.begin(), c.icons.end(), by_id);
  std::stable_sort(c.menus.begin(), c.menus.end(), by_id);
  std::stable_sort(c.accelerators.begin(), c.accelerators.end(), by_id);
  std::stable_sort(c.frame_bars.begin(), c.frame_bars.end(), by_id);
  static const Table table{kTableMagic,          kTableVersion,        language,
                           c.strings.data(),     c.strings.size(),     c.templates.data(),
                           c.templates.size(),   c.icons.data(),       c.icons.size(),
                           c.menus.data(),       c.menus.size(),       c.accelerators.data(),
                           c.accelerators.size(), c.frame_bars.data(),  c.frame_bars.size()};
  return &table;
}

}  // namespace yk::resources::detail

#define YK_RESOURCE_CONCAT_INNER(a, b) a##b
#define YK_RESOURCE_CONCAT(a, b) YK_RESOURCE_CONCAT_INNER(a, b)
#define YK_RESOURCE_REGISTRAR \
  static const ::yk::resources::detail::Registrar YK_RESOURCE_CONCAT(yk_resource_registrar_, __COUNTER__)

// A constexpr array of StringEntry.
#define YK_RESOURCE_STRINGS(array) YK_RESOURCE_REGISTRAR(array)

// A template: id, caption, client width and height in dialog units, style
// bits, and a constexpr array of Control (in tab order).
#define YK_RESOURCE_TEMPLATE(id, caption, cx, cy, template_style, controls)                           \
  YK_RESOURCE_REGISTRAR(::yk::resources::Template{(id), (caption), (cx), (cy), (template_style), \
                                                  (controls), sizeof(controls) / sizeof((controls)[0])})

// An icon: id and SVG text.
#define YK_RESOURCE_ICON(id, svg) YK_RESOURCE_REGISTRAR(::yk::resources::Icon{(id), (svg)})

// A menu: id and a constexpr array of MenuItem.
#define YK_RESOURCE_MENU(id, items) \
  YK_RESOURCE_REGISTRAR(::yk::resources::Menu{(id), (items), sizeof(items) / sizeof((items)[0])})

// An accelerator table: id and a constexpr array of Accelerator.
#define YK_RESOURCE_ACCELERATORS(id, entries)                                       \
  YK_RESOURCE_REGISTRAR(::yk::resources::AcceleratorTable{(id), (entries), \
                                                          sizeof(entries) / sizeof((entries)[0])})

// A frame's bars: id, the strip's icon id, a constexpr array of command ids
// (kToolbarSeparator for a gap) and a constexpr array of pane ids.
#define YK_RESOURCE_FRAME_BARS(id, strip, buttons, panes)                                                \
  YK_RESOURCE_REGISTRAR(::yk::resources::FrameBars{(id), (strip), (buttons),                              \
                                                   sizeof(buttons) / sizeof((buttons)[0]), (panes), \
                                                   sizeof(panes) / sizeof((panes)[0])})

// Once per library: its language letter, its collector and its entry.
#define YK_RESOURCE_LIBRARY(letter)                                                         \
  __attribute__((visibility("hidden"))) yk::resources::detail::Collector& YkResourceCollector() { \
    static yk::resources::detail::Collector collector;                                      \
    return collector;                                                                       \
  }                                                                                         \
  static const ::yk::resources::Table* YkResourceTableEntry() {                             \
    static const ::yk::resources::Table* table = ::yk::resources::detail::BuildTable(letter); \
    return table;                                                                           \
  }                                                                                         \
  YK_LIBRARY_ENTRY(YkResourceTableEntry)
