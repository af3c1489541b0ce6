// The one file of the applet that uses the toolkit itself: the layer has no
// notification-area icon, and no mouse input on a window's background.
#include "gui/desktop/taskbar_icon.h"

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <string>

#include "gui/ui/application.h"
#include "gui/ui/controls.h"
#include "gui/ui/resource_library.h"
#include "gui/ui/window.h"

namespace yk::tray {

namespace {

// Draws the SVG once for each size, so that Qt can pick a pixmap that fits instead of scaling a
// single one.
QIcon IconOf(const resources::Icon& icon) {
  QSvgRenderer renderer(QByteArray(icon.svg));
  QIcon result;
  for (int size : {16, 24, 32, 48}) {
    QPixmap pixmap(size, size);
    // A new QPixmap holds undefined pixels; without this the area around the drawing would show
    // them.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    // Ends the drawing before the icon takes its copy of the pixmap.
    painter.end();
    result.addPixmap(pixmap);
  }
  return result;
}

}  // namespace

// In the notification area: a QSystemTrayIcon. On the frame: an
// application-wide filter takes the double-clicks and right-button releases
// on any widget of the frame's window (found by its title, the applet's
// mark) and hands them on instead of letting the widgets see them.
struct TaskbarIcon::Impl : QObject {
  Impl(ui::Window& frame_window, MouseCallback callback) : frame(frame_window), on_mouse(std::move(callback)) {}

  // Sees the events of every object in the application, so it narrows them by type, widget and
  // window before acting. Returning true keeps the event from its widget; false lets it go on as
  // usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !frame.IsOpen()) return false;
    // The match is on the whole title: a window called "About Yarkon Taskbar Applet" does not pass
    // for a frame called "Yarkon Taskbar Applet".
    if (widget->window()->windowTitle() != QString::fromStdString(frame.GetWindowText())) return false;
    // The cast relies on the type test above: both types that get this far are delivered as
    // QMouseEvent.
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    if (type == QEvent::MouseButtonDblClick && button == Qt::LeftButton) {
      on_mouse(WM_LBUTTONDBLCLK);
      return true;
    }
    if (type == QEvent::MouseButtonRelease && button == Qt::RightButton) {
      on_mouse(WM_RBUTTONUP);
      return true;
    }
    return false;
  }

  // Held by reference, so the window must outlive this object; the destructor still uses it
  // through Remove().
  ui::Window& frame;
  MouseCallback on_mouse;
  // Null means the frame stands in for the notification area; Show and Remove choose their path by
  // this pointer.
  std::unique_ptr<QSystemTrayIcon> tray;
};

// The choice between tray and frame is made once, here. A notification area that appears later is
// not picked up by this object.
TaskbarIcon::TaskbarIcon(ui::Window& frame, MouseCallback on_mouse)
    : impl_(std::make_unique<Impl>(frame, std::move(on_mouse))) {
  if (NotificationAreaAvailable()) {
    impl_->tray = std::make_unique<QSystemTrayIcon>();
    Impl* impl = impl_.get();
    // Passing the Impl as context makes Qt drop the connection when it is destroyed, so the lambda
    // cannot run with a dangling pointer.
    QObject::connect(impl_->tray.get(), &QSystemTrayIcon::activated, impl_.get(),
                     [impl](QSystemTrayIcon::ActivationReason reason) {
                       // Translates to the same two codes that the frame's filter sends, so the
                       // callback need not know which form is in use. Other reasons, such as a
                       // single click, are ignored.
                       if (reason == QSystemTrayIcon::DoubleClick) impl->on_mouse(WM_LBUTTONDBLCLK);
                       if (reason == QSystemTrayIcon::Context) impl->on_mouse(WM_RBUTTONUP);
                     });
  } else if (qApp != nullptr) {
    // Installed on the application because a click goes to the child widget under the mouse, which
    // a filter on the window alone would miss.
    qApp->installEventFilter(impl_.get());
  }
}

TaskbarIcon::~TaskbarIcon() {
  Remove();
  // Qt ignores the removal of a filter that was never installed, so the tray case needs no test of
  // its own.
  if (qApp != nullptr) qApp->removeEventFilter(impl_.get());
}

bool TaskbarIcon::NotificationAreaAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// Returns false when there is no resource library or no such icon, and then leaves the current
// picture and tip as they were.
bool TaskbarIcon::Show(uint32_t icon_id, std::string_view tip) {
  const ui::ResourceLibrary* resources = ui::Application::Resources();
  const resources::Icon* icon = resources != nullptr ? resources->FindIcon(icon_id) : nullptr;
  if (icon == nullptr) return false;
  // The length is passed because a string_view need not end in a zero byte.
  const QString tip_text = QString::fromUtf8(tip.data(), static_cast<int>(tip.size()));
  if (impl_->tray) {
    impl_->tray->setIcon(IconOf(*icon));
    impl_->tray->setToolTip(tip_text);
    impl_->tray->show();
    return true;
  }
  ui::Window& frame = impl_->frame;
  auto* picture = frame.Item<ui::Static>(kFrameIconControl);
  // The control loads the picture by id; the icon found above serves here only as a check that it
  // exists.
  if (picture == nullptr || !picture->SetIcon(icon_id)) return false;
  frame.SetItemText(kFrameTipControl, tip);
  if (!frame.IsWindowVisible()) frame.ShowWindow(true);
  return true;
}

// Only hides, so a later Show brings the icon or frame back, and a repeated call does no harm.
void TaskbarIcon::Remove() {
  if (impl_->tray) {
    impl_->tray->hide();
    return;
  }
  if (impl_->frame.IsOpen() && impl_->frame.IsWindowVisible()) impl_->frame.ShowWindow(false);
}

}  // namespace yk::tray
