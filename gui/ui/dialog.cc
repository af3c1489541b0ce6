/*
 * Runs template-based dialogs on Qt, either in a nested event loop or modeless. DoModal and Create
 * look up the template, build a frame, open the window on it and call OnInitDialog before anything
 * is shown. The frame turns Qt's close, accept, reject and help events into calls on the window.
 * EndDialog asks a modal dialog to end, and DoModal does the teardown once RunModal returns; a
 * modeless dialog is torn down at once.
 */
#include "gui/ui/dialog.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWhatsThis>

#include "gui/ui/application.h"
#include "gui/ui/internal.h"
#include "gui/ui/resource_library.h"

namespace yk::ui {

namespace detail {

// Overrides QDialog's own ways of finishing, so that Qt never hides the frame or sets a result by
// itself; the window decides whether it ends.
class FrameDialog : public QDialog {
 public:
  FrameDialog(WindowImpl* window, QWidget* parent) : QDialog(parent), window_(window) {
    Qt::WindowFlags flags = windowFlags();
    bool context_help = window->tmpl != nullptr && (window->tmpl->style & resources::style::kContextHelp) != 0;
    flags.setFlag(Qt::WindowContextHelpButtonHint, context_help);
    setWindowFlags(flags);
    setSizeGripEnabled(false);
  }

  // Escape.
  void reject() override { window_->Command(IDCANCEL, Notification::Clicked); }
  void accept() override { window_->Command(IDOK, Notification::Clicked); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The layer hides and deletes its frames itself; a close event is the
    // user's close box (or the system's), which the window may refuse.
    event->ignore();
    window_->CloseRequest();
  }

  // Only F1 without modifiers asks for help. Other keys must reach QDialog, which turns Escape
  // into reject() and Enter into a press of the default button.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
      window_->Help();
      return;
    }
    QDialog::keyPressEvent(event);
  }

  bool event(QEvent* event) override {
    if (event->type() == QEvent::EnterWhatsThisMode) {
      // Leaves the mode at once, otherwise the next click would go to Qt's What's This handling.
      QWhatsThis::leaveWhatsThisMode();
      window_->Help();
      return true;
    }
    return QDialog::event(event);
  }

 private:
  WindowImpl* window_;
};

QDialog* MakeFrame(WindowImpl* window, QWidget* parent) { return new FrameDialog(window, parent); }

