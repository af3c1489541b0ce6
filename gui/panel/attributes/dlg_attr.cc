#include "gui/panel/attributes/dlg_attr.h"

#include "gui/panel/attributes/attr_tables.h"
#include "gui/panel/core/panel_main.h"
#include "gui/panel/model/component.h"

namespace yk::panel {

CDlgAttr::CDlgAttr(ui::Window* parent, PanelMain* main) : Dialog(179, parent), main_(main) {}
CDlgAttr::~CDlgAttr() = default;

int CDlgAttr::DisplayDialog(CYKComponent* component) {
  component_ = component;
  return 0;
}

bool CDlgAttr::OnInitDialog() { return true; }
bool CDlgAttr::OnCommand(uint32_t id, ui::Notification code) { return Dialog::OnCommand(id, code); }
bool CDlgAttr::OnNotify(uint32_t id, const ui::NotifyInfo& info) { return Dialog::OnNotify(id, info); }
void CDlgAttr::OnOK() { Dialog::OnOK(); }
void CDlgAttr::OnCancel() { Dialog::OnCancel(); }
void CDlgAttr::OnHelp() {}

}  // namespace yk::panel
