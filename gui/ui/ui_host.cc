/*
 * Answers the configuration library's questions with the layer's own boxes and modal dialogs. Each
 * call checks the thread first, then runs its dialog to the end and turns the result into a bool;
 * output strings are written only after OK.
 */
#include "gui/ui/ui_host.h"

#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/name_edit.h"
#include "gui/ui/shell.h"

namespace yk::ui {

namespace {

// Widgets belong to the GUI thread; a call from anywhere else is answered
// as a program without a host would answer it.
bool OnGuiThread() { return Application::IsGuiThread(); }

}  // namespace

void GuiUiHost::ShowMessageBox(uint32_t owner_window, const std::string& caption, const std::string& text) {
  if (!OnGuiThread()) return;
  MessageBox(Window::FromHandle(owner_window), text, caption, BoxButtons::Ok, BoxIcon::Warning);
}

bool GuiUiHost::AskYesNo(uint32_t owner_window, const std::string& caption, const std::string& text) {
  if (!OnGuiThread()) return false;
  // Button index 1 is No, and any answer other than IDYES counts as No.
  return MessageBox(Window::FromHandle(owner_window), text, caption, BoxButtons::YesNo, BoxIcon::Question, 1) == IDYES;
}

bool GuiUiHost::PromptForName(std::string* name, const std::string& prompt, const std::string& information) {
  if (!OnGuiThread() || name == nullptr) return false;
  CDlgNamePrompt dialog;
  dialog.Name = *name;
  dialog.Prompt = prompt;
  dialog.Information = information;
  if (dialog.DoModal() != IDOK) return false;
  *name = dialog.Name;
  return true;
}

bool GuiUiHost::ChoosePhoneBookEntry(const std::vector<std::string>& entries, std::string* chosen) {
  if (!OnGuiThread() || chosen == nullptr) return false;
  CDlgPhoneBook dialog;
  dialog.SetEntries(entries);
  // OK without a chosen entry counts as Cancel, so a caller that gets true has a non-empty name.
  if (dialog.DoModal() != IDOK || dialog.EntryName.empty()) return false;
  *chosen = dialog.EntryName;
  return true;
}

void ProgressBarAdapter::Step() {
  if (control_ != nullptr && OnGuiThread()) control_->StepIt();
}

}  // namespace yk::ui
