/*
 * Builds and refreshes the trees that show connections with their queue managers, queues, channel
 * groups, channels, listeners and phone entries. Each item carries its component's id as data, and
 * each connection keeps the handles of its items per tree index. PopulateTree empties a tree and
 * rebuilds it, restoring selection and scroll position; RefreshTree later walks the stored handles
 * and changes images only. A handle or id may have gone stale after a reload of the model, so
 * items are resolved back to their components before use. The tree with index 0 shows connections
 * alone.
 */
#include "gui/panel/trees/component_trees.h"

#include <utility>
#include <vector>

#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/listener.h"
#include "gui/panel/model/model_host.h"
#include "gui/panel/model/phone_entry.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"

namespace yk::panel {

namespace {

// The images of a kind lie together, its base image first, so this offset is added to a kImage
// constant to show the component's status.
int Offset(const CYKComponent& component) { return PanelMain::GetStatusImageOffset(component.GetStatus()); }

// Channels keep the name to show in a field of their own. The text is cut to kTreeTextLimit, and
// since Remember() and Matches() use this function too, they compare the cut form on both sides.
std::string ItemText(const CYKComponent& component) {
  std::string text = component.GetType() == kTypeChannel
                         ? static_cast<const CYKChannel&>(component).GetTrimmedChannelName()
                         : component.GetTrimmedName();
  if (text.size() > kTreeTextLimit) text.resize(kTreeTextLimit);
  return text;
}

// Kinds that a reload recreates: found again by kind and name.
bool MatchedByName(int32_t type) { return type == kTypeQueue || type == kTypeChannel || type == kTypeListener; }

// The id is stored as item data, not a pointer, so an item that outlives its component can be
// noticed by ComponentOf(). The same image is used whether or not the item is selected.
ui::TreeItem Add(ui::TreeView* tree, ui::TreeItem parent, const CYKComponent& component, int image) {
  return tree->InsertItem(ItemText(component), parent, ui::kTreeLast, image, image, component.GetId());
}

// The next item depth first, 0 after the last.
ui::TreeItem Next(const ui::TreeView& tree, ui::TreeItem item) {
  // Children come first, then the next sibling, then the next sibling of the nearest ancestor that
  // has one. With A holding B and C, followed by D, the order is A, B, C, D: from C the walk
  // climbs to A and finds D.
  if (ui::TreeItem child = tree.GetChildItem(item); child != 0) return child;
  for (ui::TreeItem at = item; at != 0; at = tree.GetParentItem(at))
    if (ui::TreeItem sibling = tree.GetNextSiblingItem(at); sibling != 0) return sibling;
  return 0;
}

}  // namespace

// Gives null for no item, for data outside the range of an id (1 to UINT32_MAX), and whenever the
// id lookup finds nothing. Callers must check the result even for an item that is in the tree.
CYKComponent* ComponentTrees::ComponentOf(const ui::TreeView& tree, ui::TreeItem item) {
  if (item == 0) return nullptr;
  const uint64_t data = tree.GetItemData(item);
  if (data == 0 || data > UINT32_MAX) return nullptr;
  return CYKComponent::ComponentFromId(static_cast<uint32_t>(data));
}

// The search starts at the item itself, so a connection's item yields its own connection; every
// other item yields the nearest connection above it.
CYKConnection* ComponentTrees::ConnectionOf(const ui::TreeView& tree, ui::TreeItem item) {
  for (ui::TreeItem at = item; at != 0; at = tree.GetParentItem(at)) {
    CYKComponent* component = ComponentOf(tree, at);
    if (component != nullptr && component->GetType() == kTypeConnection) return static_cast<CYKConnection*>(component);
  }
  return nullptr;
}

// A phone entry changes the image only together with a channel group; without a group the plain
// connection image is used.
int ComponentTrees::ConnectionImage(const CYKConnection& connection) {
  int group = kImageConnection;
  if (connection.HasChannelGroup()) group = connection.HasPhoneEntry() ? kImageConnectionGroupPhone : kImageConnectionGroup;
  return group + Offset(connection);
}

// Takes down what is needed to find an item again after the tree has been emptied. Values are
// copied and no handle or pointer is kept, since neither may survive the rebuild. An id of 0 means
// that nothing was remembered, and Matches() and Find() then find nothing.
ComponentTrees::Remembered ComponentTrees::Remember(const ui::TreeView& tree, ui::TreeItem item) {
  Remembered remembered;
  const CYKComponent* component = ComponentOf(tree, item);
  if (component == nullptr) return remembered;
  remembered.id = component->GetId();
  remembered.type = component->GetType();
  remembered.name = ItemText(*component);
  const CYKConnection* connection = ConnectionOf(tree, item);
  remembered.connection_id = connection != nullptr ? connection->GetId() : 0;
  return remembered;
}

// The connection has to agree first, because the same component can appear under several
// connections. After that the id decides. Queues, channels and listeners get a second chance by
// kind and name: if a reload gave queue "A" a new id, it is still found under the same connection.
bool ComponentTrees::Matches(const ui::TreeView& tree, ui::TreeItem item, const Remembered& remembered) {
  if (remembered.id == 0) return false;
  const CYKComponent* component = ComponentOf(tree, item);
  if (component == nullptr) return false;
  const CYKConnection* connection = ConnectionOf(tree, item);
  if ((connection != nullptr ? connection->GetId() : 0) != remembered.connection_id) return false;
  if (component->GetId() == remembered.id) return true;
  return MatchedByName(remembered.type) && component->GetType() == remembered.type &&
         ItemText(*component) == remembered.name;
}

ui::TreeItem ComponentTrees::Find(const ui::TreeView& tree, const Remembered& remembered) {
  if (remembered.id == 0) return 0;
  for (ui::TreeItem item = tree.GetRootItem(); item != 0; item = Next(tree, item))
    if (Matches(tree, item, remembered)) return item;
  return 0;
}

// Rebuilds the whole tree. With `only` set, just that connection is added; `update` asks for fresh
// status and lists before they are shown, and `show_queues` adds the queues of active connections.
void ComponentTrees::PopulateTree(ui::TreeView* tree, int index, CYKConnection* only, bool update, bool show_queues) {
  if (tree == nullptr) return;
  ModelTrace(4, "setdlg - into PopulateTree %08lx %d", static_cast<unsigned long>(tree->id()), index);
  // Both positions have to be taken before DeleteAllItems(), which makes every handle invalid.
  const Remembered selection = Remember(*tree, tree->GetSelectedItem());
  const Remembered first_visible = Remember(*tree, tree->GetFirstVisibleItem());

  tree->DeleteAllItems();
  tree->SetImageList(nullptr);
  tree->SetImageList(main_.GetImageList());

  // AddConnection() fills this with the first connection added, or with the one that was selected.
  // It stays 0 when no connection is shown, and then nothing is selected.
  ui::TreeItem selected = 0;
  CYKSettings& model = main_.Model();
  for (size_t i = 0; i < model.GetConnectionCount(); ++i) {
    CYKConnection* connection = model.GetConnection(i);
    if (connection == nullptr || !connection->IsVisible()) continue;
    if (only != nullptr && connection != only) continue;
    AddConnection(tree, index, connection, update, show_queues, selection, &selected);
  }

  // The remembered selection under its connection, else the first
  // connection added.
  if (ui::TreeItem again = Find(*tree, selection); again != 0) selected = again;
  if (selected != 0) tree->SelectItem(selected);
  // The scroll position is restored last, after the expanding and selecting, so that it has the
  // final word.
  if (ui::TreeItem top = Find(*tree, first_visible); top != 0) tree->SetFirstVisibleItem(top);
  ModelTrace(8, "setdlg - leaving PopulateTree %08lx %d", static_cast<unsigned long>(tree->id()), index);
}

// Adds one connection and everything below it, and stores each new handle in the connection under
// `index` for RefreshTree(). The order matters: old handles are cleared, status is updated, and
// only then are images chosen.
void ComponentTrees::AddConnection(ui::TreeView* tree, int index, CYKConnection* connection, bool update,
                                   bool show_queues, const Remembered& selection, ui::TreeItem* selected) {
  connection->ResetAllTreeItemHandles(index);
  // Listener and phone-entry items of an earlier build are cleared too, so
  // that a refresh never reaches an item this build did not make.
  connection->SetListenerItem(0, index);
  connection->SetPhoneEntryItem(0, index);
  const bool active = connection->IsActive();
  if (active && update) {
    connection->UpdateStatus();
    // The task bar is updated only for index 0, so building the other trees does not repeat it.
    if (index == 0) main_.UpdateTaskBar(static_cast<uint16_t>(connection->GetRegistryIndex()));
  }
  const ui::TreeItem connection_item = Add(tree, ui::kTreeRoot, *connection, ConnectionImage(*connection));
  connection->SetConnectionItem(connection_item, index);
  ModelTrace(0, "setdlg - added CN %s", connection->GetTrimmedName().c_str());
  // The first connection becomes the default choice, and a later one replaces it only if its own
  // item was selected before. If a child was selected, PopulateTree() finds it afterwards with
  // Find().
  if (*selected == 0 || (selection.id == connection->GetId() && selection.connection_id == connection->GetId()))
    *selected = connection_item;

  // Nodes expand once their children are in.
  std::vector<std::pair<ui::TreeItem, bool>> expanded;
  // Whether to expand is noted along with each parent and carried out at the end.
  expanded.emplace_back(connection_item, connection->GetConnectionExpanded(index) != 0);
  CYKQueueManager* qmgr = connection->GetQueueManager();
  // Everything further down hangs below this condition: tree 0, a missing queue manager or a
  // hidden one leaves the connection's item without children.
  if (index != 0 && qmgr != nullptr && qmgr->IsVisible()) {
    // An inactive connection gets the base image, since the status offset is added only while it
    // is active.
    const ui::TreeItem qmgr_item = Add(tree, connection_item, *qmgr, kImageQueueManager + (active ? Offset(*qmgr) : 0));
    connection->SetQueueManagerItem(qmgr_item, index);
    expanded.emplace_back(qmgr_item, connection->GetQueueManagerExpanded(index) != 0);
    ModelTrace(0, "setdlg - added QM %s", qmgr->GetTrimmedName().c_str());

    if (active && show_queues) {
      // Without `update` the list is shown as last loaded, with no new query.
      if (update) qmgr->LoadQueues(1);
      for (int32_t q = 0; q < qmgr->GetQueueCount(); ++q) {
        const CYKQueue* queue = qmgr->GetQueue(q);
        if (queue == nullptr) continue;
        // The slot is the queue's position in the queue manager's list, and RefreshTree() reads
        // the handles back by the same numbering.
        connection->SetQueueItem(Add(tree, qmgr_item, *queue, kImageQueue), index, static_cast<size_t>(q));
        ModelTrace(0, "setdlg - added Q %s", queue->GetTrimmedName().c_str());
      }
    }

    CYKChannelGroup* group = connection->GetChannelGroup();
    if (group != nullptr) {
      // A hidden group hides its listener, the channels and the phone entry as well. It is not
      // handled like a missing group, whose channels are listed directly under the queue manager.
      if (group->IsVisible()) {
        const ui::TreeItem group_item =
            Add(tree, qmgr_item, *group, kImageChannelGroup + (active ? Offset(*group) : 0));
        connection->SetChannelGroupItem(group_item, index);
        expanded.emplace_back(group_item, connection->GetChannelGroupExpanded(index) != 0);
        ModelTrace(0, "setdlg - added CG %s", group->GetTrimmedName().c_str());
        if (active) {
          // The listener is shown only if the group is set to start one and the object exists.
          if (group->GetStartListener() != 0 && group->GetListener() != nullptr) {
            const CYKListener& listener = *group->GetListener();
            connection->SetListenerItem(Add(tree, group_item, listener, kImageListener + Offset(listener)), index);
            ModelTrace(0, "setdlg - added LS %s", listener.GetTrimmedName().c_str());
          }
          if (update) qmgr->LoadChannels(0);
          for (int32_t c = 0; c < qmgr->GetChannelCount(); ++c) {
            const CYKChannel* channel = qmgr->GetChannel(c);
            if (channel == nullptr) continue;
            // The channels come from the queue manager, not from the group, so each is asked for
            // its membership: members go below the group, the others below the queue manager
            // beside it.
            const bool in_group = group->IsChannelInGroup(channel->GetChannelName()) != 0;
            connection->SetChannelItem(Add(tree, in_group ? group_item : qmgr_item, *channel,
                                           kImageChannel + Offset(*channel)),
                                       index, static_cast<size_t>(c));
            ModelTrace(0, in_group ? "setdlg - added CH %s, parent CG" : "setdlg - added CH %s, parent QM",
                       channel->GetTrimmedChannelName().c_str());
          }
        }
        // The phone entry hangs directly below the connection, although it is added only along
        // with a visible group.
        if (const CYKPhoneEntry* phone = connection->GetPhoneEntry(); phone != nullptr) {
          connection->SetPhoneEntryItem(
              Add(tree, connection_item, *phone, kImagePhoneEntry + (active ? Offset(*phone) : 0)), index);
          ModelTrace(0, "setdlg - added PH %s", phone->GetTrimmedName().c_str());
        }
      }
    } else if (active) {
      // Without a group the channels are loaded whether or not `update` is set, and they get the
      // plain image with no status offset.
      qmgr->LoadChannels(0);
      for (int32_t c = 0; c < qmgr->GetChannelCount(); ++c) {
        const CYKChannel* channel = qmgr->GetChannel(c);
        if (channel == nullptr) continue;
        connection->SetChannelItem(Add(tree, qmgr_item, *channel, kImageChannel), index, static_cast<size_t>(c));
        ModelTrace(0, "setdlg - added orphan CH %s", channel->GetTrimmedChannelName().c_str());
      }
    }
  }
  // Parents were noted from the top down, so an outer node is expanded before the nodes inside it.
  for (const auto& [item, expand] : expanded)
    if (expand) tree->Expand(item, true);
}

// Changes the image only if the item still stands for exactly this component. A handle of 0, a
// missing component or an item that now resolves to another object is passed over quietly, so
// callers can hand in stored handles without checking them first.
void ComponentTrees::SetImage(ui::TreeView* tree, uintptr_t item, const CYKComponent* component, int image) {
  if (item == 0 || component == nullptr || ComponentOf(*tree, item) != component) return;
  tree->SetItemImage(item, image, image);
}

// Changes images in place; it adds and removes no items, so selection, scroll position and
// expanded nodes stay as they are. Components that appeared since the last build show up only
// after PopulateTree().
void ComponentTrees::RefreshTree(ui::TreeView* tree, int index) {
  if (tree == nullptr) return;
  ModelTrace(4, "setdlg - into RefreshTree %08lx %d", static_cast<unsigned long>(tree->id()), index);
  tree->SetImageList(main_.GetImageList());
  CYKSettings& model = main_.Model();
  // An empty tree ends the loop at once, so no status is queried when there is nothing to paint.
  for (size_t i = 0; i < model.GetConnectionCount() && tree->GetCount() > 0; ++i) {
    CYKConnection* connection = model.GetConnection(i);
    if (connection == nullptr || !connection->IsVisible()) continue;
    const bool active = connection->IsActive();
    CYKChannelGroup* group = connection->GetChannelGroup();
    // Every active connection: its queue manager may have ended since.
    if (active) {
      // The status is updated before any image is worked out below, as the offsets are read from
      // it.
      connection->UpdateStatus();
      if (index == 0) main_.UpdateTaskBar(static_cast<uint16_t>(connection->GetRegistryIndex()));
    }
    SetImage(tree, connection->GetConnectionItem(index), connection, ConnectionImage(*connection));
    CYKQueueManager* qmgr = connection->GetQueueManager();
    // This is the same condition as in AddConnection(): where it fails, the build made no items
    // below the connection.
    if (index == 0 || qmgr == nullptr || !qmgr->IsVisible()) continue;
    SetImage(tree, connection->GetQueueManagerItem(index), qmgr, kImageQueueManager + (active ? Offset(*qmgr) : 0));
    if (active) {
      // The loop declares `item` in its condition and ends at the first slot that holds 0. The
      // component is taken from the item itself, so SetImage() only has to drop items that no
      // longer resolve to one.
      for (size_t q = 0; uintptr_t item = connection->GetQueueItem(index, q); ++q)
        SetImage(tree, item, ComponentOf(*tree, item), kImageQueue);
    }
    // Each stored item takes the image of the component it names itself,
    // whatever a reload did to the queue manager's lists meanwhile.
    auto refresh_channels = [&](bool with_status) {
      for (size_t c = 0; uintptr_t item = connection->GetChannelItem(index, c); ++c) {
        const CYKComponent* channel = ComponentOf(*tree, item);
        // The kind is checked because the id is looked up afresh; an item that no longer leads to
        // a channel keeps the image it has.
        if (channel != nullptr && channel->GetType() == kTypeChannel)
          SetImage(tree, item, channel, kImageChannel + (with_status ? Offset(*channel) : 0));
      }
    };
    if (group != nullptr) {
      // With a hidden group the build added neither channels nor a phone entry, so the rest of
      // this connection is skipped.
      if (!group->IsVisible()) continue;
      SetImage(tree, connection->GetChannelGroupItem(index), group, kImageChannelGroup + Offset(*group));
      if (active) {
        // The listener may exist without having been shown. Its stored handle is then 0, which
        // SetImage() ignores.
        if (const CYKListener* listener = group->GetListener(); listener != nullptr)
          SetImage(tree, connection->GetListenerItem(index), listener, kImageListener + Offset(*listener));
        refresh_channels(true);
      }
      if (const CYKPhoneEntry* phone = connection->GetPhoneEntry(); phone != nullptr)
        SetImage(tree, connection->GetPhoneEntryItem(index), phone, kImagePhoneEntry + (active ? Offset(*phone) : 0));
    } else if (active) {
      // Channels without a group keep the plain image they were built with.
      refresh_channels(false);
    }
  }
  ModelTrace(8, "setdlg - leaving RefreshTree %08lx %d", static_cast<unsigned long>(tree->id()), index);
}

void ComponentTrees::CollapseTree(ui::TreeView* tree, int index) {
  if (tree == nullptr) return;
  ModelTrace(4, "setdlg - into CollapseTree %08lx %d", static_cast<unsigned long>(tree->id()), index);
  if (ui::TreeItem first = tree->GetRootItem(); first != 0) tree->Expand(first, false);
  CYKSettings& model = main_.Model();
  for (size_t i = 0; i < model.GetConnectionCount(); ++i) {
    CYKConnection* connection = model.GetConnection(i);
    if (connection == nullptr) continue;
    // Clearing the three flags makes the next PopulateTree() for this index leave the nodes
    // collapsed. Hidden connections are included, so they do not come back expanded when they are
    // shown again.
    connection->SetConnectionExpanded(0, index);
    connection->SetQueueManagerExpanded(0, index);
    connection->SetChannelGroupExpanded(0, index);
  }
  ModelTrace(8, "setdlg - leaving CollapseTree %08lx %d", static_cast<unsigned long>(tree->id()), index);
}

}  // namespace yk::panel
