// The components page: the second tab of the administration program's
// sheet, the full tree of the model (tree index 1) with the New and Delete
// drop-down buttons (create and delete dialogs), Properties (the attribute
// dialog, view-only where a change cannot apply now) and Status (the
// component status dialog, with the status just read).
//
// Menu states follow the registry's contents: what needs a queue manager
// is greyed while none is defined, deleting groups or connections while
// none is. New and Delete are off while a connection is active.
//
// GUI thread only.
#pragma once

#include <cstdint>

#include "gui/panel/trees/icon_button.h"
#include "gui/panel/trees/tree_page.h"

namespace yk::ui {
class PopupMenu;
}

namespace yk::panel {

class CYKComponent;

class CPagComp : public TreePage {
 public:
  static constexpr uint32_t kTemplate = 119;
  static constexpr uint32_t kTree = 575;
  static constexpr uint32_t kNew = 642;
  static constexpr uint32_t kDelete = 643;
  static constexpr uint32_t kProperties = 628;
  static constexpr uint32_t kStatus = 599;
  static constexpr uint32_t kDescription = 671;
  // The menus of New (popup 0) and Delete (popup 1).
  static constexpr uint32_t kMenu = 119;
  enum Command : uint32_t {
    kNewConnection = 850,
    kNewQueueManager = 851,
    kNewChannelGroup = 852,
    kNewQueue = 853,
    kNewChannel = 854,
    kDeleteConnections = 855,
    kDeleteQueueManagers = 856,
    kDeleteChannelGroups = 857,
    kDeleteQueues = 858,
    kDeleteChannels = 859,
  };

  explicit CPagComp(PanelMain& main);
  ~CPagComp() override;

  // Rebuild, refresh in place (rebuild when empty), take the current image
  // list, collapse; the main dialog and the sheet call these.
  void PopulateComponentTree() { PopulatePageTree(); }
  void RefreshComponentTree() { RefreshPageTree(); }
  void SetComponentImages() { SetPageImages(); }
  void CollapseComponentTree();
  // Updates the description, the buttons and the view-only flag from the
  // tree's selection.
  void OnSelChanged();
  // Whether Properties opens view-only for the selected component.
  bool GetViewOnly() const { return view_only_; }

  // Greys the items of the New (`delete_menu` false) or Delete menu by the
  // numbers of queue managers, channel groups and connections defined.
  static void SetMenuStates(ui::PopupMenu& menu, bool delete_menu);

 protected:
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  bool OnNotify(uint32_t id, const ui::NotifyInfo& info) override;
  void OnHelp() override;

  // The dialogs the page opens (a test may stand in for them):
  // create or delete dialog of menu command `command`, its result (IDOK
  // when something was created or deleted); the attribute dialog on
  // `component`, true when it wrote a change; the status dialog.
  virtual int RunCreateOrDelete(uint32_t command);
  virtual bool RunAttributes(CYKComponent* component, bool view_only);
  virtual void RunStatus(CYKComponent* component);

 private:
  void ShowMenu(bool delete_menu);
  void OnProperties();
  void OnStatus();
  void OnItemExpanding(const ui::NotifyInfo& info);

  bool view_only_ = false;
  CIconButton new_button_;
  CIconButton delete_button_;
};

}  // namespace yk::panel
