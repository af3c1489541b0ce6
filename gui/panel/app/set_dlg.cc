#include "gui/panel/app/set_dlg.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>

#include "gui/panel/app/panel_parts.h"
#include "gui/panel/app/settings_app.h"
#include "gui/panel/app/sheet.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/trees/component_trees.h"
#include "gui/ui/application.h"
#include "gui/ui/property_sheet.h"
#include "gui/ui/shell.h"
#include "lib/api/daemon_status.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/common/trace/trace_client.h"
#include "lib/os/message_loop.h"
#include "lib/os/installation.h"
#include "lib/os/process.h"
#include "lib/os/thread.h"
#include "yk/ykapi.h"
#include "yk/ykcfg.h"
#include "yk/ykcfg_provisioning.h"
#include "yk/ykmca.h"

namespace yk::panel {

namespace {

constexpr uint16_t kTracePoint = 1;
constexpr uint16_t kTimerTracePoint = 15;
// A worker that cannot be made: the failure the caller sees.
constexpr int32_t kWorkerNotCreated = 2195;
// The reason of a start whose connection has no record.
constexpr int32_t kConnectionNotDefined = 2085;
// "Connection %1 has been deleted."
constexpr uint32_t kConnectionDeletedText = 936;
// Property-sheet button codes of PressSheetButton.
constexpr int kSheetButtonOk = 3;
constexpr int kSheetButtonApply = 4;
constexpr int kSheetButtonCancel = 5;
constexpr int kSheetButtonHelp = 6;
// How long a stop with no connection defined waits for the daemon to end
// after the queue manager stopped.
constexpr int64_t kDaemonEndWaitMs = 15000;

template <class T>
std::atomic_ref<T> Field(T& field) {
  return std::atomic_ref<T>(field);
}

void SetConnStartStatus(uint16_t status) {
  if (CommBuffer* buffer = yk::ipc::OpenCommBuffer()) Field(buffer->ConnStartStatus).store(status);
}

void SetConnStopStatus(uint16_t status) {
  if (CommBuffer* buffer = yk::ipc::OpenCommBuffer()) {
    Field(buffer->ConnStopStatus).store(status);
    Field(buffer->ConnUseCount).store(0);
  }
}

// A start that succeeded and left the connection up with its queue manager
// running has started it, also while a channel of its group still retries
// (in transition) or has failed since: those are the channels' states, not
// the start's outcome.
bool StartedUp(const CYKConnection& connection, int32_t cc) {
  if (cc != 0 || connection.GetStatus() == kStatusStopped) return false;
  const CYKQueueManager* qmgr = connection.GetQueueManager();
  return qmgr == nullptr || qmgr->GetStatus() == kStatusRunning;
}

void WorkerTrace(uint32_t handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WorkerTrace(uint32_t handle, const char* format, ...) {
  if (handle == 0) return;
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintf(handle, kTracePoint, 0, format, args);
  va_end(args);
}

// Tells the progress window and waits for its acknowledgement, both bounded.
void SendAndWait(StartStopBlock* block, uint32_t trace, bool done, int32_t completion, int32_t reason) {
  block->AckEvent.Reset();
  if (done) {
    WorkerTrace(trace, "%s - sending done...", "setdlg");
    os::PostMessage(block->ProgressWindow, block->DoneMessage, static_cast<uint32_t>(completion), reason);
  } else {
    WorkerTrace(trace, "%s - sending notify...", "setdlg");
    os::SendMessage(block->ProgressWindow, block->NotifyMessage, 0, 0, kNotifySendTimeoutMs);
  }
  WorkerTrace(trace, "%s - ...waiting on event...", "setdlg");
  block->AckEvent.Wait(kNotifyAckTimeoutMs);
  WorkerTrace(trace, "%s - ...continuing", "setdlg");
}

}  // namespace

int32_t StartStopThread(StartStopBlock* block, uint32_t trace, int32_t* reason_out) {
  // A thread cannot start suspended here: the progress dialog's resume is
  // this event.
  block->ResumeEvent.Wait();
  WorkerTrace(trace, "setdlg - into StartStopThread");
  int32_t completion = 2;
  int32_t reason = kWorkerNotCreated;
  // No window to report to: the dialog never ran, so nothing is started.
  if (block->ProgressWindow == 0 || block->Connection == nullptr) {
    if (reason_out != nullptr) *reason_out = reason;
    return completion;
  }

  if (block->Start == 1) {
    WorkerTrace(trace, "setdlg - starting connection...");
    block->Connection->Start(&completion, &reason, block);
  } else {
    WorkerTrace(trace, "setdlg - stopping connection...");
    block->Connection->Stop(&completion, &reason, block);
  }
  if (completion != kCancelled) os::SleepMilliseconds(1000);

  block->CurrentComponent = block->Connection;
  block->SetStatusText("");
  block->CancelEnabled = 0;
  block->DetailsEnabled = 0;
  SendAndWait(block, trace, false, 0, 0);
  os::SleepMilliseconds(trace != 0 ? 500 : 250);
  SendAndWait(block, trace, true, completion, reason);
  os::SleepMilliseconds(trace != 0 ? 500 : 250);
  WorkerTrace(trace, "setdlg - leaving StartStopThread, retcode=%ld", static_cast<long>(completion));
  if (reason_out != nullptr) *reason_out = reason;
  return completion;
}

CSetDlg::CSetDlg(CSettingsApp& app, PanelParts& parts)
    : ui::Dialog(kMainDialogTemplate), app_(app), parts_(parts), trees_(std::make_unique<ComponentTrees>(*this)) {
  for (uint32_t icon : kTreeIcons) {
    LargeImages_.Add(icon);
    SmallImages_.Add(icon);
  }
}

CSetDlg::~CSetDlg() {
  // The sheet goes before the pages and the model it shows.
  Sheet_.reset();
  Model_.reset();
}

void CSetDlg::Trace(const char* format, ...) const {
  const uint32_t handle = app_.TraceHandle();
  if (handle == 0) return;
  va_list args;
  va_start(args, format);
  KvrtTrcVPrintf(handle, kTracePoint, 0, format, args);
  va_end(args);
}

// --- Modes ---------------------------------------------------------------------------

bool CSetDlg::OnInitDialog() {
  Trace("setdlg - into OnInitDialog");
  const uint32_t trace = app_.TraceHandle();
  CSettingsCommandLineInfo& switches = app_.command_line;
  Sheet_ = std::make_unique<CShtSet>(this);
  Sheet_->Owner = this;
  Model_ = std::make_unique<CYKSettings>();
  Model_->LoadRegistryValues(handle());

  bool run_sheet = false;
  if (switches.StartRequested && switches.StartFromMenu && Model_->GetConnectionCount() == 1) {
    Trace("setdlg - startup, one connection defined");
    ZYKURegSetConnectionIndexToStart(trace, static_cast<uint16_t>(Model_->GetConnection(0)->GetRegistryIndex()));
    switches.StartRequested = 0;
    switches.StartHidden = 1;
  }
  const bool nothing_defined = Model_->GetConnectionCount() == 0;
  if (switches.StopRequested) {
    Trace("setdlg - requested to stop connection");
    if (nothing_defined)
      request_failed_ = !StopWhatRunsWithoutConnection();
    else
      StopActiveConnection();
  } else if ((switches.StartRequested || switches.StartHidden) && nothing_defined) {
    // Nothing to start, and no user to choose: the run ends at once.
    Trace("setdlg - no connections defined");
    request_failed_ = true;
  } else if (switches.StartRequested && !switches.StartFromMenu && Model_->GetShowConnection() == 0) {
    CYKConnection* autostart = Model_->FindAutostartConnection();
    const uint16_t index = autostart != nullptr ? static_cast<uint16_t>(autostart->GetRegistryIndex()) : 0;
    ZYKURegSetConnectionIndexToStart(trace, index);
    Trace("setdlg - set connection %d to be started", index);
  } else {
    const bool select_mode = switches.StartRequested != 0;
    for (ui::PropertyPage* page : parts_.MakePages(*this, select_mode, select_mode)) Sheet_->AddPage(page);
    run_sheet = true;
    if (!select_mode) {
      uint16_t to_start = 0;
      ZYKURegGetConnectionIndexToStart(trace, &to_start);
      Trace("setdlg - requested to start connection %d", to_start);
      if (to_start != 0) {
        if (CYKConnection* connection = Model_->FindConnection(to_start)) {
          StartConnection(connection, nullptr, nullptr);
          if (ZYKURegGetActiveConnectionStatus(trace) == 0) run_sheet = false;
        }
        ZYKURegSetConnectionIndexToStart(trace, 0);
      }
    }
    if (switches.StartHidden) {
      Trace("setdlg - hiding property sheet");
      Sheet_->Shown = 0;
    } else {
      app_.StartForegroundWindow = 0;
    }
    // The sheet can be shown: a user may be there to answer a box.
    app_.ShowBoxesToUser();
    if (run_sheet) Sheet_->Run();
  }
  StopRefreshTimer();
  if (CommandServerTimer != 0) KillTimer(kCommandServerTimer);
  CommandServerTimer = 0;
  Trace("setdlg - leaving OnInitDialog");
  EndDialog(ui::IDOK);
  return true;
}

void CSetDlg::OnDestroy() {
  StopRefreshTimer();
  CommandServerTimer = 0;
}

// --- Images and trees -----------------------------------------------------------------

ui::ImageList* CSetDlg::GetImageList() {
  return Model_ && Model_->GetShowSmallIcons() ? &SmallImages_ : &LargeImages_;
}

void CSetDlg::PopulateTree(ui::TreeView* tree, int index, CYKConnection* only, bool update, bool show_queues) {
  trees_->PopulateTree(tree, index, only, update, show_queues);
}

void CSetDlg::RefreshTree(ui::TreeView* tree, int index) { trees_->RefreshTree(tree, index); }

void CSetDlg::CollapseTree(ui::TreeView* tree, int index) { trees_->CollapseTree(tree, index); }

void CSetDlg::PopulateAllTrees() {
  parts_.PopulateConnectionTree();
  parts_.PopulateComponentTree();
}

void CSetDlg::RefreshAllTrees() {
  // The connection tree's refresh records the active connection's status;
  // without that page's window (a run whose page never opened) the status
  // is recorded here, so the poll goes on however the sheet is shown.
  if (!parts_.HasConnectionsWindow()) {
    CYKConnection* active = Model_ ? Model_->GetActiveConnection() : nullptr;
    if (active != nullptr && active->IsActive()) {
      active->UpdateStatus();
      UpdateTaskBar(static_cast<uint16_t>(active->GetRegistryIndex()));
    }
  }
  parts_.RefreshConnectionTree();
  parts_.RefreshComponentTree();
}

void CSetDlg::RefreshConnectionTree() { parts_.RefreshConnectionTree(); }

// --- Refresh -------------------------------------------------------------------------

void CSetDlg::StartRefreshTimer() {
  Trace("setdlg - into StartRefreshTimer");
  int32_t rate = Model_ ? Model_->GetRefreshRate() : 0;
  if (rate <= 0) rate = kDefaultRefreshRateMs;
  Trace("setdlg - refresh rate=%ld", static_cast<long>(rate));
  app_.SetRefreshTickLimit(rate / 1000);
  app_.SetRefreshTickCount(0);
  if (SetTimer(kRefreshTimer, 1000)) RefreshTimer = kRefreshTimer;
  Trace("setdlg - started refresh timer, id=%u", RefreshTimer);
}

void CSetDlg::StopRefreshTimer() {
  if (RefreshTimer == 0) return;
  Trace("setdlg - killing refresh timer %u", RefreshTimer);
  KillTimer(kRefreshTimer);
  RefreshTimer = 0;
}

void CSetDlg::ApplyNewRefreshRate() {
  StopRefreshTimer();
  StartRefreshTimer();
}

void CSetDlg::OnTimer(uint32_t id) {
  const uint32_t trace = app_.TraceHandle();
  KvrtTrcPrintf(trace, kTimerTracePoint, 4, "setdlg - into OnTimer %u", id);
  if (id == kRefreshTimer) {
    KvrtTrcPrintf(trace, kTimerTracePoint, 0, "setdlg - tick is refresh");
    const int32_t count = app_.RefreshTickCount() + 1;
    app_.SetRefreshTickCount(count);
    if (count > app_.RefreshTickLimit()) {
      KvrtTrcPrintf(trace, kTimerTracePoint, 0, "setdlg - tick count reached limit, refreshing...");
      // The count starts again before the refresh: a channel poll in it
      // that plans a restart moves the count on, so that the next refresh
      // comes when the restart is due, and that must not be undone here.
      app_.SetRefreshTickCount(0);
      HandleRefreshTick();
    }
  } else {
    KvrtTrcPrintf(trace, kTimerTracePoint, 0, "setdlg - tick is start cmd server after delay...");
    KvrtTrcPrintf(trace, kTimerTracePoint, 0, "setdlg - start the cmd server...");
    KillTimer(kCommandServerTimer);
    CommandServerTimer = 0;
    if (Sheet_ && Sheet_->IsOpen()) Sheet_->OnActivateCommandServer(1);
  }
  KvrtTrcPrintf(trace, kTimerTracePoint, 8, "setdlg - leaving OnTimer");
}

void CSetDlg::HandleRefreshTick() {
  // The worker owns the connection while it starts or stops it; the refresh
  // runs once that has ended.
  if (StartStopBusy_) {
    refresh_due_ = true;
    return;
  }
  refresh_due_ = false;
  bool regenerated = false;
  if (parts_.TakeCommandsProcessed()) {
    Trace("setdlg - PCF cmds processed, regenerating...");
    regenerated = Regenerate();
  }
  if (!regenerated && Model_) {
    CYKConnection* active = Model_->GetActiveConnection();
    // Also without a group: the refresh finds a queue manager that ended.
    if (active != nullptr) {
      Trace("setdlg - refreshing all trees...");
      RefreshAllTrees();
    }
  }
  parts_.RefreshChannelLog();
}

void CSetDlg::RunWhatWaited() {
  if (refresh_due_) HandleRefreshTick();
  if (Sheet_) Sheet_->PostPendingClose();
}

bool CSetDlg::Regenerate() {
  CYKConnection* active = Model_ ? Model_->GetActiveConnection() : nullptr;
  if (active == nullptr) return false;
  if (CYKQueueManager* qmgr = active->GetQueueManager()) qmgr->LoadYKAttributes();
  PopulateAllTrees();
  return true;
}

int32_t CSetDlg::OnRefreshNow() {
  HandleRefreshTick();
  return 0;
}

void CSetDlg::HandleChannelStatusChange() {
  if (!StartStopBusy_)
    HandleRefreshTick();
  else
    parts_.MarkProgressChanged();
}

void CSetDlg::HandleChannelNotStarted() {
  const uint32_t trace = app_.TraceHandle();
  uint16_t index = 0;
  ZYKURegGetActiveQueueManagerIndex(trace, &index);
  QueueManagerRecord record{};
  if (ZYKURegGetQueueManager(trace, index, &record) != 0 || !Model_) return;
  CYKQueueManager* qmgr = Model_->FindQueueManager(std::string(record.Name, sizeof record.Name));
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  if (qmgr == nullptr || buffer == nullptr) return;
  char name[sizeof buffer->NotStartedChannel] = {};
  std::memcpy(name, buffer->NotStartedChannel, sizeof name - 1);
  if (name[0] == '\0') return;
  if (CYKChannel* channel = qmgr->FindChannel(name)) channel->SetNotStarted(this);
}

void CSetDlg::ForwardQMStartProgress(uint32_t wparam, int32_t lparam) {
  if (StartStopBusy_ && StartStop_.Start == 1 && StartStop_.DialogActive != 0)
    parts_.ShowQMStartProgress(wparam, lparam);
}

// --- Connections ---------------------------------------------------------------------

CYKConnection* CSetDlg::ConnectionOfRecord(uint16_t index) {
  if (!Model_) return nullptr;
  if (CYKConnection* known = Model_->FindConnection(index)) return known;
  ConnectionRecord record{};
  if (index == 0 || ZYKURegGetConnection(app_.TraceHandle(), index, &record) != 0) return nullptr;
  // A queue manager registered after the model was built comes in first,
  // with its channels and groups: the connection's start needs them. One
  // the model knows reads its channels again, for the group of the new
  // connection may list channels defined since.
  QueueManagerRecord qmgr{};
  if (record.QMgrIndex != 0 &&
      ZYKURegGetQueueManager(app_.TraceHandle(), static_cast<uint16_t>(record.QMgrIndex), &qmgr) == 0) {
    const std::string qmgr_name(qmgr.Name, sizeof qmgr.Name);
    if (CYKQueueManager* known = Model_->FindQueueManager(qmgr_name))
      known->LoadChannels(0);
    else
      Model_->AddQueueManager(qmgr_name);
  }
  const std::string name(record.Name, sizeof record.Name);
  Model_->AddConnection(name);
  CYKConnection* added = Model_->FindConnection(index);
  if (added != nullptr) RefreshAllTrees();
  return added;
}

bool CSetDlg::StartConnection(uint16_t index, int32_t* completion, int32_t* reason) {
  // While a start or stop runs, its worker uses the model: it is not
  // changed, and this start is refused below.
  CYKConnection* connection = nullptr;
  if (!StartStopBusy_)
    connection = ConnectionOfRecord(index);
  else if (Model_)
    connection = Model_->FindConnection(index);
  if (connection == nullptr) {
    // A utility that asked for the start waits for its outcome: it failed.
    SetConnStartStatus(2);
    if (completion != nullptr) *completion = 2;
    if (reason != nullptr) *reason = kConnectionNotDefined;
    return false;
  }
  return StartConnection(connection, completion, reason);
}

void CSetDlg::ShowConnectionChange(CYKConnection* connection) {
  const bool page_open = parts_.HasConnectionsWindow();
  if (page_open) parts_.RefreshConnectionTree();
  // The connection tree's refresh tells the taskbar of an active connection
  // itself.
  if (!(page_open && connection->IsActive()))
    UpdateTaskBar(static_cast<uint16_t>(connection->GetRegistryIndex()));
}

bool CSetDlg::StartConnection(CYKConnection* connection, int32_t* completion, int32_t* reason) {
  if (StartStopBusy_ || connection == nullptr) {
    ui::Beep(ui::BeepKind::Exclamation);
    return false;
  }
  const uint32_t trace = app_.TraceHandle();
  // One that another program replaced since the model was built is started
  // as its record now stands; one deleted meanwhile has no record to be
  // known by: started, the registry would name a running connection that
  // does not exist.
  const std::string shown_name = connection->GetTrimmedName();
  const int32_t known_index = connection->GetRegistryIndex();
  ConnectionRecord record{};
  const bool intact = ZYKURegGetConnection(trace, static_cast<uint16_t>(known_index), &record) == 0 &&
                      std::string(record.Name, sizeof record.Name) == connection->GetName();
  CYKConnection* current = connection;
  if (!intact) {
    // A replacement takes the place of the stale one in the model.
    uint16_t now = 0;
    current = ZYKURegGetConnectionIndex(trace, connection->GetName().c_str(), &now) == 0 ? ConnectionOfRecord(now)
                                                                                         : nullptr;
  }
  if (current == nullptr) {
    Trace("setdlg - connection %d has no record, not started", known_index);
    ui::Beep(ui::BeepKind::Exclamation);
    if (config::UiHost* ui = config::InstalledUiHost(); ui != nullptr) {
      const LanguageLibrary* language = app_.Language();
      ui->ShowMessageBox(handle(), ModelText(config::kCaptionId),
                         language != nullptr
                             ? config::FormatMessage(*language, kConnectionDeletedText, {shown_name})
                             : shown_name);
    }
    SetConnStartStatus(2);
    if (completion != nullptr) *completion = 2;
    if (reason != nullptr) *reason = kConnectionNotDefined;
    return false;
  }
  connection = current;
  StartStopBusy_ = 1;
  const int32_t status_before = connection->GetStatus();
  const uint16_t recorded_before = ZYKURegGetActiveConnectionStatus(trace);
  connection->SetStatus(kStatusInTransition);
  ZYKURegSetActiveConnectionStatus(trace, kStatusInTransition);
  connection->UpdateStatus();
  ShowConnectionChange(connection);
  // A start of the connection that runs leaves the server of its page
  // serving, and the record saying so.
  if (!parts_.CommandServerRunning()) ZYKURegSetCmdServerActive(trace, 0);
  Trace("setdlg - starting connection...");

  int32_t cc = 0, rc = 0;
  const int32_t count_before = app_.RefreshTickCount();
  if (!RunStartStop(connection, true, &cc, &rc)) {
    // Nothing was started: the connection is as it was.
    connection->SetStatus(status_before);
    ZYKURegSetActiveConnectionStatus(trace, recorded_before);
  }

  if (cc != kCancelled) {
    CYKQueueManager* qmgr = connection->GetQueueManager();
    // A connection of the GUI thread that still works is kept: the
    // command-server page serves its queue on it, and a new one would end
    // that. One lost to a queue manager that restarted is replaced.
    if (qmgr != nullptr && qmgr->IsActive()) {
      if (qmgr->GetConnectionHandle(0) == 0)
        qmgr->Connect();
      else
        qmgr->ReplaceLostConnection();
    }
    if (connection->IsActive()) Model_->SetActiveConnection(connection);
  }
  if (cc == 0 && connection->GetRunCommandServer()) {
    Trace("setdlg - starting cmd server (after delay)...");
    if (SetTimer(kCommandServerTimer, trace != 0 ? 10000 : 5000)) CommandServerTimer = kCommandServerTimer;
  }
  SetConnStartStatus(cc == kCancelled ? 3 : StartedUp(*connection, cc) ? 1 : 2);
  if (completion != nullptr) *completion = cc;
  if (reason != nullptr) *reason = rc;
  ShowConnectionChange(connection);
  if (cc == 0) {
    // The group's start asks for the next refresh a few seconds after it,
    // to see at once what became of its channels (and plan the restart of
    // one whose partner is down); the timer started now keeps that.
    const bool brought_forward = app_.RefreshTickCount() != count_before;
    const int32_t due_in = app_.RefreshTickLimit() - app_.RefreshTickCount();
    StartRefreshTimer();
    if (brought_forward) app_.SetRefreshTickCount(std::max(0, app_.RefreshTickLimit() - due_in));
  }
  StartStopBusy_ = 0;
  RunWhatWaited();
  return cc == 0;
}

void CSetDlg::MarkRunningParts(CYKConnection* connection) {
  CYKQueueManager* qmgr = connection->GetQueueManager();
  if (qmgr == nullptr || qmgr->IsActive()) return;
  const uint32_t trace = app_.TraceHandle();
  uint16_t active = 0;
  ZYKURegGetActiveQueueManagerIndex(trace, &active);
  if (active == 0 || active != static_cast<uint16_t>(qmgr->GetRegistryIndex()) || ZYKUIsQueueManagerActive(trace) == 0)
    return;
  qmgr->SetStatus(kStatusRunning);
  if (CYKChannelGroup* group = connection->GetChannelGroup()) group->SetStatus(kStatusRunning);
}

bool CSetDlg::StopConnection(CYKConnection* connection, int32_t* completion, int32_t* reason) {
  if (StartStopBusy_ || connection == nullptr) {
    ui::Beep(ui::BeepKind::Exclamation);
    return false;
  }
  const uint32_t trace = app_.TraceHandle();
  StartStopBusy_ = 1;
  // A fresh process's model knows nothing of what runs; the stop must find it.
  MarkRunningParts(connection);
  connection->UpdateStatus();
  const int32_t status_before = connection->GetStatus();
  const uint16_t recorded_before = ZYKURegGetActiveConnectionStatus(trace);
  const bool refreshing = RefreshTimer != 0;
  connection->SetStatus(kStatusInTransition);
  ZYKURegSetActiveConnectionStatus(trace, kStatusInTransition);
  ShowConnectionChange(connection);
  if (ZYKURegIsCmdServerActive(trace) && Sheet_ && Sheet_->IsOpen()) {
    Trace("setdlg - stopping cmd server...");
    Sheet_->OnActivateCommandServer(0);
  }
  StopRefreshTimer();
  if (CommandServerTimer != 0) KillTimer(kCommandServerTimer);
  CommandServerTimer = 0;
  Trace("setdlg - stopping connection...");
  if (CYKQueueManager* qmgr = connection->GetQueueManager()) qmgr->Disconnect();

  int32_t cc = 0, rc = 0;
  if (RunStartStop(connection, false, &cc, &rc)) {
    Model_->SetActiveConnection(nullptr);
  } else {
    // Nothing was stopped: the connection runs on as it did.
    connection->SetStatus(status_before);
    ZYKURegSetActiveConnectionStatus(trace, recorded_before);
    if (refreshing) StartRefreshTimer();
  }
  // A failed stop is no success: the end-connection utility reads 2.
  SetConnStopStatus(cc == kCancelled ? 3 : cc == 0 ? 0 : 2);
  if (completion != nullptr) *completion = cc;
  if (reason != nullptr) *reason = rc;
  ShowConnectionChange(connection);
  StartStopBusy_ = 0;
  RunWhatWaited();
  return cc == 0;
}

void CSetDlg::StopActiveConnection() {
  const uint32_t trace = app_.TraceHandle();
  uint16_t index = 0;
  ZYKURegGetActiveConnectionIndex(trace, &index);
  if (index == 0 || !Model_) return;
  if (CYKConnection* connection = Model_->FindConnection(index)) StopConnection(connection, nullptr, nullptr);
}

bool CSetDlg::StopWhatRunsWithoutConnection() {
  const uint32_t pid = api::ActiveDaemonPid();
  if (pid == 0) return true;
  const uint32_t trace = app_.TraceHandle();
  Trace("setdlg - no connection defined, stopping what runs");
  rrxStopAllChannels(0);
  if (api::IsQMgrActive()) {
    uint16_t index = 0;
    QueueManagerRecord record{};
    // The queue manager that runs is the one whose start recorded it.
    if (ZYKURegGetActiveQueueManagerIndex(trace, &index) != 0 || index == 0 ||
        ZYKURegGetQueueManager(trace, index, &record) != 0) {
      Trace("setdlg - the queue manager that runs is not recorded");
      return false;
    }
    int32_t cc = 0, rc = 0;
    ZYKUStopQM(trace, std::string(record.Name, sizeof record.Name).c_str(), 0, &cc, &rc);
    Trace("setdlg - ZYKUStopQM ret %ld/%ld", static_cast<long>(cc), static_cast<long>(rc));
  } else {
    lpiStopQMgrProcess(pid);
  }
  const os::ProcessId daemon = os::ProcessFromPid(static_cast<int32_t>(pid));
  return !daemon || os::WaitForProcess(daemon, kDaemonEndWaitMs) == os::ProcessWait::Ended;
}

bool CSetDlg::UseWorker(CYKConnection* connection) const {
  if (connection->HasPhoneEntry()) return true;
  return Sheet_ && Sheet_->IsOpen() && Sheet_->IsWindowVisible() && Sheet_->GetPlacement().width != 0;
}

bool CSetDlg::RunStartStop(CYKConnection* connection, bool start, int32_t* completion, int32_t* reason) {
  if (!UseWorker(connection)) {
    if (start)
      connection->Start(completion, reason, nullptr);
    else
      connection->Stop(completion, reason, nullptr);
    return true;
  }
  StartStop_.Reset();
  if (!StartStop_.CreateEvents()) {
    *completion = 2;
    *reason = kWorkerNotCreated;
    return false;
  }
  StartStop_.Start = start ? 1 : 0;
  StartStop_.Connection = connection;
  const uint32_t trace = app_.TraceHandle();
  int32_t worker_completion = 2, worker_reason = kWorkerNotCreated;
  Trace("SetDlg - creating start/stop thread...");
  os::Thread worker = os::Thread::Start([this, trace, &worker_completion, &worker_reason] {
    worker_completion = StartStopThread(&StartStop_, trace, &worker_reason);
  });
  Trace("SetDlg - ... handle = %08x", worker ? static_cast<uint32_t>(worker.tid()) : 0u);
  if (!worker) {
    StartStop_.Reset();
    *completion = 2;
    *reason = kWorkerNotCreated;
    return false;
  }
  StartStop_.Thread = &worker;
  parts_.RunProgress(*this, StartStop_, connection, start);
  // The worker never outlives its block: a dialog that never resumed it
  // lets it end without work, and it is joined before the events go.
  const bool resumed = StartStop_.ProgressWindow != 0;
  StartStop_.ResumeEvent.Set();
  worker.Join();
  StartStop_.Reset();
  *completion = worker_completion;
  *reason = worker_reason;
  return resumed;
}

void CSetDlg::UpdateTaskBar(uint16_t index) {
  CommBuffer* buffer = yk::ipc::OpenCommBuffer();
  if (buffer == nullptr) return;
  const uint32_t tray = Field(buffer->TrayWindow).load();
  // Posted: an applet that hangs cannot stall the program.
  if (tray != 0) os::PostMessage(tray, os::RegisterWindowMessage("WM_ZYK_YKWIN_TASKBAR"), 1, index);
}

// --- Sheet ---------------------------------------------------------------------------

void CSetDlg::PressSheetButton(int button) {
  if (!Sheet_ || !Sheet_->IsOpen()) return;
  switch (button) {
    case kSheetButtonOk: Sheet_->SendCommand(ui::IDOK); break;
    case kSheetButtonApply: Sheet_->PressButton(ui::ID_APPLY_NOW); break;
    case kSheetButtonCancel: Sheet_->PressButton(ui::IDCANCEL); break;
    case kSheetButtonHelp: Sheet_->PressButton(ui::IDHELP); break;
    default: break;
  }
}

void CSetDlg::SetTabIcon(int tab, int image) {
  if (!Sheet_ || tab < 0 || tab >= Sheet_->GetPageCount()) return;
  const bool valid = image >= 0 && image < static_cast<int>(std::size(kTreeIcons));
  Sheet_->GetPage(tab)->SetTabIcon(valid ? kTreeIcons[image] : 0);
}

void CSetDlg::SetNewIconsSize(bool small) {
  if (Model_) Model_->SetShowSmallIcons(small ? 1 : 0);
  parts_.SetImageLists();
}

bool CSetDlg::ExecProgram(const std::vector<std::string>& argv) {
  Trace("setdlg - into ExecProgram()");
  if (argv.empty() || argv[0].empty()) return false;
  os::ProcessStart start;
  start.program = argv[0][0] == '/' ? argv[0] : os::ProgramDir() + "/" + argv[0];
  start.arguments = argv;
  start.arguments[0] = start.program;
  start.null_stdio = true;
  Trace("setdlg - ExecProgram(), CreateProcess() '%s'", start.program.c_str());
  os::ProcessId started{};
  const bool success = os::StartProcess(start, &started) == 0;
  Trace("setdlg - leaving ExecProgram(), fSuccess = %d", success ? 1 : 0);
  return success;
}

}  // namespace yk::panel
