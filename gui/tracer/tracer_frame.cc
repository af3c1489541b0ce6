#include "gui/tracer/tracer_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "gui/tracer/core/find_line.h"
#include "gui/tracer/frame_resources.h"
#include "gui/ui/application.h"
#include "gui/ui/dialog.h"
#include "gui/ui/shell.h"
#include "lib/os/process.h"

namespace yk::tracer {

// Draws the one-pixel dark red frame around the line under the mouse.
class FramedLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void set_framed(int row) { framed_ = row; }
  int framed() const { return framed_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (index.row() != framed_) return;
    painter->save();
    painter->setPen(QColor(200, 0, 0));
    painter->drawRect(option.rect.adjusted(0, 0, -1, 0));
    painter->restore();
  }

 private:
  int framed_ = -1;
};

namespace {

constexpr int kProcessTimerMs = 1000;
constexpr int kUpdateTimerMs = 250;
// Commands enabled while traces are open, and while saved entries exist.
constexpr uint32_t kOpenTraceCommands[] = {command::kSelectAllPoints, command::kSelectNoPoints,
                                           command::kSaveAllProperties, command::kCopyAllSaved};
constexpr uint32_t kSavedCommands[] = {command::kSavedSelectAll, command::kSavedSelectNone,
                                       command::kSavedDeleteAll};
constexpr uint32_t kFindCommands[] = {command::kFindNext, command::kFindPrevious, command::kFindNextMenu};

// The command ranges of the "Trace points" menu's run-time items.
bool InRange(uint32_t id, int base) {
  return id > static_cast<uint32_t>(base) && id <= static_cast<uint32_t>(base) + kMaxSaved;
}

QString MenuText(const char* text) {
  // A tab separates the shortcut's text, which the action shows itself.
  std::string label(text);
  label = label.substr(0, label.find('\t'));
  return QString::fromStdString(label);
}

QKeySequence KeyOf(const resources::Accelerator& accelerator) {
  int key = 0;
  if (accelerator.key >= resources::key::kF1 && accelerator.key <= resources::key::kF12) {
    key = Qt::Key_F1 + (accelerator.key - resources::key::kF1);
  } else {
    key = accelerator.key;  // letters and digits share their codes
  }
  if ((accelerator.modifiers & resources::key::kControl) != 0) key |= Qt::CTRL;
  if ((accelerator.modifiers & resources::key::kShift) != 0) key |= Qt::SHIFT;
  if ((accelerator.modifiers & resources::key::kAlt) != 0) key |= Qt::ALT;
  return QKeySequence(key);
}

}  // namespace

TracerFrame::TracerFrame(const std::string& command_line_log) {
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

  setWindowTitle(QString::fromUtf8(kFrameTitle.data(), static_cast<int>(kFrameTitle.size())));
  setGeometry(position_.pos_x, position_.pos_y, position_.size_x, position_.size_y);
  BuildMenu();
  BuildToolbar();
  BuildStatusBar();
  BuildLists();

  process_timer_ = new QTimer(this);
  connect(process_timer_, &QTimer::timeout, this, [this] {
    collector_->OnTimer();
    collector_->ReadPass();
  });
  update_timer_ = new QTimer(this);
  connect(update_timer_, &QTimer::timeout, this, [this] { UpdateState(); });
}

TracerFrame::~TracerFrame() {
  // The mailbox first, so writers stop before the window and lines go.
  collector_->ReleaseMailboxObjects();
  if (find_) find_->DestroyWindow();
  window_.reset();
  sink_->Flush();
}

int TracerFrame::Start() {
  window_ = std::make_unique<CollectorWindow>(*collector_);
  int code = window_->Create();
  if (code == 0) code = collector_->CreateMailboxObjects(window_->handle());
  if (code != 0) return code;
  // Before the first record is read: an open finds its saved selection.
  saved_->LoadSavedSelections();
  find_ = std::make_unique<CFindLineDlg>([this] { FindNext(); });
  if (!find_->Create()) find_.reset();
  // A sheet opened at start-up may have changed the font.
  ChangeFont();
  sink_->ClearList();
  started_ = true;
  process_timer_->start(kProcessTimerMs);
  update_timer_->start(kUpdateTimerMs);
  ScheduleRead();
  UpdateState();
  return 0;
}

