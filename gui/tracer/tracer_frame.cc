/*
 * Owns the viewer's main window and ties the collector, the line sink, the saved entries and the
 * line list together. New lines and clear requests go into one queue, which a posted call empties
 * into the store and the list, so their order is kept. Reads of the mailbox are posted too, and a
 * one-second timer adds a pass of its own. Selection, mouse line and status name follow the list's
 * notifications and are shifted when lines drop off the top. Menu commands are matched first
 * against the numbered ranges of open and saved traces, then against the stored lines, then one by
 * one. Construction, Start() and the destructor each depend on their order of steps.
 */
#include "gui/tracer/tracer_frame.h"

#include <algorithm>
#include <cstdio>

#include "gui/tracer/core/find_line.h"
#include "gui/tracer/frame_resources.h"
#include "gui/ui/application.h"
#include "gui/ui/dialog.h"
#include "gui/ui/menu.h"
#include "gui/ui/shell.h"
#include "lib/os/process.h"

namespace yk::tracer {

namespace {

// The frame's only timer here; OnTimer() ignores other ids.
constexpr uint32_t kProcessTimer = 1;
constexpr uint32_t kProcessTimerMs = 1000;
// Commands enabled while traces are open, and while saved entries exist.
constexpr uint32_t kOpenTraceCommands[] = {command::kSelectAllPoints, command::kSelectNoPoints,
                                           command::kSaveAllProperties, command::kCopyAllSaved};
constexpr uint32_t kSavedCommands[] = {command::kSavedSelectAll, command::kSavedSelectNone,
                                       command::kSavedDeleteAll};
constexpr uint32_t kFindCommands[] = {command::kFindNext, command::kFindPrevious, command::kFindNextMenu};
// Positions in the menu bar: "&Trace points", and its "&Saved" submenu
// with the entries the resource gives it before the saved ones.
constexpr int kTracePointsMenu = 3;
constexpr int kSavedMenu = 0;
// SavedMenuNames() skips this many leading items, so it must match the resource.
constexpr size_t kSavedMenuFixedItems = 4;

// The command ranges of the "Trace points" menu's run-time items.
bool InRange(uint32_t id, int base) {
  // Numbers start at 1, so the base itself is outside the range: base + 1 is entry 1, and base +
  // kMaxSaved is the last one.
  return id > static_cast<uint32_t>(base) && id <= static_cast<uint32_t>(base) + kMaxSaved;
}

template <size_t N>
bool Contains(const uint32_t (&ids)[N], uint32_t id) {
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// A name or line in a menu shows "&" as it is.
std::string MenuText(const std::string& text) {
  // A single "&" in a menu text would underline the next letter instead of being shown, so "R&D"
  // becomes "R&&D".
  std::string escaped;
  for (char c : text) {
    escaped += c;
    if (c == '&') escaped += '&';
  }
  return escaped;
}

}  // namespace

// Settings and log places come first because the sink is built from them, and the sink before the
// collector, which is given a reference to it. The saved store is attached once both exist. No
// window is made here; that is left to Start().
TracerFrame::TracerFrame(const std::string& command_line_log) : FrameWindow(kFrameResource) {
  settings_ = LoadSettings();
  position_ = LoadFramePosition(&position_usable_);
  LogPlaces places;
  places.data_dir = DataDirectory();
  places.command_line_log = command_line_log;
  places.program_path = os::ProgramPath();
  places.pid = static_cast<uint32_t>(os::CurrentPid());
  sink_ = std::make_unique<LineSink>(settings_, processes_, *this, places);
  collector_ = std::make_unique<Collector>(settings_, *sink_, processes_, *this);
  saved_ = std::make_unique<SavedStore>(*this);
  collector_->set_saved_selections(saved_.get());
  sink_->StartLog();
}

TracerFrame::~TracerFrame() {
  // The mailbox first, so writers stop before the window and lines go.
  collector_->ReleaseMailboxObjects();
  // The find dialog and the collector's window go while the frame they belong to still exists, and
  // the log is flushed before the frame itself is destroyed.
  if (find_) find_->DestroyWindow();
  window_.reset();
  sink_->Flush();
  DestroyWindow();
}

// Returns 0 on success, 255 when the frame can't be created, or the code of the collector window
// or mailbox that failed. After a failure started_ stays false, so no position is stored.
int TracerFrame::Start() {
  // The trace name gives way to the figures when the frame is narrow.
  SetPaneStretch(kNamePane);
  if (!Create(kFrameTitle, {position_.pos_x, position_.pos_y, position_.size_x, position_.size_y})) return 255;
  SetIdleMessage(ui::Application::LoadString(kIdleMessageString));
  list_ = CreateLineList(kListId);
  // The list asks for its text by row and gets a view into the store, not a copy. Its row count
  // must therefore be brought in line with the store after each change.
  list_->SetSource([this](size_t index) { return std::string_view(store_.at(index).text); });
  list_->SetHeading(kCaptionLine);
  list_->SetHotFrame(settings_.focus_rectangle);
  window_ = std::make_unique<CollectorWindow>(*collector_);
  // The mailbox objects are created with this window's handle, so the window has to exist first.
  int code = window_->Create();
  if (code == 0) code = collector_->CreateMailboxObjects(window_->handle());
  if (code != 0) return code;
  // Before the first record is read: an open finds its saved selection.
  saved_->LoadSavedSelections();
  find_ = std::make_unique<CFindLineDlg>([this] { FindNext(); });
  // A find dialog that can't be made doesn't stop the start. find_ is then null, and the find
  // commands test for that.
  if (!find_->Create()) find_.reset();
  // A sheet opened at start-up may have changed the font.
  ChangeFont();
  sink_->ClearList();
  // From here on moves and sizes are stored; those raised while the frame was being created were
  // not.
  started_ = true;
  SetTimer(kProcessTimer, kProcessTimerMs);
  // Lines posted before the window was open had no call scheduled for them, so they are taken over
  // here.
  TakePending();
  ScheduleRead();
  UpdateCommands();
  return 0;
}

void TracerFrame::ShowAsStored() {
  if (position_.frame_style == kFrameMaximized) {
    Show(ui::ShowState::Maximized);
  } else if (position_.frame_style == kFrameMinimized) {
    Show(ui::ShowState::Minimized);
  } else {
    Show(ui::ShowState::Normal);
  }
}

// Width of a line in pixels: 80 characters at a font width of 7 give 80 * 7 + 3 = 563.
int TracerFrame::ExtentOf(size_t length) const {
  return static_cast<int>(length) * static_cast<int>(settings_.font_width) + 3;
}

// A row outside the store, such as -1, clears the selection but leaves mouse_line_ and
// status_name_ as they were. A valid row moves all three, so the status bar follows the selection.
void TracerFrame::Select(int64_t row) {
  if (list_ == nullptr) return;
  if (row < 0 || row >= static_cast<int64_t>(store_.size())) {
    list_->SetCurSel(-1);
    selection_ = -1;
    return;
  }
  list_->SetCurSel(row);
  selection_ = row;
  mouse_line_ = row;
  status_name_ = store_.at(static_cast<size_t>(row)).name;
}

// Only the first line of a batch posts a call; while take_pending_ is set, later ones just join
// the queue. Before the window is open nothing is posted, and Start() empties the queue.
void TracerFrame::PostLine(TraceLine line) {
  pending_.emplace_back(std::move(line));
  if (take_pending_ || !IsOpen()) return;
  take_pending_ = true;
  PostCall([this] { TakePending(); });
}

void TracerFrame::PostClear() {
  // An entry without a line stands for "clear". Sharing the queue keeps it in its place: lines
  // posted before it are removed, lines posted after it stay.
  pending_.emplace_back(std::nullopt);
  if (take_pending_ || !IsOpen()) return;
  take_pending_ = true;
  PostCall([this] { TakePending(); });
}

void TracerFrame::TakePending() {
  // Reset before the queue is worked through, so a line that arrives meanwhile can schedule a new
  // call and isn't left waiting.
  take_pending_ = false;
  if (list_ == nullptr) return;
  while (!pending_.empty()) {
    std::optional<TraceLine> entry = std::move(pending_.front());
    pending_.pop_front();
    if (entry) {
      AddLine(std::move(*entry));
    } else {
      ClearLines();
    }
  }
  // The count is set once for the whole batch instead of once for each line.
  list_->SetCount(store_.size());
  processes_.Prune();
}

void TracerFrame::AddLine(TraceLine line) {
  // The extent only grows here. It isn't reduced when the longest line drops out; ChangeFont() and
  // ClearLines() work it out anew.
  extent_ = std::max(extent_, ExtentOf(line.text.size()));
  if (list_->GetHorizontalExtent() < extent_) list_->SetHorizontalExtent(extent_);
  const size_t dropped = store_.Add(std::move(line), settings_.fixed_lines, settings_.max_list);
  if (dropped == 0) return;
  list_->RemoveFromTop(dropped);
  const auto removed = static_cast<int64_t>(dropped);
  // Rows move up by the number dropped: with two lines gone, row 5 becomes 3, while row 1 has left
  // the list and becomes -1. A value of -1 stays -1.
  selection_ = selection_ >= removed ? selection_ - removed : -1;
  mouse_line_ = mouse_line_ >= removed ? mouse_line_ - removed : -1;
}

// Everything that refers to a row is reset together with the store, since a row number kept from
// before would point at a missing or different line.
void TracerFrame::ClearLines() {
  store_.Clear();
  list_->SetCount(0);
  extent_ = 0;
  list_->SetHorizontalExtent(0);
  selection_ = -1;
  mouse_line_ = -1;
  status_name_.clear();
  list_->SetHotFrame(settings_.focus_rectangle);
}

// Requests made while a read is already waiting are merged into it.
void TracerFrame::ScheduleRead() {
  if (read_pending_ || !IsOpen()) return;
  read_pending_ = true;
  PostCall([this] {
    // Cleared before the pass, so that a request made during the pass schedules another one.
    read_pending_ = false;
    collector_->ReadPass();
  });
}

void TracerFrame::OnTimer(uint32_t id) {
  if (id != kProcessTimer) return;
  // The collector's periodic work runs before the read. The pass is made directly, so records are
  // read even if no read has been scheduled.
  collector_->OnTimer();
  collector_->ReadPass();
}

// The command number is the menu item's id: TraceClosed() removes the item by it, and
// RunTraceCommand() gets the trace number back from it.
void TracerFrame::TraceOpened(int command, const std::string& label) {
  AppendMenuItem({kTracePointsMenu}, static_cast<uint32_t>(command), MenuText(label));
}

void TracerFrame::TraceClosed(int command) { RemoveMenuItem(static_cast<uint32_t>(command)); }

// The submenu is registered under its "Open" command, which is why SavedRemoved() needs only that
// id to remove both items.
void TracerFrame::SavedAdded(int open_command, int delete_command, const std::string& name) {
  const auto open = static_cast<uint32_t>(open_command);
  AppendSubmenu({kTracePointsMenu, kSavedMenu}, MenuText(name),
                {{open, "Open"}, {static_cast<uint32_t>(delete_command), "Delete"}}, open);
}

void TracerFrame::SavedRemoved(int open_command) { RemoveMenuItem(static_cast<uint32_t>(open_command), true); }

std::vector<std::string> TracerFrame::SavedMenuNames() const {
  std::vector<std::string> names = MenuItemTexts({kTracePointsMenu, kSavedMenu});
  // The min keeps the erase within the vector: six items leave two names, and three items leave
  // none.
  names.erase(names.begin(), names.begin() + static_cast<ptrdiff_t>(std::min(kSavedMenuFixedItems, names.size())));
  return names;
}

void TracerFrame::FlipToContinuous() { sink_->FlipToContinuous(); }

void TracerFrame::ContinuousToFlip() { sink_->ContinuousToFlip(); }

// Works out the extent from all stored lines, because a smaller width must also be able to shrink
// it. Does nothing before the list exists, as when the properties are opened at start-up.
void TracerFrame::ChangeFont() {
  if (list_ == nullptr) return;
  list_->SetFixedFont(static_cast<int>(settings_.font_height));
  extent_ = 0;
  for (size_t i = 0; i < store_.size(); ++i) extent_ = std::max(extent_, ExtentOf(store_.at(i).text.size()));
  list_->SetHorizontalExtent(extent_);
}

// Called whenever the sheet closes, so the registry is written only on a change, while the list is
// set each time.
void TracerFrame::SetFocusRectangle(bool on) {
  if (on != settings_.focus_rectangle) {
    settings_.focus_rectangle = on;
    StoreSetting("FocusRectangle", on ? 1u : 0u);
  }
  if (list_ != nullptr) list_->SetHotFrame(on);
}

// At start-up the pages get no view and change only the settings and the registry; Start() then
// applies the font.
int TracerFrame::RunProperties(bool startup) {
  const int result = RunPropertiesSheet(settings_, startup ? nullptr : this);
  UpdateCommands();
  return result;
}

void TracerFrame::FindNext() {
  if (!find_) return;
  // The search starts from the current selection, and a hit becomes the new selection, so repeated
  // calls walk through the matches. A search without a hit in a filled list changes nothing.
  const FindResult found = FindLine(store_, find_->text(), find_->match_case(), find_->down(), selection_);
  if (found.kind == FindResult::Kind::NoData) {
    ui::MessageBox(nullptr, kNoDataText, kFrameTitle, ui::BoxButtons::Ok, ui::BoxIcon::Information);
  } else if (found.kind == FindResult::Kind::Found) {
    Select(found.line);
  }
}

// Returns true for any id within the trace ranges, even when its entry has gone and nothing is
// opened, so that such an id isn't tried as another command. False means the id lies outside all
// of them.
bool TracerFrame::RunTraceCommand(uint32_t id) {
  // Turns a command back into its number: base + 3 gives 3.
  const auto number = [id](int base) { return id - static_cast<uint32_t>(base); };
  if (InRange(id, kHandleCommandBase)) {
    // The menu item may outlast its trace for a moment, so the entry is looked up before a dialog
    // is built for it.
    if (collector_->handle_entry(number(kHandleCommandBase)) != nullptr) {
      CTracePointsDlg(*collector_, *saved_, number(kHandleCommandBase)).DoModal();
    }
  } else if (InRange(id, kSavedOpenBase)) {
    if (saved_->selection(number(kSavedOpenBase)) != nullptr) {
      CTracePointsDlg(*saved_, number(kSavedOpenBase)).DoModal();
    }
  } else if (InRange(id, kSavedDeleteBase)) {
    saved_->DeleteSelection(true, number(kSavedDeleteBase));
  } else if (InRange(id, kDirectCommandBase)) {
    if (collector_->direct_entry(number(kDirectCommandBase)) != nullptr) {
      CDirectTraceDlg(*collector_, *saved_, number(kDirectCommandBase)).DoModal();
    }
  } else if (InRange(id, kSavedDirectOpenBase)) {
    if (saved_->direct(number(kSavedDirectOpenBase)) != nullptr) {
      CDirectTraceDlg(*saved_, number(kSavedDirectOpenBase)).DoModal();
    }
  } else if (InRange(id, kSavedDirectDeleteBase)) {
    saved_->DeleteDirectEntry(true, number(kSavedDirectDeleteBase));
  } else {
    return false;
  }
  return true;
}

bool TracerFrame::OnCommand(uint32_t id, ui::Notification code) {
  if (code != ui::Notification::Command) return FrameWindow::OnCommand(id, code);
  if (RunTraceCommand(id)) return true;
  if (id >= command::kRestoreStoredFirst && id < command::kRestoreStoredFirst + command::kStoredEntries) {
    const size_t position = id - command::kRestoreStoredFirst;
    // The range has room for kStoredEntries commands, but fewer lines may be stored, so the
    // position is checked first.
    if (position < store_.stored().size()) Select(static_cast<int64_t>(store_.stored()[position]));
    return true;
  }
  if (id >= command::kDeleteStoredFirst && id < command::kDeleteStoredFirst + command::kStoredEntries) {
    const int64_t line = store_.RemoveStored(id - command::kDeleteStoredFirst);
    // A negative result means there is no line to go to, and the selection stays where it is.
    if (line >= 0) Select(line);
    return true;
  }
  switch (id) {
    case command::kTraceToFile:
      sink_->ToggleTraceToFile();
      break;
    case command::kEraseLogNow: {
      std::string why;
      if (!sink_->EraseLogNow(&why)) {
        ui::MessageBox(nullptr, why, kFrameTitle, ui::BoxButtons::Ok, ui::BoxIcon::Error);
      }
      break;
    }
    case command::kAppendMarker:
      sink_->AppendMarker();
      break;
    case command::kClear:
      sink_->ClearList();
      break;
    case command::kScrollToBottom:
      // In an empty list this is row -1, which Select() takes as no selection.
      Select(static_cast<int64_t>(store_.size()) - 1);
      break;
    case command::kScrollToTop:
      Select(0);
      break;
    case command::kScrollToSelection:
      // Selecting the same row again makes the list go to it; without a selection this stays a
      // plain unselect.
      Select(selection_);
      break;
    case command::kUnselectLine:
      Select(-1);
      break;
    case command::kStoreSelection:
      if (selection_ >= 0) store_.Store(static_cast<size_t>(selection_));
      break;
    case command::kRestoreSelection:
      ShowStoredMenu(false);
      break;
    case command::kDeleteSelection:
      ShowStoredMenu(true);
      break;
    case command::kAutoSave:
      settings_.auto_save = !settings_.auto_save;
      StoreSetting("AutoSave", settings_.auto_save ? 1u : 0u);
      break;
    case command::kLogBadHandle:
      settings_.bad_handle = !settings_.bad_handle;
      break;
    case command::kHelpTopics:
    case command::kHelp:
      ShowHelp();
      break;
    case command::kAbout: {
      ui::Dialog about(dialog::kAbout);
      about.DoModal();
      break;
    }
    case command::kProperties:
      RunPropertiesSheet(settings_, this);
      break;
    case command::kFind:
      if (find_) find_->ShowAndFocus();
      break;
    case command::kFindNext:
    case command::kFindPrevious:
      if (find_ && !find_->text().empty()) {
        // This switches the dialog's own direction buttons, so the chosen direction also holds for
        // later searches.
        find_->SetDown(id == command::kFindNext);
        FindNext();
      }
      break;
    case command::kFindNextMenu:
      if (find_ && !find_->text().empty()) FindNext();
      break;
    case command::kSelectAllPoints:
    case command::kSelectNoPoints:
      collector_->SetAllOpen(id == command::kSelectAllPoints);
      break;
    case command::kSaveAllProperties:
      saved_->SaveAllOpen(*collector_);
      break;
    case command::kCopyAllSaved:
      saved_->CopyOntoOpen(*collector_);
      break;
    case command::kSavedSelectAll:
      saved_->SelectAllSaved();
      break;
    case command::kSavedSelectNone:
      saved_->SelectNoneSaved();
      break;
    case command::kSavedDeleteAll:
      saved_->DeleteAllSaved();
      break;
    default:
      // Exit, the toolbar and the status bar are the frame's own.
      return FrameWindow::OnCommand(id, code);
  }
  return true;
}

// Derives the state of each menu item and status pane from current data on each call, so no
// separate flags have to be kept in step. Ids that aren't known here go to the base class.
void TracerFrame::OnUpdateCommand(ui::CommandUi& ui) {
  const uint32_t id = ui.id();
  // The find commands need a text to look for; it is read from the dialog even while that is
  // hidden.
  const bool findable = find_ && !find_->text().empty();
  if (id == command::kTraceToFile) {
    ui.SetCheck(settings_.trace_to_file);
  } else if (id == command::kAutoSave) {
    ui.SetCheck(settings_.auto_save);
  } else if (id == command::kLogBadHandle) {
    ui.SetCheck(settings_.bad_handle);
  } else if (id == command::kUnselectLine || id == command::kStoreSelection) {
    ui.Enable(selection_ >= 0);
  } else if (id == command::kRestoreSelection || id == command::kDeleteSelection) {
    ui.Enable(!store_.stored().empty());
  } else if (Contains(kOpenTraceCommands, id)) {
    ui.Enable(collector_->open_count() > 0);
  } else if (Contains(kSavedCommands, id)) {
    ui.Enable(saved_->saved_count() > 0);
  } else if (Contains(kFindCommands, id)) {
    ui.Enable(findable);
  } else if (id == kLogPane) {
    ui.SetText(sink_->LogStatusText());
  } else if (id == kNamePane) {
    ui.SetText(status_name_);
  } else if (id == kRecordPane) {
    // The record pane follows the line last pointed at or selected, which need not be the
    // selection.
    ui.SetText(sink_->RecordStatusText(mouse_line_, store_.size()));
  } else {
    FrameWindow::OnUpdateCommand(ui);
  }
}

bool TracerFrame::OnNotify(uint32_t id, const ui::NotifyInfo& info) {
  if (id != kListId) return FrameWindow::OnNotify(id, info);
  // The index can be negative or past the end of the store, so it is checked once here for all
  // cases below.
  const bool is_line = info.index >= 0 && static_cast<size_t>(info.index) < store_.size();
  switch (info.code) {
    case ui::NotifyCode::ListHotItem:
      if (is_line) {
        // Pointing at a line changes only what the status bar shows; the selection stays.
        mouse_line_ = info.index;
        status_name_ = store_.at(static_cast<size_t>(info.index)).name;
      }
      return true;
    case ui::NotifyCode::ListItemChanged:
      // An index that isn't a line means that nothing is selected. The status bar then keeps the
      // last line it showed.
      selection_ = is_line ? info.index : -1;
      if (is_line) {
        mouse_line_ = info.index;
        status_name_ = store_.at(static_cast<size_t>(info.index)).name;
      }
      return true;
    case ui::NotifyCode::ListRightClick:
      if (is_line) ShowLineMenu(info.index, info.x, info.y);
      return true;
    default:
      return FrameWindow::OnNotify(id, info);
  }
}

void TracerFrame::ShowHelp() {
  ui::MessageBox(nullptr, "Help is not available", kFrameTitle, ui::BoxButtons::Ok, ui::BoxIcon::Information);
}

// Each item's command is the base plus its position in the stored list, and OnCommand() reverses
// that. The choice of base decides whether picking a line restores or deletes it.
void TracerFrame::ShowStoredMenu(bool deleting) {
  if (store_.stored().empty()) return;
  ui::PopupMenu menu;
  const uint32_t base = deleting ? command::kDeleteStoredFirst : command::kRestoreStoredFirst;
  // Stops at kStoredEntries, because a higher id would leave the range that OnCommand()
  // recognises.
  for (size_t position = 0; position < store_.stored().size() && position < command::kStoredEntries; ++position) {
    const size_t line = store_.stored()[position];
    menu.AppendItem(static_cast<uint32_t>(base + position),
                    MenuText(std::to_string(line + 1) + ": " + store_.at(line).text));
  }
  menu.Track(*this, BelowToolbar());
}

void TracerFrame::ShowLineMenu(int64_t index, int x, int y) {
  const TraceLine& line = store_.at(static_cast<size_t>(index));
  ui::PopupMenu menu;
  menu.AppendItem(command::kStoreSelection, "Store Selected Line");
  // The separator is added only if at least one information item follows.
  if (line.process != nullptr || !line.name.empty()) menu.AppendSeparator();
  if (line.process != nullptr) menu.AppendItem(command::kNothing, MenuText("Process: " + line.process->program));
  if (!line.name.empty()) menu.AppendItem(command::kNothing, MenuText("Trace = " + line.name));
  if (line.process != nullptr) {
    char text[64];
    // Padded with zeros to eight hex digits: a pid of 0x1a2b reads "PID= 0x00001a2b".
    std::snprintf(text, sizeof text, "PID= 0x%8.8lx", static_cast<unsigned long>(line.process->pid));
    menu.AppendItem(command::kNothing, text);
    std::snprintf(text, sizeof text, "TID: 0x%8.8lx", static_cast<unsigned long>(line.tid));
    menu.AppendItem(command::kNothing, text);
  }
  // The information items do nothing; only storing the line runs.
  if (menu.Track(*this, ui::PopupMenu::Point{x, y}, true) == command::kStoreSelection) {
    // Stores the current selection, not the index this menu was opened for.
    RunCommand(command::kStoreSelection);
  }
}

void TracerFrame::StorePosition() {
  // Nothing is written until the start has finished, or when the position loaded at start was
  // marked as not usable.
  if (!started_ || !position_usable_) return;
  StoreFramePosition(position_);
}

void TracerFrame::OnMove(int x, int y) {
  position_.pos_x = x;
  position_.pos_y = y;
  StorePosition();
}

void TracerFrame::OnSize(ui::SizeKind kind, int width, int height) {
  if (kind == ui::SizeKind::Minimized) {
    // Only the style changes when the frame is minimized or maximized, so the size of the normal
    // window is kept for the next start.
    position_.frame_style = kFrameMinimized;
  } else if (kind == ui::SizeKind::Maximized) {
    position_.frame_style = kFrameMaximized;
  } else {
    position_.size_x = width;
    position_.size_y = height;
    position_.frame_style = 0;
  }
  StorePosition();
}

void TracerFrame::OnClose() {
  // Written before the base class handles the close, while the frame's state is still in place.
  StorePosition();
  FrameWindow::OnClose();
}

}  // namespace yk::tracer
