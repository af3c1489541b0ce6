// The start/stop progress dialog.
#include "gui/panel/progress/dlg_start_stop.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/start_stop_block.h"
#include "gui/panel/progress/dlg_component_status.h"
#include "gui/panel/progress/panel_files.h"
#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/resource_library.h"
#include "lib/os/thread.h"
#include "lib/os/window.h"
#include "platform/dialup/ras_connection.h"

namespace yk::panel {
namespace {

// Runs a modal window and a worker thread side by side, joined by one shared block. OnInitDialog
// writes the window handle, the message ids and the job into the block and then wakes the worker;
// the worker's messages come back to three handlers, which update the controls and set AckEvent.
// The done handler joins the worker and then ends the dialog or, in details mode, leaves it open
// until OnOK arms a timer whose tick ends it. ModelIsFree reads the Cancel button's enabled state,
// so the order in which controls are enabled matters. SetConnection has to come before DoModal.
constexpr uint32_t kText = 994;
constexpr uint32_t kBar = 995;
constexpr uint32_t kStatusLine = 996;
constexpr uint32_t kDetails = 998;
constexpr uint32_t kLineTree = 999;
constexpr uint32_t kStatusTreeId = 1050;
constexpr uint32_t kStatusButton = 585;

constexpr uint32_t kHelpContext = 3900;
// Focused control id to help context, for OnHelp. An id that is not listed here falls back to
// kHelpContext.
const std::map<uint32_t, uint32_t> kHelpMap = {
    {994, 3902}, {kBar, 3903},          {kLineTree, 3904}, {kStatusTreeId, 3905}, {ui::IDOK, 3906},
    {ui::IDCANCEL, 3907}, {ui::IDHELP, 3908}, {kDetails, 3909}, {kStatusButton, 3910},
};

// Besides switching Trace on, this doubles the timer intervals of the dialog.
bool Tracing() { return ModelTraceHandle() != 0; }

// The steps the model's Stop reports: one for each part that is active.
int32_t CountStopSteps(const CYKConnection& connection) {
  // Each Has test guards the Get behind it. An active group and an active queue manager without a
  // phone entry give 2; a connection with nothing active gives 0, which leaves the bar an empty
  // range.
  int32_t steps = 0;
  if (connection.HasChannelGroup() && connection.GetChannelGroup()->IsActive()) ++steps;
  if (connection.HasQueueManager() && connection.GetQueueManager()->IsActive()) ++steps;
  if (connection.HasPhoneEntry() && connection.GetPhoneEntry()->IsActive()) ++steps;
  return steps;
}

}  // namespace

std::string QMStartProgressText(int32_t phase, int32_t percent) {
  static const char kStars[] = " * * * * * * * * * * * * * * * * * * * * * * * * *";
  // Phase and percentage come from another program: any values are bounded.
  const int64_t n = (50 * (static_cast<int64_t>(phase) - 1) + static_cast<int64_t>(percent) / 2) / 2;
  // The arithmetic is done in 64 bits so that extreme inputs cannot overflow before the clamp, and
  // the clamp keeps the length within the 50 characters of kStars. Phase 2 at 50 percent gives (50
  // + 25) / 2 = 37 characters; phase 3 at 100 percent gives 75, cut to 50.
  return std::string(kStars, static_cast<size_t>(std::clamp<int64_t>(n, 0, 50)));
}

int ComponentImage(const CYKComponent& component) {
  int base = -1;
  switch (component.GetType()) {
    case kTypeConnection: {
      const auto& connection = static_cast<const CYKConnection&>(component);
      // A phone entry changes the icon only when there is a channel group as well; without a group
      // the base is 0 either way.
      base = connection.HasChannelGroup() ? (connection.HasPhoneEntry() ? 8 : 4) : 0;
      break;
    }
    case kTypeQueueManager: base = 12; break;
    // A queue has one icon whatever its status, so it returns at once and skips the status offset
    // added below.
    case kTypeQueue: return 24;
    case kTypeChannelGroup: base = 16; break;
    case kTypeChannel: base = 25; break;
    case kTypeListener: base = 31; break;
    case kTypePhoneEntry: base = 35; break;
    default: return -1;
  }
  // Each base starts a run of icons, one for each status offset. A new status image has to fit
  // before the next base: a connection's runs are 4 apart, and a channel's runs from 25 up to the
  // listener's 31.
  return base + PanelMain::GetStatusImageOffset(component.GetStatus());
}

CDlgStSpC::CDlgStSpC(ui::Window* parent) : Dialog(kProgressDialogTemplate, parent) {
  // The handlers are bound to ids looked up by message name. OnInitDialog looks up the same three
  // names for the block, so a name changed in one place must change in the other, or the worker's
  // message finds no handler.
  OnMessage(os::RegisterWindowMessage("WM_ZYK_START_STOP_NOTIFY"),
            [this](uint32_t w, int32_t l) { return OnStartStopNotify(w, l); });
  OnMessage(os::RegisterWindowMessage("WM_ZYK_START_STOP_DONE"),
            [this](uint32_t w, int32_t l) { return OnStartStopDone(w, l); });
  OnMessage(os::RegisterWindowMessage("WM_ZYK_ACTIVATE_RAS_MONITOR"),
            [this](uint32_t w, int32_t l) { return OnActivateRasMonitor(w, l); });
}

CDlgStSpC::~CDlgStSpC() = default;

void CDlgStSpC::Trace(uint16_t flags, const char* format, ...) const {
  if (!Tracing()) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text is passed as an argument of "%s", so a percent sign in it is not taken for a
  // format again. Text beyond 511 characters is cut off by vsnprintf.
  ModelTracePoint(1, flags, "%s", text);
}

void CDlgStSpC::SetImageList(const ui::ImageList* images) { images_ = images; }

void CDlgStSpC::SetConnection(CYKConnection* connection, int32_t start, StartStopBlock* block) {
  Trace(4, "DlgStSpC - into SetConnection %08lx %d %08lx",
        static_cast<unsigned long>(connection != nullptr ? connection->GetId() : 0), static_cast<int>(start),
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)));
  connection_ = connection;
  start_ = start;
  block_ = block;
  Trace(8, "DlgStSpC - leaving SetConnection");
}

