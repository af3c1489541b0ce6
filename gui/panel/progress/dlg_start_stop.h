// The start/stop progress dialog: the modal window the main dialog shows
// while its worker starts or stops a connection.
//
// The main dialog makes the worker (waiting on the block's ResumeEvent),
// then calls SetImageList, SetConnection and SetSetDlg and runs DoModal.
// The dialog fills in the block's window and message ids, resumes the
// worker and shows each step that the model reports through the block
// ("WM_ZYK_START_STOP_NOTIFY", sent): a bar over the steps of the start or
// stop (it completes: its range is what the model reports), a status line
// and a one-line tree of the current component. Details grows the dialog
// to show the whole connection as a status tree (the main dialog's tree
// index 3); Cancel, shown only for a connection with a phone entry, asks
// the worker to stop dialing. The dial-up monitor is started and stopped
// here, on the GUI thread ("WM_ZYK_ACTIVATE_RAS_MONITOR", sent).
//
// The worker's done ("WM_ZYK_START_STOP_DONE", posted) carries the result;
// the dialog then lets the worker finish and joins it before it goes on, so
// the dialog never ends while the worker runs and the block, freed by the
// main dialog after DoModal, outlives every use of it. Without Details the
// dialog then ends; in details mode it stays until OK.
//
// GUI thread only; the worker reaches the dialog by message only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/ui/dialog.h"
#include "gui/ui/shell.h"

namespace yk::ui {
class ImageList;
}

namespace yk::panel {

class CYKComponent;
class CYKConnection;
class PanelMain;
struct StartStopBlock;

// Template of the dialog, and the timer that refreshes or ends it.
inline constexpr uint32_t kProgressDialogTemplate = 993;
inline constexpr uint32_t kProgressTimer = 1;

// The queue manager's start progress as the status line shows it: the
// first n characters of 25 pairs of a blank and a star, n growing with the
// phase (1 the first half, 2 the second) and its percentage, within 0..50.
std::string QMStartProgressText(int32_t phase, int32_t percent);

// The icon of `component` in the trees' image list (base by kind, offset
// by status); -1 for a kind that has none.
int ComponentImage(const CYKComponent& component);

class CDlgStSpC : public ui::Dialog {
 public:
  explicit CDlgStSpC(ui::Window* parent);
  ~CDlgStSpC() override;

  // The 16x16 tree icons (not owned).
  void SetImageList(const ui::ImageList* images);
  // The connection to start (`start` 1) or stop (0) and the worker's block
  // (both not owned; they must outlive DoModal).
  void SetConnection(CYKConnection* connection, int32_t start, StartStopBlock* block);
  // The main dialog: its trees and its connections page.
  void SetSetDlg(PanelMain* main);
  // After DoModal: the worker's completion code and reason (0/0 until its
  // done arrived).
  void GetResult(int32_t* cc, int32_t* reason) const;

  // While it runs: a channel's status changed; the status tree is
  // refreshed at the next tick.
  void SetStatusChanged() { status_changed_ = true; }
  // The queue manager's start progress, forwarded by the main dialog.
  void ShowQMStartProgress(int32_t phase, int32_t percent);

  // The bar's range: the steps the model reports for this start or stop.
  int32_t StepCount() const { return step_count_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  bool OnNotify(uint32_t id, const ui::NotifyInfo& info) override;
  void OnTimer(uint32_t id) override;
  void OnHelp() override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy() override;

 private:
  int32_t OnStartStopNotify(uint32_t wparam, int32_t lparam);
  int32_t OnStartStopDone(uint32_t wparam, int32_t lparam);
  int32_t OnActivateRasMonitor(uint32_t wparam, int32_t lparam);
  void OnDetails();
  void OnStatus();
  void CancelWorker();
  // True when the worker leaves the model alone: it has ended, or it dials.
  bool ModelIsFree() const;
  // Waits until the worker has ended (its own waits are bounded) and
  // forgets it.
  void JoinWorker();
  // The status tree rebuilt for tree index 3 (`refresh`: statuses brought
  // up to date first), and the one-line tree for the connection.
  void PopulateStatusTree(bool refresh);
  void ShowLine(CYKComponent* component);
  void Trace(uint16_t flags, const char* format, ...) const __attribute__((format(printf, 3, 4)));

  ui::Placement full_placement_;
  CYKConnection* connection_ = nullptr;
  int32_t start_ = 1;
  int32_t step_count_ = 0;
  int32_t current_step_ = 0;
  bool cancel_locked_ = false;
  bool details_locked_ = false;
  StartStopBlock* block_ = nullptr;
  bool details_mode_ = false;
  int32_t final_cc_ = 0;
  int32_t final_reason_ = 0;
  const ui::ImageList* images_ = nullptr;
  PanelMain* main_ = nullptr;
  bool worker_running_ = false;
  bool timer_running_ = false;
  bool shutdown_mode_ = false;
  bool status_changed_ = false;
  std::unique_ptr<ui::WaitCursor> wait_cursor_;
};

}  // namespace yk::panel
