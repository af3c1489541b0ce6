// The program's own parts: the pages of the sheet and the progress dialog
// the main dialog runs over the start/stop worker, and RunPanel, which runs
// ykpanel with them.
#pragma once

#include <memory>
#include <vector>

#include "gui/panel/app/panel_parts.h"
#include "gui/panel/app/settings_app.h"

namespace yk::panel {

class CPagConn;
class CPagComp;

class ProgramParts : public PanelParts {
 public:
  ProgramParts();
  ~ProgramParts() override;

  std::vector<ui::PropertyPage*> MakePages(PanelMain& main, bool select_mode, bool connections_only) override;
  void PopulateConnectionTree() override;
  void RefreshConnectionTree() override;
  void SetConnectionImages() override;
  void FocusAndUpdate() override;
  uint16_t SelectedConnection() const override;
  bool HasConnectionsWindow() const override;
  void PopulateComponentTree() override;
  void RefreshComponentTree() override;
  void SetImageLists() override;
  void HidePages() override;
  void RunProgress(PanelMain& main, StartStopBlock& block, CYKConnection* connection, bool start) override;

 private:
  std::unique_ptr<CPagConn> connections_;
  std::unique_ptr<CPagComp> components_;
};

}  // namespace yk::panel