void CDlgStSpC::SetSetDlg(PanelMain* main) { main_ = main; }

void CDlgStSpC::GetResult(int32_t* cc, int32_t* reason) const {
  if (cc != nullptr) *cc = final_cc_;
  if (reason != nullptr) *reason = final_reason_;
}

void CDlgStSpC::ShowQMStartProgress(int32_t phase, int32_t percent) {
  SetItemText(kStatusLine, QMStartProgressText(phase, percent));
}

bool CDlgStSpC::OnInitDialog() {
  Trace(4, "DlgStSpC - into OnInitDialog");
  // Nothing has been resumed yet, so worker_running_ is still false and OnDestroy does not try to
  // join. GetResult then gives 0/0, and only the IDCANCEL result tells this from a success.
  if (connection_ == nullptr || block_ == nullptr) {
    EndDialog(ui::IDCANCEL);
    return true;
  }
  // Half height, keeping the top: the status tree shows after Details.
  full_placement_ = GetPlacement();
  // full_placement_ keeps the unhalved height, which OnDetails needs to grow the window again.
  ui::Placement half = full_placement_;
  half.height = full_placement_.height / 2;
  SetPlacement(half);
  ShowItem(kStatusTreeId, false);
  ShowItem(kStatusButton, false);

  SetWindowText(ui::Application::LoadString(start_ ? 1051 : 1052));
  if (const ui::ResourceLibrary* resources = ui::Application::Resources(); resources != nullptr)
    SetItemText(kText, resources->Format(start_ ? 1053 : 1054, {connection_->GetTrimmedName()}));
  SetItemText(kStatusLine, "");
  ShowItem(ui::IDCANCEL, connection_->HasPhoneEntry() != 0);
  EnableItem(kLineTree, false);
  if (auto* tree = Item<ui::TreeView>(kLineTree)) tree->SetImageList(images_);

  // The two directions are counted differently: a start asks the connection itself, a stop counts
  // the parts that are active at this moment, so this must run before the worker is resumed and
  // changes them.
  step_count_ = start_ ? connection_->CountSteps(1) : CountStopSteps(*connection_);
  current_step_ = 0;
  Trace(0, "DlgStSpC - %d steps", static_cast<int>(step_count_));
  if (auto* bar = Item<ui::ProgressBar>(kBar)) {
    bar->SetRange(0, step_count_);
    bar->SetPos(0);
    bar->SetStep(1);
  }

  // The block is filled in completely before ResumeEvent is set, because the worker may read any
  // of it as soon as it wakes.
  block_->SetStatusText("");
  block_->ProgressWindow = handle();
  block_->NotifyMessage = os::RegisterWindowMessage("WM_ZYK_START_STOP_NOTIFY");
  block_->DoneMessage = os::RegisterWindowMessage("WM_ZYK_START_STOP_DONE");
  block_->RasMonitorMessage = os::RegisterWindowMessage("WM_ZYK_ACTIVATE_RAS_MONITOR");
  block_->Start = start_;
  block_->Connection = connection_;
  Trace(0, "DlgStSpC - resuming start/stop thread");
  // Set before the worker is resumed, so that ModelIsFree and OnDestroy already count it as
  // running when its first message arrives.
  worker_running_ = true;
  wait_cursor_ = std::make_unique<ui::WaitCursor>();
  block_->DialogActive = 1;
  block_->ResumeEvent.Set();
  Trace(8, "DlgStSpC - leaving OnInitDialog");
  return true;
}

