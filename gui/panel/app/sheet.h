// ykpanel's property sheet: the window the user sees and the program's
// public window. Other programs find it by its caption (string 112) or as
// CommBuffer.PanelWindow and send it the registered messages
// "WM_ZYK_START_CONNECTION", "WM_ZYK_STOP_CONNECTION",
// "WM_ZYK_OPEN_PROPERTIES" and "WM_ZYK_STATUS_MSGS_REQUIRED"; the channel
// programs, the channel library and the kernel send "ZYKChannelStatusChange",
// "ZYKChannelNotStarted", "WM_ZYK_QMSTART_PROGRESS" and "WM_ZYK_REFRESH_NOW";
// the main dialog sends "WM_ZYK_ACTIVATE_CMD_SERVER".
//
// While a connection is active, OK and Cancel hide the sheet instead of
// ending it, so the program runs on in the background. The close box asks
// first (string 946) and stops the connection; WM_CLOSE from another
// program and the end of the session (SIGTERM) stop it without asking.
// Either way the sheet then ends as cancelled.
//
// A hidden sheet is never shown until "WM_ZYK_OPEN_PROPERTIES" asks for it;
// SavedPlacement is its placement when it opened, then when it was last hidden.
//
// GUI thread only.
#pragma once

#include <cstdint>

#include "gui/ui/property_sheet.h"

namespace yk::panel {

class CSetDlg;

class CShtSet : public ui::PropertySheet {
 public:
  // Caption string 112, over `parent` (the main dialog).
  explicit CShtSet(ui::Window* parent);
  ~CShtSet() override;

  // The main dialog, set right after construction.
  CSetDlg* Owner = nullptr;
  // The sheet is meant to be visible; cleared for a hidden start and when
  // OK or Cancel hide it.
  int32_t Shown = 1;
  ui::Placement SavedPlacement;

  // Runs the sheet (hidden unless Shown): IDOK or IDCANCEL.
  int Run();

  // Resets the pages that have their windows for the next showing.
  void HidePages();
  // Hides the sheet while a connection runs on: its placement is kept for
  // the next showing, the shown flag cleared and the pages reset.
  void HideSheet();
  // The session ends (SIGTERM, the desktop's end): the active connection
  // stops first.
  void OnEndSession();

  // The registered messages' handlers; each clears CommBuffer.PanelStarting.
  int32_t OnStartConnection(uint32_t index);
  int32_t OnStopConnection();
  int32_t OnOpenProperties();
  int32_t OnActivateCommandServer(uint32_t start);
  // WM_CLOSE sent by another program: stop the active connection, then end
  // as cancelled. Asked while a start or stop runs, both wait until it has
  // ended (PostPendingClose).
  int32_t OnCloseMessage();
  // Asks for the close again that came while a start or stop ran; the main
  // dialog calls it when that has ended.
  void PostPendingClose();

  // The window this sheet published as CommBuffer.PanelWindow; 0 none.
  uint32_t published() const { return published_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnOK() override;
  void OnCancel() override;
  void OnClose() override;
  void OnDestroy() override;

 private:
  bool SelectMode() const;
  // Makes the command-server page's window exist by activating it once.
  void EnsureCommandServerWindow();
  uint32_t published_ = 0;
  bool close_pending_ = false;
};

}  // namespace yk::panel