void TracerFrame::ShowAsStored() {
  if (position_.frame_style == kFrameMaximized) {
    showMaximized();
  } else if (position_.frame_style == kFrameMinimized) {
    showMinimized();
  } else {
    show();
  }
}

void TracerFrame::BuildMenu() {
  QMenu* top = nullptr;
  QMenu* sub = nullptr;
  const auto items = FrameMenu();
  for (size_t i = 0; i < items.size(); ++i) {
    const resources::MenuItem& item = items[i];
    if (item.depth == 0) {
      top = menuBar()->addMenu(MenuText(item.text));
      sub = nullptr;
      if (item.text == std::string_view("&Trace points")) trace_points_ = top;
      continue;
    }
    QMenu* into = item.depth == 1 ? top : sub;
    if (into == nullptr) continue;
    if ((item.flags & resources::menu::kSeparator) != 0) {
      into->addSeparator();
      continue;
    }
    if (item.depth == 1 && i + 1 < items.size() && items[i + 1].depth == 2) {
      sub = top->addMenu(MenuText(item.text));
      if (top == trace_points_) saved_menu_ = sub;
      continue;
    }
    QAction* action = into->addAction(MenuText(item.text));
    const uint32_t id = item.id;
    action->setStatusTip(QString::fromUtf8(CommandPrompt(id).data(), static_cast<int>(CommandPrompt(id).size())));
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    actions_[id] = action;
  }
  for (const resources::Accelerator& accelerator : FrameAccelerators()) {
    auto* shortcut = new QAction(this);
    shortcut->setShortcut(KeyOf(accelerator));
    shortcut->setShortcutContext(Qt::WindowShortcut);
    const uint32_t id = accelerator.command;
    connect(shortcut, &QAction::triggered, this, [this, id] { RunCommand(id); });
    addAction(shortcut);
  }
  for (uint32_t id : {command::kTraceToFile, command::kAutoSave, command::kLogBadHandle,
                      command::kToolbar, command::kStatusBar}) {
    actions_[id]->setCheckable(true);
  }
}

void TracerFrame::BuildToolbar() {
  toolbar_ = addToolBar(QString::fromUtf8(kFrameTitle.data(), static_cast<int>(kFrameTitle.size())));
  toolbar_->setObjectName("toolbar");
  for (uint32_t id : ToolbarButtons()) {
    if (id == 0) {
      toolbar_->addSeparator();
      continue;
    }
    const std::string_view tip = CommandTip(id);
    QAction* action = actions_.count(id) != 0 ? actions_[id] : nullptr;
    if (action == nullptr) {
      action = new QAction(QString::fromUtf8(tip.data(), static_cast<int>(tip.size())), this);
      connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
      actions_[id] = action;
    }
    QAction* button = toolbar_->addAction(QString::fromUtf8(tip.data(), static_cast<int>(tip.size())));
    button->setToolTip(QString::fromUtf8(tip.data(), static_cast<int>(tip.size())));
    connect(button, &QAction::triggered, action, &QAction::trigger);
    connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
  }
}

void TracerFrame::BuildStatusBar() {
  const struct {
    uint32_t id;
    const char* placeholder;
  } kPanes[] = {{kLogPane, "[ ] filename.ext    000.00K"},
                {kNamePane, "xxxxxxxxxxxxxxxxxxxxxxxxx"},
                {kRecordPane, "Record: 00000:00000[00000]"}};
  for (const auto& pane : kPanes) {
    auto* label = new QLabel(this);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(pane.placeholder));
    statusBar()->addPermanentWidget(label);
    panes_[pane.id] = label;
  }
}

