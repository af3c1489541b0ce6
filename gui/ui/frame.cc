/*
 * Builds a Qt main window from the menu and bar resources of one id and keeps its commands in step
 * with the program's update handlers. Create makes the widgets hidden, Show lets move and size
 * reports through, and DestroyWindow clears the state so that Create can run again. A map from
 * command id to QAction ties menu items and toolbar buttons together: a click goes through Run to
 * the command handler and then to Update, which asks the handlers about each mapped action and
 * pane. Update also runs from a timer, when a popup opens and before a mapped accelerator is let
 * through.
 */
#include "gui/ui/frame.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>

#include "gui/ui/application.h"
#include "gui/ui/frame_impl.h"
#include "gui/ui/resource_library.h"

namespace yk::ui {

namespace {

constexpr int kUpdateIntervalMs = 250;
constexpr int kToolbarIconSize = 16;

using detail::ToQ;

// The halves of a command's string "prompt\ntool tip".
std::string Prompt(uint32_t id) {
  const std::string text = Application::LoadString(id);
  return text.substr(0, text.find('\n'));
}

std::string ToolTip(uint32_t id) {
  const std::string text = Application::LoadString(id);
  const size_t newline = text.find('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

// The frame's window: its close box, moves, sizes and status tips go to
// the FrameWindow while it is attached.
class FrameWidget : public QMainWindow {
 public:
  explicit FrameWidget(FrameWindow::Impl* frame) : frame_(frame) {}
  void Detach() { frame_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Ignored, because an accepted close event would let Qt hide the window by itself; whether the
    // frame closes is left to the close request.
    event->ignore();
    if (frame_ != nullptr) detail::ImplOf(*frame_->self)->CloseRequest();
  }
  void moveEvent(QMoveEvent* event) override {
    QMainWindow::moveEvent(event);
    if (frame_ != nullptr) frame_->Moved();
  }
  void resizeEvent(QResizeEvent* event) override {
    QMainWindow::resizeEvent(event);
    if (frame_ != nullptr) frame_->Resized();
  }
  void changeEvent(QEvent* event) override {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && frame_ != nullptr) frame_->Resized();
  }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::StatusTip && frame_ != nullptr) {
      frame_->ShowMessage(static_cast<QStatusTipEvent*>(event)->tip());
      // Handled here and kept from QMainWindow, which would show the tip as a temporary status bar
      // message and hide the message label under it.
      return true;
    }
    return QMainWindow::event(event);
  }

 private:
  FrameWindow::Impl* frame_;
};

}  // namespace

// The first caller's text stays. BuildMenu runs before BuildBars, so a command on both keeps its
// menu text, and one only on the toolbar gets its tool tip as text. The actions are children of
// the window and die with it.
QAction* FrameWindow::Impl::ActionFor(uint32_t id, const QString& text) {
  auto found = actions.find(id);
  if (found != actions.end()) return found->second;
  auto* action = new QAction(text, main);
  action->setData(QVariant::fromValue<uint>(id));
  action->setStatusTip(ToQ(Prompt(id)));
  action->setIconVisibleInMenu(false);
  QObject::connect(action, &QAction::triggered, main, [this, id] { Run(id); });
  actions[id] = action;
  return action;
}

