// Windows of the layer: what dialogs, property sheets and property pages
// share. A Window is built from a dialog template (include/yk/ykresources.h)
// of the Application's resource library, or (a property sheet) from a
// caption and its pages; code addresses its controls, commands and timers
// by id, and other programs may reach it through a lib/os window.
//
// Threads: every method of a Window and of its controls must be called on
// the GUI thread (the thread that made the Application). Other threads
// reach a window with yk::os::PostMessage or a bounded yk::os::SendMessage
// to its handle(); the handler then runs on the GUI thread.
//
// Lifetime: a Window object is created by code (usually on the stack) and
// outlives its on-screen window. Its widgets exist from the moment it opens
// (DoModal, Create, or a page's first activation) until it closes; while it
// is not open, Item() returns null and control operations are unavailable.
//
// Handlers: the On... virtual methods are called on the GUI thread by the
// layer, like a framework's message map. A subclass overrides those it
// needs and, for OnCommand and OnNotify, passes what it does not handle to
// the base class, which runs the standard behaviour (1 = OK, 2 = Cancel,
// 9 = Help).
//
// Messages: a window that registers a handler with OnMessage (or calls
// WantMessages) owns a lib/os window while it is open: top-level and titled
// with its caption for dialogs and sheets (so FindWindow finds it), a
// child window for pages. Messages to it run the handler on the GUI thread,
// also while a nested modal dialog or box is open; an unhandled WM_CLOSE
// runs OnClose. The handle is 0 while the window is not open.
//
// Timers are toolkit timers by id (lib/os SetTimer is not used): SetTimer
// starts or restarts timer `id` of this window, each tick calls
// OnTimer(id). They stop when the window closes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/os/window.h"

namespace yk::ui {

class Control;
class ResourceLibrary;
class Window;

namespace detail {
struct WindowImpl;
struct SheetOps;
WindowImpl* ImplOf(const Window& window);
}

// Standard command ids and results.
inline constexpr uint32_t IDOK = 1;
inline constexpr uint32_t IDCANCEL = 2;
inline constexpr uint32_t IDABORT = 3;
inline constexpr uint32_t IDRETRY = 4;
inline constexpr uint32_t IDIGNORE = 5;
inline constexpr uint32_t IDYES = 6;
inline constexpr uint32_t IDNO = 7;
inline constexpr uint32_t IDHELP = 9;
// The property sheet's Apply button.
inline constexpr uint32_t ID_APPLY_NOW = 12321;

// What happened to a control, for OnCommand (the command message's codes).
enum class Notification {
  Command,          // a menu item or an accelerator (id is its command id)
  Clicked,          // a button, check box or radio button was pressed
  DoubleClicked,    // a list box item or a button
  Changed,          // the text of an edit or combo box changed (by the user or by code)
  SelectionChanged, // the selection of a combo box or list box changed by the user
  SetFocus,
  KillFocus,
  DropDown,         // a combo box's list opens
};

// What happened to a tree, list view, tab control or spin button, for
// OnNotify (the notify message's codes), with its details.
enum class NotifyCode {
  TreeSelectionChanged,  // item: the new selection (0 none), old_item: the previous
  TreeItemExpanding,     // item, expand: true to open; OnNotify true refuses
  TreeDoubleClick,       // item under the pointer (0 none)
  TreeRightClick,        // item under the pointer; x, y screen position
  TreeCheckChanged,      // item whose check box changed
  ListItemChanged,       // index: the newly selected row, old_index: the previous (-1 none)
  ListDoubleClick,       // index under the pointer (-1 none)
  ListRightClick,        // index; x, y screen position
  ListHotItem,           // LineList: index of the line now under the pointer (-1 none)
  TabSelectionChanging,  // index: the tab being left; OnNotify true refuses
  TabSelectionChanged,   // index: the new tab
  SpinDelta,             // index: the new position, old_index: the previous
};

struct NotifyInfo {
  NotifyCode code;
  uint64_t item = 0;
  uint64_t old_item = 0;
  int index = -1;
  int old_index = -1;
  bool expand = false;
  int x = 0, y = 0;
};

struct Placement {
  // Pixels: the window's position (a FrameWindow's: its client area's) and its client size.
  int x = 0, y = 0, width = 0, height = 0;
  bool minimized = false;
};

// A message handler: wParam and lParam in, the result a sender receives.
using MessageHandler = std::function<int32_t(uint32_t wParam, int32_t lParam)>;

class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  // --- Identity and state --------------------------------------------------
  // The template id (0 for a property sheet) and the parent given.
  uint32_t template_id() const;
  Window* parent() const;
  // True from opening until closing.
  bool IsOpen() const;
  // The Window open in this process whose lib/os handle is `handle`, or null.
  static Window* FromHandle(os::WindowHandle handle);

  // --- Controls ------------------------------------------------------------
  // The control with `id`, or null (none, or not open). With a type
  // (Item<Edit>(1008)) also null when the control is of another kind.
  Control* Item(uint32_t id) const;
  template <class T>
  T* Item(uint32_t id) const {
    return dynamic_cast<T*>(Item(id));
  }
  // Every control, in template (tab) order.
  std::vector<Control*> Controls() const;

