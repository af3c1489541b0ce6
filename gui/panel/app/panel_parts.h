// What the main dialog and the property sheet of ykpanel use of the parts
// that other folders build: the pages of the sheet and the start/stop
// progress dialog.
//
// The main dialog (set_dlg.h) makes its pages through a PanelParts and
// reaches them only through it, so the program's core runs with whichever
// pages exist: the program gives ProgramParts (program_parts.h), a test
// gives small stand-ins of its own. A part that does not exist makes the
// call do nothing; each call says what the page does with it.
//
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <vector>

namespace yk::ui {
class PropertyPage;
}

namespace yk::panel {

class CYKConnection;
class PanelMain;
struct StartStopBlock;

class PanelParts {
 public:
  virtual ~PanelParts() = default;

  // Makes the pages of this run, owned by the parts object, in tab order:
  // the connections page (in select mode when `select_mode`) and, unless
  // `connections_only`, the components, options, command, command-server
  // and system-information pages. Called once.
  virtual std::vector<ui::PropertyPage*> MakePages(PanelMain& main, bool select_mode, bool connections_only) = 0;

  // --- The connections page (each only while the page has its window) ----
  virtual void PopulateConnectionTree() {}
  virtual void RefreshConnectionTree() {}
  virtual void SetConnectionImages() {}
  // Focuses the connection tree and updates the Start and Stop buttons.
  virtual void FocusAndUpdate() {}
  // The registry index picked in select mode; 0 none.
  virtual uint16_t SelectedConnection() const { return 0; }
  // True while the connections page has its window.
  virtual bool HasConnectionsWindow() const { return false; }

  // --- The other pages -----------------------------------------------------
  virtual void PopulateComponentTree() {}
  virtual void RefreshComponentTree() {}
  // Every tree page takes the main dialog's current image list.
  virtual void SetImageLists() {}
  // Resets each page that has its window for the sheet's next showing.
  virtual void HidePages() {}
  // The command-server page: null when there is none.
  virtual ui::PropertyPage* CommandServerPage() { return nullptr; }
  // Clears and gives the page's commands-processed flag.
  virtual bool TakeCommandsProcessed() { return false; }
  virtual void StartCommandServer() {}
  virtual void StopCommandServer() {}
  // The command-server page serves its queue (whatever the registry says).
  virtual bool CommandServerRunning() { return false; }
  // The image the command-server tab shows; -1 none.
  virtual int CommandServerImage() { return -1; }
  // The system-information page reads the channel log again when it shows it.
  virtual void RefreshChannelLog() {}

  // --- The start/stop progress dialog --------------------------------------
  // Runs the progress dialog modally over the main dialog for the worker
  // that `block` holds: the dialog fills in its window and message ids,
  // sets ResumeEvent, and ends after the worker's done message once the
  // worker has ended. The worker's completion is the caller's.
  virtual void RunProgress(PanelMain& main, StartStopBlock& block, CYKConnection* connection, bool start) = 0;
  // While the progress dialog runs: a channel's status changed; the queue
  // manager's start progress.
  virtual void MarkProgressChanged() {}
  virtual void ShowQMStartProgress(uint32_t wparam, int32_t lparam) { (void)wparam, (void)lparam; }
};

}  // namespace yk::panel
