// The component and connection trees built from the model of a real
// installation: what each tree shows and with which icon, what survives a
// rebuild, what a refresh leaves alone, and items whose component a reload
// deleted.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gui/panel/model/channel.h"
#include "gui/panel/model/channel_group.h"
#include "gui/panel/model/connection.h"
#include "gui/panel/model/queue.h"
#include "gui/panel/model/queue_manager.h"
#include "gui/panel/model/settings.h"
#include "gui/panel/trees/component_trees.h"
#include "gui/panel/trees/page_components.h"
#include "gui/panel/trees/page_connections.h"
#include "gui/panel/trees/tests/trees_test_support.h"
#include "gui/ui/image_list.h"

namespace yk::panel::testing {
namespace {

using ui::testing::Driver;

int Offset(const CYKComponent* component) { return PanelMain::GetStatusImageOffset(component->GetStatus()); }

class ComponentTreesTest : public TreesTest {
 protected:
  // Every item of a tree as "path -> image", and checks that each item's
  // data names a live component showing the item's text.
  static std::map<std::string, int> Images(ui::TreeView& tree, Driver& page) {
    std::map<std::string, int> images;
    for (const std::string& path : page.TreePaths(tree.id())) {
      const ui::TreeItem item = page.FindTreeItem(tree.id(), path);
      images[path] = tree.GetItemImage(item);
      const CYKComponent* component = ComponentTrees::ComponentOf(tree, item);
      EXPECT_NE(component, nullptr) << path;
      if (component != nullptr && component->GetType() != kTypeChannel) {
        EXPECT_EQ(component->GetTrimmedName(), tree.GetItemText(item)) << path;
      }
    }
    return images;
  }
  static CYKConnection* Connection(FakePanelMain& main, const std::string& name) {
    return main.Model().FindConnection(Field(name));
  }
};

TEST_F(ComponentTreesTest, EachTreeShowsItsNodesWithTheIconsOfKindAndStatus) {
  BuildWorld(true);
  FakePanelMain main;
  CYKConnection* a = Connection(main, "CONN.A");
  ASSERT_NE(a, nullptr);
  int32_t cc = -1;
  main.StartConnection(a, &cc, nullptr);
  ASSERT_TRUE(a->IsActive());
  CPagConn connections(main);
  CPagComp components(main);
  RunSheet({&connections, &components}, 1, [&](Driver& sheet) {
    Driver page(components);
    ui::TreeView* tree = components.Item<ui::TreeView>(CPagComp::kTree);
    ASSERT_NE(tree, nullptr);
    CYKQueueManager* qma = a->GetQueueManager();
    CYKChannelGroup* group = a->GetChannelGroup();
    CYKChannel* to_b = qma->FindChannel(Field("TO.B", 20));
    CYKChannel* to_c = qma->FindChannel(Field("TO.C", 20));
    ASSERT_NE(to_b, nullptr);
    ASSERT_NE(to_c, nullptr);
    std::map<std::string, int> expected = {
        {"CONN.A", 4 + Offset(a)},
        {"CONN.A/QMA", 12 + Offset(qma)},
        {"CONN.A/QMA/QMA.GROUP", 16 + Offset(group)},
        {"CONN.A/QMA/QMA.GROUP/TO.B", 25 + Offset(to_b)},
        {"CONN.A/QMA/TO.C", 25 + Offset(to_c)},
        {"CONN.B", 0},
        {"CONN.B/QMB", 12},
        {"CONN.C", 8},
        {"CONN.C/QMA", 12},
        {"CONN.C/QMA/QMA.GROUP", 16},
        {"CONN.C/HOME", 35},
        {"CONN.D", 0},
        {"CONN.D/QMA", 12},
        {"CONN.E", 0},
        // A hidden group shows neither itself nor the phone entry.
        {"CONN.F", 8},
        {"CONN.F/QMA", 12},
    };
    ASSERT_GT(qma->GetQueueCount(), 0);
    for (int32_t q = 0; q < qma->GetQueueCount(); ++q)
      expected["CONN.A/QMA/" + qma->GetQueue(q)->GetTrimmedName()] = 24;
    EXPECT_EQ(Images(*tree, page), expected);
    // Started: the queue manager runs; the connection is in transition
    // while its sender retries.
    EXPECT_NE(Offset(a), 0);
    EXPECT_EQ(Offset(qma), 1);

    // The connection tree shows the connections alone.
    ASSERT_TRUE(sheet.ClickPage(0));
    ui::TreeView* connection_tree = connections.Item<ui::TreeView>(CPagConn::kTree);
    ASSERT_NE(connection_tree, nullptr);
    Driver first(connections);
    EXPECT_EQ(Images(*connection_tree, first),
              (std::map<std::string, int>{{"CONN.A", 4 + Offset(a)}, {"CONN.B", 0}, {"CONN.C", 8}, {"CONN.D", 0},
                                          {"CONN.E", 0}, {"CONN.F", 8}}));
  });
  main.StopConnection(a, nullptr, nullptr);
}

TEST_F(ComponentTreesTest, StatusOffsetsAndIconSizes) {
  const std::pair<int32_t, int> offsets[] = {{0, 0}, {2, 1}, {1, 2}, {3, 3}, {9, 0}, {-1, 0}};
  for (const auto& [status, offset] : offsets) EXPECT_EQ(PanelMain::GetStatusImageOffset(status), offset) << status;

  BuildWorld(false);
  FakePanelMain main;
  CPagComp components(main);
  RunSheet({&components}, 0, [&](Driver&) {
    ui::TreeView* tree = components.Item<ui::TreeView>(CPagComp::kTree);
    for (const auto& [small, size] : {std::pair{1, 16}, std::pair{0, 32}}) {
      main.Model().SetShowSmallIcons(small);
      components.PopulateComponentTree();
      ASSERT_NE(tree->GetImageList(), nullptr);
      EXPECT_EQ(tree->GetImageList()->size(), size);
    }
  });
}

// A queue selected and an item scrolled to the top are found again after a
// rebuild that reloads the queues; a refresh adds nothing, a rebuild does.
TEST_F(ComponentTreesTest, ARebuildKeepsSelectionAndTopItemAndARefreshAddsNothing) {
  BuildWorld(true);
  FakePanelMain main;
  CYKConnection* a = Connection(main, "CONN.A");
  main.StartConnection(a, nullptr, nullptr);
  ASSERT_TRUE(a->IsActive());
  CPagComp components(main);
  RunSheet({&components}, 0, [&](Driver&) {
    Driver page(components);
    ui::TreeView* tree = components.Item<ui::TreeView>(CPagComp::kTree);
    ASSERT_TRUE(page.ClickTreeItem(CPagComp::kTree, "CONN.A/QMA/XQ"));
    const ui::TreeItem top = page.FindTreeItem(CPagComp::kTree, "CONN.C");
    ASSERT_TRUE(tree->SetFirstVisibleItem(top));
    const ui::TreeItem shown_top = tree->GetFirstVisibleItem();
    const std::string top_text = tree->GetItemText(shown_top);

    ASSERT_EQ(Play("DEFINE QLOCAL(NEW.Q)\n"), 0);
    components.RefreshComponentTree();
    EXPECT_EQ(page.FindTreeItem(CPagComp::kTree, "CONN.A/QMA/NEW.Q"), 0u);
    components.PopulateComponentTree();
    EXPECT_NE(page.FindTreeItem(CPagComp::kTree, "CONN.A/QMA/NEW.Q"), 0u);
    EXPECT_EQ(page.TreeSelection(CPagComp::kTree), "CONN.A/QMA/XQ");
    EXPECT_EQ(tree->GetItemText(tree->GetFirstVisibleItem()), top_text);
    EXPECT_NE(tree->GetFirstVisibleItem(), tree->GetRootItem());
  });
  main.StopConnection(a, nullptr, nullptr);
}

// Reloads between a rebuild and a refresh or a selection delete the
// components that items name: those items act as items without a
// component (run under AddressSanitizer, any read of a deleted one fails).
TEST_F(ComponentTreesTest, ItemsOfComponentsThatAReloadDeletedAreLeftAlone) {
  BuildWorld(true);
  ASSERT_EQ(Play("DEFINE QLOCAL(GONE.Q)\n"), 0);
  FakePanelMain main;
  CYKConnection* a = Connection(main, "CONN.A");
  main.StartConnection(a, nullptr, nullptr);
  ASSERT_TRUE(a->IsActive());
  CPagComp components(main);
  RunSheet({&components}, 0, [&](Driver&) {
    Driver page(components);
    ui::TreeView* tree = components.Item<ui::TreeView>(CPagComp::kTree);
    const ui::TreeItem gone_queue = page.FindTreeItem(CPagComp::kTree, "CONN.A/QMA/GONE.Q");
    const ui::TreeItem gone_channel = page.FindTreeItem(CPagComp::kTree, "CONN.A/QMA/TO.C");
    ASSERT_NE(gone_queue, 0u);
    ASSERT_NE(gone_channel, 0u);
    const int channel_image = tree->GetItemImage(gone_channel);
    ASSERT_EQ(Play("DELETE QLOCAL(GONE.Q)\nDELETE CHANNEL(TO.C)\n"), 0);
    CYKQueueManager* qma = a->GetQueueManager();
    qma->LoadQueues(1);
    qma->LoadChannels(0);
    ASSERT_EQ(qma->FindQueue(Field("GONE.Q")), nullptr);
    ASSERT_EQ(qma->FindChannel(Field("TO.C", 20)), nullptr);
    EXPECT_EQ(ComponentTrees::ComponentOf(*tree, gone_queue), nullptr);
    EXPECT_EQ(ComponentTrees::ComponentOf(*tree, gone_channel), nullptr);

    // A refresh keeps the items and never takes an image from another
    // component that now sits at the same place of the lists.
    components.RefreshComponentTree();
    EXPECT_EQ(tree->GetItemText(gone_queue), "GONE.Q");
    EXPECT_EQ(tree->GetItemImage(gone_channel), channel_image);
    const CYKChannel* to_b = qma->FindChannel(Field("TO.B", 20));
    EXPECT_EQ(tree->GetItemImage(page.FindTreeItem(CPagComp::kTree, "CONN.A/QMA/QMA.GROUP/TO.B")),
              25 + Offset(to_b));

    // Selecting the item of a deleted queue: no component, so no New,
    // Delete or Status.
    ASSERT_TRUE(page.ClickTreeItem(CPagComp::kTree, "CONN.A/QMA/GONE.Q"));
    EXPECT_FALSE(page.IsEnabled(CPagComp::kNew));
    EXPECT_FALSE(page.IsEnabled(CPagComp::kDelete));
    EXPECT_FALSE(page.IsEnabled(CPagComp::kStatus));
    EXPECT_TRUE(page.IsEnabled(CPagComp::kProperties));

    // A rebuild drops both; the selection falls back to the first connection.
    components.PopulateComponentTree();
    EXPECT_EQ(page.FindTreeItem(CPagComp::kTree, "CONN.A/QMA/GONE.Q"), 0u);
    EXPECT_EQ(page.FindTreeItem(CPagComp::kTree, "CONN.A/QMA/TO.C"), 0u);
    EXPECT_EQ(page.TreeSelection(CPagComp::kTree), "CONN.A");
  });
  main.StopConnection(a, nullptr, nullptr);
}

TEST_F(ComponentTreesTest, ExpandedNodesSurviveRebuildsAndCollapsingForgetsTheComponentTreeOnly) {
  BuildWorld(false);
  FakePanelMain main;
  CYKConnection* c = Connection(main, "CONN.C");
  c->SetConnectionExpanded(1, kConnectionTree);
  CPagComp components(main);
  RunSheet({&components}, 0, [&](Driver&) {
    Driver page(components);
    ui::TreeView* tree = components.Item<ui::TreeView>(CPagComp::kTree);
    ASSERT_TRUE(page.ExpandTreeItem(CPagComp::kTree, "CONN.C"));
    ASSERT_TRUE(page.ExpandTreeItem(CPagComp::kTree, "CONN.C/QMA"));
    EXPECT_EQ(c->GetConnectionExpanded(kComponentTree), 1);
    EXPECT_EQ(c->GetQueueManagerExpanded(kComponentTree), 1);
    components.PopulateComponentTree();
    EXPECT_TRUE(tree->IsExpanded(page.FindTreeItem(CPagComp::kTree, "CONN.C")));
    EXPECT_TRUE(tree->IsExpanded(page.FindTreeItem(CPagComp::kTree, "CONN.C/QMA")));
    EXPECT_FALSE(tree->IsExpanded(page.FindTreeItem(CPagComp::kTree, "CONN.C/QMA/QMA.GROUP")));
    EXPECT_FALSE(tree->IsExpanded(page.FindTreeItem(CPagComp::kTree, "CONN.A")));

    // A collapse by the user is kept too.
    ASSERT_TRUE(page.ExpandTreeItem(CPagComp::kTree, "CONN.C/QMA", false));
    components.PopulateComponentTree();
    EXPECT_FALSE(tree->IsExpanded(page.FindTreeItem(CPagComp::kTree, "CONN.C/QMA")));

    ASSERT_TRUE(page.ExpandTreeItem(CPagComp::kTree, "CONN.A"));
    components.CollapseComponentTree();
    EXPECT_FALSE(tree->IsExpanded(page.FindTreeItem(CPagComp::kTree, "CONN.A")));
    EXPECT_EQ(c->GetConnectionExpanded(kComponentTree), 0);
    EXPECT_EQ(c->GetQueueManagerExpanded(kComponentTree), 0);
    EXPECT_EQ(c->GetConnectionExpanded(kConnectionTree), 1);
    components.PopulateComponentTree();
    EXPECT_FALSE(tree->IsExpanded(page.FindTreeItem(CPagComp::kTree, "CONN.C")));
  });
}

}  // namespace
}  // namespace yk::panel::testing
