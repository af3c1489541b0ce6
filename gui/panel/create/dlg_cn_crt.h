// Creating a connection: CDlgCNCrt (template 205) takes the connection's
// name and description, its kind (a queue manager; with one of its channel
// groups; with a channel group and a phone-book entry), the parts chosen
// from lists, and whether it starts at logon (then the only one that
// does), runs the command server and replaces a connection of the name.
// The configuration library creates it and the model gets it.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/panel/create/create_common.h"
#include "gui/ui/dialog.h"
#include "gui/ui/name_edit.h"

namespace yk::panel {

class PanelMain;

class CDlgCNCrt : public ui::Dialog {
 public:
  explicit CDlgCNCrt(ui::Window* parent = nullptr) : Dialog(205, parent) { WantMessages(); }
  void SetSetDlg(PanelMain* main) { main_ = main; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnOK() override;
  void OnCancel() override;
  void OnHelp() override;

 private:
  void OnChangeEditName();
  void OnSelchangeComboCntype();
  void OnSelchangeListQm();
  void ShowListBoxes(bool show_groups, bool show_entries);
  int Kind() const;
  bool Checked(uint32_t id) const;

  PanelMain* main_ = nullptr;
  ui::CNameEdit name_edit_;
  std::vector<QueueManagerEntry> qmgrs_;
};

}  // namespace yk::panel
