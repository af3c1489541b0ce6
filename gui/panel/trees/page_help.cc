/*
 * Picks the help context by scanning the whole map, so the last of several matching entries wins
 * and an empty map gives page_context.
 */
#include "gui/panel/trees/page_help.h"

#include "gui/ui/shell.h"
#include "gui/ui/window.h"

namespace yk::panel {

void ShowPageHelp(const ui::Window& page, std::span<const HelpEntry> map, uint32_t page_context) {
  const uint32_t focused = page.FocusedItem();
  uint32_t context = page_context;
  for (const HelpEntry& entry : map)
    if (entry.control == focused) context = entry.context;
  ui::Help(kApplicationHelpFile, context);
}

}  // namespace yk::panel
