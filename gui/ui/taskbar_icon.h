// Where a program's status icon appears: in the desktop's notification
// area when it has one, else on the program's frame window, which is then
// shown as a small window holding the icon (a static control) and its tip
// (another control) and hidden while no icon is shown.
//
// Both places report the user's double-click with the left button and the
// release of the right button as the mouse messages WM_LBUTTONDBLCLK and
// WM_RBUTTONUP to the callback given, so that one handler serves both.
//
// GUI thread only. The frame must be open while the object lives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace yk::ui {

class Window;

// The mouse messages of the notify-icon callback.
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;

class TaskbarIcon {
 public:
  using MouseCallback = std::function<void(uint32_t mouse_message)>;

  // `icon_control` and `tip_control` are the frame's controls that carry
  // the icon and its tip when there is no notification area.
  TaskbarIcon(Window& frame, uint32_t icon_control, uint32_t tip_control, MouseCallback on_mouse);
  TaskbarIcon(const TaskbarIcon&) = delete;
  TaskbarIcon& operator=(const TaskbarIcon&) = delete;
  ~TaskbarIcon();  // removes the icon

  // Shows icon `icon_id` of the resource library with `tip`, or changes the
  // one shown. False (and nothing shown) when the library has no such icon.
  bool Show(uint32_t icon_id, std::string_view tip);
  void Remove();

  // True when the desktop has a notification area (else the frame carries
  // the icon).
  static bool NotificationAreaAvailable();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace yk::ui
