// Controls of a window, by kind. A window makes one object per control of
// its template when it opens and deletes them when it closes; code gets them
// with Window::Item(id) or Window::Item<Kind>(id) and never owns them.
//
// Only the GUI thread may use a control. Changes made by code (SetText,
// SetCurSel, ...) send the Changed notification where a user's change does
// for edits (as the edit control's change message does) but not the
// SelectionChanged of lists and combo boxes (which only the user's choice
// sends), matching the behaviour the program code is written against.
//
// Indexes are 0-based; -1 means none (the list controls' "no selection"
// and "error" value). Item data are 64-bit values that the control keeps
// for the caller and never reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "yk/ykresources.h"

namespace yk::ui {

class ImageList;
class Window;

namespace detail {
struct ControlImpl;
}

using resources::ControlKind;

class Control {
 public:
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control();

  uint32_t id() const;
  ControlKind kind() const;
  Window* owner() const;

  void SetText(std::string_view text);
  std::string GetText() const;
  void Enable(bool enable = true);
  bool IsEnabled() const;
  void Show(bool show = true);
  bool IsVisible() const;  // shown by its own state (the window may still be hidden)
  void SetFocus();
  bool HasFocus() const;
  // Width in pixels of `text` in the control's font.
  int TextWidth(std::string_view text) const;
  // The control's rectangle on the screen in pixels (all 0 while it has no
  // widget).
  struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  ScreenRect GetScreenRect() const;

  detail::ControlImpl* impl() const { return impl_; }

 protected:
  explicit Control(detail::ControlImpl* impl) : impl_(impl) {}
  detail::ControlImpl* impl_;
  friend struct detail::ControlImpl;
};

class Static : public Control {
 public:
  // Shows icon `icon_id` of the resource library (32 px); false when missing.
  bool SetIcon(uint32_t icon_id);

 private:
  using Control::Control;
  friend struct detail::ControlImpl;
};

class GroupBox : public Control {
 private:
  using Control::Control;
  friend struct detail::ControlImpl;
};

class Edit : public Control {
 public:
  // Longest text that typing, pasting and SetText leave, counted in bytes
  // of its UTF-8 form (the fixed-width fields texts are stored in hold
  // bytes, so a text of non-ASCII characters must fit them whole): a
  // character that does not fit whole is left out. 0 no limit.
  void SetLimitText(int characters);
  int GetLimitText() const;
  void SetReadOnly(bool read_only = true);
  bool IsReadOnly() const;
  // Selection in characters; end -1 is the end of the text.
  void SetSel(int start, int end, bool no_scroll = false);
  void GetSel(int* start, int* end) const;
  void ReplaceSel(std::string_view text);
  int LineCount() const;
  // Multi-line edits: the line (0-based, a line of the text however it is
  // wrapped) at the top of the view, and scrolling the view so that `line`
  // is at its top as far as the text allows. A one-line edit: 0, no effect.
  int GetFirstVisibleLine() const;
  void SetFirstVisibleLine(int line);
  // The character position nearest to screen point (x, y) in the text; -1
  // when the point is not over the control.
  int CharFromScreenPoint(int x, int y) const;
  // Enter in this edit calls `hook` first; a true result takes the key
  // (no default button). Empty: Enter as usual.
  void SetEnterHook(std::function<bool()> hook);
  // Every character that the user puts into the text (typed, pasted,
  // dropped) is passed to `filter` (its Unicode code point); refused ones
  // are dropped, with one beep per typed key or per paste or drop that lost
  // any. Text set by code (SetText, ReplaceSel) is not filtered. Empty: no
  // filter.
  void SetCharFilter(std::function<bool(uint32_t code)> filter);

 private:
  using Control::Control;
  friend struct detail::ControlImpl;
};

class Button : public Control {
 public:
  // Presses the button as a click would (the Clicked notification), when enabled.
  void Click();
  // Shows icon `icon_id` (16 px) on the button; false when missing.
  bool SetIcon(uint32_t icon_id);
  // Makes this the default button (Enter) of its window.
  void SetDefault(bool is_default = true);
  // Draws the button's text followed by icon `icon` (16 px) instead of the
  // usual look: pressed, text and icon move 2 px right and down; disabled,
  // the text in white with `disabled_shadow` 1 px right and down, then the
  // text in grey with `disabled_icon` in place. All 0: the usual look again.
  // False when an icon is missing (nothing changes).
  bool SetTrailingIcons(uint32_t icon, uint32_t disabled_icon, uint32_t disabled_shadow);
  // The trailing icon drawn now (by the enabled state), 0 without any.
  uint32_t TrailingIcon() const;
  // Check boxes and radio buttons: 0 unchecked, 1 checked (no notification).
  // Push buttons are never checked.
  void SetCheck(int state);
  int GetCheck() const;