  // Convenience over Item(id): enable, show, text, focus. Unknown ids are ignored.
  void EnableItem(uint32_t id, bool enable = true);
  void ShowItem(uint32_t id, bool show = true);
  void SetItemText(uint32_t id, std::string_view text);
  std::string GetItemText(uint32_t id) const;
  void SetFocusItem(uint32_t id);
  // The id of the control that has the focus, 0 when none of this window's.
  uint32_t FocusedItem() const;

  // --- The window ----------------------------------------------------------
  void SetWindowText(std::string_view caption);  // also the lib/os window's title
  std::string GetWindowText() const;
  void ShowWindow(bool show = true);  // shows a hidden window, or hides it
  bool IsWindowVisible() const;
  void Activate();                    // restores a minimised window, raises it and gives it the focus
  // Paints the window and its controls now, as they stand, before the
  // handler that calls it goes on (a long step on the GUI thread shows what
  // was set before it). A window shown but not yet exposed by the display
  // is waited for, at most kExposeWaitMs; meanwhile no input and no lib/os
  // message is handled (timers may fire). Nothing for a hidden window.
  void UpdateWindow();
  static constexpr int kExposeWaitMs = 1000;
  Placement GetPlacement() const;
  // Moves the window; a width and height above 0 also size it (a dialog's
  // fixed size included).
  void SetPlacement(const Placement& placement);
  // Pixels of `units` horizontal / vertical dialog units in the dialog font.
  int DialogUnitsToPixelsX(int units) const;
  int DialogUnitsToPixelsY(int units) const;

  // --- Commands, timers, accelerators, messages ----------------------------
  // Runs `handler` instead of OnCommand for (id, code).
  void Bind(uint32_t id, Notification code, std::function<void()> handler);
  // Runs `handler` instead of OnNotify for (id, code); its result as OnNotify's.
  void BindNotify(uint32_t id, NotifyCode code, std::function<bool(const NotifyInfo&)> handler);
  // Starts or restarts timer `id` with `interval_ms` (> 0); false otherwise.
  bool SetTimer(uint32_t id, uint32_t interval_ms);
  // Stops timer `id`; false when it was not running.
  bool KillTimer(uint32_t id);
  bool HasTimer(uint32_t id) const;
  // The interval of running timer `id` in milliseconds; 0 when it is not running.
  uint32_t TimerInterval(uint32_t id) const;
  // The keys of accelerator table `table_id` of the resource library send
  // their commands (OnCommand with Notification::Command) while this
  // window or one of its controls has the focus. False when the library
  // has no such table.
  bool LoadAccelerators(uint32_t table_id);
  // Calls OnCommand(id, Notification::Command) as if a menu item was chosen.
  void SendCommand(uint32_t id);
  // Runs `call` on the GUI thread from the event loop, after what is
  // running now returns (also inside nested modal loops); dropped when the
  // window closes first. GUI thread only.
  void PostCall(std::function<void()> call);

  // `handler` answers lib/os message `message` while the window is open;
  // registering makes the window own a lib/os window (see above). May be
  // called before the window opens. One handler per message; a later one
  // replaces it.
  void OnMessage(uint32_t message, MessageHandler handler);
  // Owns a lib/os window while open even without handlers (for FindWindow),
  // of class `class_name` (empty: "YkDialog").
  void WantMessages(std::string_view class_name = {});
  // The lib/os window's handle; 0 when there is none.
  os::WindowHandle handle() const;

 protected:
  Window(uint32_t template_id, Window* parent);

  // --- Handlers ------------------------------------------------------------
  // After the controls exist and before the window shows. Return false when
  // the handler set the focus itself; true lets the layer focus the first
  // control that takes it.
  virtual bool OnInitDialog() { return true; }
  // A command: button clicks, edit and list changes, menus, accelerators.
  // The base runs OK (1), Cancel (2) and Help (9) clicks; return true when handled.
  virtual bool OnCommand(uint32_t id, Notification code);
  // A tree, list view, tab or spin notification; the result where the code
  // says a true refuses. The base does nothing and returns false.
  virtual bool OnNotify(uint32_t id, const NotifyInfo& info);
  virtual void OnTimer(uint32_t id) { (void)id; }
  // F1, the Help button (9), or the title bar's help.
  virtual void OnHelp() {}
  // The window's close box, Alt+F4 or WM_CLOSE. The base runs OnCancel.
  virtual void OnClose();
  virtual void OnOK() {}
  virtual void OnCancel() {}
  // Just before the widgets go (the window closes); controls still exist.
  virtual void OnDestroy() {}

 private:
  friend struct detail::WindowImpl;
  friend detail::WindowImpl* detail::ImplOf(const Window& window);
  friend struct detail::SheetOps;
  friend class Dialog;
  friend class PropertySheet;
  friend class PropertyPage;
  std::unique_ptr<detail::WindowImpl> impl_;
};

}  // namespace yk::ui