void FrameWindow::Impl::BuildMenu(const resources::Menu& menu) {
  // The popups of the menu bar and, below them, submenus by depth.
  std::vector<QMenu*> open(1, nullptr);
  // open[d] is the popup that takes items of depth d + 1, and open[0] stays null until the first
  // item of depth 0. A submenu is recognised by its successor: the next item lies deeper.
  for (size_t i = 0; i < menu.item_count; ++i) {
    const resources::MenuItem& item = menu.items[i];
    const QString text = ToQ(item.text != nullptr ? item.text : "");
    if (item.depth == 0) {
      open.assign(1, main->menuBar()->addMenu(text));
      QObject::connect(open[0], &QMenu::aboutToShow, main, [this] { Update(); });
      continue;
    }
    // An item more than one level below the open popups has no parent and is skipped: with only a
    // bar popup open (size 1), depth 2 is dropped.
    if (item.depth > open.size()) continue;
    // Closes the submenus that ended before this item: after a submenu's items at depth 2 the size
    // is 2; an item of depth 1 cuts it to 1, and back() is the bar popup again.
    open.resize(item.depth);
    QMenu* into = open.back();
    if (into == nullptr) continue;
    if (item.flags & resources::menu::kSeparator) {
      into->addSeparator();
      continue;
    }
    if (i + 1 < menu.item_count && menu.items[i + 1].depth > item.depth) {
      QMenu* sub = into->addMenu(text);
      QObject::connect(sub, &QMenu::aboutToShow, main, [this] { Update(); });
      open.push_back(sub);
      continue;
    }
    into->addAction(ActionFor(item.id, text));
  }
}

void FrameWindow::Impl::BuildBars(const resources::FrameBars& bars) {
  toolbar = main->addToolBar(main->windowTitle());
  toolbar->setObjectName(QStringLiteral("toolbar"));
  toolbar->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The strip holds a picture per button and none for separators, so cells are counted apart from
  // positions: for button, separator, button there are 2 cells, and the second button uses cell 1.
  int cells = 0;
  for (size_t i = 0; i < bars.button_count; ++i)
    if (bars.buttons[i] != resources::kToolbarSeparator) ++cells;
  int cell = 0;
  for (size_t i = 0; i < bars.button_count; ++i) {
    const uint32_t id = bars.buttons[i];
    buttons.push_back(id);
    if (id == resources::kToolbarSeparator) {
      toolbar->addSeparator();
      continue;
    }
    const QString tip = ToQ(ToolTip(id));
    QAction* action = ActionFor(id, tip);
    action->setToolTip(tip);
    QIcon icon;
    // Drawn at 16 and 32 pixels so that a screen with doubled pixels gets a sharp picture.
    for (int size : {kToolbarIconSize, 2 * kToolbarIconSize}) {
      QPixmap picture = detail::StripCell(bars.strip, cells, cell, size);
      if (!picture.isNull()) icon.addPixmap(picture);
    }
    ++cell;
    action->setIcon(icon);
    toolbar->addAction(action);
  }
  message = new QLabel(main);
  // The prompts take the room the panes leave; they never push a pane.
  message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The frame sizes by its border; the grip's room goes to the panes.
  main->statusBar()->setSizeGripEnabled(false);
  main->statusBar()->addWidget(message, 1);
  for (size_t i = 0; i < bars.pane_count; ++i) {
    auto* pane = new PaneLabel(main, ToQ(Application::LoadString(bars.panes[i])));
    pane->SetStretch(std::find(stretch_panes.begin(), stretch_panes.end(), bars.panes[i]) != stretch_panes.end());
    main->statusBar()->addPermanentWidget(pane);
    panes.emplace_back(bars.panes[i], pane);
  }
  // The bar's own margins, gaps and size grip: what it asks beyond the
  // panes' widths now that they are first laid out.
  if (!panes.empty()) {
    // With panes of 60 and 80 pixels and a bar that asks for 152, the overhead is 12. FitPanes
    // adds the same minimum widths back, so the two must use the same measure.
    int widths = 0;
    for (auto& [id, pane] : panes) widths += pane->minimumSizeHint().width();
    bar_overhead = std::max(0, main->statusBar()->minimumSizeHint().width() - widths);
  }
}

void FrameWindow::Impl::FitPanes() {
  // No frame narrower than its panes: they would lie over each other.
  if (!main || panes.empty()) return;
  int least = bar_overhead;
  for (auto& [id, pane] : panes) least += pane->minimumSizeHint().width();
  main->setMinimumWidth(least);
}

// --- PaneLabel ---------------------------------------------------------------