void TracerFrame::BuildLists() {
  QFont font("DejaVu Sans Mono");
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPixelSize(static_cast<int>(settings_.font_height));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  captions_ = new QListWidget(central);
  captions_->setObjectName("130");
  captions_->setFont(font);
  captions_->addItem(QString::fromUtf8(kCaptionLine.data(), static_cast<int>(kCaptionLine.size())));
  captions_->setEnabled(false);
  captions_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  captions_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  captions_->setFixedHeight(QFontMetrics(font).height() + 1 + 2 * captions_->frameWidth());

  model_ = new TraceListModel(this);
  // A row holds the font's full height, descenders included.
  model_->SetMetrics(static_cast<int>(settings_.font_width), QFontMetrics(font).height() + 1);
  list_ = new QListView(central);
  list_->setObjectName("1040");
  list_->setFont(font);
  list_->setModel(model_);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setMouseTracking(true);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  delegate_ = new FramedLineDelegate(list_);
  list_->setItemDelegate(delegate_);
  layout->addWidget(captions_);
  layout->addWidget(list_);
  setCentralWidget(central);
  setFocusProxy(list_);

  connect(list_, &QListView::entered, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    mouse_line_ = index.row();
    status_name_ = model_->store().at(static_cast<size_t>(index.row())).name;
    if (settings_.focus_rectangle && delegate_->framed() != index.row()) {
      delegate_->set_framed(index.row());
      list_->viewport()->update();
    }
  });
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            selection_ = current.isValid() ? current.row() : -1;
            if (selection_ >= 0) {
              mouse_line_ = selection_;
              status_name_ = model_->store().at(static_cast<size_t>(selection_)).name;
            }
          });
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int, int last) {
    const int64_t removed = last + 1;
    selection_ = selection_ >= removed ? selection_ - removed : -1;
  });
  connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& where) { ShowLineMenu(where); });
}

void TracerFrame::Select(int64_t row) {
  if (row < 0 || row >= static_cast<int64_t>(model_->store().size())) {
    list_->selectionModel()->clearSelection();
    list_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    return;
  }
  const QModelIndex index = model_->index(static_cast<int>(row));
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  list_->scrollTo(index);
}

void TracerFrame::PostLine(TraceLine line) {
  QMetaObject::invokeMethod(
      this,
      [this, line = std::move(line)]() mutable {
        model_->Add(std::move(line), settings_.fixed_lines, settings_.max_list);
        processes_.Prune();
      },
      Qt::QueuedConnection);
}

void TracerFrame::PostClear() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        model_->Clear();
        selection_ = -1;
        mouse_line_ = -1;
        status_name_.clear();
        delegate_->set_framed(-1);
        processes_.Prune();
      },
      Qt::QueuedConnection);
}

void TracerFrame::ScheduleRead() {
  if (read_pending_) return;
  read_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    read_pending_ = false;
    collector_->ReadPass();
  });
}

void TracerFrame::TraceOpened(int command, const std::string& label) {
  QAction* action = trace_points_->addAction(QString::fromStdString(label));
  connect(action, &QAction::triggered, this, [this, command] { RunCommand(static_cast<uint32_t>(command)); });
  trace_actions_[command] = action;
}

void TracerFrame::TraceClosed(int command) {
  auto found = trace_actions_.find(command);
  if (found == trace_actions_.end()) return;
  trace_points_->removeAction(found->second);
  delete found->second;
  trace_actions_.erase(found);
}

void TracerFrame::SavedAdded(int open_command, int delete_command, const std::string& name) {
  // Names in menus show '&' as it is.
  QString title = QString::fromStdString(name);
  title.replace('&', "&&");
  QMenu* entry = saved_menu_->addMenu(title);
  QAction* open = entry->addAction("Open");
  QAction* remove = entry->addAction("Delete");
  entry->setDefaultAction(open);
  connect(open, &QAction::triggered, this, [this, open_command] { RunCommand(static_cast<uint32_t>(open_command)); });
  connect(remove, &QAction::triggered, this,
          [this, delete_command] { RunCommand(static_cast<uint32_t>(delete_command)); });
  saved_entries_[open_command] = entry;
}

void TracerFrame::SavedRemoved(int open_command) {
  auto found = saved_entries_.find(open_command);
  if (found == saved_entries_.end()) return;
  saved_menu_->removeAction(found->second->menuAction());
  // Deleted later: the command that removes it may run from its own item.
  found->second->deleteLater();
  saved_entries_.erase(found);
}

std::vector<std::string> TracerFrame::SavedMenuNames() const {
  std::vector<std::string> names;
  for (QAction* action : saved_menu_->actions()) {
    if (action->menu() != nullptr) names.push_back(action->menu()->title().replace("&&", "&").toStdString());
  }
  return names;
}

