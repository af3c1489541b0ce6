/*
 * Holds the fixed tables that describe a frame window, namely its menu, keys, toolbar, status
 * panes, toolbar pictures and texts, and hands them out through small functions. Command ids tie
 * the tables together: a menu row, a key and a button with the same id stand for the same command,
 * and the string table gives that id its prompt and tool tip. The toolbar and its picture strip
 * are matched by position alone, so they have to change together. All the data is constant and
 * lives as long as the program, so callers may keep the spans and pointers.
 */
#include "gui/tracer/frame_resources.h"

#include <iterator>

namespace yk::tracer {
namespace {

using namespace yk::resources;
using menu::kSeparator;

// The first number of a row is its depth, and a row belongs to the nearest row above it with a
// smaller depth, so the order of the rows is the structure of the menu. "&Saved" has command 0
// because it opens a submenu, made of the rows of depth 2 that follow it. That submenu ends in a
// separator, which sets its fixed commands apart from whatever comes after them. The key names
// after a tab are just text: the keys themselves are bound in kAccelerators, and both places must
// agree.
constexpr MenuItem kFrameMenu[] = {
    {0, 0, 0, "&File"},
    {1, 0, command::kTraceToFile, "&Trace to Log File"},
    {1, 0, command::kEraseLogNow, "&Erase log file now "},
    {1, kSeparator, 0, ""},
    {1, 0, command::kExit, "E&xit"},
    {0, 0, 0, "&Edit"},
    {1, 0, command::kStoreSelection, "&Store Selection"},
    {1, 0, command::kRestoreSelection, "&RestoreSelection"},
    {1, 0, command::kDeleteSelection, "&Delete Selection"},
    {1, kSeparator, 0, ""},
    {1, 0, command::kFind, "&Find...\tCtrl+F"},
    {1, 0, command::kFindNextMenu, "Find ne&xt\tF3"},
    {0, 0, 0, "&View"},
    {1, 0, command::kToolbar, "&Toolbar"},
    {1, 0, command::kStatusBar, "&Status Bar"},
    {1, kSeparator, 0, ""},
    {1, 0, command::kProperties, "&Properties..."},
    {0, 0, 0, "&Trace points"},
    {1, 0, 0, "&Saved"},
    {2, 0, command::kSavedSelectAll, "Select all trace points"},
    {2, 0, command::kSavedSelectNone, "Select no trace points"},
    {2, 0, command::kSavedDeleteAll, "Delete all saved properties"},
    {2, kSeparator, 0, ""},
    {1, kSeparator, 0, ""},
    {1, 0, command::kAutoSave, "&Auto Save"},
    {1, 0, command::kLogBadHandle, "LogBadHandle"},
    {1, kSeparator, 0, ""},
    {1, 0, command::kSelectAllPoints, "Select a&ll trace points"},
    {1, 0, command::kSelectNoPoints, "Select &no trace points"},
    {1, 0, command::kSaveAllProperties, "Sa&ve all properties"},
    {1, 0, command::kCopyAllSaved, "&Copy all saved properties"},
    {1, kSeparator, 0, ""},
    {0, 0, 0, "&Help"},
    {1, 0, command::kHelpTopics, "&Help Topics"},
    {1, kSeparator, 0, ""},
    {1, 0, command::kAbout, "&About Service Trace..."},
};

// Each row is a key, its modifier and the command it sends. F3 sends the menu's kFindNextMenu and
// not the toolbar's kFindNext. These are two ids with their own strings, so code that handles one
// has to handle the other too.
constexpr Accelerator kAccelerators[] = {
    {'F', key::kControl, command::kFind},
    {key::kF1, 0, command::kHelp},
    {key::kF3, 0, command::kFindNextMenu},
};

// A 0 is a gap between groups and has no picture. The 25 entries are 18 buttons and 7 gaps, and
// the strip has 18 cells. The cell of a button is found by counting buttons without the gaps:
// kFind is the ninth, so its picture starts at 8 * 16 = 128.
constexpr uint32_t kToolbar[] = {
    command::kExit,           0, command::kScrollToBottom, command::kScrollToTop,
    command::kScrollToSelection, command::kUnselectLine, 0, command::kStoreSelection,
    command::kRestoreSelection, command::kDeleteSelection, 0, command::kFind, 0,
    command::kFindNext,       command::kFindPrevious, 0, command::kAppendMarker,
    command::kTraceToFile,    command::kEraseLogNow, 0, command::kClear, 0,
    command::kProperties,     command::kAbout, command::kHelpTopics,
};

// The status panes after the message pane; their strings are the
// placeholders that size them: the widest figures the log and record panes
// show (four-digit kilobytes, a flip-flop log's most; six-digit counts),
// and the longest trace name (35 characters), whose pane gives way when the
// frame is narrow.
constexpr uint32_t kPanes[] = {kLogPane, kNamePane, kRecordPane};

// The toolbar's pictures, one 16 x 16 cell per button in the order of
// kToolbar: exit; scroll to bottom, to top, to the selection, unselect;
// store, restore and delete a stored line; find; find next and previous;
// marker, trace to file, erase the log; clear; properties, about, help.
#define YK_CELL(n, body) "<g transform=\"translate(" #n " 0)\">" body "</g>"
// Three text lines across a cell. Like the other shapes here it is drawn in coordinates from 0 to
// 16, and the translate in YK_CELL moves it to its place in the strip.
#define YK_LINES "<path d=\"M2 3.5h12M2 7.5h12M2 11.5h12\" stroke=\"#8090a8\" stroke-width=\"1.5\"/>"
// A bar from y 6 to 9.5, which covers the middle text line at 7.5. It has to follow YK_LINES,
// because SVG paints later shapes over earlier ones.
#define YK_PICKED "<rect x=\"1\" y=\"6\" width=\"14\" height=\"3.5\" fill=\"#3060c0\"/>"
// The handle starts 2.6 right of and below the centre, about 3.7 away from it and so just outside
// the radius of 3.6. With a centre of 6.5 it runs from 9.1 to 12.5. The arguments are turned into
// text as they are written, so they must be plain numbers and not expressions or named constants.
#define YK_GLASS(cx, cy) \
  "<circle cx=\"" #cx "\" cy=\"" #cy "\" r=\"3.6\" fill=\"#e8f0ff\" stroke=\"#30408c\" stroke-width=\"1.6\"/>" \
  "<path d=\"M" #cx " " #cy "m2.6 2.6l3.4 3.4\" stroke=\"#30408c\" stroke-width=\"2\"/>"
// The arguments give the upper left corner, not the centre. From (10, 10) the first stroke goes to
// (15, 15), the pen jumps up to (15, 10), and the second stroke ends at (10, 15).
#define YK_CROSS(x, y) \
  "<path d=\"M" #x " " #y "l5 5m0 -5l-5 5\" stroke=\"#d02020\" stroke-width=\"2\"/>"
// A sheet 10 wide and 13 high whose upper right corner is cut off: the top edge stops at x 10 and
// slants to (13, 4.5).
#define YK_PAGE "<path d=\"M3 1.5h7l3 3v10h-10z\" fill=\"#ffffff\" stroke=\"#505050\"/>"
// One string, joined by the compiler from adjacent literals. The viewBox is 18 cells of 16, which
// makes 288. A new button needs a cell at its place in the order, every later offset raised by 16,
// and a viewBox wider by 16; otherwise the buttons after it show the wrong pictures.
constexpr const char* kToolbarStrip =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 288 16\">"
    YK_CELL(0, "<path d=\"M2 1.5h8v13h-8z\" fill=\"#c89050\" stroke=\"#604020\"/>"
               "<path d=\"M8 8h7m-3 -3l3 3l-3 3\" fill=\"none\" stroke=\"#208020\" stroke-width=\"2\"/>")
    YK_CELL(16, "<path d=\"M8 1v9m-4 -4l4 4l4 -4\" fill=\"none\" stroke=\"#30408c\" stroke-width=\"2\"/>"
                "<rect x=\"2\" y=\"12\" width=\"12\" height=\"2.5\" fill=\"#30408c\"/>")
    YK_CELL(32, "<path d=\"M8 15v-9m-4 4l4 -4l4 4\" fill=\"none\" stroke=\"#30408c\" stroke-width=\"2\"/>"
                "<rect x=\"2\" y=\"1.5\" width=\"12\" height=\"2.5\" fill=\"#30408c\"/>")
    YK_CELL(48, YK_LINES YK_PICKED "<path d=\"M1 14.5h8m-3 -2.5l3 2.5l-3 2.5\" fill=\"none\" stroke=\"#208020\"/>")
    YK_CELL(64, YK_LINES YK_PICKED YK_CROSS(10, 10))
    YK_CELL(80, YK_LINES YK_PICKED "<path d=\"M12 9v6m-3 -3h6\" stroke=\"#208020\" stroke-width=\"2\"/>")
    YK_CELL(96, YK_LINES "<path d=\"M13 13a5 5 0 1 1 0 -7\" fill=\"none\" stroke=\"#208020\" stroke-width=\"1.8\"/>"
                "<path d=\"M10 5h4v-4\" fill=\"none\" stroke=\"#208020\" stroke-width=\"1.8\"/>")
    YK_CELL(112, YK_LINES YK_CROSS(9, 9))
    YK_CELL(128, YK_GLASS(6.5, 6.5))
    YK_CELL(144, YK_GLASS(5.5, 5.5) "<path d=\"M13 8v7m-2.5 -2.5l2.5 2.5l2.5 -2.5\" fill=\"none\" stroke=\"#208020\" stroke-width=\"1.6\"/>")
    YK_CELL(160, YK_GLASS(5.5, 9.5) "<path d=\"M13 8v-7m-2.5 2.5l2.5 -2.5l2.5 2.5\" fill=\"none\" stroke=\"#208020\" stroke-width=\"1.6\"/>")
    YK_CELL(176, "<path d=\"M3.5 1v14\" stroke=\"#404040\" stroke-width=\"1.6\"/>"
                 "<path d=\"M4 1.5h10l-2.5 3.5l2.5 3.5h-10z\" fill=\"#e03030\"/>")
    YK_CELL(192, YK_PAGE "<path d=\"M5 6h6M5 8.5h6M5 11h4\" stroke=\"#8090a8\"/>"
                 "<path d=\"M10 10l4 4\" stroke=\"#208020\" stroke-width=\"2\"/>")
    YK_CELL(208, YK_PAGE YK_CROSS(6, 7))
    YK_CELL(224, "<path d=\"M3 4h10l-1 11h-8z\" fill=\"#d0d8e0\" stroke=\"#505050\"/>"
                 "<path d=\"M2 3.5h12M6 3.5v-2h4v2M6 6.5v6M10 6.5v6\" fill=\"none\" stroke=\"#505050\"/>")
    YK_CELL(240, "<path d=\"M2 4h12M2 8h12M2 12h12\" stroke=\"#505050\" stroke-width=\"1.2\"/>"
                 "<rect x=\"4\" y=\"2\" width=\"3\" height=\"4\" fill=\"#30408c\"/>"
                 "<rect x=\"9\" y=\"6\" width=\"3\" height=\"4\" fill=\"#30408c\"/>"
                 "<rect x=\"5\" y=\"10\" width=\"3\" height=\"4\" fill=\"#30408c\"/>")
    YK_CELL(256, "<circle cx=\"8\" cy=\"8\" r=\"7\" fill=\"#3060c0\"/>"
                 "<path d=\"M8 7v5.5\" stroke=\"#ffffff\" stroke-width=\"2\"/><circle cx=\"8\" cy=\"4.3\" r=\"1.2\" fill=\"#ffffff\"/>")
    YK_CELL(272, "<circle cx=\"8\" cy=\"8\" r=\"7\" fill=\"#208020\"/>"
                 "<path d=\"M5.6 6a2.4 2.4 0 1 1 3.2 2.3c-0.8 0.3 -0.8 0.9 -0.8 1.9\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1.8\"/>"
                 "<circle cx=\"8\" cy=\"12.5\" r=\"1.1\" fill=\"#ffffff\"/>")
    "</svg>";
#undef YK_CELL
#undef YK_LINES
#undef YK_PICKED
#undef YK_GLASS
#undef YK_CROSS
#undef YK_PAGE

// Prompt, a newline, and the tool tip; the panes' placeholders and the
// message pane's idle text.
constexpr StringEntry kStrings[] = {
    {kRecordPane, "Record:000000:000000[000000]"},
    {kNamePane, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    {kLogPane, "[C] zyktracw.log  0000.00K"},
    {kIdleMessageString, "Ready"},
    {command::kScrollToBottom, "Move to the end of the Edit Box\nScroll to Bottom"},
    {command::kScrollToTop, "Move to the top of the Edit Box\nScroll to Top"},
    {command::kClear, "Clear the Trace Info\nClear"},
    {command::kScrollToSelection, "Scroll to last selected line\nScroll to selection"},
    {command::kUnselectLine, "Unselect the selected Line\nUnselect line"},
    {command::kStoreSelection, "Store Text Selection\nStore Selection"},
    {command::kRestoreSelection, "Restore Text  Selection\nRestore Selection"},
    {command::kTraceToFile, "Trace to Log file\nTrace to file"},
    {command::kEraseLogNow, "Erase Log File now\nErase log file"},
    {command::kProperties, "Properties Window\nProperties"},
    {command::kFindNext, "Find next\n Find next"},
    {command::kFindPrevious, "Find prev\nFind prev"},
    {command::kAppendMarker, "Append Marker\nMarker"},
    {command::kDeleteSelection, "Display & Delete Saved Selection\nDelete Selection"},
    {command::kLogBadHandle, "Log Bad Handle Messages"},
    {command::kAutoSave, "Save a program's trace points whenever they are changed\nAuto Save"},
    {command::kSelectAllPoints, "Switch on every trace point of every open trace\nSelect all trace points"},
    {command::kSelectNoPoints, "Switch off every trace point of every open trace\nSelect no trace points"},
    {command::kSaveAllProperties, "Save the trace points of every open trace\nSave all properties"},
    {command::kCopyAllSaved, "Give the open traces their saved trace points\nCopy all saved properties"},
    {command::kSavedSelectAll, "Switch on every saved trace point\nSelect all saved trace points"},
    {command::kSavedSelectNone, "Switch off every saved trace point\nSelect no saved trace points"},
    {command::kSavedDeleteAll, "Delete every saved selection of trace points\nDelete all saved properties"},
    {command::kFindNextMenu, "Find the next line that holds the text\nFind next"},
    {command::kFind, "Find the specified text\nFind"},
    {command::kAbout, "Display program information, version number and copyright\nAbout"},
    {command::kExit, "Quit the application\nExit"},
    {command::kHelpTopics, "List Help topics\nHelp Topics"},
    {command::kToolbar, "Show or hide the toolbar\nToggle ToolBar"},
    {command::kStatusBar, "Show or hide the status bar\nToggle StatusBar"},
};

}  // namespace

std::span<const MenuItem> FrameMenu() { return kFrameMenu; }
std::span<const StringEntry> FrameStrings() { return kStrings; }
std::span<const Accelerator> FrameAccelerators() { return kAccelerators; }
// Includes the 0 entries for the gaps, so an index into this span is not the index of a picture.
std::span<const uint32_t> ToolbarButtons() { return kToolbar; }

// Built on the first call and shared by all later ones. It holds pointers to the toolbar and pane
// tables together with their lengths, and the toolbar's length counts its gaps too: 25 entries,
// with 3 panes. Menu and strings are not part of it and come from the functions above.
const FrameBars& FrameBarsResource() {
  static const FrameBars bars{kFrameResource, kFrameResource, kToolbar, std::size(kToolbar), kPanes, std::size(kPanes)};
  return bars;
}

// Returns the string literal itself, ended by a zero byte, so the caller must not free it.
const char* ToolbarStripSvg() { return kToolbarStrip; }

}  // namespace yk::tracer
