/*
 * Keeps one status icon in step with the applet and turns mouse input on it into commands. Both
 * SetIcon overloads end in the same show or remove path, and current_icon_ is non-zero only after
 * a successful show. A click travels from the icon's callback as a posted message to the
 * notification window and comes back through OnIconNotify, which sends a command to the frame or
 * builds the menu from state read at that moment.
 */
#include "gui/desktop/icon_tray.h"

#include "gui/desktop/tray_app.h"
#include "gui/ui/application.h"
#include "gui/ui/menu.h"
#include "gui/ui/shell.h"
#include "gui/ui/window.h"
#include "lib/common/services/utf8_text.h"
#include "lib/os/message_loop.h"
#include "lib/os/registry.h"
#include "yk/ykcfg.h"

namespace yk::tray {

namespace {

// The tip holds 63 bytes; a cut never splits a character.
constexpr size_t kMaxTip = 63;

std::string CutTip(std::string_view tip) { return std::string(tip.substr(0, common::Utf8Boundary(tip, kMaxTip))); }

}  // namespace

// Stop ignores a definition-file run and is blocked only by a starting panel. With one connection,
// status 0 and nothing busy or open, all but Stop are enabled; at status 2, Start and Run go off
// and Stop comes on.
std::vector<std::pair<uint32_t, bool>> TrayMenuEnabled(const TrayMenuState& s) {
  const bool busy = s.processing || s.starting;
  const bool any = s.connections > 0;
  return {
      {kCommandOpen, !busy},
      {kCommandStart, !busy && any && s.conn_status == 0},
      {kCommandStop, any && !s.starting && s.conn_status != 0},
      {kCommandRun, !busy && !s.panel_window && s.conn_status == 0},
      {kCommandAbout, true},
  };
}

CIconTray::CIconTray(CTrayApp& app, ui::Window& owner_frame) : app_(app), owner_frame_(owner_frame) {}

CIconTray::~CIconTray() { SetIcon(0); }

void CIconTray::SetNotificationWnd(os::WindowHandle window, uint32_t callback_message) {
  notify_window_ = window;
  callback_message_ = callback_message;
}

bool CIconTray::SetIcon(uint32_t icon_id) {
  if (icon_id == 0) {
    if (current_icon_ != 0 && shell_icon_) shell_icon_->Remove();
    current_icon_ = 0;
    return true;
  }
  return SetIcon(icon_id, ui::Application::LoadString(icon_id));
}

bool CIconTray::StatusIconEnabled() const {
  os::RegistryKey key = os::RegistryKey::Open(os::kProductKey);
  return key.QueryDword("ShowStatusIcon").value_or(1) != 0;
}

bool CIconTray::SetIcon(uint32_t icon_id, std::string_view tip) {
  // The setting is read again on each call, so a change takes effect at the next update. Removal
  // on request returns true, removal because of the setting false.
  if (icon_id == 0 || !StatusIconEnabled()) {
    SetIcon(0);
    return icon_id == 0;
  }
  // An empty tip keeps the previous text.
  if (!tip.empty()) tip_ = CutTip(tip);
  if (!shell_icon_) {
    // The target window and message are read at each click, so SetNotificationWnd may come before
    // or after the icon is created.
    shell_icon_ = std::make_unique<TaskbarIcon>(owner_frame_, kFrameIconControl, kFrameTipControl, [this](uint32_t mouse_message) {
      if (notify_window_ != 0 && callback_message_ != 0)
        os::PostMessage(notify_window_, callback_message_, kTrayIconId, static_cast<int32_t>(mouse_message));
    });
  }
  if (!shell_icon_->Show(icon_id, tip_)) {
    // Refused: no icon counts as shown.
    SetIcon(0);
    // SetIcon(0) skips Remove while current_icon_ is 0, as on a refused first show, so it is
    // called here directly.
    shell_icon_->Remove();
    return false;
  }
  current_icon_ = icon_id;
  return true;
}

int32_t CIconTray::OnIconNotify(uint32_t wParam, int32_t lParam) {
  if (wParam != kTrayIconId) return 0;
  switch (static_cast<uint32_t>(lParam)) {
    case WM_LBUTTONDBLCLK:
      if (app_.ProcessingYKD() || app_.PanelIsStarting())
        ui::Beep(ui::BeepKind::Exclamation);
      else
        owner_frame_.SendCommand(kCommandOpen);
      return 1;
    case WM_RBUTTONUP:
      ShowMenu();
      return 1;
    default:
      return 0;
  }
}

void CIconTray::ShowMenu() {
  uint16_t connections = 0;
  ZYKURegGetNoOfConnections(app_.TraceHandle(), &connections);
  TrayMenuState state;
  state.processing = app_.ProcessingYKD();
  state.starting = app_.PanelIsStarting();
  state.connections = connections;
  state.conn_status = conn_status_;
  state.panel_window = CTrayApp::LivePanelWindow() != 0;

  // Zero connections also use the one-connection popup.
  const int popup = connections > 1 ? kSeveralConnectionsPopup : kOneConnectionPopup;
  ui::PopupMenu menu(kTrayMenuId, popup);
  if (!menu.IsValid()) return;
  last_menu_ = TrayMenuRecord{popup, {}, kCommandOpen};
  for (auto [command, enabled] : TrayMenuEnabled(state)) {
    menu.EnableItem(command, enabled);
    last_menu_.items.push_back({command, menu.ItemText(command), menu.IsItemEnabled(command)});
  }
  menu.SetDefaultItem(kCommandOpen);
  if (owner_frame_.IsWindowVisible()) owner_frame_.Activate();
  menu.Track(owner_frame_);
}

}  // namespace yk::tray