void TracerFrame::FlipToContinuous() { sink_->FlipToContinuous(); }

void TracerFrame::ContinuousToFlip() { sink_->ContinuousToFlip(); }

void TracerFrame::ChangeFont() {
  QFont font = list_->font();
  font.setPixelSize(static_cast<int>(settings_.font_height));
  captions_->setFont(font);
  captions_->setFixedHeight(QFontMetrics(font).height() + 1 + 2 * captions_->frameWidth());
  list_->setFont(font);
  model_->SetMetrics(static_cast<int>(settings_.font_width), QFontMetrics(font).height() + 1);
}

void TracerFrame::SetFocusRectangle(bool on) {
  if (on != settings_.focus_rectangle) {
    settings_.focus_rectangle = on;
    StoreSetting("FocusRectangle", on ? 1u : 0u);
  }
  delegate_->set_framed(-1);
  list_->viewport()->update();
}

int TracerFrame::RunProperties(bool startup) {
  const int result = RunPropertiesSheet(settings_, startup ? nullptr : this);
  UpdateState();
  return result;
}

void TracerFrame::FindNext() {
  if (!find_) return;
  const FindResult found =
      FindLine(model_->store(), find_->text(), find_->match_case(), find_->down(), selection_);
  if (found.kind == FindResult::Kind::NoData) {
    ui::MessageBox(nullptr, kNoDataText, kFrameTitle, ui::BoxButtons::Ok, ui::BoxIcon::Information);
  } else if (found.kind == FindResult::Kind::Found) {
    Select(found.line);
  }
}

