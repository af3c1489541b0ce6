// The frame's resources, built into the program: its menu, accelerators,
// toolbar and the prompts and tool tips of its commands, as data in the
// resource table's formats (include/yk/ykresources.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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

inline constexpr std::string_view kFrameTitle = "Service Trace";
inline constexpr std::string_view kCaptionLine = "Sec        P/TID TH/TP";

// The frame menu (its depth-0 items are the menu bar's popups).
std::span<const resources::MenuItem> FrameMenu();
// Ctrl+F (find), F1 (help), F3 (find next).
std::span<const resources::Accelerator> FrameAccelerators();
// The toolbar's command ids in order; 0 is a separator.
std::span<const uint32_t> ToolbarButtons();
// The prompt of a command ("Move to the end...") and its tool tip
// ("Scroll to Bottom"): the two halves of its string; empty when none.
std::string_view CommandPrompt(uint32_t id);
std::string_view CommandTip(uint32_t id);

}  // namespace yk::tracer
