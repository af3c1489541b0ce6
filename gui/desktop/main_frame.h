// The applet's frame: a window of template 100, titled with the applet's
// caption, that owns the status icon and answers the applet's messages.
//
// Its lib/os window is top-level and titled with the caption, so that a
// second applet finds it with os::FindWindow("", caption); its handle is
// what CommBuffer.TrayWindow publishes. It answers:
//   "WM_ZYK_ICON_NOTIFY"   (icon id, mouse message)  the icon's mouse input
//   "WM_ZYK_YKWIN_TASKBAR" (0 or 1, connection index or -1; or 2)  OnSettings
//   "WM_ZYK_CONN_TO_START" ()                         OnConnectionToStart
//   WM_CLOSE                                          the applet ends
// and the commands of its menu: 2001 open the administration program, 2002
// start a connection, 2003 stop it, 2004 apply the definition file
// (definition_check.h), 2005 the About box.
//
// The frame stays hidden unless it carries the icon (gui/ui/taskbar_icon.h).
// GUI thread only.
#pragma once

#include <cstdint>

#include "gui/desktop/icon_tray.h"
#include "gui/ui/dialog.h"

namespace yk::tray {

class CTrayApp;

// The frame's template and the About box's.
inline constexpr uint32_t kFrameTemplate = 100;
inline constexpr uint32_t kAboutTemplate = 201;
// The timer that waits for the administration program's window to go.
inline constexpr uint32_t kConnToStartTimer = 1;
inline constexpr uint32_t kConnToStartPollMs = 250;

class CMainFrame : public ui::Dialog {
 public:
  explicit CMainFrame(CTrayApp& app);
  ~CMainFrame() override;

  // Opens the frame (hidden) and shows the active connection's icon when
  // the applet shows its status icon. False when the window cannot be made.
  bool CreateFrame();

  CIconTray& TrayIcon() { return tray_icon_; }

  // "WM_ZYK_YKWIN_TASKBAR": wParam 2 removes the icon; otherwise the icon
  // shows connection lParam (-1: the registry's "ActiveConnection") and the
  // active connection's status. 0.
  virtual int32_t OnSettings(uint32_t wParam, int32_t lParam);
  // "WM_ZYK_CONN_TO_START": once the administration program's window is
  // gone (checked now and every 250 ms), starts it with "/H". 0.
  virtual int32_t OnConnectionToStart();
  int32_t OnIconNotify(uint32_t wParam, int32_t lParam) { return tray_icon_.OnIconNotify(wParam, lParam); }

  // True while OnConnectionToStart waits for the window to go.
  bool WaitingForPanelToEnd() const { return HasTimer(kConnToStartTimer); }

 protected:
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnTimer(uint32_t id) override;
  // WM_CLOSE and the close box end the applet.
  void OnClose() override;
  // Enter and Escape in the shown frame do not close it.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void StartPanelToConnect();

  CTrayApp& app_;
  CIconTray tray_icon_;
};

}  // namespace yk::tray