int32_t CDlgStSpC::OnStartStopNotify(uint32_t wparam, int32_t lparam) {
  Trace(4, "DlgStSpC - into OnStartStopNotify %d %ld", static_cast<int>(wparam), static_cast<long>(lparam));
  // Only a live component of the model is shown, whatever the block holds.
  CYKComponent* current = block_->CurrentComponent;
  if (CYKComponent::IsComponent(current)) ShowLine(current);
  if (main_ != nullptr) main_->RefreshConnectionTree();
  SetItemText(kStatusLine, block_->GetStatusText());
  // Once the user has cancelled, cancel_locked_ keeps a later step from offering Cancel again.
  // details_locked_ does the same for Details below.
  if (!cancel_locked_) EnableItem(ui::IDCANCEL, block_->CancelEnabled != 0);
  if (!details_locked_) EnableItem(kDetails, block_->DetailsEnabled != 0);
  // Has to follow the Cancel update above, since ModelIsFree derives its answer from that button's
  // state.
  EnableItem(kStatusButton, ModelIsFree());
  // Only a wparam of 1 counts as a step; other notifications refresh the display and leave the bar
  // where it is.
  if (wparam == 1) {
    ++current_step_;
    Trace(0, "DlgStSpC - NOTIFY_STEP, current step = %d", static_cast<int>(current_step_));
    // More steps than were counted leave the bar full instead of running past its range: with 4
    // counted, a fifth still shows 4.
    if (auto* bar = Item<ui::ProgressBar>(kBar)) bar->SetPos(std::min(current_step_, step_count_));
  }
  // The worker is working on the model: the tree is rebuilt as it stands.
  if (details_mode_) PopulateStatusTree(false);
  // Painted before the pause: the GUI thread sleeps through it, so what is
  // not painted now (the first step's dialog included) would show blank.
  UpdateWindow();
  block_->AckEvent.Set();
  // Each step stays in view for a moment.
  os::SleepMilliseconds(500);
  Trace(8, "DlgStSpC - leaving OnStartStopNotify");
  return 0;
}