 protected:
  using Control::Control;
  friend struct detail::ControlImpl;
};

// Check boxes and radio buttons: Button's SetCheck and GetCheck; checking
// a radio button unchecks the others of its group.
class CheckBox : public Button {
 private:
  using Button::Button;
  friend struct detail::ControlImpl;
};

class RadioButton : public Button {
 private:
  using Button::Button;
  friend struct detail::ControlImpl;
};

// Shared by combo and list boxes.
class ListControl : public Control {
 public:
  int AddString(std::string_view text);            // the new index (in text order with style::kSort)
  int InsertString(int index, std::string_view text);  // -1 appends
  int DeleteString(int index);                      // remaining count, -1 for a bad index
  void ResetContent();
  int GetCount() const;
  std::string GetItemText(int index) const;         // empty for a bad index
  int FindStringExact(std::string_view text, int start_after = -1) const;  // case-insensitive; -1 none
  bool SetItemData(int index, uint64_t data);
  uint64_t GetItemData(int index) const;            // 0 for a bad index
  // Single choice: the selected index, -1 none; SetCurSel(-1) clears.
  int GetCurSel() const;
  bool SetCurSel(int index);

 protected:
  using Control::Control;
  friend struct detail::ControlImpl;
};

class ComboBox : public ListControl {
 public:
  // Selects the first item that starts with `text` (case-insensitive); its index or -1.
  int SelectString(std::string_view text);
  void SetLimitText(int characters);
  void ShowDropDown(bool show = true);

 private:
  using ListControl::ListControl;
  friend struct detail::ControlImpl;
};

class ListBox : public ListControl {
 public:
  // Multiple choice (style::kMultipleChoice).
  bool SetSel(int index, bool selected = true);   // index -1: every item
  bool GetSel(int index) const;
  int GetSelCount() const;
  std::vector<int> GetSelItems() const;
  // Widest text in pixels the list scrolls to show.
  void SetHorizontalExtent(int pixels);
  int GetHorizontalExtent() const;
  void SetTopIndex(int index);

 private:
  using ListControl::ListControl;
  friend struct detail::ControlImpl;
};

// Tree items are opaque 64-bit ids given by the control, never 0, valid
// until the item is deleted.
using TreeItem = uint64_t;
inline constexpr TreeItem kTreeRoot = 0;    // as a parent: the top level
inline constexpr TreeItem kTreeLast = ~0ull;  // as `after`: append

class TreeView : public Control {
 public:
  // The list's images (not owned; must outlive the use); null none. The
  // tree draws its icons at the list's size.
  void SetImageList(const ImageList* images);
  const ImageList* GetImageList() const;
  TreeItem InsertItem(std::string_view text, TreeItem parent = kTreeRoot, TreeItem after = kTreeLast,
                      int image = -1, int selected_image = -1, uint64_t data = 0);
  bool DeleteItem(TreeItem item);  // with its children
  void DeleteAllItems();
  TreeItem GetRootItem() const;    // first top-level item, 0 none
  TreeItem GetChildItem(TreeItem item) const;
  TreeItem GetNextSiblingItem(TreeItem item) const;
  TreeItem GetPrevSiblingItem(TreeItem item) const;
  TreeItem GetParentItem(TreeItem item) const;  // 0 at the top level
  bool ItemHasChildren(TreeItem item) const;
  int GetCount() const;
  TreeItem GetSelectedItem() const;
  bool SelectItem(TreeItem item);  // 0 clears; sends TreeSelectionChanged
  bool Expand(TreeItem item, bool expand = true);
  bool IsExpanded(TreeItem item) const;
  bool SetItemText(TreeItem item, std::string_view text);
  std::string GetItemText(TreeItem item) const;
  bool SetItemImage(TreeItem item, int image, int selected_image);
  // The image index last given to `item`, -1 none (or no such item).
  int GetItemImage(TreeItem item) const;
  bool SetItemData(TreeItem item, uint64_t data);
  uint64_t GetItemData(TreeItem item) const;
  bool SetItemBold(TreeItem item, bool bold);
  bool SetCheck(TreeItem item, bool checked);  // style::kCheckBoxes
  bool GetCheck(TreeItem item) const;
  void EnsureVisible(TreeItem item);
  // The item shown at the top of the view, 0 none; scrolling so that
  // `item` is at the top (as far as the tree scrolls), false for no item.
  TreeItem GetFirstVisibleItem() const;
  bool SetFirstVisibleItem(TreeItem item);
  // The item at a screen position, 0 none.
  TreeItem HitTest(int x, int y) const;

 private:
  using Control::Control;
  friend struct detail::ControlImpl;
};

class ListView : public Control {
 public:
  void SetImageList(const ImageList* images);
  int InsertColumn(int column, std::string_view heading, int width_pixels);
  int GetColumnCount() const;
  void SetColumnWidth(int column, int width_pixels);
  int InsertItem(int index, std::string_view text, int image = -1);  // -1 or past the end appends
  bool SetItemText(int index, int column, std::string_view text);
  std::string GetItemText(int index, int column) const;
  bool SetItemImage(int index, int image);
  bool DeleteItem(int index);
  void DeleteAllItems();
  int GetItemCount() const;
  bool SetItemData(int index, uint64_t data);
  uint64_t GetItemData(int index) const;
  // The first selected row after `start` (-1: from the top), -1 none.
  int GetNextSelected(int start = -1) const;
  bool SetSelected(int index, bool selected = true);  // single choice: selects only this one
  int GetSelectedCount() const;
  bool SetCheck(int index, bool checked);  // style::kCheckBoxes
  bool GetCheck(int index) const;
  void EnsureVisible(int index);

