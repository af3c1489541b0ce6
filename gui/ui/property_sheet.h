// Property sheets: a titled window with a tab per page and the buttons OK
// (1), Cancel (2), Apply (12321) and Help (9), which Item(id) reaches as
// Button controls once the sheet is open.
//
// A PropertyPage is a Dialog-like window of its own template (no caption:
// the tab shows the page's title, from the template's caption or
// SetTitle, with an optional tab icon). Its controls exist from its first
// activation (OnInitDialog then) until the sheet closes; before that,
// Item(id) is null.
//
// Page changes: leaving the active page calls its OnKillActive, which may
// refuse (false: the page stays); then the new page's OnSetActive, which
// may refuse too (false: the page left becomes active again, with its
// OnSetActive). When the sheet opens, a start page that refuses is passed
// over for the next one in order.
//
// OK: the active page's OnKillActive (refusal stops); then OnApply of every
// page that was activated, in order (a false stops, with that page made
// active); then each such page's OnOK and the sheet ends with IDOK. Apply
// does the same without ending and is enabled only while a page is
// modified (SetModified). Cancel, Escape and the close box: the sheet's
// OnCancel, whose base calls each activated page's OnCancel and ends with
// IDCANCEL.
//
// The sheet's own OnInitDialog runs after the first page's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/ui/dialog.h"

namespace yk::ui {

class PropertySheet;

class PropertyPage : public Window {
 public:
  explicit PropertyPage(uint32_t template_id);
  ~PropertyPage() override;

  // The tab's text (default: the template's caption) and icon (0: none);
  // on an open sheet either shows at once.
  void SetTitle(std::string_view title);
  void SetTabIcon(uint32_t icon_id);
  // Marks the page changed (enables Apply) or not.
  void SetModified(bool modified = true);
  bool IsModified() const;
  // The sheet the page is in, null before AddPage.
  PropertySheet* GetSheet() const;
  // True once the page has been activated (its controls exist).
  bool IsCreated() const;

 protected:
  // Return false to refuse becoming active.
  virtual bool OnSetActive() { return true; }
  // Return false to refuse being left (the page stays active).
  virtual bool OnKillActive() { return true; }
  // OK or Apply; false keeps the sheet open on this page.
  virtual bool OnApply() { return true; }
  void OnOK() override {}
  void OnCancel() override {}
  bool OnCommand(uint32_t id, Notification code) override;

 private:
  // The tab's text and icon as set now, on an open sheet.
  void RefreshTab();

  friend class PropertySheet;
  friend struct detail::WindowImpl;
  friend struct detail::SheetOps;
};

class PropertySheet : public Window {
 public:
  // Caption text, or a string id of the resource library.
  explicit PropertySheet(std::string_view caption, Window* parent = nullptr);
  explicit PropertySheet(uint32_t caption_id, Window* parent = nullptr);
  ~PropertySheet() override;

  // Pages are not owned and must outlive the sheet's run. Add before DoModal.
  void AddPage(PropertyPage* page);
  int GetPageCount() const;
  PropertyPage* GetPage(int index) const;
  // Before DoModal: the page shown first.
  void SetStartPage(int index);
  int GetActiveIndex() const;
  PropertyPage* GetActivePage() const;
  // Activates a page as a tab click does (OnKillActive / OnSetActive may refuse).
  bool SetActivePage(int index);
  bool SetActivePage(PropertyPage* page);

  // Hides the Apply or Help button (before DoModal).
  void ShowApplyButton(bool show);
  void ShowHelpButton(bool show);
  // Starts hidden (the kVisible bit of a dialog template); ShowWindow shows it.
  void SetInitiallyHidden(bool hidden);

  // Runs the sheet modally: IDOK or IDCANCEL (or EndDialog's value).
  int DoModal();
  // As Dialog::EndDialog.
  void EndDialog(int result);
  // Presses OK, Cancel, Apply or Help as the user would.
  void PressButton(uint32_t id);

 protected:
  void OnOK() override;       // the OK run above
  void OnCancel() override;   // pages' OnCancel, EndDialog(IDCANCEL)
  bool OnCommand(uint32_t id, Notification code) override;

 private:
  friend class PropertyPage;
  friend struct detail::WindowImpl;
};

}  // namespace yk::ui
