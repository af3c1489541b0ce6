// Help of the connections and components pages: a map from control ids to
// help contexts of the application's help file, and the page's own context
// for the sheet's Help button.
#pragma once

#include <cstdint>
#include <span>

namespace yk::ui {
class Window;
}

namespace yk::panel {

// The administration program's help file.
inline constexpr char kApplicationHelpFile[] = "ZYKC00EW.HLP";

struct HelpEntry {
  uint32_t control;
  uint32_t context;
};

// Help for the control of `page` that has the focus when the map names it,
// else the page's own context.
void ShowPageHelp(const ui::Window& page, std::span<const HelpEntry> map, uint32_t page_context);

}  // namespace yk::panel
