/*
 * Shows a status icon in the notification area, or on the frame window when the desktop has none,
 * and turns mouse actions on it into two message numbers for one callback. The constructor makes
 * the choice once: it creates a tray object or installs an event filter on the application. Show
 * and Remove then go by whether impl_->tray is set, so an object never changes place during its
 * life.
 */
#include "gui/ui/taskbar_icon.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWidget>

#include <string>

#include "gui/ui/controls.h"
#include "gui/ui/internal.h"
#include "gui/ui/window.h"

namespace yk::ui {

// In the notification area: a QSystemTrayIcon. On the frame: an
// application-wide filter takes the double-clicks and right-button releases
// on any widget of the frame's window (found by its title, the program's
// mark) and hands them on instead of letting the widgets see them.
struct TaskbarIcon::Impl : QObject {
  Impl(Window& frame_window, uint32_t icon_control_id, uint32_t tip_control_id, MouseCallback callback)
      : frame(frame_window), icon_control(icon_control_id), tip_control(tip_control_id), on_mouse(std::move(callback)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    // The filter sees the events of the whole application, so the cheap type test comes first. The
    // cast to QMouseEvent below relies on it.
    if (type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !frame.IsOpen()) return false;
    if (widget->window()->windowTitle() != QString::fromStdString(frame.GetWindowText())) return false;
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    if (type == QEvent::MouseButtonDblClick && button == Qt::LeftButton) {
      on_mouse(WM_LBUTTONDBLCLK);
      // True stops the event here. Left-button releases and right double-clicks fall through to
      // the false at the end and reach their widgets as usual.
      return true;
    }
    if (type == QEvent::MouseButtonRelease && button == Qt::RightButton) {
      on_mouse(WM_RBUTTONUP);
      return true;
    }
    return false;
  }

  Window& frame;
  uint32_t icon_control;
  uint32_t tip_control;
  MouseCallback on_mouse;
  std::unique_ptr<QSystemTrayIcon> tray;
};

TaskbarIcon::TaskbarIcon(Window& frame, uint32_t icon_control, uint32_t tip_control, MouseCallback on_mouse)
    : impl_(std::make_unique<Impl>(frame, icon_control, tip_control, std::move(on_mouse))) {
  if (NotificationAreaAvailable()) {
    impl_->tray = std::make_unique<QSystemTrayIcon>();
    Impl* impl = impl_.get();
    // Passing impl_ as the receiver ends the connection when the Impl is destroyed, so the lambda
    // cannot run with a dangling pointer.
    QObject::connect(impl_->tray.get(), &QSystemTrayIcon::activated, impl_.get(),
                     [impl](QSystemTrayIcon::ActivationReason reason) {
                       if (reason == QSystemTrayIcon::DoubleClick) impl->on_mouse(WM_LBUTTONDBLCLK);
                       if (reason == QSystemTrayIcon::Context) impl->on_mouse(WM_RBUTTONUP);
                     });
  } else if (qApp != nullptr) {
    qApp->installEventFilter(impl_.get());
  }
}

TaskbarIcon::~TaskbarIcon() {
  Remove();
  // Harmless when the tray was used: Qt ignores the removal of a filter that was not installed.
  if (qApp != nullptr) qApp->removeEventFilter(impl_.get());
}

bool TaskbarIcon::NotificationAreaAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TaskbarIcon::Show(uint32_t icon_id, std::string_view tip) {
  const QIcon icon = detail::ResourceIcon(icon_id);
  // Tested before either place is touched, so an unknown id leaves the present icon and tip as
  // they are.
  if (icon.isNull()) return false;
  const QString tip_text = QString::fromUtf8(tip.data(), static_cast<int>(tip.size()));
  if (impl_->tray) {
    impl_->tray->setIcon(icon);
    impl_->tray->setToolTip(tip_text);
    impl_->tray->show();
    return true;
  }
  Window& frame = impl_->frame;
  auto* picture = frame.Item<Static>(impl_->icon_control);
  if (picture == nullptr || !picture->SetIcon(icon_id)) return false;
  frame.SetItemText(impl_->tip_control, tip);
  // The frame serves as the icon's place, so it is shown only after the picture is set; Remove
  // hides it again.
  if (!frame.IsWindowVisible()) frame.ShowWindow(true);
  return true;
}

void TaskbarIcon::Remove() {
  if (impl_->tray) {
    impl_->tray->hide();
    return;
  }
  // The frame belongs to the caller and is only hidden here, never closed, so a later Show can
  // bring it back.
  if (impl_->frame.IsOpen() && impl_->frame.IsWindowVisible()) impl_->frame.ShowWindow(false);
}

}  // namespace yk::ui
