// The connections page: the first tab of the administration program's
// sheet, a tree of the defined connections (tree index 0) with Start and
// Stop. Started to pick a connection (select mode), it is the sheet's only
// page: Start and Stop are hidden, a hint is shown, and the sheet's OK
// records the selected connection to be started.
//
// Start and Stop hold the start/stop lock (shared with the connection
// utilities and the installation check of other processes) while the main
// dialog starts or stops the connection; a lock that stays taken for its
// whole wait makes a beep and nothing else. A double click in the tree
// reaches the page through its own lib/os window as
// "WM_ZYK_CONN_TREE_DCLICK", and starts, stops or (select mode) picks.
//
// GUI thread only.
#pragma once

#include <cstdint>

#include "gui/panel/trees/tree_page.h"

namespace yk::panel {

class CYKConnection;

class CPagConn : public TreePage {
 public:
  static constexpr uint32_t kTemplate = 122;
  static constexpr uint32_t kTree = 645;
  static constexpr uint32_t kStart = 640;
  static constexpr uint32_t kStop = 641;
  static constexpr uint32_t kDescription = 573;
  static constexpr uint32_t kSelectHint = 741;

  explicit CPagConn(PanelMain& main);
  ~CPagConn() override;

  // Set before the sheet opens (the application's start request).
  void SetSelectMode(bool select_mode) { select_mode_ = select_mode; }
  bool GetSelectMode() const { return select_mode_; }
  // In select mode, the record number of the connection last selected; 0
  // before one was.
  uint16_t GetSelectedConnection() const { return selected_connection_; }

  // Rebuild, refresh in place (rebuild when empty), and take the main
  // dialog's current image list; the main dialog calls these.
  void PopulateConnectionTree() { PopulatePageTree(); }
  // Refreshes the tree's images and, as the statuses may have changed, the
  // buttons of the selected connection.
  void RefreshConnectionTree();
  void SetConnectionImages() { SetPageImages(); }
  // Selects the first autostart connection (select mode) or the first
  // active one; nothing when none is.
  void SelectStartCandidate();
  // Focuses the tree and updates the buttons (the sheet's handlers).
  void FocusAndUpdate();
  // Updates the description, the buttons and (select mode) the selected
  // connection from the tree's selection.
  void OnSelChanged();

 protected:
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  bool OnNotify(uint32_t id, const ui::NotifyInfo& info) override;
  void OnHelp() override;

 private:
  // The connection the selected item shows, or null.
  CYKConnection* SelectedConnection() const;
  // Start (true) or stop the selected connection under the start/stop lock.
  void StartOrStop(bool start);
  int32_t OnTreeDoubleClick();

  uint16_t selected_connection_ = 0;
  bool select_mode_ = false;
};

}  // namespace yk::panel
