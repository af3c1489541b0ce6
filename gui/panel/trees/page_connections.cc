/*
 * Lets the user start, stop or pick a connection from the tree. Each selection change runs
 * OnSelChanged, which sets the Start and Stop buttons or, in select mode, records the connection's
 * number. The buttons and the double click share StartOrStop, which holds the start/stop lock
 * around the main dialog's work and then derives the buttons again from the new state.
 * SetSelectMode must be called before the page initializes, because OnInitDialog shows or hides
 * the controls by it.
 */
#include "gui/panel/trees/page_connections.h"

#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/trees/component_trees.h"
#include "gui/panel/trees/page_help.h"
#include "gui/ui/shell.h"
#include "lib/common/ipc/comm_buffer.h"
#include "lib/os/message_loop.h"
#include "lib/os/window.h"

namespace yk::panel {

namespace {

constexpr HelpEntry kSelectHelp[] = {{CPagConn::kTree, 1402}, {CPagConn::kDescription, 1403}};
constexpr HelpEntry kNormalHelp[] = {
    {CPagConn::kTree, 1502}, {CPagConn::kDescription, 1503}, {CPagConn::kStart, 1504}, {CPagConn::kStop, 1505}};

uint32_t DoubleClickMessage() {
  // Registered once and kept, so the handler bound in the constructor and the post in OnNotify use
  // the same number.
  static const uint32_t message = os::RegisterWindowMessage("WM_ZYK_CONN_TREE_DCLICK");
  return message;
}

bool QueueManagerEnded(const CYKComponent& component) {
  // The type test must precede the cast. A connection without a queue manager counts as not ended,
  // which keeps Start off while it is active.
  if (component.GetType() != kTypeConnection) return false;
  const CYKQueueManager* qmgr = static_cast<const CYKConnection&>(component).GetQueueManager();
  return qmgr != nullptr && qmgr->HasEnded();
}

}  // namespace

CPagConn::CPagConn(PanelMain& main) : TreePage(kTemplate, kTree, kConnectionTree, main) {
  OnMessage(DoubleClickMessage(), [this](uint32_t, int32_t) { return OnTreeDoubleClick(); });
}

CPagConn::~CPagConn() = default;

bool CPagConn::OnInitDialog() {
  TreePage::OnInitDialog();
  ShowItem(kSelectHint, select_mode_);
  ShowItem(kStart, !select_mode_);
  ShowItem(kStop, !select_mode_);
  PopulateConnectionTree();
  SetFocusItem(kTree);
  SelectStartCandidate();
  return false;
}

bool CPagConn::OnSetActive() {
  SetFocusItem(kTree);
  OnSelChanged();
  PopulateConnectionTree();
  // Runs after the rebuild and so overrides the selection the rebuild found again, if there is a
  // candidate.
  SelectStartCandidate();
  return TreePage::OnSetActive();
}

void CPagConn::SelectStartCandidate() {
  ui::TreeView* tree = Tree();
  if (tree == nullptr) return;
  for (ui::TreeItem item = tree->GetRootItem(); item != 0; item = tree->GetNextSiblingItem(item)) {
    const CYKComponent* component = ComponentTrees::ComponentOf(*tree, item);
    if (component == nullptr || component->GetType() != kTypeConnection) continue;
    const auto* connection = static_cast<const CYKConnection*>(component);
    // With A inactive but set to autostart and B active, select mode picks A and normal mode picks
    // B. Without a match the selection stays as it was.
    if (select_mode_ ? connection->GetAutostart() != 0 : connection->IsActive()) {
      tree->SelectItem(item);
      tree->EnsureVisible(item);
      return;
    }
  }
}

void CPagConn::RefreshConnectionTree() {
  RefreshPageTree();
  OnSelChanged();
}

void CPagConn::FocusAndUpdate() {
  SetFocusItem(kTree);
  OnSelChanged();
}

CYKConnection* CPagConn::SelectedConnection() const {
  CYKComponent* component = SelectedComponent();
  return component != nullptr && component->GetType() == kTypeConnection ? static_cast<CYKConnection*>(component)
                                                                         : nullptr;
}

// A filled tree without a selection, or an item whose component is gone, leaves the buttons and
// the recorded number unchanged; only an empty tree turns both buttons off.
void CPagConn::OnSelChanged() {
  ui::TreeView* tree = Tree();
  if (tree == nullptr) return;
  const ui::TreeItem item = tree->GetSelectedItem();
  if (item != 0) {
    const CYKComponent* component = ComponentTrees::ComponentOf(*tree, item);
    if (component == nullptr) return;
    SetItemText(kDescription, component->GetTrimmedDescription());
    if (select_mode_) {
      ShowItem(kStart, false);
      ShowItem(kStop, false);
      ShowItem(kSelectHint, true);
      // Recorded at each selection, not just on a double click, so the number is already there
      // when the sheet is closed with OK.
      selected_connection_ = static_cast<uint16_t>(component->GetRegistryIndex());
    } else if (component->IsActive()) {
      // A connection whose queue manager ended behind it can be started
      // again as it stands.
      EnableItem(kStart, QueueManagerEnded(*component));
      EnableItem(kStop, true);
    } else {
      // One connection may be active at a time: while A is active, selecting an inactive B shows
      // both buttons off.
      EnableItem(kStart, main_.Model().GetActiveConnection() == nullptr);
      EnableItem(kStop, false);
    }
  } else if (tree->GetCount() == 0) {
    EnableItem(kStart, false);
    EnableItem(kStop, false);
  }
}

void CPagConn::StartOrStop(bool start) {
  ui::TreeView* tree = Tree();
  if (tree == nullptr || tree->GetSelectedItem() == 0) return;
  // The pressed button goes off for the duration of the work; FocusAndUpdate below sets it again
  // from the resulting state, also when the lock was not obtained.
  EnableItem(start ? kStart : kStop, false);
  // Nonzero means the lock is held. The unlock belongs to this branch alone and must be reached on
  // every path through it, also when no connection is selected.
  if (ZYKULockStartStopConn() != 0) {
    if (CYKConnection* connection = SelectedConnection(); connection != nullptr) {
      if (start) {
        main_.StartConnection(connection, nullptr, nullptr);
      } else {
        main_.StopConnection(connection, nullptr, nullptr);
      }
    }
    ZYKUUnlockStartStopConn();
  } else {
    ui::Beep(ui::BeepKind::Exclamation);
  }
  FocusAndUpdate();
  // After a start the selection moves to the first active connection; after a stop it stays where
  // it was.
  if (start) SelectStartCandidate();
}

bool CPagConn::OnCommand(uint32_t id, ui::Notification code) {
  if (code == ui::Notification::Clicked && (id == kStart || id == kStop)) {
    StartOrStop(id == kStart);
    return true;
  }
  return TreePage::OnCommand(id, code);
}

bool CPagConn::OnNotify(uint32_t id, const ui::NotifyInfo& info) {
  if (id == kTree) {
    switch (info.code) {
      case ui::NotifyCode::TreeSelectionChanged: OnSelChanged(); return false;
      // Posted instead of called, so that the start or stop runs after the tree's notification has
      // returned. OnTreeDoubleClick therefore acts on the selection at the time the message
      // arrives.
      case ui::NotifyCode::TreeDoubleClick: os::PostMessage(handle(), DoubleClickMessage(), 0, 0); return false;
      default: break;
    }
  }
  return TreePage::OnNotify(id, info);
}

int32_t CPagConn::OnTreeDoubleClick() {
  ui::TreeView* tree = Tree();
  if (tree == nullptr || tree->GetSelectedItem() == 0) return 0;
  if (CYKConnection* connection = SelectedConnection(); connection != nullptr) {
    if (select_mode_) {
      // Stored before the button press, so that whatever the press sets off finds this connection
      // recorded.
      selected_connection_ = static_cast<uint16_t>(connection->GetRegistryIndex());
      main_.PressSheetButton(3);
      return 0;
    }
    ui::Control* stop = Item(kStop);
    ui::Control* start = Item(kStart);
    // A double click does only what an enabled button would allow. An active connection whose
    // queue manager ended has both buttons on, and here it is stopped, not started.
    if (connection->IsActive()) {
      if (stop != nullptr && stop->IsEnabled()) {
        StartOrStop(false);
        return 0;
      }
    } else if (main_.Model().GetActiveConnection() == nullptr && start != nullptr && start->IsEnabled()) {
      StartOrStop(true);
      return 0;
    }
  }
  // Reached for an item that is no connection, for a disabled button, and for an inactive
  // connection while another is active.
  ui::Beep(ui::BeepKind::Exclamation);
  return 0;
}

void CPagConn::OnHelp() {
  // Select mode hides Start and Stop, so its map leaves them out and has its own fallback context.
  if (select_mode_) {
    ShowPageHelp(*this, kSelectHelp, 1400);
  } else {
    ShowPageHelp(*this, kNormalHelp, 1500);
  }
}

}  // namespace yk::panel