int32_t CDlgStSpC::OnStartStopDone(uint32_t wparam, int32_t lparam) {
  Trace(4, "DlgStSpC - into OnStartStopDone %d %ld", static_cast<int>(wparam), static_cast<long>(lparam));
  block_->DialogActive = 0;
  EnableItem(kDetails, false);
  // The result is stored before EndDialog can be reached, so GetResult has it as soon as DoModal
  // returns.
  final_cc_ = static_cast<int32_t>(wparam);
  final_reason_ = lparam;
  Trace(0, "DlgStSpC - releasing StartStop thread");
  // The acknowledgement has to come before the join: the worker waits for it, and joining first
  // would hold both until the worker's own wait ran out.
  block_->AckEvent.Set();
  JoinWorker();
  EnableItem(kStatusButton, true);
  // Without Details there is nothing left to look at. In details mode OK becomes available, and
  // the tree is rebuilt with refreshed statuses, which is possible now that the worker no longer
  // changes the model.
  if (!details_mode_) {
    EndDialog(ui::IDOK);
  } else {
    EnableItem(ui::IDOK, true);
    SetFocusItem(ui::IDOK);
    PopulateStatusTree(true);
    ShowLine(connection_);
    // The tick does not rebuild the tree by itself; OnTimer does so only when SetStatusChanged was
    // called since the last rebuild.
    timer_running_ = SetTimer(kProgressTimer, Tracing() ? 10000 : 5000);
  }
  Trace(8, "DlgStSpC - leaving OnStartStopDone");
  return 0;
}

int32_t CDlgStSpC::OnActivateRasMonitor(uint32_t wparam, int32_t lparam) {
  Trace(4, "DlgStSpC - into OnActivateRasMonitor %d %d", static_cast<int>(wparam), static_cast<int>(lparam));
  ModelHost* host = InstalledModelHost();
  if (dialup::RasConnection* dialer = host != nullptr ? host->DialUp() : nullptr; dialer != nullptr) {
    if (wparam != 0) {
      dialer->StartMonitor();
    } else {
      dialer->StopMonitor();
    }
  }
  // Set even when there is no host or dialer, so the worker is not left waiting for a monitor that
  // cannot be started.
  block_->AckEvent.Set();
  Trace(8, "DlgStSpC - leaving OnActivateRasMonitor");
  return 0;
}

void CDlgStSpC::JoinWorker() {
  // Makes a second call harmless: OnStartStopDone normally joins, and OnDestroy joins only if that
  // has not happened.
  if (!worker_running_) return;
  Trace(0, "DlgStSpC - waiting for StartStop thread to end...");
  // Every wait of the worker is bounded, so this ends; the block and its
  // events are freed by the main dialog only after DoModal.
  if (block_->Thread != nullptr) block_->Thread->Join();
  worker_running_ = false;
  wait_cursor_.reset();
  Trace(0, "DlgStSpC - ... continuing");
}

bool CDlgStSpC::OnCommand(uint32_t id, ui::Notification code) {
  if (code == ui::Notification::Clicked) {
    switch (id) {
      case kDetails: OnDetails(); return true;
      case kStatusButton: OnStatus(); return true;
      case ui::IDHELP: ui::Help(PanelHelpFile(), kHelpContext); return true;
      default: break;
    }
  }
  return Dialog::OnCommand(id, code);
}

void CDlgStSpC::OnDetails() {
  Trace(4, "DlgStSpC - into OnDetails");
  // Details is a one-way switch. The lock keeps OnStartStopNotify from enabling the button again
  // after the window has grown.
  details_locked_ = true;
  EnableItem(kDetails, false);
  details_mode_ = true;
  ui::Placement grown = GetPlacement();
  grown.height = full_placement_.height;
  SetPlacement(grown);
  ShowItem(kStatusTreeId, true);
  ShowItem(kStatusButton, true);
  EnableItem(kStatusButton, ModelIsFree());
  // While the worker is changing the model the tree is left empty here; the next notification or
  // the done fills it.
  if (ModelIsFree()) {
    PopulateStatusTree(true);
    ShowLine(connection_);
  }
  SetFocusItem(ui::IDOK);
  Trace(8, "DlgStSpC - leaving OnDetails");
}

// The worker changes the model between its steps (channel lists and
// status values among them); only during a dial is the rest of the model
// left alone. The status dialog copies from the model, so it opens only
// then or once the worker has ended.
bool CDlgStSpC::ModelIsFree() const {
  // An enabled Cancel is taken as the sign of a dial, as OnStartStopNotify copies that state from
  // the block. Code that enables Cancel for another reason would also open the status dialog to a
  // changing model.
  const ui::Control* cancel = Item(ui::IDCANCEL);
  return !worker_running_ || (cancel != nullptr && cancel->IsEnabled());
}

