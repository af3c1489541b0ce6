// What the connections and components pages share: a property page around
// one tree of the model, built and refreshed by the main dialog, showing
// its current image list, emptied when the page closes.
#pragma once

#include <cstdint>

#include "gui/ui/controls.h"
#include "gui/ui/property_sheet.h"

namespace yk::panel {

class CYKComponent;
class PanelMain;

class TreePage : public ui::PropertyPage {
 protected:
  TreePage(uint32_t template_id, uint32_t tree_id, int tree_index, PanelMain& main)
      : PropertyPage(template_id), main_(main), tree_id_(tree_id), tree_index_(tree_index) {}

  // The tree while the page is open, else null.
  ui::TreeView* Tree() const { return Item<ui::TreeView>(tree_id_); }
  // The component of the selected item; null without one.
  CYKComponent* SelectedComponent() const;
  // Rebuilds the tree (statuses updated, queues shown).
  void PopulatePageTree();
  // Refreshes the images in place; rebuilds an empty tree.
  void RefreshPageTree();
  // Gives the tree the main dialog's current image list.
  void SetPageImages();
  void OnDestroy() override;

  PanelMain& main_;

 private:
  uint32_t tree_id_;
  int tree_index_;
};

}  // namespace yk::panel
