/*
 * Turns the selection in the component tree into button states and runs the create, delete,
 * attribute and status dialogs from it. Tree notifications lead to OnSelChanged, which enables the
 * buttons and leaves its verdict in view_only_ for the later Properties click. New and Delete open
 * popup menus whose picks come back through OnCommand. A dialog that changed something is followed
 * by a rebuild from the model, and the expansion flags that OnItemExpanding stores on the
 * connections outlast that rebuild.
 */
#include "gui/panel/trees/page_components.h"

#include <optional>

#include "gui/panel/attributes/dlg_attr.h"
#include "gui/panel/core/panel_main.h"
#include "gui/panel/create/create_dialogs.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/progress/dlg_component_status.h"
#include "gui/panel/trees/component_trees.h"
#include "gui/panel/trees/page_help.h"
#include "gui/ui/menu.h"
#include "yk/ykcfg.h"

namespace yk::panel {

namespace {

constexpr HelpEntry kHelp[] = {{CPagComp::kTree, 1102},       {CPagComp::kDescription, 1103},
                               {CPagComp::kNew, 1106},        {CPagComp::kDelete, 1107},
                               {CPagComp::kProperties, 1108}, {CPagComp::kStatus, 1109}};

// A count of the configuration library (its low 16 bits); 0 when it cannot
// be read.
uint16_t Count(uint16_t (*get)(uint32_t, uint16_t*)) {
  uint16_t count = 0;
  return get(0, &count) == 0 ? count : 0;
}

}  // namespace

CPagComp::CPagComp(PanelMain& main) : TreePage(kTemplate, kTree, kComponentTree, main) {}

CPagComp::~CPagComp() = default;

bool CPagComp::OnInitDialog() {
  TreePage::OnInitDialog();
  new_button_.Attach(*this, kNew);
  delete_button_.Attach(*this, kDelete);
  PopulateComponentTree();
  if (ui::TreeView* tree = Tree(); tree != nullptr) {
    // Only root items are walked, since the connections lie there, and the first active one ends
    // the search. With none active, the selection that PopulateComponentTree left stands.
    for (ui::TreeItem item = tree->GetRootItem(); item != 0; item = tree->GetNextSiblingItem(item)) {
      const CYKConnection* connection = ComponentTrees::ConnectionOf(*tree, item);
      if (connection != nullptr && connection->IsActive()) {
        tree->SelectItem(item);
        tree->EnsureVisible(item);
        break;
      }
    }
  }
  return true;
}

bool CPagComp::OnSetActive() {
  SetFocusItem(kTree);
  OnSelChanged();
  PopulateComponentTree();
  return TreePage::OnSetActive();
}

void CPagComp::CollapseComponentTree() {
  // Also clears the flags that OnItemExpanding recorded for this tree index.
  if (ui::TreeView* tree = Tree(); tree != nullptr) main_.CollapseTree(tree, kComponentTree);
}

// The buttons follow one of four cases: a live component, an item whose component is gone (New,
// Delete and Status go off), an empty tree, or a filled tree without a selection, which leaves the
// buttons as they were. view_only_ is reset before that last case returns.
void CPagComp::OnSelChanged() {
  ui::TreeView* tree = Tree();
  if (tree == nullptr) return;
  view_only_ = false;
  bool new_on = false, delete_on = false, status_on = false;
  const ui::TreeItem item = tree->GetSelectedItem();
  if (item != 0) {
    if (const CYKComponent* component = ComponentTrees::ComponentOf(*tree, item); component != nullptr) {
      SetItemText(kDescription, component->GetTrimmedDescription());
      status_on = true;
      switch (component->GetType()) {
        // An active connection or channel group opens view-only, while a queue manager is the
        // reverse: it can be edited only while its status is kStatusRunning. Other kinds keep
        // view_only_ false.
        case kTypeConnection:
        case kTypeChannelGroup: view_only_ = component->IsActive(); break;
        case kTypeQueueManager: view_only_ = component->GetStatus() != kStatusRunning; break;
        case kTypeTransportLink: status_on = false; break;
        default: break;
      }
      // This asks for an active connection in the whole model, not for the state of the selected
      // one: with A active, selecting an inactive B still turns New and Delete off.
      new_on = delete_on = main_.Model().GetActiveConnection() == nullptr;
    }
  } else if (tree->GetCount() == 0) {
    // The tree shows queue managers only below connections, so an empty tree can still leave some
    // defined, and Delete must stay reachable for them.
    new_on = true;
    delete_on = Count(ZYKURegGetNoOfQueueManagers) != 0;
  } else {
    return;
  }
  EnableItem(kNew, new_on);
  EnableItem(kDelete, delete_on);
  EnableItem(kStatus, status_on);
  EnableItem(kProperties, true);
}

void CPagComp::SetMenuStates(ui::PopupMenu& menu, bool delete_menu) {
  const bool qmgrs = Count(ZYKURegGetNoOfQueueManagers) != 0;
  if (!delete_menu) {
    menu.EnableItem(kNewQueueManager, true);
    // These need a queue manager to belong to, so with a count of 0 only New Queue Manager remains
    // enabled.
    for (uint32_t id : {kNewChannelGroup, kNewConnection, kNewQueue, kNewChannel}) menu.EnableItem(id, qmgrs);
    return;
  }
  // Queues and channels are not counted themselves: one defined queue manager enables their
  // entries even when it has none of them.
  for (uint32_t id : {kDeleteQueueManagers, kDeleteQueues, kDeleteChannels}) menu.EnableItem(id, qmgrs);
  menu.EnableItem(kDeleteChannelGroups, Count(ZYKURegGetNoOfChannelGroupsForAllQMgrs) != 0);
  menu.EnableItem(kDeleteConnections, Count(ZYKURegGetNoOfConnections) != 0);
}

void CPagComp::ShowMenu(bool delete_menu) {
  ui::PopupMenu menu(kMenu, delete_menu ? 1 : 0);
  SetMenuStates(menu, delete_menu);
  Activate();
  // Below the pressed button, at its left edge.
  std::optional<ui::PopupMenu::Point> at;
  if (const ui::Control* button = Item(delete_menu ? kDelete : kNew); button != nullptr) {
    const ui::Control::ScreenRect rect = button->GetScreenRect();
    at = ui::PopupMenu::Point{rect.x, rect.y + rect.height};
  }
  menu.Track(*this, at);
}

bool CPagComp::OnCommand(uint32_t id, ui::Notification code) {
  if (code == ui::Notification::Clicked) {
    switch (id) {
      case kNew: ShowMenu(false); return true;
      case kDelete: ShowMenu(true); return true;
      case kProperties: OnProperties(); return true;
      case kStatus: OnStatus(); return true;
      default: break;
    }
  }
  // Menu picks arrive with the code Command, button presses with Clicked. The range test relies on
  // the Command values running without gaps from 850 to 859, so a new command must lie inside it.
  // A pick counts as handled even when its dialog was cancelled.
  if (code == ui::Notification::Command && id >= kNewConnection && id <= kDeleteChannels) {
    if (RunCreateOrDelete(id) == ui::IDOK) {
      main_.PopulateAllTrees();
      // These four can empty or fill the tree or change whether a queue manager exists, which
      // decides New and Delete. After a new queue (853), for instance, only the trees are rebuilt.
      if (id == kNewConnection || id == kNewQueueManager || id == kDeleteConnections || id == kDeleteQueueManagers)
        OnSelChanged();
    }
    return true;
  }
  return TreePage::OnCommand(id, code);
}

void CPagComp::OnProperties() {
  ui::TreeView* tree = Tree();
  if (tree == nullptr || tree->GetSelectedItem() == 0) return;
  CYKComponent* component = SelectedComponent();
  // Uses the view_only_ that the last OnSelChanged worked out. An item without a component opens
  // no dialog and counts as unchanged.
  const bool changed = component != nullptr && RunAttributes(component, view_only_);
  SetFocusItem(kTree);
  OnSelChanged();
  // Rebuilds only after a written change, as the names shown may differ then.
  if (changed) PopulateComponentTree();
}

// Queues and channels are read again before the dialog opens, so that it shows current values;
// other kinds go to the dialog as they are. The casts are valid because the type was compared
// first.
void CPagComp::OnStatus() {
  CYKComponent* component = SelectedComponent();
  if (component == nullptr) return;
  if (component->GetType() == kTypeQueue) {
    auto* queue = static_cast<CYKQueue*>(component);
    // A queue manager stopped and started again by another program since
    // this thread connected is read through a new connection: the lost one
    // would show a failure of the program's own, not of the queue.
    if (CYKQueueManager* owner = queue->GetOwningQueueManager(); owner != nullptr) owner->ReplaceLostConnection();
    queue->LoadYKAttributes();
  } else if (component->GetType() == kTypeChannel) {
    // Channel statuses are fetched through the owning queue manager; a channel without an owner is
    // shown with what it already holds.
    if (CYKQueueManager* qmgr = static_cast<CYKChannel*>(component)->GetOwningQueueManager(); qmgr != nullptr)
      qmgr->GetChannelsStatus();
  }
  RunStatus(component);
}

// Works on the item of the notification, which need not be the selected one. The flag is kept on
// the connection found up the parent chain, so expanding a queue manager node marks the connection
// above it. Nothing is recorded for an item whose component is gone.
void CPagComp::OnItemExpanding(const ui::NotifyInfo& info) {
  ui::TreeView* tree = Tree();
  if (tree == nullptr) return;
  CYKConnection* connection = ComponentTrees::ConnectionOf(*tree, info.item);
  const CYKComponent* component = ComponentTrees::ComponentOf(*tree, info.item);
  if (connection == nullptr || component == nullptr) return;
  const int32_t expanded = info.expand ? 1 : 0;
  switch (component->GetType()) {
    case kTypeConnection: connection->SetConnectionExpanded(expanded, kComponentTree); break;
    case kTypeQueueManager: connection->SetQueueManagerExpanded(expanded, kComponentTree); break;
    case kTypeChannelGroup: connection->SetChannelGroupExpanded(expanded, kComponentTree); break;
    default: break;
  }
}

bool CPagComp::OnNotify(uint32_t id, const ui::NotifyInfo& info) {
  if (id == kTree) {
    switch (info.code) {
      // Both tree notifications return false here and do not reach TreePage::OnNotify.
      case ui::NotifyCode::TreeSelectionChanged: OnSelChanged(); return false;
      case ui::NotifyCode::TreeItemExpanding: OnItemExpanding(info); return false;
      default: break;
    }
  }
  return TreePage::OnNotify(id, info);
}

// With the focus on kNew the context is 1106; a control that kHelp does not name gives 1100.
void CPagComp::OnHelp() { ShowPageHelp(*this, kHelp, 1100); }

int CPagComp::RunCreateOrDelete(uint32_t command) { return RunCreateOrDeleteDialog(command, this, &main_); }

bool CPagComp::RunAttributes(CYKComponent* component, bool view_only) {
  CDlgAttr dialog(this, &main_);
  dialog.SetReadOnly(view_only ? 1 : 0);
  // Only a result of exactly 1 counts as a change; after any other result OnProperties skips the
  // rebuild.
  return dialog.DisplayDialog(component) == 1;
}

void CPagComp::RunStatus(CYKComponent* component) {
  CDlgCStat dialog(this);
  dialog.ShowStatus(component);
}

}  // namespace yk::panel
