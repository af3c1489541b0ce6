/*
 * Passes work on the page's tree to the main dialog, with tree_index_ telling it which tree to
 * fill or refresh. Without an open tree control the methods here skip that work.
 */
#include "gui/panel/trees/tree_page.h"

#include "gui/panel/core/panel_main.h"
#include "gui/panel/trees/component_trees.h"

namespace yk::panel {

CYKComponent* TreePage::SelectedComponent() const {
  ui::TreeView* tree = Tree();
  return tree != nullptr ? ComponentTrees::ComponentOf(*tree, tree->GetSelectedItem()) : nullptr;
}

void TreePage::PopulatePageTree() {
  if (ui::TreeView* tree = Tree(); tree != nullptr) main_.PopulateTree(tree, tree_index_, nullptr, true, true);
}

void TreePage::RefreshPageTree() {
  ui::TreeView* tree = Tree();
  if (tree == nullptr) return;
  if (tree->GetCount() > 0) {
    main_.RefreshTree(tree, tree_index_);
  } else {
    PopulatePageTree();
  }
}

void TreePage::SetPageImages() {
  if (ui::TreeView* tree = Tree(); tree != nullptr) tree->SetImageList(main_.GetImageList());
}

void TreePage::OnDestroy() {
  // The items and the main dialog's image list are detached while the control still exists, before
  // the base class handles the destruction.
  if (ui::TreeView* tree = Tree(); tree != nullptr) {
    tree->DeleteAllItems();
    tree->SetImageList(nullptr);
  }
  PropertyPage::OnDestroy();
}

}  // namespace yk::panel