// Centres over the parent's visible window, else on the primary screen's available area; with
// neither, the frame stays put. A parent at x 100, 800 wide, has its centre at 499, so a 300 wide
// frame moves to x 349.
void CentreFrame(QWidget* frame) {
  QWidget* over = frame->parentWidget() != nullptr ? frame->parentWidget()->window() : nullptr;
  QRect area;
  if (over != nullptr && over->isVisible()) {
    area = over->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  if (area.isValid()) {
    QSize size = frame->size();
    frame->move(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
  }
}

void ShowCentred(QWidget* frame) {
  CentreFrame(frame);
  frame->show();
  frame->raise();
  frame->activateWindow();
}

int RunModal(WindowImpl* window, bool visible) {
  // A dialog opened while the application quits is cancelled here, and the next line then returns
  // before any loop starts.
  if (Application::IsQuitting()) window->ForceEnd(IDCANCEL);
  if (window->ending) return window->result;
  QEventLoop loop;
  window->loop = &loop;
  window->visible_when_opened = visible;
  if (visible) {
    // Qt applies a modality change only when the widget is next shown, so this comes before
    // ShowCentred.
    window->widget->setWindowModality(Qt::ApplicationModal);
    ShowCentred(window->widget);
  }
  // The test driver's hook runs inside the loop; the guard drops it when
  // the loop ends before it ran.
  QObject guard;
  if (State().modal_opened) {
    Window* self = window->self;
    QTimer::singleShot(0, &guard, [window, self] {
      if (window->loop != nullptr && !window->ending && State().modal_opened) State().modal_opened(*self);
    });
  }
  // Tested again because showing the frame can run handlers that end the dialog.
  if (!window->ending) loop.exec(QEventLoop::DialogExec);
  // The loop lives on this stack frame, so the pointer must be cleared before returning.
  window->loop = nullptr;
  return window->result;
}

// Without a given parent, the active modal dialog becomes the owner. DoModal calls this before
// PushModal, while the new dialog is not yet on the modal stack.
QWidget* OwnerWidget(Window* parent) {
  Window* over = parent != nullptr ? parent : Application::ActiveModal();
  QWidget* widget = over != nullptr ? WidgetOf(*over) : nullptr;
  return widget != nullptr ? widget->window() : nullptr;
}

}  // namespace detail

Dialog::Dialog(uint32_t template_id, Window* parent) : Window(template_id, parent) {}

Dialog::~Dialog() = default;

int Dialog::DoModal() {
  detail::WindowImpl* w = impl_.get();
  if (w->widget || Application::Instance() == nullptr || !Application::IsGuiThread()) return -1;
  const ResourceLibrary* resources = Application::Resources();
  w->tmpl = resources != nullptr ? resources->FindTemplate(w->template_id) : nullptr;
  if (w->tmpl == nullptr) return -1;
  w->modal = true;
  w->ending = false;
  w->result = 0;
  w->Open(detail::MakeFrame(w, detail::OwnerWidget(parent())));
  detail::PushModal({this, [w] { w->Command(IDCANCEL, Notification::Clicked); }, [w] { return w->ending; }});
  detail::CentreFrame(w->widget);
  bool default_focus = OnInitDialog();
  if (!w->ending) {
    // When OnInitDialog returns false, the focus is left as it is.
    if (default_focus) w->FocusFirstControl();
    detail::RunModal(w, (w->tmpl->style & resources::style::kVisible) != 0);
  }
  detail::PopModal(this);
  // OnDestroy runs before Close, while the widget still exists, and modal is still set, so
  // IsModal() stays true inside it.
  OnDestroy();
  w->Close();
  w->modal = false;
  w->ending = false;
  return w->result;
}

void Dialog::EndDialog(int result) {
  detail::WindowImpl* w = impl_.get();
  if (!w->widget) return;
  if (w->modal) {
    w->EndModal(result);
  } else {
    // Stored first, so that OnDestroy already finds the result set.
    w->result = result;
    DestroyWindow();
  }
}

bool Dialog::IsModal() const { return impl_->modal; }

bool Dialog::Create() {
  detail::WindowImpl* w = impl_.get();
  if (w->widget || Application::Instance() == nullptr || !Application::IsGuiThread()) return false;
  const ResourceLibrary* resources = Application::Resources();
  w->tmpl = resources != nullptr ? resources->FindTemplate(w->template_id) : nullptr;
  if (w->tmpl == nullptr) return false;
  w->modal = false;
  QWidget* owner = parent() != nullptr ? detail::WidgetOf(*parent()) : nullptr;
  w->Open(detail::MakeFrame(w, owner != nullptr ? owner->window() : nullptr));
  detail::CentreFrame(w->widget);
  bool default_focus = OnInitDialog();
  if (!w->widget) return true;  // ended inside OnInitDialog
  if (default_focus) w->FocusFirstControl();
  if (w->tmpl->style & resources::style::kVisible) detail::ShowCentred(w->widget);
  return true;
}

void Dialog::DestroyWindow() {
  detail::WindowImpl* w = impl_.get();
  if (!w->widget) return;
  if (w->modal) {
    // Only requests the end; OnDestroy and Close are left to DoModal, which is still on the call
    // stack.
    w->EndModal(IDCANCEL);
    return;
  }
  OnDestroy();
  w->Close();
}

void Dialog::OnOK() { EndDialog(IDOK); }

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

}  // namespace yk::ui
