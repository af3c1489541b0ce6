/*
 * Builds a window's controls from a resource template, routes commands, notifications, timers and
 * lib/os messages to their handlers, and takes everything down on close. Window is the public face
 * and WindowImpl holds the state; a live widget is what makes a window open, and many calls check
 * for it first. State() shares the open windows, the handle map and the registered classes between
 * windows. Bound handlers come first, and OnCommand and OnNotify see only what is not bound. A
 * lib/os message window is created only for a window that asks for messages, before or after it
 * opens.
 */
#include "gui/ui/window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequence>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cctype>

#include "gui/ui/application.h"
#include "gui/ui/internal.h"
#include "gui/ui/property_sheet.h"
#include "gui/ui/resource_library.h"

namespace yk::ui {

namespace detail {

namespace {

constexpr std::string_view kDefaultClassName = "YkDialog";

// Lower-cases class names so that they compare without regard to case. The cast is needed because
// tolower is undefined for negative values, which a signed char gives for bytes above 127.
std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// The lib/os window procedure of every window class the layer registers:
// messages go to the Window open under the handle.
int32_t LayerWindowProcedure(os::WindowHandle handle, uint32_t message, uint32_t wParam, int32_t lParam) {
  auto& windows = State().windows_by_handle;
  auto found = windows.find(handle);
  // A handle without a Window is not yet in the map or was already taken out by
  // DestroyMessageWindow. Its WM_CLOSE is swallowed here and does not reach the default procedure.
  if (found == windows.end()) return message == os::WM_CLOSE ? 0 : os::DefaultWindowProcedure(handle, message, wParam, lParam);
  return ImplOf(*found->second)->HandleMessage(message, wParam, lParam);
}

// Registers each class once and remembers its folded name, so YkDialog and YKDIALOG count as one.
// A failed registration is not remembered, and the next window tries again.
bool EnsureWindowClass(const std::string& name) {
  auto& classes = State().registered_classes;
  std::string folded = Folded(name);
  if (std::find(classes.begin(), classes.end(), folded) != classes.end()) return true;
  if (!os::RegisterWindowClass(name, LayerWindowProcedure)) return false;
  classes.push_back(folded);
  return true;
}

// Turns a table entry into a Qt key: 'M' with kControl becomes Qt::CTRL | Qt::Key_M, and kF3
// becomes Qt::Key_F1 + 2. Letters and digits pass unchanged because Qt's codes for them are the
// ASCII values. An unknown code gives an empty sequence, which LoadAccelerators skips.
QKeySequence SequenceOf(const resources::Accelerator& accelerator) {
  int key = 0;
  uint16_t code = accelerator.key;
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
    key = code;
  } else if (code >= resources::key::kF1 && code <= resources::key::kF12) {
    key = Qt::Key_F1 + (code - resources::key::kF1);
  } else {
    switch (code) {
      case resources::key::kBack: key = Qt::Key_Backspace; break;
      case resources::key::kTab: key = Qt::Key_Tab; break;
      case resources::key::kReturn: key = Qt::Key_Return; break;
      case resources::key::kEscape: key = Qt::Key_Escape; break;
      case resources::key::kSpace: key = Qt::Key_Space; break;
      case resources::key::kPrior: key = Qt::Key_PageUp; break;
      case resources::key::kNext: key = Qt::Key_PageDown; break;
      case resources::key::kEnd: key = Qt::Key_End; break;
      case resources::key::kHome: key = Qt::Key_Home; break;
      case resources::key::kLeft: key = Qt::Key_Left; break;
      case resources::key::kUp: key = Qt::Key_Up; break;
      case resources::key::kRight: key = Qt::Key_Right; break;
      case resources::key::kDown: key = Qt::Key_Down; break;
      case resources::key::kInsert: key = Qt::Key_Insert; break;
      case resources::key::kDelete: key = Qt::Key_Delete; break;
      default: return {};
    }
  }
  int modifiers = 0;
  if (accelerator.modifiers & resources::key::kShift) modifiers |= Qt::SHIFT;
  if (accelerator.modifiers & resources::key::kControl) modifiers |= Qt::CTRL;
  if (accelerator.modifiers & resources::key::kAlt) modifiers |= Qt::ALT;
  return QKeySequence(key | modifiers);
}

}  // namespace

// The keys of an accelerator table: key presses anywhere in the window
// (its own or a control's) become commands. A filter on the application
// sees them before the focused control, as a message loop's accelerator
// translation does, and works whether or not the window is the active one.
class AcceleratorKeys : public QObject {
 public:
  AcceleratorKeys(WindowImpl* window, QWidget* owner) : QObject(owner), window_(window), owner_(owner) {}
  void Add(QKeyCombination key, uint32_t command) { keys_.push_back({key, command}); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // The filter sees key presses for the whole application, so those of other top-level windows
    // are passed on.
    if (widget->window() != owner_->window() || !window_->widget) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad and other bits are dropped, and the three left must match exactly: Ctrl+Shift+M does
    // not trigger a Ctrl+M entry.
    Qt::KeyboardModifiers modifiers = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    for (const auto& [combination, command] : keys_) {
      if (combination.key() == key->key() && combination.keyboardModifiers() == modifiers) {
        // A refused command still swallows its key, so the focused control does not receive it.
        if (window_->accelerator_allowed && !window_->accelerator_allowed(command)) return true;
        window_->Command(command, Notification::Command);
        return true;
      }
    }
    return false;
  }

