// The trees of the administration program: the connection tree of the
// connections page (tree index 0), the component tree of the components
// page (1) and the status tree of the start/stop progress dialog (3), all
// built from the model by one routine, refreshed in place by another and
// collapsed by a third. The main dialog owns one ComponentTrees and runs its
// PopulateTree, RefreshTree and CollapseTree behind its own.
//
// Items: each node shows a component's trimmed name (a channel's channel
// name), at most 49 characters, with the icon of its kind and status, and
// holds the component's id (CYKComponent::GetId) as its data, never a
// pointer: a component that a reload of queues or channels deleted
// resolves to none and its item acts as an item without a component. Each
// connection keeps, per tree, the items of its nodes and whether its
// connection, queue-manager and channel-group nodes are expanded.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gui/ui/controls.h"

namespace yk::panel {

class CYKComponent;
class CYKConnection;
class PanelMain;

// Image groups of the tree icons (group start; a status adds its offset).
inline constexpr int kImageConnection = 0;
inline constexpr int kImageConnectionGroup = 4;
inline constexpr int kImageConnectionGroupPhone = 8;
inline constexpr int kImageQueueManager = 12;
inline constexpr int kImageChannelGroup = 16;
inline constexpr int kImageQueue = 24;
inline constexpr int kImageChannel = 25;
inline constexpr int kImageListener = 31;
inline constexpr int kImagePhoneEntry = 35;
// Longest text of a tree item.
inline constexpr size_t kTreeTextLimit = 49;

class ComponentTrees {
 public:
  // Uses `main` for the model, the current image list and the taskbar.
  explicit ComponentTrees(PanelMain& main) : main_(main) {}
  ComponentTrees(const ComponentTrees&) = delete;
  ComponentTrees& operator=(const ComponentTrees&) = delete;

  // Rebuilds `tree` (tree index `index`) from the model: every visible
  // connection, or `only` alone when not null; in trees other than 0 also
  // its queue manager, channel group, listener, channels and phone entry,
  // and its queues when `show_queues`. `update` refreshes the active
  // connections' statuses and reloads their queues and channels first.
  // The selected item and the first visible item are found again
  // afterwards (by id, or by kind and name for queues, listeners and
  // channels, under the same connection); else the first connection is
  // selected.
  void PopulateTree(ui::TreeView* tree, int index, CYKConnection* only, bool update, bool show_queues);
  // Sets the images of the items that exist from the statuses of the
  // components they name; never adds or removes an item.
  void RefreshTree(ui::TreeView* tree, int index);
  // Collapses the first connection and forgets, for this tree index, which
  // nodes of every connection were expanded.
  void CollapseTree(ui::TreeView* tree, int index);

  // The live component an item names, or null (none, gone, or no item).
  static CYKComponent* ComponentOf(const ui::TreeView& tree, ui::TreeItem item);
  // The connection of the item or of its nearest connection item up the
  // parent chain; null when there is none.
  static CYKConnection* ConnectionOf(const ui::TreeView& tree, ui::TreeItem item);
  // The image of a connection node (its kind's group and status offset).
  static int ConnectionImage(const CYKConnection& connection);

 private:
  // What an item showed, to find it again after a rebuild.
  struct Remembered {
    uint32_t id = 0;             // 0: nothing to find
    int32_t type = 0;
    std::string name;
    uint32_t connection_id = 0;  // the connection it lay under
  };
  static Remembered Remember(const ui::TreeView& tree, ui::TreeItem item);
  static bool Matches(const ui::TreeView& tree, ui::TreeItem item, const Remembered& remembered);
  // The first item of the tree, depth first, that matches; 0 none.
  static ui::TreeItem Find(const ui::TreeView& tree, const Remembered& remembered);
  // Adds the nodes of one connection.
  void AddConnection(ui::TreeView* tree, int index, CYKConnection* connection, bool update, bool show_queues,
                     const Remembered& selection, ui::TreeItem* selected);
  // Sets the image of `item` when it still names `component`.
  static void SetImage(ui::TreeView* tree, uintptr_t item, const CYKComponent* component, int image);

  PanelMain& main_;
};

}  // namespace yk::panel
