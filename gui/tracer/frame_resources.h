// The frame's resources, built into the program: its menu, accelerators,
// toolbar (buttons and their strip of pictures), status panes and the
// prompts and tool tips of its commands, as data in the
// resource table's formats (include/yk/ykresources.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "yk/ykproduct.h"
#include "yk/ykresources.h"

namespace yk::tracer {

// Command ids of the frame.
namespace command {
inline constexpr uint32_t kNothing = 100;  // information items of the line menu
inline constexpr uint32_t kScrollToBottom = 1032;
inline constexpr uint32_t kScrollToTop = 1033;
inline constexpr uint32_t kClear = 1034;
inline constexpr uint32_t kScrollToSelection = 1036;
inline constexpr uint32_t kUnselectLine = 1037;
inline constexpr uint32_t kStoreSelection = 1038;
inline constexpr uint32_t kRestoreSelection = 1039;
inline constexpr uint32_t kRestoreStoredFirst = 1058;  // + position, 100 entries
inline constexpr uint32_t kDeleteStoredFirst = 1158;   // + position, 100 entries
inline constexpr uint32_t kStoredEntries = 100;
inline constexpr uint32_t kTraceToFile = 32771;
inline constexpr uint32_t kEraseLogNow = 32772;
inline constexpr uint32_t kAutoSave = 32773;
inline constexpr uint32_t kSelectAllPoints = 32774;
inline constexpr uint32_t kSelectNoPoints = 32775;
inline constexpr uint32_t kSaveAllProperties = 32776;
inline constexpr uint32_t kCopyAllSaved = 32777;
inline constexpr uint32_t kSavedSelectAll = 32791;
inline constexpr uint32_t kSavedSelectNone = 32792;
inline constexpr uint32_t kSavedDeleteAll = 32793;
inline constexpr uint32_t kProperties = 32802;
inline constexpr uint32_t kFindNext = 32804;
inline constexpr uint32_t kFindPrevious = 32805;
inline constexpr uint32_t kAppendMarker = 32807;
inline constexpr uint32_t kDeleteSelection = 32815;
inline constexpr uint32_t kFindNextMenu = 32816;
inline constexpr uint32_t kLogBadHandle = 32817;
inline constexpr uint32_t kFind = 57636;
inline constexpr uint32_t kAbout = 57664;
inline constexpr uint32_t kExit = 57665;
inline constexpr uint32_t kHelpTopics = 57667;
inline constexpr uint32_t kHelp = 57670;
inline constexpr uint32_t kToolbar = 59392;
inline constexpr uint32_t kStatusBar = 59393;
}  // namespace command

// Status bar panes after the message pane.
inline constexpr uint32_t kLogPane = 59146;
inline constexpr uint32_t kNamePane = 59145;
inline constexpr uint32_t kRecordPane = 59142;

// The trace list and its pane texts' placeholders are in the string table.
inline constexpr uint32_t kListId = 1040;

inline constexpr std::string_view kFrameTitle = "Service Trace";
inline constexpr std::string_view kCaptionLine = "Sec        P/TID TH/TP";

// The dialogs and property pages, the icons and the Find dialog's menu.
namespace dialog {
inline constexpr uint32_t kAbout = 134;
inline constexpr uint32_t kDirectTrace = 136;
inline constexpr uint32_t kTracePoints = 138;
inline constexpr uint32_t kFind = 142;
inline constexpr uint32_t kLogPage = 143;
inline constexpr uint32_t kEditPage = 106;
}  // namespace dialog
// Control ids of the dialogs and pages.
namespace control {
// Find (142).
inline constexpr uint32_t kFindNext = 1000;
inline constexpr uint32_t kFindText = 1261;
inline constexpr uint32_t kUp = 1262;
inline constexpr uint32_t kDown = 1263;
inline constexpr uint32_t kMatchCase = 1264;
inline constexpr uint32_t kFieldCodes = 1049;
// Commands of the field-code menu.
inline constexpr uint32_t kCodeLine = 140;
inline constexpr uint32_t kCodeHandle = 141;
inline constexpr uint32_t kCodePoint = 1020;
inline constexpr uint32_t kCodeProcess = 1021;
inline constexpr uint32_t kCodeThread = 1022;
// Trace points (138): point i is 1000 + i; direct trace (136).
inline constexpr uint32_t kFirstPoint = 1001;
inline constexpr uint32_t kSave = 1017;
inline constexpr uint32_t kSelectAll = 1018;
inline constexpr uint32_t kSelectNone = 1019;
inline constexpr uint32_t kSelect = 1260;
// Log page (143).
inline constexpr uint32_t kContinuous = 1025;
inline constexpr uint32_t kCircular = 1026;
inline constexpr uint32_t kFlipFlop = 1027;
inline constexpr uint32_t kErase = 1028;
inline constexpr uint32_t kAppend = 1029;
inline constexpr uint32_t kFileMax = 1030;
inline constexpr uint32_t kFileMaxSpin = 1031;
inline constexpr uint32_t kFileMaxGroup = 1041;
inline constexpr uint32_t kFrequency = 1042;
inline constexpr uint32_t kFrequencySpin = 1044;
inline constexpr uint32_t kBadHandle = 1259;
// Edit page (106).
inline constexpr uint32_t kMaxListSpin = 1023;
inline constexpr uint32_t kMaxList = 1024;
inline constexpr uint32_t kFocusRectangle = 1043;
inline constexpr uint32_t kMarkerText = 1046;
inline constexpr uint32_t kFontHeight = 1052;
inline constexpr uint32_t kFontWidth = 1053;
inline constexpr uint32_t kFontHeightSpin = 1055;
inline constexpr uint32_t kFontWidthSpin = 1056;
inline constexpr uint32_t kFixedLines = 1057;
}  // namespace control
inline constexpr uint32_t kProgramIcon = 128;
inline constexpr uint32_t kFieldCodeIcon = 174;
// The Find dialog's popup of field codes ("Line", "Handle", ...).
inline constexpr uint32_t kFieldCodeMenu = 175;
// The frame's menu, accelerators and frame bars in the table, and the
// icon of its toolbar's strip of pictures.
inline constexpr uint32_t kFrameResource = 132;
// The default caption of boxes (the program's name) and the text help shows.
inline constexpr uint32_t kCaptionString = 32000;
// What the status bar's message pane shows when no prompt does.
inline constexpr uint32_t kIdleMessageString = 57345;
inline constexpr uint32_t kNoHelpString = 32001;

// The version texts of the program: the properties sheet's caption is
// "<FileDescription> Properties"; the About box shows the product line.
inline constexpr std::string_view kFileDescription = "Service Trace";
inline constexpr std::string_view kProductLine = kProductNameAndVersion;

// The program's built-in resource table: the frame's menu, accelerators
// and strings, the dialog templates, icons and menus above.
const resources::Table* TracerResourceTable();

// The frame menu (its depth-0 items are the menu bar's popups).
std::span<const resources::MenuItem> FrameMenu();
// The prompts and tool tips of the frame's commands.
std::span<const resources::StringEntry> FrameStrings();
// Ctrl+F (find), F1 (help), F3 (find next).
std::span<const resources::Accelerator> FrameAccelerators();
// The toolbar's command ids in order; 0 is a separator.
std::span<const uint32_t> ToolbarButtons();
// The toolbar and the status panes after the message pane.
const resources::FrameBars& FrameBarsResource();
// The toolbar's pictures: one 16 x 16 cell per button, in button order.
const char* ToolbarStripSvg();

}  // namespace yk::tracer
