// The trace viewer's frame: its menu, toolbar and status panes, the trace
// list with its caption line, and the collector core it shows; a
// FrameWindow of the gui/ui layer over the frame resource 132.
//
// The frame owns the core (settings, processes, line sink, collector and
// the collector's lib/os window) and is its host: lines and clears arrive
// queued and are taken into the list by a posted call, so nothing is drawn
// inside a mailbox read, and each read pass runs again from the event loop
// (also inside the nested loops of menus and modal dialogs) until the
// mailbox is empty. A one-second timer confirms the ends of traced
// processes.
//
// The list shows the frame's LineStore through the layer's LineList, which
// draws only the lines in view. The frame remembers its client position
// and size and its state under "WindowPos".
//
// GUI thread only.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/tracer/core/collector.h"
#include "gui/tracer/core/collector_window.h"
#include "gui/tracer/core/line_sink.h"
#include "gui/tracer/core/line_store.h"
#include "gui/tracer/core/saved_selections.h"
#include "gui/tracer/core/settings.h"
#include "gui/tracer/tracer_dialogs.h"
#include "gui/ui/frame.h"

namespace yk::tracer {

class TracerFrame : public ui::FrameWindow, public CollectorHost, public ViewCalls {
 public:
  // Loads the settings and the frame position and starts the log (a
  // command-line log file replaces the default one when not empty).
  explicit TracerFrame(const std::string& command_line_log);
  ~TracerFrame() override;

  // Makes the frame window (hidden) with its list, the collector window
  // and the mailbox objects, loads the saved selections, makes the hidden
  // Find dialog, clears the list (which writes the first header) and
  // starts collecting. 0, or the exit code the program ends with.
  int Start();
  // The properties sheet; `startup` ("/s", before Start): the settings
  // change and nothing of the view.
  int RunProperties(bool startup);
  // Shows the frame normal, maximised or minimised as last stored.
  void ShowAsStored();

  // Runs a command as the menu, toolbar or accelerators do.
  void RunCommand(uint32_t id) { SendCommand(id); }
  // The names of the saved entries in the "&Saved" menu, in menu order.
  std::vector<std::string> SavedMenuNames() const;

  TracerSettings& settings() { return settings_; }
  LineSink& sink() { return *sink_; }
  Collector& collector() { return *collector_; }
  SavedStore& saved() { return *saved_; }
  // The Find dialog, null before Start.
  CFindLineDlg* find_dialog() { return find_.get(); }
  // The list's lines.
  const LineStore& lines() const { return store_; }
  // The list control, null before Start.
  ui::LineList* list() const { return list_; }
  os::WindowHandle collector_window() const { return window_ ? window_->handle() : 0; }
  const FramePosition& position() const { return position_; }
  // The remembered selection (-1 none).
  int64_t selection() const { return selection_; }
  void Select(int64_t row);

  // CollectorHost.
  void PostLine(TraceLine line) override;
  void PostClear() override;
  void ScheduleRead() override;
  void TraceOpened(int command, const std::string& label) override;
  void TraceClosed(int command) override;
  void SavedAdded(int open_command, int delete_command, const std::string& name) override;
  void SavedRemoved(int open_command) override;

  // ViewCalls.
  void FlipToContinuous() override;
  void ContinuousToFlip() override;
  void ChangeFont() override;
  void SetFocusRectangle(bool on) override;

 protected:
  bool OnCommand(uint32_t id, ui::Notification code) override;
  void OnUpdateCommand(ui::CommandUi& ui) override;
  bool OnNotify(uint32_t id, const ui::NotifyInfo& info) override;
  void OnTimer(uint32_t id) override;
  void OnMove(int x, int y) override;
  void OnSize(ui::SizeKind kind, int width, int height) override;
  void OnClose() override;

 private:
  void StorePosition();
  // Takes the queued lines and clears into the list.
  void TakePending();
  void AddLine(TraceLine line);
  void ClearLines();
  void ShowLineMenu(int64_t line, int x, int y);
  void ShowStoredMenu(bool deleting);
  void ShowHelp();
  // Runs a command of the open traces (400..764) or saved entries
  // (500..964); false when `id` is none of them.
  bool RunTraceCommand(uint32_t id);
  void FindNext();
  // The list's horizontal extent for a line of `length` characters.
  int ExtentOf(size_t length) const;

  TracerSettings settings_;
  ProcessRegistry processes_;
  std::unique_ptr<LineSink> sink_;
  std::unique_ptr<Collector> collector_;
  std::unique_ptr<SavedStore> saved_;
  std::unique_ptr<CFindLineDlg> find_;
  std::unique_ptr<CollectorWindow> window_;

  FramePosition position_;
  bool position_usable_ = false;
  bool started_ = false;

  LineStore store_;
  ui::LineList* list_ = nullptr;
  int extent_ = 0;
  // Lines (and clears, as no line) queued for the list.
  std::deque<std::optional<TraceLine>> pending_;
  bool take_pending_ = false;
  bool read_pending_ = false;

  int64_t selection_ = -1;
  int64_t mouse_line_ = -1;
  std::string status_name_;
};

}  // namespace yk::tracer
