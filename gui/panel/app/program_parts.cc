/*
 * Passes the main dialog's calls on to the concrete pages and to the start/stop progress dialog.
 * MakePages comes first: until it has run, the page pointers are null and the page calls do
 * nothing or give a neutral value such as 0, false or -1. Calls that act on a page's controls also
 * need its window, while a few queries need only the page object. The progress dialog can be
 * reached only while RunProgress is on the stack.
 */
#include "gui/panel/app/program_parts.h"

#include "gui/panel/core/panel_main.h"
#include "gui/panel/pages/page_cmdserver.h"
#include "gui/panel/pages/page_command.h"
#include "gui/panel/pages/page_options.h"
#include "gui/panel/progress/dlg_start_stop.h"
#include "gui/panel/sysinfo/page_sysinfo.h"
#include "gui/panel/trees/page_components.h"
#include "gui/panel/trees/page_connections.h"

namespace yk::panel {

namespace {

// A page that exists and has its window.
template <class Page>
Page* Open(const std::unique_ptr<Page>& page) {
  // Null covers both a page that this run never made and one whose window is not there, so callers
  // need a single test.
  return page && page->IsCreated() ? page.get() : nullptr;
}

}  // namespace

// Defined here, where the page classes are complete: the header only declares them, and unique_ptr
// needs the full type to delete a page.
ProgramParts::ProgramParts() = default;
ProgramParts::~ProgramParts() = default;

std::vector<ui::PropertyPage*> ProgramParts::MakePages(PanelMain& main, bool select_mode, bool connections_only) {
  connections_ = std::make_unique<CPagConn>(main);
  connections_->SetSelectMode(select_mode);
  // The other five pointers stay null in this case, so later calls for those pages fall through.
  if (connections_only) return {connections_.get()};
  components_ = std::make_unique<CPagComp>(main);
  options_ = std::make_unique<CPagOpt>(main);
  command_ = std::make_unique<CPagYKSC>(main);
  command_server_ = std::make_unique<CPagCmdSrv>(main);
  system_info_ = std::make_unique<CPagSInfo>(main);
  return {connections_.get(), components_.get(), options_.get(),
          command_.get(),     command_server_.get(), system_info_.get()};
}

void ProgramParts::PopulateConnectionTree() {
  if (CPagConn* page = Open(connections_)) page->PopulateConnectionTree();
}

void ProgramParts::RefreshConnectionTree() {
  if (CPagConn* page = Open(connections_)) page->RefreshConnectionTree();
}

void ProgramParts::SetConnectionImages() {
  if (CPagConn* page = Open(connections_)) page->SetConnectionImages();
}

void ProgramParts::FocusAndUpdate() {
  if (CPagConn* page = Open(connections_)) page->FocusAndUpdate();
}

uint16_t ProgramParts::SelectedConnection() const {
  // Tests only that the page exists, not that it has its window.
  return connections_ ? connections_->GetSelectedConnection() : 0;
}

bool ProgramParts::HasConnectionsWindow() const { return Open(connections_) != nullptr; }

void ProgramParts::PopulateComponentTree() {
  if (CPagComp* page = Open(components_)) page->PopulateComponentTree();
}

void ProgramParts::RefreshComponentTree() {
  if (CPagComp* page = Open(components_)) page->RefreshComponentTree();
}

void ProgramParts::SetImageLists() {
  // Each page is tested separately, so one that is not open does not keep the rest from their new
  // images.
  SetConnectionImages();
  if (CPagComp* page = Open(components_)) page->SetComponentImages();
  if (CPagYKSC* page = Open(command_)) page->SetNewIconSize();
  if (CPagCmdSrv* page = Open(command_server_)) page->SetNewIconsSize();
}

void ProgramParts::HidePages() {
  if (CPagComp* page = Open(components_)) page->CollapseComponentTree();
  if (CPagOpt* page = Open(options_)) page->ResetPage();
  if (CPagSInfo* page = Open(system_info_)) page->ResetPage();
  if (CPagYKSC* page = Open(command_)) page->ResetPage();
}

ui::PropertyPage* ProgramParts::CommandServerPage() { return command_server_.get(); }

bool ProgramParts::TakeCommandsProcessed() { return command_server_ && command_server_->TakeCommandsProcessed(); }

void ProgramParts::StartCommandServer() {
  if (CPagCmdSrv* page = Open(command_server_)) page->StartCommandServer();
}

void ProgramParts::StopCommandServer() {
  if (CPagCmdSrv* page = Open(command_server_)) page->StopCommandServer();
}

bool ProgramParts::CommandServerRunning() { return command_server_ && command_server_->IsRunning(); }

int ProgramParts::CommandServerImage() { return command_server_ ? command_server_->GetTabIconIndex() : -1; }

void ProgramParts::RefreshChannelLog() {
  // A refresh tick ends with this call, so the log is read again only while it is on view.
  if (CPagSInfo* page = Open(system_info_); page != nullptr && page->IsChannelLogShown()) page->RefreshChannelLog();
}

void ProgramParts::RunProgress(PanelMain& main, StartStopBlock& block, CYKConnection* connection, bool start) {
  CDlgStSpC dialog(main.MainWindow());
  dialog.SetImageList(main.SmallImages());
  dialog.SetConnection(connection, start ? 1 : 0, &block);
  dialog.SetSetDlg(&main);
  // The dialog lives on this stack frame. DoModal blocks here, and status calls arriving meanwhile
  // find the dialog through progress_, which must be null again before the dialog is destroyed.
  progress_ = &dialog;
  dialog.DoModal();
  progress_ = nullptr;
}

void ProgramParts::MarkProgressChanged() {
  if (progress_ != nullptr) progress_->SetStatusChanged();
}

void ProgramParts::ShowQMStartProgress(uint32_t wparam, int32_t lparam) {
  // The cast restores the sign: 0xFFFFFFFF arrives as -1.
  if (progress_ != nullptr) progress_->ShowQMStartProgress(static_cast<int32_t>(wparam), lparam);
}

int RunPanel(int argc, char** argv) {
  // Declared before the run so that the pages outlive it, as the sheet holds plain pointers to
  // them.
  ProgramParts parts;
  return RunPanelWith(argc, argv, parts);
}

}  // namespace yk::panel
