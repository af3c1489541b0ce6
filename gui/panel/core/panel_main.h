// The administration program's main dialog as its pages and dialogs see it.
//
// ykpanel's hidden main dialog owns the model, the trees' image lists, the
// refresh timer and the start and stop of connections; every page and
// dialog reaches them through this interface, so that each can be built
// and tested without the others (tests give a FakePanelMain,
// gui/panel/core/testing/fake_panel_main.h). The main dialog implements it.
//
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yk::ui {
class ImageList;
class TreeView;
class Window;
}  // namespace yk::ui

namespace yk::panel {

class CYKConnection;
class CYKSettings;

// Tree indices: the connection tree, the component tree and the status tree
// of the start/stop progress dialog (also the index of a connection's
// stored tree items).
inline constexpr int kConnectionTree = 0;
inline constexpr int kComponentTree = 1;
inline constexpr int kStatusTree = 3;

// Sheet tabs in full mode.
inline constexpr int kConnectionsTab = 0;
inline constexpr int kComponentsTab = 1;
inline constexpr int kOptionsTab = 2;
inline constexpr int kCommandTab = 3;
inline constexpr int kCommandServerTab = 4;
inline constexpr int kSystemInfoTab = 5;

class PanelMain {
 public:
  virtual ~PanelMain() = default;

  // The main dialog's window: the owner of boxes and modal dialogs.
  virtual ui::Window* MainWindow() = 0;
  // The model (owned by the main dialog).
  virtual CYKSettings& Model() = 0;

  // --- Images and trees ----------------------------------------------------
  // The tree icons at the current size (16x16 when the model's small-icons
  // flag is set, else 32x32), and the 16x16 list.
  virtual ui::ImageList* GetImageList() = 0;
  virtual ui::ImageList* SmallImages() = 0;
  // Image offset within a group of four for a component status.
  static int GetStatusImageOffset(int32_t status) {
    switch (status) {
      case 2: return 1;
      case 1: return 2;
      case 3: return 3;
      default: return 0;
    }
  }
  // Rebuilds `tree` (tree index `index`) from the model, only `only` when
  // not null; `update` refreshes statuses and reloads queues and channels.
  virtual void PopulateTree(ui::TreeView* tree, int index, CYKConnection* only, bool update,
                            bool show_queues) = 0;
  // Sets the images of the items that exist from the model's statuses.
  virtual void RefreshTree(ui::TreeView* tree, int index) = 0;
  // Collapses the tree and clears its stored expanded flags.
  virtual void CollapseTree(ui::TreeView* tree, int index) = 0;
  // Rebuild (after a create or delete) or refresh the connection and
  // component trees, each when its page is open.
  virtual void PopulateAllTrees() = 0;
  virtual void RefreshAllTrees() = 0;
  // Sets the connection tree's images from the model when the connections
  // page is open (the progress dialog calls it at each step of a start or
  // stop). The main dialog overrides it; the default does nothing.
  virtual void RefreshConnectionTree() {}

  // --- Refresh -------------------------------------------------------------
  virtual bool IsRefreshTimerActive() = 0;
  virtual void StopRefreshTimer() = 0;
  virtual void StartRefreshTimer() = 0;
  virtual void ApplyNewRefreshRate() = 0;
  virtual void HandleRefreshTick() = 0;
  // Reloads the active queue manager's attributes and rebuilds the trees;
  // false when no connection is active.
  virtual bool Regenerate() = 0;

  // --- Connections ---------------------------------------------------------
  // Start or stop a connection (by object or by registry index); true when
  // the completion is 0. `completion` and `reason` may be null.
  virtual bool StartConnection(CYKConnection* connection, int32_t* completion, int32_t* reason) = 0;
  virtual bool StartConnection(uint16_t index, int32_t* completion, int32_t* reason) = 0;
  virtual bool StopConnection(CYKConnection* connection, int32_t* completion, int32_t* reason) = 0;
  // Tells the taskbar applet that connection `index` changed.
  virtual void UpdateTaskBar(uint16_t index) = 0;

  // --- Sheet ---------------------------------------------------------------
  // Presses a sheet button (3: OK, run directly).
  virtual void PressSheetButton(int button) = 0;
  // Tab `tab` shows image `image` of the current list; -1 none.
  virtual void SetTabIcon(int tab, int image) = 0;
  // Switches every tree page to the small (or large) icons.
  virtual void SetNewIconsSize(bool small) = 0;

  // --- Programs ------------------------------------------------------------
  // Starts a program detached (argv[0] the program; no shell); true when
  // it was started. Text files open in the editor with yk::ui::OpenInEditor.
  virtual bool ExecProgram(const std::vector<std::string>& argv) = 0;
};

}  // namespace yk::panel
