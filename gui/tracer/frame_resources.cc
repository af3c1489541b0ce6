#include "gui/tracer/frame_resources.h"

#include <algorithm>

namespace yk::tracer {
namespace {

using namespace yk::resources;
using menu::kSeparator;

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

constexpr Accelerator kAccelerators[] = {
    {'F', key::kControl, command::kFind},
    {key::kF1, 0, command::kHelp},
    {key::kF3, 0, command::kFindNextMenu},
};

constexpr uint32_t kToolbar[] = {
    command::kExit,           0, command::kScrollToBottom, command::kScrollToTop,
    command::kScrollToSelection, command::kUnselectLine, 0, command::kStoreSelection,
    command::kRestoreSelection, command::kDeleteSelection, 0, command::kFind, 0,
    command::kFindNext,       command::kFindPrevious, 0, command::kAppendMarker,
    command::kTraceToFile,    command::kEraseLogNow, 0, command::kClear, 0,
    command::kProperties,     command::kAbout, command::kHelpTopics,
};

// Prompt, a newline, and the tool tip.
constexpr StringEntry kStrings[] = {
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

std::string_view StringOf(uint32_t id) {
  const auto* entry = std::find_if(std::begin(kStrings), std::end(kStrings),
                                   [id](const StringEntry& e) { return e.id == id; });
  return entry != std::end(kStrings) ? std::string_view(entry->text) : std::string_view();
}

}  // namespace

std::span<const MenuItem> FrameMenu() { return kFrameMenu; }
std::span<const StringEntry> FrameStrings() { return kStrings; }
std::span<const Accelerator> FrameAccelerators() { return kAccelerators; }
std::span<const uint32_t> ToolbarButtons() { return kToolbar; }

std::string_view CommandPrompt(uint32_t id) {
  const std::string_view text = StringOf(id);
  return text.substr(0, text.find('\n'));
}

std::string_view CommandTip(uint32_t id) {
  const std::string_view text = StringOf(id);
  const size_t newline = text.find('\n');
  return newline == std::string_view::npos ? text : text.substr(newline + 1);
}

}  // namespace yk::tracer
