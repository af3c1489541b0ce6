// A program's main window: a frame with a menu bar, accelerators, a
// toolbar, a status bar and a view, all from the resources of one frame
// resource id (include/yk/ykresources.h): the menu, the accelerator table
// and the frame bars (toolbar strip and buttons, status panes) of that id.
//
//   class CMainFrame : public yk::ui::FrameWindow {
//    public:
//     CMainFrame() : FrameWindow(132) {}
//    protected:
//     bool OnCommand(uint32_t id, yk::ui::Notification code) override { ... }
//     void OnUpdateCommand(yk::ui::CommandUi& ui) override {
//       if (ui.id() == 1037) ui.Enable(selection_ >= 0);
//       else if (ui.id() == 59142) ui.SetText(RecordText());
//       else FrameWindow::OnUpdateCommand(ui);
//     }
//     void OnMove(int x, int y) override { ... }
//     void OnSize(yk::ui::SizeKind kind, int width, int height) override { ... }
//   };
//   frame.Create("Service Trace", {40, 40, 600, 350});
//   yk::ui::LineList* list = frame.CreateLineList(1040);
//   frame.Show(yk::ui::ShowState::Maximized);
//
// Commands: a menu item, a toolbar button and an accelerator send
// OnCommand(id, Notification::Command). The base runs the frame's own:
// 59392 and 59393 show or hide the toolbar and the status bar, 57665 (exit)
// closes the frame as its close box does. An accelerator whose command is
// a greyed menu item sends nothing.
//
// Update handlers: OnUpdateCommand is asked for every command of the menu
// and the toolbar, and for every status pane, before a menu opens, after
// each command and a few times a second (the frame's idle update); what it
// says (enabled, checked, a pane's text) shows on the menu item and the
// toolbar button alike. A handler that says nothing leaves the command
// enabled and unchecked, and a pane's text as it was. The base checks
// 59392 and 59393 while their bar shows.
//
// Prompts: the first half of a command's string ("prompt\ntool tip")
// shows in the message pane (pane 0) while the pointer is on its menu item
// or toolbar button; otherwise the message pane shows the idle message
// the program set (SetIdleMessage), empty unless set.
//
// Placement: the frame's position and size are its client area's (the
// window without the system's frame) in pixels. OnMove and OnSize report
// every change of position, size or state once the frame shows, so a
// program can remember them.
//
// Closing: the close box, Alt+F4, WM_CLOSE and command 57665 run OnClose,
// whose base closes the frame and ends the Application's main loop with 0.
//
// GUI thread only, like every Window.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "gui/ui/controls.h"
#include "gui/ui/menu.h"
#include "gui/ui/window.h"

namespace yk::ui {

// The frame's standard commands and bars.
inline constexpr uint32_t ID_APP_EXIT = 57665;
inline constexpr uint32_t ID_VIEW_TOOLBAR = 59392;
inline constexpr uint32_t ID_VIEW_STATUS_BAR = 59393;
// The message pane of the status bar.
inline constexpr uint32_t kMessagePane = 0;

enum class ShowState { Normal, Maximized, Minimized };
// Why OnSize came: the frame was restored (or resized), minimised or maximised.
enum class SizeKind { Restored, Minimized, Maximized };

// What an update handler says about one command or pane.
class CommandUi {
 public:
  explicit CommandUi(uint32_t id) : id_(id) {}
  uint32_t id() const { return id_; }
  void Enable(bool on = true) { enabled_ = on; }
  void SetCheck(bool on = true) { checked_ = on; }
  // A status pane's text.
  void SetText(std::string_view text) {
    text_ = std::string(text);
    has_text_ = true;
  }

  bool enabled() const { return enabled_; }
  bool checked() const { return checked_; }
  bool has_text() const { return has_text_; }
  const std::string& text() const { return text_; }

 private:
  uint32_t id_;
  bool enabled_ = true;
  bool checked_ = false;
  bool has_text_ = false;
  std::string text_;
};

class FrameWindow : public Window {
 public:
  explicit FrameWindow(uint32_t resource_id);
  ~FrameWindow() override;

  // Makes the frame, hidden: the menu bar (the menu `resource_id`), its
  // accelerators, the toolbar and status bar (the frame bars
  // `resource_id`, none when missing), titled `title`, its client area at
  // `placement` (a width or height of 0 leaves the toolkit's size). False
  // when the resources have no menu of that id, or it is already open.
  bool Create(std::string_view title, const Placement& placement);
  // Shows the frame normal, maximised or minimised.
  void Show(ShowState state);
  ShowState GetShowState() const;
  // Closes the frame (no OnClose); harmless when it is not open.
  void DestroyWindow();

  // The view: a LineList `id` filling the client area (Item(id) finds it).
  // Null when the frame is not open or already has a view.
  LineList* CreateLineList(uint32_t id);

  // The bars (ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR).
  void ShowControlBar(uint32_t bar, bool show);
  bool IsControlBarVisible(uint32_t bar) const;
  // The screen point just below the toolbar's left end (where a menu of
  // the toolbar opens); the frame's client origin when the toolbar hides.
  PopupMenu::Point BelowToolbar() const;

  // A status pane's text (kMessagePane: the message pane). A pane is as
  // wide as its placeholder string and never narrower; a stretching one
  // gives way down to a few characters when the bar is short. A text that
  // does not fit shows cut in the middle with "..." (whole in its tool tip). The
  // frame is never narrower than its panes.
  void SetPaneText(uint32_t pane, std::string_view text);
  // Before Create: pane `pane` stretches.
  void SetPaneStretch(uint32_t pane);
  // What the message pane shows when no prompt does.
  void SetIdleMessage(std::string_view text);
  std::string GetPaneText(uint32_t pane) const;

  // Runs the update handlers now (the frame's idle update does it too).
  void UpdateCommands();

  // Items added to the menu while the program runs. `popup` is a path of
  // positions from the menu bar: {3} its fourth popup, {3, 0} the submenu
  // at the first position of that popup. Texts mark mnemonics with "&"
  // ("&&" for an "&" itself). False when `popup` names no popup.
  bool AppendMenuItem(std::initializer_list<int> popup, uint32_t id, std::string_view text);
  // A submenu of `items` (id and text each); `default_id` (0 none) shows bold.
  bool AppendSubmenu(std::initializer_list<int> popup, std::string_view text,
                     const std::vector<std::pair<uint32_t, std::string>>& items, uint32_t default_id = 0);
  // Removes the item of command `id`, or (`whole_submenu`) the submenu that
  // holds it. False when no item has it.
  bool RemoveMenuItem(uint32_t id, bool whole_submenu = false);
  // The texts of the items of `popup` in order, without mnemonic marks;
  // separators are empty texts.
  std::vector<std::string> MenuItemTexts(std::initializer_list<int> popup) const;

 protected:
  bool OnCommand(uint32_t id, Notification code) override;
  virtual void OnUpdateCommand(CommandUi& ui);
  // The client area moved to (x, y), or changed size or state.
  virtual void OnMove(int x, int y) { (void)x, (void)y; }
  virtual void OnSize(SizeKind kind, int width, int height) { (void)kind, (void)width, (void)height; }
  void OnClose() override;

  // The layer's own (gui/ui/frame_impl.h).
 public:
  struct Impl;

 private:
  std::unique_ptr<Impl> frame_;
  friend struct Impl;
  friend class FrameAccess;
};

}  // namespace yk::ui
