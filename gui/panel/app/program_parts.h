// The program's own parts: the six pages of the sheet and the start/stop
// progress dialog that the main dialog runs over its worker, and RunPanel,
// which runs ykpanel with them.
#pragma once

#include <memory>
#include <vector>

#include "gui/panel/app/panel_parts.h"
#include "gui/panel/app/settings_app.h"

namespace yk::panel {

class CDlgStSpC;
class CPagCmdSrv;
class CPagComp;
class CPagConn;
class CPagOpt;
class CPagSInfo;
class CPagYKSC;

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
  ui::PropertyPage* CommandServerPage() override;
  bool TakeCommandsProcessed() override;
  void StartCommandServer() override;
  void StopCommandServer() override;
  bool CommandServerRunning() override;
  int CommandServerImage() override;
  void RefreshChannelLog() override;
  void RunProgress(PanelMain& main, StartStopBlock& block, CYKConnection* connection, bool start) override;
  void MarkProgressChanged() override;
  void ShowQMStartProgress(uint32_t wparam, int32_t lparam) override;

 private:
  std::unique_ptr<CPagConn> connections_;
  std::unique_ptr<CPagComp> components_;
  std::unique_ptr<CPagOpt> options_;
  std::unique_ptr<CPagYKSC> command_;
  std::unique_ptr<CPagCmdSrv> command_server_;
  std::unique_ptr<CPagSInfo> system_info_;
  // The progress dialog while it runs.
  CDlgStSpC* progress_ = nullptr;
};

}  // namespace yk::panel