PaneLabel::PaneLabel(QWidget* parent, const QString& placeholder) : QLabel(parent) {
  // Must come before the width is worked out, as frameWidth() depends on the frame style.
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // As wide as its placeholder shows, frame and margins included.
  width_ = fontMetrics().horizontalAdvance(placeholder) + 2 * frameWidth() + 2 * margin() + 2;
  SetStretch(false);
}

// A fixed pane is held at its size hint, while a preferred one may shrink to minimumSizeHint,
// which itself depends on stretch_; updateGeometry makes the layout ask for both again.
void PaneLabel::SetStretch(bool stretch) {
  stretch_ = stretch;
  setSizePolicy(stretch ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Preferred);
  updateGeometry();
}

void PaneLabel::SetFullText(const QString& text) {
  full_ = text;
  ShowFitting();
}

QSize PaneLabel::sizeHint() const { return {width_, QLabel::sizeHint().height()}; }

QSize PaneLabel::minimumSizeHint() const {
  // Room for about eight characters, but never more than the pane's full width: at 7 pixels a
  // character and a frame of 1 this is 60, so a pane of 120 may shrink to 60 and one of 40 stays
  // at 40.
  const int least = std::min(width_, fontMetrics().averageCharWidth() * 8 + 2 * frameWidth() + 2);
  return {stretch_ ? least : width_, QLabel::minimumSizeHint().height()};
}

void PaneLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  ShowFitting();
}

void PaneLabel::ShowFitting() {
  // Cut in the middle: a figure at the end ("12.5K") stays whole.
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width() - 2 * margin());
  setToolTip(shown == full_ ? QString() : full_);
  if (shown != text()) setText(shown);
}

void FrameWindow::Impl::Run(uint32_t id) {
  // A command may change what the handlers answer, so Update follows at once. If it closed the
  // frame, main is null by then and Update returns.
  detail::ImplOf(*self)->Command(id, Notification::Command);
  Update();
}

void FrameWindow::Impl::Update() {
  if (!main || !detail::IsOpenWindow(self)) return;
  // The handlers run while this map is being walked, so they must not remove menu items or close
  // the frame.
  for (auto& [id, action] : actions) {
    CommandUi ui(id);
    self->OnUpdateCommand(ui);
    action->setEnabled(ui.enabled());
    // An action turns checkable only when a handler first checks it, so plain commands get no
    // check box. Qt flips a checkable action by itself on a click; the Update after the command
    // sets it to the handler's answer.
    if (ui.checked() != action->isChecked()) {
      action->setCheckable(true);
      action->setChecked(ui.checked());
    }
  }
  for (auto& [id, pane] : panes) {
    CommandUi ui(id);
    self->OnUpdateCommand(ui);
    if (ui.has_text()) pane->SetFullText(ToQ(ui.text()));
  }
}

QMenu* FrameWindow::Impl::PopupAt(std::initializer_list<int> path) const {
  if (!main || path.size() == 0) return nullptr;
  QMenu* menu = nullptr;
  for (int position : path) {
    // The first step looks in the menu bar, later ones in the popup found before. Positions count
    // separators too, and one that holds no popup ends the walk with null.
    const QList<QAction*> items = menu == nullptr ? main->menuBar()->actions() : menu->actions();
    if (position < 0 || position >= items.size() || items[position]->menu() == nullptr) return nullptr;
    menu = items[position]->menu();
  }
  return menu;
}

