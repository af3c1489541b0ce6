// Dialogs from templates.
//
// A Dialog shows the template `template_id` of the Application's resource
// library (gui/ui/application.h), over `parent` when given. DoModal runs
// its modal loop on the GUI thread and returns the result given to
// EndDialog; other windows of the program do not take input meanwhile, but
// lib/os messages, timers and sends keep being served.
//
//   class CDlgNamePrompt : public yk::ui::Dialog {
//    public:
//     CDlgNamePrompt() : Dialog(200) {}
//    protected:
//     bool OnInitDialog() override { SetItemText(1006, prompt); return true; }
//     bool OnCommand(uint32_t id, yk::ui::Notification code) override {
//       if (id == 1008 && code == yk::ui::Notification::Changed) { ...; return true; }
//       return Dialog::OnCommand(id, code);
//     }
//   };
//   if (dialog.DoModal() == yk::ui::IDOK) ...
//
// Rules of the modal loop:
// - A template without style::kVisible runs its loop hidden (ShowWindow
//   shows it later); with it, the dialog shows centred over its parent.
// - EndDialog inside OnInitDialog makes DoModal return that result without
//   running a loop and without showing the dialog.
// - EndDialog of a dialog under other open modal dialogs (or boxes) first
//   gives each of those its Cancel, innermost first (OnCancel, which may
//   refuse by not ending); only when all have ended does this one end. If
//   one refuses, nothing further ends.
// - A template or resource library that is missing makes DoModal return -1
//   at once.
//
// OK (1) runs OnOK, Cancel (2), Escape and the close box run OnCancel
// (through OnClose for the close box); their base versions end the dialog
// with IDOK and IDCANCEL. Enter presses the default button (style::kDefault)
// unless an edit's Enter hook takes it.
//
// Create opens the dialog without a loop (modeless); DestroyWindow (or
// EndDialog) closes it.
#pragma once

#include <cstdint>

#include "gui/ui/window.h"

namespace yk::ui {

class Dialog : public Window {
 public:
  explicit Dialog(uint32_t template_id, Window* parent = nullptr);
  ~Dialog() override;

  // Runs the dialog modally; the result of EndDialog, or -1 when the
  // template cannot be found or the dialog is already open.
  int DoModal();
  // Ends the modal loop (see above) with `result`, or closes a modeless
  // dialog. Harmless when the dialog is not open.
  void EndDialog(int result);
  // True while DoModal runs this dialog (its loop, or its OnInitDialog).
  bool IsModal() const;

  // Modeless: opens the dialog and returns; false when it cannot.
  bool Create();
  void DestroyWindow();

 protected:
  void OnOK() override;      // EndDialog(IDOK)
  void OnCancel() override;  // EndDialog(IDCANCEL)
};

}  // namespace yk::ui