bool TracerFrame::RunTraceCommand(uint32_t id) {
  const auto number = [id](int base) { return id - static_cast<uint32_t>(base); };
  if (InRange(id, kHandleCommandBase)) {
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

void TracerFrame::RunCommand(uint32_t id) {
  if (RunTraceCommand(id)) {
    UpdateState();
    return;
  }
  const LineStore& store = model_->store();
  if (id >= command::kRestoreStoredFirst && id < command::kRestoreStoredFirst + command::kStoredEntries) {
    const size_t position = id - command::kRestoreStoredFirst;
    if (position < store.stored().size()) Select(static_cast<int64_t>(store.stored()[position]));
    return;
  }
  if (id >= command::kDeleteStoredFirst && id < command::kDeleteStoredFirst + command::kStoredEntries) {
    const int64_t line = model_->store().RemoveStored(id - command::kDeleteStoredFirst);
    if (line >= 0) Select(line);
    return;
  }
  switch (id) {
    case command::kExit:
      close();
      break;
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
      Select(static_cast<int64_t>(store.size()) - 1);
      break;
    case command::kScrollToTop:
      Select(0);
      break;
    case command::kScrollToSelection:
      Select(selection_);
      break;
    case command::kUnselectLine:
      Select(-1);
      selection_ = -1;
      break;
    case command::kStoreSelection:
      if (selection_ >= 0) model_->store().Store(static_cast<size_t>(selection_));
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
    case command::kToolbar:
      toolbar_->setVisible(!toolbar_->isVisible());
      break;
    case command::kStatusBar:
      statusBar()->setVisible(!statusBar()->isVisible());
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
      break;
  }
  UpdateState();
}

void TracerFrame::ShowHelp() {
  ui::MessageBox(nullptr, "Help is not available", kFrameTitle, ui::BoxButtons::Ok, ui::BoxIcon::Information);
}

void TracerFrame::ShowStoredMenu(bool deleting) {
  const LineStore& store = model_->store();
  if (store.stored().empty()) return;
  QMenu menu(this);
  const uint32_t base = deleting ? command::kDeleteStoredFirst : command::kRestoreStoredFirst;
  for (size_t position = 0; position < store.stored().size() && position < command::kStoredEntries; ++position) {
    const size_t line = store.stored()[position];
    const std::string text = std::to_string(line + 1) + ": " + store.at(line).text;
    QAction* action = menu.addAction(QString::fromStdString(text));
    action->setData(static_cast<uint32_t>(base + position));
  }
  QAction* chosen = menu.exec(toolbar_->mapToGlobal(QPoint(0, toolbar_->height())));
  if (chosen != nullptr) RunCommand(chosen->data().toUInt());
}

void TracerFrame::ShowLineMenu(const QPoint& where) {
  const QModelIndex index = list_->indexAt(where);
  if (!index.isValid()) return;
  Select(index.row());
  const TraceLine& line = model_->store().at(static_cast<size_t>(index.row()));
  QMenu menu(this);
  QAction* store = menu.addAction("Store Selected Line");
  if (line.process != nullptr || !line.name.empty()) menu.addSeparator();
  char text[64];
  if (line.process != nullptr) menu.addAction(QString::fromStdString("Process: " + line.process->program));
  if (!line.name.empty()) menu.addAction(QString::fromStdString("Trace = " + line.name));
  if (line.process != nullptr) {
    std::snprintf(text, sizeof text, "PID= 0x%8.8lx", static_cast<unsigned long>(line.process->pid));
    menu.addAction(text);
    std::snprintf(text, sizeof text, "TID: 0x%8.8lx", static_cast<unsigned long>(line.tid));
    menu.addAction(text);
  }
  if (menu.exec(list_->viewport()->mapToGlobal(where)) == store) RunCommand(command::kStoreSelection);
}

QString TracerFrame::PaneText(uint32_t pane) const {
  if (pane == kLogPane) return QString::fromStdString(sink_->LogStatusText());
  if (pane == kNamePane) return QString::fromStdString(status_name_);
  if (pane == kRecordPane) {
    return QString::fromStdString(sink_->RecordStatusText(mouse_line_, model_->store().size()));
  }
  return {};
}

void TracerFrame::UpdateState() {
  for (auto& [id, label] : panes_) label->setText(PaneText(id));
  actions_[command::kTraceToFile]->setChecked(settings_.trace_to_file);
  actions_[command::kAutoSave]->setChecked(settings_.auto_save);
  actions_[command::kLogBadHandle]->setChecked(settings_.bad_handle);
  actions_[command::kToolbar]->setChecked(toolbar_->isVisible());
  actions_[command::kStatusBar]->setChecked(statusBar()->isVisible());
  actions_[command::kUnselectLine]->setEnabled(selection_ >= 0);
  actions_[command::kStoreSelection]->setEnabled(selection_ >= 0);
  const bool stored = !model_->store().stored().empty();
  actions_[command::kRestoreSelection]->setEnabled(stored);
  actions_[command::kDeleteSelection]->setEnabled(stored);
  const bool open = collector_->open_count() > 0;
  for (uint32_t id : kOpenTraceCommands) actions_[id]->setEnabled(open);
  const bool saved = saved_->saved_count() > 0;
  for (uint32_t id : kSavedCommands) actions_[id]->setEnabled(saved);
  const bool findable = find_ && !find_->text().empty();
  for (uint32_t id : kFindCommands) actions_[id]->setEnabled(findable);
}

bool TracerFrame::IsCommandEnabled(uint32_t id) {
  UpdateState();
  auto found = actions_.find(id);
  return found != actions_.end() && found->second->isEnabled();
}

void TracerFrame::StorePosition() {
  if (!started_ || !position_usable_) return;
  StoreFramePosition(position_);
}

void TracerFrame::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) return;
  position_.pos_x = geometry().x();
  position_.pos_y = geometry().y();
  StorePosition();
}

void TracerFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (windowState() & Qt::WindowMinimized) {
    position_.frame_style = kFrameMinimized;
  } else if (windowState() & Qt::WindowMaximized) {
    position_.frame_style = kFrameMaximized;
  } else {
    position_.size_x = geometry().width();
    position_.size_y = geometry().height();
    position_.frame_style = 0;
  }
  StorePosition();
}

void TracerFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (windowState() & Qt::WindowMinimized) {
    position_.frame_style = kFrameMinimized;
  } else if (windowState() & Qt::WindowMaximized) {
    position_.frame_style = kFrameMaximized;
  } else {
    position_.frame_style = 0;
  }
  StorePosition();
}

void TracerFrame::closeEvent(QCloseEvent* event) {
  StorePosition();
  event->accept();
  if (ui::Application* app = ui::Application::Instance()) app->Quit(0);
}

}  // namespace yk::tracer