void FrameWindow::Impl::Moved() {
  if (!shown || !main || (main->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) return;
  self->OnMove(main->geometry().x(), main->geometry().y());
}

void FrameWindow::Impl::Resized() {
  if (!shown || !main) return;
  const Qt::WindowStates state = main->windowState();
  // Minimised is tested first because a window minimised from the maximised state carries both
  // flags.
  const SizeKind kind = (state & Qt::WindowMinimized)   ? SizeKind::Minimized
                        : (state & Qt::WindowMaximized) ? SizeKind::Maximized
                                                        : SizeKind::Restored;
  self->OnSize(kind, main->geometry().width(), main->geometry().height());
}

void FrameWindow::Impl::ShowMessage(const QString& text) {
  // Qt sends an empty tip when the pointer leaves an item, and that brings the idle message back.
  if (message != nullptr) message->setText(text.isEmpty() ? ToQ(idle_message) : text);
}

FrameWindow::FrameWindow(uint32_t resource_id) : Window(resource_id, nullptr), frame_(std::make_unique<Impl>()) {
  frame_->self = this;
  frame_->resource_id = resource_id;
  detail::ImplOf(*this)->kind = detail::WindowKind::Frame;
}

// Closes while frame_ still exists, since the widget holds a pointer into it; OnClose is not run.
FrameWindow::~FrameWindow() { DestroyWindow(); }

bool FrameWindow::Create(std::string_view title, const Placement& placement) {
  const ResourceLibrary* resources = Application::Resources();
  const resources::Menu* menu = resources != nullptr ? resources->FindMenu(frame_->resource_id) : nullptr;
  if (menu == nullptr || IsOpen()) return false;
  auto* main = new FrameWidget(frame_.get());
  frame_->main = main;
  main->setWindowTitle(ToQ(title));
  detail::WindowImpl* window = detail::ImplOf(*this);
  window->caption = std::string(title);
  window->Open(main);
  frame_->BuildMenu(*menu);
  if (const resources::FrameBars* bars = resources->FindFrameBars(frame_->resource_id)) frame_->BuildBars(*bars);
  LoadAccelerators(frame_->resource_id);
  // A key of a greyed command does nothing, as its menu item does.
  window->accelerator_allowed = [this](uint32_t id) {
    // A command with no mapped action has nothing to be greyed and passes. For the others the
    // shown state may lag behind the program until the next timer tick, so it is refreshed before
    // it is read.
    auto found = frame_->actions.find(id);
    if (found == frame_->actions.end()) return true;
    frame_->Update();
    return found->second->isEnabled();
  };
  if (placement.width > 0 && placement.height > 0) {
    main->setGeometry(placement.x, placement.y, placement.width, placement.height);
  } else {
    main->move(placement.x, placement.y);
  }
  auto* idle = new QTimer(main);
  QObject::connect(idle, &QTimer::timeout, main, [impl = frame_.get()] { impl->Update(); });
  idle->start(kUpdateIntervalMs);
  frame_->Update();
  return true;
}

void FrameWindow::Show(ShowState state) {
  QMainWindow* main = frame_->main;
  if (main == nullptr) return;
  // Set before the window appears, so the first move and size events already reach OnMove and
  // OnSize.
  frame_->shown = true;
  frame_->FitPanes();
  switch (state) {
    case ShowState::Maximized: main->showMaximized(); break;
    case ShowState::Minimized: main->showMinimized(); break;
    case ShowState::Normal: main->showNormal(); break;
  }
}

ShowState FrameWindow::GetShowState() const {
  QMainWindow* main = frame_->main;
  if (main == nullptr) return ShowState::Normal;
  if (main->windowState() & Qt::WindowMinimized) return ShowState::Minimized;
  if (main->windowState() & Qt::WindowMaximized) return ShowState::Maximized;
  return ShowState::Normal;
}

void FrameWindow::DestroyWindow() {
  if (!frame_->main) return;
  frame_->shown = false;
  auto* main = static_cast<FrameWidget*>(frame_->main.data());
  // Closed while still attached (hiding reports to the controls), then cut off.
  detail::ImplOf(*this)->accelerator_allowed = nullptr;
  detail::ImplOf(*this)->Close();
  main->Detach();
  frame_->main = nullptr;
  frame_->toolbar = nullptr;
  frame_->message = nullptr;
  // These point at children of the window and must not outlive it. stretch_panes and idle_message
  // stay, as they come from the program.
  frame_->panes.clear();
  frame_->actions.clear();
  frame_->buttons.clear();
  frame_->has_view = false;
}

LineList* FrameWindow::CreateLineList(uint32_t id) {
  QMainWindow* main = frame_->main;
  if (main == nullptr || frame_->has_view) return nullptr;
  detail::WindowImpl* window = detail::ImplOf(*this);
  const resources::Control entry{resources::ControlKind::LineList, id, 0, 0, 0, 0, resources::style::kTabStop};
  std::unique_ptr<Control> control = detail::ControlImpl::Create(window, entry, main, nullptr);
  if (!control) return nullptr;
  QWidget* widget = control->impl()->widget;
  main->setCentralWidget(widget);
  // The frame passes the keyboard focus to its view.
  main->setFocusProxy(widget);
  widget->setFocus(Qt::OtherFocusReason);
  // The cast holds because the entry asks for a LineList. controls becomes the owner; by_id only
  // refers to it.
  auto* list = static_cast<LineList*>(control.get());
  window->by_id[id] = list;
  window->controls.push_back(std::move(control));
  frame_->has_view = true;
  return list;
}

void FrameWindow::ShowControlBar(uint32_t bar, bool show) {
  if (!frame_->main) return;
  if (bar == ID_VIEW_TOOLBAR && frame_->toolbar) frame_->toolbar->setVisible(show);
  if (bar == ID_VIEW_STATUS_BAR) frame_->main->statusBar()->setVisible(show);
}

bool FrameWindow::IsControlBarVisible(uint32_t bar) const {
  if (!frame_->main) return false;
  // isHidden and not isVisible: the latter is false for a bar whose window is not shown yet, and
  // the bar would look switched off until then.
  if (bar == ID_VIEW_TOOLBAR) return frame_->toolbar && !frame_->toolbar->isHidden();
  if (bar == ID_VIEW_STATUS_BAR) return !frame_->main->statusBar()->isHidden();
  return false;
}

PopupMenu::Point FrameWindow::BelowToolbar() const {
  QWidget* anchor = frame_->toolbar && !frame_->toolbar->isHidden() ? static_cast<QWidget*>(frame_->toolbar)
                                                                     : frame_->main.data();
  if (anchor == nullptr) return {};
  const QPoint at = anchor->mapToGlobal(QPoint(0, anchor == frame_->toolbar ? anchor->height() : 0));
  return {at.x(), at.y()};
}

void FrameWindow::SetPaneText(uint32_t pane, std::string_view text) {
  if (pane == kMessagePane) {
    // Stays only until the next status tip or SetIdleMessage writes to the same label.
    if (frame_->message != nullptr) frame_->message->setText(ToQ(text));
    return;
  }
  for (auto& [id, label] : frame_->panes)
    if (id == pane) label->SetFullText(ToQ(text));
}

// Only noted here; BuildBars reads the list while it makes the panes, so a later call has no
// effect until the next Create.
void FrameWindow::SetPaneStretch(uint32_t pane) { frame_->stretch_panes.push_back(pane); }

void FrameWindow::SetIdleMessage(std::string_view text) {
  frame_->idle_message = std::string(text);
  // The empty text selects the idle message, which replaces a prompt that is showing.
  frame_->ShowMessage({});
}

std::string FrameWindow::GetPaneText(uint32_t pane) const {
  if (pane == kMessagePane) return frame_->message != nullptr ? detail::FromQ(frame_->message->text()) : "";
  for (auto& [id, label] : frame_->panes)
    if (id == pane) return detail::FromQ(label->FullText());
  return {};
}

void FrameWindow::UpdateCommands() { frame_->Update(); }

bool FrameWindow::AppendMenuItem(std::initializer_list<int> popup, uint32_t id, std::string_view text) {
  QMenu* menu = frame_->PopupAt(popup);
  if (menu == nullptr) return false;
  auto* action = new QAction(ToQ(text), menu);
  action->setData(QVariant::fromValue<uint>(id));
  QObject::connect(action, &QAction::triggered, menu, [impl = frame_.get(), id] { impl->Run(id); });
  menu->addAction(action);
  // Being in the map brings the item its updates and lets RemoveMenuItem find it. emplace keeps an
  // existing entry, so the id should be new.
  frame_->actions.emplace(id, action);
  return true;
}

bool FrameWindow::AppendSubmenu(std::initializer_list<int> popup, std::string_view text,
                                const std::vector<std::pair<uint32_t, std::string>>& items, uint32_t default_id) {
  QMenu* menu = frame_->PopupAt(popup);
  if (menu == nullptr) return false;
  QMenu* sub = menu->addMenu(ToQ(text));
  for (const auto& [id, item_text] : items) {
    QAction* action = sub->addAction(ToQ(item_text));
    action->setData(QVariant::fromValue<uint>(id));
    QObject::connect(action, &QAction::triggered, sub, [impl = frame_.get(), id = id] { impl->Run(id); });
    if (id == default_id) {
      QFont bold = action->font();
      bold.setBold(true);
      action->setFont(bold);
    }
    frame_->actions.emplace(id, action);
  }
  return true;
}

bool FrameWindow::RemoveMenuItem(uint32_t id, bool whole_submenu) {
  auto found = frame_->actions.find(id);
  if (found == frame_->actions.end()) return false;
  QAction* action = found->second;
  QMenu* holder = nullptr;
  for (QObject* object : action->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(object)) holder = menu;
  if (whole_submenu && holder != nullptr) {
    for (QAction* item : holder->actions()) {
      // The entry goes only if it maps to this very action. Separators carry no id and read as 0,
      // which the comparison keeps from erasing another action's entry.
      auto mine = frame_->actions.find(item->data().toUInt());
      if (mine != frame_->actions.end() && mine->second == item) frame_->actions.erase(mine);
    }
    for (QObject* object : holder->menuAction()->associatedObjects())
      if (auto* parent = qobject_cast<QMenu*>(object)) parent->removeAction(holder->menuAction());
    // Later: the command that removes it may run from its own item.
    holder->deleteLater();
    return true;
  }
  frame_->actions.erase(found);
  if (holder != nullptr) holder->removeAction(action);
  action->deleteLater();
  return true;
}

std::vector<std::string> FrameWindow::MenuItemTexts(std::initializer_list<int> popup) const {
  std::vector<std::string> texts;
  QMenu* menu = frame_->PopupAt(popup);
  if (menu == nullptr) return texts;
  for (QAction* action : menu->actions()) {
    // A submenu is named by its menu's title. The part after a tab is the shortcut:
    // "&Open\tCtrl+O" gives "Open".
    const QString text = action->menu() != nullptr ? action->menu()->title() : action->text();
    texts.push_back(detail::StripMnemonic(detail::FromQ(text.section(QLatin1Char('\t'), 0, 0))));
  }
  return texts;
}

bool FrameWindow::OnCommand(uint32_t id, Notification code) {
  if (code == Notification::Command) {
    switch (id) {
      case ID_VIEW_TOOLBAR:
      case ID_VIEW_STATUS_BAR: ShowControlBar(id, !IsControlBarVisible(id)); return true;
      // Goes through the virtual OnClose, so a program that overrides it can ask before closing
      // here too.
      case ID_APP_EXIT: OnClose(); return true;
      default: break;
    }
  }
  return Window::OnCommand(id, code);
}

void FrameWindow::OnUpdateCommand(CommandUi& ui) {
  if (ui.id() == ID_VIEW_TOOLBAR || ui.id() == ID_VIEW_STATUS_BAR) ui.SetCheck(IsControlBarVisible(ui.id()));
}

void FrameWindow::OnClose() {
  DestroyWindow();
  if (Application* app = Application::Instance()) app->Quit(0);
}

}  // namespace yk::ui
