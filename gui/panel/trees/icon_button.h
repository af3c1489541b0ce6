// A push button that draws its text followed by a drop-down arrow icon
// (icon 194; pressed, both move 2 px; disabled, icon 202 as a shadow and
// icon 200 in place), as the components page's New and Delete buttons.
#pragma once

#include <cstdint>

namespace yk::ui {
class Button;
class Window;
}  // namespace yk::ui

namespace yk::panel {

class CIconButton {
 public:
  static constexpr uint32_t kArrowIcon = 194;
  static constexpr uint32_t kDisabledArrowIcon = 200;
  static constexpr uint32_t kDisabledArrowShadow = 202;

  // Binds the button `id` of the open window `window` and gives it the
  // arrow look; false when there is no such button or an icon is missing.
  bool Attach(ui::Window& window, uint32_t id);
  // The bound button while its window is open, else null.
  ui::Button* button() const;

 private:
  ui::Window* window_ = nullptr;
  uint32_t id_ = 0;
};

}  // namespace yk::panel