 private:
  WindowImpl* window_;
  QWidget* owner_;
  std::vector<std::pair<QKeyCombination, uint32_t>> keys_;
};

WindowImpl* ImplOf(const Window& window) { return window.impl_.get(); }

QWidget* WidgetOf(const Window& window) { return ImplOf(window)->widget.data(); }

WindowImpl::~WindowImpl() = default;

// Compares addresses and never dereferences the pointer, so PostCall can ask about a window that
// has since gone.
bool IsOpenWindow(const Window* window) {
  auto& open = State().open_windows;
  return std::find(open.begin(), open.end(), window) != open.end();
}

// The font comes before BuildControls because the base units, and through them every pixel size,
// are computed from it. A caption set before opening wins over the template's. The message window
// comes last, when the caption it takes as its title is settled.
void WindowImpl::Open(QWidget* top) {
  widget = top;
  State().open_windows.push_back(self);
  widget->setFont(State().dialog_font);
  base = DialogBaseUnits(State().dialog_font);
  if (tmpl != nullptr) {
    if (caption.empty()) caption = tmpl->caption != nullptr ? tmpl->caption : "";
    if (kind != WindowKind::Page) widget->setWindowTitle(ToQ(caption));
    BuildControls();
  }
  if (wants_messages || !handlers.empty()) CreateMessageWindow();
}

void WindowImpl::BuildControls() {
  if (tmpl == nullptr) return;
  int width = UnitsToPixelsX(base, tmpl->cx);
  int height = UnitsToPixelsY(base, tmpl->cy);
  // A page gets only a minimum size, so its sheet can make it larger; other windows are pinned to
  // the template's size.
  if (kind == WindowKind::Page) {
    widget->setMinimumSize(width, height);
  } else {
    widget->setFixedSize(width, height);
  }
  Control* previous = nullptr;
  for (size_t i = 0; i < tmpl->control_count; ++i) {
    std::unique_ptr<Control> control = ControlImpl::Create(this, tmpl->controls[i], widget, previous);
    if (!control) continue;
    previous = control.get();
    // With a duplicate id the first control keeps the lookup. Later ones are still created and
    // owned by controls, but Item does not find them.
    if (control->id() != resources::kNoControlId && by_id.find(control->id()) == by_id.end())
      by_id[control->id()] = control.get();
    controls.push_back(std::move(control));
  }
}

// The order matters. The window leaves the open list first, so calls still queued by PostCall are
// dropped. The widget pointer is cleared before hiding, so IsOpen already answers false to
// whatever the hiding sets off. The map by_id is emptied before controls because it points into
// them.
void WindowImpl::Close() {
  auto& open = State().open_windows;
  open.erase(std::remove(open.begin(), open.end(), self), open.end());
  for (auto& [id, timer] : timers) delete timer;
  timers.clear();
  for (QPointer<QObject>& filter : accelerator_filters) delete filter.data();
  accelerator_filters.clear();
  DestroyMessageWindow();
  QWidget* doomed = widget.data();
  widget = nullptr;
  // Hidden while the controls still exist (hiding moves the focus, which
  // they report), then the controls go, then the widgets: later, not now,
  // since the close may come from inside one of their own signals.
  if (doomed != nullptr) doomed->hide();
  by_id.clear();
  controls.clear();
  sheet_controls.clear();
  sheet_buttons.clear();
  if (doomed != nullptr) doomed->deleteLater();
}

// Does nothing on a closed window or when a message window already exists, so Open, OnMessage and
// WantMessages can all call it without checking. If the class cannot be registered, handle stays 0
// and the window works on without lib/os messages.
void WindowImpl::CreateMessageWindow() {
  if (handle != 0 || !widget) return;
  std::string name = class_name.empty() ? std::string(kDefaultClassName) : class_name;
  if (!EnsureWindowClass(name)) return;
  std::string title = kind == WindowKind::Page ? title_or_caption() : caption;
  handle = os::CreateWindow(name, title, kind != WindowKind::Page);
  if (handle != 0) State().windows_by_handle[handle] = self;
  WatchMessageEndpoint();
}

void WindowImpl::DestroyMessageWindow() {
  if (handle == 0) return;
  // Taken out of the map first, so messages sent during the destruction no longer reach the
  // Window.
  State().windows_by_handle.erase(handle);
  os::DestroyWindow(handle);
  handle = 0;
}

void WindowImpl::FocusFirstControl() {
  for (auto& control : controls) {
    QWidget* w = control->impl()->widget;
    // isHidden is used because isVisible would be false for every control until the window itself
    // is shown, and the focus may be set before that.
    if (w != nullptr && (control->impl()->style & resources::style::kTabStop) && w->isEnabled() &&
        !w->isHidden() && w->focusPolicy() != Qt::NoFocus) {
      w->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

// Looks up the exact pair of id and code, and a binding replaces the virtual method. A handler
// bound to IDOK with Clicked keeps the click from OnOK, while IDOK sent with the code Command
// still gets there through OnCommand.
void WindowImpl::Command(uint32_t id, Notification code) {
  auto bound = bindings.find({id, static_cast<int>(code)});
  if (bound != bindings.end()) {
    auto handler = bound->second;  // a handler may rebind itself
    handler();
    return;
  }
  self->OnCommand(id, code);
}

bool WindowImpl::Notify(uint32_t id, const NotifyInfo& info) {
  auto bound = notify_bindings.find({id, static_cast<int>(info.code)});
  if (bound != notify_bindings.end()) {
    auto handler = bound->second;
    return handler(info);
  }
  return self->OnNotify(id, info);
}

void WindowImpl::Help() {
  // A sheet's help is its active page's.
  if (kind == WindowKind::Sheet && active_page >= 0 && active_page < static_cast<int>(pages.size())) {
    ImplOf(*pages[static_cast<size_t>(active_page)])->Help();
    return;
  }
  self->OnHelp();
}

void WindowImpl::CloseRequest() { self->OnClose(); }

// A registered handler takes its message over completely, WM_CLOSE included; only without one does
// WM_CLOSE become a close request. The handler is copied first because it may replace itself while
// it runs.
int32_t WindowImpl::HandleMessage(uint32_t message, uint32_t wParam, int32_t lParam) {
  auto found = handlers.find(message);
  if (found != handlers.end()) {
    MessageHandler handler = found->second;
    return handler(wParam, lParam);
  }
  if (message == os::WM_CLOSE) CloseRequest();
  return 0;
}

void WindowImpl::FireTimer(uint32_t id) { self->OnTimer(id); }

// Modal windows above this one on the stack have to be cancelled before it can end. If that fails,
// the window stays modal and the value is dropped.
void WindowImpl::EndModal(int value) {
  int position = ModalPosition(self);
  if (position < 0) {
    // Not (or no longer) on the stack: an end inside OnInitDialog before the
    // push, or a second end.
    ForceEnd(value);
    return;
  }
  if (!CancelModalsAbove(static_cast<size_t>(position))) return;
  ForceEnd(value);
}

void WindowImpl::ForceEnd(int value) {
  // The first end wins: after EndModal(1), a later EndModal(2) changes nothing. With no loop
  // running, only the result and the flag are recorded.
  if (ending) return;
  ending = true;
  result = value;
  if (loop != nullptr) loop->exit(value);
}

std::string WindowImpl::title_or_caption() const {
  if (!title.empty()) return title;
  return tmpl != nullptr && tmpl->caption != nullptr ? tmpl->caption : "";
}

}  // namespace detail

using detail::FromQ;
using detail::ToQ;

Window::Window(uint32_t template_id, Window* parent)
    : impl_(std::make_unique<detail::WindowImpl>(this, detail::WindowKind::Dialog, template_id, parent)) {}

Window::~Window() {
  if (impl_->widget) impl_->Close();
}

uint32_t Window::template_id() const { return impl_->template_id; }
Window* Window::parent() const { return impl_->parent; }
bool Window::IsOpen() const { return !impl_->widget.isNull(); }

// Finds only windows that have a message window; any other handle gives null.
Window* Window::FromHandle(os::WindowHandle handle) {
  auto& windows = detail::State().windows_by_handle;
  auto found = windows.find(handle);
  return found != windows.end() ? found->second : nullptr;
}

Control* Window::Item(uint32_t id) const {
  auto found = impl_->by_id.find(id);
  return found != impl_->by_id.end() ? found->second : nullptr;
}

std::vector<Control*> Window::Controls() const {
  std::vector<Control*> all;
  for (auto& control : impl_->controls) all.push_back(control.get());
  return all;
}

void Window::EnableItem(uint32_t id, bool enable) {
  if (Control* control = Item(id)) control->Enable(enable);
}
void Window::ShowItem(uint32_t id, bool show) {
  if (Control* control = Item(id)) control->Show(show);
}
void Window::SetItemText(uint32_t id, std::string_view text) {
  if (Control* control = Item(id)) control->SetText(text);
}
std::string Window::GetItemText(uint32_t id) const {
  Control* control = Item(id);
  return control != nullptr ? control->GetText() : std::string();
}
void Window::SetFocusItem(uint32_t id) {
  if (Control* control = Item(id)) control->SetFocus();
}

uint32_t Window::FocusedItem() const {
  if (!impl_->widget) return 0;
  // The window's own focus, whether or not it is the active window.
  QWidget* focus = impl_->widget->window()->focusWidget();
  if (focus == nullptr) return 0;
  for (auto& control : impl_->controls) {
    QWidget* w = control->impl()->widget;
    // Focus on a widget inside a control counts as focus on that control.
    if (w != nullptr && (w == focus || w->isAncestorOf(focus))) return control->id();
  }
  return 0;
}

// The caption is kept even while the window is closed, since Open prefers it to the template's.
// For a page no title bar changes, only the stored text and the message window's title.
void Window::SetWindowText(std::string_view caption) {
  impl_->caption = std::string(caption);
  if (impl_->widget && impl_->kind != detail::WindowKind::Page) impl_->widget->setWindowTitle(ToQ(caption));
  if (impl_->handle != 0) os::SetWindowText(impl_->handle, caption);
}

std::string Window::GetWindowText() const { return impl_->caption; }

void Window::ShowWindow(bool show) {
  if (!impl_->widget) return;
  QWidget* w = impl_->widget;
  if (show) {
    w->show();
    w->raise();
  } else {
    w->hide();
  }
}

bool Window::IsWindowVisible() const { return impl_->widget && impl_->widget->isVisible(); }

void Window::Activate() {
  if (!impl_->widget) return;
  QWidget* top = impl_->widget->window();
  // A minimised window is restored first: raising alone leaves it an icon.
  if (top->isMinimized()) top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
  top->raise();
  top->activateWindow();
}

void Window::UpdateWindow() {
  if (!impl_->widget || !impl_->widget->isVisible()) return;
  QWidget* top = impl_->widget->window();
  // A window just shown is painted once the display exposes it: that is
  // waited for (bounded), handling no input and no lib/os message (those
  // come through a socket notifier).
  if (QWindow* native = top->windowHandle(); native != nullptr && !native->isExposed()) {
    QElapsedTimer waited;
    waited.start();
    while (!native->isExposed() && waited.elapsed() < kExposeWaitMs) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
      if (!native->isExposed()) QThread::msleep(5);
    }
  }
  top->repaint();
}

Placement Window::GetPlacement() const {
  Placement placement;
  if (!impl_->widget) return placement;
  QWidget* top = impl_->widget->window();
  // A frame's position is its client area's (FrameWindow), a dialog's its window's.
  const bool frame = impl_->kind == detail::WindowKind::Frame;
  // geometry() leaves out the window decoration, while x() and y() include it. SetPlacement
  // matches this with setGeometry and move, so a saved position can be handed back unchanged.
  placement.x = frame ? top->geometry().x() : top->x();
  placement.y = frame ? top->geometry().y() : top->y();
  placement.width = top->width();
  placement.height = top->height();
  placement.minimized = top->isMinimized();
  return placement;
}

void Window::SetPlacement(const Placement& placement) {
  if (!impl_->widget) return;
  QWidget* top = impl_->widget->window();
  if (impl_->kind == detail::WindowKind::Frame) {
    // Each size of a frame is judged alone: 300 by 0 sets the width and keeps the height. A dialog
    // needs both above zero, or it is only moved.
    top->setGeometry(placement.x, placement.y, placement.width > 0 ? placement.width : top->width(),
                     placement.height > 0 ? placement.height : top->height());
    return;
  }
  top->move(placement.x, placement.y);
  if (placement.width > 0 && placement.height > 0) {
    // A dialog's size is fixed (its template's); a placement of another size
    // moves the fixed size with it, as a program shrinks or grows a dialog.
    if (top->minimumSize() == top->maximumSize()) {
      top->setFixedSize(placement.width, placement.height);
    } else {
      top->resize(placement.width, placement.height);
    }
  }
  if (placement.minimized) top->showMinimized();
}

// Uses the current dialog font and not the base stored at opening, so it also works on a closed
// window.
int Window::DialogUnitsToPixelsX(int units) const {
  return detail::UnitsToPixelsX(detail::DialogBaseUnits(detail::State().dialog_font), units);
}
int Window::DialogUnitsToPixelsY(int units) const {
  return detail::UnitsToPixelsY(detail::DialogBaseUnits(detail::State().dialog_font), units);
}

void Window::Bind(uint32_t id, Notification code, std::function<void()> handler) {
  impl_->bindings[{id, static_cast<int>(code)}] = std::move(handler);
}

void Window::BindNotify(uint32_t id, NotifyCode code, std::function<bool(const NotifyInfo&)> handler) {
  impl_->notify_bindings[{id, static_cast<int>(code)}] = std::move(handler);
}

bool Window::SetTimer(uint32_t id, uint32_t interval_ms) {
  if (interval_ms == 0 || !impl_->widget) return false;
  QTimer*& timer = impl_->timers[id];
  // An id that is already running keeps its QTimer and is restarted with the new interval, so the
  // tick is connected only once.
  if (timer == nullptr) {
    timer = new QTimer();
    detail::WindowImpl* impl = impl_.get();
    QObject::connect(timer, &QTimer::timeout, [impl, id] { impl->FireTimer(id); });
  }
  timer->start(static_cast<int>(interval_ms));
  return true;
}

bool Window::KillTimer(uint32_t id) {
  auto found = impl_->timers.find(id);
  if (found == impl_->timers.end()) return false;
  // Deleted later: KillTimer is often called from the timer's own tick.
  found->second->stop();
  found->second->deleteLater();
  impl_->timers.erase(found);
  return true;
}

bool Window::HasTimer(uint32_t id) const { return impl_->timers.count(id) != 0; }

// 0 means there is no such timer, as SetTimer refuses an interval of 0.
uint32_t Window::TimerInterval(uint32_t id) const {
  auto found = impl_->timers.find(id);
  return found == impl_->timers.end() ? 0 : static_cast<uint32_t>(found->second->interval());
}

// The filter is a child of the widget but is also kept in accelerator_filters, so that Close
// removes it at once and does not wait for the widget's later deletion. A second table adds to the
// first, and Qt asks the filter installed last first.
bool Window::LoadAccelerators(uint32_t table_id) {
  const ResourceLibrary* resources = Application::Resources();
  const resources::AcceleratorTable* table = resources != nullptr ? resources->FindAccelerators(table_id) : nullptr;
  if (table == nullptr || !impl_->widget) return false;
  auto* keys = new detail::AcceleratorKeys(impl_.get(), impl_->widget);
  for (size_t i = 0; i < table->entry_count; ++i) {
    QKeySequence sequence = detail::SequenceOf(table->entries[i]);
    if (!sequence.isEmpty()) keys->Add(sequence[0], table->entries[i].command);
  }
  QApplication::instance()->installEventFilter(keys);
  impl_->accelerator_filters.emplace_back(keys);
  return true;
}

// Sent with the code Command, so a handler bound to Clicked for this id does not run.
void Window::SendCommand(uint32_t id) { impl_->Command(id, Notification::Command); }

void Window::PostCall(std::function<void()> call) {
  if (!impl_->widget) return;
  // The widget is the context, and the window must still be open when the
  // call comes: its widget is deleted later than it closes.
  QMetaObject::invokeMethod(
      impl_->widget.data(),
      [self = this, call = std::move(call)] {
        if (detail::IsOpenWindow(self)) call();
      },
      Qt::QueuedConnection);
}

void Window::OnMessage(uint32_t message, MessageHandler handler) {
  impl_->handlers[message] = std::move(handler);
  if (impl_->widget) impl_->CreateMessageWindow();
}

// A new class name has no effect on a message window that already exists, because
// CreateMessageWindow leaves that one alone.
void Window::WantMessages(std::string_view class_name) {
  impl_->wants_messages = true;
  if (!class_name.empty()) impl_->class_name = std::string(class_name);
  if (impl_->widget) impl_->CreateMessageWindow();
}

os::WindowHandle Window::handle() const { return impl_->handle; }

bool Window::OnCommand(uint32_t id, Notification code) {
  // Other codes are turned away first, so a control with the id IDOK that reports something other
  // than a click does not run OnOK.
  if (code != Notification::Clicked && code != Notification::Command) return false;
  switch (id) {
    case IDOK: OnOK(); return true;
    case IDCANCEL: OnCancel(); return true;
    case IDHELP: OnHelp(); return true;
    default: return false;
  }
}

bool Window::OnNotify(uint32_t id, const NotifyInfo& info) {
  (void)id, (void)info;
  return false;
}

// Closing is sent as a click on Cancel, so a handler bound to that click sees it too; unbound, it
// reaches OnCancel by way of OnCommand.
void Window::OnClose() { impl_->Command(IDCANCEL, Notification::Clicked); }

}  // namespace yk::ui
