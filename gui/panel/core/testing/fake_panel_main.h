// A stand-in for ykpanel's main dialog in the tests of its pages and
// dialogs: it holds a model loaded from the installation's registry and
// 16x16 and 32x32 image lists, and records every other call. A test sets
// the results it wants (start_result, ...) and reads the calls back.
// PopulateTree, RefreshTree and CollapseTree are recorded and then run by
// the program's own tree routines (ComponentTrees), so pages show real
// trees.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/panel/core/panel_main.h"
#include "gui/ui/dialog.h"
#include "gui/ui/image_list.h"

namespace yk::panel {
class ComponentTrees;
}

namespace yk::panel::testing {

class FakePanelMain : public PanelMain {
 public:
  // Loads the model from the registry (CYKSettings::LoadRegistryValues) and
  // fills both image lists with whatever tree icons the resources hold.
  // Needs a running ui::Application with the English library loaded.
  FakePanelMain();
  ~FakePanelMain() override;

  ui::Window* MainWindow() override { return window; }
  CYKSettings& Model() override { return *model; }
  ui::ImageList* GetImageList() override;
  ui::ImageList* SmallImages() override { return &small_images; }
  void PopulateTree(ui::TreeView* tree, int index, CYKConnection* only, bool update, bool show_queues) override;
  void RefreshTree(ui::TreeView* tree, int index) override;
  void CollapseTree(ui::TreeView* tree, int index) override;
  void PopulateAllTrees() override { calls.push_back("PopulateAllTrees"); }
  void RefreshAllTrees() override { calls.push_back("RefreshAllTrees"); }
  void RefreshConnectionTree() override { calls.push_back("RefreshConnectionTree"); }
  bool IsRefreshTimerActive() override { return refresh_timer_active; }
  void StopRefreshTimer() override;
  void StartRefreshTimer() override;
  void ApplyNewRefreshRate() override { calls.push_back("ApplyNewRefreshRate"); }
  void HandleRefreshTick() override { calls.push_back("HandleRefreshTick"); }
  bool Regenerate() override;
  bool StartConnection(CYKConnection* connection, int32_t* completion, int32_t* reason) override;
  bool StartConnection(uint16_t index, int32_t* completion, int32_t* reason) override;
  bool StopConnection(CYKConnection* connection, int32_t* completion, int32_t* reason) override;
  void UpdateTaskBar(uint16_t index) override;
  void PressSheetButton(int button) override;
  void SetTabIcon(int tab, int image) override;
  void SetNewIconsSize(bool small) override;
  bool ExecProgram(const std::vector<std::string>& argv) override;

  // Reloads the model from the registry.
  void Reload();

  std::unique_ptr<CYKSettings> model;
  std::unique_ptr<ComponentTrees> trees;
  ui::ImageList small_images{16};
  ui::ImageList large_images{32};
  // The owner window handed out by MainWindow(); null unless a test sets one.
  ui::Window* window = nullptr;
  bool refresh_timer_active = false;
  // StartConnection and StopConnection run the model's Start and Stop on
  // this thread when true (the default), and only record the call when false.
  bool run_connections = true;
  // Every call, as its name with the arguments that matter ("SetTabIcon 4 29").
  std::vector<std::string> calls;
  std::vector<std::vector<std::string>> exec_programs;
};

}  // namespace yk::panel::testing
