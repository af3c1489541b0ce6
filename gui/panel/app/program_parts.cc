#include "gui/panel/app/program_parts.h"

#include "gui/panel/trees/page_components.h"
#include "gui/panel/trees/page_connections.h"

namespace yk::panel {

ProgramParts::ProgramParts() = default;
ProgramParts::~ProgramParts() = default;

std::vector<ui::PropertyPage*> ProgramParts::MakePages(PanelMain& main, bool select_mode, bool connections_only) {
  std::vector<ui::PropertyPage*> pages;
  connections_ = std::make_unique<CPagConn>(main);
  connections_->SetSelectMode(select_mode);
  pages.push_back(connections_.get());
  if (connections_only) return pages;
  components_ = std::make_unique<CPagComp>(main);
  pages.push_back(components_.get());
  return pages;
}

void ProgramParts::PopulateConnectionTree() {
  if (HasConnectionsWindow()) connections_->PopulateConnectionTree();
}

void ProgramParts::RefreshConnectionTree() {
  if (HasConnectionsWindow()) connections_->RefreshConnectionTree();
}

void ProgramParts::SetConnectionImages() {
  if (HasConnectionsWindow()) connections_->SetConnectionImages();
}

void ProgramParts::FocusAndUpdate() {
  if (HasConnectionsWindow()) connections_->FocusAndUpdate();
}

uint16_t ProgramParts::SelectedConnection() const {
  return connections_ ? connections_->GetSelectedConnection() : 0;
}

bool ProgramParts::HasConnectionsWindow() const { return connections_ && connections_->IsCreated(); }

void ProgramParts::PopulateComponentTree() {
  if (components_ && components_->IsCreated()) components_->PopulateComponentTree();
}

void ProgramParts::RefreshComponentTree() {
  if (components_ && components_->IsCreated()) components_->RefreshComponentTree();
}

void ProgramParts::SetImageLists() {
  SetConnectionImages();
  if (components_ && components_->IsCreated()) components_->SetComponentImages();
}

void ProgramParts::HidePages() {
  if (components_ && components_->IsCreated()) components_->CollapseComponentTree();
}

void ProgramParts::RunProgress(PanelMain& main, StartStopBlock& block, CYKConnection* connection, bool start) {
  (void)main, (void)block, (void)connection, (void)start;
}

int RunPanel(int argc, char** argv) {
  ProgramParts parts;
  return RunPanelWith(argc, argv, parts);
}

}  // namespace yk::panel
