// The command page (template 117): commands of the command-script language
// typed against the active connection's queue manager and run in-process,
// one per Enter, through RunScriptCommand on the GUI thread's connection.
//
// Each command's message becomes a line of the results list (632); a
// DISPLAY's report replaces the page's controls by the report view (731 to
// 733) until Back. Enter on an empty entry, or on a comment only, beeps; a text ending in "+"
// goes on on a new line and runs as one command (line ends become blanks).
// A command that ran is kept in a history of the last 32, which Previous
// (885) and Next (886) walk as a ring by position. Command files run
// through the ykscript utility (639) and its log opens in the text editor
// (888).
//
// Passwords: once a command ran, the entry and the history show the value
// of each PASSWORD as twelve "*" (as the utility's log does), so no control
// keeps the password. Enter on a command whose password is still that mask
// beeps, runs nothing and selects the mask, so that a recalled command never
// sets the asterisks as a password.
//
// A command that fails because the queue manager was stopped and started
// again by another program leaves a new connection for the next Enter.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/ui/property_sheet.h"
#include "yk/ykqi.h"

namespace yk::panel {

class PanelMain;

class CPagYKSC : public ui::PropertyPage {
 public:
  static constexpr uint32_t kTemplate = 117;
  // The longest history kept.
  static constexpr size_t kHistoryLimit = 32;

  explicit CPagYKSC(PanelMain& main);
  ~CPagYKSC() override;

  // The sheet hides: back to the entry, the history, entry and results
  // emptied.
  void ResetPage();
  // The main dialog switched its image lists.
  void SetNewIconSize();

  // The history, oldest first (masked as shown).
  const std::vector<std::string>& History() const { return History_; }

 protected:
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnHelp() override;
  void OnDestroy() override;

 private:
  void SetupPage();
  // Enter in the entry; true when the key is taken.
  bool OnEnter();
  void RunCommand(const std::string& typed);
  void DisplayResult(const std::string& text, bool success, uint32_t number);
  void OnEditUp();
  void OnEditDown();
  void ShowHistoryEntry();
  void OnYkscfile();
  void OnViewlog();
  void OnButtonBack();
  void TogglePageControls(bool report);

  PanelMain& main_;
  std::string QueueManagerName;
  std::string ProgramDirectory;
  std::string ScriptDirectory;
  std::vector<std::string> History_;
  size_t HistoryCount = 0;
  // The history entry shown in the entry; -1 none.
  int HistoryPosition = -1;
  YKHCONN Connection = 0;
  bool ReportShown = false;
  bool ModelChanged = false;
};

}  // namespace yk::panel
