// Popup menus from the resource library's menus (include/yk/ykresources.h).
//
// A PopupMenu takes popup `submenu` (a depth-0 item) of menu `menu_id`;
// code may gray, check or mark items by command id before Track shows it.
// Track runs a modal menu loop at the given screen position (or at the
// pointer) and returns the chosen command id, 0 when the menu was
// dismissed; unless `return_only`, the choice is also sent to `owner` as
// OnCommand(id, Notification::Command). Grayed items cannot be chosen.
//
// A menu made by code (PopupMenu() and AppendItem) holds only what code
// puts in; its menu_id is 0.
//
// Accelerator tables are installed with Window::LoadAccelerators.
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace yk::ui {

class Window;

class PopupMenu {
 public:
  PopupMenu(uint32_t menu_id, int submenu = 0);
  // An empty menu for code to fill.
  PopupMenu();
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;
  ~PopupMenu();

  // False when the resources have no such menu or popup.
  bool IsValid() const;
  uint32_t menu_id() const;
  int submenu() const;

  // By command id; false when no item has it.
  bool EnableItem(uint32_t id, bool enable = true);
  bool CheckItem(uint32_t id, bool check = true);
  bool SetDefaultItem(uint32_t id);
  bool IsItemEnabled(uint32_t id) const;
  bool IsItemChecked(uint32_t id) const;
  std::string ItemText(uint32_t id) const;  // without the "&"
  // Adds an item (text marks its mnemonic with "&") or a separator at the end.
  void AppendItem(uint32_t id, std::string_view text);
  void AppendSeparator();

  struct Point {
    int x = 0, y = 0;
  };
  uint32_t Track(Window& owner, std::optional<Point> screen_position = std::nullopt, bool return_only = false);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend struct Impl;
};

}  // namespace yk::ui