void CDlgStSpC::OnStatus() {
  if (!ModelIsFree()) return;
  auto* tree = Item<ui::TreeView>(kStatusTreeId);
  if (tree == nullptr) return;
  const ui::TreeItem item = tree->GetSelectedItem();
  if (item == 0) return;
  // Tree items hold a component id, not a pointer, so an item whose component cannot be found ends
  // in the null test below.
  CYKComponent* component = CYKComponent::ComponentFromId(static_cast<uint32_t>(tree->GetItemData(item)));
  if (component == nullptr) return;
  Trace(0, "DlgStSpC - display status for component %08lx", static_cast<unsigned long>(component->GetId()));
  const bool dialing = Item(ui::IDCANCEL) != nullptr && Item(ui::IDCANCEL)->IsEnabled();
  // Brought up to date before ShowStatus takes its copy, as the copy does not follow later
  // changes.
  if (component->GetType() == kTypePhoneEntry && dialing) static_cast<CYKPhoneEntry*>(component)->UpdateStatus();
  CDlgCStat status(this);
  status.ShowStatus(component);
}

void CDlgStSpC::OnOK() {
  // OK counts only once OnStartStopDone has enabled it, so the dialog cannot be ended this way
  // while the worker runs.
  if (Item(ui::IDOK) == nullptr || !Item(ui::IDOK)->IsEnabled()) return;
  Trace(4, "DlgStSpC - into OnOK");
  if (timer_running_) KillTimer(kProgressTimer);
  block_->DialogActive = 0;
  EnableItem(kDetails, false);
  EnableItem(ui::IDCANCEL, false);
  EnableItem(ui::IDOK, false);
  EnableItem(ui::IDHELP, false);
  // OK does not end the dialog itself. It disables the buttons, replaces the refresh timer with a
  // shorter one, and OnTimer sees this flag at the next tick and calls EndDialog.
  shutdown_mode_ = true;
  timer_running_ = SetTimer(kProgressTimer, Tracing() ? 4000 : 2000);
}

// Cancel, Escape and the close box: a cancel of the dial while Cancel is
// offered, else a beep.
void CDlgStSpC::OnCancel() {
  ui::Control* cancel = Item(ui::IDCANCEL);
  // Both tests are needed: OnStartStopNotify may enable the button for a connection without a
  // phone entry, where it is hidden and there is no dial to cancel.
  if (cancel != nullptr && cancel->IsVisible() && cancel->IsEnabled()) {
    CancelWorker();
  } else {
    ui::Beep(ui::BeepKind::Exclamation);
  }
}

void CDlgStSpC::CancelWorker() {
  Trace(0, "DlgStSpC - telling start/stop thread to cancel");
  // Only asks the worker to stop; the dialog stays open until the done arrives with the result.
  // The lock is set first so that no notification brings Cancel back meanwhile.
  cancel_locked_ = true;
  EnableItem(ui::IDCANCEL, false);
  // With Cancel now disabled, ModelIsFree is false until the worker has ended, so Status goes off
  // too.
  EnableItem(kStatusButton, ModelIsFree());
  block_->CancelEvent.Set();
}

void CDlgStSpC::OnTimer(uint32_t id) {
  if (id != kProgressTimer) return;
  block_->DialogActive = 0;
  if (shutdown_mode_) {
    Trace(0, "DlgStSpC - shutdown mode, ending dialog");
    // Killed before the dialog ends, so no further tick arrives for it.
    KillTimer(kProgressTimer);
    timer_running_ = false;
    EndDialog(ui::IDOK);
  } else if (status_changed_) {
    Trace(0, "DlgStSpC - normal mode & status changed, populating status tree");
    // Several status changes between two ticks cost one rebuild, and a tick without a change does
    // nothing.
    PopulateStatusTree(true);
    ShowLine(connection_);
    status_changed_ = false;
  }
}

