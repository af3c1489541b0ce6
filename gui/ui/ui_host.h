// The graphical programs' yk::config::UiHost: how the configuration library
// shows its boxes and dialogs in a program with a GUI, and a
// yk::config::ProgressBar over a progress control.
//
// Install one after the Application and its resources exist:
//   yk::ui::GuiUiHost host;
//   yk::config::InstallUiHost(&host);
//
// Boxes are owned by the open window whose lib/os handle is the owner the
// library passes (unowned when no such window is open). AskYesNo shows a
// question icon with No as the default. PromptForName runs CDlgNamePrompt
// (template 200), ChoosePhoneBookEntry CDlgPhoneBook (template 103).
//
// Called on any thread but the GUI thread, the host answers as a program
// without a host would: no box, AskYesNo No, the dialogs Cancel. (The
// configuration library is called from workers too; they may not touch
// widgets.)
#pragma once

#include <string>
#include <vector>

#include "yk/ykcfg_provisioning.h"

namespace yk::ui {

class ProgressBar;

class GuiUiHost : public yk::config::UiHost {
 public:
  void ShowMessageBox(uint32_t owner_window, const std::string& caption, const std::string& text) override;
  bool AskYesNo(uint32_t owner_window, const std::string& caption, const std::string& text) override;
  bool PromptForName(std::string* name, const std::string& prompt, const std::string& information) override;
  bool ChoosePhoneBookEntry(const std::vector<std::string>& entries, std::string* chosen) override;
};

// Steps a progress control (GUI thread). The control must outlive the adapter's use.
class ProgressBarAdapter : public yk::config::ProgressBar {
 public:
  explicit ProgressBarAdapter(yk::ui::ProgressBar* control) : control_(control) {}
  void Step() override;

 private:
  yk::ui::ProgressBar* control_;
};

}  // namespace yk::ui