 private:
  using Control::Control;
  friend struct detail::ControlImpl;
};

class ProgressBar : public Control {
 public:
  void SetRange(int low, int high);
  void GetRange(int* low, int* high) const;
  void SetPos(int position);  // kept inside the range
  int GetPos() const;
  void SetStep(int step);     // 10 at first
  void StepIt();              // wraps to the low end past the high end
  // Draws the bar now, for code that steps it while it keeps the GUI
  // thread busy (no event loop runs to paint it).
  void RepaintNow();

 private:
  using Control::Control;
  friend struct detail::ControlImpl;
};

class TabControl : public Control {
 public:
  void SetImageList(const ImageList* images);
  int InsertItem(int index, std::string_view text, int image = -1);
  bool DeleteItem(int index);
  void DeleteAllItems();
  int GetItemCount() const;
  int GetCurSel() const;
  bool SetCurSel(int index);  // no notification
  std::string GetItemText(int index) const;

 private:
  using Control::Control;
  friend struct detail::ControlImpl;
};

// While an arrow is held, the steps grow: after `seconds` of holding, a
// step moves by `increment`.
struct SpinAcceleration {
  uint32_t seconds;
  int increment;
};

// A list of many lines of text (ControlKind::LineList, and the view of a
// frame, FrameWindow::CreateLineList). The program keeps the lines: it
// gives the list a source that returns the text of line `index` and tells
// it how many lines there are; the list asks only for the lines it draws,
// so a hundred thousand lines cost no widget and no copy each. One line at
// most is selected; the font is fixed-pitch.
//
// Notifications (OnNotify): ListItemChanged when the user selects a line
// (a click, a right click, the arrow and page keys); ListHotItem when the
// pointer moves onto another line (index, -1 none); ListRightClick (index,
// screen x, y) after a right click selected the line under the pointer.
// Code's own changes (SetCurSel, SetCount, ...) notify nothing.
class LineList : public Control {
 public:
  using LineSource = std::function<std::string_view(size_t index)>;
  // The text of each line; the view it returns is used at once.
  void SetSource(LineSource source);
  // The number of lines the source holds now (lines were added at the end
  // or the list was emptied): the selection and the hot line stay when
  // they are still lines, else become -1.
  void SetCount(size_t count);
  size_t GetCount() const;
  // `count` lines left the top: the selection, the hot line and the view
  // move up with the lines that stay (-1 for those that went).
  void RemoveFromTop(size_t count);
  // Selects line `index` and scrolls it into view; -1 (or no such line)
  // selects none and scrolls nothing.
  void SetCurSel(int64_t index);
  int64_t GetCurSel() const;
  int64_t GetTopIndex() const;
  // Whole lines the list shows at its present height.
  int VisibleLineCount() const;
  // The first line, after `from` going down (before it going up), that
  // holds `text` (ASCII case folded unless `match_case`); wraps around
  // the list's ends once. -1 when none does or the text is empty.
  int64_t FindText(std::string_view text, bool match_case, bool down, int64_t from) const;
  // A fixed-pitch font `pixel_height` pixels high; a line is the font's
  // height and one pixel.
  void SetFixedFont(int pixel_height);
  int GetFontHeight() const;  // the pixel height set
  int LineHeight() const;
  // Widest line in pixels the list scrolls sideways to show.
  void SetHorizontalExtent(int pixels);
  int GetHorizontalExtent() const;
  // A disabled line above the lines in their font (column captions); empty
  // for none.
  void SetHeading(std::string_view text);
  // While on, a one-pixel dark red frame marks the line under the pointer.
  void SetHotFrame(bool on);
  // The line last under the pointer (-1 none, or after SetHotFrame).
  int64_t GetHotLine() const;

 private:
  using Control::Control;
  friend struct detail::ControlImpl;
};

class SpinButton : public Control {
 public:
  void SetRange(int low, int high);
  void GetRange(int* low, int* high) const;
  void SetPos(int position);  // also the buddy's text
  int GetPos() const;
  // The accelerations of a held arrow, in rising order of seconds (held
  // time from the lib/os monotonic clock). Each step's SpinDelta tells the
  // new position in `index` and the old in `old_index`: their difference is
  // the signed increment (unless the range cut it short). A window that
  // moves a number of its own returns true from OnNotify, so the position
  // stays and every step reports its whole increment. Empty: steps of 1.
  void SetAccelerations(std::vector<SpinAcceleration> accelerations);

 private:
  using Control::Control;
  friend struct detail::ControlImpl;
};

}  // namespace yk::ui
