// The applet's status icon: its picture and tip, whether it is shown, the
// active connection's status it shows, and the popup menu a right-click
// opens.
//
// The icon is shown only while the registry value "ShowStatusIcon" reads
// non-zero (a missing value reads 1) at the moment of the update; an update
// while it reads 0 removes the icon. The mouse messages of the icon arrive
// as the callback message posted to the owner window (wParam the icon id,
// lParam the mouse message) and reach OnIconNotify there.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/ui/taskbar_icon.h"
#include "lib/os/window.h"

namespace yk::tray {

class CTrayApp;
using ui::TaskbarIcon;
using ui::WM_LBUTTONDBLCLK;
using ui::WM_RBUTTONUP;

// The frame's controls that carry the icon and its tip when the desktop has
// no notification area.
inline constexpr uint32_t kFrameIconControl = 150;
inline constexpr uint32_t kFrameTipControl = 151;

// The id of the applet's one icon, and of its first tip text.
inline constexpr uint32_t kTrayIconId = 101;
// The popup menu and its popups.
inline constexpr uint32_t kTrayMenuId = 100;
inline constexpr int kOneConnectionPopup = 0;
inline constexpr int kSeveralConnectionsPopup = 1;

// What the popup menu offers, worked out from the applet's state.
struct TrayMenuState {
  bool processing = false;      // a definition-file run is in progress
  bool starting = false;        // the administration program is being started
  uint16_t connections = 0;     // connections defined
  uint16_t conn_status = 0;     // the status the icon shows (0 no active connection)
  bool panel_window = false;    // the administration program's window lives
};

struct TrayMenuItem {
  uint32_t command = 0;
  std::string text;  // without the "&"
  bool enabled = false;
};

// The menu as last shown, in item order, with its default item.
struct TrayMenuRecord {
  int popup = -1;  // -1: no menu was shown yet
  std::vector<TrayMenuItem> items;
  uint32_t default_command = 0;
};

// Which of the commands 2001 to 2005 are enabled in `state`, in that order.
std::vector<std::pair<uint32_t, bool>> TrayMenuEnabled(const TrayMenuState& state);

class CIconTray {
 public:
  // `owner_frame` shows the menu and boxes and receives the commands; it
  // carries the icon itself where the desktop has no notification area.
  CIconTray(CTrayApp& app, ui::Window& owner_frame);
  CIconTray(const CIconTray&) = delete;
  CIconTray& operator=(const CIconTray&) = delete;
  ~CIconTray();  // removes the icon

  // The window (0 none) the mouse messages go to as `callback_message`.
  void SetNotificationWnd(os::WindowHandle window, uint32_t callback_message);

  // `icon_id` 0 removes the icon; any other id shows that icon with string
  // `icon_id` as its tip. True when it is shown (or was removed).
  bool SetIcon(uint32_t icon_id);
  // Shows icon `icon_id` with `tip` (cut to 63 bytes), or changes the one
  // shown; removes it while "ShowStatusIcon" reads 0. True when shown.
  bool SetIcon(uint32_t icon_id, std::string_view tip);
  void SetConnStatus(uint16_t status) { conn_status_ = status; }

  // A mouse message of the icon: 1 when handled, else 0. A double-click
  // opens the administration program (command 2001), or beeps while it is
  // being started or a definition-file run is in progress; the right
  // button's release shows the menu.
  int32_t OnIconNotify(uint32_t wParam, int32_t lParam);

  // --- What is shown -----------------------------------------------------------
  bool shown() const { return current_icon_ != 0; }
  uint32_t current_icon() const { return current_icon_; }  // 0 while none is shown
  const std::string& tip() const { return tip_; }
  uint16_t conn_status() const { return conn_status_; }
  const TrayMenuRecord& last_menu() const { return last_menu_; }

 private:
  void ShowMenu();
  bool StatusIconEnabled() const;

  CTrayApp& app_;
  ui::Window& owner_frame_;
  os::WindowHandle notify_window_ = 0;
  uint32_t callback_message_ = 0;
  uint32_t current_icon_ = 0;
  std::string tip_;
  uint16_t conn_status_ = 0;
  std::unique_ptr<TaskbarIcon> shell_icon_;
  TrayMenuRecord last_menu_;
};

}  // namespace yk::tray