bool CDlgStSpC::OnNotify(uint32_t id, const ui::NotifyInfo& info) {
  if (id != kStatusTreeId || info.code != ui::NotifyCode::TreeItemExpanding) return Dialog::OnNotify(id, info);
  auto* tree = Item<ui::TreeView>(kStatusTreeId);
  if (tree == nullptr || info.item == 0) return false;
  auto component_of = [tree](ui::TreeItem item) {
    return CYKComponent::ComponentFromId(static_cast<uint32_t>(tree->GetItemData(item)));
  };
  CYKComponent* own = component_of(info.item);
  CYKConnection* connection = nullptr;
  // Climbs from the item itself towards the root until it meets a connection. For a queue manager
  // below connection CQ the second pass finds CQ; for CQ's own node the first pass does.
  for (ui::TreeItem item = info.item; item != 0 && connection == nullptr; item = tree->GetParentItem(item)) {
    CYKComponent* component = component_of(item);
    if (component != nullptr && component->GetType() == kTypeConnection)
      connection = static_cast<CYKConnection*>(component);
  }
  if (own == nullptr || connection == nullptr) return false;
  Trace(0, "DlgStSpC - handling comp %08lx, parent connection = %08lx", static_cast<unsigned long>(own->GetId()),
        static_cast<unsigned long>(connection->GetId()));
  const int32_t expanded = info.expand ? 1 : 0;
  // The state is kept in the connection under kStatusTree, apart from the same connection's state
  // in the main dialog's tree. Other kinds of component have no state to keep.
  switch (own->GetType()) {
    case kTypeConnection: connection->SetConnectionExpanded(expanded, kStatusTree); break;
    case kTypeQueueManager: connection->SetQueueManagerExpanded(expanded, kStatusTree); break;
    case kTypeChannelGroup: connection->SetChannelGroupExpanded(expanded, kStatusTree); break;
    default: break;
  }
  // False lets the tree go on and expand or collapse the item; this handler only records the
  // change.
  return false;
}

void CDlgStSpC::OnHelp() {
  const auto found = kHelpMap.find(FocusedItem());
  // With the focus on the bar (995) this opens context 3903; a control missing from the map opens
  // the general 3900.
  ui::Help(PanelHelpFile(), found != kHelpMap.end() ? found->second : kHelpContext);
}

void CDlgStSpC::OnDestroy() {
  // Ended while the worker still runs (the program closes): it is told to
  // stop and joined, so it never uses the block after DoModal.
  if (worker_running_ && block_ != nullptr) {
    // Both events are set because the worker may be waiting on either one, for a dial or for an
    // acknowledgement. They must precede JoinWorker, which would otherwise sit out the worker's
    // full wait.
    block_->CancelEvent.Set();
    block_->AckEvent.Set();
    block_->DialogActive = 0;
    JoinWorker();
  }
  // The images belong to the caller, so the trees let go of them before the window is gone.
  if (auto* tree = Item<ui::TreeView>(kLineTree)) tree->SetImageList(nullptr);
  if (auto* tree = Item<ui::TreeView>(kStatusTreeId)) tree->SetImageList(nullptr);
}

void CDlgStSpC::PopulateStatusTree(bool refresh) {
  auto* tree = Item<ui::TreeView>(kStatusTreeId);
  // Does nothing without a main dialog, which owns the code that fills the trees; SetSetDlg must
  // therefore be called for Details to show anything.
  if (main_ != nullptr && tree != nullptr) main_->PopulateTree(tree, kStatusTree, connection_, refresh, false);
}

void CDlgStSpC::ShowLine(CYKComponent* component) {
  auto* tree = Item<ui::TreeView>(kLineTree);
  if (tree == nullptr || component == nullptr) return;
  // Emptied first, so the tree holds one line at a time, the component being worked on.
  tree->DeleteAllItems();
  const int image = ComponentImage(*component);
  tree->InsertItem(component->GetTrimmedName(), ui::kTreeRoot, ui::kTreeLast, image, image, component->GetId());
}

}  // namespace yk::panel
