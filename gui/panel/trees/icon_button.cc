/*
 * Stores a window and a control id instead of a button pointer and looks the button up on each
 * call, so Attach must come first.
 */
#include "gui/panel/trees/icon_button.h"

#include "gui/ui/controls.h"
#include "gui/ui/window.h"

namespace yk::panel {

bool CIconButton::Attach(ui::Window& window, uint32_t id) {
  window_ = &window;
  id_ = id;
  ui::Button* bound = button();
  return bound != nullptr && bound->SetTrailingIcons(kArrowIcon, kDisabledArrowIcon, kDisabledArrowShadow);
}

ui::Button* CIconButton::button() const { return window_ != nullptr ? window_->Item<ui::Button>(id_) : nullptr; }

}  // namespace yk::panel
