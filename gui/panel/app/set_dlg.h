// ykpanel's hidden main dialog: what this run of the program does (its
// mode, from the switches), the model, the property sheet, the trees' image
// lists, the refresh timer, the delayed start of the command server, and the
// start and stop of a connection, inline on the GUI thread or on the
// start/stop worker behind the progress dialog.
//
// Modes: none (all pages, start the connection recorded to start, show the
// sheet), "H" (the same hidden; ends when that start left no active
// connection), "SS" (no connections: end; prompt flag 0: record the
// autostart connection to start and end; else the connections page alone in
// select mode), "SM" (one connection: start it hidden; more: select mode),
// "T" (stop the active connection and end).
//
// Timers: 1234 ticks every second and refreshes when the count passes the
// limit (the refresh rate in seconds; rate 0 is 900 s); 4321 starts the
// command server once, 5 s after a start (10 s while tracing).
//
// Starts and stops take no start/stop lock here: the connection utilities
// hold it while the program works for them, and the connections page takes
// it itself. A start or stop while another runs in this process (through
// the nested loops) beeps and changes nothing. While one runs, a refresh
// (timer, "WM_ZYK_REFRESH_NOW", command 571) is only noted and runs when it
// ends, and so is a close asked of the sheet (WM_CLOSE). The worker never outlives its block: start and stop join it before
// the block's events go.
//
// GUI thread only, but for StartStopThread, the worker's body.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/start_stop_block.h"
#include "gui/ui/dialog.h"
#include "gui/ui/image_list.h"

namespace yk::panel {

class CSettingsApp;
class CShtSet;
class ComponentTrees;
class PanelParts;

inline constexpr uint32_t kRefreshTimer = 1234;
inline constexpr uint32_t kCommandServerTimer = 4321;
// Refresh period of rate 0 ("off"): the slow poll that still restarts
// channels and records the status.
inline constexpr int32_t kDefaultRefreshRateMs = 900000;
// The 41 tree icons in image-list order.
inline constexpr uint32_t kTreeIcons[41] = {150, 140, 149, 176, 153, 151, 152, 175, 139, 137, 138,
                                            177, 154, 155, 156, 159, 161, 163, 165, 167, 169, 171,
                                            173, 174, 182, 187, 184, 190, 192, 196, 198, 465, 466,
                                            217, 467, 247, 249, 251, 253, 569, 568};

// The start/stop worker's body: starts or stops block->Connection (after
// ResumeEvent), tells the progress window and posts its done; touches no
// widget. Its completion, and the reason in `reason` when given.
int32_t StartStopThread(StartStopBlock* block, uint32_t trace_handle);

class CSetDlg : public ui::Dialog, public PanelMain {
 public:
  CSetDlg(CSettingsApp& app, PanelParts& parts);
  ~CSetDlg() override;

  // --- PanelMain -------------------------------------------------------------
  ui::Window* MainWindow() override { return this; }
  CYKSettings& Model() override { return *Model_; }
  ui::ImageList* GetImageList() override;
  ui::ImageList* SmallImages() override { return &SmallImages_; }
  void PopulateTree(ui::TreeView* tree, int index, CYKConnection* only, bool update, bool show_queues) override;
  void RefreshTree(ui::TreeView* tree, int index) override;
  void CollapseTree(ui::TreeView* tree, int index) override;
  void PopulateAllTrees() override;
  void RefreshAllTrees() override;
  void RefreshConnectionTree() override;
  bool IsRefreshTimerActive() override { return RefreshTimer != 0; }
  void StopRefreshTimer() override;
  void StartRefreshTimer() override;
  void ApplyNewRefreshRate() override;
  void HandleRefreshTick() override;
  bool Regenerate() override;
  bool StartConnection(CYKConnection* connection, int32_t* completion, int32_t* reason) override;
  bool StartConnection(uint16_t index, int32_t* completion, int32_t* reason) override;
  bool StopConnection(CYKConnection* connection, int32_t* completion, int32_t* reason) override;
  void UpdateTaskBar(uint16_t index) override;
  void PressSheetButton(int button) override;
  void SetTabIcon(int tab, int image) override;
  void SetNewIconsSize(bool small) override;
  bool ExecProgram(const std::vector<std::string>& argv) override;

  // --- The sheet's handlers ----------------------------------------------------
  void HandleChannelStatusChange();
  void HandleChannelNotStarted();
  void ForwardQMStartProgress(uint32_t wparam, int32_t lparam);
  int32_t OnRefreshNow();
  // Stops the connection the registry records as active, if any.
  void StopActiveConnection();
  // True when the mode the switches chose could not be done and no user
  // was there to be told (a stop or start with nothing defined to do it).
  bool RequestFailed() const { return request_failed_; }

  CSettingsApp& app() { return app_; }
  PanelParts& parts() { return parts_; }
  CShtSet* Sheet() { return Sheet_.get(); }
  bool StartStopBusy() const { return StartStopBusy_ != 0; }
  // The block of the running worker (the progress dialog's).
  StartStopBlock& StartStop() { return StartStop_; }
  // A refresh was asked for while a start or stop ran.
  bool RefreshDue() const { return refresh_due_; }

  uint32_t RefreshTimer = 0;
  uint32_t CommandServerTimer = 0;

 protected:
  bool OnInitDialog() override;
  void OnTimer(uint32_t id) override;
  void OnDestroy() override;

 private:
  // The model's connection of record `index`; one that another program
  // created (or replaced) after the model was built is added first. Null
  // when there is no such record.
  CYKConnection* ConnectionOfRecord(uint16_t index);
  // Runs a start (`start`) or stop on the worker behind the progress
  // dialog, or inline; completion and reason. False when nothing ran: the
  // worker could not be made or no progress dialog resumed it (completion
  // 2, reason 2195).
  bool RunStartStop(CYKConnection* connection, bool start, int32_t* completion, int32_t* reason);
  bool UseWorker(CYKConnection* connection) const;
  // Refreshes the connection tree and tells the taskbar, as a start and
  // stop do at their beginning and end.
  void ShowConnectionChange(CYKConnection* connection);
  // Marks a queue manager that runs (and its group) running before a stop,
  // so that a stop made by a fresh process finds them.
  void MarkRunningParts(CYKConnection* connection);
  // Runs the refresh noted during a start or stop, and asks again for the
  // close that came meanwhile.
  void RunWhatWaited();
  // A stop request with no connection defined: stops what runs of the
  // installation all the same (a queue manager that the queue-manager
  // utility or a definition run started): the channel programs and the
  // listener, then the queue manager, with which the daemon ends, or a
  // daemon that runs none. True when no daemon runs afterwards.
  bool StopWhatRunsWithoutConnection();
  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  CSettingsApp& app_;
  PanelParts& parts_;
  std::unique_ptr<CYKSettings> Model_;
  std::unique_ptr<CShtSet> Sheet_;
  std::unique_ptr<ComponentTrees> trees_;
  ui::ImageList LargeImages_{32};
  ui::ImageList SmallImages_{16};
  int32_t StartStopBusy_ = 0;
  StartStopBlock StartStop_;
  bool refresh_due_ = false;
  bool request_failed_ = false;
};

}  // namespace yk::panel
