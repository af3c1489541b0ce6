// The trace viewer's dialogs on the gui/ui layer, from the program's
// built-in templates (frame_resources.h):
//
// - CFindLineDlg (142): modeless, made hidden with the view and only
//   shown or hidden after that; "&Find Next" asks the view to search with
//   the dialog's text, case and direction; the icon button's menu puts a
//   field code ("\l:", "\h:", "\p:", "\P:", "\T:") into the text.
// - CTracePointsDlg (138): the mask of an open trace handle or a saved
//   selection, one check box per named point; "Save" saves the selection
//   (open handles only) and stays open.
// - CDirectTraceDlg (136): whether an open or saved direct trace is shown.
// - RunPropertiesSheet: the sheet CPropSheet, "<FileDescription>
//   Properties", with CLogPage (143) and CEditPage (106); their changes
//   reach the running view through ViewCalls, or, when the sheet is opened
//   at start-up ("/s"), change the settings only.
//
// An open trace may close while its dialog is open (the mailbox is still
// read): the dialog then changes nothing, and never another trace that got
// the same handle since.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/tracer/core/collector.h"
#include "gui/tracer/core/saved_selections.h"
#include "gui/tracer/core/settings.h"
#include "gui/ui/dialog.h"
#include "gui/ui/property_sheet.h"

namespace yk::tracer {

// The box of a search in an empty list.
inline constexpr std::string_view kNoDataText = "No data to scan ...!";

class CFindLineDlg : public ui::Dialog {
 public:
  // `find_next` runs the search (the view reads text(), match_case() and
  // down()).
  explicit CFindLineDlg(std::function<void()> find_next);

  // The controls' state (also while hidden); empty / off / down before
  // the dialog is made.
  std::string text() const;
  bool match_case() const;
  bool down() const;
  void SetDown(bool down);
  // Shows the dialog and puts the focus in its text.
  void ShowAndFocus();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnOK() override;
  // Cancel and the close box hide it; it lives as long as the view.
  void OnCancel() override;

 private:
  std::function<void()> find_next_;
};

class CTracePointsDlg : public ui::Dialog {
 public:
  // The open trace handle `handle`.
  CTracePointsDlg(Collector& collector, SavedStore& saved, uint32_t handle);
  // The saved selection in slot `slot`.
  CTracePointsDlg(SavedStore& saved, uint32_t slot);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnOK() override;

 private:
  // The entry worked on, null when it is gone (an open trace closed).
  TraceEntry* Entry();
  uint32_t CheckedMask() const;

  Collector* collector_ = nullptr;
  SavedStore& saved_;
  uint32_t number_;  // the handle, or the saved slot
  std::string name_;
  uint32_t owner_pid_ = 0;
};

class CDirectTraceDlg : public ui::Dialog {
 public:
  // The open direct trace `id`.
  CDirectTraceDlg(Collector& collector, SavedStore& saved, uint32_t id);
  // The saved direct entry in slot `slot`.
  CDirectTraceDlg(SavedStore& saved, uint32_t slot);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnOK() override;

 private:
  DirectEntry* Entry();

  Collector* collector_ = nullptr;
  SavedStore& saved_;
  uint32_t number_;
  std::string name_;
  uint32_t owner_tid_ = 0;
};

// What the property pages change in the running view.
class ViewCalls {
 public:
  virtual ~ViewCalls() = default;
  // "FileType" became 1 (continuous) or 4 (flip-flop).
  virtual void FlipToContinuous() = 0;
  virtual void ContinuousToFlip() = 0;
  // "FontHeight" or "FontWidth" changed.
  virtual void ChangeFont() = 0;
  // The Edit page's "Show Focus Rectangle" when the sheet closes; the list
  // stores "FocusRectangle".
  virtual void SetFocusRectangle(bool on) = 0;
};

// The properties sheet, modal. `view` null: opened at start-up ("/s"), the
// pages change `settings` and the registry only. IDOK or IDCANCEL.
int RunPropertiesSheet(TracerSettings& settings, ViewCalls* view);

// "%sZYKTRCUW.HLP" of "BaseDir".
std::string HelpFilePath();

}  // namespace yk::tracer
