// The trace viewer's frame: its menu, toolbar and status panes, the caption
// line and the trace list, and the collector core it shows.
//
// The frame owns the core (settings, processes, line sink, collector and
// the collector's lib/os window) and is its host: lines and clears arrive
// as queued calls, so nothing is drawn inside a mailbox read, and each read
// pass runs again from the event loop (also inside the nested loops of
// menus and modal dialogs) until the mailbox is empty. A one-second timer
// confirms the ends of traced processes.
//
// The frame remembers its client position and size and its state under
// "WindowPos".
//
// GUI thread only. Written directly on Qt Widgets: the gui/ui layer makes
// dialogs from templates and has no main window with a menu bar, toolbar,
// status bar and a list of a hundred thousand lines.
#pragma once

#include <QMainWindow>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/tracer/core/collector.h"
#include "gui/tracer/core/collector_window.h"
#include "gui/tracer/core/line_sink.h"
#include "gui/tracer/core/saved_selections.h"
#include "gui/tracer/core/settings.h"
#include "gui/tracer/trace_list_model.h"
#include "gui/tracer/tracer_dialogs.h"

class QAction;
class QLabel;
class QListView;
class QListWidget;
class QMenu;
class QTimer;
class QToolBar;

namespace yk::tracer {

class FramedLineDelegate;

class TracerFrame : public QMainWindow, public CollectorHost, public ViewCalls {
 public:
  // Loads the settings and the frame position and starts the log (a
  // command-line log file replaces the default one when not empty).
  explicit TracerFrame(const std::string& command_line_log);
  ~TracerFrame() override;

  // Makes the collector window and the mailbox objects, loads the saved
  // selections, makes the hidden Find dialog, clears the list (which
  // writes the first header) and starts collecting. 0, or the exit code
  // the program ends with.
  int Start();
  // The properties sheet; `startup` ("/s", before Start): the settings
  // change and nothing of the view.
  int RunProperties(bool startup);
  // Shows the frame normal, maximised or minimised as last stored.
  void ShowAsStored();

  // Runs a command of the menu, toolbar or accelerators.
  void RunCommand(uint32_t id);
  // Whether the command is enabled now (the menu's state).
  bool IsCommandEnabled(uint32_t id);
  // The names of the saved entries in the "&Saved" menu, in menu order.
  std::vector<std::string> SavedMenuNames() const;

  TracerSettings& settings() { return settings_; }
  LineSink& sink() { return *sink_; }
  Collector& collector() { return *collector_; }
  SavedStore& saved() { return *saved_; }
  // The Find dialog, null before Start.
  CFindLineDlg* find_dialog() { return find_.get(); }
  TraceListModel& model() { return *model_; }
  os::WindowHandle collector_window() const { return window_ ? window_->handle() : 0; }
  QListView* list() const { return list_; }
  const FramePosition& position() const { return position_; }
  // The remembered selection (-1 none) and the line last under the mouse.
  int64_t selection() const { return selection_; }
  void Select(int64_t row);
  // The status panes' texts.
  QString PaneText(uint32_t pane) const;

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
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  void BuildToolbar();
  void BuildStatusBar();
  void BuildLists();
  void UpdateState();
  void StorePosition();
  void ShowLineMenu(const QPoint& where);
  void ShowStoredMenu(bool deleting);
  void ShowHelp();
  // Runs a command of the open traces (400..764) or saved entries
  // (500..964); false when `id` is none of them.
  bool RunTraceCommand(uint32_t id);
  void FindNext();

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

  TraceListModel* model_ = nullptr;
  QListView* list_ = nullptr;
  QListWidget* captions_ = nullptr;
  FramedLineDelegate* delegate_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QMenu* trace_points_ = nullptr;
  QMenu* saved_menu_ = nullptr;
  std::map<int, QMenu*> saved_entries_;  // "Open" command -> the entry's popup
  std::map<uint32_t, QAction*> actions_;
  std::map<int, QAction*> trace_actions_;
  std::map<uint32_t, QLabel*> panes_;
  QTimer* process_timer_ = nullptr;
  QTimer* update_timer_ = nullptr;
  bool read_pending_ = false;

  int64_t selection_ = -1;
  int64_t mouse_line_ = -1;
  std::string status_name_;
};

}  // namespace yk::tracer
