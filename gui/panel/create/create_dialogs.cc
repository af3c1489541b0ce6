/*
 * Turns a menu command from 850 to 859 into a modal create or delete dialog and returns what
 * DoModal gave. One dialog class can serve several commands, told apart by an object type set
 * before it opens. An unknown command opens nothing and returns -1.
 */
#include "gui/panel/create/create_dialogs.h"

#include "gui/panel/create/dlg_cg_crt.h"
#include "gui/panel/create/dlg_cn_crt.h"
#include "gui/panel/create/dlg_cq_crt.h"
#include "gui/panel/create/dlg_cq_dlt.h"
#include "gui/panel/create/dlg_nm_dlt.h"
#include "gui/panel/create/dlg_qm_crt.h"

namespace yk::panel {
namespace {

// The check for SetObjectType is made at compile time, so dialogs without it can share this
// template. Type 0 means none was given and leaves the dialog's own default.
template <typename DialogType>
int Run(ui::Window* parent, PanelMain* main, int type = 0) {
  DialogType dialog(parent);
  dialog.SetSetDlg(main);
  if constexpr (requires { dialog.SetObjectType(type); }) {
    if (type != 0) dialog.SetObjectType(type);
  }
  return dialog.DoModal();
}

}  // namespace

int RunCreateOrDeleteDialog(uint32_t command, ui::Window* parent, PanelMain* main) {
  switch (command) {
    case 850: return Run<CDlgCNCrt>(parent, main);
    case 851: return Run<CDlgQMCrt>(parent, main);
    case 852: return Run<CDlgCGCrt>(parent, main);
    case 853: return Run<CDlgCQCrt>(parent, main, CDlgCQCrt::kQueue);
    case 854: return Run<CDlgCQCrt>(parent, main, CDlgCQCrt::kChannel);
    case 855: return Run<CDlgNmDlt>(parent, main, CDlgNmDlt::kConnection);
    case 856: return Run<CDlgNmDlt>(parent, main, CDlgNmDlt::kQueueManager);
    case 857: return Run<CDlgCQDlt>(parent, main, CDlgCQDlt::kChannelGroup);
    case 858: return Run<CDlgCQDlt>(parent, main, CDlgCQDlt::kQueue);
    case 859: return Run<CDlgCQDlt>(parent, main, CDlgCQDlt::kChannel);
    default: return -1;
  }
}

}  // namespace yk::panel
