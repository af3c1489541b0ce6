/*
 * Opens the attribute dialog on a new object's holder, or calls the replacement a test has
 * installed.
 */
#include "gui/panel/create/change_attributes.h"

#include "gui/panel/attributes/dlg_attr.h"

namespace yk::panel {
namespace {

// A function-local static, so it is constructed at first use; while it is empty, the real dialog
// runs.
std::function<int(ui::Window*, CYKComponent*)>& TestChange() {
  static std::function<int(ui::Window*, CYKComponent*)> change;
  return change;
}

}  // namespace

int ChangeAttributes(ui::Window* parent, PanelMain* main, CYKComponent* holder) {
  if (TestChange()) return TestChange()(parent, holder);
  CDlgAttr dialog(parent, main);
  dialog.SetNoConfirm(1, 1);
  dialog.SetAttributesLoaded(1);
  return dialog.DisplayDialog(holder) == 1 ? 1 : 0;
}

void SetChangeAttributesForTests(std::function<int(ui::Window*, CYKComponent*)> change) {
  TestChange() = std::move(change);
}

}  // namespace yk::panel
